// The 32-bit raster image a painter writes straight into at whole device pixels, and the part
// of it the painter may change, so that rows are copied into it directly rather than composed.
// Made and used on the painter's thread, while it paints.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <optional>

class QPainter;

struct TBDeviceImage
{
    // None unless the painter draws unscaled, opaque and source over into a Format_RGB32 or
    // Format_ARGB32_Premultiplied image, with no clip of its own and at most one rectangle of
    // the system's.
    static std::optional<TBDeviceImage> of(QPainter &painter);

    // from's pixels at rect of the image's pixels, cut to what the painter may change, with
    // from's top-left at corner; from has the image's format.
    void copy(const QImage &from, const QPoint &corner, const QRect &rect) const;

    const QImage *image = nullptr;
    QPoint offset; // from the painter's coordinates to the image's pixels
    QRect writable;
};
