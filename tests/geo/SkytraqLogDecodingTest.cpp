// SkyTraq log decoding: the logger's sector dumps and a high-rate log against GPSBabel's
// decoding of the same bytes, entry dispatch, the GPS time scale (week epochs, leap seconds)
// and the log lines.
#include "geo/loggers/SkytraqLogDecoding.h"

#include "GpxTrackPoints.h"
#include "SkytraqEntries.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace SkytraqEntries;

// The text needs its trailing Z; without it Qt would read the time as local and the result would
// depend on the machine's time zone.
qint64 utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toSecsSinceEpoch();
}

// Within GPS week 2047, the last before the 2019 rollover: GPSBabel's own placement of the
// 10-bit weeks of these dumps (it adds 1024).
const qint64 beforeRollover = utc("2019-04-06T00:00:00Z");

QByteArray fixtureBytes(const QString &name)
{
    return TestSupport::readFile(TestSupport::fixture(QStringLiteral("gps/") + name));
}

// Our points of a sector dump beside GPSBabel's decoding: same count, same time to the second,
// the same place to 1e-6 degrees, heights within 1.5 m (the closed-form height is up to about
// a metre high at these latitudes), the same speed (GPSBabel writes metres per second).
void expectSameAsGpsbabel(const QList<SkytraqLogPoint> &ours, const GpxPoints &peer,
                          const QString &label)
{
    // A failed ASSERT leaves just this helper, not the calling test. The size check must come
    // before the loop, which indexes both lists with the same i.
    ASSERT_TRUE(peer.wellFormed) << qPrintable(label);
    ASSERT_EQ(ours.size(), peer.trackPoints.size()) << qPrintable(label);
    for (qsizetype i = 0; i < ours.size(); ++i) {
        const SkytraqLogPoint &a = ours[i];
        const GpxPoint &b = peer.trackPoints[i];
        const std::string where = (label + QStringLiteral(" point %1").arg(i + 1)).toStdString();
        EXPECT_EQ(a.time, b.time) << where << " " << b.timeText.toStdString();
        EXPECT_NEAR(a.latitude, b.latitude, 1e-6) << where;
        EXPECT_NEAR(a.longitude, b.longitude, 1e-6) << where;
        EXPECT_NEAR(a.height, b.elevation, 1.5) << where;
        // A negative speed stands for a point without one in the GPX, so there is nothing to
        // compare.
        if (b.speed >= 0) {
            // Our speeds are in kilometres per hour: 10 m/s from GPSBabel must match 36 here.
            EXPECT_NEAR(a.speed, b.speed * 3.6, 1e-3) << where;
        }
    }
}

// GPSBabel's binary reader on the sector bytes given.
GpxPoints gpsbabelReading(const QByteArray &sectors, const QString &format)
{
    // Must live until GPSBabel has finished, because its destructor deletes the dump being read.
    QTemporaryDir dir;
    const QString dump = dir.filePath(QStringLiteral("log.bin"));
    if (!TestSupport::writeFile(dump, sectors))
        return {};
    QProcess gpsbabel;
    // Asks for tracks from the dump in the given input format and for GPX on standard output, so
    // no second file is needed.
    gpsbabel.start(QStringLiteral("gpsbabel"),
                   {QStringLiteral("-t"), QStringLiteral("-i"), format, QStringLiteral("-f"), dump,
                    QStringLiteral("-o"), QStringLiteral("gpx"), QStringLiteral("-F"),
                    QStringLiteral("-")});
    // waitForFinished also returns false when the program could not start. ADD_FAILURE is used
    // because the fatal ASSERT macros do not compile in a function that returns a value.
    if (!gpsbabel.waitForFinished(20000) || gpsbabel.exitCode() != 0) {
        ADD_FAILURE() << "gpsbabel: " << gpsbabel.readAllStandardError().toStdString();
        return {};
    }
    return readGpxPoints(gpsbabel.readAllStandardOutput());
}

TEST(SkytraqLogDecoding, FixtureDumpsDecodeAsGpsbabelDecodedThem)
{
    const char *names[] = {"skytraq", "skytraq-2", "skytraq-artificial"};
    for (const char *name : names) {
        const QString base = QString::fromLatin1(name);
        const QByteArray sector = fixtureBytes(base + QStringLiteral(".bin"));
        ASSERT_EQ(sector.size(), 4096) << name;
        // The expected points come from a stored GPX file, so this test runs without GPSBabel
        // installed.
        const GpxPoints peer = readGpxPoints(fixtureBytes(base + QStringLiteral(".gpx")));
        expectSameAsGpsbabel(decodeSkytraqSector(sector, beforeRollover), peer, base);
    }
}

TEST(SkytraqLogDecoding, PointsOfInterestAreGpsbabelsWaypoints)
{
    const QByteArray sector = fixtureBytes(QStringLiteral("skytraq-artificial.bin"));
    const GpxPoints peer = readGpxPoints(fixtureBytes(QStringLiteral("skytraq-artificial.gpx")));
    // The times are kept in log order, so comparing the lists checks the number of marked points,
    // their order and their seconds at once.
    QList<qint64> ours;
    for (const SkytraqLogPoint &point : decodeSkytraqSector(sector, beforeRollover))
        if (point.pointOfInterest)
            ours.append(point.time);
    QList<qint64> theirs;
    for (const GpxPoint &point : peer.waypoints)
        theirs.append(point.time);
    EXPECT_EQ(ours, theirs);
}

// A sector we build ourselves, decoded by GPSBabel's binary reader as a second opinion on the
// week placement after the 2019 rollover.
TEST(SkytraqLogDecoding, LogAfterRolloverAgreesWithGpsbabel)
{
    if (!TestSupport::haveProgram(QStringLiteral("gpsbabel")))
        GTEST_SKIP() << "gpsbabel not installed";
    // 2021-06-15 is GPS week 2161, stored as 113.
    const QByteArray entries = full(2161 % 1024, 200000, 4100000, 700000, 4800000) +
                               shortEntry(5, 3, -2, 1) + shortEntry(5, -512, 511, -1);
    // Two rollovers make GPSBabel read the stored week 113 as 113 + 2 * 1024 = 2161. The second
    // short entry uses both ends of the ten-bit range, -512 and 511.
    const GpxPoints peer =
        gpsbabelReading(padded(entries), QStringLiteral("skytraq-bin,gps-week-rollover=2"));
    // Our decoder is not told the number of rollovers; it has to reach week 2161 from this
    // download date alone.
    const qint64 downloaded = utc("2021-07-01T12:00:00Z");
    expectSameAsGpsbabel(decodeSkytraqSector(padded(entries), downloaded), peer,
                         QStringLiteral("after rollover"));
}

// A log written at a high rate: the logger puts multi-rate entries between its full and short
// ones. GPSBabel's binary reader decodes the same bytes as the second opinion.
TEST(SkytraqLogDecoding, HighRateEntriesDecodeAsGpsbabelDecodesThem)
{
    if (!TestSupport::haveProgram(QStringLiteral("gpsbabel")))
        GTEST_SKIP() << "gpsbabel not installed";
    const int week = 524; // September 2009, GPS week 1548
    const qint64 start = 364792;
    // Sets the place and time that the short entries after it build on. The last argument of each
    // entry is its speed.
    QByteArray entries = full(week, int(start), 4235000, 722000, 4687000, 12) +
                         shortEntry(1, 3, -2, 1, 13) + shortEntry(1, -4, 2, 0, 14);
    // Five points a second for two seconds, heading north-east.
    for (int i = 0; i < 10; ++i)
        entries += multiRate(week, (start + 3) * 1000 + i * 200, 47.6835 + i * 1e-5,
                             9.675 + i * 1.3e-5, 436.25 + i * 0.5, 30 + i);
    // The other first byte of the same entry, 999 ms into a second.
    entries += multiRate(week, (start + 5) * 1000 + 999, 47.6837, 9.6753, 441, 40, 0xC0);
    // Counts its seconds from the multi-rate time, moves from the last short entry's place.
    entries += shortEntry(3, 10, 10, 10, 20);
    // South and west, below the ellipsoid, a speed beyond twelve bits.
    entries += full(week, int(start) + 600, 1769000, -5040000, -3496000) +
               multiRate(week, (start + 601) * 1000, -33.45, -70.66, -12.5, 5000);
    // Bits beside the week and above the milliseconds that carry nothing for the point.
    QByteArray flagged = multiRate(week, (start + 602) * 1000 + 400, -33.4501, -70.6601, -12, 7);
    // Sets bits next to the two top bits of the ten-bit week. If they were read as part of it, the
    // point would land in another week.
    flagged[0] = char(flagged[0] | 0x0C);
    flagged[6] = char(flagged[6] | 0xC0);
    entries += flagged + shortEntry(1, -1, 1, -1, 6);

    const GpxPoints peer =
        gpsbabelReading(padded(entries), QStringLiteral("skytraq-bin,gps-week-rollover=1"));
    const QList<SkytraqLogPoint> ours = decodeSkytraqSector(padded(entries), beforeRollover);
    // In order: a full and two short entries, the ten of the loop, the 0xC0 one, the short after
    // it, the full and multi-rate pair in the south, and the flagged one with its short.
    EXPECT_EQ(ours.size(), 3 + 10 + 1 + 1 + 2 + 2) << "every entry a point";
    expectSameAsGpsbabel(ours, peer, QStringLiteral("high rate"));
}

TEST(SkytraqLogDecoding, MultiRateEntriesCarryTheirOwnPlaceAndTime)
{
    const QByteArray start = full(524, 364792, 4235000, 722000, 4687000, 12);
    // Second 364792 of the week is Thursday 05:19:52 GPS time; less the 15 leap seconds of 2009
    // that is 05:19:37 UTC.
    const qint64 startTime = utc("2009-09-10T05:19:37Z");
    struct Case
    {
        const char *name;
        QByteArray entry;
        // Milliseconds are dropped: 364793500 is 1.5 s after the start and gives startTime + 1.
        qint64 time;
        // The places are fractions such as 0.25 and 0.125 that binary floating point holds
        // exactly, so they can be compared without a tolerance.
        double latitude, longitude, height;
        int speed;
    } cases[] = {
        {"a second and a half later", multiRate(524, 364793500, 47.5, 9.75, 436.5, 30),
         startTime + 1, 47.5, 9.75, 436.5, 30},
        {"south, west, below the ellipsoid",
         multiRate(524, 364800000, -33.25, -70.125, -12.25, 65535, 0xC0), startTime + 8, -33.25,
         -70.125, -12.25, 65535},
        {"a week later", multiRate(525, 364792000, 0, 180, 0, 0), startTime + kSecondsPerWeek, 0,
         180, 0, 0},
    };
    for (const Case &c : cases) {
        // The entry under test sits between a full and a short one, so the case also shows what it
        // leaves behind for the entry that follows.
        const QList<SkytraqLogPoint> points =
            decodeSkytraqSector(start + c.entry + shortEntry(2, 1, 0, 0), beforeRollover);
        ASSERT_EQ(points.size(), 3) << c.name;
        const SkytraqLogPoint &point = points[1];
        EXPECT_EQ(point.time, c.time) << c.name;
        EXPECT_DOUBLE_EQ(point.latitude, c.latitude) << c.name;
        EXPECT_DOUBLE_EQ(point.longitude, c.longitude) << c.name;
        EXPECT_DOUBLE_EQ(point.height, c.height) << c.name;
        EXPECT_EQ(point.speed, c.speed) << c.name;
        EXPECT_FALSE(point.pointOfInterest) << c.name;
        // The short entry after it: two seconds on from its time, a metre from the full entry.
        EXPECT_EQ(points[2].time, c.time + 2) << c.name;
        // 1e-4 degrees is about 11 m of latitude, ample for a one-metre step. A step taken from
        // the multi-rate place would miss by far more: 47.5 is almost 0.05 degrees from the full
        // entry's latitude.
        EXPECT_NEAR(points[2].longitude, points[0].longitude, 1e-4) << c.name;
        EXPECT_NEAR(points[2].latitude, points[0].latitude, 1e-4) << c.name;
    }
}

TEST(SkytraqLogDecoding, WeekIsPlacedInTheEpochClosestToAndNotAfterTheReference)
{
    struct Case
    {
        const char *name;
        int week10;
        const char *reference;
        // The result is the stored week plus as many times 1024 as fit without passing the
        // reference. For 524 read in December 2026, week 2449, that is 1548, as 2572 is still to
        // come. Week 500 read in 1985 stays 500, since there is no epoch below the first.
        qint64 week;
    } cases[] = {
        {"a 2009 log read in 2026", 1548 % 1024, "2026-12-19T00:00:00Z", 1548},
        {"a 2009 log read in 2009", 1548 % 1024, "2009-09-10T06:00:00Z", 1548},
        {"last week before the rollover", 1023, "2019-04-06T12:00:00Z", 2047},
        {"first week after the rollover", 0, "2019-04-07T00:00:30Z", 2048},
        {"a week before the rollover read after it", 1023, "2019-04-08T00:00:00Z", 2047},
        {"a 2021 log read in 2021", 2161 % 1024, "2021-07-01T00:00:00Z", 2161},
        {"a week later than a reference before it", 500, "1985-01-01T00:00:00Z", 500},
        {"week 0 read in 1999 before the first rollover", 0, "1999-08-01T00:00:00Z", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gpsWeekNear(c.week10, utc(c.reference)), c.week) << c.name;
}

TEST(SkytraqLogDecoding, LeapSecondsTurnGpsTimeIntoUtc)
{
    struct Case
    {
        const char *name;
        const char *utcTime;
        int offset;
    } cases[] = {
        {"GPS epoch", "1980-01-06T00:00:00Z", 0},
        {"day before the 1999 leap", "1998-12-31T12:00:00Z", 12},
        {"1999", "1999-08-22T00:00:00Z", 13},
        {"2009 fixture", "2009-09-10T05:19:37Z", 15},
        {"2015 before July", "2015-06-30T12:00:00Z", 16},
        {"2016", "2016-06-01T00:00:00Z", 17},
        {"first second of 2017", "2017-01-01T00:00:00Z", 18},
        {"2026", "2026-12-19T00:00:00Z", 18},
    };
    for (const Case &c : cases) {
        // GPS time is counted from the Unix epoch here, ahead of UTC by the leap seconds.
        // gpsLeapSeconds takes this GPS time, not the UTC one.
        const qint64 gps = utc(c.utcTime) + c.offset;
        EXPECT_EQ(gpsLeapSeconds(gps), c.offset) << c.name;
        EXPECT_EQ(gpsTimeToUtc(gps), utc(c.utcTime)) << c.name;
    }
    // The inserted second reads as a second 23:59:59; time never runs backwards.
    const qint64 leapStart = utc("2017-01-01T00:00:00Z") + 17; // GPS time of 23:59:60
    EXPECT_EQ(gpsTimeToUtc(leapStart - 1), utc("2016-12-31T23:59:59Z"));
    // The offset is already 18 at this second, so it gives the same UTC as the one before. With 17
    // it would read 00:00:00, and the next second would repeat that.
    EXPECT_EQ(gpsTimeToUtc(leapStart), utc("2016-12-31T23:59:59Z"));
    EXPECT_EQ(gpsTimeToUtc(leapStart + 1), utc("2017-01-01T00:00:00Z"));
}

TEST(SkytraqLogDecoding, FullEntryTimeIsUtcOfTheWeekAndSecondsGiven)
{
    // Week 0 (stored) and one second: 1999-08-22 before the rollover, 2019-04-07 after it.
    const QByteArray entry = QByteArray("\x40\x00\x10\x00\x00\x00", 6) + QByteArray(12, '\0');
    struct Case
    {
        const char *name;
        const char *reference;
        // 935280000 is the Unix time of 1999-08-22T00:00:00, the start of week 1024; the entry's
        // one second makes it 935280001.
        qint64 gpsTime;
        // 13 leap seconds applied in 1999 and 18 in 2019, so the two epochs differ in more than
        // the 1024 weeks.
        qint64 utcTime;
    } cases[] = {
        {"before 2019", "2000-01-01T00:00:00Z", 935280001, 935280001 - 13},
        {"after 2019", "2020-01-01T00:00:00Z", 935280001 + 1024 * kSecondsPerWeek,
         935280001 + 1024 * kSecondsPerWeek - 18},
    };
    for (const Case &c : cases) {
        SkytraqRunningPoint point;
        // The reference settles the epoch while the entry is decoded; the running point then holds
        // GPS time, and UTC is worked out separately.
        decode_long_entry(reinterpret_cast<const std::uint8_t *>(entry.constData()), point,
                          utc(c.reference));
        EXPECT_EQ(point.gpsTime, c.gpsTime) << c.name;
        EXPECT_EQ(gpsTimeToUtc(point.gpsTime), c.utcTime) << c.name;
    }
}

TEST(SkytraqLogDecoding, ShortEntriesMoveThePointByTenBitDifferences)
{
    struct Case
    {
        const char *name;
        // The differences are ten-bit two's complement, -512 to 511, while dt is an unsigned
        // 16-bit count: 65535 must move time forward, not one second back.
        int dx, dy, dz, dt;
    } cases[] = {
        {"largest positive", 511, 511, 511, 1},
        {"smallest negative", -512, -512, -512, 65535},
        {"minus one", -1, -1, -1, 0},
        {"mixed", 17, -300, 2, 5},
    };
    for (const Case &c : cases) {
        SkytraqRunningPoint point;
        const QByteArray start = full(600, 1000, 4000000, -50000, 4900000);
        // The reference of 0 is earlier than GPS itself, which does no harm: just the changes from
        // this start are compared.
        decode_long_entry(reinterpret_cast<const std::uint8_t *>(start.constData()), point, 0);
        // Copied because decode_short_entry changes the point in place.
        const SkytraqRunningPoint before = point;
        // A speed of 300 needs more than eight bits, so it fails if the upper speed bits are
        // dropped.
        const QByteArray step = shortEntry(c.dt, c.dx, c.dy, c.dz, 300);
        decode_short_entry(reinterpret_cast<const std::uint8_t *>(step.constData()), point);
        EXPECT_EQ(point.x - before.x, c.dx) << c.name;
        EXPECT_EQ(point.y - before.y, c.dy) << c.name;
        EXPECT_EQ(point.z - before.z, c.dz) << c.name;
        EXPECT_EQ(point.gpsTime - before.gpsTime, c.dt) << c.name;
        EXPECT_EQ(point.speed, 300) << c.name;
    }
}

TEST(SkytraqLogDecoding, EntriesAreDispatchedOnTheirKindWithTheirLengths)
{
    const QByteArray a = full(524, 364792, 4235000, 722000, 4687000, 12);
    // Bytes 0x40 and 0x80 inside other entries must never be taken for entries of their own.
    const QByteArray multiRateEntry =
        QByteArray("\x20\x00\x40\x00\x80\x00", 6) + QByteArray(14, '\x80');
    // The same kind of entry as a full one but with 0x60 as its first byte, eight seconds later.
    // Its speed of 0x80 looks like the start of a short entry.
    const QByteArray poi = full(524, 364800, 4235000, 722000, 4687000, 0x80, 0x60);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        // Counts show where reading stops. Padding, an unknown kind or an entry one byte short (17
        // of 18, 19 of 20) ends the sector, so a full entry behind them is not counted. A short
        // entry before any full one is skipped and reading goes on.
        int points;
    } cases[] = {
        {"full then short", a + shortEntry(5, 1, 1, 1), 2},
        {"multi-rate entry one point, read whole", a + multiRateEntry + shortEntry(5, 1, 1, 1), 3},
        {"multi-rate entry cut off by the end of data", a + multiRateEntry.left(19), 1},
        {"point of interest is a point", a + poi + shortEntry(5, 1, 1, 1), 3},
        {"padding ends the sector", a + QByteArray("\xFF", 1) + a, 1},
        {"unknown kind ends the sector", a + QByteArray("\x10\x40", 2) + a, 1},
        {"entry cut off by the end of data", a + a.left(17), 1},
        {"short entry with nothing to move", shortEntry(5, 1, 1, 1) + a, 1},
        {"empty sector", QByteArray(), 0},
        {"all padding", padded(QByteArray()), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeSkytraqSector(c.bytes, beforeRollover).size(), c.points) << c.name;

    const QList<SkytraqLogPoint> points = decodeSkytraqSector(a + poi, beforeRollover);
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0].speed, 12);
    EXPECT_FALSE(points[0].pointOfInterest);
    EXPECT_EQ(points[1].speed, 0x80) << "the low nibble of the first byte holds speed bits";
    EXPECT_TRUE(points[1].pointOfInterest);
}

// The exact WGS-84 forward conversion, to check the closed-form inverse against.
void geoToEcef(double longitude, double latitude, double height, double &x, double &y, double &z)
{
    constexpr double a = 6378137.0;
    constexpr double e2 = 0.0066943799901413165;
    const double lat = latitude * M_PI / 180, lon = longitude * M_PI / 180;
    // The radius of curvature east to west: 6378137 m at the equator and longer towards the poles.
    // Height is added to it along the normal of the ellipsoid.
    const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    x = (n + height) * std::cos(lat) * std::cos(lon);
    y = (n + height) * std::cos(lat) * std::sin(lon);
    // The factor 1 - e2 accounts for the flattening; without it the points would lie on a
    // sphere-like surface and the latitudes would come back wrong.
    z = (n * (1 - e2) + height) * std::sin(lat);
}

TEST(SkytraqLogDecoding, EcefToGeodetic)
{
    struct Case
    {
        const char *name;
        // The closed form is exact on the equator, so 1e-6 m is asked there; elsewhere its height
        // may be off by about a metre.
        double longitude, latitude, height, heightTolerance;
    } cases[] = {
        {"equator at Greenwich", 0, 0, 0, 1e-6},
        {"equator at 90 east", 90, 0, 0, 1e-6},
        {"equator at 180", 180, 0, 0, 1e-6},
        {"Lake Constance", 9.68, 47.5, 436, 1.5},
        {"Tokyo", 139.691706, 35.689488, 40, 1.5},
        {"southern hemisphere, west", -39.23, -16.8, 10, 1.5},
        {"far north", -20.5, 78.2, 300, 1.5},
    };
    for (const Case &c : cases) {
        double x = 0, y = 0, z = 0;
        geoToEcef(c.longitude, c.latitude, c.height, x, y, z);
        double longitude = 0, latitude = 0, height = 0;
        // At 180 degrees the forward conversion leaves a tiny positive y, because sin(M_PI) is not
        // quite 0, so +180 is expected and not -180.
        ecef_to_geo(x, y, z, longitude, latitude, height);
        EXPECT_NEAR(longitude, c.longitude, 1e-6) << c.name;
        EXPECT_NEAR(latitude, c.latitude, 1e-6) << c.name;
        EXPECT_NEAR(height, c.height, c.heightTolerance) << c.name;
    }
}

TEST(SkytraqLogDecoding, LogLinesAreWrittenWithAPointWhateverTheLocale)
{
    SkytraqLogPoint point;
    point.time = 1252559977;
    point.speed = 7;
    point.longitude = -9.6795;
    point.latitude = 47.54775;
    point.height = 436.4507;
    // Longitude is written before latitude, both with six decimals like the height, and the line
    // ends in CR LF.
    EXPECT_EQ(skytraqLogLine(point), QByteArray("1252559977,7,-9.679500,47.547750,436.450700\r\n"));

    const QByteArray sector = fixtureBytes(QStringLiteral("skytraq.bin"));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(sector.constData());
    EXPECT_EQ(process_buffer(bytes, -1, &out, beforeRollover), 0) << "a failed read adds nothing";
    EXPECT_TRUE(out.data().isEmpty());
    // The return value is the number of points written, one line each, which the count of line
    // ends below confirms.
    EXPECT_EQ(process_buffer(bytes, int(sector.size()), &out, beforeRollover), 217);
    EXPECT_TRUE(out.data().startsWith("1252559977,0,9.679500,47.547750,436.45"));
    EXPECT_EQ(out.data().count("\r\n"), 217);
}

TEST(SkytraqLogDecoding, LoggerdumpPrintsTheLinesOfADump)
{
    const QString tool = TestSupport::program(QStringLiteral("loggerdump"));
    // The tool is a separate program that may not have been built; the test is then skipped, not
    // failed.
    if (!QFileInfo::exists(tool))
        GTEST_SKIP() << "loggerdump not built";
    QTemporaryDir dir;
    const QString dump = dir.filePath(QStringLiteral("two.bin"));
    // Two sectors: the second one starts over with its own full entry.
    ASSERT_TRUE(TestSupport::writeFile(dump, fixtureBytes(QStringLiteral("skytraq.bin")) +
                                                 fixtureBytes(QStringLiteral("skytraq-2.bin"))));
    QProcess run;
    // The reference is passed as Unix seconds, so the weeks do not depend on the day the test
    // runs.
    run.start(tool, {dump, QStringLiteral("--reference=%1").arg(beforeRollover)});
    ASSERT_TRUE(run.waitForFinished(20000));
    EXPECT_EQ(run.exitCode(), 0);
    const QList<QByteArray> lines = run.readAllStandardOutput().split('\n');
    // 217 lines from the first sector, 93 from the second, and the empty piece that split leaves
    // after the last newline.
    ASSERT_EQ(lines.size(), 217 + 93 + 1);
    // No '\r' remains after splitting at '\n', so the tool prints plain newlines, unlike
    // skytraqLogLine with its CR LF.
    EXPECT_EQ(lines[0], "1252559977,0,9.679500,47.547750,436.450699");
    // Index 217 is the first line of the second sector; its own time shows that nothing is carried
    // over from the first.
    EXPECT_TRUE(lines[217].startsWith(QByteArray::number(utc("2012-05-02T12:42:37Z")) + ","));

    QProcess missing;
    missing.start(tool, {dir.filePath(QStringLiteral("none.bin"))});
    ASSERT_TRUE(missing.waitForFinished(20000));
    EXPECT_NE(missing.exitCode(), 0);
}

} // namespace
