// Decoding of SkyTraq log sectors: full, short, point-of-interest and multi-rate entries into
// points (UTC time, speed, longitude, latitude, height), the GPS time scale (week epochs and
// leap seconds) and the earth-centred to geodetic conversion. Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>
#include <cstdint>

class QIODevice;

struct SkytraqLogPoint
{
    qint64 time = 0; // seconds since 1970-01-01 00:00:00 UTC
    int speed = 0;   // as stored by the logger (km/h)
    double longitude = 0;
    double latitude = 0;
    double height = 0; // metres above the ellipsoid
    bool pointOfInterest = false;
};

// The running point of one sector: a full entry sets it, a short entry moves it.
struct SkytraqRunningPoint
{
    qint64 gpsTime = 0; // seconds since 1970 on the GPS scale (no leap seconds)
    std::int32_t x = 0, y = 0, z = 0;
    int speed = 0;
    bool known = false;
};

constexpr qint64 kGpsEpoch = 315964800; // 1980-01-06 00:00:00 UTC
constexpr qint64 kSecondsPerWeek = 604800;

// Entry kinds by the high nibble of their first byte, and their lengths.
enum class SkytraqEntry { Full, Short, PointOfInterest, MultiRate, Padding, Unknown };
SkytraqEntry skytraqEntryKind(std::uint8_t firstByte);
int skytraqEntryLength(SkytraqEntry kind);

// week x 604800 + seconds + the GPS epoch, on the GPS scale.
qint64 gsp_time_to_timestamp(qint64 week, qint64 secondsOfWeek);
// The full GPS week of a 10-bit week count: the 1024-week epoch that puts the week closest to,
// and not after, the reference instant (seconds since 1970, UTC).
qint64 gpsWeekNear(int week10, qint64 referenceUtc);
// GPS time minus UTC at a GPS-scale instant.
int gpsLeapSeconds(qint64 gpsTime);
qint64 gpsTimeToUtc(qint64 gpsTime);

void decode_long_entry(const std::uint8_t *entry, SkytraqRunningPoint &point, qint64 referenceUtc);
void decode_short_entry(const std::uint8_t *entry, SkytraqRunningPoint &point);
// A multi-rate entry (high-rate logging) carries its own geodetic place, 16-bit speed and a
// millisecond time of week. Its time becomes the running time, so that a short entry after it
// counts its seconds from there; the running place stays that of the last full or short entry.
SkytraqLogPoint decode_multi_rate_entry(const std::uint8_t *entry, SkytraqRunningPoint &point,
                                        qint64 referenceUtc);
void ecef_to_geo(double x, double y, double z, double &longitude, double &latitude, double &height);

// The points of one sector's data bytes, in order; decoding stops at the padding, at an entry
// of unknown kind and at an entry cut off by the end of the data.
QList<SkytraqLogPoint> decodeSkytraqSector(QByteArrayView bytes, qint64 referenceUtc);
// "time,speed,longitude,latitude,height\r\n" (six decimals, a point whatever the locale).
QByteArray skytraqLogLine(const SkytraqLogPoint &point);
// Decodes a sector and appends its lines to `out`; a count of -1 (a failed read) adds none.
// Returns the number of lines written, -1 when writing failed.
int process_buffer(const std::uint8_t *bytes, int count, QIODevice *out, qint64 referenceUtc);
