// Video items: the poster frame and the facts of a clip (duration, size, and the place, time,
// make and model the camera stored in the movie's metadata). Stateless; any thread (each call
// opens its own movie).
#pragma once

#include "platform/PackageFile.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

class MovieFile;

// Opens the movie; false when it does not open (nothing written). With facts, sets Duration
// (double, seconds), Width and Height (int, as displayed) and the entries of readMetadata.
// With a poster path, writes the frame at the time (at 0 when the time is not before the
// end) as JPEG; a frame that cannot be decoded writes no poster.
bool VPMakePreviewImageAndVideoInfo(const FileSource &moviePath, const QString &posterPath,
                                    double seconds, QVariantMap *facts);

// Latitude, Longitude, Elevation (double), CaptureDate, TimeZone, CameraMaker, CameraModel
// (strings) from the movie's QuickTime metadata; empty when it carries none of them.
QVariantMap readMetadata(const MovieFile &movie);

// "2009-05-27T12:34:56+0800" gives {"2009-05-27 12:34:56", "+0800"}; other forms give {}.
QStringList GetTimeTags(const QString &creationDate);
// The numbers of an ISO 6709 position as text, in order; {} when there are none.
QStringList GetGPSTags(const QString &iso6709);
