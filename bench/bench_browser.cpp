// The thumbnail browser on an album of 10,000 items with real 128-pixel thumbnails, each in
// rounds: the time of a refresh (which must read no picture), the paint time of one 1280 x 800
// viewport cold (beside TurboJPEG reading, decoding and copying the same visible thumbnails into
// a frame of the viewport, as many at once as ours reads them) and warm, and the peak memory after
// painting every row of the album.
#include "BenchSupport.h"
#include "app/package/AlbumPackage.h"
#include "store/DataListHandle.h"
#include "views/OVSTBCell.h"
#include "views/OVSTBView.h"
#include "views/TBGeometry.h"
#include "views/ThumbnailCache.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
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

    Bench::Rounds refresh = Bench::repeat([&] { return Bench::timed([&] { view->refresh(); }); });
    refresh.check(cache.decodeCount() == 0, QStringLiteral("the refresh decoded pictures"));
    Bench::printFigure(QStringLiteral("browser_refresh_10000"), refresh, QStringLiteral("0.050"));

    QImage frame(area->viewport()->size(), QImage::Format_RGB32);
    auto paintViewport = [&] {
        const QRect visible(QPoint(0, area->verticalScrollBar()->value()),
                            area->viewport()->size());
        view->render(&frame, QPoint(), QRegion(visible));
    };
    // The visible thumbnails and their cells in the frame, for the peer.
    QList<Bench::Placed> visible;
    const int perScreen = view->grid().cols * (800 / 154 + 1);
    for (int id = 1; id <= perScreen && id <= kItems; ++id) {
        const QRectF cell = TBGeometry::fromView(view->cellFrameByID(id), view->grid().height)
                                .translated(0, -area->verticalScrollBar()->value());
        visible.append({view->cellByID(id)->imagePath(), cell.toAlignedRect()});
    }
    // Ours reads them on the calling thread and the shared pool of at most eight.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 8) + 1;
    bool sameFiles = true;
    // A cold paint takes a millisecond, so one preempted round of five would move the median.
    Bench::Rounds cold = Bench::alternate(
        [&] {
            cache.clear();
            const qint64 before = cache.decodeCount();
            const Bench::Measure m = Bench::timed(paintViewport);
            sameFiles &= cache.decodeCount() - before == visible.size();
            return m;
        },
        [&] { return Bench::turboJpegPaint(visible, frame.size(), threads); },
        std::max(25, Bench::roundCount()));
    cold.check(
        sameFiles,
        QStringLiteral("ours did not decode the %1 thumbnails the peer did").arg(visible.size()));
    Bench::printFigure(
        QStringLiteral("browser_paint_cold"), cold, 1.0,
        {.note = QStringLiteral("peer: TurboJPEG on %1 threads opening, reading and decoding the "
                                "%2 visible thumbnails and copying each into a frame of the "
                                "viewport at its cell")
                     .arg(threads)
                     .arg(visible.size()),
         .threads = threads});
    paintViewport();
    // A warm paint takes a millisecond: more rounds, so that an interrupted one decides nothing.
    Bench::printFigure(QStringLiteral("browser_paint_warm"),
                       Bench::repeat([&] { return Bench::timed(paintViewport); },
                                     std::max(15, Bench::roundCount())),
                       QStringLiteral("0.016"));

    const long before = peakKilobytes();
    // The process's own pages before scrolling: the libraries the program links (the views
    // library brings Qt WebEngine, Qt Multimedia and FFmpeg for the other panes) and the set-up.
    const long residentBefore = statusKilobytes("VmRSS:");
    const long librariesBefore = statusKilobytes("RssFile:");
    QScrollBar *bar = area->verticalScrollBar();
    // Each round scrolls through every row from the top; its amount is the peak after it.
    Bench::Rounds scrolls = Bench::repeat([&] {
        bar->setValue(0);
        Bench::Measure m = Bench::timed([&] {
            for (int value = 0; value <= bar->maximum(); value += area->viewport()->height()) {
                bar->setValue(value);
                paintViewport();
            }
        });
        m.amount = peakKilobytes() / 1024.0;
        return m;
    });
    std::printf("scrolled through %d items in %.2f s (median): %lld pictures decoded, cache %lld "
                "of %lld bytes in %d entries\n",
                kItems, Bench::summarize(scrolls).ours, cache.decodeCount(), cache.usedBytes(),
                cache.budget(), cache.entryCount());
    std::fflush(stdout);
    Bench::printValue(
        QStringLiteral("browser_peak_memory_mb"), scrolls,
        {.note = QStringLiteral("bounded by the cache (%1 MB); before scrolling %2 MB")
                     .arg(cache.budget() / 1048576)
                     .arg(before / 1024.0, 0, 'f', 1),
         .quantity = Bench::Quantity::Amount});
    Bench::Rounds growth = scrolls;
    for (Bench::Measure &m : growth.ours)
        m.amount -= residentBefore / 1024.0;
    Bench::printValue(QStringLiteral("browser_scroll_growth_mb"), growth,
                      {.note = QStringLiteral("the cache (%1 MB) and its bookkeeping; resident "
                                              "before scrolling %2 MB, of which mapped libraries "
                                              "%3 MB")
                                   .arg(cache.budget() / 1048576)
                                   .arg(residentBefore / 1024.0, 0, 'f', 1)
                                   .arg(librariesBefore / 1024.0, 0, 'f', 1),
                       .quantity = Bench::Quantity::Amount});
    delete area;
    return Bench::exitStatus();
}
