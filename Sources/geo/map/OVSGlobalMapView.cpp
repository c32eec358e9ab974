/*
 * Places longitudes and latitudes linearly on a small widget and marks where the main map is
 * looking. Each paint asks the main map for its current bound, turns it into marks counted from
 * the bottom left, and flips them to Qt's top-left origin only while drawing.
 */
#include "geo/map/OVSGlobalMapView.h"

#include "geo/map/OVSMapView.h"

#include <QPainter>

// A frame without width falls back to 1 degree per point, which keeps the divisions by the scale
// finite.
OVSGlobalMapView::OVSGlobalMapView(QSize frame, QWidget *parent)
    : QWidget(parent), _scale(frame.width() > 0 ? 360.0 / frame.width() : 1.0)
{
    resize(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// On a 360 by 180 overview the scale is 1, so longitude 90, latitude 45 lands at (270, 135).
GPSPoint OVSGlobalMapView::getPointInMap(GPSPoint gps) const
{
    return {float(width() / 2.0 + (gps.x - _central.x) / _scale),
            float(height() / 2.0 + (gps.y - _central.y) / _scale)};
}

OVSGlobalMapView::Marks OVSGlobalMapView::marksFor(GPSRect visible) const
{
    const GPSPoint p0 = getPointInMap({visible.x, visible.y});
    const GPSPoint c = getPointInMap(
        {float(visible.x + visible.width / 2.0), float(visible.y + visible.height / 2.0)});
    return {QRectF(p0.x, p0.y, visible.width / _scale, visible.height / _scale), c};
}

void OVSGlobalMapView::paintEvent(QPaintEvent *)
{
    if (!viewMap)
        return;
    const Marks marks = marksFor(viewMap->getVisibleBoundInGPS());
    QPainter painter(this);
    painter.setPen(QPen(QColor(255, 0, 0), 0.5));
    painter.setBrush(Qt::NoBrush);
    const double h = height();
    painter.drawLine(QPointF(marks.centre.x, 0), QPointF(marks.centre.x, h));
    painter.drawLine(QPointF(0, h - marks.centre.y), QPointF(width(), h - marks.centre.y));
    painter.drawRect(QRectF(marks.frame.x(), h - marks.frame.y() - marks.frame.height(),
                            marks.frame.width(), marks.frame.height()));
}
