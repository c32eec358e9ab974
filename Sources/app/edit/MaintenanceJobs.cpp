/*
 * Runs three jobs over a whole album: remaking previews, reloading photos changed on disk, and
 * turning photos by their EXIF orientation. Each is refused while the album is busy or read-only,
 * and copies what it needs from the item list before the job starts. Remaking spreads over several
 * threads and applies its values in one go, while the other two walk the list backwards one item
 * at a time and return the changed positions. The end handlers run with a guarded album pointer,
 * turn positions into IDs and report.
 */
#include "app/edit/MaintenanceJobs.h"

#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ImportPipeline.h"
#include "app/document/OVSDocument.h"
#include "app/edit/PhotoEdits.h"
#include "app/package/EditJournal.h"
#include "app/package/ItemLoader.h"
#include "app/widgets/ProgressSheet.h"
#include "platform/ImageCodec.h"
#include "platform/PackageFile.h"
#include "platform/Resources.h"
#include "platform/Worker.h"
#include "platform/ui/Alerts.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"
#include "store/JpegWrapper.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace MaintenanceJobs {
namespace {

// Has no fractions of a second, so dates are compared in whole seconds.
constexpr const char *kDateFormat = "yyyy-MM-dd HH:mm:ss";
// The gap must be longer than this: 15 seconds do not count as an update, 16 do.
constexpr qint64 kUpdatedAfterSeconds = 15;

// What the jobs need of one item, copied so that they need not read the list while they run.
struct ItemFacts
{
    QString file;
    QString modified;
    QString archived;
    int width = 0;
    int height = 0;
};

// A position in the result is the item's index in the list, and the jobs rely on that when they
// report or write back. Sizes that are not numbers become 0.
std::vector<ItemFacts> factsOf(const DataListHandle &list)
{
    std::vector<ItemFacts> facts;
    for (int i = 0; i < list.getItemCount(); ++i)
        facts.push_back({list.getItemByIndex(QStringLiteral("File"), i),
                         list.getItemByIndex(QStringLiteral("Modified"), i),
                         list.getItemByIndex(QStringLiteral("Archived"), i),
                         list.getItemByIndex(QStringLiteral("Width"), i).toInt(),
                         list.getItemByIndex(QStringLiteral("Height"), i).toInt()});
    return facts;
}

// The changed items: shown, highlighted and marked on the map once the job ends.
void showItems(OVSDocument &document, const QList<int> &itemIDs)
{
    AlbumPanes *panes = document.panes();
    if (itemIDs.isEmpty() || !panes)
        return;
    if (TBBrowser *browser = panes->browser()) {
        browser->refresh();
        panes->setHighlightItems(itemIDs);
        browser->gotoBottom();
        // The walk runs downwards, so for changed positions 9, 4 and 2 the last ID belongs to
        // position 2, the changed item nearest the album's start.
        browser->showItemByID(itemIDs.last());
    }
    document.maps().webMapUpdateAllMarkers();
}

// The IDs of the items at the positions a walk changed; the job kept the list's order.
QList<int> idsOf(const OVSDocument &document, const QVariant &result)
{
    QList<int> ids;
    for (const QVariant &index : result.toList())
        ids.append(document.dataListHandle()->getItemIDByIndex(index.toInt()));
    return ids;
}

// Walks the items from the last to the first until Cancel (a beep), counting on the bar; each
// returns true for an item it changed. The positions changed, as a list for the end handler.
QVariant walkDownwards(JobProgress &progress, int count, const std::function<bool(int)> &each)
{
    // The bar counts items handled, not items changed, so it reaches the end even when nothing
    // changed.
    progress.setMaximum(count);
    QVariantList changed;
    int handled = 0;
    for (int i = count - 1; i >= 0; --i) {
        if (progress.isCancelled()) {
            // The walk runs in a job, and QApplication's beep belongs on the main thread.
            Worker::postToMainThread([] { QApplication::beep(); });
            break;
        }
        // Positions are gathered in descending order: with five items of which 1 and 3 change, the
        // list is 3, 1.
        if (each(i))
            changed.append(i);
        progress.setValue(++handled);
    }
    // After a Cancel this still holds the changes made so far, so the end handler can show them.
    return QVariant(changed);
}

// Runs each(i) for every i below count on as many threads as the machine has, each thread
// taking the next index as soon as it is done with one, so that none waits for a slower one.
// Cancel (closing the album) stops the taking.
void onEveryThread(int count, JobProgress &progress, const std::function<void(int)> &each)
{
    // Guards the count and the bar together; without it a slower thread could set an older,
    // smaller value after a newer one.
    std::mutex counting;
    // Each thread takes an index in one atomic step, so no index is handled twice. The counter may
    // run past count, and the loop's test catches that.
    std::atomic<int> next{0};
    int done = 0;
    // A negative count cast to size_t would become huge, so it is raised to 0 first.
    PhotoEdits::onMachineThreads(size_t(std::max(0, count)), [&] {
        for (int i = next++; i < count && !progress.isCancelled(); i = next++) {
            // Runs on several threads at once, so the function passed in may write only to data
            // belonging to its own index.
            each(i);
            const std::lock_guard hold(counting);
            progress.setValue(++done);
        }
    });
}

bool updatedOutside(const QString &photo, const ItemFacts &facts)
{
    const QFileInfo info(photo);
    if (!info.isFile())
        return false;
    // Written in the list's own format, so that an unchanged date can be recognised by comparing
    // texts.
    const QString now = info.lastModified().toLocalTime().toString(QLatin1String(kDateFormat));
    if (now == facts.modified)
        return false;
    // Read back from the text to drop the milliseconds. With Archived at 10:05:00, a file changed
    // at 10:05:15 is left alone and one changed at 10:05:16 counts as updated.
    const QDateTime changed = QDateTime::fromString(now, QLatin1String(kDateFormat));
    const QDateTime archived = QDateTime::fromString(facts.archived, QLatin1String(kDateFormat));
    // A missing or unreadable archive date makes the item count as not updated.
    return changed.isValid() && archived.isValid() &&
           archived.secsTo(changed) > kUpdatedAfterSeconds;
}

} // namespace

bool reloadAllFiles(OVSDocument &document)
{
    if (document.isBusyNow() || document.refusedAsReadOnly())
        return false;
    const int count = document.dataListHandle()->getItemCount();
    const AlbumFolders album = AlbumFolders::forPackage(document.fileName());
    QStringList files;
    // The names are copied now; the job uses them to find the photos and later to recognise the
    // items.
    for (int index = 0; index < count; ++index)
        files << document.dataListHandle()->getItemByIndex(QStringLiteral("File"), index);
    QPointer<OVSDocument> self(&document);
    // Filled by the job, read by its end.
    auto undone = std::make_shared<QList<PhotoEdits::Undone>>();
    const bool started = document.startJob(
        QStringLiteral("UpdatingThumbnails"),
        [count, album, files, undone](const QVariant &, Worker &, JobProgress &progress) {
            progress.setMaximum(count);
            QDir().mkpath(album.previews);
            // One photo's outcome. Both members stay empty for a photo that was not reached before
            // a Cancel, so such an item is neither changed nor reported.
            struct Remade
            {
                std::optional<ItemValues> values;
                QString refusal; // why the photo was refused
            };
            // Made at full size before the threads start. Each thread fills only its own slots, so
            // the vector never moves and needs no lock.
            std::vector<Remade> remade(static_cast<size_t>(count));
            onEveryThread(count, progress, [&](int i) {
                Remade &item = remade[size_t(i)];
                item.values = ItemLoader::remakePreviews(album, files[i], &item.refusal);
            });
            // One visit to the main thread for the whole album, not two a photo.
            progress.changeDataList([&](DataListHandle &list) {
                // The list may differ from the one copied at the start, so the range is limited to
                // both counts and a value is applied only where the file name still matches.
                for (int i = 0; i < std::min(count, list.getItemCount()); ++i)
                    if (remade[size_t(i)].values &&
                        list.getItemByIndex(QStringLiteral("File"), i) == files[i])
                        ItemLoader::applyPhotoValues(list, i, *remade[size_t(i)].values);
            });
            // Going through the slots by index puts the refusals in album order, whichever thread
            // met them first.
            for (int i = 0; i < count; ++i)
                if (!remade[size_t(i)].refusal.isEmpty())
                    undone->append({files[i], remade[size_t(i)].refusal});
            return QVariant();
        },
        {},
        [self, undone](const QVariant &) {
            if (!self)
                return;
            // Goes with no count of changed items and no journal failure; only the refused photos
            // are reported.
            PhotoEdits::reportUndone(*self, 0, QString(), *undone);
            if (!self->panes())
                return;
            self->panes()->actionChangeThumbnailSize();
        },
        [self] {
            if (!self || !self->panes())
                return;
            if (TBBrowser *browser = self->panes()->browser())
                browser->refresh();
            self->panes()->refreshExtra();
        });
    // Only a job that started gets its Cancel button hidden.
    if (AlbumWindow *window = started ? document.docWindow() : nullptr)
        window->panelProcess()->buttonCancel()->hide();
    return started;
}

bool checkUpdatedFiles(OVSDocument &document)
{
    if (document.isBusyNow() || document.refusedAsReadOnly())
        return false;
    const std::vector<ItemFacts> facts = factsOf(*document.dataListHandle());
    const AlbumFolders album = AlbumFolders::forPackage(document.fileName());
    QPointer<OVSDocument> self(&document);
    return document.startJob(
        QStringLiteral("Processing"),
        [self, facts, album](const QVariant &, Worker &, JobProgress &progress) {
            return walkDownwards(progress, int(facts.size()), [&](int i) {
                // The tests run from cheap to costly: a photo without a readable path or with an
                // unchanged date is not reloaded, and an item counts as changed only when its
                // reload succeeds.
                const QString photo = album.readableIn(album.photos, facts[size_t(i)].file);
                return !photo.isEmpty() && updatedOutside(photo, facts[size_t(i)]) && self &&
                       self->importPipeline().reloadFileAtIndex(i);
            });
        },
        {},
        [self](const QVariant &result) {
            if (!self)
                return;
            const QList<int> ids = idsOf(*self, result);
            // No alert when nothing was updated.
            if (ids.isEmpty())
                return;
            showItems(*self, ids);
            Alerts::Spec spec;
            spec.title = LocalizedString(QStringLiteral("CheckUpdatedFiles"));
            // One item has a message of its own; the other text carries a %d, which is replaced by
            // the count as plain text.
            spec.message = ids.size() == 1
                               ? LocalizedString(QStringLiteral("MessageCheckUpdatedFile"))
                               : LocalizedString(QStringLiteral("MessageCheckUpdatedFiles"))
                                     .replace(QLatin1String("%d"), QString::number(ids.size()));
            spec.buttons = {LocalizedString(QStringLiteral("OK"))};
            Alerts::beginSheet(spec, self->docWindow());
        });
}

bool autoRotateWithEXIF(OVSDocument &document)
{
    if (document.isBusyNow() || document.refusedAsReadOnly())
        return false;
    const std::vector<ItemFacts> facts = factsOf(*document.dataListHandle());
    const AlbumFolders album = AlbumFolders::forPackage(document.fileName());
    // Obtained before the job starts, because photos are rewritten only after the journal has
    // noted them. Without a journal the command is refused.
    const std::shared_ptr<EditJournal> journal =
        PhotoEdits::journalForJob(document, album, facts.size());
    if (!journal)
        return false;
    QPointer<OVSDocument> self(&document);
    // Filled by the job, read by its end.
    auto undone = std::make_shared<QList<PhotoEdits::Undone>>();
    return document.startJob(
        QStringLiteral("Processing"),
        [facts, album, journal, undone](const QVariant &, Worker &, JobProgress &progress) {
            const ImageCodec::KeptTurnStores kept; // one store for all the photos, one by one
            return walkDownwards(progress, int(facts.size()), [&](int i) {
                const ItemFacts &item = facts[size_t(i)];
                // Only items recorded as wider than high are looked at: 4000 x 3000 goes on, while
                // 3000 x 4000, a square or an item without sizes is skipped before its file is
                // opened.
                if (item.width <= item.height)
                    return false;
                const QString path = JoinSinglePathComponent(album.photos, item.file);
                if (path.isEmpty())
                    return false;
                // Its orientation is read beneath the album: a link, pipe or device is named.
                const std::shared_ptr<PackageFile> photo =
                    PackageFile::openShared({album.package, path});
                if (!photo->isOpen()) {
                    undone->prepend({item.file, photo->why()}); // in album order
                    return false;
                }
                const int orientation = GetEXIFRotation(photo);
                // Orientation 6, which EXIF shows with a quarter turn clockwise, becomes 270, and
                // 8 becomes 90. Other values, 3 included, give 0 and leave the file as it is.
                const double degrees = orientation == 6 ? 270.0 : orientation == 8 ? 90.0 : 0.0;
                // The note must come before the rewrite; when the journal cannot take it, the
                // photo is not turned.
                if (degrees == 0.0 || !journal->noteRewrites({item.file}))
                    return false;
                QString failure;
                const std::optional<ItemValues> values =
                    PhotoEdits::rotateItemFile(album, item.file, degrees, &failure);
                // Tested apart from the values, so a photo can be reported and still have its new
                // values applied.
                if (!failure.isEmpty())
                    undone->prepend({item.file, failure}); // in album order
                if (!values)
                    return false;
                // Written photo by photo, so that after a Cancel the list already has the values
                // of the photos turned so far. The name check keeps them off an item that has
                // since taken this position.
                progress.changeDataList([&](DataListHandle &list) {
                    if (list.getItemByIndex(QStringLiteral("File"), i) != item.file)
                        return;
                    for (auto it = values->cbegin(); it != values->cend(); ++it)
                        list.setItemToValueByIndex(it.key(), it.value(), i);
                });
                return true;
            });
        },
        {},
        [self, journal, undone](const QVariant &result) {
            if (!self)
                return;
            const QList<int> turned = idsOf(*self, result);
            showItems(*self, turned);
            // Called even when nothing was turned, so refusals and a journal failure are still
            // passed on. The shared journal is held by this closure until then.
            PhotoEdits::reportUndone(*self, int(turned.size()), journal->failure(), *undone);
        });
}

void install()
{
    // Used as a hook that runs with an album and its panes. The panes are the connection's
    // context, so it ends with them, and the guarded pointer covers an album that goes first.
    AlbumPanes::registerPane(
        QStringLiteral("MaintenanceJobs"), [](OVSDocument &document, AlbumPanes &panes) {
            QPointer<OVSDocument> self(&document);
            QObject::connect(&panes, &AlbumPanes::reloadAllFilesRequested, &panes, [self] {
                if (self)
                    reloadAllFiles(*self);
            });
        });
}

} // namespace MaintenanceJobs
