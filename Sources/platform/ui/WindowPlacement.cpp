/*
 * Works out where a window goes and shows it there. The QRect functions are plain geometry;
 * showInFront() and showOnScreen() feed them the window's frame and the screen's available area,
 * and move the window before showing it, so that it doesn't appear in one place and jump to
 * another.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace WindowPlacement {

QRect keptWithin(const QRect &frame, const QRect &area)
{
    if (!area.isValid())
        return frame;
    QRect kept = frame;
    // QRect's right() is left + width - 1, hence the + 1. In an area from 0 to 1919, a frame 400
    // wide at 1800 moves to 1520; one 2000 wide would get -80, and the outer max brings it back to
    // 0.
    kept.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
    kept.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
    return kept;
}

QRect centredOn(const QRect &frame, const QRect &over, const QRect &area)
{
    QRect centred = frame;
    if (over.isValid())
        centred.moveCenter(over.center());
    else if (area.isValid())
        centred.moveCenter(area.center());
    return keptWithin(centred, area);
}

QPoint cascadedFrom(const QPoint &last, const QSize &size, const QRect &area)
{
    const QPoint next = last + QPoint(kCascadeStep, kCascadeStep);
    if (next.x() + size.width() - 1 > area.right() || next.y() + size.height() - 1 > area.bottom())
        return area.topLeft();
    return next;
}

QRect availableAreaFor(const QWidget *widget)
{
    QScreen *screen = nullptr;
    // screenAt() gives null for a centre that lies on no screen, so the widget's own screen is
    // asked next.
    if (widget && widget->isVisible())
        screen = QGuiApplication::screenAt(widget->frameGeometry().center());
    if (!screen && widget)
        screen = widget->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

namespace {

// The frame as the window manager will draw it: the title bar is known only once shown, and
// a window that was never sized takes its layout's size only when shown, so it takes it first.
QRect frameOf(QWidget *window)
{
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized)) {
        window->ensurePolished();
        window->adjustSize();
    }
    // pos() of a window is its frame's corner, so it is paired with the frame's size, not the
    // inner size.
    return QRect(window->pos(), window->frameGeometry().size());
}

void bringToFront(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void showInFront(QWidget *window, const QWidget *over)
{
    const QWidget *owner = over ? over->window() : nullptr;
    const QRect area = availableAreaFor(owner && owner->isVisible() ? owner : window);
    const QRect ownerFrame = owner && owner->isVisible() ? owner->frameGeometry() : QRect();
    window->move(centredOn(frameOf(window), ownerFrame, area).topLeft());
    bringToFront(window);
}

void showOnScreen(QWidget *window)
{
    window->move(keptWithin(frameOf(window), availableAreaFor(window)).topLeft());
    bringToFront(window);
}

} // namespace WindowPlacement
