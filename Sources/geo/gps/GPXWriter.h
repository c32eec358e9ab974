// The three GPX 1.0 texts of an album's GPS data: the waypoint file and the track file that
// the user saves, and the short track file (names and coordinates) of the map page export.
// Every inserted value is escaped for XML; numbers are written with a point in any locale.
// The full files name their maker with the web site of the user default Hosts.WebSite.
// Free functions without state; safe on any thread.
#pragma once

#include "geo/gps/GPSRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace GPXWriter {

QByteArray waypointsText(const GPSWaypointList &waypoints);
// now: the time written before every track (UTC).
QByteArray tracksText(const GPSTrackList &tracks, const QDateTime &now);
QByteArray tracksShortText(const GPSTrackList &tracks);

// 0 when the file was written whole; 1 for an empty path, an empty list or a failed write
// (an existing file then stays as it was).
int exportWaypointsToGPXFile(const GPSWaypointList &waypoints, const QString &path);
int exportTracksToGPXFile(const GPSTrackList &tracks, const QString &path);
int exportTracksToGPXFileShortVersion(const GPSTrackList &tracks, const QString &path);

} // namespace GPXWriter
