#include "platform/ImageCodec.h"

#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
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
    const jpeg_decompress_struct &header() const { return info; }

    // Rows first to last - 1 (clamped to the picture); the rows above are passed over without
    // being made and those below are not read.
    bool decodeInto(uchar *bits, qsizetype bytesPerLine, int first = 0, int last = INT_MAX)
    {
        if (setjmp(errors.jump))
            return false;
        jpeg_start_decompress(&info);
        const JDIMENSION end = JDIMENSION(std::clamp<qint64>(last, 0, info.output_height));
        if (first > 0 && JDIMENSION(first) < end)
            jpeg_skip_scanlines(&info, JDIMENSION(first));
        while (info.output_scanline < end) {
            JSAMPROW row = bits + qsizetype(info.output_scanline) * bytesPerLine;
            jpeg_read_scanlines(&info, &row, 1);
        }
        if (info.output_scanline < info.output_height)
            jpeg_abort_decompress(&info);
        else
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

namespace {

QImage decodeRows(const QByteArray &data, int denominator, QImage reuse, int first, int last,
                  DecodeFailure *failure)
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
    if (!decompressor.decodeInto(image.bits(), image.bytesPerLine(), first, last))
        return fail(DecodeFailure::Unreadable);
    return image;
}

} // namespace

QImage decodeJpeg(const QByteArray &data, int denominator, QImage reuse, DecodeFailure *failure)
{
    return decodeRows(data, denominator, std::move(reuse), 0, INT_MAX, failure);
}

QImage decodeJpegRows(const QByteArray &data, int first, int last, DecodeFailure *failure)
{
    return decodeRows(data, 1, QImage(), first, last, failure);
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

namespace {

// A 1/8 decode of an 8-bit stream takes each luma block's DC term alone, and a 2 x 2 decode
// of each block of chroma halved both ways; the turn hands the moved blocks over, so the
// small picture costs no second pass over the entropy-coded data.
class EighthPicture
{
public:
    // From the header of the stream before the turn: the turn swaps the sides and the
    // sampling factors, and transposes the quantisers with the blocks.
    bool prepare(const QByteArray &data)
    {
        Decompressor decompressor;
        if (!decompressor.readHeader(data, 8))
            return false;
        const jpeg_decompress_struct &header = decompressor.header();
        const bool grey = header.jpeg_color_space == JCS_GRAYSCALE && header.num_components == 1;
        const bool ycc = header.jpeg_color_space == JCS_YCbCr && header.num_components == 3;
        if (!grey && !ycc)
            return false;
        count = header.num_components;
        const jpeg_component_info &luma = header.comp_info[0];
        hMax = luma.v_samp_factor;
        vMax = luma.h_samp_factor;
        for (int i = 0; i < count; ++i) {
            const jpeg_component_info &component = header.comp_info[i];
            const JQUANT_TBL *table = component.quant_tbl_no >= 0 && component.quant_tbl_no < 4
                                          ? header.quant_tbl_ptrs[component.quant_tbl_no]
                                          : nullptr;
            Plane &plane = planes[i];
            plane.h = component.v_samp_factor;
            plane.v = component.h_samp_factor;
            // Luma must be the full-resolution plane, as the decoder's 1/8 scale assumes.
            if (!table || plane.h > hMax || plane.v > vMax || hMax % plane.h || vMax % plane.v)
                return false;
            // The decoder gives a plane halved both ways 2 x 2 samples a block.
            plane.side = (hMax / plane.h) % 2 == 0 && (vMax / plane.v) % 2 == 0 ? 2 : 1;
            for (int row = 0; row < DCTSIZE; ++row)
                for (int column = 0; column < DCTSIZE; ++column)
                    plane.quantisers[row * DCTSIZE + column] =
                        table->quantval[column * DCTSIZE + row];
            if (plane.side == 2)
                prepareHalves(plane);
        }
        size = QSize(int(header.image_height + 7) / 8, int(header.image_width + 7) / 8);
        return true;
    }

    static int gather(short *coefficients, tjregion array, tjregion whole, int component, int,
                      tjtransform *transform)
    {
        static_cast<EighthPicture *>(transform->data)->take(coefficients, array, whole, component);
        return 0;
    }

    QImage picture() const
    {
        for (int i = 0; i < count; ++i)
            if (planes[i].samples.isEmpty())
                return {};
        QImage image(size, QImage::Format_RGB32);
        if (image.isNull())
            return {};
        for (int y = 0; y < size.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            const uchar *luma = planes[0].row(y, vMax);
            if (count == 1) {
                for (int x = 0; x < size.width(); ++x)
                    row[x] = qRgb(luma[x], luma[x], luma[x]);
                continue;
            }
            const uchar *blue = planes[1].row(y, vMax);
            const uchar *red = planes[2].row(y, vMax);
            for (int x = 0; x < size.width(); ++x)
                row[x] = rgbOf(luma[planes[0].column(x, hMax)], blue[planes[1].column(x, hMax)],
                               red[planes[2].column(x, hMax)]);
        }
        return image;
    }

private:
    struct Term
    {
        int at = 0;
        float weight = 0;
        int parity = 0;
    };
    struct Plane
    {
        std::array<Term, 25> terms{}; // of a 2 x 2 decode
        int h = 1, v = 1;             // sampling factors after the turn
        int side = 1;                 // samples a block gives each way
        std::array<int, DCTSIZE2> quantisers{};
        int columns = 0, rows = 0; // of samples
        QByteArray samples;        // row by row

        const uchar *row(int y, int vMax) const
        {
            return reinterpret_cast<const uchar *>(samples.constData()) +
                   qsizetype(std::min(y * v * side / vMax, rows - 1)) * columns;
        }
        int column(int x, int hMax) const { return std::min(x * h * side / hMax, columns - 1); }
    };

    // What a block's samples average to over each half of it, frequency by frequency (the
    // even ones above zero cancel): the weights of a 2 x 2 decode.
    static const std::array<double, DCTSIZE> &halfWeights()
    {
        static const std::array<double, DCTSIZE> weights = [] {
            std::array<double, DCTSIZE> w{};
            for (int u = 0; u < DCTSIZE; ++u) {
                double mean = 0;
                for (int x = 0; x < DCTSIZE / 2; ++x)
                    mean += std::cos((2 * x + 1) * u * M_PI / 16) / (DCTSIZE / 2);
                w[u] = (u == 0 ? M_SQRT1_2 : 1.0) / 2 * (u > 0 && u % 2 == 0 ? 0 : mean);
            }
            return w;
        }();
        return weights;
    }

    // The terms of a 2 x 2 decode: each coefficient that counts, with its weight and
    // quantiser, grouped by whether its frequencies across and down are odd (an odd one
    // changes sign between the halves).
    static void prepareHalves(Plane &plane)
    {
        const std::array<double, DCTSIZE> &w = halfWeights();
        int n = 0;
        for (int v = 0; v < DCTSIZE; ++v)
            for (int u = 0; u < DCTSIZE; ++u)
                if (w[u] != 0 && w[v] != 0) {
                    const int at = v * DCTSIZE + u;
                    plane.terms[n++] = {at, float(w[u] * w[v] * plane.quantisers[at]),
                                        (u % 2) * 2 + v % 2};
                }
    }

    static char sample(float value)
    {
        return char(std::clamp(int(std::lround(value)) + 128, 0, 255));
    }

    static void halves(const short *block, const Plane &plane, char *top, char *bottom)
    {
        float sums[4] = {}; // by parity: even/even, odd down, odd across, odd both
        for (const Term &term : plane.terms)
            sums[term.parity] += term.weight * float(block[term.at]);
        const float evenAcross = sums[0] + sums[1], oddAcross = sums[2] + sums[3];
        const float evenDown = sums[0] + sums[2], oddDown = sums[1] + sums[3];
        top[0] = sample(evenAcross + oddAcross);
        top[1] = sample(evenAcross - oddAcross);
        bottom[0] = sample(evenDown - oddDown);
        bottom[1] = sample(sums[0] - sums[1] - sums[2] + sums[3]);
    }

    void take(const short *coefficients, tjregion array, tjregion whole, int component)
    {
        if (component < 0 || component >= count)
            return;
        Plane &plane = planes[component];
        const int side = plane.side;
        if (plane.samples.isEmpty()) {
            plane.columns = whole.w / DCTSIZE * side;
            plane.rows = whole.h / DCTSIZE * side;
            plane.samples = QByteArray(qsizetype(plane.columns) * plane.rows, '\0');
        }
        const int columns = array.w / DCTSIZE, rows = array.h / DCTSIZE;
        const int left = array.x / DCTSIZE, top = array.y / DCTSIZE;
        const int dc = plane.quantisers[0];
        for (int r = 0; r < rows && (top + r) * side < plane.rows; ++r) {
            char *out = plane.samples.data() + qsizetype(top + r) * side * plane.columns;
            const short *block = coefficients + qsizetype(r) * columns * DCTSIZE2;
            for (int c = 0; c < columns && (left + c) * side < plane.columns;
                 ++c, block += DCTSIZE2) {
                const int x = (left + c) * side;
                if (side == 2)
                    halves(block, plane, out + x, out + plane.columns + x);
                else // the decoder's own rounding of the DC term
                    out[x] = char(std::clamp(((block[0] * dc + 4) >> 3) + 128, 0, 255));
            }
        }
    }

    // The JFIF conversion in the decoder's own fixed point, so that grey and unsubsampled
    // pictures come out as its 1/8 decode does.
    static QRgb rgbOf(int y, int cb, int cr)
    {
        constexpr int kHalf = 1 << 15;
        const auto fix = [](double x) { return int(std::lround(x * 65536)); };
        cb -= 128;
        cr -= 128;
        const int r = y + ((fix(1.40200) * cr + kHalf) >> 16);
        const int g = y + ((-fix(0.34414) * cb - fix(0.71414) * cr + kHalf) >> 16);
        const int b = y + ((fix(1.77200) * cb + kHalf) >> 16);
        return qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
    }

    Plane planes[3];
    int count = 0;
    int hMax = 1, vMax = 1;
    QSize size;
};

} // namespace

QByteArray turnJpegLosslessly(const QByteArray &data, QuarterTurn turn, QImage *eighth)
{
    if (eighth)
        *eighth = QImage();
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
    EighthPicture dc;
    if (eighth && dc.prepare(data)) {
        transform.data = &dc;
        transform.customFilter = &EighthPicture::gather;
    }
    // The turned stream is about as long as the original: a buffer of that length with some
    // room spares the library growing its own from a few kilobytes, a copy each time.
    const int room = int(std::min<qint64>(data.size() + data.size() / 16 + 65536, INT_MAX));
    unsigned char *out = tjAlloc(room);
    unsigned long outSize = out ? static_cast<unsigned long>(room) : 0;
    const int status =
        tjTransform(handle.get(), bytes(data), static_cast<unsigned long>(data.size()), 1, &out,
                    &outSize, &transform, TJFLAG_STOPONWARNING);
    if (status != 0)
        handle.renew();
    QByteArray result;
    if (status == 0 && out && outSize > 0)
        result = QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
    tjFree(out);
    if (eighth && transform.customFilter && !result.isEmpty())
        *eighth = dc.picture();
    return result;
}

} // namespace ImageCodec
