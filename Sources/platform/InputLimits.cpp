/*
 * Reads whole files under a byte cap through PackageFile, passing on its reason when that fails,
 * and words a cap for messages.
 */
#include "platform/InputLimits.h"

#include "platform/PackageFile.h"

namespace InputLimits {

QString largerThan(qint64 cap)
{
    // 16777216 gives "16 MB"; 1500000 stays in bytes.
    if (cap >= kMiB && cap % kMiB == 0)
        return QStringLiteral("larger than %1 MB").arg(cap / kMiB);
    return QStringLiteral("larger than %1 bytes").arg(cap);
}

std::optional<QByteArray> readFile(const QString &path, qint64 maxBytes, QString *error)
{
    PackageFile file = PackageFile::open(path);
    QByteArray bytes;
    if (file.readAll(&bytes, maxBytes))
        return bytes;
    if (error)
        *error = file.why();
    return std::nullopt;
}

} // namespace InputLimits
