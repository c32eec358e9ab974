// The layout of an album package on disk and the steps that prepare one: the plain-folder
// staging, the creation of `studio.data` with a new data list, the identification of a new
// album and the streaming copy of a whole package. Free functions over paths; safe on any
// thread, but one package is prepared by one thread at a time.
#pragma once

#include "store/AlbumFolders.h"

#include <QFileInfo>
#include <QString>

class DataListHandle;

namespace AlbumPackage {

// The layout is the store's (AlbumFolders.h); these names stay for the package code.
using AlbumLayout::kNonPhotoFiles;
using AlbumLayout::kPreflightFiles;
using AlbumLayout::kSizeFull;
using AlbumLayout::kSizePreview;
using AlbumLayout::kSizeThumbnail;
using AlbumLayout::kStudioData;
using AlbumLayout::kStudioPlist;
using AlbumLayout::pathIn;
using AlbumLayout::photoFilesPath;
inline constexpr const char *kPackageExtension = ".album";
inline constexpr const char *kAlbumFormat = "com.velnortech.orvo.studio.datalist";
inline constexpr const char *kAlbumVersion = "1.1";
// The file in studio.data that every program opening the album locks (see PackageLock).
inline constexpr char kLockFile[] = "studio.lock";
// The hidden folder an edited copy is made in before its import; no user names one so.
inline constexpr char kEditedCopyPrefix[] = ".orvo-edited-";

// The package name without ".album".
QString albumName(const QString &packagePath);

// Moves every top-level entry of a plain folder into `preflight.files` (JPEG files) or
// `non-photo.files` (everything else), creating each folder only when it gets an entry.
// Failures are skipped.
void preprocessAlbumFiles(const QString &packagePath);

// Creates `studio.data` and its three size folders and writes a new `studio.plist` whose Head
// holds Format, Version, Language, Title, Identification, Description and the reset export
// settings. False when the list could not be written.
bool createBlankStudioPackage(const QString &packagePath);

// An identifier made of the name: letters, digits and $ % - . _ stay, every other UTF-16 unit
// becomes "_"; a name with nothing kept gives a new UUID.
QString getIDString(const QString &name);

// Copies the package folder, file by file in chunks, to target (which must not exist, nor lie
// inside the package), each file with its mode and modification time; a link is copied as a link
// when it stays inside the package, and one leading out of it refuses the copy. The copy is made
// under a temporary name beside target and renamed into place when complete, so a failed copy
// leaves nothing at target. False with a reason on error that names the system's cause and the file
// ("No space left on device: ...").
bool copyPackage(const QString &packagePath, const QString &target, QString *error = nullptr);

// What a job killed half way leaves in a package: an edited copy's folder, an
// export's or sync's `album.data` folder and `~album.plist`, and the temporary file of a list
// that was being written (at the top or in `studio.data`); folder is the one holding entry.
// Never copied; removed at opening.
bool isLeftover(const QString &packagePath, const QString &folder, const QFileInfo &entry);
void removeLeftovers(const QString &packagePath);

// A Save As copy under way is noted in the user defaults, so that the hidden partial copy of
// one that was killed is removed at the next start (main thread).
void noteCopyUnderWay(const QString &target, bool underWay);
void removeUnfinishedCopies();

// True when path is the package itself or lies inside it (after resolving "." and "..").
bool isInside(const QString &path, const QString &packagePath);

} // namespace AlbumPackage
