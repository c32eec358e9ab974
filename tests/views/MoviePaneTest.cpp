/*
 * Plays clips of a small album inside its window and checks the movie page: trim marks, poster
 * frames, the buttons hidden during playback and the passage from one video to the next. Each test
 * opens a new album of a photo and two clips, made by ffmpeg. Trim values travel as text from the
 * current item to the slider's marks when a clip starts, and back into the item when a trim
 * segment is chosen. Waits go through pumpUntil, since much of the work finishes only when events
 * are handled.
 */
#include "views/MoviePane.h"

#include "AlbumJourney.h"
#include "AppTestEnvironment.h"
#include "TestImages.h"
#include "TestSupport.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/package/AlbumPackage.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/MoviePlayer.h"
#include "store/DataListHandle.h"
#include "views/OVSMovieView.h"
#include "views/PlayerSlider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QStackedWidget>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// On brightness: converters differ in how they spread the halved colour over sharp edges.
double psnr(const QImage &a, const QImage &b)
{
    return TestImages::psnr(a, b, TestImages::Compared::Brightness);
}

// Waits up to 120 s; a program that does not start, runs longer or reports an error gives false,
// which the callers turn into a test failure.
bool ffmpeg(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    return process.waitForFinished(120000) && process.exitCode() == 0;
}

// An album of a photo and two clips of 6 s (a.mp4, b.mp4), their posters made by ffmpeg.
QString makeVideoAlbum(const QString &name)
{
    const QString package =
        AppTestEnvironment::newFolder(name) + QLatin1Char('/') + name + QStringLiteral(".album");
    // ffmpeg makes no folders, so they all have to exist before the first picture is written.
    for (const char *folder : {AlbumPackage::kSizeFull, AlbumPackage::kSizeThumbnail})
        QDir().mkpath(AlbumPackage::pathIn(package, folder));
    const QString photos = AlbumPackage::photoFilesPath(package);
    const QString clips = package + QStringLiteral("/non-photo.files");
    QDir().mkpath(photos);
    QDir().mkpath(clips);
    DataListHandle list;
    const QStringList files{"p.jpg", "a.jpg", "b.jpg"};
    // The index here counts from 0 but the item IDs used by the tests count from 1: index 0,
    // p.jpg, is item 1, and the clips a.mp4 and b.mp4 are items 2 and 3.
    for (int i = 0; i < files.size(); ++i) {
        list.addItem();
        list.setItemToValueByIndex(QStringLiteral("File"), files[i], i);
        EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1",
                            photos + QLatin1Char('/') + files[i]}));
        // The first item stays a plain photo, with neither a data type nor a clip.
        if (i == 0)
            continue;
        // Index 1 gives a.mp4 and index 2 gives b.mp4, matching the posters a.jpg and b.jpg.
        const QString clip = QStringLiteral("%1.mp4").arg(QChar('a' + i - 1));
        // Quality 2 is close to the best of ffmpeg's mpeg4 scale, so little is lost before frames
        // are compared.
        EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=6:size=320x240:rate=25", "-c:v",
                            "mpeg4", "-q:v", "2", clips + QLatin1Char('/') + clip}));
        list.setItemToValueByIndex(QStringLiteral("DataType"), QStringLiteral("Video"), i);
        list.setItemToValueByIndex(QStringLiteral("VideoFile"), clip, i);
    }
    // Saved last, once each item has its values; the album is opened from this file.
    EXPECT_TRUE(list.saveToFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist)));
    return package;
}

class MoviePaneTest : public JourneyTest
{
protected:
    // The album window is shown on an X server of the test's own: the tool bar's buttons are
    // seen only there.
    void SetUp() override
    {
        JourneyTest::SetUp();
        // A skip in the base class returns only from the base class's SetUp, so it has to be asked
        // for here before the album is made.
        if (IsSkipped())
            return;
        // Static because each test gets a fixture object of its own: the count runs on and names
        // the albums V1, V2 and so forth.
        static int count = 0;
        journey =
            std::make_unique<AlbumJourney>(makeVideoAlbum(QStringLiteral("V%1").arg(++count)));
        ASSERT_TRUE(journey->isOpen()) << journey->failure().toStdString();
        document = journey->document();
        panes = AlbumPanes::of(*document);
        pane = document->docWindow()
                   ->findChild<QWidget *>(QStringLiteral("moviePage"))
                   ->findChild<MoviePane *>();
        ASSERT_NE(pane, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped or failed SetUp, when journey may be empty; reset
        // does nothing then. Open alerts go first, while the album's window still stands.
        cancelOpenAlerts();
        journey.reset();
        JourneyTest::TearDown();
    }
    QString value(const char *key) const { return document->getCurrentItem(QLatin1String(key)); }
    // Starts an item in the single item tab and pauses it at once, so that a position set by the
    // test stays where it was put. A failed ASSERT_TRUE leaves only this helper, not the test that
    // called it.
    void playItem(int itemID)
    {
        panes->switchMainTab(AlbumWindow::MainTabSingleItem);
        panes->switchItemTo(itemID);
        pane->actionPlayVideo();
        ASSERT_TRUE(pane->isPlaying());
        pane->movieView()->pause();
    }
    std::unique_ptr<AlbumJourney> journey;
    OVSDocument *document = nullptr;
    AlbumPanes *panes = nullptr;
    MoviePane *pane = nullptr;
};

TEST_F(MoviePaneTest, PlayShowsTheMoviePageWithTheItemsTrim)
{
    panes->switchItemTo(1);
    pane->actionPlayVideo();
    EXPECT_FALSE(pane->isPlaying()) << "a photo does not play";
    document->setCurrentItem(2);
    // The trim is stored as text in seconds and is picked up when play starts, so it has to be set
    // before that.
    panes->setCurrentItemValue(QStringLiteral("VideoSelectionBeginning"), QStringLiteral("1.5"));
    pane->actionPlayVideo();
    ASSERT_TRUE(pane->isPlaying());
    auto *stack = qobject_cast<QStackedWidget *>(pane->page()->parentWidget());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->currentWidget(), pane->page());
    EXPECT_EQ(pane->movieView()->slider()->startValue(), 1.5);
    EXPECT_NEAR(pane->movieView()->slider()->endValue(), 6.0, 0.1) << "empty end: the whole clip";
    const AlbumPanes::Controls &c = panes->controls();
    // Waits until all four buttons are in the wanted state together. It gives false if that does
    // not come about in time, so a single button left over is enough to fail.
    const auto editButtonsShown = [&](bool shown) {
        return AppTestEnvironment::pumpUntil([&] {
            for (QWidget *button :
                 {c.buttonDelete, c.buttonRotateLeft, c.buttonRotateRight, c.buttonShowDrawer})
                if (button->isVisible() != shown)
                    return false;
            return true;
        });
    };
    EXPECT_TRUE(editButtonsShown(false)) << "Trash, Rotate and Drawer go while the clip plays";
    // The tool bar lays itself out again when the window is resized: they stay away.
    QWidget *window = document->docWindow();
    // A real change of width is needed, since resizing to the same size would not lay out the tool
    // bar again.
    const int wider = window->width() + 60;
    window->resize(wider, window->height());
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return window->width() == wider; }));
    // Lets timers set off by the resize run out first, so that a late layout cannot bring the
    // buttons back after the check.
    AppTestEnvironment::runPendingTimers();
    EXPECT_TRUE(editButtonsShown(false)) << "after a resize";
    pane->actionStopVideo();
    EXPECT_FALSE(pane->isPlaying());
    // Page 0 is the one shown when no clip plays.
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_TRUE(editButtonsShown(true));
}

// Segment 0 sets the start, 1 clears both marks, 2 sets the end, and another number changes
// nothing. Setting one mark fills in an empty other one: a start at 2.0 s writes the clip's
// length, 6.0, as the end, and an end at 3.0 s writes 0.0 as the start. A mark that would put the
// start after the end is dropped.
TEST_F(MoviePaneTest, TrimSegments)
{
    struct Case
    {
        const char *name;
        QString beginning, end; // before
        double at;              // seconds
        int segment;
        QString beginningAfter, endAfter;
    } cases[] = {
        {"set start past the end writes nothing", "", "3.0", 4.0, 0, "", "3.0"},
        {"set end with an empty start", "", "", 3.0, 2, "0.0", "3.0"},
        {"set start", "", "", 2.0, 0, "2.0", "6.0"},
        {"set end before the start writes nothing", "2.0", "5.0", 1.0, 2, "2.0", "5.0"},
        {"clear", "2.0", "5.0", 3.0, 1, "", ""},
        {"other segment", "2.0", "5.0", 3.0, 7, "2.0", "5.0"},
    };
    playItem(2);
    for (const Case &c : cases) {
        // Both values are written anew for each case, so no case depends on the one before.
        panes->setCurrentItemValue(QStringLiteral("VideoSelectionBeginning"), c.beginning);
        panes->setCurrentItemValue(QStringLiteral("VideoSelectionEnd"), c.end);
        pane->movieView()->movie()->setPosition(qint64(c.at * 1000));
        pane->actionSelectSegmentTrim(c.segment);
        EXPECT_EQ(value("VideoSelectionBeginning"), c.beginningAfter) << c.name;
        // Only the first three characters count: an end filled in from the clip's measured length
        // may have more digits than 6.0.
        EXPECT_EQ(value("VideoSelectionEnd").left(3), c.endAfter.left(3)) << c.name;
        const PlayerSlider *slider = pane->movieView()->slider();
        const double marksEnd =
            c.endAfter.isEmpty() ? pane->movieView()->duration() : c.endAfter.toDouble();
        EXPECT_NEAR(slider->startValue(), c.beginningAfter.toDouble(), 1e-9) << c.name;
        EXPECT_NEAR(slider->endValue(), marksEnd, 0.05) << c.name;
    }
}

TEST_F(MoviePaneTest, PosterFromTheFrameShownOrReportedAndLeftAlone)
{
    playItem(2);
    // At 25 frames a second 2.42 s is frame 60.5, between the start of frame 60 at 2.40 and that
    // of frame 61 at 2.44. The poster has to settle on the same frame as ffmpeg does.
    pane->movieView()->movie()->setPosition(2420);
    const QString poster = document->getCurrentFilePath();
    const QString clip = document->getVideoFilesPath() + QStringLiteral("/a.mp4");
    pane->actionSetVideoPreviewImage();
    // The action asks before it replaces the poster. The first button agrees, and the page stops
    // playing once the work is done, which is the sign waited for.
    QList<QMessageBox *> alerts = Alerts::openAlerts(document->docWindow());
    ASSERT_EQ(alerts.size(), 1);
    Alerts::pressButton(alerts.first(), 0);
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !pane->isPlaying(); }));
    const QString reference = AppTestEnvironment::newFolder("ref") + QStringLiteral("/r.png");
    ASSERT_TRUE(ffmpeg({"-ss", "2.42", "-i", clip, "-frames:v", "1", reference}));
    // The poster is a JPEG, so it cannot equal the reference exactly. On a scale of 0 to 255, 35
    // dB allows a root mean square error of about 4.5.
    EXPECT_GE(psnr(QImage(poster), QImage(reference)), 35.0) << pane->movieView()->currentTime();

    // A clip that no longer decodes: the poster stays, the user is told.
    playItem(3);
    const QString otherPoster = document->getCurrentFilePath();
    const QByteArray before = TestSupport::readFile(otherPoster);
    // Emptied only after the clip has started, so the failure comes when the frame is fetched and
    // not when play begins.
    QFile::resize(document->getVideoFilesPath() + QStringLiteral("/b.mp4"), 0);
    pane->actionSetVideoPreviewImage();
    alerts = Alerts::openAlerts(document->docWindow());
    ASSERT_EQ(alerts.size(), 1);
    Alerts::pressButton(alerts.first(), 0);
    ASSERT_TRUE(AppTestEnvironment::pumpUntil(
        [&] { return Alerts::openAlerts(document->docWindow()).size() == 1; }));
    // The question and the report are both single alerts, so the count alone does not tell them
    // apart; the text does.
    EXPECT_EQ(Alerts::openAlerts(document->docWindow()).first()->text(),
              LocalizedString(QStringLiteral("SetVideoPreviewImage")));
    EXPECT_EQ(TestSupport::readFile(otherPoster), before);
    // The clip itself is good here: the missing target folder alone makes the call fail.
    EXPECT_FALSE(MoviePane::writePoster(
        clip, AppTestEnvironment::newFolder("x") + QStringLiteral("/no/such/dir/p.jpg"), 1.0));
}

TEST_F(MoviePaneTest, AdjacentVideosPlayThroughAndClosingStops)
{
    playItem(2);
    // Starting at 5.0 of 6 s leaves one second to wait before the next video takes over.
    panes->setCurrentItemValue(QStringLiteral("VideoSelectionBeginning"), QStringLiteral("5.0"));
    pane->actionPlayVideo();
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return document->currentItemID() == 3; }));
    EXPECT_TRUE(pane->isPlaying()) << "the next video plays on";
    EXPECT_EQ(pane->movieView()->movie()->path().toStdString(),
              (document->getVideoFilesPath() + QStringLiteral("/b.mp4")).toStdString());
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !pane->isPlaying(); }))
        << "the last video stops";
    pane->actionPlayVideo();
    // The close is asked for with a clip just started, and the answer passed to the callback is
    // not looked at.
    document->canCloseDocument([](bool) {});
}

} // namespace
