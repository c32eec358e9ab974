/*
 * Paints a label's text through a turned painter and swaps the size hints to match, so that
 * layouts reserve a tall area.
 */
#include "views/VerticalTextField.h"

#include <QPainter>

VerticalTextField::VerticalTextField(const QString &text, QWidget *parent) : QLabel(text, parent) {}

QSize VerticalTextField::sizeHint() const
{
    return QLabel::sizeHint().transposed();
}

QSize VerticalTextField::minimumSizeHint() const
{
    return QLabel::minimumSizeHint().transposed();
}

void VerticalTextField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Must precede the turn: from the bottom-left corner, x then runs up and y to the right,
    // inside the widget.
    painter.translate(0, height());
    painter.rotate(270);
    const QRect turned(0, 0, height(), width());
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(turned, int(alignment()), text());
}
