/*
 * Builds TIFF data in two stages and wraps it in JPEG segments. The add calls only collect
 * entries; build() then writes the directories in index order, each followed by the values too
 * long for its entries. Offsets are worked out from the sizes at that point, so pointers and links
 * can go forwards, backwards or in a loop. The ExifJpeg functions turn such data into segments,
 * which jpeg() joins into a file.
 */
#include "ExifJpegBuilder.h"

// The byte order is needed from the start, because the typed add functions encode their values at
// once.
TiffBuilder::TiffBuilder(bool bigEndian) : big(bigEndian), dirs(1) {}

int TiffBuilder::addDirectory()
{
    dirs.append(Directory());
    return int(dirs.size() - 1);
}

// 0x0102 becomes 01 02 in big-endian order and 02 01 in little-endian.
QByteArray TiffBuilder::u16(std::uint16_t v) const
{
    QByteArray b(2, 0);
    b[big ? 0 : 1] = char(v >> 8);
    b[big ? 1 : 0] = char(v & 0xFF);
    return b;
}

// i counts from the lowest byte, which goes to the last place in big-endian order and to the first
// in little-endian.
QByteArray TiffBuilder::u32(std::uint32_t v) const
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[big ? 3 - i : i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// Nothing is checked: count may disagree with the size of value, which allows malformed entries.
// The value must already be in the builder's byte order, and dir must exist.
void TiffBuilder::add(int dir, std::uint16_t tag, std::uint16_t format, std::uint32_t count,
                      const QByteArray &value)
{
    dirs[dir].entries.append({tag, format, count, value});
}

void TiffBuilder::addAscii(int dir, std::uint16_t tag, const QByteArray &text)
{
    // The NUL counts too: "abc" has count 4 and fits inside the entry, "abcd" has count 5 and is
    // stored after the directory.
    QByteArray value = text;
    value.append('\0');
    add(dir, tag, 2, std::uint32_t(value.size()), value);
}

void TiffBuilder::addShort(int dir, std::uint16_t tag, std::uint16_t value)
{
    add(dir, tag, 3, 1, u16(value));
}

void TiffBuilder::addLong(int dir, std::uint16_t tag, std::uint32_t value)
{
    add(dir, tag, 4, 1, u32(value));
}

// The count is in rationals, not bytes: three pairs give count 3 and 24 bytes.
void TiffBuilder::addRationals(int dir, std::uint16_t tag,
                               const QList<QPair<quint32, quint32>> &values)
{
    QByteArray bytes;
    for (const auto &r : values)
        bytes += u32(r.first) + u32(r.second);
    add(dir, tag, 5, std::uint32_t(values.size()), bytes);
}

void TiffBuilder::addPointer(int dir, std::uint16_t tag, int target)
{
    // Four zero bytes stand in for the offset, so sizeOf() adds no outside space. The target is
    // looked up in build() and may be added after this call.
    Entry e{tag, 4, 1, QByteArray(4, 0)};
    e.pointsTo = target;
    dirs[dir].entries.append(e);
}

void TiffBuilder::link(int dir, int next)
{
    dirs[dir].next = next;
}

// Must match what build() writes: the entry count (2), 12 per entry, the link (4) and the long
// values without padding. One entry with a 5-byte value takes 2 + 12 + 4 + 5 = 23 bytes.
std::uint32_t TiffBuilder::sizeOf(const Directory &d) const
{
    std::uint32_t size = 2 + 12 * std::uint32_t(d.entries.size()) + 4;
    for (const Entry &e : d.entries)
        if (e.value.size() > 4)
            size += std::uint32_t(e.value.size());
    return size;
}

// Directories follow the 8-byte header without gaps, so after a first directory of 23 bytes the
// next starts at 31.
std::uint32_t TiffBuilder::offsetOf(int dir) const
{
    std::uint32_t offset = 8;
    for (int i = 0; i < dir; ++i)
        offset += sizeOf(dirs[i]);
    return offset;
}

QByteArray TiffBuilder::build() const
{
    QByteArray out = big ? QByteArray("MM") : QByteArray("II");
    out += u16(42);
    out += u32(8);
    for (int i = 0; i < dirs.size(); ++i) {
        const Directory &d = dirs[i];
        const std::uint32_t start = offsetOf(i);
        // Where the next long value will land. It advances in step with values, which is written
        // only after the link.
        std::uint32_t data = start + 2 + 12 * std::uint32_t(d.entries.size()) + 4;
        QByteArray values;
        out += u16(std::uint16_t(d.entries.size()));
        for (const Entry &e : d.entries) {
            out += u16(e.tag) + u16(e.format) + u32(e.count);
            if (e.pointsTo >= 0) {
                out += u32(offsetOf(e.pointsTo));
            } else if (e.value.size() <= 4) {
                // Short values sit at the start of the four-byte field in both byte orders, with
                // zeros behind.
                out += e.value + QByteArray(4 - e.value.size(), 0);
            } else {
                out += u32(data);
                data += std::uint32_t(e.value.size());
                values += e.value;
            }
        }
        out += u32(d.next >= 0 ? offsetOf(d.next) : 0);
        out += values;
    }
    return out;
}

namespace ExifJpeg {

// The length counts its own two bytes but not the marker: a payload of 10 gives 00 0C. The payload
// may have at most 65533 bytes.
QByteArray segment(std::uint8_t marker, const QByteArray &payload)
{
    QByteArray out;
    out += char(0xFF);
    out += char(marker);
    const int length = int(payload.size()) + 2;
    out += char(length >> 8);
    out += char(length & 0xFF);
    return out + payload;
}

QByteArray exifSegment(const QByteArray &tiff)
{
    // The explicit size keeps the two NULs, which a plain C string would lose.
    return segment(0xE1, QByteArray("Exif\0\0", 6) + tiff);
}

QByteArray iptcSegment(const QList<QPair<int, QByteArray>> &datasets)
{
    QByteArray records;
    for (const auto &d : datasets) {
        records += char(0x1C);
        records += char(0x02);
        records += char(d.first);
        records += char(d.second.size() >> 8);
        records += char(d.second.size() & 0xFF);
        records += d.second;
    }
    QByteArray resource("8BIM\x04\x04\0\0", 8);
    // The size leaves out the padding byte below. One dataset with a 4-byte value makes 5 + 4 = 9
    // bytes: the size says 9 and one zero follows.
    const auto n = quint32(records.size());
    resource += char(n >> 24);
    resource += char((n >> 16) & 0xFF);
    resource += char((n >> 8) & 0xFF);
    resource += char(n & 0xFF);
    resource += records;
    if (records.size() % 2)
        resource += char(0);
    return segment(0xED, QByteArray("Photoshop 3.0\0", 14) + resource);
}

QByteArray jpeg(const QList<QByteArray> &segments, int width, int height)
{
    QByteArray out("\xFF\xD8", 2);
    for (const QByteArray &s : segments)
        out += s;
    QByteArray sof;
    sof += char(8);
    // A JPEG frame header has the height before the width.
    sof += char(height >> 8);
    sof += char(height & 0xFF);
    sof += char(width >> 8);
    sof += char(width & 0xFF);
    sof += char(3);
    for (int c = 1; c <= 3; ++c) {
        sof += char(c);
        sof += char(0x11);
        sof += char(0);
    }
    out += segment(0xC0, sof);
    out += segment(0xDA, QByteArray("\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 10));
    // 0x55 contains no FF, so the scan data cannot be mistaken for a marker.
    out += QByteArray(16, char(0x55));
    out += QByteArray("\xFF\xD9", 2);
    return out;
}

} // namespace ExifJpeg
