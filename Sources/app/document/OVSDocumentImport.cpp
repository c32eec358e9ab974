#include "app/document/AlbumModel.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ImportPipeline.h"
#include "app/document/OVSDocument.h"
#include "app/package/AlbumPackage.h"
#include "app/package/ItemLoader.h"
#include "platform/Resources.h"
#include "platform/SysLog.h"
#include "store/DataListHandle.h"
#include "store/PackagePaths.h"
#include "store/ui/AlertSheets.h"

ImportPipeline &OVSDocument::importPipeline()
{
    if (!_importPipeline)
        _importPipeline = new ImportPipeline(this);
    return *_importPipeline;
}

void OVSDocument::importStagingFolder()
{
    const QString preflight = AlbumPackage::pathIn(_fileName, AlbumPackage::kPreflightFiles);
    if (!PackagePaths::isRealFolderInside(preflight, _fileName)) {
        // A link's files may be anyone's: they are neither imported nor moved.
        SysLog(QStringLiteral("the staging folder '%1' is a link; left alone.").arg(preflight));
        ErrorMessageWithTitle(LocalizedString(QStringLiteral("StagingFolderIsLink")),
                              LocalizedString(QStringLiteral("MessageStagingFolderIsLink")) +
                                  QStringLiteral("\n") + preflight,
                              _docWindow);
        return;
    }
    importFiles({preflight}, 2);
}

bool OVSDocument::importFiles(const QStringList &paths, int operation)
{
    return importPipeline().importFiles(paths, std::nullopt, operation);
}

bool OVSDocument::importFiles(const QStringList &paths, const QList<ItemValues> &infoList,
                              int operation)
{
    return importPipeline().importFiles(paths, infoList, operation);
}

void OVSDocument::beginExportingSession()
{
    importPipeline().beginExportingSession();
}

void OVSDocument::markMovedItemOfFile(const QString &file)
{
    importPipeline().markMovedItemOfFile(file);
}

void OVSDocument::endExportingSession()
{
    importPipeline().endExportingSession();
}

void OVSDocument::reimportCurrentFile(const QString &path)
{
    importPipeline().reimportCurrentFile(path);
}

bool OVSDocument::loadFile(const QString &path, int index, int operation)
{
    return importPipeline().loadFile(path, std::nullopt, index, operation);
}

bool OVSDocument::loadFile(const QString &path, const ItemValues &info, int index, int operation)
{
    return importPipeline().loadFile(path, info, index, operation);
}

void OVSDocument::clearItemAtIndex(int index)
{
    ItemLoader::clearItemAtIndex(_model->list(), AlbumFolders::forPackage(_fileName), index);
}

bool OVSDocument::reloadFileAtIndex(int index)
{
    return importPipeline().reloadFileAtIndex(index);
}

void OVSDocument::loadKeywords(const QStringList &keywords)
{
    ItemLoader::loadKeywords(_keywords.strings(), keywords);
}
