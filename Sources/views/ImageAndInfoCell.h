// ImageAndInfoCell: a list cell with a large picture, a title and a grey information line
// (the start window's recent albums and the global search's results). A delegate for Qt's
// item views: the picture is the index's decoration, the title its display text and the
// information line the text under the info role (or the cell's own values). Owned by its
// view; main thread only. Geometry is in the view's own (top-down) coordinates.
#pragma once

#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStyledItemDelegate>

class ImageAndInfoCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr double kImageColumn = 67;
    static constexpr double kImageDrawInset = 6;
    static constexpr double kTitleHeight = 16;
    static constexpr double kInfoOffset = 22;
    static constexpr double kInfoHeight = 28;
    static constexpr int kDefaultInfoRole = Qt::UserRole + 1;

    explicit ImageAndInfoCell(QObject *parent = nullptr, int infoRole = kDefaultInfoRole);

    void setImage(const QPixmap &image) { _image = image; }
    QPixmap image() const { return _image; }
    void setInfo(const QString &info) { strInfo = info; }
    QString info() const { return strInfo; }

    static QRectF titleRectForBounds(const QRectF &bounds);
    static QRectF titleLineRect(const QRectF &cellFrame, bool hasImage);
    static QRectF infoLineRect(const QRectF &cellFrame, bool hasImage);
    static QSizeF cellSize(const QSizeF &textCellSize, bool hasImage);
    static QColor infoColor(bool highlighted);
    static QFont infoFont();

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private:
    QPixmap imageFor(const QModelIndex &index) const;
    QString infoFor(const QModelIndex &index) const;

    int infoRole;
    QPixmap _image;
    QString strInfo;
};
