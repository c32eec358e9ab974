// What the album's GPS panel keeps without its window: the waypoint and track lists, the
// logs time zone choice, and the files waypoints.plist and tracks.plist that store them. A
// file that could not be read is never removed or replaced by a save unless its list was
// changed since (it is then moved aside to "<name>.unreadable" first). Owned by the album's
// maps services. Main thread only (jobs read the lists while the album is busy).
#pragma once

#include "geo/gps/GPSTrackProcessor.h"
#include "geo/gps/GPSWaypointProcessor.h"
#include "geo/gps/LogsTimeZone.h"
#include "platform/PlistValue.h"

#include <QString>
#include <QStringList>
#include <optional>

class DataListHandle;

class GPSPanelModel
{
public:
    GPSWaypointProcessor &waypointProcessor() { return _waypoints; }
    GPSTrackProcessor &trackProcessor() { return _tracks; }
    const GPSWaypointProcessor &waypointProcessor() const { return _waypoints; }
    const GPSTrackProcessor &trackProcessor() const { return _tracks; }

    int indexOfSelectedTimeZone() const { return _timeZoneChoice; }
    void selectTimeZoneAtIndex(int choice);
    double selectedTimeZoneHours() const
    {
        return LogsTimeZone::offsetHoursOfChoice(_timeZoneChoice);
    }

    static QString waypointFilePath(const QString &albumPath);
    static QString trackFilePath(const QString &albumPath);

    // Reads both files when they exist and the time zone from the Head. True when at least
    // one file was read; the files that exist but could not be read are in loadFailures().
    bool loadGPSPlistFiles(const QString &albumPath, const DataListHandle &dataList,
                           int localOffsetSeconds);
    bool loadGPSPlistFiles(const QString &albumPath, const DataListHandle &dataList);
    QStringList loadFailures() const;

    struct SaveResult
    {
        bool wroteOrRemoved = false;
        QStringList failures;   // files that could not be written or removed
        QStringList keptUnread; // unreadable files left as they were
        bool ok() const { return failures.isEmpty(); }
    };
    // Writes or removes both files and stores the time zone choice in the Head; the caller
    // then saves the data list.
    SaveResult saveGPSPlistFiles(const QString &albumPath, DataListHandle &dataList);

    static std::optional<PlistValue> loadContentFromFile(const QString &path);
    // 0 when written whole, 1 when not.
    static int saveContentToFile(const PlistValue &content, const QString &path);

    int exportWaypointsToGPXFile(const QString &path) const;
    int exportTracksToGPXFile(const QString &path) const;
    int exportTracksToGPXFileShortVersion(const QString &path) const;

private:
    struct FileState
    {
        bool unreadable = false; // the file existed but could not be read
        int changeCountAtLoad = 0;
    };
    bool saveList(const QString &path, bool isEmpty, const PlistValue *content, FileState &state,
                  int changeCount, SaveResult &result);

    GPSWaypointProcessor _waypoints;
    GPSTrackProcessor _tracks;
    int _timeZoneChoice = LogsTimeZone::kDefaultChoice;
    FileState waypointFile, trackFile;
    QString waypointPathLoaded, trackPathLoaded;
};
