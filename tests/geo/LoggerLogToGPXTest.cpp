// The loggers' log texts as GPX: the SkyTraq point lines and the PhotoTrackr / GiSTEQ NMEA
// lines, with their track and waypoint rules, line ends of either kind, failed writes, and
// GPSBabel as a reader of our GPX and of the GiSTEQ text.
#include "geo/loggers/LoggerLogToGPX.h"

#include "GpxTrackPoints.h"
#include "TestSupport.h"
#include "geo/loggers/SkytraqLogDecoding.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The texts end in Z, which makes Qt read them as UTC. Without it the time would be local and the
// expected values would depend on the machine's time zone.
qint64 utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toSecsSinceEpoch();
}

// Uses the program's own line writer, so the converter is tested on the form in which decoded
// points are written. The expected GPX is spelled out by hand or read from a fixture.
QByteArray skytraqLine(qint64 time, double lon, double lat, double height)
{
    SkytraqLogPoint point;
    point.time = time;
    point.longitude = lon;
    point.latitude = lat;
    point.height = height;
    return skytraqLogLine(point);
}

// A PhotoTrackr log line with its tag column and a correct NMEA checksum.
QByteArray nmeaLine(const char *tag, const QByteArray &body)
{
    // The NMEA checksum is the exclusive or of the characters between the dollar sign and the
    // asterisk. It is written as two upper-case hexadecimal digits, so a sum of 5 becomes 05.
    std::uint8_t sum = 0;
    for (char c : body)
        sum ^= std::uint8_t(c);
    return QByteArray(tag) + ",$" + body + "*" +
           QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

// One record: its GGA and RMC lines.
QByteArray record(const char *tag, const char *date, const char *time, const char *lat,
                  const char *ns, const char *lon, const char *ew, const char *altitude)
{
    // Both lines carry the same position. The altitude is in the GGA line alone and the date in
    // the RMC line alone, so a complete point needs the pair. Time and altitude are given without
    // decimals, which are added here: an altitude of 35 is written as 35.0.
    const QByteArray position = QByteArray(lat) + "," + ns + "," + lon + "," + ew;
    return nmeaLine(tag, QByteArray("GPGGA,") + time + ".000," + position + ",1,08,00.0," +
                             altitude + ".0,M,00.0,M,,") +
           nmeaLine(tag, QByteArray("GPRMC,") + time + ".000,A," + position + ",0.00,0.00," + date +
                             ",,");
}

// Column headings that contain the sentence names themselves but have the word Tag in the tag
// column. They stand before the records in the NMEA tests, so a reader that looked for $GPGGA
// anywhere in a line would take them for data.
const QByteArray gisteqHeader =
    "Tag,$GPGGA,UTC(hhmmss.sss),Latitude,N/S,Longitude,E/W,Fix quality,Fix quality,Horizontal "
    "dilution of position,Altitude,Height of geoid,,Checksum\r\n"
    "Tag,$GPRMC,UTC(hhmmss.sss),A,Latitude,N/S,Longitude,E/W,Speed(knots),Course(degrees),"
    "Date(ddmmyy),,Checksum\r\n";

// Takes its own copy, because replace changes the array in place and the callers still need the CR
// LF text.
QByteArray withLfOnly(QByteArray text)
{
    return text.replace("\r\n", "\n");
}

// The columns of the track points that the cases compare.
struct Columns
{
    QList<int> tracks;
    QList<double> longitudes, heights, waypointHeights;
};

// Keeps the order in which the points were read. Waypoints go to a list of their own, so a
// waypoint taken for a track point shows up in both comparisons.
Columns columnsOf(const GpxPoints &points)
{
    Columns columns;
    for (const GpxPoint &point : points.trackPoints) {
        columns.tracks.append(point.track);
        columns.longitudes.append(point.longitude);
        columns.heights.append(point.elevation);
    }
    for (const GpxPoint &point : points.waypoints)
        columns.waypointHeights.append(point.elevation);
    return columns;
}

// Compares the whole output as text, so spacing, line ends and number formats count as well as the
// values.
TEST(LoggerLogToGPX, SkytraqTextBecomesTheFixedGpxText)
{
    const QByteArray text = skytraqLine(0, 9.6795, 47.54775, 436.45) +
                            skytraqLine(utc("2009-09-10T05:19:42Z"), -97.5, -30.25, -2.04);
    // The first point is at second 0 and the second in 2009, far more than an hour later, so a
    // second track begins. Coordinates have nine decimals and heights one: 436.45 is written as
    // 436.4 and -2.04 as -2.0.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
        "<gpx creator=\"Orvo Studio\">\r\n<trk>\r\n<name>Track #1</name>\r\n<trkseg>\r\n"
        "  <trkpt lat=\"47.547750000\" lon=\"9.679500000\">\r\n    <ele>436.4</ele>\r\n"
        "    <time>1970-01-01T00:00:00Z</time>\r\n  </trkpt>\r\n"
        "</trkseg>\r\n</trk>\r\n<trk>\r\n<name>Track #2</name>\r\n<trkseg>\r\n"
        "  <trkpt lat=\"-30.250000000\" lon=\"-97.500000000\">\r\n    <ele>-2.0</ele>\r\n"
        "    <time>2009-09-10T05:19:42Z</time>\r\n  </trkpt>\r\n"
        "</trkseg>\r\n</trk>\r\n</gpx>\r\n";
    EXPECT_EQ(skytraqLogTextToGPX(text), expected);
    // The line ends of the input do not carry over: the output has CR LF in both cases.
    EXPECT_EQ(skytraqLogTextToGPX(withLfOnly(text)), expected) << "LF line ends";
    // No points still give a complete document with one empty track, not an empty text.
    EXPECT_EQ(skytraqLogTextToGPX(QByteArray()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
              "<gpx creator=\"Orvo Studio\">\r\n<trk>\r\n<name>Track #1</name>\r\n<trkseg>\r\n"
              "</trkseg>\r\n</trk>\r\n</gpx>\r\n");
}

TEST(LoggerLogToGPX, SkytraqTracksAndOddLines)
{
    const qint64 ten = utc("2009-09-10T10:00:00Z");
    // A gap of 3600 seconds stays in the track and 3601 starts a new one, in either direction of
    // time. A line of four fields makes a point that takes longitude and height from the point
    // before it, so it is skipped when there is none. A last line without its line end is left
    // out.
    struct Case
    {
        const char *name;
        QByteArray text;
        QList<int> tracks; // the track of each point
        QList<double> longitudes;
        QList<double> heights;
    } cases[] = {
        {"an hour apart stays one track",
         skytraqLine(ten, 1, 2, 3) + skytraqLine(ten + 3600, 1, 2, 3),
         {1, 1},
         {1, 1},
         {3, 3}},
        {"more than an hour apart starts a track",
         skytraqLine(ten, 1, 2, 3) + skytraqLine(ten + 3601, 1, 2, 3),
         {1, 2},
         {1, 1},
         {3, 3}},
        {"backwards by more than an hour starts a track",
         skytraqLine(ten, 1, 2, 3) + skytraqLine(ten - 3601, 1, 2, 3),
         {1, 2},
         {1, 1},
         {3, 3}},
        {"four fields keep the longitude and height",
         skytraqLine(ten, 1, 2, 3) + QByteArray::number(ten + 1) + ",0,8,5\r\n",
         {1, 1},
         {1, 1},
         {3, 3}},
        {"fewer than four fields are skipped",
         skytraqLine(ten, 1, 2, 3) + "12,0,8\r\n\r\n" + skytraqLine(ten + 2, 4, 5, 6),
         {1, 1},
         {1, 4},
         {3, 6}},
        {"four fields before any longitude are skipped",
         QByteArray::number(ten) + ",0,8,5\r\n" + skytraqLine(ten, 1, 2, 3),
         {1},
         {1},
         {3}},
        {"a last line without line end is not complete",
         skytraqLine(ten, 1, 2, 3) + skytraqLine(ten + 5, 4, 5, 6).chopped(2),
         {1},
         {1},
         {3}},
    };
    for (const Case &c : cases) {
        const GpxPoints points = readGpxPoints(skytraqLogTextToGPX(c.text));
        // The columns of a document that could not be read to its end would mean nothing, so the
        // test stops here.
        ASSERT_TRUE(points.wellFormed) << c.name;
        // Latitudes and times are not among the compared columns. The cases here are about track
        // breaks and about which values a short line keeps.
        const Columns columns = columnsOf(points);
        EXPECT_EQ(columns.tracks, c.tracks) << c.name;
        EXPECT_EQ(columns.longitudes, c.longitudes) << c.name;
        EXPECT_EQ(columns.heights, c.heights) << c.name;
    }
}

// Takes a logger's raw dump through decoding, log text, file and GPX. The result is compared with
// a stored GPX of the same dump and then given to GPSBabel to read.
TEST(LoggerLogToGPX, DecodedDumpAsGpxMatchesGpsbabelAndGpsbabelReadsIt)
{
    const QByteArray sector = TestSupport::readFile(TestSupport::fixture("gps/skytraq.bin"));
    QByteArray text;
    // The decoder gives points, and each is written as a log line, so the converter reads the same
    // text form as in the tests above.
    for (const SkytraqLogPoint &point : decodeSkytraqSector(sector, utc("2019-04-06T00:00:00Z")))
        text += skytraqLogLine(point);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("log.txt"));
    const QString gpx = dir.filePath(QStringLiteral("log.gpx"));
    ASSERT_TRUE(TestSupport::writeFile(source, text));
    ASSERT_TRUE(convertSKYTRAQToGPX(source, gpx));

    const GpxPoints ours = readGpxPoints(TestSupport::readFile(gpx));
    const GpxPoints peer =
        readGpxPoints(TestSupport::readFile(TestSupport::fixture("gps/skytraq.gpx")));
    // Stops on a different count, because the loop indexes both lists with the same number.
    ASSERT_EQ(ours.trackPoints.size(), peer.trackPoints.size());
    for (qsizetype i = 0; i < ours.trackPoints.size(); ++i) {
        EXPECT_EQ(ours.trackPoints[i].time, peer.trackPoints[i].time) << i;
        EXPECT_NEAR(ours.trackPoints[i].latitude, peer.trackPoints[i].latitude, 1e-6) << i;
        EXPECT_NEAR(ours.trackPoints[i].longitude, peer.trackPoints[i].longitude, 1e-6) << i;
        // Heights may differ by up to 1.5, while the coordinates have to agree to a millionth of a
        // degree.
        EXPECT_NEAR(ours.trackPoints[i].elevation, peer.trackPoints[i].elevation, 1.5) << i;
    }

    // Comes after our own comparisons, so these are still made on a machine without GPSBabel.
    if (!TestSupport::haveProgram(QStringLiteral("gpsbabel")))
        GTEST_SKIP() << "gpsbabel not installed";
    // The option -t asks for track data, and the output file name - sends the GPX to standard
    // output, where the test reads it.
    QProcess gpsbabel;
    gpsbabel.start(QStringLiteral("gpsbabel"),
                   {QStringLiteral("-t"), QStringLiteral("-i"), QStringLiteral("gpx"),
                    QStringLiteral("-f"), gpx, QStringLiteral("-o"), QStringLiteral("gpx"),
                    QStringLiteral("-F"), QStringLiteral("-")});
    ASSERT_TRUE(gpsbabel.waitForFinished(20000));
    ASSERT_EQ(gpsbabel.exitCode(), 0) << gpsbabel.readAllStandardError().toStdString();
    const GpxPoints reread = readGpxPoints(gpsbabel.readAllStandardOutput());
    ASSERT_EQ(reread.trackPoints.size(), ours.trackPoints.size());
    EXPECT_EQ(reread.trackPoints.last().time, ours.trackPoints.last().time);
}

// Here the tag column decides what a record is: a track point, the start of a track, a waypoint or
// nothing. Each case gives the tracks, longitudes and heights expected from its records.
TEST(LoggerLogToGPX, PhotoTrackrLinesBecomeTracksAndWaypoints)
{
    // NMEA writes degrees and minutes together, so 12130.0000 is 121 degrees 30 minutes, or 121.5,
    // and W makes it negative. In the -99 case the heights are 0, 2, 2: the first record has no
    // earlier height to take, and the third keeps the second's. The waypoint likewise has the
    // height 7 of the point before it. Its time is over an hour later, but the next point is
    // compared with the earlier track point, so the track goes on.
    struct Case
    {
        const char *name;
        QByteArray text;
        QList<int> tracks;
        QList<double> longitudes;
        QList<double> heights;
        QList<double> waypointHeights;
    } cases[] = {
        {"west longitude",
         record("---", "170509", "083000", "2503.1234", "N", "12130.0000", "W", "35"),
         {1},
         {-121.5},
         {35},
         {}},
        {"an hour apart stays, more starts a track",
         record("---", "170509", "083000", "2503.0000", "N", "12130.0000", "E", "1") +
             record("---", "170509", "093000", "2503.0000", "N", "12130.0000", "E", "2") +
             record("---", "170509", "103001", "2503.0000", "N", "12130.0000", "E", "3"),
         {1, 1, 2},
         {121.5, 121.5, 121.5},
         {1, 2, 3},
         {}},
        {"-99 starts a track, but not as the first point",
         record("-99", "170509", "083000", "2503.0000", "N", "12130.0000", "E", "1") +
             record("---", "170509", "083001", "2503.0000", "N", "12130.0000", "E", "2") +
             record("-99", "170509", "083002", "2503.0000", "N", "12130.0000", "E", "3"),
         // A tagged record's own GGA line does not set the height.
         {1, 1, 2},
         {121.5, 121.5, 121.5},
         {0, 2, 2},
         {}},
        {"254 is a waypoint that does not break the track",
         record("---", "170509", "083000", "2503.0000", "S", "12130.0000", "E", "7") +
             record("254", "170509", "093001", "2503.0000", "N", "12130.0000", "E", "9") +
             record("---", "170509", "083002", "2503.0000", "N", "12130.0000", "E", "8"),
         {1, 1},
         {121.5, 121.5},
         {7, 8},
         {7}},
        {"other tags are skipped",
         record("--5", "170509", "083000", "2503.0000", "N", "12130.0000", "E", "7") +
             record("---", "170509", "083000", "2503.0000", "N", "00130.0000", "E", "8"),
         {1},
         {1.5},
         {8},
         {}},
        {"an unreadable date starts no track on time",
         record("---", "xx", "083000", "2503.0000", "N", "12130.0000", "E", "1") +
             record("---", "170509", "183000", "2503.0000", "N", "12130.0000", "E", "2"),
         {1, 1},
         {121.5, 121.5},
         {1, 2},
         {}},
    };
    for (const Case &c : cases) {
        // Each case runs with both kinds of line end and has to give the same points. The label
        // tells which of the two failed.
        for (const bool lfOnly : {false, true}) {
            const QByteArray text = gisteqHeader + c.text;
            const GpxPoints points =
                readGpxPoints(btcd110LogTextToGPX(lfOnly ? withLfOnly(text) : text));
            const std::string label = std::string(c.name) + (lfOnly ? " (LF)" : " (CR LF)");
            ASSERT_TRUE(points.wellFormed) << label;
            const Columns columns = columnsOf(points);
            EXPECT_EQ(columns.tracks, c.tracks) << label;
            EXPECT_EQ(columns.longitudes, c.longitudes) << label;
            EXPECT_EQ(columns.heights, c.heights) << label;
            EXPECT_EQ(columns.waypointHeights, c.waypointHeights) << label;
            // The cases list waypoint heights but no names, so the numbering from 1 is checked
            // here, where there is a waypoint.
            if (!points.waypoints.isEmpty()) {
                EXPECT_EQ(points.waypoints[0].name, QStringLiteral("Waypoint #1")) << label;
            }
        }
    }
}

// Two points in the north-east and one in the south-west with a negative altitude, so both signs
// of each coordinate are compared. For the third, 4732.8650 S is 47 degrees and 32.865 minutes, or
// -47.54775.
TEST(LoggerLogToGPX, GisteqLogAgreesWithGpsbabelsNmeaReading)
{
    const QByteArray text =
        gisteqHeader +
        record("---", "170509", "083000", "2503.1234", "N", "12130.5678", "E", "35") +
        record("---", "170509", "083005", "2503.1300", "N", "12130.5700", "E", "36") +
        record("---", "311299", "235959", "4732.8650", "S", "00940.7700", "W", "-4");
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("log.gps"));
    const QString gpx = dir.filePath(QStringLiteral("log.gpx"));
    // A file as a user imports it: LF line ends and no line end after the last line.
    ASSERT_TRUE(TestSupport::writeFile(source, withLfOnly(text).chopped(1)));
    ASSERT_TRUE(convertBTCD110ToGPX(source, gpx));
    const GpxPoints ours = readGpxPoints(TestSupport::readFile(gpx));
    ASSERT_EQ(ours.trackPoints.size(), 3);
    // The two-digit year 99 is read as 2099. This point's time is checked here and left out of the
    // comparison with GPSBabel at the end.
    EXPECT_EQ(ours.trackPoints[2].timeText, QStringLiteral("2099-12-31T23:59:59Z"));

    if (!TestSupport::haveProgram(QStringLiteral("gpsbabel")))
        GTEST_SKIP() << "gpsbabel not installed";
    // GPSBabel gets the full text with CR LF line ends, written over the shortened file that our
    // converter has already read.
    ASSERT_TRUE(TestSupport::writeFile(source, text));
    QProcess gpsbabel;
    gpsbabel.start(QStringLiteral("gpsbabel"),
                   {QStringLiteral("-t"), QStringLiteral("-i"), QStringLiteral("nmea"),
                    QStringLiteral("-f"), source, QStringLiteral("-o"), QStringLiteral("gpx"),
                    QStringLiteral("-F"), QStringLiteral("-")});
    ASSERT_TRUE(gpsbabel.waitForFinished(20000));
    ASSERT_EQ(gpsbabel.exitCode(), 0);
    // A complaint about checksums would mean that nmeaLine computes them wrongly and that GPSBabel
    // was not given valid sentences.
    EXPECT_FALSE(gpsbabel.readAllStandardError().contains("checksum"));
    const GpxPoints peer = readGpxPoints(gpsbabel.readAllStandardOutput());
    ASSERT_EQ(peer.trackPoints.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_NEAR(ours.trackPoints[i].latitude, peer.trackPoints[i].latitude, 1e-6) << i;
        EXPECT_NEAR(ours.trackPoints[i].longitude, peer.trackPoints[i].longitude, 1e-6) << i;
        EXPECT_NEAR(ours.trackPoints[i].elevation, peer.trackPoints[i].elevation, 1e-6) << i;
    }
    EXPECT_EQ(ours.trackPoints[0].time, peer.trackPoints[0].time);
    EXPECT_EQ(ours.trackPoints[1].time, peer.trackPoints[1].time);
}

// Both converters have the same signature and must report failures in the same way, so one loop
// checks them in turn.
TEST(LoggerLogToGPX, ConvertersReportWhatTheyCouldNotDo)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("log.txt"));
    // A SkyTraq line also serves as the source for the NMEA converter. It holds no record that
    // converter knows, yet the conversion succeeds: a source without usable lines gives a GPX
    // document, not a failure.
    ASSERT_TRUE(TestSupport::writeFile(source, skytraqLine(0, 1, 2, 3)));
    const QString gpx = dir.filePath(QStringLiteral("out.gpx"));
    // Known contents make it visible whether a failed conversion touched an output file that was
    // already there.
    ASSERT_TRUE(TestSupport::writeFile(gpx, "earlier"));
    using Converter = bool (*)(const QString &, const QString &);
    for (const Converter convert :
         {Converter(convertSKYTRAQToGPX), Converter(convertBTCD110ToGPX)}) {
        EXPECT_FALSE(convert(dir.filePath(QStringLiteral("missing.txt")), gpx)) << "no source";
        EXPECT_EQ(TestSupport::readFile(gpx), QByteArray("earlier")) << "nothing written";
        // The source can be read here, so the missing folder of the output file is what makes the
        // conversion fail.
        EXPECT_FALSE(convert(source, dir.filePath(QStringLiteral("no/such/folder/out.gpx"))))
            << "a failed write is a failure";
        EXPECT_TRUE(convert(source, gpx));
        EXPECT_TRUE(TestSupport::readFile(gpx).startsWith("<?xml"));
        // Puts the old contents back for the next converter. Otherwise its check that nothing was
        // written would find the GPX of the one before.
        ASSERT_TRUE(TestSupport::writeFile(gpx, "earlier"));
    }
}

} // namespace
