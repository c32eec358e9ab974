// One JPEG picture as a Flash player can show it: checks that it is an 8-bit baseline or
// extended-sequential picture with one or three components, reads its size from the frame
// header, and copies it into a movie without its APPn and COM segments (an EXIF thumbnail
// carries an end-of-image marker of its own that would cut the picture short).
// Streams the file; holds only its header segments. Not thread-safe.
#pragma once

#include "platform/PackageFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

class SWFMovieWriter;

class SWFJpegSource
{
public:
    // False when the file cannot be opened (see PackageFile) or is not a JPEG a player can
    // decode.
    bool open(const FileSource &path);

    int width() const { return _width; }
    int height() const { return _height; }

    // Writes SOI, the kept header segments and the scan data up to EOI.
    bool copyInto(SWFMovieWriter &writer);

private:
    bool readHeaderSegments();

    QFile _file;
    QByteArray _header; // SOI and every kept segment up to and including the SOS header
    int _width = 0;
    int _height = 0;
};
