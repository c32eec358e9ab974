// bench_gps [POINTS] [PHOTOS]: reads a GPX file of POINTS (200,000) track points made by
// gpsbabel's random generator, beside gpsbabel reading the same file to unicsv; then geotags
// PHOTOS (5,000) photo times against those points, checks the results against the plain
// nearest-point scan, and prints exiftool's geotagging of the same times beside it.
#include "BenchSupport.h"
#include "geo/gps/GPSMatching.h"
#include "geo/gps/GPSTrackProcessor.h"
#include "geo/gps/GPSValues.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray sidecar(const QString &captureDate)
{
    QString date = captureDate;
    date.replace(u' ', u'T');
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
           "xmlns:x='adobe:ns:meta/'><rdf:RDF "
           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
           "rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/'><exif:DateTimeOriginal>" +
           date.toLatin1() +
           "</exif:DateTimeOriginal></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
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

    // Reading: gpxdump (both readers and its output) against gpsbabel to unicsv.
    const QString gpxdump = QCoreApplication::applicationDirPath() + QStringLiteral("/gpxdump");
    const Bench::Measure ours = Bench::median(3, [&] { return Bench::run({gpxdump, big}); });
    const Bench::Measure peer = Bench::median(3, [&] {
        return Bench::run({QStringLiteral("gpsbabel"), QStringLiteral("-t"), QStringLiteral("-i"),
                           QStringLiteral("gpx"), QStringLiteral("-f"), big, QStringLiteral("-o"),
                           QStringLiteral("unicsv"), QStringLiteral("-F"), QStringLiteral("-")});
    });
    Bench::printFigure(QStringLiteral("gpx_read_%1_points").arg(points), ours, peer, 0.3);

    // Geotagging: the photo times spread over the track's time span.
    GPSTrackProcessor reader;
    reader.setSplitTrackParameters(GPSTrackProcessor::kDefaultSplitKilometers,
                                   GPSTrackProcessor::kDefaultSplitMinutes);
    double inProcessRead = Bench::seconds([&] { reader.parseXMLFile(big); });
    const QList<GPSTrackPoint> trackPoints = GPSMatching::pointsForMatchType(reader.list(), 2, 0);
    Bench::printValue(QStringLiteral("gpx_parse_in_process_%1_points").arg(trackPoints.size()),
                      inProcessRead);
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
    QDir().mkpath(dir.filePath(QStringLiteral("in")));
    QStringList exiftool{QStringLiteral("exiftool"),
                         QStringLiteral("-q"),
                         QStringLiteral("-q"),
                         QStringLiteral("-api"),
                         QStringLiteral("GeoMaxIntSecs=0"),
                         QStringLiteral("-api"),
                         QStringLiteral("GeoMaxExtSecs=300"),
                         QStringLiteral("-geotag"),
                         big,
                         QStringLiteral("-geotime<${DateTimeOriginal}+00:00"),
                         QStringLiteral("-o"),
                         dir.filePath(QStringLiteral("out/%f.xmp"))};
    for (int i = 0; i < photoCount; ++i) {
        const qint64 t = first - 600 + qint64(random.bounded(quint32(last - first + 1200)));
        const QString date = QDateTime::fromSecsSinceEpoch(t, Qt::UTC)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        photos.append({i + 1, date});
        const QString path = dir.filePath(QStringLiteral("in/p%1.xmp").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(sidecar(date)) < 0)
            return 1;
        exiftool.append(path);
    }
    const GPSMatchSettings settings{0, 300, false};
    QList<GPSMatchResult> results;
    const double matchSeconds = Bench::seconds(
        [&] { results = GPSMatching::matchPhotosWithTrackPoints(photos, trackPoints, settings); });
    QList<GPSMatchResult> scanned;
    const double scanSeconds = Bench::seconds(
        [&] { scanned = GPSMatching::matchPhotosByScan(photos, trackPoints, settings); });
    if (results != scanned) {
        std::fputs("bench_gps: the sorted search differs from the nearest-point scan\n", stderr);
        return 1;
    }
    // The album's side as the job runs it: reading the file, then matching.
    const double oursGeotag = inProcessRead + matchSeconds;
    const Bench::Measure peerGeotag = Bench::run(exiftool);
    Bench::printFigure(QStringLiteral("geotag_%1_photos_%2_points").arg(photoCount).arg(points),
                       oursGeotag, Bench::timeOf(peerGeotag), 0.1,
                       QStringLiteral("placed=%1 scan=%2s").arg(results.size()).arg(scanSeconds));
    return Bench::exitStatus();
}
