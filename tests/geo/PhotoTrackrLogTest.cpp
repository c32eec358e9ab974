// The PhotoTrackr log text: record lines as the logger's format gives them (tag column,
// coordinates, altitude, checksums), the order of a wrapped ring with torn records, and the
// text read back by GPSBabel's NMEA reader (which checks every checksum) and by our converter.
#include "GpxTrackPoints.h"
#include "PhotoTrackrSimulator.h"
#include "TestSupport.h"
#include "geo/loggers/LoggerLogToGPX.h"
#include "geo/loggers/PhotoTrackrLogDump.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Packs the 16 bytes of a record by hand, lowest byte first, so that the decoder is tested against
// fixed input and not against the simulator's encoder. The longitude word 1234567 (0x12D687)
// becomes 87 D6 12 00.
QByteArray rawRecord(std::uint32_t longitude, std::uint32_t latitude, std::uint32_t date,
                     int altitude, int speed, int tag)
{
    QByteArray bytes;
    for (std::uint32_t word : {longitude, latitude, date})
        for (int i = 0; i < 4; ++i)
            bytes.append(char((word >> (8 * i)) & 0xFF));
    // Two's complement in two bytes: -12 is stored as F4 FF.
    bytes.append(char(altitude & 0xFF));
    bytes.append(char((altitude >> 8) & 0xFF));
    bytes.append(char(speed));
    bytes.append(char(tag));
    return bytes;
}

// Seconds take bits 0 to 5, minutes 6 to 11, hours 12 to 16, days 17 to 21, months 22 to 25 and
// the year since 2000 the rest. Nothing is masked, so a value out of range spills into the next
// field: 64 seconds would read as one minute.
constexpr std::uint32_t dateWord(int y, int mo, int d, int h, int mi, int s)
{
    return std::uint32_t(s) | std::uint32_t(mi) << 6 | std::uint32_t(h) << 12 |
           std::uint32_t(d) << 17 | std::uint32_t(mo) << 22 | std::uint32_t(y) << 26;
}

// The pointer is valid only as long as the byte array lives. A temporary may be passed if the
// decoding happens within the same expression, as in minutesOf.
const std::uint8_t *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const std::uint8_t *>(bytes.constData());
}

// A record whose time tells its place in the log: minute m of 2009-05-17 10:00.
QByteArray recordAtMinute(int minute)
{
    // Minutes from 60 on carry into the hour: 75 becomes 11:15.
    return PhotoTrackrSimulator::record(25.05, 121.5, 9, 5, 17, 10 + minute / 60, minute % 60, 0,
                                        10, 0);
}

// Undoes recordAtMinute for the records picked by order, which holds record indexes, not byte
// offsets: 11:15 gives 1 * 60 + 15 = 75 again.
QList<int> minutesOf(const QByteArray &memory, const QList<int> &order)
{
    QList<int> minutes;
    for (int index : order) {
        const BTCD110Record r =
            decodeBTCD110Record(bytesOf(memory.mid(index * kBTCD110RecordSize)));
        minutes << (r.hour - 10) * 60 + r.minute;
    }
    return minutes;
}

} // namespace

TEST(PhotoTrackrLog, RecordLinesFollowTheLogFormat)
{
    struct Case
    {
        const char *name;
        // Coordinates are degrees and minutes times 10000, so 121305678 prints as 12130.5678. The
        // top bit marks south or west: 0x80000000 + 1234567 prints as 00123.4567,W.
        QByteArray record;
        // Only the start of the line is compared. The first case includes its checksum, 58, as a
        // literal, which pins down nmeaChecksum itself; the others stop at the star and leave the
        // sum to the loop below.
        const char *gga;
        const char *rmc;
    } cases[] = {
        {"untagged record",
         rawRecord(121305678, 25031234, dateWord(9, 5, 17, 12, 34, 56), 35, 12, 0xFF),
         "---,$GPGGA,123456.000,2503.1234,N,12130.5678,E,1,08,00.0,35.0,M,00.0,M,,*58", nullptr},
        {"tag 5, negative altitude",
         rawRecord(121305678, 25031234, dateWord(9, 5, 17, 12, 34, 56), -12, 0, 5),
         "--5,$GPGGA,123456.000,2503.1234,N,12130.5678,E,1,08,00.0,-12.0,M,00.0,M,,*", nullptr},
        {"south and west, single digits",
         rawRecord(0x80000000u + 1234567, 0x80000000u + 4512345, dateWord(1, 2, 3, 4, 5, 6), 0, 7,
                   99),
         "-99,$GPGGA,040506.000,0451.2345,S,00123.4567,W,1,08,00.0,0.0,M,00.0,M,,*",
         "-99,$GPRMC,040506.000,A,0451.2345,S,00123.4567,W,7.00,0.00,030201,,*"},
        {"waypoint tag", rawRecord(0, 0, dateWord(10, 12, 31, 23, 59, 59), 100, 255, 254),
         "254,$GPGGA,235959.000,0000.0000,N,00000.0000,E,1,08,00.0,100.0,M,00.0,M,,*",
         "254,$GPRMC,235959.000,A,0000.0000,N,00000.0000,E,255.00,0.00,311210,,*"},
    };
    for (const Case &c : cases) {
        const QList<QByteArray> lines =
            btcd110RecordLines(decodeBTCD110Record(bytesOf(c.record))).split('\n');
        // Both lines end in a newline, so the split yields a third, empty part.
        ASSERT_EQ(lines.size(), 3) << c.name;
        EXPECT_TRUE(lines[0].startsWith(c.gga)) << c.name << ": " << lines[0].toStdString();
        if (c.rmc) {
            EXPECT_TRUE(lines[1].startsWith(c.rmc)) << c.name << ": " << lines[1].toStdString();
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(lines[i].endsWith('\r')) << c.name;
            const QByteArray line = lines[i].chopped(1);
            const QByteArray sum = line.mid(line.indexOf('*') + 1);
            // The sum is written as two upper-case hex digits, so a value of 5 must appear as 05.
            EXPECT_EQ(sum,
                      QByteArray::number(nmeaChecksum(line), 16).toUpper().rightJustified(2, '0'))
                << c.name;
        }
    }
}

TEST(PhotoTrackrLog, RingOrderSkipsTornRecordsAndStartsAtTheWrap)
{
    // Each layout lists the minutes of the records in memory order; -1 is an empty record.
    struct Case
    {
        const char *name;
        QList<int> layout;
        QList<int> expected;
    } cases[] = {
        {"never wrapped", {0, 1, 2, -1, -1}, {0, 1, 2}},
        {"torn record in the middle", {0, 1, -1, 3, 4, -1, -1}, {0, 1, 3, 4}},
        {"wrapped ring", {50, 51, -1, -1, 20, 21, 22}, {20, 21, 22, 50, 51}},
        {"wrapped ring with a torn old record", {50, 51, -1, -1, 20, -1, 22}, {20, 22, 50, 51}},
        {"wrapped ring with a torn new record", {50, -1, 52, -1, -1, 20, 21}, {20, 21, 50, 52}},
        {"full ring", {3, 4, 5}, {3, 4, 5}},
        {"empty log", {-1, -1}, {}},
    };
    for (const Case &c : cases) {
        QByteArray memory;
        for (int minute : c.layout)
            memory += minute < 0 ? PhotoTrackrSimulator::emptyRecord() : recordAtMinute(minute);
        // The result lists record indexes, oldest first. For {50, 51, -1, -1, 20, 21, 22} it is 4,
        // 5, 6, 0, 1: the run of empty records marks the wrap, while a single one is just skipped.
        // A full ring has no such gap and is read from index 0.
        const QList<int> order = btcd110RingOrder(memory, int(c.layout.size()));
        EXPECT_EQ(minutesOf(memory, order), c.expected) << c.name;
    }
}

TEST(PhotoTrackrLog, GpsbabelReadsTheLogTextAndAgreesWithOurGpx)
{
    if (!TestSupport::haveProgram(QStringLiteral("gpsbabel")))
        GTEST_SKIP() << "gpsbabel not installed";
    QByteArray memory;
    memory += PhotoTrackrSimulator::record(25.052057, 121.509463, 9, 5, 17, 8, 30, 0, 35, 12);
    memory += PhotoTrackrSimulator::record(25.052500, 121.510000, 9, 5, 17, 8, 30, 5, 36, 14);
    memory += PhotoTrackrSimulator::emptyRecord();
    memory += PhotoTrackrSimulator::record(-33.856800, -70.650000, 9, 5, 17, 8, 31, 0, -12, 3);
    memory += PhotoTrackrSimulator::record(47.547750, 9.679500, 9, 5, 18, 23, 59, 59, 1500, 80);
    // The count covers all five slots, the empty one included; it must yield no point, so four
    // remain below.
    const QByteArray text = btcd110LogText(memory, int(memory.size() / kBTCD110RecordSize));
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("log.txt"));
    const QString gpxPath = dir.filePath(QStringLiteral("log.gpx"));
    ASSERT_TRUE(TestSupport::writeFile(logPath, text));

    QProcess gpsbabel;
    // The file name "-" sends the GPX to standard output, where it is read back without a second
    // file.
    gpsbabel.start(QStringLiteral("gpsbabel"),
                   {QStringLiteral("-t"), QStringLiteral("-i"), QStringLiteral("nmea"),
                    QStringLiteral("-f"), logPath, QStringLiteral("-o"), QStringLiteral("gpx"),
                    QStringLiteral("-F"), QStringLiteral("-")});
    ASSERT_TRUE(gpsbabel.waitForFinished(30000));
    ASSERT_EQ(gpsbabel.exitCode(), 0);
    const QByteArray complaints = gpsbabel.readAllStandardError();
    // The exit code does not have to reflect a bad checksum, so the messages are searched as well.
    EXPECT_FALSE(complaints.contains("checksum")) << complaints.toStdString();
    const QList<GpxPoint> theirs = readGpxPoints(gpsbabel.readAllStandardOutput()).trackPoints;

    ASSERT_TRUE(convertBTCD110ToGPX(logPath, gpxPath));
    const QList<GpxPoint> ours = readGpxPoints(TestSupport::readFile(gpxPath)).trackPoints;
    // The fixed count comes first: two empty lists would agree with each other, and the checks
    // after the loop need the points at index 2 and 3.
    ASSERT_EQ(ours.size(), 4);
    ASSERT_EQ(theirs.size(), ours.size());
    for (qsizetype i = 0; i < ours.size(); ++i) {
        EXPECT_NEAR(ours[i].latitude, theirs[i].latitude, 1e-6) << "point " << i + 1;
        EXPECT_NEAR(ours[i].longitude, theirs[i].longitude, 1e-6) << "point " << i + 1;
        EXPECT_NEAR(ours[i].elevation, theirs[i].elevation, 0.05) << "point " << i + 1;
        EXPECT_EQ(ours[i].time, theirs[i].time) << "point " << i + 1;
    }
    // Compared with the coordinates put in, because both readers could agree on a wrong sign. The
    // tolerance leaves room for the rounding to four decimals of a minute.
    EXPECT_NEAR(ours[2].latitude, -33.8568, 1e-4);
    EXPECT_NEAR(ours[2].longitude, -70.65, 1e-4);
    // The GGA line holds only a time of day, so the 18th can come only from the date in the RMC
    // line.
    EXPECT_EQ(ours[3].timeText, QStringLiteral("2009-05-18T23:59:59Z"));
}

TEST(PhotoTrackrLog, FolderOfAnOutputPath)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    struct Case
    {
        const char *name;
        QString path;
        // Mode 0 takes the path as a file and needs a name at its end, else -1. Mode 1 takes it as
        // a folder that must exist, else -2. Other modes give -3.
        int mode;
        int result;
        QString folder;
        QString file;
    } cases[] = {
        {"file in a folder", base + "/log.txt", 0, 0, base + "/", "log.txt"},
        {"file in a new folder", base + "/new/log.txt", 0, 0, base + "/new/", "log.txt"},
        {"no file name", base + "/", 0, -1, {}, {}},
        {"empty path as a file", {}, 0, -1, {}, {}},
        {"empty path as a folder", {}, 1, 0, {}, {}},
        {"folder", base, 1, 0, base + "/", {}},
        {"missing folder", base + "/missing", 1, -2, {}, {}},
        {"another mode", base, 2, -3, {}, {}},
    };
    // CheckDir must leave the current folder as it found it, since relative paths elsewhere in the
    // process depend on it.
    const QString workingFolder = QDir::currentPath();
    for (const Case &c : cases) {
        QString folder;
        QString file;
        EXPECT_EQ(CheckDir(c.path, c.mode, &folder, &file), c.result) << c.name;
        // An empty path in mode 1 succeeds, but its outputs are not compared.
        if (c.result == 0 && !c.path.isEmpty()) {
            EXPECT_EQ(folder, c.folder) << c.name;
            EXPECT_EQ(file, c.file) << c.name;
        }
    }
    EXPECT_EQ(QDir::currentPath(), workingFolder);
}
