#include "publish/mobile/MobilePictureHandsetView.h"

#include "publish/mobile/MobileGeometry.h"
#include "publish/mobile/MobilePictureView.h"

#include <QPainter>

MobilePictureHandsetView::MobilePictureHandsetView(MobilePictureView *pictureView, QWidget *parent)
    : QWidget(parent), pictureView(pictureView)
{
    connect(pictureView, &MobilePictureView::pictureChanged, this, qOverload<>(&QWidget::update));
}

void MobilePictureHandsetView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRectF s = pictureView->selectionRect();
    if (pictureView->isImageLoaded() && s.width() > 0 && s.height() > 0) {
        // The selection maps onto these bounds, each axis by itself; painting only the
        // selection's part of the image gives the same picture without scaling the rest.
        const double zoom = pictureView->zoomRate();
        const double top = pictureView->imageHeight() - (s.y() + s.height()) / zoom;
        const QRectF source(s.x() / zoom, top, s.width() / zoom, s.height() / zoom);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), pictureView->image(), pictureView->decodedRect(source));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::darkGray, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}
