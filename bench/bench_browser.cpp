// The thumbnail browser on an album of 10,000 items with real 128-pixel thumbnails: the time
// of a refresh (which must read no picture), the paint time of one 1280 x 800 viewport cold
// (beside djpeg decoding the same visible thumbnails) and warm, and the peak memory after
// painting every row of the album once.
#include "BenchSupport.h"
#include "app/package/AlbumPackage.h"
#include "store/DataListHandle.h"
#include "views/OVSTBCell.h"
#include "views/OVSTBView.h"
#include "views/ThumbnailCache.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kItems = 10000;

// A kilobyte figure of /proc/self/status ("VmHWM:", "VmRSS:", "RssFile:").
long statusKilobytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLong();
    return 0;
}

long peakKilobytes()
{
    return statusKilobytes("VmHWM:");
}

// Distinct 128-pixel thumbnails made from the camera fixtures, written once per item.
QList<QByteArray> thumbnailVariants(const QString &fixtures)
{
    QList<QByteArray> variants;
    const QStringList photos = QDir(fixtures + QStringLiteral("/photos"))
                                   .entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    for (const QString &photo : photos) {
        QImageReader reader(fixtures + QStringLiteral("/photos/") + photo);
        reader.setAutoTransform(false);
        const QImage image = reader.read();
        if (image.isNull())
            continue;
        const QImage thumb = image.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        thumb.save(&buffer, "JPEG", 85);
        variants.append(bytes);
    }
    return variants;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString package = scratch.path() + QStringLiteral("/bench.album");
    const QString thumbs = AlbumPackage::pathIn(package, AlbumPackage::kSizeThumbnail);
    QDir().mkpath(thumbs);
    const QList<QByteArray> variants = thumbnailVariants(QStringLiteral(ORVO_BENCH_FIXTURES));
    if (variants.isEmpty()) {
        std::fprintf(stderr, "no fixture photos\n");
        return 1;
    }
    DataListHandle list;
    for (int i = 1; i <= kItems; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        QFile file(thumbs + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
        file.write(variants[i % variants.size()]);
        list.addItem();
        list.setItemToValueByIndex(QStringLiteral("File"), name, i - 1);
        if (i % 7 == 0)
            list.setItemToValueByIndex(QStringLiteral("Star"), QStringLiteral("1"), i - 1);
    }

    ThumbnailCache cache;
    OVSTBView *view = nullptr;
    QScrollArea *area = OVSTBView::makeScrollArea(nullptr, &view);
    area->resize(1280 + area->verticalScrollBar()->sizeHint().width(), 800);
    area->show();
    view->setThumbnailCache(&cache);
    view->setAlbum(&list, [package] { return package; });
    QApplication::processEvents();

    const Bench::Measure refresh = Bench::median(5, [&] {
        Bench::Measure m;
        m.seconds = Bench::seconds([&] { view->refresh(); });
        return m;
    });
    Bench::printFigure(QStringLiteral("browser_refresh_10000"), Bench::timeOf(refresh),
                       QStringLiteral("0.050"));
    std::printf("refresh decoded %lld pictures (must be 0)\n", cache.decodeCount());
    if (cache.decodeCount() != 0)
        Bench::fail(QStringLiteral("the refresh decoded pictures"));
    std::fflush(stdout);

    QImage frame(area->viewport()->size(), QImage::Format_RGB32);
    auto paintViewport = [&] {
        const QRect visible(QPoint(0, area->verticalScrollBar()->value()),
                            area->viewport()->size());
        view->render(&frame, QPoint(), QRegion(visible));
    };
    // The visible thumbnails, for the peer.
    QStringList visibleFiles;
    const int perScreen = view->grid().cols * (800 / 154 + 1);
    for (int id = 1; id <= perScreen && id <= kItems; ++id)
        visibleFiles.append(view->cellByID(id)->imagePath());

    const Bench::Measure cold = Bench::median(5, [&] {
        cache.clear();
        Bench::Measure m;
        m.seconds = Bench::seconds(paintViewport);
        return m;
    });
    // The peer: djpeg decoding the visible thumbnails' pixels, laid side by side in one JPEG
    // of the same quality, less the start-up of a djpeg process (an 8 x 8 picture); one process
    // per tiny file would measure process start-up, not decoding.
    const QString tiny = scratch.path() + QStringLiteral("/tiny.jpg");
    QImage(8, 8, QImage::Format_RGB32).save(tiny, "JPEG");
    const QString mosaicPath = scratch.path() + QStringLiteral("/visible.jpg");
    {
        const int columns = 8;
        const int rows = int((visibleFiles.size() + columns - 1) / columns);
        QImage mosaic(columns * 128, rows * 128, QImage::Format_RGB32);
        mosaic.fill(Qt::black);
        QPainter painter(&mosaic);
        for (int k = 0; k < visibleFiles.size(); ++k)
            painter.drawImage((k % columns) * 128, (k / columns) * 128,
                              ThumbnailCache::readImage(visibleFiles[k], package));
        painter.end();
        mosaic.save(mosaicPath, "JPEG", 85);
    }
    auto djpeg = [](const QString &file) {
        return Bench::timeOf(Bench::median(21, [&] {
            return Bench::run({QStringLiteral("djpeg"), QStringLiteral("-outfile"),
                               QStringLiteral("/dev/null"), file});
        }));
    };
    const double peer = std::max(0.0, djpeg(mosaicPath) - djpeg(tiny));
    Bench::printFigure(
        QStringLiteral("browser_paint_cold"), Bench::timeOf(cold), peer, 1.0,
        QStringLiteral(
            "peer: djpeg on the %1 visible thumbnails, in one picture, process start-up taken off")
            .arg(visibleFiles.size()));
    paintViewport();
    const Bench::Measure warm = Bench::median(9, [&] {
        Bench::Measure m;
        m.seconds = Bench::seconds(paintViewport);
        return m;
    });
    Bench::printFigure(QStringLiteral("browser_paint_warm"), Bench::timeOf(warm),
                       QStringLiteral("0.016"));

    const long before = peakKilobytes();
    // The process's own pages before scrolling: the libraries the program links (the views
    // library brings Qt WebEngine, Qt Multimedia and FFmpeg for the other panes) and the set-up.
    const long residentBefore = statusKilobytes("VmRSS:");
    const long librariesBefore = statusKilobytes("RssFile:");
    QScrollBar *bar = area->verticalScrollBar();
    const double scrollSeconds = Bench::seconds([&] {
        for (int value = 0; value <= bar->maximum(); value += area->viewport()->height()) {
            bar->setValue(value);
            paintViewport();
        }
    });
    const long after = peakKilobytes();
    std::fflush(stdout);
    std::printf("scrolled through %d items in %.2f s: %lld pictures decoded, cache %lld of %lld "
                "bytes in %d entries\n",
                kItems, scrollSeconds, cache.decodeCount(), cache.usedBytes(), cache.budget(),
                cache.entryCount());
    Bench::printValue(QStringLiteral("browser_peak_memory_mb"), after / 1024.0,
                      QStringLiteral("bounded by the cache (%1 MB); before scrolling %2 MB")
                          .arg(cache.budget() / 1048576)
                          .arg(before / 1024.0, 0, 'f', 1));
    Bench::printValue(QStringLiteral("browser_scroll_growth_mb"), (after - residentBefore) / 1024.0,
                      QStringLiteral("the cache (%1 MB) and its bookkeeping; resident before "
                                     "scrolling %2 MB, of which mapped libraries %3 MB")
                          .arg(cache.budget() / 1048576)
                          .arg(residentBefore / 1024.0, 0, 'f', 1)
                          .arg(librariesBefore / 1024.0, 0, 'f', 1));
    delete area;
    return Bench::exitStatus();
}
