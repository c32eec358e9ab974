/*
 * Finds the album packages below a set of ticked folders and reports them through a callback.
 * WalkAlbumFolders keeps pending folders on a stack, filters entries through IsVisibleToUser, then
 * reports an entry as a package, leaves it to its own root or pushes it for later. The sets of
 * entered folders and found packages are shared by all roots of one call, so overlapping roots and
 * links give no repeats.
 */
#include "views/search/AlbumFolderWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

// Linux's system folders, then the old platform's, whose names a Linux machine may still use
// for the same purpose.
constexpr const char *kHiddenPaths[] = {
    "/proc",
    "/sys",
    "/run",
    "/boot",
    "/snap",
    "/opt",
    "/bin",
    "/usr",
    "/dev",
    "/etc",
    "/sbin",
    "/tmp",
    "/var",
    "/cores",
    "/private",
    "/lost+found",
    "/automount",
    "/Volumes",
    "/Network",
    "/Library",
    "/System",
    "/Developer",
    "/TheVolumeSettingsFolder",
};

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// canonicalFilePath is empty for a path that does not exist; the cleaned path is used then, so the
// result can still serve as a set key.
QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

// A folder that cannot be opened gives an empty list, just like an empty one. The sort compares
// code units, so "B" comes before "a" in any locale.
QStringList sortedEntries(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

bool IsVisibleToUser(const QString &path)
{
    for (const char *hidden : kHiddenPaths) {
        if (path == QLatin1String(hidden))
            return false;
    }
    // /lib, /lib32, /lib64, /libx32 and the like.
    if (path.startsWith(QLatin1String("/lib")) && !path.mid(1).contains(QLatin1Char('/')))
        return false;
    if (path == QDir::homePath() + QLatin1String("/Library"))
        return false;
    const QString name = path.section(QLatin1Char('/'), -1);
    return !name.startsWith(QLatin1Char('.')) && !name.endsWith(QLatin1String(".app"));
}

QString StudioPlistOfPackage(const QString &packagePath)
{
    return packagePath + QLatin1String("/studio.data/studio.plist");
}

void WalkAlbumFolders(const QStringList &roots, const std::function<bool()> &cancelled,
                      const std::function<void(const QString &package)> &onPackage)
{
    QSet<QString> tickedFolders;
    for (const QString &root : roots)
        tickedFolders.insert(canonical(root));
    std::set<std::pair<dev_t, ino_t>> entered;
    QSet<QString> packagesFound;

    for (const QString &root : roots) {
        QStringList stack{QDir::cleanPath(root)};
        while (!stack.isEmpty()) {
            const QString folder = stack.takeLast();
            struct stat info;
            // stat follows links, so a linked folder counts as a folder; a dangling link or a
            // vanished folder fails here and is skipped.
            if (::stat(encoded(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
                continue;
            if (!entered.insert({info.st_dev, info.st_ino}).second)
                continue;
            for (const QString &name : sortedEntries(folder)) {
                if (cancelled())
                    return;
                const QString path =
                    folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
                // Roots bypass this test: a ticked /opt is walked, while /opt met below / is
                // skipped.
                if (!IsVisibleToUser(path))
                    continue;
                struct stat entry;
                if (::stat(encoded(path).constData(), &entry) != 0 || !S_ISDIR(entry.st_mode))
                    continue;
                if (name.endsWith(QLatin1String(".album"))) {
                    struct stat list;
                    // A .album folder without a regular studio.plist is neither reported nor
                    // entered.
                    if (::stat(encoded(StudioPlistOfPackage(path)).constData(), &list) != 0 ||
                        !S_ISREG(list.st_mode))
                        continue;
                    const QString package = canonical(path);
                    if (!packagesFound.contains(package)) {
                        packagesFound.insert(package);
                        onPackage(package);
                    }
                    continue;
                }
                // With /a and /a/b both ticked, /a/b is passed over here and walked at its own
                // turn.
                if (tickedFolders.contains(canonical(path)))
                    continue; // walked as its own entry
                // takeLast pops the last name first: of subfolders a and b, b is walked before a,
                // and packages lying directly in this folder are reported before either is
                // entered.
                stack.append(path);
            }
        }
        if (cancelled())
            return;
    }
}
