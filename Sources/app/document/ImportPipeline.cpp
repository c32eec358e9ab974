/*
 * Brings photo, raw and video files into an album, takes back files a crash left unrecorded, and
 * remakes single items in place. importFiles and recoverStrays start a job whose worker part picks
 * the files and feeds a BatchLoader, which prepares items on a thread pool and goes to the main
 * thread to change the item list and save it. Items moved out of another open album are noted in
 * that album's own pipeline, between beginExportingSession and endExportingSession, and leave its
 * list before this album saves. scanForStrays has to run before recoverStrays, which uses up the
 * plan it leaves.
 */
#include "app/document/ImportPipeline.h"

#include "app/document/AlbumWindow.h"
#include "app/document/JobRunner.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "app/package/AlbumRecovery.h"
#include "app/package/EditJournal.h"
#include "app/widgets/ProgressSheet.h"
#include "platform/Resources.h"
#include "platform/StopPoint.h"
#include "platform/Worker.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <deque>
#include <future>

namespace {

const QString kDSStore = QStringLiteral(".DS_Store");

// Packs the item values so that they can travel inside the job's QVariant argument; fromVariantMap
// undoes it on the worker's side.
QVariantList toVariantList(const QList<ItemValues> &values)
{
    QVariantList list;
    list.reserve(values.size());
    for (const ItemValues &item : values) {
        QVariantMap map;
        for (auto it = item.cbegin(); it != item.cend(); ++it)
            map.insert(it.key(), it.value());
        list.append(map);
    }
    return list;
}

// Reads each value back as a string, so the trip through the job argument keeps text only.
ItemValues fromVariantMap(const QVariantMap &map)
{
    ItemValues values;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        values.insert(it.key(), it.value().toString());
    return values;
}

// Compares the paths as text after making them absolute and tidying them: "/a/b/../c" and "/a/c/"
// match. Symbolic links are not resolved, so a link and its target count as different.
bool samePath(const QString &a, const QString &b)
{
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
           QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// The open album whose package holds the path (main thread).
OVSDocument *openAlbumHolding(OVSDocument *self, const QString &path)
{
    OVSDocumentController *controller = self ? self->controller() : nullptr;
    return controller ? controller->documentForFileName(GetAlbumPackagePath(path)) : nullptr;
}

// The open album a pasted or dragged item comes from.
struct SourceAlbum
{
    // Guarded, because the user may close the other album while the import runs; test it again on
    // each visit to the main thread.
    QPointer<OVSDocument> document;
    // Copied at the start, so that the worker can compare paths and build requests without asking
    // the document.
    AlbumFolders folders;
    bool isThisAlbum = false;
    bool readOnly = false;
};

// Loads the accepted files of a job on a pool of threads and records their items in the order
// they were given, in batches. A file's names go into the journal before its load starts; its
// files are placed before its item is recorded; each batch is saved to the list file before
// the next one (at most about once a second, and at the end), so that a crash loses no more
// than the files in flight, which the journal and the next opening find again.
class BatchLoader
{
public:
    BatchLoader(const QPointer<OVSDocument> &self, const AlbumFolders &album,
                const SourceAlbum &source, JobProgress &progress, int threads, int commitIntervalMs)
        : self(self), album(album), source(source), progress(progress), journal(album),
          window(size_t(threads) * 2), commitIntervalMs(commitIntervalMs)
    {
        pool.setMaxThreadCount(threads);
        sinceCommit.start();
    }

    // Puts a placeholder in the queue for a file that is not loaded. It is counted when its turn
    // comes, so the progress value still reaches the number of files and never counts past an
    // earlier load still running.
    void skip()
    {
        queue.push_back(Slot{});
        collect(false);
    }

    void load(const QString &name, LoadRequest request)
    {
        // Names are reserved on the calling thread, one file after another, and the reservations
        // last as long as the loader. Two files both called a.jpg can thus be told apart while
        // neither has been placed yet.
        ItemLoader::reserveNames(request, album, reserved);
        journal.append(request);
        Slot slot;
        slot.name = name;
        slot.skipped = false;
        // The promise is shared because the pool's task is stored as a copyable function, while a
        // std::promise can only be moved.
        slot.promise = std::make_shared<std::promise<LoadedItem>>();
        slot.result = slot.promise->get_future();
        // The task holds its own copies of the folders and the request and touches neither the
        // loader nor the document, so it needs no lock.
        pool.start([promise = slot.promise, folders = album, request] {
            promise->set_value(ItemLoader::prepareItem(folders, request));
        });
        queue.push_back(std::move(slot));
        collect(false);
    }

    // Waits for the loads in flight, records them and saves the list.
    void finish()
    {
        // Draining empties the queue in order and makes the last save. The failure lists and
        // counts are complete only after this.
        collect(true);
        pool.waitForDone();
    }

    int handled() const { return handledCount; }
    int made() const { return madeCount; }
    const QStringList &failures() const { return failed; }
    const QStringList &failuresForSpace() const { return noSpace; }

private:
    // One file's place in the queue. It stays "skipped" unless load() fills it in, and a skipped
    // slot has no valid future to wait on.
    struct Slot
    {
        QString name;
        std::shared_ptr<std::promise<LoadedItem>> promise;
        std::future<LoadedItem> result;
        bool skipped = true;
    };

    // Takes finished loads from the front of the queue, records them in one visit to the main
    // thread, and saves when it is time. A load that finished early waits behind a slower one
    // before it, which keeps the items in the order given. With drain set, it waits for
    // everything.
    void collect(bool drain)
    {
        QList<std::pair<QString, LoadedItem>> ready;
        while (!queue.empty()) {
            Slot &front = queue.front();
            if (!front.skipped) {
                const bool done =
                    front.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                // An unfinished front load ends the round unless the queue is over its window, and
                // then get() below blocks. With 4 threads the window is 8: the ninth queued file
                // makes the caller wait for the first, which bounds how many prepared items and
                // journal entries are outstanding.
                if (!done && !drain && queue.size() <= window)
                    break;
                // The waiting is done here, before the visit to the main thread, so a slow load
                // does not freeze the window.
                ready.append({front.name, front.result.get()});
                StopPoint::reach("import-placed");
            }
            queue.pop_front();
            ++handledCount;
        }
        if (!ready.isEmpty()) {
            Worker::runOnMainThread([&] {
                // If the album has gone, nothing is recorded or counted as made, though the files
                // still count as handled.
                if (!self)
                    return;
                DataListHandle &list = *self->dataListHandle();
                for (const auto &[name, item] : ready) {
                    // A name goes into one list or the other, never both, so the user gets one
                    // message about it. Names that ran out of room are also what keeps a photo in
                    // the staging folder.
                    if (item.status == LoadStatus::Failed) {
                        (item.noSpace ? noSpace : failed).append(name);
                        continue;
                    }
                    // What the loader chose to skip is neither a failure nor a made item; it shows
                    // up only in the handled count.
                    if (item.status != LoadStatus::Made)
                        continue;
                    // The current item count is the index just past the end, so each item is
                    // appended. It is read afresh for each one because the list has grown by then.
                    ItemLoader::applyItem(list, album, list.getItemCount(), item,
                                          &self->keywords());
                    ++madeCount;
                    uncommitted = true;
                    // The source album only takes note here; its item is deleted in commit(). The
                    // note is dropped unless an exporting session is open there, which
                    // threadImportFiles sees to before loading starts.
                    if (item.movedFromSource && source.document && !source.isThisAlbum)
                        source.document->importPipeline().markMovedItemOfFile(item.sourceFile);
                }
            });
        }
        // Set after the recording, so the bar does not run ahead of the list.
        progress.setValue(handledCount);
        if (drain)
            StopPoint::reach("import-files-done");
        // The clock is looked at only when a file is queued. With an interval of 1000 ms, an item
        // recorded at 400 ms is saved by the first call at or after 1000 ms, or by the final drain
        // if no such call comes.
        if (uncommitted && (drain || sinceCommit.elapsed() >= commitIntervalMs))
            commit();
    }

    void commit()
    {
        // Both albums' saves and the removal of the old names share one visit to the main thread,
        // so that the steps follow one another in the order below.
        Worker::runOnMainThread([&] {
            if (!self)
                return;
            // The other album lets go of the moved items first, then this album records them,
            // then the other album's names for their files go: a crash between the two saves
            // leaves the photo a stray in both, which the journal settles in favour of the
            // other album.
            QStringList leaving;
            if (source.document && !source.isThisAlbum)
                leaving = source.document->importPipeline().commitMovedItems();
            {
                const StopPoint::WriteScope scope("import-save");
                self->saveDataList();
            }
            ImportPipeline::removeLeftNames(leaving);
        });
        uncommitted = false;
        // Restarted after the save rather than before it, so that a slow save is not followed at
        // once by another.
        sinceCommit.restart();
    }

    QPointer<OVSDocument> self;
    AlbumFolders album;
    // Held by reference, as is the progress below, so both must outlive the loader.
    const SourceAlbum &source;
    JobProgress &progress;
    ImportJournal journal;
    AlbumNameReservations reserved;
    QThreadPool pool;
    std::deque<Slot> queue;
    // Counts skipped slots as well as loads, since both sit in the same queue.
    size_t window;
    int commitIntervalMs;
    QElapsedTimer sinceCommit;
    bool uncommitted = false;
    int handledCount = 0;
    int madeCount = 0;
    QStringList failed;
    QStringList noSpace;
};

} // namespace

ImportPipeline::ImportPipeline(OVSDocument *document) : QObject(document), document(document) {}

ImportPipeline::~ImportPipeline() = default;

// Null when the album has no window, as when it is used without one; callers test for it.
ProgressSheet *ImportPipeline::progressSheet() const
{
    return document && document->docWindow() ? document->docWindow()->panelProcess() : nullptr;
}

void ImportPipeline::setQuestions(std::unique_ptr<ImportQuestions> questions)
{
    _questions = std::move(questions);
}

// Makes the dialog version on first use unless setQuestions supplied another. Jobs ask from the
// worker thread, so whoever starts one calls this beforehand.
ImportQuestions &ImportPipeline::questions()
{
    if (!_questions)
        _questions =
            std::make_unique<DialogImportQuestions>(document ? document->docWindow() : nullptr);
    return *_questions;
}

AlbumFolders ImportPipeline::folders() const
{
    return AlbumFolders::forPackage(document ? document->fileName() : QString());
}

// Starts the import and returns at once; true means that the job started, not that anything was
// imported. The infoList, when given, runs parallel to the paths.
bool ImportPipeline::importFiles(const QStringList &paths,
                                 const std::optional<QList<ItemValues>> &infoList, int operation)
{
    if (!document || document->refusedAsReadOnly() || document->isBusyNow())
        return false;
    questions(); // made here, on the main thread
    // threadImportFiles reads these by position: operation, paths, then the values. The third is
    // left out when there is no infoList, and its absence is how the worker tells "no values" from
    // an empty list.
    QVariantList argument{operation, paths};
    if (infoList)
        argument.append(QVariant(toVariantList(*infoList)));
    // The staging folder's import is recognized by its argument: exactly one path, and that path
    // the folder itself. Naming a file inside it makes an ordinary import, which leaves the folder
    // alone.
    const bool staging = paths.size() == 1 && samePath(paths.first(), folders().preflight);
    const bool started = document->startJob(
        staging ? QStringLiteral("Processing") : QStringLiteral("Importing"),
        [this](const QVariant &arg, Worker &worker, JobProgress &progress) {
            return threadImportFiles(arg, worker, progress);
        },
        argument, [this](const QVariant &result) { finishImportFiles(result); },
        [this, staging] {
            if (!document)
                return;
            document->maps().webMapUpdateAllMarkers();
            // An album that was empty has no current item, so the first one is chosen; a selection
            // the user already has is kept.
            if (document->dataListHandle()->getItemCount() > 0 && document->currentItemID() == 0)
                document->setCurrentItem(1);
            // Only the staging folder's own import tidies it: originals may wait there while
            // another import (an edited copy, a drop) runs.
            _lastLeftovers = staging ? moveStagingLeftovers() : LeftoverReport{};
            document->updateChangeCount(OVSDocument::ChangeDone);
            emit importFinished();
        });
    // Done after startJob, and only if it succeeded, so that a refused import does not disable the
    // button of a job already running.
    if (ProgressSheet *sheet = started && staging ? progressSheet() : nullptr)
        sheet->buttonCancel()->setEnabled(false);
    return started;
}

// A positive parallelLoads overrides the processor count. A value of 1 loads one file at a time,
// with a queue window of 2.
int ImportPipeline::loadThreads() const
{
    return parallelLoads > 0 ? parallelLoads : QThread::idealThreadCount();
}

void ImportPipeline::scanForStrays()
{
    if (!document || document->isReadOnly())
        return;
    const AlbumFolders album = folders();
    DataListHandle &list = *document->dataListHandle();
    // Edits cut short come first: the list then names the files as they are, and the scan
    // below looks at every folder, since a renamed photo's preview may still have the old name.
    const bool replayed = EditJournal::replay(album, list);
    if (replayed) {
        // The edit journal goes only once the list it was replayed into is on disk. If that save
        // fails, the journal stays for the next opening and the album is marked as changed.
        if (document->saveDataList())
            EditJournal::remove(album);
        else
            document->updateChangeCount(OVSDocument::ChangeDone);
    }
    pendingRecovery = AlbumRecovery::scan(album, list, replayed);
    // An import killed before its first file was placed, or after its last save, leaves a
    // journal with nothing to settle; kept, it would judge the strays of a later crash.
    if (pendingRecovery.empty())
        ImportJournal::remove(album);
}

bool ImportPipeline::recoverStrays()
{
    if (!document || document->isReadOnly() || pendingRecovery.empty())
        return false;
    // Taking the plan out leaves the member empty, so a second call returns false instead of
    // recovering the same files twice.
    const RecoveryPlan plan = std::exchange(pendingRecovery, {});
    questions();
    return document->startJob(
        QStringLiteral("Processing"),
        [this, plan](const QVariant &, Worker &, JobProgress &progress) {
            return threadRecoverStrays(plan, progress);
        },
        {},
        [this](const QVariant &result) {
            if (const int recovered = result.toInt(); recovered > 0)
                questions().reportRecovered(recovered);
            // What the staging folder holds comes after what the crash left, once the report
            // of what was taken back has been read.
            const QFileInfo staging(folders().preflight);
            // isDir follows links, so a link whose target is missing would look like nothing at
            // all; testing for the link as well catches it.
            if (document && (staging.isDir() || staging.isSymLink())) {
                if (document->docWindow())
                    document->docWindow()->setDrawerOpen(false);
                QPointer<OVSDocument> album(document);
                // The staging import is a job of its own and has to wait until this one no longer
                // blocks the album. The album may be closed by then, hence the guarded pointer and
                // the isClosed test.
                document->jobs().whenUnblocked([album] {
                    if (album && !album->isClosed())
                        album->importStagingFolder();
                });
            }
        },
        [this] {
            if (!document)
                return;
            document->maps().webMapUpdateAllMarkers();
            if (document->dataListHandle()->getItemCount() > 0 && document->currentItemID() == 0)
                document->setCurrentItem(1);
            emit importFinished();
        });
}

// Runs on the worker thread. Strays are loaded and recorded as new items, then photos already in
// the list get their missing previews. The result is the number of items made, which the report
// shows.
QVariant ImportPipeline::threadRecoverStrays(const RecoveryPlan &plan, JobProgress &progress)
{
    const AlbumFolders album = folders();
    QDir().mkpath(album.previews);
    QDir().mkpath(album.thumbnails);
    AlbumRecovery::tidy(album, plan);
    // One scale serves both stages. With 3 strays and 2 missing previews the loader takes the bar
    // to 3, and the previews take it to 4 and 5.
    const int steps = int(plan.strays.size() + plan.missingPreviews.size());
    progress.setMaximum(steps);
    int made = 0;
    {
        // An empty source: no other album takes part, so each commit just saves this album's list.
        const SourceAlbum none;
        BatchLoader loader(document, album, none, progress, loadThreads(), commitIntervalMs);
        for (const RecoveryPlan::Stray &stray : plan.strays)
            loader.load(QFileInfo(stray.path).fileName(), AlbumRecovery::requestFor(stray));
        loader.finish();
        made = loader.made();
    }
    int done = int(plan.strays.size());
    for (const QString &file : plan.missingPreviews) {
        ItemLoader::remakePreviews(album, file);
        progress.setValue(++done);
    }
    // Removed only after the loader has finished, since until then the journal is what identifies
    // files placed but not yet in the saved list.
    ImportJournal::remove(album);
    return made;
}

// Turns the given paths into the files to consider, going one level into folders. Missing paths
// and those ending in a slash are dropped.
QList<ImportPipeline::FileEntry>
ImportPipeline::expandPaths(const QStringList &paths,
                            const std::optional<QList<ItemValues>> &infoList) const
{
    QList<FileEntry> files;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths[i];
        if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
            continue;
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        if (info.isDir()) {
            // Sorted by name, which becomes the order of the new items. Folders are listed too but
            // not entered: "trip/day1" gets an entry, and the import later skips it.
            const QStringList entries = QDir(path).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString &entry : entries)
                files.append({path + QLatin1Char('/') + entry, std::nullopt});
            continue;
        }
        std::optional<ItemValues> values;
        // Looked up by the position in paths, not in the result, so dropped paths do not shift the
        // values. Given gone.jpg and b.jpg with values A and B, b.jpg still gets B. A shorter
        // infoList leaves the rest without values.
        if (infoList && i < infoList->size())
            values = infoList->at(i);
        files.append({path, values});
    }
    return files;
}

// Settles once per import how raw files, and separately videos, are handled. Zero means undecided,
// so an answer of 0 is not remembered and the next such file asks again.
int ImportPipeline::decideTreatment(ImportKind kind, const QString &path, int operation)
{
    int &treatment = kind == ImportKind::Raw ? lRawTreatment : lVideoTreatment;
    if (treatment != 0)
        return treatment;
    const AlbumFolders album = folders();
    // The staging folder is tested before the package, so a file lying inside both gets 3, not 2.
    // Files from elsewhere are asked about, with 3 as the suggestion when the operation is 2 and 0
    // otherwise.
    if (AlbumPackage::isInside(path, album.preflight))
        treatment = 3;
    else if (AlbumPackage::isInside(path, album.package))
        treatment = 2;
    else
        treatment = questions().askTreatment(kind, operation == 2 ? 3 : 0);
    return treatment;
}

// The worker's part of an import: finds the source album, decides on each file in turn, and hands
// the accepted ones to the loader. Questions hold up this loop, while loads already queued carry
// on in the pool.
QVariant ImportPipeline::threadImportFiles(const QVariant &argument, Worker &worker,
                                           JobProgress &progress)
{
    const QVariantList args = argument.toList();
    const int operation = args.value(0).toInt();
    const QStringList paths = args.value(1).toStringList();
    std::optional<QList<ItemValues>> infoList;
    if (args.size() >= 3) {
        QList<ItemValues> values;
        for (const QVariant &item : args.value(2).toList())
            values.append(fromVariantMap(item.toMap()));
        infoList = values;
    }
    const QPointer<OVSDocument> self = document;
    const AlbumFolders album = folders();
    // Older albums may lack a size folder; without it no item could get its preview.
    QDir().mkpath(album.previews);
    QDir().mkpath(album.thumbnails);

    // 1, 2: the bookkeeping, and the album the items come from.
    SourceAlbum source;
    Worker::runOnMainThread([&] {
        if (!self)
            return;
        lCurrentItemIDBeforeImporting = self->currentItemID();
        lItemCountBeforeImporting = self->dataListHandle()->getItemCount();
        if (!infoList || paths.isEmpty())
            return;
        // The first path alone decides the source album. Files that lie in some other package fail
        // the fromAlbum test below and are imported as plain files.
        OVSDocument *other = openAlbumHolding(self, paths.first());
        if (!other)
            return;
        source.document = other;
        source.folders = AlbumFolders::forPackage(other->fileName());
        source.isThisAlbum = other == self.data();
        source.readOnly = other->isReadOnly();
        // Opens the session that lets the other album note its moved items. The matching end,
        // after the loader has finished, uses the same condition.
        if (!source.isThisAlbum)
            other->importPipeline().beginExportingSession();
    });

    // 4, 5.
    const QList<FileEntry> files = expandPaths(paths, infoList);
    progress.setMaximum(int(files.size()));
    // Cleared for each import, so that an answer given for one drop does not silently decide the
    // next.
    lRawTreatment = 0;
    lVideoTreatment = 0;
    bool makeForAll = false;
    StopPoint::reach("import-start");
    BatchLoader loader(self, album, source, progress, loadThreads(), commitIntervalMs);
    for (const FileEntry &entry : files) {
        // Cancelling stops new files only. finish() below still records and saves those already
        // started, so no placed file is left without its item.
        if (worker.isCancelled()) {
            Worker::postToMainThread([this] { questions().beep(); });
            break;
        }
        const QString name = QFileInfo(entry.path).fileName();
        LoadRequest request;
        request.source = entry.path;
        request.operation = operation;
        request.info = entry.info;
        const bool fromAlbum = entry.info && entry.info->contains(QStringLiteral("ID")) &&
                               source.document &&
                               samePath(GetAlbumPackagePath(entry.path), source.folders.package);
        // A folder, or a path that has vanished since the listing, gets None and is passed over
        // without a question or a failure message.
        ImportKind kind =
            QFileInfo(entry.path).isFile() ? ImportKindOf(entry.path) : ImportKind::None;
        if (fromAlbum && kind != ImportKind::None) {
            request.sourceAlbum = source.folders;
            // Items of this album itself are copied: moving them would leave an item behind
            // whose files are gone. So are those of an album that cannot be written.
            if (source.isThisAlbum || source.readOnly)
                request.operation = 1;
            const ItemValues &values = *entry.info;
            const int type = GetDataTypeID(values.value(QStringLiteral("DataType")));
            // The path of an album item may name just its picture, so the kind comes from the
            // item's values. A non-stereo item with a RawFile counts as raw even when the path is
            // a JPEG, and therefore goes through the raw treatment.
            if (type == ItemDataTypeVideo && !values.value(QStringLiteral("VideoFile")).isEmpty())
                kind = ImportKind::Video;
            else if (type != ItemDataTypeStereo &&
                     !values.value(QStringLiteral("RawFile")).isEmpty())
                kind = ImportKind::Raw;
            else
                kind = ImportKind::Jpeg;
        }
        bool accept = false;
        switch (kind) {
        case ImportKind::None:
            break;
        case ImportKind::Jpeg:
        case ImportKind::Stereo:
            accept = true;
            break;
        case ImportKind::Video: {
            const int treatment = decideTreatment(kind, entry.path, operation);
            // Videos need 2 or 3, while raw files also accept 1; any other answer passes the file
            // over.
            accept = treatment == 2 || treatment == 3;
            break;
        }
        case ImportKind::Raw: {
            const int treatment = decideTreatment(kind, entry.path, operation);
            accept = treatment >= 1 && treatment <= 3;
            break;
        }
        case ImportKind::Other:
            // "Make for all" lasts for the rest of this import, whereas a No covers just the one
            // file.
            if (makeForAll) {
                accept = true;
            } else {
                switch (questions().askMakeJpegCopy(name)) {
                case ImportQuestions::JpegAnswer::Yes:
                    accept = true;
                    break;
                case ImportQuestions::JpegAnswer::MakeForAll:
                    makeForAll = true;
                    accept = true;
                    break;
                case ImportQuestions::JpegAnswer::No:
                    break;
                }
            }
            break;
        }
        if (accept) {
            // Both are passed along whatever the kind; one that has not been settled yet is still
            // 0.
            request.rawTreatment = lRawTreatment;
            request.videoTreatment = lVideoTreatment;
            loader.load(name, request);
        } else {
            loader.skip();
        }
    }
    loader.finish();
    ImportJournal::remove(album);
    const QStringList failures = loader.failures();
    const QStringList noSpace = loader.failuresForSpace();

    // 7, 8, 9.
    progress.setValue(0);
    // Tested again inside the call, because the other album may close between this check and the
    // main thread's turn.
    if (source.document && !source.isThisAlbum)
        Worker::runOnMainThread([&] {
            if (source.document)
                source.document->importPipeline().endExportingSession();
        });
    // Stored even when empty, so that names from an earlier import do not hold files back in
    // moveStagingLeftovers.
    Worker::runOnMainThread([&] { _lastNoSpace = noSpace; });
    if (!failures.isEmpty())
        questions().reportFailures(failures);
    if (!noSpace.isEmpty())
        questions().reportNoSpace(noSpace);
    Worker::runOnMainThread([&] {
        if (self)
            lItemCountAfterImporting = self->dataListHandle()->getItemCount();
    });
    return QVariant();
}

void ImportPipeline::finishImportFiles(const QVariant &)
{
    if (!document)
        return;
    document->switchMainTab(AlbumWindow::MainTabBrowser);
    document->switchExtraTab(AlbumWindow::ExtraTabCalendar);
    if (!_lastLeftovers.empty())
        questions().reportLeftovers(_lastLeftovers, folders().nonPhoto);
    // Moved out and cleared before it is called, so the callback runs once and may itself set a
    // new one or start another import.
    if (selDidFinishImporting) {
        const std::function<void()> next = std::move(selDidFinishImporting);
        selDidFinishImporting = {};
        next();
    }
}

// Moves what the import left in the staging folder to the non-photo folder, counts it by kind for
// the report, and removes the folder once it is empty. Entries that cannot be moved are listed as
// kept.
LeftoverReport ImportPipeline::moveStagingLeftovers()
{
    LeftoverReport report;
    bool waiting = false;
    const AlbumFolders album = folders();
    QDir staging(album.preflight);
    if (!staging.exists())
        return report;
    const QStringList entries = staging.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (entry == kDSStore)
            continue;
        // A photo that found no room stays, to be imported again at the next opening.
        if (_lastNoSpace.contains(entry)) {
            waiting = true;
            continue;
        }
        const QString from = album.preflight + QLatin1Char('/') + entry;
        bool moved = false;
        // If the folder cannot be made, moved stays false and the entry is reported as kept, still
        // in its old place.
        if (QDir().mkpath(album.nonPhoto)) {
            const QString to = album.nonPhoto + QLatin1Char('/') +
                               DestinationFileName(album.nonPhoto, entry, false);
            const QFileInfo info(from);
            // The link test comes first because isDir and isFile look at a link's target: a link
            // to a folder is thus renamed as a link. Only regular files go through the checked
            // move.
            if (info.isSymLink() || (!info.isDir() && !info.isFile()))
                moved = QFile::rename(from, to);
            else if (info.isDir())
                moved = QDir().rename(from, to);
            else
                moved = ItemLoader::moveFileChecked(from, to);
        }
        if (!moved)
            report.kept.append(entry);
        else if (IsRawFile(entry))
            ++report.raw;
        else if (IsVideoFile(entry))
            ++report.video;
        else
            ++report.other;
    }
    // The folder goes only once nothing the user may need is left in it.
    if (report.kept.isEmpty() && !waiting) {
        // The listing skipped this file, and rmdir removes only empty folders, so it has to go
        // first. A file that arrived after the listing makes rmdir fail and is kept.
        QFile::remove(album.preflight + QLatin1Char('/') + kDSStore);
        QDir().rmdir(album.preflight);
    }
    return report;
}

// Called on the source album's pipeline, not the importing one. Sessions nest: with two users the
// count goes from 0 to 1 to 2, and only the first clears the notes and shows the sheet.
void ImportPipeline::beginExportingSession()
{
    if (!document || sessionUsers++ > 0)
        return;
    movedItemFiles.clear();
    movedItemFiles.reserve(200);
    if (ProgressSheet *sheet = progressSheet()) {
        sheet->labelProcess()->setText(LocalizedString(QStringLiteral("Exporting")));
        sheet->buttonCancel()->setEnabled(false);
        sheet->buttonCancel()->hide();
        sheet->setIndeterminate();
        if (!sheet->isSheetOpen())
            sheet->beginSheet(document->docWindow());
    }
}

void ImportPipeline::markMovedItemOfFile(const QString &file)
{
    // Ignored outside a session, because nothing would later collect the note.
    if (sessionUsers > 0)
        movedItemFiles.append(file);
}

void ImportPipeline::endExportingSession()
{
    // The zero test keeps an unmatched call from driving the count negative. Of two users, the
    // first to end takes it from 2 to 1 and returns; the last deletes what is still noted and
    // closes the sheet.
    if (!document || sessionUsers == 0 || --sessionUsers > 0)
        return;
    removeLeftNames(deleteMovedItems());
    if (ProgressSheet *sheet = progressSheet()) {
        if (sheet->isSheetOpen())
            sheet->endSheet(0);
        sheet->buttonCancel()->show();
        sheet->buttonCancel()->setEnabled(true);
    }
}

// Deletes the items noted so far without closing the session, so it can run once per batch. The
// caller removes the returned files after its own list is saved.
QStringList ImportPipeline::commitMovedItems()
{
    return document && sessionUsers > 0 ? deleteMovedItems() : QStringList();
}

void ImportPipeline::removeLeftNames(const QStringList &paths)
{
    // Links are left in place. Empty entries, and files already moved away, do no harm.
    for (const QString &path : paths)
        if (!path.isEmpty() && !QFileInfo(path).isSymLink())
            QFile::remove(path);
}

// Drops the noted items from this album's list, saves it, and returns the file paths that are no
// longer needed.
QStringList ImportPipeline::deleteMovedItems()
{
    // Taking the notes out means that the next batch, or the end of the session, handles only
    // files noted since.
    const QStringList moved = std::exchange(movedItemFiles, {});
    if (moved.isEmpty())
        return {};
    // The shown note goes back into its own item before the indexes shift.
    document->setCurrentItem(0);
    DataListHandle &list = *document->dataListHandle();
    const AlbumFolders album = folders();
    // The other album holds every file of these items now; this album's names for them go
    // once its list no longer names them.
    QStringList leaving;
    for (const QString &file : moved) {
        // Found by file name, since every deletion shifts the indexes after it. The search stops
        // at the first match; a name no longer in the list is passed over.
        for (int index = 0; index < list.getItemCount(); ++index) {
            if (list.getItemByIndex(QStringLiteral("File"), index) != file)
                continue;
            // Collected before the deletion, because afterwards the same index belongs to the next
            // item.
            leaving << JoinSinglePathComponent(album.photos, file) << album.previewOf(file)
                    << album.thumbnailOf(file)
                    << JoinSinglePathComponent(
                           album.raw, list.getItemByIndex(QStringLiteral("RawFile"), index))
                    << JoinSinglePathComponent(
                           album.nonPhoto, list.getItemByIndex(QStringLiteral("VideoFile"), index))
                    << JoinSinglePathComponent(
                           album.stereo, list.getItemByIndex(QStringLiteral("StereoFile"), index));
            // Otherwise the album would name a cover that it no longer has.
            if (list.getHead(QStringLiteral("CoverFile")) == file)
                list.setHeadToValue(QStringLiteral("CoverFile"), QString());
            list.deleteItemByIndex(index);
            break;
        }
    }
    if (list.getItemCount() > 0)
        document->setCurrentItem(1);
    document->maps().webMapUpdateAllMarkers();
    document->updateChangeCount(OVSDocument::ChangeDone);
    emit importFinished();
    // Names the saved list still gives stay.
    if (!document->saveDocumentToFile())
        return {};
    return leaving;
}

// Loads a file into the current item's place instead of appending a new one. Operation 1 copies,
// so the file at the path stays where it is.
void ImportPipeline::reimportCurrentFile(const QString &path)
{
    if (!document || document->isReadOnly() || document->isBusyNow())
        return;
    const int index = document->currentItemIndex();
    const QFileInfo info(path);
    if (index < 0 || !info.exists() || info.isDir() || !IsImageFile(path))
        return;
    if (!loadFile(path, std::nullopt, index, 1))
        return;
    document->maps().webMapUpdateMarker(document->currentItemID());
    emit importFinished();
    document->updateChangeCount(OVSDocument::ChangeDone);
    document->saveDocumentToFile();
}

// Loads one file at once, without the queue or the journal, and writes it at the given index. The
// raw and video treatments are those left by the last import.
bool ImportPipeline::loadFile(const QString &path, const std::optional<ItemValues> &info, int index,
                              int operation)
{
    const QPointer<OVSDocument> self = document;
    const AlbumFolders album = folders();
    LoadRequest request;
    request.source = path;
    request.operation = operation;
    request.info = info;
    request.rawTreatment = lRawTreatment;
    request.videoTreatment = lVideoTreatment;
    QPointer<OVSDocument> sourceDocument;
    bool sourceReadOnly = false;
    // Only values with an ID describe an album item; for other files no source album is looked up
    // and the operation stays as given.
    if (info && info->contains(QStringLiteral("ID"))) {
        Worker::runOnMainThread([&] {
            sourceDocument = openAlbumHolding(self, path);
            sourceReadOnly = sourceDocument && sourceDocument->isReadOnly();
        });
        if (sourceDocument) {
            request.sourceAlbum = AlbumFolders::forPackage(sourceDocument->fileName());
            // The same rule as in a full import: items from this album or from a read-only one are
            // copied, never moved.
            if (sourceDocument == self || sourceReadOnly)
                request.operation = 1;
        }
    }
    AlbumNameReservations reserved;
    ItemLoader::reserveNames(request, album, reserved);
    const LoadedItem item = ItemLoader::prepareItem(album, request);
    // A skipped file counts as success although the item is unchanged; false is kept for a load
    // that failed.
    if (item.status == LoadStatus::Skipped)
        return true;
    if (item.status != LoadStatus::Made)
        return false;
    Worker::runOnMainThread([&] {
        if (!self)
            return;
        ItemLoader::applyItem(*self->dataListHandle(), album, index, item, &self->keywords());
        if (item.movedFromSource && sourceDocument && sourceDocument != self)
            sourceDocument->importPipeline().markMovedItemOfFile(item.sourceFile);
    });
    return true;
}

// Remakes the previews of an existing item and writes the resulting values back. The slow part
// runs between two visits to the main thread, and both use the same index, so it must name the
// same item throughout. On failure the item keeps its values, and refusal is there for the reason.
bool ImportPipeline::reloadFileAtIndex(int index, QString *refusal)
{
    const QPointer<OVSDocument> self = document;
    const QString file = Worker::runOnMainThread([&] {
        return self ? self->dataListHandle()->getItemByIndex(QStringLiteral("File"), index)
                    : QString();
    });
    const std::optional<ItemValues> values = ItemLoader::remakePreviews(folders(), file, refusal);
    if (!values)
        return false;
    Worker::runOnMainThread([&] {
        if (self)
            ItemLoader::applyPhotoValues(*self->dataListHandle(), index, *values);
    });
    return true;
}
