/*
 * The current item changes here, by stepping, by searching or on request from other code. Nearly
 * all paths end in makeCurrent, which sets the document's item first and then brings the browser,
 * label, drawer, main pane and slide show into line. Searches also dim the items that did not
 * match, and stepping and the search for a located item take that dimming into account. Item IDs
 * start at 1, and 0 means no item.
 */
#include "app/document/AlbumCommands.h"
#include "app/document/AlbumModel.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ItemFinder.h"
#include "app/document/ItemNavigator.h"
#include "app/document/OVSDocument.h"
#include "store/DataListHandle.h"

#include <QApplication>

void AlbumPanes::makeCurrent(int itemID, Reveal reveal)
{
    // Set before any refresh, because the refresh methods take no item and read the current one
    // from the document.
    document.setCurrentItem(itemID);
    if (_browser && reveal != Reveal::Nothing) {
        _browser->selectCellByID(itemID, Qt::NoModifier);
        if (reveal == Reveal::SelectAndScroll)
            _browser->showItemByID(itemID);
    }
    refreshNumberLabel();
    refreshExtra();
    refreshMain();
    if (SlideShow *show = visibleSlideShow())
        show->setCurrentItemID(document.currentItemID());
}

void AlbumPanes::switchItemTo(int itemID)
{
    makeCurrent(itemID, Reveal::SelectAndScroll);
}

int AlbumPanes::getDataTypeOfCurrentItem() const
{
    // A negative index means there is no current item, and callers then get type 1 without the
    // document being asked.
    if (document.currentItemIndex() < 0)
        return 1;
    return document.getDataTypeOfItemAtIndex(document.currentItemIndex());
}

QList<TBMenuEntry> AlbumPanes::contextMenuEntries() const
{
    return AlbumCommands::contextMenuEntries();
}

QString AlbumPanes::currentItemValue(const QString &key) const
{
    return document.getCurrentItem(key);
}

void AlbumPanes::setCurrentItemValue(const QString &key, const QString &value)
{
    // Without a current item nothing is written. Otherwise the change is announced for this one
    // ID, so the browser needs to refresh only its cell.
    if (document.currentItemIndex() < 0)
        return;
    document.dataListHandle()->setItemToValueByIndex(key, value, document.currentItemIndex());
    document.model().noteItemsChanged({document.currentItemID()});
    document.updateChangeCount();
}

void AlbumPanes::step(bool forward)
{
    if (document.isBusyNow() && !steppingAllowedWhileBusy)
        return;
    // Entry 0 belongs to item 1. With four items and item 2 dimmed, the list is false, true,
    // false, false. Without a browser no item counts as dimmed.
    QList<bool> dimmed;
    for (int itemID = 1; itemID <= itemCount(); ++itemID)
        dimmed.append(_browser && _browser->isItemLightlessbyID(itemID));
    const int target = ItemNavigator::stepTarget(dimmed, document.currentItemID(), forward);
    // 0 means there is no item to step to: a beep tells the user, and the current item stays.
    if (target == 0) {
        QApplication::beep();
        return;
    }
    makeCurrent(target, Reveal::SelectAndScroll);
}

void AlbumPanes::actionSwitchForward()
{
    step(true);
}

void AlbumPanes::actionSwitchBack()
{
    step(false);
}

void AlbumPanes::actionReloadThumbnail()
{
    if (document.isBusyNow() || !_browser)
        return;
    // This ends a highlight by lighting every item and setting the count to 0, then redraws the
    // cells.
    _browser->setAllItemsLightless(false);
    document.setHighLightedCount(0);
    refreshNumberLabel();
    _browser->redraw();
}

void AlbumPanes::gotoLocatedItem()
{
    // An item qualifies if it is located and not dimmed. With none, firstFrom gives 0 and the
    // current item stays. The document is set directly, without makeCurrent, because
    // mainTabDidChange calls this and does the refreshing itself afterwards.
    const int located =
        ItemNavigator::firstFrom(document.currentItemID(), itemCount(), [this](int itemID) {
            return !(_browser && _browser->isItemLightlessbyID(itemID)) &&
                   document.isLocatedItem(itemID);
        });
    if (located)
        document.setCurrentItem(located);
}

// Callers make sure there is a browser. matched[0] belongs to item 1, so true, false, true with a
// count of 2 dims only item 2, and the number label then shows the 2 in brackets.
void AlbumPanes::applyFound(const QList<bool> &matched, int count)
{
    for (int itemID = int(matched.size()); itemID >= 1; --itemID)
        _browser->setItemLightless(!matched[itemID - 1], itemID);
    document.setHighLightedCount(count);
}

bool AlbumPanes::findItemsLocatedInBounds(const QList<double> &bounds)
{
    if (!_browser || !document.dataListHandle())
        return false;
    const std::optional<FoundItems> found =
        ItemFinder::itemsLocatedInBounds(*document.dataListHandle(), bounds);
    // No result means no search took place, so the earlier highlight is left alone.
    if (!found)
        return false;
    applyFound(found->matched, found->count);
    if (found->count > 0) {
        _browser->gotoBottom();
        makeCurrent(found->lowest, Reveal::SelectAndScroll);
        return true;
    }
    // With no match, applyFound has just dimmed every item and set the count to 0. Lighting them
    // all again keeps the browser from staying entirely grey.
    _browser->setAllItemsLightless(false);
    refreshNumberLabel();
    QApplication::beep();
    return false;
}

bool AlbumPanes::findItemsWithDate(const QDateTime &date, const QString &format)
{
    const std::optional<QString> key = ItemFinder::captureDateKey(date, format);
    if (!key || !_browser || !document.dataListHandle())
        return false;
    document.setHighLightedCount(0);
    // When there is a key but the date is invalid, the request only ends the present highlight.
    if (!date.isValid()) {
        _browser->setAllItemsLightless(false);
        refreshMain();
        refreshNumberLabel();
        return false;
    }
    const FoundItems found =
        ItemFinder::itemsWithCaptureDate(*document.dataListHandle(), *key, [this](int itemID) {
            return document.isLocatedItem(itemID);
        });
    applyFound(found.matched, found.count);
    if (found.count == 0) {
        _browser->setAllItemsLightless(false);
        refreshMain();
        refreshNumberLabel();
        return false;
    }
    // On the map, a match with a position is preferred. If items 3 and 5 match and only 5 is
    // located, 5 becomes current there and 3 on the other tabs.
    const int current = (indexOfSelectedMainTab() == AlbumWindow::MainTabMap && found.lowestLocated)
                            ? found.lowestLocated
                            : found.lowest;
    // The lowest match comes into view, even when a located one becomes current on the map.
    _browser->gotoBottom();
    _browser->showItemByID(found.lowest);
    // Select without scrolling, as SelectAndScroll would move the view away from the lowest match.
    makeCurrent(current, Reveal::Select);
    return true;
}

void AlbumPanes::endMoviePlaying()
{
    const int current = document.currentItemID();
    const DataListHandle *list = document.dataListHandle();
    // The comparison makes sure a next item exists before it is looked up. Without a list the
    // count is 0, so no current ID from 0 up reaches the list pointer.
    if (current < itemCount() &&
        list->getDataTypeOfItemAtIndex(list->getItemIndexByID(current + 1)) == ItemDataTypeVideo) {
        // Playback is not stopped on this path. If it still counts as playing when the single-item
        // pane refreshes, refreshDetail calls play again for the new video.
        actionSwitchForward();
        return;
    }
    if (moviePlayback)
        moviePlayback->stop();
}
