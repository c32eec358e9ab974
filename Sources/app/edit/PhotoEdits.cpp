/*
 * Rotates photos and moves items with their files to the Trash, both as jobs of the document. The
 * main thread first copies what a job needs from the list into a shared vector of records. The job
 * then works on the files from those records and hands its results back through changeDataList,
 * and a closing callback refreshes the window and reports what was left. A run of files is noted
 * in the EditJournal before the first of it is touched, so a note that fails ends the work there.
 * The menu commands sit on top: they pick the items by the shown tab and save the album themselves
 * when no job started.
 */
#include "app/edit/PhotoEdits.h"

#include "app/document/AlbumModel.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/edit/PhotoToolsPane.h"
#include "app/package/EditJournal.h"
#include "platform/ImageCodec.h"
#include "platform/Resources.h"
#include "platform/StopPoint.h"
#include "platform/WholeFile.h"
#include "platform/Workspace.h"
#include "platform/ui/Alerts.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"
#include "store/PhotoRotation.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

namespace PhotoEdits {
namespace {

// Degrees count anticlockwise, so a turn to the right is 270 and not -90.
constexpr double kLeft = 90.0;
constexpr double kRight = 270.0;

// One photo of a rotation job. values is set once the photo's file has turned, and failure may be
// set beside it when only the previews are lacking, so neither field alone tells the outcome.
// tried stays false for photos that a cancel or a failed journal note kept from being worked on.
struct Turn
{
    int itemID = 0;
    QString file;
    std::optional<ItemValues> values;
    QString failure; // why it did not turn, or not all of it
    bool tried = false;
};

// The range is checked before anything is read, so callers may pass the result of a lookup by ID
// as it comes.
bool turnsAtIndex(const DataListHandle &list, int index)
{
    if (index < 0 || index >= list.getItemCount())
        return false;
    const int type = list.getDataTypeOfItemAtIndex(index);
    return (type == ItemDataTypePhoto || type == ItemDataTypeRaw) &&
           !list.getItemByIndex(QStringLiteral("File"), index).isEmpty();
}

// Keys absent from values keep what the list holds, and an empty values changes nothing.
void writeValues(DataListHandle &list, int index, const ItemValues &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        list.setItemToValueByIndex(it.key(), it.value(), index);
}

// What the last failed write of this thread failed with, else fallbackKey's text.
QString writeCause(const char *fallbackKey)
{
    // The error is kept per thread: this has to run on the thread that did the failed work, and
    // that work has to begin with clearThreadError, or an older failure would be named as the
    // cause.
    const int error = WholeFile::threadError();
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                      : LocalizedString(QLatin1String(fallbackKey));
}

// A photo turned in memory, which its file and previews have still to take.
struct TurnedPhoto
{
    QString path;
    QByteArray bytes;
    QImage eighth;
};

// The first half of a rotation, the part that keeps a core busy. It leaves the storing to
// storeItemPhoto, which lets turnAll limit the two halves separately. Each return without a photo
// has set failure.
std::optional<TurnedPhoto> turnItemPhoto(const AlbumFolders &album, const QString &file,
                                         double degrees, QString *failure)
{
    const QString path = JoinSinglePathComponent(album.photos, file);
    if (path.isEmpty()) {
        *failure = LocalizedString(QStringLiteral("CauseFileRefused"));
        return std::nullopt;
    }
    // Without this, an error left by the photo this thread handled before could be reported for
    // this one.
    WholeFile::clearThreadError();
    // Read beneath the album: a link, pipe or device is refused, and named with its reason.
    QString refusal;
    TurnedPhoto turned{path, {}, {}};
    // A refusal has its own wording and goes before the thread's error; the general text is used
    // only when neither says anything.
    if (PhotoRotation::turnPhotoFile({album.package, path}, degrees, &turned.bytes, &refusal,
                                     &turned.eighth) == PhotoRotation::Outcome::Failed) {
        *failure = refusal.isEmpty() ? writeCause("CausePhotoNotTurnable") : refusal;
        return std::nullopt;
    }
    return turned;
}

// The second half of a rotation. Nothing is returned only when the photo itself could not be
// stored; from there on there are values, even if the previews fail, and failure is then set as
// well. Callers have to look at both.
std::optional<ItemValues> storeItemPhoto(const AlbumFolders &album, const QString &file,
                                         TurnedPhoto turned, QString *failure)
{
    WholeFile::clearThreadError();
    if (!PhotoRotation::storeTurnedPhoto(turned.path, std::move(turned.bytes))) {
        *failure = writeCause("CausePhotoNotTurnable");
        return std::nullopt;
    }
    StopPoint::reach("turn-turned");
    // Cleared a second time so that the cause named for missing previews comes from making them
    // and not from storing the photo.
    WholeFile::clearThreadError();
    if (std::optional<ItemValues> values =
            ItemLoader::remakePreviews(album, file, nullptr, turned.eighth))
        return values;
    // The photo turned although its previews could not be made: its keys still follow it, and
    // the job's report names it.
    *failure = LocalizedString(QStringLiteral("CauseTurnedWithoutPreviews"))
                   .arg(writeCause("CausePreviewsNotMade"));
    // If the values cannot be read either, an empty set is returned: the photo still counts as
    // turned, but no key of its item changes.
    return ItemLoader::photoValues(album, file).value_or(ItemValues{});
}

// Turns the photos as many at once as the machine has threads, each thread taking the next
// photo as soon as it is done with one, so that no photo waits for a slower one. A photo's
// write waits on the disk about as long as its turn keeps a core busy: twice as many threads
// take photos, and those not turning write theirs, note the journal or wait with their next
// photo in hand. The photos are noted in the journal a run at a time, before any of the run
// is taken: a run whose note cannot be written is not turned, nor any after it. Cancel stops
// the taking, and the turning of photos taken.
void turnAll(std::vector<Turn> &turns, const AlbumFolders &album, double degrees,
             JobProgress &progress, EditJournal &journal)
{
    // One number serves twice, as the count of photos turning at once and as the length of a
    // journal run. With 8 machine threads and 20 photos, 16 threads take photos, 8 of them turn at
    // a time, and the runs noted are 0 to 7, 8 to 15 and 16 to 19.
    const size_t width = size_t(std::max(1, QThread::idealThreadCount()));
    // Guards next, noted, stopped and done, which all the threads share.
    std::mutex taking;
    size_t next = 0, noted = 0;
    int done = 0;
    bool stopped = false;
    // Hands out each index once, or nothing when the work is over. The journal is written with the
    // lock held, so the other threads wait for the note and cannot take a photo of a run that is
    // not yet on record.
    const auto take = [&]() -> std::optional<size_t> {
        const std::lock_guard hold(taking);
        if (stopped || next >= turns.size() || progress.isCancelled())
            return std::nullopt;
        // All photos noted so far are handed out, so the next run is due. Both start at 0, which
        // makes the very first call note the first run.
        if (next == noted) {
            const size_t end = std::min(turns.size(), noted + width);
            QStringList files;
            for (size_t i = noted; i < end; ++i)
                files.append(turns[i].file);
            // The flag stays set, so the other threads end at their next call instead of trying
            // the journal again.
            stopped = !journal.noteRewrites(files);
            if (stopped)
                return std::nullopt;
            noted = end;
        }
        return next++;
    };
    std::counting_semaphore<> turning{ptrdiff_t(width)};
    const auto work = [&] {
        while (const std::optional<size_t> i = take()) {
            Turn &turn = turns[*i];
            std::optional<TurnedPhoto> turned;
            turning.acquire();
            // Asked again here because the wait for a free place can be long. The photo was taken
            // but not touched, and tried stays false; the place is given back before the thread
            // leaves.
            const bool cancelled = progress.isCancelled();
            if (!cancelled)
                turned = turnItemPhoto(album, turn.file, degrees, &turn.failure);
            // Given back before the photo is stored, so that another thread can turn its photo
            // while this one waits on the disk.
            turning.release();
            if (cancelled)
                return;
            if (turned)
                turn.values = storeItemPhoto(album, turn.file, std::move(*turned), &turn.failure);
            // Needs no lock: an index goes to one thread only, and the vector is read elsewhere
            // only after the threads have been joined.
            turn.tried = true;
            StopPoint::reach("turn-done");
            // Counting and reporting happen under the same lock, so the progress shown never steps
            // back when two photos finish together.
            const std::lock_guard hold(taking);
            progress.setValue(++done);
        }
    };
    // No more stores than the turns running at once, all freed by the end of the job.
    const ImageCodec::KeptTurnStores kept;
    // Returns only after joining its threads, which work depends on: it uses this function's
    // locals by reference.
    onMachineThreads(turns.size(), work, 2);
}

// One item of a deletion job. Position and file names are copied before the job starts, so the
// files can be moved without asking the list; outcome is what applyTrashed later hands to it.
struct Doomed
{
    int index = -1; // in the list as it was when the job began
    ItemLoader::ItemFileNames names;
    ItemLoader::TrashOutcome outcome;
};

// Hands what went to the list: the items of a run, from the back, so the positions of those
// still to come stay where they are (no other change of the list runs meanwhile).
void applyTrashed(DataListHandle &list, const std::vector<Doomed> &doomed, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        const Doomed &item = doomed[i];
        // A position alone is not trusted: if the item there has another File than the one noted,
        // it is left alone instead of receiving a different item's outcome.
        if (list.getItemByIndex(QStringLiteral("File"), item.index) == item.names.file)
            ItemLoader::applyTrashOutcome(list, item.index, item.outcome);
    }
}

// Moves the items' files to the Trash one item after the other, each run of a few hundred
// noted in the journal first (a run whose note cannot be written stays, with all after it);
// the list follows every run. Returns the names that stayed.
QStringList trashAll(std::vector<Doomed> &doomed, const AlbumFolders &album, JobProgress &progress,
                     EditJournal &journal)
{
    constexpr size_t kRun = 200;
    progress.setMaximum(int(doomed.size()));
    QStringList stayed;
    // How many records from the front the list already knows about. Those from handed up to done
    // have been through the Trash step while the list still shows their old state.
    size_t handed = 0;
    const auto hand = [&](size_t to) {
        // The inner function borrows handed and to by reference, so it has to have run by the time
        // changeDataList returns; only then does handed move on.
        progress.changeDataList(
            [&](DataListHandle &list) { applyTrashed(list, doomed, handed, to); });
        handed = to;
    };
    size_t done = 0;
    size_t noted = 0;
    for (; done < doomed.size() && !progress.isCancelled(); ++done) {
        // With 450 items the notes are written at 0, 200 and 400. The list follows when 200 and
        // 400 are done, and the last 50 are handed over after the loop.
        if (done == noted) {
            noted = std::min(doomed.size(), done + kRun);
            QList<ItemLoader::ItemFileNames> names;
            for (size_t i = done; i < noted; ++i)
                names.append(doomed[i].names);
            if (!journal.noteTrash(names))
                break;
        }
        Doomed &item = doomed[done];
        StopPoint::reach("trash-noted");
        item.outcome = ItemLoader::trashItemFiles(album, item.names, &stayed);
        StopPoint::reach("trash-moved");
        progress.setValue(int(done + 1));
        if (done + 1 - handed >= kRun)
            hand(done + 1);
    }
    // Also reached after a cancel or a failed note, so that the list takes in the items already
    // moved. If none are pending, the range is empty and nothing changes.
    hand(done);
    return stayed;
}

// The browser is refreshed before the selection is made again. The items are added one by one as
// with the Control key held, so that each leaves the earlier ones selected.
void reselect(OVSDocument &document, const QList<int> &itemIDs)
{
    AlbumPanes *panes = document.panes();
    if (!panes)
        return;
    if (TBBrowser *browser = panes->browser()) {
        browser->refresh();
        for (const int id : itemIDs)
            browser->selectCellByID(id, Qt::ControlModifier);
    }
    panes->refreshDetail();
    panes->refreshExtra();
}

// An empty result has two meanings, which ran tells apart. False means the document is busy and
// the command is to be dropped altogether; true means there was nothing to act on, and the callers
// then still save.
QList<int> commandItems(OVSDocument &document, AlbumPanes &panes, bool *ran)
{
    *ran = false;
    if (document.isBusyNow())
        return {};
    *ran = true;
    const int tab = panes.indexOfSelectedMainTab();
    if (tab == AlbumWindow::MainTabBrowser) {
        const QList<int> ids = document.getSelectedItems();
        if (ids.isEmpty())
            QApplication::beep();
        return ids;
    }
    if (tab == AlbumWindow::MainTabSingleItem) {
        // An ID of 0 or less stands for no current item; actionDelete sets 0 for the same purpose.
        if (document.currentItemID() <= 0) {
            QApplication::beep();
            return {};
        }
        return {document.currentItemID()};
    }
    return {};
}

// Saves here only when no job began, be it for lack of items or because rotateItems returned
// false. A started job has its own closing callbacks.
void rotateCommand(OVSDocument &document, AlbumPanes &panes, double degrees)
{
    bool ran = false;
    const QList<int> ids = commandItems(document, panes, &ran);
    if (!ran)
        return;
    if (ids.isEmpty() || !rotateItems(document, ids, degrees))
        document.saveDocumentToFile();
}

} // namespace

// The calling thread is one of the workers, so the loop starts at 1: with 8 machine threads,
// perCore 2 and 5 jobs, 4 threads are added. With 0 or 1 jobs none is added, but work is still
// called once and has to cope with finding nothing. It must not throw, since an exception leaving
// a std::thread ends the program.
void onMachineThreads(size_t jobs, const std::function<void()> &work, size_t perCore)
{
    const size_t width =
        size_t(std::max(1, QThread::idealThreadCount())) * std::max<size_t>(1, perCore);
    std::vector<std::thread> threads;
    for (size_t i = 1; i < std::min(width, jobs); ++i)
        threads.emplace_back(work);
    work();
    for (std::thread &thread : threads)
        thread.join();
}

// On null the alert is already up, so callers simply give up without a message of their own.
std::shared_ptr<EditJournal> journalForJob(OVSDocument &document, const AlbumFolders &album,
                                           size_t items)
{
    QString failure;
    std::shared_ptr<EditJournal> journal = EditJournal::forJob(album, qsizetype(items), &failure);
    if (!journal)
        Alerts::beginSheet({Alerts::Style::Warning,
                            LocalizedString(QStringLiteral("FilesNotChanged")),
                            EditJournal::refusalMessage(failure),
                            {LocalizedString(QStringLiteral("OK"))}},
                           document.docWindow());
    return journal;
}

void reportStopped(OVSDocument &document, int done, const QString &failure)
{
    reportUndone(document, done, failure, {});
}

// Puts both kinds of trouble into one sheet, the stop first. With a failure and done at 12, the
// text names the 12 and the cause; with done at 0 it is the plain refusal that journalForJob also
// shows.
void reportUndone(OVSDocument &document, int done, const QString &failure,
                  const QList<Undone> &undone)
{
    if (failure.isEmpty() && undone.isEmpty())
        return;
    QStringList parts;
    if (!failure.isEmpty())
        parts.append(
            done > 0
                ? LocalizedString(QStringLiteral("MessageJobStoppedUnnoted")).arg(done).arg(failure)
                : EditJournal::refusalMessage(failure));
    if (!undone.isEmpty()) {
        // A disk that is full leaves hundreds alike: the first ones tell.
        constexpr qsizetype kShown = 20;
        QStringList lines;
        for (qsizetype i = 0; i < std::min(kShown, undone.size()); ++i)
            lines.append(undone[i].file + QStringLiteral(": ") + undone[i].cause);
        // With 23 files left, 20 are listed and this line tells of the other 3.
        if (undone.size() > kShown)
            lines.append(
                LocalizedString(QStringLiteral("MessageAndOthers")).arg(undone.size() - kShown));
        parts.append(
            LocalizedString(QStringLiteral("MessageFilesLeftWithCause")).arg(lines.join(u'\n')));
    }
    Alerts::beginSheet({Alerts::Style::Warning,
                        LocalizedString(QStringLiteral("FilesNotChanged")),
                        parts.join(QStringLiteral("\n\n")),
                        {LocalizedString(QStringLiteral("OK"))}},
                       document.docWindow());
}

namespace {

void reportStayed(OVSDocument &document, const QStringList &stayed)
{
    if (stayed.isEmpty())
        return;
    Alerts::Spec spec;
    spec.style = Alerts::Style::Warning;
    spec.title = LocalizedString(QStringLiteral("NotMovedToTrash"));
    // The text marks its gap with %@, which QString::arg does not fill, hence the replacement.
    spec.message = LocalizedString(QStringLiteral("MessageNotMovedToTrash"))
                       .replace(QLatin1String("%@"), stayed.join(QStringLiteral(", ")));
    spec.buttons = {LocalizedString(QStringLiteral("OK"))};
    Alerts::beginSheet(spec, document.docWindow());
}

} // namespace

// Both halves of a rotation in a row on the calling thread, with no journal note. failure is
// written only when there is something to tell, so the caller's text stays after a full success,
// and it can be set although values are returned.
std::optional<ItemValues> rotateItemFile(const AlbumFolders &album, const QString &file,
                                         double degrees, QString *failure)
{
    QString why;
    std::optional<TurnedPhoto> turned = turnItemPhoto(album, file, degrees, &why);
    std::optional<ItemValues> values;
    if (turned)
        values = storeItemPhoto(album, file, std::move(*turned), &why);
    if (failure && !why.isEmpty())
        *failure = why;
    return values;
}

// Works at once, without a job or journal, and drops the cause of a failure. True can also mean
// that the photo turned without previews.
bool rotateItemAtIndex(DataListHandle &list, const AlbumFolders &album, int index, double degree)
{
    if (!turnsAtIndex(list, index))
        return false;
    const std::optional<ItemValues> values =
        rotateItemFile(album, list.getItemByIndex(QStringLiteral("File"), index), degree);
    if (!values)
        return false;
    writeValues(list, index, *values);
    return true;
}

bool rotateItems(OVSDocument &document, const QList<int> &itemIDs, double degrees)
{
    DataListHandle *list = document.dataListHandle();
    if (!list || document.refusedAsReadOnly())
        return false;
    QList<int> ids = itemIDs;
    std::sort(ids.begin(), ids.end());
    // Shared because the job and its closing callback run after this function has returned: the
    // threads fill the records, the list change reads them, and the callback counts them.
    auto turns = std::make_shared<std::vector<Turn>>();
    for (const int id : ids) {
        const int index = list->getItemIndexByID(id);
        if (turnsAtIndex(*list, index))
            turns->push_back({id, list->getItemByIndex(QStringLiteral("File"), index), {}});
    }
    const AlbumFolders album = AlbumFolders::forPackage(document.fileName());
    const std::shared_ptr<EditJournal> journal = journalForJob(document, album, turns->size());
    if (!journal)
        return false;
    // The document may be gone by the time a callback runs; the pointer is then null and the
    // callback does nothing.
    QPointer<OVSDocument> self(&document);
    return document.startJob(
        QStringLiteral("Processing"),
        [turns, album, degrees, journal](const QVariant &, Worker &, JobProgress &progress) {
            progress.setMaximum(int(turns->size()));
            turnAll(*turns, album, degrees, progress, *journal);
            // Done once, after the threads have ended, and also after a cancel, so that photos
            // already turned get their new values in the list.
            progress.changeDataList([&](DataListHandle &list) {
                for (const Turn &turn : *turns) {
                    // Looked up again by ID, since a position from before the job may no longer
                    // hold. If the File there differs from the one turned, the values are not
                    // written.
                    const int index = list.getItemIndexByID(turn.itemID);
                    if (turn.values &&
                        list.getItemByIndex(QStringLiteral("File"), index) == turn.file)
                        writeValues(list, index, *turn.values);
                }
            });
            return QVariant(journal->failure());
        },
        {},
        [self, itemIDs, turns](const QVariant &result) {
            if (!self)
                return;
            reselect(*self, itemIDs);
            // A photo that turned without previews counts as turned here and is also listed below
            // with its cause.
            const auto turned = std::count_if(turns->cbegin(), turns->cend(),
                                              [](const Turn &turn) { return bool(turn.values); });
            QList<Undone> undone;
            for (const Turn &turn : *turns)
                if (turn.tried && !turn.failure.isEmpty())
                    undone.append({turn.file, turn.failure});
            reportUndone(*self, int(turned), result.toString(), undone);
        },
        [self] {
            if (self)
                self->updateChangeCount();
        });
}

// Runs trashAll on the chosen items. Its result, the names that stayed, travels as the job's
// result to followUp, while a journal failure is reported here beforehand.
bool deleteItems(OVSDocument &document, const QList<int> &itemIDs, DeleteFollowUp followUp)
{
    DataListHandle *list = document.dataListHandle();
    if (!list || document.refusedAsReadOnly())
        return false;
    const AlbumFolders album = AlbumFolders::forPackage(document.fileName());
    // Deleted from the back of the list, so the positions still to come stay where they are.
    QList<int> indexes = list->getItemsIndexByID(itemIDs);
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());
    // An ID given twice would otherwise delete twice. Unique removes only neighbours, so it needs
    // the sort: 3, 7, 3 becomes 7, 3, 3 and then 7, 3.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    auto doomed = std::make_shared<std::vector<Doomed>>();
    for (const int index : indexes)
        if (index >= 0 && index < list->getItemCount())
            doomed->push_back({index, ItemLoader::ItemFileNames::atIndex(*list, index), {}});
    // Read before the job, because afterwards the cover's item may have left the list.
    const QString cover = list->getHead(QStringLiteral("CoverFile"));
    const std::shared_ptr<EditJournal> journal = journalForJob(document, album, doomed->size());
    if (!journal)
        return false;
    QPointer<OVSDocument> self(&document);
    return document.startJob(
        QStringLiteral("Processing"),
        [doomed, album, journal](const QVariant &, Worker &, JobProgress &progress) {
            return QVariant(trashAll(*doomed, album, progress, *journal));
        },
        {},
        [self, doomed, cover, followUp, journal](const QVariant &result) {
            if (!self)
                return;
            const auto trashed =
                std::count_if(doomed->cbegin(), doomed->cend(),
                              [](const Doomed &item) { return item.outcome.removed; });
            reportStopped(*self, int(trashed), journal->failure());
            // The icon goes only if the cover's item was really removed; a cover whose file stayed
            // keeps it.
            const bool coverWent =
                !cover.isEmpty() &&
                std::any_of(doomed->cbegin(), doomed->cend(), [&](const Doomed &item) {
                    return item.outcome.removed && item.names.file == cover;
                });
            if (coverWent)
                Workspace::removeCustomIcon(self->fileName());
            if (followUp)
                followUp(result.toStringList());
        },
        [self] {
            if (self)
                self->updateChangeCount();
        });
}

void actionRotateLeft(OVSDocument &document, AlbumPanes &panes)
{
    rotateCommand(document, panes, kLeft);
}

void actionRotateRight(OVSDocument &document, AlbumPanes &panes)
{
    rotateCommand(document, panes, kRight);
}

void actionDelete(OVSDocument &document, AlbumPanes &panes)
{
    bool ran = false;
    const QList<int> ids = commandItems(document, panes, &ran);
    if (!ran)
        return;
    // Tab and current item are noted now, as the callback runs later, when the deletion has
    // changed the list.
    const bool detail = panes.indexOfSelectedMainTab() == AlbumWindow::MainTabSingleItem;
    const int current = document.currentItemID();
    QPointer<OVSDocument> self(&document);
    QPointer<AlbumPanes> shown(&panes);
    const bool started =
        !ids.isEmpty() &&
        deleteItems(document, ids, [self, shown, detail, current](const QStringList &stayed) {
            if (!self || !shown)
                return;
            const int count = self->dataListHandle()->getItemCount();
            // Cleared first, so the shown note is not written into the item now in its place.
            self->setCurrentItem(0);
            // The old ID is used as a position counted from 1. Deleting item 2 of 5 shows the new
            // item 2; deleting item 5 of 5 leaves 4, so item 4 is shown. From the browser the
            // first item becomes current, and an emptied album keeps none.
            if (count > 0)
                self->setCurrentItem(detail ? std::min(current, count) : 1);
            self->model().noteItemsChanged();
            self->maps().webMapUpdateAllMarkers();
            shown->refreshCalendarHighlight();
            shown->refreshExtra();
            shown->refreshNumberLabel();
            if (detail)
                shown->refreshDetail();
            reportStayed(*self, stayed);
        });
    // Reached when nothing was chosen or deleteItems returned false; a started job is left to its
    // callbacks.
    if (!started)
        document.saveDocumentToFile();
}

void install()
{
    // Wraps a command so that a window can bind it to its own document and panes. Both are held by
    // reference, so the resulting function may be called only while they live.
    const auto command = [](void (*run)(OVSDocument &, AlbumPanes &)) {
        return [run](OVSDocument &document, AlbumPanes &panes) {
            return std::function<void()>([&document, &panes, run] { run(document, panes); });
        };
    };
    AlbumPanes::registerCommand(TBCommand::RotateLeft, command(&actionRotateLeft));
    AlbumPanes::registerCommand(TBCommand::RotateRight, command(&actionRotateRight));
    AlbumPanes::registerCommand(TBCommand::MoveToTrash, command(&actionDelete));
    AlbumPanes::registerPane(QStringLiteral("PhotoTools"),
                             [](OVSDocument &document, AlbumPanes &panes) {
                                 // A document without a window gets no pane. Otherwise the new
                                 // pane is handed to the window, built with no parent of its own.
                                 AlbumWindow *window = document.docWindow();
                                 if (window)
                                     window->setExtraPane(AlbumWindow::ExtraTabPhotoTools,
                                                          new PhotoToolsPane(document, panes));
                             });
}

} // namespace PhotoEdits
