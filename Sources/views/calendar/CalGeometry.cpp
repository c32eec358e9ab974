/*
 * Converts between dates, calendar cells and points by fixed arithmetic, with no state. The cell
 * rectangles and the hit tests rely on the same offsets, so a change to one must be made in the
 * other. A month hit gives only a grid position; dateOfCellLocation tells whether a day lies
 * there.
 */
#include "views/calendar/CalGeometry.h"

#include <cmath>

namespace CalGeometry {

namespace {

constexpr double kMargin = 10;
constexpr double kRowHeight = 25;
constexpr double kHourHeight = 20;
constexpr double kWeekLeft = 45;

} // namespace

bool isShownYear(int year)
{
    return year >= kFirstYear && year <= kLastYear;
}

int weekdayOf(const QDate &date)
{
    // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0.
    return date.dayOfWeek() % 7;
}

CellLocation cellLocationOf(const QDate &date)
{
    if (!date.isValid())
        return {};
    // One split of the date into its fields: each of year(), month() and day() splits it anew.
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    const int d1 = weekdayOf(QDate(year, month, 1));
    // With the 1st on a Wednesday (3), the 5th falls in week (3 + 5 + 6) / 7 = 2, weekday 0.
    return {year, month, (d1 + day + 6) / 7, weekdayOf(date)};
}

QDate dateOfCellLocation(int year, int month, int week, int weekday)
{
    const QDate first(year, month, 1);
    if (!first.isValid() || week < 1 || week > 6 || weekday < 0 || weekday > 6)
        return {};
    // The inverse of cellLocationOf: week 2, weekday 0 in that same month gives 14 + 0 - 3 - 6 =
    // 5. Cells before the 1st come out below 1.
    const int day = week * 7 + weekday - weekdayOf(first) - 6;
    if (day < 1 || day > first.daysInMonth())
        return {};
    return QDate(year, month, day);
}

QDate firstDayOfWeek(const QDate &date)
{
    return date.addDays(-weekdayOf(date));
}

double monthCellWidth(double width)
{
    return (width - 2 * kMargin) / 7;
}

QRectF monthBlockRect(double width, int month)
{
    return QRectF(0, kMonthBlockHeight * (12 - month), width, kMonthBlockHeight);
}

QRectF monthCellRect(double width, int month, int week, int weekday)
{
    const double c = monthCellWidth(width);
    const double base = kMonthBlockHeight * (12 - month);
    // Week 1 starts at base + 135, right under the header, and week 6 at base + 10.
    return QRectF(kMargin + weekday * c, base + 160 - kRowHeight * week, c, kRowHeight);
}

QRectF monthHeaderRect(double width, int month)
{
    return QRectF(kMargin, kMonthBlockHeight * (12 - month) + 160, 7 * monthCellWidth(width),
                  kRowHeight);
}

int monthOfHeight(double y)
{
    // A block's upper edge counts as its own: 210 is December, 211 November.
    for (int i = 0; i < 12; ++i)
        if (y <= kMonthBlockHeight * (i + 1))
            return 12 - i;
    return 1;
}

std::optional<MonthCell> monthHitTest(double width, const QPointF &p)
{
    if (p.x() < kMargin || p.x() >= width - kMargin)
        return std::nullopt;
    for (int i = 0; i < 12; ++i) {
        const double bottom = kMonthBlockHeight * i + kMargin;
        if (p.y() >= bottom && p.y() < bottom + 150) {
            // Rows are counted from the bottom: y 150 in December lies 140 above bottom, so the
            // row is 6 - 5 = 1.
            const int row = 6 - int(std::floor((p.y() - bottom) / kRowHeight));
            // The cap keeps a rounded quotient at the right edge from giving column 7.
            const int weekday =
                std::min(6, int(std::floor((p.x() - kMargin) / monthCellWidth(width))));
            return MonthCell{12 - i, row, weekday};
        }
    }
    return std::nullopt;
}

double weekCellWidth(double width)
{
    // 55 is kWeekLeft plus kMargin.
    return (width - 55) / 7;
}

QRectF weekCellRect(double width, int weekday, int hour)
{
    const double c = weekCellWidth(width);
    return QRectF(kWeekLeft + weekday * c, 530 - kHourHeight * hour, c, kHourHeight);
}

QRectF hourShowRect(int hour)
{
    // Stays inside the view at both ends: hour 23 starts at 0, and hour 0 ends at 460 + 160 = 620.
    return QRectF(0, (23 - hour) * kHourHeight, 10, 160);
}

std::optional<WeekCell> weekHitTest(double width, const QPointF &p)
{
    if (p.x() < kWeekLeft || p.x() >= width - kMargin)
        return std::nullopt;
    for (int k = 0; k < 24; ++k) {
        // The lowest row, at 70, is hour 23, as in weekCellRect.
        const double bottom = 70 + kHourHeight * k;
        if (p.y() >= bottom && p.y() < bottom + kHourHeight) {
            const int weekday =
                std::min(6, int(std::floor((p.x() - kWeekLeft) / weekCellWidth(width))));
            return WeekCell{weekday, 23 - k};
        }
    }
    return std::nullopt;
}

QRectF toQt(const QRectF &rect, double height)
{
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

QPointF fromQt(const QPointF &point, double height)
{
    return QPointF(point.x(), height - point.y());
}

} // namespace CalGeometry
