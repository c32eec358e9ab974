// The rules of a camera download: which files are skipped (RAW, video, taken before a day,
// already in the album) and the capture date a camera file's EXIF block gives. Free functions;
// safe on any thread.
#pragma once

#include "app/package/ItemLoader.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <functional>

struct CameraImportOptions
{
    bool eraseCameraContents = false;
    bool neverDownloadExistingFiles = true;
    bool neverDownloadOlderFiles = false;
    bool neverDownloadRawFiles = false;
    bool neverDownloadVideoFiles = false;
    QString olderThreshold; // "yyyy:MM:dd 00:00:00" of the chosen day
};

enum class CameraSkip { None, Raw, Video, Older, Existing };

// "yyyy:MM:dd 00:00:00": the EXIF text form of the day's first second.
QString CameraOlderThreshold(const QDate &day);

// The RAW, video and date rules first, then the existing-file rule, which looks for the name
// in the album folder the file would go to. captureDate is asked only for the date rule
// (reading it costs a transfer); an empty date never skips.
CameraSkip CameraSkipReason(const QString &name, const std::function<QString()> &captureDate,
                            const CameraImportOptions &options, const AlbumFolders &album);

// The date of capture (tag 0x9003), else of digitising (0x9004), of an EXIF block as a camera
// gives it (an APP1 payload, with or without its "Exif" header, or a JPEG's first bytes), in
// the EXIF text form; "" when there is none.
QString ExifCaptureDate(const QByteArray &exifBlock);
