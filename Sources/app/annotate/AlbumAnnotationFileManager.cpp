/*
 * Shows an item's files in the file manager. Each command works out a folder of the album package,
 * reads a file name from the current item, and reveals that file or, for the side folders, opens
 * the folder when there is no usable name. The commands do nothing while the album is busy, and
 * they check this quietly with isBusyNow() instead of going through refused().
 */
#include "app/annotate/AlbumAnnotation.h"
#include "app/annotate/AnnotationKeys.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "platform/Workspace.h"
#include "platform/ui/Alerts.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"

#include <QDir>
#include <QFileInfo>

using namespace AnnotationKeys;

void AlbumAnnotation::actionShowFilesInFinder()
{
    if (document.isBusyNow() || document.currentItemID() <= 0)
        return;
    const QString file = document.getCurrentItem(kFile);
    // A name that fails the check is never joined to the folder path, and nothing is shown for it.
    if (FileRenaming::isSingleNameComponent(file))
        Workspace::revealFile(
            QDir(AlbumFolders::forPackage(document.fileName()).photos).filePath(file));
}

void AlbumAnnotation::showSideFile(const QString &folder, const QString &file,
                                   const char *noFolderKey, const char *messageKey)
{
    // A missing folder is explained in a sheet and not created, unlike the non-photo folder below.
    if (!QFileInfo(folder).isDir()) {
        Alerts::beginSheet(
            {Alerts::Style::Informational, text(noFolderKey), text(messageKey), {text("OK")}},
            document.docWindow());
        return;
    }
    // The folder still opens when the item names no file, so the user can look for it there.
    if (file.isEmpty() || !FileRenaming::isSingleNameComponent(file))
        Workspace::openFile(folder);
    else
        Workspace::revealFile(QDir(folder).filePath(file));
}

void AlbumAnnotation::actionShowRawFilesInFinder()
{
    if (document.isBusyNow() || document.currentItemID() <= 0)
        return;
    showSideFile(AlbumFolders::forPackage(document.fileName()).raw,
                 document.getCurrentItem(QStringLiteral("RawFile")), "NoRawFile",
                 "MessageNoRawFile");
}

void AlbumAnnotation::actionShowStereoFilesInFinder()
{
    if (document.isBusyNow() || document.currentItemID() <= 0)
        return;
    showSideFile(AlbumFolders::forPackage(document.fileName()).stereo,
                 document.getCurrentItem(QStringLiteral("StereoFile")), "NoStereoFile",
                 "MessageNoStereoFile");
}

void AlbumAnnotation::actionShowNonPhotoFilesInFinder()
{
    if (document.isBusyNow())
        return;
    const QString folder = AlbumFolders::forPackage(document.fileName()).nonPhoto;
    // This command also works without a current item; the clip name is then empty and the folder
    // itself opens.
    const QString clip = document.currentItemID() > 0
                             ? document.getCurrentItem(QStringLiteral("VideoFile"))
                             : QString();
    // Folder and clip are captured by value because the sheet's callback can run after this method
    // has returned.
    const auto show = [folder, clip] {
        if (clip.isEmpty() || !FileRenaming::isSingleNameComponent(clip))
            Workspace::openFile(folder);
        else
            Workspace::revealFile(QDir(folder).filePath(clip));
    };
    if (QFileInfo(folder).isDir())
        return show();
    // The folder is created before the sheet appears, so it can be opened when the sheet is
    // answered.
    QDir().mkpath(folder);
    Alerts::beginSheet({Alerts::Style::Informational,
                        text("Non-PhotoFiles"),
                        text("MessageNon-PhotoFiles"),
                        {text("Go")}},
                       document.docWindow(), [show](int) { show(); });
}

void AlbumAnnotation::actionShowAllFilesInFinder()
{
    if (document.isBusyNow() || document.currentItemID() <= 0)
        return;
    // The photo is shown first, then the side file that fits the item's type. For a video item
    // that is the photo and then the clip; types not listed below get the photo alone.
    actionShowFilesInFinder();
    switch (panes.getDataTypeOfCurrentItem()) {
    case ItemDataTypeVideo:
        actionShowNonPhotoFilesInFinder();
        break;
    case ItemDataTypeStereo:
        actionShowStereoFilesInFinder();
        break;
    case ItemDataTypeRaw:
        actionShowRawFilesInFinder();
        break;
    default:
        break;
    }
}
