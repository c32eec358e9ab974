// The full-screen slide show and the movie picture on a 1920 x 1080 screen, each in rounds: a
// step by the arrow key to the next, already decoded 24-megapixel photo until its frame is
// painted (through the album window's show; each round steps through the album, its median and
// 95th percentile); the decode of the next photo for that screen beside libjpeg-turbo decoding
// it at 1/2 from memory (tjbench); and 20 seeks in a paused 1080p clip, each until the frame is
// painted (60 s of H.264 with 250-frame groups, and MJPEG), beside one ffmpeg seeking the same
// 20 times (an input a seek) and writing each raw frame, the mean seek of each.
// Usage: bench_slideshow [photoCount]
#include "BenchHome.h"
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "app/document/AlbumPanes.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "platform/ui/MoviePlayer.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "views/OVSMovieView.h"
#include "views/SlideshowWindow.h"
#include "views/services/AlbumViews.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QSize kScreen(1920, 1080);

// Counts the paint events a widget receives, so a step is known to have reached the screen.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// An album of count distinct camera-like 24-megapixel photos.
QString makeAlbum(const QString &folder, int count)
{
    const QString package = folder + QStringLiteral("/Show.album");
    const AlbumFolders folders = AlbumFolders::forPackage(package);
    for (const QString &path : {folders.photos, folders.previews, folders.thumbnails})
        QDir().mkpath(path);
    DataListHandle list;
    for (int i = 1; i <= count; ++i) {
        const QString file = QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        QFile photo(QDir(folders.photos).filePath(file));
        if (!photo.open(QIODevice::WriteOnly) ||
            photo.write(Bench::cameraLikeJpeg(QSize(6000, 4000), 90, i)) <= 0)
            return QString();
        // Small stand-ins for the thumbnail and the preview, so the opening makes none.
        QImage small(320, 213, QImage::Format_RGB32);
        small.fill(QColor::fromHsv(i * 7 % 360, 120, 200));
        small.save(QDir(folders.thumbnails).filePath(file), "JPEG");
        small.save(QDir(folders.previews).filePath(file), "JPEG");
        list.addItem();
        list.setItemToValueByIndex(QStringLiteral("File"), file, i - 1);
    }
    if (!list.saveToFile(QDir(package).filePath(QStringLiteral("studio.data/studio.plist"))))
        return QString();
    return package;
}

void stepFigures(const QString &package, int count)
{
    OVSDocumentController controller;
    OVSDocument *document = controller.openDocumentWithContentsOfFile(package);
    AlbumPanes *panes = document ? AlbumPanes::of(*document) : nullptr;
    auto *show = panes ? dynamic_cast<AlbumSlideShow *>(panes->slideShow()) : nullptr;
    if (!show || !show->window()) {
        Bench::fail(QStringLiteral("the album's slide show did not open"));
        return;
    }
    // The opening may start a job (missing thumbnails are made), which refuses steps.
    QElapsedTimer opening;
    opening.start();
    while (document->isBusyNow() && opening.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    show->start(QGuiApplication::primaryScreen(), 3.5, 1, false);
    SlideshowWindow *window = show->window();
    window->setFrame(QRect(QPoint(0, 0), kScreen));
    for (int turn = 0;
         turn < 1000 && !(window->windowHandle() && window->windowHandle()->isExposed()); ++turn)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    PaintCounter counter;
    window->slideView()->installEventFilter(&counter);
    // Each round from the first photo to the last; its seconds the median step, its amount
    // the 95th percentile.
    const Bench::Rounds rounds = Bench::repeat([&] {
        document->setCurrentItem(1);
        window->setCurrentItemID(1);
        QElapsedTimer shown;
        shown.start();
        while (!window->slideView()->currentImagePath().endsWith(QStringLiteral("IMG_0001.jpg")) &&
               shown.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::processEvents();
        std::vector<double> steps;
        for (int i = 2; i <= count; ++i) {
            const int paintsBefore = counter.paints;
            window->slideView()->waitForBackup();
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            // The key goes in and the frame is painted at the next turn of the event loop.
            steps.push_back(Bench::seconds([&] {
                QApplication::sendEvent(window, &key);
                QElapsedTimer cap;
                cap.start();
                while (counter.paints == paintsBefore && cap.elapsed() < 10000)
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }));
            if (document->currentItemID() != i || counter.paints == paintsBefore ||
                !window->slideView()->currentImagePath().endsWith(
                    QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'))))
                return Bench::failed(QStringLiteral("step %1 did not paint its photo").arg(i));
        }
        Bench::Measure m;
        m.seconds = Bench::median(steps);
        m.amount = percentile(steps, 0.95);
        return m;
    });
    Bench::printFigure(QStringLiteral("slideshow_step_preloaded"), rounds, QStringLiteral("0.016"),
                       {.note = QStringLiteral("median of %1 steps").arg(count - 1)});
    Bench::printFigure(QStringLiteral("slideshow_step_preloaded_p95"), rounds,
                       QStringLiteral("0.016"), {.quantity = Bench::Quantity::Amount});
    show->close();
}

void preloadFigure(const QString &package)
{
    const QString photo =
        AlbumFolders::forPackage(package).photos + QStringLiteral("/IMG_0001.jpg");
    Bench::printFigure(
        QStringLiteral("slideshow_preload_24mp"),
        Bench::alternate(
            [&] { return Bench::timed([&] { SlideView::loadScaled(photo, kScreen); }); },
            [&] { return Bench::tjbench(photo, QStringLiteral("1/2")); }),
        1.3, {.note = QStringLiteral("peer: tjbench, djpeg's decoder at 1/2 from memory")});
}

// A 60 s 1080p clip; false when ffmpeg could not make it.
bool makeClip(const QString &path, const QStringList &codec)
{
    QStringList command = {
        QStringLiteral("ffmpeg"), QStringLiteral("-v"),
        QStringLiteral("error"),  QStringLiteral("-y"),
        QStringLiteral("-f"),     QStringLiteral("lavfi"),
        QStringLiteral("-i"),     QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=60")};
    command += codec;
    command.append(path);
    return Bench::run(command).status == 0;
}

void seekFigure(const QString &name, const QString &clip)
{
    auto player = MoviePlayer::create();
    if (!player->load(clip)) {
        Bench::fail(QStringLiteral("%1 does not load").arg(clip));
        return;
    }
    MoviePicture picture;
    picture.resize(kScreen);
    picture.setMovie(player.get());
    picture.show();
    QApplication::processEvents();
    QList<qint64> positions;
    for (int k = 0; k < 20; ++k)
        positions.append(1000 + qint64(k) * 2897 % 58000); // spread over the clip, in no order
    QStringList ffmpeg{QStringLiteral("ffmpeg"), QStringLiteral("-nostdin"), QStringLiteral("-v"),
                       QStringLiteral("error")};
    for (qint64 ms : positions)
        ffmpeg << QStringLiteral("-ss") << QString::number(double(ms) / 1000.0, 'f', 3)
               << QStringLiteral("-i") << clip;
    for (int k = 0; k < positions.size(); ++k)
        ffmpeg << QStringLiteral("-map") << QStringLiteral("%1:v").arg(k)
               << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-f")
               << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt") << QStringLiteral("bgra")
               << QStringLiteral("-y") << QStringLiteral("/dev/null");
    const auto perSeek = [&](Bench::Measure m) {
        m.seconds /= double(positions.size());
        return m;
    };
    Bench::printFigure(
        name,
        Bench::alternate(
            [&] {
                return perSeek(Bench::timed([&] {
                    for (qint64 ms : positions) {
                        player->setPosition(ms);
                        picture.repaint();
                    }
                }));
            },
            [&] { return perSeek(Bench::run(ffmpeg)); }),
        1.0,
        {.note = QStringLiteral("mean of 20 seeks; peer: one ffmpeg, an input a seek, writing "
                                "each raw frame")});
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    Bench::useScratchHome(home.path());
    QApplication app(argc, argv);
    Bench::keepSettingsIn(home.path());
    AlbumViews::install();
    const int photos = argc > 1 ? std::max(3, std::atoi(argv[1])) : 50;

    const QString package = makeAlbum(home.path(), photos);
    if (package.isEmpty()) {
        Bench::fail(QStringLiteral("cannot write the photos"));
        return Bench::exitStatus();
    }
    stepFigures(package, photos);
    preloadFigure(package);
    QDir(package).removeRecursively();

    const QString h264 = home.path() + QStringLiteral("/clip_h264.mp4");
    const auto clipMade = [](const QString &clip, bool made) {
        if (!made)
            Bench::fail(QStringLiteral("ffmpeg could not make %1").arg(clip));
        return made;
    };
    if (clipMade(h264, makeClip(h264, {QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                       QStringLiteral("-preset"), QStringLiteral("veryfast"),
                                       QStringLiteral("-g"), QStringLiteral("250"),
                                       QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")})))
        seekFigure(QStringLiteral("video_seek_frame_1080p_h264"), h264);
    QFile::remove(h264);
    const QString mjpeg = home.path() + QStringLiteral("/clip_mjpeg.avi");
    if (clipMade(mjpeg, makeClip(mjpeg, {QStringLiteral("-c:v"), QStringLiteral("mjpeg"),
                                         QStringLiteral("-q:v"), QStringLiteral("5")})))
        seekFigure(QStringLiteral("video_seek_frame_1080p_mjpeg"), mjpeg);
    QFile::remove(mjpeg);
    return Bench::exitStatus();
}
