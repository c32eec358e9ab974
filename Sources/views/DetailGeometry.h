// The single-item picture page and its printed page in their own coordinates (origin bottom
// left, y up): the fitted size that never enlarges, the centred origin, the panorama frame of
// the page inside its scroll area, the loupe's square and the photo pixels it shows. The
// widgets flip to Qt's top-left origin in one place. Plain functions; safe on any thread.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace DetailGeometry {

constexpr double kLoupeSide = 160;
constexpr double kLoupeHalf = 80;

// The image size fitted into a box: unchanged when smaller both ways, else the largest size
// of the same proportions inside the box, the computed side cut to whole points.
QSizeF suitableSize(QSizeF image, QSizeF box);

// The lower left corner of the fitted image centred in bounds, on whole points.
QPointF centredOrigin(QSizeF fitted, QSizeF bounds);

// The page's size inside a scroll area of that size whose horizontal scroller is scrollerHeight
// high: a panorama wider than the area fills the height above the scroller and scrolls
// sideways; nullopt when the page simply takes the area's bounds (no scroller).
std::optional<QSizeF> panoramaPageSize(QSizeF image, QSizeF scrollArea, double scrollerHeight);

// The loupe's square around the mouse point.
QRectF loupeSquare(QPointF point);

// The 160 x 160 image pixels the loupe shows for a point of a page of that size, in image
// coordinates with the origin at the lower left like the page's.
QRectF loupeSource(QSizeF image, QSizeF bounds, QPointF point);

// Image pixels per page point: the loupe's magnification.
double loupeFactor(QSizeF image, QSizeF bounds);

// The rectangle in Qt's top-left coordinates of a rectangle given in a height's y-up ones.
QRectF toQt(const QRectF &rect, double height);

} // namespace DetailGeometry
