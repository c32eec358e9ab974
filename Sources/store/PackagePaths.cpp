#include "store/PackagePaths.h"

#include "store/AlbumFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace PackagePaths {
namespace {

bool exists(const QString &path, struct stat *status)
{
    return ::lstat(QFile::encodeName(path).constData(), status) == 0;
}

// The path made absolute as it is written: QFileInfo would take a ".." off the text, while
// the system takes it from where a link before it leads.
QString absoluteAsWritten(const QString &path)
{
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
}

QString realPath(const QString &path)
{
    char buffer[PATH_MAX];
    return ::realpath(QFile::encodeName(path).constData(), buffer) ? QFile::decodeName(buffer)
                                                                   : QString();
}

// The path with every link resolved; empty when it (or, for a path not there yet, its
// folder) cannot be resolved.
QString resolved(const QString &path)
{
    const QString absolute = absoluteAsWritten(path);
    struct stat status = {};
    if (exists(absolute, &status))
        return realPath(absolute); // empty for a dangling link
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    const QString name = absolute.mid(slash + 1);
    const QString folder = realPath(slash > 0 ? absolute.left(slash) : QStringLiteral("/"));
    if (folder.isEmpty() || name.isEmpty() || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return QString();
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

bool within(const QString &path, const QString &root)
{
    return !path.isEmpty() && !root.isEmpty() &&
           (path == root || path.startsWith(root + QLatin1Char('/')) || root == QLatin1String("/"));
}

// Resolving both paths whole reads every link of each again, and a screen of thumbnails asks
// for each of its cells. A path written below the package, with no "." or ".." in it, whose
// parts below the package are no links, is inside whatever the package's own path holds;
// only those parts are looked at. Nothing when that does not settle it (a link on the way, a
// folder missing, the package itself).
std::optional<bool> insideByItsParts(const QString &path, const QString &packagePath)
{
    const QString absolute = absoluteAsWritten(path);
    const QString package = QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath());
    struct stat status = {};
    if (absolute != QDir::cleanPath(absolute) || !absolute.startsWith(package + QLatin1Char('/')) ||
        ::stat(QFile::encodeName(package).constData(), &status) != 0)
        return std::nullopt;
    for (qsizetype end = absolute.indexOf(QLatin1Char('/'), package.size() + 1);;
         end = absolute.indexOf(QLatin1Char('/'), end + 1)) {
        const bool last = end < 0;
        if (!exists(last ? absolute : absolute.left(end), &status))
            return last ? std::optional<bool>(true) : std::nullopt; // judged by its folder
        if (S_ISLNK(status.st_mode))
            return std::nullopt;
        if (last)
            return true;
    }
}

} // namespace

bool resolvesInside(const QString &path, const QString &packagePath)
{
    if (const std::optional<bool> inside = insideByItsParts(path, packagePath))
        return *inside;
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
