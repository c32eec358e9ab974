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
    return cellPart(longitude, latitude, Part());
}

const QImage *NASAMapCells::cellPart(int longitude, int latitude, Part part)
{
    const std::optional<MapBasemaps::CellName> name = MapBasemaps::cellAt(longitude, latitude);
    if (!name)
        return nullptr;
    const Held *held = cache.object(name->key());
    if (held && held->part.covers(part))
        return &held->picture;
    // The part held already stays set.
    if (held)
        part = part.with(held->part);
    QImage image = decode(pathOf(*name), part);
    if (image.isNull())
        return nullptr;
    ++decodes;
    cache.insert(name->key(), new Held{std::move(image), part}, 1);
    return &cache.object(name->key())->picture;
}

QList<NASAMapCells::Part> NASAMapCells::missingCells(const QList<MapBasemaps::CellPlacement> &cells,
                                                     const QList<Part> &parts,
                                                     qsizetype *count) const
{
    QList<Part> missing(cells.size(), Part{0, 0, 0, 0});
    QList<int> keys;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const std::optional<MapBasemaps::CellName> name =
            MapBasemaps::cellAt(cells[i].longitude, cells[i].latitude);
        if (!name || keys.contains(name->key()))
            continue;
        Part needed = i < parts.size() ? parts[i] : Part();
        // Later placements of the same cell need their parts too.
        for (qsizetype j = i + 1; j < cells.size(); ++j)
            if (cells[j].longitude == cells[i].longitude && cells[j].latitude == cells[i].latitude)
                needed = j < parts.size() ? needed.with(parts[j]) : Part();
        const Held *held = cache.object(name->key());
        if (held && held->part.covers(needed))
            continue;
        if (held)
            needed = needed.with(held->part);
        keys.append(name->key());
        missing[i] = needed;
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
    const std::function<void(qsizetype index, const QImage &picture)> &decoded,
    const QList<Part> &parts)
{
    qsizetype count = 0;
    const QList<Part> missing = missingCells(cells, parts, &count);
    const auto partOf = [&](qsizetype i) { return i < parts.size() ? parts[i] : Part(); };
    // More than the store holds would only push out the first of them again.
    if (count < 2 || count > cache.maxCost()) {
        if (take)
            for (qsizetype i = 0; i < cells.size(); ++i)
                take(i, cellPart(cells[i].longitude, cells[i].latitude, partOf(i)));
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
            if (!missing[i].isEmpty() && !holder.isEmpty())
                places[i] = decode(
                    holder + QLatin1Char('/') +
                        MapBasemaps::cellAt(cells[i].longitude, cells[i].latitude)->relativePath(),
                    missing[i]);
            if (decoded && !places[i].isNull())
                decoded(i, places[i]);
        },
        [&](qsizetype i) {
            const MapBasemaps::CellPlacement &placed = cells[i];
            if (!places[i].isNull()) {
                ++decodes;
                cache.insert(MapBasemaps::cellAt(placed.longitude, placed.latitude)->key(),
                             new Held{std::move(places[i]), missing[i]}, 1);
            }
            // A held cell pushed out by this screen's own decodes is decoded again here.
            if (take)
                take(i, cellPart(placed.longitude, placed.latitude, partOf(i)));
        });
}

QString NASAMapCells::pathOf(const MapBasemaps::CellName &name) const
{
    return folder.isEmpty() ? Resources::path(name.relativePath())
                            : folder + QLatin1Char('/') + name.relativePath();
}

QImage NASAMapCells::decode(const QString &path, Part part)
{
    if (path.isEmpty())
        return QImage();
    PackageFile file = PackageFile::open(FileSource(path));
    QByteArray bytes;
    if (!file.readAll(&bytes, kMaxCellBytes))
        return QImage();
    if (part.covers(Part()))
        return ImageCodec::decodeJpeg(bytes);
    return ImageCodec::decodeJpegArea(bytes,
                                      QRect(QPoint(std::max(part.left, 0), std::max(part.first, 0)),
                                            QPoint(std::min(part.right, ImageCodec::kMaxSide) - 1,
                                                   std::min(part.last, ImageCodec::kMaxSide) - 1)));
}
