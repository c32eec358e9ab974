/*
 * Fills the given area with black at 70 % opacity.
 */
#include "MainView.h"

void MainView::drawRect(QPainter &painter, const QRectF &dirty)
{
    painter.fillRect(flipped(dirty), QColor::fromRgbF(0, 0, 0, 0.7));
}
