/*
 * Does the browser's grid arithmetic on a Grid that the caller owns. layout fills it and the frame
 * and hit-test functions read it, so layout must run again after a change of width, cell size or
 * cell count. A point becomes a cell through one unclamped division, which hitTest clamps and
 * insertPosition uses raw. direction and strips describe how a rubber band changed, and block
 * turns a rectangle into a range of cells.
 */
#include "views/TBGeometry.h"

#include <algorithm>
#include <cmath>

namespace TBGeometry {

int columnsFor(double width, double cellW)
{
    // Whole-number division: width 600 and cells of 136 give 590 / 146 = 4 columns.
    const int cols = (int(std::trunc(width)) - kColumnSlack) / (int(std::trunc(cellW)) + 10);
    return std::max(1, cols);
}

int rowsFor(int cellCount, int cols)
{
    if (cellCount <= 0 || cols <= 0)
        return 0;
    // Rounds up: 9 cells in 4 columns give 12 / 4 = 3 rows.
    return (cellCount + cols - 1) / cols;
}

double heightFor(double superviewHeight, int rows, double cellH)
{
    return std::max(superviewHeight, kRowGap + rows * (cellH + kRowGap));
}

int gapFor(double width, int cols, double cellW)
{
    if (cols <= 0)
        return 0;
    return int(std::trunc((width - cols * cellW) / (cols + 1)));
}

void layout(Grid &grid, int cellCount, double width, double superviewHeight)
{
    grid.width = width;
    // The order matters: rows are counted from the new cols, and the height from the new rows.
    grid.cols = columnsFor(width, grid.cellW);
    grid.rows = rowsFor(cellCount, grid.cols);
    grid.height = heightFor(superviewHeight, grid.rows, grid.cellH);
    grid.gap = gapFor(width, grid.cols, grid.cellW);
}

QRectF cellFrame(const Grid &grid, int row, int col)
{
    const int g = gapFor(grid.width, grid.cols, grid.cellW);
    double x = g + (grid.cellW + g) * col;
    // Rows hang from the top edge, so a superview taller than the grid leaves blank space below
    // the last row. With height 480 and cells of 136, row 0 starts at 480 - 154 = 326.
    const double y = grid.height - (grid.cellH + kRowGap) * (row + 1);
    // Cells before the insert column move left and the others right, which widens the space
    // between them by 30; -1 in either field turns this off.
    if (grid.insertRow >= 0 && grid.insertCol >= 0 && row == grid.insertRow)
        x += col >= grid.insertCol ? kDragShift : -kDragShift;
    return QRectF(x, y, grid.cellW, grid.cellH);
}

QRectF imageFrame(const QRectF &cell, const QSizeF &image)
{
    // Our thumbnails always fit their cell; one from another program's album may not, and must
    // not be drawn over its neighbours.
    QSizeF size = image;
    if (size.width() > cell.width() || size.height() > cell.height())
        size = image.scaled(cell.size(), Qt::KeepAspectRatio);
    return QRectF(std::ceil(cell.x() + (cell.width() - size.width()) / 2),
                  std::ceil(cell.y() + (cell.height() - size.height()) / 2), size.width(),
                  size.height());
}

std::pair<int, int> unclampedPosition(const Grid &grid, double visibleHeight, const QPointF &p)
{
    const int gridHeight = (int(std::trunc(grid.cellH)) + kRowGap) * grid.rows + kRowGap;
    // The blank space below a grid shorter than the view. For 3 rows of 136 in 600 visible points
    // it is 600 - 480 = 120, so y 450 gives 330 / 154 = 2 rows from the bottom, which is row 0.
    const int off = std::max(0, int(std::trunc(visibleHeight)) - gridHeight);
    const int row = grid.rows - 1 - int(std::trunc((p.y() - off) / (grid.cellH + kRowGap)));
    const int col = int(std::trunc(p.x() / (grid.cellW + grid.gap)));
    return {row, col};
}

bool hitTest(const Grid &grid, double visibleHeight, const QPointF &p, int *row, int *col)
{
    if (grid.rows <= 0 || grid.cols <= 0)
        return false;
    // A point outside the grid still succeeds and yields a cell at its edge.
    auto [r, c] = unclampedPosition(grid, visibleHeight, p);
    if (row)
        *row = std::clamp(r, 0, grid.rows - 1);
    if (col)
        *col = std::clamp(c, 0, grid.cols - 1);
    return true;
}

std::pair<int, int> insertPosition(const Grid &grid, const QRectF &visible, const QPointF &p,
                                   const std::function<bool(int, int)> &cellExists)
{
    if (!visible.contains(p) || grid.cols <= 0)
        return {-1, -1};
    auto [row, col] = unclampedPosition(grid, visible.height(), p);
    if (cellExists(row, col)) {
        const QRectF frame = cellFrame(grid, row, col);
        // Past the middle the drop goes after this cell, so col can equal cols. The frame includes
        // any insert shift already set in grid.
        if (p.x() > frame.x() + grid.cellW / 2)
            ++col;
    }
    return {row, col};
}

Quadrant direction(const QPointF &anchor, const QPointF &pointer)
{
    const double dx = pointer.x() - anchor.x();
    const double dy = pointer.y() - anchor.y();
    // A level pointer counts as UpLeft on either side of the anchor; one straight above or below
    // counts as right.
    if (dy == 0)
        return Quadrant::UpLeft;
    const bool positiveSlope = dx == 0 ? dy > 0 : (dx > 0) == (dy > 0);
    if (positiveSlope)
        return dy > 0 ? Quadrant::UpRight : Quadrant::DownLeft;
    return dy > 0 ? Quadrant::UpLeft : Quadrant::DownRight;
}

QRectF spanned(const QPointF &a, const QPointF &b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()),
                  std::abs(a.y() - b.y()));
}

namespace {

QRectF span(double x1, double x2, double y1, double y2)
{
    return spanned(QPointF(x1, y1), QPointF(x2, y2));
}

} // namespace

std::pair<QRectF, QRectF> strips(Quadrant quadrant, const QRectF &n, const QRectF &o)
{
    // y grows upward, so nt and ot are the upper edges. The name orr is used because "or" is an
    // operator in C++.
    const double nl = n.left(), nr = n.x() + n.width(), nb = n.y(), nt = n.y() + n.height();
    const double ol = o.left(), orr = o.x() + o.width(), ob = o.y(), ot = o.y() + o.height();
    switch (quadrant) {
    case Quadrant::UpRight:
        // Growing from 100 x 100 to 120 x 150 at the origin gives x 0-100, y 100-150 and x
        // 100-120, y 0-150, an L without overlap. span sorts the edges, so a shrinking band works
        // too.
        return {span(nl, orr, nt, ot), span(nr, orr, ob, nt)};
    case Quadrant::UpLeft:
        return {span(nl, ol, nb, ot), span(nl, orr, nt, ot)};
    case Quadrant::DownLeft:
        return {span(nl, ol, nt, ob), span(nl, orr, nb, ob)};
    case Quadrant::DownRight:
        return {span(nl, orr, nb, ob), span(nr, orr, nb, ot)};
    }
    return {};
}

bool block(const Grid &grid, double visibleHeight, const QRectF &r, int *firstRow, int *lastRow,
           int *firstCol, int *lastCol)
{
    // With y up, y + height is the top edge, which has the smaller row number.
    if (!hitTest(grid, visibleHeight, QPointF(r.x(), r.y() + r.height()), firstRow, firstCol))
        return false;
    return hitTest(grid, visibleHeight, QPointF(r.x() + r.width(), r.y()), lastRow, lastCol);
}

QPointF toView(const QPointF &qtPoint, double height)
{
    return QPointF(qtPoint.x(), height - qtPoint.y());
}

QRectF toView(const QRectF &qtRect, double height)
{
    // The height comes off too, because y names the top edge on one side and the bottom edge on
    // the other: y 30, height 136 in 480 becomes 314.
    return QRectF(qtRect.x(), height - qtRect.y() - qtRect.height(), qtRect.width(),
                  qtRect.height());
}

QPointF fromView(const QPointF &viewPoint, double height)
{
    // The flip is its own inverse, given the same height.
    return toView(viewPoint, height);
}

QRectF fromView(const QRectF &viewRect, double height)
{
    return toView(viewRect, height);
}

} // namespace TBGeometry
