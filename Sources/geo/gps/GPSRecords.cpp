/*
 * Converts waypoints, tracks and points between property lists and records, and one way into
 * variant maps. Reading copies each dictionary, takes out the known string keys and leaves the
 * remainder in the record's other. Writing starts from other and puts the known values on top, so
 * foreign keys survive a load and a save.
 */
#include "geo/gps/GPSRecords.h"

#include <QVariantMap>

namespace {

const QString kNAME = QStringLiteral("NAME");
const QString kLAT = QStringLiteral("LAT");
const QString kLON = QStringLiteral("LON");
const QString kELE = QStringLiteral("ELE");
const QString kCOURSE = QStringLiteral("COURSE");
const QString kTIME = QStringLiteral("TIME");
const QString kTRKPT = QStringLiteral("TRKPT");

// A missing value leaves the dictionary as it is, including an entry that other brought along
// under the same key. For example, a LAT stored as a number stays in other and is written back as
// a number until the record gets a text LAT, which then replaces it.
void put(PlistDict &dict, const QString &key, const std::optional<QString> &value)
{
    if (value)
        dict.setString(key, *value);
}

void put(QVariantMap &map, const QString &key, const std::optional<QString> &value)
{
    if (value)
        map.insert(key, *value);
}

// Takes the known string keys out of a stored record; the rest stays in other.
struct Reader
{
    // A copy, so taking keys out does not alter the property list being read.
    PlistDict other;
    explicit Reader(const PlistDict &dict) : other(dict) {}
    std::optional<QString> take(const QString &key)
    {
        const PlistValue *value = other.find(key);
        // A value of another type is not converted. It stays in other, and the record's field is
        // missing.
        if (!value || !value->isString())
            return std::nullopt;
        // The text is copied before the removal, because value points into the dictionary that
        // loses the key.
        QString text = value->toString();
        other.remove(key);
        return text;
    }
};

PlistDict pointToPlist(const GPSTrackPoint &point)
{
    // The foreign keys go in first, so that a known value wins over an entry of the same name.
    PlistDict dict = point.other;
    put(dict, kLAT, point.LAT);
    put(dict, kLON, point.LON);
    put(dict, kELE, point.ELE);
    put(dict, kCOURSE, point.COURSE);
    put(dict, kTIME, point.TIME);
    return dict;
}

GPSTrackPoint pointFromPlist(const PlistDict &dict)
{
    Reader reader(dict);
    GPSTrackPoint point;
    point.LAT = reader.take(kLAT);
    point.LON = reader.take(kLON);
    point.ELE = reader.take(kELE);
    point.COURSE = reader.take(kCOURSE);
    point.TIME = reader.take(kTIME);
    // Moved only after the last take, when other holds just what no field has claimed.
    point.other = std::move(reader.other);
    return point;
}

} // namespace

namespace GPSRecords {

PlistValue toPlist(const GPSWaypointList &waypoints)
{
    PlistArray array;
    array.reserve(waypoints.size());
    for (const GPSWaypoint &waypoint : waypoints) {
        PlistDict dict = waypoint.other;
        put(dict, kNAME, waypoint.NAME);
        put(dict, kLAT, waypoint.LAT);
        put(dict, kLON, waypoint.LON);
        put(dict, kELE, waypoint.ELE);
        array.append(PlistValue(std::move(dict)));
    }
    return PlistValue(std::move(array));
}

PlistValue toPlist(const GPSTrackList &tracks)
{
    PlistArray array;
    array.reserve(tracks.size());
    for (const GPSTrack &track : tracks) {
        PlistDict dict = track.other;
        put(dict, kNAME, track.NAME);
        PlistArray points;
        points.reserve(track.TRKPT.size());
        for (const GPSTrackPoint &point : track.TRKPT)
            points.append(PlistValue(pointToPlist(point)));
        // Written for a track without points too, as an empty array.
        dict.insert(kTRKPT, PlistValue(std::move(points)));
        array.append(PlistValue(std::move(dict)));
    }
    return PlistValue(std::move(array));
}

std::optional<GPSWaypointList> waypointsFromPlist(const PlistValue &root)
{
    // A wrong root gives a missing result and an empty array an empty list. The panel model relies
    // on this difference to tell an unreadable file from one without waypoints.
    const PlistArray *array = root.array();
    if (!array)
        return std::nullopt;
    GPSWaypointList waypoints;
    waypoints.reserve(array->size());
    for (const PlistValue &entry : *array) {
        // Skipped entries leave no gap: a dictionary, a string and a dictionary give two
        // waypoints, with indexes 0 and 1.
        if (!entry.dict())
            continue;
        Reader reader(*entry.dict());
        GPSWaypoint waypoint;
        waypoint.NAME = reader.take(kNAME);
        waypoint.LAT = reader.take(kLAT);
        waypoint.LON = reader.take(kLON);
        waypoint.ELE = reader.take(kELE);
        waypoint.other = std::move(reader.other);
        waypoints.append(std::move(waypoint));
    }
    return waypoints;
}

std::optional<GPSTrackList> tracksFromPlist(const PlistValue &root)
{
    const PlistArray *array = root.array();
    if (!array)
        return std::nullopt;
    GPSTrackList tracks;
    tracks.reserve(array->size());
    for (const PlistValue &entry : *array) {
        if (!entry.dict())
            continue;
        Reader reader(*entry.dict());
        GPSTrack track;
        track.NAME = reader.take(kNAME);
        // Only an array is taken as points. A TRKPT of another type stays in other, and the track
        // has no points.
        if (const PlistValue *points = reader.other.find(kTRKPT); points && points->array()) {
            track.TRKPT.reserve(points->array()->size());
            for (const PlistValue &point : *points->array())
                if (point.dict())
                    track.TRKPT.append(pointFromPlist(*point.dict()));
            // Removed only after the loop, since points refers to the array inside this
            // dictionary. Without the removal the raw points would be held a second time in other.
            reader.other.remove(kTRKPT);
        }
        track.other = std::move(reader.other);
        tracks.append(std::move(track));
    }
    return tracks;
}

// Only the known fields are handed on. What other holds is left out, so these maps cannot stand in
// for the stored form. A missing value gives no key, not an empty text.
QVariantList toVariantList(const GPSWaypointList &waypoints)
{
    QVariantList list;
    list.reserve(waypoints.size());
    for (const GPSWaypoint &waypoint : waypoints) {
        QVariantMap map;
        put(map, kNAME, waypoint.NAME);
        put(map, kLAT, waypoint.LAT);
        put(map, kLON, waypoint.LON);
        put(map, kELE, waypoint.ELE);
        list.append(map);
    }
    return list;
}

QVariantList toVariantList(const GPSTrackList &tracks)
{
    QVariantList list;
    list.reserve(tracks.size());
    for (const GPSTrack &track : tracks) {
        QVariantMap map;
        put(map, kNAME, track.NAME);
        QVariantList points;
        points.reserve(track.TRKPT.size());
        for (const GPSTrackPoint &point : track.TRKPT) {
            QVariantMap pointMap;
            put(pointMap, kLAT, point.LAT);
            put(pointMap, kLON, point.LON);
            put(pointMap, kELE, point.ELE);
            put(pointMap, kCOURSE, point.COURSE);
            put(pointMap, kTIME, point.TIME);
            points.append(pointMap);
        }
        // Present for each track, with an empty list when it has no points, so a receiver need not
        // test for the key.
        map.insert(kTRKPT, points);
        list.append(map);
    }
    return list;
}

} // namespace GPSRecords
