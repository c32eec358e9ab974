// What the start window and the global search show of an album without loading its data
// list: the Head's `CoverFile`, `Title` and `Description`, the number of items and the `File` of
// item ID 1, read in one streaming pass over `studio.data/studio.plist` that builds no item. Free
// functions; safe on any thread.
#pragma once

#include "platform/PackageFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <deque>
#include <optional>

struct AlbumSummary
{
    QString coverFile;     // the Head's CoverFile as stored (may be empty)
    QString title;         // the Head's Title (may be empty)
    QString description;   // the Head's Description (may be empty)
    QString firstItemFile; // File of the item whose ID is "1" (may be empty)
    int itemCount = 0;
};

// The String values of chosen keys of every item, in the file's order of the items, as UTF-8
// with entities decoded: views into the reader's buffers, valid until its next read.
struct AlbumSummaryItems
{
    QList<QByteArray> keys;       // the keys asked for
    QList<QByteArrayView> ids;    // each item's ID text (any scalar kind); empty when it has none
    QList<QByteArrayView> values; // keys.size() per item, in the order of keys; empty when
                                  // missing or no String
    QByteArrayView value(qsizetype item, qsizetype key) const
    {
        return values[item * keys.size() + key];
    }
};

// Reads one list after another into buffers it keeps, so that a job reading many allocates
// for the first few only. One thread at a time.
class AlbumSummaryReader
{
public:
    // nullopt when the list is missing, unreadable, refused (a link, pipe or device: see
    // PackageFile) or not a data list. With items, the values of items->keys are read for
    // every item too.
    std::optional<AlbumSummary> read(const FileSource &studioPlistPath,
                                     AlbumSummaryItems *items = nullptr);

private:
    QByteArray bytes;
    std::deque<QByteArray> decoded; // values that needed decoding, for the views of the items
};

std::optional<AlbumSummary> ReadAlbumSummary(const FileSource &studioPlistPath);
