// The file work the page generators share inside an export package: writing a page or list
// whole, renaming a size folder, and copying the support folders and players of the
// application's resources (or of a system package) into the package. Each step says whether
// it happened and why not, so a page is never announced without its parts. Safe on any
// thread; touches only the paths it is given.
#pragma once

#include <QString>
#include <QStringList>

namespace PageFolders {

// Writes the text as UTF-8 without byte-order mark, whole or not at all.
bool writeText(const QString &path, const QString &text, QString *error);
// The list's script: the same text as the list file listName, defined for the page's scripts
// as window.OrvoLists[listName]. A page opened from a folder may load the scripts beside it
// but not read its files; the list file stays for servers and whatever else reads it.
bool writeListScript(const QString &folder, const QString &listName, const QString &scriptName,
                     const QString &text, QString *error);
// The list file and its script, both or neither announced.
bool writeList(const QString &folder, const QString &listName, const QString &scriptName,
               const QString &text, QString *error);
// Renames a folder of the package (size_2 -> 640x480); false when the source is missing or
// the target exists.
bool renameFolder(const QString &from, const QString &to, QString *error);
// Copies the sub-folders names of the resource folder resourceFolder ("pages/Lightbox.files")
// into target, each as target/<name>.
bool copyResourceFolders(const QString &resourceFolder, const QStringList &names,
                         const QString &target, QString *error);
// Copies the resource file (a player: "players/ovplayer.js") into the target folder.
bool copyResourceFile(const QString &name, const QString &targetFolder, QString *error);
// Copies a folder tree from anywhere (a system package's files) to target.
bool copyTree(const QString &source, const QString &target, QString *error);

} // namespace PageFolders
