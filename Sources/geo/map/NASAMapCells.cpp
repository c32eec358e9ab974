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
    const QString path = folder.isEmpty() ? Resources::path(name->relativePath())
                                          : folder + QLatin1Char('/') + name->relativePath();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return nullptr;
    QImage image = ImageCodec::decodeJpeg(file.readAll());
    if (image.isNull())
        return nullptr;
    ++decodes;
    auto *stored = new QImage(std::move(image));
    cache.insert(name->key(), stored, 1);
    return cache.object(name->key());
}
