// gpxdump FILE: what the album's GPX reader stores of a file, with the splitting settings at
// their defaults. One line per track point, TRACK<TAB>LAT<TAB>LON<TAB>ELE<TAB>TIME, then one
// per waypoint, WPT<TAB>NAME<TAB>LAT<TAB>LON<TAB>ELE; a missing value is empty.
// Exit status 0, or 1 when the file could not be read whole (what was read is still printed).

#include "geo/gps/GPSTrackProcessor.h"
#include "geo/gps/GPSWaypointProcessor.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <thread>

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
    int trackStatus = 0;
    // The two readers share nothing, so they read the file side by side.
    std::thread trackReader([&] { trackStatus = tracks.parseXMLFile(arguments[1], &trackError); });
    const int waypointStatus = waypoints.parseXMLFile(arguments[1], &waypointError);
    trackReader.join();

    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    QByteArray buffer;
    const auto add = [&buffer](const std::optional<QString> &value, char end) {
        if (value)
            buffer += value->toUtf8();
        buffer += end;
    };
    for (const GPSTrack &track : tracks.list()) {
        for (const GPSTrackPoint &point : track.TRKPT) {
            buffer += "TRACK\t";
            add(point.LAT, '\t');
            add(point.LON, '\t');
            add(point.ELE, '\t');
            add(point.TIME, '\n');
            if (buffer.size() > (1 << 16)) {
                out.write(buffer);
                buffer.resize(0);
            }
        }
    }
    for (const GPSWaypoint &waypoint : waypoints.list()) {
        buffer += "WPT\t";
        add(waypoint.NAME, '\t');
        add(waypoint.LAT, '\t');
        add(waypoint.LON, '\t');
        add(waypoint.ELE, '\n');
    }
    out.write(buffer);
    out.close();
    if (trackStatus != 0 || waypointStatus != 0) {
        err << "gpxdump: " << (trackStatus != 0 ? trackError : waypointError) << '\n';
        return 1;
    }
    return 0;
}
