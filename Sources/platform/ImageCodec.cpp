#include "platform/ImageCodec.h"

#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <mutex>
#include <turbojpeg.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "Format_RGB32 is read as BGRX bytes");

namespace ImageCodec {
namespace {

struct HandleCloser
{
    void operator()(void *handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// One handle of a kind a thread. libjpeg-turbo 2.1 leaves a handle whose call failed (a
// damaged photo) in that error, and every later call on it fails the same way: after a
// failure the handle is made again.
class ThreadHandle
{
public:
    explicit ThreadHandle(tjhandle (*make)()) : make(make), handle(make()) {}
    tjhandle get() const { return handle.get(); }
    void renew() { handle.reset(make()); }

private:
    tjhandle (*make)();
    Handle handle;
};

ThreadHandle &decompressor()
{
    thread_local ThreadHandle handle(tjInitDecompress);
    return handle;
}

ThreadHandle &transformer()
{
    thread_local ThreadHandle handle(tjInitTransform);
    return handle;
}

ThreadHandle &compressor()
{
    thread_local ThreadHandle handle(tjInitCompress);
    return handle;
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
    ThreadHandle &handle = decompressor();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (!handle.get() || !looksLikeJpeg(data))
        return false;
    if (tjDecompressHeader3(handle.get(), bytes(data), static_cast<unsigned long>(data.size()),
                            &width, &height, &subsampling, &colorspace) != 0) {
        handle.renew();
        return false;
    }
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

namespace {

// libjpeg reports fatal errors by calling error_exit, which must not return: it jumps back
// to the setjmp of the step that called the library. Those steps hold no C++ objects.
struct ErrorManager
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void stayQuiet(j_common_ptr) {}

class Decompressor
{
public:
    Decompressor()
    {
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = jumpOnError;
        errors.manager.output_message = stayQuiet;
        jpeg_create_decompress(&info);
        // The memory manager refuses any whole-image buffer past this rather than allocate it.
        info.mem->max_memory_to_use = long(kMaxDecoderBytes);
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;

    bool readHeader(const QByteArray &data, int denominator)
    {
        if (setjmp(errors.jump))
            return false;
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(data.constData()),
                     static_cast<unsigned long>(data.size()));
        if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
            return false;
        info.out_color_space = JCS_EXT_BGRX;
        info.scale_num = 1;
        info.scale_denom = unsigned(denominator);
        info.dct_method = denominator > 1 ? JDCT_IFAST : JDCT_ISLOW;
        jpeg_calc_output_dimensions(&info);
        return true;
    }

    // The coefficients kept for the whole picture when it has more than one scan.
    qint64 coefficientBytes() const
    {
        if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&info)))
            return 0;
        qint64 total = 0;
        for (int i = 0; i < info.num_components; ++i) {
            const jpeg_component_info &component = info.comp_info[i];
            total += qint64(component.width_in_blocks) * component.height_in_blocks *
                     qint64(sizeof(JBLOCK));
        }
        return total;
    }

    QSize outputSize() const { return QSize(int(info.output_width), int(info.output_height)); }

    bool decodeInto(uchar *bits, qsizetype bytesPerLine)
    {
        if (setjmp(errors.jump))
            return false;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = bits + qsizetype(info.output_scanline) * bytesPerLine;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        return true;
    }

private:
    jpeg_decompress_struct info = {};
    ErrorManager errors = {};
};

// The bytes of all decodes under way; a decode waits for its share rather than push the
// machine past the budget.
class DecodeBudget
{
public:
    void acquire(qint64 bytes)
    {
        std::unique_lock lock(mutex);
        available.wait(lock, [&] { return inUse + bytes <= kDecodeBudgetBytes; });
        inUse += bytes;
    }
    void release(qint64 bytes)
    {
        {
            const std::lock_guard lock(mutex);
            inUse -= bytes;
        }
        available.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable available;
    qint64 inUse = 0;
};

DecodeBudget &decodeBudget()
{
    static DecodeBudget budget;
    return budget;
}

class BudgetShare
{
public:
    explicit BudgetShare(qint64 bytes) : bytes(bytes) { decodeBudget().acquire(bytes); }
    ~BudgetShare() { decodeBudget().release(bytes); }
    BudgetShare(const BudgetShare &) = delete;
    BudgetShare &operator=(const BudgetShare &) = delete;

private:
    qint64 bytes;
};

} // namespace

QImage decodeJpeg(const QByteArray &data, int denominator, DecodeFailure *failure)
{
    return decodeJpeg(data, denominator, QImage(), failure);
}

QImage decodeJpeg(const QByteArray &data, int denominator, QImage reuse, DecodeFailure *failure)
{
    const auto fail = [failure](DecodeFailure why) {
        if (failure)
            *failure = why;
        return QImage();
    };
    if (failure)
        *failure = DecodeFailure::None;
    if (!looksLikeJpeg(data))
        return fail(DecodeFailure::Unreadable);
    if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8)
        denominator = 1;
    Decompressor decompressor;
    if (!decompressor.readHeader(data, denominator))
        return fail(DecodeFailure::Unreadable);
    const QSize size = decompressor.outputSize();
    if (size.isEmpty())
        return fail(DecodeFailure::Unreadable);
    if (size.width() > kMaxSide || size.height() > kMaxSide)
        return fail(DecodeFailure::TooLarge);
    const qint64 pictureBytes = qint64(size.width()) * size.height() * 4;
    const qint64 decoderBytes = decompressor.coefficientBytes();
    if (pictureBytes > kMaxImageBytes || decoderBytes > kMaxDecoderBytes)
        return fail(DecodeFailure::TooLarge);
    // Row buffers and tables come on top of the coefficients; a megabyte covers them.
    const BudgetShare share(pictureBytes + decoderBytes + (1 << 20));
    QImage image =
        reuse.size() == size && reuse.format() == QImage::Format_RGB32 && reuse.isDetached()
            ? std::move(reuse)
            : QImage(size, QImage::Format_RGB32);
    if (image.isNull())
        return fail(DecodeFailure::TooLarge);
    if (!decompressor.decodeInto(image.bits(), image.bytesPerLine()))
        return fail(DecodeFailure::Unreadable);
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
    ThreadHandle &handle = compressor();
    const int status =
        tjCompress2(handle.get(), source.constBits(), source.width(), int(source.bytesPerLine()),
                    source.height(), TJPF_BGRX, &out, &outSize, subsampling, quality, 0);
    if (status != 0)
        handle.renew();
    QByteArray result;
    if (status == 0 && out)
        result = QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
    tjFree(out);
    return result;
}

QByteArray turnJpegLosslessly(const QByteArray &data, QuarterTurn turn)
{
    QSize size;
    if (!looksLikeJpeg(data) || !readJpegSize(data, &size))
        return {};
    // The coefficients of every component are held at once: at most three planes of 2 bytes.
    if (qint64(size.width()) * size.height() * 6 > kMaxDecoderBytes)
        return {};
    ThreadHandle &handle = transformer();
    if (!handle.get())
        return {};
    tjtransform transform{};
    transform.op = turn == QuarterTurn::Clockwise ? TJXOP_ROT90 : TJXOP_ROT270;
    transform.options = TJXOPT_PERFECT;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    const int status =
        tjTransform(handle.get(), bytes(data), static_cast<unsigned long>(data.size()), 1, &out,
                    &outSize, &transform, TJFLAG_STOPONWARNING);
    if (status != 0)
        handle.renew();
    QByteArray result;
    if (status == 0 && out && outSize > 0)
        result = QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
    tjFree(out);
    return result;
}

} // namespace ImageCodec
