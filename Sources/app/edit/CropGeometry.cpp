/*
 * Works out which part of a crop box the mouse is on, how a drag changes the box, and which part
 * of the full picture it selects. Heights count upwards from the bottom, so a box is held by its
 * left and bottom edges. handleCode() gives the code that changedBox() takes, and the four edge
 * tests translate that code into the sides that move. A mode is an index into the ratio table,
 * with 0 leaving the shape free. The functions keep no state.
 */
#include "app/edit/CropGeometry.h"

#include <array>
#include <cstdlib>

namespace CropGeometry {
namespace {

constexpr int kMargin = 6;
constexpr int kSmallest = 17;

// The position in this table is the mode number, so reordering it changes what a stored or passed
// mode means.
constexpr std::array<Ratio, 10> kRatios = {
    {{0, 0}, {1, 1}, {4, 3}, {16, 9}, {5, 3.5f}, {6, 4}, {7, 5}, {3.5f, 5}, {4, 6}, {5, 7}}};

bool movesLeftEdge(int code)
{
    return code == 2 || code == 4 || code == 6;
}

bool movesRightEdge(int code)
{
    return code == 3 || code == 5 || code == 7;
}

bool movesLowerEdge(int code)
{
    return code == 4 || code == 5 || code == 8;
}

bool movesUpperEdge(int code)
{
    return code == 2 || code == 3 || code == 9;
}

// The box being changed, with the sides set so that the edge opposite the handle stays.
struct Change
{
    Box b;
    int code;
    Ratio ratio;

    void setWidth(int width)
    {
        // The left edge moves before the width is replaced, since the old width is needed: left
        // 100 and width 50 set to 40 gives left 110, and the right edge stays at 150.
        if (movesLeftEdge(code))
            b.left += b.width - width;
        b.width = width;
    }
    void setHeight(int height)
    {
        if (movesLowerEdge(code))
            b.bottom += b.height - height;
        b.height = height;
    }
    void deriveWidth()
    {
        if (!ratio.isFree())
            setWidth(int(float(b.height) * ratio.width / ratio.height));
    }
    void deriveHeight()
    {
        if (!ratio.isFree())
            setHeight(int(float(b.width) * ratio.height / ratio.width));
    }
};

} // namespace

int handleCode(const Box &box, int x, int y)
{
    // A box this small has no room for separate handles within the margins, so it cannot be
    // grabbed.
    if (box.width < 16 || box.height < 16)
        return Nowhere;
    const int l = box.left, r = box.right(), b = box.bottom, t = box.top(), m = kMargin;
    const bool insideX = l + m < x && x < r - m;
    const bool insideY = b + m < y && y < t - m;
    const bool nearLeft = l - m <= x && x < l + m;
    const bool nearRight = r - m <= x && x < r + m;
    const bool nearBottom = b - m <= y && y <= b + m;
    const bool nearTop = t - m <= y && y <= t + m;
    // The inside is tested first, then the edges, then the corners. For a box from 100 to 300
    // across and 100 to 200 up, (150, 150) is inside, (103, 150) is the left edge, and (103, 103)
    // is the lower left corner.
    if (l + m <= x && x <= r - m && b + m <= y && y <= t - m)
        return Inside;
    if (l - m < x && x < l + m && insideY)
        return 6;
    if (r - m < x && x < r + m && insideY)
        return 7;
    if (insideX && b - m < y && y < b + m)
        return 8;
    if (insideX && t - m < y && y < t + m)
        return 9;
    if (nearLeft && nearBottom)
        return 4;
    if (nearLeft && nearTop)
        return 2;
    if (nearRight && nearBottom)
        return 5;
    if (nearRight && nearTop)
        return 3;
    return Nowhere;
}

Ratio ratioOfMode(int mode)
{
    // A mode outside the table falls back to the square.
    if (mode < 0 || mode >= int(kRatios.size()))
        return kRatios[1];
    return kRatios[size_t(mode)];
}

Box changedBox(const Box &box, const Box &preview, int code, int dx, int dy, int mode)
{
    if (code <= Nowhere || code > 9)
        return box;
    const bool move = code == Inside;
    Change c{box, code, ratioOfMode(mode)};
    if (mode == 0)
        c.ratio = {};
    Box &n = c.b;
    if (move) {
        n.left += dx;
        n.bottom += dy;
    }
    if (movesLeftEdge(code)) {
        n.left += dx;
        n.width -= dx;
    } else if (movesRightEdge(code)) {
        n.width += dx;
    }
    if (movesLowerEdge(code)) {
        n.bottom += dy;
        n.height -= dy;
    } else if (movesUpperEdge(code)) {
        n.height += dy;
    }
    if (!move) {
        // The direction dragged further leads and the other side follows the ratio. At 4:3,
        // dragging the lower right corner of a 100 x 75 box by 20 across gives width 120 and
        // height 90, and the bottom drops by 15 so that the top stays.
        if (std::abs(dx) <= std::abs(dy))
            c.deriveWidth();
        else
            c.deriveHeight();
    }

    // A moved box is pushed back at its full size, while a resized one is cut at the preview's
    // edge and its other side derived again. The later checks work on the results of the earlier
    // ones, so their order matters.
    if (n.left < preview.left) {
        if (!move)
            n.width -= preview.left - n.left;
        n.left = preview.left;
        if (!move)
            c.deriveHeight();
    }
    if (n.bottom < preview.bottom) {
        if (!move)
            n.height -= preview.bottom - n.bottom;
        n.bottom = preview.bottom;
        if (!move)
            c.deriveWidth();
    }
    if (n.right() > preview.right()) {
        if (move) {
            n.left = preview.right() - n.width;
        } else {
            n.width = preview.right() - n.left;
            c.deriveHeight();
        }
    }
    if (n.top() > preview.top()) {
        if (move) {
            n.bottom = preview.top() - n.height;
        } else {
            n.height = preview.top() - n.bottom;
            c.deriveWidth();
        }
    }
    if (n.width > preview.width) {
        n.width = preview.width;
        n.left = preview.left;
        c.deriveHeight();
    }
    if (n.height > preview.height) {
        n.height = preview.height;
        n.bottom = preview.bottom;
        c.deriveWidth();
    }
    // A change that would leave either side under 17 is refused as a whole, and the box stays as
    // it was.
    if (n.width < kSmallest || n.height < kSmallest)
        return box;
    return n;
}

Box centredBox(QSize viewSize, int width, int height)
{
    return {(viewSize.width() - width) / 2, (viewSize.height() - height) / 2, width, height};
}

Box ratioBox(const Box &box, const Box &preview, QSize viewSize, int mode)
{
    if (mode == 0)
        return box;
    const Ratio ratio = ratioOfMode(mode);
    // The ratio's longer side gets the preview's shorter side less 16. In a 512 x 384 preview that
    // is 368, so 4:3 gives 368 x 276. The box is centred in the whole view, not in the preview.
    const int side = std::min(preview.width, preview.height) - 16;
    if (side < kSmallest)
        return box;
    if (ratio.width > ratio.height)
        return centredBox(viewSize, side, int(ratio.height * float(side) / ratio.width));
    return centredBox(viewSize, int(ratio.width * float(side) / ratio.height), side);
}

QRectF rectSelection(const Box &box, const Box &preview, QSize actual)
{
    if (preview.width <= 0 || preview.height <= 0)
        return {};
    const qint64 aw = actual.width(), ah = actual.height();
    // Products are made in 64 bits before dividing, and the division drops fractions. y is
    // measured from the picture's lower edge.
    const qint64 x = aw * (box.left - preview.left) / preview.width;
    const qint64 y = qint64(box.bottom - preview.bottom) * ah / preview.height;
    qint64 width = aw * box.width / preview.width;
    qint64 height = ah * box.height / preview.height;
    // A box touching the far edge takes all that remains, so rounding loses no pixels. With 1000
    // pixels shown in 300, a box from 100 to 300 starts at 333; scaling its width gives 666 and
    // ends at 999, while the remainder gives 667.
    if (box.right() >= preview.right())
        width = aw - x;
    if (box.top() >= preview.top())
        height = ah - y;
    return QRectF(double(x), double(y), double(width), double(height));
}

} // namespace CropGeometry
