// The calendar of one week, Sunday to Saturday, as seven day columns of 24 hour rows in a
// view 620 pixels high. Hours in which an item was taken carry a white bar, the current
// item's hour a red one; a press selects an hour and reports the click to the delegate. A
// week runs from its Sunday 00:00:00 (included) to the next Sunday 00:00:00 (excluded), in
// wall-clock time (Qt::UTC values), so summer-time changes move no item. Owned by its scroll
// view; main thread only.
#pragma once

#include <QDateTime>
#include <QWidget>
#include <array>

class CalendarDelegate;

class CalWeekView : public QWidget
{
    Q_OBJECT
public:
    explicit CalWeekView(QWidget *parent = nullptr);

    void setDocument(CalendarDelegate *delegate);
    CalendarDelegate *document() const { return _document; }

    // The first moment of the shown week.
    QDateTime week() const { return _weekBegin; }
    // Ignored when the date's week is the shown one or its year lies outside 1901..2099;
    // otherwise that week is shown and the marks computed again (the selection cleared).
    void setWeek(const QDateTime &date);
    // Clears the selected hour; the marks are counted again from the list when next needed.
    void updateHighlightFlags();
    // The selected hour (minutes and seconds 0) as a wall-clock time; invalid for none.
    QDateTime getSelectedHour() const;
    void setCurrentHour(const QDateTime &date);
    // Scrolls so that the hour's row is visible with 70 pixels below and above it.
    void showHour(int hour);
    void redraw();

    // A wall-clock time's week: its Sunday 00:00:00, and the next Sunday 00:00:00.
    static QDateTime getFirstMomentOfWeek(const QDateTime &date);
    static QDateTime getLastMomentOfWeek(const QDateTime &date);

    bool isHighlightHour(int weekday, int hour) const;
    void paint(QPainter &painter, const QRect &dirty);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // A press does the work; its release is taken so that it goes to no parent.
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QDateTime hourAt(const QPointF &qtPoint) const;
    bool inShownWeek(const QDateTime &date) const;
    void paintBarMark(QPainter &painter, const QDateTime &hour, const QColor &color);
    using HighlightHours = std::array<std::array<bool, 24>, 7>;
    const HighlightHours &highlightHours() const;

    CalendarDelegate *_document = nullptr;
    QDateTime _weekBegin;
    QDateTime _weekEnd;
    QDateTime _selectedHour;
    QDateTime _currentHour;
    // By weekday, hour; counted on demand.
    mutable HighlightHours _bIsHighlightHour{};
    mutable bool _highlightStale = true;
};
