// The geometry of the phone picture maker as plain functions: the selection that a phone's
// screen gives the crop view, the handset preview's place on the phone picture, the hit test
// and drag rules of the selection, the zoom steps and the source rectangle of the crop.
// Rectangles are in the views' own coordinates (origin bottom left, y up) unless named
// otherwise; the views flip them once where they paint and take mouse events. No state.
#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace MobileGeometry {

// The selection for a screen of sw x sh pixels in a crop view whose frame is F inside a
// scroll view of content size C: 50 points in from the visible area, the screen's shape.
QRectF SelectionRectForScreen(QSizeF screen, QSizeF content, QRectF frame);

// The handset preview's rectangle in the phone picture (its screen area is a 100 x 160 box
// centred on (180, 300)).
QRect HandsetRectForScreen(QSizeF screen);
inline constexpr int kPhonePictureWidth = 360;
inline constexpr int kPhonePictureHeight = 520;

// 0 outside the selection, 1 inside, 2 to 5 the 6 x 6 corner handles (2 lower left, 3 lower
// right, 4 upper left, 5 upper right).
int HitTest(const QRectF &selection, QPointF point);
inline constexpr double kHandleSide = 6.0;

// One drag step of a press that began at position (1 to 5) by the mouse's deltas (dy grows
// downwards, as the pointer moves): the sides are first raised to 60, and after the step no
// side is below 1 point (the edge that did not move stays where it was).
QRectF ApplyDrag(const QRectF &selection, int position, double dx, double dy);
inline constexpr double kDragMinimumSide = 60.0;
inline constexpr double kSmallestSide = 1.0;

// The smallest zoom at which the image covers the visible area.
double FitZoomRate(QSizeF content, QSize image);
// A step of 0.05 in or out: in stops at 10, out once at or below the covering zoom; one step
// out may go up to 0.05 below it, never below 0.01.
double ZoomIn(double zoom);
double ZoomOut(double zoom, double zoomMin);
inline constexpr double kZoomStep = 0.05;
inline constexpr double kZoomMax = 10.0;
inline constexpr double kZoomFloor = 0.01;
// The new visible origin when the frame goes from size before to size after, so that the
// point at the centre of the visible rectangle stays there.
QPointF ZoomKeepingCentre(QSizeF before, QSizeF after, const QRectF &visible);

// The pixels of a picture for a screen of that size.
QSize ScreenPixels(QSizeF screen);

// The selection's pixels in the image (y down), from the selection, the zoom and the image's
// height; in 32 bits, so panoramas wider than 32,767 pixels keep their place.
QRect CropSourceRect(const QRectF &selection, double zoom, int imageHeight);

// The name Save As writes: ".jpg" appended unless the name already ends in it (any case).
QString SaveAsFileName(const QString &chosen);

} // namespace MobileGeometry
