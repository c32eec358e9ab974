/*
 * Works in two passes over one open file. open() walks the marker segments, checks them, collects
 * the ones to keep and leaves the file at the first byte of scan data. copyInto() writes the
 * collected header, then streams the rest in chunks up to the end-of-image marker. It closes the
 * file when done, so each copy needs a successful open() of its own.
 */
#include "export/swf/SWFJpegSource.h"

#include "export/swf/SWFMovieWriter.h"

#include <cstring>

namespace {

constexpr qint64 kMaxHeaderBytes = 4 * 1024 * 1024;
constexpr qint64 kCopyChunk = 1024 * 1024;

// C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) lie in the C0 to CF range
// but carry no frame header.
bool isStartOfFrame(uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

} // namespace

bool SWFJpegSource::open(const FileSource &path)
{
    _header.clear();
    _width = _height = 0;
    if (!PackageFile::open(path).openDevice(_file))
        return false;
    if (!readHeaderSegments()) {
        _file.close();
        return false;
    }
    return true;
}

bool SWFJpegSource::readHeaderSegments()
{
    const QByteArray soi = _file.read(2);
    if (soi != QByteArrayLiteral("\xFF\xD8"))
        return false;
    _header = soi;
    bool haveFrame = false;
    for (;;) {
        char byte = 0;
        if (!_file.getChar(&byte) || uint8_t(byte) != 0xFF)
            return false;
        uint8_t marker = 0xFF;
        while (marker == 0xFF) { // fill bytes may precede a marker
            if (!_file.getChar(&byte))
                return false;
            marker = uint8_t(byte);
        }
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) ||
            marker == 0x01)
            return false; // no standalone marker belongs before the scan
        const QByteArray lengthBytes = _file.read(2);
        if (lengthBytes.size() != 2)
            return false;
        // The length counts its own two bytes: 00 10 means 16, so 14 bytes of payload follow.
        // Testing it against the file size keeps the seek below from moving past the end.
        const int length = (uint8_t(lengthBytes[0]) << 8) | uint8_t(lengthBytes[1]);
        if (length < 2 || _file.pos() + length - 2 > _file.size())
            return false;
        const bool dropped = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
        if (dropped) {
            if (!_file.seek(_file.pos() + length - 2))
                return false;
            continue;
        }
        const QByteArray payload = _file.read(length - 2);
        // length + 2 is the whole segment with its marker, so the collected header cannot outgrow
        // the limit.
        if (payload.size() != length - 2 || _header.size() + length + 2 > kMaxHeaderBytes)
            return false;
        if (isStartOfFrame(marker)) {
            // Progressive (C2) and the other coding modes are refused, and so is a second frame
            // header. Six bytes are the least that reach the component count.
            if ((marker != 0xC0 && marker != 0xC1) || payload.size() < 6 || haveFrame)
                return false;
            const int precision = uint8_t(payload[0]);
            // The frame header stores height before width, both big-endian.
            _height = (uint8_t(payload[1]) << 8) | uint8_t(payload[2]);
            _width = (uint8_t(payload[3]) << 8) | uint8_t(payload[4]);
            const int components = uint8_t(payload[5]);
            if (precision != 8 || (components != 1 && components != 3) || _width == 0 ||
                _height == 0)
                return false;
            haveFrame = true;
        }
        _header.append(char(0xFF)).append(char(marker)).append(lengthBytes).append(payload);
        // Scan data follows the SOS header directly, so the walk must stop here; without an
        // earlier frame header there is no size to report.
        if (marker == 0xDA)
            return haveFrame;
    }
}

bool SWFJpegSource::copyInto(SWFMovieWriter &writer)
{
    writer.writeRaw(_header.constData(), _header.size());
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    bool previousWasFF = false;
    for (;;) {
        const qint64 got = _file.read(buffer.data(), buffer.size());
        if (got <= 0)
            break;
        const char *begin = buffer.constData();
        const char *end = begin + got;
        // The end marker can straddle two chunks. Its FF went out with the previous one, so only
        // the D9 is still to be written.
        if (previousWasFF && uint8_t(*begin) == 0xD9) {
            writer.writeRaw(begin, 1);
            _file.close();
            return !writer.failed();
        }
        // Inside scan data 0xFF is always stuffed or a restart marker, so the first
        // FF D9 is the end of the picture; whatever trails it is not ours to copy.
        for (const char *p = begin;
             (p = static_cast<const char *>(std::memchr(p, 0xFF, end - p)));) {
            // An FF in the last place cannot be judged yet; previousWasFF carries it to the next
            // chunk.
            if (p + 1 == end)
                break;
            if (uint8_t(p[1]) == 0xD9) {
                writer.writeRaw(begin, p + 2 - begin);
                _file.close();
                return !writer.failed();
            }
            // Steps one byte, not two, because the next byte may be the FF that starts the marker,
            // as in FF FF D9.
            ++p;
        }
        previousWasFF = uint8_t(end[-1]) == 0xFF;
        writer.writeRaw(begin, got);
    }
    // A picture cut short still shows what arrived once it is closed properly.
    if (previousWasFF)
        writer.writeRaw("\xD9", 1);
    else
        writer.writeRaw("\xFF\xD9", 2);
    _file.close();
    return !writer.failed();
}
