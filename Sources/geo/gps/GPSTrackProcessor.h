// The album's track list and its GPX reader: `trk` and `trkpt` elements become track records
// that are appended to the list, a track being cut in two wherever two successive points lie
// K kilometres or M minutes apart or more. Owned by the album's GPS panel model. One thread
// at a time: the main thread, or a job while the album is busy.
#pragma once

#include "geo/gps/GPSListHolder.h"
#include "geo/gps/GPSRecords.h"

#include <QIODevice>
#include <QString>
#include <QVariantMap>

class GPSTrackProcessor : public GPSListHolder<GPSTrackList>
{
public:
    static constexpr int kDefaultSplitKilometers = 100;
    static constexpr int kDefaultSplitMinutes = 60;

    // A copy of the list of tracks (records are values; the copy shares their storage).
    GPSTrackList trackPoints() const { return _list; }
    void setTracks(GPSTrackList tracks) { setList(std::move(tracks)); }

    // The integer values of "GPS.SplitTrackAboveKilometers" and "GPS.SplitTrackAboveMinutes".
    void setSplitTrackParameters(const QVariantMap &settings);
    void setSplitTrackParameters(int kilometers, int minutes);
    int splitTrackAboveKilometers() const { return _lSplitTrackAboveKilometers; }
    int splitTrackAboveMinutes() const { return _lSplitTrackAboveMinutes; }

    // Appends the file's tracks. 0 when the whole file was read; -1 when it could not be
    // opened or is not well-formed XML (error then says why): the track being read at the
    // fault, with the parts already split from it, is dropped; whole tracks before it stay.
    int parseXMLFile(const QString &path, QString *error = nullptr);
    int parseXML(QIODevice &device, QString *error = nullptr);
    int parseXMLData(const QByteArray &document, QString *error = nullptr);

    // The logs time zone offset in hours that the point table shows times in.
    void setTrackDataSourceTimeZone(double hours) { _timeZoneHours = hours; }
    double trackDataSourceTimeZone() const { return _timeZoneHours; }

private:
    int _lSplitTrackAboveKilometers = 0;
    int _lSplitTrackAboveMinutes = 0;
    double _timeZoneHours = 0;
};
