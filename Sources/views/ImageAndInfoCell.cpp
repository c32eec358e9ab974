/*
 * Draws and measures a list cell with a picture at the left and two texts beside it. The static
 * functions hold the layout: the text frame is cut off beside the picture column by
 * ImageAndTextCell, then inset, and the title and information lines are placed inside it. paint(),
 * sizeHint() and updateEditorGeometry() each ask imageFor() whether there is a picture, so that
 * drawing, size and editor agree.
 */
#include "views/ImageAndInfoCell.h"

#include "views/ImageAndTextCell.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <cmath>

ImageAndInfoCell::ImageAndInfoCell(QObject *parent, int infoRole)
    : QStyledItemDelegate(parent), infoRole(infoRole)
{
}

QRectF ImageAndInfoCell::titleRectForBounds(const QRectF &bounds)
{
    return QRectF(bounds.x() + 15, bounds.y() + 12, bounds.width() - 15, bounds.height() - 20);
}

QRectF ImageAndInfoCell::titleLineRect(const QRectF &cellFrame, bool hasImage)
{
    // For a 300 x 72 cell at the origin with a picture, the text frame starts at 67 and is 233
    // wide; the title line is then at (82, 12), 218 wide and 16 high.
    const QRectF t =
        titleRectForBounds(ImageAndTextCell::textFrame(cellFrame, hasImage, kImageColumn));
    return QRectF(t.x(), t.y(), t.width(), kTitleHeight);
}

QRectF ImageAndInfoCell::infoLineRect(const QRectF &cellFrame, bool hasImage)
{
    const QRectF t =
        titleRectForBounds(ImageAndTextCell::textFrame(cellFrame, hasImage, kImageColumn));
    // Measured from the top of the title: in the same 72-high cell the line runs from 34 to 62.
    return QRectF(t.x(), t.y() + kInfoOffset, t.width(), kInfoHeight);
}

QSizeF ImageAndInfoCell::cellSize(const QSizeF &textCellSize, bool hasImage)
{
    return QSizeF(textCellSize.width() + (hasImage ? kImageColumn : 3), textCellSize.height());
}

QColor ImageAndInfoCell::infoColor(bool highlighted)
{
    return highlighted ? QColor(Qt::white) : QColor(Qt::gray);
}

QFont ImageAndInfoCell::infoFont()
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(11);
    return font;
}

QPixmap ImageAndInfoCell::imageFor(const QModelIndex &index) const
{
    return CellImageOf(index, _image);
}

QString ImageAndInfoCell::infoFor(const QModelIndex &index) const
{
    // The cell's own text is used only when the model has no value for the role; an empty string
    // from the model stays empty.
    const QVariant info = index.data(infoRole);
    return info.isValid() ? info.toString() : strInfo;
}

void ImageAndInfoCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QPixmap picture = imageFor(index);
    const QRectF frame = opt.rect;
    const bool hasImage = !picture.isNull();
    const bool highlighted = opt.state & QStyle::State_Selected;

    // Comes first, since it fills the row and would cover the picture and texts.
    DrawCellBackground(painter, opt);

    // Font and pen change below, and the view uses the same painter for the next cells.
    painter->save();
    if (hasImage) {
        // The size in layout units, not raw pixels, keeps a high-density picture centred. It is
        // drawn from the corner at its own size, never scaled to the row.
        const QSizeF size = picture.deviceIndependentSize();
        painter->drawPixmap(ImageAndTextCell::imageDrawRect(frame, size, kImageDrawInset).topLeft(),
                            picture);
    }
    const QRectF title = titleLineRect(frame, hasImage);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
    // A long title is cut with an ellipsis to the line's width, while the information text below
    // wraps.
    painter->drawText(title, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, int(title.width())));

    const QRectF info = infoLineRect(frame, hasImage);
    const QFont font = infoFont();
    painter->setFont(font);
    painter->setPen(infoColor(highlighted));
    painter->drawText(info, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, infoFor(index));
    painter->restore();
}

QSize ImageAndInfoCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QSize text = opt.fontMetrics.size(Qt::TextSingleLine, opt.text);
    // The 15 is the left inset of titleRectForBounds(), and the height is 72 whatever the font. A
    // title 100 wide needs 182 with a picture and 118 without.
    const QSizeF size = cellSize(QSizeF(text.width() + 15, 72), !imageFor(index).isNull());
    return QSize(int(std::ceil(size.width())), int(size.height()));
}

void ImageAndInfoCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    const QRectF frame =
        ImageAndTextCell::textFrame(option.rect, !imageFor(index).isNull(), kImageColumn);
    // The editor takes the full height of the cell beside the picture, not just the title line.
    editor->setGeometry(frame.toAlignedRect());
}
