/*
 * Shows one year as a tall widget and turns presses into a selected day. A change of year,
 * delegate or list goes through updateHighlightFlags, which marks the cached grid of flags stale;
 * the next paint or isHighlightDay call rebuilds it in highlightDays from the delegate's capture
 * moments. Positions are worked out with y pointing up and flipped to Qt's coordinates for
 * drawing. The setters do not repaint, so a caller sets the current day and year first, then calls
 * redraw, then showMonth.
 */
#include "views/calendar/CalMonthView.h"

#include "platform/Resources.h"
#include "views/calendar/CalGeometry.h"
#include "views/calendar/CalPainting.h"
#include "views/calendar/CalScrollView.h"
#include "views/calendar/CalendarDelegate.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace CalGeometry;

CalMonthView::CalMonthView(QWidget *parent) : QWidget(parent)
{
    // Qt does not erase the background of an opaque widget, so paint must fill the whole dirty
    // rectangle itself; otherwise old pixels would stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(int(kMonthViewHeight));
    _lYear = QDate::currentDate().year();
    // A clock outside the shown years falls back to the last one, whichever side it lies on.
    if (!isShownYear(_lYear))
        _lYear = kLastYear;
    updateHighlightFlags();
}

void CalMonthView::setDocument(CalendarDelegate *delegate)
{
    _document = delegate;
    // Called after the pointer is stored, so that the new delegate is the one told to drop its
    // moments.
    updateHighlightFlags();
}

void CalMonthView::setYear(int year)
{
    if (year == _lYear || !isShownYear(year))
        return;
    _lYear = year;
    updateHighlightFlags();
}

// The delegate's moments serve the week calendar too: dropping them here makes whichever calendar
// counts next read the list again, also after a mere change of year.
void CalMonthView::updateHighlightFlags()
{
    _selectedDay = QDate();
    _highlightStale = true;
    if (_document)
        _document->forgetCaptureMoments();
}

const CalMonthView::HighlightDays &CalMonthView::highlightDays() const
{
    if (!_highlightStale)
        return _bIsHighlightDay;
    _highlightStale = false;
    _bIsHighlightDay = {};
    if (!_document)
        return _bIsHighlightDay;
    // Julian day numbers turn the year into a half-open range: 31 December is endDay - 1 in leap
    // years and others alike.
    const qint64 firstDay = QDate(_lYear, 1, 1).toJulianDay();
    const qint64 endDay = QDate(_lYear + 1, 1, 1).toJulianDay();
    for (const CalendarDelegate::CaptureMoment &moment : _document->captureMoments()) {
        if (moment.julianDay < firstDay || moment.julianDay >= endDay)
            continue;
        const CellLocation cell = cellLocationOf(QDate::fromJulianDay(moment.julianDay));
        // Months and weeks count from 1, weekdays from 0: month 3, week 2, weekday 2 sets
        // [2][1][2]. Several items on one day set the same flag.
        _bIsHighlightDay[cell.month - 1][cell.week - 1][cell.weekday] = true;
    }
    return _bIsHighlightDay;
}

bool CalMonthView::isHighlightDay(int month, int week, int weekday) const
{
    if (month < 1 || month > 12 || week < 1 || week > 6 || weekday < 0 || weekday > 6)
        return false;
    return highlightDays()[month - 1][week - 1][weekday];
}

QDateTime CalMonthView::getSelectedDay() const
{
    if (!_selectedDay.isValid())
        return {};
    // setYear clears the selection when the year changes, so month and day, even 29 February, fit
    // _lYear.
    return QDateTime(QDate(_lYear, _selectedDay.month(), _selectedDay.day()), QTime(0, 0), Qt::UTC);
}

// Keeps the date as the value itself reads it, without zone conversion. A day outside the shown
// year is kept but paints no mark until its year is shown.
void CalMonthView::setCurrentDay(const QDateTime &date)
{
    _currentDay = date.isValid() ? date.date() : QDate();
}

void CalMonthView::showMonth(int month)
{
    if (month < 1 || month > 12)
        return;
    if (CalScrollView *scroll = CalScrollView::of(this))
        scroll->scrollRectToVisible(
            toQt(monthBlockRect(width(), month), kMonthViewHeight).toAlignedRect());
}

// repaint draws before it returns, where update would wait for the event loop.
void CalMonthView::redraw()
{
    repaint();
}

void CalMonthView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    paint(painter, event->rect());
}

void CalMonthView::paintCornerMark(QPainter &painter, const QDate &day, const QColor &color)
{
    const CellLocation cell = cellLocationOf(day);
    const QRectF r = monthCellRect(width(), cell.month, cell.week, cell.weekday);
    const double x = r.x(), y = r.y(), c = r.width();
    QPainterPath triangle;
    // A right-angled triangle with legs of 12 pixels in the lower right corner of the cell. The
    // flip of y is its own inverse, so fromQt serves here to turn y-up points into Qt ones.
    triangle.moveTo(fromQt(QPointF(x + c - 12, y), kMonthViewHeight));
    triangle.lineTo(fromQt(QPointF(x + c, y), kMonthViewHeight));
    triangle.lineTo(fromQt(QPointF(x + c, y + 12), kMonthViewHeight));
    triangle.closeSubpath();
    painter.fillPath(triangle, color);
}

void CalMonthView::paint(QPainter &painter, const QRect &dirty)
{
    const double W = width();
    const double H = kMonthViewHeight;
    const double c = monthCellWidth(W);
    // The dirty rectangle's top edge (y up) is its Qt top.
    _drawBeginMonth = monthOfHeight(H - dirty.top());
    // QRect::bottom() is top + height - 1, hence the extra 1. With height 2530, a dirty rectangle
    // of 300 rows from the top spans the heights 2530 down to 2530 - 299 - 1 = 2230.
    _drawEndMonth = monthOfHeight(H - dirty.bottom() - 1);

    painter.setRenderHint(QPainter::Antialiasing, false);
    // Later layers cover earlier ones: background, selected cell, marks, text and last the grid,
    // whose lines would be partly hidden if the fills came after them.
    painter.fillRect(dirty, CalPainting::kBackground);
    if (_selectedDay.isValid()) {
        const CellLocation cell = cellLocationOf(_selectedDay);
        painter.fillRect(toQt(monthCellRect(W, cell.month, cell.week, cell.weekday), H),
                         CalPainting::kSelectedFill);
    }
    const HighlightDays &marks = highlightDays();
    for (int month = _drawBeginMonth; month <= _drawEndMonth; ++month)
        for (int week = 1; week <= 6; ++week)
            for (int weekday = 0; weekday < 7; ++weekday)
                if (marks[month - 1][week - 1][weekday])
                    paintCornerMark(painter, dateOfCellLocation(_lYear, month, week, weekday),
                                    Qt::white);
    // Painted after the white marks, at the same corner and size, so red wins on a day that has
    // both.
    if (_currentDay.isValid() && _currentDay.year() == _lYear)
        paintCornerMark(painter, _currentDay, CalPainting::kCurrentMark);

    painter.setRenderHint(QPainter::Antialiasing, true);
    const QFont title = CalPainting::titleFont();
    const QFont label = CalPainting::labelFont();
    for (int month = _drawBeginMonth; month <= _drawEndMonth; ++month) {
        // Height of the block's lower edge with y up: December has 0 and January eleven block
        // heights, which puts January at the top.
        const double base = kMonthBlockHeight * (12 - month);
        painter.setFont(title);
        painter.setPen(Qt::black);
        CalPainting::drawTextAt(painter, LocalizedString(QStringLiteral("Month%1").arg(month)),
                                QPointF(10, base + 190), H);
        painter.setPen(Qt::white);
        CalPainting::drawTextAt(painter, QString::number(_lYear), QPointF(W - 38, base + 190), H);

        painter.fillRect(toQt(monthHeaderRect(W, month), H), CalPainting::kHeaderFill);
        painter.setPen(Qt::black);
        const double titleHeight = CalPainting::textHeight(title);
        for (int k = 0; k < 7; ++k)
            CalPainting::drawTextCentred(painter, LocalizedString(QStringLiteral("Week%1").arg(k)),
                                         10 + k * c, c, base + 160 + (25 - titleHeight) / 2, H);

        painter.setFont(label);
        const double labelHeight = CalPainting::textHeight(label);
        for (int week = 1; week <= 6; ++week)
            for (int weekday = 0; weekday < 7; ++weekday) {
                const QDate day = dateOfCellLocation(_lYear, month, week, weekday);
                // The 42 cells of a block outnumber the days of a month; those without a day stay
                // blank.
                if (!day.isValid())
                    continue;
                const QRectF cell = monthCellRect(W, month, week, weekday);
                CalPainting::drawTextCentred(painter, QString::number(day.day()), cell.x(), c,
                                             cell.y() + (25 - labelHeight) / 2, H);
            }
    }

    painter.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath grid;
    for (int month = _drawBeginMonth; month <= _drawEndMonth; ++month) {
        const double base = kMonthBlockHeight * (12 - month);
        for (int j = 0; j <= 7; ++j) {
            const double y = H - (base + 10 + 25 * j);
            grid.moveTo(10, y);
            grid.lineTo(W - 10, y);
        }
        for (int k = 0; k <= 7; ++k) {
            const double x = 10 + k * c;
            grid.moveTo(x, H - (base + 10));
            grid.lineTo(x, H - (base + 185));
        }
    }
    painter.strokePath(grid, QPen(CalPainting::kGridLine, 1));
}

// Gives a null date when the point hits no cell, which callers take as no selection.
QDate CalMonthView::dayAt(const QPointF &qtPoint) const
{
    const std::optional<MonthCell> cell = monthHitTest(width(), fromQt(qtPoint, height()));
    if (!cell)
        return {};
    // A cell without a day of its month selects nothing: its neighbour's day would belong to
    // another month, and at January and December to another year.
    return dateOfCellLocation(_lYear, cell->month, cell->week, cell->weekday);
}

void CalMonthView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QDate remembered = _selectedDay;
    _selectedDay = dayAt(event->position());
    // A second press on the selected day takes the selection back. A press beside the days clears
    // it as well, since dayAt then gives a null date.
    if (_selectedDay == remembered)
        _selectedDay = QDate();
    redraw();
    // Reported even when the press cleared the selection, so the delegate must expect an invalid
    // getSelectedDay.
    if (_document)
        _document->singleClickInCalMonthView(*this);
}

void CalMonthView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The second press of a double click keeps the day its first press selected.
    _selectedDay = dayAt(event->position());
    redraw();
    if (_document)
        _document->doubleClickInCalMonthView(*this);
}

void CalMonthView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}
