#include "DesktopDelivery.h"

#include "AlbumPackage.h"
#include "CommonFunctions.h"
#include "FolderConversion.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Every file's size under a folder (or the one file), by path relative to it.
QMap<QString, qint64> sizesOf(const QString &path)
{
    QMap<QString, qint64> sizes;
    const QFileInfo info(path);
    if (!info.isDir()) {
        sizes.insert(QString(), info.size());
        return sizes;
    }
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir root(path);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        sizes.insert(root.relativeFilePath(entry.filePath()), entry.isDir() ? -1 : entry.size());
    }
    return sizes;
}

void removeAll(const QString &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(path).toStdString(), ignored);
}

// Claims the first free name for from; 0 and the name, or the errno of the failure.
int claim(const QString &from, const QString &desktop, DesktopDelivery::Kind kind,
          const QString &base, int firstCounter, QString *claimed)
{
    for (int n = firstCounter;; ++n) {
        const QString target =
            desktop + QLatin1Char('/') + DesktopDelivery::resultName(kind, base, n);
        const int error = RenameWithoutReplacing(from, target);
        if (error == EEXIST || error == ENOTEMPTY)
            continue;
        if (error == 0)
            *claimed = target;
        return error;
    }
}

} // namespace

namespace DesktopDelivery {

QString resultName(Kind kind, const QString &base, int n)
{
    const QString counter = QString::number(n);
    auto folder = [&](const char *what) {
        return n == 0 ? QStringLiteral("%1 (%2)").arg(base, QLatin1String(what))
                      : QStringLiteral("%1 %2 (%3)").arg(base, counter, QLatin1String(what));
    };
    switch (kind) {
    case Kind::AlbumPackage:
        return n == 0 ? base + QStringLiteral(".data")
                      : QStringLiteral("%1 (%2).data").arg(base, counter);
    case Kind::FlashGallery:
        return folder("Flash");
    case Kind::Lightbox:
        return folder("Lightbox");
    case Kind::CoverFlow:
        return folder("Coverflow");
    case Kind::GMap:
        return folder("GMap");
    case Kind::WebVideo:
        return folder("Video");
    case Kind::FlashMovie:
        return n == 0 ? base + QStringLiteral(".swf")
                      : QStringLiteral("%1 (%2).swf").arg(base, counter);
    case Kind::KMZ:
        return n == 0 ? base + QStringLiteral(".kmz")
                      : QStringLiteral("%1(%2).kmz").arg(base, counter);
    }
    return base;
}

QString desktopFolder(QString *reason)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QDir().mkpath(desktop)) {
        if (reason)
            *reason = QStringLiteral("the Desktop folder %1 cannot be made").arg(desktop);
        return QString();
    }
    return desktop;
}

Outcome deliver(const QString &source, const QString &desktop, Kind kind, const QString &base,
                int firstCounter)
{
    Outcome outcome;
    if (!QFileInfo::exists(source)) {
        outcome.reason = QStringLiteral("%1 does not exist").arg(source);
        return outcome;
    }
    int error = claim(source, desktop, kind, base, firstCounter, &outcome.path);
    if (error == EXDEV) {
        // Another file system: copy beside the target under a hidden name, check, then claim.
        const QString hidden = desktop + QStringLiteral("/.") + resultName(kind, base, 0) +
                               QStringLiteral(".delivery-") + GetUUID();
        QString copyError;
        const bool copied = QFileInfo(source).isDir()
                                ? AlbumPackage::copyPackage(source, hidden, &copyError)
                                : QFile::copy(source, hidden);
        if (!copied || sizesOf(hidden) != sizesOf(source)) {
            removeAll(hidden);
            outcome.reason = copyError.isEmpty()
                                 ? QStringLiteral("the copy on the Desktop is incomplete")
                                 : copyError;
            return outcome;
        }
        error = claim(hidden, desktop, kind, base, firstCounter, &outcome.path);
        if (error != 0) {
            removeAll(hidden);
        } else {
            removeAll(source);
        }
    }
    if (error != 0) {
        outcome.path.clear();
        outcome.reason = reasonOf(error);
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

} // namespace DesktopDelivery
