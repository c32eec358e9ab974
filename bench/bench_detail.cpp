// The single-item and calendar panes of an album window. Calendars, on an album of 10,000
// items spread over three years: the marks of both views computed again (beside only
// reading the 10,000 CaptureDate values), a paint of the whole month and week views, and a
// click on a day until the browser shows the day's items highlighted. The single-item pane,
// on 24-megapixel photos in a 1920 x 1080 page: the time from a new picture to its painted
// frame (beside djpeg decoding at 1/2, its start-up taken off), the decode of the whole
// picture that the loupe and printing use (beside djpeg at 1/1), and the worst time of one
// loupe move.
// Usage: bench_detail [ITEMS] [PHOTOS] (10,000 items and 20 photos by default)

#include "BenchPictures.h"
#include "BenchSupport.h"
#include "app/TBBrowser.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "platform/ImageCodec.h"
#include "store/DataListHandle.h"
#include "views/OVSDetailView.h"
#include "views/calendar/CalGeometry.h"
#include "views/calendar/CalMonthView.h"
#include "views/calendar/CalWeekView.h"
#include "views/calendar/CalendarPane.h"
#include "views/services/AlbumViews.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 21;

std::vector<double> timesOf(const std::function<void()> &work)
{
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run)
        times.push_back(Bench::seconds(work));
    return times;
}

// The quickest run: two loops of a few milliseconds compare fairly only when neither was
// interrupted by the other programs of a busy machine.
double bestOf(const std::function<void()> &work)
{
    const std::vector<double> times = timesOf(work);
    return *std::min_element(times.begin(), times.end());
}

// Items taken every 2 h 37 min from 1 January 2008: about three years of days and hours.
QString makeAlbum(const QString &folder, int items)
{
    const QString package = folder + QStringLiteral("/bench.album");
    for (const char *sub : {AlbumPackage::kSizeFull, AlbumPackage::kSizeThumbnail})
        QDir().mkpath(AlbumPackage::pathIn(package, sub));
    DataListHandle list;
    const QDateTime start(QDate(2008, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < items; ++i) {
        list.addItem();
        list.setItemToValueByIndex(QStringLiteral("File"),
                                   QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')), i);
        list.setItemToValueByIndex(
            QStringLiteral("CaptureDate"),
            start.addSecs(qint64(i) * 9420).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), i);
    }
    list.saveToFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist));
    return package;
}

void calendarFigures(OVSDocument &document, int items)
{
    CalendarPane &pane = *CalendarPane::of(document);
    CalMonthView *month = pane.viewCalMonth();
    CalWeekView *week = pane.viewCalWeek();
    const DataListHandle &list = *document.dataListHandle();
    month->setYear(2009);
    week->setWeek(QDateTime(QDate(2009, 6, 10), QTime(12, 0), Qt::UTC));

    // The marks are counted when first asked for after an update.
    const double marks = bestOf([&] {
        month->updateHighlightFlags();
        week->updateHighlightFlags();
        month->isHighlightDay(1, 1, 0);
        week->isHighlightHour(0, 0);
    });
    int length = 0;
    const double reading = bestOf([&] {
        for (int i = 0; i < list.getItemCount(); ++i)
            length += int(list.getItemByIndex(QStringLiteral("CaptureDate"), i).size());
    });
    Bench::printFigure(QStringLiteral("calendar_marks_%1").arg(items), marks, reading, 3,
                       QStringLiteral("both views, best of 21; at most 0.020 s"));

    for (QWidget *view : {static_cast<QWidget *>(month), static_cast<QWidget *>(week)}) {
        QImage canvas(view->size(), QImage::Format_ARGB32_Premultiplied);
        const double paint = Bench::medianOf(kRuns, [&] {
            QPainter painter(&canvas);
            if (view == month)
                month->paint(painter, month->rect());
            else
                week->paint(painter, week->rect());
        });
        Bench::printFigure(view == month ? QStringLiteral("calendar_paint_month")
                                         : QStringLiteral("calendar_paint_week"),
                           paint, QStringLiteral("0.016"));
    }

    // A press on a day: the finder over every item, the highlight, the refreshes and the
    // browser painted with the day's items lit.
    pane.actionCalMonth();
    QWidget *browser = document.docWindow()->mainPane(AlbumWindow::MainTabBrowser);
    std::vector<double> clicks;
    for (int run = 0; run < kRuns; ++run) {
        const int day = 1 + run % 28;
        const QDate date(2009, 6, day);
        const CalGeometry::CellLocation cell = CalGeometry::cellLocationOf(date);
        const QPointF at = CalGeometry::toQt(CalGeometry::monthCellRect(month->width(), 6,
                                                                        cell.week, cell.weekday),
                                             CalGeometry::kMonthViewHeight)
                               .center();
        clicks.push_back(Bench::seconds([&] {
            QMouseEvent press(QEvent::MouseButtonPress, at, month->mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(month, &press);
            browser->repaint();
        }));
        if (document.highLightedCount() == 0)
            Bench::fail(QStringLiteral("day %1 found nothing").arg(day));
    }
    Bench::printFigure(QStringLiteral("calendar_day_click_%1").arg(items), Bench::median(clicks),
                       QStringLiteral("0.05"));
    if (length < 0)
        std::fprintf(stderr, "unreachable\n");
}

// djpeg's wall time on a file, less its time on a tiny picture (the process start-up).
double djpegSeconds(const QString &file, const QString &scale, double startUp)
{
    const Bench::Measure run = Bench::median(3, [&] {
        return Bench::run({QStringLiteral("djpeg"), QStringLiteral("-scale"), scale,
                           QStringLiteral("-outfile"), QStringLiteral("/dev/null"), file});
    });
    return std::max(0.0, Bench::timeOf(run) - startUp);
}

// An album of camera-like 6000 x 4000 photos.
QString makePhotoAlbum(const QString &folder, int photos, QStringList *files)
{
    const QString package = folder + QStringLiteral("/photos.album");
    const QString photosFolder = AlbumPackage::pathIn(package, AlbumPackage::kSizeFull);
    QDir().mkpath(photosFolder);
    DataListHandle list;
    for (int i = 0; i < photos; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i);
        QFile out(photosFolder + QLatin1Char('/') + name);
        if (!out.open(QIODevice::WriteOnly) ||
            !out.write(Bench::cameraLikeJpeg(QSize(6000, 4000), 90, i)))
            return QString();
        *files << out.fileName();
        list.addItem();
        list.setItemToValueByIndex(QStringLiteral("File"), name, i);
    }
    list.saveToFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist));
    return package;
}

bool detailFigures(OVSDocumentController &controller, const QString &folder, int photos)
{
    QStringList files;
    const QString package = makePhotoAlbum(folder, photos, &files);
    const QString tiny = folder + QStringLiteral("/tiny.jpg");
    QFile small(tiny);
    if (package.isEmpty() || !small.open(QIODevice::WriteOnly) ||
        !small.write(Bench::cameraLikeJpeg(QSize(8, 8))))
        return false;
    small.close();
    OVSDocument *document = controller.openDocumentWithContentsOfFile(package);
    if (!document || !AlbumPanes::of(*document))
        return false;
    OVSDetailView *view = nullptr;
    std::unique_ptr<QScrollArea> area(
        OVSDetailView::makeScrollArea(*document, *AlbumPanes::of(*document), &view));
    area->resize(1920, 1080);
    area->show();
    QCoreApplication::processEvents();

    std::vector<double> shown, whole, decode;
    QImage kept;
    for (const QString &file : files) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = in.readAll();
        // As the view's worker decodes it: into the memory of the picture shown before.
        decode.push_back(
            Bench::seconds([&] { kept = ImageCodec::decodeJpeg(bytes, 1, std::move(kept)); }));
        QElapsedTimer clock;
        clock.start();
        view->showPicture(file);
        view->repaint();
        shown.push_back(clock.nsecsElapsed() / 1e9);
        if (!view->hasImage())
            return false;
        while (!view->isFullPictureReady())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        whole.push_back(clock.nsecsElapsed() / 1e9);
    }

    // The loupe over the last photo, moved across the page one step at a time.
    double worstMove = 0;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 200), QPointF(200, 200),
                      Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &press);
    QCoreApplication::processEvents();
    for (int step = 0; step < 400; ++step) {
        const QPointF at(200 + step * 4, 200 + step * 1.5);
        QElapsedTimer clock;
        clock.start();
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view, &move);
        QCoreApplication::processEvents();
        worstMove = std::max(worstMove, clock.nsecsElapsed() / 1e9);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(200, 200), QPointF(200, 200),
                        Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(view, &release);

    const double startUp = Bench::timeOf(Bench::median(5, [&] {
        return Bench::run({QStringLiteral("djpeg"), QStringLiteral("-outfile"),
                           QStringLiteral("/dev/null"), tiny});
    }));
    std::vector<double> half, full;
    for (const QString &file : files) {
        half.push_back(djpegSeconds(file, QStringLiteral("1/2"), startUp));
        full.push_back(djpegSeconds(file, QStringLiteral("1/1"), startUp));
    }
    const QString note = QStringLiteral("median of %1 photos of 6000 x 4000").arg(photos);
    Bench::printFigure(QStringLiteral("detail_show_24mp"), Bench::median(shown),
                       Bench::median(half), 1.25,
                       note + QStringLiteral(", to the painted 1920 x 1080 frame"));
    Bench::printFigure(QStringLiteral("detail_full_decode_24mp"), Bench::median(decode),
                       Bench::median(full), 1.2,
                       note + QStringLiteral(", the worker's decode; %1 s from the new picture "
                                             "to the whole one on the page")
                                  .arg(Bench::median(whole), 0, 'f', 4));
    Bench::printFigure(QStringLiteral("detail_loupe_frame"), worstMove, QStringLiteral("0.016"));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int items = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    QTemporaryDir scratch;
    qputenv("HOME", scratch.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (scratch.path() + QStringLiteral("/.config")).toUtf8());
    AlbumViews::install();
    OVSDocumentController controller;
    controller.awakeFromNib();
    OVSDocument *document =
        controller.openDocumentWithContentsOfFile(makeAlbum(scratch.path(), items));
    if (!document || !CalendarPane::of(*document)) {
        Bench::fail(QStringLiteral("the album did not open"));
        return Bench::exitStatus();
    }
    AlbumWindow *window = document->docWindow();
    window->resize(1280, 800);
    window->show();
    document->switchExtraTab(AlbumWindow::ExtraTabCalendar);
    QCoreApplication::processEvents();

    calendarFigures(*document, items);
    const int photos = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    if (!detailFigures(controller, scratch.path(), photos))
        Bench::fail(QStringLiteral("the photo album did not open"));
    return Bench::exitStatus();
}
