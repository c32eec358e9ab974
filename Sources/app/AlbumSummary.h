// What the start window and the global search show of an album without loading its data
// list: the Head's `CoverFile`, `Title` and `Description`, the number of items and the `File` of
// item ID 1, read in one streaming pass over `studio.data/studio.plist` that builds no item. Free
// functions; safe on any thread.
#pragma once

#include <QString>
#include <optional>

struct AlbumSummary
{
    QString coverFile;     // the Head's CoverFile as stored (may be empty)
    QString title;         // the Head's Title (may be empty)
    QString description;   // the Head's Description (may be empty)
    QString firstItemFile; // File of the item whose ID is "1" (may be empty)
    int itemCount = 0;
};

// nullopt when the list is missing, unreadable or not a data list.
std::optional<AlbumSummary> ReadAlbumSummary(const QString &studioPlistPath);
