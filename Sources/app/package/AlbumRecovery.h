// What an import cut short by a crash leaves in an album, and how it is taken back. The import
// places an item's files before it records the item, and notes in a journal, before each load,
// where each file comes from and which names it gets; a crash therefore leaves files that no
// item names (whole files only: partial writes keep hidden names). At the next opening, scan()
// compares the media folders with the items; the import pipeline then loads the stray files
// in place, as an import would, and this class tidies the rest.
#pragma once

#include "app/package/ItemLoader.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class DataListHandle;

// Before each load the import appends one line naming the source and its destination names.
class ImportJournal
{
public:
    struct Entry
    {
        QString source, photo, raw, video, stereo;
    };
    static QString pathFor(const AlbumFolders &album);
    static QList<Entry> read(const AlbumFolders &album);
    static void remove(const AlbumFolders &album);

    explicit ImportJournal(const AlbumFolders &album);
    ~ImportJournal();
    ImportJournal(const ImportJournal &) = delete;
    ImportJournal &operator=(const ImportJournal &) = delete;
    // Written through to the kernel at once, so that it survives the process being killed.
    void append(const LoadRequest &request);

private:
    int fd = -1;
};

struct RecoveryPlan
{
    // Hidden partial files and previews or thumbnails that no item names: removed.
    QStringList removals;
    // Pictures made from a source that is still in the staging folder, which imports it
    // again: removed with their previews.
    QStringList derivedPictures;
    // Files to load in place, in this order: pictures of the photos folder, then RAW, clip and
    // stereo originals (each with the stray picture made from it, removed before the load).
    struct Stray
    {
        QString path;
        QString partnerPicture; // full path, or empty
    };
    QList<Stray> strays;
    // Pictures of items whose preview or thumbnail is missing.
    QStringList missingPreviews;

    bool empty() const
    {
        return removals.isEmpty() && derivedPictures.isEmpty() && strays.isEmpty() &&
               missingPreviews.isEmpty();
    }
};

namespace AlbumRecovery {

// Compares the folders of the album with its items (main thread, at opening). When no
// journal is left and the photos, previews and thumbnails are as many as the items, the album
// counts as whole without a closer look.
// closeLook skips the count and compares name by name.
RecoveryPlan scan(const AlbumFolders &album, const DataListHandle &list, bool closeLook = false);
bool looksWhole(const AlbumFolders &album, const DataListHandle &list);

// Removes what the plan removes (any thread).
void tidy(const AlbumFolders &album, const RecoveryPlan &plan);

// The request that loads a stray file in place.
LoadRequest requestFor(const RecoveryPlan::Stray &stray);

} // namespace AlbumRecovery
