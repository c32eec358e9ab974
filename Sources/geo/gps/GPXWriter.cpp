/*
 * Builds GPX documents from waypoint and track lists as one string, converts it to UTF-8 and hands
 * the bytes to the file writer. Each export function refuses an empty path or list, then calls the
 * matching text function, which can also be used alone to get the bytes without a file. Entries
 * lacking a latitude or longitude are left out of all three forms. Waypoint numbers are parsed and
 * written again with six decimals, while track points keep their stored texts, escaped.
 */
#include "geo/gps/GPXWriter.h"

#include "geo/gps/GPSValues.h"
#include "platform/ServiceHosts.h"
#include "platform/WholeFile.h"

#include <algorithm>

namespace {

// A missing value becomes an empty text. Apostrophes need no escaping because the attributes
// written here are in double quotes.
QString escaped(const std::optional<QString> &value)
{
    if (!value)
        return {};
    QString text;
    text.reserve(value->size());
    for (const QChar c : *value) {
        switch (c.unicode()) {
        case u'&':
            text += QLatin1String("&amp;");
            break;
        case u'<':
            text += QLatin1String("&lt;");
            break;
        case u'>':
            text += QLatin1String("&gt;");
            break;
        case u'"':
            text += QLatin1String("&quot;");
            break;
        default:
            // Characters XML cannot hold would make the whole file unreadable.
            if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r')
                text += c;
        }
    }
    return text;
}

QString header()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                          "<gpx version=\"1.0\"\r\n"
                          " creator=\"Orvo Studio - %1\"\r\n"
                          " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
                          " xmlns=\"http://www.topografix.com/GPX/1/0\"\r\n"
                          " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 "
                          "http://www.topografix.com/GPX/1/0/gpx.xsd "
                          "http://www.topografix.com/GPX/Private/TopoGrafix/0/2 "
                          "http://www.topografix.com/GPX/Private/TopoGrafix/0/2/"
                          "TopoGrafix.xsd\">\r\n")
        .arg(escaped(ServiceHosts::webSite()));
}

// Writers put out only what a reader can place.
bool hasPosition(const GPSWaypoint &waypoint)
{
    // Tests presence only: a coordinate that is present but not a number passes and is written as
    // 0.000000.
    return waypoint.LAT && waypoint.LON;
}

bool hasPosition(const GPSTrackPoint &point)
{
    return point.LAT && point.LON;
}

int writeWhole(const QString &path, const QByteArray &bytes)
{
    // Turns the writer's success flag into the result code of the exports, 0 for success and 1 for
    // failure.
    return WholeFile::writeFile(path, bytes) ? 0 : 1;
}

} // namespace

namespace GPXWriter {

QByteArray waypointsText(const GPSWaypointList &waypoints)
{
    double minLat = 0, minLon = 0, maxLat = 0, maxLon = 0;
    // The first placed waypoint sets all four limits. Starting from the zeros instead would give a
    // lone waypoint at latitude 47.5 a minlat of 0. With no placed waypoint the bounds stay at
    // zero.
    bool first = true;
    for (const GPSWaypoint &waypoint : waypoints) {
        if (!hasPosition(waypoint))
            continue;
        const double lat = GPSNumberValue(*waypoint.LAT), lon = GPSNumberValue(*waypoint.LON);
        minLat = first ? lat : std::min(minLat, lat);
        maxLat = first ? lat : std::max(maxLat, lat);
        minLon = first ? lon : std::min(minLon, lon);
        maxLon = first ? lon : std::max(maxLon, lon);
        first = false;
    }
    QString text = header();
    text += QStringLiteral("<bounds minlat=\"%1\" minlon=\"%2\" maxlat=\"%3\" maxlon=\"%4\"/>\r\n")
                .arg(GPSFormatSixDecimals(minLat), GPSFormatSixDecimals(minLon),
                     GPSFormatSixDecimals(maxLat), GPSFormatSixDecimals(maxLon));
    text += QStringLiteral("<name>Waypoints.gpx</name>\r\n");
    for (const GPSWaypoint &waypoint : waypoints) {
        // The same filter as in the bounds loop, so the limits describe exactly the waypoints
        // written.
        if (!hasPosition(waypoint))
            continue;
        const QString name = escaped(waypoint.NAME);
        text += QStringLiteral("<wpt lat=\"%1\" lon=\"%2\">\r\n")
                    .arg(GPSFormatSixDecimals(GPSNumberValue(*waypoint.LAT)),
                         GPSFormatSixDecimals(GPSNumberValue(*waypoint.LON)));
        // Unlike in the track form, the element is always written; a missing height becomes
        // 0.000000.
        text += QStringLiteral("<ele>%1</ele>\r\n")
                    .arg(GPSFormatSixDecimals(waypoint.ELE ? GPSNumberValue(*waypoint.ELE) : 0));
        text += QStringLiteral("<name>") + name + QStringLiteral("</name>\r\n");
        text += QStringLiteral("<cmt>") + name + QStringLiteral("</cmt>\r\n");
        text += QStringLiteral("<sym>Waypoint</sym>\r\n</wpt>\r\n");
    }
    text += QStringLiteral("</gpx>");
    // UTF-8 must match the encoding declared in header().
    return text.toUtf8();
}

QByteArray tracksText(const GPSTrackList &tracks, const QDateTime &now)
{
    // The conversion has to come before formatting, as the text ends in a fixed Z: 13:00 at an
    // offset of +1 hour is written as 12:00:00Z. Taking the moment as a parameter makes the output
    // depend on the arguments alone.
    const QString time = now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    QString text = header();
    for (const GPSTrack &track : tracks) {
        text += QStringLiteral("<time>") + time + QStringLiteral("</time>\r\n<trk>\r\n");
        text += QStringLiteral("<name>") + escaped(track.NAME) +
                QStringLiteral("</name>\r\n<trkseg>\r\n");
        // A track whose points all lack a position still appears, with its name and an empty
        // segment.
        for (const GPSTrackPoint &point : track.TRKPT) {
            if (!hasPosition(point))
                continue;
            // The stored text goes out with its own precision: "47.1234567" keeps seven decimals,
            // where a waypoint would be rounded to 47.123457.
            text += QStringLiteral("<trkpt lat=\"") + escaped(point.LAT) +
                    QStringLiteral("\" lon=\"") + escaped(point.LON) + QStringLiteral("\">\r\n");
            // Height, course and time are each written only if present, so a reader can tell a
            // missing value from a zero.
            if (point.ELE)
                text += QStringLiteral("<ele>") + escaped(point.ELE) + QStringLiteral("</ele>");
            if (point.COURSE)
                text += QStringLiteral("<course>") + escaped(point.COURSE) +
                        QStringLiteral("</course>");
            if (point.TIME)
                text += QStringLiteral("<time>") + escaped(point.TIME) + QStringLiteral("</time>");
            text += QStringLiteral("\r\n</trkpt>\r\n");
        }
        text += QStringLiteral("</trkseg>\r\n</trk>\r\n");
    }
    text += QStringLiteral("</gpx>");
    return text.toUtf8();
}

QByteArray tracksShortText(const GPSTrackList &tracks)
{
    // The short form has plain newlines, no namespace or schema attributes and no time, and does
    // not use header().
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                  "<gpx version=\"1.0\">\n");
    for (const GPSTrack &track : tracks) {
        text += QStringLiteral("<trk>\n<name>") + escaped(track.NAME) +
                QStringLiteral("</name>\n<trkseg>\n");
        for (const GPSTrackPoint &point : track.TRKPT) {
            if (!hasPosition(point))
                continue;
            // Only the position is kept, so the point can be a self-closing element; height,
            // course and time are lost in this form.
            text += QStringLiteral("<trkpt lat=\"") + escaped(point.LAT) +
                    QStringLiteral("\" lon=\"") + escaped(point.LON) + QStringLiteral("\" />");
        }
        text += QStringLiteral("\n</trkseg>\n</trk>\n");
    }
    text += QStringLiteral("</gpx>");
    return text.toUtf8();
}

int exportWaypointsToGPXFile(const GPSWaypointList &waypoints, const QString &path)
{
    // Returns before the path is touched, so a file already there stays as it is. A list that has
    // entries but no positions is still written, without any wpt element.
    if (path.isEmpty() || waypoints.isEmpty())
        return 1;
    return writeWhole(path, waypointsText(waypoints));
}

int exportTracksToGPXFile(const GPSTrackList &tracks, const QString &path)
{
    if (path.isEmpty() || tracks.isEmpty())
        return 1;
    // The clock is read once per export, so all tracks of a file carry the same time.
    return writeWhole(path, tracksText(tracks, QDateTime::currentDateTimeUtc()));
}

int exportTracksToGPXFileShortVersion(const GPSTrackList &tracks, const QString &path)
{
    // Same result codes as the full export: 1 for nothing to write or a failed write, 0 otherwise.
    if (path.isEmpty() || tracks.isEmpty())
        return 1;
    return writeWhole(path, tracksShortText(tracks));
}

} // namespace GPXWriter
