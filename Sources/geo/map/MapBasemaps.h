// The rules of the drawn map's two basemaps as plain functions: the WMS GetMap templates and
// their filling, the address as it may be logged, the satellite levels and the nearest-level
// snap, the names of the 5-degree satellite cells and where a drawing pass puts them. Free
// functions without state; safe on any thread.
#pragma once

#include "geo/gps/MapGeometry.h"

#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace MapBasemaps {

// The user default holding the WMS template; without it the built-in default is used.
inline constexpr const char *kWMSURLKey = "Map.WMSURL";
QString defaultWMSTemplate();
QString secondWMSTemplate();
// The credit a built-in server asks for beside its pictures, known by the template's host;
// empty for any other server.
QString attributionFor(const QString &urlTemplate);
// Map.WMSURL, or the built-in default when it is unset or empty.
QString templateInUse();

// The template with [lon1] [lat1] [lon2] [lat2] ("%1.6f" of the area's edges) and [width]
// [height] (truncated view size) replaced everywhere.
QString fillWMSTemplate(const QString &urlTemplate, GPSRect area, MapSize frame);
// The address without its query and user name, as the log shows it: a query may carry a key.
QString loggableURL(const QString &url);

// Pixels (points) per degree of the seven satellite levels.
inline constexpr std::array<double, 7> _NASAMAP_PPD = {60, 225, 450, 900, 1800, 3600, 7200};
struct Level
{
    int level = 0;
    double scale = 1.0 / 60;
};
// The level whose points per degree lie nearest to 1 / scale (a tie keeps the lower level).
Level fixScaleForNASAMap(double scale);

// A cell of 5 x 5 degrees named by its whole-degree south-west corner.
struct CellName
{
    int folder = 0; // quadrant 1 north-east, 2 north-west, 3 south-west, 4 south-east
    int column = 0; // 0-35
    int row = 0;    // 0-17
    // "NASAMap/1/03_09.jpg", relative to the resources folder.
    QString relativePath() const;
    // One number per cell, for caches.
    int key() const { return folder * 10000 + column * 100 + row; }
};
// None outside longitude -180 to 175 or latitude -90 to 85.
std::optional<CellName> cellAt(int longitude, int latitude);

// Where one cell goes in a drawing pass: its corner and its rectangle in view points (origin
// bottom left, y up).
struct CellPlacement
{
    int longitude = 0, latitude = 0;
    double x = 0, y = 0, size = 0;
};
// The cells covering the visible area. At level 0 each is 300 points wide from the whole-point
// origin just below the first corner; at other scales they are drawn at 5 / scale points.
QList<CellPlacement> cellsCovering(const MapGeometry &geometry, MapSize frame, bool levelZero);

} // namespace MapBasemaps
