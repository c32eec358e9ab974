#include "geo/map/NASAMapCells.h"

#include "platform/ImageCodec.h"
#include "platform/Resources.h"
#include "platform/SideBySide.h"

#include <QFile>
#include <QFileInfo>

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

QStringList NASAMapCells::missingPaths(const QList<MapBasemaps::CellPlacement> &cells,
                                       qsizetype *count) const
{
    // One look for the resources folder holding NASAMap/ rather than one a cell, each of which
    // looks in every resources folder in turn; a cell not found there is looked for on its own
    // by cell().
    QString holder = folder;
    if (holder.isEmpty())
        if (const QString found = Resources::path(QStringLiteral("NASAMap")); !found.isEmpty())
            holder = QFileInfo(found).path();
    QStringList paths(cells.size());
    QList<int> keys;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const std::optional<MapBasemaps::CellName> name =
            MapBasemaps::cellAt(cells[i].longitude, cells[i].latitude);
        if (!name || cache.contains(name->key()) || keys.contains(name->key()))
            continue;
        keys.append(name->key());
        if (!holder.isEmpty())
            paths[i] = holder + QLatin1Char('/') + name->relativePath();
    }
    *count = keys.size();
    return paths;
}

void NASAMapCells::prefetch(const QList<MapBasemaps::CellPlacement> &cells)
{
    forEachCell(cells, {});
}

void NASAMapCells::forEachCell(
    const QList<MapBasemaps::CellPlacement> &cells,
    const std::function<void(qsizetype index, const QImage *picture)> &take,
    const std::function<void(qsizetype index, const QImage &picture)> &decoded)
{
    qsizetype count = 0;
    const QStringList paths = missingPaths(cells, &count);
    // More than the store holds would only push out the first of them again.
    if (count < 2 || count > cache.maxCost()) {
        if (take)
            for (qsizetype i = 0; i < cells.size(); ++i)
                take(i, cell(cells[i].longitude, cells[i].latitude));
        return;
    }
    QList<QImage> images(cells.size());
    // Each decode writes its own element; the list is not touched (nor detached) meanwhile.
    QImage *places = images.data();
    runSideBySide(
        cells.size(),
        [&](qsizetype i) {
            if (!paths[i].isEmpty())
                places[i] = decode(paths[i]);
            if (decoded && !places[i].isNull())
                decoded(i, places[i]);
        },
        [&](qsizetype i) {
            const MapBasemaps::CellPlacement &placed = cells[i];
            if (!places[i].isNull()) {
                ++decodes;
                cache.insert(MapBasemaps::cellAt(placed.longitude, placed.latitude)->key(),
                             new QImage(std::move(places[i])), 1);
            }
            // A held cell pushed out by this screen's own decodes is decoded again here.
            if (take)
                take(i, cell(placed.longitude, placed.latitude));
        });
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
