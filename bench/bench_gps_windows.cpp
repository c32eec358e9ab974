// bench_gps_windows [POINTS] [PHOTOS]: the GPS logs window's file import of an NMEA log of
// POINTS (200,000) fixes written here, beside gpsbabel converting the same log to GPX; then the
// EXIF writing job on PHOTOS (1,000) photos of 4 megapixels (position, note, three keywords)
// beside one exiftool run reading an argument file that writes the same tags; each in rounds
// taken in turns, the photos copied afresh for every round.
#include "BenchSupport.h"
#include "app/edit/MetadataJobs.h"
#include "geo/gps/GPSPanelModel.h"
#include "geo/panel/GPSImport.h"
#include "platform/Task.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

// Measures two jobs against outside programs, with inputs made in one temporary folder and removed
// with it. The log writer builds checksummed sentence pairs from a running index, and main feeds
// that log to the import and to its peer. The second half draws a single JPEG, copies it under
// numbered names into one folder per side, and derives the peer's argument file from targets
// holding the same values. A side's timing counts only if the work is complete: the points read,
// or photos written, must equal the number asked for, otherwise the round is reported as failed.
QByteArray withChecksum(const QByteArray &body)
{
    // NMEA's checksum is the XOR of the bytes between the dollar sign and the asterisk, so body
    // must come without either. The result needs two digits: a sum of 10 gives "0A", not "a".
    unsigned char sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// Returns false only when the file cannot be opened; results of the writes are not looked at here.
// A short log would show up later as a wrong point count.
bool writeNmea(const QString &path, int points)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (int i = 0; i < points; ++i) {
        // The index is a count of seconds that rolls into the next day. For i = 90061, seconds is
        // 3661 and day is 2, so the time reads 010101 and the date 020509.
        const int seconds = i % 86400, day = 1 + i / 86400;
        const QByteArray time = QByteArray::number(seconds / 3600).rightJustified(2, '0') +
                                QByteArray::number(seconds / 60 % 60).rightJustified(2, '0') +
                                QByteArray::number(seconds % 60).rightJustified(2, '0');
        // Minutes climb by 0.0001 per fix and start over after 20,000 fixes, staying between
        // 30.0000 and 31.9999, so they never carry into the degrees. For i = 12345 the latitude is
        // 4731.2345 and the longitude 00831.2345, in the degrees-and-minutes form of NMEA.
        const double minutes = 30.0 + (i % 20000) * 0.0001;
        const QByteArray lat = "47" + QByteArray::number(minutes, 'f', 4).rightJustified(7, '0');
        const QByteArray lon = "008" + QByteArray::number(minutes, 'f', 4).rightJustified(7, '0');
        const QByteArray date = QByteArray::number(day).rightJustified(2, '0') + "0509";
        file.write(withChecksum("GPGGA," + time + "," + lat + ",N," + lon +
                                ",E,1,08,0.9,410.0,M,48.0,M,,"));
        // GGA carries altitude but no date; RMC supplies the date. Both have the same time and
        // position, and the pair has to come out of the import as one point, because the check
        // below expects points and not twice as many.
        file.write(withChecksum("GPRMC," + time + ",A," + lat + ",N," + lon + ",E,3.5,90.0," +
                                date + ",,"));
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is constructed, so this has to come
    // first for the run to work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Text that is not a number becomes 0 in atoi and is raised to 1, so neither job runs on an
    // empty input.
    const int points = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
    const int photos = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    QTemporaryDir dir;

    // File import: conversion and reading, as the panel's run does them.
    const QString nmea = dir.filePath("log.nmea");
    if (!writeNmea(nmea, points)) {
        std::fprintf(stderr, "cannot write the log\n");
        return 1;
    }
    std::size_t imported = 0;
    const Bench::Side ours = [&] {
        const Bench::Measure m = Bench::timed([&] {
            // The model is built inside the timed part, so its cost counts and no tracks carry
            // over from the round before.
            GPSPanelModel model;
            const QString gpx = dir.filePath("ours.gpx");
            const auto result = GPSImport::convertFileToGPXFile(nmea, "nmea", gpx, dir.path());
            model.trackProcessor().setSplitTrackParameters(100, 60);
            if (result.ok)
                model.trackProcessor().parseXMLFile(gpx);
            // Reset on each run because the variable outlives the lambda. The points are summed
            // over all tracks, so the total does not depend on how the log is split into tracks.
            imported = 0;
            for (const GPSTrack &track : model.trackProcessor().list())
                imported += std::size_t(track.TRKPT.size());
        });
        return imported == std::size_t(points)
                   ? m
                   : Bench::failed(QStringLiteral("the file import read %1 of %2 points")
                                       .arg(imported)
                                       .arg(points));
    };
    const QString gpsbabel = Task::findProgram("gpsbabel");
    const Bench::Rounds import = Bench::alternate(ours, [&] {
        return Bench::run(
            {gpsbabel, "-i", "nmea", "-f", nmea, "-o", "gpx", "-F", dir.filePath("peer.gpx")});
    });
    Bench::printFigure(QStringLiteral("gps_file_import_%1").arg(points), import, 1.25,
                       {.note = QStringLiteral("points=%1; peer: gpsbabel to GPX").arg(imported)});

    // EXIF job: one exiftool for all files against one exiftool reading an argument file.
    QImage picture(2304, 1728, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 2304, 1728);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(picture.rect(), gradient);
    // Painting must end before the image is saved, since the painter is still active on it until
    // then.
    painter.end();
    const QString original = dir.filePath("original.jpg");
    picture.save(original, "JPG", 90);
    // Fills a folder with copies of the one picture and returns their targets. Notes and
    // longitudes differ by photo: photo 250 gets longitude 8.525. Both sides call this with the
    // same indexes, so their tags match and only the paths differ.
    auto copies = [&](const QString &folder) {
        QDir().mkpath(folder);
        QList<MetadataJobs::ExifTarget> targets;
        for (int i = 0; i < photos; ++i) {
            MetadataJobs::ExifTarget t;
            t.path = folder + QStringLiteral("/p%1.jpg").arg(i);
            QFile::copy(original, t.path);
            t.note = QStringLiteral("A note for photo %1").arg(i);
            t.keywords = QStringLiteral("Town;Region;Country;");
            t.longitude = 8.5 + i * 1e-4;
            t.latitude = 47.3;
            t.elevation = 410;
            t.heading = 90;
            targets.append(t);
        }
        return targets;
    };
    const QList<MetadataJobs::ExifTarget> oursTargets = copies(dir.filePath("ours"));
    const QList<MetadataJobs::ExifTarget> peerTargets = copies(dir.filePath("peer"));
    const QString arguments = dir.filePath("arguments.txt");
    {
        // The inner scope closes the file, and so flushes it, before exiftool reads it. Written
        // once is enough, because the rounds reuse the same paths.
        QFile file(arguments);
        file.open(QIODevice::WriteOnly);
        file.write(MetadataJobs::exiftoolArgumentStream(peerTargets));
    }
    // Every round writes to fresh copies, in the page cache as the first round's were.
    const auto fresh = [&](const QList<MetadataJobs::ExifTarget> &targets) {
        for (const MetadataJobs::ExifTarget &t : targets) {
            // QFile::copy refuses to overwrite, so without the removal a round would start from
            // photos that already carry the tags.
            QFile::remove(t.path);
            QFile::copy(original, t.path);
        }
    };
    // Kept outside the rounds because the printed note takes its written and failed counts from
    // the last run.
    MetadataJobs::ExifRunResult result;
    const Bench::Rounds exif = Bench::alternate(
        [&] {
            // Restoring the photos stays outside the timed call, so the copying is not counted as
            // tag writing.
            fresh(oursTargets);
            const Bench::Measure m =
                Bench::timed([&] { result = MetadataJobs::writeEXIF(oursTargets, {}, {}); });
            return result.written.size() == photos
                       ? m
                       : Bench::failed(QStringLiteral("the EXIF job wrote %1 of %2 photos")
                                           .arg(result.written.size())
                                           .arg(photos));
        },
        [&] {
            fresh(peerTargets);
            return Bench::run({Task::findProgram("exiftool"), "-@", arguments});
        });
    Bench::printFigure(QStringLiteral("exif_job_%1_photos").arg(photos), exif, 1.15,
                       {.note = QStringLiteral("written=%1 failed=%2; peer: exiftool -@")
                                    .arg(result.written.size())
                                    .arg(result.failed.size())});
    return Bench::exitStatus();
}
