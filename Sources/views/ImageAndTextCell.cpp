/*
 * Draws a list cell with a small picture and one line of text, and supplies the picture lookup and
 * the background drawing as free functions that other delegates can share. Painting goes in
 * layers: the style draws the empty row, then the picture and the text go on top at places
 * computed by the static geometry functions. Size and editor position come from the same
 * functions, so a change to the picture column reaches all three.
 */
#include "views/ImageAndTextCell.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <cmath>

// Accepts a pixmap, an icon or an image as the index's decoration, tried in that order. A null one
// counts as missing and the search goes on; the fallback, which may itself be null, comes last.
QPixmap CellImageOf(const QModelIndex &index, const QPixmap &fallback)
{
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QPixmap>()) {
        const QPixmap pixmap = decoration.value<QPixmap>();
        if (!pixmap.isNull())
            return pixmap;
    }
    if (decoration.canConvert<QIcon>()) {
        const QIcon icon = decoration.value<QIcon>();
        // An icon is asked for the first size it lists, which avoids guessing one. Icons that list
        // no sizes, as scalable ones may, are taken at 16 x 16.
        if (!icon.isNull() && !icon.availableSizes().isEmpty())
            return icon.pixmap(icon.availableSizes().first());
        if (!icon.isNull())
            return icon.pixmap(16, 16);
    }
    if (decoration.canConvert<QImage>()) {
        const QImage image = decoration.value<QImage>();
        if (!image.isNull())
            return QPixmap::fromImage(image);
    }
    return fallback;
}

void DrawCellBackground(QPainter *painter, const QStyleOptionViewItem &option)
{
    // Works on a copy, because callers still need the text in their own option. With text, icon
    // and decoration flag removed, the style paints only the row's background and selection;
    // otherwise the content would appear twice.
    QStyleOptionViewItem background = option;
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget *widget = option.widget;
    // The view's own style is preferred so that style sheets and per-widget styles apply; an
    // option without a widget uses the application's.
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
}

ImageAndTextCell::ImageAndTextCell(QObject *parent) : QStyledItemDelegate(parent) {}

QRectF ImageAndTextCell::imageFrameForCellFrame(const QRectF &cellFrame, const QSizeF &imageSize)
{
    // No picture gives an empty rectangle instead of a place in the cell.
    if (imageSize.isEmpty())
        return QRectF();
    // Centred vertically with the half rounded up: a picture 17 high in a row of 40 leaves 23, so
    // it starts 12 below the top.
    return QRectF(cellFrame.x() + kImageFrameInset,
                  cellFrame.y() + std::ceil((cellFrame.height() - imageSize.height()) / 2),
                  imageSize.width(), imageSize.height());
}

QRectF ImageAndTextCell::imageDrawRect(const QRectF &cellFrame, const QSizeF &imageSize,
                                       double inset)
{
    // Same vertical place as imageFrameForCellFrame(), but the caller chooses the left inset,
    // which lets ImageAndInfoCell use its own.
    return QRectF(cellFrame.x() + inset,
                  cellFrame.y() + std::ceil((cellFrame.height() - imageSize.height()) / 2),
                  imageSize.width(), imageSize.height());
}

QRectF ImageAndTextCell::textFrame(const QRectF &cellFrame, bool hasImage, double column)
{
    if (!hasImage)
        return cellFrame;
    // Moves only the left edge, so the right edge stays and the width shrinks by the column.
    return cellFrame.adjusted(column, 0, 0, 0);
}

QRectF ImageAndTextCell::titleRectForBounds(const QRectF &bounds)
{
    return bounds.adjusted(kTextInset, 0, 0, 0);
}

QSizeF ImageAndTextCell::cellSize(const QSizeF &textCellSize, bool hasImage)
{
    // Without a picture, 3 is added in place of the column.
    return QSizeF(textCellSize.width() + (hasImage ? kImageColumn : 3), textCellSize.height());
}

QPixmap ImageAndTextCell::imageFor(const QModelIndex &index) const
{
    return CellImageOf(index, _image);
}

void ImageAndTextCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QPixmap picture = imageFor(index);
    const QRectF frame = opt.rect;

    // Background and selection over the whole row; then image and text by our geometry.
    DrawCellBackground(painter, opt);

    // Pen and font are restored at the end so that they do not leak into the next cell.
    painter->save();
    if (!picture.isNull()) {
        const QSizeF size = picture.deviceIndependentSize();
        painter->drawPixmap(imageDrawRect(frame, size).topLeft(), picture);
    }
    // The text starts beside the column only if there is a picture; otherwise it uses the whole
    // cell after the inset.
    const QRectF text = titleRectForBounds(textFrame(frame, !picture.isNull()));
    const QPalette::ColorRole role =
        (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->setPen(opt.palette.color(role));
    painter->setFont(opt.font);
    // Text too long for the frame ends in an ellipsis instead of running out of the cell.
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, int(text.width())));
    painter->restore();
}

QSize ImageAndTextCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QSize text = opt.fontMetrics.size(Qt::TextSingleLine, opt.text);
    const QPixmap picture = imageFor(index);
    const QSizeF size =
        cellSize(QSizeF(text.width() + kTextInset, text.height() + 2), !picture.isNull());
    // The row must hold the taller of text and picture: text 16 high asks for 18, but a picture 32
    // high makes it 32. Widths are rounded up so that the last letter is not elided.
    return QSize(int(std::ceil(size.width())),
                 qMax(int(std::ceil(size.height())),
                      picture.isNull() ? 0 : int(picture.deviceIndependentSize().height())));
}

void ImageAndTextCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    // The text is edited beside the image column, never over it.
    const QRectF frame = textFrame(option.rect, !imageFor(index).isNull());
    // Rounds outwards to whole pixels, so the editor covers the entire frame.
    editor->setGeometry(frame.toAlignedRect());
}
