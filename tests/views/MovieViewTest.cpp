#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "platform/ui/MoviePlayer.h"
#include "store/CommonFunctions.h"
#include "views/OVSMovieView.h"
#include "views/PlayerSlider.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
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
    void setPosition(qint64 ms) override { now = ms; }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    bool isPlaying() const override { return playing; }
    void setRangeEnd(qint64) override {}
    QImage currentFrame() const override { return frame; }
    QSize displaySize() const override { return frame.size(); }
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
        view.refreshTimer().stop(); // the test is the clock
    }
    FakePlayer player{12500};
    OVSMovieView view;
    int ends = 0;
};

TEST_F(MovieViewTest, LoadingAMovieSetsTheSliderMarksAndLabels)
{
    EXPECT_EQ(view.slider()->maximum(), 12500);
    EXPECT_EQ(view.slider()->startValue(), 0);
    EXPECT_EQ(view.slider()->endValue(), 12.5);
    EXPECT_EQ(view.labelTimeElapsed()->text(), GetDurationShortString(0));
    EXPECT_EQ(view.labelTimeRest()->text(), GetDurationShortString(12));
}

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
        ends = 0;
        view.pause();
        player.now = c.before;
        view.trimLeftRight(c.start, c.end);
        view.play();
        if (c.during >= 0) {
            player.now = c.during;
            view.refreshMovieTime();
            view.refreshMovieTime();
        }
        EXPECT_EQ(player.now, c.expectedAt) << c.name;
        EXPECT_EQ(player.playing, c.playingAfter) << c.name;
        EXPECT_EQ(view.isPaused(), !c.playingAfter) << c.name;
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
    player.now = 9000;
    QTest::mouseClick(view.picture(), Qt::LeftButton);
    EXPECT_FALSE(view.isPaused());
    EXPECT_EQ(player.now, 2000) << "and plays a stopped one from the trim start";

    view.pause();
    player.endOfMovie();
    EXPECT_EQ(ends, 0) << "the movie's end while paused does not end playback";
    view.play();
    player.endOfMovie();
    player.now = 12500;
    view.refreshMovieTime();
    EXPECT_EQ(ends, 1) << "its end while playing ends it once";

    player.now = 3000;
    view.refreshMovieTime();
    const int held = view.slider()->value();
    const QPoint knob = view.slider()->rect().center();
    QTest::mousePress(view.slider(), Qt::LeftButton, {}, knob);
    const int pressed = view.slider()->value();
    player.now = 6000;
    view.refreshMovieTime();
    EXPECT_EQ(view.slider()->value(), pressed) << "held knob ignores the timer";
    QTest::mouseRelease(view.slider(), Qt::LeftButton, {}, knob);
    view.refreshMovieTime();
    EXPECT_EQ(view.slider()->value(), 6000);
    EXPECT_NE(held, 6000);
}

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
    for (int maximum : {10000, 0}) {
        PlayerSlider slider;
        slider.resize(300, 24);
        slider.setMaximum(maximum);
        slider.setStartValue(0, 5);
        QImage image(slider.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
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
    args << extra << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return QString();
    return path;
}

double psnr(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += d * d;
        }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class RealPlayerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        AppTestEnvironment::home();
        ASSERT_TRUE(dir.isValid());
        clip = makeClip(dir.path(), QStringLiteral("clip.mp4"),
                        {"-f", "lavfi", "-i", "testsrc=duration=4:size=320x240:rate=25", "-f",
                         "lavfi", "-i", "sine=frequency=440:duration=4", "-c:v", "libx264",
                         "-pix_fmt", "yuv420p", "-g", "250", "-c:a", "aac", "-shortest"});
        ASSERT_FALSE(clip.isEmpty());
    }
    static inline QTemporaryDir dir;
    static inline QString clip;
};

TEST_F(RealPlayerTest, TrimmedPlaybackWithSoundStopsAtTheEndMark)
{
    std::unique_ptr<MoviePlayer> player = MoviePlayer::create();
    ASSERT_TRUE(player->load(clip));
    EXPECT_NEAR(double(player->duration()), 4000, 100);
    OVSMovieView view;
    view.resize(400, 300);
    view.show();
    int ends = 0;
    view.setEndHandler([&] { ++ends; });
    view.setMovie(player.get());
    view.trimLeftRight(1.0, 2.0);
    view.play();
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return ends > 0; }));
    const qint64 stoppedAt = player->position();
    EXPECT_GE(stoppedAt, 2000);
    EXPECT_LE(stoppedAt, 2000 + 100 + 40) << "within a refresh and a frame";
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->currentFrame().isNull()) << "frames reached the view";
    EXPECT_EQ(ends, 1);
}

TEST_F(RealPlayerTest, APausedSeekShowsTheFrameThere)
{
    std::unique_ptr<MoviePlayer> player = MoviePlayer::create();
    ASSERT_TRUE(player->load(clip));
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

} // namespace
