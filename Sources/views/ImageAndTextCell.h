// ImageAndTextCell: a list cell with a small icon left of its text (the folder list and the
// result map list of the global search). A delegate for Qt's item views: the icon is the
// index's decoration, or the cell's own image when the index has none. Owned by its view;
// main thread only. Geometry is in the view's own (top-down) coordinates.
#pragma once

#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QStyledItemDelegate>

class ImageAndTextCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr double kImageColumn = 19;
    static constexpr double kImageDrawInset = 3;
    static constexpr double kImageFrameInset = 3;
    static constexpr double kTextInset = 5;

    explicit ImageAndTextCell(QObject *parent = nullptr);

    void setImage(const QPixmap &image) { _image = image; }
    QPixmap image() const { return _image; }

    // The image's rectangle in a cell frame; empty without an image.
    static QRectF imageFrameForCellFrame(const QRectF &cellFrame, const QSizeF &imageSize);
    // Where the image is drawn: its own size, vertically centred, inset from the left.
    static QRectF imageDrawRect(const QRectF &cellFrame, const QSizeF &imageSize,
                                double inset = kImageDrawInset);
    // The frame left for the text once the image column is cut off (all of it without one).
    static QRectF textFrame(const QRectF &cellFrame, bool hasImage, double column = kImageColumn);
    static QRectF titleRectForBounds(const QRectF &bounds);
    static QSizeF cellSize(const QSizeF &textCellSize, bool hasImage);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    // The index's image, else the cell's own.
    QPixmap imageFor(const QModelIndex &index) const;

private:
    QPixmap _image;
};

// Shared by the image cells: the decoration of an index as a picture of its own size.
QPixmap CellImageOf(const QModelIndex &index, const QPixmap &fallback);
// Shared by the cells: the row's background and selection, without text or icon.
void DrawCellBackground(QPainter *painter, const QStyleOptionViewItem &option);
