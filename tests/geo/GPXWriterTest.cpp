// The three GPX writers: their exact forms, escaping of every inserted value, numbers with a
// point in any locale, refused empty lists and failed writes, and gpsbabel and our own reader
// reading the files back.
#include "geo/gps/GPXWriter.h"

#include "GpsBabelPeer.h"
#include "TestSupport.h"
#include "geo/gps/GPSTrackProcessor.h"
#include "geo/gps/GPSWaypointProcessor.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Every test reads the settings of a fresh installation, never the machine's own.
class ScratchDefaults : public ::testing::Environment
{
    // Runs once before the first test of the program, so the settings already point at the scratch
    // file when a writer asks for them.
    void SetUp() override { UserDefaults::useFile(folder.filePath(QStringLiteral("Orvo.ini"))); }
    void TearDown() override { UserDefaults::useFile(QString()); }
    // The folder lives as long as the environment object, so the settings file stays in place
    // through the whole run and is removed with it.
    QTemporaryDir folder;
};
// GoogleTest takes ownership of the object and deletes it. The variable is there so that the
// registration runs during static initialisation, before the tests start.
const auto *const scratchDefaults = ::testing::AddGlobalTestEnvironment(new ScratchDefaults);

// The exact start of the waypoint and full track files, with CRLF line ends. The creator holds the
// address used when Hosts.WebSite is unset, so a test that sets that key has to remove it again.
const QByteArray kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<gpx version=\"1.0\"\r\n"
    " creator=\"Orvo Studio - https://www.orvostudio.example\"\r\n"
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
    " xmlns=\"http://www.topografix.com/GPX/1/0\"\r\n"
    " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 "
    "http://www.topografix.com/GPX/1/0/gpx.xsd "
    "http://www.topografix.com/GPX/Private/TopoGrafix/0/2 "
    "http://www.topografix.com/GPX/Private/TopoGrafix/0/2/TopoGrafix.xsd\">\r\n";

// A null argument leaves the key absent, which is not the same as an empty string. The texts go in
// unchecked, so tests can pass values that are no numbers.
GPSTrackPoint point(const char *lat, const char *lon, const char *ele = nullptr,
                    const char *course = nullptr, const char *time = nullptr)
{
    GPSTrackPoint p;
    p.LAT = QString::fromUtf8(lat);
    p.LON = QString::fromUtf8(lon);
    if (ele)
        p.ELE = QString::fromUtf8(ele);
    if (course)
        p.COURSE = QString::fromUtf8(course);
    if (time)
        p.TIME = QString::fromUtf8(time);
    return p;
}

GPSTrack track(const char *name, QList<GPSTrackPoint> points)
{
    return {QString::fromUtf8(name), std::move(points), {}};
}

// The name may be null here as well, while the coordinates are required.
GPSWaypoint waypoint(const char *name, const char *lat, const char *lon, const char *ele)
{
    GPSWaypoint w;
    if (name)
        w.NAME = QString::fromUtf8(name);
    w.LAT = QString::fromUtf8(lat);
    w.LON = QString::fromUtf8(lon);
    if (ele)
        w.ELE = QString::fromUtf8(ele);
    return w;
}

bool wellFormed(const QString &path)
{
    // Without xmllint the answer is true, so the tests still run but then rest on their other
    // checks.
    if (!TestSupport::haveProgram(QStringLiteral("xmllint")))
        return true;
    QProcess process;
    process.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

TEST(GPXWriter, WaypointFileForm)
{
    const QByteArray text =
        GPXWriter::waypointsText({waypoint("Home", "45.5", "-122.25", nullptr),
                                  waypoint("Tom & \"Jerry\"", "46", "-121", "12.5")});
    // The bounds are the smallest and largest values: -122.25 is below -121 and so becomes minlon.
    // Coordinates are written anew with six decimals. A missing elevation is written as 0.000000,
    // so after reading back it can no longer be told from a real zero.
    EXPECT_EQ(text,
              kHeader +
                  "<bounds minlat=\"45.500000\" minlon=\"-122.250000\" maxlat=\"46.000000\" "
                  "maxlon=\"-121.000000\"/>\r\n"
                  "<name>Waypoints.gpx</name>\r\n"
                  "<wpt lat=\"45.500000\" lon=\"-122.250000\">\r\n<ele>0.000000</ele>\r\n"
                  "<name>Home</name>\r\n<cmt>Home</cmt>\r\n<sym>Waypoint</sym>\r\n</wpt>\r\n"
                  "<wpt lat=\"46.000000\" lon=\"-121.000000\">\r\n<ele>12.500000</ele>\r\n"
                  "<name>Tom &amp; &quot;Jerry&quot;</name>\r\n"
                  "<cmt>Tom &amp; &quot;Jerry&quot;</cmt>\r\n<sym>Waypoint</sym>\r\n</wpt>\r\n"
                  "</gpx>");
}

TEST(GPXWriter, CreatorIsTheWebSiteOfTheSettings)
{
    struct Case
    {
        const char *name;
        const char *setting; // Hosts.WebSite, nullptr: unset
        const char *creator;
    };
    // All slashes at the end go, not just one, and the address is escaped like any other attribute
    // value.
    const Case cases[] = {
        {"unset", nullptr, "Orvo Studio - https://www.orvostudio.example"},
        {"trailing slashes", "https://photos.example.org//",
         "Orvo Studio - https://photos.example.org"},
        {"escaped for XML", "https://x.example/?a=1&b=\"2\"",
         "Orvo Studio - https://x.example/?a=1&amp;b=&quot;2&quot;"},
    };
    QTemporaryDir folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The settings outlast a round of the loop, so the unset case has to remove the key and
        // not merely leave it alone.
        if (c.setting)
            UserDefaults::standard().setString(QStringLiteral("Hosts.WebSite"),
                                               QString::fromUtf8(c.setting));
        else
            UserDefaults::standard().removeObjectForKey(QStringLiteral("Hosts.WebSite"));
        const QString path = folder.filePath(QStringLiteral("w.gpx"));
        ASSERT_EQ(GPXWriter::exportWaypointsToGPXFile({waypoint("a", "1", "2", nullptr)}, path), 0);
        const QByteArray text = TestSupport::readFile(path);
        // The match runs through the closing quote and the line end, so a slash left at the end of
        // the address would make it fail.
        EXPECT_TRUE(text.contains(QByteArray(" creator=\"") + c.creator + "\"\r\n"))
            << text.left(200).constData();
        EXPECT_TRUE(wellFormed(path));
    }
    // The tests that compare with kHeader need the key unset.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("Hosts.WebSite"));
}

TEST(GPXWriter, TrackFileForm)
{
    // The time of writing is passed in, so the expected bytes can be fixed.
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const QByteArray text = GPXWriter::tracksText(
        {track("A",
               {point("1.5", "2.25"), point("1.6", "2.3", "10.0", "90.5", "2009-05-01T10:20:30Z")}),
         track("B", {point("3", "4", nullptr, nullptr, "2009-05-01T10:20:31Z")})},
        now);
    // Unlike in waypoint files, the coordinates appear just as they were given, "1.5" and not
    // "1.500000". The time of writing is repeated before each track, and a point with no further
    // values leaves an empty line inside its element.
    EXPECT_EQ(text,
              kHeader +
                  "<time>2026-01-02T03:04:05Z</time>\r\n<trk>\r\n<name>A</name>\r\n<trkseg>\r\n"
                  "<trkpt lat=\"1.5\" lon=\"2.25\">\r\n\r\n</trkpt>\r\n"
                  "<trkpt lat=\"1.6\" lon=\"2.3\">\r\n<ele>10.0</ele><course>90.5</course>"
                  "<time>2009-05-01T10:20:30Z</time>\r\n</trkpt>\r\n"
                  "</trkseg>\r\n</trk>\r\n"
                  "<time>2026-01-02T03:04:05Z</time>\r\n<trk>\r\n<name>B</name>\r\n<trkseg>\r\n"
                  "<trkpt lat=\"3\" lon=\"4\">\r\n<time>2009-05-01T10:20:31Z</time>\r\n</trkpt>\r\n"
                  "</trkseg>\r\n</trk>\r\n</gpx>");
}

TEST(GPXWriter, ShortTrackFileForm)
{
    const QByteArray text = GPXWriter::tracksShortText(
        {track("Two", {point("1", "2"), point("3", "4")}), track("None", {}),
         track("Five", {point("1", "1"), point("2", "2"), point("3", "3"), point("4", "4"),
                        point("5", "5")})});
    // This form has plain LF line ends, no elevation, course or time, and no break between points.
    // A track without points is still written, with an empty line in its segment.
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<gpx version=\"1.0\">\n"
              "<trk>\n<name>Two</name>\n<trkseg>\n"
              "<trkpt lat=\"1\" lon=\"2\" /><trkpt lat=\"3\" lon=\"4\" />\n</trkseg>\n</trk>\n"
              "<trk>\n<name>None</name>\n<trkseg>\n\n</trkseg>\n</trk>\n"
              "<trk>\n<name>Five</name>\n<trkseg>\n<trkpt lat=\"1\" lon=\"1\" />"
              "<trkpt lat=\"2\" lon=\"2\" /><trkpt lat=\"3\" lon=\"3\" />"
              "<trkpt lat=\"4\" lon=\"4\" /><trkpt lat=\"5\" lon=\"5\" />\n</trkseg>\n</trk>\n"
              "</gpx>");
}

TEST(GPXWriter, EveryValueIsEscapedAndReadsBackUnchanged)
{
    QTemporaryDir dir;
    // Texts as a GPX reader can hand them over, entity-decoded.
    const GPSTrackList tracks{
        track("<Tom> & \"Jerry\"",
              {point("1\"/><evil a=\"", "2&", "3<", "4>", "2009-05-01T10:20:30Z</time>"),
               point("1", "2\x01", nullptr, nullptr, nullptr)})};
    // Both track forms get the same hostile values, because each builds its elements in its own
    // layout.
    const QString full = dir.filePath(QStringLiteral("full.gpx"));
    const QString brief = dir.filePath(QStringLiteral("short.gpx"));
    ASSERT_EQ(GPXWriter::exportTracksToGPXFile(tracks, full), 0);
    ASSERT_EQ(GPXWriter::exportTracksToGPXFileShortVersion(tracks, brief), 0);
    for (const QString &path : {full, brief}) {
        EXPECT_TRUE(wellFormed(path)) << qPrintable(path);
        GPSTrackProcessor reader;
        // These coordinates are not plain numbers, so the limits are set high to keep a split from
        // changing the single track expected below.
        reader.setSplitTrackParameters(100000, 100000);
        ASSERT_EQ(reader.parseXMLFile(path), 0) << qPrintable(path);
        ASSERT_EQ(reader.list().size(), 1);
        // Name and coordinates must come back letter for letter. Elevation and course are left
        // out, since the reader turns them into numbers with one decimal and the short form does
        // not hold them.
        EXPECT_EQ(reader.list()[0].NAME, tracks[0].NAME);
        EXPECT_EQ(reader.list()[0].TRKPT[0].LAT, tracks[0].TRKPT[0].LAT);
        EXPECT_EQ(reader.list()[0].TRKPT[0].LON, tracks[0].TRKPT[0].LON);
        // XML 1.0 does not allow the control character U+0001, not even as a reference, so the
        // writer has to drop it: "2" followed by that character reads back as "2".
        EXPECT_EQ(reader.list()[0].TRKPT[1].LON, QStringLiteral("2"));
    }
    const QString waypoints = dir.filePath(QStringLiteral("waypoints.gpx"));
    ASSERT_EQ(
        GPXWriter::exportWaypointsToGPXFile({waypoint("a<b>&\"c\"", "1", "2", "3")}, waypoints), 0);
    EXPECT_TRUE(wellFormed(waypoints));
    GPSWaypointProcessor reader;
    ASSERT_EQ(reader.parseXMLFile(waypoints), 0);
    EXPECT_EQ(reader.list().value(0).NAME, QStringLiteral("a<b>&\"c\""));
}

TEST(GPXWriter, RefusesEmptyListsPathsAndFailedWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.gpx"));
    const GPSTrackList tracks{track("T", {point("1", "2")})};
    const GPSWaypointList waypoints{waypoint("W", "1", "2", nullptr)};
    // The exports run while the array is filled, so all five results exist before the first is
    // compared.
    struct Case
    {
        const char *name;
        int result;
    } cases[] = {
        {"empty waypoint list", GPXWriter::exportWaypointsToGPXFile({}, path)},
        {"empty track list", GPXWriter::exportTracksToGPXFile({}, path)},
        {"empty short list", GPXWriter::exportTracksToGPXFileShortVersion({}, path)},
        {"no path", GPXWriter::exportTracksToGPXFile(tracks, QString())},
        {"missing folder",
         GPXWriter::exportWaypointsToGPXFile(waypoints, dir.filePath("no/x.gpx"))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, 1) << c.name;
    // A refusal must come before the file is created; otherwise an empty one would be left at the
    // path.
    EXPECT_FALSE(QFile::exists(path));

    ASSERT_TRUE(TestSupport::writeFile(path, "kept"));
    // This takes away the right to create files in the folder, while the existing file stays
    // writable. A writer that overwrote the file in place would succeed, so the expected failure
    // requires new content to go through a new file beside it, with the old content kept until
    // then.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (::getuid() != 0) { // the owner of everything could still write
        EXPECT_EQ(GPXWriter::exportTracksToGPXFile(tracks, path), 1);
        EXPECT_EQ(TestSupport::readFile(path), "kept");
    }
    // The folder needs its write permission back, or the temporary directory could not remove the
    // file in it.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(GPXWriter, GpsbabelReadsWhatWeWrite)
{
    if (!TestSupport::haveProgram(QStringLiteral("gpsbabel")))
        GTEST_SKIP() << "gpsbabel is not installed";
    // The records come from a real file through our own reader, so values are written as the
    // application would hold them.
    GPSTrackProcessor source;
    source.setSplitTrackParameters(100, 60);
    GPSWaypointProcessor sourceWaypoints;
    const QString fixture = TestSupport::fixture(QStringLiteral("gps/expertgps.gpx"));
    ASSERT_EQ(source.parseXMLFile(fixture), 0);
    ASSERT_EQ(sourceWaypoints.parseXMLFile(fixture), 0);
    QTemporaryDir dir;
    const QString tracks = dir.filePath(QStringLiteral("tracks.gpx"));
    const QString waypoints = dir.filePath(QStringLiteral("waypoints.gpx"));
    ASSERT_EQ(GPXWriter::exportTracksToGPXFile(source.list(), tracks), 0);
    ASSERT_EQ(GPXWriter::exportWaypointsToGPXFile(sourceWaypoints.list(), waypoints), 0);

    QList<GPSTrackPoint> ours;
    for (const GPSTrack &t : source.list())
        ours.append(t.TRKPT);
    const auto peer = gpsbabelPoints(tracks, true);
    ASSERT_TRUE(peer);
    // The points are compared by index below, so the counts must agree first.
    ASSERT_EQ(peer->size(), ours.size());
    for (qsizetype i = 0; i < ours.size(); ++i) {
        EXPECT_NEAR((*peer)[i].latitude, ours[i].LAT->toDouble(), 6e-7) << i;
        EXPECT_NEAR((*peer)[i].longitude, ours[i].LON->toDouble(), 6e-7) << i;
        if (ours[i].ELE) {
            // A missing peer elevation becomes -1e9, far from any real one, so it fails the
            // comparison and not the program.
            EXPECT_NEAR((*peer)[i].elevation.value_or(-1e9), ours[i].ELE->toDouble(), 1e-6) << i;
        }
        // The time is dereferenced next, so a point without one has to end the test here. Our own
        // time is taken as present, which the fixture must provide.
        ASSERT_TRUE((*peer)[i].time) << i;
        // The cast cuts off fractions of a second, so both sides are compared in whole seconds.
        EXPECT_EQ(qint64(*(*peer)[i].time),
                  QDateTime::fromString(*ours[i].TIME, Qt::ISODate).toSecsSinceEpoch())
            << i;
    }
    const auto peerWaypoints = gpsbabelPoints(waypoints, false);
    ASSERT_TRUE(peerWaypoints);
    ASSERT_EQ(peerWaypoints->size(), sourceWaypoints.list().size());
    for (qsizetype i = 0; i < peerWaypoints->size(); ++i) {
        const GPSWaypoint &w = sourceWaypoints.list()[i];
        EXPECT_EQ((*peerWaypoints)[i].name, *w.NAME) << i;
        EXPECT_NEAR((*peerWaypoints)[i].latitude, w.LAT->toDouble(), 6e-7) << i;
        // The writer puts 0.000000 for a waypoint without elevation, so a missing value counts as
        // zero on both sides.
        EXPECT_NEAR((*peerWaypoints)[i].elevation.value_or(0), w.ELE ? w.ELE->toDouble() : 0.0,
                    1e-6)
            << i;
    }

    // Our reader gives back the same records (named tracks, below the split thresholds).
    GPSTrackProcessor back;
    back.setSplitTrackParameters(100, 60);
    ASSERT_EQ(back.parseXMLFile(tracks), 0);
    // Parts of a split track were written as separate tracks and come back as such. Elevations
    // already have one decimal, so rounding them again changes nothing: "1.0" stays "1.0".
    EXPECT_EQ(back.list(), source.list());
}

} // namespace
