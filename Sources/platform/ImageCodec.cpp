#include "ImageCodec.h"

#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <memory>
#include <mutex>
#include <turbojpeg.h>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "Format_RGB32 is read as BGRX bytes");

namespace ImageCodec {
namespace {

struct HandleCloser
{
    void operator()(void *handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

tjhandle decompressor()
{
    thread_local Handle handle(tjInitDecompress());
    return handle.get();
}

tjhandle compressor()
{
    thread_local Handle handle(tjInitCompress());
    return handle.get();
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

} // namespace

void raiseReaderAllocationLimit()
{
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(int(kMaxImageBytes >> 20)); });
}

bool looksLikeJpeg(const QByteArray &data)
{
    return data.size() >= 4 && uchar(data[0]) == 0xFF && uchar(data[1]) == 0xD8 &&
           uchar(data[2]) == 0xFF;
}

bool readJpegSize(const QByteArray &data, QSize *size)
{
    tjhandle handle = decompressor();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (!handle || !looksLikeJpeg(data) ||
        tjDecompressHeader3(handle, bytes(data), static_cast<unsigned long>(data.size()), &width,
                            &height, &subsampling, &colorspace) != 0)
        return false;
    if (size)
        *size = QSize(width, height);
    return width > 0 && height > 0;
}

int scaleDenominatorFor(QSize natural, QSize wanted)
{
    if (wanted.width() <= 0 || wanted.height() <= 0)
        return 1;
    for (int denominator : {8, 4, 2}) {
        const QSize scaled = scaledSize(natural, denominator);
        if (scaled.width() >= wanted.width() && scaled.height() >= wanted.height())
            return denominator;
    }
    return 1;
}

QSize scaledSize(QSize natural, int denominator)
{
    denominator = std::max(1, denominator);
    return QSize((natural.width() + denominator - 1) / denominator,
                 (natural.height() + denominator - 1) / denominator);
}

QImage decodeJpeg(const QByteArray &data, int denominator)
{
    QSize natural;
    if (!readJpegSize(data, &natural))
        return {};
    if (natural.width() > kMaxSide || natural.height() > kMaxSide)
        return {};
    if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8)
        denominator = 1;
    const QSize size = scaledSize(natural, denominator);
    if (qint64(size.width()) * size.height() * 4 > kMaxImageBytes)
        return {};
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const int status =
        tjDecompress2(decompressor(), bytes(data), static_cast<unsigned long>(data.size()),
                      image.bits(), size.width(), int(image.bytesPerLine()), size.height(),
                      TJPF_BGRX, denominator > 1 ? TJFLAG_FASTDCT : 0);
    if (status != 0 && tjGetErrorCode(decompressor()) != TJERR_WARNING)
        return {};
    return image;
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    QImage source = image;
    if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_ARGB32)
        source = source.convertToFormat(QImage::Format_RGB32);
    quality = std::clamp(quality, 1, 100);
    const int subsampling = quality >= 90 ? TJSAMP_444 : TJSAMP_420;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    const int status =
        tjCompress2(compressor(), source.constBits(), source.width(), int(source.bytesPerLine()),
                    source.height(), TJPF_BGRX, &out, &outSize, subsampling, quality, 0);
    QByteArray result;
    if (status == 0 && out)
        result = QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
    tjFree(out);
    return result;
}

} // namespace ImageCodec
