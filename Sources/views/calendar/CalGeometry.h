// The two calendars' grids in their own coordinates (origin bottom left, y up): where a day
// sits in its month (week row 1-6, weekday 0 Sunday), the month view's blocks of 210 points
// from January at the top, the week view's 24 hour rows, the hit tests and the scroll targets.
// The views flip to Qt's top-left origin in one place (toQt / fromQt). Dates are wall-clock
// calendar days, free of any time zone. Plain functions; safe on any thread.
#pragma once

#include <QDate>
#include <QPointF>
#include <QRectF>
#include <optional>

namespace CalGeometry {

constexpr double kMonthViewHeight = 2530;
constexpr double kMonthBlockHeight = 210;
constexpr double kWeekViewHeight = 620;
constexpr int kFirstYear = 1901;
constexpr int kLastYear = 2099;

bool isShownYear(int year);
// 0 Sunday to 6 Saturday.
int weekdayOf(const QDate &date);

struct CellLocation
{
    int year = 0;
    int month = 0;   // 1-12
    int week = 0;    // row 1-6, the row holding the 1st is row 1
    int weekday = 0; // 0 Sunday
    bool operator==(const CellLocation &) const = default;
};
CellLocation cellLocationOf(const QDate &date);
// The day at a cell of its month; invalid for a cell that holds no day of that month.
QDate dateOfCellLocation(int year, int month, int week, int weekday);
// The Sunday on or before the date.
QDate firstDayOfWeek(const QDate &date);

// Month view (width W).
double monthCellWidth(double width);
// The block of month m, December at the bottom: (0, 210 * (12 - m), W, 210).
QRectF monthBlockRect(double width, int month);
QRectF monthCellRect(double width, int month, int week, int weekday);
QRectF monthHeaderRect(double width, int month);
// The month whose block holds the height; the top margin counts as January.
int monthOfHeight(double y);
struct MonthCell
{
    int month = 0;
    int week = 0;
    int weekday = 0;
};
// The cell of the day grid under the point; nullopt outside it.
std::optional<MonthCell> monthHitTest(double width, const QPointF &p);

// Week view (width W).
double weekCellWidth(double width);
QRectF weekCellRect(double width, int weekday, int hour);
// The hour row with 70 points below and above it: (0, (23 - h) * 20, 10, 160).
QRectF hourShowRect(int hour);
struct WeekCell
{
    int weekday = 0;
    int hour = 0;
};
std::optional<WeekCell> weekHitTest(double width, const QPointF &p);

// Between the calendars' y-up coordinates and Qt's y-down ones in a view of height H.
QRectF toQt(const QRectF &rect, double height);
QPointF fromQt(const QPointF &point, double height);

} // namespace CalGeometry
