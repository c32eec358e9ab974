// The crop box in view points (origin lower left): handle codes at their edges, box changes by
// handle and ratio (moves keep the size, the ratio holds after each clamp, the far edges are
// reachable, small boxes are refused), ratio boxes and the box in the photo's pixels.
#include "app/edit/CropGeometry.h"

#include <gtest/gtest.h>

namespace CropGeometry {
void PrintTo(const Box &b, std::ostream *out)
{
    *out << "(" << b.left << ", " << b.bottom << ", " << b.width << " x " << b.height << ")";
}
} // namespace CropGeometry

namespace {

using CropGeometry::Box;

TEST(CropGeometryTest, HandleCodesAtTheirEdges)
{
    const Box box{100, 200, 300, 150}; // L 100, R 400, B 200, T 350
    struct Case
    {
        int x, y, code;
    } cases[] = {
        {106, 206, 1}, {394, 344, 1}, {250, 275, 1}, // inside, margins included
        {95, 275, 6},  {105, 275, 6}, {94, 275, 0},  // left edge: strict on both sides
        {395, 275, 7}, {405, 275, 7}, {406, 275, 0}, // right edge
        {250, 195, 8}, {250, 205, 8}, {250, 194, 0}, // lower edge
        {250, 345, 9}, {250, 355, 9}, {250, 356, 0}, // upper edge
        {94, 194, 4},  {105, 206, 4}, {106, 206, 1}, // lower left, up to 6 inside
        {94, 356, 2},  {105, 344, 2},                // upper left
        {394, 194, 5}, {405, 206, 5}, {406, 200, 0}, // lower right: x < R+6
        {394, 356, 3}, {405, 344, 3},                // upper right
        {250, 100, 0}, {0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CropGeometry::handleCode(box, c.x, c.y), c.code) << c.x << ", " << c.y;
    EXPECT_EQ(CropGeometry::handleCode({100, 200, 15, 150}, 107, 275), 0) << "too narrow";
    EXPECT_EQ(CropGeometry::handleCode({100, 200, 300, 15}, 250, 207), 0) << "too low";
}

TEST(CropGeometryTest, ChangesOfTheBox)
{
    const Box preview{10, 37, 640, 426}; // a 3000 x 2000 photo in a 660 x 500 view
    const Box box{117, 108, 426, 284};
    struct Case
    {
        const char *name;
        Box start;
        int code, dx, dy, mode;
        Box expected;
    } cases[] = {
        {"move", box, 1, 5, -3, 0, {122, 105, 426, 284}},
        {"left edge", box, 6, -20, 4, 0, {97, 108, 446, 284}},
        {"right edge", box, 7, 20, 0, 0, {117, 108, 446, 284}},
        {"lower edge", box, 8, 0, -10, 0, {117, 98, 426, 294}},
        {"upper edge", box, 9, 3, 10, 0, {117, 108, 426, 294}},
        {"lower left corner", box, 4, 10, 10, 0, {127, 118, 416, 274}},
        {"upper right corner", box, 3, -10, 10, 0, {117, 108, 416, 294}},
        // Past the left edge: the left edge stops there, the right edge stays.
        {"lower left past the edge", box, 4, -200, 0, 0, {10, 108, 533, 284}},
        {"move against the right edge", box, 1, 500, 0, 0, {224, 108, 426, 284}},
        {"move against the top", box, 1, 0, 500, 0, {117, 179, 426, 284}},
        {"move against the left and bottom", box, 1, -500, -500, 0, {10, 37, 426, 284}},
        // Resizes up to the preview's far edges reach them.
        {"right edge to the limit", box, 7, 900, 0, 0, {117, 108, 533, 284}},
        {"upper edge to the limit", box, 9, 0, 900, 0, {117, 108, 426, 355}},
        {"too narrow", box, 7, -410, 0, 0, box},
        {"16 high", box, 9, 0, -268, 0, box},
        {"17 high", box, 9, 0, -267, 0, {117, 108, 426, 17}},
        {"nowhere", box, 0, 30, 30, 3, box},
        // With a ratio the dependent side follows, the edge opposite the handle stays.
        {"1:1 right edge", {100, 100, 200, 200}, 7, 10, 0, 1, {100, 100, 210, 210}},
        {"1:1 right edge against the top", box, 7, 10, 0, 1, {117, 108, 355, 355}},
        {"1:1 upper edge", box, 9, 0, 6, 1, {117, 108, 290, 290}},
        {"16:9 lower left corner", {100, 100, 320, 180}, 4, -16, -2, 3, {84, 91, 336, 189}},
        {"5:7 lower edge", {100, 100, 200, 280}, 8, 0, -14, 9, {100, 86, 210, 294}},
        // Clamped at the left edge the height is derived again, the top stays.
        {"16:9 past the left", {50, 100, 320, 180}, 4, -100, -1, 3, {10, 78, 360, 202}},
        {"16:9 past the top", {100, 200, 320, 180}, 3, 200, 0, 3, {100, 200, 467, 263}},
        {"1:1 wider than the preview", {10, 37, 420, 420}, 7, 300, 0, 1, {10, 37, 426, 426}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CropGeometry::changedBox(c.start, preview, c.code, c.dx, c.dy, c.mode),
                  c.expected)
            << c.name;
}

TEST(CropGeometryTest, MovingARatioBoxKeepsItsSize)
{
    const Box preview{10, 37, 640, 426};
    Box box{125, 135, 410, 230};
    const int steps[][2] = {{3, 1}, {1, 3}, {-4, 2}, {2, -5}, {7, 0}, {0, 7}, {-9, -9}};
    for (int round = 0; round < 20; ++round)
        for (const auto &step : steps)
            box = CropGeometry::changedBox(box, preview, 1, step[0], step[1], 3);
    EXPECT_EQ(box.width, 410);
    EXPECT_EQ(box.height, 230);
}

TEST(CropGeometryTest, RatioBoxesAreCentredOnTheLongerSide)
{
    const QSize view(660, 500);
    const Box preview{10, 37, 640, 426};
    const Box box{117, 108, 426, 284};
    struct Case
    {
        int mode;
        Box expected;
    } cases[] = {
        {0, box},
        {1, {125, 45, 410, 410}},
        {3, {125, 135, 410, 230}},
        {7, {186, 45, 287, 410}}, // 3.5 : 5
        {9, {184, 45, 292, 410}},
        {42, {125, 45, 410, 410}}, // unknown modes count as 1 : 1
    };
    for (const Case &c : cases)
        EXPECT_EQ(CropGeometry::ratioBox(box, preview, view, c.mode), c.expected) << c.mode;
    EXPECT_EQ(CropGeometry::ratioBox(box, {10, 10, 640, 32}, view, 3), box) << "preview too low";
}

TEST(CropGeometryTest, TheBoxInThePhotosPixels)
{
    struct Case
    {
        const char *name;
        Box box, preview;
        QSize actual;
        QRectF expected;
    } cases[] = {
        {"initial box of 3000 x 2000",
         {117, 108, 426, 284},
         {10, 37, 640, 426},
         {3000, 2000},
         {501, 333, 1996, 1333}},
        {"whole preview of 3000 x 2000",
         {10, 37, 640, 426},
         {10, 37, 640, 426},
         {3000, 2000},
         {0, 0, 3000, 2000}},
        {"at the right and upper edges",
         {300, 200, 350, 263},
         {10, 37, 640, 426},
         {3000, 2000},
         {1359, 765, 1641, 1235}},
        {"an enlarged 400 x 300",
         {223, 90, 213, 160},
         {10, 10, 640, 480},
         {400, 300},
         {133, 50, 133, 100}},
        {"no preview", {0, 0, 10, 10}, {0, 0, 0, 0}, {400, 300}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CropGeometry::rectSelection(c.box, c.preview, c.actual), c.expected) << c.name;
}

} // namespace
