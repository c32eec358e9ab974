/*
 * These callbacks turn what the user does in the browser into changes of the document. Clicks and
 * selections lead to makeCurrent with Reveal::Nothing, because the browser has already marked its
 * own cells. A drop reorders the data list and then rebuilds the selection under the new IDs,
 * while imports and commands are handed on.
 */
#include "app/MapsServices.h"
#include "app/document/AlbumCommands.h"
#include "app/document/AlbumModel.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ImportPipeline.h"
#include "app/document/ItemNoteFields.h"
#include "app/document/OVSDocument.h"
#include "store/DataListHandle.h"

void AlbumPanes::singleClickItem(int itemID, TBBrowser &browser)
{
    if (AlbumWindow *window = this->window())
        window->setFocus();
    // Valid IDs run from 1 to the item count, and 0 stands for a click on no item. That click ends
    // the highlight: all cells are lit again and the count returns to 0. Other values are ignored.
    if (itemID > 0 && itemID <= itemCount()) {
        if (itemID == document.currentItemID())
            return;
        // The browser has already selected what was clicked, with its modifiers.
        makeCurrent(itemID, Reveal::Nothing);
    } else if (itemID == 0) {
        browser.setAllItemsLightless(false);
        document.setHighLightedCount(0);
        refreshNumberLabel();
        browser.redraw();
    }
}

void AlbumPanes::doubleClickItem(int itemID, TBBrowser &browser)
{
    Q_UNUSED(browser)
    if (itemID > 0 && itemID <= itemCount()) {
        // The tab changes first, so that the refreshMain inside makeCurrent draws the new item in
        // the single-item pane.
        switchMainTab(AlbumWindow::MainTabSingleItem);
        makeCurrent(itemID, Reveal::Nothing);
    } else if (itemID == 0) {
        actionShowAlbumActions();
    }
}

void AlbumPanes::didSelectItemsInTBView(TBBrowser &browser)
{
    document.model().noteSelectionChanged();
    const int last = browser.getLastSelectedItem();
    // 0 means nothing is selected. The current item then stays as it was, and only the keywords
    // are shown again.
    if (last != 0) {
        makeCurrent(last, Reveal::Nothing);
    } else {
        refreshKeywords();
    }
}

void AlbumPanes::dropSelectedItemsTo(int targetID, TBBrowser &browser)
{
    DataListHandle *list = document.dataListHandle();
    if (!list || document.isBusyNow() || document.refusedAsReadOnly())
        return;
    const QList<int> selected = browser.getSelectedItems();
    // A target of 0 is accepted as well as every item ID, so with five items the range is 0 to 5.
    if (selected.isEmpty() || targetID < 0 || targetID > list->getItemCount())
        return;
    // The fields go back to their own item before the IDs change under them.
    ItemNoteFields::of(document).writeBack();
    // IDs follow the order of the items and change with the move, while indexes stay with their
    // items. They are therefore read before the move and turned back into IDs after it: if items 2
    // and 3 end up as 4 and 5, the same two indexes now give 4 and 5.
    const QList<int> indexes = list->getItemsIndexByID(selected);
    if (!list->moveItemsByIDTo(selected, targetID))
        return;
    const QList<int> moved = list->getItemsIDByIndex(indexes);
    document.model().noteItemsChanged();
    document.maps().webMapUpdateAllMarkers();
    makeCurrent(moved.first(), Reveal::Nothing);
    document.updateChangeCount();
    // The old selection names cells by their former IDs, so it is dropped. The Control modifier
    // then adds each moved item without losing the ones selected before it.
    browser.deselectAllItems();
    for (int itemID : moved)
        browser.selectCellByID(itemID, Qt::ControlModifier);
    browser.redraw();
}

bool AlbumPanes::importFiles(const QStringList &paths,
                             const QList<QMap<QString, QString>> *infoList, int operation)
{
    if (paths.isEmpty())
        return false;
    // A null infoList selects the pipeline call without item information; an empty list is still
    // passed on.
    if (infoList)
        return document.importPipeline().importFiles(paths, *infoList, operation);
    return document.importPipeline().importFiles(paths, operation);
}

void AlbumPanes::performCommand(TBCommand command)
{
    _commands->performCommand(command);
}
