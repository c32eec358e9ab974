/*
 * Turns the bytes of a log sector into points and writes them as comma-separated text lines.
 * decodeSkytraqSector() walks the entries, taking kind and length from the first byte's high
 * nibble, and feeds them to the decoders in stored order. That order matters, because a Short
 * entry holds only differences that are added to the SkytraqRunningPoint left by its predecessors.
 * The running point stays in GPS time and earth-centred coordinates; pointFrom() converts a copy
 * to UTC and degrees for output. process_buffer() joins decoding, formatting and writing.
 */
#include "geo/loggers/SkytraqLogDecoding.h"

#include "geo/loggers/LoggerTrace.h"

#include <QIODevice>
#include <QString>
#include <charconv>
#include <cmath>

namespace {

struct LeapSecond
{
    qint64 utc; // the instant from which the offset holds
    int offset; // GPS - UTC in seconds
};

// Leap seconds inserted since the GPS epoch (seconds since 1970, UTC).
constexpr LeapSecond leapSeconds[] = {
    {362793600, 1},   // 1981-07-01
    {394329600, 2},   // 1982-07-01
    {425865600, 3},   // 1983-07-01
    {489024000, 4},   // 1985-07-01
    {567993600, 5},   // 1988-01-01
    {631152000, 6},   // 1990-01-01
    {662688000, 7},   // 1991-01-01
    {709948800, 8},   // 1992-07-01
    {741484800, 9},   // 1993-07-01
    {773020800, 10},  // 1994-07-01
    {820454400, 11},  // 1996-01-01
    {867715200, 12},  // 1997-07-01
    {915148800, 13},  // 1999-01-01
    {1136073600, 14}, // 2006-01-01
    {1230768000, 15}, // 2009-01-01
    {1341100800, 16}, // 2012-07-01
    {1435708800, 17}, // 2015-07-01
    {1483228800, 18}, // 2017-01-01
};

// Length counts the whole entry in bytes, its first byte included. A length of 0 marks kinds that
// end the walk through a sector.
struct EntryShape
{
    SkytraqEntry kind;
    int length;
};

// Indexed by the high nibble of an entry's first byte.
constexpr EntryShape entryShapes[16] = {
    {SkytraqEntry::Unknown, 0},          {SkytraqEntry::Unknown, 0}, {SkytraqEntry::MultiRate, 20},
    {SkytraqEntry::Unknown, 0},          {SkytraqEntry::Full, 18},   {SkytraqEntry::Unknown, 0},
    {SkytraqEntry::PointOfInterest, 18}, {SkytraqEntry::Unknown, 0}, {SkytraqEntry::Short, 8},
    {SkytraqEntry::Unknown, 0},          {SkytraqEntry::Unknown, 0}, {SkytraqEntry::Unknown, 0},
    {SkytraqEntry::MultiRate, 20},       {SkytraqEntry::Unknown, 0}, {SkytraqEntry::Unknown, 0},
    {SkytraqEntry::Padding, 0},
};

// The logger's 32-bit words: the high half after the low one, each half big-endian.
std::int32_t loggerWord(const std::uint8_t *bytes)
{
    // Bytes 12 34 56 78 give 0x56781234. The halves are joined unsigned and converted last, so the
    // top bit becomes the sign without a signed shift overflowing.
    return std::int32_t(std::uint32_t(bytes[2]) << 24 | std::uint32_t(bytes[3]) << 16 |
                        std::uint32_t(bytes[0]) << 8 | std::uint32_t(bytes[1]));
}

// Not two's complement: 0 to 511 stand for themselves, while 512 means -1 and 1023 means -512.
int signed10(int value)
{
    return value > 511 ? 511 - value : value;
}

void appendNumber(QByteArray &line, double value)
{
    char text[64];
    // std::to_chars ignores the locale, so the decimal separator is a point everywhere and cannot
    // clash with the commas between fields.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    line.append(text, result.ptr - text);
}

SkytraqLogPoint pointFrom(const SkytraqRunningPoint &running)
{
    SkytraqLogPoint point;
    point.time = gpsTimeToUtc(running.gpsTime);
    point.speed = running.speed;
    ecef_to_geo(running.x, running.y, running.z, point.longitude, point.latitude, point.height);
    return point;
}

} // namespace

SkytraqEntry skytraqEntryKind(std::uint8_t firstByte)
{
    // The low nibble may carry data, such as the top speed bits, and must not take part: 0x4A is a
    // Full entry just like 0x40.
    return entryShapes[firstByte >> 4].kind;
}

int skytraqEntryLength(SkytraqEntry kind)
{
    for (const EntryShape &shape : entryShapes)
        if (shape.kind == kind)
            return shape.length;
    return 0;
}

qint64 gsp_time_to_timestamp(qint64 week, qint64 secondsOfWeek)
{
    return week * kSecondsPerWeek + secondsOfWeek + kGpsEpoch;
}

// Restores a week number stored in 10 bits, which repeats every 1024 weeks, as the latest matching
// week not after the reference. With reference week 2300, a stored 200 becomes 200 + 2 x 1024 =
// 2248, while 300 becomes 1324, since 2348 would lie ahead. The reference must therefore not be
// older than the log, or the result falls 1024 weeks short.
qint64 gpsWeekNear(int week10, qint64 referenceUtc)
{
    const qint64 stored = week10 & 0x3FF;
    const qint64 referenceWeek = (referenceUtc - kGpsEpoch) / kSecondsPerWeek;
    if (referenceWeek < stored)
        return stored;
    return stored + (referenceWeek - stored) / 1024 * 1024;
}

int gpsLeapSeconds(qint64 gpsTime)
{
    // The inserted second itself (23:59:60) reads as a second 23:59:59, so that times of a
    // log never run backwards.
    int offset = 0;
    // The table ascends, so the last match wins. For 2017 the switch to 18 comes at GPS time
    // 1483228817: both 1483228816 - 17 and 1483228817 - 18 give 1483228799, and the next second
    // gives 1483228800. Times past the last row keep its offset.
    for (const LeapSecond &leap : leapSeconds)
        if (gpsTime >= leap.utc + leap.offset - 1)
            offset = leap.offset;
    return offset;
}

qint64 gpsTimeToUtc(qint64 gpsTime)
{
    return gpsTime - gpsLeapSeconds(gpsTime);
}

void decode_long_entry(const std::uint8_t *entry, SkytraqRunningPoint &point, qint64 referenceUtc)
{
    point.speed = (entry[0] & 0x0F) << 8 | entry[1];
    const int week10 = (entry[2] & 0x03) << 8 | entry[3];
    // Byte 2 is shared: its low two bits top the week and its high nibble ends the 20-bit second
    // count. With byte 2 = 0x51, byte 4 = 0x12 and byte 5 = 0x34 the seconds are 0x12345 = 74565.
    const qint64 secondsOfWeek = qint64(entry[4]) << 12 | entry[5] << 4 | entry[2] >> 4;
    point.gpsTime = gsp_time_to_timestamp(gpsWeekNear(week10, referenceUtc), secondsOfWeek);
    point.x = loggerWord(entry + 6);
    point.y = loggerWord(entry + 10);
    point.z = loggerWord(entry + 14);
    // From here on Short entries have a position to build on.
    point.known = true;
}

// Needs a point from a long entry, since time and coordinates are added to it; the speed alone is
// absolute. Skipping one Short entry would shift all that follow until the next long one.
void decode_short_entry(const std::uint8_t *entry, SkytraqRunningPoint &point)
{
    point.speed = (entry[0] & 0x0F) << 8 | entry[1];
    const int dt = entry[2] << 8 | entry[3];
    // Three 10-bit differences are packed into bytes 4 to 7. Bytes 80 45 at 4 and 5 give dx =
    // 0x201 = 513, which signed10() turns into -2, and leave 5 as the low six bits of dy.
    const int dx = entry[4] << 2 | entry[5] >> 6;
    const int dy = (entry[6] >> 4) << 6 | (entry[5] & 0x3F);
    const int dz = (entry[6] & 0x03) << 8 | entry[7];
    point.gpsTime += dt;
    point.x += signed10(dx);
    point.y += signed10(dy);
    point.z += signed10(dz);
}

SkytraqLogPoint decode_multi_rate_entry(const std::uint8_t *entry, SkytraqRunningPoint &point,
                                        qint64 referenceUtc)
{
    // Latitude and longitude in degrees with 20 fraction bits, the height in 1/128 m; the
    // top two bits of the time word lie beyond a week's milliseconds.
    constexpr double degreesPerUnit = 1.0 / (1 << 20);
    constexpr double metresPerUnit = 1.0 / 128;
    const int week10 = (entry[0] & 0x03) << 8 | entry[1];
    // A week has 604800000 ms, which fits the 30 bits kept. The division below drops the fraction
    // of a second.
    const qint64 millisecondsOfWeek = loggerWord(entry + 4) & 0x3FFFFFFF;
    point.gpsTime =
        gsp_time_to_timestamp(gpsWeekNear(week10, referenceUtc), millisecondsOfWeek / 1000);
    point.speed = entry[2] << 8 | entry[3];
    SkytraqLogPoint decoded;
    decoded.time = gpsTimeToUtc(point.gpsTime);
    decoded.speed = point.speed;
    // A raw 25165824 is 24 degrees; a raw height of 1280 is 10 m. The position is already
    // geographic, so it skips ecef_to_geo(), and the running x, y, z and known stay as they were.
    decoded.latitude = loggerWord(entry + 8) * degreesPerUnit;
    decoded.longitude = loggerWord(entry + 12) * degreesPerUnit;
    decoded.height = loggerWord(entry + 16) * metresPerUnit;
    return decoded;
}

// Closed-form conversion, without iteration, from earth-centred metres to degrees and metres above
// the WGS 84 ellipsoid. For x = 6378137, y = z = 0, P is 0 and Q is 1, r0 equals a, and U and V
// are both a x (1 - e2), so the height comes out as 0 apart from rounding.
void ecef_to_geo(double x, double y, double z, double &longitude, double &latitude, double &height)
{
    constexpr double a = 6378137.0;
    // The constants depend on each other: b2 is the squared polar radius, e2 is 1 - b2 / a², ep2
    // is e2 / (1 - e2), and the bare numbers below are products of them, such as 54 x b2 in F and
    // a² / 2 in r0. Changing one means recomputing the rest.
    constexpr double b2 = 40408299984661.445;
    constexpr double e2 = 0.0066943799901413165;
    constexpr double oneMinusE2 = 0.9933056200098587;
    constexpr double ep2 = 0.006739496742276434;
    const double r = std::sqrt(x * x + y * y);
    const double F = 2182048199171718.0 * z * z;
    const double G = r * r + oneMinusE2 * z * z - 1823091254.6094608;
    const double P = F / (27 * G * G);
    const double Q = std::sqrt(1 + 8.96294469048089e-05 * P);
    const double r0 =
        -(P * e2 * r) / (1 + Q) + std::sqrt(20340315795384.5 * (1 + 1 / Q) -
                                            oneMinusE2 * P * z * z / (Q * (1 + Q)) - P * r * r / 2);
    const double t = r - e2 * r0;
    const double U = std::sqrt(t * t + z * z);
    const double V = std::sqrt(t * t + oneMinusE2 * z * z);
    const double z0 = b2 * z / (a * V);
    height = U * (1 - b2 / (a * V));
    latitude = std::atan((z + ep2 * z0) / r) * 180 / 3.141592653589793;
    longitude = std::atan2(y, x) * 180 / 3.141592653589793;
}

QList<SkytraqLogPoint> decodeSkytraqSector(QByteArrayView bytes, qint64 referenceUtc)
{
    QList<SkytraqLogPoint> points;
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const qsizetype count = bytes.size();
    // Starts afresh with each call, so every sector decodes without its neighbours, and Short
    // entries ahead of its first long one yield no points.
    SkytraqRunningPoint running;
    qsizetype i = 0;
    while (i < count) {
        const SkytraqEntry kind = skytraqEntryKind(data[i]);
        if (kind == SkytraqEntry::Padding)
            break;
        if (kind == SkytraqEntry::Unknown) {
            // Its length is unknown too, so nothing after it can be told from its insides.
            loggerTrace(QStringLiteral("unknown log entry %1 at offset %2\n")
                            .arg(data[i], 2, 16, QLatin1Char('0'))
                            .arg(i));
            break;
        }
        const int length = skytraqEntryLength(kind);
        // An entry cut off by the end of the data is dropped, which keeps the decoders from
        // reading past it.
        if (i + length > count)
            break;
        const std::uint8_t *entry = data + i;
        // Advanced before the switch, so that its continue statements move on to the next entry
        // instead of meeting the same one again.
        i += length;
        switch (kind) {
        case SkytraqEntry::Full:
        case SkytraqEntry::PointOfInterest:
            decode_long_entry(entry, running, referenceUtc);
            break;
        case SkytraqEntry::Short:
            if (!running.known)
                continue; // no point yet to move from
            decode_short_entry(entry, running);
            break;
        case SkytraqEntry::MultiRate:
            points.append(decode_multi_rate_entry(entry, running, referenceUtc));
            continue;
        default:
            continue;
        }
        SkytraqLogPoint point = pointFrom(running);
        point.pointOfInterest = kind == SkytraqEntry::PointOfInterest;
        points.append(point);
    }
    return points;
}

// Longitude comes before latitude, and the line ends in CR LF:
// 1483228800,12,13.500000,52.250000,34.000000.
QByteArray skytraqLogLine(const SkytraqLogPoint &point)
{
    QByteArray line = QByteArray::number(point.time);
    line.append(',').append(QByteArray::number(point.speed)).append(',');
    appendNumber(line, point.longitude);
    line.append(',');
    appendNumber(line, point.latitude);
    line.append(',');
    appendNumber(line, point.height);
    line.append("\r\n");
    return line;
}

// Returns the number of points written, which is 0 for unusable arguments as well as for a sector
// without points, or -1 when the device did not take the whole text. After -1 part of the text may
// already be in the output.
int process_buffer(const std::uint8_t *bytes, int count, QIODevice *out, qint64 referenceUtc)
{
    if (!bytes || count < 0 || !out)
        return 0;
    loggerTrace(QStringLiteral("processing %1 bytes\n").arg(count));
    const QList<SkytraqLogPoint> points =
        decodeSkytraqSector(QByteArrayView(bytes, count), referenceUtc);
    QByteArray text;
    for (const SkytraqLogPoint &point : points)
        text += skytraqLogLine(point);
    if (out->write(text) != text.size())
        return -1;
    return int(points.size());
}
