/*
 * Switches the album browser between thumbnail sizes 128 and 256 and rebuilds it in place. The
 * current item and the dimmed items are read before the rebuild and put back after it, and the new
 * size is then stored as a default. True is returned only when the size changed.
 */
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/package/AlbumPackage.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"

#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>

bool AlbumPanes::actionChangeThumbnailSize()
{
    // The rebuild reads the data list, which a running job may be changing.
    if (!_browser || document.isBusyNow())
        return false;
    const QString package = document.fileName();
    const QString studioData = AlbumPackage::pathIn(package, AlbumPackage::kStudioData);
    // Asked only on the way up to 256, when the studio data folder exists but its preview folder
    // does not. Yes requests a reload of all files; either answer leaves the size as it was.
    if (_browser->thumbnailSize() != 256 && QFileInfo(studioData).isDir() &&
        !QFileInfo(AlbumPackage::pathIn(package, AlbumPackage::kSizePreview)).isDir()) {
        Alerts::Spec spec;
        spec.title = LocalizedString(QStringLiteral("EnableLargeThumbnail"));
        spec.message = LocalizedString(QStringLiteral("MessageEnableLargeThumbnail"));
        spec.buttons = {LocalizedString(QStringLiteral("Yes")),
                        LocalizedString(QStringLiteral("No"))};
        // The sheet's answer can come after this method has returned, when the panes may be gone,
        // so they are held by a guarded pointer.
        QPointer<AlbumPanes> self = this;
        Alerts::beginSheet(spec, window(), [self](int returnCode) {
            if (self && returnCode == 0)
                emit self->reloadAllFilesRequested();
        });
        return false;
    }
    QProgressBar *progress = controls().progressIndicator;
    PaneBar::setControlVisible(progress, true);
    const int current = document.currentItemID();
    QList<int> dimmed;
    for (int itemID = 1; itemID <= itemCount(); ++itemID)
        if (_browser->isItemLightlessbyID(itemID))
            dimmed.append(itemID);
    const int size = _browser->thumbnailSize() == 256 ? 128 : 256;
    _browser->setThumbnailSize(size);
    _browser->refresh();
    bar->selectMainCell(size == 256 ? 1 : 0);
    _browser->gotoBottom();
    makeCurrent(current, Reveal::SelectAndScroll);
    for (int itemID : dimmed)
        _browser->setItemLightless(true, itemID);
    _browser->redraw();
    PaneBar::setControlVisible(progress, false);
    UserDefaults::standard().setInteger(QStringLiteral("ThumbnailSize"), size);
    return true;
}
