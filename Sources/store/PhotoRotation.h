// Quarter turns of a photo file in place: lossless where the JPEG's blocks allow it, else a
// re-encode that carries the metadata; the EXIF orientation becomes 1 in the same write, and
// the file is replaced only by a complete new one. Safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace PhotoRotation {

enum class Outcome { Lossless, Reencoded, Failed };

// Sets every EXIF orientation tag (main picture and thumbnail directories) of the stream to 1
// in place; false when there is none.
bool resetExifOrientation(QByteArray &jpeg);

// The stream turned by 90 (anticlockwise) or 270 (clockwise) degrees, orientation reset;
// empty for any other angle or when neither way succeeds. outcome says which way was taken.
QByteArray turnedJpeg(const QByteArray &jpeg, double degrees, Outcome *outcome = nullptr);

// Turns the photo file; on failure the file is left as it was, byte for byte.
Outcome rotatePhotoFile(const QString &path, double degrees);

} // namespace PhotoRotation
