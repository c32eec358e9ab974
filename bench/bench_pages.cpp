// Page and KMZ figures, each in rounds taken in turns with a peer on the same bytes:
//   page_lightbox_N, page_coverflow_N, page_map_N_10000pts, page_webvideo_N: the generator on a
//     ready package of N items (its pictures in size_0, size_1 and size_2, the map page with
//     tracks of 10,000 points), against cp -r of that package.
//   kmz_M: the KML of M located photos (640x480 JPEGs) and the archive, against zip -r of the
//     same KML and pictures.
// Usage: bench_pages [--count N] [--placemarks M] [--work FOLDER]   (default 200, 1000, /var/tmp)
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "app/earth/EarthKML.h"
#include "export/pages/CoverFlowPage.h"
#include "export/pages/KMZFile.h"
#include "export/pages/LightboxPage.h"
#include "export/pages/MapPage.h"
#include "export/pages/PageFolders.h"
#include "export/pages/WebVideoPage.h"
#include "platform/Task.h"
#include "store/DataListHandle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// True needs both the open and a write of the full length; a short write counts as a failure. The
// folder must already exist, as QFile creates none, and a file of the same name is replaced.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A ready package: album.plist and the three size folders.
bool makePackage(const QString &package, int count, bool clips)
{
    // mkpath also creates the package folder itself. The video folder is made for photo packages
    // too, where it stays empty.
    for (const char *folder : {"size_0", "size_1", "size_2", "video"})
        if (!QDir().mkpath(package + QLatin1Char('/') + QLatin1String(folder)))
            return false;
    // The index is the folder number: sizes[0] goes to size_0, sizes[2] to size_2. The three JPEGs
    // are encoded once and written again for each item, so setting up a large package costs little
    // encoding.
    const QByteArray sizes[] = {Bench::cameraLikeJpeg(QSize(128, 96), 85, 1),
                                Bench::cameraLikeJpeg(QSize(256, 192), 85, 2),
                                Bench::cameraLikeJpeg(QSize(640, 480), 85, 3)};
    DataListHandle list;
    // The ampersand here, and the brackets and quotes in the names and notes below, are characters
    // that markup must escape, so the generators meet them in the title and in each item.
    list.setHeadToValue(QStringLiteral("Title"), QStringLiteral("Bench & pages"));
    for (int i = 0; i < count; ++i) {
        // The same string becomes the item's File value and the picture's name in the three size
        // folders, so an entry and its pictures match. Item 0 is "photo 1 & co.jpg".
        const QString file = QStringLiteral("photo %1 & co.jpg").arg(i + 1);
        list.addItem();
        // Writes to index i, the item that addItem has just added to a list that started empty;
        // calling it before addItem would address an item that is not there yet.
        const auto set = [&](const char *key, const QString &value) {
            list.setItemToValueByIndex(QLatin1String(key), value, i);
        };
        set("File", file);
        set("Description", QStringLiteral("Note <%1> with \"quotes\"").arg(i));
        set("CaptureDate", QStringLiteral("2008-01-02 03:04:05"));
        set("Longitude", QString::number(8 + i * 0.001, 'f', 6));
        set("Latitude", QString::number(47 + i * 0.001, 'f', 6));
        set("Width", QStringLiteral("640"));
        set("Height", QStringLiteral("480"));
        // Just the entry names a clip. No movie is written to the video folder, so both packages
        // hold the same picture bytes.
        if (clips) {
            set("DataType", QStringLiteral("Video"));
            set("VideoFile", QStringLiteral("clip %1.m4v").arg(i + 1));
        }
        for (int s = 0; s < 3; ++s)
            if (!writeBytes(package + QStringLiteral("/size_%1/").arg(s) + file, sizes[s]))
                return false;
    }
    // Saved last, once the pictures are in place; a failed save makes the whole package count as
    // failed.
    return list.saveToFile(package + QStringLiteral("/album.plist"));
}

// Spreads the points evenly over ten tracks. The division is a whole one, so 10,000 gives 1,000
// per track and 10,005 would still give 10,000 in all.
QString tracksGPX(int points)
{
    QString gpx =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.0\">\n");
    for (int track = 0; track < 10; ++track) {
        gpx += QStringLiteral("<trk><name>Track %1</name><trkseg>\n").arg(track);
        // Both coordinates grow by 0.00001 per point and tracks start 0.01 of longitude apart:
        // track 0 runs from 8.000000 to 8.009990 and track 1 starts at 8.010000, so no two tracks
        // overlap.
        for (int i = 0; i < points / 10; ++i)
            gpx += QStringLiteral("<trkpt lat=\"%1\" lon=\"%2\"><ele>400.0</ele></trkpt>\n")
                       .arg(47 + i * 1e-5, 0, 'f', 6)
                       .arg(8 + track * 0.01 + i * 1e-5, 0, 'f', 6);
        gpx += QStringLiteral("</trkseg></trk>\n");
    }
    return gpx + QStringLiteral("</gpx>\n");
}

// A run of the generator on a fresh copy of the template (the copy not counted).
Bench::Side onCopy(const QString &work, const QString &templateFolder,
                   const std::function<bool(const QString &)> &generate)
{
    // Captured by value, because the returned closure runs after this function has ended and its
    // reference parameters may be gone. What the generator itself captured by reference must still
    // outlive the rounds.
    return [=] {
        const QString copy = work + QStringLiteral("/run");
        // The folder has to be gone first: cp -r into an existing folder would put the template
        // inside it, one level too deep for the generator.
        QDir(copy).removeRecursively();
        const Bench::Measure copied =
            Bench::run({QStringLiteral("cp"), QStringLiteral("-r"), templateFolder, copy});
        // A failed copy becomes the result of the round, so the generator does not run on a
        // partial package.
        if (!copied.ok())
            return copied;
        // The clock covers the generator alone; the copy above and the removal below stay outside
        // it. A false return turns the round into a failure with this message.
        const Bench::Measure m = Bench::timedIf(
            [&] { return generate(copy); }, QStringLiteral("the generator failed on %1").arg(copy));
        QDir(copy).removeRecursively();
        return m;
    };
}

// cp -r of the template, the copy removed once timed.
Bench::Side copyOf(const QString &work, const QString &templateFolder)
{
    return [=] {
        const QString copy = work + QStringLiteral("/peer");
        // As in onCopy, a leftover folder would make cp nest the package inside it instead of
        // recreating it.
        QDir(copy).removeRecursively();
        const Bench::Measure m =
            Bench::run({QStringLiteral("cp"), QStringLiteral("-r"), templateFolder, copy});
        QDir(copy).removeRecursively();
        return m;
    };
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int count = 200;
    int placemarks = 1000;
    QString base = QStringLiteral("/var/tmp");
    const QStringList args = app.arguments();
    // Options are read in pairs. A last option without a value is ignored, an unknown one is
    // skipped together with its value, and a count that is not a number becomes 0.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--count"))
            count = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--placemarks"))
            placemarks = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--work"))
            base = args[i + 1];
    }
    // Qt replaces the X's with random characters, so runs side by side do not collide, and deletes
    // the folder with its contents when main returns.
    QTemporaryDir work(base + QStringLiteral("/bench_pages-XXXXXX"));
    const QString photos = work.path() + QStringLiteral("/photos");
    const QString clips = work.path() + QStringLiteral("/clips");
    if (!makePackage(photos, count, false) || !makePackage(clips, count, true)) {
        Bench::fail(QStringLiteral("cannot write the packages in %1").arg(work.path()));
        return Bench::exitStatus();
    }
    // Shared by the lightbox, cover flow and web video pages; the map page works on a changed
    // copy. It and the error string are captured by reference, so both must live until the last
    // figure has been taken.
    AlbumExportArguments a;
    a.lStandardWidth = 640;
    a.lStandardHeight = 480;
    a.bShowMapLinker = true;
    a.lThumbnailTextMode = 3;
    a.bShowAlbumTitle = a.bShowAlbumDescription = true;
    QString error;
    const QString peerNote = QStringLiteral("peer: cp -r of the package");
    Bench::printFigure(
        QStringLiteral("page_lightbox_%1").arg(count),
        Bench::alternate(
            onCopy(work.path(), photos,
                   [&](const QString &p) { return LightboxPage::generateLightbox(p, a, &error); }),
            copyOf(work.path(), photos)),
        1.3, {.note = peerNote});
    Bench::printFigure(QStringLiteral("page_coverflow_%1").arg(count),
                       Bench::alternate(onCopy(work.path(), photos,
                                               [&](const QString &p) {
                                                   return CoverFlowPage::generateCoverflow(p, a,
                                                                                           &error);
                                               }),
                                        copyOf(work.path(), photos)),
                       1.3, {.note = peerNote});
    // Built once outside the rounds, so composing the text is not timed, while writing it into the
    // package is.
    const QString gpx = tracksGPX(10000);
    AlbumExportArguments map = a;
    map.bShowTracks = map.bShowOverview = map.bMapFitBounds = true;
    map.strAPIVersion = QStringLiteral("3");
    map.lTracksColor = 0x7fffff;
    map.dTracksWidth = 2;
    map.dTracksOpacity = 0.8;
    Bench::printFigure(
        QStringLiteral("page_map_%1_10000pts").arg(count),
        Bench::alternate(onCopy(work.path(), photos,
                                [&](const QString &p) {
                                    // The tracks go into the copy made for this run, so the photos
                                    // package that the peer copies stays unchanged. If they cannot
                                    // be written, the page is not generated and the round fails.
                                    return PageFolders::writeText(p + QStringLiteral("/tracks.xml"),
                                                                  gpx, &error) &&
                                           MapPage::generateGMap(p, map, true, &error);
                                }),
                         copyOf(work.path(), photos)),
        1.3, {.note = peerNote});
    Bench::printFigure(
        QStringLiteral("page_webvideo_%1").arg(count),
        Bench::alternate(
            onCopy(work.path(), clips,
                   [&](const QString &p) { return WebVideoPage::generateWebVideo(p, a, &error); }),
            copyOf(work.path(), clips)),
        1.3, {.note = peerNote});

    // KMZ: the pictures as the package holds them in size_2, 640 x 480.
    const QString kmzPackage = work.path() + QStringLiteral("/kmz");
    QDir().mkpath(kmzPackage + QStringLiteral("/size_2"));
    EarthKML::Input input;
    input.title = QStringLiteral("Bench");
    input.pictureFolder = QStringLiteral("files");
    input.trackColor = EarthKML::trackColor(1, 1, 0, 1);
    for (int i = 0; i < placemarks; ++i) {
        // Padded to four digits, so i = 0 gives IMG_0001.JPG; from 10,000 photos on the names
        // simply grow longer.
        const QString file = QStringLiteral("IMG_%1.JPG").arg(i + 1, 4, 10, QLatin1Char('0'));
        // Here the seed changes with i, so a picture is encoded for each placemark, unlike the
        // packages above, which repeat the same three.
        writeBytes(kmzPackage + QStringLiteral("/size_2/") + file,
                   Bench::cameraLikeJpeg(QSize(640, 480), 85, i));
        // Photos are numbered from 1, and File must be the name just written to size_2. For i =
        // 250 the place is longitude 8.250000, latitude 47.250000.
        input.photos.append(
            {i + 1,
             {{QStringLiteral("File"), file},
              {QStringLiteral("Longitude"), QString::number(8 + i * 1e-3, 'f', 6)},
              {QStringLiteral("Latitude"), QString::number(47 + i * 1e-3, 'f', 6)},
              {QStringLiteral("CaptureDate"), QStringLiteral("2008-01-02 03:04:05")},
              {QStringLiteral("Description"), QStringLiteral("Note & more")},
              {QStringLiteral("Width"), QStringLiteral("640")},
              {QStringLiteral("Height"), QStringLiteral("480")}}});
    }
    // Loaded once, ahead of the timing, because both sides build their document from them. If they
    // are missing the run ends here, with the page figures already printed.
    EarthKML::Fragments fragments;
    if (!fragments.load()) {
        Bench::fail(QStringLiteral("KML fragments missing"));
        return Bench::exitStatus();
    }
    // The peer zips the same KML and pictures, laid out as the archive holds them.
    const QString peerFolder = work.path() + QStringLiteral("/kmzpeer");
    Bench::run({QStringLiteral("cp"), QStringLiteral("-r"), kmzPackage, peerFolder});
    // Renamed to the value of input.pictureFolder, so the pictures lie in the peer's archive under
    // the folder name given to the KML.
    QDir().rename(peerFolder + QStringLiteral("/size_2"), peerFolder + QStringLiteral("/files"));
    // The peer's KML is written once and not timed, whereas our side builds its document inside
    // each timed run.
    PageFolders::writeText(peerFolder + QStringLiteral("/doc.kml"),
                           EarthKML::document(fragments, input), &error);
    const Bench::Side zip = [&] {
        // zip -r updates an archive that already exists, so without this later rounds would
        // measure an update rather than a new archive.
        QFile::remove(peerFolder + QStringLiteral("/peer.kmz"));
        Task zip(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("peer.kmz"),
                                         QStringLiteral("doc.kml"), QStringLiteral("files")});
        // With relative names and this working directory, the entries are doc.kml and files/...,
        // without the path of the work folder.
        zip.setWorkingDirectory(peerFolder);
        return Bench::timedIf([&] { return zip.run().ok(); }, QStringLiteral("zip failed"));
    };
    Bench::printFigure(QStringLiteral("kmz_%1").arg(placemarks),
                       Bench::alternate(onCopy(work.path(), kmzPackage,
                                               [&](const QString &p) {
                                                   return KMZFile::generateKMZ(
                                                       p, EarthKML::document(fragments, input),
                                                       &error);
                                               }),
                                        zip),
                       1.1, {.note = QStringLiteral("peer: zip -r of the same KML and pictures")});
    return Bench::exitStatus();
}
