// The thumbnail browser's grid in its own coordinates (origin bottom left, y up, row 0 at the
// top): columns, rows, height, gaps, cell and image frames, the hit test, the insert position
// of a drag and the rubber band's quadrant and strips. The widget flips to Qt's top-left
// origin in one place (toView / fromView). Plain functions; safe on any thread.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <utility>

namespace TBGeometry {

constexpr int kRowGap = 18;      // vertical gap, also above the first and below the last row
constexpr int kDragShift = 15;   // sideways shift of the insert row's cells while dragging
constexpr int kCellMargin = 8;   // cell edge = thumbnail edge + 8
constexpr int kColumnSlack = 10; // cols = (W - 10) div (cellW + 10)

struct Grid
{
    double width = 0;  // W: the view's frame width
    double height = 0; // H: the view's frame height
    double cellW = 136;
    double cellH = 136;
    int cols = 0;
    int rows = 0;
    int gap = 10; // the horizontal gap g of the last layout
    int insertRow = -1;
    int insertCol = -1;
};

int columnsFor(double width, double cellW);
int rowsFor(int cellCount, int cols);
// The view height for a grid of rows in a superview of that height.
double heightFor(double superviewHeight, int rows, double cellH);
int gapFor(double width, int cols, double cellW);

// Recomputes cols, rows, height and gap for a frame of that width in a superview.
void layout(Grid &grid, int cellCount, double width, double superviewHeight);

// The frame of the cell at row (from the top) and column, with the insert shift of a drag.
QRectF cellFrame(const Grid &grid, int row, int col);
// The image frame: the image's own size centred in the cell frame.
QRectF imageFrame(const QRectF &cell, const QSizeF &image);

// Hit test with clamping; false when the grid has no rows or columns.
bool hitTest(const Grid &grid, double visibleHeight, const QPointF &p, int *row, int *col);
// The row and column of a point without clamping (the insert position's base).
std::pair<int, int> unclampedPosition(const Grid &grid, double visibleHeight, const QPointF &p);
// The insert position of a drag at p; (-1, -1) outside the visible rectangle. cellExists
// tells whether a cell sits at a row and column.
std::pair<int, int> insertPosition(const Grid &grid, const QRectF &visible, const QPointF &p,
                                   const std::function<bool(int, int)> &cellExists);

// The rubber band's quadrant of the pointer P relative to the anchor A.
enum class Quadrant { UpRight, UpLeft, DownLeft, DownRight };
Quadrant direction(const QPointF &anchor, const QPointF &pointer);
// The rectangle spanned by two points.
QRectF spanned(const QPointF &a, const QPointF &b);
// The two strips to examine when the band goes from O to N in that quadrant.
std::pair<QRectF, QRectF> strips(Quadrant quadrant, const QRectF &n, const QRectF &o);
// The block of rows and columns a rectangle covers (both corners hit-tested, clamped); false
// for an empty grid.
bool block(const Grid &grid, double visibleHeight, const QRectF &r, int *firstRow, int *lastRow,
           int *firstCol, int *lastCol);

// Between these coordinates and the widget's (top-left origin) for a view of height H.
QPointF toView(const QPointF &qtPoint, double height);
QRectF toView(const QRectF &qtRect, double height);
QPointF fromView(const QPointF &viewPoint, double height);
QRectF fromView(const QRectF &viewRect, double height);

} // namespace TBGeometry
