/*
 * Draws a cell's background, then its text on one elided line in a rectangle centred by the font's
 * height.
 */
#include "views/MiddleAlignedTextFieldCell.h"

#include "views/ImageAndTextCell.h"

#include <QPainter>

MiddleAlignedTextFieldCell::MiddleAlignedTextFieldCell(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QRectF MiddleAlignedTextFieldCell::titleRectForBounds(const QRectF &bounds, double textHeight)
{
    // For bounds at 0,0 of 100 by 20 and a text height of 14 this gives x 8, y 2.5 and width 92.
    return QRectF(bounds.x() + 8, bounds.y() - 0.5 + (bounds.height() - textHeight) / 2.0,
                  bounds.width() - 8, textHeight);
}

void MiddleAlignedTextFieldCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    DrawCellBackground(painter, opt);

    const QRectF rect = titleRectForBounds(opt.rect, opt.fontMetrics.height());
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(
        (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    // Aligned to the top because the rectangle itself is already centred.
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, int(rect.width())));
    painter->restore();
}
