#include "PngWriter.h"

#include "platform/SideBySide.h"

#include <QtEndian>
#include <algorithm>
#include <vector>
#include <zlib.h>

namespace {

constexpr int kBands = 8;

void appendChunk(QByteArray &png, const char type[4], const QByteArray &data)
{
    char length[4];
    qToBigEndian(quint32(data.size()), length);
    png.append(length, 4);
    const qsizetype start = png.size();
    png.append(type, 4);
    png.append(data);
    char crc[4];
    qToBigEndian(quint32(crc32(0L, reinterpret_cast<const Bytef *>(png.constData() + start),
                               uInt(png.size() - start))),
                 crc);
    png.append(crc, 4);
}

using Band = PngEncoding::Band;

// Rows [first, end) as raw deflate data. A band but the last ends with a sync flush, on a byte
// boundary and without the final-block mark, so that the bands one after another are a single
// deflate stream.
Band deflateRows(const QImage &rgba, int first, int end, bool last)
{
    const int rowBytes = rgba.width() * 4;
    QByteArray rows;
    rows.reserve(qsizetype(end - first) * (rowBytes + 1));
    for (int y = first; y < end; ++y) {
        rows.append('\0'); // no filter
        rows.append(reinterpret_cast<const char *>(rgba.constScanLine(y)), rowBytes);
    }
    Band band;
    band.rawSize = rows.size();
    band.adler = adler32(1L, reinterpret_cast<const Bytef *>(rows.constData()), uInt(rows.size()));
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return band;
    // The bound is that of a finished stream; a sync flush adds an empty stored block.
    band.deflated.resize(qsizetype(deflateBound(&stream, uLong(rows.size()))) + 16);
    stream.next_in = reinterpret_cast<Bytef *>(rows.data());
    stream.avail_in = uInt(rows.size());
    stream.next_out = reinterpret_cast<Bytef *>(band.deflated.data());
    stream.avail_out = uInt(band.deflated.size());
    const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    band.ok = last ? result == Z_STREAM_END
                   : result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
    band.deflated.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return band;
}

// The rows of rgba in bands side by side; the last band ends the stream when last is set.
std::vector<Band> deflateBands(const QImage &rgba, int bands, bool last)
{
    const int height = rgba.height();
    bands = std::clamp(bands, 1, std::max(1, height));
    std::vector<Band> parts(static_cast<size_t>(bands));
    runSideBySide(bands, [&](qsizetype band) {
        const int i = int(band);
        parts[size_t(i)] =
            deflateRows(rgba, height * i / bands, height * (i + 1) / bands, last && i == bands - 1);
    });
    return parts;
}

QByteArray joinPng(int width, int height, const std::vector<Band> &above,
                   const std::vector<Band> &below)
{
    QByteArray zlibStream("\x78\x01", 2); // deflate, 32K window, fastest level
    uLong adler = 1;
    for (const std::vector<Band> *part : {&above, &below}) {
        for (const Band &band : *part) {
            if (!band.ok)
                return {};
            zlibStream.append(band.deflated);
            adler = adler32_combine(adler, band.adler, z_off_t(band.rawSize));
        }
    }
    char checksum[4];
    qToBigEndian(quint32(adler), checksum);
    zlibStream.append(checksum, 4);

    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 6; // RGBA
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlibStream);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace

QByteArray EncodePng(const QImage &picture)
{
    return PngEncoding().finish(picture);
}

PngEncoding::~PngEncoding()
{
    if (_worker.joinable())
        _worker.join();
}

void PngEncoding::startBelow(const QImage &picture, int first)
{
    if (_worker.joinable() || first <= 0 || first >= picture.height())
        return;
    _first = first;
    _size = picture.size();
    const QImage rows = picture.copy(0, first, picture.width(), picture.height() - first);
    const int bands = std::max(1, kBands * rows.height() / picture.height());
    _worker = std::thread([this, rows, bands] {
        _below = deflateBands(rows.convertToFormat(QImage::Format_RGBA8888), bands, true);
    });
}

QByteArray PngEncoding::finish(const QImage &picture)
{
    if (_worker.joinable())
        _worker.join(); // before any return: the thread writes this object
    const bool started = _first > 0;
    if (picture.isNull() || (started && picture.size() != _size))
        return {};
    const int first = started ? _first : picture.height();
    const QImage above = (started ? picture.copy(0, 0, picture.width(), first) : picture)
                             .convertToFormat(QImage::Format_RGBA8888);
    const int bands = std::max(1, kBands * first / picture.height());
    return joinPng(picture.width(), picture.height(), deflateBands(above, bands, !started), _below);
}
