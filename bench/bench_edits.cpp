// Photo edits, each in rounds taken in turns with its peer:
//   rotate_one_24mp: one quarter turn of a 24-megapixel photo in place beside jpegtran's
//     lossless turn of the same file (the pictures both make checked equal);
//   adjust_24mp_vs_vips, _vs_convert: the colour tables applied by IPAdjustImage beside vips
//     maplut and ImageMagick's convert -clut with the same tables, each on two threads as ours
//     (which decodes on one and encodes on the other): vips on one worker and its writer;
//   rotate_command_50x24mp: the rotate command on 50 such items of an album (turns, previews
//     remade, keys, save) beside jpegtran turning each file and vipsthumbnail making its two
//     previews from the turned one;
//   rebuild_previews_1000: the preview rebuild of an album of 3000 x 2000 photos beside
//     vipsthumbnail making both sizes and djpeg decoding at 1/8.
// The peers of the jobs run as many at once as the job's threads, each on one thread.
// Usage: bench_edits [REBUILD_PHOTOS]   (default 1000)
#include "BenchHome.h"
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/edit/MaintenanceJobs.h"
#include "app/edit/PhotoEdits.h"
#include "platform/ImageCodec.h"
#include "store/DataListHandle.h"
#include "store/ImageFileOperations.h"
#include "store/PhotoRotation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThread>

namespace {

// True only when the file opened and took the full length of bytes. WriteOnly empties a file that
// is already there, so a second write to the same path replaces the first.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An album package whose count items each hold a copy of photo.
bool makeAlbum(const QString &package, int count, const QByteArray &photo, QSize size)
{
    // mkpath also makes the missing parents, so the package folder itself comes into being here.
    // The preview and thumbnail folders stay empty: the jobs timed later are what fills them.
    for (const char *folder : {"size_full", "size_preview", "size_thumbnail"})
        QDir().mkpath(package + QStringLiteral("/studio.data/") + QLatin1String(folder));
    DataListHandle list;
    list.setHeadToValue(QStringLiteral("Format"),
                        QStringLiteral("com.velnortech.orvo.studio.datalist"));
    for (int i = 0; i < count; ++i) {
        // Four digits, padded with zeros: i = 7 gives IMG_0007.JPG. photoName must build the same
        // names, because the peers' command lines take their input paths from it.
        const QString file = QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        if (!write(package + QStringLiteral("/studio.data/size_full/") + file, photo))
            return false;
        // The list starts empty and grows by one item a turn, so the item just added is the one at
        // index i.
        list.addItem();
        list.setItemToValueByIndex(QStringLiteral("File"), file, i);
        // The sides are stored as text and must be those of the photo's own pixels; rotateCommand
        // later compares the Width text before and after a turn.
        list.setItemToValueByIndex(QStringLiteral("Width"), QString::number(size.width()), i);
        list.setItemToValueByIndex(QStringLiteral("Height"), QString::number(size.height()), i);
    }
    return list.saveToFile(package + QStringLiteral("/studio.data/studio.plist"));
}

// A job of the album, from its start to its end handler.
Bench::Measure albumJob(OVSDocument &document, const std::function<bool(OVSDocument &)> &start)
{
    // Starting and waiting are both inside the timed function. A start that returns false ends the
    // measure with the message below instead of a time.
    return Bench::timedIf(
        [&] {
            if (!start(document))
                return false;
            // start returns once the job is under way, so without this wait only the launch would
            // be timed. Waiting until the document is no longer busy takes in the work and its end
            // handler.
            Bench::waitUntil([&] { return !document.isBusyNow(); });
            return true;
        },
        QStringLiteral("the job did not start"));
}

bool closeAlbum(OVSDocument *document)
{
    // Stays false unless the callback has reported by the time this function returns; the event
    // loop gets one pass for anything posted by the close. Neither caller looks at the result.
    bool closed = false;
    document->canCloseDocument([&](bool result) { closed = result; });
    QCoreApplication::processEvents();
    return closed;
}

QString photoName(int i)
{
    return QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
}

// Needs a photo whose two sides differ, with size its true pixel size: a round is judged by the
// change of the stored width. The album is built, opened, turned in place round after round, then
// closed and deleted.
void rotateCommand(OVSDocumentController &controller, const QString &dir, const QByteArray &photo,
                   const QSize size, int threads)
{
    const int items = 50;
    const QString package = dir + QStringLiteral("/Rotate.album");
    if (!makeAlbum(package, items, photo, size)) {
        Bench::fail(QStringLiteral("could not make the album"));
        return;
    }
    OVSDocument *document = controller.openDocumentWithContentsOfFile(package, false);
    if (!document) {
        Bench::fail(QStringLiteral("the album did not open"));
        return;
    }
    // The IDs asked for run from 1 to 50, while the file names count from 0.
    QList<int> ids;
    for (int id = 1; id <= items; ++id)
        ids.append(id);
    // Every round turns the photos a quarter more: their width is the height before.
    const auto width = [&] {
        // Reads the stored width of the item with ID 50, the last one. With a 6000 x 4000 photo it
        // goes from 6000 to 4000 in the first round and back to 6000 in the second; a square photo
        // would look unturned.
        return document->dataListHandle()->getItemByID(QStringLiteral("Width"), items);
    };
    const QString photos = package + QStringLiteral("/studio.data/size_full/");
    const QString out = dir + QStringLiteral("/turned");
    QList<Bench::Job> jobs;
    for (int i = 0; i < items; ++i) {
        const QString turned = out + QLatin1Char('/') + photoName(i);
        // The three commands of a job depend on their order, since both vipsthumbnail calls read
        // the file jpegtran has just written. In the output name %s stands for the input's name
        // without its extension, so IMG_0000.JPG gives IMG_0000_256.jpg, placed beside the turned
        // file and deleted with that folder.
        jobs.append({{QStringLiteral("jpegtran"), QStringLiteral("-rotate"), QStringLiteral("90"),
                      QStringLiteral("-outfile"), turned, photos + photoName(i)},
                     {QStringLiteral("vipsthumbnail"), turned, QStringLiteral("-s"),
                      QStringLiteral("256"), QStringLiteral("-o"), QStringLiteral("%s_256.jpg")},
                     {QStringLiteral("vipsthumbnail"), turned, QStringLiteral("-s"),
                      QStringLiteral("128"), QStringLiteral("-o"), QStringLiteral("%s_128.jpg")}});
    }
    const Bench::Rounds rounds = Bench::alternate(
        [&] {
            const QString before = width();
            const Bench::Measure m = albumJob(
                *document, [&](OVSDocument &d) { return PhotoEdits::rotateItems(d, ids, 270.0); });
            // The width is compared only after a job that went well, so a failure of the job
            // itself keeps its own message.
            if (m.ok() && width() == before)
                return Bench::failed(QStringLiteral("the rotate command did not turn every item"));
            return m;
        },
        [&] {
            // Over the pictures of the round before, as ours writes over its own.
            QDir().mkpath(out);
            return Bench::runAll(jobs, threads);
        });
    Bench::printFigure(
        QStringLiteral("rotate_command_50x24mp"), rounds, 0.5,
        {.note = QStringLiteral("peer: jpegtran -rotate 90, then vipsthumbnail 256 and 128"),
         .threads = threads});
    // Close first, then delete: the open document still refers to the package folder, and the
    // controller goes on to serve the next job.
    closeAlbum(document);
    QDir(package).removeRecursively();
    QDir(out).removeRecursively();
}

void rebuildPreviews(OVSDocumentController &controller, const QString &dir, int photos, int threads)
{
    const QSize size(3000, 2000);
    const QByteArray photo = Bench::cameraLikeJpeg(size, 85);
    const QString package = dir + QStringLiteral("/Rebuild.album");
    // An empty array means the photo could not be generated. Testing it first avoids filling an
    // album with empty files.
    if (photo.isEmpty() || !makeAlbum(package, photos, photo, size)) {
        Bench::fail(QStringLiteral("could not make the album"));
        return;
    }
    OVSDocument *document = controller.openDocumentWithContentsOfFile(package, false);
    if (!document) {
        Bench::fail(QStringLiteral("the album did not open"));
        return;
    }
    const QString folder = package + QStringLiteral("/studio.data/size_full/");
    const QString out = dir + QStringLiteral("/peer");
    QStringList files;
    QList<QStringList> decodes;
    for (int i = 0; i < photos; ++i) {
        files.append(folder + photoName(i));
        // At 1/8 scale a 3000 x 2000 photo decodes to 375 x 250. This peer decodes one file per
        // process and writes plain PPM, so no JPEG encoding is part of its time.
        decodes.append({QStringLiteral("djpeg"), QStringLiteral("-scale"), QStringLiteral("1/8"),
                        QStringLiteral("-outfile"), out + QLatin1Char('/') + photoName(i) + ".ppm",
                        folder + photoName(i)});
    }
    QList<QStringList> thumbnails;
    // With 1000 photos and 8 threads the second argument is 1000 / 32 + 1 = 32. The added 1 keeps
    // it above zero for small albums, where for instance 5 / 32 is 0. Every group appears in two
    // commands, one for each side length.
    for (const QStringList &group : Bench::groups(files, photos / (threads * 4) + 1))
        for (const char *side : {"256", "128"})
            thumbnails.append(QStringList{QStringLiteral("vipsthumbnail"), QStringLiteral("-s"),
                                          QLatin1String(side), QStringLiteral("-o"),
                                          out + QStringLiteral("/%s_") + QLatin1String(side) +
                                              QStringLiteral(".jpg")} +
                              group);
    // Over the pictures of the round before, as the rebuild writes over the album's own.
    QDir().mkpath(out);
    const auto peer = [&](const QList<QStringList> &commands) {
        // commands is captured by value because the parameter ends when peer returns, while the
        // function returned here runs later, once per round. threads can stay a reference, as it
        // outlives the rounds.
        return [&, commands] { return Bench::runAll(commands, threads); };
    };
    // The order of the peers matters: thumbnails is the one the first figure is printed against,
    // and decodes is the one picked below with .peer = 1. Both figures share the same rebuild
    // times.
    const Bench::Rounds rounds =
        Bench::alternate([&] { return albumJob(*document, &MaintenanceJobs::reloadAllFiles); },
                         {peer(thumbnails), peer(decodes)});
    const QString name = QStringLiteral("rebuild_previews_%1").arg(photos);
    Bench::printFigure(
        name + QStringLiteral("_vs_vipsthumbnail"), rounds, 0.5,
        {.note = QStringLiteral("peer: vipsthumbnail 256 and 128"), .threads = threads});
    Bench::printFigure(
        name + QStringLiteral("_vs_djpeg"), rounds, 1.3,
        {.note = QStringLiteral("peer: djpeg -scale 1/8"), .threads = threads, .peer = 1});
    closeAlbum(document);
    QDir(package).removeRecursively();
    QDir(out).removeRecursively();
}

QImage pixelsOf(const QString &path)
{
    // Reads the pixels as they are stored. Applying an orientation tag here could turn one of the
    // two compared pictures and not the other, and hide or fake a difference.
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.read();
}

} // namespace

int main(int argc, char *argv[])
{
    // Declared first and so destroyed last, after the controller and the application, taking the
    // photos and albums made below with it.
    QTemporaryDir dir;
    Bench::useScratchHome(dir.path());
    QApplication app(argc, argv);
    Bench::keepSettingsIn(dir.path());
    // atoi gives 0 for text that is no number, and the lower bound makes that 1: "abc" or "-5"
    // rebuilds one photo, no argument 1000.
    const int rebuildPhotos = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    // Must be at least 1, as rebuildPreviews divides by threads * 4.
    const int threads = std::max(1, QThread::idealThreadCount());
    // The peers' programs on one thread each, as ours turns or makes each picture on one.
    qputenv("VIPS_CONCURRENCY", "1");
    // 6000 and 4000 are both multiples of 16 (375 and 250 times), so the JPEG has no partial
    // blocks at its edges. jpegtran's -perfect, used below, refuses a turn that would leave such
    // blocks over.
    const QByteArray photo = Bench::cameraLikeJpeg(QSize(6000, 4000), 85);
    const QString source = dir.path() + QStringLiteral("/source.jpg");
    const QString work = dir.path() + QStringLiteral("/work.jpg");
    if (photo.isEmpty() || !write(source, photo)) {
        Bench::fail(QStringLiteral("could not make the photo"));
        return Bench::exitStatus();
    }

    const QString turned = dir.path() + QStringLiteral("/peer.jpg");
    Bench::Rounds turn = Bench::alternate(
        [&] {
            // The turn is made in place, so the file is put back before each round, outside the
            // timing. Without this the second round would turn a turned picture and the comparison
            // with the peer would fail.
            write(work, photo);
            return Bench::timedIf(
                [&] {
                    // 270 here goes with jpegtran's clockwise 90: the pixel check after the rounds
                    // holds the two results equal, so this angle counts counterclockwise. Any
                    // outcome but Lossless fails the round.
                    return PhotoRotation::rotatePhotoFile(work, 270.0) ==
                           PhotoRotation::Outcome::Lossless;
                },
                QStringLiteral("the turn was not lossless"));
        },
        [&] {
            return Bench::run({QStringLiteral("jpegtran"), QStringLiteral("-rotate"),
                               QStringLiteral("90"), QStringLiteral("-perfect"),
                               QStringLiteral("-copy"), QStringLiteral("all"),
                               QStringLiteral("-outfile"), turned, source});
        });
    // Compares the files left by the last round of each side, which is enough because every round
    // starts from the same photo.
    turn.check(pixelsOf(work) == pixelsOf(turned), QStringLiteral("the turned pictures differ"));
    Bench::printFigure(QStringLiteral("rotate_one_24mp"), turn, 1.1,
                       {.note = QStringLiteral("peer: jpegtran -rotate 90 -perfect")});

    uint8_t red[256], green[256], blue[256];
    QImage lut(256, 1, QImage::Format_RGB32);
    for (int i = 0; i < 256; ++i) {
        // Each table bends differently, so a swap of channels would show. Red adds 20 and stays at
        // 255 from 235 on; green turns 100 into 90 and 255 into 229; blue lifts 0 to 51 and leaves
        // 255 as it is.
        red[i] = uint8_t(std::min(255, i + 20));
        green[i] = uint8_t(i * 9 / 10);
        blue[i] = uint8_t(255 - (255 - i) * 8 / 10);
        lut.setPixel(i, 0, qRgb(red[i], green[i], blue[i]));
    }
    const QString lutPath = dir.path() + QStringLiteral("/lut.png");
    // Pixel x of this 256 x 1 picture holds the three outputs for input x, the form both peers
    // take a table in. PNG is lossless, so they get the very numbers passed to IPAdjustImage.
    lut.save(lutPath);
    const QString adjusted = dir.path() + QStringLiteral("/adjusted.jpg");
    const QString vipsOut = dir.path() + QStringLiteral("/vips.jpg");
    const QString clutOut = dir.path() + QStringLiteral("/clut.jpg");
    Bench::Rounds adjust = Bench::alternate(
        [&] {
            Bench::Measure m;
            m.seconds = Bench::seconds(
                [&] { m.status = IPAdjustImage(source, adjusted, red, green, blue); });
            if (!m.ok())
                m.failure = QStringLiteral("IPAdjustImage failed with %1").arg(m.status);
            return m;
        },
        {[&] {
             return Bench::run({QStringLiteral("vips"), QStringLiteral("maplut"), source,
                                vipsOut + QStringLiteral("[Q=75]"), lutPath});
         },
         [&] {
             // The order of the two inputs counts: -clut recolours the first picture with the
             // second as its table.
             return Bench::run({QStringLiteral("/usr/bin/convert"), QStringLiteral("-limit"),
                                QStringLiteral("thread"), QStringLiteral("2"), source, lutPath,
                                QStringLiteral("-clut"), QStringLiteral("-quality"),
                                QStringLiteral("75"), clutOut});
         }});
    const double vipsAlike = Bench::psnr(adjusted, vipsOut);
    const double clutAlike = Bench::psnr(adjusted, clutOut);
    // The encoders are lossy and differ, so equal pixels cannot be asked for. Both peers must come
    // within 30 dB of our picture, which a wrong table or swapped channels would be expected to
    // miss.
    adjust.check(vipsAlike >= 30 && clutAlike >= 30,
                 QStringLiteral("the adjusted pictures differ: %1 dB from vips, %2 dB from convert")
                     .arg(vipsAlike, 0, 'f', 1)
                     .arg(clutAlike, 0, 'f', 1));
    Bench::printFigure(
        QStringLiteral("adjust_24mp_vs_vips"), adjust, 1.2,
        {.note = QStringLiteral("peer: vips maplut, one worker and its writer; psnr %1dB")
                     .arg(vipsAlike, 0, 'f', 1),
         .threads = 2});
    Bench::printFigure(QStringLiteral("adjust_24mp_vs_convert"), adjust, 0.6,
                       {.note = QStringLiteral("peer: convert -clut, two threads; psnr %1dB")
                                    .arg(clutAlike, 0, 'f', 1),
                        .threads = 2,
                        .peer = 1});

    OVSDocumentController controller;
    rotateCommand(controller, dir.path(), photo, QSize(6000, 4000), threads);
    rebuildPreviews(controller, dir.path(), rebuildPhotos, threads);
    return Bench::exitStatus();
}
