// The plate-carree geometry of the album's drawn map: centre and scale, the transforms between
// view points and geographic coordinates (origin bottom left, latitude growing upwards), the
// visible area, fitting, the recommended area of the located items, recentring, and the
// great-circle distance. The map view owns one; the distance needs none. Safe on any thread.
#pragma once

#include "store/GPSDistance.h"

#include <QList>
#include <QString>
#include <utility>

class DataListHandle;

// x = west longitude, y = south latitude, width and height in degrees.
struct GPSRect
{
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const GPSRect &) const = default;
};

struct MapSize
{
    double width = 0, height = 0;
};

class MapGeometry
{
public:
    // The smallest span (degrees) of a recommended area and the smallest scale (degrees per
    // point) a fit gives, so that items all at one place still make a usable map.
    static constexpr float kMinimumSpan = 0.01f;
    static constexpr double kMinimumScale = 1e-6;

    explicit MapGeometry(MapSize frame = {800, 400});

    GPSPoint getPointInMap(GPSPoint gps, MapSize frame) const;
    GPSPoint getPointInGPS(GPSPoint view, MapSize frame) const;
    GPSRect getVisibleBoundInGPS(MapSize frame) const;
    void setVisibleBoundInGPS(GPSRect bound, MapSize frame);
    // Recentres on the item when it lies outside the visible area; false when nothing moved.
    bool findCurrentItem(const QString &longitude, const QString &latitude, MapSize frame);
    // The current item by ID (below 1: none).
    bool findCurrentItem(const DataListHandle &dataList, int currentItemID, MapSize frame);

    // The area framing the located items (longitude, latitude texts, in data-list order).
    static GPSRect getRecommendBoundInGPS(const QList<std::pair<QString, QString>> &positions);
    // The same over the items of an album's data list.
    static GPSRect getRecommendBoundInGPS(const DataListHandle &dataList);
    static bool isLocated(const QString &longitude, const QString &latitude);
    // Kilometres on a sphere of radius 6370 km; 0 for equal points.
    static double getDistanceFromGPSPointAToGPSPointB(GPSPoint a, GPSPoint b)
    {
        return GetDistanceFromGPSPointAToGPSPointB(a, b);
    }

    GPSPoint _central;
    double _scale;
};
