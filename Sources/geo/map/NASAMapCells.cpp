#include "geo/map/NASAMapCells.h"

#include "platform/ImageCodec.h"
#include "platform/Resources.h"

#include <QFile>

NASAMapCells::NASAMapCells(int budgetCells) : cache(budgetCells) {}

NASAMapCells &NASAMapCells::shared()
{
    static NASAMapCells cells;
    return cells;
}

void NASAMapCells::setFolder(const QString &path)
{
    folder = path;
    cache.clear();
}

void NASAMapCells::clear()
{
    cache.clear();
}

const QImage *NASAMapCells::cell(int longitude, int latitude)
{
    const std::optional<MapBasemaps::CellName> name = MapBasemaps::cellAt(longitude, latitude);
    if (!name)
        return nullptr;
    if (const QImage *held = cache.object(name->key()))
        return held;
    QImage image = decode(pathOf(*name));
    if (image.isNull())
        return nullptr;
    ++decodes;
    cache.insert(name->key(), new QImage(std::move(image)), 1);
    return cache.object(name->key());
}

void NASAMapCells::prefetch(const QList<MapBasemaps::CellPlacement> &cells)
{
    QList<int> keys;
    QStringList paths;
    for (const MapBasemaps::CellPlacement &cell : cells) {
        const std::optional<MapBasemaps::CellName> name =
            MapBasemaps::cellAt(cell.longitude, cell.latitude);
        if (!name || cache.contains(name->key()) || keys.contains(name->key()))
            continue;
        keys.append(name->key());
        paths.append(pathOf(*name));
    }
    // More than the store holds would only push out the first of them again.
    if (keys.size() < 2 || keys.size() > cache.maxCost())
        return;
    QList<QImage> images = ImageCodec::readSideBySide(paths, &decode);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (images[i].isNull())
            continue;
        ++decodes;
        cache.insert(keys[i], new QImage(std::move(images[i])), 1);
    }
}

QString NASAMapCells::pathOf(const MapBasemaps::CellName &name) const
{
    return folder.isEmpty() ? Resources::path(name.relativePath())
                            : folder + QLatin1Char('/') + name.relativePath();
}

QImage NASAMapCells::decode(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QImage();
    return ImageCodec::decodeJpeg(file.readAll());
}
