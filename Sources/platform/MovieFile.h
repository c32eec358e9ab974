// One movie file opened for its facts: duration, size as displayed, container metadata and
// frames at given times. With SoundFile, the only place the FFmpeg libraries are touched.
// A value owned by its caller and used on one thread at a time; any thread may make one.
#pragma once

#include "platform/PackageFile.h"

#include <QImage>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <memory>

class MovieFile
{
public:
    MovieFile();
    ~MovieFile();
    MovieFile(const MovieFile &) = delete;
    MovieFile &operator=(const MovieFile &) = delete;

    // False when the file is not a movie with a video track FFmpeg can decode.
    // The file is opened by PackageFile and FFmpeg reads that descriptor, never the name.
    bool open(const FileSource &path);
    void close();
    bool isOpen() const;

    // Seconds; 0 when unknown.
    double duration() const;
    // The picture size as shown: the sample aspect ratio and the display rotation applied.
    QSize displaySize() const;
    // The display rotation in degrees, clockwise, one of 0, 90, 180, 270.
    int rotation() const;

    // The container's metadata as key and text, in file order (QuickTime "mdta" items keep
    // their full reverse-DNS keys).
    QList<QPair<QString, QString>> metadataItems() const;

    // The frame shown at the time (seconds), scaled and rotated as displayed; a null image
    // when none can be decoded there.
    QImage frameAt(double seconds);

private:
    struct State;
    std::unique_ptr<State> d;
};
