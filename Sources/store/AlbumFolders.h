// Where an album package keeps each kind of item file, and which file an item of each data
// type stands for: the one place these rules are written. Plain values and functions over
// paths; safe on any thread.
#pragma once

#include <QString>
#include <functional>

// The package's layout, relative to the package folder.
namespace AlbumLayout {

inline constexpr const char *kStudioData = "studio.data";
inline constexpr const char *kStudioPlist = "studio.data/studio.plist";
inline constexpr const char *kSizeFull = "studio.data/size_full";
inline constexpr const char *kSizePreview = "studio.data/size_preview";
inline constexpr const char *kSizeThumbnail = "studio.data/size_thumbnail";
inline constexpr const char *kPreflightFiles = "preflight.files";
inline constexpr const char *kNonPhotoFiles = "non-photo.files";
// Inside the photos folder.
inline constexpr const char *kRawFolder = "raw";
inline constexpr const char *kStereoFolder = "stereo";

// packagePath + "/" + relative.
QString pathIn(const QString &packagePath, const char *relative);
// `studio.data/size_full` when it is a folder, else the package itself (older albums).
QString photoFilesPath(const QString &packagePath);

} // namespace AlbumLayout

// The folders of one album package.
struct AlbumFolders
{
    QString package, photos, previews, thumbnails, raw, stereo, nonPhoto, preflight;
    static AlbumFolders forPackage(const QString &packagePath);
    QString previewOf(const QString &file) const;
    QString thumbnailOf(const QString &file) const;
    // The file name names in folder (one of these), for handing it to other programs: empty
    // when name is not a single path component or the file is a link leading out of the
    // package. The program's own reads open it through PackageFile.
    QString readableIn(const QString &folder, const QString &name) const;
};

// The file an item of a data type stands for beside its JPEG: the item key naming it, its
// folder, and the title of the command that shows it. Photos and panoramas (and unknown
// types) stand for their JPEG: key `File` in the photos folder.
struct ItemFileRule
{
    int dataType;
    const char *fileKey;
    QString AlbumFolders::*folder;
    const char *revealTitleKey;
};
const ItemFileRule &itemFileRuleOf(int dataType);

// Reads one of an item's values by key.
using ItemValueOf = std::function<QString(const QString &key)>;

// The item's file of its own kind: the clip of a video, the original of a RAW or stereo item,
// else its JPEG. Empty when the item names none, names anything but a single file, or when
// the file is a link leading out of the package (see readableIn).
QString sideFileOf(const AlbumFolders &folders, int dataType, const ItemValueOf &value);
// The item's JPEG in the photos folder; empty as above.
QString photoFileOf(const AlbumFolders &folders, const ItemValueOf &value);
