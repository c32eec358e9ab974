// The table of 41 time zones that the strings table holds ("TimeZone%d" titles and
// "HoursFromGMT%d" offsets in hours), in 82 choices: each zone's standard time, then its
// daylight-saving time (one hour more). Shared by the GPS logs time zone and the time shift.
// Free functions; safe on any thread.
#pragma once

#include <QString>
#include <QStringList>

namespace ZoneTable {

inline constexpr int kZoneCount = 41;
inline constexpr int kChoiceCount = 82;

// The offset from GMT in hours of the zone (0-40), fractions allowed.
double offsetHoursOfZone(int zoneIndex);
// Choice i (0-81): zone i / 2, plus 1 hour for an odd (daylight) choice; 0 outside the table.
double offsetHoursOfChoice(int choice);
// The zone's title, followed by " (Daylight)" for a daylight choice.
QString titleOfChoice(int choice);
QStringList titles();

} // namespace ZoneTable
