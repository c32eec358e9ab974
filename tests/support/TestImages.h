// Small pictures the image tests build in memory, and the stored size of a picture file.
// Header-only, so only tests that link Qt's GUI module pay for it. Safe on any thread.
#pragma once

#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

namespace TestImages {

// One colour everywhere.
inline QImage filled(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Every pixel a colour of its own (up to 245 columns), so a lost or doubled pixel shows.
inline QImage distinct(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((10 + x) & 255, (100 + y) & 255, (7 * x + 11 * y) & 255));
    return image;
}

// Busy enough that its JPEG takes some tens of kilobytes.
inline QImage noisy(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           qRgb(((x * 7) ^ (y * 13)) & 255, (x * y) & 255, (x + 3 * y) & 255));
    return image;
}

// Width and height as stored in the file, whatever its orientation tag says.
inline QSize storedSize(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.size();
}

} // namespace TestImages
