/*
 * Makes an edited copy in three stages: make() runs the image function as a job that writes into a
 * new folder in the package, importCopy() imports that folder, and the follow-up moves the new
 * item behind the one it came from. The folder belongs to this chain and is removed on each way
 * out: a job that did not start, a failed picture, a refused import and a finished one. The job's
 * result is a null QVariant for success or the text of the cause.
 */
#include "app/edit/EditedCopy.h"

#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ImportPipeline.h"
#include "app/document/OVSDocument.h"
#include "app/package/AlbumPackage.h"
#include "platform/Resources.h"
#include "platform/WholeFile.h"
#include "store/AlbumFolders.h"
#include "store/FileNames.h"
#include "store/ImageFileOperations.h"
#include "store/ui/AlertSheets.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <cstring>

namespace EditedCopy {
namespace {

// A new folder in the package that only this edit uses; empty (error saying why) when it cannot
// be made.
QString freshFolder(const AlbumFolders &album, QString *error)
{
    // QTemporaryDir replaces the X's with characters that make the name unique, so two edits do
    // not share a folder.
    QTemporaryDir folder(album.package + QLatin1Char('/') +
                         QLatin1String(AlbumPackage::kEditedCopyPrefix) + QStringLiteral("XXXXXX"));
    if (!folder.isValid()) {
        *error = folder.errorString();
        return {};
    }
    // The object dies at the end of this function, but the folder must last through the job and
    // the import.
    folder.setAutoRemove(false);
    return folder.path();
}

void tellNotMade(OVSDocument &document, const QString &source, const QString &cause)
{
    // Both texts go into one arg call, so a percent sign with a digit in the file name is not
    // taken for a place marker.
    ErrorMessageWithTitle(LocalizedString(QStringLiteral("EditedCopyNotMade")),
                          LocalizedString(QStringLiteral("MessageEditedCopyNotMade"))
                              .arg(QFileInfo(source).fileName(), cause),
                          document.docWindow());
}

void importCopy(OVSDocument &document, const QString &folder)
{
    QPointer<OVSDocument> self(&document);
    ImportPipeline &pipeline = document.importPipeline();
    // Set before the import starts, so its end cannot be missed. The folder goes even when the
    // album is gone, which is why that comes before the test of self.
    pipeline.setDidFinishImporting([self, folder] {
        QDir(folder).removeRecursively();
        if (self)
            finishImageProcessingAndImporting(*self);
    });
    if (!document.importPipeline().importFiles({folder}, 2)) {
        // Cleared after a refusal, or this callback would stay set and could run at the end of
        // some other import.
        pipeline.setDidFinishImporting({});
        QDir(folder).removeRecursively();
    }
}

} // namespace

bool make(OVSDocument &document, ImageFunction function)
{
    if (document.isBusyNow() || document.refusedAsReadOnly() || document.currentItemID() <= 0)
        return false;
    const QString source = document.getCurrentFilePath();
    if (source.isEmpty())
        return false;
    const AlbumFolders album = AlbumFolders::forPackage(document.fileName());
    QString folderError;
    const QString folder = freshFolder(album, &folderError);
    if (folder.isEmpty()) {
        tellNotMade(document, source, folderError);
        return false;
    }
    // The copy keeps the photo's file name and with it the extension; its own folder prevents a
    // clash with the original.
    const QString destination = folder + QLatin1Char('/') + QFileInfo(source).fileName();
    QPointer<OVSDocument> self(&document);
    const bool started = document.startJob(
        QStringLiteral("Processing"),
        [function, source, destination, package = document.fileName()](const QVariant &, Worker &,
                                                                       JobProgress &) {
            // The error is kept per thread, so one left by earlier work on this thread would
            // otherwise be given as this picture's cause.
            WholeFile::clearThreadError();
            // A good status alone is not enough: without a file there would be nothing to import.
            const bool written = function({package, source}, destination) == kIPDone &&
                                 QFileInfo(destination).isFile();
            if (written)
                return QVariant();
            // What the disk said, where the picture's write got that far.
            const int error = WholeFile::threadError();
            QFile::remove(destination);
            return QVariant(error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                       : LocalizedString(QStringLiteral("CausePhotoNotEdited")));
        },
        {},
        [self, folder, source](const QVariant &failure) {
            // Only a null result goes on to the import. In the other cases the folder is removed
            // here, also when the album closed during the job.
            if (self && failure.isNull())
                importCopy(*self, folder);
            else
                QDir(folder).removeRecursively();
            if (self && !failure.isNull())
                tellNotMade(*self, source, failure.toString());
        });
    // Without a job nothing else would remove the folder made above.
    if (!started)
        QDir(folder).removeRecursively();
    return started;
}

void finishImageProcessingAndImporting(OVSDocument &document)
{
    ImportPipeline &pipeline = document.importPipeline();
    // With 40 items before, only 41 after lets the placing go on; 40 or 42 leave the selection
    // alone.
    if (pipeline.itemCountAfterImporting() - pipeline.itemCountBeforeImporting() != 1)
        return;
    AlbumPanes *panes = document.panes();
    TBBrowser *browser = panes ? panes->browser() : nullptr;
    if (!browser)
        return;
    const int before = pipeline.currentItemIDBeforeImporting();
    // The count doubles as the new item's ID: after growing from 40 to 41 items, ID 41 is
    // selected.
    browser->selectCellByID(pipeline.itemCountAfterImporting(), Qt::NoModifier);
    // The pane learns of the selection before the drop, which moves the selected items to the
    // earlier current item.
    panes->didSelectItemsInTBView(*browser);
    panes->dropSelectedItemsTo(before, *browser);
    browser->showItemByID(before);
    panes->switchMainTab(AlbumWindow::MainTabSingleItem);
}

void actionBWEffect(OVSDocument &document)
{
    // The effects need no sheet, so the image function goes in as it is; make() does the refusing
    // and the alerts.
    make(document, IPBWEffect);
}

void actionSepiaEffect(OVSDocument &document)
{
    make(document, IPSepiaEffect);
}

void actionEnhanceImage(OVSDocument &document)
{
    make(document, IPAutoContrast);
}

} // namespace EditedCopy
