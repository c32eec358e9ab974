/*
 * Checks the movie view, its slider and the real player behind them, from plain arithmetic up to
 * playback with sound. The first tests give the view a fake player, set its position by hand and
 * call the refresh themselves, so the trim rules can be checked to the millisecond without
 * waiting. The slider's geometry and painting are tested without a movie. The later tests load
 * clips made by ffmpeg, compare the player's frames with those ffmpeg extracts, and run one clip
 * against a sound server in a child process. Players count in milliseconds, trim marks in seconds.
 */
#include "AppTestEnvironment.h"
#include "SoundServer.h"
#include "TestImages.h"
#include "TestSupport.h"
#include "platform/ui/MoviePlayer.h"
#include "store/CommonFunctions.h"
#include "views/OVSMovieView.h"
#include "views/PlayerSlider.h"

#include <QApplication>
#include <QAudioDevice>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMediaDevices>
#include <QProcess>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A player whose clock the test sets.
class FakePlayer : public MoviePlayer
{
public:
    explicit FakePlayer(qint64 durationMs) : length(durationMs) {}
    bool load(const QString &) override { return true; }
    void unload() override {}
    bool isLoaded() const override { return true; }
    QString path() const override { return {}; }
    qint64 duration() const override { return length; }
    qint64 position() const override { return now; }
    // The position is taken as it comes, without limiting it to the duration, so tests can read
    // back exactly what the view asked for.
    void setPosition(qint64 ms) override { now = ms; }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    bool isPlaying() const override { return playing; }
    // The end mark is ignored here, so a stop at the trim end can come only from the view's own
    // refresh.
    void setRangeEnd(qint64) override {}
    QImage currentFrame() const override { return frame; }
    QSize displaySize() const override { return frame.size(); }
    // Stands in for the moment a real player reaches the end of its file.
    void endOfMovie() { emit movieEnded(); }

    qint64 length;
    qint64 now = 0;
    bool playing = false;
    QImage frame;
};

class MovieViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        AppTestEnvironment::home();
        QApplication::setStyle(QStyleFactory::create("Fusion"));
    }
    void SetUp() override
    {
        view.resize(640, 400);
        view.setEndHandler([this] { ++ends; });
        view.setMovie(&player);
        // Stopped after setMovie, so that no refresh comes between a test's own steps.
        view.refreshTimer().stop(); // the test is the clock
    }
    // Declared before the view and so destroyed after it: the view holds a pointer to this player.
    FakePlayer player{12500};
    OVSMovieView view;
    int ends = 0;
};

// The slider's range is in milliseconds while its marks are in seconds: 12500 against 12.5. The
// label for the time left shows whole seconds, so the half is dropped.
TEST_F(MovieViewTest, LoadingAMovieSetsTheSliderMarksAndLabels)
{
    EXPECT_EQ(view.slider()->maximum(), 12500);
    EXPECT_EQ(view.slider()->startValue(), 0);
    EXPECT_EQ(view.slider()->endValue(), 12.5);
    EXPECT_EQ(view.labelTimeElapsed()->text(), GetDurationShortString(0));
    EXPECT_EQ(view.labelTimeRest()->text(), GetDurationShortString(12));
}

// Play starts at the current position only if that lies inside the trim, and else at the start
// mark. A refresh then pauses past the end mark, which counts as an end, or more than 0.5 s before
// the start mark, which does not. With marks 4 and 8 the lower limit is 4000 - 500 = 3500 ms: 3400
// pauses, 3500 plays on.
TEST_F(MovieViewTest, PlayTrimAndRefreshRules)
{
    struct Case
    {
        const char *name;
        double start, end; // trim marks, seconds
        qint64 before;     // position before play (ms)
        qint64 during;     // position at the refresh (ms); -1: none
        qint64 expectedAt; // position after play
        bool playingAfter;
        int endsAfter;
    } cases[] = {
        {"at the trim end jumps back to the start", 2, 8, 8000, -1, 2000, true, 0},
        {"past the trim end jumps back", 2, 8, 9000, -1, 2000, true, 0},
        {"before the trim start jumps to it", 2, 8, 500, -1, 2000, true, 0},
        {"inside the trim plays on", 2, 8, 5000, -1, 5000, true, 0},
        {"past the end pauses and ends once", 2, 8, 5000, 8050, 8050, false, 1},
        {"at the end exactly plays on", 2, 8, 5000, 8000, 8000, true, 0},
        {"more than 0.5 s before the start pauses", 4, 8, 5000, 3400, 3400, false, 0},
        {"0.5 s before the start plays on", 4, 8, 5000, 3500, 3500, true, 0},
    };
    for (const Case &c : cases) {
        // View and player are shared by all cases, so the count and the playing state are put back
        // before each one.
        ends = 0;
        view.pause();
        player.now = c.before;
        view.trimLeftRight(c.start, c.end);
        view.play();
        if (c.during >= 0) {
            player.now = c.during;
            view.refreshMovieTime();
            // The second refresh finds the same position past the end and must not call the end
            // handler again.
            view.refreshMovieTime();
        }
        EXPECT_EQ(player.now, c.expectedAt) << c.name;
        EXPECT_EQ(player.playing, c.playingAfter) << c.name;
        EXPECT_EQ(view.isPaused(), !c.playingAfter) << c.name;
        // The view is never shown in this test, so isVisible would be false throughout; isHidden
        // tells how the button itself was set.
        EXPECT_EQ(view.buttonPause()->isHidden(), !c.playingAfter) << c.name;
        EXPECT_EQ(ends, c.endsAfter) << c.name;
    }
}

TEST_F(MovieViewTest, ClicksHeldKnobAndTheMoviesOwnEnd)
{
    view.show();
    view.trimLeftRight(2, 8);
    view.play();
    QTest::mouseClick(view.picture(), Qt::LeftButton);
    EXPECT_TRUE(view.isPaused()) << "a click pauses a playing movie";
    // Past the end mark of 8 s, so the click that starts the movie has to jump back to 2 s.
    player.now = 9000;
    QTest::mouseClick(view.picture(), Qt::LeftButton);
    EXPECT_FALSE(view.isPaused());
    EXPECT_EQ(player.now, 2000) << "and plays a stopped one from the trim start";

    view.pause();
    // The signal is sent while the view is paused, so it must be ignored; sent again after play
    // below, it counts.
    player.endOfMovie();
    EXPECT_EQ(ends, 0) << "the movie's end while paused does not end playback";
    view.play();
    player.endOfMovie();
    // A refresh past the end mark follows the movie's own end at once. The two must count as one
    // end, not two.
    player.now = 12500;
    view.refreshMovieTime();
    EXPECT_EQ(ends, 1) << "its end while playing ends it once";

    player.now = 3000;
    view.refreshMovieTime();
    const int held = view.slider()->value();
    const QPoint knob = view.slider()->rect().center();
    QTest::mousePress(view.slider(), Qt::LeftButton, {}, knob);
    // Read after the press, since pressing on the track may itself move the knob.
    const int pressed = view.slider()->value();
    player.now = 6000;
    view.refreshMovieTime();
    EXPECT_EQ(view.slider()->value(), pressed) << "held knob ignores the timer";
    QTest::mouseRelease(view.slider(), Qt::LeftButton, {}, knob);
    view.refreshMovieTime();
    EXPECT_EQ(view.slider()->value(), 6000);
    // Shows that the slider stood elsewhere before, so that reaching 6000 after the release was a
    // real move.
    EXPECT_NE(held, 6000);
}

// For a knob 11 wide at x 10 the stem stands in the middle column, 10 + 5 = 15. The bars below are
// each two narrower than the last, and their odd widths let them all centre on that column. The
// track loses half a knob, 5 pixels, at either end: 200 - 10 = 190.
TEST(PlayerSliderGeometry, KnobBandAndTrack)
{
    const QList<QRect> knob = SliderGeometry::knobShape(QRect(10, 0, 11, 21));
    ASSERT_EQ(knob.size(), 6);
    EXPECT_EQ(knob[0], QRect(15, 7, 1, 7)) << "stem";
    QList<int> widths;
    for (int i = 1; i < knob.size(); ++i) {
        widths.append(knob[i].width());
        EXPECT_EQ(knob[i].center().x(), knob[0].x()) << "centred on the stem";
    }
    EXPECT_EQ(widths, (QList<int>{11, 9, 7, 5, 3}));
    EXPECT_EQ(SliderGeometry::trackRect(QRect(0, 0, 200, 21), 11), QRect(5, 1, 190, 19));
    struct Case
    {
        const char *name;
        // A negative mark means that it is not set. The track of 190 pixels covers 10 units, 19
        // pixels each, and begins at x 10: mark 2 lies at 48 and mark 8 at 162. With no end mark
        // the band reaches the value, 5, at 105. A maximum of 0 must give no band, as there is
        // nothing to divide by.
        double start, end, value, maximum;
        std::optional<std::pair<double, double>> expected;
    } cases[] = {
        {"marks", 2, 8, 5, 10, std::make_pair(10 + 19.0 * 2, 10 + 19.0 * 8)},
        {"end up to the value", 2, -1, 5, 10, std::make_pair(10 + 19.0 * 2, 10 + 19.0 * 5)},
        {"no marks", -1, -1, 5, 10, std::nullopt},
        {"zero length", 0, 0, 0, 0, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SliderGeometry::band(QRect(10, 0, 190, 20), c.start, c.end, c.value, c.maximum),
                  c.expected)
            << c.name;
}

TEST(PlayerSliderPainting, BandAndKnobShowWithoutNaN)
{
    AppTestEnvironment::home();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // The second round has a length of 0, as before a movie is known; the marks are the same in
    // both.
    for (int maximum : {10000, 0}) {
        PlayerSlider slider;
        slider.resize(300, 24);
        slider.setMaximum(maximum);
        // Marks from 0 to 5 s of 10 s cover the left half of the 300 pixels, so x 60 lies in the
        // band and x 250 beyond it. Row 12 is halfway down the 24.
        slider.setStartValue(0, 5);
        QImage image(slider.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // With DrawChildren alone the widget's background is not painted, so the white fill stays
        // wherever the slider draws nothing.
        slider.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRgb mid = image.pixel(60, 12);
        if (maximum > 0)
            EXPECT_LT(qRed(mid), 255) << "the trim band darkens the first half";
        else
            EXPECT_EQ(qRed(mid), 255) << "a zero length draws no band";
        EXPECT_EQ(qRed(image.pixel(250, 12)), 255) << "no band past the end mark, " << maximum;
    }
}

// Clips made by ffmpeg's test sources.
QString makeClip(const QString &dir, const QString &name, const QStringList &extra)
{
    const QString path = dir + QLatin1Char('/') + name;
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    // The output path goes last, after the options that apply to it.
    args << extra << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // Failure is reported as an empty path, which the callers test for.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return QString();
    return path;
}

using TestImages::psnr;

// Plays the player's clip in a shown view between the marks (seconds); ends counts the calls
// of the view's end handler.
void playTrimmed(OVSMovieView &view, MoviePlayer &player, double start, double end, int &ends)
{
    view.resize(400, 300);
    view.show();
    view.setEndHandler([&ends] { ++ends; });
    view.setMovie(&player);
    // Has to follow setMovie, which puts the marks at the two ends of the whole clip.
    view.trimLeftRight(start, end);
    view.play();
}

// Holds one clip for the whole suite, 4 s long with picture and sound, since making it takes far
// longer than most checks on it.
class RealPlayerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        AppTestEnvironment::home();
        ASSERT_TRUE(dir.isValid());
        // The -g 250 allows more frames between key frames than the clip's 4 * 25 = 100, so a seek
        // to the middle may lie far from the nearest key frame and need many frames decoded first.
        clip = makeClip(dir.path(), QStringLiteral("clip.mp4"),
                        {"-f", "lavfi", "-i", "testsrc=duration=4:size=320x240:rate=25", "-f",
                         "lavfi", "-i", "sine=frequency=440:duration=4", "-c:v", "libx264",
                         "-pix_fmt", "yuv420p", "-g", "250", "-c:a", "aac", "-shortest"});
        ASSERT_FALSE(clip.isEmpty());
    }
    // Static, so the folder lasts as long as the process. The suite derived from this one uses the
    // same folder and makes the clip again at the same path.
    static inline QTemporaryDir dir;
    static inline QString clip;
};

TEST_F(RealPlayerTest, TrimmedPlaybackWithSoundStopsAtTheEndMark)
{
    std::unique_ptr<MoviePlayer> player = MoviePlayer::create();
    ASSERT_TRUE(player->load(clip));
    EXPECT_NEAR(double(player->duration()), 4000, 100);
    OVSMovieView view;
    int ends = 0;
    playTrimmed(view, *player, 1.0, 2.0, ends);
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return ends > 0; }));
    // Read as soon as the end is seen, to measure how far the movie ran past its mark.
    const qint64 stoppedAt = player->position();
    EXPECT_GE(stoppedAt, 2000);
    // At 25 frames a second one frame lasts 40 ms.
    EXPECT_LE(stoppedAt, 2000 + 100 + 40) << "within a refresh and a frame";
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->currentFrame().isNull()) << "frames reached the view";
    EXPECT_EQ(ends, 1);
}

TEST_F(RealPlayerTest, APausedSeekShowsTheFrameThere)
{
    std::unique_ptr<MoviePlayer> player = MoviePlayer::create();
    ASSERT_TRUE(player->load(clip));
    // The movie is never played here: the frame has to be ready when setPosition returns. At 25
    // frames a second 2.5 s is frame 62.5, between two frame starts, so player and ffmpeg must
    // choose alike.
    player->setPosition(2500);
    const QString reference = dir.path() + QStringLiteral("/ref.png");
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {"-v", "error", "-y", "-ss", "2.5", "-i", clip, "-frames:v", "1", reference});
    EXPECT_GE(psnr(player->currentFrame(), QImage(reference)), 35.0);
    const QString text = dir.path() + QStringLiteral("/notes.txt");
    ASSERT_TRUE(TestSupport::writeFile(text, "not a movie"));
    EXPECT_FALSE(player->load(text));
    EXPECT_EQ(player->path(), clip) << "a failed load leaves the movie";
}

// A clip stored on its side (a rotation in its header) shows upright at its display size,
// paused and playing, as ffmpeg shows it.
TEST_F(RealPlayerTest, ARotatedClipShowsUpright)
{
    const QString rotated =
        makeClip(dir.path(), QStringLiteral("rotated.mp4"),
                 {"-f", "lavfi", "-i", "testsrc=duration=3:size=320x240:rate=25", "-c:v", "libx264",
                  "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(rotated.isEmpty());
    // exiftool writes the turn into the movie header, as a phone held upright does.
    ASSERT_EQ(QProcess::execute(QStringLiteral("exiftool"),
                                {"-q", "-overwrite_original", "-Rotation=90", rotated}),
              0);
    std::unique_ptr<MoviePlayer> player = MoviePlayer::create();
    ASSERT_TRUE(player->load(rotated));
    // The turn of 90 degrees swaps the stored 320 x 240.
    EXPECT_EQ(player->displaySize(), QSize(240, 320));
    player->setPosition(1000);
    const QString reference = dir.path() + QStringLiteral("/rotated.png");
    QProcess::execute(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-ss", "1", "-i", rotated,
                                                 "-frames:v", "1", reference});
    ASSERT_EQ(QImage(reference).size(), QSize(240, 320)) << "ffmpeg turns it too";
    EXPECT_GE(psnr(player->currentFrame(), QImage(reference)), 35.0) << "paused";
    player->play();
    // Half a second past the paused position, so the next frame taken comes from running playback
    // and not from the seek.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return player->position() >= 1500; }));
    player->pause();
    const QImage playing = player->currentFrame();
    EXPECT_EQ(playing.size(), QSize(240, 320)) << "playing";
    const QString there = dir.path() + QStringLiteral("/rotated-playing.png");
    // The position in milliseconds becomes seconds with three decimals, for example 1540 to 1.540,
    // so ffmpeg seeks to the very same time.
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {"-v", "error", "-y", "-ss",
                       QString::number(double(player->position()) / 1000.0, 'f', 3), "-i", rotated,
                       "-frames:v", "1", there});
    // The frame shown may be one either side of the position reported.
    EXPECT_GE(psnr(playing, QImage(there)), 20.0) << "playing frames are turned the same way";
}

// Sound goes to a real PulseAudio server with a null sink: the clip with sound plays to its
// trim end and the server carries its stream. The part that plays runs again in a process
// of its own, pointed at that server before the sound devices are first listed.
TEST_F(RealPlayerTest, SoundPlaysThroughAPulseAudioNullSink)
{
    // Without this a child process that reached this test would start a child of its own.
    if (!soundChildCase().isEmpty())
        GTEST_SKIP() << "inside the child process";
    SoundServer server(dir.path());
    ASSERT_FALSE(server.address().isEmpty()) << "the PulseAudio server did not start";
    QString output;
    // The pattern names the suite below, so the child runs that suite alone.
    EXPECT_TRUE(runSoundChild(QStringLiteral("RealPlayerOnAPulseServer.*"), server.address(),
                              QStringLiteral("null sink"), &output))
        << output.toStdString();
}

// The part that runs in the child. In an ordinary run each of its tests skips itself, since no
// child case is set.
class RealPlayerOnAPulseServer : public RealPlayerTest
{
protected:
    void SetUp() override
    {
        if (soundChildCase().isEmpty())
            GTEST_SKIP() << "runs under SoundPlaysThroughAPulseAudioNullSink";
    }
    void TearDown() override
    {
        // TearDown runs after a skip too, so the check is needed again: only the child may end
        // here, while an ordinary run goes on to its other tests.
        if (!soundChildCase().isEmpty())
            endSoundChildBeforeQtTeardown({dir.path(), AppTestEnvironment::home()});
    }
};

TEST_F(RealPlayerOnAPulseServer, TrimmedClipWithSoundPlaysToTheNullSink)
{
    ASSERT_FALSE(QMediaDevices::audioOutputs().isEmpty()) << "the null sink is an output";
    std::unique_ptr<MoviePlayer> player = MoviePlayer::create();
    ASSERT_TRUE(player->load(clip));
    OVSMovieView view;
    int ends = 0;
    playTrimmed(view, *player, 1.0, 2.5, ends);
    // PulseAudio's clients read this variable to find their server, so the streams are looked up
    // on the server the player uses.
    const QString address = qEnvironmentVariable("PULSE_SERVER");
    // The wait ends when a stream appears or the clip is over, whichever comes first. The test of
    // ends, made after the wait, tells the two apart: if the clip ended before a stream was seen,
    // ends is 1 and the check fails.
    EXPECT_TRUE(AppTestEnvironment::pumpUntil(
                    [&] { return !SoundServer::streams(address).isEmpty() || ends > 0; }) &&
                ends == 0)
        << "the clip's sound reached the server while it played";
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return ends > 0; }));
    EXPECT_GE(player->position(), 2500);
    EXPECT_LE(player->position(), 2500 + 100 + 40) << "within a refresh and a frame";
}

} // namespace
