// The image engine on in-memory pictures, bit-exact against the numbers the edits are fixed
// by; JPEG only where saving itself is under test.
#include "store/ImageProcess.h"

#include "TestImages.h"
#include "TestSupport.h"
#include "platform/ImageCodec.h"
#include "store/JpegSegments.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>

namespace {

using TestImages::distinct;
using TestImages::filled;
using TestImages::guiApp;

// Returns a ready engine whose work image is the given picture. Tests about engines without a
// picture construct ImageProcess directly instead.
ImageProcess engineWith(const QImage &image)
{
    ImageProcess engine;
    engine.SetImage(image);
    return engine;
}

QSize workSize(const ImageProcess &engine)
{
    return engine.GetImage().size();
}

} // namespace

TEST(ImageProcess, FitRuleGivesTheSizesOfTheRule)
{
    struct Case
    {
        const char *name;
        QSize picture;
        int maxWidth, maxHeight;
        // With reduceOnly set, a picture that already fits is left alone; without it the same
        // picture is scaled up until one side meets its limit.
        bool reduceOnly;
        QSize expected;
    };
    // The tighter side sets the scale and the other side is cut to a whole number, not rounded:
    // 100 x 80 into 256 x 256 scales by 2.56, and 80 * 2.56 = 204.8 becomes 204. A side that would
    // fall to zero is raised to one: 10 * 128 / 3000 is 0.43, so the tall sliver is 1 wide.
    const Case cases[] = {
        {"landscape preview", {4000, 3000}, 256, 256, false, {256, 192}},
        {"landscape thumbnail", {4000, 3000}, 128, 128, false, {128, 96}},
        {"portrait", {3000, 4000}, 256, 256, false, {192, 256}},
        {"small kept when reducing only", {100, 80}, 256, 256, true, {100, 80}},
        {"small enlarged otherwise", {100, 80}, 256, 256, false, {256, 204}},
        {"tall sliver keeps one column", {10, 3000}, 128, 128, false, {1, 128}},
        {"wide sliver keeps one row", {3000, 10}, 128, 128, false, {128, 1}},
        {"exact fit unchanged", {256, 192}, 256, 256, true, {256, 192}},
    };
    for (const Case &c : cases) {
        ImageProcess engine = engineWith(filled(c.picture.width(), c.picture.height(), 0xff808080));
        EXPECT_EQ(engine.ResizeImage(c.maxWidth, c.maxHeight, c.reduceOnly), ImageProcess::noErr)
            << c.name;
        EXPECT_EQ(workSize(engine), c.expected) << c.name;
        // The description is a separate record of the size, so it has to be brought up to date
        // along with the pixels after a resize.
        EXPECT_EQ(engine.GetDescription().width, c.expected.width()) << c.name;
        EXPECT_EQ(engine.GetDescription().height, c.expected.height()) << c.name;
    }
}

TEST(ImageProcess, QuarterTurnsMoveEveryPixelExactly)
{
    // A left turn (90) brings the old top-right corner to the top-left; a right turn (270)
    // brings the old bottom-left corner there.
    for (QSize size : {QSize(3, 2), QSize(4, 3), QSize(5, 3), QSize(600, 400)}) {
        const QImage original = distinct(size.width(), size.height());
        const int w = size.width(), h = size.height();
        for (double degrees : {90.0, 270.0}) {
            ImageProcess engine = engineWith(original);
            ASSERT_EQ(engine.RotateImage(degrees), ImageProcess::noErr);
            const QImage &turned = engine.GetImage();
            // The size is asserted before the pixel loops because they run to w and h swapped;
            // with a wrong size, pixel() would be asked for coordinates outside the picture.
            ASSERT_EQ(turned.size(), QSize(h, w)) << w << "x" << h << " by " << degrees;
            for (int y = 0; y < w; ++y) {
                for (int x = 0; x < h; ++x) {
                    // Maps a pixel of the turned picture back to its source. For 3 x 2 turned by
                    // 90, the result is 2 x 3 and its pixel (1, 2) comes from (3 - 1 - 2, 1) = (0,
                    // 1), the old bottom-left corner. Turned by 270, the same pixel comes from (2,
                    // 2 - 1 - 1) = (2, 0), the old top-right.
                    const QPoint from =
                        degrees == 90.0 ? QPoint(w - 1 - y, x) : QPoint(y, h - 1 - x);
                    ASSERT_EQ(turned.pixel(x, y), original.pixel(from))
                        << w << "x" << h << " by " << degrees << " at " << x << "," << y;
                }
            }
        }
        ImageProcess there = engineWith(original);
        // The angles sum to 810, which is two full turns plus 90, so the result must equal one
        // left turn. A turn that resampled or lost an edge row would add up its errors here.
        for (double degrees : {90.0, 90.0, 270.0, 180.0, 180.0})
            ASSERT_EQ(there.RotateImage(degrees), ImageProcess::noErr);
        ImageProcess back = engineWith(original);
        ASSERT_EQ(back.RotateImage(90.0), ImageProcess::noErr);
        EXPECT_EQ(there.GetImage(), back.GetImage()) << "turns add up exactly, " << w << "x" << h;
    }
    ImageProcess half = engineWith(distinct(5, 3));
    ASSERT_EQ(half.RotateImage(180.0), ImageProcess::noErr);
    // A half turn is the same as mirroring both horizontally and vertically, which gives an
    // expected picture that does not depend on the engine.
    EXPECT_EQ(half.GetImage(), distinct(5, 3).mirrored(true, true));
}

TEST(ImageProcess, OtherAnglesKeepTheBounds)
{
    // At 45 degrees the result is cut to the old 60 x 40 instead of growing. The corner lies (-30,
    // -20) from the centre; turned back by 45 degrees it lands about 35 pixels out along one axis,
    // beyond the half-sides of 30 and 20, so no source pixel covers it and it stays black.
    ImageProcess engine = engineWith(filled(60, 40, 0xffffffff));
    ASSERT_EQ(engine.RotateImage(45.0), ImageProcess::noErr);
    EXPECT_EQ(workSize(engine), QSize(60, 40));
    EXPECT_EQ(qRed(engine.GetImage().pixel(30, 20)), 255) << "centre stays covered";
    EXPECT_EQ(qRed(engine.GetImage().pixel(0, 0)), 0) << "uncovered corner";
}

TEST(ImageProcess, ToneEffectsFollowTheirIntegerFormulas)
{
    struct Case
    {
        const char *name;
        // Holds a pointer to a member function; std::function passes the engine argument as the
        // object, so the table can list methods directly.
        std::function<int(ImageProcess &)> effect;
        QRgb input, expected;
    };
    // An average of 255, 255 and 254 lies between 254 and 255, so 254 is right only if the
    // fraction is dropped. The sepia rows fit a grey raised by 20 for red and by 10 for green and
    // lowered by 30 for blue, then limited to 0..255: grey 20 gives 40, 30 and -10, which becomes
    // 0; grey 254 gives 274 and 264, both cut to 255, and 224.
    const Case cases[] = {
        {"grey rounds down", &ImageProcess::BWEffect, qRgb(255, 255, 254), qRgb(254, 254, 254)},
        {"grey of little", &ImageProcess::BWEffect, qRgb(1, 1, 0), qRgb(0, 0, 0)},
        {"sepia", &ImageProcess::SepiaEffect, qRgb(10, 20, 30), qRgb(40, 30, 0)},
        {"sepia clamps", &ImageProcess::SepiaEffect, qRgb(255, 255, 254), qRgb(255, 255, 224)},
    };
    for (const Case &c : cases) {
        ImageProcess engine = engineWith(filled(3, 2, c.input));
        ASSERT_EQ(c.effect(engine), ImageProcess::noErr) << c.name;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                ASSERT_EQ(engine.GetImage().pixel(x, y), c.expected) << c.name;
    }
}

TEST(ImageProcess, AdjustAppliesEachChannelTable)
{
    // The tables have one entry for each possible channel value. The identity table must leave the
    // picture bit for bit as it was.
    std::array<uint8_t, 256> identity{}, inverse{}, zero{};
    for (int v = 0; v < 256; ++v) {
        identity[v] = uint8_t(v);
        inverse[v] = uint8_t(255 - v);
    }
    const QImage original = distinct(7, 5);
    ImageProcess same = engineWith(original);
    ASSERT_EQ(same.AdjustImage(identity.data(), identity.data(), identity.data()), 0);
    EXPECT_EQ(same.GetImage(), original);

    ImageProcess mixed = engineWith(original);
    // Three different tables in red, green, blue order make a swap of channels visible. Alpha has
    // no table and must stay at 255.
    ASSERT_EQ(mixed.AdjustImage(inverse.data(), identity.data(), zero.data()), 0);
    const QRgb before = original.pixel(3, 2), after = mixed.GetImage().pixel(3, 2);
    EXPECT_EQ(qRed(after), 255 - qRed(before));
    EXPECT_EQ(qGreen(after), qGreen(before));
    EXPECT_EQ(qBlue(after), 0);
    EXPECT_EQ(qAlpha(after), 255);
}

TEST(ImageProcess, AutoContrastStretchesBetweenTheHalfPercentLevels)
{
    struct Level
    {
        int value, pixels;
    };
    struct Case
    {
        const char *name;
        // The counts must sum to 200, since the picture is 20 x 10. Each grey pixel adds three
        // samples, one per channel, so the total T is 600 and the limit T/200 is 3.
        std::vector<Level> levels; // 200 pixels in all
        int status;
        std::vector<std::pair<int, int>> mapped; // level before -> after
    };
    // Two pixels make 6 samples, more than 3, so 10 and 250 become the ends of the stretch and 100
    // maps to (100 - 10) * 255 / 240 = 95.6, cut to 95. In the last case the ends are 50 and 150,
    // and the ignored 0 and 255 are clamped. When both ends fall on one level there is nothing to
    // stretch: the status is -1 and the pixels stay as they were.
    const Case cases[] = {
        {"flat picture", {{90, 200}}, -1, {{90, 90}}},
        // One pixel is 3 of 600 samples, exactly T/200: not more, so it does not count.
        {"single outliers do not count", {{10, 1}, {250, 1}, {100, 198}}, -1, {{10, 10}}},
        {"two outliers count",
         {{10, 2}, {250, 2}, {100, 196}},
         0,
         {{10, 0}, {250, 255}, {100, 95}}},
        {"extremes ignored",
         {{0, 1}, {255, 1}, {50, 99}, {150, 99}},
         0,
         {{0, 0}, {255, 255}, {50, 0}, {150, 255}}},
    };
    for (const Case &c : cases) {
        QImage image(20, 10, QImage::Format_RGB32);
        int at = 0;
        for (const Level &level : c.levels)
            for (int n = 0; n < level.pixels; ++n, ++at)
                image.setPixel(at % 20, at / 20, qRgb(level.value, level.value, level.value));
        // A QImage made from a size alone has undefined contents, so each of the 200 pixels must
        // have been set before the engine sees it.
        ASSERT_EQ(at, 200) << c.name;
        ImageProcess engine = engineWith(image);
        EXPECT_EQ(engine.AutoContrast(), c.status) << c.name;
        // Finds the first pixel that had the level in the source and compares the same position in
        // the result. This relies on the engine's edits not reaching the local image. One pixel
        // per level is enough, as equal levels map alike.
        for (auto [before, after] : c.mapped) {
            for (int i = 0; i < 200; ++i) {
                if (qRed(image.pixel(i % 20, i / 20)) == before) {
                    EXPECT_EQ(qRed(engine.GetImage().pixel(i % 20, i / 20)), after)
                        << c.name << ", level " << before;
                    break;
                }
            }
        }
    }
}

TEST(ImageProcess, WatermarkBoxMarginAndPlaces)
{
    struct Case
    {
        const char *name;
        QSize work, watermark;
        int side, margin;
        QSize drawn;
        unsigned bit;
        // Given as x, y, width and height, with y counted upwards from the bottom edge of the
        // picture, unlike QImage rows.
        ImageDrawRect place;
    };
    // The box sides fit 30 % of the shorter picture side (600 gives 180, 100 gives 30) and the
    // margins 2 % of the longer (1000 gives 20, 200 gives 4). The watermark is shrunk into the box
    // with its shape kept: 400 x 100 becomes 180 x 45. At the right top that leaves x = 1000 - 180
    // - 20 = 800 and y = 600 - 45 - 20 = 535. The centre drops the half: (100 - 15) / 2 = 42.
    const Case cases[] = {
        {"left bottom",
         {1000, 600},
         {400, 100},
         180,
         20,
         {180, 45},
         ImageProcess::kLeftBottom,
         {20, 20, 180, 45}},
        {"right top",
         {1000, 600},
         {400, 100},
         180,
         20,
         {180, 45},
         ImageProcess::kRightTop,
         {800, 535, 180, 45}},
        {"small picture, right top",
         {200, 100},
         {64, 32},
         30,
         4,
         {30, 15},
         ImageProcess::kRightTop,
         {166, 81, 30, 15}},
        {"small picture, centre",
         {200, 100},
         {64, 32},
         30,
         4,
         {30, 15},
         ImageProcess::kCenter,
         {85, 42, 30, 15}},
        {"never enlarged",
         {1000, 600},
         {100, 50},
         180,
         20,
         {100, 50},
         ImageProcess::kLeftTop,
         {20, 530, 100, 50}},
        {"tall watermark",
         {1000, 600},
         {100, 400},
         180,
         20,
         {45, 180},
         ImageProcess::kRightBottom,
         {935, 20, 45, 180}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ImageProcess::WaterMarkBoxSide(c.work), c.side) << c.name;
        EXPECT_EQ(ImageProcess::WaterMarkMargin(c.work), c.margin) << c.name;
        EXPECT_EQ(ImageProcess::WaterMarkSize(c.work, c.watermark), c.drawn) << c.name;
        EXPECT_EQ(ImageProcess::WaterMarkPlace(c.work, c.drawn, c.bit), c.place) << c.name;
    }
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own empty
// directory, which QTemporaryDir deletes at the end.
class ImageProcessFiles : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    // PNG keeps colours and alpha exactly, so what is read back equals the given picture. The
    // check is an EXPECT because ASSERT macros cannot be used in a function that returns a value;
    // after a failed save the path is still returned.
    QString writePng(const QString &name, const QImage &image) const
    {
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, "PNG"));
        return file;
    }
};

TEST_F(ImageProcessFiles, WatermarkIsDrawnWhereTheBitsSayWithItsOpacity)
{
    ImageProcess engine = engineWith(filled(1000, 600, 0xff000000));
    EXPECT_EQ(engine.DrawWaterMark(ImageProcess::kLeftBottom, 1.0f), ImageProcess::paramErr)
        << "no watermark yet";
    ASSERT_EQ(engine.SetWaterMark(writePng("mark.png", filled(400, 100, 0xffffffff))), 0);
    // A mask without a position bit is refused even though a watermark is now loaded.
    EXPECT_EQ(engine.DrawWaterMark(0u, 1.0f), ImageProcess::paramErr) << "no position";
    ASSERT_EQ(engine.DrawWaterMark(ImageProcess::kLeftBottom, 1.0f), ImageProcess::noErr);
    const QImage &out = engine.GetImage();
    // 180 x 45 at (20, 20) from the bottom: rows 535..579, columns 20..199 on screen.
    const struct
    {
        QPoint at;
        // The first two probes are opposite corners of the drawn rectangle; the other four lie one
        // pixel outside its left, right, top and bottom edges, so a shift or size error of one
        // pixel is caught.
        int value;
    } probes[] = {{{20, 535}, 255}, {{199, 579}, 255}, {{19, 560}, 0},
                  {{200, 560}, 0},  {{100, 534}, 0},   {{100, 580}, 0}};
    for (const auto &probe : probes)
        EXPECT_EQ(qRed(out.pixel(probe.at)), probe.value) << probe.at.x() << "," << probe.at.y();

    // The watermark's own alpha and the opacity multiply.
    ImageProcess faint = engineWith(filled(200, 100, 0xff000000));
    ASSERT_EQ(faint.SetWaterMark(writePng("half.png",
                                          [] {
                                              QImage half(64, 32, QImage::Format_ARGB32);
                                              half.fill(qRgba(255, 255, 255, 128));
                                              return half;
                                          }())),
              0);
    ASSERT_EQ(faint.DrawWaterMark(ImageProcess::kCenter, 0.5f), ImageProcess::noErr);
    // White at alpha 128 and opacity 0.5 over black gives 255 * 128 / 255 * 0.5 = 64; the
    // tolerance of 2 allows for rounding while scaling and blending. The mark is 30 x 15 in the
    // middle, so (100, 50) is inside it and (5, 5) is not.
    EXPECT_NEAR(qRed(faint.GetImage().pixel(100, 50)), 64, 2);
    EXPECT_EQ(qRed(faint.GetImage().pixel(5, 5)), 0);
}

TEST_F(ImageProcessFiles, WatermarkThatIsNoPictureIsRefused)
{
    ImageProcess engine = engineWith(filled(100, 100, 0xff000000));
    ASSERT_TRUE(TestSupport::writeFile(path("mark.png"), "not a picture"));
    EXPECT_NE(engine.SetWaterMark(path("mark.png")), ImageProcess::noErr);
    EXPECT_NE(engine.SetWaterMark(path("missing.png")), ImageProcess::noErr);
    // This overload takes a rectangle instead of position bits and treats an absent watermark as
    // success, whereas the overload with bits returns paramErr. Neither refused file may leave a
    // watermark behind, or the pixels checked next would change.
    EXPECT_EQ(engine.DrawWaterMark(ImageDrawRect{0, 0, 10, 10}, 1.0f), ImageProcess::noErr)
        << "nothing to draw is no failure";
    EXPECT_EQ(engine.GetImage(), filled(100, 100, 0xff000000));
}

TEST(ImageProcess, TextMarkSitsAtTheBottomLeftInTranslucentWhite)
{
    // Qt needs a QGuiApplication before fonts can be used, so this has to come before the text is
    // drawn.
    guiApp();
    ImageProcess engine = engineWith(filled(200, 50, 0xff000000));
    ASSERT_EQ(engine.DrawTextMark(QStringLiteral("HHHH Orvo")), ImageProcess::noErr);
    const QImage &out = engine.GetImage();
    // The starting values of top and left lie outside the picture, so if no text is drawn they
    // fail the upper limits below.
    int brightest = 0, top = out.height(), left = out.width();
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const int v = qRed(out.pixel(x, y));
            brightest = std::max(brightest, v);
            // Faint antialiased pixels at the glyph edges do not count towards the position, only
            // towards the brightest value.
            if (v > 20) {
                top = std::min(top, y);
                left = std::min(left, x);
            }
        }
    }
    // White at 0.7 over black is 255 * 0.7 = 178.5. With a height of 50, the topmost text row must
    // lie in 34..43.
    EXPECT_NEAR(brightest, 178, 4) << "white at 0.7";
    EXPECT_GE(top, out.height() - 16) << "a 10-pixel line above the baseline at 3";
    EXPECT_LT(top, out.height() - 6);
    EXPECT_GE(left, 9);
    EXPECT_LE(left, 12);
}

TEST(ImageProcess, BackupAndRestore)
{
    const QImage original = distinct(8, 6);
    ImageProcess engine = engineWith(original);
    EXPECT_EQ(engine.RestoreImage(), ImageProcess::paramErr);
    EXPECT_EQ(engine.GetImage(), original) << "a failed restore keeps the work image";
    ASSERT_EQ(engine.BackupImage(), ImageProcess::noErr);
    ASSERT_EQ(engine.SepiaEffect(), ImageProcess::noErr);
    ASSERT_EQ(engine.RotateImage(90), ImageProcess::noErr);
    ASSERT_EQ(engine.RestoreImage(), ImageProcess::noErr);
    EXPECT_EQ(engine.GetImage(), original);
    // The turn had made the picture 6 wide, so the restore has to reset the description as well as
    // the pixels.
    EXPECT_EQ(engine.GetDescription().width, 8);
    EXPECT_EQ(engine.GetBackup(), original) << "a fresh backup is taken at once";
    // No BackupImage call comes before this second edit: the restore above must have left a backup
    // that is independent of the work image, or the grey effect would spoil it too.
    ASSERT_EQ(engine.BWEffect(), ImageProcess::noErr);
    ASSERT_EQ(engine.RestoreImage(), ImageProcess::noErr);
    EXPECT_EQ(engine.GetImage(), original);
}

TEST(ImageProcess, ImageObjectsShareThePixels)
{
    ImageProcess engine = engineWith(filled(4, 4, qRgb(10, 20, 30)));
    // The view is fetched before the edit and must still show it afterwards: 10, 20, 30 inverted
    // is 245, 235, 225. An ordinary QImage copy detaches on the first write and would keep the old
    // colours, so AdjustImage has to change the shared pixels in place.
    QImage view;
    ASSERT_EQ(engine.GetCGImage(view), ImageProcess::noErr);
    std::array<uint8_t, 256> inverse{};
    for (int v = 0; v < 256; ++v)
        inverse[v] = uint8_t(255 - v);
    ASSERT_EQ(engine.AdjustImage(inverse.data(), inverse.data(), inverse.data()), 0);
    EXPECT_EQ(view.pixel(1, 1), qRgb(245, 235, 225));
    QImage backup;
    EXPECT_EQ(engine.GetCGImageBackup(backup), ImageProcess::paramErr) << "no backup yet";
    BitmapRecord record;
    QImage bitmap = filled(5, 3, 0);
    ASSERT_EQ(engine.ReadBitmapInfoByDepth(&bitmap, &record, 32, true), 0);
    EXPECT_EQ(record.width, 5);
    EXPECT_EQ(record.bitsPerPixel, 32);
    // The byte size is the row stride times the three rows, so any padding at the end of a row is
    // included.
    EXPECT_EQ(record.byteSize, record.bytesPerRow * 3);
    EXPECT_EQ(record.alpha, BitmapRecord::Alpha::First);
    EXPECT_EQ(engine.ReadBitmapInfoByDepth(nullptr, &record, 32, true), ImageProcess::paramErr);
}

TEST(ImageProcess, EveryOperationWantsAPicture)
{
    guiApp();
    const QTemporaryDir scratch;
    // The save must be refused before it touches the disk, so this path must still not exist after
    // the loop.
    const QString unwritten = scratch.filePath(QStringLiteral("none.jpg"));
    std::array<uint8_t, 256> table{};
    const std::pair<const char *, std::function<int(ImageProcess &)>> operations[] = {
        {"crop",
         [](ImageProcess &e) {
             return e.CropImage({0, 0, 1, 1}, {0, 0, 1, 1});
         }},
        {"fit", [](ImageProcess &e) { return e.ResizeImage(10, 10); }},
        {"rotate", [](ImageProcess &e) { return e.RotateImage(90); }},
        {"grey", [](ImageProcess &e) { return e.BWEffect(); }},
        {"sepia", [](ImageProcess &e) { return e.SepiaEffect(); }},
        {"adjust",
         [&](ImageProcess &e) { return e.AdjustImage(table.data(), table.data(), table.data()); }},
        {"contrast", [](ImageProcess &e) { return e.AutoContrast(); }},
        {"watermark", [](ImageProcess &e) { return e.DrawWaterMark(1u, 0.5f); }},
        {"text", [](ImageProcess &e) { return e.DrawTextMark(QStringLiteral("x")); }},
        {"backup", [](ImageProcess &e) { return e.BackupImage(); }},
        {"save", [&](ImageProcess &e) { return e.SaveImageFile(unwritten); }},
        {"bounds",
         [](ImageProcess &e) {
             ImageRect r;
             return e.GetImageBounds(r);
         }},
    };
    for (const auto &[name, operation] : operations) {
        // A new engine for each operation ensures that none of them can supply a picture to the
        // next.
        ImageProcess empty;
        EXPECT_EQ(operation(empty), ImageProcess::paramErr) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(unwritten));
}

TEST(ImageProcess, CropCutsAndScalesOnlyInsideThePicture)
{
    ImageProcess engine = engineWith(distinct(40, 30));
    // The rectangles are ordered top, left, bottom, right: this one runs to row 35 of a picture 30
    // high. The refusal must leave the work image at its old size.
    EXPECT_EQ(engine.CropImage({25, 0, 35, 10}, {0, 0, 10, 10}), ImageProcess::paramErr)
        << "reaches below the picture";
    EXPECT_EQ(workSize(engine), QSize(40, 30));
    // Source and target are equal in size, so the pixels must be copied without resampling: top 5,
    // left 10, bottom 15, right 30 is a cut 20 wide and 10 high.
    ASSERT_EQ(engine.CropImage({5, 10, 15, 30}, {5, 10, 15, 30}), ImageProcess::noErr);
    EXPECT_EQ(engine.GetImage(), distinct(40, 30).copy(10, 5, 20, 10)) << "an unscaled cut";
    // The work image is now the 20 x 10 cut, so this source covers all of it. The target is 5 high
    // and 7 wide, and its size becomes that of the new work image.
    ASSERT_EQ(engine.CropImage({0, 0, 10, 20}, {0, 0, 5, 7}), ImageProcess::noErr);
    EXPECT_EQ(workSize(engine), QSize(7, 5));
}

TEST(ImageProcess, EncoderQualityIsTheRoundedShareOf1023)
{
    // 640 * 100 / 1023 is 62.6, rounded to 63, and 896 gives 87.6, rounded to 88. The result is
    // held to 1..100, so 0 becomes 1 and 5000 becomes 100.
    const std::pair<unsigned, int> cases[] = {{640, 63}, {768, 75}, {896, 88},  {1023, 100},
                                              {0, 1},    {512, 50}, {5000, 100}};
    for (auto [engineQuality, encoderQuality] : cases)
        EXPECT_EQ(ImageProcess::EncoderQuality(engineQuality), encoderQuality) << engineQuality;
}

// The luminance quantisation table a JPEG file carries, in natural order.
static std::array<int, 64> luminanceTable(const QByteArray &jpeg)
{
    // Turns a position in the file's zigzag order into an index in row order: the third stored
    // value, at position 2, belongs at index 8, the start of the second row.
    static constexpr int zigzag[64] = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    std::array<int, 64> table{};
    for (const JpegSegments::Segment &s : JpegSegments::headerSegments(jpeg)) {
        const QByteArray body = JpegSegments::payload(jpeg, s);
        // Testing the marker in the loop condition skips segments other than quantisation tables
        // (0xDB). One such segment may hold several tables back to back, hence a loop; the
        // smallest table takes 65 bytes.
        for (qsizetype at = 0; s.marker == 0xDB && at + 65 <= body.size();) {
            // The first byte of a table holds the precision in its high half and the table number
            // in its low half. Only table 0 is stored; others are stepped over.
            const int precision = uchar(body[at]) >> 4, id = uchar(body[at]) & 15;
            const int entry = precision ? 2 : 1;
            for (int i = 0; i < 64 && id == 0; ++i)
                table[zigzag[i]] =
                    precision ? (uchar(body[at + 1 + 2 * i]) << 8) | uchar(body[at + 2 + 2 * i])
                              : uchar(body[at + 1 + i]);
            // Moves past the leading byte and 64 entries of one or two bytes, so by 65 or 129.
            at += 1 + 64 * entry;
        }
    }
    return table;
}

TEST_F(ImageProcessFiles, SavedQuantisationFollowsTheQuality)
{
    // The standard luminance table, scaled the usual way for an encoder quality q.
    static constexpr int standard[64] = {
        16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    for (unsigned quality : {640u, 768u, 896u, 1023u}) {
        ImageProcess engine = engineWith(distinct(32, 16));
        engine.SetJPEGQuality(quality);
        const QString file = path(QStringLiteral("q%1.jpg").arg(quality));
        ASSERT_EQ(engine.SaveImageFile(file), ImageProcess::noErr);
        const int q = ImageProcess::EncoderQuality(quality);
        // Quality 640 gives q = 63 and a scale of 74, so the first entry is (16 * 74 + 50) / 100 =
        // 12. At q = 100 the scale is 0 and the clamp lifts each entry to 1.
        const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
        const std::array<int, 64> table = luminanceTable(TestSupport::readFile(file));
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(table[i], std::clamp((standard[i] * scale + 50) / 100, 1, 255))
                << "quality " << quality << ", entry " << i;
    }
}

TEST_F(ImageProcessFiles, FailedSavesTellAMissingFolderFromAFailedWrite)
{
    // Makes taken.jpg a folder with something in it, so a file of that name cannot be put in its
    // place although its parent folder exists.
    ASSERT_TRUE(QDir().mkpath(path("taken.jpg/inside")));
    const std::pair<const char *, int> cases[] = {
        {"gone/p.jpg", ImageProcess::fnfErr},
        {"taken.jpg", ImageProcess::ioErr},
    };
    for (const auto &[name, expected] : cases) {
        ImageProcess engine = engineWith(distinct(16, 8));
        EXPECT_EQ(engine.SaveImageFile(path(name)), expected) << name;
        EXPECT_EQ(engine.SaveDerivedImageFile(path(name)), expected) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(path("gone")));
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would also be
    // noticed.
    EXPECT_EQ(QDir(path("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"taken.jpg"})
        << "no temporary file is left behind";
}

TEST_F(ImageProcessFiles, OversizedPicturesFailToReadInsteadOfCrashing)
{
    // A real picture wider than the engine's sides may be.
    const QByteArray wide = ImageCodec::encodeJpeg(filled(40000, 8, 0xff336699), 75);
    // JPEG itself allows sides up to 65535, so the encoder can write this width and the refusal
    // has to come from the reader.
    ASSERT_FALSE(wide.isEmpty());
    ASSERT_TRUE(TestSupport::writeFile(path("wide.jpg"), wide));
    ASSERT_TRUE(filled(40000, 2, 0xff336699).save(path("wide.png")));
    // A small picture whose header claims 30000 x 30000: past the allocation limit.
    QByteArray huge = ImageCodec::encodeJpeg(filled(16, 16, 0xff808080), 75);
    for (const JpegSegments::Segment &s : JpegSegments::headerSegments(huge)) {
        if (s.marker == 0xC0) {
            // From the segment's start come two marker bytes, two length bytes and one precision
            // byte, so height is at 5 and 6 and width at 7 and 8, high byte first. Bytes are only
            // overwritten, so the segment offsets stay valid during the loop.
            huge[s.offset + 5] = char(30000 >> 8);
            huge[s.offset + 6] = char(30000 & 0xFF);
            huge[s.offset + 7] = char(30000 >> 8);
            huge[s.offset + 8] = char(30000 & 0xFF);
        }
    }
    ASSERT_TRUE(TestSupport::writeFile(path("huge.jpg"), huge));
    for (const char *name : {"wide.jpg", "wide.png", "huge.jpg"}) {
        ImageProcess engine;
        EXPECT_EQ(engine.ReadImageFile(path(name)), ImageProcess::memFullErr) << name;
        ImageRect bounds;
        // A failed read must leave the engine without a picture, so asking for its bounds gives
        // the same error as on a new engine.
        EXPECT_EQ(engine.GetImageBounds(bounds), ImageProcess::paramErr) << name;
    }
}

TEST_F(ImageProcessFiles, ReadKeepsStoredPixelsAndReducedReadsCoverTheWantedSize)
{
    const QImage original = distinct(200, 120);
    ASSERT_TRUE(TestSupport::writeFile(path("p.jpg"), ImageCodec::encodeJpeg(original, 100)));
    ImageProcess engine;
    QSize natural;
    // Reading at 1/4 gives 50 x 30, which covers 40 x 20; 1/8 would give 25 x 15, which is too
    // small. The natural size still reports the full picture.
    ASSERT_EQ(engine.ReadImageFile(path("p.jpg"), QSize(40, 20), &natural), 0);
    EXPECT_EQ(natural, QSize(200, 120));
    EXPECT_EQ(workSize(engine), QSize(50, 30)) << "1/4 still covers 40 x 20";
    ASSERT_EQ(engine.ReadImageFile(path("p.jpg")), 0);
    EXPECT_EQ(workSize(engine), QSize(200, 120));
    // JPEG is lossy even at quality 100, so the green value is compared with a tolerance.
    EXPECT_NEAR(qGreen(engine.GetImage().pixel(100, 60)), qGreen(original.pixel(100, 60)), 6);
    EXPECT_EQ(engine.ReadImageFile(path("missing.jpg")), ImageProcess::fnfErr);
    EXPECT_FALSE(QFileInfo::exists(path("missing.jpg"))) << "reading creates nothing";
}
