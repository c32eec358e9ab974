// One thumbnail of the browser: the item's ID, flags and the path of its thumbnail file,
// whose picture the view takes from the shared ThumbnailCache to draw it. Owned by its
// OVSTBView. Main thread only.
#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;
class ThumbnailCache;
struct PixelsUnder;

class OVSTBCell
{
public:
    OVSTBCell() = default;

    int ID() const { return _ID; }
    void setID(int itemID) { _ID = itemID; }
    // The thumbnail file, read from the cache when drawn, and the package it belongs to.
    QString imagePath() const { return _imagePath; }
    QString packagePath() const { return _packagePath; }
    void setImagePath(const QString &path, const QString &package)
    {
        _imagePath = path;
        _packagePath = package;
    }
    QImage image(ThumbnailCache &cache) const;
    QString name() const { return _name; }
    void setName(const QString &name) { _name = name; }
    bool isSelected() const { return _isSelected; }
    void setSelected(bool selected) { _isSelected = selected; }
    bool isLightless() const { return _isLightless; }
    void setLightless(bool lightless) { _isLightless = lightless; }
    bool isNeedDrawName() const { return _isNeedDrawName; }
    void setNeedDrawName(bool draw) { _isNeedDrawName = draw; }
    bool star() const { return _bStar; }
    void setStar(bool star) { _bStar = star; }
    bool gmark() const { return _bGMark; }
    void setGMark(bool mark) { _bGMark = mark; }
    int dataType() const { return _lDataType; }
    void setDataType(int dataType) { _lDataType = dataType; }

    // Draws the cell with its picture (nothing when it is null) into painter, whose
    // coordinates are the browser's own (y up) flipped by the caller: cellFrame is in y-up
    // coordinates and viewHeight flips it.
    void drawWithFrame(QPainter &painter, const QRectF &cellFrame, double viewHeight,
                       const QImage &picture) const;
    // What filling area with ground and then drawWithFrame leave, where area holds all that the
    // cell's picture and shadow reach and only ground lies under it: false, having drawn
    // nothing, unless the painter writes unscaled into a 32-bit image and the picture is opaque
    // on whole pixels.
    // under, where given, is PixelsUnder::of(painter), known beforehand; pictureCopied, that
    // copyPicture has put the picture in already.
    bool drawOnGround(QPainter &painter, const QRect &area, const QColor &ground,
                      const QRectF &cellFrame, double viewHeight, const QImage &picture,
                      const PixelsUnder *under = nullptr, bool pictureCopied = false) const;
    // Puts the picture where drawWithFrame draws it, as it leaves it, when the picture is opaque
    // on whole pixels of pixels' own format inside the cell: false, having copied nothing,
    // otherwise. Safe on a thread that reads the picture while nothing else draws in the cell.
    bool copyPicture(const PixelsUnder &pixels, const QRectF &cellFrame, double viewHeight,
                     const QImage &picture) const;
    // Where drawWithFrame may draw with a picture of that size, in the painter's coordinates,
    // and where its picture alone covers (empty when it may not cover what is under it);
    // false when that is not known beforehand (a name is drawn).
    bool drawnArea(const QRectF &cellFrame, double viewHeight, const QImage &picture, QRectF *drawn,
                   QRect *covered) const;
    // Where drawWithFrame may draw with any picture; false when that is not known beforehand.
    bool reach(const QRectF &cellFrame, double viewHeight, QRectF *drawn) const;

    // The drawing constants, for tests.
    static QColor selectionColor();
    static QColor lightlessColor();
    // The whole shadow under a picture of that size, drawn at the picture's corner plus the
    // offset.
    static QImage shadowImage(const QSize &pictureSize);
    static QSize shadowImageSize(const QSize &pictureSize);
    static QPointF shadowOffset();
    // The badge names in drawing order for this cell (type, star, geotag).
    QStringList badgeNames() const;

private:
    // The selection's frame, the veil, the name and the badges of a picture at r (y up).
    void drawMarks(QPainter &painter, const QRectF &r, double viewHeight) const;

    bool _isSelected = false;
    bool _isLightless = false;
    bool _isNeedDrawName = false;
    int _ID = 0;
    QString _imagePath;
    QString _packagePath;
    QString _name;
    bool _bStar = false;
    bool _bGMark = false;
    int _lDataType = 1;
};
