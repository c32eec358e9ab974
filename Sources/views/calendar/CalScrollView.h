// The scroll view of a calendar: vertical scrolling only, on the calendar colour, the view as
// wide as the visible area. Main thread only.
#pragma once

#include <QScrollArea>

class CalScrollView : public QScrollArea
{
    Q_OBJECT
public:
    explicit CalScrollView(QWidget *parent = nullptr);

    // The scroll view a calendar lies in, or null.
    static CalScrollView *of(QWidget *view);
    // Scrolls as little as makes the rectangle (view coordinates, Qt's top-left origin)
    // visible; one taller than the visible area shows its top.
    void scrollRectToVisible(const QRect &rect);
    // The part of the view shown (view coordinates).
    QRect visibleRect() const;
};
