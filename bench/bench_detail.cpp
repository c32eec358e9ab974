// The single-item and calendar panes of an album window, each figure in rounds. Calendars, on an
// album of 10,000 items spread over three years: the marks of both views computed again (beside
// only reading the 10,000 CaptureDate values), a paint of the whole month and week views, and a
// click on a day until the browser shows the day's items highlighted. The single-item pane, on
// 24-megapixel photos in a 1920 x 1080 page, each round over every photo: the time from a new
// picture to its painted frame (beside libjpeg-turbo decoding at 1/2 from memory, in tjbench),
// the decode of the whole picture that the loupe and printing use (beside the same at 1/1), and
// the worst time of one loupe move.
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

// Figures of a few milliseconds: more rounds, so that one interrupted by the machine's other
// programs decides nothing.
int manyRounds()
{
    return std::max(21, Bench::roundCount());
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
    int length = 0;
    const Bench::Rounds marks = Bench::alternate(
        [&] {
            return Bench::timed([&] {
                month->updateHighlightFlags();
                week->updateHighlightFlags();
                month->isHighlightDay(1, 1, 0);
                week->isHighlightHour(0, 0);
            });
        },
        [&] {
            return Bench::timed([&] {
                for (int i = 0; i < list.getItemCount(); ++i)
                    length += int(list.getItemByIndex(QStringLiteral("CaptureDate"), i).size());
            });
        },
        manyRounds());
    Bench::printFigure(QStringLiteral("calendar_marks_%1").arg(items), marks, 3,
                       {.note = QStringLiteral("both views; peer: reading the dates; at most "
                                               "0.020 s")});

    for (QWidget *view : {static_cast<QWidget *>(month), static_cast<QWidget *>(week)}) {
        QImage canvas(view->size(), QImage::Format_ARGB32_Premultiplied);
        const Bench::Rounds paint = Bench::repeat(
            [&] {
                return Bench::timed([&] {
                    QPainter painter(&canvas);
                    if (view == month)
                        month->paint(painter, month->rect());
                    else
                        week->paint(painter, week->rect());
                });
            },
            manyRounds());
        Bench::printFigure(view == month ? QStringLiteral("calendar_paint_month")
                                         : QStringLiteral("calendar_paint_week"),
                           paint, QStringLiteral("0.016"));
    }

    // A press on a day: the finder over every item, the highlight, the refreshes and the
    // browser painted with the day's items lit; each round another day.
    pane.actionCalMonth();
    QWidget *browser = document.docWindow()->mainPane(AlbumWindow::MainTabBrowser);
    int run = 0;
    const Bench::Rounds clicks = Bench::repeat(
        [&] {
            const int day = 1 + run++ % 28;
            const QDate date(2009, 6, day);
            const CalGeometry::CellLocation cell = CalGeometry::cellLocationOf(date);
            const QPointF at = CalGeometry::toQt(CalGeometry::monthCellRect(
                                                     month->width(), 6, cell.week, cell.weekday),
                                                 CalGeometry::kMonthViewHeight)
                                   .center();
            const Bench::Measure m = Bench::timed([&] {
                QMouseEvent press(QEvent::MouseButtonPress, at, month->mapToGlobal(at),
                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(month, &press);
                browser->repaint();
            });
            return document.highLightedCount() > 0
                       ? m
                       : Bench::failed(QStringLiteral("day %1 found nothing").arg(day));
        },
        manyRounds());
    Bench::printFigure(QStringLiteral("calendar_day_click_%1").arg(items), clicks,
                       QStringLiteral("0.05"));
    if (length < 0)
        std::fprintf(stderr, "unreachable\n");
}

// The median over the photos of tjbench's decode at scale, as seconds and amount.
Bench::Measure decodes(const QStringList &files, const QString &scale)
{
    std::vector<double> times;
    for (const QString &file : files) {
        const Bench::Measure one = Bench::tjbench(file, scale);
        if (!one.ok())
            return one;
        times.push_back(one.seconds);
    }
    Bench::Measure m;
    m.seconds = m.amount = Bench::median(times);
    return m;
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
    if (package.isEmpty())
        return false;
    OVSDocument *document = controller.openDocumentWithContentsOfFile(package);
    if (!document || !AlbumPanes::of(*document))
        return false;
    OVSDetailView *view = nullptr;
    std::unique_ptr<QScrollArea> area(
        OVSDetailView::makeScrollArea(*document, *AlbumPanes::of(*document), &view));
    area->resize(1920, 1080);
    area->show();
    QCoreApplication::processEvents();

    // Each round shows every photo: its seconds the median time to the painted frame, its
    // amount the median decode of the whole picture (as the view's worker decodes it, into the
    // memory of the picture shown before).
    std::vector<double> whole;
    QImage kept;
    const Bench::Side shows = [&] {
        std::vector<double> shown, decode;
        for (const QString &file : files) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                return Bench::failed(QStringLiteral("%1 does not open").arg(file));
            const QByteArray bytes = in.readAll();
            decode.push_back(
                Bench::seconds([&] { kept = ImageCodec::decodeJpeg(bytes, 1, std::move(kept)); }));
            QElapsedTimer clock;
            clock.start();
            view->showPicture(file);
            view->repaint();
            shown.push_back(clock.nsecsElapsed() / 1e9);
            if (!view->hasImage())
                return Bench::failed(QStringLiteral("%1 was not shown").arg(file));
            Bench::waitUntil([&] { return view->isFullPictureReady(); });
            whole.push_back(clock.nsecsElapsed() / 1e9);
        }
        Bench::Measure m;
        m.seconds = Bench::median(shown);
        m.amount = Bench::median(decode);
        return m;
    };
    const Bench::Rounds rounds =
        Bench::alternate(shows, {[&] { return decodes(files, QStringLiteral("1/2")); },
                                 [&] { return decodes(files, {}); }});
    const QString note = QStringLiteral("median of %1 photos of 6000 x 4000").arg(photos);
    Bench::printFigure(QStringLiteral("detail_show_24mp"), rounds, 1.25,
                       {.note = note + QStringLiteral(", to the painted 1920 x 1080 frame; peer: "
                                                      "tjbench at 1/2")});
    Bench::printFigure(QStringLiteral("detail_full_decode_24mp"), rounds, 1.2,
                       {.note = note + QStringLiteral(", the worker's decode (%1 s from the new "
                                                      "picture to the whole one on the page); "
                                                      "peer: tjbench at 1/1")
                                           .arg(Bench::median(whole), 0, 'f', 4),
                        .quantity = Bench::Quantity::Amount,
                        .peer = 1});

    // The loupe over the last photo, moved across the page one step at a time; each round's
    // figure is its worst move.
    const Bench::Rounds loupe = Bench::repeat([&] {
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
        Bench::Measure m;
        m.seconds = worstMove;
        return m;
    });
    Bench::printFigure(QStringLiteral("detail_loupe_frame"), loupe, QStringLiteral("0.016"),
                       {.note = QStringLiteral("the worst of 400 moves")});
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
