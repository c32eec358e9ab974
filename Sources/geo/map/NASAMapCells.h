// The satellite cells of the drawn maps, decoded on first use and kept in one bounded
// least-recently-used store that every map view of the process shares: panning over the whole
// world keeps at most the budget in memory instead of every cell in every window. A cell whose
// file is missing is looked for again at the next request. Main thread only (prefetch decodes
// on a pool of its own and returns when they are done).
#pragma once

#include "geo/map/MapBasemaps.h"

#include <QCache>
#include <QImage>
#include <QString>

class NASAMapCells
{
public:
    // A level-0 view of a large screen needs about 30 cells; this keeps several screens.
    static constexpr int kDefaultBudgetCells = 160;

    explicit NASAMapCells(int budgetCells = kDefaultBudgetCells);

    static NASAMapCells &shared();

    // The cell picture, or null when the corner has no cell or its file cannot be read.
    const QImage *cell(int longitude, int latitude);
    // Decodes the cells not held yet side by side, so that a view that needs many at once
    // (a cold screen) waits for the slowest decode rather than for the sum of them.
    void prefetch(const QList<MapBasemaps::CellPlacement> &cells);
    // Folder holding NASAMap/ (the resources folder unless a test says otherwise).
    void setFolder(const QString &folder);
    void clear();

    int cachedCount() const { return int(cache.count()); }
    int budget() const { return int(cache.maxCost()); }
    qint64 decodeCount() const { return decodes; }

private:
    QString pathOf(const MapBasemaps::CellName &name) const;
    static QImage decode(const QString &path);

    QCache<int, QImage> cache;
    QString folder;
    qint64 decodes = 0;
};
