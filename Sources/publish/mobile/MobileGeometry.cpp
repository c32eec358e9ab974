/*
 * Does the arithmetic of the crop view on plain values. A screen size gives the first selection;
 * HitTest classes a press, and its results 1 to 5 are the positions ApplyDrag takes for the
 * movements that follow. A zoom step is followed by ZoomKeepingCentre for the new scroll origin,
 * and CropSourceRect turns the selection from zoomed points with y up into image pixels with y
 * down.
 */
#include "publish/mobile/MobileGeometry.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace MobileGeometry {

QRectF SelectionRectForScreen(QSizeF screen, QSizeF content, QRectF frame)
{
    const double w = content.width() - 100.0;
    const double h = content.height() - 100.0;
    const double x0 = 0.5 * (frame.width() - content.width()) + frame.x() + 50.0;
    const double y0 = 0.5 * (frame.height() - content.height()) + frame.y() + 50.0;
    // A landscape screen takes the full width, a portrait one the full height, and the other side
    // is centred. With a 400 x 300 area, a 240 x 320 screen gives a width of 225, moved in by
    // 87.5. Both screen sides must be above zero, as they are divisors.
    if (screen.width() >= screen.height()) {
        const double height = w * screen.height() / screen.width();
        return QRectF(x0, y0 + 0.5 * (h - height), w, height);
    }
    const double width = h * screen.width() / screen.height();
    return QRectF(x0 + 0.5 * (w - width), y0, width, h);
}

QRect HandsetRectForScreen(QSizeF screen)
{
    const double sw = screen.width(), sh = screen.height();
    // A 320 x 480 screen gives 150, below 160, so it keeps the width of 100 and becomes 100 x 150
    // at (130, 225). A 320 x 568 one gives 177.5, so it keeps the height and becomes 90 x 160 at
    // (135, 220).
    if (sh * 100.0 / sw < 160.0) {
        const int height = int(std::trunc(sh / sw * 100.0));
        return QRect(130, 300 - int(std::trunc(height * 0.5)), 100, height);
    }
    const int width = int(std::trunc(sw / sh * 160.0));
    return QRect(180 - int(std::trunc(width * 0.5)), 220, width, 160);
}

namespace {

bool inside(const QRectF &r, QPointF p)
{
    // The left and bottom edges belong to the rectangle, the right and top ones do not.
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() &&
           p.y() < r.y() + r.height();
}

QRectF handle(double x, double y)
{
    return QRectF(x, y, kHandleSide, kHandleSide);
}

} // namespace

int HitTest(const QRectF &s, QPointF p)
{
    if (!inside(s, p))
        return 0;
    const double right = s.x() + s.width() - kHandleSide;
    const double top = s.y() + s.height() - kHandleSide;
    // On a selection narrower or lower than 12 points the corner squares overlap, and the first
    // one tested wins.
    if (inside(handle(s.x(), s.y()), p))
        return 2;
    if (inside(handle(right, s.y()), p))
        return 3;
    if (inside(handle(s.x(), top), p))
        return 4;
    if (inside(handle(right, top), p))
        return 5;
    return 1;
}

QRectF ApplyDrag(const QRectF &selection, int position, double dx, double dy)
{
    if (position < 1 || position > 5)
        return selection;
    double x = selection.x(), y = selection.y();
    double width = std::max(selection.width(), kDragMinimumSide);
    double height = std::max(selection.height(), kDragMinimumSide);
    // Taken after the sides are raised and before the step, these are the edges that must stay put
    // when a left or lower handle moves.
    const double right = x + width, top = y + height;
    switch (position) {
    case 1:
        x += dx;
        y -= dy;
        break;
    case 2:
        x += dx;
        y -= dy;
        width -= dx;
        height += dy;
        break;
    case 3:
        y -= dy;
        width += dx;
        height += dy;
        break;
    case 4:
        x += dx;
        width -= dx;
        height -= dy;
        break;
    case 5:
        width += dx;
        height -= dy;
        break;
    }
    // A fast drag past the opposite edge would leave an empty or mirrored selection.
    if (width < kSmallestSide) {
        // A left handle has already moved x by the whole delta, so x is set back from the fixed
        // edge: x 100, width 80 and dx 100 end at x 179, width 1.
        width = kSmallestSide;
        if (position == 2 || position == 4)
            x = right - width;
    }
    if (height < kSmallestSide) {
        height = kSmallestSide;
        if (position == 2 || position == 3)
            y = top - height;
    }
    return QRectF(x, y, width, height);
}

double FitZoomRate(QSizeF content, QSize image)
{
    if (image.width() <= 0 || image.height() <= 0)
        return kZoomStep;
    return std::max(content.width() / image.width(), content.height() / image.height());
}

double ZoomIn(double zoom)
{
    // Tested before the step, so the last one may pass the limit, as from 9.98 to 10.03.
    if (zoom >= kZoomMax)
        return zoom;
    return float(zoom + kZoomStep);
}

double ZoomOut(double zoom, double zoomMin)
{
    if (zoom <= zoomMin)
        return zoom;
    return float(std::max(zoom - kZoomStep, kZoomFloor));
}

QPointF ZoomKeepingCentre(QSizeF before, QSizeF after, const QRectF &visible)
{
    if (before.width() <= 0 || before.height() <= 0)
        return visible.topLeft();
    // Scales the centre and steps back half the visible size: growing from 1000 to 1100 with 400
    // visible at 300 moves the centre from 500 to 550 and the origin to 350. The result is not
    // clamped.
    const double nx = after.width() * (visible.x() + 0.5 * visible.width()) / before.width() -
                      0.5 * visible.width();
    const double ny = after.height() * (visible.y() + 0.5 * visible.height()) / before.height() -
                      0.5 * visible.height();
    return QPointF(nx, ny);
}

QSize ScreenPixels(QSizeF screen)
{
    return QSize(int(std::trunc(screen.width())), int(std::trunc(screen.height())));
}

QRect CropSourceRect(const QRectF &s, double zoom, int imageHeight)
{
    if (zoom <= 0)
        return QRect();
    // For a selection of 200 x 100 at (100, 50), zoom 0.5 and image height 600, left is 200 and
    // top is 600 - 300 = 300, and the size is 400 x 200. Right and bottom start from the truncated
    // left and top, so a shift by a fraction does not change the size. Nothing is clipped to the
    // image here.
    const int left = int(std::trunc(s.x() / zoom));
    const int top = int(std::trunc(imageHeight - (s.y() + s.height()) / zoom));
    const int right = int(std::trunc(left + s.width() / zoom));
    const int bottom = int(std::trunc(top + s.height() / zoom));
    return QRect(left, top, right - left, bottom - top);
}

QString SaveAsFileName(const QString &chosen)
{
    if (chosen.toLower().endsWith(QLatin1String(".jpg")))
        return chosen;
    return chosen + QStringLiteral(".jpg");
}

} // namespace MobileGeometry
