// SkyTraq logger sessions end to end against the simulated logger on a pseudo-terminal: the
// simulator first certified by GPSBabel's own download, then our download (speed detection,
// the speed change, NACKs, corrupted and unreadable sectors, a silent line, an unplug, logs of
// more than 256 sectors), the erase and the settings.
#include "geo/loggers/SkytraqLogger.h"

#include "GpxTrackPoints.h"
#include "SkytraqEntries.h"
#include "SkytraqSimulator.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The last day before the GPS week number wrapped from 1023 to 0 in April 2019. fastOptions hands
// it to every session as the reference date, so the decoded dates do not depend on the day the
// tests run.
const qint64 beforeRollover =
    QDateTime::fromString(QStringLiteral("2019-04-06T00:00:00Z"), Qt::ISODate).toSecsSinceEpoch();

QByteArray fixtureBytes(const QString &name)
{
    return TestSupport::readFile(TestSupport::fixture(QStringLiteral("gps/") + name));
}

// The order counts: skytraq.bin is sector 0 and skytraq-2.bin is sector 1. fixturePoints lists its
// points in the same order, and the download test splits them by that numbering.
QList<QByteArray> fixtureSectors()
{
    return {fixtureBytes(QStringLiteral("skytraq.bin")),
            fixtureBytes(QStringLiteral("skytraq-2.bin"))};
}

// GPSBabel's decoding of the two fixture sectors, in log order.
QList<GpxPoint> fixturePoints()
{
    QList<GpxPoint> points;
    // Same order as fixtureSectors, so that a whole download can be compared with this list point
    // by point.
    for (const char *name : {"skytraq.gpx", "skytraq-2.gpx"})
        points += readGpxPoints(fixtureBytes(QString::fromLatin1(name))).trackPoints;
    return points;
}

// The logger's pace shortened so that a session takes well under a second or two.
SkytraqSessionOptions fastOptions()
{
    SkytraqSessionOptions options;
    options.timings.sendDelayMs = 2;
    options.timings.retryDelayMs = 10;
    options.timings.replyTimeoutMs = 1000; // room for a loaded machine; silence still ends soon
    options.timings.detectReadMs = 400;    // heard early; the whole window only on silence
    options.timings.speedSettleMs = 100;
    // Fixed here for all sessions, so that two runs of the same log give the same times.
    options.referenceUtc = beforeRollover;
    return options;
}

// Compares point by point, with times exact. A millionth of a degree of latitude is about 11 cm,
// so the position check leaves room for rounding of printed digits but not for a wrong entry.
void expectPoints(const QList<GpxPoint> &ours, const QList<GpxPoint> &expected, const char *label)
{
    // Guards the indexing of expected below. In a helper, ASSERT leaves only the helper, so the
    // calling test is marked as failed but runs on.
    ASSERT_EQ(ours.size(), expected.size()) << label;
    for (qsizetype i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].time, expected[i].time) << label << " point " << i + 1;
        EXPECT_NEAR(ours[i].latitude, expected[i].latitude, 1e-6) << label << " point " << i + 1;
        EXPECT_NEAR(ours[i].longitude, expected[i].longitude, 1e-6) << label << " point " << i + 1;
        EXPECT_NEAR(ours[i].elevation, expected[i].elevation, 1.5) << label << " point " << i + 1;
    }
}

QList<GpxPoint> gpxFilePoints(const QString &path)
{
    return readGpxPoints(TestSupport::readFile(path)).trackPoints;
}

// GPSBabel's own download from the simulated logger: its track points.
QList<GpxPoint> gpsbabelDownload(const SkytraqSimulator &logger, const QString &format)
{
    // Runs the real program against the simulator's device path and blocks until it ends, so the
    // simulator has to answer meanwhile. The GPX goes to standard output ("-F -"), which keeps it
    // apart from the messages on standard error.
    QProcess gpsbabel;
    gpsbabel.start(QStringLiteral("gpsbabel"),
                   {QStringLiteral("-t"), QStringLiteral("-i"), format, QStringLiteral("-f"),
                    logger.devicePath(), QStringLiteral("-o"), QStringLiteral("gpx"),
                    QStringLiteral("-F"), QStringLiteral("-")});
    // A program that cannot start, one that takes over 30 seconds and one that exits with an error
    // all end here. The empty list returned then also fails the size check in expectPoints
    // wherever points are expected.
    if (!gpsbabel.waitForFinished(30000) || gpsbabel.exitCode() != 0) {
        ADD_FAILURE() << format.toStdString() << ": "
                      << gpsbabel.readAllStandardError().toStdString();
        return {};
    }
    return readGpxPoints(gpsbabel.readAllStandardOutput()).trackPoints;
}

TEST(SkytraqLogger, GpsbabelDownloadsTheSimulatedLogger)
{
    if (!TestSupport::haveProgram(QStringLiteral("gpsbabel")))
        GTEST_SKIP() << "gpsbabel not installed";
    struct Case
    {
        const char *name;
        const char *format;
    } cases[] = {
        {"with its change to 230400 baud", "skytraq"},
        {"at the logger's own speed", "skytraq,baud=0"},
    };
    // Each case gets a simulator of its own, so the line speed left by the first run cannot help
    // or hinder the second.
    for (const Case &c : cases) {
        SkytraqSimulator logger;
        logger.setSectors(fixtureSectors());
        logger.setLineSpeed(9600);
        ASSERT_TRUE(logger.start());
        expectPoints(gpsbabelDownload(logger, QString::fromLatin1(c.format)), fixturePoints(),
                     c.name);
        // The points alone would not show what GPSBabel sent. This confirms that the simulator
        // heard message 0x17 during the session.
        EXPECT_TRUE(logger.receivedIds().contains(0x17)) << c.name;
    }
}

// One row of the download table: how the simulated logger is prepared and what the session must
// then report.
struct DownloadCase
{
    const char *name;
    int lineSpeed;
    bool nmea;
    // Applied before the simulator starts. Left empty when the line speed and the output mode are
    // all the preparation a row needs.
    std::function<void(SkytraqSimulator &)> setUp;
    SkytraqDownloadResult::Status status;
    int readAt; // the line speed the sectors were read at
    // Sector numbers counted from 0. A failed session is expected to leave this empty, since it
    // never got as far as reading sectors.
    QList<int> missing;
};

TEST(SkytraqLogger, DownloadsTheLogWhateverTheLineDoes)
{
    using Status = SkytraqDownloadResult::Status;
    // The rows separate two kinds of trouble. A logger that stays silent or does not give its
    // configuration makes the session Failed, with no file. Trouble with single sectors makes it
    // Partial, even when both sectors are lost. corruptSector(1, 1) spoils one reading, so the
    // repeat gets through and the log is Complete; with 10 spoilt readings the session gives up on
    // the sector and reports {1}. A refused speed change costs only speed: the log is still
    // Complete, read at 19200.
    const DownloadCase cases[] = {
        {"binary logger at 9600", 9600, false, {}, Status::Complete, 115200, {}},
        {"NMEA logger at 38400", 38400, true, {}, Status::Complete, 115200, {}},
        {"logger already at 115200", 115200, false, {}, Status::Complete, 115200, {}},
        {"speed change refused",
         19200,
         false,
         [](SkytraqSimulator &s) { s.nackMessage(SkytraqMessage::SetSerialSpeed); },
         Status::Complete,
         19200,
         {}},
        {"stray acknowledgements first",
         9600,
         false,
         [](SkytraqSimulator &s) { s.setStrayAckFirst(true); },
         Status::Complete,
         115200,
         {}},
        {"sector corrupted once, then read again",
         9600,
         false,
         [](SkytraqSimulator &s) { s.corruptSector(1, 1); },
         Status::Complete,
         115200,
         {}},
        {"sector corrupted at every try",
         9600,
         false,
         [](SkytraqSimulator &s) { s.corruptSector(1, 10); },
         Status::Partial,
         115200,
         {1}},
        {"sector reads refused",
         9600,
         false,
         [](SkytraqSimulator &s) { s.nackMessage(SkytraqMessage::ReadSector); },
         Status::Partial,
         115200,
         {0, 1}},
        {"unplugged during the second sector",
         9600,
         false,
         [](SkytraqSimulator &s) { s.unplugDuringSector(1); },
         Status::Partial,
         115200,
         {1}},
        {"no configuration",
         9600,
         false,
         [](SkytraqSimulator &s) { s.ignoreMessage(SkytraqMessage::ReadConfig); },
         Status::Failed,
         0,
         {}},
        {"silent line",
         9600,
         false,
         [](SkytraqSimulator &s) { s.setSilent(true); },
         Status::Failed,
         0,
         {}},
    };
    const QList<GpxPoint> all = fixturePoints();
    for (const DownloadCase &c : cases) {
        SkytraqSimulator logger;
        logger.setSectors(fixtureSectors());
        logger.setLineSpeed(c.lineSpeed);
        logger.setNmeaOutput(c.nmea);
        // An empty std::function tests as false; calling it would throw.
        if (c.setUp)
            c.setUp(logger);
        ASSERT_TRUE(logger.start()) << c.name;
        QTemporaryDir dir;
        const QString gpx = dir.filePath(QStringLiteral("log.gpx"));
        QList<std::pair<int, int>> progress;
        SkytraqSessionOptions options = fastOptions();
        // The callback writes into a local list, which outlives the download call below.
        options.progress = [&](int total, int done) { progress.append({total, done}); };

        const SkytraqDownloadResult result =
            skytraqDownloadToGPX(logger.devicePath(), gpx, options);

        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.missingSectors, c.missing) << c.name;
        // Checked for every status: neither a failed nor a partial session may leave its temporary
        // file behind.
        EXPECT_FALSE(QFile::exists(gpx + QStringLiteral(".tmp"))) << c.name;
        // A failed session must not create the GPX at all. The checks after this block need a file
        // and a line speed, so the 0 in readAt of the failed rows is never compared.
        if (c.status == Status::Failed) {
            EXPECT_FALSE(QFile::exists(gpx)) << c.name;
            continue;
        }
        EXPECT_EQ(result.lineSpeed, c.readAt) << c.name;
        // Counts what the logger holds, not what was read, so it stays 2 in the partial rows too.
        EXPECT_EQ(result.sectorsToRead, 2) << c.name;
        // Asked only where the speed was really changed and the log came through whole. The
        // refused change stays at 19200 throughout, and an unplugged logger could not take the
        // command to switch back.
        if (c.readAt != c.lineSpeed && c.missing.isEmpty()) {
            EXPECT_EQ(logger.currentLineSpeed(), c.lineSpeed) << c.name << ": speed switched back";
        }
        // The points of the sectors that were read, nothing else.
        QList<GpxPoint> expected;
        // Sector 0 holds the first 217 fixture points and sector 1 the rest. With {1} missing,
        // points 1 to 217 are expected; with {0, 1} missing, none.
        if (!c.missing.contains(0))
            expected += all.mid(0, 217);
        if (!c.missing.contains(1))
            expected += all.mid(217);
        expectPoints(gpxFilePoints(gpx), expected, c.name);
        // The first report must give the total with nothing done yet. value(0) yields (0, 0) if
        // the callback never ran, so that shows as a failed check and not as an index out of
        // range.
        EXPECT_EQ(progress.value(0), std::make_pair(2, 0)) << c.name;
    }
}

TEST(SkytraqLogger, SectorsBeyond255AreReadWithTheMultiSectorCommand)
{
    using namespace SkytraqEntries;
    // Each sector one point, an hour apart; 260 sectors in all.
    QList<QByteArray> sectors;
    // The modulo keeps the second within the week: at most 149 * 3600 = 536400 of 604800. Times
    // therefore repeat from sector 150 on, but the coordinate grows with i, so no two sectors are
    // alike. The full entry and the short one each give a point, hence 520 points from 260
    // sectors.
    for (int i = 0; i < 260; ++i)
        sectors.append(padded(full(500, 3600 * (i % 150), 4235000 + i, 722000, 4687000) +
                              shortEntry(1, 1, 0, 0)));
    SkytraqSimulator logger;
    logger.setSectors(sectors);
    logger.setLineSpeed(115200);
    ASSERT_TRUE(logger.start());
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("log.txt"));
    // The same session as for GPX, but writing one text line for each point.
    const SkytraqDownloadResult result =
        skytraqDownloadLog(logger.devicePath(), text, fastOptions());
    ASSERT_EQ(result.status, SkytraqDownloadResult::Status::Complete);
    EXPECT_EQ(result.sectorsRead, 260);
    EXPECT_EQ(result.pointCount, 520);
    QList<int> expectedRequests;
    for (int i = 0; i < 260; ++i)
        expectedRequests.append(i);
    // The lists are compared in order, so this also requires the sectors to be requested from 0
    // upwards.
    EXPECT_EQ(logger.sectorRequests(), expectedRequests) << "no sector read twice, none left out";
    EXPECT_TRUE(logger.receivedIds().contains(SkytraqMessage::ReadSectors));
    // Sector 257's own point, not sector 1's again.
    const QList<QByteArray> lines = TestSupport::readFile(text).split('\n');
    // Protects the index 2 * 257 = 514 below. A newline after the last point adds an empty piece
    // to the split, so the size may be above 520.
    ASSERT_GE(lines.size(), 520);
    // Two lines a sector put the first point of sector 257 at index 514 and that of sector 1 at
    // index 2. A sector number cut to one byte would turn 257 into 257 - 256 = 1 and fetch sector
    // 1 twice, making the lines equal.
    EXPECT_NE(lines[2 * 257], lines[2 * 1]);
}

// A log written at a high rate, three sectors of multi-rate entries between full and short
// ones, downloaded by us into GPX and by GPSBabel from the same simulated logger.
TEST(SkytraqLogger, HighRateLogComesThroughToTheGpx)
{
    if (!TestSupport::haveProgram(QStringLiteral("gpsbabel")))
        GTEST_SKIP() << "gpsbabel not installed";
    using namespace SkytraqEntries;
    // Only the low ten bits of a GPS week fit the log, so 524 can also mean 1548, which is in
    // September 2009. That is the reading both programs must arrive at below.
    const int week = 524;
    // Raised by both lambdas through their capture. They only add to it, so the order in which the
    // pieces of a sector are evaluated does not matter.
    int entryCount = 0;
    // Five points a second from the given second on, heading north-east.
    auto highRate = [&](int second, int count, double latitude) {
        QByteArray entries;
        // Steps of 200 ms: the 203 entries from second 364805 reach 364845.4, well before the next
        // sector starts at 364900. Times must keep rising through the log like this.
        for (int i = 0; i < count; ++i, ++entryCount)
            entries += multiRate(week, qint64(second) * 1000 + i * 200, latitude + i * 1e-6,
                                 9.675 + i * 1.3e-6, 436 + i * 0.125, 20 + i % 50);
        return entries;
    };
    auto lowRate = [&](int second, std::int32_t x, int shorts) {
        QByteArray entries = full(week, second, x, 722000, 4687000, 12);
        for (int i = 0; i < shorts; ++i)
            entries += shortEntry(5, 3, -2, 1, 13 + i);
        // The full entry that gives the absolute position, plus the short ones that only carry
        // differences.
        entryCount += 1 + shorts;
        return entries;
    };
    // Every sector but the last is filled to within a few bytes, as the logger fills them; the
    // short entry at the end counts its seconds from the multi-rate entry before it.
    const QList<QByteArray> sectors = {
        padded(lowRate(364792, 4235000, 2) + highRate(364805, 203, 47.6835)),
        padded(lowRate(364900, 4235100, 2) + highRate(364920, 100, 47.6841) +
               lowRate(364960, 4235200, 2) + highRate(364970, 101, 47.6845)),
        padded(lowRate(365100, 4235300, 2) + highRate(365120, 5, 47.6851) +
               shortEntry(2, 1, 1, 1, 9)),
    };
    // It was made without lowRate, so nothing has counted it yet. The sectors hold 206, 207 and 9
    // entries, 422 in all.
    ++entryCount; // that last short entry
    SkytraqSimulator logger;
    logger.setSectors(sectors);
    logger.setLineSpeed(9600);
    ASSERT_TRUE(logger.start());

    // GPSBabel is told to add one period of 1024 weeks, while our session works from its reference
    // date; since times are compared exactly, both must pick the same period. With baud=0 the
    // logger stays at 9600 for our session, which can only start once GPSBabel has let go of the
    // device.
    const QList<GpxPoint> peer =
        gpsbabelDownload(logger, QStringLiteral("skytraq,baud=0,gps-week-rollover=1"));
    QTemporaryDir dir;
    const QString gpx = dir.filePath(QStringLiteral("log.gpx"));
    const SkytraqDownloadResult result =
        skytraqDownloadToGPX(logger.devicePath(), gpx, fastOptions());
    ASSERT_EQ(result.status, SkytraqDownloadResult::Status::Complete);
    EXPECT_EQ(result.sectorsRead, 3);
    EXPECT_EQ(result.pointCount, entryCount) << "every entry a point";
    // Here GPSBabel's list is the expected one. Had its run failed, the list would be empty and
    // the sizes would differ.
    expectPoints(gpxFilePoints(gpx), peer, "high rate");
}

TEST(SkytraqLogger, SectorDataMayHoldTheEndLetters)
{
    using namespace SkytraqEntries;
    // "END" and most of the end tag inside the data must not end the sector.
    QByteArray data = full(500, 1000, 4235000, 722000, 4687000);
    // The 0xFF byte ends the entries of the sector: the letters after it must not be decoded as
    // further ones, which the count of one point below relies on.
    data.append(QByteArray(1, char(0xFF)));
    // The length is given because of the zero byte inside; without it the array would stop after
    // "ENDEND".
    data.append(QByteArray("ENDEND\0CHECKSUM", 15));
    SkytraqSimulator logger;
    logger.setSectors({padded(data)});
    logger.setLineSpeed(115200);
    ASSERT_TRUE(logger.start());
    QTemporaryDir dir;
    const SkytraqDownloadResult result = skytraqDownloadLog(
        logger.devicePath(), dir.filePath(QStringLiteral("log.txt")), fastOptions());
    EXPECT_EQ(result.status, SkytraqDownloadResult::Status::Complete);
    EXPECT_EQ(result.pointCount, 1);
    // A sector cut short at the false end would fail its check and be asked for again, which would
    // show here as a second 0.
    EXPECT_EQ(logger.sectorRequests(), QList<int>{0}) << "read once, not retried";
}

TEST(SkytraqLogger, EraseReportsWhatTheLoggerAnswered)
{
    struct Case
    {
        const char *name;
        bool nack;
        bool erased;
    } cases[] = {{"acknowledged", false, true}, {"refused", true, false}};
    for (const Case &c : cases) {
        SkytraqSimulator logger;
        logger.setSectors(fixtureSectors());
        if (c.nack)
            logger.nackMessage(SkytraqMessage::ClearLog);
        ASSERT_TRUE(logger.start());
        // Both sides are checked: what the session reports and whether the simulated log is really
        // gone. A refusal must leave the log in place.
        EXPECT_EQ(skytraqEraseLog(logger.devicePath(), fastOptions()), c.erased) << c.name;
        EXPECT_EQ(logger.erased(), c.erased) << c.name;
    }
    // A device that cannot be opened counts as not erased.
    EXPECT_FALSE(skytraqEraseLog(QStringLiteral("/dev/no-such-logger"), fastOptions()));
}

TEST(SkytraqLogger, SettingsAreReadAndWrittenBack)
{
    SkytraqSimulator logger;
    logger.setSectors(fixtureSectors());
    SkytraqSimulator::Config config;
    config.totalSectors = 1000;
    // 70000 does not fit in 16 bits, so a time limit read with half its bytes would show.
    config.maxTime = 70000;
    config.minSpeed = 3;
    logger.setConfig(config);
    ASSERT_TRUE(logger.start());

    const auto read = skytraqReadSettings(logger.devicePath(), fastOptions());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->total_sectors, 1000u);
    // With two sectors stored out of 1000, the logger reports 999 left and not 998.
    EXPECT_EQ(read->sectors_left, 999u);
    EXPECT_EQ(read->max_time, 70000u);
    EXPECT_EQ(read->min_speed, 3u);
    // This value and the two after it were not set above, so they come from the simulator's own
    // defaults.
    EXPECT_EQ(read->datalog_enable, 1);
    EXPECT_EQ(read->agps_value, 300u);
    EXPECT_EQ(read->agps_status, 1);

    // These limits are chosen for the edges of the encoding: a time above 16 bits that must be
    // kept whole, a distance above 16 bits that must not, and the largest speed that still fits.
    SkytraqLimits limits;
    limits.maxTime = 86400;
    limits.minTime = 1;
    limits.maxDistance = 70000; // sent as its low 16 bits
    limits.minDistance = 10;
    limits.maxSpeed = 65535;
    limits.minSpeed = 0;
    limits.datalogEnable = 7; // not 0 or 1: the logger's value stays
    ASSERT_TRUE(skytraqWriteSettings(logger.devicePath(), limits, fastOptions()));
    // The message byte, six big-endian numbers of four bytes and two single bytes make 27. 86400
    // is 0x00015180, while 70000 is 0x11170 and loses its leading 1 to become 0x1170. The 0x01
    // near the end is the logging switch as the logger reported it, so the write has to know the
    // logger's current settings. The explicit length is needed because of the zero bytes.
    const QByteArray expected("\x18"
                              "\x00\x01\x51\x80"
                              "\x00\x00\x00\x01"
                              "\x00\x00\x11\x70"
                              "\x00\x00\x00\x0a"
                              "\x00\x00\xff\xff"
                              "\x00\x00\x00\x00"
                              "\x01\x00",
                              27);
    EXPECT_EQ(logger.lastConfigWrite().toHex(' '), expected.toHex(' '));

    // Set only after the successful write, so the same logger with the same limits now differs in
    // its answer alone.
    logger.nackMessage(SkytraqMessage::WriteConfig);
    EXPECT_FALSE(skytraqWriteSettings(logger.devicePath(), limits, fastOptions()));
}

TEST(SkytraqLogger, SettingsOfAnAbsentLoggerAreNone)
{
    SkytraqSimulator logger;
    logger.setSilent(true);
    ASSERT_TRUE(logger.start());
    // A device that opens but never answers and one that cannot be opened must both give an empty
    // result, not settings filled with zeros.
    EXPECT_FALSE(skytraqReadSettings(logger.devicePath(), fastOptions()).has_value());
    EXPECT_FALSE(skytraqReadSettings(QStringLiteral("/dev/no-such-logger"), fastOptions()));
    // Default limits are enough here, since the session has to fail before they matter.
    EXPECT_FALSE(skytraqWriteSettings(logger.devicePath(), {}, fastOptions()));
}

} // namespace
