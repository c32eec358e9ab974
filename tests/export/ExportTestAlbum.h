// The album the export tests share: real JPEG files written in the test (photos, a
// panorama, posters of two clips named alike, located and noted items) with their previews
// and thumbnails, in a package written by AlbumFixture. Header-only. Main thread.
#pragma once

#include "AlbumFixture.h"
#include "TestImages.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QImage>

namespace ExportTestAlbum {

inline QByteArray jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

struct Photo
{
    QString file;
    QImage image;
    bool withPreview = true;
};

// Each photo with its preview (256 box) and thumbnail (128 box) in the album's folders.
inline QMap<QString, QByteArray> files(const QList<Photo> &photos)
{
    QMap<QString, QByteArray> out;
    for (const Photo &photo : photos) {
        out.insert(QStringLiteral("studio.data/size_full/") + photo.file, jpeg(photo.image));
        out.insert(QStringLiteral("studio.data/size_thumbnail/") + photo.file,
                   jpeg(photo.image.scaled(128, 128, Qt::KeepAspectRatio)));
        if (photo.withPreview)
            out.insert(QStringLiteral("studio.data/size_preview/") + photo.file,
                       jpeg(photo.image.scaled(256, 256, Qt::KeepAspectRatio)));
    }
    return out;
}

// Replaces the Head that AlbumFixture writes by the given one (items stay).
inline bool writeHead(const QString &package, const AlbumFixture::Values &head,
                      const QList<AlbumFixture::Values> &items)
{
    return TestSupport::writeFile(package + QStringLiteral("/studio.data/studio.plist"),
                                  AlbumFixture::plistXml(head, items));
}

// The standard test album: items 1..7 as listed in the tests.
inline QList<AlbumFixture::Values> items()
{
    return {
        {{"File", "photo.jpg"}, {"CameraModel", "Cam"}, {"Width", "1600"}, {"Height", "1200"}},
        {{"File", "pano.jpg"}, {"DataType", "Panorama"}},
        {{"File", "clip.jpg"},
         {"DataType", "Video"},
         {"VideoFile", "trip.mov"},
         {"VideoSelectionBeginning", "-1.5"},
         {"VideoDuration", "10.0"}},
        {{"File", "clip2.jpg"},
         {"DataType", "Video"},
         {"VideoFile", "trip.avi"},
         {"VideoSelectionBeginning", "2.5"},
         {"VideoSelectionEnd", "0.0"},
         {"VideoDuration", "7.5"},
         {"Longitude", "8.200000"},
         {"Latitude", "46.000000"}},
        {{"File", "located.jpg"}, {"Longitude", "9.500000"}, {"Latitude", "47.100000"}},
        {{"File", "zero.jpg"}, {"Longitude", "0.000000"}, {"Latitude", "47.100000"}},
        {{"File", "noted.jpg"}, {"Description", "a note"}, {"Keywords", "a;b;"}},
    };
}

inline QList<Photo> photos()
{
    return {
        {QStringLiteral("photo.jpg"), TestImages::noisy(1600, 1200)},
        {QStringLiteral("pano.jpg"), TestImages::noisy(3000, 600)},
        {QStringLiteral("clip.jpg"), TestImages::noisy(640, 480)},
        {QStringLiteral("clip2.jpg"), TestImages::noisy(640, 480)},
        {QStringLiteral("located.jpg"), TestImages::noisy(300, 200)},
        {QStringLiteral("zero.jpg"), TestImages::noisy(400, 300)},
        {QStringLiteral("noted.jpg"), TestImages::noisy(800, 600), false},
    };
}

inline AlbumFixture::Values head(const QString &videoExport)
{
    AlbumFixture::Values values{{"Format", "com.velnortech.orvo.studio.datalist"},
                                {"Version", "1.1"},
                                {"Title", "Trip"},
                                {"Identification", "Trip"},
                                {"Description", "Summer"},
                                {"Keywords", "sea;sun;"},
                                {"Language", "en"},
                                {"CoverFile", "pano.jpg"}};
    if (!videoExport.isNull())
        values.insert(QStringLiteral("_Exporter.VideoExport"), videoExport);
    return values;
}

// folder/<name>.album with the standard items; videoExport null leaves the key out.
inline QString write(const QString &folder, const QString &videoExport = QString(),
                     const QString &name = QStringLiteral("Trip"))
{
    const QString package = AlbumFixture::write(folder, name, items(), files(photos()));
    if (package.isEmpty() || !writeHead(package, head(videoExport), items()))
        return QString();
    return package;
}

} // namespace ExportTestAlbum
