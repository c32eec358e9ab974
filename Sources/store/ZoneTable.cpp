/*
 * Turns zone and choice numbers into offsets and titles by reading numbered entries of the strings
 * table. A choice carries two facts: half of it is the zone, its remainder the daylight flag.
 */
#include "store/ZoneTable.h"

#include "platform/Resources.h"

#include <QLocale>

namespace ZoneTable {

double offsetHoursOfZone(int zoneIndex)
{
    if (zoneIndex < 0 || zoneIndex >= kZoneCount)
        return 0;
    // Table entries count from 1, so zone 0 reads "HoursFromGMT1".
    const QString text =
        LocalizedString(QStringLiteral("HoursFromGMT%1").arg(zoneIndex + 1)).trimmed();
    bool ok = false;
    const double hours = QLocale::c().toDouble(text, &ok);
    return ok ? hours : 0;
}

double offsetHoursOfChoice(int choice)
{
    if (choice < 0 || choice >= kChoiceCount)
        return 0;
    // Choice 7 is zone 3 plus 1 hour; choice 6 is the same zone without it.
    return offsetHoursOfZone(choice / 2) + (choice % 2);
}

QString titleOfChoice(int choice)
{
    if (choice < 0 || choice >= kChoiceCount)
        return QString();
    const QString zone = LocalizedString(QStringLiteral("TimeZone%1").arg(choice / 2 + 1));
    if (choice % 2 == 0)
        return zone;
    return QStringLiteral("%1 (%2)").arg(zone, LocalizedString(QStringLiteral("Daylight")));
}

QStringList titles()
{
    QStringList list;
    for (int choice = 0; choice < kChoiceCount; ++choice)
        list.append(titleOfChoice(choice));
    return list;
}

} // namespace ZoneTable
