/*
 * Picks the folder name of a new album, decides whether an existing folder may be turned into an
 * album in place, and does the rename that turns it. The check resolves the path first, so a link
 * to a refused place is judged as that place; it then asks about refusal, existence, kind,
 * readability and contents, and the first objection is the answer. Paths are compared as lists of
 * components, not as raw text. The rename looks at nothing but whether its target is free, so the
 * check has to come before it.
 */
#include "app/package/FolderConversion.h"

#include "app/package/AlbumPackage.h"
#include "store/ImageFileOperations.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folders refused themselves and with everything beneath them.
constexpr const char *kSystemTrees[] = {"/usr", "/etc",  "/var", "/boot",  "/proc",
                                        "/sys", "/run",  "/dev", "/opt",   "/srv",
                                        "/bin", "/sbin", "/lib", "/lib64", "/root"};
// Folders refused themselves only.
constexpr const char *kRefusedFolders[] = {"/", "/home", "/media", "/mnt"};

// Skipping empty parts turns "/" into an empty list, so the root compares like other folders.
QStringList components(const QString &path)
{
    return QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Whole components are compared, so /usrdata is not inside /usr while /usr/share is. An empty tree
// contains every path.
bool isSameOrInside(const QStringList &path, const QStringList &tree)
{
    if (path.size() < tree.size())
        return false;
    for (qsizetype i = 0; i < tree.size(); ++i)
        if (path[i] != tree[i])
            return false;
    return true;
}

// canonicalFilePath() is empty for a path that does not exist; the cleaned absolute path then
// stands in, so a missing folder still has a path to compare.
QString resolvedOrClean(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

} // namespace

// "Trip" becomes "Trip.album", while "Trip.ALBUM" stays as chosen, since the test ignores case.
QString AlbumPackagePathForName(const QString &chosen)
{
    const QString extension = QLatin1String(AlbumPackage::kPackageExtension);
    if (chosen.endsWith(extension, Qt::CaseInsensitive))
        return chosen;
    return chosen + extension;
}

bool CreateAlbumPackageFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    // mkdir fails on anything that exists, a dangling link included.
    return ::mkdir(QFile::encodeName(path).constData(), 0777) == 0;
}

ConversionPlaces ConversionPlaces::current()
{
    ConversionPlaces places;
    places.home = QDir::homePath();
    places.desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    places.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return places;
}

bool IsRefusedConversionFolder(const QString &path, const ConversionPlaces &places)
{
    const QString real = resolvedOrClean(path);
    const QStringList parts = components(real);
    for (const char *tree : kSystemTrees)
        if (isSameOrInside(parts, components(QLatin1String(tree))))
            return true;
    for (const char *folder : kRefusedFolders)
        if (parts == components(QLatin1String(folder)))
            return true;
    // /media/USER holds the mount points of that user.
    if (parts.size() == 2 && parts[0] == QLatin1String("media"))
        return true;

    const QString home = resolvedOrClean(places.home);
    if (!home.isEmpty()) {
        // With the home /home/ann, index 2 is the first part beneath it: /home/ann/.config/x is
        // refused here, /home/ann/Photos/.x is not.
        const QStringList homeParts = components(home);
        if (parts == homeParts)
            return true;
        // The home's dot-folders hold settings and caches.
        if (parts.size() > homeParts.size() && isSameOrInside(parts, homeParts) &&
            parts[homeParts.size()].startsWith(QLatin1Char('.')))
            return true;
    }
    // Only the places themselves are refused; a folder inside the desktop or the documents passes.
    for (const QString &place : {places.desktop, places.documents}) {
        const QString real = resolvedOrClean(place);
        if (!real.isEmpty() && parts == components(real))
            return true;
    }
    // A whole mounted file system.
    const QStorageInfo storage(real);
    // The storage is the one that holds the path, so its root equals the path only when the folder
    // is itself a mount point.
    if (storage.isValid() && components(storage.rootPath()) == parts)
        return true;
    return false;
}

FolderCheck CheckFolderForConversion(const QString &path, const ConversionPlaces &places,
                                     QString *resolved)
{
    const QString real = resolvedOrClean(path);
    // Set before any verdict, so the caller has the real path for a refusal too.
    if (resolved)
        *resolved = real;
    if (real.isEmpty() || IsRefusedConversionFolder(real, places))
        return real.isEmpty() ? FolderCheck::Missing : FolderCheck::SystemFolder;
    const QFileInfo info(real);
    if (!info.exists())
        return FolderCheck::Missing;
    if (!info.isDir())
        return FolderCheck::NotFolder;
    QDir folder(real);
    // An unreadable folder would list no entries and pass below as an empty one.
    if (!folder.isReadable())
        return FolderCheck::Unlistable;
    // The System filter also lists dangling links and special files, which then fail isFile()
    // instead of going unseen.
    const QFileInfoList entries = folder.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (!entry.isFile() || !IsJpegFile(entry.fileName()))
            return FolderCheck::NonPhotoContained;
    }
    return FolderCheck::Allowed;
}

int RenameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
    int result =
        ::renameat2(AT_FDCWD, fromName.constData(), AT_FDCWD, toName.constData(), RENAME_NOREPLACE);
    // When the target exists, result stays -1 and the errno set here is what the caller gets.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace flag: check, then rename.
        struct stat existing;
        // lstat looks at the name itself, so a dangling link counts as taken.
        if (::lstat(toName.constData(), &existing) == 0) {
            errno = EEXIST;
        } else {
            result = ::rename(fromName.constData(), toName.constData());
        }
    }
    return result == 0 ? 0 : errno;
}

bool RenameFolderToAlbumPackage(const QString &folder, QString *packagePath, QString *error)
{
    // Cleaning drops a trailing slash; otherwise "/p/Trip/" would become "/p/Trip/.album" rather
    // than "/p/Trip.album".
    const QString from = QDir::cleanPath(folder);
    const QString to = from + QLatin1String(AlbumPackage::kPackageExtension);
    if (const int failure = RenameWithoutReplacing(from, to)) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(failure));
        return false;
    }
    if (packagePath)
        *packagePath = to;
    return true;
}
