// Where a window opens: fully on the screen it opens on, centred on the window it was opened
// from and in front of it, and album windows stepped down and right from one another, so that
// no window opens off the screen, behind its owner, or exactly over another. Main thread only.
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace WindowPlacement {

// The frame moved, never resized, so that it lies within the area; a frame larger than the
// area keeps its top left corner, where the title bar is, inside it.
QRect keptWithin(const QRect &frame, const QRect &area);
// The frame centred on over, then kept within the area.
QRect centredOn(const QRect &frame, const QRect &over, const QRect &area);
// The place of a new window of that size, one step down and right of the last one; back to
// the area's top left corner when that step would put it past the area's right or bottom edge.
QPoint cascadedFrom(const QPoint &last, const QSize &size, const QRect &area);
constexpr int kCascadeStep = 24;

// The available area of the screen that holds the widget's centre, else the primary screen's.
QRect availableAreaFor(const QWidget *widget);

// Shows the window centred on over (or on its screen without one), fully on that screen, in
// front and active.
void showInFront(QWidget *window, const QWidget *over);
// Shows the window where it is, moved onto its screen where it reaches past it, in front and
// active.
void showOnScreen(QWidget *window);

} // namespace WindowPlacement
