// The item values an import takes from a photo's EXIF, IPTC and GPS tags, converted to the
// strings the data list stores. Stateless; safe on any thread.
#pragma once

#include "platform/PackageFile.h"

#include <QMap>
#include <QString>

// Keys: Width, Height, CameraMaker, CameraModel, CaptureDate (EXIF only), Aperture,
// FocalLength, FocusDistance, ShutterSpeed, Flash, ISOSpeed, CPU, Description, Keywords,
// Longitude, Latitude, Elevation, Heading. A value the file does not give is left out.
// *opened tells whether the file could be read as a JPEG at all (see JpegWrapper::OpenFile).
QMap<QString, QString> ReadPhotoItemTags(const FileSource &path, bool *opened = nullptr);

// The EXIF DateTimeOriginal bytes as a data-list date, or "" when they are malformed or zero.
QString CaptureDateFromExif(const char *bytes, unsigned byteCount);

// Text from a picture: UTF-8 when it is valid UTF-8, else Latin-1; up to the first NUL.
QString TextFromPicture(const char *bytes, qsizetype byteCount);

// printf-style "%.Nf" in the C locale whatever the process locale is.
QString FormatFixed(double value, int decimals);
