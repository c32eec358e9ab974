/*
 * Converts the logs time zone between a choice number, an offset in hours and the two texts kept
 * in the Head. A choice is twice the zone index, plus 1 for daylight, and an out-of-range choice
 * becomes the default before the zone table is asked. The computer's offset matters only while no
 * zone is stored.
 */
#include "geo/gps/LogsTimeZone.h"

#include "store/DataListHandle.h"
#include "store/ZoneTable.h"

#include <QDateTime>

namespace {

const QString kZoneKey = QStringLiteral("_GPS.TimeZone");
const QString kDaylightKey = QStringLiteral("_GPS.TimeZoneDaylight");

int clampedChoice(int choice)
{
    return choice >= 0 && choice < LogsTimeZone::kChoiceCount ? choice
                                                              : LogsTimeZone::kDefaultChoice;
}

} // namespace

double LogsTimeZone::offsetHoursOfZone(int zoneIndex)
{
    return ZoneTable::offsetHoursOfZone(zoneIndex);
}

double LogsTimeZone::offsetHoursOfChoice(int choice)
{
    return ZoneTable::offsetHoursOfChoice(clampedChoice(choice));
}

QString LogsTimeZone::titleOfChoice(int choice)
{
    return ZoneTable::titleOfChoice(clampedChoice(choice));
}

QStringList LogsTimeZone::titles()
{
    return ZoneTable::titles();
}

int LogsTimeZone::zoneIndexForOffsetSeconds(int offsetSeconds)
{
    int found = kDefaultZoneIndex;
    // The loop has no early exit: stopping at the first match would pick another zone wherever
    // several share an offset. Half hours compare exactly, as 5.5 * 3600 is 19800.
    for (int zone = 0; zone < kZoneCount; ++zone)
        if (offsetHoursOfZone(zone) * 3600 == double(offsetSeconds))
            found = zone;
    return found;
}

int LogsTimeZone::choiceFromHead(const QString &zoneKey, const QString &daylightKey,
                                 int localOffsetSeconds)
{
    int zone = kDefaultZoneIndex;
    if (zoneKey.isEmpty()) {
        zone = zoneIndexForOffsetSeconds(localOffsetSeconds);
    } else {
        zone = DataListHandle::leadingInteger(zoneKey);
        if (zone < 0 || zone >= kZoneCount)
            zone = kDefaultZoneIndex;
    }
    // Zone 15 with daylight text "1" gives 31; with other text, or none, it gives 30.
    return zone * 2 + (daylightKey == QLatin1String("1") ? 1 : 0);
}

int LogsTimeZone::choiceFromHead(const DataListHandle &dataList)
{
    return choiceFromHead(dataList.getHead(kZoneKey), dataList.getHead(kDaylightKey),
                          QDateTime::currentDateTime().offsetFromUtc());
}

void LogsTimeZone::storeChoiceInHead(int choice, DataListHandle &dataList)
{
    choice = clampedChoice(choice);
    dataList.setHeadToValue(kZoneKey, QString::number(choice / 2));
    dataList.setHeadToValue(kDaylightKey, QString::number(choice % 2));
}
