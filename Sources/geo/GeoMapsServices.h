// The album document's maps and GPS services as far as the GPS store and geotagging go: the
// waypoint and track lists with their files, the GPX writers and the geotagging jobs. The map
// views and windows of later work plug in here; until then their calls fall back to the
// stand-ins. One per album document, made through AlbumServices. Main thread only.
#pragma once

#include "app/MapsServices.h"
#include "geo/gps/GPSPanelModel.h"
#include "geo/map/AlbumMapPanel.h"
#include "geo/web/GMapWebView.h"
#include "geo/web/MapLocator.h"

#include <QPointer>

class GPSPanel;
class OVSMapView;
class GPSSetupWindow;
class ReversGeocodingWindow;

class GeoMapsServices : public NullMapsServices
{
public:
    explicit GeoMapsServices(OVSDocument *document);

    // Registers the factory with AlbumServices; called once from main.
    static void install();
    // The document's instance, or null when another implementation serves it.
    static GeoMapsServices *of(OVSDocument &document);

    GPSPanelModel &gpsModel() { return model; }

    // Reads both files; an unreadable one is reported, kept, and left alone until changed.
    void gpsLoadPlistFiles() override;
    bool gpsSavePlistFiles() override;
    int gpsExportTracksToGPXFile(const QString &path) override;
    int gpsExportTracksToGPXFileShortVersion(const QString &path) override;
    QVariantList gpsWaypoints() override;
    QVariantList gpsTrackPoints() override;
    double gpsLogsTimeZoneHours() override { return model.selectedTimeZoneHours(); }

    void gpsShowLogs() override;
    void gpsShowWizard() override;
    void gpsCloseWindows() override;
    // The application's logger setup window (the controller's instance, made on first use).
    void gpsSetupShow() override;
    static GPSSetupWindow *setupWindow();
    void reverseGeocodingRunSheet(std::function<void(int returnCode)> end) override;
    ReversGeocodingWindow *reverseGeocodingWindow();

    // The drawn map panel in the map tab's slot (none until the album window's panes are made).
    AlbumMapPanel *mapPanel() const { return drawnMap; }
    OVSMapView *viewMap() const;
    void mapShowRecommendedBound() override;
    void mapFindCurrentItem() override;
    void mapRedraw() override;
    void mapSelectNormal() override;
    void mapSelectNASA() override;
    void mapSetupNormal() override;

    // The web map in the map tab's web-map slot, made when it is first shown (null before).
    GMapWebView *webMap() const { return web; }
    GMapWebView *showWebMap();
    void webMapReset() override;
    void webMapRefresh() override;
    void webMapUpdateAllMarkers() override;
    void webMapUpdateMarker(int itemID) override;
    bool webMapSetDragZoomMode(bool on) override;
    void webMapSaveSettings() override;
    // The map locator window, made on first use, prepared and shown modally.
    void mapLocatorRun() override;
    MapLocator *mapLocator() const { return locator; }
    // The drawer's geotag page.
    void geoTagResetPosition() override;
    void geoTagRefresh(double longitude, double latitude, double heading) override;
    void geoTagRefreshWiki() override;

    // The album's GPS logs window, made on first use (null without an album window).
    GPSPanel *gpsPanel();

    // The panel's geotagging commands (match type and ended as GPSMatchJob takes them).
    bool matchForPhotosWithTRWithMatchType(int matchType, int selectedTrack,
                                           const std::function<void()> &ended = {});
    bool matchForPhotosWithWP(int row, const std::function<void()> &ended = {});

private:
    void installMenu();
    void runReverseGeocoding();
    void writePositionsIntoPhotos();
    void writeNotesIntoPhotos();

    OVSDocument *document;
    GPSPanelModel model;
    QPointer<GPSPanel> panel;
    QPointer<AlbumMapPanel> drawnMap;
    QPointer<GMapWebView> web;
    QPointer<MapLocator> locator;
    QPointer<ReversGeocodingWindow> geocodingWindow;
    bool menuInstalled = false;
};
