/*
 * Turns a file or byte array into one 32-bit work image, edits it in place and encodes it as JPEG
 * with the source's metadata spliced back in. The read calls clear the old picture and meet in
 * readData, which tries the JPEG decoder first and Qt's reader second. A new picture goes through
 * setWork, which keeps workDescription in step with workImage; pixel effects and watermarks write
 * straight into its rows. A read or SetImage must come before edits or saves, which otherwise
 * return paramErr or an empty result. Failures are reported as status codes.
 */
#include "store/ImageProcess.h"

#include "platform/ImageCodec.h"
#include "platform/WholeFile.h"
#include "store/JpegSegments.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Four bytes a pixel with no meaningful alpha: the pixel loops cast rows to QRgb and rely on this.
// Converting a transparent source to it gives up the transparency, which is why watermarks have a
// format of their own.
constexpr QImage::Format kWorkFormat = QImage::Format_RGB32;
constexpr QImage::Format kWatermarkFormat = QImage::Format_ARGB32_Premultiplied;

bool withinLimits(QSize size)
{
    // The sides are checked first, then the product in 64 bits, since width * height * 4 can
    // exceed an int even when both sides are acceptable. Zero or negative sides fail, so an
    // invalid QSize is refused too.
    return size.width() > 0 && size.height() > 0 && size.width() <= ImageCodec::kMaxSide &&
           size.height() <= ImageCodec::kMaxSide &&
           qint64(size.width()) * size.height() * 4 <= ImageCodec::kMaxImageBytes;
}

int readWholeFile(const FileSource &source, QByteArray *out, QString *refusal)
{
    PackageFile file = PackageFile::open(source);
    // A file larger than any picture the engine would hold is refused before it is read.
    if (file.readAll(out, 2 * ImageCodec::kMaxImageBytes))
        return ImageProcess::noErr;
    // The text is fetched only on failure; a caller that passes null still gets the status code.
    if (refusal)
        *refusal = file.why();
    switch (file.refusal()) {
    case PackageFile::Refusal::Missing:
        return ImageProcess::fnfErr;
    case PackageFile::Refusal::TooLarge:
        return ImageProcess::memFullErr;
    default:
        return ImageProcess::ioErr;
    }
}

// Any format Qt's image plugins read, pixels as stored, refused before allocation when the
// header announces a picture larger than the engine takes.
int decodeWithReader(const QByteArray &data, QImage *out)
{
    ImageCodec::raiseReaderAllocationLimit();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    // Some formats cannot tell their size from the header. An invalid size is let through here,
    // and the decoded picture is measured again at the end.
    const QSize announced = reader.size();
    if (announced.isValid() && !withinLimits(announced))
        return ImageProcess::memFullErr;
    if (!reader.read(out) || out->isNull())
        return ImageProcess::codecErr;
    return withinLimits(out->size()) ? ImageProcess::noErr : ImageProcess::memFullErr;
}

// Calls f(pixel) for every pixel of a 32-bit image, row by row along the stride.
template <typename F> void forEachPixel(QImage &image, F f)
{
    // The image must be 32-bit, because rows are cast to QRgb. The non-const scanLine detaches
    // shared pixels first, so another QImage sharing them keeps its old contents.
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = f(row[x]);
    }
}

// Keeps the pixel's top byte. The three values must lie in 0..255: they are not masked, so 256 in
// blue would spill into green. Callers clamp beforehand.
QRgb withRgb(QRgb pixel, int r, int g, int b)
{
    return (pixel & 0xFF000000u) | (QRgb(r) << 16) | (QRgb(g) << 8) | QRgb(b);
}

// Quarter turns are exact transposes: every pixel lands on one pixel, none is lost.
QImage quarterTurn(const QImage &source, bool counterClockwise)
{
    const int w = source.width(), h = source.height();
    // Width and height swap, so y below runs up to the old width and x up to the old height. A
    // null result means the allocation failed, and RotateImage reports it as memFullErr.
    QImage out(h, w, source.format());
    if (out.isNull())
        return out;
    // One output row reads down a whole source column, touching a different source row for each
    // pixel. Working in 64 x 64 tiles keeps those rows in the processor cache on large pictures.
    constexpr int kTile = 64;
    for (int ty = 0; ty < w; ty += kTile) {
        for (int tx = 0; tx < h; tx += kTile) {
            const int yEnd = std::min(ty + kTile, w), xEnd = std::min(tx + kTile, h);
            for (int y = ty; y < yEnd; ++y) {
                auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
                for (int x = tx; x < xEnd; ++x) {
                    // Left turn: new (x, y) comes from old (w - 1 - y, x); right turn from
                    // old (y, h - 1 - x).
                    const int sx = counterClockwise ? w - 1 - y : y;
                    const int sy = counterClockwise ? x : h - 1 - x;
                    row[x] = reinterpret_cast<const QRgb *>(source.constScanLine(sy))[sx];
                }
            }
        }
    }
    return out;
}

} // namespace

ImageProcess::ImageProcess() = default;
ImageProcess::~ImageProcess() = default;

void ImageProcess::SetJPEGQuality(unsigned quality)
{
    jpegQuality = quality;
}

int ImageProcess::EncoderQuality(unsigned quality)
{
    // Clamping comes before the multiplication so that a huge quality cannot overflow. For 768:
    // (76800 + 511) / 1023 = 75. Quality 0 computes to 0 and is raised to 1.
    const unsigned clamped = std::min(quality, kMaxJPEGQuality);
    return std::clamp(int((clamped * 100 + kMaxJPEGQuality / 2) / kMaxJPEGQuality), 1, 100);
}

int ImageProcess::ReadImageFile(const FileSource &path)
{
    // An empty function means no wanted size; readJpeg then passes an invalid QSize when choosing
    // the scale.
    return ReadImageFile(path, std::function<QSize(QSize)>(), nullptr);
}

int ImageProcess::ReadImageFile(const FileSource &path, QSize wanted, QSize *naturalSize)
{
    return ReadImageFile(
        path, [wanted](QSize) { return wanted; }, naturalSize);
}

int ImageProcess::ReadImageFile(const FileSource &path,
                                const std::function<QSize(QSize natural)> &wanted,
                                QSize *naturalSize)
{
    // Everything tied to the previous picture goes before the file is opened, so a failed read
    // leaves no work image and no stale metadata. The backup and watermark are left alone.
    workImage = QImage();
    workDescription = {};
    metadata.clear();
    colourProfile.clear();
    readRefusal.clear();
    QByteArray data = ImageCodec::keptBytes();
    if (const int status = readWholeFile(path, &data, &readRefusal); status != noErr) {
        // The offered picture was meant for this read. Dropping it on failure keeps it from being
        // matched against a later file.
        offeredEighth = QImage();
        return status;
    }
    const int status = readData(data, wanted, naturalSize);
    // The buffer is handed back only after readData has returned, because decoding works on it by
    // reference.
    ImageCodec::keepBytes(std::move(data));
    return status;
}

int ImageProcess::ReadImageData(const QByteArray &data)
{
    return ReadImageData(data, {}, nullptr);
}

int ImageProcess::ReadImageData(const QByteArray &data,
                                const std::function<QSize(QSize natural)> &wanted,
                                QSize *naturalSize)
{
    workImage = QImage();
    workDescription = {};
    metadata.clear();
    colourProfile.clear();
    return readData(data, wanted, naturalSize);
}

int ImageProcess::ReadFileData(const FileSource &path, QByteArray *out, QString *refusal)
{
    return readWholeFile(path, out, refusal);
}

int ImageProcess::readData(const QByteArray &data, const std::function<QSize(QSize)> &wanted,
                           QSize *naturalSize)
{
    int status = noErr;
    // Taken out of the member at once, so an offer serves a single read whether or not it turns
    // out to be usable.
    QImage eighth = std::exchange(offeredEighth, QImage());
    if (ImageCodec::looksLikeJpeg(data)) {
        status = readJpeg(data, wanted, naturalSize, std::move(eighth));
        // Only codecErr falls through to Qt's reader, giving it a chance at JPEGs the first
        // decoder cannot handle. Success and memFullErr are final.
        if (status != codecErr)
            return status;
    }
    QImage image;
    QByteArray icc;
    status = readOther(data, naturalSize, &image, &icc);
    if (status != noErr)
        return status;
    // The returned size is ignored here. A JPEG that failed after its size was read has already
    // called this function once, so wanted must tolerate a second call.
    if (wanted)
        wanted(image.size()); // formats without reduced decoding still learn their size
    // A JPEG decoded by Qt still has its own segments to carry over. For other formats the colour
    // profile is all that is kept, wrapped as JPEG segments so that EncodeImage can splice it like
    // any metadata.
    if (ImageCodec::looksLikeJpeg(data)) {
        metadata = JpegSegments::carriedMetadata(data);
        colourProfile = JpegSegments::iccProfile(data);
    } else {
        colourProfile = icc;
        metadata = JpegSegments::iccSegments(icc);
    }
    setWork(std::move(image));
    return noErr;
}

int ImageProcess::readJpeg(const QByteArray &data, const std::function<QSize(QSize)> &wanted,
                           QSize *naturalSize, QImage eighth)
{
    QSize natural;
    if (!ImageCodec::readJpegSize(data, &natural))
        return codecErr;
    if (!withinLimits(natural))
        return memFullErr;
    ImageCodec::DecodeFailure failure = ImageCodec::DecodeFailure::None;
    // The header's size is enough to choose the scale, so wanted is called before any pixel is
    // decoded.
    const int denominator =
        ImageCodec::scaleDenominatorFor(natural, wanted ? wanted(natural) : QSize());
    // The offered picture replaces decoding only when scale 8 was chosen and its size is exactly
    // what that scale gives; otherwise it is discarded. failure stays None when it is used.
    QImage image =
        denominator == 8 && !eighth.isNull() && eighth.size() == ImageCodec::scaledSize(natural, 8)
            ? std::move(eighth)
            : ImageCodec::decodeJpeg(data, denominator, &failure);
    // Too large for our decoder is too large for Qt's as well, which has no memory bound.
    if (failure == ImageCodec::DecodeFailure::TooLarge)
        return memFullErr;
    if (image.isNull())
        return codecErr;
    // Written only after decoding succeeds, and with the full size from the header, which may be
    // larger than the work image.
    if (naturalSize)
        *naturalSize = natural;
    metadata = JpegSegments::carriedMetadata(data);
    colourProfile = JpegSegments::iccProfile(data);
    setWork(std::move(image));
    return noErr;
}

int ImageProcess::readOther(const QByteArray &data, QSize *naturalSize, QImage *into,
                            QByteArray *icc)
{
    QImage image;
    if (const int status = decodeWithReader(data, &image); status != noErr)
        return status;
    *icc = image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray();
    *into = image.convertToFormat(kWorkFormat);
    // A null conversion of a decoded picture is taken as lack of memory, not as bad data.
    if (into->isNull())
        return memFullErr;
    if (naturalSize)
        *naturalSize = into->size();
    return noErr;
}

// Records a depth of 32 without looking at the format, so callers must pass a 32-bit picture. A
// null image gives a description of all zeros.
void ImageProcess::setWork(QImage image)
{
    workImage = std::move(image);
    workDescription = {workImage.width(), workImage.height(), workImage.isNull() ? 0 : 32};
}

void ImageProcess::SetImage(const QImage &image)
{
    // A picture supplied from memory has no source file, so the previous file's metadata must not
    // end up in its saved JPEG. Passing a null image empties the engine.
    metadata.clear();
    colourProfile.clear();
    setWork(image.isNull() ? QImage() : image.convertToFormat(kWorkFormat));
}

int ImageProcess::SaveImageFile(const QString &path)
{
    return save(path, true);
}

int ImageProcess::SaveDerivedImageFile(const QString &path)
{
    return save(path, false);
}

QByteArray ImageProcess::EncodeImage() const
{
    if (workImage.isNull())
        return {};
    // Encoding produces new JPEG data from pixels alone; the source's segments are added
    // afterwards. colourProfile is not consulted here, it serves GetImageProfile.
    return JpegSegments::splice(ImageCodec::encodeJpeg(workImage, EncoderQuality(jpegQuality)),
                                metadata);
}

int ImageProcess::save(const QString &path, bool forceToDisk)
{
    if (workImage.isNull())
        return paramErr;
    const QByteArray bytes = EncodeImage();
    // Checked before the file is touched, so a failed encode leaves an existing destination as it
    // was.
    if (bytes.isEmpty())
        return codecErr;
    if (WholeFile::writeFile(path, bytes, nullptr,
                             forceToDisk ? WholeFile::SyncToDisk : WholeFile::NoSync))
        return noErr;
    // Asked only after a failure: a save makes a preview or thumbnail for every photo imported.
    return QFileInfo(QFileInfo(path).absolutePath()).isDir() ? ioErr : fnfErr;
}

int ImageProcess::GetImageBounds(ImageRect &out) const
{
    if (workImage.isNull())
        return paramErr;
    // ImageRect is ordered top, left, bottom, right, so height comes before width.
    out = {0, 0, workImage.height(), workImage.width()};
    return noErr;
}

// Cuts out source and scales it to the size of destination, whose position is ignored. The work
// image is replaced only in the last step, so a refused or failed crop leaves it unchanged.
int ImageProcess::CropImage(const ImageRect &source, const ImageRect &destination)
{
    if (workImage.isNull())
        return paramErr;
    const QRect from(source.left, source.top, source.width(), source.height());
    // The source must lie wholly inside the picture: QImage::copy would otherwise fill the outside
    // area with blank pixels.
    if (source.width() <= 0 || source.height() <= 0 || !workImage.rect().contains(from))
        return paramErr;
    const QSize to(destination.width(), destination.height());
    if (!withinLimits(to))
        return paramErr;
    // A crop of the whole picture, as ResizeImage asks for, shares the pixels instead of copying
    // them before scaling.
    QImage cut = from == workImage.rect() ? workImage : workImage.copy(from);
    if (cut.size() != to)
        cut = cut.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (cut.isNull() || cut.size() != to)
        return memFullErr;
    // Smooth scaling can return another pixel format, and the effects need the work format.
    setWork(cut.format() == kWorkFormat ? std::move(cut) : cut.convertToFormat(kWorkFormat));
    return noErr;
}

// Tries the full box height first and falls back to the full width if that is too wide. 4000 x
// 3000 in a 1000 x 1000 box: width 1333 is too much, so width is 1000 and height 3000 * 1000 /
// 4000 = 750. The size must have a non-zero height, which divides here.
QSize ImageProcess::FitSize(QSize size, int maxWidth, int maxHeight)
{
    const qint64 w = size.width(), h = size.height();
    qint64 newHeight = maxHeight;
    qint64 newWidth = qint64(maxHeight) * w / h;
    if (newWidth > maxWidth) {
        newWidth = maxWidth;
        newHeight = h * maxWidth / w;
    }
    // An extreme aspect ratio would truncate a side to nothing.
    return QSize(int(std::max<qint64>(newWidth, 1)), int(std::max<qint64>(newHeight, 1)));
}

int ImageProcess::ResizeImage(int maxWidth, int maxHeight, bool reduceOnly)
{
    if (workImage.isNull() || maxWidth <= 0 || maxHeight <= 0)
        return paramErr;
    const QSize fitted = FitSize(workImage.size(), maxWidth, maxHeight);
    // FitSize also enlarges: 800 x 600 in a 1600 x 1600 box gives 1600 x 1200. With reduceOnly
    // such a picture is left as it is, and that counts as success.
    if (reduceOnly && workImage.width() <= fitted.width() && workImage.height() <= fitted.height())
        return noErr;
    ImageRect bounds;
    GetImageBounds(bounds);
    return CropImage(bounds, {0, 0, fitted.height(), fitted.width()});
}

// Positive angles turn counter-clockwise. Quarter turns swap the sides and half turns are exact;
// any other angle keeps the canvas size, so corners can be cut off and uncovered areas are black.
int ImageProcess::RotateImage(double degrees)
{
    if (workImage.isNull())
        return paramErr;
    // fmod keeps the sign, so -90 becomes 270 after the correction and 450 becomes 90. Quarter
    // turns then compare exactly.
    double turn = std::fmod(degrees, 360.0);
    if (turn < 0)
        turn += 360.0;
    QImage rotated;
    if (turn == 0.0)
        return noErr;
    if (turn == 90.0 || turn == 270.0) {
        rotated = quarterTurn(workImage, turn == 90.0);
    } else if (turn == 180.0) {
        rotated = workImage.mirrored(true, true);
    } else {
        rotated = QImage(workImage.size(), kWorkFormat);
        if (rotated.isNull())
            return memFullErr;
        // A new QImage has uninitialised pixels, and the turned picture does not cover them all.
        rotated.fill(Qt::black);
        // The painter lives in this block so that it has finished with rotated before setWork
        // moves it.
        QPainter painter(&rotated);
        if (!painter.isActive())
            return drawingErr;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The origin moves to the centre, and the picture is drawn half its size up and left of
        // it, so the turn is about the middle.
        painter.translate(rotated.width() / 2.0, rotated.height() / 2.0);
        painter.rotate(-degrees); // counter-clockwise on screen, where y grows downwards
        painter.drawImage(QPointF(-workImage.width() / 2.0, -workImage.height() / 2.0), workImage);
    }
    if (rotated.isNull())
        return memFullErr;
    setWork(std::move(rotated));
    return noErr;
}

int ImageProcess::effectStatus() const
{
    if (workImage.isNull())
        return paramErr;
    return workDescription.depth == 32 ? noErr : effectErr;
}

int ImageProcess::BWEffect()
{
    if (const int status = effectStatus(); status != noErr)
        return status;
    forEachPixel(workImage, [](QRgb p) {
        // A plain average, not weighted for brightness: pure green (0, 255, 0) becomes grey 85.
        const int g = (qRed(p) + qGreen(p) + qBlue(p)) / 3;
        return withRgb(p, g, g, g);
    });
    return noErr;
}

int ImageProcess::SepiaEffect()
{
    if (const int status = effectStatus(); status != noErr)
        return status;
    forEachPixel(workImage, [](QRgb p) {
        const int g = (qRed(p) + qGreen(p) + qBlue(p)) / 3;
        // Grey 100 becomes (120, 110, 70). The limits matter near the ends: grey 250 gives (255,
        // 255, 220), where 270 would spill out of the red byte.
        return withRgb(p, std::min(g + 20, 255), std::min(g + 10, 255), std::max(g - 30, 0));
    });
    return noErr;
}

int ImageProcess::AdjustImage(const uint8_t red[256], const uint8_t green[256],
                              const uint8_t blue[256])
{
    if (!red || !green || !blue)
        return paramErr;
    if (const int status = effectStatus(); status != noErr)
        return status;
    for (int y = 0; y < workImage.height(); ++y)
        AdjustRow(workImage.scanLine(y), workImage.width(), red, green, blue);
    return noErr;
}

void ImageProcess::AdjustRow(uchar *row, int count, const uint8_t red[256],
                             const uint8_t green[256], const uint8_t blue[256])
{
    // Byte by byte (blue, green, red, then the kept byte): no pixel is unpacked or repacked.
    for (uchar *end = row + qsizetype(count) * 4; row != end; row += 4) {
        row[0] = blue[row[0]];
        row[1] = green[row[1]];
        row[2] = red[row[2]];
    }
}

// Stretches the levels between a low and a high cut-off to 0..255. One histogram pools all three
// channels and one table serves them, so no channel is stretched differently from the others. On
// an error the picture is unchanged.
int ImageProcess::AutoContrast()
{
    if (const int status = effectStatus(); status != noErr)
        return status;
    qint64 histogram[256] = {};
    const int width = workImage.width();
    for (int y = 0; y < workImage.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(workImage.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            ++histogram[qRed(row[x])];
            ++histogram[qGreen(row[x])];
            ++histogram[qBlue(row[x])];
        }
    }
    const qint64 total = qint64(width) * workImage.height() * 3;
    if (total == 0)
        return effectErr;
    // Half a percent of the samples is ignored at each end, so a few stray pixels do not block the
    // stretch. 1000 x 1000 pixels give 3,000,000 samples and a threshold of 15,000. Below 200
    // samples it is 0, and the true extremes count.
    const qint64 threshold = total / 200;
    int low = 255;
    for (qint64 v = 0, sum = 0; v < 256; ++v) {
        sum += histogram[v];
        if (sum > threshold) {
            low = int(v);
            break;
        }
    }
    int high = 0;
    for (qint64 v = 255, sum = 0; v >= 0; --v) {
        sum += histogram[v];
        if (sum > threshold) {
            high = int(v);
            break;
        }
    }
    // A picture of a single grey has low equal to high; stopping here also avoids dividing by
    // zero.
    if (low >= high)
        return effectErr;
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) {
        // With low 50 and high 200, level 125 becomes 75 * 255 / 150 = 127.5, stored as 127.
        // Levels outside the cut-offs are limited before the cast, which is undefined for a double
        // out of range.
        const double level = (v - low) * 255.0 / (high - low);
        table[v] = level > 255.0 ? 255 : level < 0.0 ? 0 : uint8_t(level);
    }
    return AdjustImage(table, table, table);
}

int ImageProcess::SetWaterMark(const FileSource &path)
{
    // The old watermark goes first, so after a failed load there is none, and drawing by position
    // returns paramErr.
    watermarkImage = QImage();
    watermarkDescription = {};
    readRefusal.clear();
    QByteArray data;
    const int status = readWholeFile(path, &data, &readRefusal);
    if (status != noErr)
        return status;
    QImage image;
    if (const int decoded = decodeWithReader(data, &image); decoded != noErr)
        return decoded;
    // Keeps the watermark's transparency, in the premultiplied form QPainter blends directly.
    watermarkImage = image.convertToFormat(kWatermarkFormat);
    watermarkDescription = {watermarkImage.width(), watermarkImage.height(), 32};
    return noErr;
}

int ImageProcess::DrawWaterMark(const ImageDrawRect &rect, float opacity)
{
    // Nothing to draw counts as success here, whereas the overload taking position bits reports a
    // missing picture or watermark as paramErr.
    if (workImage.isNull() || watermarkImage.isNull() || rect.width <= 0 || rect.height <= 0)
        return noErr;
    QPainter painter(&workImage);
    if (!painter.isActive())
        return drawingErr;
    painter.setOpacity(std::clamp(double(opacity), 0.0, 1.0));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Flips from a bottom-left origin to QImage's top-left one. In a picture 1000 high, y 20 and
    // height 100 give a top of 880.
    const QRect target(rect.x, workImage.height() - rect.y - rect.height, rect.width, rect.height);
    painter.drawImage(target, watermarkImage);
    return noErr;
}

int ImageProcess::WaterMarkBoxSide(QSize work)
{
    // Measured on the shorter side: a 4000 x 3000 picture gives a box of 900.
    return int(std::ceil(0.3 * std::min(work.width(), work.height())));
}

int ImageProcess::WaterMarkMargin(QSize work)
{
    // Taken from the width alone and used for both directions: 80 for a picture 4000 wide.
    return int(std::ceil(0.02 * work.width()));
}

QSize ImageProcess::WaterMarkSize(QSize work, QSize watermark)
{
    const int s = WaterMarkBoxSide(work);
    const qint64 w = watermark.width(), h = watermark.height();
    // A watermark that already fits is not enlarged.
    if (w <= s && h <= s)
        return watermark;
    // Full height first, then full width if too wide. With a box of 900, an 1800 x 600 watermark
    // would be 2700 wide, so it becomes 900 x 300.
    qint64 width = s * w / h, height = s;
    if (width > s) {
        width = s;
        height = h * s / w;
    }
    return QSize(int(width), int(height));
}

// y counts from the bottom, so the top places subtract from H. A 900 x 300 mark at the right top
// of 4000 x 3000 gets x = 3020 and y = 2620, which DrawWaterMark flips to 80 from the top.
// positionBit must be a single position; a combination yields an empty rectangle.
ImageDrawRect ImageProcess::WaterMarkPlace(QSize work, QSize drawn, unsigned positionBit)
{
    const int W = work.width(), H = work.height(), m = WaterMarkMargin(work);
    const int w = drawn.width(), h = drawn.height();
    switch (positionBit) {
    case kLeftTop:
        return {m, H - m - h, w, h};
    case kRightTop:
        return {W - m - w, H - m - h, w, h};
    case kLeftBottom:
        return {m, m, w, h};
    case kRightBottom:
        return {W - m - w, m, w, h};
    case kCenter:
        return {(W - w) / 2, (H - h) / 2, w, h};
    default:
        return {};
    }
}

int ImageProcess::DrawWaterMark(unsigned positionBits, float opacity)
{
    if (workImage.isNull() || watermarkImage.isNull())
        return paramErr;
    // Where marks overlap, later ones cover earlier ones, so the centre mark ends on top.
    constexpr unsigned kOrder[] = {kLeftTop, kRightTop, kLeftBottom, kRightBottom, kCenter};
    const QSize work(workDescription.width, workDescription.height);
    const QSize drawn =
        WaterMarkSize(work, QSize(watermarkDescription.width, watermarkDescription.height));
    bool drewAny = false;
    for (unsigned bit : kOrder) {
        if (!(positionBits & bit))
            continue;
        const int status = DrawWaterMark(WaterMarkPlace(work, drawn, bit), opacity);
        if (status != noErr)
            return status;
        drewAny = true;
    }
    // Bits outside the five positions are ignored; if no known bit was set, the call is a
    // paramErr. A failure part way leaves the marks already drawn.
    return drewAny ? noErr : paramErr;
}

int ImageProcess::DrawTextMark(const QString &text)
{
    if (workImage.isNull())
        return paramErr;
    if (!qGuiApp)
        return drawingErr; // fonts need the GUI application
    QPainter painter(&workImage);
    if (!painter.isActive())
        return drawingErr;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(10); // 10 points at the 72 dpi the marks were designed for
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.7f));
    // The point is the left end of the text's baseline, 3 pixels above the bottom edge. Size and
    // offset are fixed, so the mark looks smaller on larger pictures.
    painter.drawText(QPointF(10, workImage.height() - 3), text);
    return noErr;
}

int ImageProcess::BackupImage()
{
    if (workImage.isNull())
        return paramErr;
    // The old backup is released before the copy to limit peak memory; if the copy then fails,
    // there is no backup.
    backupImage = QImage();
    // copy duplicates the pixels, so later edits of the work image do not reach the backup.
    QImage copy = workImage.copy(0, 0, workDescription.width, workDescription.height);
    if (copy.isNull())
        return memFullErr;
    backupImage = std::move(copy);
    return noErr;
}

// Moves the backup into place and then backs it up afresh, so the same state can be restored
// repeatedly. If that second copy fails, memFullErr is returned although the work image has been
// restored.
int ImageProcess::RestoreImage()
{
    if (backupImage.isNull())
        return paramErr;
    setWork(std::move(backupImage));
    backupImage = QImage();
    return BackupImage();
}

QImage ImageProcess::viewOf(QImage &bitmap, bool alpha) const
{
    QImage::Format format = QImage::Format_RGB32;
    if (alpha)
        format = bitmap.format() == kWatermarkFormat ? kWatermarkFormat : QImage::Format_ARGB32;
    // The view uses the bitmap's own memory. bits() detaches it first, so the address belongs to
    // this bitmap alone; replacing the bitmap, as setWork does, ends the view's validity.
    return QImage(bitmap.bits(), bitmap.width(), bitmap.height(), bitmap.bytesPerLine(), format);
}

int ImageProcess::GetCGImage(QImage &out)
{
    return GetCGImage(&workImage, workDescription, out, false);
}

int ImageProcess::GetCGImageBackup(QImage &out)
{
    // A missing backup still gets depth 32 here; the null check in ReadBitmapInfoByDepth turns it
    // into paramErr.
    const ImageDescription description{backupImage.width(), backupImage.height(), 32};
    return GetCGImage(&backupImage, description, out, false);
}

int ImageProcess::GetCGImage(QImage *bitmap, const ImageDescription &description, QImage &out,
                             bool alpha)
{
    BitmapRecord record;
    // Called for its checks on the bitmap; the record itself is not used further.
    const int status = ReadBitmapInfoByDepth(bitmap, &record, description.depth, alpha);
    if (status != noErr)
        return status;
    if (description.depth != 32)
        return drawingErr; // every bitmap the engine holds is 32-bit
    out = viewOf(*bitmap, alpha);
    return out.isNull() ? drawingErr : noErr;
}

int ImageProcess::ReadBitmapInfoByDepth(QImage *bitmap, BitmapRecord *out, int depth,
                                        bool alpha) const
{
    if (!bitmap || bitmap->isNull() || !out)
        return paramErr;
    out->width = bitmap->width();
    out->height = bitmap->height();
    out->bitsPerComponent = depth == 1 ? 1 : 8;
    // Depths above 32 have 32 taken off: 40 gives 8 bits per pixel.
    out->bitsPerPixel = depth > 32 ? depth - 32 : depth;
    out->bytesPerRow = bitmap->bytesPerLine();
    // Uses the row stride, so any padding at the end of rows is counted.
    out->byteSize = out->bytesPerRow * out->height;
    out->baseAddress = bitmap->bits();
    out->alpha = depth == 32 ? (alpha ? BitmapRecord::Alpha::First : BitmapRecord::Alpha::SkipFirst)
                             : BitmapRecord::Alpha::None;
    return noErr;
}

int ImageProcess::GetImageProfile(QString &out) const
{
    if (colourProfile.isEmpty())
        return effectErr;
    const QColorSpace space = QColorSpace::fromIccProfile(colourProfile);
    // A profile that is present but cannot be parsed gives an empty name with noErr; effectErr
    // means that there is no profile at all.
    out = space.isValid() ? space.description() : QString();
    return noErr;
}
