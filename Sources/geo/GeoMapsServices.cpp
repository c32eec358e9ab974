/*
 * Connects one album document to its GPS lists, its map views and the GPS windows. The views and
 * windows are made when first needed or when the album's panes are built, and are held in
 * QPointers, so a destroyed one reads as null. Most calls for a view that does not exist do
 * nothing rather than create it. Loading the GPS files also adds the GPS menu, and the geotagging
 * commands are passed on to GPSMatchJob with the model kept here.
 */
#include "geo/GeoMapsServices.h"

#include "app/AlbumServices.h"
#include "app/document/AlbumMapTab.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/edit/MetadataCommands.h"
#include "geo/GPSMatchJob.h"
#include "geo/geotag/GeoTaggedPanel.h"
#include "geo/map/AlbumMapPanel.h"
#include "geo/panel/GPSPanel.h"
#include "geo/panel/GPSSetupWindow.h"
#include "geo/panel/GPSWizardWindow.h"
#include "geo/panel/ReversGeocodingWindow.h"
#include "platform/Resources.h"
#include "platform/SysLog.h"
#include "platform/ui/WindowPlacement.h"
#include "store/ui/AlertSheets.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

GeoMapsServices::GeoMapsServices(OVSDocument *document)
    : NullMapsServices(document), document(document)
{
}

// Registers two callbacks and builds nothing itself: one makes the services object for a document,
// the other makes the drawn map for an album's panes. The second finds the services again through
// of, and leaves the tab alone when the document is served by another implementation.
void GeoMapsServices::install()
{
    AlbumServices::registerMaps([](OVSDocument *document) -> std::unique_ptr<MapsServices> {
        return std::make_unique<GeoMapsServices>(document);
    });
    // The map views go into the map tab's slots.
    AlbumPanes::registerPane(
        QStringLiteral("AlbumMaps"), [](OVSDocument &document, AlbumPanes &panes) {
            GeoMapsServices *services = of(document);
            AlbumMapTab *tab = AlbumMapTab::of(document);
            if (!services || !tab)
                return;
            auto *panel = new AlbumMapPanel(document, panes);
            tab->setDrawnMapView(panel);
            services->drawnMap = panel;
            panel->viewMap()->fitWhenSized(panel->viewMap()->getRecommendBoundInGPS());
        });
    GeoTaggedPanel::install();
}

GMapWebView *GeoMapsServices::showWebMap()
{
    // Made when the web map is first shown: an album that never shows it starts no browser.
    AlbumMapTab *tab = document ? AlbumMapTab::of(*document) : nullptr;
    // Covers two cases: the web map made earlier is returned again, and without a map tab the
    // result is null because there is nowhere to put a new one.
    if (web || !tab)
        return web;
    web = new GMapWebView(*document);
    tab->setWebMapView(web);
    // A drag-zoom rectangle ends the mode as the button would.
    web->setDragZoomEndedHandler([tab = QPointer<AlbumMapTab>(tab)] {
        if (!tab)
            return;
        // setChecked emits no clicked signal, so the tab's action is called explicitly after the
        // button is up.
        tab->buttonDragZoom()->setChecked(false);
        tab->actionDoDragZoom();
    });
    return web;
}

// Unlike the other web map calls below, this one makes the view when there is none yet.
void GeoMapsServices::webMapReset()
{
    if (GMapWebView *view = showWebMap())
        view->reset();
}

void GeoMapsServices::webMapRefresh()
{
    if (web)
        web->refresh();
}

void GeoMapsServices::webMapUpdateAllMarkers()
{
    if (web)
        web->updateAllMarkers();
}

void GeoMapsServices::webMapUpdateMarker(int itemID)
{
    if (web)
        web->updateMarker(itemID);
}

bool GeoMapsServices::webMapSetDragZoomMode(bool on)
{
    // Without a web map the answer is false, and no view is made to find out.
    return web && web->setDragZoomMode(on);
}

void GeoMapsServices::mapLocatorRun()
{
    if (!document || !document->docWindow())
        return;
    // The window is reused from one run to the next and made again only if it has been destroyed
    // meanwhile.
    if (!locator)
        locator = new MapLocator(*document, document->docWindow());
    locator->initWindow();
}

void GeoMapsServices::webMapSaveSettings()
{
    if (web)
        web->saveGMapSettings();
}

// The cast on a pointer gives null for a document with a different services class, so callers have
// to test the result.
GeoMapsServices *GeoMapsServices::of(OVSDocument &document)
{
    return dynamic_cast<GeoMapsServices *>(&document.maps());
}

// Null before the album's panes are built and again once the panel is destroyed; the map commands
// below then do nothing.
OVSMapView *GeoMapsServices::viewMap() const
{
    return drawnMap ? drawnMap->viewMap() : nullptr;
}

void GeoMapsServices::mapShowRecommendedBound()
{
    if (OVSMapView *map = viewMap())
        map->fitWhenSized(map->getRecommendBoundInGPS());
}

void GeoMapsServices::mapFindCurrentItem()
{
    if (OVSMapView *map = viewMap())
        map->findCurrentItem();
}

void GeoMapsServices::mapRedraw()
{
    if (drawnMap)
        drawnMap->refreshContent();
}

void GeoMapsServices::mapSelectNormal()
{
    if (OVSMapView *map = viewMap())
        map->selectMapNormal();
}

void GeoMapsServices::mapSelectNASA()
{
    if (OVSMapView *map = viewMap())
        map->selectMapNASA();
}

void GeoMapsServices::mapSetupNormal()
{
    // The setup applies to the normal map, so it is skipped while another base map is shown.
    if (drawnMap && drawnMap->viewMap()->basemap() == OVSMapView::MapNormal)
        drawnMap->setupMapNormal();
}

void GeoMapsServices::geoTagResetPosition()
{
    if (GeoTaggedPanel *geoTag = document ? GeoTaggedPanel::of(*document) : nullptr)
        geoTag->resetGMapPosition();
}

void GeoMapsServices::geoTagRefresh(double longitude, double latitude, double heading)
{
    if (GeoTaggedPanel *geoTag = document ? GeoTaggedPanel::of(*document) : nullptr) {
        // The order matters: the quick map refresh stores the new position in the panel, and the
        // article list is then looked up by that stored position. Asking for the articles first
        // would use the previous place.
        geoTag->resetGMapPosition();
        geoTag->refreshGMapQuickly(longitude, latitude, heading);
        geoTag->refreshGWiki();
    }
}

void GeoMapsServices::geoTagRefreshWiki()
{
    if (GeoTaggedPanel *geoTag = document ? GeoTaggedPanel::of(*document) : nullptr)
        geoTag->refreshGWiki();
}

// Can run more than once for an album: the menu is added a single time, and an existing logs panel
// is told to show the new lists.
void GeoMapsServices::gpsLoadPlistFiles()
{
    if (!document || !document->dataListHandle())
        return;
    // The handlers are taken off while the lists are filled, because a load reported as a change
    // would mark the album as edited. They are put back once the load is done.
    model.waypointProcessor().setChangedHandler({});
    model.trackProcessor().setChangedHandler({});
    installMenu();
    model.loadGPSPlistFiles(document->fileName(), *document->dataListHandle());
    // The handlers hold a guarded pointer, so a list change after the album has gone does nothing.
    const auto changed = [target = QPointer<OVSDocument>(document)] {
        if (target)
            target->updateChangeCount();
    };
    model.waypointProcessor().setChangedHandler(changed);
    model.trackProcessor().setChangedHandler(changed);
    if (panel)
        panel->refreshLists();
    // All unreadable files are named in one message, one to a line in place of the format's %@.
    const QStringList failures = model.loadFailures();
    if (!failures.isEmpty())
        ErrorMessageWithTitle(LocalizedString(QStringLiteral("GPSFileUnreadable")),
                              LocalizedString(QStringLiteral("MessageGPSFileUnreadable"))
                                  .replace(QLatin1String("%@"), failures.join(u'\n')),
                              document->docWindow());
}

// Failures go to the log by path and to the caller as false; no message is shown here. Without a
// data list nothing is written and the result is false as well.
bool GeoMapsServices::gpsSavePlistFiles()
{
    if (!document || !document->dataListHandle())
        return false;
    const auto result = model.saveGPSPlistFiles(document->fileName(), *document->dataListHandle());
    for (const QString &path : result.failures)
        SysLog(QStringLiteral("GPS data not saved: %1").arg(path));
    return result.ok();
}

int GeoMapsServices::gpsExportTracksToGPXFile(const QString &path)
{
    // An empty path gives 1 without calling the writer.
    return path.isEmpty() ? 1 : model.exportTracksToGPXFile(path);
}

int GeoMapsServices::gpsExportTracksToGPXFileShortVersion(const QString &path)
{
    return path.isEmpty() ? 1 : model.exportTracksToGPXFileShortVersion(path);
}

QVariantList GeoMapsServices::gpsWaypoints()
{
    return GPSRecords::toVariantList(model.waypointProcessor().list());
}

QVariantList GeoMapsServices::gpsTrackPoints()
{
    return GPSRecords::toVariantList(model.trackProcessor().list());
}

bool GeoMapsServices::matchForPhotosWithTRWithMatchType(int matchType, int selectedTrack,
                                                        const std::function<void()> &ended)
{
    // Without a document the result is false and the job is not asked, so ended does not run, just
    // as after a refusal.
    return document && GPSMatchJob::matchForPhotosWithTRWithMatchType(*document, model, matchType,
                                                                      selectedTrack, ended);
}

bool GeoMapsServices::matchForPhotosWithWP(int row, const std::function<void()> &ended)
{
    return document && GPSMatchJob::matchForPhotosWithWP(*document, model, row, ended);
}

// Makes the panel on first use and wires its two matching commands to this album. The panel works
// on the same model as this object, so both see the same lists. Null when there is no panel and no
// album window to make it for.
GPSPanel *GeoMapsServices::gpsPanel()
{
    if (!panel && document && document->docWindow()) {
        panel = new GPSPanel(*document, model, document->docWindow());
        // Found again at each command: the panel belongs to the album window, not to us.
        QPointer<OVSDocument> album = document;
        panel->setMatching(
            {[album](int row, const std::function<void()> &ended) {
                 // When the album has gone the command returns false, and ended is not called.
                 GeoMapsServices *services = album ? of(*album) : nullptr;
                 return services && services->matchForPhotosWithWP(row, ended);
             },
             [album](int matchType, int selectedTrack, const std::function<void()> &ended) {
                 GeoMapsServices *services = album ? of(*album) : nullptr;
                 return services && services->matchForPhotosWithTRWithMatchType(
                                        matchType, selectedTrack, ended);
             }});
    }
    return panel;
}

void GeoMapsServices::gpsShowLogs()
{
    if (GPSPanel *logs = gpsPanel())
        logs->showCentred();
}

void GeoMapsServices::gpsShowWizard()
{
    // The wizard is opened through the panel, so the panel is made and shown first.
    if (GPSPanel *logs = gpsPanel()) {
        logs->showCentred();
        logs->actionShowWizard();
    }
}

void GeoMapsServices::gpsCloseWindows()
{
    // Tests the pointer directly, since gpsPanel() would make a panel just to close it.
    if (!panel)
        return;
    if (GPSWizardWindow *wizard = panel->windowWizard())
        wizard->close();
    panel->close();
}

void GeoMapsServices::installMenu()
{
    AlbumWindow *window = document ? document->docWindow() : nullptr;
    // The flag is set only when a window was there, so a load that came before the window leaves
    // the menu to the next load.
    if (menuInstalled || !window)
        return;
    menuInstalled = true;
    QMenu *menu = window->menuBar()->addMenu(LocalizedString(QStringLiteral("MenuGPS")));
    // Pairs a title's key with the method to run; a new menu command needs just one more row in
    // the table below.
    struct Entry
    {
        const char *titleKey;
        void (GeoMapsServices::*run)();
    };
    const Entry entries[] = {
        {"GPSLogs", &GeoMapsServices::gpsShowLogs},
        {"GPSWizard", &GeoMapsServices::gpsShowWizard},
        {"ReverseGeocodingCommand", &GeoMapsServices::runReverseGeocoding},
        {"WriteEXIFGPSCommand", &GeoMapsServices::writePositionsIntoPhotos},
        {"WriteIPTCCommand", &GeoMapsServices::writeNotesIntoPhotos},
    };
    for (const Entry &entry : entries) {
        QAction *action = menu->addAction(LocalizedString(QLatin1String(entry.titleKey)));
        // run is copied into the handler because the table is gone by the time the action fires.
        // The window is the connection's context object, so the connection ends with it.
        QObject::connect(action, &QAction::triggered, window, [this, run = entry.run] {
            // The busy test stands here once for the whole menu, so it also holds back the
            // commands that merely open a window.
            if (document && !document->refusedAsBusy())
                (this->*run)();
        });
    }
}

ReversGeocodingWindow *GeoMapsServices::reverseGeocodingWindow()
{
    if (!geocodingWindow && document && document->docWindow())
        geocodingWindow = new ReversGeocodingWindow(*document, document->docWindow());
    return geocodingWindow;
}

// end is called in either case: at once with 1 when there is no window for the sheet, otherwise it
// is handed to the sheet.
void GeoMapsServices::reverseGeocodingRunSheet(std::function<void(int)> end)
{
    ReversGeocodingWindow *sheet = reverseGeocodingWindow();
    if (!sheet) {
        if (end)
            end(1);
        return;
    }
    sheet->initWindow();
    sheet->beginSheet(document->docWindow(), std::move(end));
}

// Like the two methods below, this uses document without a test; the menu handler has made that
// test before calling.
void GeoMapsServices::runReverseGeocoding()
{
    MetadataCommands::actionDoReverseGeocoding(*document);
}

void GeoMapsServices::writePositionsIntoPhotos()
{
    MetadataCommands::actionDoWriteEXIFGPS(*document);
}

void GeoMapsServices::writeNotesIntoPhotos()
{
    MetadataCommands::actionDoWriteIPTC(*document);
}

// One window for the whole application, shared by all albums. It has no parent, and the static
// pointer becomes null if it is destroyed, so the next call makes a new one.
GPSSetupWindow *GeoMapsServices::setupWindow()
{
    static QPointer<GPSSetupWindow> window;
    if (!window)
        window = new GPSSetupWindow;
    return window;
}

void GeoMapsServices::gpsSetupShow()
{
    GPSSetupWindow *window = setupWindow();
    window->flushGPSSetupWindow();
    // It belongs to no album; it opens over the window whose menu asked for it.
    QWidget *over = QApplication::activeWindow();
    // When the setup window is itself the active one, null is passed, so that it is not placed
    // over itself.
    WindowPlacement::showInFront(window, over != window ? over : nullptr);
}
