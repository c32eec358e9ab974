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
#include <QStringList>
#include <algorithm>
#include <climits>
#include <functional>

class NASAMapCells
{
public:
    // Rows first to last - 1 and columns left to right - 1 of a cell's picture: what a view
    // shows of it.
    struct Part
    {
        int first = 0;
        int last = INT_MAX;
        int left = 0;
        int right = INT_MAX;

        bool isEmpty() const { return first >= last || left >= right; }
        bool covers(const Part &other) const
        {
            return first <= other.first && last >= other.last && left <= other.left &&
                   right >= other.right;
        }
        // This and other, and any between them.
        Part with(const Part &other) const
        {
            return {std::min(first, other.first), std::max(last, other.last),
                    std::min(left, other.left), std::max(right, other.right)};
        }
    };

    // A level-0 view of a large screen needs about 30 cells; this keeps several screens.
    static constexpr int kDefaultBudgetCells = 160;

    explicit NASAMapCells(int budgetCells = kDefaultBudgetCells);

    static NASAMapCells &shared();

    // The cell picture, or null when the corner has no cell or its file cannot be read.
    const QImage *cell(int longitude, int latitude);
    // Decodes the cells not held yet side by side, so that a view that needs many at once
    // (a cold screen) waits for the slowest decode rather than for the sum of them.
    void prefetch(const QList<MapBasemaps::CellPlacement> &cells);
    // Hands take each cell's picture (null as cell() gives it) in the order of cells, as soon as
    // it and those before it are there, while the cells not held yet are decoded side by side:
    // a cold screen is drawn during its decodes rather than after them. The picture stays valid
    // until take returns. Where given, decoded(index, picture) runs on the thread that decoded a
    // cell not held, right after the decode and before the cell is stored, several at once: a
    // caller that can copy the picture from there spares the calling thread. Where parts are
    // given (one for each cell), only that part of each picture is sure to be set: a cell
    // half off the view is decoded in half the time.
    void
    forEachCell(const QList<MapBasemaps::CellPlacement> &cells,
                const std::function<void(qsizetype index, const QImage *picture)> &take,
                const std::function<void(qsizetype index, const QImage &picture)> &decoded = {},
                const QList<Part> &parts = {});
    // Folder holding NASAMap/ (the resources folder unless a test says otherwise).
    void setFolder(const QString &folder);
    void clear();

    int cachedCount() const { return int(cache.count()); }
    int budget() const { return int(cache.maxCost()); }
    qint64 decodeCount() const { return decodes; }

private:
    struct Held
    {
        QImage picture;
        Part part;
    };

    // For each cell, the part to decode when it is the first placement of a cell not held with
    // the part it needs (an empty one otherwise), and how many cells are not held.
    QList<Part> missingCells(const QList<MapBasemaps::CellPlacement> &cells,
                             const QList<Part> &parts, qsizetype *count) const;
    // The picture of a cell with at least part of it set, decoded here when none is held.
    const QImage *cellPart(int longitude, int latitude, Part part);
    // The folder holding NASAMap/: the one set, else the resources folder found (once: it does
    // not move while the program runs); empty when there is none.
    QString cellsFolder();
    QString pathOf(const MapBasemaps::CellName &name) const;
    static QImage decode(const QString &path, Part part);

    QCache<int, Held> cache;
    QString folder;
    QString resourcesFolder;
    qint64 decodes = 0;
};
