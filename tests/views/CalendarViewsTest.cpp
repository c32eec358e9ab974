/*
 * Checks the calendar's grid arithmetic against known rectangles and python3's calendar module,
 * then drives month and week views with simulated clicks and reads back their painted pixels. The
 * geometry works with y pointing up, so the tests flip rectangles and points before they click or
 * probe. A view reads its capture dates from the FakeAlbum given to setDocument and reports clicks
 * back to it, which makes the album's click list the record that the press tests compare. The view
 * tests run once per time zone named at the end, with TZ switched before a view is built and the
 * expected times held in UTC.
 */
#include "AppTestEnvironment.h"
#include "store/DataListHandle.h"
#include "views/calendar/CalGeometry.h"
#include "views/calendar/CalMonthView.h"
#include "views/calendar/CalPainting.h"
#include "views/calendar/CalScrollView.h"
#include "views/calendar/CalWeekView.h"
#include "views/calendar/CalendarDelegate.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStyleFactory>
#include <QTest>
#include <ctime>
#include <gtest/gtest.h>

using namespace CalGeometry;

namespace {

// A delegate over a list of capture dates that records the clicks it gets.
class FakeAlbum : public CalendarDelegate
{
public:
    explicit FakeAlbum(const QStringList &captureDates)
    {
        // Each string becomes one entry, the empty and unparsable ones too, so an entry's index
        // equals its place in captureDates. The month marks test relies on this when it rewrites
        // entry 4.
        for (const QString &date : captureDates) {
            list.addItem();
            list.setItemToValueByIndex(QStringLiteral("CaptureDate"), date,
                                       list.getItemCount() - 1);
        }
    }
    const DataListHandle *calendarDataList() const override { return &list; }
    void singleClickInCalMonthView(CalMonthView &view) override
    {
        // The selection is read during the callback, so the record shows what the view had
        // selected when it reported the click. A press that deselects is recorded as {1, invalid
        // date}.
        clicks.append({1, view.getSelectedDay()});
    }
    void doubleClickInCalMonthView(CalMonthView &view) override
    {
        clicks.append({2, view.getSelectedDay()});
    }
    void singleClickInCalWeekView(CalWeekView &view) override
    {
        clicks.append({1, view.getSelectedHour()});
    }
    void doubleClickInCalWeekView(CalWeekView &view) override
    {
        clicks.append({2, view.getSelectedHour()});
    }

    // Views get a pointer to this member, so a test can edit it after setDocument and the view
    // sees the new values the next time it recomputes its marks.
    DataListHandle list;
    // The first value is 1 for a single click and 2 for a double click. The second is the selected
    // day or hour, an invalid QDateTime when nothing is selected.
    QList<QPair<int, QDateTime>> clicks;
};

QDateTime wall(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    // UTC has no summer time, so every date and time given here is valid, 02:30 on 29 March 2009
    // included, and comparisons with it come out the same under both zones.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The views run under both zones: capture dates are wall-clock, so nothing may move.
class Calendars : public ::testing::TestWithParam<const char *>
{
protected:
    static void SetUpTestSuite()
    {
        AppTestEnvironment::home();
        // Fusion comes with Qt on every platform, so frame and scroll bar sizes, and with them the
        // view widths read below, do not follow the desktop's native style. QApplication takes
        // ownership of the style.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    void SetUp() override
    {
        previous = qgetenv("TZ");
        qputenv("TZ", GetParam());
        // Setting the variable alone is not enough: tzset makes the C library read TZ again.
        // Without it, local time conversions in the test could still use the zone of the test
        // before.
        tzset();
    }
    void TearDown() override
    {
        qputenv("TZ", previous);
        tzset();
    }
    QByteArray previous;
};

// The Qt point of the centre of a month cell (y up in the view's own coordinates).
QPoint centreOf(const QRectF &cell, double height)
{
    // December's row 1 Sunday, (10, 135, 40, 25) with y up, becomes (10, 2370, 40, 25) at height
    // 2530. Its centre is well away from the cell's edges, so rounding to whole pixels cannot move
    // the click into a neighbour.
    return toQt(cell, height).center().toPoint();
}

QImage render(QWidget &view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // A widget that is not a month view is cast to CalWeekView unchecked, so callers may pass only
    // these two types. The image has the widget's size, so its pixel coordinates are those of the
    // widget.
    if (auto *month = qobject_cast<CalMonthView *>(&view))
        month->paint(painter, view.rect());
    else
        static_cast<CalWeekView &>(view).paint(painter, view.rect());
    return image;
}

} // namespace

TEST(CalGeometry, MonthRowsMatchPythonsCalendarFrom1901To2099)
{
    // Every cell of every month: the day python's calendar puts there (0 for a blank cell).
    QProcess python;
    // Calendar(6) starts its weeks on Sunday, which matches weekday 0 here. Months with four or
    // five rows are padded with zero rows to six, so each line holds year, month and 42 day
    // numbers.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import calendar\n"
                                 "c = calendar.Calendar(6)\n"
                                 "for y in range(1901, 2100):\n"
                                 "  for m in range(1, 13):\n"
                                 "    rows = c.monthdayscalendar(y, m)\n"
                                 "    rows += [[0] * 7] * (6 - len(rows))\n"
                                 "    print(y, m, ' '.join(str(d) for r in rows for d in r))\n")});
    // This also fails when python3 could not be started, since waitForFinished then returns false.
    // The limit is 60 seconds.
    ASSERT_TRUE(python.waitForFinished(60000));
    const QList<QByteArray> lines = python.readAllStandardOutput().trimmed().split('\n');
    // The years 1901 to 2099 make 199 * 12 = 2388 lines. A script that stopped early is caught
    // here instead of passing with fewer months compared.
    ASSERT_EQ(lines.size(), 199 * 12);
    int mismatches = 0;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        ASSERT_EQ(fields.size(), 2 + 42);
        const int year = fields[0].toInt(), month = fields[1].toInt();
        for (int cell = 0; cell < 42; ++cell) {
            const int day = fields[2 + cell].toInt();
            // Rows count from 1 and weekdays from 0: cell 8 is row 2, weekday 1, a Monday.
            const int week = cell / 7 + 1, weekday = cell % 7;
            const QDate ours = dateOfCellLocation(year, month, week, weekday);
            const bool same = day == 0 ? !ours.isValid() : ours == QDate(year, month, day);
            // The opposite direction is checked for real days only, as a blank cell has no date to
            // start from. A cell that fails both ways counts twice.
            if (day != 0 && !(cellLocationOf(QDate(year, month, day)) ==
                              CellLocation{year, month, week, weekday}))
                ++mismatches;
            // Mismatches go on being counted, but the text is printed only while the count is
            // below 5, so a systematic error does not flood the log.
            if (!same && ++mismatches < 5)
                ADD_FAILURE() << year << "-" << month << " row " << week << " weekday " << weekday
                              << ": python " << day << ", ours "
                              << ours.toString(Qt::ISODate).toStdString();
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(CalGeometry, NumbersOfTheTwoGrids)
{
    // Month m starts at y = (12 - m) * 210, which puts December at 0 and January at 2310. With
    // margins of 10, a width of 300 leaves seven columns of 40. Row w lies 10 + 25 * (6 - w) above
    // the block's lower edge: row 1 of December at 135, row 6 at 10.
    const double W = 300;
    struct RectCase
    {
        const char *name;
        QRectF got, expected;
    } rects[] = {
        {"January's block", monthBlockRect(W, 1), QRectF(0, 2310, W, 210)},
        {"December's block", monthBlockRect(W, 12), QRectF(0, 0, W, 210)},
        {"December row 1 Sunday", monthCellRect(W, 12, 1, 0), QRectF(10, 135, 40, 25)},
        {"December row 6 Saturday", monthCellRect(W, 12, 6, 6), QRectF(250, 10, 40, 25)},
        {"January's weekday header", monthHeaderRect(W, 1), QRectF(10, 2470, 280, 25)},
        {"hour 0 shown", hourShowRect(0), QRectF(0, 460, 10, 160)},
        {"hour 23 shown", hourShowRect(23), QRectF(0, 0, 10, 160)},
        {"Sunday 0:00", weekCellRect(405, 0, 0), QRectF(45, 530, 50, 20)},
        {"Saturday 23:00", weekCellRect(405, 6, 23), QRectF(345, 70, 50, 20)},
        {"flip", toQt(QRectF(10, 135, 40, 25), kMonthViewHeight), QRectF(10, 2370, 40, 25)},
    };
    // In the week grid, 45 at the left and 10 at the right of 405 leave 350, or 50 a day. Hour h
    // starts at y = 70 + 20 * (23 - h), so hour 0 is at 530 and hour 23 at 70. The flip gives 2530
    // - 135 - 25 = 2370.
    for (const RectCase &c : rects)
        EXPECT_EQ(c.got, c.expected) << c.name;

    struct RowCase
    {
        QDate day;
        int week, weekday;
    } rows[] = {
        {QDate(2009, 8, 1), 1, 6},  {QDate(2009, 8, 31), 6, 1}, {QDate(2009, 2, 1), 1, 0},
        {QDate(2009, 2, 28), 4, 6}, {QDate(2008, 2, 29), 5, 5},
    };
    // The row follows from the weekday of the first. August 2009 starts on a Saturday, weekday 6,
    // so the 31st is cell 6 + 30 = 36, and 36 / 7 gives row 6 with weekday 1 left over.
    for (const RowCase &c : rows) {
        const CellLocation cell = cellLocationOf(c.day);
        EXPECT_EQ(cell.week, c.week) << c.day.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(cell.weekday, c.weekday) << c.day.toString(Qt::ISODate).toStdString();
    }
    EXPECT_FALSE(dateOfCellLocation(2009, 2, 5, 0).isValid()) << "February 2009 has 4 rows";

    struct HeightCase
    {
        double y;
        int month;
    } heights[] = {{2525, 1}, {2520, 1}, {2310, 2}, {210, 12}, {211, 11}, {0, 12}};
    // A height on the border of two blocks belongs to the later month: 210 is December and 211
    // November, 2310 is February. Heights above January's block, such as 2525, still give January.
    for (const HeightCase &c : heights)
        EXPECT_EQ(monthOfHeight(c.y), c.month) << c.y;

    struct HitCase
    {
        const char *name;
        QPointF p;
        bool hit;
        int month, week, weekday;
    } hits[] = {
        {"December row 6 Sunday", {10, 10}, true, 12, 6, 0},
        {"December row 1 Saturday", {289.9, 159.9}, true, 12, 1, 6},
        {"December's weekday header", {100, 165}, false, 0, 0, 0},
        {"left margin", {9.9, 100}, false, 0, 0, 0},
        {"right margin", {290, 100}, false, 0, 0, 0},
        {"January row 1", {60, 2305 + 150}, true, 1, 1, 1},
    };
    // A cell includes its lower and left edges and excludes the upper and right ones: (10, 10)
    // hits, while x = 290 is already margin. The weekday header starts at 160, so y = 165 hits no
    // cell.
    for (const HitCase &c : hits) {
        const auto cell = monthHitTest(W, c.p);
        ASSERT_EQ(cell.has_value(), c.hit) << c.name;
        if (cell) {
            EXPECT_EQ(cell->month, c.month) << c.name;
            EXPECT_EQ(cell->week, c.week) << c.name;
            EXPECT_EQ(cell->weekday, c.weekday) << c.name;
        }
    }
    EXPECT_FALSE(weekHitTest(405, {100, 69.9})) << "below the hour rows";
    EXPECT_FALSE(weekHitTest(405, {44.9, 100}));
    // The point lies just inside the upper right corner of the grid: (394.9 - 45) / 50 is a little
    // under 7, hence weekday 6, and 549.9 is just below the top of hour 0 at 550.
    const auto top = weekHitTest(405, {394.9, 549.9});
    ASSERT_TRUE(top);
    EXPECT_EQ(top->weekday, 6);
    EXPECT_EQ(top->hour, 0);
}

TEST_P(Calendars, MonthMarksOneFlagPerDayOfTheShownYearOnly)
{
    FakeAlbum album({"2009-08-31 10:00:00", "2009-08-31 23:59:59", "2010-08-31 10:00:00",
                     "2009-03-29 02:30:00", "", "not a date"});
    CalMonthView view;
    view.setDocument(&album);
    view.setYear(2009);
    int flagged = 0;
    for (int m = 1; m <= 12; ++m)
        for (int w = 1; w <= 6; ++w)
            for (int d = 0; d < 7; ++d)
                flagged += view.isHighlightDay(m, w, d);
    // Six entries give two flags. Both times on 31 August share one cell, the 2010 date is outside
    // the shown year, and the empty and unparsable strings are skipped.
    EXPECT_EQ(flagged, 2);
    EXPECT_TRUE(view.isHighlightDay(8, 6, 1)) << "31 August 2009, row 6, Monday";
    EXPECT_TRUE(view.isHighlightDay(3, 5, 0))
        << "29 March 2009 02:30 exists as a wall-clock time in every zone";

    // The marks are those of the list as it was at the last update, until the next one.
    album.list.setItemToValueByIndex(QStringLiteral("CaptureDate"),
                                     QStringLiteral("2009-01-01 08:00:00"), 4);
    EXPECT_FALSE(view.isHighlightDay(1, 1, 4));
    view.updateHighlightFlags();
    EXPECT_TRUE(view.isHighlightDay(1, 1, 4)) << "1 January 2009, row 1, Thursday";
    EXPECT_TRUE(view.isHighlightDay(8, 6, 1));

    struct YearCase
    {
        int year;
        int shown;
    } years[] = {{1900, 2009}, {2100, 2009}, {2099, 2099}, {1901, 1901}};
    // A year outside 1901 to 2099 leaves the shown year as it was. The order matters: both
    // refusals come while 2009 is shown, before 2099 replaces it.
    for (const YearCase &c : years) {
        view.setYear(c.year);
        EXPECT_EQ(view.year(), c.shown) << c.year;
    }
}

TEST_P(Calendars, MonthPressesSelectOnlyDaysOfTheirMonth)
{
    FakeAlbum album({});
    CalScrollView scroll;
    auto *view = new CalMonthView;
    scroll.setWidget(view);
    scroll.resize(320, 400);
    scroll.show();
    view->setDocument(&album);
    view->setYear(2009);
    // The width is read after the scroll view is shown, because the cell rectangles are computed
    // from the width the view really has.
    const double W = view->width();
    ASSERT_EQ(view->height(), int(kMonthViewHeight));

    struct Case
    {
        const char *name;
        int month, week, weekday;
        bool doubleClick;
        QDateTime selected; // reported with the click; invalid for none
    } cases[] = {
        {"a day", 8, 6, 1, false, wall(2009, 8, 31)},
        {"the same day again deselects", 8, 6, 1, false, {}},
        {"the blank cell before 1 January", 1, 1, 0, false, {}},
        {"the blank cell after 31 December", 12, 5, 6, false, {}},
        {"1 January", 1, 1, 4, false, wall(2009, 1, 1)},
        {"a double click keeps its day", 1, 1, 4, true, wall(2009, 1, 1)},
    };
    // The cases build on each other. The second press deselects only because the first selected
    // the same day, and the double click finds 1 January already selected and must not toggle it
    // off. Presses on blank cells are still reported, with an invalid date.
    for (const Case &c : cases) {
        const QPoint at = centreOf(monthCellRect(W, c.month, c.week, c.weekday), kMonthViewHeight);
        if (c.doubleClick)
            QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, at);
        else
            QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        // last() may not be called on an empty list, so a click that was never reported has to end
        // the test here.
        ASSERT_FALSE(album.clicks.isEmpty()) << c.name;
        EXPECT_EQ(album.clicks.last().first, c.doubleClick ? 2 : 1) << c.name;
        EXPECT_EQ(album.clicks.last().second, c.selected) << c.name;
        EXPECT_EQ(view->getSelectedDay(), c.selected) << c.name;
    }
    // x = 5 lies in the left margin. 1 January is still selected from the last case, so there is
    // something to clear.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(5, 100));
    EXPECT_FALSE(view->getSelectedDay().isValid()) << "a press outside the grid clears";

    view->setYear(2010);
    view->setYear(2009);
    // Row 2, weekday 3 of May 2009 is Wednesday the 6th. The selection has to exist before the two
    // setYear calls below, or neither check would show anything.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                      centreOf(monthCellRect(W, 5, 2, 3), kMonthViewHeight));
    ASSERT_TRUE(view->getSelectedDay().isValid());
    view->setYear(2009);
    EXPECT_TRUE(view->getSelectedDay().isValid()) << "the shown year again keeps the selection";
    view->setYear(2011);
    EXPECT_FALSE(view->getSelectedDay().isValid()) << "another year clears it";
}

TEST_P(Calendars, MonthScrollsToTheWholeBlockOfAMonth)
{
    CalScrollView scroll;
    auto *view = new CalMonthView;
    scroll.setWidget(view);
    scroll.resize(300, 300);
    scroll.show();
    // The jumps go both up and down. A block is 210 high and the window 300, so a whole month can
    // fit in view.
    for (int month : {12, 1, 7, 12}) {
        view->showMonth(month);
        const QRect block = toQt(monthBlockRect(view->width(), month), kMonthViewHeight).toRect();
        EXPECT_TRUE(scroll.visibleRect().contains(block))
            << month << ": " << scroll.visibleRect().y() << ".." << scroll.visibleRect().bottom();
    }
}

TEST_P(Calendars, MonthPaintsMarksSelectionAndOnlyTouchedMonths)
{
    FakeAlbum album({"2009-08-12 10:00:00"});
    CalMonthView view;
    view.resize(300, int(kMonthViewHeight));
    view.setDocument(&album);
    view.setYear(2009);
    view.setCurrentDay(wall(2009, 8, 20, 8));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier,
                      centreOf(monthCellRect(300, 8, 3, 6), kMonthViewHeight));
    ASSERT_EQ(view.getSelectedDay(), wall(2009, 8, 15));
    const QImage image = render(view);

    // The flip is its own inverse, so fromQt also turns a y-up point into an image pixel. The
    // corner of 12 August, cell (130, 925) plus (38, 2), is read at (168, 2530 - 927 = 1603).
    auto pixel = [&](const QRectF &cell, double dx, double dy) {
        // dx, dy from the cell's lower left corner, y up.
        return QColor(
            image.pixel(fromQt(QPointF(cell.x() + dx, cell.y() + dy), kMonthViewHeight).toPoint()));
    };
    const QRectF marked = monthCellRect(300, 8, 3, 3);  // 12 August
    const QRectF current = monthCellRect(300, 8, 4, 4); // 20 August
    const QRectF selected = monthCellRect(300, 8, 3, 6);
    const QRectF plain = monthCellRect(300, 8, 2, 2);
    struct Probe
    {
        const char *name;
        QColor got, expected;
    } probes[] = {
        {"white corner of a marked day", pixel(marked, 38, 2), Qt::white},
        {"the triangle spares the corner above it", pixel(marked, 28, 10),
         CalPainting::kBackground},
        {"red corner of the current day", pixel(current, 38, 2), CalPainting::kCurrentMark},
        {"selected fill", pixel(selected, 3, 20), CalPainting::kSelectedFill},
        {"plain day", pixel(plain, 3, 20), CalPainting::kBackground},
        {"no mark on a plain day", pixel(plain, 38, 2), CalPainting::kBackground},
        {"weekday header", pixel(monthHeaderRect(300, 8), 2, 2), CalPainting::kHeaderFill},
    };
    // Alpha is left out of the comparison, as rgb() on both sides compares the colours as plain
    // QRgb values of opaque pixels.
    for (const Probe &p : probes)
        EXPECT_EQ(p.got.rgb(), p.expected.rgb()) << p.name;

    // A paint of August's block draws August alone.
    QImage part(view.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&part);
    // August's block spans Qt rows 1480 to 1690. One row is trimmed at each end, since a height on
    // the border of two blocks counts to a neighbouring month.
    view.paint(painter,
               toQt(monthBlockRect(300, 8), kMonthViewHeight).toRect().adjusted(0, 1, 0, -1));
    EXPECT_EQ(view.drawBeginMonth(), 8);
    EXPECT_EQ(view.drawEndMonth(), 8);
}

TEST_P(Calendars, WeekIncludesItsFirstMomentAndExcludesItsEnd)
{
    FakeAlbum album({"2009-03-25 13:59:59", "2009-03-22 00:00:00", "2009-03-29 00:00:00",
                     "2009-03-28 23:59:59", "2009-03-21 23:59:59"});
    CalWeekView view;
    view.setDocument(&album);
    view.setWeek(wall(2009, 3, 25, 9));
    // Any moment selects its whole week: Wednesday 25 March at 9:00 gives Sunday 22 March at 0:00.
    EXPECT_EQ(view.week(), wall(2009, 3, 22));
    struct Case
    {
        const char *name;
        int weekday, hour;
        bool marked;
    } cases[] = {
        {"Wednesday 13:59:59 in 13:00", 3, 13, true},
        {"not in 14:00", 3, 14, false},
        {"the shown Sunday at 00:00:00", 0, 0, true},
        {"Saturday 23:59:59", 6, 23, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(view.isHighlightHour(c.weekday, c.hour), c.marked) << c.name;
    int flagged = 0;
    for (int d = 0; d < 7; ++d)
        for (int h = 0; h < 24; ++h)
            flagged += view.isHighlightHour(d, h);
    // The week is half open, from 22 March 00:00:00 up to but without 29 March 00:00:00. Three of
    // the five dates fall inside, each in an hour of its own.
    EXPECT_EQ(flagged, 3) << "the next Sunday 00:00:00 and the Saturday before belong elsewhere";

    view.setWeek(wall(2009, 3, 29));
    EXPECT_TRUE(view.isHighlightHour(0, 0)) << "the next Sunday opens the next week";
}

TEST_P(Calendars, WeeksOfSummerTimeChangesKeepWallClockHours)
{
    // GetParam is a plain char pointer, so it is wrapped in a QByteArray to compare the text and
    // not the address.
    if (QByteArray(GetParam()) == "Europe/Berlin") {
        // The zone is in force: this local time does not exist in it.
        ASSERT_FALSE(QDateTime(QDate(2009, 3, 29), QTime(2, 30), Qt::LocalTime).isValid());
    }
    FakeAlbum album({"2009-03-29 02:30:00", "2009-03-29 03:10:00", "2009-10-25 02:30:00",
                     "2009-10-25 02:59:59", "2009-10-31 23:00:00"});
    CalWeekView view;
    view.setDocument(&album);
    struct Case
    {
        QDateTime date, first, last;
    } bounds[] = {
        {wall(2009, 4, 1, 12), wall(2009, 3, 29), wall(2009, 4, 5)},
        {wall(2009, 3, 29, 2, 30), wall(2009, 3, 29), wall(2009, 4, 5)},
        {wall(2009, 10, 31, 23, 59, 59), wall(2009, 10, 25), wall(2009, 11, 1)},
        {wall(2009, 10, 25), wall(2009, 10, 25), wall(2009, 11, 1)},
    };
    // Despite its name, getLastMomentOfWeek returns the first moment after the week, the next
    // Sunday at 0:00.
    for (const Case &c : bounds) {
        EXPECT_EQ(CalWeekView::getFirstMomentOfWeek(c.date), c.first)
            << c.date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(CalWeekView::getLastMomentOfWeek(c.date), c.last)
            << c.date.toString(Qt::ISODate).toStdString();
    }
    view.setWeek(wall(2009, 3, 30));
    EXPECT_TRUE(view.isHighlightHour(0, 2));
    EXPECT_TRUE(view.isHighlightHour(0, 3));
    // In Berlin this week lasts 169 hours, as 25 October has 25. Counting elapsed hours would put
    // Saturday 31 October 23:00 at 168, past the last slot 167, and would miss the cell (6, 23)
    // checked below.
    view.setWeek(wall(2009, 10, 26));
    EXPECT_TRUE(view.isHighlightHour(0, 2));
    EXPECT_FALSE(view.isHighlightHour(0, 3));
    EXPECT_TRUE(view.isHighlightHour(6, 23));
}

TEST_P(Calendars, WeekPressesPagingAndScrolling)
{
    FakeAlbum album({});
    CalScrollView scroll;
    auto *view = new CalWeekView;
    scroll.setWidget(view);
    scroll.resize(405, 300);
    scroll.show();
    view->setDocument(&album);
    view->setWeek(wall(2008, 11, 30, 10));
    const double W = view->width();
    struct Case
    {
        const char *name;
        int weekday, hour;
        bool doubleClick;
        QDateTime selected;
    } cases[] = {
        {"Tuesday 6:00", 2, 6, false, wall(2008, 12, 2, 6)},
        {"again deselects", 2, 6, false, {}},
        {"Sunday 0:00", 0, 0, false, wall(2008, 11, 30, 0)},
        {"a double click keeps it", 0, 0, true, wall(2008, 11, 30, 0)},
    };
    // As in the month test, each case starts from the selection the one before left. The week runs
    // from 30 November to 6 December, so Tuesday's cell must report a December date.
    for (const Case &c : cases) {
        const QPoint at = centreOf(weekCellRect(W, c.weekday, c.hour), kWeekViewHeight);
        if (c.doubleClick)
            QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, at);
        else
            QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_FALSE(album.clicks.isEmpty()) << c.name;
        EXPECT_EQ(album.clicks.last().first, c.doubleClick ? 2 : 1) << c.name;
        EXPECT_EQ(album.clicks.last().second, c.selected) << c.name;
    }
    view->setWeek(wall(2008, 12, 6, 23, 59, 59));
    EXPECT_TRUE(view->getSelectedHour().isValid()) << "a moment of the shown week keeps it";
    view->setWeek(wall(2100, 1, 5));
    EXPECT_EQ(view->week(), wall(2008, 11, 30)) << "2100 is refused";
    // 30 December 1900 is the Sunday of a week that reaches into January 1901, and it is refused
    // all the same.
    view->setWeek(wall(1900, 12, 30));
    EXPECT_EQ(view->week(), wall(2008, 11, 30)) << "1900 is refused";

    for (int hour : {0, 23, 12}) {
        view->showHour(hour);
        const QRect shown = toQt(hourShowRect(hour), kWeekViewHeight).toRect();
        EXPECT_TRUE(scroll.visibleRect().contains(shown)) << hour;
    }
}

TEST_P(Calendars, WeekPaintsBarsTheCurrentHourAndBothMonthNames)
{
    FakeAlbum album({"2008-11-30 00:00:00", "2008-12-03 13:15:00"});
    CalWeekView view;
    view.resize(405, int(kWeekViewHeight));
    view.setDocument(&album);
    view.setWeek(wall(2008, 12, 1));
    // This hour also holds a capture date, so the red probe below shows that the mark of the
    // current hour wins over the white bar.
    view.setCurrentHour(wall(2008, 11, 30, 0, 0, 0));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier,
                      centreOf(weekCellRect(405, 5, 20), kWeekViewHeight));
    const QImage image = render(view);
    auto pixel = [&](int weekday, int hour, double dx, double dy) {
        const QRectF cell = weekCellRect(405, weekday, hour);
        return QColor(image.pixel(
                          fromQt(QPointF(cell.x() + dx, cell.y() + dy), kWeekViewHeight).toPoint()))
            .rgb();
    };
    EXPECT_EQ(pixel(3, 13, 45, 10), QColor(Qt::white).rgb()) << "white bar at the right edge";
    EXPECT_EQ(pixel(3, 13, 20, 10), CalPainting::kBackground.rgb()) << "only the right 10";
    EXPECT_EQ(pixel(0, 0, 45, 10), CalPainting::kCurrentMark.rgb())
        << "the current hour at Sunday 00:00:00 is red";
    EXPECT_EQ(pixel(5, 20, 20, 10), CalPainting::kSelectedFill.rgb());
    EXPECT_EQ(pixel(4, 20, 20, 10), CalPainting::kBackground.rgb());

    // November at the left of the top title line, December at its right: dark text pixels
    // in both places.
    auto darkIn = [&](const QRect &area) {
        // right() and bottom() of a QRect are the last column and row inside it, hence the <= in
        // both loops.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(image.pixel(x, y)) < 80)
                    return true;
        return false;
    };
    const QRect titleLine = toQt(QRectF(0, 598, 405, 16), kWeekViewHeight).toRect();
    // The two areas cover x from 45 to 104 and from 345 to 394. The week starts in November and
    // ends in December, so each must hold some text.
    EXPECT_TRUE(darkIn(titleLine.adjusted(45, 0, -(405 - 45 - 60), 0)));
    EXPECT_TRUE(darkIn(titleLine.adjusted(405 - 10 - 50, 0, -10, 0)));
    view.setWeek(wall(2008, 12, 10));
    const QImage single = render(view);
    bool darkRight = false;
    // These are the columns of the right-hand area above. 7 to 13 December lies within one month,
    // so they must stay free of dark pixels.
    for (int y = titleLine.top(); y <= titleLine.bottom(); ++y)
        for (int x = 405 - 60; x < 395; ++x)
            darkRight |= qGray(single.pixel(x, y)) < 80;
    EXPECT_FALSE(darkRight) << "a week within one month names it once";
}

INSTANTIATE_TEST_SUITE_P(Zones, Calendars, ::testing::Values("UTC", "Europe/Berlin"),
                         [](const auto &info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so Europe/Berlin becomes Europe_Berlin.
                             return QString::fromLatin1(info.param)
                                 .replace(QLatin1Char('/'), QLatin1Char('_'))
                                 .toStdString();
                         });
