/*
 * Finds the track point nearest in time to each photo and carries its position over to the album
 * item. The selection functions first flatten the tracks into one point list and choose the photo
 * IDs; a matcher then produces results without touching the album, and applyResults writes them. A
 * result's index refers to the flattened list, so it has meaning only together with that list. The
 * sorted matcher and the scanning one follow the same rules and must be changed together.
 */
#include "geo/gps/GPSMatching.h"

#include "geo/gps/GPSValues.h"
#include "store/DataListHandle.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The item keys under which applyResults stores the values.
const QString kLongitude = QStringLiteral("Longitude");
const QString kLatitude = QStringLiteral("Latitude");
const QString kElevation = QStringLiteral("Elevation");
const QString kHeading = QStringLiteral("Heading");

// Values the point lacks are left out, so applyResults does not write those keys. The index must
// be valid for points.
GPSMatchResult resultForPoint(int itemID, const QList<GPSTrackPoint> &points, qsizetype index,
                              bool setHeading)
{
    const GPSTrackPoint &point = points[index];
    GPSMatchResult result{itemID, index, {}};
    if (point.LON)
        result.values.append({kLongitude, point.LON});
    if (point.LAT)
        result.values.append({kLatitude, point.LAT});
    if (point.ELE)
        result.values.append({kElevation, point.ELE});
    if (setHeading && point.COURSE)
        result.values.append({kHeading, point.COURSE});
    return result;
}

// The tolerance is inclusive: at 60 seconds, a distance of 61 fails. kFarthestSeconds is an
// exclusive cap that holds however large the tolerance is. Expects a distance that is not
// negative.
bool withinTolerance(qint64 distance, int tolerance)
{
    return distance <= tolerance && double(distance) < GPSMatching::kFarthestSeconds;
}

} // namespace

namespace GPSMatching {

// Zero and negative settings mean the default, so a setting of 0 does not ask for exact matches.
int toleranceFromSetting(int seconds)
{
    return seconds > 0 ? seconds : kDefaultToleranceSeconds;
}

// Type 0 takes the selected track, types 1 and 2 join all tracks in list order. A selection out of
// range or an unknown type gives an empty list, and so no matches.
QList<GPSTrackPoint> pointsForMatchType(const GPSTrackList &tracks, int matchType,
                                        int selectedTrack)
{
    QList<GPSTrackPoint> points;
    if (matchType == 0) {
        if (selectedTrack >= 0 && selectedTrack < tracks.size())
            points = tracks[selectedTrack].TRKPT;
    } else if (matchType == 1 || matchType == 2) {
        qsizetype count = 0;
        for (const GPSTrack &track : tracks)
            count += track.TRKPT.size();
        points.reserve(count);
        for (const GPSTrack &track : tracks)
            points.append(track.TRKPT);
    }
    return points;
}

// Types 0 and 1 work on the selection, type 2 on the whole album, where IDs run from 1 to
// itemCount inclusive. An unknown type gives no IDs.
QList<int> photoIDsForMatchType(int matchType, const QList<int> &selectedIDs, int itemCount)
{
    if (matchType == 0 || matchType == 1)
        return selectedIDs;
    QList<int> ids;
    if (matchType == 2)
        for (int id = 1; id <= itemCount; ++id)
            ids.append(id);
    return ids;
}

// Gives exactly one slot per point, empty where there is no time, so that slot i always belongs to
// points[i].
std::vector<std::optional<qint64>> pointTimes(const QList<GPSTrackPoint> &points, double hourOffset)
{
    std::vector<std::optional<qint64>> times;
    times.reserve(points.size());
    for (const GPSTrackPoint &point : points)
        times.push_back(point.TIME ? getTimeWithStringTimeZoneHourOffset(*point.TIME, hourOffset)
                                   : std::nullopt);
    return times;
}

// Sorts the timed points once and then finds each photo's neighbours by binary search, which
// spares a pass over all points per photo.
QList<GPSMatchResult> matchPhotosWithTrackPoints(const QList<GPSMatchPhoto> &photos,
                                                 const QList<GPSTrackPoint> &points,
                                                 const GPSMatchSettings &settings)
{
    const int tolerance = toleranceFromSetting(settings.toleranceSeconds);
    const auto times = pointTimes(points, settings.hourOffset);
    struct Entry
    {
        qint64 time;
        qsizetype index;
        // Equal times are ordered by list position, so the first entry of a run of equal times is
        // the earliest listed.
        bool operator<(const Entry &other) const
        {
            return time != other.time ? time < other.time : index < other.index;
        }
    };
    std::vector<Entry> sorted;
    sorted.reserve(times.size());
    // Points without a time are left out, but index keeps the position in points, which
    // resultForPoint needs.
    for (qsizetype i = 0; i < qsizetype(times.size()); ++i)
        if (times[i])
            sorted.push_back({*times[i], i});
    std::sort(sorted.begin(), sorted.end());
    const auto byTime = [](const Entry &entry, qint64 time) { return entry.time < time; };

    QList<GPSMatchResult> results;
    for (const GPSMatchPhoto &photo : photos) {
        // A photo without a usable capture date gets no result, so its item stays as it is.
        const auto taken = GPSCaptureDateSeconds(photo.captureDate);
        if (!taken || sorted.empty())
            continue;
        const qint64 p = *taken;
        // The first entry after p, and the earliest-listed entry of the latest time up to p.
        auto after = std::upper_bound(sorted.begin(), sorted.end(), p,
                                      [](qint64 time, const Entry &e) { return time < e.time; });
        std::optional<Entry> best;
        qint64 bestDistance = 0;
        // The entry just before after is the last of its equal times, so lower_bound steps back to
        // the first. With times 100 (index 4), 100 (index 7) and 130 (index 2) and a photo at 110,
        // this picks index 4 at distance 10.
        if (after != sorted.begin()) {
            const qint64 time = std::prev(after)->time;
            best = *std::lower_bound(sorted.begin(), after, time, byTime);
            bestDistance = p - time;
        }
        if (after != sorted.end()) {
            const qint64 distance = after->time - p;
            // A tie goes to the point listed first. In the same example a photo at 115 is 15 from
            // both sides, and index 2 beats index 4.
            if (!best || distance < bestDistance ||
                (distance == bestDistance && after->index < best->index)) {
                best = *after;
                bestDistance = distance;
            }
        }
        // Checking the tolerance last is enough: if the nearest point is too far away, so are all
        // the others.
        if (best && withinTolerance(bestDistance, tolerance))
            results.append(resultForPoint(photo.itemID, points, best->index, settings.setHeading));
    }
    return results;
}

// Compares each dated photo with each timed point, without sorting. It chooses the same points as
// matchPhotosWithTrackPoints, at a cost that grows with photos times points.
QList<GPSMatchResult> matchPhotosByScan(const QList<GPSMatchPhoto> &photos,
                                        const QList<GPSTrackPoint> &points,
                                        const GPSMatchSettings &settings)
{
    const int tolerance = toleranceFromSetting(settings.toleranceSeconds);
    const auto times = pointTimes(points, settings.hourOffset);
    QList<GPSMatchResult> results;
    for (const GPSMatchPhoto &photo : photos) {
        const auto taken = GPSCaptureDateSeconds(photo.captureDate);
        if (!taken)
            continue;
        qsizetype found = -1;
        qint64 best = 0;
        for (qsizetype j = 0; j < qsizetype(times.size()); ++j) {
            if (!times[j])
                continue;
            const qint64 distance = std::llabs(*taken - *times[j]);
            // The strict comparison keeps the earliest listed of equally near points; found stays
            // -1 until a point passes the tolerance.
            if (withinTolerance(distance, tolerance) && (found < 0 || distance < best)) {
                found = j;
                best = distance;
            }
        }
        if (found >= 0)
            results.append(resultForPoint(photo.itemID, points, found, settings.setHeading));
    }
    return results;
}

// No times are compared: each listed item gets the waypoint's position and elevation, and no
// heading.
QList<GPSMatchResult> matchPhotosWithWaypoint(const QList<int> &itemIDs,
                                              const GPSWaypoint &waypoint, qsizetype waypointIndex)
{
    QList<GPSMatchResult> results;
    for (int id : itemIDs)
        results.append(
            {id,
             waypointIndex,
             {{kLongitude, waypoint.LON}, {kLatitude, waypoint.LAT}, {kElevation, waypoint.ELE}}});
    return results;
}

// Writes results in order, so a later result for the same item overwrites the keys both carry, and
// its ID is returned twice.
QList<int> applyResults(const QList<GPSMatchResult> &results, DataListHandle &dataList)
{
    QList<int> changed;
    for (const GPSMatchResult &result : results) {
        // A result may name an ID the list does not hold; it is skipped and not reported as
        // changed.
        if (!dataList.getItemByID(result.itemID))
            continue;
        for (const auto &[key, value] : result.values)
            dataList.setItemToValueByID(key, value, result.itemID);
        changed.append(result.itemID);
    }
    return changed;
}

} // namespace GPSMatching
