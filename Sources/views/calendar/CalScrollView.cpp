/*
 * Wraps a calendar in a vertical scroll area and moves it just far enough to show a wanted
 * rectangle.
 */
#include "views/calendar/CalScrollView.h"

#include "views/calendar/CalPainting.h"

#include <QScrollBar>

CalScrollView::CalScrollView(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, CalPainting::kBackground);
    setPalette(colours);
    setBackgroundRole(QPalette::Window);
}

CalScrollView *CalScrollView::of(QWidget *view)
{
    // QScrollArea makes its widget a child of the viewport, so the scroll view is the grandparent.
    QWidget *viewport = view ? view->parentWidget() : nullptr;
    return qobject_cast<CalScrollView *>(viewport ? viewport->parentWidget() : nullptr);
}

void CalScrollView::scrollRectToVisible(const QRect &rect)
{
    QScrollBar *bar = verticalScrollBar();
    const int shown = viewport()->height();
    int top = bar->value();
    if (rect.height() > shown || rect.top() < top)
        top = rect.top();
    else if (rect.bottom() + 1 > top + shown)
        top = rect.bottom() + 1 - shown;
    bar->setValue(top);
}

QRect CalScrollView::visibleRect() const
{
    return QRect(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
}
