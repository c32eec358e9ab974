// The crop view of the phone picture maker: the photo inside a scroll area at a zoom changed in
// steps, turned by quarter turns, with the selection the user moves and resizes. Geometry is
// kept in the view's own coordinates (origin bottom left, y up) and flipped only where Qt
// paints and reports the mouse. Owns its image engine, which holds the photo decoded (a JPEG at
// a reduced DCT scale) in the detail the zoom and the picture of the selection need; more
// detail is decoded when they come to need it. Main thread only.
#pragma once

#include "store/ImageProcess.h"

#include <QPixmap>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;

class MobilePictureView : public QWidget
{
    Q_OBJECT

public:
    // The view puts itself into scrollArea.
    explicit MobilePictureView(QScrollArea *scrollArea);

    bool loadImageFromFile(const QString &path);
    bool isImageLoaded() const { return bImageLoaded; }
    // The current (turned) image as decoded: 1/imageDenominator() of the photo each way.
    const QImage &image() const { return imageProcess.GetImage(); }
    int imageDenominator() const { return decodedDenominator; }
    // Where a rectangle of the photo's pixels (turned, y down) lies in image().
    QRectF decodedRect(const QRectF &photoRect) const;

    double zoomRate() const { return fZoomRate; }
    double zoomRateMin() const { return fZoomRateMin; }
    int imageWidth() const { return lImageWidth; }
    int imageHeight() const { return lImageHeight; }
    QRectF selectionRect() const { return rectSelection; }
    void setSelectionRect(const QRectF &selection);
    // The size of the pictures to be made, so that a photo is decoded in the detail the
    // selection's picture needs; empty when unknown.
    void setPictureSize(QSize screen) { pictureSize = screen; }
    double getFitZoomRate();
    int getMousePosition(QPointF point) const;

    // The frame (0, 0, image size x zoom), the scroll area's content size and the visible
    // rectangle, all in the view's coordinates.
    QRectF frameRect() const;
    QSizeF contentSize() const;
    QRectF visibleRect() const;

    // The phone picture of exactly screen pixels: the selection's pixels of the photo, scaled
    // without keeping their shape (decoded in more detail first when the current image has
    // fewer pixels there than the picture). Nothing when no image is loaded or the selection
    // leaves the picture.
    std::optional<QImage> makePhonePicture(QSize screen);

    void actionZoomIn();
    void actionZoomOut();
    void actionRotateRight();
    void actionRotateLeft();

signals:
    // The selection, the zoom or the image changed: the handset preview follows.
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setFrameSize(QSizeF size);
    void scrollToPoint(QPointF origin);
    QPointF toViewPoint(QPointF widgetPoint) const;
    QRectF toWidgetRect(const QRectF &viewRect) const;
    void rotate(double degrees);
    void draw3DLineInRect(QPainter &painter, const QRectF &rect) const;
    void draw3DBoxInRect(QPainter &painter, const QRectF &rect) const;
    void changed();
    bool decode(const QByteArray &data, const std::function<int(QSize stored)> &denominator);
    void decodeFinerFor(double zoom, QSizeF source, QSize picture);

    QScrollArea *scrollArea;
    ImageProcess imageProcess;
    QByteArray photoData; // the photo's bytes while a finer decode may still be asked for
    QSize storedSize;     // the photo's size as stored, before any turn
    int decodedDenominator = 1;
    int quarterTurns = 0; // to the left, since the photo was loaded
    QSize pictureSize;
    bool bImageLoaded = false;
    double fZoomRate = 0.05;
    double fZoomRateMin = 0.05;
    int lImageWidth = 0;
    int lImageHeight = 0;
    QRectF rectSelection;
    int lMousePosition = 0;
    bool bMouseDragged = false;
    QPointF lastMousePoint;
    QPixmap scaledPixmap; // the image at the current zoom, while that stays small
};
