// The GPX readers: waypoint and track rules, splitting at the distance and time thresholds,
// the fresh state of every parse, and the shared fixtures read point by point beside gpsbabel.
#include "GpsBabelPeer.h"
#include "TestSupport.h"
#include "geo/gps/GPSTrackProcessor.h"
#include "geo/gps/GPSWaypointProcessor.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Missing and empty stay apart here: an absent value prints as "-", while a stored empty string
// prints as nothing and leaves two spaces side by side in the joined line.
QString text(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("-");
}

// One line per track ("trk NAME") and per point ("LAT LON ELE COURSE TIME", "-" missing).
QString describe(const GPSTrackList &tracks)
{
    // A track without points still gives its "trk" line, and an empty list gives an empty string,
    // which is what the cases with an empty expectation compare against.
    QStringList lines;
    for (const GPSTrack &track : tracks) {
        lines.append(QStringLiteral("trk ") + text(track.NAME));
        for (const GPSTrackPoint &p : track.TRKPT)
            lines.append(
                QStringList{text(p.LAT), text(p.LON), text(p.ELE), text(p.COURSE), text(p.TIME)}
                    .join(u' '));
    }
    return lines.join(u'\n');
}

// The name comes first here, before the coordinates, and there is no heading line, so a waypoint
// list without entries also gives an empty string.
QString describe(const GPSWaypointList &waypoints)
{
    QStringList lines;
    for (const GPSWaypoint &w : waypoints)
        lines.append(QStringList{text(w.NAME), text(w.LAT), text(w.LON), text(w.ELE)}.join(u' '));
    return lines.join(u'\n');
}

// The processor comes from the caller, so a test can parse several documents into one object and
// see what carries over. The result is 0 for a whole document and -1 for a damaged one.
int parseTracks(GPSTrackProcessor &processor, const QByteArray &xml, QString *error = nullptr)
{
    QBuffer buffer;
    // The data must be set before the buffer is opened, since QBuffer ignores setData() while it
    // is open.
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    return processor.parseXML(buffer, error);
}

int parseWaypoints(GPSWaypointProcessor &processor, const QByteArray &xml)
{
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    return processor.parseXML(buffer);
}

// The closing root tag has six characters, so the tests that need a cut-off document call
// chopped(6) on this result to end it inside the body. The body is read up to its first NUL.
QByteArray gpx(const char *body)
{
    return QByteArray("<?xml version=\"1.0\"?><gpx version=\"1.0\">") + body + "</gpx>";
}

// One row of the track table: the body goes inside the root element that gpx() adds, and the
// expectation is the text describe() makes of the resulting list.
struct TrackCase
{
    const char *name;
    const char *body;
    const char *expected;
};

// The rows assume limits of 100 km and 60 minutes. On the equator a degree is about 111.2 km, so
// 1.35 degrees is about 150 km and splits, while 0.89 degrees is about 99 km and does not. Numbers
// follow %.1f, where an exact tie goes to the even digit: 7.25 becomes 7.2 and 45.25 becomes 45.2.
// In the last split row the first part is closed before the name is read, so it stays "Untitled
// track" and the rest becomes "Late".
constexpr TrackCase kTrackCases[] = {
    {"two tracks in file order",
     "<trk><name>A</name><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>"
     "<trk><name>B</name><trkseg><trkpt lat=\"3\" lon=\"4\"/></trkseg></trk>",
     "trk A\n1 2 - - -\ntrk B\n3 4 - - -"},
    {"a gap of exactly 3600 s splits, 3599 s does not",
     "<trk><name>T</name><trkseg>"
     "<trkpt lat=\"1\" lon=\"1\"><time>2009-05-01T10:00:00Z</time></trkpt>"
     "<trkpt lat=\"1\" lon=\"1\"><time>2009-05-01T10:59:59Z</time></trkpt>"
     "<trkpt lat=\"1\" lon=\"1\"><time>2009-05-01T11:59:59Z</time></trkpt>"
     "</trkseg></trk>",
     "trk T\n1 1 - - 2009-05-01T10:00:00Z\n1 1 - - 2009-05-01T10:59:59Z\n"
     "trk T\n1 1 - - 2009-05-01T11:59:59Z"},
    {"150 km apart splits into two tracks of one name",
     "<trk><name>Far</name><trkseg><trkpt lat=\"0\" lon=\"10\"/><trkpt lat=\"0\" "
     "lon=\"11.35\"/></trkseg></trk>",
     "trk Far\n0 10 - - -\ntrk Far\n0 11.35 - - -"},
    {"99 km apart stays one track",
     "<trk><name>Near</name><trkseg><trkpt lat=\"0\" lon=\"10\"/><trkpt lat=\"0\" "
     "lon=\"10.89\"/></trkseg></trk>",
     "trk Near\n0 10 - - -\n0 10.89 - - -"},
    {"points without time split by distance only",
     "<trk><trkseg><trkpt lat=\"0\" lon=\"0.5\"/><trkpt lat=\"0\" lon=\"0.6\"/>"
     "<trkpt lat=\"0\" lon=\"2.5\"/></trkseg></trk>",
     "trk Untitled track\n0 0.5 - - -\n0 0.6 - - -\ntrk Untitled track\n0 2.5 - - -"},
    {"points without coordinates split by time only",
     "<trk><name>N</name><trkseg><trkpt><time>2009-05-01T10:00:00Z</time></trkpt>"
     "<trkpt><time>2009-05-01T12:00:00Z</time></trkpt></trkseg></trk>",
     "trk N\n- - - - 2009-05-01T10:00:00Z\ntrk N\n- - - - 2009-05-01T12:00:00Z"},
    {"ele rounded to one decimal, the first value of a key wins",
     "<trk><name>E</name><trkseg><trkpt lat=\"1\" lon=\"2\"><ele>12.345</ele><ele>99</ele>"
     "<course>7.25</course><time>x</time><time>y</time></trkpt></trkseg></trk>",
     "trk E\n1 2 12.3 7.2 x"},
    {"entities and CDATA make one name",
     "<trk><name>Tom &amp; <![CDATA[Jerry's]]> &lt;run&gt;</name><trkseg></trkseg></trk>",
     "trk Tom & Jerry's <run>"},
    {"values through references and CDATA, text of other children left out",
     "<trk><trkseg><trkpt lat=\"1&#46;5\" lon=\"2\"><speed>3.5</speed><ele>&#x31;2.36</ele>"
     "<hdop>0.9</hdop><course><![CDATA[ 45.25 ]]></course>\n <time>2009-05-01T00:00:00Z</time>"
     "</trkpt></trkseg><name>Af&amp;ter</name></trk>",
     "trk Af&ter\n1.5 2 12.4 45.2 2009-05-01T00:00:00Z"},
    {"point names leave the track's name alone",
     "<trk><name>SkyTraq tracklog</name><trkseg><trkpt lat=\"1\" lon=\"2\"><name>TP0001</name>"
     "</trkpt></trkseg></trk>",
     "trk SkyTraq tracklog\n1 2 - - -"},
    {"an invalid time of 19 characters counts as missing, not as 1970",
     "<trk><name>V</name><trkseg>"
     "<trkpt lat=\"1\" lon=\"1\"><time>2009-05-01T10:00:00Z</time></trkpt>"
     "<trkpt lat=\"1\" lon=\"1\"><time>2009-05-01T1x:05:00Z</time></trkpt>"
     "<trkpt lat=\"1\" lon=\"1\"><time>2009-02-30T10:10:00Z</time></trkpt>"
     "<trkpt lat=\"1\" lon=\"1\"><time>2009-05-01T10:15</time></trkpt>"
     "<trkpt lat=\"1\" lon=\"1\"><time>2009-05-01T10:20:00Z</time></trkpt>"
     "</trkseg></trk>",
     "trk V\n1 1 - - 2009-05-01T10:00:00Z\n1 1 - - 2009-05-01T1x:05:00Z\n"
     "1 1 - - 2009-02-30T10:10:00Z\n1 1 - - 2009-05-01T10:15\n1 1 - - 2009-05-01T10:20:00Z"},
    {"a track without points and a name given after a split",
     "<trk><name>Empty</name></trk><trk><trkseg><trkpt lat=\"0\" lon=\"1\"/>"
     "<trkpt lat=\"0\" lon=\"5\"/></trkseg><name>Late</name></trk>",
     "trk Empty\ntrk Untitled track\n0 1 - - -\ntrk Late\n0 5 - - -"},
    {"waypoints and routes add no tracks",
     "<wpt lat=\"1\" lon=\"2\"><name>W</name></wpt><rte><rtept lat=\"1\" lon=\"2\"/></rte>", ""},
    {"prefixed names are other elements",
     "<gpx:trk xmlns:gpx=\"urn:x\"><gpx:name>P</gpx:name></gpx:trk>", ""},
};

TEST(GPXReader, TrackRulesAndSplitting)
{
    for (const TrackCase &c : kTrackCases) {
        // A new processor for each row is needed because a parse appends to the list already held.
        GPSTrackProcessor processor;
        // Kilometres come first, then minutes: 60 minutes is the 3600 s of the second row, where a
        // gap of 3599 s stays in the track and one of 3600 s starts a new part.
        processor.setSplitTrackParameters(100, 60);
        QString error;
        EXPECT_EQ(parseTracks(processor, gpx(c.body), &error), 0)
            << c.name << ": " << qPrintable(error);
        // Comparing the whole text checks the order of tracks, the place of each split and the
        // missing values at once.
        EXPECT_EQ(describe(processor.list()), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(GPXReader, SplitSettingsComeFromTheirKeys)
{
    GPSTrackProcessor processor;
    // The map overload takes the limits by key and converts them, so a string "5" and an integer 2
    // both end up as numbers.
    processor.setSplitTrackParameters(
        QVariantMap{{"GPS.SplitTrackAboveKilometers", "5"}, {"GPS.SplitTrackAboveMinutes", 2}});
    EXPECT_EQ(processor.splitTrackAboveKilometers(), 5);
    EXPECT_EQ(processor.splitTrackAboveMinutes(), 2);
    // Steps of 0.01 degrees are about 1.1 km, below the 5 km limit, so the first two gaps are
    // decided by time alone: 119 s stays and 120 s splits. The last gap is 1 s long, so there only
    // the distance can split. That gives parts of 2, 1 and 1 points.
    parseTracks(processor,
                gpx("<trk><name>S</name><trkseg>"
                    "<trkpt lat=\"0\" lon=\"0.01\"><time>2009-05-01T10:00:00Z</time></trkpt>"
                    "<trkpt lat=\"0\" lon=\"0.02\"><time>2009-05-01T10:01:59Z</time></trkpt>"
                    "<trkpt lat=\"0\" lon=\"0.03\"><time>2009-05-01T10:03:59Z</time></trkpt>"
                    "<trkpt lat=\"0\" lon=\"0.1\"><time>2009-05-01T10:04:00Z</time></trkpt>"
                    "</trkseg></trk>"));
    // 2 min apart splits, 119 s does not; 7.8 km apart splits at 5 km.
    ASSERT_EQ(processor.list().size(), 3);
    // The size assertion just before ends the test on a wrong count, so these three indexes stay
    // in range.
    EXPECT_EQ(processor.list()[0].TRKPT.size(), 2);
    EXPECT_EQ(processor.list()[1].TRKPT.size(), 1);
    EXPECT_EQ(processor.list()[2].TRKPT.size(), 1);
}

TEST(GPXReader, NearlyEqualPointsNeverSplit)
{
    // Logger jitter of a float step or two must not read as a distance without value.
    QByteArray body = "<trk><name>J</name><trkseg>";
    for (int i = 0; i < 2000; ++i) {
        const float lat = 47.5477f + float(i % 3) * 1e-7f, lon = 9.6795f + float(i % 2) * 1e-7f;
        // Nine significant digits are enough for a float to read back as the same value, so
        // writing it as text does not shift the coordinate.
        body += "<trkpt lat=\"" + QByteArray::number(lat, 'g', 9) + "\" lon=\"" +
                QByteArray::number(lon, 'g', 9) + "\"/>";
    }
    body += "</trkseg></trk>";
    GPSTrackProcessor processor;
    // The points have no time and lie far closer together than 100 km, so a second track could
    // come only from a distance comparison that goes wrong.
    processor.setSplitTrackParameters(100, 60);
    parseTracks(processor, gpx(body.constData()));
    EXPECT_EQ(processor.list().size(), 1);
}

TEST(GPXReader, TracksAreAppendedAfterThoseHeld)
{
    GPSTrackProcessor processor;
    processor.setSplitTrackParameters(100, 60);
    parseTracks(processor, gpx("<trk><name>First</name></trk>"));
    // The count is taken after the first parse, so the comparison below sees just what the second
    // one adds. It must grow, but by how much is left open.
    const int changes = processor.changeCount();
    parseTracks(processor, gpx("<trk><name>Second</name></trk>"));
    // Parsing does not clear the list: a caller that wants only the tracks of the new file must
    // start with a new processor.
    EXPECT_EQ(describe(processor.list()), "trk First\ntrk Second");
    EXPECT_GT(processor.changeCount(), changes);
}

TEST(GPXReader, DamagedFileDropsItsPartialTrackAndLeavesNothingForTheNext)
{
    GPSTrackProcessor processor;
    processor.setSplitTrackParameters(100, 60);
    QString error;
    // A whole track, then one cut off in its second part (already split from its first).
    const QByteArray truncated = gpx("<trk><name>Whole</name><trkseg><trkpt lat=\"1\" lon=\"1\"/>"
                                     "</trkseg></trk><trk><name>Cut</name><trkseg>"
                                     "<trkpt lat=\"0\" lon=\"1\"/><trkpt lat=\"0\" lon=\"5\"/>"
                                     "<trkpt lat=\"0\" lon=\"5.1\"><ele>3")
                                     .chopped(6);
    // From longitude 1 to 5 is about 445 km, so "Cut" has already been split when the text ends
    // inside its ele. Its finished first part must go as well as the open second one, which leaves
    // just "Whole".
    EXPECT_EQ(parseTracks(processor, truncated, &error), -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(describe(processor.list()), "trk Whole\n1 1 - - -");

    // Anything left from the damaged parse would show here: a kept name would replace "Untitled
    // track", and kept points or parts would add lines. The tracks stored before the damage stay.
    EXPECT_EQ(
        parseTracks(processor, gpx("<trk><trkseg><trkpt lat=\"2\" lon=\"2\"/></trkseg></trk>")), 0);
    EXPECT_EQ(describe(processor.list()), "trk Whole\n1 1 - - -\ntrk Untitled track\n2 2 - - -");

    // A file that cannot be opened gives the same -1 as a damaged one.
    EXPECT_EQ(processor.parseXMLFile(QStringLiteral("/nonexistent/x.gpx"), &error), -1);
    EXPECT_FALSE(error.isEmpty());

    // Waypoints follow the same rule. "A" was closed before the cut and stays, the half-read one
    // is dropped, and the next parse shows "-" for its name and not "Half".
    GPSWaypointProcessor waypoints;
    EXPECT_EQ(parseWaypoints(waypoints, gpx("<wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>"
                                            "<wpt lat=\"3\" lon=\"4\"><name>Half")
                                            .chopped(6)),
              -1);
    EXPECT_EQ(parseWaypoints(waypoints, gpx("<wpt lat=\"5\" lon=\"6\"></wpt>")), 0);
    EXPECT_EQ(describe(waypoints.list()), "A 1 2 -\n- 5 6 -");
}

// The same layout as the track rows, with the expectation in the name-first form of describe().
struct WaypointCase
{
    const char *name;
    const char *body;
    const char *expected;
};

// Here a later value of a key replaces an earlier one, while in tracks the first wins: name a then
// b gives "b", and ele 5.06 then x gives "0.0", since text that is no number counts as zero. The
// tie -3.25 prints as -3.2.
constexpr WaypointCase kWaypointCases[] = {
    {"name without ele has no ELE", "<wpt lat=\"45.5\" lon=\"-122.25\"><name>Home</name></wpt>",
     "Home 45.5 -122.25 -"},
    {"the last value of a key wins, ele as %.1f",
     "<wpt lat=\"1\" lon=\"2\"><name>a</name><ele>5.06</ele><name>b</name><ele>x</ele></wpt>",
     "b 1 2 0.0"},
    {"names outside waypoints store nothing",
     "<name>File</name><trk><name>T</name><trkpt lat=\"1\" lon=\"1\"><ele>4</ele></trkpt></trk>",
     ""},
    {"a missing attribute leaves its key out", "<wpt lon=\"7\"><ele>-3.25</ele></wpt>",
     "- - 7 -3.2"},
    {"entities in a name", "<wpt lat=\"1\" lon=\"1\"><name>A &amp; &quot;B&quot;</name></wpt>",
     "A & \"B\" 1 1 -"},
    {"a waypoint after a track, its value in CDATA",
     "<trk><name>T</name><trkpt lat=\"1\" lon=\"1\"><ele>4</ele></trkpt></trk>"
     "<wpt lat=\"1\" lon=\"2\"><name><![CDATA[W]]></name><ele>3</ele></wpt>",
     "W 1 2 3.0"},
};

TEST(GPXReader, WaypointRules)
{
    for (const WaypointCase &c : kWaypointCases) {
        // As with the tracks, a fresh processor keeps one row's waypoints out of the next row's
        // list.
        GPSWaypointProcessor processor;
        EXPECT_EQ(parseWaypoints(processor, gpx(c.body)), 0) << c.name;
        EXPECT_EQ(describe(processor.list()), QString::fromUtf8(c.expected)) << c.name;
    }
}

// Seconds since 1970 with their fraction. A missing time and one that Qt cannot read both give no
// value, so the caller can compare presence first. For example, 2009-05-01T10:00:00.250Z gives
// 1241172000.25.
std::optional<double> timeOf(const std::optional<QString> &time)
{
    if (!time)
        return std::nullopt;
    QDateTime value = QDateTime::fromString(*time, Qt::ISODateWithMs);
    if (!value.isValid())
        return std::nullopt;
    return double(value.toMSecsSinceEpoch()) / 1000.0;
}

// Both processors read each of these files and must accept it, and the values of the points are
// dereferenced unchecked. A file added here needs coordinates on all its track points and
// waypoints.
constexpr const char *kFixtures[] = {
    "skytraq.gpx",    "skytraq-2.gpx", "skytraq-artificial.gpx", "nmea.gpx",    "nmeadate.gpx",
    "gdb-sample.gpx", "expertgps.gpx", "gpxpassthrough10.gpx",   "bigtime.gpx", "empty.gpx"};

TEST(GPXReader, FixturesReadAsGpsbabelReadsThem)
{
    // GTEST_SKIP returns from the test, so nothing below runs without the program.
    if (!TestSupport::haveProgram(QStringLiteral("gpsbabel")))
        GTEST_SKIP() << "gpsbabel is not installed";
    for (const char *name : kFixtures) {
        const QString path = TestSupport::fixture(QStringLiteral("gps/") + QLatin1String(name));
        GPSTrackProcessor tracks;
        tracks.setSplitTrackParameters(100, 60);
        GPSWaypointProcessor waypoints;
        ASSERT_EQ(tracks.parseXMLFile(path), 0) << name;
        ASSERT_EQ(waypoints.parseXMLFile(path), 0) << name;
        // The peer gives one flat list of points, so our parts are joined again in order. Where we
        // split therefore does not matter here, but a lost, doubled or moved point does.
        QList<GPSTrackPoint> ours;
        for (const GPSTrack &track : tracks.list())
            ours.append(track.TRKPT);
        const auto peer = gpsbabelPoints(path, true);
        ASSERT_TRUE(peer) << name;
        // The loop indexes both lists with one counter, so a difference in length has to end the
        // test before it.
        ASSERT_EQ(ours.size(), peer->size()) << name;
        for (qsizetype i = 0; i < ours.size(); ++i) {
            const GPSTrackPoint &p = ours[i];
            const PeerGpsPoint &q = (*peer)[i];
            const QString where = QStringLiteral("%1 point %2").arg(QLatin1String(name)).arg(i);
            // A coordinate rounded to six decimals is off by at most 5e-7; the tolerance lies just
            // above that.
            EXPECT_NEAR(p.LAT->toDouble(), q.latitude, 6e-7) << qPrintable(where);
            EXPECT_NEAR(p.LON->toDouble(), q.longitude, 6e-7) << qPrintable(where);
            // Presence is compared on its own, because the value check below is passed over when
            // either side has no elevation.
            EXPECT_EQ(p.ELE.has_value(), q.elevation.has_value()) << qPrintable(where);
            if (p.ELE && q.elevation) {
                // Both keep one decimal; an exact tie (449.250) may round either way.
                EXPECT_NEAR(p.ELE->toDouble(), *q.elevation, 0.1001) << qPrintable(where);
            }
            // A time we store but cannot read counts as missing here, so it matches a peer point
            // that has no time.
            const auto ourTime = timeOf(p.TIME);
            EXPECT_EQ(ourTime.has_value(), q.time.has_value()) << qPrintable(where);
            if (ourTime && q.time) {
                // Two milliseconds leave room for rounding of fractional seconds on either side.
                EXPECT_NEAR(*ourTime, *q.time, 0.002) << qPrintable(where);
            }
        }
        const auto peerWaypoints = gpsbabelPoints(path, false);
        ASSERT_TRUE(peerWaypoints) << name;
        ASSERT_EQ(waypoints.list().size(), peerWaypoints->size()) << name;
        for (qsizetype i = 0; i < waypoints.list().size(); ++i) {
            const GPSWaypoint &w = waypoints.list()[i];
            const PeerGpsPoint &q = (*peerWaypoints)[i];
            EXPECT_NEAR(w.LAT->toDouble(), q.latitude, 6e-7) << name << " waypoint " << i;
            EXPECT_NEAR(w.LON->toDouble(), q.longitude, 6e-7) << name << " waypoint " << i;
            // The peer marks a missing name with an empty string and we with an absent value; both
            // become "-" before the comparison.
            EXPECT_EQ(text(w.NAME), q.name.isEmpty() ? QStringLiteral("-") : q.name)
                << name << " waypoint " << i;
        }
    }
}

TEST(GPXReader, SkytraqTrackKeepsItsOwnName)
{
    GPSTrackProcessor tracks;
    tracks.setSplitTrackParameters(100, 60);
    ASSERT_EQ(tracks.parseXMLFile(TestSupport::fixture(QStringLiteral("gps/skytraq.gpx"))), 0);
    // Without this check an empty list would pass, since the loop below would compare nothing.
    ASSERT_FALSE(tracks.list().isEmpty());
    // Parts made by a split share the name of their track, so the check holds for each part and
    // not just for the first.
    for (const GPSTrack &track : tracks.list())
        EXPECT_EQ(text(track.NAME), "SkyTraq tracklog");
}

TEST(GPXReader, GpxdumpPrintsWhatTheReaderStores)
{
    const QString path = TestSupport::fixture(QStringLiteral("gps/expertgps.gpx"));
    QProcess process;
    process.start(TestSupport::program(QStringLiteral("gpxdump")), {path});
    // The wait also returns false when the program could not start, so this one assertion covers a
    // failed start and a run beyond 30 seconds.
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    // The line break at the end of the output would otherwise give an extra empty entry.
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    GPSTrackProcessor tracks;
    // The limits do not affect the comparison, since the dump lines carry no track name or
    // boundary.
    tracks.setSplitTrackParameters(100, 60);
    GPSWaypointProcessor waypoints;
    tracks.parseXMLFile(path);
    waypoints.parseXMLFile(path);
    QStringList expected;
    // A missing value is an empty field here, not "-", so the number of tabs in a line stays the
    // same.
    const auto value = [](const std::optional<QString> &v) { return v ? *v : QString(); };
    // The order is part of the expectation: first the points of all tracks, then the waypoints.
    // The course is not printed.
    for (const GPSTrack &track : tracks.list())
        for (const GPSTrackPoint &p : track.TRKPT)
            expected.append(
                QStringList{"TRACK", value(p.LAT), value(p.LON), value(p.ELE), value(p.TIME)}.join(
                    u'\t'));
    for (const GPSWaypoint &w : waypoints.list())
        expected.append(
            QStringList{"WPT", value(w.NAME), value(w.LAT), value(w.LON), value(w.ELE)}.join(
                u'\t'));
    EXPECT_EQ(lines, expected);
    // The list above comes from the same reader the program is compared with, so this fixed line
    // ties the output to known values: coordinates keep their digits and the elevation has one
    // decimal. value(0) gives an empty string when there are no lines.
    EXPECT_EQ(lines.value(0), "TRACK\t30.062183000\t-91.610350000\t1.0\t2002-05-25T17:06:21Z");
}

TEST(GPXReader, GpxdumpReportsADamagedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.gpx"));
    // The text ends with three elements still open, which makes it a damaged document.
    ASSERT_TRUE(TestSupport::writeFile(path, "<gpx><trk><trkpt lat=\"1\" lon=\"2\">"));
    QProcess process;
    process.start(TestSupport::program(QStringLiteral("gpxdump")), {path});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1);
    // Nothing may reach standard output, so whoever reads the dump does not take part of a file
    // for the whole.
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

} // namespace

namespace {

// These documents are passed on whole, without gpx(), because the declaration, the root element
// and what stands around it are part of what is tested.
struct ParseCase
{
    const char *name;
    QByteArray document;
    // True means a result of 0 and an empty error text; false means that both report the failure.
    bool ok;
    const char *expected; // the track list kept
};

TEST(GPXReader, WellFormednessAndEncodings)
{
    // Failure and an empty list are separate things: a track closed before the damage stays, as in
    // the unclosed root that still gives "trk U". Coordinates are kept as text, so lat='1&amp;' is
    // stored as "1&" and not refused. The byte F6 under the Latin-1 declaration and the bytes C3
    // B6 in UTF-8 must give the same letter.
    const ParseCase cases[] = {
        {"character references", "<gpx><trk><name>&#65;&#x42;&#x20AC;</name></trk></gpx>", true,
         "trk AB\u20ac"},
        {"UTF-8 text and a byte-order mark",
         "\xEF\xBB\xBF<?xml version=\"1.0\" "
         "encoding=\"UTF-8\"?><gpx><trk><name>K\xC3\xB6ln</name></trk></gpx>",
         true, "trk K\u00f6ln"},
        {"Latin-1 declared",
         "<?xml version=\"1.0\" "
         "encoding=\"ISO-8859-1\"?><gpx><trk><name>K\xF6ln</name></trk></gpx>",
         true, "trk K\u00f6ln"},
        {"comments and instructions",
         "<?xml version=\"1.0\"?><!-- a <trk> --><gpx><?pi x?><trk>"
         "<name>C</name><!-- </trk> --></trk></gpx>",
         true, "trk C"},
        {"a DOCTYPE without declarations", "<!DOCTYPE gpx><gpx><trk><name>D</name></trk></gpx>",
         true, "trk D"},
        {"single-quoted attributes",
         "<gpx><trk><trkseg><trkpt lat='1&amp;' lon = \"2\"/></trkseg></trk></gpx>", true,
         "trk Untitled track\n1& 2 - - -"},
        {"entity declarations are refused",
         "<!DOCTYPE gpx [<!ENTITY x \"boom\">]><gpx><trk><name>&x;</name></trk></gpx>", false, ""},
        {"an undefined entity", "<gpx><trk><name>&nbsp;</name></trk></gpx>", false, ""},
        {"an undefined entity in text that is not kept",
         "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"1\"><hdop>&nbsp;</hdop></trkpt></trkseg>"
         "</trk></gpx>",
         false, ""},
        {"mismatched tags", "<gpx><trk><name>M</trk></name></gpx>", false, ""},
        {"unclosed root: the whole track stays", "<gpx><trk><name>U</name></trk>", false, "trk U"},
        {"unclosed track", "<gpx><trk><name>U</name>", false, ""},
        {"a second root", "<gpx></gpx><gpx></gpx>", false, ""},
        {"text outside the root", "<gpx></gpx>junk", false, ""},
        {"'<' in an attribute", "<gpx><trk><trkpt lat=\"<\" lon=\"1\"/></trk></gpx>", false, ""},
        {"an attribute twice", "<gpx><trk><trkpt lat=\"1\" lat=\"2\"/></trk></gpx>", false, ""},
        {"an unquoted attribute", "<gpx><trk><trkpt lat=1/></trk></gpx>", false, ""},
        {"nothing", "", false, ""},
        {"unterminated comment", "<gpx><!-- </gpx>", false, ""},
    };
    for (const ParseCase &c : cases) {
        GPSTrackProcessor processor;
        processor.setSplitTrackParameters(100, 60);
        QString error;
        EXPECT_EQ(parseTracks(processor, c.document, &error) == 0, c.ok)
            << c.name << ": " << qPrintable(error);
        // This checks both directions: a failed parse has to explain itself, and a good one must
        // leave the text empty.
        EXPECT_EQ(error.isEmpty(), c.ok) << c.name;
        EXPECT_EQ(describe(processor.list()), QString::fromUtf8(c.expected)) << c.name;
    }
}

} // namespace

namespace {

// gpsbabel splits where a gap exceeds the interval, we where it reaches it: away from the
// boundary both cut the same track into the same parts.
TEST(GPXReader, SplitsByTimeAsGpsbabelAwayFromTheBoundary)
{
    if (!TestSupport::haveProgram(QStringLiteral("gpsbabel")))
        GTEST_SKIP() << "gpsbabel is not installed";
    QByteArray body = "<trk><name>Gaps</name><trkseg>";
    const QDateTime start(QDate(2009, 5, 1), QTime(8, 0), Qt::UTC);
    qint64 t = 0;
    // Seconds between neighbouring points. None equals a limit tried below, but several lie close
    // on either side, such as 290 and 610 around 300 and 600. Keep new values off the exact
    // limits, where the two programs differ.
    const int gaps[] = {10, 290, 20, 1900, 30, 610, 5, 3700, 45, 125, 15, 1190, 7, 4000, 12};
    // Fifteen gaps need sixteen points, so the loop runs once more than the array is long, and the
    // check before the addition keeps that last round from reading past its end.
    for (int i = 0; i <= int(std::size(gaps)); ++i) {
        body += "<trkpt lat=\"47.5\" lon=\"" + QByteArray::number(9.6 + i * 1e-4, 'f', 6) +
                "\"><time>" + start.addSecs(t).toString(Qt::ISODate).toLatin1() + "</time></trkpt>";
        if (i < int(std::size(gaps)))
            t += gaps[i];
    }
    body += "</trkseg></trk>";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gaps.gpx"));
    ASSERT_TRUE(TestSupport::writeFile(path, gpx(body.constData())));
    for (int minutes : {1, 3, 5, 10, 20, 30, 60}) {
        GPSTrackProcessor ours;
        // No two points on Earth are 100000 km apart, so only time can split. At 5 minutes the
        // gaps of 1900, 610, 3700, 1190 and 4000 s cut the track into parts of 4, 2, 2, 4, 2 and 2
        // points; at 60 minutes just 3700 and 4000 do, giving 8, 6 and 2.
        ours.setSplitTrackParameters(100000, minutes);
        ASSERT_EQ(ours.parseXMLFile(path), 0);
        QList<qsizetype> ourParts;
        for (const GPSTrack &track : ours.list())
            ourParts.append(track.TRKPT.size());

        QProcess process;
        process.start(QStringLiteral("gpsbabel"),
                      {"-t", "-i", "gpx", "-f", path, "-x",
                       QStringLiteral("track,split=%1m").arg(minutes), "-o", "gpx", "-F", "-"});
        ASSERT_TRUE(process.waitForFinished(30000));
        GPSTrackProcessor peer;
        // With limits this high our reader adds no splits of its own, so the parts counted are
        // those gpsbabel wrote.
        peer.setSplitTrackParameters(100000, 100000);
        QBuffer output;
        output.setData(process.readAllStandardOutput());
        output.open(QIODevice::ReadOnly);
        ASSERT_EQ(peer.parseXML(output), 0);
        QList<qsizetype> peerParts;
        for (const GPSTrack &track : peer.list())
            peerParts.append(track.TRKPT.size());
        // Comparing the sizes in order fixes where each cut falls, which the number of parts alone
        // would not.
        EXPECT_EQ(ourParts, peerParts) << minutes << " minutes";
    }
}

} // namespace

namespace {

// A download cut off anywhere is a damaged file: reported, and nothing of its open track kept.
TEST(GPXReader, FilesCutAnywhereAreReported)
{
    const QByteArray whole =
        TestSupport::readFile(TestSupport::fixture(QStringLiteral("gps/skytraq-2.gpx")));
    ASSERT_FALSE(whole.isEmpty());
    // Cuts stop before the last closing root tag, so the root is still open in each of them and
    // the parse must fail.
    const qsizetype end = whole.lastIndexOf("</gpx>");
    ASSERT_GT(end, 0);
    // Steps of 97 bytes let the cuts fall inside tags, attributes and text without parsing the
    // file once for each byte.
    for (qsizetype cut = 1; cut < end; cut += 97) {
        GPSTrackProcessor tracks;
        tracks.setSplitTrackParameters(100, 60);
        GPSWaypointProcessor waypoints;
        QString error;
        EXPECT_EQ(tracks.parseXMLData(whole.left(cut), &error), -1) << cut;
        EXPECT_EQ(waypoints.parseXMLData(whole.left(cut)), -1) << cut;
        // The closing track tag has six characters, so below this position it is not yet complete.
        // The empty list relies on a fixture with a single track: an earlier closed one would
        // rightly stay.
        if (cut < whole.lastIndexOf("</trk>") + 6) {
            EXPECT_TRUE(tracks.list().isEmpty()) << cut;
        }
    }
}

} // namespace
