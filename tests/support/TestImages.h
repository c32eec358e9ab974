// Small pictures the image tests build in memory, and the stored size of a picture file.
// Header-only, so only tests that link Qt's GUI module pay for it. Safe on any thread.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>
#include <cmath>

namespace TestImages {

// The application that text marks need for their fonts, made once for the whole program.
inline QGuiApplication *guiApp()
{
    static int argc = 1;
    static char name[] = "ImageTest";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = qGuiApp ? qGuiApp : new QGuiApplication(argc, argv);
    return app;
}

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

// The peak signal-to-noise ratio of b against a in dB (99 when equal, 0 when the sizes
// differ), over the three colours or over brightness alone.
enum class Compared { Colours, Brightness };
inline double psnr(const QImage &a, const QImage &b, Compared compared = Compared::Colours)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            if (compared == Compared::Brightness) {
                const int d = qGray(p) - qGray(q);
                sum += d * d;
            } else {
                for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                    sum += d * d;
            }
        }
    const int channels = compared == Compared::Brightness ? 1 : 3;
    const double mse = sum / (double(channels) * x.width() * x.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace TestImages
