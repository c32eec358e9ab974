/*
 * Runs two album jobs: looking up addresses for items with coordinates, and writing positions,
 * notes and keywords into photo and raw files. A sheet comes first, and its return code 0 leads to
 * the start function, which copies the options and item values on the main thread. The job body
 * works on those copies in a worker and goes back through runOnMainThread or changeDataList to
 * alter the album's list. Callbacks hold the document by QPointer and test it, since it can be
 * gone by the time they run.
 */
#include "app/edit/MetadataCommands.h"

#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/edit/EXIFToolsWindow.h"
#include "app/edit/MetadataJobs.h"
#include "app/edit/PhotoEdits.h"
#include "app/package/EditJournal.h"
#include "app/package/ItemLoader.h"
#include "platform/Resources.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "store/ExifWriting.h"
#include "store/FileNames.h"
#include "store/WebRequests.h"
#include "store/ui/AlertSheets.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <memory>

namespace {

// The items of a job: the selection in album order, or every item.
QList<int> jobItems(const OVSDocument &document, bool onlySelected)
{
    QList<int> ids;
    if (onlySelected) {
        // The browser's selection, whatever the current item is.
        ids = document.selectedItems();
        // The comparator asks the list for each ID's index, because IDs say nothing about album
        // order. An empty selection gives an empty job, not the whole album.
        const DataListHandle *list = document.dataListHandle();
        std::sort(ids.begin(), ids.end(), [list](int a, int b) {
            return list->getItemIndexByID(a) < list->getItemIndexByID(b);
        });
        return ids;
    }
    // IDs run from 1 to the item count, so this branch yields ID order. Without a list the count
    // is 0 and the result is empty.
    const int count = document.dataListHandle() ? document.dataListHandle()->getItemCount() : 0;
    for (int id = 1; id <= count; ++id)
        ids.append(id);
    return ids;
}

QString processingLabel(const QString &name)
{
    return LocalizedString(QStringLiteral("Processing")) + QLatin1Char(' ') + name;
}

void beepOnMainThread()
{
    // The jobs call this from their worker, while QApplication::beep belongs to the main thread.
    // Posting lets the worker go on without waiting.
    Worker::postToMainThread([] { QApplication::beep(); });
}

// Waits, watching the cancel flag; false when cancelled meanwhile.
bool pauseUnlessCancelled(const JobProgress &progress, int msecs)
{
    // Sleeping in 50 ms slices bounds how long Cancel goes unnoticed. The wait rounds up: 120 ms
    // takes three slices, 150 ms.
    for (int waited = 0; waited < msecs; waited += 50) {
        if (progress.isCancelled())
            return false;
        QThread::msleep(50);
    }
    // Catches a cancel that came during the last slice, or when msecs is 0 and the loop did not
    // run.
    return !progress.isCancelled();
}

QString localDate(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

namespace MetadataCommands {

void actionDoReverseGeocoding(OVSDocument &document)
{
    if (document.isBusyNow() || !document.dataListHandle() ||
        document.dataListHandle()->getItemCount() == 0)
        return;
    if (!ReverseGeocodingIsSet()) {
        InfoMessageWithTitle(LocalizedString(QStringLiteral("ReverseGeocoding")),
                             LocalizedString(QStringLiteral("MessageNoAddressService")),
                             document.docWindow());
        return;
    }
    // The sheet answers later, when the document may have been closed; the callback then does
    // nothing.
    QPointer<OVSDocument> self = &document;
    document.maps().reverseGeocodingRunSheet([self](int returnCode) {
        if (self)
            didReverseGeocoding(*self, returnCode);
    });
}

void didReverseGeocoding(OVSDocument &document, int returnCode)
{
    if (returnCode == 0)
        reverseGeocoding(document);
}

bool reverseGeocoding(OVSDocument &document)
{
    // Checked again although the action did so before the sheet: the album may have become busy
    // since, and this function can also be called directly.
    if (document.isBusyNow() || !document.dataListHandle())
        return false;
    struct Item
    {
        int id;
        QString file, longitude, latitude, note, keywords;
    };
    // A snapshot of the values the worker needs, taken here so that it does not read the list
    // while the main thread may change it.
    QList<Item> items;
    const ReverseGeocodingArguments options = document.reverseGeocodingArguments();
    for (int id : jobItems(document, options.bOnlyForSelected)) {
        const DataListHandle &list = *document.dataListHandle();
        items.append({id, list.getItemByID(QStringLiteral("File"), id),
                      list.getItemByID(QStringLiteral("Longitude"), id),
                      list.getItemByID(QStringLiteral("Latitude"), id),
                      list.getItemByID(QStringLiteral("Description"), id),
                      list.getItemByID(QStringLiteral("Keywords"), id)});
    }
    QPointer<OVSDocument> self = &document;
    // Everything is captured by value because the job outlives this call. The document pointer is
    // followed only in blocks that run on the main thread.
    auto job = [items, options, self](const QVariant &, Worker &,
                                      JobProgress &progress) -> QVariant {
        progress.setLabelKey(QStringLiteral("Processing"));
        progress.setMaximum(int(items.size()));
        progress.setValue(0);
        int sent = 0;
        for (qsizetype k = 0; k < items.size(); ++k) {
            const Item &item = items[k];
            if (progress.isCancelled()) {
                beepOnMainThread();
                break;
            }
            progress.setLabelKey(processingLabel(item.file));
            if (!item.longitude.isEmpty() || !item.latitude.isEmpty()) {
                // The number of requests already made decides whether to pause. Items with both
                // coordinates empty make no request, so they cause no pause either. A cancel
                // during the pause leaves before the next request goes out.
                if (MetadataJobs::pausesBeforeRequest(sent) &&
                    !pauseUnlessCancelled(progress, MetadataJobs::kPauseMsecs)) {
                    beepOnMainThread();
                    break;
                }
                // Counted before the answer is known, so failed and empty lookups count towards
                // the pauses too.
                ++sent;
                const auto address = ReverseGeocodingToAddressString(item.longitude, item.latitude);
                if (address && !address->isEmpty()) {
                    // Whether the note may be replaced is judged by the note in the snapshot,
                    // whereas the keywords below are merged into the list's current value.
                    const MetadataJobs::AddressChange change =
                        MetadataJobs::addressChange(*address, options, item.note);
                    // The block borrows change and item by reference, so the worker has to wait
                    // for it to finish. Merely posting it, as the beep does, would leave the
                    // references dangling.
                    Worker::runOnMainThread([&] {
                        if (!self || !self->dataListHandle())
                            return;
                        DataListHandle &list = *self->dataListHandle();
                        if (!change.keywords.isEmpty()) {
                            ItemLoader::loadKeywords(self->keywords(), change.keywords);
                            list.setItemToValueByID(
                                QStringLiteral("Keywords"),
                                MetadataJobs::keywordsWithAdded(
                                    list.getItemByID(QStringLiteral("Keywords"), item.id),
                                    change.keywords),
                                item.id);
                        }
                        // An unset note means the description stays as it is, which differs from a
                        // note set to an empty string.
                        if (change.note)
                            list.setItemToValueByID(QStringLiteral("Description"), *change.note,
                                                    item.id);
                    });
                }
            }
            progress.setValue(int(k + 1));
        }
        // Nothing is handed on at the end: each address was stored as it arrived, so a cancelled
        // job keeps the items it finished.
        return {};
    };
    auto refresh = [self] {
        if (AlbumPanes *panes = self ? AlbumPanes::of(*self) : nullptr)
            panes->refreshExtra();
    };
    auto showNotes = [self](const QVariant &) {
        if (self)
            self->switchExtraTab(1);
    };
    return document.startJob(QStringLiteral("Processing"), job, {}, showNotes, refresh,
                             OVSDocument::JobEnd::MarkChanged);
}

EXIFToolsWindow *exifWindow(OVSDocument &document)
{
    AlbumWindow *window = document.docWindow();
    if (!window)
        return nullptr;
    // The window is the sheet's parent and therefore owns it. Looking among direct children finds
    // the one made earlier, so a window gets a single sheet.
    auto *sheet = window->findChild<EXIFToolsWindow *>(QString(), Qt::FindDirectChildrenOnly);
    return sheet ? sheet : new EXIFToolsWindow(&document, window);
}

namespace {

void runEXIFToolsSheet(OVSDocument &document, bool gps, bool iptc)
{
    if (document.isBusyNow() || !document.dataListHandle() ||
        document.dataListHandle()->getItemCount() == 0)
        return;
    EXIFToolsWindow *sheet = exifWindow(document);
    if (!sheet)
        return;
    // The sheet is set up for the chosen kinds before each showing, since the same window serves
    // all three commands.
    sheet->initWindowForGPS(gps, iptc);
    QPointer<OVSDocument> self(&document);
    sheet->beginSheet(document.docWindow(), [self](int returnCode) {
        if (self)
            didEXIFTools(*self, returnCode);
    });
}

} // namespace

void actionDoEXIFTools(OVSDocument &document)
{
    runEXIFToolsSheet(document, true, true);
}

void actionDoWriteEXIFGPS(OVSDocument &document)
{
    runEXIFToolsSheet(document, true, false);
}

void actionDoWriteIPTC(OVSDocument &document)
{
    runEXIFToolsSheet(document, false, true);
}

void didEXIFTools(OVSDocument &document, int returnCode)
{
    if (returnCode == 0)
        writeEXIF(document);
}

bool writeEXIF(OVSDocument &document)
{
    if (document.isBusyNow() || !document.dataListHandle())
        return false;
    const EXIFToolsArguments options = document.exifToolsArguments();
    struct Target
    {
        int id;
        qsizetype position; // of the item in the job's list
        bool raw;
    };
    QList<MetadataJobs::ExifTarget> targets;
    // Runs parallel to targets: owners[n] tells which item targets[n] belongs to. Both lists must
    // grow together, as the job finds the item by the target's index.
    QList<Target> owners;
    const QList<int> ids = jobItems(document, options.bOnlyForSelected);
    const DataListHandle &list = *document.dataListHandle();
    const AlbumFolders album = AlbumFolders::forPackage(document.fileName());
    for (qsizetype k = 0; k < ids.size(); ++k) {
        const int id = ids[k];
        // Reads a column of the current item. Through number, an empty or unreadable value becomes
        // 0.
        auto value = [&](const char *key) { return list.getItemByID(QLatin1String(key), id); };
        auto number = [&](const char *key) { return value(key).toDouble(); };
        MetadataJobs::ExifTarget t;
        const QString heading = value("Heading");
        if (options.bWriteEXIFGPS) {
            t.longitude = number("Longitude");
            t.latitude = number("Latitude");
            t.elevation = number("Elevation");
            t.heading = heading.isEmpty() ? -1 : heading.toDouble();
        }
        if (options.bWriteIPTC) {
            t.note = value("Description");
            t.keywords = value("Keywords");
        }
        // An empty path means there is no readable file, and the item gets no target for it.
        const QString photo = album.readableIn(album.photos, value("File"));
        if (options.bWriteToJPEG && !photo.isEmpty()) {
            t.path = photo;
            targets.append(t);
            owners.append({id, k, false});
        }
        // The same t is reused with only its path changed, so an item can give two targets. If the
        // first item has a photo and a raw file and the second only a photo, the targets 0, 1, 2
        // have positions 0, 0, 1.
        const QString raw = album.readableIn(album.raw, value("RawFile"));
        if (options.bWriteToRAW && !raw.isEmpty()) {
            t.path = raw;
            targets.append(t);
            owners.append({id, k, true});
        }
    }
    // Only photos are noted in the journal as rewritten; raw files are left out.
    QStringList rewritten;
    for (qsizetype index = 0; index < targets.size(); ++index)
        if (!owners[index].raw)
            rewritten.append(QFileInfo(targets[index].path).fileName());
    const std::shared_ptr<EditJournal> journal =
        PhotoEdits::journalForJob(document, album, targets.size());
    if (!journal)
        return false;
    // Shared by the job, which fills it in the worker, and the report, which reads it once the job
    // has ended.
    auto failedFiles = std::make_shared<QStringList>();
    QPointer<OVSDocument> self = &document;
    const int itemCount = int(ids.size());
    auto job = [targets, owners, itemCount, failedFiles, self, journal,
                rewritten](const QVariant &, Worker &, JobProgress &progress) -> QVariant {
        progress.setLabelKey(QStringLiteral("Processing"));
        progress.setMaximum(itemCount);
        progress.setValue(0);
        // The journal has to know the files before exiftool touches them. If the note fails,
        // nothing is written and the report passes on the journal's failure.
        if (!journal->noteRewrites(rewritten))
            return {};
        const MetadataJobs::ExifRunResult result = MetadataJobs::writeEXIF(
            targets, [&progress] { return progress.isCancelled(); },
            [&](int index) {
                progress.setLabelKey(processingLabel(QFileInfo(targets[index].path).fileName()));
                // Progress counts items, not files: an item's photo and raw file both set the same
                // value. Failed files move it too.
                progress.setValue(int(owners[index].position + 1));
            });
        if (result.cancelled)
            beepOnMainThread();
        for (int index : result.failed)
            failedFiles->append(QFileInfo(targets[index].path).fileName() + QStringLiteral(": ") +
                                result.causes.value(index));
        // Sizes and dates are read from disk again, as the rewrite changed them. This also runs
        // after a cancel, so that the files finished by then have matching entries.
        progress.changeDataList([&](DataListHandle &list) {
            for (int index : result.written) {
                const QFileInfo info(targets[index].path);
                const Target &owner = owners[index];
                if (owner.raw) {
                    list.setItemToValueByID(QStringLiteral("RawSize"), QString::number(info.size()),
                                            owner.id);
                } else {
                    list.setItemToValueByID(QStringLiteral("Size"), QString::number(info.size()),
                                            owner.id);
                    list.setItemToValueByID(QStringLiteral("Modified"),
                                            localDate(info.lastModified()), owner.id);
                }
            }
        });
        // Items without a file or without anything to write are not reported by the run, so the
        // bar is brought to its end here.
        progress.setValue(itemCount);
        return {};
    };
    auto refresh = [self] {
        if (AlbumPanes *panes = self ? AlbumPanes::of(*self) : nullptr)
            panes->refreshExtra();
    };
    auto report = [self, failedFiles, journal](const QVariant &) {
        if (self)
            PhotoEdits::reportStopped(*self, 0, journal->failure());
        // Failed files do not stop the others; they are listed together, one line each with its
        // cause, in place of the text's %@.
        if (self && !failedFiles->isEmpty())
            ErrorMessageWithTitle(LocalizedString(QStringLiteral("EXIFNotWritten")),
                                  LocalizedString(QStringLiteral("MessageEXIFNotWritten"))
                                      .replace(QLatin1String("%@"), failedFiles->join(u'\n')),
                                  self->docWindow());
    };
    return document.startJob(QStringLiteral("Processing"), job, {}, report, refresh,
                             OVSDocument::JobEnd::MarkChanged);
}

} // namespace MetadataCommands
