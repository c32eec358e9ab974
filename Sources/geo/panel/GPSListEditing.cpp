/*
 * Converts between typed or stored GPS text and the values the lists hold, and works out what a
 * list shows after an edit. A new waypoint passes through the number parser field by field and is
 * built only when all three numbers pass. Nothing is kept between calls.
 */
#include "geo/panel/GPSListEditing.h"

#include "geo/gps/GPSValues.h"
#include "platform/Resources.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <cmath>

namespace GPSListEditing {

std::optional<double> parseCoordinateField(const QString &text, double limit)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0.0;
    // The C locale reads a comma as a thousands mark, so "12,5" must become "12.5" first.
    // "1,234.5" turns into "1.234.5" and is refused.
    trimmed.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    // The finite test is needed because a NaN compares false with the limit and would slip
    // through.
    if (!ok || !std::isfinite(value) || std::fabs(value) > limit)
        return std::nullopt;
    return value;
}

QString fieldTextOfNumber(double value)
{
    return QLocale::c().toString(value, 'g', 12);
}

std::optional<GPSWaypoint> waypointFromFields(const QString &name, const QString &longitude,
                                              const QString &latitude, const QString &elevation,
                                              QString *badField)
{
    struct Field
    {
        const QString &text;
        double limit;
        const char *key;
        bool oneDecimal;
    };
    // The order matches the indexes of values below, and the first field that fails is the one
    // reported.
    const Field fields[] = {{longitude, kLongitudeLimit, "Longitude", false},
                            {latitude, kLatitudeLimit, "Latitude", false},
                            {elevation, kElevationLimit, "Elevation", true}};
    QString values[3];
    for (int i = 0; i < 3; ++i) {
        const auto number = parseCoordinateField(fields[i].text, fields[i].limit);
        if (!number) {
            if (badField)
                *badField = QLatin1String(fields[i].key);
            return std::nullopt;
        }
        if (fields[i].text.trimmed().isEmpty())
            values[i] = QStringLiteral("0.0");
        else
            values[i] =
                fields[i].oneDecimal ? GPSFormatOneDecimal(*number) : GPSFormatSixDecimals(*number);
    }
    GPSWaypoint waypoint;
    waypoint.NAME = name;
    waypoint.LON = values[0];
    waypoint.LAT = values[1];
    waypoint.ELE = values[2];
    return waypoint;
}

int rowAfterRemoval(int removedRow, int remaining)
{
    if (remaining <= 0)
        return -1;
    // The row above is preferred: removing row 3 selects 2, and removing row 0 keeps 0. The upper
    // bound holds the result inside a shorter list.
    return std::min(std::max(removedRow - 1, 0), remaining - 1);
}

QStringList trackSelectorTitles(const GPSTrackList &tracks)
{
    if (tracks.isEmpty())
        return {LocalizedString(QStringLiteral("NoTrack"))};
    QStringList titles;
    for (const GPSTrack &track : tracks)
        titles.append(track.NAME.value_or(QString()));
    return titles;
}

std::optional<QString> timeFormatWithValue(const std::optional<QString> &time, double hours)
{
    if (!time)
        return std::nullopt;
    const auto seconds = getTimeWithStringTimeZoneHourOffset(*time, hours);
    if (!seconds)
        return *time;
    // The offset is already in the seconds, so formatting in UTC adds no second shift.
    return QDateTime::fromSecsSinceEpoch(*seconds, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace GPSListEditing
