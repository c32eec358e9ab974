#include "platform/InputLimits.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace InputLimits {

QString largerThan(qint64 cap)
{
    if (cap >= kMiB && cap % kMiB == 0)
        return QStringLiteral("larger than %1 MB").arg(cap / kMiB);
    return QStringLiteral("larger than %1 bytes").arg(cap);
}

namespace {

struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::optional<QByteArray> readFile(const QString &path, qint64 maxBytes, QString *error)
{
    auto refuse = [error](const QString &why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString tooLarge = QStringLiteral("the file is ") + largerThan(maxBytes);
    const FdCloser file{
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status = {};
    if (::fstat(file.fd, &status) != 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(status.st_mode))
        return refuse(QStringLiteral("not a regular file"));
    if (status.st_size > maxBytes)
        return refuse(tooLarge);
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype size = 0;
    // A file that grows while it is read is followed only up to the cap.
    for (;;) {
        if (size == bytes.size()) {
            if (size > maxBytes)
                return refuse(tooLarge);
            bytes.resize(qsizetype(std::min<qint64>(maxBytes + 1, size + 65536)));
        }
        const ssize_t got = ::read(file.fd, bytes.data() + size, size_t(bytes.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refuse(QString::fromLocal8Bit(std::strerror(errno)));
        if (got == 0)
            break;
        size += got;
    }
    if (size > maxBytes)
        return refuse(tooLarge);
    bytes.resize(size);
    return bytes;
}

} // namespace InputLimits
