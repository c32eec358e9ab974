/*
 * Turns album data into script calls on a map page and page links back into album commands.
 * reset() drives the drawing: without a loaded page it only starts a load and returns, and the
 * load-finished handler calls it again to send the markers and pan. One flag records the loaded
 * page and another its markers; updateAllMarkers() clears the second to force a rebuild. The zoom
 * is read from the album at construction, refreshed from the page before a rebuild and written
 * back by saveGMapSettings().
 */
#include "geo/web/GMapWebView.h"

#include "app/MapURLTemplates.h"
#include "app/ServiceSettings.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "geo/gps/GPSValues.h"
#include "platform/Resources.h"
#include "platform/WholeFile.h"
#include "platform/ui/WebPage.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "store/ImageFileOperations.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

constexpr const char *kZoomKey = "_GMap.ZoomLevel";
constexpr int kDefaultZoomLevel = 3;

// Created on first use. Qt replaces the X characters with a unique suffix, so two runs do not
// share pages, and removes the folder when the static object is destroyed at normal exit.
QTemporaryDir &pagesFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/orvo-map-pages-XXXXXX"));
    return folder;
}

} // namespace

// Returns an empty string when the template cannot be read, the folder is invalid or the write
// fails. A failure is not remembered, so the next call tries again.
QString GMapWebView::pageFile()
{
    static QHash<QString, QString> written;
    const QString tiles = ServiceSettings::tileServer();
    QString origin = GMapScript::tileOrigin(tiles);
    // Only what a web origin can hold goes into the page's content policy.
    if (!QRegularExpression(QStringLiteral("^https?://[A-Za-z0-9.\\-\\[\\]:]+$"))
             .match(origin)
             .hasMatch())
        origin.clear();
    // The remembered path is not enough by itself: temporary files can be removed while the
    // process runs, and a missing page is then written again.
    if (const auto found = written.constFind(origin);
        found != written.cend() && QFile::exists(*found))
        return *found;
    QFile source(Resources::path(QStringLiteral("web/GMapView.html")));
    if (!source.open(QIODevice::ReadOnly) || !pagesFolder().isValid())
        return {};
    QByteArray page = source.readAll();
    // A rejected origin is empty here, so the placeholder vanishes from the policy and does not
    // stay in it as literal text.
    page.replace("$TILE_ORIGIN$", origin.toUtf8());
    // An origin contains a colon and slashes, which do not fit a file name, so eight hex digits of
    // its digest name the page.
    const QString path = pagesFolder().filePath(
        QStringLiteral("GMapView-%1.html")
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(origin.toUtf8(), QCryptographicHash::Md5)
                    .toHex()
                    .left(8))));
    if (!WholeFile::writeFile(path, page, nullptr, WholeFile::NoSync)) // a page of this run
        return {};
    written.insert(origin, path);
    return path;
}

GMapWebView::GMapWebView(OVSDocument &document, QWidget *parent)
    : WebPage(parent), document(document), boxDownloadMap(new QLabel(this))
{
    boxDownloadMap->setText(LocalizedString(QStringLiteral("MapLoading")));
    // Tiles come from the tile server that the page's content policy names.
    setRemoteContentAllowed(true);
    boxDownloadMap->setStyleSheet(
        QStringLiteral("background: rgba(255,255,255,200); padding: 6px; border-radius: 4px;"));
    boxDownloadMap->hide();
    // Text that is not a number becomes 0, which reset() replaces with the default level.
    if (const DataListHandle *list = document.dataListHandle())
        storedZoomLevel = _iGMapZoomLevel = list->getHead(QLatin1String(kZoomKey)).toInt();
    // A newly loaded page has no markers, so their flag is cleared before reset() runs. After a
    // failed load nothing is retried here, which avoids an endless chain of loads.
    connect(this, &WebPage::pageLoadFinished, this, [this](bool ok) {
        _bGMapMarkersLoaded = false;
        _bGMapLoaded = ok;
        showLoading(false, false);
        if (ok)
            reset();
    });
    connect(this, &WebPage::linkActivated, this, &GMapWebView::followLink);
    connect(this, &WebPage::pageEventReported, this,
            [this](const QString &name, const QString &value) {
                if (name == QLatin1String("markersShown"))
                    emit markersShown(value.toInt());
            });
}

void GMapWebView::showLoading(bool loading, bool notice)
{
    // The text must be set before the label is resized, and resized before it is moved, because
    // centring uses the new width: a 120 pixel label in a 600 pixel view lands at x = 240.
    boxDownloadMap->setText(
        LocalizedString(notice ? QStringLiteral("MapLoading") : QStringLiteral("MarkersLoading")));
    boxDownloadMap->adjustSize();
    boxDownloadMap->move((width() - boxDownloadMap->width()) / 2, 8);
    boxDownloadMap->setVisible(loading);
}

// Empty only when the album has no data list. The position is not checked here; updateMarker()
// relies on the optional result of addImageMarker() for that.
std::optional<GMapScript::Marker> GMapWebView::markerOf(int itemID) const
{
    const DataListHandle *list = document.dataListHandle();
    if (!list)
        return std::nullopt;
    GMapScript::Marker marker;
    marker.id = itemID;
    marker.lon = GPSNumberValue(list->getItemByID(QStringLiteral("Longitude"), itemID));
    marker.lat = GPSNumberValue(list->getItemByID(QStringLiteral("Latitude"), itemID));
    const QString heading = list->getItemByID(QStringLiteral("Heading"), itemID);
    // 0 is a real heading, north, so a missing one needs a value outside the range.
    marker.heading = heading.trimmed().isEmpty() ? -1.0 : GPSNumberValue(heading);
    // The page loads it: a link leading out of the album gives a marker without a picture.
    const AlbumFolders album = AlbumFolders::forPackage(document.fileName());
    const QString thumbnail = album.readableIn(
        album.thumbnails, JpegFileName(list->getItemByID(QStringLiteral("File"), itemID)));
    marker.url = thumbnail.isEmpty() ? QString() : GMapScript::thumbnailURL(thumbnail);
    return marker;
}

void GMapWebView::reset()
{
    if (!_bGMapLoaded) {
        showLoading(true, true);
        GMapScript::PageValues values;
        values.mapType = 2;
        // The member counts zoom from 1 and the page address from 0: a kept level of 12 goes out
        // as 11, and the default as 3 - 1 = 2.
        values.level = (_iGMapZoomLevel > 0 ? _iGMapZoomLevel : kDefaultZoomLevel) - 1;
        loadPage(GMapScript::pageURL(pageFile(), values), true);
        return;
    }
    if (!_bGMapMarkersLoaded) {
        if (_iGMapZoomLevel == 0)
            _iGMapZoomLevel = kDefaultZoomLevel;
        QList<GMapScript::Marker> markers;
        const int count = document.dataListHandle() ? document.dataListHandle()->getItemCount() : 0;
        markers.reserve(count);
        // Item IDs run from 1 to the item count. Without a data list the count is 0 and the
        // rebuild is sent with no markers.
        for (int id = 1; id <= count; ++id)
            if (const auto marker = markerOf(id))
                markers.append(*marker);
        QVariantMap titles;
        for (const char *key : {"MapShowItem", "MapOpenItem", "MapLocateItem"})
            titles.insert(QLatin1String(key), LocalizedString(QLatin1String(key)));
        // The titles are assigned ahead of the rebuild in the same script, so they are in place
        // when it runs. The JSON literal keeps quotes in a translation from ending the script
        // string.
        runScript(QStringLiteral("window.linkTitles = ") + jsonLiteral(titles) + QLatin1Char(';') +
                  GMapScript::rebuild(_iGMapZoomLevel, markers));
        _bGMapMarkersLoaded = true;
    }
    refresh();
}

void GMapWebView::refresh()
{
    if (_bGMapLoaded && document.currentItemID() > 0)
        runScript(GMapScript::panToImageMarker(document.currentItemID()));
}

bool GMapWebView::updateMarker(int itemID)
{
    const int id = itemID == 0 ? document.currentItemID() : itemID;
    if (id <= 0 || !_bGMapLoaded)
        return false;
    // The old marker goes first, so an item whose position was cleared shows none.
    runScript(GMapScript::removeImageMarker(id));
    const std::optional<GMapScript::Marker> marker = markerOf(id);
    const std::optional<QString> add = marker ? GMapScript::addImageMarker(*marker) : std::nullopt;
    // The old marker is already gone at this point, so false can also mean that the item now has
    // no marker.
    if (!add)
        return false;
    runScript(*add);
    return true;
}

bool GMapWebView::shownNow() const
{
    AlbumPanes *panes = AlbumPanes::of(document);
    return panes && panes->indexOfSelectedMainTab() == AlbumWindow::MainTabMap &&
           panes->indexOfSelectedMap() == 2;
}

bool GMapWebView::updateAllMarkers()
{
    // Must come before reset(), which passes this level to the page; otherwise a rebuild would
    // undo the user's zooming. A result of 0 means unknown and keeps the earlier level.
    if (const int zoom = getZoomLevel(); zoom > 0)
        _iGMapZoomLevel = zoom;
    // While the map is hidden the cleared flag stays, and the next reset() does the rebuild.
    _bGMapMarkersLoaded = false;
    if (shownNow())
        reset();
    return true;
}

int GMapWebView::getZoomLevel() const
{
    if (!_bGMapLoaded || !showsOwnPage())
        return 0;
    return GMapScript::zoomLevelOfState(pageState());
}

void GMapWebView::saveGMapSettings()
{
    const int zoom = getZoomLevel();
    DataListHandle *list = document.dataListHandle();
    // An unchanged zoom is not written: with 12 stored, a page at 12 leaves the album alone and a
    // page at 14 stores "14".
    if (zoom == 0 || zoom == storedZoomLevel || !list)
        return;
    list->setHeadToValue(QLatin1String(kZoomKey), QString::number(zoom));
    storedZoomLevel = zoom;
}

bool GMapWebView::setDragZoomMode(bool on)
{
    if (!_bGMapLoaded)
        return false;
    if (on)
        if (AlbumPanes *panes = AlbumPanes::of(document))
            panes->setHighlightItems(std::nullopt);
    runScript(GMapScript::dragZoom(on));
    // followLink() accepts a finished rectangle only while this flag is set.
    dragZoomOn = on;
    return true;
}

void GMapWebView::followLink(const QString &kind, const QString &name)
{
    const GMapScript::Link link = GMapScript::parseLink(kind, name);
    AlbumPanes *panes = AlbumPanes::of(document);
    if (!panes || link.kind == GMapScript::Link::None)
        return;
    if (link.kind == GMapScript::Link::DragZoomDone) {
        if (!dragZoomOn)
            return;
        if (dragZoomEnded)
            dragZoomEnded();
        // The handler may have switched the mode off itself, so the flag is tested again to avoid
        // sending the script twice.
        if (dragZoomOn)
            setDragZoomMode(false);
        panes->findItemsLocatedInBounds(link.bounds);
        return;
    }
    const DataListHandle *list = document.dataListHandle();
    // The ID comes from the page and may be out of step with the album, so it is checked against
    // the current item count.
    if (!list || link.id < 1 || link.id > list->getItemCount())
        return;
    // Switching comes first because the commands below, such as the locator, work on the current
    // item.
    panes->switchItemTo(link.id);
    switch (link.kind) {
    case GMapScript::Link::Show:
        openExternalURL(GMapScript::showItemURL(
            MapURLTemplates::mapServer(),
            GPSNumberValue(list->getItemByID(QStringLiteral("Latitude"), link.id)),
            GPSNumberValue(list->getItemByID(QStringLiteral("Longitude"), link.id))));
        break;
    case GMapScript::Link::Open:
        panes->switchMainTab(AlbumWindow::MainTabSingleItem);
        panes->switchExtraTab(AlbumWindow::ExtraTabGeoTag);
        if (AlbumWindow *window = document.docWindow())
            window->openDrawerBesideWindow();
        break;
    case GMapScript::Link::Locate:
        document.maps().mapLocatorRun();
        break;
    default:
        break;
    }
}
