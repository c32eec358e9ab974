/*
 * Turns GPS records into rows and text for two read-only Qt tables, one of waypoints and one of
 * track points. A setter swaps in new records inside a model reset; attached views then ask for
 * counts, headers and cell texts. The key list of a table drives its column count, its header
 * titles and the field data() picks, so these stay in step. Both tables share the helpers for
 * headers and absent values.
 */
#include "geo/panel/GPSListDataSources.h"

#include "geo/panel/GPSListEditing.h"
#include "platform/Resources.h"

namespace {

QVariant shown(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

QVariant header(const QStringList &keys, int section, Qt::Orientation orientation, int role)
{
    // Horizontal display text is the sole thing answered; other roles and the row header get an
    // empty variant, which leaves Qt to its defaults.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= keys.size())
        return {};
    return LocalizedString(QStringLiteral("GPSColumn") + keys[section]);
}

} // namespace

GPSWaypointDataSource::GPSWaypointDataSource(QObject *parent) : QAbstractTableModel(parent) {}

const QStringList &GPSWaypointDataSource::columnKeys()
{
    // The order here is the column order on screen. data() compares against these names and ends
    // in the elevation without a test, so a key added here needs a branch of its own there.
    static const QStringList keys{QStringLiteral("ID"), QStringLiteral("NAME"),
                                  QStringLiteral("LAT"), QStringLiteral("LON"),
                                  QStringLiteral("ELE")};
    return keys;
}

void GPSWaypointDataSource::setWaypoints(const GPSWaypointList &waypoints)
{
    // A full reset covers added, removed and edited rows alike. It also clears the selection of an
    // attached view, so a caller that wants a row selected must select it again afterwards.
    beginResetModel();
    _waypoints = waypoints;
    endResetModel();
}

int GPSWaypointDataSource::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and a cell has no rows below it.
    return parent.isValid() ? 0 : int(_waypoints.size());
}

int GPSWaypointDataSource::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columnKeys().size());
}

QVariant GPSWaypointDataSource::data(const QModelIndex &index, int role) const
{
    // An invalid index carries row -1 and stops here too, before the list is read.
    if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= _waypoints.size())
        return {};
    const GPSWaypoint &waypoint = _waypoints[index.row()];
    const QString &key = columnKeys().value(index.column());
    if (key == QLatin1String("ID"))
        return QString::number(index.row() + 1);
    if (key == QLatin1String("NAME"))
        return shown(waypoint.NAME);
    if (key == QLatin1String("LAT"))
        return shown(waypoint.LAT);
    if (key == QLatin1String("LON"))
        return shown(waypoint.LON);
    return shown(waypoint.ELE);
}

QVariant GPSWaypointDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    return header(columnKeys(), section, orientation, role);
}

GPSTrackDataSource::GPSTrackDataSource(QObject *parent) : QAbstractTableModel(parent) {}

const QStringList &GPSTrackDataSource::columnKeys()
{
    // TIME is the key data() reaches without a test, after the others have been ruled out.
    static const QStringList keys{QStringLiteral("ID"),     QStringLiteral("LAT"),
                                  QStringLiteral("LON"),    QStringLiteral("ELE"),
                                  QStringLiteral("COURSE"), QStringLiteral("TIME")};
    return keys;
}

void GPSTrackDataSource::setTrackPoints(const QList<GPSTrackPoint> &points)
{
    beginResetModel();
    _TrackPoints = points;
    endResetModel();
}

void GPSTrackDataSource::setTrackPointsTimeZone(double hours)
{
    // The stored points stay as they are; the reset makes views fetch the texts again with the new
    // offset.
    beginResetModel();
    _dTimeZone = hours;
    endResetModel();
}

int GPSTrackDataSource::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_TrackPoints.size());
}

int GPSTrackDataSource::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columnKeys().size());
}

QVariant GPSTrackDataSource::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= _TrackPoints.size())
        return {};
    const GPSTrackPoint &point = _TrackPoints[index.row()];
    const QString &key = columnKeys().value(index.column());
    if (key == QLatin1String("ID"))
        return QString::number(index.row() + 1);
    if (key == QLatin1String("LAT"))
        return shown(point.LAT);
    if (key == QLatin1String("LON"))
        return shown(point.LON);
    if (key == QLatin1String("ELE"))
        return shown(point.ELE);
    if (key == QLatin1String("COURSE"))
        return shown(point.COURSE);
    // The offset is applied to the stored TIME at each request, so changing the zone repeatedly
    // never adds up shifts.
    return shown(GPSListEditing::timeFormatWithValue(point.TIME, _dTimeZone));
}

QVariant GPSTrackDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    return header(columnKeys(), section, orientation, role);
}
