#include "MiddleAlignedTextFieldCell.h"

#include <QApplication>
#include <QPainter>

MiddleAlignedTextFieldCell::MiddleAlignedTextFieldCell(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QRectF MiddleAlignedTextFieldCell::titleRectForBounds(const QRectF &bounds, double textHeight)
{
    return QRectF(bounds.x() + 8, bounds.y() - 0.5 + (bounds.height() - textHeight) / 2.0,
                  bounds.width() - 8, textHeight);
}

void MiddleAlignedTextFieldCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRectF rect = titleRectForBounds(opt.rect, opt.fontMetrics.height());
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(
        (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      opt.fontMetrics.elidedText(text, Qt::ElideRight, int(rect.width())));
    painter->restore();
}
