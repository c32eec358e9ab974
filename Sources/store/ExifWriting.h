// Metadata work handed to outside programs: a RAW file's capture time from dcraw, and with
// exiftool copying a picture's tags into a JPEG and writing the orientation, note, keywords
// and GPS position into a photo.
// Stateless; each call runs one program and waits for it on the calling thread.
#pragma once

#include "platform/PackageFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The capture time of a RAW file as a data-list date ("%Y-%m-%d %H:%M:%S"), or a null
// string when the RAW identifier gives none.
QString IPGetRawTimestamp(const FileSource &rawPath);
// The date in dcraw's "-i -v" output, or a null string.
QString RawTimestampFromIdentifyOutput(const QByteArray &output);

// The JPEG bytes with the EXIF (GPS included), IPTC and XMP tags of another picture file
// copied in by exiftool; an empty array when exiftool failed. Both programs read the file
// opened by PackageFile, through its descriptor.
QByteArray CopyMetadataIntoJpeg(const QByteArray &jpeg, const FileSource &from);

// Resets the EXIF orientation to 1; false when exiftool failed.
bool DeleteEXIFRotation(const QString &photoPath);

// Writes the note (IPTC caption and EXIF description), the keywords (each followed by ";")
// and, when longitude or latitude is not 0, the GPS position; a heading outside 0..360 is
// left out. False when there was nothing to write or exiftool failed.
bool WriteEXIF(const QString &photoPath, const QString &note, const QString &keywords,
               double longitude, double latitude, double altitude, double heading);
// The exiftool arguments WriteEXIF uses, the path last; empty when there is nothing to write.
QStringList WriteEXIFArguments(const QString &photoPath, const QString &note,
                               const QString &keywords, double longitude, double latitude,
                               double altitude, double heading);
