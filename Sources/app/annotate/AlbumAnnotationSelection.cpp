/*
 * Sets the browser's highlight or selection from what the items hold or how they are shown now.
 * The highlight command gathers ids and hands them to the panes. The selection commands go through
 * the items cell by cell, redraw once after the loop and then report to the panes. The report
 * comes last because the browser it passes on must already hold the final selection.
 */
#include "app/annotate/AlbumAnnotation.h"
#include "app/annotate/AnnotationKeys.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "store/DataListHandle.h"

#include <QApplication>

using namespace AnnotationKeys;

void AlbumAnnotation::actionDoHighlightNotedPhotos()
{
    if (refused() || !panes.browser())
        return;
    QList<int> noted;
    const DataListHandle &list = *document.dataListHandle();
    for (int id = list.getItemCount(); id >= 1; --id)
        if (!list.getItemByID(kDescription, id).isEmpty())
            noted.append(id);
    if (noted.isEmpty()) {
        panes.browser()->setAllItemsLightless(false);
        document.setHighLightedCount(0);
        QApplication::beep();
        panes.refreshMain();
        panes.refreshNumberLabel();
        return;
    }
    if (document.indexOfSelectedMainTab() != AlbumWindow::MainTabMap)
        document.switchMainTab(AlbumWindow::MainTabBrowser);
    panes.setHighlightItems(noted);
}

void AlbumAnnotation::actionSelectHighlightPhotos()
{
    TBBrowser *browser = panes.browser();
    if (refused() || !browser)
        return;
    // Lit means not dimmed, so with no highlight set this selects everything allItems() returns.
    for (int id : allItems())
        browser->setCellSelected(!browser->isItemLightlessbyID(id), id);
    browser->redraw();
    panes.didSelectItemsInTBView(*browser);
}

void AlbumAnnotation::actionSelectStarPhotos(bool fromUser)
{
    TBBrowser *browser = panes.browser();
    // A call that is not from the user skips refused(), so the data list is tested here before it
    // is used.
    if ((fromUser && refused()) || !browser || !document.dataListHandle())
        return;
    const DataListHandle &list = *document.dataListHandle();
    for (int id : allItems())
        browser->setCellSelected(list.getItemByID(kStar, id).trimmed().toInt() == 1, id);
    browser->redraw();
    panes.didSelectItemsInTBView(*browser);
}

void AlbumAnnotation::actionSelectAllPhotos()
{
    TBBrowser *browser = panes.browser();
    if (refused() || !browser)
        return;
    for (int id : allItems())
        browser->setCellSelected(true, id);
    browser->redraw();
    panes.didSelectItemsInTBView(*browser);
}

void AlbumAnnotation::actionInverseSelection()
{
    TBBrowser *browser = panes.browser();
    if (refused() || !browser)
        return;
    // A click with Control held toggles a cell by the usual Qt convention, which turns the
    // selection round without reading it first.
    for (int id : allItems())
        browser->selectCellByID(id, Qt::ControlModifier);
    browser->redraw();
    panes.didSelectItemsInTBView(*browser);
}
