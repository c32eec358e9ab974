// What the start window and the global search show of an album without loading its data
// list: the Head's `CoverFile`, `Title` and `Description`, the number of items and the `File` of
// item ID 1, read in one streaming pass over `studio.data/studio.plist` that builds no item. Free
// functions; safe on any thread.
#pragma once

#include "platform/PackageFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct AlbumSummary
{
    QString coverFile;     // the Head's CoverFile as stored (may be empty)
    QString title;         // the Head's Title (may be empty)
    QString description;   // the Head's Description (may be empty)
    QString firstItemFile; // File of the item whose ID is "1" (may be empty)
    int itemCount = 0;
};

// The String values of chosen keys of every item, in the file's order of the items.
struct AlbumSummaryItems
{
    QStringList keys;          // the keys asked for
    QStringList ids;           // each item's ID text (any scalar kind); "" when it has none
    QList<QStringList> values; // per item, in the order of keys; "" when missing or no String
};

// nullopt when the list is missing, unreadable, refused (a link, pipe or device: see
// PackageFile) or not a data list. With items, the values of items->keys are read for every
// item too.
std::optional<AlbumSummary> ReadAlbumSummary(const FileSource &studioPlistPath,
                                             AlbumSummaryItems *items = nullptr);
