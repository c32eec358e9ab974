#include "app/edit/EditedCopy.h"

#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ImportPipeline.h"
#include "app/document/OVSDocument.h"
#include "app/package/AlbumPackage.h"
#include "store/AlbumFolders.h"
#include "store/FileNames.h"
#include "store/ImageFileOperations.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

namespace EditedCopy {
namespace {

// A new folder in the package that only this edit uses; empty when it cannot be made.
QString freshFolder(const AlbumFolders &album)
{
    QTemporaryDir folder(album.package + QLatin1Char('/') +
                         QLatin1String(AlbumPackage::kEditedCopyPrefix) + QStringLiteral("XXXXXX"));
    if (!folder.isValid())
        return {};
    folder.setAutoRemove(false);
    return folder.path();
}

void importCopy(OVSDocument &document, const QString &folder)
{
    QPointer<OVSDocument> self(&document);
    ImportPipeline &pipeline = document.importPipeline();
    pipeline.setDidFinishImporting([self, folder] {
        QDir(folder).removeRecursively();
        if (self)
            finishImageProcessingAndImporting(*self);
    });
    if (!document.importPipeline().importFiles({folder}, 2)) {
        pipeline.setDidFinishImporting({});
        QDir(folder).removeRecursively();
    }
}

} // namespace

bool make(OVSDocument &document, ImageFunction function)
{
    if (document.isBusyNow() || document.isReadOnly() || document.currentItemID() <= 0)
        return false;
    const QString source = document.getCurrentFilePath();
    if (source.isEmpty())
        return false;
    const AlbumFolders album = AlbumFolders::forPackage(document.fileName());
    const QString folder = freshFolder(album);
    if (folder.isEmpty())
        return false;
    const QString destination = folder + QLatin1Char('/') + QFileInfo(source).fileName();
    QPointer<OVSDocument> self(&document);
    const bool started = document.startJob(
        QStringLiteral("Processing"),
        [function, source, destination, package = document.fileName()](const QVariant &, Worker &,
                                                                       JobProgress &) {
            const bool written = function({package, source}, destination) == kIPDone &&
                                 QFileInfo(destination).isFile();
            if (!written)
                QFile::remove(destination);
            return QVariant(written);
        },
        {},
        [self, folder](const QVariant &written) {
            if (self && written.toBool())
                importCopy(*self, folder);
            else
                QDir(folder).removeRecursively();
        });
    if (!started)
        QDir(folder).removeRecursively();
    return started;
}

void finishImageProcessingAndImporting(OVSDocument &document)
{
    ImportPipeline &pipeline = document.importPipeline();
    if (pipeline.itemCountAfterImporting() - pipeline.itemCountBeforeImporting() != 1)
        return;
    AlbumPanes *panes = document.panes();
    TBBrowser *browser = panes ? panes->browser() : nullptr;
    if (!browser)
        return;
    const int before = pipeline.currentItemIDBeforeImporting();
    browser->selectCellByID(pipeline.itemCountAfterImporting(), Qt::NoModifier);
    panes->didSelectItemsInTBView(*browser);
    panes->dropSelectedItemsTo(before, *browser);
    browser->showItemByID(before);
    panes->switchMainTab(AlbumWindow::MainTabSingleItem);
}

void actionBWEffect(OVSDocument &document)
{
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
