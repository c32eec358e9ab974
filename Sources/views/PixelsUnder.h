// The pixels under a painter, where opaque 32-bit pictures drawn at whole points only replace
// them, so that rows may be copied in directly rather than composed, by the painting thread or
// by one that decodes a picture while it paints: the raster engine on an image of 32-bit pixels
// that nothing else shares, at full opacity with source-over, moved by whole pixels at most.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <optional>

class QPainter;

struct PixelsUnder
{
    // None unless the painter draws as above.
    static std::optional<PixelsUnder> of(QPainter &painter);

    // from's pixels within part (the painter's points), with from's corner at the painter's
    // point corner, cut to what the painter may touch; false, with nothing copied, unless from
    // is opaque (Format_RGB32) or of the pixels' own format.
    bool copy(const QImage &from, QPoint corner, const QRect &part) const;
    bool copy(const QImage &from, QPoint corner) const
    {
        return copy(from, corner, QRect(corner, from.size()));
    }

    uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
    QImage::Format format = QImage::Format_Invalid;
    QPoint offset; // from the painter's points to the image's pixels
    QRegion clip;  // what the painter may touch, in the image's pixels
};
