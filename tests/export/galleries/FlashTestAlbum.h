// Albums of one-colour photos for the Flash export tests: each picture in its size folders,
// a panorama, and optionally a real clip (made by ffmpeg) with a poster of its own colour, so
// a screenshot shows which item lies where. Header-only; main thread.
#pragma once

#include "AlbumFixture.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QProcess>

namespace FlashTestAlbum {

struct Picture
{
    QString file;
    QRgb colour;
    QSize size;
    AlbumFixture::Values extra; // DataType, VideoFile, Description, InfoURL...
};

inline QByteArray solidJpeg(QRgb colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// folder/name.album with the pictures as items 1..n; "" when it could not be written.
inline QString write(const QString &folder, const QString &name, const QList<Picture> &pictures)
{
    QList<AlbumFixture::Values> items;
    QMap<QString, QByteArray> files;
    for (const Picture &picture : pictures) {
        AlbumFixture::Values item = picture.extra;
        item.insert(QStringLiteral("File"), picture.file);
        item.insert(QStringLiteral("Width"), QString::number(picture.size.width()));
        item.insert(QStringLiteral("Height"), QString::number(picture.size.height()));
        items << item;
        const QSize preview = picture.size.scaled(256, 256, Qt::KeepAspectRatio);
        const QSize thumbnail = picture.size.scaled(128, 128, Qt::KeepAspectRatio);
        files.insert(QStringLiteral("studio.data/size_full/") + picture.file,
                     solidJpeg(picture.colour, picture.size));
        files.insert(QStringLiteral("studio.data/size_preview/") + picture.file,
                     solidJpeg(picture.colour, preview));
        files.insert(QStringLiteral("studio.data/size_thumbnail/") + picture.file,
                     solidJpeg(picture.colour, thumbnail));
    }
    return AlbumFixture::write(folder, name, items, files);
}

// A one-second clip of one colour in the album's folder of videos and other files.
inline bool writeClip(const QString &package, const QString &name, const QString &colour)
{
    const QString folder = package + QStringLiteral("/non-photo.files");
    QDir().mkpath(folder);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("color=c=%1:s=160x120:d=1:r=10").arg(colour), "-pix_fmt",
                  "yuv420p", folder + QLatin1Char('/') + name});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

} // namespace FlashTestAlbum
