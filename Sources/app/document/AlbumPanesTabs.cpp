/*
 * Tab changes are asked for through the document, while mainTabDidChange and extraTabDidChange do
 * the work once a tab is shown. User actions that switch tabs or open the drawer are refused while
 * the album is busy. The thumbnail selector combines two choices, the tab and the cell size, and
 * the browser style is saved as a user default.
 */
#include "app/MapsServices.h"
#include "app/document/AlbumCommands.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "platform/UserDefaults.h"

#include <QTabWidget>

int AlbumPanes::indexOfSelectedMainTab() const
{
    return document.indexOfSelectedMainTab();
}

int AlbumPanes::indexOfSelectedExtraTab() const
{
    AlbumWindow *window = this->window();
    // Without a window the answer is -1, which is no tab's index, so comparisons with a tab simply
    // fail.
    return window ? window->tabViewExtra()->currentIndex() : -1;
}

void AlbumPanes::switchMainTab(int index)
{
    document.switchMainTab(index);
}

void AlbumPanes::switchExtraTab(int index)
{
    document.switchExtraTab(index);
}

void AlbumPanes::mainTabDidChange(int index)
{
    // Without a browser, 128 stands in as the thumbnail size.
    bar->showControlsOfTab(index, _browser ? _browser->thumbnailSize() : 128);
    if (index == AlbumWindow::MainTabMap) {
        // The located item is chosen before the map is drawn, so the map opens on an item that has
        // a position, if there is one.
        gotoLocatedItem();
        // The fields follow the item gotoLocatedItem chose, so nothing typed goes astray.
        refreshExtra();
    }
    // Opening the web map resets it, and this takes the place of the usual refresh.
    if (index == AlbumWindow::MainTabMap && mapChoice == 2)
        document.maps().webMapReset();
    else
        refreshMain();
}

void AlbumPanes::extraTabDidChange(int index)
{
    // The other extra tabs need nothing here, because refreshExtra keeps them up to date even
    // while hidden.
    if (index == AlbumWindow::ExtraTabCalendar)
        refreshCalendar();
    else if (index == AlbumWindow::ExtraTabGeoTag)
        refreshGeoTag();
}

void AlbumPanes::actionShowMainTab(int tag)
{
    if (document.isBusyNow())
        return;
    // Tags count from 1 and tabs from 0, so tag 1 shows tab 0.
    switchMainTab(tag - 1);
}

void AlbumPanes::actionSelectMain(int tag)
{
    if (document.isBusyNow()) {
        mainTabDidChange(indexOfSelectedMainTab()); // the selector goes back to the shown tab
        return;
    }
    bar->selectMainCell(tag);
    // Cells 0 and 1 both show the browser tab and differ only in size, 128 or 256.
    // actionChangeThumbnailSize takes no size, so it is called only when the present one differs:
    // choosing cell 1 at 256 merely switches the tab.
    const int size = _browser ? _browser->thumbnailSize() : 128;
    switch (tag) {
    case 0:
        switchMainTab(AlbumWindow::MainTabBrowser);
        if (size != 128)
            actionChangeThumbnailSize();
        break;
    case 1:
        switchMainTab(AlbumWindow::MainTabBrowser);
        if (size != 256)
            actionChangeThumbnailSize();
        break;
    case 2:
        switchMainTab(AlbumWindow::MainTabSingleItem);
        break;
    case 3:
        switchMainTab(AlbumWindow::MainTabMap);
        break;
    default:
        break;
    }
}

int AlbumPanes::widthBesideDrawer(int windowWidth, int screenWidth, int drawerWidth)
{
    return AlbumWindow::widthBesideDrawer(windowWidth, screenWidth, drawerWidth);
}

void AlbumPanes::actionShowDrawer()
{
    if (document.isBusyNow())
        return;
    AlbumWindow *window = this->window();
    if (!window)
        return;
    if (window->isDrawerOpen())
        window->setDrawerOpen(false);
    else
        window->openDrawerBesideWindow();
}

void AlbumPanes::actionChangeUIStyle()
{
    if (!_browser)
        return;
    const int style = _browser->style() == 0 ? 1 : 0;
    _browser->setStyle(style);
    _browser->redraw();
    // Saved so that plugInBrowser gives the same style to albums opened later.
    UserDefaults::standard().setInteger(QStringLiteral("UIStyle"), style);
}

void AlbumPanes::actionShowAlbumActions()
{
    // A command set for this action goes first; showAlbumActions runs only if runSetCommand
    // returns false.
    if (document.isBusyNow() || _commands->runSetCommand(TBCommand::AlbumActions))
        return;
    _commands->showAlbumActions();
}

void AlbumPanes::actionShowAlbumInfo()
{
    if (window() && !document.isBusyNow())
        _commands->showAlbumInfo();
}
