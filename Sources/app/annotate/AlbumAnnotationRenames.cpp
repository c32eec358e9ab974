/*
 * Renames the files of items on disk and keeps the album's list in step with them. A single rename
 * runs directly; a batch starts from a panel, which supplies a naming function, and runs as a
 * document job. Both need an edit journal before a file is touched, and both move the files first
 * and then apply the outcome to the list. The batch collects outcomes and hands them over in
 * groups, and endOfRenames() reports the result.
 */
#include "app/MapsServices.h"
#include "app/annotate/AlbumAnnotation.h"
#include "app/annotate/AnnotationKeys.h"
#include "app/annotate/NotePanels.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ItemNoteFields.h"
#include "app/document/OVSDocument.h"
#include "app/edit/PhotoEdits.h"
#include "app/package/EditJournal.h"
#include "app/package/ImportNames.h"
#include "platform/StopPoint.h"
#include "platform/Worker.h"
#include "platform/ui/Alerts.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>

using namespace AnnotationKeys;

namespace {

// Copies an item's file names, main, raw, video and stereo, into plain values, so a job can use
// them without reading the list.
FileRenaming::ItemFiles filesOf(const DataListHandle &list, int itemID)
{
    return {itemID, list.getItemByID(kFile, itemID),
            list.getItemByID(QStringLiteral("RawFile"), itemID),
            list.getItemByID(QStringLiteral("VideoFile"), itemID),
            list.getItemByID(QStringLiteral("StereoFile"), itemID)};
}

} // namespace

// Builds the new name from prefix, index part and suffix. A result that is a single name goes
// through DestinationFileName() with the photos folder; one that is not, for example because it
// holds a path separator, is returned as it is and never combined with the folder.
QString AlbumAnnotation::patternNameOf(const QString &prefix, const QString &suffix, int indexType,
                                       const FileRenaming::ItemFiles &item, int k,
                                       const QString &captureDate, const QString &photos)
{
    const QString name = FileRenaming::patternName(
        prefix, FileRenaming::indexPart(indexType, k, captureDate), suffix, item.file);
    return FileRenaming::isSingleNameComponent(name) ? DestinationFileName(photos, name, true)
                                                     : name;
}

void AlbumAnnotation::actionRenameFilesByAppendingNumbers()
{
    if (refused())
        return;
    FileRenamePanel *panel = panelFileRenameByAppendingNumbers;
    panel->setTitleLable(document.selectedItems().size() > 1 ? text("TitleRenameFilesForSelection")
                                                             : text("TitleRenameFilesForAll"));
    QPointer<AlbumAnnotation> self(this);
    panel->showPanel(document.docWindow(), [self](std::optional<RenamePattern> pattern) {
        // Checked again because the album may have closed, become busy or lost its items while the
        // panel was open.
        if (!self || !pattern || self->refused() ||
            self->document.dataListHandle()->getItemCount() == 0)
            return;
        const QList<int> ids = self->selectionOrAll();
        if (ids.isEmpty())
            return QApplication::beep();
        self->startRenames(
            ids,
            [p = *pattern](const FileRenaming::ItemFiles &item, int k, const QString &date,
                           const QString &photos) {
                // The pattern is captured by value, since the job calls this after the panel's
                // callback has ended.
                return patternNameOf(p.namePrefix, p.nameSuffix, p.indexType, item, k, date,
                                     photos);
            },
            self->panelFileRenameByAppendingNumbers->windowTitle());
    });
}

void AlbumAnnotation::actionRenameFiles()
{
    if (refused())
        return;
    QPointer<AlbumAnnotation> self(this);
    panelFileRename->showPanel(document.docWindow(), [self](std::optional<ReplaceSettings> s) {
        if (!self || !s || self->refused() || self->document.dataListHandle()->getItemCount() == 0)
            return;
        const QList<int> ids = self->rangeItems(s->range);
        if (ids.isEmpty() || s->find.isEmpty())
            return QApplication::beep();
        // Works on the stored file name alone and ignores number, date and folder. No title is
        // passed, so the report uses the title of the rename panel.
        self->startRenames(ids, [s = *s](const FileRenaming::ItemFiles &item, int, const QString &,
                                         const QString &) {
            return FileRenaming::replaceAll(item.file, s.find, s.replace, s.ignoreCase);
        });
    });
}

// Renames the files of one item before returning. False means that nothing moved: the album
// refused, the item is unknown, there is no journal, or the rename moved no file.
bool AlbumAnnotation::renameFileOfItem(int itemID, const QString &newName)
{
    if (refused() || !document.dataListHandle()->getItemByID(itemID))
        return false;
    DataListHandle &list = *document.dataListHandle();
    const AlbumFolders folders = AlbumFolders::forPackage(document.fileName());
    const std::shared_ptr<EditJournal> journal = PhotoEdits::journalForJob(document, folders, 1);
    if (!journal)
        return false;
    const FileRenaming::RenameOutcome outcome =
        FileRenaming::renameItemFiles(folders, filesOf(list, itemID), newName, journal.get());
    if (!outcome.anyMoved())
        return false;
    // The list takes the new names first, because the drawer is then told to follow them.
    FileRenaming::applyOutcome(list, outcome);
    document.noteFields().followRenames();
    document.updateChangeCount(OVSDocument::ChangeDone);
    // The file has moved: a list that cannot follow it is said, and the album stays changed.
    document.saveDocument();
    return true;
}

bool AlbumAnnotation::startRenames(const QList<int> &itemIDs, NameOf nameOf,
                                   const QString &reportTitle)
{
    if (refused())
        return false;
    // Names and dates are gathered before the job starts. The two lists run in parallel, so
    // position i in both belongs to the same item.
    const DataListHandle &list = *document.dataListHandle();
    QList<FileRenaming::ItemFiles> items;
    QStringList dates;
    for (int id : itemIDs) {
        items.append(filesOf(list, id));
        dates.append(list.getItemByID(QStringLiteral("CaptureDate"), id));
    }
    const AlbumFolders folders = AlbumFolders::forPackage(document.fileName());
    const std::shared_ptr<EditJournal> journal =
        PhotoEdits::journalForJob(document, folders, size_t(items.size()));
    if (!journal)
        return false;
    // Kept to tell at the end whether the cover's file was among those renamed.
    const QString coverBefore = list.getHead(kCoverFile);
    QPointer<AlbumAnnotation> self(this);
    QPointer<OVSDocument> album(&document);
    return document.startJob(
        QStringLiteral("Processing"),
        [items, dates, folders, nameOf, album, journal](const QVariant &, Worker &,
                                                        JobProgress &progress) -> QVariant {
            progress.setMaximum(int(items.size()));
            int moved = 0;
            QList<FileRenaming::RenameOutcome> pending;
            QElapsedTimer sinceSave;
            sinceSave.start();
            // Applies the collected outcomes to the list inside changeDataList(). They are
            // captured by reference and cleared right after the call, so this relies on the change
            // having run by the time it returns.
            const auto hand = [&](bool save) {
                progress.changeDataList([&](DataListHandle &list) {
                    for (const FileRenaming::RenameOutcome &outcome : pending)
                        FileRenaming::applyOutcome(list, outcome);
                    // With nothing collected there is no change to count and nothing to save.
                    if (album && !pending.isEmpty()) {
                        album->updateChangeCount(OVSDocument::ChangeDone);
                        if (save)
                            album->saveDataList();
                    }
                });
                pending.clear();
            };
            for (int i = 0; i < items.size(); ++i) {
                // Tested before an item is started, so a cancelled job or a failed journal stops
                // between items and not in the middle of one.
                if (progress.isCancelled() || !journal->failure().isEmpty())
                    break;
                // Names are worked out one by one, after the earlier files have moved, so they can
                // take the folder's current state into account. Numbering starts at 1.
                const QString name = nameOf(items.at(i), i + 1, dates.at(i), folders.photos);
                FileRenaming::RenameOutcome outcome =
                    FileRenaming::renameItemFiles(folders, items.at(i), name, journal.get());
                StopPoint::reach("rename-moved");
                if (outcome.anyMoved()) {
                    ++moved;
                    pending.append(std::move(outcome));
                }
                progress.setValue(i + 1);
                // Hands over after 256 outcomes or one second, and saves only in the timed case.
                // If 600 renames took less than a second, the list would be updated after 256 and
                // 512, and the last 88 by the call behind the loop.
                if (pending.size() >= 256 || sinceSave.elapsed() >= 1000) {
                    const bool save = sinceSave.elapsed() >= 1000;
                    hand(save);
                    if (save)
                        sinceSave.restart();
                }
            }
            // Also reached after a break, so files already moved get into the list. It counts the
            // change but leaves saving to others.
            hand(false);
            return QVariantList{moved, journal->failure()};
        },
        {},
        [self, reportTitle](const QVariant &result) {
            // The pair made at the end of the job: number of items moved, then the journal's
            // failure text, empty if there was none.
            const QVariantList outcome = result.toList();
            if (self && outcome.size() == 2)
                self->endOfRenames(outcome[0].toInt(), outcome[1].toString(),
                                   reportTitle.isEmpty() ? self->panelFileRename->windowTitle()
                                                         : reportTitle);
        },
        [self, coverBefore] {
            if (!self)
                return;
            // The package icon names the cover's picture file, which has just moved.
            const QString cover = self->document.dataListHandle()->getHead(kCoverFile);
            // The icon is redone only if the cover has a file and its name is a different one.
            if (!cover.isEmpty() && cover != coverBefore)
                self->pointPackageIconAt(cover);
            self->panes.refreshExtra();
            self->document.maps().webMapUpdateAllMarkers();
        });
}

// The drawer follows the new names first, even after a failure, since some files may have moved by
// then. A failure is reported in place of the success message, and a run that moved nothing ends
// silently.
void AlbumAnnotation::endOfRenames(int count, const QString &failure, const QString &title)
{
    document.noteFields().followRenames();
    _lastRenamed = count;
    if (!failure.isEmpty())
        return PhotoEdits::reportStopped(document, count, failure);
    if (count <= 0)
        return;
    Alerts::beginSheet(
        {Alerts::Style::Informational, title, text("MessageRenameFiles").arg(count), {text("OK")}},
        document.docWindow());
}
