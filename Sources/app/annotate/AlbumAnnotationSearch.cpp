/*
 * Finds items by text and sorts the album, then brings the browser, the counts and the main tab in
 * line with the result. A search reads the search field, gets one flag per item from findText()
 * and dims the items that did not match. A sort goes through a confirming sheet whose callback
 * does the work, so it runs later than the command that asked for it. Item ids run from 1 to the
 * item count, while the flags are indexed from 0.
 */
#include "app/MapsServices.h"
#include "app/annotate/AlbumAnnotation.h"
#include "app/annotate/AnnotationKeys.h"
#include "app/document/AlbumModel.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ItemNoteFields.h"
#include "app/document/OVSDocument.h"
#include "app/widgets/OVSSearchField.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QApplication>
#include <QPointer>

using namespace AnnotationKeys;

namespace {

// Texts compared as the search compares them: composed and case-folded.
QString folded(const QString &text)
{
    // Composing first lets an e with a separate accent match the single accented letter; folding
    // then makes "Paris" match "PARIS".
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

} // namespace

FoundItems AlbumAnnotation::findText(const DataListHandle &list, const QString &text)
{
    const QString needle = folded(text);
    FoundItems found;
    found.matched = QList<bool>(list.getItemCount(), false);
    const QString keys[] = {kDescription, QStringLiteral("Keywords"), kFile};
    // Walking down from the highest id leaves the smallest match in lowest: with hits at 7 and 3,
    // it ends as 3.
    for (int id = list.getItemCount(); id >= 1; --id) {
        for (const QString &key : keys) {
            const QString value = list.getItemByID(key, id);
            if (!value.isEmpty() && folded(value).contains(needle)) {
                found.matched[id - 1] = true;
                ++found.count;
                found.lowest = id;
                // One matching key is enough; going on could count the same item twice.
                break;
            }
        }
    }
    return found;
}

void AlbumAnnotation::actionSearch()
{
    AlbumWindow *window = document.docWindow();
    TBBrowser *browser = panes.browser();
    if (refused() || !window || !browser)
        return;
    const QString needle = folded(window->fieldSearch()->text());
    document.setHighLightedCount(0);
    if (needle.isEmpty()) {
        browser->setAllItemsLightless(false);
        panes.refreshMain();
        panes.refreshNumberLabel();
        return;
    }
    const FoundItems found = findText(*document.dataListHandle(), needle);
    for (int id = int(found.matched.size()); id >= 1; --id)
        browser->setItemLightless(!found.matched[id - 1], id);
    const int count = found.count;
    const int lowest = found.lowest;
    document.setHighLightedCount(count);
    if (count == 0) {
        // No match lights everything again rather than leaving the whole album dimmed.
        browser->setAllItemsLightless(false);
        QApplication::beep();
    } else {
        if (document.indexOfSelectedMainTab() != AlbumWindow::MainTabMap)
            document.switchMainTab(AlbumWindow::MainTabBrowser);
        browser->gotoTop();
        browser->showItemByID(lowest);
    }
    panes.refreshMain();
    panes.refreshNumberLabel();
}

void AlbumAnnotation::doArrangePhotosByKey(const QString &key, bool ascending)
{
    if (refused())
        return;
    // A reversed order is named with its direction, as its command is.
    const QString name = LocalizedString(ascending ? key : key + QStringLiteral("Descending"));
    // The sheet may be answered after this object is gone, so the callback holds a guarded pointer
    // and its own copies of key and direction.
    QPointer<AlbumAnnotation> self(this);
    Alerts::beginSheet({Alerts::Style::Warning,
                        text("ArrangePhotos").arg(name),
                        text("MessageArrangePhotos").arg(name),
                        {text("Yes"), text("No")}},
                       document.docWindow(), [self, key, ascending](int code) {
                           if (self && code == 0)
                               self->arrangePhotosByKey(key, ascending);
                       });
}

void AlbumAnnotation::arrangePhotosByKey(const QString &key, bool ascending)
{
    // Asked again because the state may have changed while the sheet was open.
    if (refused())
        return;
    // Text waiting in the note fields has to reach its item before the sort changes the order.
    document.noteFields().writeBack();
    DataListHandle &list = *document.dataListHandle();
    list.sortItemsByKeyAscending(key, ascending);
    document.updateChangeCount(OVSDocument::ChangeDone);
    document.model().noteItemsChanged();
    document.maps().webMapUpdateAllMarkers();
    if (list.getItemCount() > 0) {
        document.setCurrentItem(1);
        panes.refreshNumberLabel();
        panes.refreshCalendarHighlight();
        panes.refreshExtra();
        panes.refreshMain();
        if (TBBrowser *browser = panes.browser())
            browser->gotoTop();
    }
    document.switchMainTab(AlbumWindow::MainTabBrowser);
}
