// The calendar of one year: twelve month blocks of six week rows, January at the top, in a
// view 2530 pixels high that scrolls in a CalScrollView. Days on which an item was taken carry
// a white corner mark, the current item's day a red one; a press selects a day of a month and
// reports the click to the delegate. Dates are wall-clock days. Owned by its scroll view;
// main thread only.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QWidget>
#include <array>

class CalendarDelegate;

class CalMonthView : public QWidget
{
    Q_OBJECT
public:
    explicit CalMonthView(QWidget *parent = nullptr);

    // The delegate gives the marks their list; marks are computed again when it is set.
    void setDocument(CalendarDelegate *delegate);
    CalendarDelegate *document() const { return _document; }

    int year() const { return _lYear; }
    // Ignored for the shown year and outside 1901..2099; otherwise the marks are computed
    // again (which clears the selected day). The caller redraws.
    void setYear(int year);
    // Clears the selected day; the marks are counted again from the list when next needed, so
    // that a calendar not on screen costs nothing while a large album is rearranged or edited.
    void updateHighlightFlags();
    // 00:00 of the selected day as a wall-clock time (Qt::UTC); invalid for none.
    QDateTime getSelectedDay() const;
    // The capture date whose day gets the red mark; invalid for none.
    void setCurrentDay(const QDateTime &date);
    // Scrolls so that the whole block of month m is visible.
    void showMonth(int month);
    void redraw();

    bool isHighlightDay(int month, int week, int weekday) const;
    // The months the last paint drew.
    int drawBeginMonth() const { return _drawBeginMonth; }
    int drawEndMonth() const { return _drawEndMonth; }

    // Paints the part R (Qt coordinates) of the view.
    void paint(QPainter &painter, const QRect &dirty);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // A press does the work; its release is taken so that it goes to no parent.
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QDate dayAt(const QPointF &qtPoint) const;
    void paintCornerMark(QPainter &painter, const QDate &day, const QColor &color);
    using HighlightDays = std::array<std::array<std::array<bool, 7>, 6>, 12>;
    const HighlightDays &highlightDays() const;

    CalendarDelegate *_document = nullptr;
    int _drawBeginMonth = 1;
    int _drawEndMonth = 12;
    int _lYear = 0;
    QDate _selectedDay;
    QDate _currentDay;
    // By month - 1, week row - 1, weekday; counted on demand.
    mutable HighlightDays _bIsHighlightDay{};
    mutable bool _highlightStale = true;
};
