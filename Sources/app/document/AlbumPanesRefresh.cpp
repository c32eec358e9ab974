/*
 * Everything that redraws the views for the current item is gathered here. refreshMain updates
 * just the selected main tab, and refreshExtra the drawer, with the calendar and position panes
 * only while their tab is shown. Some views are set directly, others get a signal and fetch their
 * data themselves. All of it reads the document, so the current item must be set beforehand.
 */
#include "app/MapsServices.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ItemNoteFields.h"
#include "app/document/OVSDocument.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>

namespace {

bool numberRead(const QString &text, double *value)
{
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    if (!ok)
        *value = 0;
    return ok;
}

} // namespace

void AlbumPanes::refreshNumberLabel()
{
    AlbumWindow *window = this->window();
    if (!window)
        return;
    const int count = itemCount();
    // The hint over the thumbnails shows only while the album is empty.
    if (QLabel *hint = controls().boxThumbnail)
        hint->setVisible(count == 0);
    if (count == 0) {
        window->labelNumber()->setText(LocalizedString(QStringLiteral("NoPhoto")));
        return;
    }
    const int current = document.currentItemID();
    const int highlighted = document.highLightedCount();
    // Item 3 of 120 reads "3/120". With 7 items highlighted it reads "3 [7]", where the brackets
    // hold the number of matches and not the total.
    window->labelNumber()->setText(highlighted < 1
                                       ? QStringLiteral("%1/%2").arg(current).arg(count)
                                       : QStringLiteral("%1 [%2]").arg(current).arg(highlighted));
}

void AlbumPanes::refreshMain()
{
    switch (indexOfSelectedMainTab()) {
    case AlbumWindow::MainTabSingleItem:
        refreshDetail();
        break;
    case AlbumWindow::MainTabMap:
        // The map looks up the current item before it redraws. The web map is refreshed as well
        // only when it is the chosen one.
        document.maps().mapFindCurrentItem();
        document.maps().mapRedraw();
        if (mapChoice == 2)
            document.maps().webMapRefresh();
        break;
    case AlbumWindow::MainTabBrowser:
        if (_browser)
            _browser->redraw();
        break;
    default:
        break;
    }
}

void AlbumPanes::refreshDetail()
{
    const Controls &c = controls();
    PaneBar::setControlVisible(c.progressIndicator, true);
    // A missing or unnamed file shows nothing: never the previous item's picture beside
    // Delete and Rotate, which act on the current item.
    QString file;
    if (document.currentItemID() > 0) {
        file = document.getCurrentFilePath();
        if (!file.isEmpty() && !QFileInfo(file).isFile())
            file.clear();
    }
    // Stored before the signal goes out, so a slot that calls pictureShown already gets the new
    // file.
    _pictureShown = file;
    emit pictureChanged(file);
    const bool video = getDataTypeOfCurrentItem() == ItemDataTypeVideo;
    const bool playing = moviePlayback && moviePlayback->isPlaying();
    // A running movie carries on when the new item is a video too, and the buttons are left as
    // they are. For any other item it is stopped before the buttons return.
    if (playing && video) {
        moviePlayback->play();
    } else {
        if (playing)
            moviePlayback->stop();
        for (QWidget *button :
             {c.buttonDelete, c.buttonRotateLeft, c.buttonRotateRight, c.buttonShowDrawer})
            PaneBar::setControlVisible(button, true);
        // Play appears only for a video, while the other buttons suit every type of item.
        PaneBar::setControlVisible(c.buttonPlay, video);
    }
    refreshNumberLabel();
    PaneBar::setControlVisible(c.progressIndicator, false);
}

void AlbumPanes::refreshExtra()
{
    refreshNote();
    refreshKeywords();
    refreshInfo();
    // The calendar and position panes are skipped while hidden. extraTabDidChange refreshes them
    // when their tab opens, so they do not stay out of date.
    if (indexOfSelectedExtraTab() == AlbumWindow::ExtraTabCalendar)
        refreshCalendar();
    if (indexOfSelectedExtraTab() == AlbumWindow::ExtraTabGeoTag)
        refreshGeoTag();
}

void AlbumPanes::refreshNote()
{
    AlbumWindow *window = this->window();
    if (window && document.currentItemID() > 0) {
        ItemNoteFields &fields = document.noteFields();
        // What was typed is written back before the fields are filled again; in the other order
        // showCurrentItem would overwrite it.
        fields.writeBack();
        QFont font = QApplication::font();
        font.setPointSize(11);
        window->textItemDescription()->setFont(font);
        fields.showCurrentItem();
    }
    // These two run even without a window or a current item, so their panes can clear themselves.
    refreshStar();
    refreshCoverPhoto();
}

void AlbumPanes::refreshKeywords()
{
    emit keywordsNeedRefresh();
}

void AlbumPanes::refreshStar()
{
    emit starNeedsRefresh();
}

void AlbumPanes::refreshCoverPhoto()
{
    emit coverPhotoNeedsRefresh();
}

void AlbumPanes::refreshInfo()
{
    emit infoNeedsRefresh();
}

void AlbumPanes::refreshCalendar()
{
    emit calendarNeedsRefresh();
}

void AlbumPanes::refreshCalendarHighlight()
{
    emit calendarHighlightNeedsRefresh();
}

void AlbumPanes::refreshGeoTag()
{
    if (document.currentItemID() <= 0)
        return;
    double lon = 0, lat = 0, heading = -1;
    numberRead(document.getCurrentItem(QStringLiteral("Longitude")), &lon);
    numberRead(document.getCurrentItem(QStringLiteral("Latitude")), &lat);
    // numberRead leaves 0 when it fails, and 0 is a valid heading, due north. The -1 is therefore
    // put back to mark a heading that is not known.
    if (!numberRead(document.getCurrentItem(QStringLiteral("Heading")), &heading))
        heading = -1;
    // Only 0 for both values counts as no position. Longitude 9.5 with latitude 0 is still a place
    // on the equator and is shown.
    if (lon == 0 && lat == 0)
        document.maps().geoTagResetPosition();
    else
        document.maps().geoTagRefresh(lon, lat, heading);
}

void AlbumPanes::setHighlightItems(const std::optional<QList<int>> &itemIDs)
{
    if (!_browser)
        return;
    if (!itemIDs) {
        _browser->setAllItemsLightless(false);
        document.setHighLightedCount(0);
        refreshNumberLabel();
        return;
    }
    if (itemIDs->isEmpty())
        return;
    // Everything is dimmed first, then the listed items are lit one by one, so nothing remains
    // from an earlier highlight.
    _browser->setAllItemsLightless(true);
    int count = 0;
    int smallest = itemIDs->first();
    for (int itemID : *itemIDs) {
        _browser->setItemLightless(false, itemID);
        ++count;
        smallest = std::min(smallest, itemID);
    }
    document.setHighLightedCount(count);
    _browser->gotoBottom();
    // The lowest ID is brought into view: for {9, 4, 7} that is item 4, and the count is 3. The
    // current item does not change.
    _browser->showItemByID(smallest);
    refreshMain();
    refreshNumberLabel();
}
