// The crop sheet's selection box as plain geometry in view points with the origin at the lower
// left and y growing upwards: which handle the mouse is over, how a drag changes the box, the
// box of a ratio, and the box in the photo's own pixels. The view flips once, where Qt's mouse
// and painting meet it. Any thread; no state.
#pragma once

#include <QRectF>
#include <QSize>

namespace CropGeometry {

// A rectangle from its lower left corner.
struct Box
{
    int left = 0;
    int bottom = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    int top() const { return bottom + height; }
    friend bool operator==(const Box &, const Box &) = default;
};

// Handle codes: 0 nowhere, 1 inside (move), 2 upper left, 3 upper right, 4 lower left,
// 5 lower right, 6 left, 7 right, 8 lower and 9 upper edge.
enum Handle { Nowhere = 0, Inside = 1 };
int handleCode(const Box &box, int x, int y);

// Width and height parts of ratio mode 0 to 9 (0 free: both 0; unknown modes 1 : 1).
struct Ratio
{
    float width = 0;
    float height = 0;
    bool isFree() const { return width == 0 || height == 0; }
};
Ratio ratioOfMode(int mode);

// The box after a drag by (dx, dy) on that handle, kept inside preview; the box unchanged
// when the result would be 16 points or less in either direction. A move never resizes; with
// a ratio the dependent side follows every clamp and the edge opposite the handle stays.
Box changedBox(const Box &box, const Box &preview, int code, int dx, int dy, int mode);

// A box of size centred in a view of viewSize.
Box centredBox(QSize viewSize, int width, int height);
// The box of ratio mode (not free) on the preview, centred; nullopt-like: box unchanged when
// the preview is too small.
Box ratioBox(const Box &box, const Box &preview, QSize viewSize, int mode);

// The box in the photo's pixels (origin lower left): a box that reaches the preview's right or
// upper edge reaches the photo's last column or row. Empty when the preview has no size.
QRectF rectSelection(const Box &box, const Box &preview, QSize actual);

} // namespace CropGeometry
