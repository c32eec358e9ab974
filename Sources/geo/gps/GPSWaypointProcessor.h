// The album's waypoint list and its GPX reader: `wpt` elements become waypoint records that
// are appended to the list. Owned by the album's GPS panel model. One thread at a time: the
// main thread, or a job while the album is busy.
#pragma once

#include "geo/gps/GPSListHolder.h"
#include "geo/gps/GPSRecords.h"

#include <QIODevice>
#include <QString>

class GPSWaypointProcessor : public GPSListHolder<GPSWaypointList>
{
public:
    // A copy of the list (records are values; the copy shares their storage).
    GPSWaypointList waypoints() const { return _list; }
    // Replaces the list as an edit of the user.
    void setWaypoints(GPSWaypointList waypoints) { setList(std::move(waypoints)); }

    // Appends the file's waypoints. 0 when the whole file was read; -1 when it could not be
    // opened or is not well-formed XML (error then says why), in which case the waypoint
    // being read at the fault is dropped and the ones before it are kept.
    int parseXMLFile(const QString &path, QString *error = nullptr);
    int parseXML(QIODevice &device, QString *error = nullptr);
    int parseXMLData(const QByteArray &document, QString *error = nullptr);
};
