// gpxdump FILE: what the album's GPX reader stores of a file, with the splitting settings at
// their defaults. One line per track point, TRACK<TAB>LAT<TAB>LON<TAB>ELE<TAB>TIME, then one
// per waypoint, WPT<TAB>NAME<TAB>LAT<TAB>LON<TAB>ELE; a missing value is empty.
// Exit status 0, or 1 when the file could not be read whole (what was read is still printed).

#include "GPSTrackProcessor.h"
#include "GPSWaypointProcessor.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    QTextStream err(stderr);
    if (arguments.size() != 2) {
        err << "usage: gpxdump FILE\n";
        return 2;
    }
    GPSTrackProcessor tracks;
    tracks.setSplitTrackParameters(GPSTrackProcessor::kDefaultSplitKilometers,
                                   GPSTrackProcessor::kDefaultSplitMinutes);
    GPSWaypointProcessor waypoints;
    QString trackError, waypointError;
    const int trackStatus = tracks.parseXMLFile(arguments[1], &trackError);
    const int waypointStatus = waypoints.parseXMLFile(arguments[1], &waypointError);

    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    const auto text = [](const std::optional<QString> &value) {
        return value ? value->toUtf8() : QByteArray();
    };
    QByteArray buffer;
    for (const GPSTrack &track : tracks.list()) {
        for (const GPSTrackPoint &point : track.TRKPT) {
            buffer += "TRACK\t" + text(point.LAT) + '\t' + text(point.LON) + '\t' +
                      text(point.ELE) + '\t' + text(point.TIME) + '\n';
            if (buffer.size() > (1 << 16)) {
                out.write(buffer);
                buffer.clear();
            }
        }
    }
    for (const GPSWaypoint &waypoint : waypoints.list())
        buffer += "WPT\t" + text(waypoint.NAME) + '\t' + text(waypoint.LAT) + '\t' +
                  text(waypoint.LON) + '\t' + text(waypoint.ELE) + '\n';
    out.write(buffer);
    out.close();
    if (trackStatus != 0 || waypointStatus != 0) {
        err << "gpxdump: " << (trackStatus != 0 ? trackError : waypointError) << '\n';
        return 1;
    }
    return 0;
}
