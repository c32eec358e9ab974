/*
 * Turns a JPEG by a quarter in memory and puts the result in the photo's place. turnedJpeg tries
 * the lossless turn first, falls back to decoding and encoding again, and then has
 * resetExifOrientation patch the orientation tag so that viewers do not turn the picture a second
 * time. rotatePhotoFile joins turnPhotoFile, which reads and turns, to storeTurnedPhoto, which
 * writes; the two can also be called apart, in that order. Both pass their large arrays to
 * ImageCodec::keepBytes when done.
 */
#include "store/PhotoRotation.h"

#include "platform/ImageCodec.h"
#include "platform/WholeFile.h"
#include "store/ImageFileOperations.h"
#include "store/ImageProcess.h"
#include "store/JpegSegments.h"

#include <cmath>
#include <utility>

namespace PhotoRotation {
namespace {

constexpr quint16 kOrientationTag = 0x0112;
constexpr quint16 kShortType = 3;

// A view into a buffer owned by the caller, with offsets counted from the start of the TIFF
// structure. read and writeShort check no bounds, so fits has to be asked first.
struct Tiff
{
    char *data;
    qsizetype size;
    bool littleEndian;

    bool fits(qint64 offset, qint64 length) const
    {
        // The sum is taken in 64 bits, so a 32-bit offset from the file cannot wrap round.
        return offset >= 0 && length >= 0 && offset + length <= size;
    }
    quint32 read(qint64 offset, int bytes) const
    {
        quint32 value = 0;
        for (int i = 0; i < bytes; ++i) {
            // The most significant byte is taken first: little-endian 12 01 is read from its end
            // and gives 0x0112.
            const quint32 byte = uchar(data[offset + (littleEndian ? bytes - 1 - i : i)]);
            value = (value << 8) | byte;
        }
        return value;
    }
    void writeShort(qint64 offset, quint16 value)
    {
        data[offset + (littleEndian ? 0 : 1)] = char(value & 0xFF);
        data[offset + (littleEndian ? 1 : 0)] = char(value >> 8);
    }
};

// Walks IFD0 and the IFD it links to (the thumbnail's); false when neither holds the tag.
bool resetInTiff(Tiff tiff)
{
    if (!tiff.fits(0, 8))
        return false;
    qint64 ifd = tiff.read(4, 4);
    bool found = false;
    for (int directory = 0; directory < 2 && ifd > 0 && tiff.fits(ifd, 2); ++directory) {
        const int count = int(tiff.read(ifd, 2));
        // The whole table must fit before an entry is read: 12 bytes for each and 4 for the link
        // to the next directory. Two entries need 28 bytes after the count.
        if (!tiff.fits(ifd + 2, qint64(count) * 12 + 4))
            break;
        for (int i = 0; i < count; ++i) {
            const qint64 entry = ifd + 2 + qint64(i) * 12;
            // An entry is tag (2), type (2), count (4) and value (4). A single short sits in the
            // first two value bytes in either byte order, hence the write at entry + 8.
            if (tiff.read(entry, 2) == kOrientationTag && tiff.read(entry + 2, 2) == kShortType &&
                tiff.read(entry + 4, 4) == 1) {
                tiff.writeShort(entry + 8, 1);
                found = true;
            }
        }
        const qint64 next = tiff.read(ifd + 2 + qint64(count) * 12, 4);
        ifd = next > ifd ? next : 0; // a loop back ends the walk
    }
    return found;
}

} // namespace

bool resetExifOrientation(QByteArray &jpeg)
{
    bool found = false;
    const QList<JpegSegments::Segment> segments = JpegSegments::headerSegments(jpeg);
    for (const JpegSegments::Segment &segment : segments) {
        if (JpegSegments::kindOf(jpeg, segment) != JpegSegments::Kind::Exif)
            continue;
        // Marker (2), length (2), "Exif\0\0" (6), then the TIFF structure.
        const qsizetype start = segment.offset + 10;
        const qsizetype end = segment.offset + segment.size;
        if (start + 8 > end || end > jpeg.size())
            continue;
        // data() detaches an array shared with another copy, so the patch stays in this one. Its
        // length does not change, which keeps the segment offsets valid.
        char *base = jpeg.data() + start;
        const bool little = base[0] == 'I' && base[1] == 'I';
        if (!little && !(base[0] == 'M' && base[1] == 'M'))
            continue;
        // The call stands left of the ||, so later segments are patched even after one was found.
        found = resetInTiff({base, end - start, little}) || found;
    }
    return found;
}

QByteArray turnedJpeg(const QByteArray &jpeg, double degrees, Outcome *outcome, QImage *eighth)
{
    if (outcome)
        *outcome = Outcome::Failed;
    if (eighth)
        *eighth = QImage();
    // Brings the angle into 0 to 360, negative ones too: -90 becomes 270 and 450 becomes 90. The
    // comparison is exact, so 89.9 is refused.
    const double turn = std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
    if (turn != 90.0 && turn != 270.0)
        return {};
    // 90 degrees is a quarter turn anticlockwise.
    QByteArray turned = ImageCodec::turnJpegLosslessly(
        jpeg,
        turn == 90.0 ? ImageCodec::QuarterTurn::Anticlockwise : ImageCodec::QuarterTurn::Clockwise,
        eighth);
    Outcome way = Outcome::Lossless;
    if (turned.isEmpty()) {
        ImageProcess engine;
        if (engine.ReadImageData(jpeg) != ImageProcess::noErr ||
            engine.RotateImage(turn) != ImageProcess::noErr)
            return {};
        engine.SetJPEGQuality(IPGetPreferredCodecJPEGQuality());
        turned = engine.EncodeImage();
        way = Outcome::Reencoded;
    }
    if (turned.isEmpty())
        return {};
    // Needed after either way of turning; a picture without the tag is fine, so the result is not
    // looked at.
    resetExifOrientation(turned);
    if (outcome)
        *outcome = way;
    return turned;
}

Outcome turnPhotoFile(const FileSource &photo, double degrees, QByteArray *turned, QString *refusal,
                      QImage *eighth)
{
    turned->clear();
    if (eighth)
        *eighth = QImage();
    QByteArray original = ImageCodec::keptBytes();
    if (const int read = ImageProcess::ReadFileData(photo, &original, refusal);
        read != ImageProcess::noErr)
        return Outcome::Failed;
    if (refusal)
        refusal->clear();
    Outcome outcome = Outcome::Failed;
    *turned = turnedJpeg(original, degrees, &outcome, eighth);
    // Only now is the original given up, since turnedJpeg reads from it.
    ImageCodec::keepBytes(std::move(original));
    return turned->isEmpty() ? Outcome::Failed : outcome;
}

bool storeTurnedPhoto(const QString &path, QByteArray turned)
{
    const bool written = WholeFile::writeFile(path, turned);
    ImageCodec::keepBytes(std::move(turned));
    return written;
}

Outcome rotatePhotoFile(const FileSource &photo, double degrees, QString *refusal, QImage *eighth)
{
    QByteArray turned;
    QImage small;
    const Outcome outcome =
        turnPhotoFile(photo, degrees, &turned, refusal, eighth ? &small : nullptr);
    // A failed turn stops the test before the store, so its empty array is not written over the
    // photo.
    if (outcome == Outcome::Failed || !storeTurnedPhoto(photo.path, std::move(turned)))
        return Outcome::Failed;
    if (eighth)
        *eighth = std::move(small);
    return outcome;
}

} // namespace PhotoRotation
