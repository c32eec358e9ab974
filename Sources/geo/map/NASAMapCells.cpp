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
    return cellRows(longitude, latitude, Rows());
}

const QImage *NASAMapCells::cellRows(int longitude, int latitude, Rows rows)
{
    const std::optional<MapBasemaps::CellName> name = MapBasemaps::cellAt(longitude, latitude);
    if (!name)
        return nullptr;
    const Held *held = cache.object(name->key());
    if (held && held->rows.covers(rows))
        return &held->picture;
    // The rows held already stay set.
    if (held)
        rows = rows.with(held->rows);
    QImage image = decode(pathOf(*name), rows);
    if (image.isNull())
        return nullptr;
    ++decodes;
    cache.insert(name->key(), new Held{std::move(image), rows}, 1);
    return &cache.object(name->key())->picture;
}

QList<NASAMapCells::Rows> NASAMapCells::missingCells(const QList<MapBasemaps::CellPlacement> &cells,
                                                     const QList<Rows> &rows,
                                                     qsizetype *count) const
{
    QList<Rows> missing(cells.size(), Rows{0, 0});
    QList<int> keys;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const std::optional<MapBasemaps::CellName> name =
            MapBasemaps::cellAt(cells[i].longitude, cells[i].latitude);
        if (!name || keys.contains(name->key()))
            continue;
        Rows needed = i < rows.size() ? rows[i] : Rows();
        // Later placements of the same cell need their rows too.
        for (qsizetype j = i + 1; j < cells.size(); ++j)
            if (cells[j].longitude == cells[i].longitude && cells[j].latitude == cells[i].latitude)
                needed = j < rows.size() ? needed.with(rows[j]) : Rows();
        const Held *held = cache.object(name->key());
        if (held && held->rows.covers(needed))
            continue;
        if (held)
            needed = needed.with(held->rows);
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
    const QList<Rows> &rows)
{
    qsizetype count = 0;
    const QList<Rows> missing = missingCells(cells, rows, &count);
    const auto rowsOf = [&](qsizetype i) { return i < rows.size() ? rows[i] : Rows(); };
    // More than the store holds would only push out the first of them again.
    if (count < 2 || count > cache.maxCost()) {
        if (take)
            for (qsizetype i = 0; i < cells.size(); ++i)
                take(i, cellRows(cells[i].longitude, cells[i].latitude, rowsOf(i)));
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
            if (missing[i].first < missing[i].last && !holder.isEmpty())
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
                take(i, cellRows(placed.longitude, placed.latitude, rowsOf(i)));
        });
}

QString NASAMapCells::pathOf(const MapBasemaps::CellName &name) const
{
    return folder.isEmpty() ? Resources::path(name.relativePath())
                            : folder + QLatin1Char('/') + name.relativePath();
}

QImage NASAMapCells::decode(const QString &path, Rows rows)
{
    if (path.isEmpty())
        return QImage();
    PackageFile file = PackageFile::open(FileSource(path));
    QByteArray bytes;
    if (!file.readAll(&bytes, kMaxCellBytes))
        return QImage();
    return rows.first <= 0 && rows.last == INT_MAX
               ? ImageCodec::decodeJpeg(bytes)
               : ImageCodec::decodeJpegRows(bytes, rows.first, rows.last);
}
