/*
 * Builds the two calendar fonts and draws text at points given with y up, flipping a measured box
 * into Qt's coordinates.
 */
#include "views/calendar/CalPainting.h"

#include "platform/Resources.h"
#include "views/calendar/CalGeometry.h"

#include <QFontMetricsF>
#include <QPainter>

namespace CalPainting {

namespace {

QFont namedFont(const char *key, int pixels)
{
    QFont font(LocalizedString(QLatin1String(key)));
    font.setPixelSize(pixels);
    return font;
}

} // namespace

QFont titleFont()
{
    return namedFont("FontNameTitle", 12);
}

QFont labelFont()
{
    return namedFont("FontNameLabel", 10);
}

double textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

double textHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

void drawTextAt(QPainter &painter, const QString &text, const QPointF &p, double height)
{
    // Measures with the painter's current font, so callers must set the font before drawing.
    const QFontMetricsF metrics(painter.font());
    const QRectF box(p.x(), p.y(), metrics.horizontalAdvance(text), metrics.height());
    painter.drawText(CalGeometry::toQt(box, height), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void drawTextCentred(QPainter &painter, const QString &text, double left, double width, double y,
                     double height)
{
    // With left 10, width 100 and a text 30 wide, the text starts at 10 + 35 = 45; one wider than
    // the column sticks out equally on both sides.
    const double w = QFontMetricsF(painter.font()).horizontalAdvance(text);
    drawTextAt(painter, text, QPointF(left + (width - w) / 2, y), height);
}

} // namespace CalPainting
