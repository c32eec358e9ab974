/*
 * Shows one week as a grid of hours and turns presses into a selected hour. Times are held as UTC
 * values that carry the wall clock reading, so comparing them and adding days or hours meets no
 * summer-time jump. The bounds _weekBegin and _weekEnd change together, and a change of week makes
 * the cached flags stale; highlightHours rebuilds them from the delegate's moments when paint or
 * isHighlightHour next asks. As the setters do not repaint, redraw must follow them.
 */
#include "views/calendar/CalWeekView.h"

#include "platform/Resources.h"
#include "views/calendar/CalGeometry.h"
#include "views/calendar/CalPainting.h"
#include "views/calendar/CalScrollView.h"
#include "views/calendar/CalendarDelegate.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace CalGeometry;

namespace {

// The calendar reading of a time: its own date and clock, with no zone to move them.
QDateTime wallClock(const QDateTime &date)
{
    if (!date.isValid() || date.timeSpec() == Qt::UTC)
        return date;
    // Relabels the time instead of converting it: 14:30 local becomes 14:30 UTC, whereas toUTC
    // would shift it to another hour or even day.
    return QDateTime(date.date(), date.time(), Qt::UTC);
}

QString monthName(int month)
{
    return LocalizedString(QStringLiteral("Month%1").arg(month));
}

} // namespace

CalWeekView::CalWeekView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(int(kWeekViewHeight));
    const QDateTime now = wallClock(QDateTime::currentDateTime());
    _weekBegin = getFirstMomentOfWeek(now);
    _weekEnd = getLastMomentOfWeek(now);
    updateHighlightFlags();
}

void CalWeekView::setDocument(CalendarDelegate *delegate)
{
    _document = delegate;
    updateHighlightFlags();
}

QDateTime CalWeekView::getFirstMomentOfWeek(const QDateTime &date)
{
    const QDateTime wall = wallClock(date);
    if (!wall.isValid())
        return {};
    return QDateTime(firstDayOfWeek(wall.date()), QTime(0, 0), Qt::UTC);
}

QDateTime CalWeekView::getLastMomentOfWeek(const QDateTime &date)
{
    const QDateTime first = getFirstMomentOfWeek(date);
    // The bound is exclusive, so no last second of Saturday needs to be worked out.
    return first.isValid() ? first.addDays(7) : first;
}

void CalWeekView::setWeek(const QDateTime &date)
{
    const QDateTime first = getFirstMomentOfWeek(date);
    // The year tested is that of the date, not of its Sunday: 1 January 1901 is accepted although
    // its week begins on 30 December 1900.
    if (!first.isValid() || first == _weekBegin || !isShownYear(wallClock(date).date().year()))
        return;
    _weekBegin = first;
    _weekEnd = first.addDays(7);
    updateHighlightFlags();
}

// The bounds are UTC values, so the date must have gone through wallClock, as setCurrentHour sees
// to. An invalid date lies in no week.
bool CalWeekView::inShownWeek(const QDateTime &date) const
{
    // The week's first moment belongs to it: an item at Sunday 00:00:00 is marked.
    return date.isValid() && date >= _weekBegin && date < _weekEnd;
}

// A selected hour would belong to the week or list being left, so it goes with the flags. The
// moments dropped here are shared with the month calendar.
void CalWeekView::updateHighlightFlags()
{
    _selectedHour = QDateTime();
    _highlightStale = true;
    if (_document)
        _document->forgetCaptureMoments();
}

const CalWeekView::HighlightHours &CalWeekView::highlightHours() const
{
    if (!_highlightStale)
        return _bIsHighlightHour;
    _highlightStale = false;
    _bIsHighlightHour = {};
    if (!_document || !_weekBegin.isValid())
        return _bIsHighlightHour;
    // Whole days from the shown Sunday: its 00:00:00 is day 0, the next Sunday day 7.
    const qint64 first = _weekBegin.date().toJulianDay();
    for (const CalendarDelegate::CaptureMoment &moment : _document->captureMoments()) {
        // An item three days after the shown Sunday lands in column 3; one seven days after gives
        // 7 and is left to the next week.
        const qint64 day = moment.julianDay - first;
        if (day >= 0 && day < 7)
            _bIsHighlightHour[day][moment.hour] = true;
    }
    return _bIsHighlightHour;
}

bool CalWeekView::isHighlightHour(int weekday, int hour) const
{
    if (weekday < 0 || weekday > 6 || hour < 0 || hour > 23)
        return false;
    return highlightHours()[weekday][hour];
}

QDateTime CalWeekView::getSelectedHour() const
{
    if (!_selectedHour.isValid())
        return {};
    return QDateTime(_selectedHour.date(), QTime(_selectedHour.time().hour(), 0), Qt::UTC);
}

void CalWeekView::setCurrentHour(const QDateTime &date)
{
    _currentHour = wallClock(date);
}

void CalWeekView::showHour(int hour)
{
    if (hour < 0 || hour > 23)
        return;
    if (CalScrollView *scroll = CalScrollView::of(this))
        scroll->scrollRectToVisible(toQt(hourShowRect(hour), kWeekViewHeight).toAlignedRect());
}

void CalWeekView::redraw()
{
    repaint();
}

void CalWeekView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    paint(painter, event->rect());
}

// The bar covers the last 10 pixels of the hour's cell over its full height of 20. The column
// comes from the date alone, so the caller must pass an hour of the shown week.
void CalWeekView::paintBarMark(QPainter &painter, const QDateTime &hour, const QColor &color)
{
    const QRectF cell = weekCellRect(width(), weekdayOf(hour.date()), hour.time().hour());
    painter.fillRect(toQt(QRectF(cell.right() - 10, cell.y(), 10, 20), kWeekViewHeight), color);
}

void CalWeekView::paint(QPainter &painter, const QRect &dirty)
{
    const double W = width();
    const double H = kWeekViewHeight;
    const double c = weekCellWidth(W);

    painter.setRenderHint(QPainter::Antialiasing, false);
    // The widget is opaque to Qt, so nothing else clears old pixels here. The rest is drawn in
    // full whatever dirty is, and in paintEvent Qt clips it to the exposed region.
    painter.fillRect(dirty, CalPainting::kBackground);
    if (_selectedHour.isValid())
        painter.fillRect(
            toQt(weekCellRect(W, weekdayOf(_selectedHour.date()), _selectedHour.time().hour()), H),
            CalPainting::kSelectedFill);
    const HighlightHours &marks = highlightHours();
    for (int weekday = 0; weekday < 7; ++weekday)
        for (int hour = 0; hour < 24; ++hour)
            if (marks[weekday][hour])
                paintBarMark(painter, _weekBegin.addDays(weekday).addSecs(hour * 3600), Qt::white);
    // Comes after the white bars, which have the same place and size, so the red one covers a
    // white one.
    if (inShownWeek(_currentHour))
        paintBarMark(painter, _currentHour, CalPainting::kCurrentMark);

    painter.setRenderHint(QPainter::Antialiasing, true);
    const QFont label = CalPainting::labelFont();
    painter.setFont(label);
    painter.setPen(Qt::black);
    // Twenty-five labels for 24 rows, as they name the lines between hours. Line k lies at 550 -
    // 20 * k and its text begins 5 lower; the right edge of the text ends at 40, 5 pixels before
    // the columns.
    for (int k = 0; k <= 24; ++k) {
        const QString text = QStringLiteral("%1:00").arg(k);
        CalPainting::drawTextAt(
            painter, text, QPointF(45 - CalPainting::textWidth(label, text) - 5, 545 - 20 * k), H);
    }

    // The heading stands above and below the hours, so that it can be read at either end of the
    // scroll range. Between the bands, 70 to 550 leaves 480 pixels for 24 rows of 20.
    painter.fillRect(toQt(QRectF(45, 550, 7 * c, 40), H), CalPainting::kHeaderFill);
    painter.fillRect(toQt(QRectF(45, 30, 7 * c, 40), H), CalPainting::kHeaderFill);

    const QFont title = CalPainting::titleFont();
    painter.setFont(title);
    const QDate sunday = _weekBegin.date();
    for (double y : {598.0, 10.0}) {
        painter.setPen(Qt::black);
        CalPainting::drawTextAt(painter, monthName(sunday.month()), QPointF(45, y), H);
        painter.setPen(Qt::white);
        CalPainting::drawTextAt(painter, QString::number(sunday.year()), QPointF(10, y), H);
    }
    painter.setPen(Qt::black);
    const double titleHeight = CalPainting::textHeight(title);
    // Each band has two rows: the weekday's name in the upper one, from 570 or 50, and the day
    // number in the lower one, from 550 or 30.
    for (int k = 0; k < 7; ++k) {
        const QString name = LocalizedString(QStringLiteral("Week%1").arg(k));
        const QString day = QString::number(sunday.addDays(k).day());
        const double left = 45 + k * c;
        for (double line : {570.0, 50.0})
            CalPainting::drawTextCentred(painter, name, left, c, line + (20 - titleHeight) / 2, H);
        for (double line : {550.0, 30.0})
            CalPainting::drawTextCentred(painter, day, left, c, line + (20 - titleHeight) / 2, H);
    }
    // A week from Sunday 29 September ends on 5 October, so the second month's name is put at the
    // right edge. The year at the left stays that of the Sunday.
    const QDate saturday = sunday.addDays(6);
    if (saturday.month() != sunday.month()) {
        const QString name = monthName(saturday.month());
        const double x = W - 10 - CalPainting::textWidth(title, name);
        for (double y : {598.0, 10.0})
            CalPainting::drawTextAt(painter, name, QPointF(x, y), H);
    }

    painter.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath grid;
    // 29 lines make 28 rows of 20 pixels: two for each heading band and 24 hours.
    for (int y = 30; y <= 590; y += 20) {
        grid.moveTo(45, H - y);
        grid.lineTo(W - 10, H - y);
    }
    for (int k = 0; k <= 7; ++k) {
        grid.moveTo(45 + k * c, H - 30);
        grid.lineTo(45 + k * c, H - 590);
    }
    painter.strokePath(grid, QPen(CalPainting::kGridLine, 1));
    QPainterPath quarters;
    // Black lines at 6:00, 12:00 and 18:00: 550 - 20 * 6 = 430, then 310 and 190. They are stroked
    // after the grid to cover its paler lines.
    for (int y : {430, 310, 190}) {
        quarters.moveTo(45, H - y);
        quarters.lineTo(W - 10, H - y);
    }
    painter.strokePath(quarters, QPen(Qt::black, 1));
}

// Gives the start of the hour under the point, or an invalid time when the point hits no cell.
QDateTime CalWeekView::hourAt(const QPointF &qtPoint) const
{
    const std::optional<WeekCell> cell = weekHitTest(width(), fromQt(qtPoint, height()));
    if (!cell)
        return {};
    return _weekBegin.addDays(cell->weekday).addSecs(cell->hour * 3600);
}

void CalWeekView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QDateTime remembered = _selectedHour;
    _selectedHour = hourAt(event->position());
    // Pressing the selected hour again clears it, and the delegate is still told, with an invalid
    // getSelectedHour.
    if (_selectedHour == remembered)
        _selectedHour = QDateTime();
    redraw();
    if (_document)
        _document->singleClickInCalWeekView(*this);
}

void CalWeekView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The second press of a double click keeps the hour its first press selected.
    _selectedHour = hourAt(event->position());
    redraw();
    if (_document)
        _document->doubleClickInCalWeekView(*this);
}

void CalWeekView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}
