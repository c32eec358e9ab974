#include "PngWriter.h"

#include <QtEndian>
#include <zlib.h>

namespace {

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

} // namespace

QByteArray EncodePng(const QImage &picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        return {};
    const int width = rgba.width();
    const int height = rgba.height();
    QByteArray rows;
    rows.reserve(qsizetype(height) * (width * 4 + 1));
    for (int y = 0; y < height; ++y) {
        rows.append('\0'); // no filter
        rows.append(reinterpret_cast<const char *>(rgba.constScanLine(y)), width * 4);
    }
    // qCompress gives a zlib stream behind a four-byte length of its own.
    const QByteArray deflated = qCompress(rows, 1).mid(4);

    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 6; // RGBA
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", deflated);
    appendChunk(png, "IEND", {});
    return png;
}
