// The GPS store without a window: fixed-position TIME and capture dates, the camera-time
// reading of a point, the map geometry's own examples, the logs time zone with its local
// rule and Head keys, and waypoints.plist / tracks.plist kept whole (plistlib as the peer),
// never lost when unreadable, failures reported.
#include "TestSupport.h"
#include "geo/gps/GPSPanelModel.h"
#include "geo/gps/GPSValues.h"
#include "geo/gps/MapGeometry.h"
#include "store/DataListHandle.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Shortens the expected values in the tables below. Since it relies on the code under test, one
// result is pinned to a literal number in FixedPositionTimes.
qint64 utc(int y, int mo, int d, int h, int mi, int s)
{
    return GPSCivilSeconds(y, mo, d, h, mi, s);
}

// Digits are read from fixed columns, so one leading space or one missing digit makes the whole
// text invalid. Whatever follows the seconds is ignored: ".750+02:00" changes neither the fraction
// nor the hour.
TEST(GPSValues, FixedPositionTimes)
{
    struct Case
    {
        const char *text;
        // An optional is needed because 0 is a valid answer, that of 1970-01-01T00:00:00Z. 29
        // February is accepted in 2008 and refused in 2009, and hour 24 is refused.
        std::optional<qint64> expected;
    } cases[] = {
        {"2009-05-01T10:20:30Z", utc(2009, 5, 1, 10, 20, 30)},
        {"2009-05-01 10:20:30 +0000", utc(2009, 5, 1, 10, 20, 30)},
        {"2009-05-01T10:20:30.750+02:00", utc(2009, 5, 1, 10, 20, 30)},
        {"1970-01-01T00:00:00Z", 0},
        {"1234-12-12T08:00:00Z", utc(1234, 12, 12, 8, 0, 0)},
        {"2008-02-29T00:00:00Z", utc(2008, 2, 29, 0, 0, 0)},
        {"2009-02-29T00:00:00Z", std::nullopt},
        {"2009-13-01T00:00:00Z", std::nullopt},
        {"2009-05-01T24:00:00Z", std::nullopt},
        {"2009-05-01T1x:00:00Z", std::nullopt},
        {" 2009-05-01T10:20:30", std::nullopt},
        {"2009-05-01T10:20:3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GPSTimeSeconds(QString::fromLatin1(c.text)), c.expected) << c.text;
    // Ties the calendar arithmetic to a known Unix time; without it an error shared by both sides
    // of the table would go unseen.
    EXPECT_EQ(utc(2009, 5, 1, 10, 20, 30), 1241173230);
    // Unlike the text reader, GPSCivilSeconds carries out-of-range parts over: hour 25 on 31
    // December becomes 01:00 on 1 January.
    EXPECT_EQ(utc(2009, 12, 31, 25, 0, 0), utc(2010, 1, 1, 1, 0, 0));
    // Month 13 of 2009 is January 2010, and minute -30 then steps back to 23:30 on 31 December
    // 2009.
    EXPECT_EQ(utc(2009, 13, 1, 0, -30, 0), utc(2009, 12, 31, 23, 30, 0));
}

// The offset in hours is simply added to the UTC time, fractions included: 10:00 with -3.5 gives
// 06:30, and with 5.75 gives 15:45. No daylight rule is applied, even on 29 March 2009, when
// clocks changed in much of Europe.
TEST(GPSValues, PointTimeInCameraTime)
{
    struct Case
    {
        const char *time;
        double hours;
        const char *camera; // the capture date it equals
    } cases[] = {
        {"2009-05-01T10:00:00Z", 2, "2009-05-01 12:00:00"},
        {"2009-05-01T10:00:00Z", -3.5, "2009-05-01 06:30:00"},
        {"2009-05-01T23:30:00Z", 1, "2009-05-02 00:30:00"},
        {"2009-05-01T10:00:00Z", 5.75, "2009-05-01 15:45:00"},
        {"2009-05-01T10:00:00Z", 0, "2009-05-01 10:00:00"},
        {"2009-03-29T00:30:00Z", 1, "2009-03-29 01:30:00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getTimeWithStringTimeZoneHourOffset(QString::fromLatin1(c.time), c.hours),
                  GPSCaptureDateSeconds(QString::fromLatin1(c.camera)))
            << c.time << " " << c.hours;
    // Both readers return nothing for incomplete or differently written text: a date without a
    // time, an empty string, or a date separated by colons.
    EXPECT_FALSE(getTimeWithStringTimeZoneHourOffset(u"2009-05-01", 1));
    EXPECT_FALSE(GPSCaptureDateSeconds(u""));
    EXPECT_FALSE(GPSCaptureDateSeconds(u"2009:05:01 10:00:00"));
}

// The longest leading part that forms a number is used and the rest dropped, so "12,5" gives 12,
// "1e" gives 1, and text without a number gives 0.
TEST(GPSValues, NumbersWithAPointInAnyLocale)
{
    struct Case
    {
        const char *text;
        double value;
        // Exact ties round to the even digit: -3.25 prints as "-3.2" and 0.25 as "0.2". For "-0"
        // this column alone checks the sign, because -0.0 and 0.0 compare equal as doubles.
        const char *oneDecimal;
    } cases[] = {
        {"12.345", 12.345, "12.3"},
        {" -3.25xyz", -3.25, "-3.2"},
        {"abc", 0, "0.0"},
        {"", 0, "0.0"},
        {"+7", 7, "7.0"},
        {"1e3", 1000, "1000.0"},
        {"12,5", 12, "12.0"},
        {"-0", -0.0, "-0.0"},
        {".5", 0.5, "0.5"},
        {"5.", 5, "5.0"},
        {"1.2.3", 1.2, "1.2"},
        {"2.5e-1", 0.25, "0.2"},
        {"1e", 1, "1.0"},
        {"0.3", 0.3, "0.3"},
        {"47.500001667", 47.500001667, "47.5"},
        {"-8.123456789012345", -8.123456789012345, "-8.1"},
        {"12345678901234567", 12345678901234567.0, "12345678901234568.0"},
        {"0.0000000000000000001", 1e-19, "0.0"},
    };
    for (const Case &c : cases) {
        // Exactly the nearest double, as from_chars reads it.
        EXPECT_EQ(GPSNumberValue(QString::fromLatin1(c.text)), c.value) << c.text;
        EXPECT_EQ(GPSFormatOneDecimal(GPSNumberValue(QString::fromLatin1(c.text))),
                  QLatin1String(c.oneDecimal))
            << c.text;
    }
    EXPECT_EQ(GPSFormatSixDecimals(-122.25), "-122.250000");
}

TEST(MapGeometry, ExamplesOfTheMap)
{
    MapGeometry map({800, 400});
    // The scale is degrees per pixel: 360 / 800 and 180 / 400 both give 0.45, so the whole world
    // fills this view exactly.
    EXPECT_DOUBLE_EQ(map._scale, 0.45);
    EXPECT_EQ(map.getPointInMap({0, 0}, {800, 400}), (GPSPoint{400, 200}));
    EXPECT_EQ(map.getPointInGPS({400, 200}, {800, 400}), (GPSPoint{0, 0}));
    EXPECT_EQ(map.getVisibleBoundInGPS({800, 400}), (GPSRect{-180, -90, 360, 180}));

    map.setVisibleBoundInGPS({-180, -90, 360, 180}, {720, 300});
    // The larger of the two ratios wins so that the whole box fits: 360 / 720 is 0.5, but 180 /
    // 300 is 0.6.
    EXPECT_DOUBLE_EQ(map._scale, 0.6);

    using Positions = QList<std::pair<QString, QString>>;
    struct BoundCase
    {
        const char *name;
        Positions positions;
        // The box is the span of the located items plus a fifth of it on both sides: longitudes 10
        // to 20 become 8 to 22, a width of 14. Fewer than two located items give the whole world.
        // Items at one place still get a box 0.014 degrees wide, so the scale cannot collapse to
        // zero.
        GPSRect expected;
    } bounds[] = {
        {"two items", {{"10", "50"}, {"20", "60"}}, {8, 48, 14, 14}},
        {"one item", {{"10", "50"}}, {-180, -90, 360, 180}},
        {"on the prime meridian is not located",
         {{"0", "51.5"}, {"10", "50"}},
         {-180, -90, 360, 180}},
        {"empty values", {{"", ""}, {"10", "50"}, {"20", "60"}}, {8, 48, 14, 14}},
        {"all at one place", {{"10", "50"}, {"10", "50"}}, {9.993f, 49.993f, 0.014f, 0.014f}},
    };
    for (const BoundCase &c : bounds) {
        const GPSRect r = MapGeometry::getRecommendBoundInGPS(c.positions);
        EXPECT_NEAR(r.x, c.expected.x, 1e-4) << c.name;
        EXPECT_NEAR(r.y, c.expected.y, 1e-4) << c.name;
        EXPECT_NEAR(r.width, c.expected.width, 1e-4) << c.name;
        EXPECT_NEAR(r.height, c.expected.height, 1e-4) << c.name;
    }
    // Fitting the box of items at one place still gives a usable scale.
    map.setVisibleBoundInGPS(MapGeometry::getRecommendBoundInGPS({{"10", "50"}, {"10", "50"}}),
                             {800, 400});
    EXPECT_GT(map._scale, 0);
    // A box without any size would give a scale of 0, which would break divisions by the scale, so
    // the minimum takes over.
    map.setVisibleBoundInGPS({10, 50, 0, 0}, {800, 400});
    EXPECT_GE(map._scale, MapGeometry::kMinimumScale);

    DataListHandle album;
    // Items 2 and 4 of this album count as not located, so the box must equal the one for the two
    // remaining items.
    for (const auto &[lon, lat] : {std::pair{"10", "50"}, {"0", "51.5"}, {"20", "60"}, {"", ""}}) {
        album.addItem();
        album.setItemToValueByIndex("Longitude", QString::fromLatin1(lon),
                                    album.getItemCount() - 1);
        album.setItemToValueByIndex("Latitude", QString::fromLatin1(lat), album.getItemCount() - 1);
    }
    EXPECT_EQ(MapGeometry::getRecommendBoundInGPS(album), (GPSRect{8, 48, 14, 14}));
    MapGeometry fitted({800, 400});
    fitted.setVisibleBoundInGPS({8, 48, 14, 14}, {800, 400});
    // The result tells whether the map had to move. Item 1 at (10, 50) already lies inside the
    // fitted view, so nothing changes. Item numbers start at 1 here, and 0 stands for no current
    // item.
    EXPECT_FALSE(fitted.findCurrentItem(album, 1, {800, 400}));
    EXPECT_FALSE(fitted.findCurrentItem(album, 2, {800, 400})) << "not located";
    EXPECT_FALSE(fitted.findCurrentItem(album, 0, {800, 400})) << "no current item";

    MapGeometry view({800, 400});
    const GPSRect visible = view.getVisibleBoundInGPS({800, 400});
    // A point exactly on the left edge of the visible area does not move the map.
    EXPECT_FALSE(view.findCurrentItem(QString::number(visible.x), "10", {800, 400}));
    EXPECT_FALSE(view.findCurrentItem("0", "51.5", {800, 400}));
    // The 10 by 10 box needs a scale of 0.025, so the view covers longitudes -5 to 15 and
    // latitudes 0 to 10. The point (20, 40) lies outside and becomes the new centre.
    view.setVisibleBoundInGPS({0, 0, 10, 10}, {800, 400});
    EXPECT_TRUE(view.findCurrentItem("20", "40", {800, 400}));
    EXPECT_EQ(view._central, (GPSPoint{20, 40}));
}

TEST(MapGeometry, Distances)
{
    struct Case
    {
        GPSPoint a, b;
        // The distances follow a sphere of radius 6370 km: a quarter circle is 6370 * pi / 2 =
        // 10005.97. With a tolerance of 0.01 km, even a radius of 6371 would fail.
        double km;
    } cases[] = {
        {{0, 0}, {0, 90}, 10005.97},
        {{0, 0}, {180, 0}, 20011.95},
        {{0, 0}, {1, 0}, 111.18},
        {{9.6795f, 47.5477f}, {9.6795f, 47.5477f}, 0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(MapGeometry::getDistanceFromGPSPointAToGPSPointB(c.a, c.b), c.km, 0.01)
            << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
    // Neighbours a float step or two apart: a small number, never NaN.
    int checked = 0;
    for (float lat = 47.5f; lat < 47.6f; lat += 0.0001f) {
        const float lon = 9.68f + lat / 1000;
        // nextafter moves both coordinates up by one representable float, about 0.000004 degrees
        // in latitude, which is less than a metre.
        const GPSPoint a{lon, lat}, b{std::nextafter(lon, 100.0f), std::nextafter(lat, 100.0f)};
        const double d = MapGeometry::getDistanceFromGPSPointAToGPSPointB(a, b);
        ASSERT_TRUE(std::isfinite(d)) << lat;
        EXPECT_LT(d, 0.01) << lat;
        ++checked;
    }
    // Guards against a loop that never runs and so would pass without testing anything.
    EXPECT_GT(checked, 0);
}

// Choices come in pairs: zone number times two for standard time, plus one for daylight time. The
// 82 titles are thus 41 zones, and choice 31 is zone 15 with one hour added.
TEST(LogsTimeZone, ChoicesOffsetsAndHeadKeys)
{
    EXPECT_EQ(LogsTimeZone::titles().size(), 82);
    EXPECT_EQ(LogsTimeZone::offsetHoursOfChoice(30), 0);
    EXPECT_EQ(LogsTimeZone::offsetHoursOfChoice(31), 1);
    EXPECT_TRUE(LogsTimeZone::titleOfChoice(31).startsWith(LogsTimeZone::titleOfChoice(30)));
    struct Case
    {
        const char *name;
        const char *zone, *daylight;
        // The computer's offset is passed in as seconds, which keeps the results independent of
        // the machine running the test.
        int localOffset;
        // A stored zone from 0 to 40 wins: "17" with "1" gives 17 * 2 + 1 = 35. Otherwise the
        // offset picks a zone, the last one when several are equal, and an offset no zone has
        // falls back to zone 15. The daylight key still counts then: "41" with "1" and offset 0
        // gives 31.
        int expected;
    } cases[] = {
        {"stored zone, standard", "17", "0", 0, 34},
        {"stored zone, daylight", "17", "1", 0, 35},
        {"41 is out of range", "41", "1", 0, 31},
        {"-1 is out of range", "-1", "", 0, 30},
        {"daylight other than 1 is standard", "3", "yes", 0, 6},
        {"no zone: the computer's offset", "", "", 3600 * 9, 31 * 2 - 2 + 2},
        {"no zone: the last of equal zones", "", "", 3600, 17 * 2},
        {"no zone: fractional offset", "", "1", int(5.75 * 3600), 25 * 2 + 1},
        {"no zone: no equal zone", "", "", 3600 * 15, 30},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LogsTimeZone::choiceFromHead(QString::fromLatin1(c.zone),
                                               QString::fromLatin1(c.daylight), c.localOffset),
                  c.expected)
            << c.name;
}

QString python()
{
    return QStringLiteral("/usr/bin/python3");
}

// Returns the script's standard output, or nothing when Python cannot start, takes longer than 30
// seconds or exits with an error. Callers must check for that before comparing results.
std::optional<QByteArray> runPython(const QString &script, const QStringList &arguments)
{
    QProcess process;
    process.start(python(), QStringList{QStringLiteral("-c"), script} + arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// An album folder that lives as long as the object. The file paths come from GPSPanelModel itself,
// so the tests follow its layout. The data folder is created up front because Python's open does
// not create missing folders.
struct Album
{
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    QString waypoints() const { return GPSPanelModel::waypointFilePath(path()); }
    QString tracks() const { return GPSPanelModel::trackFilePath(path()); }
    Album() { QDir(dir.path()).mkpath(QStringLiteral("studio.data")); }
};

// Writes the tracks to the first argument and the waypoints to the second. The values include
// characters that XML must escape, points with different sets of keys, an extra COLOR key and a
// waypoint without a NAME.
constexpr const char *kWriteWithPlistlib = R"PY(
import plistlib, sys
tracks = [{"NAME": "Morning & more", "TRKPT": [
    {"LAT": "47.547749767", "LON": "9.679499575", "ELE": "435.4", "TIME": "2009-09-10T05:19:37Z"},
    {"LAT": "47.5", "LON": "9.6", "COURSE": "12.5", "SPEED": "3.2"}], "COLOR": "red"}]
waypoints = [{"NAME": "<Hut>", "LAT": "46.1", "LON": "7.2", "ELE": "0.0"}, {"LAT": "1", "LON": "2"}]
with open(sys.argv[1], "wb") as f: plistlib.dump(tracks, f)
with open(sys.argv[2], "wb") as f: plistlib.dump(waypoints, f)
)PY";

// Keys are sorted, so two outputs can be compared byte by byte whatever order the dictionaries
// were stored in.
constexpr const char *kReadWithPlistlib = R"PY(
import json, plistlib, sys
print(json.dumps([plistlib.load(open(p, "rb")) for p in sys.argv[1:]], sort_keys=True))
)PY";

TEST(GPSPanelModel, FilesLoadAndSaveWithoutLoss)
{
    Album album;
    ASSERT_TRUE(
        runPython(QString::fromLatin1(kWriteWithPlistlib), {album.tracks(), album.waypoints()}));
    const auto before =
        runPython(QString::fromLatin1(kReadWithPlistlib), {album.tracks(), album.waypoints()});
    // Without this check two failed Python runs would compare equal later and hide a loss of data.
    ASSERT_TRUE(before && !before->isEmpty());

    DataListHandle dataList;
    GPSPanelModel model;
    ASSERT_TRUE(model.loadGPSPlistFiles(album.path(), dataList, 0));
    EXPECT_TRUE(model.loadFailures().isEmpty());
    ASSERT_EQ(model.trackProcessor().list().size(), 1);
    EXPECT_EQ(model.trackProcessor().list()[0].TRKPT.size(), 2);
    EXPECT_EQ(model.waypointProcessor().list().value(0).NAME, QStringLiteral("<Hut>"));
    // A missing name must stay missing and not become an empty string, otherwise saving would add
    // a key the file never had.
    EXPECT_FALSE(model.waypointProcessor().list().value(1).NAME);

    // Unchanged lists saved and read by plistlib again: the same data, unknown keys kept.
    model.trackProcessor().setTracks(model.trackProcessor().trackPoints());
    const auto saved = model.saveGPSPlistFiles(album.path(), dataList);
    EXPECT_TRUE(saved.ok());
    EXPECT_TRUE(saved.wroteOrRemoved);
    EXPECT_EQ(
        runPython(QString::fromLatin1(kReadWithPlistlib), {album.tracks(), album.waypoints()}),
        before);
    // The album had no zone yet, so the offset of 0 passed to the load selected choice 30, which
    // is stored as zone 15 with daylight 0.
    EXPECT_EQ(dataList.getHead(QStringLiteral("_GPS.TimeZone")), "15");
    EXPECT_EQ(dataList.getHead(QStringLiteral("_GPS.TimeZoneDaylight")), "0");

    // Emptied lists remove their files; an album without files opens empty.
    model.waypointProcessor().setWaypoints({});
    model.trackProcessor().setTracks({});
    // Choice 31 splits into zone 15 and daylight 1, the two Head values checked below.
    model.selectTimeZoneAtIndex(31);
    EXPECT_TRUE(model.saveGPSPlistFiles(album.path(), dataList).ok());
    EXPECT_FALSE(QFile::exists(album.tracks()));
    EXPECT_FALSE(QFile::exists(album.waypoints()));
    EXPECT_EQ(dataList.getHead(QStringLiteral("_GPS.TimeZone")), "15");
    EXPECT_EQ(dataList.getHead(QStringLiteral("_GPS.TimeZoneDaylight")), "1");
    GPSPanelModel reopened;
    // False here means that nothing was loaded; it is also what an album without files returns, so
    // it does not by itself signal an error. loadFailures tells the two apart.
    EXPECT_FALSE(reopened.loadGPSPlistFiles(album.path(), dataList, 0));
    EXPECT_TRUE(reopened.trackProcessor().list().isEmpty());
    // The choice is rebuilt from the Head keys: 15 * 2 + 1 = 31. The offset argument of 0 would
    // have given 30.
    EXPECT_EQ(reopened.indexOfSelectedTimeZone(), 31);
    EXPECT_EQ(reopened.trackProcessor().trackDataSourceTimeZone(), 1);
}

// Goes through three stages for the same damaged file: loading reports it, saving an untouched
// list leaves it alone, and saving a changed list sets the old bytes aside before new content
// takes the name.
TEST(GPSPanelModel, UnreadableFilesAreKeptUntilTheirListChanges)
{
    struct Case
    {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"not XML", "garbage"},
        {"cut off", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>NAME"},
        {"a dictionary, not an array",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
        {"binary", "bplist00\x01\x02"},
    };
    for (const Case &c : cases) {
        Album album;
        ASSERT_TRUE(TestSupport::writeFile(album.tracks(), c.content));
        DataListHandle dataList;
        GPSPanelModel model;
        EXPECT_FALSE(model.loadGPSPlistFiles(album.path(), dataList, 0)) << c.name;
        EXPECT_EQ(model.loadFailures(), QStringList{album.tracks()}) << c.name;

        auto result = model.saveGPSPlistFiles(album.path(), dataList);
        EXPECT_TRUE(result.ok()) << c.name;
        // Leaving the file alone counts as success, and keptUnread tells the caller which path was
        // skipped.
        EXPECT_EQ(result.keptUnread, QStringList{album.tracks()}) << c.name;
        EXPECT_EQ(TestSupport::readFile(album.tracks()), c.content) << c.name;

        GPSTrack track;
        track.NAME = QStringLiteral("New");
        // Setting tracks gives the list content of its own, so the next save may take over the
        // file name.
        model.trackProcessor().setTracks({track});
        result = model.saveGPSPlistFiles(album.path(), dataList);
        EXPECT_TRUE(result.ok()) << c.name;
        // The old bytes must survive unaltered under the added suffix, since they may be the
        // user's last copy.
        EXPECT_EQ(TestSupport::readFile(album.tracks() + ".unreadable"), c.content) << c.name;
        GPSPanelModel reopened;
        EXPECT_TRUE(reopened.loadGPSPlistFiles(album.path(), dataList, 0)) << c.name;
        EXPECT_EQ(reopened.trackProcessor().list().value(0).NAME, QStringLiteral("New")) << c.name;
    }
}

TEST(GPSPanelModel, WriteFailuresAreReported)
{
    Album album;
    DataListHandle dataList;
    GPSPanelModel model;
    // Loads an album without files, so the waypoint added below is the one thing that needs
    // writing.
    model.loadGPSPlistFiles(album.path(), dataList, 0);
    GPSWaypoint waypoint;
    waypoint.LAT = QStringLiteral("1");
    waypoint.LON = QStringLiteral("2");
    model.waypointProcessor().setWaypoints({waypoint});
    // A file where the folder should be: no write can succeed, whoever runs the test.
    const QString folder = album.path() + QStringLiteral("/studio.data");
    // The folder has to go first, because a file cannot take its name while it exists. Removing
    // permissions instead would not stop an administrator account.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(TestSupport::writeFile(folder, "not a folder"));
    const auto result = model.saveGPSPlistFiles(album.path(), dataList);
    EXPECT_FALSE(result.ok());
    // The track list is empty and has no file to remove, so the waypoint path alone is reported.
    EXPECT_EQ(result.failures, QStringList{album.waypoints()});
    EXPECT_FALSE(result.wroteOrRemoved);
}

} // namespace
