#include "GlobalSearchJob.h"

#include "AlbumFolderWalk.h"
#include "AlbumSummary.h"
#include "DataListHandle.h"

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
    const QString list = StudioPlistOfPackage(packagePath);
    if (!matcher.query().itemFiltersOn()) {
        const std::optional<AlbumSummary> summary = ReadAlbumSummary(list);
        if (!summary)
            return std::nullopt;
        AlbumSnapshot album;
        album.title = summary->title;
        album.description = summary->description;
        album.coverFile = summary->coverFile;
        album.firstItemFile = summary->firstItemFile;
        album.itemCount = summary->itemCount;
        return recordOf(album, packagePath, matcher);
    }
    DataListHandle dataList;
    if (!dataList.openFromFile(list))
        return std::nullopt;
    return recordOf(AlbumSnapshot::fromDataList(dataList), packagePath, matcher);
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
