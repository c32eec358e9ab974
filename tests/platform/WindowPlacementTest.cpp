/*
 * Checks with fixed rectangles where a window is put: centred over an owner, kept inside the
 * usable area, and stepped diagonally away from an earlier window. Both tests share one screen
 * area that starts at y 30, so a result that ignored the area's own origin would show.
 */
#include "platform/ui/WindowPlacement.h"

#include <QSize>
#include <gtest/gtest.h>

namespace {

const QRect kScreen(0, 30, 1600, 1170); // below a 30-pixel panel

TEST(WindowPlacementTest, FramesAreMovedWhollyOntoTheArea)
{
    struct Case
    {
        const char *name;
        QRect frame, over;
        QPoint expected;
    };
    // For the narrow owner at the edge, centring gives x (620 - 760) / 2 = -70 and y 30 - 60 =
    // -30, which the area pulls back to 0 and 30.
    const Case cases[] = {
        {"centred on a wide owner", QRect(0, 0, 400, 300), QRect(100, 100, 800, 600),
         QPoint(300, 250)},
        {"left of a narrow owner at the edge", QRect(0, 0, 760, 620), QRect(0, 30, 620, 500),
         QPoint(0, 30)},
        {"below the bottom", QRect(0, 0, 400, 300), QRect(200, 1000, 400, 400), QPoint(200, 900)},
        {"past the right edge", QRect(0, 0, 400, 300), QRect(1500, 300, 200, 200),
         QPoint(1200, 250)},
        {"larger than the area keeps its title bar", QRect(0, 0, 2000, 1400),
         QRect(0, 30, 600, 400), QPoint(0, 30)},
        {"no owner: the area's centre", QRect(0, 0, 400, 300), QRect(), QPoint(600, 465)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowPlacement::centredOn(c.frame, c.over, kScreen).topLeft(), c.expected)
            << c.name;
}

TEST(WindowPlacementTest, CascadeStepsDownAndRightAndStartsAgainAtTheCorner)
{
    const QSize size(900, 640);
    const int step = 24;
    EXPECT_EQ(WindowPlacement::cascadedFrom(kScreen.topLeft(), size, kScreen),
              kScreen.topLeft() + QPoint(step, step));
    // The next step would put the bottom edge past the area's.
    const QPoint low(100, kScreen.bottom() - 640 - step + 2);
    // One step down ends at 537 + 24 + 640 = 1201, one pixel past the area's end at 1200.
    EXPECT_EQ(WindowPlacement::cascadedFrom(low, size, kScreen), kScreen.topLeft());
    const QPoint right(kScreen.right() - 900 - step + 2, 100);
    EXPECT_EQ(WindowPlacement::cascadedFrom(right, size, kScreen), kScreen.topLeft());
}

} // namespace
