// The single-item and calendar panes of an album window. Calendars, on an album of 10,000
// items spread over three years: the marks of both views computed again (beside only
// reading the 10,000 CaptureDate values), a paint of the whole month and week views, and a
// click on a day until the browser shows the day's items highlighted.
// Usage: bench_detail [ITEMS]

#include "BenchSupport.h"
#include "app/AlbumPackage.h"
#include "app/AlbumPanes.h"
#include "app/AlbumWindow.h"
#include "app/OVSDocument.h"
#include "app/OVSDocumentController.h"
#include "app/TBBrowser.h"
#include "store/DataListHandle.h"
#include "views/AlbumViews.h"
#include "views/calendar/CalGeometry.h"
#include "views/calendar/CalMonthView.h"
#include "views/calendar/CalWeekView.h"
#include "views/calendar/CalendarPane.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 21;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double medianOf(const std::function<void()> &work)
{
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run)
        times.push_back(Bench::seconds(work));
    return median(times);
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

    const double marks = medianOf([&] {
        month->updateHighlightFlags();
        week->updateHighlightFlags();
    });
    int length = 0;
    const double reading = medianOf([&] {
        for (int i = 0; i < list.getItemCount(); ++i)
            length += int(list.getItemByIndex(QStringLiteral("CaptureDate"), i).size());
    });
    Bench::printFigure(QStringLiteral("calendar_marks_%1").arg(items), marks, reading, 3,
                       QStringLiteral("both views; at most 0.020 s"));

    for (QWidget *view : {static_cast<QWidget *>(month), static_cast<QWidget *>(week)}) {
        QImage canvas(view->size(), QImage::Format_ARGB32_Premultiplied);
        const double paint = medianOf([&] {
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
            std::fprintf(stderr, "day %d found nothing\n", day);
    }
    Bench::printFigure(QStringLiteral("calendar_day_click_%1").arg(items), median(clicks),
                       QStringLiteral("0.05"));
    if (length < 0)
        std::fprintf(stderr, "unreachable\n");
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
        std::fprintf(stderr, "the album did not open\n");
        return 1;
    }
    AlbumWindow *window = document->docWindow();
    window->resize(1280, 800);
    window->show();
    document->switchExtraTab(AlbumWindow::ExtraTabCalendar);
    QCoreApplication::processEvents();

    calendarFigures(*document, items);
    return 0;
}
