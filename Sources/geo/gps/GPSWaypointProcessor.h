// The album's waypoint list and its GPX reader: `wpt` elements become waypoint records that
// are appended to the list. Owned by the album's GPS panel model. One thread at a time: the
// main thread, or a job while the album is busy.
#pragma once

#include "GPSRecords.h"

#include <QIODevice>
#include <QString>
#include <functional>

class GPSWaypointProcessor
{
public:
    // A copy of the list (records are values; the copy shares their storage).
    GPSWaypointList waypoints() const { return _waypoints; }
    const GPSWaypointList &list() const { return _waypoints; }
    // Replaces the list (a missing list gives an empty one) without counting as a change.
    void loadPlistFile(std::optional<GPSWaypointList> waypoints);
    // Replaces the list as an edit of the user.
    void setWaypoints(GPSWaypointList waypoints);
    // Grows on every change of the list after loadPlistFile.
    int changeCount() const { return _changeCount; }

    // Appends the file's waypoints. 0 when the whole file was read; -1 when it could not be
    // opened or is not well-formed XML (error then says why), in which case the waypoint
    // being read at the fault is dropped and the ones before it are kept.
    int parseXMLFile(const QString &path, QString *error = nullptr);
    int parseXML(QIODevice &device, QString *error = nullptr);

    // Called after every parse and edit: the table refreshes, the album is marked as changed.
    void setChangedHandler(std::function<void()> handler) { changed = std::move(handler); }

private:
    void listChanged();

    GPSWaypointList _waypoints;
    int _changeCount = 0;
    std::function<void()> changed;
};
