/*
 * Loads and saves the album's waypoint and track lists, and hands them to the GPX writer for
 * export. Loading sets both lists, notes for each file whether it was there but could not be read,
 * and takes the change count of each list. Saving compares the current counts with those, so it
 * depends on the state left by the last load. Both lists go through the same save routine, which
 * collects its outcome in one result.
 */
#include "geo/gps/GPSPanelModel.h"

#include "geo/gps/GPXWriter.h"
#include "platform/InputLimits.h"
#include "platform/PropertyList.h"
#include "store/DataListHandle.h"
#include "store/PackagePaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

void GPSPanelModel::selectTimeZoneAtIndex(int choice)
{
    // An index outside the known choices is ignored and the earlier choice stays.
    if (choice >= 0 && choice < LogsTimeZone::kChoiceCount)
        _timeZoneChoice = choice;
}

QString GPSPanelModel::waypointFilePath(const QString &albumPath)
{
    return albumPath + QStringLiteral("/studio.data/waypoints.plist");
}

QString GPSPanelModel::trackFilePath(const QString &albumPath)
{
    return albumPath + QStringLiteral("/studio.data/tracks.plist");
}

std::optional<PlistValue> GPSPanelModel::loadContentFromFile(const QString &path)
{
    return PropertyList::readFile(path, nullptr, {InputLimits::kAlbumList});
}

int GPSPanelModel::saveContentToFile(const PlistValue &content, const QString &path)
{
    // A link standing for a list is replaced, never written through.
    if (!PackagePaths::removeLinkBeforeWriting(path))
        return 1;
    return PropertyList::writeFile(path, content) ? 0 : 1;
}

bool GPSPanelModel::loadGPSPlistFiles(const QString &albumPath, const DataListHandle &dataList)
{
    // Uses the computer's offset from UTC at this moment, in seconds and with summer time included
    // if it is in force.
    return loadGPSPlistFiles(albumPath, dataList, QDateTime::currentDateTime().offsetFromUtc());
}

bool GPSPanelModel::loadGPSPlistFiles(const QString &albumPath, const DataListHandle &dataList,
                                      int localOffsetSeconds)
{
    bool read = false;
    waypointPathLoaded = waypointFilePath(albumPath);
    trackPathLoaded = trackFilePath(albumPath);
    // The states of an earlier load are cleared, so that loading another album does not carry over
    // its unreadable marks.
    waypointFile = {};
    trackFile = {};

    std::optional<GPSWaypointList> waypoints;
    if (QFileInfo::exists(waypointPathLoaded)) {
        if (const auto content = loadContentFromFile(waypointPathLoaded))
            waypoints = GPSRecords::waypointsFromPlist(*content);
        // Reached only when the file exists, so a file that is simply absent is not marked. Both a
        // failed read and a root that is not an array set the mark, while an empty array counts as
        // read.
        waypointFile.unreadable = !waypoints;
        read = read || waypoints.has_value();
    }
    // Runs without a file too, then with a missing list, so the holder is told of each load.
    _waypoints.loadPlistFile(std::move(waypoints));
    // Taken after the load, so that a later difference comes from a change made since and not from
    // the load itself.
    waypointFile.changeCountAtLoad = _waypoints.changeCount();

    std::optional<GPSTrackList> tracks;
    if (QFileInfo::exists(trackPathLoaded)) {
        if (const auto content = loadContentFromFile(trackPathLoaded))
            tracks = GPSRecords::tracksFromPlist(*content);
        trackFile.unreadable = !tracks;
        read = read || tracks.has_value();
    }
    _tracks.loadPlistFile(std::move(tracks));
    trackFile.changeCountAtLoad = _tracks.changeCount();

    _timeZoneChoice = LogsTimeZone::choiceFromHead(
        dataList.getHead(QStringLiteral("_GPS.TimeZone")),
        dataList.getHead(QStringLiteral("_GPS.TimeZoneDaylight")), localOffsetSeconds);
    // Must follow the choice made from the Head just above, as the hours are derived from it.
    _tracks.setTrackDataSourceTimeZone(selectedTimeZoneHours());
    return read;
}

QStringList GPSPanelModel::loadFailures() const
{
    QStringList failures;
    if (waypointFile.unreadable)
        failures.append(waypointPathLoaded);
    if (trackFile.unreadable)
        failures.append(trackPathLoaded);
    return failures;
}

bool GPSPanelModel::saveList(const QString &path, bool isEmpty, const PlistValue *content,
                             FileState &state, int changeCount, SaveResult &result)
{
    // The unreadable mark belongs to the loaded path. When the lists are saved to another album
    // folder, the mark says nothing about the file there, and the save goes on as usual.
    const bool samePath = path == waypointPathLoaded || path == trackPathLoaded;
    if (state.unreadable && samePath) {
        // An equal count means the list was not touched since the load, so writing it would
        // replace the unread content with nothing the user entered. This counts as success and is
        // reported in keptUnread.
        if (changeCount == state.changeCountAtLoad) {
            result.keptUnread.append(path);
            return true;
        }
        // The user changed the list: the new one is saved, the unread file is kept beside it.
        const QString aside = path + QStringLiteral(".unreadable");
        // QFile::rename does not overwrite an existing file, so an older copy set aside has to go
        // first. Only the latest unread file is kept.
        QFile::remove(aside);
        if (!QFile::rename(path, aside)) {
            result.failures.append(path);
            return false;
        }
        // From here on the path is free, and later saves treat it like one that was read.
        state.unreadable = false;
    }
    // An empty list is stored as the absence of its file, which loading accepts without a failure.
    // With no file to remove, nothing is reported as written.
    if (isEmpty) {
        if (QFileInfo::exists(path)) {
            if (!QFile::remove(path)) {
                result.failures.append(path);
                return false;
            }
            result.wroteOrRemoved = true;
        }
        return true;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (saveContentToFile(*content, path) != 0) {
        result.failures.append(path);
        return false;
    }
    result.wroteOrRemoved = true;
    return true;
}

GPSPanelModel::SaveResult GPSPanelModel::saveGPSPlistFiles(const QString &albumPath,
                                                           DataListHandle &dataList)
{
    SaveResult result;
    const QString waypointPath = waypointFilePath(albumPath);
    const QString trackPath = trackFilePath(albumPath);
    const GPSWaypointList &waypoints = _waypoints.list();
    const GPSTrackList &tracks = _tracks.list();
    // For an empty list the content is a mere placeholder, since saveList returns before it would
    // use it.
    const PlistValue waypointContent =
        waypoints.isEmpty() ? PlistValue() : GPSRecords::toPlist(waypoints);
    const PlistValue trackContent = tracks.isEmpty() ? PlistValue() : GPSRecords::toPlist(tracks);
    // The return value is not needed, because failures are gathered in the result. The track list
    // is saved even when the waypoints failed.
    saveList(waypointPath, waypoints.isEmpty(), &waypointContent, waypointFile,
             _waypoints.changeCount(), result);
    saveList(trackPath, tracks.isEmpty(), &trackContent, trackFile, _tracks.changeCount(), result);
    LogsTimeZone::storeChoiceInHead(_timeZoneChoice, dataList);
    return result;
}

int GPSPanelModel::exportWaypointsToGPXFile(const QString &path) const
{
    return GPXWriter::exportWaypointsToGPXFile(_waypoints.list(), path);
}

int GPSPanelModel::exportTracksToGPXFile(const QString &path) const
{
    return GPXWriter::exportTracksToGPXFile(_tracks.list(), path);
}

int GPSPanelModel::exportTracksToGPXFileShortVersion(const QString &path) const
{
    return GPXWriter::exportTracksToGPXFileShortVersion(_tracks.list(), path);
}
