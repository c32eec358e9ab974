/*
 * Creates a document's import pipeline at first use and feeds it the package's staging folder,
 * after checking that the folder really lies inside the package.
 */
#include "app/document/AlbumModel.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ImportPipeline.h"
#include "app/document/OVSDocument.h"
#include "app/package/AlbumPackage.h"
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
    // The folder goes in whole, as a list of one path. The pipeline is asked for only here, after
    // the check, so a refused folder does not even cause it to be created.
    importPipeline().importFiles({preflight}, 2);
}
