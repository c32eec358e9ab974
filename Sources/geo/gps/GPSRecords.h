// The records of an album's GPS store: waypoints, tracks and their points, every value a text
// exactly as read or typed, every key possibly missing. Keys the store does not know (from
// another version of the files) travel along untouched. Conversion to and from the property
// lists of waypoints.plist and tracks.plist, and to the variant maps the document hands on.
// Value types; safe on any thread.
#pragma once

#include "platform/PlistValue.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

struct GPSWaypoint
{
    std::optional<QString> NAME, LAT, LON, ELE;
    PlistDict other;
    bool operator==(const GPSWaypoint &) const = default;
};

struct GPSTrackPoint
{
    std::optional<QString> LAT, LON, ELE, COURSE, TIME;
    PlistDict other;
    bool operator==(const GPSTrackPoint &) const = default;
};

struct GPSTrack
{
    std::optional<QString> NAME;
    QList<GPSTrackPoint> TRKPT;
    PlistDict other;
    bool operator==(const GPSTrack &) const = default;
};

using GPSWaypointList = QList<GPSWaypoint>;
using GPSTrackList = QList<GPSTrack>;

namespace GPSRecords {

PlistValue toPlist(const GPSWaypointList &waypoints);
PlistValue toPlist(const GPSTrackList &tracks);
// Missing when the root is not an array; entries that are not dictionaries are skipped and
// values that are not strings are kept as unknown keys.
std::optional<GPSWaypointList> waypointsFromPlist(const PlistValue &root);
std::optional<GPSTrackList> tracksFromPlist(const PlistValue &root);

// One map of strings per record (a track's TRKPT a list of such maps).
QVariantList toVariantList(const GPSWaypointList &waypoints);
QVariantList toVariantList(const GPSTrackList &tracks);

} // namespace GPSRecords
