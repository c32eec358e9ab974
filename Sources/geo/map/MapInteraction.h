// What the drawn map's mouse tools and labels decide, as plain functions in the map's own
// coordinates (origin bottom left, y up): when a press and release are a click, the scale
// limits of the zoom tools, where the centre goes so the released point stays under the
// pointer, the photo a click hits, the dragged rectangle, and the size label's text. Free
// functions without state; safe on any thread.
#pragma once

#include "geo/gps/MapGeometry.h"

#include <QList>
#include <QString>
#include <optional>

// A located item as the map draws it.
struct MapItem
{
    int id = 0;
    double lon = 0, lat = 0;
};

namespace MapInteraction {

// A press and release less than this many points apart on both axes are a click: a jitter of
// the hand does not make a drag that fits a one-point box.
inline constexpr double kClickTolerance = 3.0;
bool isClick(double x1, double y1, double x2, double y2);

// The scales the zoom tools reach, in degrees per point.
inline constexpr double kMinimumScale = 1e-6;
inline constexpr double kMaximumScale = 10.0;
// The scale times factor, or none when that leaves the limits (the tool then beeps).
std::optional<double> zoomedScale(double scale, double factor);

// The centre that keeps the geographic point (lon, lat) under the view point (x, y).
GPSPoint centreKeeping(double lon, double lat, double x, double y, double scale, MapSize frame);

// The lowest ID strictly within three points of (lon, lat); items come in ID order.
std::optional<int> hitPhoto(const QList<MapItem> &items, double lon, double lat, double scale);

// [west, south, east, north] of the dragged rectangle.
QList<double> draggedBounds(double lon1, double lat1, double lon2, double lat2);

// The size of the visible area: "W x\rH km\r\rW x\rH mi"; empty when the area leaves the
// world on any side.
QString sizeLabel(const MapGeometry &geometry, MapSize frame);

} // namespace MapInteraction
