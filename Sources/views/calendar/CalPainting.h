// What the month and week calendars paint alike: their colours, the two fonts named by the
// strings table (sizes in pixels, as the views' points are pixels), the corner and bar marks
// and text placed at a point of the y-up coordinates. Main thread only (fonts).
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;

namespace CalPainting {

const QColor kBackground(214, 219, 191);   // 0.84, 0.86, 0.75
const QColor kSelectedFill(235, 235, 191); // 0.92, 0.92, 0.75
const QColor kHeaderFill(189, 194, 166);   // 0.74, 0.76, 0.65
const QColor kGridLine(163, 168, 140);     // 0.64, 0.66, 0.55
const QColor kCurrentMark(204, 51, 51);    // 0.8, 0.2, 0.2

// FontNameTitle at 12, FontNameLabel at 10.
QFont titleFont();
QFont labelFont();

// Draws text whose lower left corner lies at p (y up) in a view of height H.
void drawTextAt(QPainter &painter, const QString &text, const QPointF &p, double height);
// Draws text centred horizontally in [left, left + width], its lower edge at y (y up).
void drawTextCentred(QPainter &painter, const QString &text, double left, double width, double y,
                     double height);
double textWidth(const QFont &font, const QString &text);
double textHeight(const QFont &font);

} // namespace CalPainting
