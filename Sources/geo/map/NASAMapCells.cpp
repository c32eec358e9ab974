#include "geo/map/NASAMapCells.h"

#include "platform/ImageCodec.h"
#include "platform/PackageFile.h"
#include "platform/Resources.h"
#include "platform/SideBySide.h"

#include <QFileInfo>

namespace {

// Far more than a 300-pixel cell takes, and far less than a file that is no cell.
constexpr qint64 kMaxCellBytes = 16 << 20;

} // namespace

NASAMapCells::NASAMapCells(int budgetCells) : cache(budgetCells) {}

NASAMapCells &NASAMapCells::shared()
{
    static NASAMapCells cells;
    return cells;
}

void NASAMapCells::setFolder(const QString &path)
{
    folder = path;
    resourcesFolder.clear();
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

QList<char> NASAMapCells::missingCells(const QList<MapBasemaps::CellPlacement> &cells,
                                       qsizetype *count) const
{
    QList<char> missing(cells.size(), 0);
    QList<int> keys;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const std::optional<MapBasemaps::CellName> name =
            MapBasemaps::cellAt(cells[i].longitude, cells[i].latitude);
        if (!name || cache.contains(name->key()) || keys.contains(name->key()))
            continue;
        keys.append(name->key());
        missing[i] = 1;
    }
    *count = keys.size();
    return missing;
}

QString NASAMapCells::cellsFolder()
{
    // One look for the resources folder holding NASAMap/ rather than one a cell, each of which
    // looks in every resources folder in turn; a cell not found there is looked for on its own
    // by cell().
    if (!folder.isEmpty())
        return folder;
    if (resourcesFolder.isEmpty())
        if (const QString found = Resources::path(QStringLiteral("NASAMap")); !found.isEmpty())
            resourcesFolder = QFileInfo(found).path();
    return resourcesFolder;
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
    const QList<char> missing = missingCells(cells, &count);
    // More than the store holds would only push out the first of them again.
    if (count < 2 || count > cache.maxCost()) {
        if (take)
            for (qsizetype i = 0; i < cells.size(); ++i)
                take(i, cell(cells[i].longitude, cells[i].latitude));
        return;
    }
    const QString holder = cellsFolder();
    QList<QImage> images(cells.size());
    // Each decode writes its own element; the list is not touched (nor detached) meanwhile.
    QImage *places = images.data();
    runSideBySide(
        cells.size(),
        [&](qsizetype i) {
            // Each thread names its own cell: the decodes start sooner.
            if (missing[i] && !holder.isEmpty())
                places[i] = decode(
                    holder + QLatin1Char('/') +
                    MapBasemaps::cellAt(cells[i].longitude, cells[i].latitude)->relativePath());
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
    if (path.isEmpty())
        return QImage();
    PackageFile file = PackageFile::open(FileSource(path));
    QByteArray bytes;
    if (!file.readAll(&bytes, kMaxCellBytes))
        return QImage();
    return ImageCodec::decodeJpeg(bytes);
}
