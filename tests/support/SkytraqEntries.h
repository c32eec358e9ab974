// Builders of SkyTraq log entries and sectors for tests, in the logger's own byte layout.
// Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cstdint>

namespace SkytraqEntries {

// A full entry (first byte 0x40, or 0x60 for a point of interest): 12-bit speed, 10-bit week,
// 20-bit seconds of week, ECEF metres.
QByteArray full(int week10, int secondsOfWeek, std::int32_t x, std::int32_t y, std::int32_t z,
                int speed = 0, std::uint8_t type = 0x40);
// A short entry: seconds since the previous point and differences of -512..511 metres.
QByteArray shortEntry(int dt, int dx, int dy, int dz, int speed = 0);
// A multi-rate entry (first byte 0x20 or 0xC0): 10-bit week, milliseconds of week, latitude and
// longitude in degrees (kept to 2^-20), height in metres (kept to 1/128 m), 16-bit speed.
QByteArray multiRate(int week10, qint64 millisecondsOfWeek, double latitude, double longitude,
                     double height, int speed = 0, std::uint8_t type = 0x20);
// Sector data padded with 0xFF to 4096 bytes.
QByteArray padded(const QByteArray &entries);

} // namespace SkytraqEntries
