// Geotagging by time: the nearest point within the tolerance (earliest in list order on
// ties), the camera time through the logs time zone, which photos and points a match type
// takes, the values written; the time-sorted search against the plain scan; and exiftool's
// geotagging of the same photo times as a second opinion, also under TZ=Europe/Berlin
// across a summer-time change.
#include "geo/gps/GPSMatching.h"

#include "TestSupport.h"
#include "geo/gps/GPSTrackProcessor.h"
#include "geo/gps/GPSValues.h"
#include "store/DataListHandle.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// A null argument leaves the optional field unset, which the matching treats differently from a
// value: such a point has no time to match, or no elevation or course to write.
GPSTrackPoint point(const char *lat, const char *lon, const char *time, const char *ele = nullptr,
                    const char *course = nullptr)
{
    GPSTrackPoint p;
    p.LAT = QString::fromLatin1(lat);
    p.LON = QString::fromLatin1(lon);
    if (time)
        p.TIME = QString::fromLatin1(time);
    if (ele)
        p.ELE = QString::fromLatin1(ele);
    if (course)
        p.COURSE = QString::fromLatin1(course);
    return p;
}

// "itemID:pointIndex" per placed photo.
QString placed(const QList<GPSMatchResult> &results)
{
    QStringList out;
    for (const GPSMatchResult &r : results)
        out.append(QStringLiteral("%1:%2").arg(r.itemID).arg(r.pointIndex));
    return out.join(u' ');
}

// The tests name these points by index, so new ones belong at the end. The order is deliberately
// not by time, and gaps in the values are wanted: point 1 has neither elevation nor course, point
// 2 only a course.
const QList<GPSTrackPoint> kPoints = {
    point("1", "1", "2009-05-01T10:00:00Z", "5.0", "90.0"),   // 0
    point("2", "2", "2009-05-01T10:10:00Z"),                  // 1
    point("3", "3", "2009-05-01T10:20:00Z", nullptr, "45.0"), // 2
    point("4", "4", "2009-05-01T10:10:00Z"),                  // 3, the same time as 1
    point("5", "5", nullptr),                                 // 4, no time
    point("6", "6", "2009-05-01T1x:00:00Z"),                  // 5, invalid time
};

TEST(GPSMatching, NearestPointRule)
{
    // Both searches must give the expected answer for each case. The tolerance is inclusive, 300
    // seconds being placed and 301 not. 10:15 lies 300 seconds from both 10:10 and 10:20, and the
    // point standing first in the list wins, giving index 1.
    struct Case
    {
        const char *name;
        const char *captureDate;
        // How far the camera clock is ahead of UTC, daylight saving included. 12:00 with 2 hours
        // and 06:30 with -3.5 hours both mean 10:00 UTC.
        double hours;
        int tolerance;
        const char *expected; // "1:<point>" or "" when not placed
    } cases[] = {
        {"exactly on a point", "2009-05-01 10:00:00", 0, 300, "1:0"},
        {"300 s away is placed", "2009-05-01 10:05:00", 0, 300, "1:0"},
        {"301 s away is not", "2009-05-01 09:54:59", 0, 300, ""},
        {"a tolerance of 0 means 300", "2009-05-01 09:55:00", 0, 0, "1:0"},
        {"midway between two: the earlier in the list", "2009-05-01 10:15:00", 0, 600, "1:1"},
        {"equal times: the earlier in the list", "2009-05-01 10:11:00", 0, 300, "1:1"},
        {"zone +1 with daylight", "2009-05-01 12:00:00", 2, 300, "1:0"},
        {"zone -3.5", "2009-05-01 06:30:00", -3.5, 300, "1:0"},
        {"no capture date", "", 0, 300, ""},
        {"unreadable capture date", "2009:05:01 10:00:00", 0, 300, ""},
        {"points without or with invalid times are skipped", "1970-01-01 00:00:00", 0, 300, ""},
    };
    for (const Case &c : cases) {
        const GPSMatchSettings settings{c.hours, c.tolerance, false};
        // The photo dated 1970-01-01 00:00:00 would be placed if a missing or invalid point time
        // were read as zero seconds.
        const QList<GPSMatchPhoto> photos{{1, QString::fromLatin1(c.captureDate)}};
        EXPECT_EQ(placed(GPSMatching::matchPhotosWithTrackPoints(photos, kPoints, settings)),
                  QLatin1String(c.expected))
            << c.name;
        // The plain scan serves as the reference in the random comparison further down, so it has
        // to be right on the known cases first.
        EXPECT_EQ(placed(GPSMatching::matchPhotosByScan(photos, kPoints, settings)),
                  QLatin1String(c.expected))
            << c.name << " (scan)";
    }
}

TEST(GPSMatching, ValuesWrittenAndTheHeadingFlag)
{
    // Photo 1 meets point 0 and photo 2 meets point 2. Photo 3 comes 40 minutes after the latest
    // point and is not placed.
    const QList<GPSMatchPhoto> photos{
        {1, "2009-05-01 10:00:00"}, {2, "2009-05-01 10:20:00"}, {3, "2009-05-01 11:00:00"}};
    DataListHandle dataList;
    for (int i = 0; i < 3; ++i)
        dataList.addItem();
    // Point 2 has no elevation, so the 99.0 entered here must survive the match. The heading of
    // photo 3 must survive because that photo is not placed.
    dataList.setItemToValueByID(QStringLiteral("Elevation"), QStringLiteral("99.0"), 2);
    dataList.setItemToValueByID(QStringLiteral("Heading"), QStringLiteral("7.0"), 3);
    // The run without headings has to come first. The list is shared by both runs, and headings
    // written by the other one would still be there.
    for (bool heading : {false, true}) {
        const auto results =
            GPSMatching::matchPhotosWithTrackPoints(photos, kPoints, {0, 300, heading});
        GPSMatching::applyResults(results, dataList);
        const QString flag = heading ? QStringLiteral("heading on") : QStringLiteral("heading off");
        EXPECT_EQ(dataList.getItemByID("Longitude", 1), "1") << qPrintable(flag);
        EXPECT_EQ(dataList.getItemByID("Latitude", 2), "3") << qPrintable(flag);
        EXPECT_EQ(dataList.getItemByID("Elevation", 1), "5.0") << qPrintable(flag);
        EXPECT_EQ(dataList.getItemByID("Elevation", 2), "99.0") << qPrintable(flag);
        EXPECT_EQ(dataList.getItemByID("Heading", 1), heading ? "90.0" : "") << qPrintable(flag);
        EXPECT_EQ(dataList.getItemByID("Heading", 2), heading ? "45.0" : "") << qPrintable(flag);
        EXPECT_EQ(dataList.getItemByID("Longitude", 3), "") << qPrintable(flag);
        EXPECT_EQ(dataList.getItemByID("Heading", 3), "7.0") << qPrintable(flag);
    }

    GPSWaypoint waypoint;
    waypoint.LAT = QStringLiteral("46.5");
    waypoint.LON = QStringLiteral("7.25");
    // Waypoints skip the time rule: the listed photos get the position, among them photo 3, which
    // no track point reached.
    GPSMatching::applyResults(GPSMatching::matchPhotosWithWaypoint({1, 3}, waypoint, 0), dataList);
    EXPECT_EQ(dataList.getItemByID("Longitude", 3), "7.25");
    EXPECT_EQ(dataList.getItemByID("Latitude", 1), "46.5");
    // Photo 1 had 5.0 from the track. A waypoint without an elevation removes the old one, because
    // it belonged to another place, whereas a track point without one left the 99.0 of photo 2
    // alone.
    EXPECT_FALSE(dataList.getItemByID(1)->contains(u"Elevation"));
    EXPECT_EQ(dataList.getItemByID("Heading", 3), "7.0");
}

TEST(GPSMatching, MatchTypesChoosePhotosAndPoints)
{
    GPSTrack a{QStringLiteral("A"), {kPoints[0], kPoints[1]}, {}};
    GPSTrack empty{QStringLiteral("E"), {}, {}};
    GPSTrack b{QStringLiteral("B"), {kPoints[2]}, {}};
    // The empty track in the middle shows that it adds no points and does not shift the choice of
    // the track after it.
    const GPSTrackList tracks{a, empty, b};
    // Type 0 takes the chosen track only, and an index past the end, such as 7, gives no points
    // instead of failing. Types 1 and 2 join the tracks to 2 + 0 + 1 = 3 points and ignore the
    // index. An unknown type gives none.
    struct Case
    {
        int type, selectedTrack;
        qsizetype points;
    } cases[] = {{0, 0, 2}, {0, 1, 0}, {0, 2, 1}, {0, 7, 0}, {1, 0, 3}, {2, 1, 3}, {3, 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(GPSMatching::pointsForMatchType(tracks, c.type, c.selectedTrack).size(), c.points)
            << "type " << c.type << " track " << c.selectedTrack;
    // Types 0 and 1 return the selection in its own order, and the last argument, the number of
    // photos in the album, plays no part.
    EXPECT_EQ(GPSMatching::photoIDsForMatchType(0, {4, 2}, 5), (QList<int>{4, 2}));
    EXPECT_EQ(GPSMatching::photoIDsForMatchType(1, {4, 2}, 5), (QList<int>{4, 2}));
    // Type 2 ignores the selection and counts from 1 up to the number of photos, as item numbers
    // start at 1.
    EXPECT_EQ(GPSMatching::photoIDsForMatchType(2, {4, 2}, 3), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(GPSMatching::photoIDsForMatchType(5, {4, 2}, 3).isEmpty());
    // Ties across tracks: the earlier track's point.
    const auto points = GPSMatching::pointsForMatchType(tracks, 1, 0);
    // The result is an index into the joined list. 10:15 is equally far from point 1, the last of
    // track A, and point 2, the first of track B.
    EXPECT_EQ(placed(GPSMatching::matchPhotosWithTrackPoints({{1, "2009-05-01 10:15:00"}}, points,
                                                             {0, 600, false})),
              "1:1");
}

QString timeText(qint64 seconds)
{
    // Given as UTC, the ISO text ends in Z, which is the form of the times in the logs.
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

TEST(GPSMatching, SortedSearchEqualsThePlainScan)
{
    // The fixed seed makes a failing round repeatable.
    QRandomGenerator random(7);
    const qint64 base = GPSCivilSeconds(2009, 5, 1, 10, 0, 0);
    for (int round = 0; round < 20; ++round) {
        QList<GPSTrackPoint> points;
        const int count = 1 + int(random.bounded(300));
        // Up to 300 points share 200 possible times, 30 seconds apart, so equal times are
        // frequent. They are exactly what a search over sorted times can get wrong, since sorting
        // must not lose the list order.
        for (int i = 0; i < count; ++i) {
            // Coarse times make many equal times and equal distances.
            const qint64 t = base + qint64(random.bounded(200)) * 30;
            GPSTrackPoint p = point("1", "2", nullptr);
            // The index serves as latitude, so points with the same time can still be told apart.
            p.LAT = QString::number(i);
            // About one point in ten has no time and must be left out without shifting the indexes
            // of the others.
            if (random.bounded(10) != 0)
                p.TIME = timeText(t);
            points.append(p);
        }
        QList<GPSMatchPhoto> photos;
        // The photo times begin 600 seconds before the first possible point time and run past the
        // last one, which tries both ends of the sorted list. Cutting the text to 19 characters
        // drops the Z, as camera dates have no zone.
        for (int i = 0; i < 200; ++i)
            photos.append(
                {i + 1,
                 timeText(base - 600 + qint64(random.bounded(7200))).replace(u'T', u' ').left(19)});
        // Hours from -2 to 2 and tolerances from 0 to 119 seconds. A drawn 0 stands for 300, so
        // that rule is covered as well.
        const GPSMatchSettings settings{double(random.bounded(5)) - 2, int(random.bounded(120)),
                                        true};
        EXPECT_EQ(GPSMatching::matchPhotosWithTrackPoints(photos, points, settings),
                  GPSMatching::matchPhotosByScan(photos, points, settings))
            << "round " << round;
    }
}

// exiftool's geotagging of photo times given as XMP sidecars, in one run: the placed photos'
// file base names with latitude and longitude.
std::optional<QMap<QString, std::pair<double, double>>>
exiftoolGeotag(const QString &gpx, const QStringList &captureDates, double hours, int tolerance,
               const QString &folder, const QByteArray &tz)
{
    QDir(folder).mkpath(QStringLiteral("in"));
    QDir(folder).mkpath(QStringLiteral("out"));
    // Setting GeoMaxIntSecs to 0 keeps exiftool from calculating positions between two points. It
    // then takes the nearest one within GeoMaxExtSecs, which is the rule being compared.
    QStringList arguments{"-q",      "-q",
                          "-api",    "GeoMaxIntSecs=0",
                          "-api",    QStringLiteral("GeoMaxExtSecs=%1").arg(tolerance),
                          "-geotag", gpx};
    // The sign is taken off before the split into hours and minutes and put back in the text, so
    // -3.5 becomes 210 minutes and then -03:30.
    const int minutes = int(std::lround(std::fabs(hours) * 60));
    const QString zone = QStringLiteral("%1%2:%3")
                             .arg(hours < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                             .arg(minutes / 60, 2, 10, QChar(u'0'))
                             .arg(minutes % 60, 2, 10, QChar(u'0'));
    // The zone is appended to each photo's date. Without it exiftool would read the date in the
    // local zone set by TZ. The results go to a folder of their own under the same base names.
    arguments << QStringLiteral("-geotime<${DateTimeOriginal}") + zone << "-o"
              << folder + QStringLiteral("/out/%f.xmp");
    for (qsizetype i = 0; i < captureDates.size(); ++i) {
        const QString path = QStringLiteral("%1/in/p%2.xmp").arg(folder).arg(i);
        QString date = captureDates[i];
        // XMP dates have a T between date and time, where the album's form has a blank.
        date.replace(u' ', u'T');
        TestSupport::writeFile(
            path,
            "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
            "xmlns:x='adobe:ns:meta/'><rdf:RDF "
            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
            "rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/'><exif:DateTimeOriginal>" +
                date.toLatin1() +
                "</exif:DateTimeOriginal></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket "
                "end='w'?>");
        arguments << path;
    }
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The zone is set for the child process alone; this process keeps its own.
    environment.insert(QStringLiteral("TZ"), QString::fromLatin1(tz));
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral("exiftool"), arguments);
    if (!run.waitForFinished(120000))
        return std::nullopt;
    // A second run reads the positions back, as signed decimal numbers thanks to -n and as JSON
    // thanks to -j.
    QProcess read;
    read.start(QStringLiteral("exiftool"),
               {"-n", "-j", "-GPSLatitude", "-GPSLongitude", folder + QStringLiteral("/out")});
    if (!read.waitForFinished(120000))
        return std::nullopt;
    QMap<QString, std::pair<double, double>> placed;
    const QJsonArray entries = QJsonDocument::fromJson(read.readAllStandardOutput()).array();
    for (const QJsonValue &entry : entries) {
        const QJsonObject object = entry.toObject();
        // A photo without a position is left out of the map, so a missing key means that exiftool
        // did not place it.
        if (!object.contains(QStringLiteral("GPSLatitude")))
            continue;
        placed.insert(QFileInfo(object.value(QStringLiteral("SourceFile")).toString()).baseName(),
                      {object.value(QStringLiteral("GPSLatitude")).toDouble(),
                       object.value(QStringLiteral("GPSLongitude")).toDouble()});
    }
    return placed;
}

// True when the photo has two nearest points in time, or its nearest time is held twice:
// there exiftool and the list-order rule may differ by design.
bool isTie(const GPSMatchPhoto &photo, const QList<GPSTrackPoint> &points, double hours)
{
    // The capture date must be readable, as the result is used below without a check.
    // compareWithExiftool writes its dates itself, so this holds there.
    const auto p = GPSCaptureDateSeconds(photo.captureDate);
    const auto times = GPSMatching::pointTimes(points, hours);
    std::optional<qint64> best;
    int holders = 0;
    for (const auto &t : times) {
        if (!t)
            continue;
        const qint64 d = std::llabs(*p - *t);
        // A nearer point starts the count again at one, and an equally near one adds to it. For
        // 10:15 with points at 10:10 and 10:20 the distance is 300 seconds both times, so two hold
        // it and the photo is a tie.
        if (!best || d < *best) {
            best = d;
            holders = 1;
        } else if (d == *best) {
            ++holders;
        }
    }
    return holders > 1;
}

struct PeerRun
{
    const char *name;
    QString gpx;
    // Seconds as the camera clock shows them, so the zone is already added. Photo times are drawn
    // from this value up to, but not including, this value plus the span.
    qint64 firstCameraTime, span;
    double hours;
    int tolerance;
    // The zone of the computer, independent of the hours. The result must not depend on it.
    QByteArray tz;
};

void compareWithExiftool(const PeerRun &run)
{
    GPSTrackProcessor reader;
    reader.setSplitTrackParameters(100, 60);
    // 0 means success. A failure leaves only this function, so the other runs still take place.
    ASSERT_EQ(reader.parseXMLFile(run.gpx), 0) << run.name;
    const auto points = GPSMatching::pointsForMatchType(reader.list(), 2, 0);
    QList<GPSMatchPhoto> photos;
    QStringList dates;
    QRandomGenerator random(11);
    for (int i = 0; i < 60; ++i) {
        const qint64 t = run.firstCameraTime + qint64(random.bounded(quint32(run.span)));
        // Formatted as UTC so that no zone shifts the camera time on its way into text.
        const QString date = QDateTime::fromSecsSinceEpoch(t, Qt::UTC)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The item number starts at 0 here because exiftoolGeotag names its files p0, p1 and so on
        // by position, and the two are joined by that number below.
        photos.append({i, date});
        dates.append(date);
    }
    // Our side runs in the same zone as exiftool, so a zone dependence would show.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", run.tz);
    tzset();
    const auto ours =
        GPSMatching::matchPhotosWithTrackPoints(photos, points, {run.hours, run.tolerance, false});
    // The old zone is put back before exiftool starts; that process is handed its zone separately.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();

    QTemporaryDir dir;
    const auto peer = exiftoolGeotag(run.gpx, dates, run.hours, run.tolerance, dir.path(), run.tz);
    ASSERT_TRUE(peer) << run.name;
    QMap<int, GPSMatchResult> byID;
    for (const GPSMatchResult &r : ours)
        byID.insert(r.itemID, r);
    int compared = 0, matched = 0;
    for (const GPSMatchPhoto &photo : photos) {
        if (isTie(photo, points, run.hours))
            continue;
        ++compared;
        const QString key = QStringLiteral("p%1").arg(photo.itemID);
        const bool peerPlaced = peer->contains(key);
        // Placed or not has to agree for each photo that is not a tie. This goes before the
        // comparison of positions, which needs a point on both sides.
        ASSERT_EQ(byID.contains(photo.itemID), peerPlaced)
            << run.name << ": " << qPrintable(photo.captureDate);
        if (!peerPlaced)
            continue;
        ++matched;
        const GPSTrackPoint &p = points[byID[photo.itemID].pointIndex];
        // The position is read through the index into the same joined list that was matched. The
        // margin of 1e-6 degrees only covers the conversion to text and back.
        EXPECT_NEAR(p.LAT->toDouble(), peer->value(key).first, 1e-6)
            << run.name << ": " << qPrintable(photo.captureDate);
        EXPECT_NEAR(p.LON->toDouble(), peer->value(key).second, 1e-6)
            << run.name << ": " << qPrintable(photo.captureDate);
    }
    // These bounds keep the comparison meaningful: of 60 photos more than 40 must be no ties, more
    // than 5 must be placed, and at least one must be refused by both sides.
    EXPECT_GT(compared, 40) << run.name;
    EXPECT_GT(matched, 5) << run.name;
    EXPECT_LT(matched, compared) << run.name;
}

TEST(GPSMatching, PlacesPhotosAsExiftoolDoes)
{
    if (!TestSupport::haveProgram(QStringLiteral("exiftool")))
        GTEST_SKIP() << "exiftool is not installed";
    QTemporaryDir dir;
    // A track across the night of Berlin's change to summer time (2009-03-29 01:00 UTC),
    // one point a minute from 23:00 to 03:00 UTC, with a gap of 40 minutes in it.
    QByteArray gpx = "<?xml version=\"1.0\"?><gpx version=\"1.0\"><trk><name>Night</name><trkseg>";
    const qint64 start = GPSCivilSeconds(2009, 3, 28, 23, 0, 0);
    // The track has a point for each minute from 0 to 240, and each has its own position, so a
    // wrong choice shows in the coordinates. Minutes 101 to 139 are left out, which makes the gap
    // from 100 to 140.
    for (int minute = 0; minute <= 240; ++minute) {
        if (minute > 100 && minute < 140)
            continue;
        // The added 0 to 6 seconds make the spacing uneven, mostly 61 seconds and 54 where the
        // count starts over. Exact midpoints between neighbours become rarer, and with them the
        // ties that are not compared.
        gpx += "<trkpt lat=\"" + QByteArray::number(50 + minute * 0.001, 'f', 6) + "\" lon=\"" +
               QByteArray::number(8 + minute * 0.0013, 'f', 6) + "\"><time>" +
               timeText(start + minute * 60 + (minute % 7)).toLatin1() + "</time></trkpt>";
    }
    gpx += "</trkseg></trk></gpx>";
    const QString night = dir.filePath(QStringLiteral("night.gpx"));
    ASSERT_TRUE(TestSupport::writeFile(night, gpx));

    const QString skytraq = TestSupport::fixture(QStringLiteral("gps/skytraq.gpx"));
    const qint64 skytraqStart = GPSCivilSeconds(2009, 9, 10, 5, 19, 37);
    // The start is given in camera time, so its offset has to match the hours: 7200 goes with +2
    // and 12600 with -3.5. Each run begins before the track, by 60 seconds up to half an hour. The
    // night runs last 5 hours against 4 hours of track, so photos also fall after its end.
    const PeerRun runs[] = {
        {"skytraq, zone +2, 300 s", skytraq, skytraqStart + 7200 - 1800, 7200, 2, 300, "UTC"},
        {"skytraq, zone -3.5, 7 s", skytraq, skytraqStart - 12600 - 60, 2400, -3.5, 7, "UTC"},
        {"summer-time night in Berlin, zone +1", night, start + 3600 - 600, 5 * 3600, 1, 90,
         "Europe/Berlin"},
        {"summer-time night in Berlin, zone +2", night, start + 7200 - 600, 5 * 3600, 2, 45,
         "Europe/Berlin"},
    };
    for (const PeerRun &run : runs)
        compareWithExiftool(run);
}

} // namespace
