/*
 * Writes the star and cover choices into the data list and shows them on the star buttons, the
 * cover check box and the package's icon. A star is stored per item, while the cover is one file
 * name in the list's head, so it names the photo and not its position. After a write, checkStar()
 * or checkCoverPhoto() reads the list back for the current item, so the controls show what is
 * stored.
 */
#include "app/annotate/AlbumAnnotation.h"
#include "app/annotate/AnnotationKeys.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "platform/Workspace.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "store/PackagePaths.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>

using namespace AnnotationKeys;

namespace {

AlbumAnnotation::IconSetter &iconSetter()
{
    // The setter lives in a function-local static, built on first use; an empty icon path means
    // removing the custom icon.
    static AlbumAnnotation::IconSetter setter = [](const QString &package, const QString &icon) {
        return icon.isEmpty() ? Workspace::removeCustomIcon(package)
                              : Workspace::setCustomIcon(package, icon);
    };
    return setter;
}

} // namespace

void AlbumAnnotation::setIconSetter(IconSetter setter)
{
    iconSetter() = std::move(setter);
}

void AlbumAnnotation::markStar(bool star)
{
    if (refused() || document.currentItemID() <= 0 ||
        document.dataListHandle()->getItemCount() == 0)
        return;
    // In the browser the selection wins over the current item. The single item tab uses the
    // current item, and on other tabs ids stays empty and nothing is written.
    QList<int> ids;
    const int tab = document.indexOfSelectedMainTab();
    if (tab == AlbumWindow::MainTabBrowser && !document.selectedItems().isEmpty())
        ids = document.selectedItems();
    else if (tab == AlbumWindow::MainTabBrowser || tab == AlbumWindow::MainTabSingleItem)
        ids = {document.currentItemID()};
    if (ids.isEmpty())
        return;
    DataListHandle &list = *document.dataListHandle();
    TBBrowser *browser = panes.browser();
    for (int id : ids) {
        list.setItemToValueByID(kStar, star ? QStringLiteral("1") : QStringLiteral("0"), id);
        if (browser)
            browser->setItemStar(star, id);
    }
    if (browser)
        browser->redraw();
    checkStar();
    document.updateChangeCount(OVSDocument::ChangeDone);
}

void AlbumAnnotation::checkStar()
{
    if (!_buttonGoldenStar || !document.dataListHandle())
        return;
    const bool starred = document.currentItemID() > 0 &&
                         DataListHandle::leadingInteger(document.getCurrentItem(kStar)) != 0;
    _buttonGoldenStar->setVisible(starred);
    _buttonGrayStar->setVisible(!starred);
}

void AlbumAnnotation::setCoverPhoto(bool cover)
{
    if (refused() || document.currentItemID() <= 0)
        return;
    DataListHandle &list = *document.dataListHandle();
    const QString package = document.fileName();
    if (cover) {
        const QString file = document.getCurrentItem(kFile);
        list.setHeadToValue(kCoverFile, file);
        pointPackageIconAt(file);
    } else {
        list.setHeadToValue(kCoverFile, QString());
        iconSetter()(package, QString());
    }
    checkCoverPhoto();
    document.updateChangeCount(OVSDocument::ChangeDone);
}

void AlbumAnnotation::pointPackageIconAt(const QString &file)
{
    const QString package = document.fileName();
    const AlbumFolders folders = AlbumFolders::forPackage(package);
    QString icon;
    // The name comes from the album's data and becomes part of a path, so one with a slash gives
    // no icon and the present one stays.
    if (FileRenaming::isSingleNameComponent(file))
        icon = QFileInfo::exists(folders.previewOf(file)) ? folders.previewOf(file)
                                                          : folders.thumbnailOf(file);
    if (!icon.isEmpty() && !PackagePaths::leadsOut(icon, package))
        iconSetter()(package, icon);
}

void AlbumAnnotation::checkCoverPhoto()
{
    if (!_checkCoverPhoto || !document.dataListHandle())
        return;
    const QString file = document.getCurrentItem(kFile);
    // With no cover set the head may be empty, and an empty file name would then equal it; hence
    // the test for an empty name.
    const bool cover = document.currentItemID() > 0 && !file.isEmpty() &&
                       file == document.dataListHandle()->getHead(kCoverFile);
    // Without the blocker, showing the state would send out the same change signals as a click.
    const QSignalBlocker blocker(_checkCoverPhoto);
    _checkCoverPhoto->setChecked(cover);
}
