// The phone picture maker's geometry, checked with the numbers its rules give by hand.
#include "publish/mobile/MobileGeometry.h"

#include "TestSupport.h"
#include "publish/mobile/PhoneList.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace MobileGeometry;

// The rectangle keeps the screen's shape inside a box of 100 x 160 centred on (180, 300). The
// width is tried first; if the height would reach 160, the height is set to 160 and the width
// follows. For 240 x 400 that is 160 x 240 / 400 = 96, and x = 180 - 48 = 132. Half points round
// up: 300 - 62.5 gives 238.
TEST(MobileGeometry, HandsetRectFollowsTheScreenShape)
{
    struct Case
    {
        QSizeF screen;
        QRect expected;
    } cases[] = {
        {{176, 220}, QRect(130, 238, 100, 125)}, // 220 x 100 / 176 = 125 < 160
        {{240, 400}, QRect(132, 220, 96, 160)},  // 166.7 >= 160
        {{300, 300}, QRect(130, 250, 100, 100)}, {{320, 240}, QRect(130, 263, 100, 75)},
        {{100, 160}, QRect(130, 220, 100, 160)}, // exactly 160 takes the height branch
    };
    for (const Case &c : cases)
        EXPECT_EQ(HandsetRectForScreen(c.screen), c.expected)
            << c.screen.width() << "x" << c.screen.height();
}

// Wide and square screens take the full width of 380, tall ones the full height of 300, and the
// result is centred in the area whose corner is (210, 150). For 400 x 200 the height is 190 and y
// = 150 + (300 - 190) / 2 = 205.
TEST(MobileGeometry, SelectionTakesTheScreensShapeInsideTheVisibleArea)
{
    const QSizeF content(480, 400);
    const QRectF frame(0, 0, 800, 600);
    // X0 = 0.5 (800 - 480) + 50 = 210, Y0 = 0.5 (600 - 400) + 50 = 150; W = 380, H = 300.
    EXPECT_EQ(SelectionRectForScreen({400, 200}, content, frame), QRectF(210, 205, 380, 190));
    // A square counts as wide, so it is 380 high and reaches beyond the 300 of the area: y = 150 -
    // 40 = 110.
    EXPECT_EQ(SelectionRectForScreen({300, 300}, content, frame), QRectF(210, 110, 380, 380));
    // The height of 300 gives a width of 300 x 240 / 400 = 180, so x = 210 + (380 - 180) / 2 =
    // 310.
    EXPECT_EQ(SelectionRectForScreen({240, 400}, content, frame), QRectF(310, 150, 180, 300));
}

// 0 is outside, 1 the move area, and 2 to 5 are the lower left, lower right, upper left and upper
// right handles, with y pointing up. A handle is 6 points wide and half open: 105.9 still hits it
// and 106 does not. The right and top edges of the selection already count as outside.
TEST(MobileGeometry, HitTestFindsTheMoveAreaAndTheFourHandles)
{
    const QRectF s(100, 100, 200, 100);
    struct Case
    {
        QPointF point;
        int expected;
    } cases[] = {
        {{99, 150}, 0},      {{300, 150}, 0}, {{150, 200}, 0}, {{150, 150}, 1}, {{100, 100}, 2},
        {{105.9, 105.9}, 2}, {{106, 100}, 1}, {{299, 100}, 3}, {{100, 199}, 4}, {{299, 199}, 5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HitTest(s, c.point), c.expected) << c.point.x() << "," << c.point.y();
}

// The start sides are first raised to 60, then the step is applied, and last a side is held at 1
// or more. That order is why 20 x 30 becomes 60 x 60 without any movement, while 60 x 60 may
// shrink to 50 x 50 in one step.
TEST(MobileGeometry, DragStepsMoveAndResizeAndNeverLeaveASideBelowOnePoint)
{
    const QRectF s(100, 100, 200, 100);
    struct Case
    {
        const char *name;
        QRectF start;
        // The codes are those HitTest returns, so the handle found at the press decides which
        // edges move.
        int position;
        // dy grows downwards while the rectangle's y grows upwards: a step of 5 takes y from 100
        // to 95. For the lower left handle, (10, 5) moves the left edge right and the lower edge
        // down, so the width falls to 190 and the height grows to 105. The opposite corner stays
        // put, also when a fast drag is cut short: the left edge then stops at 299, one point
        // before 300.
        double dx, dy;
        QRectF expected;
    } cases[] = {
        {"outside", s, 0, 10, 10, s},
        {"move", s, 1, 10, 5, QRectF(110, 95, 200, 100)},
        {"lower left", s, 2, 10, 5, QRectF(110, 95, 190, 105)},
        {"lower right", s, 3, 10, 5, QRectF(100, 95, 210, 105)},
        {"upper left", s, 4, 10, 5, QRectF(110, 100, 190, 95)},
        {"upper right", s, 5, 10, 5, QRectF(100, 100, 210, 95)},
        {"raised to 60 first", QRectF(0, 0, 20, 30), 5, 0, 0, QRectF(0, 0, 60, 60)},
        {"one step below 60 stays", QRectF(0, 0, 60, 60), 5, -10, 10, QRectF(0, 0, 50, 50)},
        {"fast drag past the left edge", s, 2, 500, 0, QRectF(299, 100, 1, 100)},
        {"fast drag past the top", s, 5, 0, 500, QRectF(100, 100, 200, 1)},
        {"fast drag past the bottom", s, 3, 0, -500, QRectF(100, 199, 200, 1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApplyDrag(c.start, c.position, c.dx, c.dy), c.expected) << c.name;
}

// A step is 0.05. The limit is tested before the step and not after it, so the last step may
// overshoot by up to that amount.
TEST(MobileGeometry, ZoomStepsStopAtTheirLimits)
{
    EXPECT_FLOAT_EQ(ZoomIn(1.0), 1.05f);
    EXPECT_FLOAT_EQ(ZoomIn(9.98), 10.03f); // the first value not below 10 is the last
    EXPECT_DOUBLE_EQ(ZoomIn(10.03), 10.03);
    EXPECT_DOUBLE_EQ(ZoomOut(0.3, 0.3), 0.3);
    EXPECT_FLOAT_EQ(ZoomOut(0.32, 0.3), 0.27f);    // one step may go below the covering zoom
    // 0.04 - 0.05 would be negative, so the result is held at 0.01.
    EXPECT_FLOAT_EQ(ZoomOut(0.04, 0.0375), 0.01f); // never to nothing
    // The larger of the two ratios wins, so that the picture covers the content: 480 / 4800 = 0.1
    // and 400 / 3200 = 0.125 give 0.125.
    EXPECT_DOUBLE_EQ(FitZoomRate({480, 400}, {4800, 3200}), 0.125);
    EXPECT_DOUBLE_EQ(FitZoomRate({480, 400}, {3200, 4800}), 0.15);
    // The centre of the visible area stays put: (100..300) at 1000 wide becomes 2000 wide.
    EXPECT_EQ(ZoomKeepingCentre({1000, 1000}, {2000, 2000}, QRectF(100, 100, 200, 200)),
              QPointF(300, 300));
}

// Positions and sizes are divided by the zoom, and y is then counted from the image's top: (50 +
// 100) / 0.5 = 300 is the selection's upper edge from below, so y = 1000 - 300 = 700.
TEST(MobileGeometry, CropSourceIsTheSelectionInImagePixels)
{
    // Zoom 0.5, image 1000 pixels high: the view's y axis points up, the image's down.
    EXPECT_EQ(CropSourceRect(QRectF(100, 50, 200, 100), 0.5, 1000), QRect(200, 700, 400, 200));
    // A panorama wider than 16 bits keeps its place.
    EXPECT_EQ(CropSourceRect(QRectF(20000, 0, 100, 100), 0.5, 400), QRect(40000, 200, 200, 200));
    // A zoom of 0 gives an empty rectangle instead of a division by zero.
    EXPECT_TRUE(CropSourceRect(QRectF(0, 0, 10, 10), 0, 100).isEmpty());
}

// An extension already there is recognised in any case and keeps its spelling.
TEST(MobileGeometry, SaveAsNamesGetTheJpegExtension)
{
    EXPECT_EQ(SaveAsFileName(QStringLiteral("/t/phone")), QStringLiteral("/t/phone.jpg"));
    EXPECT_EQ(SaveAsFileName(QStringLiteral("/t/phone.JPG")), QStringLiteral("/t/phone.JPG"));
    EXPECT_EQ(SaveAsFileName(QStringLiteral("/t/phone.jpg")), QStringLiteral("/t/phone.jpg"));
}

TEST(PhoneList, ListsKeepUsableEntriesAndCustomSizesAreWholeNumbers)
{
    QTemporaryDir dir;
    const QString vendors = dir.filePath(QStringLiteral("MobileList.plist"));
    // The first vendor has no name and the second model has a width of 0, so both must be dropped.
    // The height of a1 is stored as a string and still has to be read as the number 220.
    ASSERT_TRUE(TestSupport::writeFile(
        vendors, "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
                 "<dict><key>PRODUCTS</key><array/></dict>"
                 "<dict><key>VENDOR</key><string>A</string><key>PRODUCTS</key><array>"
                 "<dict><key>MODEL</key><string>a1</string><key>WIDTH</key><integer>176</integer>"
                 "<key>HEIGHT</key><string>220</string></dict>"
                 "<dict><key>MODEL</key><string>zero</string><key>WIDTH</key><integer>0</integer>"
                 "<key>HEIGHT</key><integer>220</integer></dict>"
                 "</array></dict></array></plist>"));
    const QList<PhoneVendor> read = PhoneList::ReadVendorList(vendors);
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].name, QStringLiteral("A"));
    ASSERT_EQ(read[0].models.size(), 1);
    EXPECT_EQ(read[0].models[0], (PhoneModel{QStringLiteral("a1"), 176, 220}));
    // A missing file reads as an empty list, not as an error.
    EXPECT_TRUE(PhoneList::ReadVendorList(dir.filePath(QStringLiteral("missing"))).isEmpty());

    // A name is required, and both sides must be whole numbers above 0; an empty side, a fraction
    // and a negative number are refused.
    struct Case
    {
        const char *name, *width, *height;
        bool added;
    } cases[] = {{"Mine", "240", "320", true},  {"", "240", "320", false},
                 {"Mine", "0", "320", false},   {"Mine", "240", "", false},
                 {"Mine", "2.5", "320", false}, {"Mine", "-4", "320", false}};
    for (const Case &c : cases)
        EXPECT_EQ(PhoneList::CustomModelFromFields(QString::fromUtf8(c.name),
                                                   QString::fromUtf8(c.width),
                                                   QString::fromUtf8(c.height))
                      .has_value(),
                  c.added)
            << c.name << " " << c.width << " " << c.height;

    const QString custom = dir.filePath(QStringLiteral("CustomMobileList.plist"));
    ASSERT_TRUE(PhoneList::WriteModelList(custom, {{QStringLiteral("Mine"), 240, 320}}));
    QProcess python;
    // A reader from outside the program checks the file, so that an error shared by the writer and
    // ReadModelList can't hide. It also shows that the sides are stored as integers and not as
    // strings. The test needs python3 on the search path.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib,sys; m=plistlib.load(open(sys.argv[1],'rb'))[0];"
                                 "print(m['MODEL'], type(m['WIDTH']).__name__, m['WIDTH'], "
                                 "m['HEIGHT'])"),
                  custom});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), QByteArray("Mine int 240 320"));
    EXPECT_EQ(PhoneList::ReadModelList(custom).size(), 1);
}
