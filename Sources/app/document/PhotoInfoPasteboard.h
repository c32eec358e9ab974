// The item data that travels beside file names when items are copied or dragged between
// albums: the file list as text/uri-list and the items as an XML property list (an array of
// item dictionaries, entry i belonging to file i) under a MIME type of our own. Only lists
// written by this process are read back. Free functions; main thread only (QMimeData).
#pragma once

#include "store/AlbumFolders.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class DataListHandle;
class QMimeData;

namespace PhotoInfoPasteboard {

inline constexpr char kPhotoInfoMimeType[] = "application/x-orvo-photoinfo+xml";
inline constexpr char kPhotoInfoSourceMimeType[] = "application/x-orvo-photoinfo-source";

using ItemInfo = QMap<QString, QString>;

// The file that stands for an item: by data type its VideoFile, RawFile or StereoFile in
// their folders, else its File in the photos folder. preferPhoto (Shift held in a drag) or
// an empty side-file name takes File. Empty when the chosen name is not a single path
// component.
QString fileForItem(const ItemInfo &item, int dataType, const AlbumFolders &folders,
                    bool preferPhoto);

struct Lists
{
    QStringList files;
    QList<ItemInfo> infoList;
};
// The two parallel lists of the items with these IDs, in the order given; items whose file
// cannot be named, or is a link leading out of the album, are left out of both.
Lists listsForItems(const DataListHandle &list, const QList<int> &itemIDs,
                    const AlbumFolders &folders, bool preferPhoto);

// A new MIME data object holding both lists (file names first).
QMimeData *makeMimeData(const Lists &lists);

struct Read
{
    bool hasFiles = false;
    bool hasInfo = false; // an item list of this process, as long as the file list
    bool refused = false; // an item list of this process whose length differs: no import
    Lists lists;
};
Read read(const QMimeData *data);
bool hasFileNames(const QMimeData *data);

} // namespace PhotoInfoPasteboard
