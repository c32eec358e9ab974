// The path-level image functions: each turns one picture file into one or two JPEG files
// (rotated, with an effect, cropped, adjusted, converted, scaled into previews and
// thumbnails, scaled and watermarked) or splits a stereo file; a path's kind by its extension
// comes with them (FileKinds.h). Stateless apart from the process-wide settings below; safe on
// any thread, each call uses its own engine. Failures are reported by the error numbers
// below, never shown.
#pragma once

#include "platform/PackageFile.h"
#include "store/FileKinds.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <functional>

enum : int {
    kIPDone = 0,
    kIPReadFailed = 1001,           // reading (decoding) the source picture failed
    kIPWriteFailed = 1002,          // writing the JPEG failed
    kIPSourceRefFailed = 1003,      // the source (or watermark) path cannot name a file, or
                                    // names none that may be read (see PackageFile)
    kIPDestinationRefFailed = 1004, // the destination path cannot name a file
    kIPRawConversionFailed = 1005,  // converting the RAW file failed
    kIPEditFailed = 2001,           // the edit itself failed
    kIPWatermarkReadFailed = 2002,  // the picture was written without its watermark
    kIPWatermarkDrawFailed = 2003,  // drawing the watermark failed; the picture was written
};

// Polled while an outside program runs; true stops it.
using IPCancelPredicate = std::function<bool()>;

// The JPEG quality (0..1023) every save uses; the application sets it once at start-up from
// its preferences (768 until then).
unsigned IPGetPreferredCodecJPEGQuality();
void IPSetPreferredCodecJPEGQuality(unsigned quality);

// The RAW converter: a dcraw-compatible program (default: dcraw beside our programs or on
// PATH) run as "PROGRAM -c -T -w RAWPATH" with the TIFF on its standard output, and how long
// it may run (milliseconds; default two minutes).
void IPSetRawConverter(const QString &program, int timeoutMsecs = 120000);
// The Photoshop converter: an ImageMagick-compatible program (default: convert) run as
// "PROGRAM psd:-[0] -depth 8 tiff:-" with the PSD on its standard input and the TIFF on its
// standard output, and how long it may run.
void IPSetPsdConverter(const QString &program, int timeoutMsecs = 120000);

// Every source (and watermark) is read through PackageFile: a FileSource naming a file of an
// album is opened beneath the package, and one that is refused fails as unreadable.

// Single edits: destination may equal source (an edit in place replaces the file only once
// the new one is complete).
int IPRotateImage(const FileSource &source, const QString &destination, double degrees);
int IPSepiaEffect(const FileSource &source, const QString &destination);
int IPBWEffect(const FileSource &source, const QString &destination);
int IPAutoContrast(const FileSource &source, const QString &destination);
int IPAdjustImage(const FileSource &source, const QString &destination, const uint8_t red[256],
                  const uint8_t green[256], const uint8_t blue[256]);
// rect: x, y, width, height with the origin at the picture's bottom-left corner, y up.
int IPCropImage(const FileSource &source, const QString &destination, const QRectF &rect);

// Any readable picture, or a RAW or PSD file through its converter, to JPEG (1005 when the
// converter fails). The EXIF (GPS included), IPTC and XMP of a TIFF, PNG or PSD source come
// into the JPEG through exiftool; without exiftool the JPEG is written without them.
int IPConvertToJpegImage(const FileSource &source, const QString &destination,
                         const IPCancelPredicate &cancel = {});
// A new TIFF file in the Temporary Files folder, or an empty string. Nothing is left behind
// on failure; the caller removes the TIFF when done.
QString IPConvertRawToTempTiff(const FileSource &rawPath, const IPCancelPredicate &cancel = {});
// The composite picture of a PSD file as TIFF bytes, or an empty array.
QByteArray IPConvertPsdToTiffData(const FileSource &psdPath, const IPCancelPredicate &cancel = {});

// Fits into the box without enlarging, draws the watermark at the flagged places with the
// opacity, then the text when given, and saves.
int IPResizeImageAndAddWatermark(const FileSource &source, const QString &destination, int maxWidth,
                                 int maxHeight, const FileSource &watermark, float opacity,
                                 bool leftTop, bool leftBottom, bool rightTop, bool rightBottom,
                                 bool center, const QString &text = {});

// One read, up to two outputs; the second is scaled from the first. eighth as below. An empty
// destination is skipped; a given destination whose folder is missing fails with 1004.
int IPResizeImage2_Options(const FileSource &source, const QString &firstDestination,
                           const QString &secondDestination, int firstWidth, int firstHeight,
                           int secondWidth, int secondHeight, const QString &firstText,
                           const QString &secondText, bool reduceOnly, bool autoCrop,
                           const QImage &eighth = {});
// The import's call: the preview and the thumbnail of one photo, never enlarged, panoramas
// first cut to their centred 16:9 part. eighth, when given, is the photo already decoded at
// 1/8 scale (see ImageProcess::OfferEighthScale).
int IPResizeImage2_Auto(const FileSource &source, const QString &firstDestination,
                        const QString &secondDestination, int firstWidth, int firstHeight,
                        int secondWidth, int secondHeight, const QImage &eighth = {});
int IPResizeImage(const FileSource &source, const QString &destination, int width, int height);
int IPResizeImage_Auto(const FileSource &source, const QString &destination, int width, int height);
int IPResizeImage_ReduceOnly(const FileSource &source, const QString &destination, int width,
                             int height);
int IPResizeImage_Options(const FileSource &source, const QString &destination, int width,
                          int height, const QString &text, bool reduceOnly, bool autoCrop);

// Splits a stereo (MPO) file into its first and second pictures; either output may be empty.
// 1001 when the file cannot be read or holds no second picture, 1004/1002 for an output.
int IPMakeJpegForStereoImage(const FileSource &stereoPath, const QString &leftPath,
                             const QString &rightPath);

bool IsPanorama(int width, int height);
