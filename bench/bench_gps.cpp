// bench_gps [POINTS] [PHOTOS]: reads a GPX file of POINTS (200,000) track points made by
// gpsbabel's random generator with gpxdump (its track and waypoint readers side by side), beside
// gpsbabel reading the same file's tracks and waypoints to unicsv, the two at once; then
// geotags PHOTOS (5,000) photo times against those points (the file read, then the match),
// checks the results against the plain nearest-point scan, and sets beside it exiftool's own
// geotagging code (Image::ExifTool, its Geotag and Geotime) reading the same file and placing
// the same times, in memory as ours: neither side writes a file, and both must place the same
// photos at the same points.
#include "BenchSupport.h"
#include "geo/gps/GPSMatching.h"
#include "geo/gps/GPSTrackProcessor.h"
#include "geo/gps/GPSValues.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointF>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Requests "GPX TIMES RESULTS": the track loaded and every time of the file TIMES (one a line,
// "YYYY:mm:dd HH:MM:SS", UTC) placed as exiftool's -geotag does; the seconds that took and the
// photos placed, then each placed photo's line number, latitude and longitude in RESULTS.
const char *const kExiftoolGeotag = R"PL(
use strict;
use warnings;
use Image::ExifTool;
use Time::HiRes qw(time);
$| = 1;
sub degrees {
    my ($dms, $ref) = @_;
    my ($d, $m, $s) = split ' ', $dms;
    my $value = $d + ($m // 0) / 60 + ($s // 0) / 3600;
    return $ref =~ /^[SW]/ ? -$value : $value;
}
while (my $request = <STDIN>) {
    chomp $request;
    my ($gpx, $timesFile, $resultsFile) = split ' ', $request;
    open my $in, '<', $timesFile or do { print "error $timesFile\n"; next };
    my @times = map { chomp; $_ } <$in>;
    close $in;
    my @placed;
    my $start = time;
    my $et = Image::ExifTool->new;
    $et->Options(GeoMaxIntSecs => 0, GeoMaxExtSecs => 300);
    my ($count, $error) = $et->SetNewValue('Geotag', $gpx);
    if ($error) { print "error $error\n"; next }
    for my $i (0 .. $#times) {
        my ($set, $why) = $et->SetNewValue('Geotime', "$times[$i]+00:00");
        my $lat = $et->GetNewValue('GPSLatitude');
        next unless defined $lat;
        push @placed, [$i, $lat, $et->GetNewValue('GPSLatitudeRef'),
                       $et->GetNewValue('GPSLongitude'), $et->GetNewValue('GPSLongitudeRef')];
    }
    my $took = time - $start;
    open my $out, '>', $resultsFile or do { print "error $resultsFile\n"; next };
    printf $out "%d %.7f %.7f\n", $_->[0], degrees($_->[1], $_->[2]), degrees($_->[3], $_->[4])
        for @placed;
    close $out;
    print "$took ", scalar(@placed), "\n";
}
)PL";

qsizetype linesOf(const QString &path)
{
    QFile file(path);
    qsizetype lines = 0;
    if (file.open(QIODevice::ReadOnly))
        while (!file.atEnd())
            lines += file.readLine().endsWith('\n') ? 1 : 0;
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int points = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
    const int photoCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5000;
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.gpx"));
    const Bench::Measure made =
        Bench::run({QStringLiteral("gpsbabel"), QStringLiteral("-t"), QStringLiteral("-i"),
                    QStringLiteral("random,points=%1,seed=1").arg(points), QStringLiteral("-f"),
                    QStringLiteral("x"), QStringLiteral("-o"), QStringLiteral("gpx"),
                    QStringLiteral("-F"), big});
    if (made.status != 0) {
        std::fputs("bench_gps: gpsbabel could not make the GPX file\n", stderr);
        return 1;
    }

    // Reading: gpxdump (both readers and its output) against gpsbabel to unicsv, its tracks
    // and waypoints read at once as ours reads them.
    const QString gpxdump = QCoreApplication::applicationDirPath() + QStringLiteral("/gpxdump");
    const QString dumped = dir.filePath(QStringLiteral("ours.txt"));
    const QString tracksCsv = dir.filePath(QStringLiteral("tracks.csv"));
    const QString waypointsCsv = dir.filePath(QStringLiteral("waypoints.csv"));
    const auto gpsbabel = [&](const char *kind, const QString &out) {
        return QStringList{QStringLiteral("gpsbabel"), QLatin1String(kind),
                           QStringLiteral("-i"),       QStringLiteral("gpx"),
                           QStringLiteral("-f"),       big,
                           QStringLiteral("-o"),       QStringLiteral("unicsv"),
                           QStringLiteral("-F"),       out};
    };
    Bench::Rounds read = Bench::alternate(
        [&] {
            return Bench::run({gpxdump, big}, dumped);
        },
        [&] {
            return Bench::runAll(
                QList<QStringList>{gpsbabel("-t", tracksCsv), gpsbabel("-w", waypointsCsv)}, 2);
        });
    // unicsv starts with a line of column names; a file without waypoints gets none.
    const qsizetype peerLines =
        linesOf(tracksCsv) - 1 + std::max<qsizetype>(0, linesOf(waypointsCsv) - 1);
    read.check(linesOf(dumped) == points && peerLines == points,
               QStringLiteral("%1 points read, gpsbabel %2, of %3")
                   .arg(linesOf(dumped))
                   .arg(peerLines)
                   .arg(points));
    Bench::printFigure(
        QStringLiteral("gpx_read_%1_points").arg(points), read, 0.3,
        {.note = QStringLiteral("peer: gpsbabel -t and -w to unicsv"), .threads = 2});

    // Geotagging: the photo times spread over the track's time span. The points' times to the
    // second, as ours reads them, so that both sides take the same nearest point (exiftool
    // counts fractions).
    const QString track = dir.filePath(QStringLiteral("track.gpx"));
    {
        QFile in(big), out(track);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
            out.write(QString::fromUtf8(in.readAll())
                          .replace(QRegularExpression(QStringLiteral("(:\\d\\d)\\.\\d+Z<")),
                                   QStringLiteral("\\1Z<"))
                          .toUtf8()) < 0)
            return 1;
    }
    GPSTrackProcessor reader;
    reader.setSplitTrackParameters(GPSTrackProcessor::kDefaultSplitKilometers,
                                   GPSTrackProcessor::kDefaultSplitMinutes);
    Bench::printValue(QStringLiteral("gpx_parse_in_process_%1_points").arg(points),
                      Bench::repeat([&] {
                          GPSTrackProcessor parser;
                          parser.setSplitTrackParameters(GPSTrackProcessor::kDefaultSplitKilometers,
                                                         GPSTrackProcessor::kDefaultSplitMinutes);
                          return Bench::timedIf([&] { return parser.parseXMLFile(big) == 0; },
                                                QStringLiteral("the GPX file did not parse"));
                      }));
    reader.parseXMLFile(track);
    const QList<GPSTrackPoint> trackPoints = GPSMatching::pointsForMatchType(reader.list(), 2, 0);
    const auto times = GPSMatching::pointTimes(trackPoints, 0);
    qint64 first = 0, last = 0;
    bool any = false;
    for (const auto &t : times)
        if (t) {
            first = any ? std::min(first, *t) : *t;
            last = any ? std::max(last, *t) : *t;
            any = true;
        }
    QRandomGenerator random(5);
    QList<GPSMatchPhoto> photos;
    std::vector<qint64> photoSeconds;
    QByteArray exiftoolTimes;
    for (int i = 0; i < photoCount; ++i) {
        const qint64 t = first - 600 + qint64(random.bounded(quint32(last - first + 1200)));
        const QDateTime time = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
        photos.append({i + 1, time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        photoSeconds.push_back(t);
        exiftoolTimes += time.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toLatin1() + '\n';
    }
    const QString timesFile = dir.filePath(QStringLiteral("times.txt"));
    const QString placedFile = dir.filePath(QStringLiteral("placed.txt"));
    {
        QFile file(timesFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(exiftoolTimes) < 0)
            return 1;
    }
    const GPSMatchSettings settings{0, 300, false};
    QList<GPSMatchResult> results;
    // The album's side as the job runs it: reading the file, then matching.
    const Bench::Side ours = [&] {
        return Bench::timedIf(
            [&] {
                GPSTrackProcessor parsed;
                parsed.setSplitTrackParameters(GPSTrackProcessor::kDefaultSplitKilometers,
                                               GPSTrackProcessor::kDefaultSplitMinutes);
                if (parsed.parseXMLFile(track) != 0)
                    return false;
                results = GPSMatching::matchPhotosWithTrackPoints(
                    photos, GPSMatching::pointsForMatchType(parsed.list(), 2, 0), settings);
                return true;
            },
            QStringLiteral("the GPX file did not parse"));
    };
    Bench::PeerProcess exiftool(QStringLiteral("perl"),
                                {QStringLiteral("-e"), QString::fromLatin1(kExiftoolGeotag)});
    const QString request = track + QLatin1Char(' ') + timesFile + QLatin1Char(' ') + placedFile;
    Bench::Rounds geotag = Bench::alternate(ours, [&] { return exiftool.ask(request); });

    QList<GPSMatchResult> scanned;
    const double scanSeconds = Bench::seconds(
        [&] { scanned = GPSMatching::matchPhotosByScan(photos, trackPoints, settings); });
    geotag.check(results == scanned,
                 QStringLiteral("the sorted search differs from the nearest-point scan"));
    // Where exiftool placed each photo, against where ours did.
    QHash<int, QPointF> placed;
    {
        QFile file(placedFile);
        if (file.open(QIODevice::ReadOnly))
            while (!file.atEnd()) {
                const QList<QByteArray> parts = file.readLine().simplified().split(' ');
                if (parts.size() == 3)
                    placed.insert(parts[0].toInt() + 1,
                                  QPointF(parts[2].toDouble(), parts[1].toDouble()));
            }
    }
    // A photo exactly between two points may go to either: ours takes the earlier, exiftool
    // the later; any other difference is a fault.
    const auto pointAt = [&](qsizetype k) {
        const GPSTrackPoint &p = trackPoints.at(k);
        return QPointF(p.LON.value_or(QString()).toDouble(), p.LAT.value_or(QString()).toDouble());
    };
    const auto same = [](QPointF a, QPointF b) {
        return std::abs(a.x() - b.x()) <= 1e-5 && std::abs(a.y() - b.y()) <= 1e-5;
    };
    int apart = 0, ties = 0;
    for (const GPSMatchResult &result : results) {
        const QPointF theirs = placed.value(result.itemID, QPointF(1000, 1000));
        const qsizetype k = result.pointIndex;
        if (same(theirs, pointAt(k)))
            continue;
        const qint64 photo = photoSeconds.at(result.itemID - 1);
        bool tie = false;
        for (qsizetype j = std::max<qsizetype>(0, k - 2); j < std::min(trackPoints.size(), k + 3);
             ++j)
            tie = tie || (j != k && same(theirs, pointAt(j)) && times[j] && times[k] &&
                          std::abs(photo - *times[j]) == std::abs(photo - *times[k]));
        ++(tie ? ties : apart);
    }
    geotag.check(placed.size() == results.size() && apart == 0,
                 QStringLiteral("exiftool placed %1 photos, ours %2, %3 of them elsewhere")
                     .arg(placed.size())
                     .arg(results.size())
                     .arg(apart));
    Bench::printFigure(QStringLiteral("geotag_%1_photos_%2_points").arg(photoCount).arg(points),
                       geotag, 0.1,
                       {.note = QStringLiteral("placed=%1 ties=%2 scan=%3s; peer: exiftool's "
                                               "geotagging in memory, no file written")
                                    .arg(results.size())
                                    .arg(ties)
                                    .arg(scanSeconds)});
    return Bench::exitStatus();
}
