#include "publish/mobile/MobilePictureView.h"

#include "publish/mobile/MobileGeometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

using namespace MobileGeometry;

namespace {

// Above this many pixels the zoomed image is not kept whole; paints scale the exposed part.
constexpr qint64 kMaxCachedPixels = qint64(4096) * 4096;

} // namespace

MobilePictureView::MobilePictureView(QScrollArea *scrollArea) : scrollArea(scrollArea)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    scrollArea->setWidgetResizable(false);
    scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scrollArea->setWidget(this);
    resize(scrollArea->viewport()->size());
}

QRectF MobilePictureView::frameRect() const
{
    return QRectF(0, 0, width(), height());
}

QSizeF MobilePictureView::contentSize() const
{
    return QSizeF(scrollArea->viewport()->size());
}

QRectF MobilePictureView::visibleRect() const
{
    const QSizeF content = contentSize();
    const double w = std::min(content.width(), double(width()));
    const double h = std::min(content.height(), double(height()));
    const double top = scrollArea->verticalScrollBar()->value();
    return QRectF(scrollArea->horizontalScrollBar()->value(), height() - top - h, w, h);
}

void MobilePictureView::setSelectionRect(const QRectF &selection)
{
    rectSelection = selection;
}

double MobilePictureView::getFitZoomRate()
{
    fZoomRateMin = FitZoomRate(contentSize(), QSize(lImageWidth, lImageHeight));
    return fZoomRateMin;
}

int MobilePictureView::getMousePosition(QPointF point) const
{
    return HitTest(rectSelection, point);
}

bool MobilePictureView::loadImageFromFile(const QString &path)
{
    if (bImageLoaded) {
        imageProcess = ImageProcess();
        bImageLoaded = false;
    }
    ImageRect bounds;
    if (imageProcess.ReadImageFile(path) == ImageProcess::noErr &&
        imageProcess.GetImageBounds(bounds) == ImageProcess::noErr && bounds.right > 0 &&
        bounds.bottom > 0) {
        lImageWidth = bounds.right;
        lImageHeight = bounds.bottom;
        fZoomRate = getFitZoomRate();
        setFrameSize(QSizeF(lImageWidth * fZoomRate, lImageHeight * fZoomRate));
        const QSizeF content = contentSize();
        scrollToPoint(
            QPointF(0.5 * (width() - content.width()), 0.5 * (height() - content.height())));
        bImageLoaded = true;
    } else {
        imageProcess = ImageProcess();
        lImageWidth = lImageHeight = 0;
        scaledPixmap = QPixmap();
    }
    rectSelection.moveTo(0.5 * (width() - rectSelection.width()),
                         0.5 * (height() - rectSelection.height()));
    changed();
    return bImageLoaded;
}

std::optional<QImage> MobilePictureView::makePhonePicture(QSize screen) const
{
    if (!bImageLoaded || screen.isEmpty())
        return std::nullopt;
    const QRect source = CropSourceRect(rectSelection, fZoomRate, lImageHeight);
    const QImage &work = imageProcess.GetImage();
    if (source.isEmpty() || !work.rect().contains(source))
        return std::nullopt;
    QImage picture =
        work.copy(source).scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (picture.size() != screen)
        return std::nullopt;
    return picture;
}

void MobilePictureView::actionZoomIn()
{
    if (!bImageLoaded || fZoomRate >= kZoomMax)
        return;
    const QSizeF before = frameRect().size();
    const QRectF visible = visibleRect();
    const QPointF offset = rectSelection.topLeft() - visible.topLeft();
    fZoomRate = ZoomIn(fZoomRate);
    const QSizeF after(lImageWidth * fZoomRate, lImageHeight * fZoomRate);
    const QPointF origin = ZoomKeepingCentre(before, after, visible);
    setFrameSize(after);
    scrollToPoint(origin);
    rectSelection.moveTopLeft(origin + offset);
    changed();
}

void MobilePictureView::actionZoomOut()
{
    if (!bImageLoaded || fZoomRate <= fZoomRateMin)
        return;
    const QSizeF before = frameRect().size();
    const QRectF visible = visibleRect();
    const QPointF offset = rectSelection.topLeft() - visible.topLeft();
    fZoomRate = ZoomOut(fZoomRate, fZoomRateMin);
    const QSizeF after(lImageWidth * fZoomRate, lImageHeight * fZoomRate);
    const QPointF origin = ZoomKeepingCentre(before, after, visible);
    setFrameSize(after);
    scrollToPoint(origin);
    rectSelection.moveTopLeft(origin + offset);
    changed();
}

void MobilePictureView::actionRotateRight()
{
    rotate(270.0);
}

void MobilePictureView::actionRotateLeft()
{
    rotate(90.0);
}

void MobilePictureView::rotate(double degrees)
{
    if (!bImageLoaded)
        return;
    const QPointF offset = rectSelection.topLeft() - visibleRect().topLeft();
    if (imageProcess.RotateImage(degrees) != ImageProcess::noErr)
        return;
    std::swap(lImageWidth, lImageHeight);
    setFrameSize(QSizeF(lImageWidth * fZoomRate, lImageHeight * fZoomRate));
    scrollToPoint(QPointF(0, 0));
    rectSelection.moveTopLeft(visibleRect().topLeft() + offset);
    changed();
}

void MobilePictureView::setFrameSize(QSizeF size)
{
    const QSize whole(std::max(1, int(std::lround(size.width()))),
                      std::max(1, int(std::lround(size.height()))));
    resize(whole);
    scaledPixmap = QPixmap();
    const QImage &work = imageProcess.GetImage();
    if (!work.isNull() && qint64(whole.width()) * whole.height() <= kMaxCachedPixels)
        scaledPixmap =
            QPixmap::fromImage(work.scaled(whole, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void MobilePictureView::scrollToPoint(QPointF origin)
{
    // The origin is the visible rectangle's lower left corner; Qt scrolls by the top edge.
    const double top = height() - (origin.y() + contentSize().height());
    scrollArea->horizontalScrollBar()->setValue(int(std::lround(origin.x())));
    scrollArea->verticalScrollBar()->setValue(int(std::lround(top)));
}

QPointF MobilePictureView::toViewPoint(QPointF widgetPoint) const
{
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

QRectF MobilePictureView::toWidgetRect(const QRectF &r) const
{
    return QRectF(r.x(), height() - r.y() - r.height(), r.width(), r.height());
}

void MobilePictureView::changed()
{
    update();
    emit pictureChanged();
}

void MobilePictureView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    if (!bImageLoaded)
        return;
    if (!scaledPixmap.isNull()) {
        painter.drawPixmap(event->rect(), scaledPixmap, event->rect());
    } else {
        const QRectF exposed = event->rect();
        const QRectF source(exposed.x() / fZoomRate, exposed.y() / fZoomRate,
                            exposed.width() / fZoomRate, exposed.height() / fZoomRate);
        painter.drawImage(exposed, imageProcess.GetImage(), source);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRectF s = rectSelection;
    if (bMouseDragged) {
        QPen pen(Qt::white, 2);
        pen.setCapStyle(Qt::FlatCap);   // square caps would close the gaps
        pen.setDashPattern({1.5, 1.0}); // 3 on, 2 off in units of the 2-point line
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(toWidgetRect(QRectF(std::trunc(s.x()), std::trunc(s.y()),
                                             std::trunc(s.width()), std::trunc(s.height()))));
        return;
    }
    draw3DLineInRect(painter, QRectF(s.x() + 3, s.y() + 3, s.width() - 6, s.height() - 6));
    draw3DBoxInRect(painter, QRectF(s.x(), s.y(), kHandleSide, kHandleSide));
    draw3DBoxInRect(
        painter, QRectF(s.x() + s.width() - 6, s.y() + s.height() - 6, kHandleSide, kHandleSide));
    draw3DBoxInRect(painter, QRectF(s.x(), s.y() + s.height() - 6, kHandleSide, kHandleSide));
    draw3DBoxInRect(painter, QRectF(s.x() + s.width() - 6, s.y(), kHandleSide, kHandleSide));
}

void MobilePictureView::draw3DLineInRect(QPainter &painter, const QRectF &rect) const
{
    const double x0 = std::trunc(rect.x()) - 1.5, y0 = std::trunc(rect.y()) + 1.5;
    const double w = std::trunc(rect.width()), h = std::trunc(rect.height());
    const QColor colours[] = {Qt::white, Qt::gray, Qt::black};
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        painter.setPen(QPen(colours[i], 1));
        painter.drawRect(toWidgetRect(QRectF(x0 + i, y0 - i, w, h)));
    }
}

void MobilePictureView::draw3DBoxInRect(QPainter &painter, const QRectF &rect) const
{
    const double x0 = std::trunc(rect.x()) - 1.5, y0 = std::trunc(rect.y()) + 1.5;
    const double w = std::trunc(rect.width()), h = std::trunc(rect.height());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(toWidgetRect(QRectF(x0, y0, w, h)));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(toWidgetRect(QRectF(x0 + 2, y0 - 2, w, h)));
    painter.fillRect(toWidgetRect(QRectF(x0 + 1, y0 - 1, w, h)), Qt::gray);
}

void MobilePictureView::mousePressEvent(QMouseEvent *event)
{
    lastMousePoint = event->position();
    lMousePosition = getMousePosition(toViewPoint(event->position()));
    bMouseDragged = lMousePosition != 0;
    update();
}

void MobilePictureView::mouseMoveEvent(QMouseEvent *event)
{
    if (lMousePosition == 0)
        return;
    const QPointF delta = event->position() - lastMousePoint;
    lastMousePoint = event->position();
    rectSelection = ApplyDrag(rectSelection, lMousePosition, delta.x(), delta.y());
    changed();
}

void MobilePictureView::mouseReleaseEvent(QMouseEvent *)
{
    lMousePosition = 0;
    bMouseDragged = false;
    update();
}
