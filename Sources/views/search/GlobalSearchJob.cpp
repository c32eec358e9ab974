#include "views/search/GlobalSearchJob.h"

#include "app/package/AlbumSummary.h"
#include "store/DataListHandle.h"
#include "views/search/AlbumFolderWalk.h"

#include <QHash>
#include <deque>
#include <future>

namespace GlobalSearchJob {

std::optional<GlobalSearchRecord> recordOf(const AlbumSnapshot &album, const QString &location,
                                           const GlobalSearchMatcher &matcher)
{
    std::optional<GlobalSearchMatch> match = matcher.match(album);
    if (!match)
        return std::nullopt;
    GlobalSearchRecord record;
    record.title = album.title;
    record.photo = album.itemCount;
    record.matched = std::move(match->matched);
    record.geotagged = std::move(match->locations);
    record.location = location;
    record.cover = album.coverFile.isEmpty() ? album.firstItemFile : album.coverFile;
    return record;
}

std::optional<GlobalSearchRecord> searchPackage(const QString &packagePath,
                                                const GlobalSearchMatcher &matcher)
{
    AlbumSummaryReader reader;
    return searchPackage(reader, packagePath, matcher);
}

std::optional<GlobalSearchRecord> searchPackage(AlbumSummaryReader &reader,
                                                const QString &packagePath,
                                                const GlobalSearchMatcher &matcher)
{
    // One streaming pass that keeps only what the matcher reads, as views of the file's bytes:
    // far less work than building the album's whole data list, and the same values.
    const bool withItems = matcher.query().itemFiltersOn();
    AlbumSummaryItems items;
    items.keys = {"Keywords", "Description", "File", "CaptureDate", "Longitude", "Latitude"};
    const std::optional<AlbumSummary> summary =
        reader.read({packagePath, StudioPlistOfPackage(packagePath)}, withItems ? &items : nullptr);
    if (!summary)
        return std::nullopt;
    AlbumSnapshot album;
    album.title = summary->title;
    album.description = summary->description;
    album.coverFile = summary->coverFile;
    album.firstItemFile = summary->firstItemFile;
    album.itemCount = summary->itemCount;
    if (withItems) {
        // Items by ID as the data list indexes them: the last item claiming an ID holds it.
        const int count = album.itemCount;
        QList<int> indexOfID(count, -1);
        for (int index = 0; index < items.ids.size(); ++index) {
            const int id = DataListHandle::leadingInteger(items.ids[index]);
            if (!items.ids[index].isEmpty() && id >= 1 && id <= count)
                indexOfID[id - 1] = index;
        }
        album.utf8Items.resize(count);
        for (int id = 1; id <= count; ++id) {
            const int index = indexOfID[id - 1];
            if (index < 0)
                continue;
            AlbumSnapshot::Utf8Item &item = album.utf8Items[id - 1];
            item.keywords = items.value(index, 0);
            item.description = items.value(index, 1);
            item.file = items.value(index, 2);
            item.captureDate = items.value(index, 3);
            item.longitude = items.value(index, 4);
            item.latitude = items.value(index, 5);
        }
        album.firstItemFile = count > 0 ? QString::fromUtf8(album.utf8Items[0].file) : QString();
    }
    return recordOf(album, packagePath, matcher);
}

void searchOpenAlbums(const QList<OpenAlbumCopy> &albums, const GlobalSearchMatcher &matcher,
                      const Cancelled &cancelled, const RecordHandler &onRecord)
{
    for (const OpenAlbumCopy &open : albums) {
        if (std::optional<GlobalSearchRecord> record = recordOf(open.album, open.location, matcher))
            onRecord(std::move(*record));
        if (cancelled())
            return;
    }
}

void searchFolders(const QStringList &roots, const QList<OpenAlbumCopy> &openAlbums,
                   const GlobalSearchMatcher &matcher, int parallel, const Cancelled &cancelled,
                   const RecordHandler &onRecord)
{
    QHash<QString, const OpenAlbumCopy *> openByPath;
    for (const OpenAlbumCopy &open : openAlbums)
        openByPath.insert(open.canonicalPath, &open);
    std::deque<std::future<std::optional<GlobalSearchRecord>>> reading;
    const auto handOutOldest = [&] {
        std::optional<GlobalSearchRecord> record = reading.front().get();
        reading.pop_front();
        if (record)
            onRecord(std::move(*record));
    };
    WalkAlbumFolders(roots, cancelled, [&](const QString &package) {
        if (const OpenAlbumCopy *open = openByPath.value(package)) {
            reading.push_back(std::async(std::launch::deferred, [open, &matcher] {
                return recordOf(open->album, open->location, matcher);
            }));
        } else {
            reading.push_back(std::async(std::launch::async, [package, &matcher] {
                return searchPackage(package, matcher);
            }));
        }
        while (int(reading.size()) > std::max(0, parallel - 1))
            handOutOldest();
    });
    // Reads already begun are finished and reported; a cancelled walk starts no new one.
    while (!reading.empty())
        handOutOldest();
}

} // namespace GlobalSearchJob
