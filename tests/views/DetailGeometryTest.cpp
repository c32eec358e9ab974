/*
 * Checks the arithmetic that places a photo in the detail view, under the loupe and on a printed
 * page. The expected values follow one chain: a photo is fitted into its box without being
 * enlarged, the fitted size is centred, and the ratio of photo to fitted size gives the factor
 * with which a point becomes a pixel for the loupe. Panorama pages and the print frame have rules
 * of their own.
 */
#include "views/DetailGeometry.h"

#include "views/OVSPrintingView.h"

#include <gtest/gtest.h>

namespace {

using namespace DetailGeometry;

TEST(DetailGeometry, FitsWithoutEnlargingAndCentresOnWholePoints)
{
    struct Case
    {
        const char *name;
        QSizeF image, box;
        QSizeF fitted;
        QPointF origin;
        double factor;
    } cases[] = {
        {"small photo keeps its size", {400, 300}, {800, 600}, {400, 300}, {200, 150}, 1.0},
        {"landscape fills the width", {3000, 2000}, {600, 500}, {600, 400}, {0, 50}, 5.0},
        {"portrait fills the height", {2000, 3000}, {600, 500}, {333, 500}, {133, 0}, 2000 / 333.0},
        {"equal in one direction is fitted", {800, 300}, {800, 600}, {800, 300}, {0, 150}, 1.0},
        {"height cut toward zero",
         {3000, 2000},
         {550.8, 712.8},
         {550.8, 367},
         {0, 172},
         3000 / 550.8},
        {"no picture", {0, 0}, {800, 600}, {0, 0}, {400, 300}, 0},
    };
    // For the portrait, 500 * 2000 / 3000 = 333.3 is cut to 333, the origin (600 - 333) / 2 =
    // 133.5 to 133, and the factor uses the cut width. The side that fills the box keeps its
    // fraction, as 550.8 shows.
    for (const Case &c : cases) {
        EXPECT_EQ(suitableSize(c.image, c.box), c.fitted) << c.name;
        EXPECT_EQ(centredOrigin(c.fitted, c.box), c.origin) << c.name;
        EXPECT_DOUBLE_EQ(loupeFactor(c.image, c.box), c.factor) << c.name;
    }
}

TEST(DetailGeometry, OnlyWidePanoramasScrollSideways)
{
    struct Case
    {
        const char *name;
        QSizeF image, area;
        std::optional<QSizeF> page;
    } cases[] = {
        {"panorama wider than the area", {5000, 1000}, {800, 600}, QSizeF(2925, 585)},
        {"panorama narrower than the area", {5000, 1000}, {6000, 600}, std::nullopt},
        {"ratio exactly 4.5", {4500, 1000}, {800, 600}, std::nullopt},
        {"height below 221", {1000, 200}, {800, 600}, std::nullopt},
        {"page never wider than the photo", {2000, 400}, {800, 2000}, QSizeF(2000, 1985)},
        {"ordinary photo", {3000, 2000}, {800, 600}, std::nullopt},
    };
    // The last argument is taken off the area's height: 600 - 15 = 585, times the ratio 5 gives
    // 2925. At a height of 1985 the same ratio would give 9925, so the photo's 2000 is the limit.
    for (const Case &c : cases)
        EXPECT_EQ(panoramaPageSize(c.image, c.area, 15), c.page) << c.name;
}

TEST(DetailGeometry, LoupeShowsTheUnscaledPixelsUnderThePoint)
{
    // 3000 x 2000 in 600 x 500: fitted 600 x 400 from (0, 50), five pixels a point.
    EXPECT_EQ(loupeSquare({300, 250}), QRectF(220, 170, 160, 160));
    // The point lies (300, 200) inside the fitted picture, pixel (1500, 1000) at factor 5, and
    // half of 160 comes off each. At the corner the source starts at -80: it is not clamped to the
    // photo.
    EXPECT_EQ(loupeSource({3000, 2000}, {600, 500}, {300, 250}), QRectF(1420, 920, 160, 160));
    EXPECT_EQ(loupeSource({3000, 2000}, {600, 500}, {0, 50}), QRectF(-80, -80, 160, 160));
    EXPECT_EQ(toQt(QRectF(220, 170, 160, 160), 500), QRectF(220, 170, 160, 160));
    EXPECT_EQ(toQt(QRectF(0, 50, 600, 400), 600), QRectF(0, 150, 600, 400));
}

TEST(DetailGeometry, PrintedPageOnLetterPaper)
{
    // The margins are a twentieth of the paper on every side, 612 * 0.05 = 30.6 and 792 * 0.05 =
    // 39.6.
    const QRectF frame = OVSPrintingView::frameForPaper({612, 792});
    EXPECT_NEAR(frame.x(), 30.6, 1e-9);
    EXPECT_NEAR(frame.y(), 39.6, 1e-9);
    EXPECT_NEAR(frame.width(), 550.8, 1e-9);
    EXPECT_NEAR(frame.height(), 712.8, 1e-9);
    struct Case
    {
        const char *name;
        QSize image;
        QRectF expected; // page coordinates, origin top left
    } cases[] = {
        // (0, 172.9) inside the frame from its lower left: 212.5 from the paper's top.
        {"large photo takes the frame's width", {3000, 2000}, {30.6, 212.5, 550.8, 367}},
        {"small photo at one pixel a point", {400, 300}, {106, 246, 400, 300}},
    };
    for (const Case &c : cases) {
        OVSPrintingView view(frame);
        QImage image(c.image, QImage::Format_RGB32);
        view.setPrinting(image);
        const QRectF rect = view.imageRect();
        EXPECT_NEAR(rect.x(), c.expected.x(), 1e-9) << c.name;
        EXPECT_NEAR(rect.y(), c.expected.y(), 1e-9) << c.name;
        EXPECT_NEAR(rect.width(), c.expected.width(), 1e-9) << c.name;
        EXPECT_NEAR(rect.height(), c.expected.height(), 1e-9) << c.name;
    }
}

} // namespace
