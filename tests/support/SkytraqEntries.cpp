/*
 * Packs track points into binary log entries: 18 bytes for a full one, 8 for a short one, 20 for a
 * multi-rate one. The caller joins entries into a sequence, which padded() turns into one sector.
 * Values are masked to their field width, not range-checked.
 */
#include "SkytraqEntries.h"

#include <cmath>

namespace SkytraqEntries {

namespace {

// The low 16-bit half goes first, each half with its high byte first: 0x11223344 becomes 33 44 11
// 22.
void putWord(QByteArray &entry, std::int32_t value)
{
    const auto bits = std::uint32_t(value);
    entry.append(char((bits >> 8) & 0xFF)).append(char(bits & 0xFF));
    entry.append(char((bits >> 24) & 0xFF)).append(char((bits >> 16) & 0xFF));
}

// Negative differences take the codes from 512 up: -1 gives 512 and -512 gives 1023, while 0 to
// 511 stay as they are.
int tenBits(int d)
{
    return d < 0 ? 511 - d : d;
}

} // namespace

QByteArray full(int week10, int secondsOfWeek, std::int32_t x, std::int32_t y, std::int32_t z,
                int speed, std::uint8_t type)
{
    QByteArray entry;
    entry.append(char(type | ((speed >> 8) & 0x0F))).append(char(speed & 0xFF));
    // The low four bits of the seconds share this byte with the week's top two; the other sixteen
    // follow the week. 100000 (0x186A0) gives nibble 0, then 18 6A.
    entry.append(char((secondsOfWeek & 0x0F) << 4 | ((week10 >> 8) & 0x03)));
    entry.append(char(week10 & 0xFF));
    entry.append(char((secondsOfWeek >> 12) & 0xFF)).append(char((secondsOfWeek >> 4) & 0xFF));
    putWord(entry, x);
    putWord(entry, y);
    putWord(entry, z);
    return entry;
}

QByteArray shortEntry(int dt, int dx, int dy, int dz, int speed)
{
    const int ux = tenBits(dx), uy = tenBits(dy), uz = tenBits(dz);
    QByteArray entry;
    entry.append(char(0x80 | ((speed >> 8) & 0x0F))).append(char(speed & 0xFF));
    entry.append(char((dt >> 8) & 0xFF)).append(char(dt & 0xFF));
    entry.append(char(ux >> 2));
    // The three 10-bit values are split 8+2, 6+4 and 2+8 bits; for y the low six bits come first.
    entry.append(char((ux & 0x03) << 6 | (uy & 0x3F)));
    entry.append(char((uy >> 6) << 4 | (uz >> 8)));
    entry.append(char(uz & 0xFF));
    return entry;
}

QByteArray multiRate(int week10, qint64 millisecondsOfWeek, double latitude, double longitude,
                     double height, int speed, std::uint8_t type)
{
    QByteArray entry;
    entry.append(char(type | ((week10 >> 8) & 0x03))).append(char(week10 & 0xFF));
    entry.append(char((speed >> 8) & 0xFF)).append(char(speed & 0xFF));
    putWord(entry, std::int32_t(millisecondsOfWeek));
    putWord(entry, std::int32_t(std::lround(latitude * (1 << 20))));
    putWord(entry, std::int32_t(std::lround(longitude * (1 << 20))));
    putWord(entry, std::int32_t(std::lround(height * 128)));
    return entry;
}

QByteArray padded(const QByteArray &entries)
{
    // Anything beyond 4096 bytes is cut off, so the padding length cannot go negative.
    QByteArray sector = entries.left(4096);
    sector.append(QByteArray(4096 - sector.size(), char(0xFF)));
    return sector;
}

} // namespace SkytraqEntries
