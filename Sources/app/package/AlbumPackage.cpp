#include "app/package/AlbumPackage.h"

#include "app/package/ItemLoader.h"
#include "platform/FileDescriptor.h"
#include "platform/Resources.h"
#include "platform/StopPoint.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFile.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"
#include "store/ExportSettingsStorage.h"
#include "store/ImageFileOperations.h"
#include "store/PackagePaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace AlbumPackage {

QString albumName(const QString &packagePath)
{
    QString name = QFileInfo(packagePath).fileName();
    if (name.endsWith(QLatin1String(kPackageExtension), Qt::CaseInsensitive))
        name.chop(int(qstrlen(kPackageExtension)));
    return name;
}

void preprocessAlbumFiles(const QString &packagePath)
{
    const QDir package(packagePath);
    QFileInfoList entries = package.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                  QDir::NoDotAndDotDot);
    // A conversion cut short goes on: the folders it makes are no entries to stage.
    entries.removeIf([](const QFileInfo &entry) {
        return entry.isDir() && !entry.isSymLink() &&
               (entry.fileName() == QLatin1String(kPreflightFiles) ||
                entry.fileName() == QLatin1String(kNonPhotoFiles));
    });
    bool anyJpeg = false;
    bool anyOther = false;
    for (const QFileInfo &entry : entries) {
        if (entry.isFile() && IsJpegFile(entry.fileName()))
            anyJpeg = true;
        else
            anyOther = true;
    }
    const QString preflight = pathIn(packagePath, kPreflightFiles);
    const QString nonPhoto = pathIn(packagePath, kNonPhotoFiles);
    if (anyJpeg)
        package.mkdir(QLatin1String(kPreflightFiles));
    if (anyOther)
        package.mkdir(QLatin1String(kNonPhotoFiles));
    for (const QFileInfo &entry : entries) {
        const bool jpeg = entry.isFile() && IsJpegFile(entry.fileName());
        const QString target = (jpeg ? preflight : nonPhoto) + QLatin1Char('/') + entry.fileName();
        QFile::rename(entry.filePath(), target);
        StopPoint::reach("conversion-moved");
    }
}

bool createBlankStudioPackage(const QString &packagePath)
{
    QDir package(packagePath);
    // What this call makes, so that a list that cannot be written (a full disk) leaves the
    // folder as it was, to be made an album again once there is room.
    QStringList made;
    for (const char *folder : {kStudioData, kSizeThumbnail, kSizePreview, kSizeFull}) {
        const QString path = package.filePath(QLatin1String(folder));
        if (::mkdir(QFile::encodeName(path).constData(), 0755) == 0) {
            made.prepend(QLatin1String(folder));
        } else if (errno != EEXIST) {
            // The list's write would fail for want of its folder: the folder's own reason
            // (a read-only disk, no permission) is the one to tell.
            WholeFile::noteThreadError(errno);
            for (const QString &done : made)
                package.rmdir(done);
            return false;
        }
    }

    const QString name = albumName(packagePath);
    DataListHandle list;
    list.setHeadToValue(QStringLiteral("Format"), QLatin1String(kAlbumFormat));
    list.setHeadToValue(QStringLiteral("Version"), QLatin1String(kAlbumVersion));
    list.setHeadToValue(QStringLiteral("Language"),
                        LocalizedString(QStringLiteral("LanguageName")));
    list.setHeadToValue(QStringLiteral("Title"), name);
    list.setHeadToValue(QStringLiteral("Identification"), getIDString(name));
    list.setHeadToValue(QStringLiteral("Description"), QString());
    AlbumExportArguments arguments;
    ResetAlbumExportArguments(arguments);
    SaveAlbumExportArgumentsToDataList(arguments, list);
    if (list.saveToFile(pathIn(packagePath, kStudioPlist)))
        return true;
    for (const QString &folder : made)
        package.rmdir(folder);
    return false;
}

QString getIDString(const QString &name)
{
    static const QString kept = QStringLiteral("$%-._");
    QString result = name;
    bool anyKept = false;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const char16_t c = result[i].unicode();
        const bool asciiAlnum =
            (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        // The identifier names files and folders (<id>.kml, <id>.data, a server folder), so
        // it never starts with "." (no "." or ".." and no hidden name).
        const bool leadingDot = i == 0 && c == u'.';
        if ((asciiAlnum || kept.contains(result[i])) && !leadingDot)
            anyKept = true;
        else
            result[i] = QLatin1Char('_');
    }
    return anyKept ? result : GetUUID();
}

bool isInside(const QString &path, const QString &packagePath)
{
    const QString package = QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath());
    QString candidate = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Follow links of the part that exists, so a link into the package counts as inside.
    const QString canonicalPackage = QFileInfo(package).canonicalFilePath();
    QString existing = candidate;
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    const QString canonicalExisting = QFileInfo(existing).canonicalFilePath();
    if (!canonicalExisting.isEmpty())
        candidate = canonicalExisting + rest;
    const QString base = canonicalPackage.isEmpty() ? package : canonicalPackage;
    return candidate == base || candidate.startsWith(base + QLatin1Char('/'));
}

namespace {

// "No space left on device: /path", naming the cause by the errno it came with.
QString failedOn(int error, const QString &path)
{
    return QString::fromLocal8Bit(std::strerror(error)) + QLatin1String(": ") + path;
}

// Copies a regular file's bytes, mode and times; every read and write is checked and a failure
// names its errno and the file it hit.
bool copyFileStreaming(const QString &from, const QString &to, QString *error)
{
    const auto fail = [&](int code, const QString &path) {
        WholeFile::noteThreadError(code);
        if (error)
            *error = failedOn(code, path);
        return false;
    };
    const FileDescriptor source(::open(QFile::encodeName(from).constData(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status = {};
    if (source.get() < 0 || ::fstat(source.get(), &status) != 0)
        return fail(errno, from);
    // A pipe would wait for a writer and a device be read without end.
    if (!S_ISREG(status.st_mode)) {
        if (error)
            *error = QStringLiteral("not a regular file: ") + from;
        return false;
    }
    FileDescriptor target(::open(QFile::encodeName(to).constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.get() < 0)
        return fail(errno, to);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(source.get(), buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(errno, from);
        if (got == 0)
            break;
        for (ssize_t put = 0; put < got;) {
            const ssize_t wrote =
                ::write(target.get(), buffer.constData() + put, size_t(got - put));
            if (wrote < 0 && errno == EINTR)
                continue;
            // A write that takes nothing without an errno has met the end of the room.
            if (wrote <= 0)
                return fail(wrote < 0 ? errno : ENOSPC, to);
            put += wrote;
        }
    }
    // The copy keeps the times of the file, so that it does not read as changed since its
    // import, and its mode.
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (::fchmod(target.get(), status.st_mode & 07777) != 0 || ::futimens(target.get(), times) != 0)
        return fail(errno, to);
    if (!target.close())
        return fail(errno, to);
    return true;
}

// A link is copied as the text it holds when that stays inside the package, so the copy's
// link leads inside the copy; one leading into the package by another way becomes the same
// place spelled relative. A link leading out of the package is refused, whatever it shows:
// copying the file it shows would read a file outside the album into the copy.
bool copyLink(const QFileInfo &entry, const QString &packagePath, const QString &target,
              QString *error)
{
    const auto refuse = [&](const QString &why) {
        if (error)
            *error = why + entry.filePath();
        return false;
    };
    const QString text = PackagePaths::linkText(entry.filePath());
    if (text.isEmpty())
        return refuse(QStringLiteral("cannot read link: "));
    const QString package = QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath());
    const QString spelled = QDir::cleanPath(QDir(entry.absolutePath()).absoluteFilePath(text));
    const bool spelledInside =
        QDir::isRelativePath(text) && spelled.startsWith(package + QLatin1Char('/'));
    if (PackagePaths::resolvesInside(entry.filePath(), packagePath)) {
        QString kept = text;
        if (!spelledInside) {
            const QString canonicalPackage = QFileInfo(package).canonicalFilePath();
            const QString from = QFileInfo(entry.absolutePath()).canonicalFilePath();
            const QString to = QFileInfo(entry.filePath()).canonicalFilePath();
            // The same place relative to the link's folder, as it will sit in the copy.
            kept = QDir(package + from.mid(canonicalPackage.size()))
                       .relativeFilePath(package + to.mid(canonicalPackage.size()));
        }
        if (!QFile::link(kept, target))
            return refuse(QStringLiteral("cannot copy link: "));
        return true;
    }
    return refuse(QStringLiteral("a link leads out of the album: "));
}

bool copyTree(const QString &from, const QString &to, QString *error,
              const QString &packagePath = QString())
{
    const QString package = packagePath.isEmpty() ? from : packagePath;
    if (::mkdir(QFile::encodeName(to).constData(), 0755) != 0) {
        WholeFile::noteThreadError(errno);
        if (error)
            *error = failedOn(errno, to);
        return false;
    }
    const QFileInfoList entries = QDir(from).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (isLeftover(package, from, entry) || ItemLoader::isPartialName(entry.fileName()))
            continue;
        // The copy is no album this program has open.
        if (entry.fileName() == QLatin1String(kLockFile) &&
            QDir::cleanPath(from) == QDir::cleanPath(pathIn(package, kStudioData)))
            continue;
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isSymLink()) {
            if (!copyLink(entry, package, target, error))
                return false;
        } else if (entry.isDir()) {
            if (!copyTree(entry.filePath(), target, error, package))
                return false;
        } else if (!copyFileStreaming(entry.filePath(), target, error)) {
            return false;
        }
        StopPoint::reach("saveas-copied");
    }
    return true;
}

} // namespace

bool isLeftover(const QString &packagePath, const QString &folder, const QFileInfo &entry)
{
    const QString name = entry.fileName();
    const bool top = QDir::cleanPath(folder) == QDir::cleanPath(packagePath);
    if (!top && QDir::cleanPath(folder) != QDir::cleanPath(pathIn(packagePath, kStudioData)))
        return false;
    if (WholeFile::isTemporaryName(name))
        return !entry.isDir();
    if (!top)
        return false;
    const bool folderEntry = entry.isDir() && !entry.isSymLink();
    if (folderEntry && name == QLatin1String("album.data"))
        return true;
    if (folderEntry && name.startsWith(QLatin1String(kEditedCopyPrefix)))
        return true;
    return name == QLatin1String("~album.plist") && !entry.isDir();
}

void removeLeftovers(const QString &packagePath)
{
    for (const QString &folder : {packagePath, pathIn(packagePath, kStudioData)}) {
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            if (!isLeftover(packagePath, folder, entry))
                continue;
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
    }
}

namespace {

const QString kCopiesUnderWay = QStringLiteral("SaveAsCopiesUnderWay");

} // namespace

void noteCopyUnderWay(const QString &target, bool underWay)
{
    UserDefaults &defaults = UserDefaults::standard();
    QStringList targets = defaults.stringListForKey(kCopiesUnderWay);
    targets.removeAll(target);
    if (underWay)
        targets.append(target);
    if (targets.isEmpty())
        defaults.removeObjectForKey(kCopiesUnderWay);
    else
        defaults.setStringList(kCopiesUnderWay, targets);
    defaults.synchronize();
}

void removeUnfinishedCopies()
{
    UserDefaults &defaults = UserDefaults::standard();
    const QStringList targets = defaults.stringListForKey(kCopiesUnderWay);
    for (const QString &target : targets) {
        const QFileInfo info(target);
        const QString prefix = QLatin1Char('.') + info.fileName() + QLatin1String(".partial-");
        // Compared as text: a name with brackets or stars is no pattern.
        const QFileInfoList entries =
            QDir(info.absolutePath())
                .entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo &partial : entries)
            if (partial.fileName().startsWith(prefix))
                QDir(partial.filePath()).removeRecursively();
    }
    if (!targets.isEmpty()) {
        defaults.removeObjectForKey(kCopiesUnderWay);
        defaults.synchronize();
    }
}

bool copyPackage(const QString &packagePath, const QString &target, QString *error)
{
    if (!QFileInfo(packagePath).isDir()) {
        if (error)
            *error = QStringLiteral("no such album package: ") + packagePath;
        return false;
    }
    if (isInside(target, packagePath)) {
        if (error)
            *error = QStringLiteral("an album cannot be copied into itself");
        return false;
    }
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        if (error)
            *error = QStringLiteral("the target exists: ") + target;
        return false;
    }
    const QFileInfo targetInfo(target);
    const QString staging = targetInfo.absolutePath() + QLatin1String("/.") +
                            targetInfo.fileName() + QLatin1String(".partial-") + GetUUID();
    if (!copyTree(packagePath, staging, error)) {
        QDir(staging).removeRecursively();
        return false;
    }
    // A target made meanwhile is never replaced.
    const int moved = ::renameat2(AT_FDCWD, QFile::encodeName(staging).constData(), AT_FDCWD,
                                  QFile::encodeName(target).constData(), RENAME_NOREPLACE);
    int cause = moved == 0 ? 0 : errno;
    if (moved != 0 && (cause == EINVAL || cause == ENOSYS))
        cause = QDir().rename(staging, target) ? 0 : EEXIST;
    if (cause != 0) {
        QDir(staging).removeRecursively();
        if (error)
            *error = failedOn(cause, target);
        return false;
    }
    return true;
}

} // namespace AlbumPackage
