/*
 * Matches albums against a query and passes each hit to a handler as a record. Open albums are
 * matched from their copies; packages found by the folder walk are read from disk, either one by
 * one on the calling thread or by a pool of threads fed through PackageQueue. In the pooled case
 * the walking thread adds slots at the back of a deque, the readers fill them in whatever order
 * they finish, and the walking thread takes them from the front, which keeps walk order. The
 * handler is therefore called on the caller's own thread in both cases.
 */
#include "views/search/GlobalSearchJob.h"

#include "app/package/AlbumSummary.h"
#include "store/DataListHandle.h"
#include "views/search/AlbumFolderWalk.h"

#include <QHash>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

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
    // The album's own cover file wins; the first item's file stands in only when that is empty.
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
    // The order matters: value(index, 0) to value(index, 5) below pick the fields by their
    // position in this list.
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
        // Maps each ID, less one, to the position of its item, with -1 for none. If three items
        // carry the IDs 1, 2 and 2, the table becomes 0, 2, -1: the later item takes ID 2, and ID
        // 3 keeps a default item. IDs outside 1 to count are dropped, which keeps the index in
        // range.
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
        // The first item here is the one holding ID 1, which need not be the first in the file, so
        // it replaces the value from the summary.
        album.firstItemFile = count > 0 ? QString::fromUtf8(album.utf8Items[0].file) : QString();
    }
    // The items are views, so the matching has to happen here, while the reader's data is still in
    // place.
    return recordOf(album, packagePath, matcher);
}

void searchOpenAlbums(const QList<OpenAlbumCopy> &albums, const GlobalSearchMatcher &matcher,
                      const Cancelled &cancelled, const RecordHandler &onRecord)
{
    for (const OpenAlbumCopy &open : albums) {
        if (std::optional<GlobalSearchRecord> record = recordOf(open.album, open.location, matcher))
            onRecord(std::move(*record));
        // Read after the match, so the first album is matched and reported even if the search was
        // cancelled beforehand.
        if (cancelled())
            return;
    }
}

namespace {

// The packages the walk has found, read by a pool of threads each taking the next one, and
// handed out in walk order by the walking thread.
class PackageQueue
{
public:
    PackageQueue(const QHash<QString, const OpenAlbumCopy *> &openByPath,
                 const GlobalSearchMatcher &matcher, int threads)
        : openByPath(openByPath), matcher(matcher), window(size_t(threads) * 4)
    {
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([this] { readPackages(); });
    }

    // The threads use this object's members, so they must all be joined before it goes. Setting
    // ended lets waiting threads leave; without it join would block for good.
    ~PackageQueue()
    {
        {
            const std::lock_guard lock(mutex);
            ended = true;
        }
        packageAdded.notify_all();
        for (std::thread &thread : pool)
            thread.join();
    }

    // Hands out what is read so far; waits while too many found packages are not.
    void add(const QString &package, const GlobalSearchJob::RecordHandler &onRecord)
    {
        {
            const std::lock_guard lock(mutex);
            found.push_back({package, openByPath.value(package)});
        }
        packageAdded.notify_one();
        // Limits how far the walk can run ahead of the reading. With 4 threads the window is 16:
        // the 17th slot held makes atLeast 1, so the walk waits for the front one, while with 16
        // or fewer it takes only what is already finished.
        handOut(onRecord, found.size() > window ? found.size() - window : 0);
    }

    // After the walk: what was begun is finished and handed out; with started only, nothing
    // not yet begun is begun.
    void finish(const GlobalSearchJob::RecordHandler &onRecord, bool startedOnly)
    {
        {
            const std::lock_guard lock(mutex);
            ended = true;
            // Cuts off the slots no thread has taken. With 5 handed out and 8 taken, the first 3
            // slots stay and the rest go.
            if (startedOnly)
                found.resize(nextToRead - handed);
        }
        packageAdded.notify_all();
        handOut(onRecord, found.size());
    }

private:
    struct Slot
    {
        QString package;
        const OpenAlbumCopy *open = nullptr;
        std::optional<GlobalSearchRecord> record;
        bool done = false;
    };

    // Hands out the finished found at the front, waiting for the first atLeast of them.
    void handOut(const GlobalSearchJob::RecordHandler &onRecord, size_t atLeast)
    {
        for (;;) {
            std::optional<GlobalSearchRecord> record;
            {
                std::unique_lock lock(mutex);
                if (found.empty())
                    return;
                if (!found.front().done) {
                    if (atLeast == 0)
                        return;
                    // Only the front slot is waited for, even if later ones are finished, since
                    // records must leave in walk order. The wait releases the lock so that readers
                    // can store their results.
                    slotDone.wait(lock, [&] { return found.front().done; });
                }
                record = std::move(found.front().record);
                found.pop_front();
                ++handed;
                atLeast = atLeast > 0 ? atLeast - 1 : 0;
            }
            // Called with the lock released, so a slow handler does not hold up the readers.
            if (record)
                onRecord(std::move(*record));
        }
    }

    void readPackages()
    {
        AlbumSummaryReader reader;
        std::unique_lock lock(mutex);
        for (;;) {
            // Threads stop only when the queue has ended and no untaken slot is left, so ending it
            // does not by itself drop found packages.
            packageAdded.wait(lock, [&] { return ended || nextToRead - handed < found.size(); });
            if (nextToRead - handed >= found.size())
                return;
            // Both counters run from the first slot ever, so their difference is the place in the
            // deque: with 5 handed out and 7 taken, the next is found[2]. The reference stays good
            // without the lock, because a deque keeps its elements in place when others are added
            // or removed at its ends, and this slot is not removed until done is set.
            Slot &slot = found[nextToRead++ - handed];
            lock.unlock();
            std::optional<GlobalSearchRecord> record =
                slot.open
                    ? GlobalSearchJob::recordOf(slot.open->album, slot.open->location, matcher)
                    : GlobalSearchJob::searchPackage(reader, slot.package, matcher);
            lock.lock();
            slot.record = std::move(record);
            slot.done = true;
            // Set and signalled under the lock, so the walking thread cannot miss the change
            // between its test and its wait.
            slotDone.notify_all();
        }
    }

    const QHash<QString, const OpenAlbumCopy *> &openByPath;
    const GlobalSearchMatcher &matcher;
    const size_t window;
    std::mutex mutex;
    std::condition_variable packageAdded, slotDone;
    std::deque<Slot> found; // from the first not handed out
    size_t handed = 0;      // found handed out and gone
    size_t nextToRead = 0;  // counted from the first slot ever
    bool ended = false;
    std::vector<std::thread> pool;
};

} // namespace

void searchFolders(const QStringList &roots, const QList<OpenAlbumCopy> &openAlbums,
                   const GlobalSearchMatcher &matcher, int parallel, const Cancelled &cancelled,
                   const RecordHandler &onRecord)
{
    QHash<QString, const OpenAlbumCopy *> openByPath;
    // The map holds pointers into openAlbums, so that list must stay unchanged until the search
    // returns. If two copies share a canonical path, the later one is used.
    for (const OpenAlbumCopy &open : openAlbums)
        openByPath.insert(open.canonicalPath, &open);
    if (parallel <= 1) {
        AlbumSummaryReader reader;
        WalkAlbumFolders(roots, cancelled, [&](const QString &package) {
            const OpenAlbumCopy *open = openByPath.value(package);
            // An open album's record carries the document's own path, which may differ from the
            // path the walk found.
            std::optional<GlobalSearchRecord> record =
                open ? recordOf(open->album, open->location, matcher)
                     : searchPackage(reader, package, matcher);
            if (record)
                onRecord(std::move(*record));
        });
        return;
    }
    // Declared after openByPath, which it refers to, so that it is destroyed first and its threads
    // are gone before the map is.
    PackageQueue queue(openByPath, matcher, parallel);
    WalkAlbumFolders(roots, cancelled,
                     [&](const QString &package) { queue.add(package, onRecord); });
    // Reads already begun are finished and reported; a cancelled walk starts no new one.
    queue.finish(onRecord, cancelled());
}

} // namespace GlobalSearchJob
