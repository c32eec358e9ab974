// What the album document and the application controller ask of the maps, GPS and
// geotagging subsystem (web map, drawn map, geotag pane, GPS panel and its lists, map
// locator, reverse-geocoding sheet, logger setup). That subsystem implements this interface
// and registers a factory with AlbumServices; until then NullMapsServices stands in.
// One instance per album document (or one with no document for the controller). Main thread only.
#pragma once

#include <QString>
#include <QVariantList>
#include <functional>

class OVSDocument;

// Options of the reverse-geocoding job, filled by its sheet.
struct ReverseGeocodingArguments
{
    bool bOverwriteNotes = false;
    bool bOnlyForSelected = false;
    int32_t lWriteAddressTo = 0;
    friend bool operator==(const ReverseGeocodingArguments &,
                           const ReverseGeocodingArguments &) = default;
};

class MapsServices
{
public:
    virtual ~MapsServices() = default;

    // Web map of the album window (GMapWebView).
    virtual void webMapReset() = 0;
    virtual void webMapRefresh() = 0;
    virtual void webMapUpdateAllMarkers() = 0;
    virtual void webMapUpdateMarker(int itemID) = 0;
    virtual bool webMapSetDragZoomMode(bool on) = 0;
    virtual void webMapSaveSettings() = 0;

    // Drawn map (OVSMapView).
    virtual void mapShowRecommendedBound() = 0; // setVisibleBoundInGPS of getRecommendBoundInGPS
    virtual void mapFindCurrentItem() = 0;
    virtual void mapRedraw() = 0;
    virtual void mapSelectNormal() = 0;
    virtual void mapSelectNASA() = 0;
    virtual void mapSetupNormal() = 0;

    // Geotag pane (GeoTaggedPanel).
    virtual void geoTagResetPosition() = 0;
    virtual void geoTagRefresh(double longitude, double latitude, double heading) = 0;
    virtual void geoTagRefreshWiki() = 0;

    // GPS panel and its lists (GPSPanel, GPSWaypointProcessor, GPSTrackProcessor).
    virtual void gpsLoadPlistFiles() = 0;
    // Writes waypoints.plist and tracks.plist and the time-zone keys into the Head; the
    // document then writes studio.plist. False when a file could not be written.
    virtual bool gpsSavePlistFiles() = 0;
    virtual int gpsExportTracksToGPXFile(const QString &path) = 0;
    virtual int gpsExportTracksToGPXFileShortVersion(const QString &path) = 0;
    virtual QVariantList gpsWaypoints() = 0;
    virtual QVariantList gpsTrackPoints() = 0;
    // Hours east of UTC of the album's GPS logs time zone (the camera's clock zone).
    virtual double gpsLogsTimeZoneHours() = 0;
    virtual void gpsShowLogs() = 0;
    virtual void gpsShowWizard() = 0;
    virtual void gpsCloseWindows() = 0; // the logs and wizard windows, when an album closes

    // Map locator: initWindow, then the document's stepped modal run.
    virtual void mapLocatorRun() = 0;

    // Reverse-geocoding options sheet; the end handler gets 0 on Continue (the options are
    // then in the document) or 1 on Cancel.
    virtual void reverseGeocodingRunSheet(std::function<void(int returnCode)> end) = 0;

    // The application's one GPS logger setup window (controller-level instance).
    virtual void gpsSetupShow() = 0;
};

// Stands in until the subsystem exists: the calls that show a window say so with an alert;
// the others do nothing.
class NullMapsServices : public MapsServices
{
public:
    explicit NullMapsServices(OVSDocument *document) : document(document) {}

    void webMapReset() override {}
    void webMapRefresh() override {}
    void webMapUpdateAllMarkers() override {}
    void webMapUpdateMarker(int) override {}
    bool webMapSetDragZoomMode(bool) override { return false; }
    void webMapSaveSettings() override {}
    void mapShowRecommendedBound() override {}
    void mapFindCurrentItem() override {}
    void mapRedraw() override {}
    void mapSelectNormal() override {}
    void mapSelectNASA() override {}
    void mapSetupNormal() override;
    void geoTagResetPosition() override {}
    void geoTagRefresh(double, double, double) override {}
    void geoTagRefreshWiki() override {}
    void gpsLoadPlistFiles() override {}
    bool gpsSavePlistFiles() override { return true; }
    int gpsExportTracksToGPXFile(const QString &) override { return 1; }
    int gpsExportTracksToGPXFileShortVersion(const QString &) override { return 1; }
    QVariantList gpsWaypoints() override { return {}; }
    QVariantList gpsTrackPoints() override { return {}; }
    double gpsLogsTimeZoneHours() override { return 0; }
    void gpsShowLogs() override;
    void gpsShowWizard() override;
    void gpsCloseWindows() override {}
    void mapLocatorRun() override;
    void reverseGeocodingRunSheet(std::function<void(int)> end) override;
    void gpsSetupShow() override;

private:
    OVSDocument *document;
};
