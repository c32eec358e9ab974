/*
 * Computes where the picture and the loupe go on a page, in coordinates with y pointing up.
 * suitableSize() and centredOrigin() fix the picture's place, and the loupe functions repeat that
 * same calculation to get from a page point back to image pixels. toQt() flips a finished
 * rectangle for drawing.
 */
#include "views/DetailGeometry.h"

#include "store/ImageFileOperations.h"

#include <algorithm>
#include <cmath>

namespace DetailGeometry {

QSizeF suitableSize(QSizeF image, QSizeF box)
{
    const double w = image.width(), h = image.height();
    const double W = box.width(), H = box.height();
    // Also keeps the divisions below from dividing by zero.
    if (w <= 0 || h <= 0)
        return {0, 0};
    if (W > w && H > h)
        return {w, h};
    // Width is the limit when the height it implies fits: 4000 x 3000 in 800 x 800 needs 600 and
    // gives 800 x 600. Otherwise the height is the limit.
    if (H > W * h / w)
        return {W, std::trunc(W * (h / w))};
    return {std::trunc(H * (w / h)), H};
}

QPointF centredOrigin(QSizeF fitted, QSizeF bounds)
{
    return {std::trunc((bounds.width() - fitted.width()) * 0.5),
            std::trunc((bounds.height() - fitted.height()) * 0.5)};
}

std::optional<QSizeF> panoramaPageSize(QSizeF image, QSizeF scrollArea, double scrollerHeight)
{
    const double w = image.width(), h = image.height();
    if (!IsPanorama(int(w), int(h)) || w <= scrollArea.width())
        return std::nullopt;
    // An 8000 x 1000 panorama in a 1000 x 500 area with a scroller of 20 has 480 usable, giving
    // 3840 x 480. The width is capped at the image's own.
    const double usable = scrollArea.height() - scrollerHeight;
    return QSizeF(std::min(w, usable * w / h), usable);
}

QRectF loupeSquare(QPointF point)
{
    return {point.x() - kLoupeHalf, point.y() - kLoupeHalf, kLoupeSide, kLoupeSide};
}

QRectF loupeSource(QSizeF image, QSizeF bounds, QPointF point)
{
    // Must fit and centre as the page does, or the loupe would show another spot. For 4000 x 3000
    // on an 800 x 800 page the origin is (0, 100), so point (400, 400) maps to pixel (2000, 1500)
    // and the source starts at (1920, 1420). Near an edge the square can reach outside the image.
    const QSizeF fitted = suitableSize(image, bounds);
    const QPointF origin = centredOrigin(fitted, bounds);
    if (fitted.isEmpty())
        return {};
    return {image.width() * (point.x() - origin.x()) / fitted.width() - kLoupeHalf,
            image.height() * (point.y() - origin.y()) / fitted.height() - kLoupeHalf, kLoupeSide,
            kLoupeSide};
}

double loupeFactor(QSizeF image, QSizeF bounds)
{
    const QSizeF fitted = suitableSize(image, bounds);
    return fitted.width() > 0 ? image.width() / fitted.width() : 0;
}

QRectF toQt(const QRectF &rect, double height)
{
    // The rectangle's own height is subtracted too, because its origin moves from the lower to the
    // upper corner: y 100, height 50 in 600 gives 450.
    return {rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height()};
}

} // namespace DetailGeometry
