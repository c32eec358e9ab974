/*
 * Decides whether a painter's target can take plain row copies, then makes them. of() inspects the
 * painter once and keeps the pixel address, stride, offset and clip; copy() works from that
 * snapshot alone and does not look at the painter again. A later change of the painter's
 * transform, clip, opacity or composition mode therefore needs a new of().
 */
#include "views/PixelsUnder.h"

#include <QPaintEngine>
#include <QPainter>
#include <cmath>
#include <cstring>

std::optional<PixelsUnder> PixelsUnder::of(QPainter &painter)
{
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return std::nullopt;
    auto *image = static_cast<QImage *>(engine->paintDevice());
    const QTransform &transform = painter.deviceTransform();
    if ((image->format() != QImage::Format_RGB32 &&
         image->format() != QImage::Format_ARGB32_Premultiplied) ||
        !image->isDetached() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::trunc(transform.dx()) ||
        transform.dy() != std::trunc(transform.dy()))
        return std::nullopt;
    PixelsUnder pixels;
    pixels.offset = QPoint(int(transform.dx()), int(transform.dy()));
    // Starting from the image's own rectangle keeps copy() inside the buffer. The system clip is
    // already in device pixels, while the painter's clip is in its logical points and has to be
    // mapped.
    pixels.clip = QRegion(image->rect());
    if (!engine->systemClip().isEmpty())
        pixels.clip &= engine->systemClip();
    if (painter.hasClipping())
        pixels.clip &= transform.map(painter.clipRegion());
    pixels.format = image->format();
    // The engine holds the address of these pixels: bits() of an image shared with no other
    // copies none.
    pixels.bits = image->bits();
    pixels.bytesPerLine = image->bytesPerLine();
    return pixels;
}

bool PixelsUnder::copy(const QImage &from, QPoint corner, const QRect &part) const
{
    if (from.format() != QImage::Format_RGB32 && from.format() != format)
        return false;
    // Where from's first pixel lands in the image: corner (10, 20) with offset (5, 0) gives (15,
    // 20), so image row 22 reads source row 2.
    const QPoint at = corner + offset;
    const auto copyRect = [&](const QRect &rect) {
        const size_t bytes = size_t(rect.width()) * 4;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::memcpy(bits + y * bytesPerLine + qsizetype(rect.left()) * 4,
                        from.constScanLine(y - at.y()) + qsizetype(rect.left() - at.x()) * 4,
                        bytes);
    };
    const QRect wanted = part.translated(offset) & QRect(at, from.size());
    // A browser copies a few bands a cell: one clip rectangle needs no region made each time.
    if (clip.rectCount() == 1) {
        if (const QRect rect = wanted & clip.boundingRect(); !rect.isEmpty())
            copyRect(rect);
        return true;
    }
    for (const QRect &rect : clip.intersected(wanted))
        copyRect(rect);
    return true;
}
