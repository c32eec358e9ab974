// The grid of the album preview: up to twelve of the album's pictures, each placed by its item
// ID in a cell of four columns, drawn over a black shadowed rectangle.
#pragma once

#include "PeekView.h"
#include "platform/PackageFile.h"
#include "platform/PlistValue.h"

#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

class OVContentView : public PeekView
{
public:
    OVContentView() : PeekView(QRectF(0, 0, 640, 424)) {}

    void setDataPList(const PlistDict *dict);
    void setURL(const QString &packagePath);

    void sortItems();
    // The preview of the item's picture, else its thumbnail, opened beneath the package (see
    // PackageFile); null for a name that is not a single path component. When neither opens,
    // why names the reason a file was refused ("" when they are only missing).
    std::shared_ptr<PackageFile> openPreviewImage(const QString &fileName, QString *why) const;
    // "name (why)" for each item drawn without its picture because its files were refused.
    QStringList leftOut() const { return _leftOut; }
    QSizeF cellSize() const { return _cellSize; }
    void sizeToCells();
    void sizeToCells(const QSizeF &size);
    QRectF cellFrameAtRowColumn(int row, int column);
    QRectF imageFrame(const QRectF &cellFrame, const QImage &image) const;

    int numRows() const { return _numRows; }
    int numCols() const { return _numCols; }

protected:
    void drawRect(QPainter &painter, const QRectF &dirty) override;

private:
    void drawShadowedFrame(QPainter &painter, const QRectF &frame);

    const PlistDict *_dictDataPList = nullptr;
    PlistArray _arraySortedItems;
    QString _url;
    QStringList _leftOut;
    int _numRows = 0;
    int _numCols = 0;
    int _xspacing = 16;
    int _yspacing = 10;
    QSizeF _cellSize = QSizeF(128, 128);
    QHash<QSize, QImage> _shadows; // pictures of one size share their shadow
};
