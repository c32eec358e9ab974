/*
 * Copies ready pixels straight into the QImage a painter draws on. of yields a target only where
 * the painter's state allows a plain row copy, and nullopt tells the caller to draw normally.
 */
#include "views/TBDeviceImage.h"

#include <QPaintEngine>
#include <QPainter>
#include <cmath>
#include <cstring>

std::optional<TBDeviceImage> TBDeviceImage::of(QPainter &painter)
{
    const QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image || painter.hasClipping())
        return std::nullopt;
    const auto *image = static_cast<const QImage *>(engine->paintDevice());
    if (image->format() != QImage::Format_RGB32 &&
        image->format() != QImage::Format_ARGB32_Premultiplied)
        return std::nullopt;
    // A fractional shift, scaling, opacity or another blend mode would need the paint engine's
    // arithmetic.
    const QTransform &transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::trunc(transform.dx()) ||
        transform.dy() != std::trunc(transform.dy()) || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    const QRegion clip = engine->systemClip();
    if (clip.rectCount() > 1)
        return std::nullopt;
    // An empty system clip means no restriction, so the whole image is writable.
    return TBDeviceImage{image, QPoint(int(transform.dx()), int(transform.dy())),
                         clip.isEmpty() ? image->rect() : clip.boundingRect() & image->rect()};
}

// corner and rect are in device pixels, and from needs four bytes per pixel and must cover the
// clipped area. With corner x 10 and a clipped left edge of 15, each row is read from pixel 5,
// byte 20.
void TBDeviceImage::copy(const QImage &from, const QPoint &corner, const QRect &rect) const
{
    const QRect into = rect & writable;
    if (into.isEmpty())
        return;
    // The painter holds the image unshared: its pixels are written where its engine writes them.
    auto *const bits = const_cast<uchar *>(image->constBits());
    const qsizetype stride = image->bytesPerLine();
    const size_t bytes = size_t(into.width()) * 4;
    for (int y = into.top(); y <= into.bottom(); ++y)
        std::memcpy(bits + y * stride + qsizetype(into.left()) * 4,
                    from.constScanLine(y - corner.y()) + qsizetype(into.left() - corner.x()) * 4,
                    bytes);
}
