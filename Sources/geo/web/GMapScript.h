// The album web map's side of its page, as plain functions: the script calls the application
// makes (numbers in the C locale, texts as JSON), the thumbnail address of an item, the links
// the page follows back, the page's address and the zoom read from its state text. Free
// functions without state; safe on any thread.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace GMapScript {

struct Marker
{
    double lon = 0, lat = 0, heading = -1;
    QString url;
    int id = 0;
};

// "file:" address of an item's thumbnail, fully encoded ("#" as %23, "'" as %27).
QString thumbnailURL(const QString &thumbnailPath);

// None when the longitude or latitude is 0 (no marker) or not finite.
std::optional<QString> addImageMarker(const Marker &marker);
QString removeImageMarker(int id);
QString removeAllImageMarkers();
QString panToImageMarker(int id);
// The page counts zoom levels from 0: level 3 gives "map.setZoom(2)".
QString setZoomLevel(int level);
QString showAllMarkers();
QString dragZoom(bool on);
// Every marker again in one call: the zoom, none left, the located ones added, all shown.
QString rebuild(int level, const QList<Marker> &markers);

// A link the page followed: "switch_item_12" -> {Switch, 12}.
struct Link
{
    enum Kind { None, Switch, Show, Open, Locate, DragZoomDone } kind = None;
    int id = 0;
    QList<double> bounds; // DragZoomDone: west, south, east, north
};
Link parseLink(const QString &kind, const QString &name);

// The maker's map page for a position: /maps/?lat=..&lon=.. on the map server.
QUrl showItemURL(const QString &mapServer, double latitude, double longitude);

// The 1-based zoom level of a "locator" state text, 0 when it holds none.
int zoomLevelOfState(const QString &state);

// The address of the page (a file) with its mode and the map's start values.
struct PageValues
{
    QString mode = QStringLiteral("album"); // "album", "locator" or "pointer"
    double lon = 0, lat = 0;
    int level = 2, mapType = 2;
    double heading = -1;
    bool zoomControl = true;
};
QUrl pageURL(const QString &pageFile, const PageValues &values);

// The origin ("https://tile.openstreetmap.org") of a tile address template, empty
// when it names no http or https host.
QString tileOrigin(const QString &tileTemplate);

} // namespace GMapScript
