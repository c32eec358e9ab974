// Whether a path of an album package stays inside it once every link on the way is followed:
// packages come from other people, and no link in one may lead a read, write or delete out.
// Free functions over paths; safe on any thread.
#pragma once

#include <QString>

namespace PackagePaths {

// True when path, every link followed, is the package or lies inside it. A path that does
// not exist yet is judged by its folder; a dangling link never counts as inside.
bool resolvesInside(const QString &path, const QString &packagePath);

// A real folder (not a link) that resolves inside the package.
bool isRealFolderInside(const QString &path, const QString &packagePath);

// True when something stands at path (a dangling link too) and, every link followed, it is not
// inside the package. Asking opens nothing: the outside file is not read. A path check can be
// outrun by a link swapped in after it: the program's own reads open through PackageFile
// instead; this is for names handed to other programs, and for moves and deletes.
bool leadsOut(const QString &path, const QString &packagePath);

// The first of the package's own folders and list files (relative to the package, such as
// "studio.data/size_full") that exists and leads out of it; empty when none does.
QString firstEntryLeadingOut(const QString &packagePath);

// Before a package file is written whole: a link standing at path is removed, so that the
// write makes a regular file there instead of changing what the link points to. False when
// a link is there and cannot be removed.
bool removeLinkBeforeWriting(const QString &path);

// The text of a link as it was written (relative or absolute); empty when path is no link.
QString linkText(const QString &path);

} // namespace PackagePaths
