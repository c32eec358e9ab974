// Video facts and poster frames on clips the test makes with ffmpeg, checked against ffprobe
// and against ffmpeg's own frame at the same time.
#include "store/VideoProcessing.h"

#include "TestSupport.h"
#include "platform/MovieFile.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// -y overwrites an existing output, where ffmpeg would otherwise ask. A timeout of 60 seconds, a
// crash or a nonzero exit code all count as failure.
bool runFfmpeg(const QStringList &arguments)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// If ffprobe gives no valid JSON the result is an empty object, and lookups in it yield empty
// texts and zeros rather than errors.
QJsonObject probe(const QString &path)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                        "format=duration:format_tags:stream=width,height,sample_aspect_ratio:"
                        "stream_side_data=rotation",
                        "-of", "json", path});
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Mean absolute difference of two pictures of the same size, per channel, 0..255.
double difference(const QImage &a, const QImage &b)
{
    // Pictures of different size get the largest value, so the upper limits in the tests fail on a
    // wrong size too.
    if (a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) +
                   std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * x.width() * x.height());
}

// The clips are made once for the suite and shared through the static dir and ok. A null dir means
// the tools are missing and skips the tests; ok false means a clip could not be made and fails
// them.
class VideoProcessingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!TestSupport::haveProgram("ffmpeg") || !TestSupport::haveProgram("ffprobe"))
            return;
        dir = new QTemporaryDir;
        // Five seconds at 10 frames a second of a moving test pattern, so frames at different
        // times differ.
        const QStringList source{"-f",   "lavfi", "-i",   "testsrc=size=320x240:rate=10",
                                 "-t",   "5",     "-c:v", "mpeg4",
                                 "-q:v", "3"};
        // The chain stops at the first clip that fails, and its order matters: rotated.mp4 is a
        // copy of plain.mp4. tagged.mov has the full set of tags; partial.mov lacks the time zone
        // and the elevation; setsar=2/1 makes wide.mp4 show its 320 stored columns as 640.
        // use_metadata_tags lets the muxer write keys such as com.apple.quicktime.make.
        ok = runFfmpeg(source +
                       QStringList{
                           "-movflags", "use_metadata_tags", "-metadata",
                           "com.apple.quicktime.creationdate=2009-05-27T12:34:56+0800", "-metadata",
                           "com.apple.quicktime.location.ISO6709=+37.3317-122.0307+025.000/",
                           "-metadata", "com.apple.quicktime.make=Apple", "-metadata",
                           "com.apple.quicktime.model=iPhone 3GS", path("tagged.mov")}) &&
             runFfmpeg(source +
                       QStringList{"-movflags", "use_metadata_tags", "-metadata",
                                   "com.apple.quicktime.location.ISO6709=+48.8583+002.2945/",
                                   "-metadata",
                                   "com.apple.quicktime.creationdate=2009-05-27 12:34:56",
                                   path("partial.mov")}) &&
             runFfmpeg(source + QStringList{"-map_metadata", "-1", path("plain.mp4")}) &&
             // A display matrix is written when the stream is copied, not when encoded.
             runFfmpeg({"-i", path("plain.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                        path("rotated.mp4")}) &&
             runFfmpeg(source + QStringList{"-vf", "setsar=2/1", path("wide.mp4")}) &&
             TestSupport::writeFile(path("broken.mov"), QByteArray(4096, 'x'));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        if (!dir)
            GTEST_SKIP() << "ffmpeg or ffprobe missing";
        ASSERT_TRUE(ok) << "making the clips failed";
    }
    static QString path(const QString &name) { return dir->filePath(name); }
    static QImage ffmpegFrame(const QString &movie, double seconds)
    {
        // The name holds the time but not the movie, so a frame of another movie at the same time
        // overwrites the file. An image returned earlier is already in memory and keeps its
        // pixels.
        const QString out = path(QStringLiteral("peer-%1.png").arg(seconds));
        runFfmpeg({"-ss", QString::number(seconds), "-i", movie, "-frames:v", "1", out});
        return QImage(out);
    }

    static inline QTemporaryDir *dir = nullptr;
    static inline bool ok = false;
};

} // namespace

TEST_F(VideoProcessingTest, FactsMatchFfprobe)
{
    // The stored picture is 320x240 in all four: a quarter turn swaps the sides, and a pixel
    // aspect of 2:1 doubles the width.
    struct Case
    {
        const char *file;
        int width, height; // as displayed
    } cases[] = {
        {"tagged.mov", 320, 240},
        {"rotated.mp4", 240, 320},
        {"wide.mp4", 640, 240},
        {"plain.mp4", 320, 240},
    };
    for (const Case &c : cases) {
        QVariantMap facts;
        ASSERT_TRUE(VPMakePreviewImageAndVideoInfo(path(c.file), QString(), 0, &facts)) << c.file;
        const QJsonObject peer = probe(path(c.file));
        const double peerDuration = peer["format"].toObject()["duration"].toString().toDouble();
        EXPECT_NEAR(facts.value("Duration").toDouble(), peerDuration, 0.05) << c.file;
        // A second check against the length asked of ffmpeg, so that the test does not rest on the
        // peer alone.
        EXPECT_NEAR(facts.value("Duration").toDouble(), 5.0, 0.15) << c.file;
        const QJsonObject stream = peer["streams"].toArray().at(0).toObject();
        const QJsonArray side = stream["side_data_list"].toArray();
        // The sign of the rotation does not matter here, since -90 and 90 both swap the sides.
        const bool turned = !side.isEmpty() && std::abs(side.at(0)["rotation"].toInt()) == 90;
        EXPECT_EQ(turned, c.width < c.height) << c.file << ": ffprobe sees the rotation";
        EXPECT_EQ(facts.value("Width").toInt(), c.width) << c.file;
        EXPECT_EQ(facts.value("Height").toInt(), c.height) << c.file;
    }
}

TEST_F(VideoProcessingTest, MetadataKeys)
{
    QVariantMap facts;
    ASSERT_TRUE(VPMakePreviewImageAndVideoInfo(path("tagged.mov"), QString(), 0, &facts));
    const QJsonObject tags = probe(path("tagged.mov"))["format"].toObject()["tags"].toObject();
    // Shows first that the clip really carries the tags, so that a failure below points at the
    // reader and not at ffmpeg.
    EXPECT_EQ(tags["com.apple.quicktime.make"].toString(), "Apple") << "ffprobe peer";
    // The tag 2009-05-27T12:34:56+0800 is split: local time without the T in one value, the zone
    // in another. The time is not converted.
    EXPECT_EQ(facts.value("CaptureDate").toString(), "2009-05-27 12:34:56");
    EXPECT_EQ(facts.value("TimeZone").toString(), "+0800");
    EXPECT_DOUBLE_EQ(facts.value("Latitude").toDouble(), 37.3317);
    EXPECT_DOUBLE_EQ(facts.value("Longitude").toDouble(), -122.0307);
    EXPECT_DOUBLE_EQ(facts.value("Elevation").toDouble(), 25.0);
    EXPECT_EQ(facts.value("CameraMaker").toString(), "Apple");
    EXPECT_EQ(facts.value("CameraModel").toString(), "iPhone 3GS");

    QVariantMap partial;
    ASSERT_TRUE(VPMakePreviewImageAndVideoInfo(path("partial.mov"), QString(), 0, &partial));
    EXPECT_DOUBLE_EQ(partial.value("Latitude").toDouble(), 48.8583);
    EXPECT_DOUBLE_EQ(partial.value("Longitude").toDouble(), 2.2945);
    // A missing elevation leaves the key out, instead of giving a 0 that would read as sea level.
    EXPECT_FALSE(partial.contains("Elevation"));
    EXPECT_FALSE(partial.contains("CaptureDate")) << "a date without its zone is not taken";
    EXPECT_FALSE(partial.contains("TimeZone"));

    QVariantMap plain;
    ASSERT_TRUE(VPMakePreviewImageAndVideoInfo(path("plain.mp4"), QString(), 0, &plain));
    QStringList keys = plain.keys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"Duration", "Height", "Width"}));
}

TEST_F(VideoProcessingTest, PosterFrames)
{
    const QString movie = path("tagged.mov");
    const QImage atZero = ffmpegFrame(movie, 0);
    const QImage atThree = ffmpegFrame(movie, 3);
    ASSERT_FALSE(atZero.isNull());
    ASSERT_GT(difference(atZero, atThree), 1.0) << "the two peer frames must differ";
    // A time past the end falls back to the first frame: 7.0 in a 5-second clip expects atZero.
    struct Case
    {
        double asked;
        const QImage &expected;
        const QImage &other;
    } cases[] = {{3.0, atThree, atZero}, {7.0, atZero, atThree}, {0.0, atZero, atThree}};
    for (const Case &c : cases) {
        const QString poster = path(QStringLiteral("poster-%1.jpg").arg(c.asked));
        ASSERT_TRUE(VPMakePreviewImageAndVideoInfo(movie, poster, c.asked, nullptr)) << c.asked;
        const QImage got(poster, "JPEG");
        ASSERT_FALSE(got.isNull()) << c.asked;
        // Being nearer to the right frame than to the wrong one settles the time; the limit of 6
        // below leaves room for JPEG loss.
        EXPECT_LT(difference(got, c.expected), difference(got, c.other)) << c.asked;
        EXPECT_LT(difference(got, c.expected), 6.0) << c.asked;
    }
    const QString turned = path("poster-rotated.jpg");
    ASSERT_TRUE(VPMakePreviewImageAndVideoInfo(path("rotated.mp4"), turned, 1, nullptr));
    // The picture itself is turned, as the poster has 240x320 pixels. A size mismatch would make
    // difference return 255 and fail the next check.
    EXPECT_EQ(QImage(turned).size(), QSize(240, 320));
    EXPECT_LT(difference(QImage(turned), ffmpegFrame(path("rotated.mp4"), 1)), 6.0)
        << "turned the way ffmpeg turns it";
}

TEST_F(VideoProcessingTest, UnreadableMovieWritesNothing)
{
    QVariantMap facts;
    const QString poster = path("never.jpg");
    EXPECT_FALSE(VPMakePreviewImageAndVideoInfo(path("broken.mov"), poster, 3, &facts));
    EXPECT_FALSE(VPMakePreviewImageAndVideoInfo(path("missing.mov"), poster, 3, &facts));
    EXPECT_FALSE(VPMakePreviewImageAndVideoInfo(TestSupport::fixture("photos/no_exif.jpg") + "x",
                                                poster, 3, &facts));
    // The same poster path and map served the three failed calls, so this shows that none of them
    // left anything behind.
    EXPECT_FALSE(QFile::exists(poster));
    EXPECT_TRUE(facts.isEmpty());

    // A playlist dressed as a movie may not fetch anything from the network.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString playlist = path("playlist.mov");
    ASSERT_TRUE(TestSupport::writeFile(
        playlist, QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:5,\n"
                                 "http://127.0.0.1:%1/a.ts\n#EXT-X-ENDLIST\n")
                      .arg(server.serverPort())
                      .toUtf8()));
    // The listening socket queues a connection even before it is waited for, so an attempt made
    // during this call would still be seen by the wait below.
    EXPECT_FALSE(VPMakePreviewImageAndVideoInfo(playlist, poster, 3, &facts));
    EXPECT_FALSE(server.waitForNewConnection(200)) << "the movie reader went to the network";
    // A name that looks like a protocol is still a file.
    ASSERT_TRUE(QFile::copy(path("plain.mp4"), path("http:clip.mp4")));
    EXPECT_TRUE(VPMakePreviewImageAndVideoInfo(path("http:clip.mp4"), QString(), 0, &facts));
}

// Text parsing alone, outside the fixture, so it runs without ffmpeg too.
TEST(VideoTagsTest, TimeAndPositionTexts)
{
    // The zone has to be a sign and four digits. A colon in it, a Z or no zone gives an empty
    // list, the same rule MetadataKeys sees with partial.mov.
    struct TimeCase
    {
        const char *text;
        QStringList expected;
    } times[] = {
        {"2009-05-27T12:34:56+0800", {"2009-05-27 12:34:56", "+0800"}},
        {"2011-12-31T23:59:59-0500", {"2011-12-31 23:59:59", "-0500"}},
        {"2009-05-27 12:34:56", {}},
        {"2009-05-27T12:34:56+08:00", {}},
        {"2009-05-27T12:34:56Z", {}},
        {"", {}},
    };
    for (const TimeCase &c : times)
        EXPECT_EQ(GetTimeTags(c.text), c.expected) << c.text;

    // Latitude, longitude and, if present, elevation. A leading plus is dropped, while a minus and
    // leading zeros stay: +025.000 gives 025.000, and a number read from it is 25.
    struct GpsCase
    {
        const char *text;
        QStringList expected;
    } positions[] = {
        {"+37.3317-122.0307/", {"37.3317", "-122.0307"}},
        {"+37.3317-122.0307+025.000/", {"37.3317", "-122.0307", "025.000"}},
        {"-33.8688+151.2093-004.5/", {"-33.8688", "151.2093", "-004.5"}},
        {"/", {}},
        {"", {}},
    };
    for (const GpsCase &c : positions)
        EXPECT_EQ(GetGPSTags(c.text), c.expected) << c.text;
}
