// Photo edits: one quarter turn of a 24-megapixel photo in place beside jpegtran's lossless
// turn of the same file; the rotate command on 50 such items of an album (turns, previews,
// keys, save) beside jpegtran turning each file in sequence; the colour tables applied by
// IPAdjustImage beside vips maplut and ImageMagick's convert -clut with the same tables; and
// the preview rebuild of an album of 3000 x 2000 photos beside vipsthumbnail making both
// sizes and djpeg decoding at 1/8, the peers running as many at once as our job does.
// Usage: bench_edits [RUNS] [REBUILD_PHOTOS]   (defaults 3 and 1000)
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
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <limits>
#include <thread>

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An album package whose count items each hold a copy of photo.
bool makeAlbum(const QString &package, int count, const QByteArray &photo, QSize size)
{
    for (const char *folder : {"size_full", "size_preview", "size_thumbnail"})
        QDir().mkpath(package + QStringLiteral("/studio.data/") + QLatin1String(folder));
    DataListHandle list;
    list.setHeadToValue(QStringLiteral("Format"),
                        QStringLiteral("com.velnortech.orvo.studio.datalist"));
    for (int i = 0; i < count; ++i) {
        const QString file = QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        if (!write(package + QStringLiteral("/studio.data/size_full/") + file, photo))
            return false;
        list.addItem();
        list.setItemToValueByIndex(QStringLiteral("File"), file, i);
        list.setItemToValueByIndex(QStringLiteral("Width"), QString::number(size.width()), i);
        list.setItemToValueByIndex(QStringLiteral("Height"), QString::number(size.height()), i);
    }
    return list.saveToFile(package + QStringLiteral("/studio.data/studio.plist"));
}

// Wall time of a job of the album, from its start to its end handler; -1 when it did not start.
double albumJob(OVSDocument &document, const std::function<bool(OVSDocument &)> &start)
{
    double took = -1;
    const double all = Bench::seconds([&] {
        if (!start(document))
            return;
        while (document.isBusyNow())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        took = 0;
    });
    return took < 0 ? -1 : all;
}

// Wall time of the commands run workers at a time.
double runParallel(const QList<QStringList> &commands, int workers)
{
    std::atomic<qsizetype> next{0};
    std::atomic<int> failed{0};
    const double took = Bench::seconds([&] {
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&] {
                for (qsizetype i = next++; i < commands.size(); i = next++)
                    if (Bench::run(commands[i]).status != 0)
                        ++failed;
            });
        for (std::thread &thread : threads)
            thread.join();
    });
    if (failed > 0) {
        std::fprintf(stderr, "bench_edits: %d peer runs failed\n", int(failed));
        return std::numeric_limits<double>::quiet_NaN();
    }
    return took;
}

void rotateCommand(OVSDocumentController &controller, const QString &dir, const QByteArray &photo,
                   const QSize size)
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
    QList<int> ids;
    for (int id = 1; id <= items; ++id)
        ids.append(id);
    const double job =
        albumJob(*document, [&](OVSDocument &d) { return PhotoEdits::rotateItems(d, ids, 270.0); });
    const double ours = Bench::timeIf(
        job >= 0 && document->dataListHandle()->getItemByID(QStringLiteral("Width"), items) ==
                        QString::number(size.height()),
        job, QStringLiteral("the rotate command did not turn every item"));
    const QString photos = package + QStringLiteral("/studio.data/size_full/");
    bool peerFailed = false;
    const double peer = Bench::seconds([&] {
        for (int i = 0; i < items; ++i) {
            const QString file =
                photos + QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
            peerFailed |= Bench::run({QStringLiteral("jpegtran"), QStringLiteral("-rotate"),
                                      QStringLiteral("90"), QStringLiteral("-outfile"),
                                      dir + QStringLiteral("/turned.jpg"), file})
                              .status != 0;
        }
    });
    Bench::printFigure(QStringLiteral("rotate_command_50x24mp"), ours,
                       peerFailed ? std::numeric_limits<double>::quiet_NaN() : peer, 0.5,
                       QStringLiteral("jpegtran -rotate 90 per file in sequence"));
    bool closed = false;
    document->canCloseDocument([&](bool result) { closed = result; });
    QCoreApplication::processEvents();
    QDir(package).removeRecursively();
}

void rebuildPreviews(OVSDocumentController &controller, const QString &dir, int photos)
{
    const QSize size(3000, 2000);
    const QByteArray photo = Bench::cameraLikeJpeg(size, 85);
    const QString package = dir + QStringLiteral("/Rebuild.album");
    if (photo.isEmpty() || !makeAlbum(package, photos, photo, size)) {
        Bench::fail(QStringLiteral("could not make the album"));
        return;
    }
    OVSDocument *document = controller.openDocumentWithContentsOfFile(package, false);
    if (!document) {
        Bench::fail(QStringLiteral("the album did not open"));
        return;
    }
    const double job = albumJob(*document, &MaintenanceJobs::reloadAllFiles);
    const double ours =
        Bench::timeIf(job >= 0, job, QStringLiteral("the preview rebuild did not start"));
    const int workers = std::max(1, QThread::idealThreadCount());
    const QString folder = package + QStringLiteral("/studio.data/size_full/");
    const QString out = dir + QStringLiteral("/peer");
    QDir().mkpath(out);
    QList<QStringList> thumbnails;
    QList<QStringList> decodes;
    for (int i = 0; i < photos; ++i) {
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        for (const char *side : {"256", "128"})
            thumbnails.append(
                {QStringLiteral("vipsthumbnail"), folder + name, QStringLiteral("-s"),
                 QLatin1String(side), QStringLiteral("-o"),
                 out + QStringLiteral("/%s_") + QLatin1String(side) + QStringLiteral(".jpg")});
        decodes.append({QStringLiteral("djpeg"), QStringLiteral("-scale"), QStringLiteral("1/8"),
                        QStringLiteral("-outfile"), out + QLatin1Char('/') + name + ".ppm",
                        folder + name});
    }
    const double vips = runParallel(thumbnails, workers);
    const double djpeg = runParallel(decodes, workers);
    const QString name = QStringLiteral("rebuild_previews_%1").arg(photos);
    const QString workersNote = QStringLiteral("%1 workers").arg(workers);
    Bench::printFigure(name + QStringLiteral("_vs_vipsthumbnail"), ours, vips, 0.5,
                       QStringLiteral("vipsthumbnail 256 and 128, ") + workersNote);
    Bench::printFigure(name + QStringLiteral("_vs_djpeg"), ours, djpeg, 1.3,
                       QStringLiteral("djpeg -scale 1/8, ") + workersNote);
    bool closed = false;
    document->canCloseDocument([&](bool result) { closed = result; });
    QCoreApplication::processEvents();
    QDir(package).removeRecursively();
    QDir(out).removeRecursively();
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir dir;
    Bench::useScratchHome(dir.path());
    QApplication app(argc, argv);
    Bench::keepSettingsIn(dir.path());
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int rebuildPhotos = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;
    const QByteArray photo = Bench::cameraLikeJpeg(QSize(6000, 4000), 85);
    const QString source = dir.path() + QStringLiteral("/source.jpg");
    const QString work = dir.path() + QStringLiteral("/work.jpg");
    if (photo.isEmpty() || !write(source, photo)) {
        Bench::fail(QStringLiteral("could not make the photo"));
        return Bench::exitStatus();
    }

    const Bench::Measure ours = Bench::median(runs, [&] {
        write(work, photo);
        Bench::Measure m;
        m.seconds = Bench::seconds([&] {
            m.status =
                PhotoRotation::rotatePhotoFile(work, 270.0) == PhotoRotation::Outcome::Lossless ? 0
                                                                                                : 1;
        });
        return m;
    });
    const Bench::Measure peer = Bench::median(runs, [&] {
        return Bench::run(
            {QStringLiteral("jpegtran"), QStringLiteral("-rotate"), QStringLiteral("90"),
             QStringLiteral("-perfect"), QStringLiteral("-copy"), QStringLiteral("all"),
             QStringLiteral("-outfile"), dir.path() + QStringLiteral("/peer.jpg"), source});
    });
    if (ours.status != 0 || peer.status != 0)
        std::fprintf(stderr, "bench_edits: a turn failed (ours %d, jpegtran %d)\n", ours.status,
                     peer.status);
    Bench::printFigure(QStringLiteral("rotate_one_24mp"), Bench::timeOf(ours), Bench::timeOf(peer),
                       1.1);

    uint8_t red[256], green[256], blue[256];
    QImage lut(256, 1, QImage::Format_RGB32);
    for (int i = 0; i < 256; ++i) {
        red[i] = uint8_t(std::min(255, i + 20));
        green[i] = uint8_t(i * 9 / 10);
        blue[i] = uint8_t(255 - (255 - i) * 8 / 10);
        lut.setPixel(i, 0, qRgb(red[i], green[i], blue[i]));
    }
    const QString lutPath = dir.path() + QStringLiteral("/lut.png");
    lut.save(lutPath);
    const Bench::Measure adjust = Bench::median(runs, [&] {
        Bench::Measure m;
        m.seconds = Bench::seconds([&] {
            m.status = IPAdjustImage(source, dir.path() + QStringLiteral("/adjusted.jpg"), red,
                                     green, blue);
        });
        return m;
    });
    const Bench::Measure vips = Bench::median(runs, [&] {
        return Bench::run({QStringLiteral("vips"), QStringLiteral("maplut"), source,
                           dir.path() + QStringLiteral("/vips.jpg[Q=75]"), lutPath});
    });
    Bench::printFigure(QStringLiteral("adjust_24mp_vs_vips"), Bench::timeOf(adjust),
                       Bench::timeOf(vips), 1.2, QStringLiteral("vips maplut"));
    const Bench::Measure clut = Bench::median(runs, [&] {
        return Bench::run({QStringLiteral("/usr/bin/convert"), source, lutPath,
                           QStringLiteral("-clut"), QStringLiteral("-quality"),
                           QStringLiteral("75"), dir.path() + QStringLiteral("/clut.jpg")});
    });
    if (clut.status != 0)
        std::fprintf(stderr, "bench_edits: convert -clut failed (%d)\n", clut.status);
    Bench::printFigure(QStringLiteral("adjust_24mp_vs_convert"), Bench::timeOf(adjust),
                       Bench::timeOf(clut), 0.6, QStringLiteral("convert -clut"));

    OVSDocumentController controller;
    rotateCommand(controller, dir.path(), photo, QSize(6000, 4000));
    rebuildPreviews(controller, dir.path(), rebuildPhotos);
    return Bench::exitStatus();
}
