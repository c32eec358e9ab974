// Quarter turns of a photo file in place: lossless where the JPEG's blocks allow it, else a
// re-encode that carries the metadata; the EXIF orientation becomes 1 in the same write, and
// the file is replaced only by a complete new one. Safe on any thread.
#pragma once

#include "platform/PackageFile.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace PhotoRotation {

enum class Outcome { Lossless, Reencoded, Failed };

// Sets every EXIF orientation tag (main picture and thumbnail directories) of the stream to 1
// in place; false when there is none.
bool resetExifOrientation(QByteArray &jpeg);

// The stream turned by 90 (anticlockwise) or 270 (clockwise) degrees, orientation reset;
// empty for any other angle or when neither way succeeds. outcome says which way was taken;
// eighth, when given, receives the turned picture at 1/8 scale from a lossless turn (see
// ImageCodec::turnJpegLosslessly), null otherwise.
QByteArray turnedJpeg(const QByteArray &jpeg, double degrees, Outcome *outcome = nullptr,
                      QImage *eighth = nullptr);

// The photo file, read through PackageFile, turned as rotatePhotoFile turns it, into turned
// (empty on failure); the file itself is left as it is. refusal and eighth as there.
Outcome turnPhotoFile(const FileSource &photo, double degrees, QByteArray *turned,
                      QString *refusal = nullptr, QImage *eighth = nullptr);

// Writes what turnPhotoFile turned over path whole or not at all, as WholeFile::writeFile does,
// then hands the array back for the next turn while turns are kept.
bool storeTurnedPhoto(const QString &path, QByteArray turned);

// Turns the photo file, read through PackageFile and replaced whole at its path (a link or pipe
// there is replaced, never followed); on failure the file is left as it was, byte for byte.
// refusal, when given, says why a file that was not read was refused ("" otherwise); eighth
// as for turnedJpeg, and null when the file was not replaced.
Outcome rotatePhotoFile(const FileSource &photo, double degrees, QString *refusal = nullptr,
                        QImage *eighth = nullptr);

} // namespace PhotoRotation
