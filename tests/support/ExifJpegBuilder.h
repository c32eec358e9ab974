// Builds small JPEG files with hand-made EXIF (TIFF) and IPTC sections, sound or malformed,
// for the tests of the metadata reader. Plain value types; safe on any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <cstdint>

class TiffBuilder
{
public:
    explicit TiffBuilder(bool bigEndian = false);

    // Directory 0 is IFD0 and exists from the start; returns the new directory's index.
    int addDirectory();
    void add(int dir, std::uint16_t tag, std::uint16_t format, std::uint32_t count,
             const QByteArray &value);
    void addAscii(int dir, std::uint16_t tag, const QByteArray &text); // adds the NUL
    void addShort(int dir, std::uint16_t tag, std::uint16_t value);
    void addLong(int dir, std::uint16_t tag, std::uint32_t value);
    void addRationals(int dir, std::uint16_t tag, const QList<QPair<quint32, quint32>> &values);
    // A LONG entry holding the offset of another directory (0x8769, 0x8825, ...).
    void addPointer(int dir, std::uint16_t tag, int target);
    // The directory's link to the next one (another directory, or itself).
    void link(int dir, int next);

    QByteArray u16(std::uint16_t v) const;
    QByteArray u32(std::uint32_t v) const;
    QByteArray build() const;
    // Offset of a directory in the built data.
    std::uint32_t offsetOf(int dir) const;

private:
    struct Entry
    {
        std::uint16_t tag, format;
        std::uint32_t count;
        QByteArray value;
        int pointsTo = -1;
    };
    struct Directory
    {
        QList<Entry> entries;
        int next = -1;
    };
    std::uint32_t sizeOf(const Directory &d) const;
    bool big;
    QList<Directory> dirs;
};

namespace ExifJpeg {

// FF E1, length, "Exif\0\0" and the TIFF data.
QByteArray exifSegment(const QByteArray &tiff);
// FF ED, length, "Photoshop 3.0\0" and one 8BIM 0x0404 resource with record-2 datasets.
QByteArray iptcSegment(const QList<QPair<int, QByteArray>> &datasets);
// Any segment: FF, marker, length, payload.
QByteArray segment(std::uint8_t marker, const QByteArray &payload);
// SOI, the segments, a baseline SOF0 of the size, SOS and a few scan bytes, EOI.
QByteArray jpeg(const QList<QByteArray> &segments, int width = 64, int height = 48);

} // namespace ExifJpeg
