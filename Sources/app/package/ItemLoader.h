// How one file becomes one album item: the files it gets inside the package (its JPEG, preview,
// thumbnail, and its RAW, clip or stereo original), the item values read from it, and the
// change of the data list that records it. The file work (prepareItem) is safe on any thread
// and may run for several files at once; every function that takes a DataListHandle runs on
// the thread that owns the list (the main thread).
#pragma once

#include "app/package/ImportNames.h"
#include "store/AlbumFolders.h"
#include "store/ImageFileOperations.h"

#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

class DataListHandle;

using ItemValues = QMap<QString, QString>;

// Names claimed in each folder of the album by the running import.
struct AlbumNameReservations
{
    NameReservations photos, raw, stereo, nonPhoto;
};

enum class ImportKind { Jpeg, Video, Raw, Stereo, Other, None };
// By the extension: JPEG, video, RAW (TIFF included), stereo, another image; None otherwise.
ImportKind ImportKindOf(const QString &path);

// What the import decided for one accepted file.
struct LoadRequest
{
    QString source;
    int operation = 1; // 1 copy, 2 move
    int rawTreatment = 0;
    int videoTreatment = 0;
    // Item values: without `ID` from a library import, with `ID` from another album.
    std::optional<ItemValues> info;
    // For values with `ID`: the folders of the open album they come from.
    std::optional<AlbumFolders> sourceAlbum;
    // The original is already where the item keeps it (a picture in the photos folder, a RAW,
    // clip or stereo file in its folder): it is neither copied nor moved.
    bool originalInPlace = false;
    // Destination names, claimed beforehand (reserveNames).
    QString photoName, rawName, videoName, stereoName;
};

enum class LoadStatus { Made, Failed, Skipped };

struct LoadedItem
{
    LoadStatus status = LoadStatus::Failed;
    ItemValues values;
    QStringList keywords; // for the album's keyword slots
    // For an item from another album: its `File` there, and whether it left that album whole.
    QString sourceFile;
    bool movedFromSource = false;
    // A failed load whose writes found no room on the disk.
    bool noSpace = false;
};

namespace ItemLoader {

inline constexpr int kPreviewSide = 256;
inline constexpr int kThumbnailSide = 128;
inline constexpr double kPosterSeconds = 3.0;

// Claims the destination names request needs in album (the caller serialises the calls).
void reserveNames(LoadRequest &request, const AlbumFolders &album, AlbumNameReservations &reserved);

// Places the item's files and reads its values. Nothing is left behind when it fails: no JPEG,
// preview, thumbnail or placed original, and a moved source is where it was.
LoadedItem prepareItem(const AlbumFolders &album, const LoadRequest &request,
                       const IPCancelPredicate &cancel = {});

// Records a made item at index: a new item when index is the item count, else the item there
// is cleared first. Returns the array index the item has. Its keywords go into the slots.
int applyItem(DataListHandle &list, const AlbumFolders &album, int index, const LoadedItem &item,
              QStringList *keywordSlots);

// Removes the item's picture (to the Trash), preview and thumbnail, and for a video, RAW or
// stereo item its original (to the Trash) with its keys; the item becomes a photo.
void clearItemAtIndex(DataListHandle &list, const AlbumFolders &album, int index);

// Removes an item with its files: its originals go to the Trash, then the preview and the
// thumbnail go and the item leaves the list (a cover item empties CoverFile). A missing file
// counts as gone. When a file that is there cannot go to the Trash, the item stays with the
// files still there (its name is added to stayed) and the result is false.
bool deleteItemAtIndex(DataListHandle &list, const AlbumFolders &album, int index,
                       QStringList *stayed = nullptr);

// The same in two halves, so that a job moves the files and the main thread changes the list:
// the item's file names, what moving them did, and the change of the list that follows.
struct ItemFileNames
{
    QString file, rawFile, videoFile, stereoFile;
    static ItemFileNames atIndex(const DataListHandle &list, int index);
};
struct TrashOutcome
{
    bool removed = false;    // every file went: the item leaves the list
    QStringList clearedKeys; // side files that went while the item stays
};
// Any thread.
TrashOutcome trashItemFiles(const AlbumFolders &album, const ItemFileNames &names,
                            QStringList *stayed = nullptr);
void applyTrashOutcome(DataListHandle &list, int index, const TrashOutcome &outcome);

// The preview and thumbnail made again from the item's picture, and its Size, Modified,
// Height and Width; nothing when the previews could not be made, or the picture is refused
// (a link, pipe or device: see PackageFile), which refusal then names. eighth, when given, is
// the picture already decoded at 1/8 scale (see ImageProcess::OfferEighthScale).
std::optional<ItemValues> remakePreviews(const AlbumFolders &album, const QString &file,
                                         QString *refusal = nullptr, const QImage &eighth = {});
// The item's Size, Modified, Height and Width as its picture has them now (read as above).
std::optional<ItemValues> photoValues(const AlbumFolders &album, const QString &file);

// Records those values for the item at index (main thread); a photo whose new sides make a
// panorama becomes one.
void applyPhotoValues(DataListHandle &list, int index, const ItemValues &values);

// Each keyword not empty and not yet in a slot takes the first free slot; dropped when full.
void loadKeywords(QStringList &slotList, const QStringList &keywords);

// The parts of a keyword text (split at ";", empty parts ignored).
QStringList keywordParts(const QString &keywords);

// File placement used by the loader: checked, never replacing, and a move across file systems
// falls back to copy, check, delete. Both keep the modification time.
bool copyFileChecked(const QString &source, const QString &destination);
bool moveFileChecked(const QString &source, const QString &destination);

// Files being written are hidden beside their destination under this prefix until whole.
inline constexpr char kPartialPrefix[] = ".orvo-partial-";
QString partialPathFor(const QString &destination);
// A partial file left by an interrupted write (ours, or a Qt copy's temporary file).
bool isPartialName(const QString &name);

} // namespace ItemLoader
