// The logs time zone: the zone the camera's clock ran in, one of 82 choices (41 zones from the
// zone table, each standard or daylight), its offset in hours, the default chosen from the
// computer's current offset, and its two Head keys. Value type; safe on any thread.
#pragma once

#include "store/ZoneTable.h"

#include <QString>
#include <QStringList>
#include <optional>

class DataListHandle;

class LogsTimeZone
{
public:
    static constexpr int kZoneCount = ZoneTable::kZoneCount;
    static constexpr int kChoiceCount = ZoneTable::kChoiceCount;
    static constexpr int kDefaultZoneIndex = 15;
    static constexpr int kDefaultChoice = kDefaultZoneIndex * 2;

    // Offset in hours of choice i (0-81): "HoursFromGMT%d" of zone i / 2 + 1, plus 1 for an
    // odd (daylight) choice.
    static double offsetHoursOfChoice(int choice);
    static double offsetHoursOfZone(int zoneIndex);
    // "TimeZone%d" of the zone, with " (Daylight)" for a daylight choice.
    static QString titleOfChoice(int choice);
    static QStringList titles();

    // The last zone whose offset equals the given one exactly; 15 when none does.
    static int zoneIndexForOffsetSeconds(int offsetSeconds);
    // The choice that the Head keys _GPS.TimeZone and _GPS.TimeZoneDaylight give; an empty
    // zone key picks the zone of the computer's current offset from GMT.
    static int choiceFromHead(const QString &zoneKey, const QString &daylightKey,
                              int localOffsetSeconds);
    static int choiceFromHead(const DataListHandle &dataList);
    static void storeChoiceInHead(int choice, DataListHandle &dataList);
};
