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
#include <sys/mman.h>
#include <thread>
#include <turbojpeg.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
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

// The rows of a picture decoded or encoded at once, band by band: a band this high stays in the
// caches from its decode to its encode.
constexpr int kBandRows = 16;

// An encoder's output into a byte array that starts at a given room and grows by half.
struct ByteArrayDestination
{
    jpeg_destination_mgr manager = {};
    QByteArray *bytes = nullptr;
    qsizetype room = 0;

    void attach(j_compress_ptr info, qsizetype initialRoom, QByteArray *output)
    {
        bytes = output;
        room = std::min<qsizetype>(initialRoom, INT_MAX);
        manager.init_destination = [](j_compress_ptr info) {
            ByteArrayDestination &self = of(info);
            self.bytes->resize(self.room);
            self.manager.next_output_byte = reinterpret_cast<JOCTET *>(self.bytes->data());
            self.manager.free_in_buffer = size_t(self.bytes->size());
        };
        manager.empty_output_buffer = [](j_compress_ptr info) -> boolean {
            ByteArrayDestination &self = of(info);
            const qsizetype used = self.bytes->size();
            if (used >= INT_MAX / 2)
                ERREXIT(info, JERR_OUT_OF_MEMORY);
            self.bytes->resize(used + used / 2);
            self.manager.next_output_byte = reinterpret_cast<JOCTET *>(self.bytes->data()) + used;
            self.manager.free_in_buffer = size_t(self.bytes->size() - used);
            return TRUE;
        };
        manager.term_destination = [](j_compress_ptr info) {
            ByteArrayDestination &self = of(info);
            self.bytes->resize(self.bytes->size() - qsizetype(self.manager.free_in_buffer));
        };
        info->dest = &manager;
    }

    static ByteArrayDestination &of(j_compress_ptr info)
    {
        return *reinterpret_cast<ByteArrayDestination *>(info->dest);
    }
};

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

    // The pixels of area (clamped to the picture); the rows above are passed over without
    // being made, those below are not read, and only the block columns near area's are made.
    bool decodeInto(uchar *bits, qsizetype bytesPerLine, const QRect &area)
    {
        if (setjmp(errors.jump))
            return false;
        jpeg_start_decompress(&info);
        const QRect shown = area & QRect(0, 0, int(info.output_width), int(info.output_height));
        if (shown.isEmpty()) {
            jpeg_abort_decompress(&info);
            return true;
        }
        JDIMENSION left = 0;
        if (shown.width() < int(info.output_width)) {
            // Halved chroma is smoothed from its neighbours: one block column more on each side
            // makes the columns shown those of the whole decode.
            const int margin = info.max_h_samp_factor * info.min_DCT_scaled_size;
            left = JDIMENSION(std::max(0, shown.left() - margin));
            JDIMENSION width =
                JDIMENSION(std::min(int(info.output_width), shown.right() + 1 + margin)) - left;
            jpeg_crop_scanline(&info, &left, &width);
        }
        const JDIMENSION end = JDIMENSION(shown.bottom() + 1);
        if (shown.top() > 0)
            jpeg_skip_scanlines(&info, JDIMENSION(shown.top()));
        // Rows a band at a time: the decoder then writes each row group straight in, rather than
        // one row a call through its own buffer.
        JSAMPROW rows[kBandRows];
        while (info.output_scanline < end) {
            const JDIMENSION count = std::min<JDIMENSION>(end - info.output_scanline, kBandRows);
            for (JDIMENSION i = 0; i < count; ++i)
                rows[i] =
                    bits + qsizetype(info.output_scanline + i) * bytesPerLine + qsizetype(left) * 4;
            jpeg_read_scanlines(&info, rows, count);
        }
        if (info.output_scanline < info.output_height)
            jpeg_abort_decompress(&info);
        else
            jpeg_finish_decompress(&info);
        return true;
    }

    // Band by band: start, then readRows until every row is read, then finish.
    bool start()
    {
        if (setjmp(errors.jump))
            return false;
        jpeg_start_decompress(&info);
        return true;
    }

    // The next count (at most kBandRows) rows into bits, bytesPerLine apart.
    bool readRows(uchar *bits, qsizetype bytesPerLine, int count)
    {
        JSAMPROW rows[kBandRows];
        for (int i = 0; i < count; ++i)
            rows[i] = bits + i * bytesPerLine;
        if (setjmp(errors.jump))
            return false;
        for (JDIMENSION done = 0; done < JDIMENSION(count);) {
            const JDIMENSION read = jpeg_read_scanlines(&info, rows + done, count - done);
            if (read == 0)
                return false;
            done += read;
        }
        return true;
    }

    bool finish()
    {
        if (setjmp(errors.jump))
            return false;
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

// Why a picture whose header was read is not decoded: nothing to decode, or more than the
// picture or decoder bounds allow.
DecodeFailure refusal(const Decompressor &decompressor)
{
    const QSize size = decompressor.outputSize();
    if (size.isEmpty())
        return DecodeFailure::Unreadable;
    if (size.width() > kMaxSide || size.height() > kMaxSide ||
        qint64(size.width()) * size.height() * 4 > kMaxImageBytes ||
        decompressor.coefficientBytes() > kMaxDecoderBytes)
        return DecodeFailure::TooLarge;
    return DecodeFailure::None;
}

QImage decodeArea(const QByteArray &data, int denominator, QImage reuse, const QRect &area,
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
    if (const DecodeFailure why = refusal(decompressor); why != DecodeFailure::None)
        return fail(why);
    const QSize size = decompressor.outputSize();
    const qint64 pictureBytes = qint64(size.width()) * size.height() * 4;
    // Row buffers and tables come on top of the coefficients; a megabyte covers them.
    const BudgetShare share(pictureBytes + decompressor.coefficientBytes() + (1 << 20));
    QImage image =
        reuse.size() == size && reuse.format() == QImage::Format_RGB32 && reuse.isDetached()
            ? std::move(reuse)
            : QImage(size, QImage::Format_RGB32);
    if (image.isNull())
        return fail(DecodeFailure::TooLarge);
    if (!decompressor.decodeInto(image.bits(), image.bytesPerLine(), area))
        return fail(DecodeFailure::Unreadable);
    return image;
}

} // namespace

QImage decodeJpeg(const QByteArray &data, int denominator, QImage reuse, DecodeFailure *failure)
{
    return decodeArea(data, denominator, std::move(reuse), QRect(0, 0, kMaxSide, kMaxSide),
                      failure);
}

QImage decodeJpegRows(const QByteArray &data, int first, int last, DecodeFailure *failure)
{
    return decodeJpegArea(
        data, QRect(0, first, kMaxSide, std::max(0, std::min(last, kMaxSide) - first)), failure);
}

QImage decodeJpegArea(const QByteArray &data, const QRect &area, DecodeFailure *failure)
{
    return decodeArea(data, 1, QImage(), area, failure);
}

namespace {

// The bands of rows between the decoding thread and the encoding one: a few slots, each
// filled by the one and emptied by the other in turn. Either side may stop both.
class BandRing
{
public:
    explicit BandRing(QSize size)
        : height(size.height()), storage(size.width(), kBandRows * kSlots, QImage::Format_RGB32)
    {
    }

    bool isValid() const { return !storage.isNull(); }
    qsizetype bytes() const { return storage.sizeInBytes(); }
    qsizetype bytesPerLine() const { return storage.bytesPerLine(); }
    int bands() const { return (height + kBandRows - 1) / kBandRows; }
    int rows(int band) const { return std::min(kBandRows, height - band * kBandRows); }
    uchar *bits(int band) { return storage.scanLine(band % kSlots * kBandRows); }

    // Each waits for its band's slot and is false once the other side has stopped. A side that
    // has to wait asks for a batch of bands: on a busy machine every wake-up may wait for a
    // core, so it is woken once a batch rather than once a band.
    bool waitFree(int band)
    {
        return waitFor(emptiedBands, decoderWants, band - kSlots + 1, band - kSlots + kBatch);
    }
    bool waitFilled(int band)
    {
        return waitFor(filledBands, encoderWants, band + 1, band + kBatch);
    }
    void filled(int band) { advance(filledBands, band + 1, encoderWants); }
    void emptied(int band) { advance(emptiedBands, band + 1, decoderWants); }
    void stop()
    {
        {
            const std::lock_guard lock(mutex);
            stopped = true;
        }
        changed.notify_all();
    }

private:
    static constexpr int kSlots = 32;
    static constexpr int kBatch = 16;
    // With fewer slots than two batches, each side could wait for a batch the other cannot give.
    static_assert(kSlots >= 2 * kBatch);
    static constexpr int kNobody = INT_MAX;

    bool waitFor(const int &count, int &wants, int needed, int batch)
    {
        std::unique_lock lock(mutex);
        if (!stopped && count < needed) {
            wants = std::min(batch, bands());
            changed.wait(lock, [&] { return stopped || count >= wants; });
            wants = kNobody;
        }
        return !stopped;
    }
    void advance(int &count, int value, const int &wants)
    {
        bool wake = false;
        {
            const std::lock_guard lock(mutex);
            count = value;
            wake = count >= wants;
        }
        if (wake)
            changed.notify_all();
    }

    const int height;
    QImage storage;
    std::mutex mutex;
    std::condition_variable changed;
    int filledBands = 0;
    int emptiedBands = 0;
    int encoderWants = kNobody;
    int decoderWants = kNobody;
    bool stopped = false;
};

// The baseline JFIF encoder over BGRX rows, set as TurboJPEG sets its own for encodeJpeg: rows
// fed band by band give the bytes tjCompress2 gives for the whole picture.
class Compressor
{
public:
    Compressor()
    {
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = jumpOnError;
        errors.manager.output_message = stayQuiet;
        jpeg_create_compress(&info);
    }
    ~Compressor() { jpeg_destroy_compress(&info); }
    Compressor(const Compressor &) = delete;
    Compressor &operator=(const Compressor &) = delete;

    bool start(QSize size, int quality, qsizetype expectedBytes, QByteArray *output)
    {
        if (setjmp(errors.jump))
            return false;
        destination.attach(&info, expectedBytes, output);
        info.image_width = JDIMENSION(size.width());
        info.image_height = JDIMENSION(size.height());
        info.input_components = 4;
        info.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        // TurboJPEG's rule: the fast transform loses too much at the highest qualities.
        info.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_IFAST;
        // The defaults halve chroma both ways; from 90 it is kept whole, as encodeJpeg keeps it.
        if (quality >= 90)
            info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
        jpeg_start_compress(&info, TRUE);
        return true;
    }

    // count rows (at most kBandRows) from bits, bytesPerLine apart.
    bool writeRows(const uchar *bits, qsizetype bytesPerLine, int count)
    {
        JSAMPROW rows[kBandRows];
        for (int i = 0; i < count; ++i)
            rows[i] = const_cast<uchar *>(bits + i * bytesPerLine);
        if (setjmp(errors.jump))
            return false;
        jpeg_write_scanlines(&info, rows, JDIMENSION(count));
        return true;
    }

    bool finish()
    {
        if (setjmp(errors.jump))
            return false;
        jpeg_finish_compress(&info);
        return true;
    }

private:
    jpeg_compress_struct info = {};
    ErrorManager errors = {};
    ByteArrayDestination destination;
};

} // namespace

QByteArray recodeJpeg(const QByteArray &data, int quality, const RowEdit &edit,
                      DecodeFailure *failure)
{
    const auto fail = [failure](DecodeFailure why) {
        if (failure)
            *failure = why;
        return QByteArray();
    };
    if (failure)
        *failure = DecodeFailure::None;
    if (!looksLikeJpeg(data))
        return fail(DecodeFailure::Unreadable);
    Decompressor decompressor;
    if (!decompressor.readHeader(data, 1))
        return fail(DecodeFailure::Unreadable);
    if (const DecodeFailure why = refusal(decompressor); why != DecodeFailure::None)
        return fail(why);
    const QSize size = decompressor.outputSize();
    BandRing ring(size);
    if (!ring.isValid())
        return fail(DecodeFailure::TooLarge);
    const BudgetShare share(ring.bytes() + decompressor.coefficientBytes() + (1 << 20));
    QByteArray encoded;
    bool encodedWhole = false;
    // The encoder takes each band on a thread of its own while the next ones are decoded.
    std::thread encoder([&] {
        Compressor compressor;
        bool ok =
            compressor.start(size, std::clamp(quality, 1, 100), data.size() + (1 << 16), &encoded);
        for (int band = 0; ok && band < ring.bands(); ++band) {
            ok = ring.waitFilled(band);
            uchar *bits = ring.bits(band);
            // Here rather than beside the decode, which takes the longer of the two.
            for (int y = 0; ok && y < ring.rows(band); ++y)
                edit(bits + y * ring.bytesPerLine(), size.width());
            ok = ok && compressor.writeRows(bits, ring.bytesPerLine(), ring.rows(band));
            ring.emptied(band);
        }
        encodedWhole = ok && compressor.finish();
        if (!encodedWhole)
            ring.stop();
    });
    bool decoded = decompressor.start();
    for (int band = 0; decoded && band < ring.bands() && ring.waitFree(band); ++band) {
        decoded = decompressor.readRows(ring.bits(band), ring.bytesPerLine(), ring.rows(band));
        if (decoded)
            ring.filled(band);
    }
    if (!decoded)
        ring.stop();
    encoder.join();
    if (!decoded || (encodedWhole && !decompressor.finish()))
        return fail(DecodeFailure::Unreadable);
    return encodedWhole ? encoded : QByteArray();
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

    // One row of turned blocks of a component, columns blocks across, row blocks down;
    // the component has columns x rows blocks within the picture.
    void take(const JBLOCK *blocks, int component, int row, int columns, int rows)
    {
        if (component < 0 || component >= count || row >= rows)
            return;
        Plane &plane = planes[component];
        const int side = plane.side;
        if (plane.samples.isEmpty()) {
            plane.columns = columns * side;
            plane.rows = rows * side;
            plane.samples = QByteArray(qsizetype(plane.columns) * plane.rows, '\0');
        }
        char *out = plane.samples.data() + qsizetype(row) * side * plane.columns;
        const int dc = plane.quantisers[0];
        for (int c = 0; c < columns; ++c) {
            const short *block = blocks[c];
            const int x = c * side;
            if (side == 2)
                halves(block, plane, out + x, out + plane.columns + x);
            else // the decoder's own rounding of the DC term
                out[x] = char(std::clamp(((block[0] * dc + 4) >> 3) + 128, 0, 255));
        }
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
        std::array<Term, 25> terms{}; // of a 2 x 2 decode, by parity
        std::array<int, 5> parityStarts{};
        int h = 1, v = 1; // sampling factors after the turn
        int side = 1;     // samples a block gives each way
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
        std::stable_sort(plane.terms.begin(), plane.terms.end(),
                         [](const Term &a, const Term &b) { return a.parity < b.parity; });
        for (int parity = 0, i = 0; parity <= 4; ++parity) {
            while (i < n && plane.terms[i].parity < parity)
                ++i;
            plane.parityStarts[parity] = i;
        }
    }

    static char sample(float value)
    {
        return char(std::clamp(int(std::lround(value)) + 128, 0, 255));
    }

    static void halves(const short *block, const Plane &plane, char *top, char *bottom)
    {
        float sums[4] = {}; // by parity: even/even, odd down, odd across, odd both
        for (int parity = 0; parity < 4; ++parity) {
            float sum = 0; // in a register, where sums[parity] would go through memory
            for (int i = plane.parityStarts[parity]; i < plane.parityStarts[parity + 1]; ++i)
                sum += plane.terms[i].weight * float(block[plane.terms[i].at]);
            sums[parity] = sum;
        }
        const float evenAcross = sums[0] + sums[1], oddAcross = sums[2] + sums[3];
        const float evenDown = sums[0] + sums[2], oddDown = sums[1] + sums[3];
        top[0] = sample(evenAcross + oddAcross);
        top[1] = sample(evenAcross - oddAcross);
        bottom[0] = sample(evenDown - oddDown);
        bottom[1] = sample(sums[0] - sums[1] - sums[2] + sums[3]);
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

namespace {

// The coefficients of the photo being turned. A whole-picture array made afresh for every
// photo is mapped and faulted in page by page, and the threads of one process queue on their
// shared address space to do it: while turns are kept (KeptTurnStores), a store outlives its
// turn for the next one.
class BlockStore
{
public:
    BlockStore() = default;
    ~BlockStore() { release(); }
    BlockStore(const BlockStore &) = delete;
    BlockStore &operator=(const BlockStore &) = delete;

    JBLOCK *reserve(size_t count)
    {
        const size_t bytes = (count * sizeof(JBLOCK) + kHugePage - 1) / kHugePage * kHugePage;
        if (bytes > size) {
            release();
            void *mapped =
                ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED)
                return nullptr;
            // Large pages: a five-hundredth of the faults the first time, and of the address
            // translations as the turn reads the blocks column by column.
            ::madvise(mapped, bytes, MADV_HUGEPAGE);
            blocks = static_cast<JBLOCK *>(mapped);
            size = bytes;
            zeroed = true;
        }
        return blocks;
    }

    // Whether the blocks are still as the system gave them, all zero: true until the first
    // turn in them ends.
    bool isZeroed() const { return zeroed; }
    void markUsed() { zeroed = false; }

    // A photo far larger than the usual ones does not keep its memory past its turn.
    bool worthKeeping() const { return size > 0 && size <= kKeptBytes; }

private:
    void release()
    {
        if (blocks)
            ::munmap(blocks, size);
        blocks = nullptr;
        size = 0;
    }

    static constexpr size_t kHugePage = size_t(2) << 20;
    static constexpr size_t kKeptBytes = size_t(256) << 20;
    JBLOCK *blocks = nullptr;
    size_t size = 0;
    bool zeroed = false;
};

// The stores of finished turns, while any KeptTurnStores lives: never more than the turns that
// ran at once.
class StoreShelf
{
public:
    static StoreShelf &instance()
    {
        static StoreShelf shelf;
        return shelf;
    }

    std::unique_ptr<BlockStore> take()
    {
        const std::lock_guard hold(lock);
        if (stores.empty())
            return std::make_unique<BlockStore>();
        std::unique_ptr<BlockStore> store = std::move(stores.back());
        stores.pop_back();
        return store;
    }

    void give(std::unique_ptr<BlockStore> store)
    {
        store->markUsed();
        if (!store->worthKeeping())
            return;
        const std::lock_guard hold(lock);
        if (keepers > 0)
            stores.push_back(std::move(store));
    } // a store not kept is unmapped outside the lock

    QByteArray takeBytes()
    {
        const std::lock_guard hold(lock);
        if (keepers == 0)
            return {};
        if (bytes.empty()) {
            // Room past the size from which the C library maps every block by itself: the
            // pages are the system's again when the last keeper frees it. A photo's bytes
            // from the allocator's pools instead stay with each thread's pool after the job,
            // about 20 MB a thread.
            QByteArray fresh;
            fresh.reserve(kMappedRoom);
            return fresh;
        }
        QByteArray kept = std::move(bytes.back());
        bytes.pop_back();
        return kept;
    }

    void giveBytes(QByteArray given)
    {
        if (!given.isDetached() || given.capacity() < kMappedRoom)
            return;
        given.resize(0);
        const std::lock_guard hold(lock);
        if (keepers > 0)
            bytes.push_back(std::move(given));
    } // bytes not kept are freed outside the lock

    void keep()
    {
        const std::lock_guard hold(lock);
        ++keepers;
    }

    void stopKeeping()
    {
        std::vector<std::unique_ptr<BlockStore>> freed;
        std::vector<QByteArray> freedBytes;
        const std::lock_guard hold(lock);
        if (--keepers == 0) {
            freed.swap(stores);
            freedBytes.swap(bytes);
        }
    }

private:
    static constexpr qsizetype kMappedRoom = qsizetype(33) << 20;
    std::mutex lock;
    std::vector<std::unique_ptr<BlockStore>> stores;
    std::vector<QByteArray> bytes;
    int keepers = 0;
};

} // namespace

KeptTurnStores::KeptTurnStores()
{
    StoreShelf::instance().keep();
}

KeptTurnStores::~KeptTurnStores()
{
    StoreShelf::instance().stopKeeping();
}

QByteArray keptBytes()
{
    return StoreShelf::instance().takeBytes();
}

void keepBytes(QByteArray bytes)
{
    StoreShelf::instance().giveBytes(std::move(bytes));
}

namespace {

// One component of the photo as read, whole, in its turn's block store.
struct SourceArray
{
    JDIMENSION blocksPerRow = 0, rows = 0;
    bool zeroFirst = false;
    JDIMENSION zeroedRows = 0; // rows below this one have been cleared once
    JBLOCKARRAY rowStarts = nullptr;
};

// One component of the turned photo, made a band of block rows at a time as the encoder asks
// for them: the turned photo is never held whole. A band of several rows reads each row of the
// source a run of blocks at a time, where one row would read a single block from each.
struct TurnedArray
{
    const SourceArray *source = nullptr;
    int component = 0;
    JDIMENSION columns = 0, rows = 0; // blocks within the picture
    JDIMENSION windowRows = 0;
    JBLOCKARRAY window = nullptr;
    bool banded = false;
    JDIMENSION bandStart = 0;
};

// A block transposed, and mirrored as the turn needs: a mirror negates the odd frequencies in
// its direction, across the turned block for a clockwise turn, down it for the other.
void turnBlock(const JCOEF *in, JCOEF *out, QuarterTurn turn)
{
#if defined(__SSE2__)
    const auto load = [in](int row) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + ptrdiff_t(row) * DCTSIZE));
    };
    const __m128i r0 = load(0), r1 = load(1), r2 = load(2), r3 = load(3), r4 = load(4),
                  r5 = load(5), r6 = load(6), r7 = load(7);
    const __m128i a0 = _mm_unpacklo_epi16(r0, r1), a1 = _mm_unpackhi_epi16(r0, r1),
                  a2 = _mm_unpacklo_epi16(r2, r3), a3 = _mm_unpackhi_epi16(r2, r3),
                  a4 = _mm_unpacklo_epi16(r4, r5), a5 = _mm_unpackhi_epi16(r4, r5),
                  a6 = _mm_unpacklo_epi16(r6, r7), a7 = _mm_unpackhi_epi16(r6, r7);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2),
                  b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3),
                  b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6),
                  b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    __m128i columns[DCTSIZE] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4),
                                _mm_unpacklo_epi64(b1, b5), _mm_unpackhi_epi64(b1, b5),
                                _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                                _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
    if (turn == QuarterTurn::Clockwise) {
        const __m128i odd = _mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
        for (__m128i &column : columns)
            column = _mm_sub_epi16(_mm_xor_si128(column, odd), odd);
    } else {
        for (int row = 1; row < DCTSIZE; row += 2)
            columns[row] = _mm_sub_epi16(_mm_setzero_si128(), columns[row]);
    }
    for (int row = 0; row < DCTSIZE; ++row)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + ptrdiff_t(row) * DCTSIZE), columns[row]);
#else
    for (int row = 0; row < DCTSIZE; ++row)
        for (int column = 0; column < DCTSIZE; ++column) {
            const int odd = (turn == QuarterTurn::Clockwise ? column : row) % 2;
            const JCOEF value = in[column * DCTSIZE + row];
            out[row * DCTSIZE + column] = odd ? JCOEF(-value) : value;
        }
#endif
}

// Sets the pixel width and height an Exif block records (ExifImageWidth and ExifImageHeight in
// its Exif IFD) to the turned ones, as one LONG each, so that readers believing them agree
// with the frame; a block laid out otherwise is left as it is.
void setExifPixelSides(JOCTET *tiff, unsigned length, JDIMENSION width, JDIMENSION height)
{
    if (length < 12)
        return;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return;
    const auto read16 = [&](unsigned at) {
        return big ? unsigned(tiff[at]) << 8 | tiff[at + 1]
                   : unsigned(tiff[at + 1]) << 8 | tiff[at];
    };
    // Offsets past 64 KiB cannot lie within one marker.
    const auto readOffset = [&](unsigned at, unsigned *offset) {
        if (read16(big ? at : at + 2) != 0)
            return false;
        *offset = read16(big ? at + 2 : at);
        return *offset <= length - 2;
    };
    unsigned ifd = 0;
    if (read16(2) != 0x2A || !readOffset(4, &ifd))
        return;
    unsigned tags = read16(ifd);
    unsigned entry = ifd + 2;
    for (;; entry += 12) {
        if (tags == 0 || entry > length - 12)
            return;
        if (read16(entry) == 0x8769)
            break;
        --tags;
    }
    unsigned exif = 0;
    if (!readOffset(entry + 8, &exif))
        return;
    tags = read16(exif);
    if (tags < 2)
        return;
    for (entry = exif + 2; tags > 0 && entry <= length - 12; --tags, entry += 12) {
        const unsigned tag = read16(entry);
        if (tag != 0xA002 && tag != 0xA003)
            continue;
        const quint32 fields[3] = {4, 1, tag == 0xA002 ? width : height}; // LONG, one of it
        if (big) {
            qToBigEndian(quint16(fields[0]), tiff + entry + 2);
            qToBigEndian(fields[1], tiff + entry + 4);
            qToBigEndian(fields[2], tiff + entry + 8);
        } else {
            qToLittleEndian(quint16(fields[0]), tiff + entry + 2);
            qToLittleEndian(fields[1], tiff + entry + 4);
            qToLittleEndian(fields[2], tiff + entry + 8);
        }
    }
}

bool startsWith(const jpeg_marker_struct *marker, int code, const char *tag, unsigned length)
{
    return marker->marker == code && marker->data_length >= length &&
           std::equal(tag, tag + length, marker->data);
}

// A perfect quarter turn over libjpeg's coefficient interface: the decoder reads the blocks
// into a block store of the shelf, and the encoder takes the turned blocks row by row as it
// writes them. What it writes is what TurboJPEG's own perfect turn writes, byte for byte; it
// only spares that turn its two whole-picture arrays.
class LosslessTurn
{
public:
    LosslessTurn(QuarterTurn turn, EighthPicture *eighth) : turn(turn), eighth(eighth)
    {
        source.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = jumpOnError;
        errors.manager.emit_message = failOnWarning;
        jpeg_create_decompress(&source);
        source.client_data = this;
        libraryRealize = source.mem->realize_virt_arrays;
        source.mem->request_virt_barray = requestSource;
        source.mem->realize_virt_arrays = realizeSource;
        source.mem->access_virt_barray = accessSource;
        target.err = &errors.manager;
        jpeg_create_compress(&target);
        target.client_data = this;
        target.mem->access_virt_barray = accessTurned;
    }
    ~LosslessTurn()
    {
        jpeg_destroy_compress(&target);
        jpeg_destroy_decompress(&source);
        StoreShelf::instance().give(std::move(store));
    }
    LosslessTurn(const LosslessTurn &) = delete;
    LosslessTurn &operator=(const LosslessTurn &) = delete;

    // The turned stream into output; false when the turn is refused or the data is damaged.
    bool run(const QByteArray &data, QByteArray *output)
    {
        if (setjmp(errors.jump))
            return false;
        jpeg_mem_src(&source, reinterpret_cast<const unsigned char *>(data.constData()),
                     static_cast<unsigned long>(data.size()));
        jpeg_save_markers(&source, JPEG_COM, 0xFFFF);
        for (int app = 0; app < 16; ++app)
            jpeg_save_markers(&source, JPEG_APP0 + app, 0xFFFF);
        if (jpeg_read_header(&source, TRUE) != JPEG_HEADER_OK || !isPerfect())
            return false;
        jvirt_barray_ptr *read = jpeg_read_coefficients(&source);
        if (!read)
            return false;
        startOutput(data.size(), output);
        jpeg_copy_critical_parameters(&source, &target);
        turnParameters();
        if (!prepareTurnedArrays())
            return false;
        jpeg_write_coefficients(&target, turnedPointers.data());
        if (!allocateWindows())
            return false;
        copyMarkers();
        jpeg_finish_compress(&target);
        jpeg_finish_decompress(&source);
        return true;
    }

private:
    [[noreturn]] static void jumpOnError(j_common_ptr info)
    {
        std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
    }

    // A warning means damaged data, which a lossless turn must not pass on.
    static void failOnWarning(j_common_ptr info, int level)
    {
        if (level < 0)
            jumpOnError(info);
    }

    static LosslessTurn &of(j_common_ptr info)
    {
        return *static_cast<LosslessTurn *>(info->client_data);
    }

    static jvirt_barray_ptr requestSource(j_common_ptr info, int pool, boolean zeroFirst,
                                          JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION)
    {
        LosslessTurn &self = of(info);
        if (pool != JPOOL_IMAGE || self.requested >= MAX_COMPONENTS)
            ERREXIT(info, JERR_BAD_POOL_ID);
        SourceArray &array = self.sourceArrays[self.requested++];
        array = SourceArray{blocksPerRow, rows, bool(zeroFirst), 0, nullptr};
        return reinterpret_cast<jvirt_barray_ptr>(&array);
    }

    static void realizeSource(j_common_ptr info)
    {
        LosslessTurn &self = of(info);
        self.libraryRealize(info);
        size_t total = 0;
        for (int i = 0; i < self.requested; ++i)
            total += size_t(self.sourceArrays[i].blocksPerRow) * self.sourceArrays[i].rows;
        if (total * sizeof(JBLOCK) > size_t(kMaxDecoderBytes))
            ERREXIT(info, JERR_OUT_OF_MEMORY);
        JBLOCK *next = self.store->reserve(total);
        if (!next)
            ERREXIT(info, JERR_OUT_OF_MEMORY);
        for (int i = 0; i < self.requested; ++i) {
            SourceArray &array = self.sourceArrays[i];
            if (self.store->isZeroed())
                array.zeroedRows = array.rows;
            array.rowStarts = static_cast<JBLOCKARRAY>(
                info->mem->alloc_small(info, JPOOL_IMAGE, sizeof(JBLOCKROW) * array.rows));
            for (JDIMENSION row = 0; row < array.rows; ++row, next += array.blocksPerRow)
                array.rowStarts[row] = next;
        }
    }

    static JBLOCKARRAY accessSource(j_common_ptr info, jvirt_barray_ptr pointer, JDIMENSION start,
                                    JDIMENSION count, boolean)
    {
        auto &array = *reinterpret_cast<SourceArray *>(pointer);
        const JDIMENSION end = start + count;
        if (!array.rowStarts || end > array.rows)
            ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
        // The decoder writes only a block's nonzero terms, into storage an earlier photo used.
        if (array.zeroFirst && end > array.zeroedRows) {
            std::fill_n(array.rowStarts[array.zeroedRows][0],
                        size_t(end - array.zeroedRows) * array.blocksPerRow * DCTSIZE2, JCOEF(0));
            array.zeroedRows = end;
        }
        return array.rowStarts + start;
    }

    static JBLOCKARRAY accessTurned(j_common_ptr info, jvirt_barray_ptr pointer, JDIMENSION start,
                                    JDIMENSION count, boolean)
    {
        LosslessTurn &self = of(info);
        auto &array = *reinterpret_cast<TurnedArray *>(pointer);
        if (!array.window || count > array.windowRows)
            ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
        if (!array.banded || start < array.bandStart ||
            start + count > array.bandStart + array.windowRows)
            self.turnBand(array, start);
        return array.window + (start - array.bandStart);
    }

    // Partial blocks or iMCUs at an edge the turn moves to the top or the left cannot stay
    // where they are: such a photo is refused.
    bool isPerfect() const
    {
        const JDIMENSION across =
            source.num_components == 1 ? DCTSIZE : JDIMENSION(source.max_h_samp_factor * DCTSIZE);
        const JDIMENSION down =
            source.num_components == 1 ? DCTSIZE : JDIMENSION(source.max_v_samp_factor * DCTSIZE);
        return turn == QuarterTurn::Clockwise ? source.image_height % down == 0
                                              : source.image_width % across == 0;
    }

    void turnParameters()
    {
        target.image_width = source.image_height;
        target.image_height = source.image_width;
        // Some decoders choke on a single component sampled other than 1 x 1.
        if (target.num_components == 1) {
            target.comp_info[0].h_samp_factor = 1;
            target.comp_info[0].v_samp_factor = 1;
        }
        for (int i = 0; i < target.num_components; ++i)
            std::swap(target.comp_info[i].h_samp_factor, target.comp_info[i].v_samp_factor);
        for (JQUANT_TBL *table : target.quant_tbl_ptrs)
            if (table)
                for (int row = 0; row < DCTSIZE; ++row)
                    for (int column = 0; column < row; ++column)
                        std::swap(table->quantval[row * DCTSIZE + column],
                                  table->quantval[column * DCTSIZE + row]);
        const jpeg_marker_struct *first = source.marker_list;
        if (first && startsWith(first, JPEG_APP0 + 1, "Exif\0\0", 6)) {
            target.write_JFIF_header = FALSE;
            if (target.image_width != source.image_width)
                setExifPixelSides(first->data + 6, first->data_length - 6, target.image_width,
                                  target.image_height);
        }
    }

    bool prepareTurnedArrays()
    {
        if (requested != source.num_components)
            return false;
        for (int i = 0; i < requested; ++i) {
            const jpeg_component_info &component = source.comp_info[i];
            turnedArrays[i] = TurnedArray{&sourceArrays[i],          i, component.height_in_blocks,
                                          component.width_in_blocks, 0, nullptr};
            turnedPointers[i] = reinterpret_cast<jvirt_barray_ptr>(&turnedArrays[i]);
        }
        return true;
    }

    // After the encoder has laid out its components: each asks for one iMCU row at a time.
    bool allocateWindows()
    {
        for (int i = 0; i < requested; ++i) {
            const jpeg_component_info &component = target.comp_info[i];
            TurnedArray &array = turnedArrays[i];
            if (component.width_in_blocks != array.columns ||
                component.height_in_blocks != array.rows)
                return false;
            const auto h = JDIMENSION(component.h_samp_factor);
            array.windowRows = JDIMENSION(component.v_samp_factor) * kBandIMCURows;
            array.window =
                target.mem->alloc_barray(reinterpret_cast<j_common_ptr>(&target), JPOOL_IMAGE,
                                         (array.columns + h - 1) / h * h, array.windowRows);
        }
        return true;
    }

    // The turned rows from first on, as many as the window holds, each handed to the small
    // picture as it is made.
    void turnBand(TurnedArray &array, JDIMENSION first) const
    {
        const JBLOCKARRAY from = array.source->rowStarts;
        const JDIMENSION count =
            first < array.rows ? std::min(array.windowRows, array.rows - first) : 0;
        const bool clockwise = turn == QuarterTurn::Clockwise;
        // The turned rows are source columns, read here as one run of each source row.
        const auto runOf = [&](JDIMENSION column) {
            return clockwise ? from[array.columns - 1 - column] + first
                             : from[column] + (array.rows - first - count);
        };
        constexpr JDIMENSION kAhead = 8;
        for (JDIMENSION column = 0; column < array.columns; ++column) {
            const JBLOCKROW run = runOf(column);
#if defined(__SSE2__)
            // The runs are far apart: the processor cannot guess where the next one starts.
            if (column + kAhead < array.columns) {
                const auto *next = reinterpret_cast<const char *>(runOf(column + kAhead));
                for (size_t at = 0; at < count * sizeof(JBLOCK); at += 64)
                    _mm_prefetch(next + at, _MM_HINT_T0);
            }
#endif
            for (JDIMENSION i = 0; i < count; ++i)
                turnBlock(run[clockwise ? i : count - 1 - i], array.window[i][column], turn);
        }
        array.banded = true;
        array.bandStart = first;
        if (eighth)
            for (JDIMENSION i = 0; i < count; ++i)
                eighth->take(array.window[i], array.component, int(first + i), int(array.columns),
                             int(array.rows));
    }

    // All the photo's markers but a JFIF or Adobe one the encoder writes itself.
    void copyMarkers()
    {
        for (const jpeg_marker_struct *marker = source.marker_list; marker; marker = marker->next) {
            if ((target.write_JFIF_header && startsWith(marker, JPEG_APP0, "JFIF", 5)) ||
                (target.write_Adobe_marker && startsWith(marker, JPEG_APP0 + 14, "Adobe", 5)))
                continue;
            jpeg_write_marker(&target, marker->marker, marker->data, marker->data_length);
        }
    }

    // The turned stream is about as long as the original: a buffer of that length with some
    // room is seldom grown.
    void startOutput(qsizetype length, QByteArray *output)
    {
        destination.attach(&target, length + length / 16 + 65536, output);
    }

    // The iMCU rows of a turned band: runs of a few blocks from each source row, and a window
    // small enough to stay in a core's own cache until the encoder has read it.
    static constexpr JDIMENSION kBandIMCURows = 2;

    const QuarterTurn turn;
    EighthPicture *const eighth;
    jpeg_decompress_struct source = {};
    jpeg_compress_struct target = {};
    ErrorManager errors = {};
    void (*libraryRealize)(j_common_ptr) = nullptr;
    int requested = 0;
    std::array<SourceArray, MAX_COMPONENTS> sourceArrays{};
    std::array<TurnedArray, MAX_COMPONENTS> turnedArrays{};
    std::array<jvirt_barray_ptr, MAX_COMPONENTS> turnedPointers{};
    ByteArrayDestination destination;
    std::unique_ptr<BlockStore> store = StoreShelf::instance().take();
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
    EighthPicture dc;
    const bool small = eighth && dc.prepare(data);
    QByteArray result = keptBytes();
    {
        LosslessTurn turning(turn, small ? &dc : nullptr);
        if (!turning.run(data, &result)) {
            keepBytes(std::move(result));
            return {};
        }
    }
    if (small)
        *eighth = dc.picture();
    return result;
}

} // namespace ImageCodec
