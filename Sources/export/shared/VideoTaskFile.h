// The video task file video/video_encoder.plist of an export package: the clips clipwright
// is to trim and convert, one entry each. Clips whose names differ only in their extension
// (trip.mov, trip.avi) get distinct destination names (trip.m4v, trip-2.m4v). Also the
// album's video export type as the exporter and the sheets read it. Safe on any thread.
#pragma once

#include <QList>
#include <QSet>
#include <QString>

class DataListHandle;

// `_Exporter.VideoExport`: empty or 3 'M4VP', 1 'M4VH', 2 'M4V ', anything else 0; always 0
// when the album holds no video item.
int getVideoExportType(const DataListHandle &album);
QString getVideoExportTypeString(const DataListHandle &album);
QString VideoExportTypeString(int type); // the four characters of a code, "" for 0

class VideoTaskFile
{
public:
    static constexpr const char *kFileName = "video_encoder.plist";

    struct Entry
    {
        QString sourceFile;      // absolute path of the album's clip
        QString destinationFile; // name inside the video folder
        double beginningTime = 0;
        double endTime = 0;
        QString encoding;
    };

    // The clip's name with the extension "m4v", made distinct from the names taken so far.
    QString claimDestinationName(const QString &videoFile);
    void add(const Entry &entry) { entries.append(entry); }
    bool isEmpty() const { return entries.isEmpty(); }
    const QList<Entry> &list() const { return entries; }

    // The album package the clips lie in: clipwright opens each beneath it, no link followed.
    void setPackage(const QString &path) { package = path; }
    // Writes the task file (Head Format, Version, AlbumPackage when set and, with mergeAll,
    // MergeAll "1").
    bool save(const QString &path, bool mergeAll, QString *error = nullptr) const;

    // The destination names a task file lists; empty when it cannot be read.
    static QStringList destinationNames(const QString &path);

private:
    QString package;
    QList<Entry> entries;
    QSet<QString> taken;
};
