// Photo edits on 24-megapixel photos: one quarter turn in place beside jpegtran's lossless
// turn of the same file, and the colour tables applied by IPAdjustImage beside vips maplut
// with the same tables. Every run works on a fresh copy.
// Usage: bench_edits [RUNS]   (default 3)
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "platform/ImageCodec.h"
#include "store/ImageFileOperations.h"
#include "store/PhotoRotation.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const QByteArray photo = Bench::cameraLikeJpeg(QSize(6000, 4000), 85);
    const QString source = dir.path() + QStringLiteral("/source.jpg");
    const QString work = dir.path() + QStringLiteral("/work.jpg");
    if (photo.isEmpty() || !write(source, photo)) {
        std::fprintf(stderr, "bench_edits: could not make the photo\n");
        return 1;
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
    Bench::printFigure(QStringLiteral("rotate_one_24mp"), ours.seconds, peer.seconds, 1.1);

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
    Bench::printFigure(QStringLiteral("adjust_24mp"), adjust.seconds, vips.seconds, 1.2,
                       QStringLiteral("vips maplut"));
    return 0;
}
