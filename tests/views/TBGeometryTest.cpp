/*
 * Checks the browser's grid arithmetic on plain numbers, without a widget. laidOut() sets the cell
 * size and runs layout(); the resulting Grid, with its height and gap, is what the frame, hit-test
 * and insert tests work on. View coordinates have y going up from the bottom, so row 0 has the
 * largest y and the expected y values depend on the grid height. The last tests cover the
 * pointer's quadrant, the strips of a moving selection rectangle and the flip to and from Qt's
 * coordinates.
 */
#include "views/TBGeometry.h"

#include <gtest/gtest.h>

namespace {

using namespace TBGeometry;

Grid laidOut(int cells, double width, double superviewHeight, int thumbnail = 128)
{
    Grid grid;
    // layout() needs the cell size, so it is set first: a 128 thumbnail gives a 136 cell.
    grid.cellW = grid.cellH = thumbnail + 8;
    layout(grid, cells, width, superviewHeight);
    return grid;
}

// With 4 columns the gap is (600 - 4 * 136) / 5 = 11.2, cut to 11, and 3 rows are 18 + 3 * 154 =
// 480 high. In 100 points the one column gives (100 - 136) / 2 = -18: a negative gap is kept.
TEST(TBGeometry, LayoutFollowsTheWidthAndCellCount)
{
    struct Case
    {
        const char *name;
        int cells;
        double width, superview;
        int thumbnail;
        int cols, rows, gap;
        double height;
    } cases[] = {
        {"12 items 600 wide", 12, 600, 400, 128, 4, 3, 11, 480},
        {"empty album keeps the superview height", 0, 600, 400, 128, 4, 0, 11, 400},
        {"narrower than one cell still one column", 5, 100, 300, 128, 1, 5, -18, 18 + 5 * 154},
        {"short grid takes the superview height", 2, 600, 700, 128, 4, 1, 11, 700},
        {"large thumbnails", 7, 900, 100, 256, 3, 3, 27, 18 + 3 * 282},
    };
    for (const Case &c : cases) {
        const Grid grid = laidOut(c.cells, c.width, c.superview, c.thumbnail);
        EXPECT_EQ(grid.cols, c.cols) << c.name;
        EXPECT_EQ(grid.rows, c.rows) << c.name;
        EXPECT_EQ(grid.gap, c.gap) << c.name;
        EXPECT_DOUBLE_EQ(grid.height, c.height) << c.name;
    }
}

TEST(TBGeometry, CellFramesAndInsertShift)
{
    Grid grid = laidOut(12, 600, 400);
    // ID 6 is row 1, column 1: x = 11 + 147 = 158, and y = 480 - 2 * 154 = 172.
    const QRectF id6 = cellFrame(grid, 1, 1);
    EXPECT_EQ(id6, QRectF(158, grid.height - 308, 136, 136));
    EXPECT_EQ(cellFrame(grid, 0, 0), QRectF(11, 480 - 154, 136, 136));
    grid.insertRow = 1;
    grid.insertCol = 2;
    // An insert place at column 2 pushes the cells before it 15 to the left and those from it on
    // 15 to the right.
    EXPECT_DOUBLE_EQ(cellFrame(grid, 1, 1).x(), 158 - 15);
    EXPECT_DOUBLE_EQ(cellFrame(grid, 1, 2).x(), 11 + 147 * 2 + 15);
    EXPECT_DOUBLE_EQ(cellFrame(grid, 0, 2).x(), 11 + 147 * 2) << "other rows stay";
    // Centring gives 158 + 17.5 and 172 + 30.5; both come out rounded up to whole points.
    EXPECT_EQ(imageFrame(QRectF(158, 172, 136, 136), QSizeF(101, 75)), QRectF(176, 203, 101, 75));
    EXPECT_EQ(imageFrame(QRectF(158, 172, 136, 136), QSizeF(640, 480)), QRectF(158, 189, 136, 102))
        << "a thumbnail larger than its cell is fitted into it";
}

TEST(TBGeometry, HitTestClampsAndPlacesShortGridsAtTheTop)
{
    struct Case
    {
        const char *name;
        int cells;
        double superview, visible;
        QPointF p;
        int row, col;
    } cases[] = {
        {"centre of ID 6", 12, 400, 400, {226, 240}, 1, 1},
        {"band above the first row clamps to row 0", 12, 400, 400, {20, 475}, 0, 0},
        {"band between rows 0 and 1 belongs to row 0", 12, 400, 400, {20, 317}, 0, 0},
        {"right margin clamps to the last column", 12, 400, 400, {599, 100}, 2, 3},
        {"short grid sits at the top", 2, 600, 600, {20, 500}, 0, 0},
        {"below a short grid clamps to the last row", 2, 600, 600, {200, 100}, 0, 1},
    };
    for (const Case &c : cases) {
        const Grid grid = laidOut(c.cells, 600, c.superview);
        // Start values that no case expects, so an output that is not written shows.
        int row = -9, col = -9;
        ASSERT_TRUE(hitTest(grid, c.visible, c.p, &row, &col)) << c.name;
        EXPECT_EQ(row, c.row) << c.name;
        EXPECT_EQ(col, c.col) << c.name;
    }
    int row = 0;
    EXPECT_FALSE(hitTest(laidOut(0, 600, 400), 400, {10, 10}, &row, nullptr))
        << "no rows: no cell, never a clamp into an empty range";
}

TEST(TBGeometry, InsertPositionGivesTheDropIndex)
{
    // 10 items in 4 columns: the last row holds IDs 9 and 10.
    const Grid grid = laidOut(10, 600, 400);
    const QRectF visible(0, 0, 600, grid.height);
    auto exists = [](int row, int col) {
        return row >= 0 && col >= 0 && col < 4 && row * 4 + col < 10;
    };
    // ID 6 spans x 158 to 294 with its middle at 226: a drop at 258 gives 6, after it, and one at
    // 170 gives 5, its own zero-based index.
    struct Case
    {
        const char *name;
        QPointF p;
        int index; // row * cols + col
    } cases[] = {
        {"free place after the last item moves to the end", {11 + 147 * 2 + 10, 86}, 10},
        {"further right in the last row is past the end", {11 + 147 * 3 + 10, 86}, 11},
        {"band above the first row is negative", {100, 475}, -4},
        {"right margin above the first row is the beginning", {595, 475}, 0},
        {"right half of ID 6 inserts after it", {258, 240}, 6},
        {"left half of ID 6 inserts before it", {170, 240}, 5},
    };
    for (const Case &c : cases) {
        const auto [row, col] = insertPosition(grid, visible, c.p, exists);
        EXPECT_EQ(row * grid.cols + col, c.index) << c.name;
    }
    // (-1, -1) would be index -5, so it differs from the -4 of the band above row 0.
    EXPECT_EQ(insertPosition(grid, QRectF(0, 0, 600, 100), {50, 200}, exists),
              std::make_pair(-1, -1))
        << "outside the visible rectangle";
}

TEST(TBGeometry, QuadrantOfThePointer)
{
    // The axes are not shared out evenly: a point level with the origin counts as UpLeft on both
    // sides, and one straight above or below it counts as right.
    struct Case
    {
        QPointF p;
        Quadrant quadrant;
    } cases[] = {
        {{1, 1}, Quadrant::UpRight},    {{-1, 1}, Quadrant::UpLeft},
        {{-1, -1}, Quadrant::DownLeft}, {{1, -1}, Quadrant::DownRight},
        {{5, 0}, Quadrant::UpLeft},     {{-5, 0}, Quadrant::UpLeft},
        {{0, 3}, Quadrant::UpRight},    {{0, -3}, Quadrant::DownRight},
    };
    for (const Case &c : cases)
        EXPECT_EQ(direction({0, 0}, c.p), c.quadrant) << c.p.x() << "," << c.p.y();
}

// Within one quadrant the strips cover every point whose inside-or-outside relation to the
// band changed between the old and the new rectangle.
TEST(TBGeometry, StripsCoverWhatChangedWithinAQuadrant)
{
    const QPointF a(50, 50);
    struct Case
    {
        QPointF from, to;
    } cases[] = {
        {{80, 70}, {95, 60}}, {{80, 70}, {60, 99}}, {{20, 70}, {10, 90}}, {{20, 70}, {45, 55}},
        {{20, 20}, {5, 40}},  {{20, 20}, {48, 1}},  {{80, 20}, {99, 45}}, {{80, 20}, {60, 5}},
    };
    // From (80, 70) to (95, 60), for example, the rectangle gains x 80 to 95 below y 60 and loses
    // y 60 to 70 left of x 80.
    for (const Case &c : cases) {
        const QRectF o = spanned(a, c.from);
        const QRectF n = spanned(a, c.to);
        const Quadrant q = direction(a, c.to);
        ASSERT_EQ(q, direction(a, c.from));
        const auto [s1, s2] = strips(q, n, o);
        // The corners are whole numbers, so these half-integer points never lie on an edge.
        for (double x = 0.5; x < 100; x += 1) {
            for (double y = 0.5; y < 100; y += 1) {
                const QPointF p(x, y);
                if (o.contains(p) == n.contains(p))
                    continue;
                EXPECT_TRUE(s1.contains(p) || s2.contains(p))
                    << "point " << x << "," << y << " from " << c.from.x() << "," << c.from.y()
                    << " to " << c.to.x() << "," << c.to.y();
            }
        }
    }
}

TEST(TBGeometry, FlipIsItsOwnInverse)
{
    const QRectF r(10, 20, 30, 40);
    // The corner with the smaller y stays the origin, so the height counts too: 100 - 20 - 40 =
    // 40.
    EXPECT_EQ(toView(r, 100), QRectF(10, 40, 30, 40));
    EXPECT_EQ(fromView(toView(r, 100), 100), r);
    EXPECT_EQ(toView(QPointF(5, 0), 100), QPointF(5, 100));
}

} // namespace
