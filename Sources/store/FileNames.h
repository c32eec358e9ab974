// Checks on names that come from album files, cameras, servers, pasteboards and other albums
// before they are joined into a path. Safe on any thread.
#pragma once

#include <QString>

// True when name can only ever name an entry of the folder it is joined to: not empty, not
// "." or "..", and holding no "/" or NUL. Anything else is treated as a missing name.
bool IsSinglePathComponent(const QString &name);

// folder + "/" + name when name is a single path component; an empty string otherwise.
QString JoinSinglePathComponent(const QString &folder, const QString &name);
