/*
 * Checks the calendar pane against small albums whose capture dates sit on the edges that matter:
 * midnight, the summer time changes and the last year that paging reaches. Each test writes a
 * package with makeAlbum(), opens it through the fixture with the calendar tab in front, and
 * clicks cells at points computed by the same CalGeometry functions that describe the views.
 * Results are read back from the browser's dimming, the document's highlight count and the views'
 * own year or week. The tests run once per time zone with the same expected values, so a result
 * that depends on the zone fails in one of the runs.
 */
#include "views/calendar/CalendarPane.h"

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "app/TBBrowser.h"
#include "app/annotate/AlbumAnnotation.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "store/DataListHandle.h"
#include "views/calendar/CalGeometry.h"
#include "views/calendar/CalMonthView.h"
#include "views/calendar/CalScrollView.h"
#include "views/calendar/CalWeekView.h"
#include "views/services/AlbumViews.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <ctime>
#include <gtest/gtest.h>

using namespace CalGeometry;

namespace {

// An album whose items have these capture dates (file pN.jpg for item N).
QString makeAlbum(const QString &name, const QStringList &captureDates)
{
    const QString package =
        AppTestEnvironment::newFolder(name) + QLatin1Char('/') + name + QStringLiteral(".album");
    for (const char *folder : {AlbumPackage::kSizeFull, AlbumPackage::kSizeThumbnail})
        QDir().mkpath(AlbumPackage::pathIn(package, folder));
    DataListHandle list;
    // An empty date still makes an item, which gives the tests one without a capture date.
    for (const QString &date : captureDates) {
        list.addItem();
        // Indexes count from 0 and item IDs from 1, so the first date belongs to index 0, file
        // p1.jpg and item 1.
        const int index = list.getItemCount() - 1;
        list.setItemToValueByIndex(QStringLiteral("File"), QStringLiteral("p%1.jpg").arg(index + 1),
                                   index);
        list.setItemToValueByIndex(QStringLiteral("CaptureDate"), date, index);
    }
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(list.saveToFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist)));
    return package;
}

// A wall-clock time marked as UTC, so that no zone under test shifts it and hours skipped by
// summer time can be written too.
QDateTime wall(int y, int mo, int d, int h = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, 0), Qt::UTC);
}

class CalendarPaneTest : public AppHomeFixture, public ::testing::WithParamInterface<const char *>
{
protected:
    static void SetUpTestSuite()
    {
        AppTestEnvironment::home();
        // Fusion comes with Qt itself, so widget sizes do not follow the desktop's style.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        AlbumViews::install();
        AlbumAnnotation::install();
    }
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        previousZone = qgetenv("TZ");
        // The zone has to be in place, and reread by tzset(), before the controller starts and a
        // test opens its album.
        qputenv("TZ", GetParam());
        tzset();
        startController();
    }
    void TearDown() override
    {
        // The base fixture is taken down while the test's zone still holds; the earlier one is put
        // back after that.
        AppHomeFixture::TearDown();
        qputenv("TZ", previousZone);
        tzset();
    }
    // A null document is recorded as a failure here but still returned, so each test has to stop
    // on it with its own ASSERT.
    OVSDocument *open(const QString &package)
    {
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
        EXPECT_NE(document, nullptr);
        if (document) {
            EXPECT_NE(CalendarPane::of(*document), nullptr);
            document->docWindow()->show();
            document->switchExtraTab(AlbumWindow::ExtraTabCalendar);
        }
        return document;
    }
    // IDs of the items that the browser does not dim, in ascending order. With no highlight set
    // this is the whole album.
    static QList<int> undimmed(OVSDocument *document)
    {
        QList<int> ids;
        TBBrowser *browser = AlbumPanes::of(*document)->browser();
        for (int id = 1; id <= document->dataListHandle()->getItemCount(); ++id)
            if (!browser->isItemLightlessbyID(id))
                ids.append(id);
        return ids;
    }
    QByteArray previousZone;
};

// Months and weeks count from 1 and weekdays from 0 for Sunday. August 2009 begins on a Saturday,
// so its week 1 holds just the 1st, the 30th opens week 6, and Monday the 31st is (8, 6, 1).
QPoint monthCell(CalMonthView *view, int month, int week, int weekday)
{
    return toQt(monthCellRect(view->width(), month, week, weekday), kMonthViewHeight)
        .center()
        .toPoint();
}

// Weekday 0 is Sunday; the hour is that of the wall clock, so (0, 2) is Sunday from 02:00 up to
// 03:00.
QPoint weekCell(CalWeekView *view, int weekday, int hour)
{
    return toQt(weekCellRect(view->width(), weekday, hour), kWeekViewHeight).center().toPoint();
}

} // namespace

// Item 2 lies one second before midnight and item 3 exactly on it, so they must fall on 30 and 31
// August. Item 5 has no date and must match no day.
TEST_P(CalendarPaneTest, DayClicksHighlightAndDoubleClicksSelectThatDaysItems)
{
    OVSDocument *document =
        open(makeAlbum(QStringLiteral("days"), {"2009-08-31 10:00:00", "2009-08-30 23:59:59",
                                                "2009-08-31 00:00:00", "2009-01-01 08:00:00", ""}));
    ASSERT_TRUE(document);
    CalendarPane &pane = *CalendarPane::of(*document);
    AlbumPanes &panes = *AlbumPanes::of(*document);
    CalMonthView *month = pane.viewCalMonth();
    EXPECT_EQ(pane.indexOfSelectedCalendar(), CalendarPane::CalendarMonth);
    EXPECT_EQ(month->year(), 2009) << "item 1 is current";
    EXPECT_TRUE(month->isHighlightDay(8, 6, 1));
    EXPECT_FALSE(pane.labelCaptureTime()->text().isEmpty());

    struct Case
    {
        const char *name;
        int month, week, weekday;
        bool doubleClick;
        QList<int> undimmed;
        // The number of highlighted items; 0 goes with an undimmed list that holds the whole
        // album.
        int highlighted;
        QList<int> selected; // checked after a double click
    } cases[] = {
        {"31 August", 8, 6, 1, false, {1, 3}, 2, {}},
        {"a day without items clears the highlight", 8, 2, 2, false, {1, 2, 3, 4, 5}, 0, {}},
        {"a blank cell clears it too", 1, 1, 0, false, {1, 2, 3, 4, 5}, 0, {}},
        {"1 January", 1, 1, 4, false, {4}, 1, {}},
        {"a double click on 30 August selects its item", 8, 6, 0, true, {2}, 1, {2}},
    };
    // The cases share one document and depend on their order: the second has a highlight to clear
    // only because the first one set it.
    for (const Case &c : cases) {
        const QPoint at = monthCell(month, c.month, c.week, c.weekday);
        if (c.doubleClick) {
            // The first press of a double click selects the day, then the double click comes.
            QTest::mousePress(month, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseRelease(month, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(month, Qt::LeftButton, Qt::NoModifier, at);
        } else {
            QTest::mouseClick(month, Qt::LeftButton, Qt::NoModifier, at);
        }
        EXPECT_EQ(undimmed(document), c.undimmed) << c.name;
        EXPECT_EQ(document->highLightedCount(), c.highlighted) << c.name;
        if (c.doubleClick) {
            EXPECT_EQ(panes.browser()->getSelectedItems(), c.selected) << c.name;
            // The item selected by the double click becomes the current one as well, here item 2.
            EXPECT_EQ(document->currentItemID(), c.selected.value(0)) << c.name;
        }
    }
}

// In Berlin the clock jumps from 02:00 to 03:00 on 29 March 2009, so the times of items 1 and 2 do
// not exist there, and 02:15 on 25 October comes twice. The items must still be found under the
// hour written in their dates.
TEST_P(CalendarPaneTest, HourClicksFindWallClockHoursAcrossSummerTime)
{
    OVSDocument *document =
        open(makeAlbum(QStringLiteral("hours"), {"2009-03-29 02:30:00", "2009-03-29 02:59:59",
                                                 "2009-03-29 03:00:00", "2009-10-25 02:15:00"}));
    ASSERT_TRUE(document);
    CalendarPane &pane = *CalendarPane::of(*document);
    CalWeekView *week = pane.viewCalWeek();
    QTest::mouseClick(pane.buttonCal(CalendarPane::CalendarWeek), Qt::LeftButton);
    EXPECT_EQ(pane.indexOfSelectedCalendar(), CalendarPane::CalendarWeek);
    EXPECT_TRUE(pane.buttonCal(CalendarPane::CalendarWeek)->isChecked());
    EXPECT_FALSE(pane.buttonCal(CalendarPane::CalendarMonth)->isChecked());
    EXPECT_EQ(week->week(), wall(2009, 3, 29)) << "the current item's week";
    EXPECT_TRUE(week->isHighlightHour(0, 2));
    EXPECT_TRUE(week->isHighlightHour(0, 3));

    QTest::mouseClick(week, Qt::LeftButton, Qt::NoModifier, weekCell(week, 0, 2));
    // Items 1 and 2 share hour 2 up to its last second, while 03:00:00 belongs to the next cell.
    EXPECT_EQ(undimmed(document), QList<int>({1, 2}));
    QTest::mouseClick(week, Qt::LeftButton, Qt::NoModifier, weekCell(week, 0, 3));
    EXPECT_EQ(undimmed(document), QList<int>({3}));

    // Up goes forward in time by one week per call: 30 weeks are 210 days, which lead from 29
    // March to 25 October.
    for (int k = 0; k < 30; ++k)
        pane.actionCalUp();
    EXPECT_EQ(week->week(), wall(2009, 10, 25));
    EXPECT_TRUE(week->isHighlightHour(0, 2));
    QTest::mouseClick(week, Qt::LeftButton, Qt::NoModifier, weekCell(week, 0, 2));
    EXPECT_EQ(undimmed(document), QList<int>({4}));
    pane.actionCalDown();
    EXPECT_EQ(week->week(), wall(2009, 10, 18));
}

// Item 1 puts the view at the upper limit from the start, and item 2 lies far back, so that a
// change of the current item shows in the year.
TEST_P(CalendarPaneTest, YearPagingStopsAt2099AndScrollsToItsEnd)
{
    OVSDocument *document =
        open(makeAlbum(QStringLiteral("paging"), {"2099-06-01 12:00:00", "1901-02-03 04:05:06"}));
    ASSERT_TRUE(document);
    CalendarPane &pane = *CalendarPane::of(*document);
    CalMonthView *month = pane.viewCalMonth();
    CalScrollView *scroll = CalScrollView::of(month);
    ASSERT_TRUE(scroll);
    ASSERT_EQ(month->year(), 2099);
    struct Case
    {
        const char *name;
        bool up;
        int year, visibleMonth;
    } cases[] = {
        {"up at 2099 stays and shows January", true, 2099, 1},
        {"down goes back a year and shows December", false, 2098, 12},
        {"up again", true, 2099, 1},
    };
    // Each case goes on from the year that the one before left. Paging up shows the start of the
    // year and paging down its end, so going back from 2099 lands on December 2098.
    for (const Case &c : cases) {
        if (c.up)
            pane.actionCalUp();
        else
            pane.actionCalDown();
        EXPECT_EQ(month->year(), c.year) << c.name;
        const QRect block =
            toQt(monthBlockRect(month->width(), c.visibleMonth), kMonthViewHeight).toRect();
        // Part of the month's block being in sight is enough; the exact scroll position is not
        // checked.
        EXPECT_TRUE(scroll->visibleRect().intersects(block)) << c.name;
    }

    // The day tab shows no calendar; paging there does nothing.
    pane.actionCalDay();
    EXPECT_EQ(pane.indexOfSelectedCalendar(), CalendarPane::CalendarDay);
    pane.actionCalDown();
    // The month view is asked even though the day tab is in front: its year must not have moved.
    EXPECT_EQ(month->year(), 2099);

    // Another current item: the month view follows it, the label too.
    pane.actionCalMonth();
    AlbumPanes::of(*document)->switchItemTo(2);
    EXPECT_EQ(month->year(), 1901);
    EXPECT_TRUE(pane.labelCaptureTime()->text().contains(QStringLiteral("1901")));
    EXPECT_TRUE(pane.labelCaptureTime()->text().contains(QStringLiteral("04:05")));
}

INSTANTIATE_TEST_SUITE_P(Zones, CalendarPaneTest, ::testing::Values("UTC", "Europe/Berlin"),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "Europe/Berlin" becomes "Europe_Berlin".
                             return QString::fromLatin1(info.param)
                                 .replace(QLatin1Char('/'), QLatin1Char('_'))
                                 .toStdString();
                         });
