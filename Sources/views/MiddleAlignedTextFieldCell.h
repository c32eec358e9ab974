// MiddleAlignedTextFieldCell: a list cell whose text sits centred vertically, 8 points in
// from the left (the number columns of the global search's results). A delegate for Qt's
// item views; owned by its view; main thread only.
#pragma once

#include <QRectF>
#include <QStyledItemDelegate>

class MiddleAlignedTextFieldCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit MiddleAlignedTextFieldCell(QObject *parent = nullptr);

    static QRectF titleRectForBounds(const QRectF &bounds, double textHeight);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
