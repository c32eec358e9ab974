/*
 * Places a view in its parent, clips it there, then draws it and its subviews.
 */
#include "PeekView.h"

void PeekView::display(QPainter &painter, double parentHeight)
{
    painter.save();
    // The head band in a parent 480 high: 480 - 424 - 56 = 0, the top.
    painter.translate(_frame.x(), parentHeight - _frame.y() - _frame.height());
    painter.setClipRect(QRectF(QPointF(0, 0), _frame.size()), Qt::IntersectClip);
    drawRect(painter, bounds());
    for (const auto &view : _subviews)
        view->display(painter, _frame.height());
    painter.restore();
}

QRectF PeekView::flipped(const QRectF &rect) const
{
    return QRectF(rect.x(), _frame.height() - rect.y() - rect.height(), rect.width(),
                  rect.height());
}
