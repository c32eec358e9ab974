// The rules of the waypoint and track list editing, without windows: the fields of a new
// waypoint, the row chosen after a removal, renaming and removing a track, the track pop-up's
// titles, and a point's time as the point table shows it in the logs time zone. Free
// functions without state; safe on any thread.
#pragma once

#include "geo/gps/GPSRecords.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace GPSListEditing {

// A field of the insert window as a number: point or comma as the decimal mark, blanks
// around allowed; missing when it is not a number or lies outside [-limit, limit]. An empty
// field reads as 0.
std::optional<double> parseCoordinateField(const QString &text, double limit);
inline constexpr double kLongitudeLimit = 180;
inline constexpr double kLatitudeLimit = 90;
inline constexpr double kElevationLimit = 100000;

// The waypoint the insert window describes, its numbers written in the C locale ("0.0" for
// an empty field); missing (with the key of the field at fault in badField) when a field is
// not a number in range.
std::optional<GPSWaypoint> waypointFromFields(const QString &name, const QString &longitude,
                                              const QString &latitude, const QString &elevation,
                                              QString *badField = nullptr);
// The texts the insert window starts with: the current item's numbers, or 0.
QString fieldTextOfNumber(double value);

// The row selected after removing row r from a list now holding `remaining` entries; -1 for
// none.
int rowAfterRemoval(int removedRow, int remaining);

// The track pop-up's entry titles: one per track, or the single "NoTrack" entry.
QStringList trackSelectorTitles(const GPSTrackList &tracks);

// The point table's text of a TIME in the logs time zone (hours): the shifted wall-clock
// time "%Y-%m-%d %H:%M:%S", counted in UTC so that the computer's summer time never shifts
// it; a TIME too short or malformed is shown as it stands, a missing one gives nothing.
std::optional<QString> timeFormatWithValue(const std::optional<QString> &time, double hours);

} // namespace GPSListEditing
