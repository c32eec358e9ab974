/*
 * Converts between view points and degrees with one rule: an offset in points times the scale is
 * an offset in degrees. The functions share no state, and refusals come back as an empty optional
 * or an empty text.
 */
#include "geo/map/MapInteraction.h"

#include <cmath>

namespace MapInteraction {

bool isClick(double x1, double y1, double x2, double y2)
{
    return std::abs(x2 - x1) < kClickTolerance && std::abs(y2 - y1) < kClickTolerance;
}

std::optional<double> zoomedScale(double scale, double factor)
{
    const double zoomed = scale * factor;
    // NaN would pass both comparisons, so it needs the finite test.
    if (!std::isfinite(zoomed) || zoomed < kMinimumScale || zoomed > kMaximumScale)
        return std::nullopt;
    return zoomed;
}

GPSPoint centreKeeping(double lon, double lat, double x, double y, double scale, MapSize frame)
{
    // With a width of 400, x = 300, longitude 10 and scale 0.01, the centre becomes 10 - 0.01 *
    // 100 = 9.
    return {float(lon - scale * (x - frame.width / 2)),
            float(lat - scale * (y - frame.height / 2))};
}

std::optional<int> hitPhoto(const QList<MapItem> &items, double lon, double lat, double scale)
{
    const double reach = 3 * scale;
    for (const MapItem &item : items)
        if (lon - reach < item.lon && item.lon < lon + reach && lat - reach < item.lat &&
            item.lat < lat + reach)
            return item.id;
    return std::nullopt;
}

QList<double> draggedBounds(double lon1, double lat1, double lon2, double lat2)
{
    return {std::min(lon1, lon2), std::min(lat1, lat2), std::max(lon1, lon2), std::max(lat1, lat2)};
}

QString sizeLabel(const MapGeometry &geometry, MapSize frame)
{
    const double wd = frame.width * geometry._scale, hd = frame.height * geometry._scale;
    const double cx = geometry._central.x, cy = geometry._central.y;
    if (cx - wd / 2 < -180 || cx + wd / 2 > 180 || cy - hd / 2 < -90 || cy + hd / 2 > 90)
        return {};
    double widthKm = MapGeometry::getDistanceFromGPSPointAToGPSPointB(
        {float(cx - wd / 2), float(cy)}, {float(cx + wd / 2), float(cy)});
    // Past 180 degrees the shorter way between the edges runs outside the view, so the width is
    // the full circle less that distance.
    if (wd > 180)
        widthKm = 40023.89040673396 - widthKm;
    const double heightKm = MapGeometry::getDistanceFromGPSPointAToGPSPointB(
        {float(cx), float(cy - hd / 2)}, {float(cx), float(cy + hd / 2)});
    // One small side gives every number a decimal, miles included: 250 by 80 km reads 250.0 and
    // 80.0.
    const int decimals = widthKm < 100 || heightKm < 100 ? 1 : 0;
    const auto number = [decimals](double value) { return QString::number(value, 'f', decimals); };
    constexpr double kMilesPerKm = 0.62137;
    return number(widthKm) + QStringLiteral(" x\r") + number(heightKm) + QStringLiteral(" km\r\r") +
           number(widthKm * kMilesPerKm) + QStringLiteral(" x\r") + number(heightKm * kMilesPerKm) +
           QStringLiteral(" mi");
}

} // namespace MapInteraction
