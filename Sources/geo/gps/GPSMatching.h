// Geotagging by time, as computations without a window: which photos and points a match
// type takes, the camera-time reading of every point, the nearest point within the tolerance
// for every photo (the earliest in list order on ties), the waypoint placement, and the item
// values that result. Wall-clock times are counted as if in UTC, so the computer's own
// summer-time changes never move a photo. Free functions without state; safe on any thread.
#pragma once

#include "geo/gps/GPSRecords.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class DataListHandle;

struct GPSMatchPhoto
{
    int itemID = 0;
    QString captureDate; // "yyyy-MM-dd HH:mm:ss"
};

// Item values a match sets; a missing value removes the key.
struct GPSMatchResult
{
    int itemID = 0;
    qsizetype pointIndex = -1; // the point or waypoint taken
    QList<std::pair<QString, std::optional<QString>>> values;
    bool operator==(const GPSMatchResult &) const = default;
};

struct GPSMatchSettings
{
    double hourOffset = 0;      // the logs time zone's offset
    int toleranceSeconds = 300; // GPS.LocatePhotoBelowSeconds (0 or less: 300)
    bool setHeading = false;    // GPS.SetPhotoHeadingWithGPS
};

namespace GPSMatching {

inline constexpr int kDefaultToleranceSeconds = 300;
inline constexpr double kFarthestSeconds = 268435455.0;

int toleranceFromSetting(int seconds);

// Match type 0: the points of the track at selectedTrack; 1 and 2: the points of all tracks,
// track after track; any other type: none.
QList<GPSTrackPoint> pointsForMatchType(const GPSTrackList &tracks, int matchType,
                                        int selectedTrack);
// Match types 0 and 1: the selected IDs; 2: 1 to itemCount; any other type: none.
QList<int> photoIDsForMatchType(int matchType, const QList<int> &selectedIDs, int itemCount);

// The camera-time seconds of every point, in point order; missing for a point without a
// valid TIME.
std::vector<std::optional<qint64>> pointTimes(const QList<GPSTrackPoint> &points,
                                              double hourOffset);

// The nearest point for every photo, through a time-sorted index of the points.
QList<GPSMatchResult> matchPhotosWithTrackPoints(const QList<GPSMatchPhoto> &photos,
                                                 const QList<GPSTrackPoint> &points,
                                                 const GPSMatchSettings &settings);
// The same by comparing every photo with every point in list order (the plain rule, for
// checks).
QList<GPSMatchResult> matchPhotosByScan(const QList<GPSMatchPhoto> &photos,
                                        const QList<GPSTrackPoint> &points,
                                        const GPSMatchSettings &settings);

// Every item gets the waypoint's LON, LAT and ELE (a value it lacks removes the item's key).
QList<GPSMatchResult> matchPhotosWithWaypoint(const QList<int> &itemIDs,
                                              const GPSWaypoint &waypoint, qsizetype waypointIndex);

// Writes the results into the data list; the IDs of the items changed.
QList<int> applyResults(const QList<GPSMatchResult> &results, DataListHandle &dataList);

} // namespace GPSMatching
