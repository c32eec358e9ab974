/*
 * Drives the slide show the way a user does and checks what the document, the window and the
 * pixels show afterwards. Two plain tests at the top cover how SlideView fits and loads pictures.
 * The fixture writes a five-item album and opens it through the controller, and start() goes from
 * the menu command through the settings panel to a running window. The tests send keys, clicks and
 * wheel events to that window, or call tick() in place of the timer, and read the document's
 * current item back. Two screens are configured before the first fixture test.
 */
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/document/AlbumLaunchers.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"
#include "views/SlideshowWindow.h"
#include "views/services/AlbumViews.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// The smaller of the two side ratios decides and nothing grows: 3000 x 2000 in 1280 x 800 has the
// ratios 0.427 and 0.4, so 0.4 gives 1200 x 800, while 800 x 600 stays as it is. For 2000 x 3000
// the width 533.3 becomes 533. The empty image expects a default QSize, which is -1 x -1 and not 0
// x 0.
TEST(SlideView, FitsWithoutEnlarging)
{
    struct Case
    {
        QSize image, view, expected;
    } cases[] = {
        {{800, 600}, {1280, 800}, {800, 600}},   {{3000, 2000}, {1280, 800}, {1200, 800}},
        {{2000, 3000}, {1280, 800}, {533, 800}}, {{4000, 1000}, {1280, 800}, {1280, 320}},
        {{1280, 800}, {1280, 800}, {1280, 800}}, {{0, 0}, {1280, 800}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SlideView::suitableSize(c.image, c.view), c.expected)
            << c.image.width() << "x" << c.image.height();
}

TEST(SlideView, LoadsEachKindOfFileScaledToFit)
{
    QTemporaryDir dir;
    // Saves a one-colour picture and returns its path, so a call can stand inside the case table.
    // It uses EXPECT because ASSERT returns without a value and does not compile in a lambda that
    // returns a path.
    const auto picture = [&](const char *name, QSize size, const char *format) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(40, 160, 90));
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(image.save(path, format)) << name;
        return path;
    };
    const QString garbage = dir.filePath(QStringLiteral("garbage.jpg"));
    // The file starts like a JPEG and goes on as text, so a look at the first bytes alone cannot
    // turn it down; the load has to fail later and still give a null image.
    TestSupport::writeFile(garbage, "\xFF\xD8\xFF\xE0 not the rest of a JPEG");
    // As an example of the reduced scales, a 3000 x 2000 JPEG decoded at one half is 1500 x 1000
    // and still needs scaling to 1200 x 800; 2560 x 1600 at one half is 1280 x 800 already.
    const struct
    {
        const char *name;
        QString path;
        QSize view, expected;
    } cases[] = {
        {"JPEG decoded at a reduced scale, then fitted",
         picture("big.jpg", {3000, 2000}, "JPEG"),
         {1280, 800},
         {1200, 800}},
        {"JPEG at its DCT scale exactly",
         picture("half.jpg", {2560, 1600}, "JPEG"),
         {1280, 800},
         {1280, 800}},
        {"JPEG smaller than the view, not enlarged",
         picture("small.jpg", {640, 400}, "JPEG"),
         {1280, 800},
         {640, 400}},
        {"PNG through Qt's reader",
         picture("tall.png", {1000, 2000}, "PNG"),
         {1280, 800},
         {400, 800}},
        {"a damaged JPEG", garbage, {1280, 800}, {}},
        {"a missing file", dir.filePath(QStringLiteral("none.jpg")), {1280, 800}, {}},
    };
    for (const auto &c : cases) {
        const QImage image = SlideView::loadScaled(c.path, c.view);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(image.isNull()) << c.name;
        } else {
            EXPECT_EQ(image.size(), c.expected) << c.name;
            const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
            // JPEG is lossy, so each channel may be off by 4; a swap of red and blue (40 against
            // 90) would still be caught.
            EXPECT_NEAR(middle.red(), 40, 4) << c.name;
            EXPECT_NEAR(middle.green(), 160, 4) << c.name;
            EXPECT_NEAR(middle.blue(), 90, 4) << c.name;
        }
    }
}

bool ffmpeg(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    // A program that cannot be started or needs more than 120 s makes waitForFinished return
    // false, and the exit code is then not looked at.
    return process.waitForFinished(120000) && process.exitCode() == 0;
}

// Photos p1..p3 of solid colours (p2 undecodable), a 3 s clip as item 4, a photo as item 5.
QString makeShowAlbum(const QString &name)
{
    const QString package =
        AppTestEnvironment::newFolder(name) + QLatin1Char('/') + name + QStringLiteral(".album");
    for (const char *folder : {AlbumPackage::kSizeFull, AlbumPackage::kSizeThumbnail})
        QDir().mkpath(AlbumPackage::pathIn(package, folder));
    const QString photos = AlbumPackage::photoFilesPath(package);
    QDir().mkpath(photos);
    QDir().mkpath(package + QStringLiteral("/non-photo.files"));
    DataListHandle list;
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::gray, Qt::yellow};
    // The list counts from 0 while file names and item IDs count from 1: index 3 is p4.jpg and
    // item 4.
    for (int i = 0; i < 5; ++i) {
        list.addItem();
        const QString file = QStringLiteral("p%1.jpg").arg(i + 1);
        list.setItemToValueByIndex(QStringLiteral("File"), file, i);
        QImage image(3000, 2000, QImage::Format_RGB32);
        image.fill(colours[i]);
        image.save(photos + QLatin1Char('/') + file, "JPEG", 95);
    }
    // Replaces the green p2.jpg written by the loop, so item 2 is in the list with a file that
    // exists but does not decode.
    TestSupport::writeFile(photos + QStringLiteral("/p2.jpg"), "not a picture");
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=3:size=320x240:rate=25", "-c:v",
                        "mpeg4", package + QStringLiteral("/non-photo.files/c.mp4")}));
    list.setItemToValueByIndex(QStringLiteral("DataType"), QStringLiteral("Video"), 3);
    list.setItemToValueByIndex(QStringLiteral("VideoFile"), QStringLiteral("c.mp4"), 3);
    EXPECT_TRUE(list.saveToFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist)));
    return package;
}

// Gives each test its own album, opened as a document with its panes. The screens are set up once
// for the whole suite.
class SlideshowTest : public AppFixture
{
protected:
    static void SetUpTestSuite()
    {
        // Two screens, the second preselected by the panel.
        static QTemporaryDir dir;
        const QString config = dir.path() + QStringLiteral("/screens.json");
        TestSupport::writeFile(config, R"({"screens": [
              {"name": "a", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "dpr": 1},
              {"name": "b", "x": 1024, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "dpr": 1}]})");
        // Qt reads this variable when the application object is constructed, so it is set before
        // the calls below.
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
        AppTestEnvironment::home();
        AlbumViews::install();
    }
    void SetUp() override
    {
        AppFixture::SetUp();
        static int count = 0;
        document = controller->openDocumentWithContentsOfFile(
            makeShowAlbum(QStringLiteral("S%1").arg(++count)));
        // A fatal failure here ends SetUp before the null document is dereferenced, and the test
        // body is skipped.
        ASSERT_NE(document, nullptr);
        panes = AlbumPanes::of(*document);
    }
    // Runs the show through the View menu's command with the panel's OK.
    SlideshowWindow *start(bool autoPlaying, double seconds)
    {
        document->setCurrentItem(1);
        panes->launchers().actionDoSlideShow();
        // The command opens the panel; the show itself starts with accept(). The cast is
        // unchecked, so slideShow() must hold an AlbumSlideShow by now.
        auto *show = static_cast<AlbumSlideShow *>(panes->slideShow());
        SlideshowSettingsPanel *panel = show->panel();
        EXPECT_TRUE(panel->isVisible());
        // The slider counts tenths of a second: 3.5 becomes 35.
        panel->sliderDuration()->setValue(int(seconds * 10));
        panel->matrixAutoPlaying()->button(autoPlaying ? 1 : 0)->setChecked(true);
        panel->accept();
        EXPECT_TRUE(show->isVisible());
        return show->window();
    }
    // This is the document's item. The window is told separately, so the tests that jump to the
    // clip call both switchItemTo and setCurrentItemID.
    int current() const { return document->currentItemID(); }
    OVSDocument *document = nullptr;
    AlbumPanes *panes = nullptr;
};

TEST_F(SlideshowTest, ThePanelListsTheScreensAndTheShowCoversTheChosenOne)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    // Starts from the single-item tab, so the two checks of the tab below can tell a show that
    // switches it from one that does not.
    panes->switchMainTab(AlbumWindow::MainTabSingleItem);
    SlideshowWindow *window = start(false, 3.5);
    auto *show = static_cast<AlbumSlideShow *>(panes->slideShow());
    QComboBox *screens = show->panel()->popupScreens();
    ASSERT_EQ(screens->count(), 2);
    EXPECT_EQ(screens->itemText(0), QStringLiteral("Screen 1 ( 1024 x 768 )"));
    EXPECT_EQ(screens->itemText(1), QStringLiteral("Screen 2 ( 1280 x 800 )"));
    EXPECT_EQ(window->geometry(), QRect(1024, 0, 1280, 800));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(panes->indexOfSelectedMainTab(), int(AlbumWindow::MainTabSingleItem))
        << "a show on the second screen leaves the album window's tab";
    EXPECT_EQ(window->slideView()->currentImage().size(), QSize(1200, 800));
    const QImage shot = window->slideView()->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(640, 400)).red() > 200, true) << "the red photo, centred";
    // A 1200 wide picture in 1280 leaves bars of 40 pixels on both sides; x 20 is in the left one.
    EXPECT_EQ(shot.pixel(20, 400), QColor(Qt::black).rgb()) << "black beside it";
    window->closeShow();
    screens->setCurrentIndex(0);
    panes->launchers().actionDoSlideShow();
    show->panel()->popupScreens()->setCurrentIndex(0);
    show->panel()->accept();
    EXPECT_EQ(panes->indexOfSelectedMainTab(), int(AlbumWindow::MainTabBrowser))
        << "screen 0 shows the browser";
}

TEST_F(SlideshowTest, KeysClicksAndWheel)
{
    SlideshowWindow *window = start(false, 3.5);
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(current(), 2);
    EXPECT_TRUE(window->slideView()->currentImage().isNull()) << "an undecodable photo";
    EXPECT_EQ(window->slideView()->grab().toImage().pixel(640, 400), QColor(Qt::black).rgb());
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(current(), 3);
    QTest::keyClick(window, Qt::Key_Left);
    EXPECT_EQ(current(), 2);
    QTest::mouseClick(window->slideView(), Qt::LeftButton);
    EXPECT_EQ(current(), 3);
    QTest::mouseClick(window->slideView(), Qt::RightButton);
    EXPECT_EQ(current(), 2);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(window->isAutoPlaying());
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(current(), 2) << "arrows do nothing while auto-play runs";
    QTest::mouseClick(window->slideView(), Qt::LeftButton);
    EXPECT_FALSE(window->isAutoPlaying()) << "a click stops auto-play";
    QTest::mouseDClick(window->slideView(), Qt::LeftButton);
    EXPECT_TRUE(window->isAutoPlaying()) << "a double click starts it";
    // Auto-play has to be off again, or the arrow keys further down would do nothing.
    QTest::keyClick(window, Qt::Key_Space);

    // The clip: the wheel moves it 10 s, never below 0.
    panes->switchItemTo(4);
    window->setCurrentItemID(4);
    MoviePlayer *player = window->movieView()->player();
    ASSERT_TRUE(player->isLoaded());
    EXPECT_TRUE(window->slideView()->isHidden());
    // The wheel event below has a zero delta and goes back 10 s: 2000 ms - 10000 ms would be
    // negative and stops at 0.
    player->setPosition(2000);
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 0), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window->movieView(), &wheel);
    EXPECT_EQ(player->position(), 0) << "no vertical movement moves back";
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(current(), 5);
    EXPECT_FALSE(player->isLoaded()) << "leaving a clip stops and clears it";
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(current(), 1) << "wraps";
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SlideshowTest, AutoPlayTicksClockCursorsAndVideosHold)
{
    SlideshowWindow *window = start(true, 4.0);
    // Eight clock steps make one slide, so 4.0 s gives 4000 / 8 = 500 ms a tick.
    EXPECT_EQ(window->autoPlayTimer().interval(), 500);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    // Each step shows its own picture of the package's resources.
    auto shows = [](int step) {
        // Premultiplied, so fully transparent pixels compare equal whatever their colour.
        const auto argb = [](const QImage &image) {
            return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const QImage picture(
            Resources::path(QStringLiteral("images/cursorClock-%1.png").arg(step)));
        // Without the null check, a resource that fails to load would equal an empty cursor
        // picture.
        return !picture.isNull() &&
               argb(QGuiApplication::overrideCursor()->pixmap().toImage()) == argb(picture);
    };
    EXPECT_TRUE(shows(0));
    window->autoPlayTimer().stop(); // the test is the clock
    for (int tick = 1; tick <= 7; ++tick) {
        window->tick();
        EXPECT_TRUE(shows(tick)) << tick;
        EXPECT_EQ(current(), 1);
    }
    window->tick();
    EXPECT_EQ(current(), 2) << "eight ticks make a slide";
    EXPECT_TRUE(shows(0));
    panes->switchItemTo(4);
    window->setCurrentItemID(4);
    // Sixteen ticks are two full slides, enough to move a photo on twice.
    for (int tick = 0; tick < 16; ++tick)
        window->tick();
    EXPECT_EQ(current(), 4) << "a clip holds the show";
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return current() == 5; })) << "until it ends";
    window->setSlideDuration(0.1);
    EXPECT_EQ(window->slideDuration(), 0.5);
    window->closeShow();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(window->panelAutoPlaying()->isVisible());
}

TEST_F(SlideshowTest, APreloadedSlideIsUsedOnlyWhileItsFileIsUnchanged)
{
    SlideshowWindow *window = start(false, 3.5);
    QTest::keyClick(window, Qt::Key_Right); // 2, preloads 3 (blue)
    const QString third = document->getPhotoFilesPath() + QStringLiteral("/p3.jpg");
    QImage white(3000, 2000, QImage::Format_RGB32);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(third, "JPEG"));
    QFile file(third);
    // setFileTime needs an open file. ReadWrite keeps the JPEG just written, where WriteOnly would
    // empty it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Some file systems keep whole seconds only.
    file.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime);
    file.close();
    QTest::keyClick(window, Qt::Key_Right);
    // Red tells the two apart: the blue picture has almost none, the white one is high in both
    // channels.
    EXPECT_EQ(QColor(window->slideView()->currentImage().pixel(10, 10)).blue() > 200 &&
                  QColor(window->slideView()->currentImage().pixel(10, 10)).red() > 200,
              true)
        << "the changed file is read again";
}

} // namespace
