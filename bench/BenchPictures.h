// The camera-like pictures the benchmarks generate: smooth gradients with fine texture (so
// JPEG sizes and decode times resemble a camera's), encoded as JPEG. Header only, for the
// benchmark programs that link the platform layer.
#pragma once

#include "platform/ImageCodec.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace Bench {

// seed varies the texture so that copies are distinct pictures.
inline QByteArray cameraLikeJpeg(QSize size = QSize(6000, 4000), int quality = 90, int seed = 0)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int texture = ((x * 37) ^ (y * 91) ^ seed) & 31;
            line[x] = qRgb((x / 24 + texture) & 255, (y / 16 + texture) & 255,
                           ((x + y) / 40 + texture) & 255);
        }
    }
    return ImageCodec::encodeJpeg(image, quality);
}

} // namespace Bench
