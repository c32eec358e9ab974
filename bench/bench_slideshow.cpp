// The full-screen slide show and the movie picture on a 1920 x 1080 screen: a step by the arrow
// key to the next, already decoded 24-megapixel photo until its frame is painted (through the
// album window's show, median and 95th percentile of 50 steps); the decode of the next photo
// for that screen beside djpeg -scale 1/2 (process start-up taken off); and a seek in a paused
// 1080p clip until the frame is painted (60 s of H.264 with 250-frame groups, and MJPEG) beside
// ffmpeg -ss writing that one raw frame.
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

// Used for the show's window, the scaled decode and the movie picture, so the figures all refer to
// the same screen size.
const QSize kScreen(1920, 1080);

// Counts the paint events a widget receives, so a step is known to have reached the screen.
class PaintCounter : public QObject
{
public:
    // Grows with each paint and is not reset; a step compares it with the value noted before its
    // key.
    int paints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Counted as the event arrives, before the widget handles it. The event loop returns after
        // the handler has run, so the painting itself still falls inside the timed step.
        if (event->type() == QEvent::Paint)
            ++paints;
        // The base class returns false, which lets the event go on to the widget; returning true
        // would swallow the paint.
        return QObject::eventFilter(watched, event);
    }
};

// Takes the values by copy, so sorting leaves the caller's list in its order. No values give 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Picks the nearest rank without interpolating. For 49 steps and p = 0.95, 0.95 * 48 + 0.5 =
    // 46.1 gives index 46, the third largest. The min keeps the index inside the list.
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
    // Counts from 1 so that the file number equals the item's position in the show; the list index
    // is one less. stepFigures and preloadFigure rebuild these names, so the pattern must stay the
    // same in all three.
    for (int i = 1; i <= count; ++i) {
        const QString file = QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        QFile photo(QDir(folders.photos).filePath(file));
        if (!photo.open(QIODevice::WriteOnly) ||
            photo.write(Bench::cameraLikeJpeg(QSize(6000, 4000), 90, i)) <= 0)
            return QString();
        // Small stand-ins for the thumbnail and the preview, so the opening makes none.
        QImage small(320, 213, QImage::Format_RGB32);
        // The hue moves 7 degrees per photo and wraps at 360: photo 1 gets 7, photo 52 gets 4.
        small.fill(QColor::fromHsv(i * 7 % 360, 120, 200));
        // Thumbnail and preview carry the photo's own file name, each in its own folder.
        small.save(QDir(folders.thumbnails).filePath(file), "JPEG");
        small.save(QDir(folders.previews).filePath(file), "JPEG");
        list.addItem();
        list.setItemToValueByIndex(QStringLiteral("File"), file, i - 1);
    }
    // An empty string tells the caller of a failure, here as for a photo that could not be
    // written.
    if (!list.saveToFile(QDir(package).filePath(QStringLiteral("studio.data/studio.plist"))))
        return QString();
    return package;
}

void stepFigures(const QString &package, int count)
{
    OVSDocumentController controller;
    // A null at one stage carries through to show, so a single check covers a failed opening,
    // missing panes and a slide show of another type.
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
    // Set after the start, so the window has the size of kScreen whatever the primary screen
    // measures.
    window->setFrame(QRect(QPoint(0, 0), kScreen));
    // Qt paints no window that is not exposed, so steps sent earlier would wait in vain for their
    // frame. The turns are capped so a window that stays hidden cannot hang the run.
    for (int turn = 0;
         turn < 1000 && !(window->windowHandle() && window->windowHandle()->isExposed()); ++turn)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Starting on item 1 makes step i land on photo i, which the check after each step relies on.
    // With 50 photos there are 49 steps.
    window->setCurrentItemID(1);
    PaintCounter counter;
    window->slideView()->installEventFilter(&counter);
    std::vector<double> steps;
    for (int i = 2; i <= count; ++i) {
        const int paintsBefore = counter.paints;
        // The wait for the decoded next photo stays outside the clock; inside it, the figure would
        // include the decoding that preloadFigure measures separately.
        window->slideView()->waitForBackup();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        // The key goes in and the frame is painted at the next turn of the event loop.
        steps.push_back(Bench::seconds([&] {
            QApplication::sendEvent(window, &key);
            QElapsedTimer cap;
            cap.start();
            // Ends with the first new paint, or at the first wake-up after 10 seconds; the check
            // below tells the two apart.
            while (counter.paints == paintsBefore && cap.elapsed() < 10000)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }));
        // A paint alone proves little, as the old photo could have been drawn again. The current
        // item and the path shown must match too: for i = 7 the path ends in IMG_0007.jpg. One bad
        // step drops both figures.
        if (document->currentItemID() != i || counter.paints == paintsBefore ||
            !window->slideView()->currentImagePath().endsWith(
                QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')))) {
            Bench::fail(QStringLiteral("step %1 did not paint its photo").arg(i));
            return;
        }
    }
    Bench::printFigure(QStringLiteral("slideshow_step_preloaded"), Bench::median(steps),
                       QStringLiteral("0.016"),
                       QStringLiteral("median of %1 steps").arg(steps.size()));
    Bench::printFigure(QStringLiteral("slideshow_step_preloaded_p95"), percentile(steps, 0.95),
                       QStringLiteral("0.016"));
    show->close();
}

void preloadFigure(const QString &package, const QString &scratch)
{
    const QString photo =
        AlbumFolders::forPackage(package).photos + QStringLiteral("/IMG_0001.jpg");
    const Bench::Measure ours = Bench::median(7, [&] {
        Bench::Measure m;
        // The decoded picture is discarded; the time is what the median is taken from.
        m.seconds = Bench::seconds([&] { SlideView::loadScaled(photo, kScreen); });
        return m;
    });
    // Decoding 8 x 8 pixels takes next to nothing, so a djpeg run on this file is almost entirely
    // process start-up.
    const QString tiny = scratch + QStringLiteral("/tiny.jpg");
    QImage(8, 8, QImage::Format_RGB32).save(tiny, "JPEG");
    // Half of 6000 x 4000 is 3000 x 2000, which still covers the screen; a quarter, 1500 x 1000,
    // would not.
    const auto djpeg = [](const QString &file) {
        return Bench::timeOf(Bench::median(7, [&] {
            return Bench::run({QStringLiteral("djpeg"), QStringLiteral("-scale"),
                               QStringLiteral("1/2"), QStringLiteral("-outfile"),
                               QStringLiteral("/dev/null"), file});
        }));
    };
    // Our side decodes inside this process, so the peer's start-up is subtracted: 0.120 s for the
    // photo and 0.005 s for the tiny file would leave 0.115 s.
    const double peer = djpeg(photo) - djpeg(tiny);
    Bench::printFigure(QStringLiteral("slideshow_preload_24mp"), Bench::timeOf(ours), peer, 1.3,
                       QStringLiteral("peer: djpeg -scale 1/2, process start-up taken off"));
}

// A 60 s 1080p clip; false when ffmpeg could not make it.
bool makeClip(const QString &path, const QStringList &codec)
{
    QStringList command = {
        QStringLiteral("ffmpeg"), QStringLiteral("-v"),
        QStringLiteral("error"),  QStringLiteral("-y"),
        QStringLiteral("-f"),     QStringLiteral("lavfi"),
        QStringLiteral("-i"),     QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=60")};
    // ffmpeg applies options to the file that follows them, so the codec options must come after
    // the input and before the output path.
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
    // Declared after the player, so it is destroyed first and its plain pointer to the player does
    // not outlive it.
    MoviePicture picture;
    picture.resize(kScreen);
    picture.setMovie(player.get());
    picture.show();
    // Lets the window's first showing finish here, so it is not charged to the first seek.
    QApplication::processEvents();
    QList<qint64> positions;
    // k = 0 gives 1000 ms and k = 19 gives 1000 + 55043 = 56043 ms, both inside the 60,000 ms
    // clip.
    for (int k = 0; k < 20; ++k)
        positions.append(1000 + qint64(k) * 2897 % 58000); // spread over the clip, in no order
    std::vector<double> ours;
    // repaint draws at once, where update would leave the frame to a later turn of the event loop,
    // outside the clock.
    for (qint64 ms : positions)
        ours.push_back(Bench::seconds([&] {
            player->setPosition(ms);
            picture.repaint();
        }));
    std::vector<double> peer;
    // Visits the same positions, with 3897 ms passed as 3.897 seconds. Placed before -i, -ss seeks
    // in the input instead of decoding and dropping all that comes before. Process start-up is
    // part of this time, unlike in the djpeg figure.
    for (qint64 ms : positions)
        peer.push_back(Bench::timeOf(Bench::run(
            {QStringLiteral("ffmpeg"), QStringLiteral("-v"), QStringLiteral("error"),
             QStringLiteral("-ss"), QString::number(double(ms) / 1000.0, 'f', 3),
             QStringLiteral("-i"), clip, QStringLiteral("-frames:v"), QStringLiteral("1"),
             QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
             QStringLiteral("bgra"), QStringLiteral("-y"), QStringLiteral("/dev/null")})));
    Bench::printFigure(
        name, Bench::median(ours), Bench::median(peer), 1.0,
        QStringLiteral("medians of 20 seeks; peer: ffmpeg -ss writing the raw frame"));
}

} // namespace

int main(int argc, char *argv[])
{
    // Declared before the application object and so destroyed after it; the folder is still there
    // while the application shuts down.
    QTemporaryDir home;
    Bench::useScratchHome(home.path());
    QApplication app(argc, argv);
    Bench::keepSettingsIn(home.path());
    AlbumViews::install();
    // At least 3 photos, so there are two steps or more to take figures from. An argument that is
    // not a number reads as 0 and becomes 3.
    const int photos = argc > 1 ? std::max(3, std::atoi(argv[1])) : 50;

    const QString package = makeAlbum(home.path(), photos);
    if (package.isEmpty()) {
        Bench::fail(QStringLiteral("cannot write the photos"));
        return Bench::exitStatus();
    }
    stepFigures(package, photos);
    preloadFigure(package, home.path());
    // The photos are no longer needed, and removing them frees the disk before the clips are
    // written.
    QDir(package).removeRecursively();

    const QString h264 = home.path() + QStringLiteral("/clip_h264.mp4");
    // Reports a failure and hands the result on, so a clip that could not be made skips its own
    // seek figure and leaves the other to run.
    const auto clipMade = [](const QString &clip, bool made) {
        if (!made)
            Bench::fail(QStringLiteral("ffmpeg could not make %1").arg(clip));
        return made;
    };
    // At 25 frames a second, a group of 250 lasts 10 s, so a seek may have to decode many frames
    // from the last key frame before it reaches its target.
    if (clipMade(h264, makeClip(h264, {QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                       QStringLiteral("-preset"), QStringLiteral("veryfast"),
                                       QStringLiteral("-g"), QStringLiteral("250"),
                                       QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")})))
        seekFigure(QStringLiteral("video_seek_frame_1080p_h264"), h264);
    QFile::remove(h264);
    // In MJPEG each frame is a complete picture, so a seek needs no earlier frames; this is the
    // counterpart to the long groups above.
    const QString mjpeg = home.path() + QStringLiteral("/clip_mjpeg.avi");
    if (clipMade(mjpeg, makeClip(mjpeg, {QStringLiteral("-c:v"), QStringLiteral("mjpeg"),
                                         QStringLiteral("-q:v"), QStringLiteral("5")})))
        seekFigure(QStringLiteral("video_seek_frame_1080p_mjpeg"), mjpeg);
    QFile::remove(mjpeg);
    return Bench::exitStatus();
}
