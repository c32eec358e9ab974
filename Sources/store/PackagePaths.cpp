#include "store/PackagePaths.h"

#include "store/AlbumFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace PackagePaths {
namespace {

bool exists(const QString &path, struct stat *status)
{
    return ::lstat(QFile::encodeName(path).constData(), status) == 0;
}

// The path with every link resolved; empty when it (or, for a path not there yet, its
// folder) cannot be resolved.
QString resolved(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat status = {};
    if (!exists(absolute, &status)) {
        const QFileInfo info(absolute);
        const QString folder = QFileInfo(info.path()).canonicalFilePath();
        return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + info.fileName();
    }
    return QFileInfo(absolute).canonicalFilePath();
}

bool within(const QString &path, const QString &root)
{
    return !path.isEmpty() && !root.isEmpty() &&
           (path == root || path.startsWith(root + QLatin1Char('/')) || root == QLatin1String("/"));
}

} // namespace

bool resolvesInside(const QString &path, const QString &packagePath)
{
    return within(resolved(path), QFileInfo(packagePath).canonicalFilePath());
}

bool isRealFolderInside(const QString &path, const QString &packagePath)
{
    struct stat status = {};
    return exists(path, &status) && S_ISDIR(status.st_mode) && resolvesInside(path, packagePath);
}

bool leadsOut(const QString &path, const QString &packagePath)
{
    struct stat status = {};
    return exists(path, &status) && !resolvesInside(path, packagePath);
}

QString firstEntryLeadingOut(const QString &packagePath)
{
    const AlbumFolders album = AlbumFolders::forPackage(packagePath);
    const QString lists = AlbumLayout::pathIn(packagePath, AlbumLayout::kStudioData);
    const QString entries[] = {
        lists,
        AlbumLayout::pathIn(packagePath, AlbumLayout::kStudioPlist),
        lists + QStringLiteral("/waypoints.plist"),
        lists + QStringLiteral("/tracks.plist"),
        album.photos,
        album.previews,
        album.thumbnails,
        album.raw,
        album.stereo,
        album.nonPhoto,
    };
    const QString package = QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath());
    for (const QString &entry : entries) {
        if (leadsOut(entry, packagePath))
            return QDir(package).relativeFilePath(
                QDir::cleanPath(QFileInfo(entry).absoluteFilePath()));
    }
    return QString();
}

bool removeLinkBeforeWriting(const QString &path)
{
    struct stat status = {};
    if (!exists(path, &status) || !S_ISLNK(status.st_mode))
        return true;
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

QString linkText(const QString &path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return QString();
    return QFile::decodeName(QByteArray(buffer, qsizetype(length)));
}

} // namespace PackagePaths
