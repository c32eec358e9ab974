// The walk of the global search over its ticked folders: depth first without recursion,
// entries in name order, links followed, album packages handed out and never entered,
// hidden folders, application bundles and system folders left out. Every folder is entered at
// most once (by device and inode, so a link loop ends) and every package handed out once (by
// its canonical path). Free functions; safe on any thread (one walk per call).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// False for the system folders, every name starting with "." and every name ending in ".app".
bool IsVisibleToUser(const QString &path);

// The package's data list, the file that makes a ".album" folder an album package.
QString StudioPlistOfPackage(const QString &packagePath);

// Walks each root in order; onPackage gets the canonical path of each album package found.
// cancelled is polled before each entry and after each root; true ends the walk.
void WalkAlbumFolders(const QStringList &roots, const std::function<bool()> &cancelled,
                      const std::function<void(const QString &package)> &onPackage);
