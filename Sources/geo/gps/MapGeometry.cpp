/*
 * Maps between degrees and view points with one centre and one scale, in degrees per point, shared
 * by both axes. Fitting an area or recentring on an item changes that state, and the transforms
 * and the visible area read it. The frame size is passed in on each call, so callers must use the
 * same size for results that belong together.
 */
#include "geo/gps/MapGeometry.h"

#include "geo/gps/GPSValues.h"
#include "store/DataListHandle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

MapGeometry::MapGeometry(MapSize frame)
    : _central{0, 0}, _scale(frame.width > 0 ? 360.0 / frame.width : 1.0)
{
}

GPSPoint MapGeometry::getPointInMap(GPSPoint gps, MapSize frame) const
{
    // Half the frame puts the centre in the middle of the view. With centre 0, 0 and scale 0.45,
    // longitude 90 in a frame 800 wide lands at 400 + 200 = 600.
    return {float(frame.width / 2 + (gps.x - _central.x) / _scale),
            float(frame.height / 2 + (gps.y - _central.y) / _scale)};
}

GPSPoint MapGeometry::getPointInGPS(GPSPoint view, MapSize frame) const
{
    return {float(_central.x + (view.x - frame.width / 2) * _scale),
            float(_central.y + (view.y - frame.height / 2) * _scale)};
}

GPSRect MapGeometry::getVisibleBoundInGPS(MapSize frame) const
{
    const GPSPoint origin = getPointInGPS({0, 0}, frame);
    return {origin.x, origin.y, float(frame.width * _scale), float(frame.height * _scale)};
}

void MapGeometry::setVisibleBoundInGPS(GPSRect bound, MapSize frame)
{
    _central = {bound.x + bound.width / 2, bound.y + bound.height / 2};
    double scale = 0;
    if (frame.width > 0)
        scale = double(bound.width) / frame.width;
    // The larger scale wins, so the whole area fits and the other axis shows more than was asked.
    // An area of 36 by 36 degrees in 800 by 400 gives 0.045 and 0.09, so 0.09 is used.
    if (frame.height > 0)
        scale = std::max(scale, double(bound.height) / frame.height);
    _scale = std::isfinite(scale) && scale > kMinimumScale ? scale : kMinimumScale;
}

bool MapGeometry::findCurrentItem(const QString &longitude, const QString &latitude, MapSize frame)
{
    const double lon = GPSNumberValue(longitude), lat = GPSNumberValue(latitude);
    // A coordinate of 0 counts as no position, the same rule as in isLocated and in the
    // recommended area.
    if (lon == 0 || lat == 0)
        return false;
    const GPSRect visible = getVisibleBoundInGPS(frame);
    if (lon >= visible.x && lon <= double(visible.x) + visible.width && lat >= visible.y &&
        lat <= double(visible.y) + visible.height)
        return false;
    _central = {float(lon), float(lat)};
    return true;
}

bool MapGeometry::isLocated(const QString &longitude, const QString &latitude)
{
    return GPSNumberValue(longitude) != 0 && GPSNumberValue(latitude) != 0;
}

GPSRect MapGeometry::getRecommendBoundInGPS(const QList<std::pair<QString, QString>> &positions)
{
    double minLon = 180, maxLon = -180, minLat = 90, maxLat = -90;
    int located = 0;
    for (const auto &[longitude, latitude] : positions) {
        const double lon = GPSNumberValue(longitude), lat = GPSNumberValue(latitude);
        if (lon == 0 || lat == 0)
            continue;
        minLon = std::min(minLon, lon);
        maxLon = std::max(maxLon, lon);
        minLat = std::min(minLat, lat);
        maxLat = std::max(maxLat, lat);
        ++located;
    }
    // A single position spans no area, so one located item gives the whole world, just as none
    // does.
    if (located <= 1)
        return {-180, -90, 360, 180};
    double width = maxLon - minLon, height = maxLat - minLat;
    // Widening applies only when both spans are small, and it keeps the middle in place: two items
    // at one spot get 0.005 degrees on each side.
    if (width < kMinimumSpan && height < kMinimumSpan) {
        minLon -= (kMinimumSpan - width) / 2;
        minLat -= (kMinimumSpan - height) / 2;
        width = height = kMinimumSpan;
    }
    // A margin of a fifth of the span goes on each side, hence the factor 1.4. Longitudes 10 to 20
    // give a west edge of 8 and a width of 14.
    return {float(minLon - 0.2 * width), float(minLat - 0.2 * height), float(1.4 * width),
            float(1.4 * height)};
}

GPSRect MapGeometry::getRecommendBoundInGPS(const DataListHandle &dataList)
{
    QList<std::pair<QString, QString>> positions;
    const int count = dataList.getItemCount();
    positions.reserve(count);
    for (int index = 0; index < count; ++index)
        positions.append({dataList.getItemByIndex(QStringLiteral("Longitude"), index),
                          dataList.getItemByIndex(QStringLiteral("Latitude"), index)});
    return getRecommendBoundInGPS(positions);
}

bool MapGeometry::findCurrentItem(const DataListHandle &dataList, int currentItemID, MapSize frame)
{
    if (currentItemID < 1)
        return false;
    return findCurrentItem(dataList.getItemByID(QStringLiteral("Longitude"), currentItemID),
                           dataList.getItemByID(QStringLiteral("Latitude"), currentItemID), frame);
}
