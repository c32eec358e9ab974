// The slide-show builder, end to end through the ovswf program: every movie is read back
// by an independent SWF parser (yaswfp) and by FFmpeg's SWF demuxer.
#include "export/swf/OVSWFBuilder.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Result of one child process. The exit code starts at -1 and keeps that value when the program
// could not start, ran too long or crashed, so a test that expects 0, 1, 2 or 3 fails in each of
// those cases.
struct ProgramRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end and collects both output streams separately, since the tests parse
// standard output and search standard error for messages. The call blocks, and there is no shell
// in between, so arguments need no quoting.
ProgramRun runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    ProgramRun run;
    // The wait also returns false when the program could not be started. The caller then gets -1
    // with empty output, not a hanging test.
    if (!process.waitForFinished(120000))
        return run;
    // After a crash exitCode() means nothing, so a crash is mapped to -1 and cannot pass for a
    // normal end.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Writes a JPEG of one colour and returns its path. A second call with the same name overwrites
// the first file, which the loops below rely on when they reuse names.
QString makeJpeg(const QString &dir, const QString &name, int width, int height, QRgb color,
                 bool progressive = false)
{
    // RGB32 ignores the alpha byte, so colours given without one, such as 0xff0000, still come out
    // opaque.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    const QString path = QDir(dir).filePath(name);
    QImageWriter writer(path, "jpeg");
    writer.setQuality(85);
    // A progressive file is the kind the builder is expected to leave out, so the flag must be off
    // for ordinary slides.
    writer.setProgressiveScanWrite(progressive);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns one. The same holds for the other helpers here that return something.
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return path;
}

// A sine tone made by the ffmpeg program with LAME; empty when that fails.
QString makeMp3(const QString &dir, int rate, int seconds)
{
    // Rate and length are part of the name, so files made for different rates in one folder do not
    // replace each other.
    const QString path =
        QDir(dir).filePath(QStringLiteral("sound-%1-%2.mp3").arg(rate).arg(seconds));
    // The tone is written as stereo whatever the source filter yields, because of "-ac 2". "-y"
    // keeps ffmpeg from asking before it overwrites a file.
    const ProgramRun run =
        runProgram(QStringLiteral("ffmpeg"),
                   {"-v", "error", "-y", "-f", "lavfi", "-i",
                    QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-ar",
                    QString::number(rate), "-ac", "2", "-c:a", "libmp3lame", path});
    return run.exitCode == 0 ? path : QString();
}

// HTML escaping replaces <, >, & and the double quote by &lt;, &gt;, &amp; and &quot;, and XML
// predefines all four, so the result is valid inside a <string> element.
QString xmlEscape(const QString &text)
{
    return text.toHtmlEscaped();
}

// The settings file as the exporter writes it, spelled out by hand so that the test does
// not lean on our own property-list writer.
QString writeFlashPlist(const QString &dir, const QStringList &photos, int width, int height,
                        int interval, int duration, const QString &output,
                        const QString &lastPhoto = {}, const QString &music = {})
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                 "<plist version=\"1.0\"><dict><key>photoFilesArray</key><array>");
    // The order of the array is the order of the slides, and a path is written whether or not its
    // file exists. That is how a test asks for an absent slide.
    for (const QString &photo : photos)
        xml += QStringLiteral("<string>%1</string>").arg(xmlEscape(photo));
    // The arg() calls apply to this last literal only, not to the text gathered so far, so a
    // percent sign in a photo path is not taken for a place marker. The frame rate is fixed at 20,
    // the value expectWellFormed() checks, while interval and duration are counted in frames.
    xml += QStringLiteral("</array><key>lastPhotoFile</key><string>%1</string>"
                          "<key>musicFile</key><string>%2</string>"
                          "<key>width</key><integer>%3</integer>"
                          "<key>height</key><integer>%4</integer>"
                          "<key>frameRate</key><integer>20</integer>"
                          "<key>interval</key><integer>%5</integer>"
                          "<key>duration</key><integer>%6</integer>"
                          "<key>outputFile</key><string>%7</string></dict></plist>\n")
               .arg(xmlEscape(lastPhoto), xmlEscape(music))
               .arg(width)
               .arg(height)
               .arg(interval)
               .arg(duration)
               .arg(xmlEscape(output));
    // One fixed name per folder: each call replaces the settings of the run before, so a run must
    // have ended before the next settings are written.
    const QString path = QDir(dir).filePath(QStringLiteral("flash.plist"));
    EXPECT_TRUE(TestSupport::writeFile(path, xml.toUtf8()));
    return path;
}

// Has the Python script summarise a movie as JSON. If the script fails or prints something else,
// the object is empty, its fields read as 0 or "", and the checks that follow fail too.
QJsonObject readBack(const QString &movie)
{
    // The macro has to expand to a plain string literal, because QStringLiteral works on literals
    // and not on variables.
    const QString script = QStringLiteral(SWF_SUMMARY_SCRIPT);
    const ProgramRun run = runProgram(QStringLiteral("/usr/bin/python3"), {script, movie});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out).object();
}

// The file is well formed and its header tells the truth about it.
void expectWellFormed(const QJsonObject &swf, int frames, int width, int height)
{
    // "FWS" marks an uncompressed movie. A compressed one starts with other letters.
    EXPECT_EQ(swf["signature"].toString(), QStringLiteral("FWS"));
    EXPECT_EQ(swf["version"].toInt(), 6);
    // The length stated in the header must equal the size on disk, so the builder has to know the
    // final size when the header is complete.
    EXPECT_EQ(swf["fileLength"].toInt(), swf["fileSize"].toInt());
    // Two independent counts: the number the header claims and the number of ShowFrame tags found.
    // A frame added in one place but not the other shows up here.
    EXPECT_EQ(swf["frameCount"].toInt(), frames);
    EXPECT_EQ(swf["showFrames"].toInt(), frames);
    // The header holds the rate as 8.8 fixed point, so 20 frames a second read back as 20 × 256 =
    // 5120.
    EXPECT_EQ(swf["frameRate"].toInt(), 20 * 256);
    // SWF measures in twips, twenty to a pixel: a stage of 64 × 48 pixels reads back as 1280 ×
    // 960.
    EXPECT_EQ(swf["stage"].toArray(), (QJsonArray{width * 20, height * 20}));
    EXPECT_TRUE(swf["problems"].toArray().isEmpty())
        << QJsonDocument(swf["problems"].toArray()).toJson().toStdString();
}

// Alpha of each item per frame, following the place/move events.
QList<QHash<int, int>> alphaTimeline(const QJsonObject &swf)
{
    // Entry i is the state after frame i, keyed by depth. A place event carries its alpha in field
    // 5, a move event in field 2, and any other kind takes the depth off the stage. With an
    // interval of 10, a place at 26 followed by a move to 51 gives {1: 26} and then {1: 51}.
    QList<QHash<int, int>> timeline;
    QHash<int, int> current;
    for (const QJsonValue &frame : swf["frames"].toArray()) {
        for (const QJsonValue &eventValue : frame.toArray()) {
            const QJsonArray event = eventValue.toArray();
            const QString kind = event[0].toString();
            const int depth = event[1].toInt();
            if (kind == QLatin1String("place"))
                current[depth] = event[5].toInt();
            else if (kind == QLatin1String("move"))
                current[depth] = event[2].toInt();
            else
                current.remove(depth);
        }
        // Appended once per frame even if nothing happened in it, so the list is as long as the
        // movie and a still slide repeats its last alpha.
        timeline.append(current);
    }
    return timeline;
}

// Gives the 0-based index of the first frame with such an event, or -1 if there is none. Depths
// count the slides that went in, starting at 1.
int frameOfEvent(const QJsonObject &swf, const QString &kind, int depth)
{
    const QJsonArray frames = swf["frames"].toArray();
    for (int i = 0; i < frames.size(); ++i)
        for (const QJsonValue &event : frames[i].toArray())
            if (event.toArray()[0].toString() == kind && event.toArray()[1].toInt() == depth)
                return i;
    return -1;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own empty folder,
// which is deleted together with its contents at the end.
class OVSWFBuilderTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString ovswf = TestSupport::program(QStringLiteral("ovswf"));
    // The path is the same for all runs in a test. Tests that run the program repeatedly therefore
    // delete the movie first.
    QString movie() const { return dir.filePath(QStringLiteral("flash.swf")); }
};

// One row of the timeline table. Without a closing slide the frame count is shown × (interval +
// duration) + interval, where the last term is the fade to black. Three slides with 10 and 50 give
// 3 × 60 + 10 = 190.
struct TimelineCase
{
    const char *name;
    int slides;
    int missingAt; // 0-based slide that does not exist, or -1
    int interval;
    int duration;
    bool closingSlide;
    int frames;
    // 0 when everything went in, 3 when the movie was written but something was left out of it.
    int exitCode;
};

TEST_F(OVSWFBuilderTest, TimelinesReadBackByAnIndependentParser)
{
    // By the formula, an interval of zero gives 3 × 50 = 150, the absent slide leaves 2 × 60 + 10
    // = 130, and the twelve-frame fade gives 2 × 17 + 12 = 46. The closing slide adds 90 frames to
    // the 70 of a single slide.
    const TimelineCase cases[] = {
        {"one slide", 1, -1, 10, 50, false, 70, 0},
        {"three slides", 3, -1, 10, 50, false, 190, 0},
        {"interval zero", 3, -1, 0, 50, false, 150, 0},
        {"closing slide", 1, -1, 10, 50, true, 160, 0},
        {"missing slide is left out", 3, 1, 10, 50, false, 130, 3},
        {"fade of twelve frames", 2, -1, 12, 5, false, 46, 0},
    };
    for (const TimelineCase &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList photos;
        // Widths of 40, 48 and 56 pixels and different colours keep the slides distinct. The
        // absent one gets a path at which no file is ever written.
        for (int i = 0; i < c.slides; ++i)
            photos << (i == c.missingAt ? dir.filePath(QStringLiteral("absent.jpg"))
                                        : makeJpeg(dir.path(), QStringLiteral("s%1.jpg").arg(i),
                                                   40 + 8 * i, 30, qRgb(200, 40 * i, 30)));
        const QString last =
            c.closingSlide ? makeJpeg(dir.path(), QStringLiteral("last.jpg"), 20, 20, 0xff00ff)
                           : QString();
        // Without this, a run that wrote nothing could pass on the movie of the case before.
        QFile::remove(movie());
        const QString plist =
            writeFlashPlist(dir.path(), photos, 64, 48, c.interval, c.duration, movie(), last);
        const ProgramRun run = runProgram(ovswf, {plist});
        ASSERT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        const QJsonObject swf = readBack(movie());
        expectWellFormed(swf, c.frames, 64, 48);

        const QList<QHash<int, int>> alphas = alphaTimeline(swf);
        // Must hold before the indexing below, which would otherwise run past the end of a
        // timeline that is too short.
        ASSERT_EQ(alphas.size(), c.frames);
        // The first slide fades in from black and ends fully opaque, never at 255/256.
        if (c.interval > 0) {
            for (int i = 0; i < c.interval; ++i) {
                // Frame i shows (i + 1) / interval of full opacity: with an interval of 10, frame
                // 0 expects 26 (25.6 rounded) and frame 9 expects 256. A difference of one is
                // allowed, so the builder may round another way.
                const int expected = int(std::lround(256.0 * (i + 1) / c.interval));
                EXPECT_NEAR(alphas[i].value(1), expected, 1) << "fade-in frame " << i;
            }
            // The end of the fade gets no tolerance, as one step short of 256 would leave the
            // slide slightly transparent for as long as it stays.
            EXPECT_EQ(alphas[c.interval - 1].value(1), 256);
            // Reads whatever is left on the stage in the last frame. The default of -1 makes an
            // empty stage fail, so the last picture must still be placed, with alpha 0.
            EXPECT_EQ(alphas.last().values().value(0, -1), 0) << "the movie ends in black";
        }
        // A previous slide leaves the stage as soon as its fade has ended.
        const int shown = c.slides - (c.missingAt >= 0 ? 1 : 0);
        // The closing slide is not counted in shown, so that case skips this block. With the
        // absent slide, depth 2 belongs to the third file, because left-out slides take no depth.
        if (shown > 1) {
            const int secondPlaced = frameOfEvent(swf, QStringLiteral("place"), 2);
            const int firstRemoved = frameOfEvent(swf, QStringLiteral("remove"), 1);
            // With 10 and 50 the second slide is placed at frame 60 and the first removed at frame
            // 70. With an interval of zero both happen in frame 50, a hard cut.
            EXPECT_EQ(secondPlaced, c.interval + c.duration);
            EXPECT_EQ(firstRemoved, secondPlaced + c.interval);
            if (c.interval > 0) {
                // One frame before its removal the old slide must already be invisible, so that
                // taking it away causes no jump. Without a fade there is nothing to check.
                EXPECT_EQ(alphas[firstRemoved - 1].value(1), 0);
            }
        }
    }
}

// One picture is wider than the stage and one is smaller in both directions, so the offsets cover
// negative and positive values.
TEST_F(OVSWFBuilderTest, PicturesAreCentredAndLargerOnesCroppedByTheStage)
{
    const QStringList photos = {makeJpeg(dir.path(), QStringLiteral("wide.jpg"), 100, 20, 0xff0000),
                                makeJpeg(dir.path(), QStringLiteral("small.jpg"), 10, 8, 0x00ff00)};
    const ProgramRun run =
        runProgram(ovswf, {writeFlashPlist(dir.path(), photos, 64, 48, 2, 2, movie())});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject swf = readBack(movie());
    // Two slides of 2 + 2 frames and a closing fade of 2 make 10 frames.
    expectWellFormed(swf, 10, 64, 48);
    // Place events are gathered in frame order, so entry 0 belongs to the wide picture and entry 1
    // to the small one.
    QList<QJsonArray> places;
    for (const QJsonValue &frame : swf["frames"].toArray())
        for (const QJsonValue &event : frame.toArray())
            if (event.toArray()[0].toString() == QLatin1String("place"))
                places << event.toArray();
    ASSERT_EQ(places.size(), 2);
    // Half the difference in pixels times twenty twips is the difference times ten. For the wide
    // picture that is (64 - 100) × 10 = -360, so 18 pixels hang over on either side.
    EXPECT_EQ(places[0][3].toInt(), (64 - 100) * 10);
    EXPECT_EQ(places[0][4].toInt(), (48 - 20) * 10);
    // The small picture has room left: 54 × 10 = 540 twips, or 27 pixels from the left edge.
    EXPECT_EQ(places[1][3].toInt(), (64 - 10) * 10);
    EXPECT_EQ(places[1][4].toInt(), (48 - 8) * 10);
    // Each shape is the picture's size, filled with its bitmap one pixel per pixel.
    const QJsonObject shapes = swf["shapes"].toObject();
    // Field 2 of the place event is the id of the shape. 100 × 20 pixels are 2000 × 400 twips, so
    // the shape keeps the full picture size although the stage cuts it off.
    EXPECT_EQ(shapes[QString::number(places[0][2].toInt())].toObject()["bounds"].toArray(),
              (QJsonArray{2000, 400}));
    EXPECT_EQ(shapes[QString::number(places[0][2].toInt())].toObject()["fill"].toInt(), 0x40);
}

// One of three files is usable. A rejected picture must not stop the movie, but the exit code and
// standard error must report it.
TEST_F(OVSWFBuilderTest, OnlyPicturesAFlashPlayerDecodesGoIn)
{
    QString unreadable = dir.filePath(QStringLiteral("text.jpg"));
    // The name ends in .jpg while the content is text, so the decision has to come from the bytes.
    TestSupport::writeFile(unreadable, "not a picture");
    const QStringList photos = {
        makeJpeg(dir.path(), QStringLiteral("baseline.jpg"), 16, 16, 0x123456),
        makeJpeg(dir.path(), QStringLiteral("progressive.jpg"), 16, 16, 0x654321, true),
        unreadable,
    };
    const ProgramRun run =
        runProgram(ovswf, {writeFlashPlist(dir.path(), photos, 32, 32, 1, 1, movie())});
    EXPECT_EQ(run.exitCode, 3);
    // Each file left out is named in the messages, so a user can tell which pictures are absent
    // from the show.
    EXPECT_TRUE(run.err.contains("progressive.jpg"));
    EXPECT_TRUE(run.err.contains("text.jpg"));
    const QJsonObject swf = readBack(movie());
    // Only the baseline picture counts: one slide of 1 + 1 frames and a fade of 1 make 3.
    expectWellFormed(swf, 3, 32, 32);
    EXPECT_EQ(swf["tagCounts"].toObject()["DefineBitsJPEG2"].toInt(), 1);
}

// FFmpeg's demuxer takes the pictures back out; each must be the source JPEG without its
// APPn segments (the camera's EXIF thumbnail would end the picture early) and decodable.
TEST_F(OVSWFBuilderTest, PicturesComeBackOutWithoutTheirMetadataSegments)
{
    if (!TestSupport::haveProgram(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is not installed";
    // A photo with a real Exif segment is needed here, as files written by makeJpeg() could not
    // show that such a segment is removed.
    const QString camera = TestSupport::fixture(QStringLiteral("photos/Canon_40D.jpg"));
    const QStringList photos = {camera,
                                makeJpeg(dir.path(), QStringLiteral("b.jpg"), 24, 16, 0xabcdef)};
    ASSERT_EQ(
        runProgram(ovswf, {writeFlashPlist(dir.path(), photos, 320, 240, 2, 2, movie())}).exitCode,
        0);
    const QString pattern = dir.filePath(QStringLiteral("out%03d.jpg"));
    // "-c copy" hands out the stored bytes. Encoding them again would hide any difference this
    // test looks for.
    const ProgramRun extract =
        runProgram(QStringLiteral("ffmpeg"), {"-v", "error", "-i", movie(), "-map", "0:v", "-c",
                                              "copy", "-f", "image2", pattern});
    ASSERT_EQ(extract.exitCode, 0) << extract.err.toStdString();
    for (int i = 0; i < photos.size(); ++i) {
        SCOPED_TRACE(photos[i].toStdString());
        const QByteArray source = TestSupport::readFile(photos[i]);
        // ffmpeg numbers the pictures from 1 with three digits, so slide 0 is out001.jpg.
        const QByteArray payload = TestSupport::readFile(
            dir.filePath(QStringLiteral("out%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0'))));
        // Every JPEG begins with these two bytes. The check comes first because the comparisons
        // below make no sense for an empty or foreign payload.
        ASSERT_TRUE(payload.startsWith("\xFF\xD8"));
        EXPECT_FALSE(payload.contains("Exif"));
        // Same pixels: the scan data is copied untouched, and libjpeg decodes it alike.
        EXPECT_TRUE(source.endsWith(payload.mid(payload.indexOf("\xFF\xDA"))));
        // Decoding with a separate program shows that the tables ahead of the scan data survived
        // too. Without djpeg only the byte checks apply.
        if (TestSupport::haveProgram(QStringLiteral("djpeg"))) {
            const QString payloadPath = dir.filePath(QStringLiteral("payload.jpg"));
            TestSupport::writeFile(payloadPath, payload);
            const ProgramRun fromSource = runProgram(QStringLiteral("djpeg"), {photos[i]});
            const ProgramRun fromMovie = runProgram(QStringLiteral("djpeg"), {payloadPath});
            EXPECT_EQ(fromMovie.exitCode, 0);
            // Two failed decodings would both give empty output and compare equal, so empty output
            // has to be ruled out.
            EXPECT_FALSE(fromMovie.out.isEmpty());
            EXPECT_EQ(fromMovie.out, fromSource.out);
        }
    }
}

// Drops a leading ID3v2 tag. Data that has no such tag, or is too short to hold its ten-byte
// header, comes back unchanged.
QByteArray withoutId3(const QByteArray &mp3)
{
    if (!mp3.startsWith("ID3") || mp3.size() < 10)
        return mp3;
    const auto *b = reinterpret_cast<const uint8_t *>(mp3.constData());
    // The size is stored with seven bits per byte and does not count the header. The bytes 0, 0,
    // 1, 118 mean 128 + 118 = 246, so 256 bytes are skipped in all.
    const int size =
        ((b[6] & 0x7F) << 21) | ((b[7] & 0x7F) << 14) | ((b[8] & 0x7F) << 7) | (b[9] & 0x7F);
    return mp3.mid(10 + size);
}

TEST_F(OVSWFBuilderTest, SoundTrackComesBackOutByteForByte)
{
    if (!TestSupport::haveProgram(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString slide = makeJpeg(dir.path(), QStringLiteral("s.jpg"), 16, 16, 0x336699);
    // The two rates belong to different MPEG versions, with 1152 samples per MP3 frame at 44100 Hz
    // and 576 at 22050 Hz, so sharing sound out over movie frames is tested for both.
    for (const int rate : {44100, 22050}) {
        SCOPED_TRACE(rate);
        const QString mp3 = makeMp3(dir.path(), rate, 2);
        ASSERT_FALSE(mp3.isEmpty());
        QFile::remove(movie());
        ASSERT_EQ(runProgram(ovswf, {writeFlashPlist(dir.path(), {slide}, 32, 32, 10, 50, movie(),
                                                     {}, mp3)})
                      .exitCode,
                  0);
        const QJsonObject swf = readBack(movie());
        // 70 frames are 3.5 seconds, longer than the sound of 2 seconds. The slides set the length
        // of the movie, not the sound.
        expectWellFormed(swf, 70, 32, 32);
        EXPECT_EQ(swf["tagCounts"].toObject()["SoundStreamHead2"].toInt(), 1);
        const QString back = dir.filePath(QStringLiteral("back%1.mp3").arg(rate));
        // The three switches stop ffmpeg from adding tags or an info frame of its own, which would
        // make the files differ although the movie is right.
        const ProgramRun extract =
            runProgram(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", movie(), "-map", "0:a",
                                                  "-c", "copy", "-f", "mp3", "-id3v2_version", "0",
                                                  "-write_id3v1", "0", "-write_xing", "0", back});
        ASSERT_EQ(extract.exitCode, 0) << extract.err.toStdString();
        // The tag at the start of the source is the one thing that may be lost. Every byte after
        // it has to come back.
        EXPECT_EQ(TestSupport::readFile(back), withoutId3(TestSupport::readFile(mp3)));
    }
}

// A sound a movie cannot carry as it is (another rate, another format) comes in as MP3 at
// 44.1 kHz, as long as the source and with its channels, two at most; what is no sound stays
// out, and the program says so.
TEST_F(OVSWFBuilderTest, OtherSoundComesInAsMp3At44kHz)
{
    if (!TestSupport::haveProgram(QStringLiteral("ffmpeg")) ||
        !TestSupport::haveProgram(QStringLiteral("ffprobe")))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    const QString slide = makeJpeg(dir.path(), QStringLiteral("s.jpg"), 16, 16, 0x336699);
    // File, encoder, rate and channel count of a generated source. The file extension also decides
    // the container ffmpeg writes.
    struct Case
    {
        const char *file;
        const char *codec;
        int rate;
        int channels;
    };
    // The rows cover an unsuitable rate in MP3, uncompressed and lossless sources, one channel
    // that must stay one, and six that must become two.
    const Case cases[] = {
        {"song-48k.mp3", "libmp3lame", 48000, 2},
        {"voice-32k.mp3", "libmp3lame", 32000, 1},
        {"take-48k.wav", "pcm_s16le", 48000, 1},
        {"surround-96k.flac", "flac", 96000, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString sound = dir.filePath(QLatin1String(c.file));
        ASSERT_EQ(
            runProgram(QStringLiteral("ffmpeg"),
                       {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                        "-ar", QString::number(c.rate), "-ac", QString::number(c.channels), "-c:a",
                        QLatin1String(c.codec), sound})
                .exitCode,
            0);
        QFile::remove(movie());
        const ProgramRun run = runProgram(
            ovswf, {writeFlashPlist(dir.path(), {slide}, 32, 32, 10, 50, movie(), {}, sound)});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QJsonObject swf = readBack(movie());
        expectWellFormed(swf, 70, 32, 32);
        const QJsonObject tags = swf["tagCounts"].toObject();
        EXPECT_EQ(tags["SoundStreamHead2"].toInt(), 1);
        // Two seconds at 20 frames a second: a block in each frame the sound lasts.
        EXPECT_GE(tags["SoundStreamBlock"].toInt(), 39);
        // The movie has 70 frames, so this upper limit also shows that no blocks follow once the
        // sound is over. The few above 40 leave room for encoder padding.
        EXPECT_LE(tags["SoundStreamBlock"].toInt(), 45);

        // ffprobe opens the movie itself, so the values describe the stream as stored and not the
        // source file.
        const ProgramRun probe =
            runProgram(QStringLiteral("ffprobe"),
                       {"-v", "error", "-select_streams", "a", "-show_entries",
                        "stream=codec_name,sample_rate,channels", "-of", "json", movie()});
        ASSERT_EQ(probe.exitCode, 0) << probe.err.toStdString();
        const QJsonObject stream =
            QJsonDocument::fromJson(probe.out).object()["streams"].toArray()[0].toObject();
        EXPECT_EQ(stream["codec_name"].toString(), QStringLiteral("mp3"));
        // ffprobe prints the sample rate as a JSON string but the channels as a number, hence the
        // two ways of reading them.
        EXPECT_EQ(stream["sample_rate"].toString(), QStringLiteral("44100"));
        EXPECT_EQ(stream["channels"].toInt(), std::min(c.channels, 2));
        // Decoded to WAV, so that length and level are measured on real samples and not estimated
        // from the MP3 stream.
        const QString back = dir.filePath(QStringLiteral("back.wav"));
        ASSERT_EQ(runProgram(QStringLiteral("ffmpeg"),
                             {"-v", "error", "-y", "-i", movie(), "-map", "0:a", back})
                      .exitCode,
                  0);
        // This output format prints the bare number. Text that is no number would convert to 0 and
        // fail the check.
        const ProgramRun length =
            runProgram(QStringLiteral("ffprobe"),
                       {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", back});
        EXPECT_NEAR(length.out.trimmed().toDouble(), 2.0, 0.1);
        // The tone, not silence (the source peaks at -18 dB).
        const ProgramRun level =
            runProgram(QStringLiteral("ffmpeg"),
                       {"-hide_banner", "-i", back, "-af", "volumedetect", "-f", "null", "-"});
        // volumedetect writes its result to the log on standard error, which is why this call does
        // not lower the log level as the others do.
        const qsizetype at = level.err.indexOf("max_volume: ");
        ASSERT_GE(at, 0) << level.err.toStdString();
        // The label is 12 characters long. From "max_volume: -18.1 dB" the code cuts "-18.1", and
        // digital silence would read far below the limit of -30.
        EXPECT_GT(level.err.mid(at + 12).split(' ').first().toDouble(), -30.0);
    }

    const QString notSound = dir.filePath(QStringLiteral("notes.mp3"));
    ASSERT_TRUE(TestSupport::writeFile(notSound, QByteArray(4000, 'n')));
    // The last movie of the loop holds a sound track and would spoil the checks that follow.
    QFile::remove(movie());
    const ProgramRun run = runProgram(
        ovswf, {writeFlashPlist(dir.path(), {slide}, 32, 32, 1, 1, movie(), {}, notSound)});
    // An unusable sound is treated like an unusable picture: the movie is still written, without
    // the sound, and the exit code is 3.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains("left out the sound track")) << run.err.toStdString();
    const QJsonObject swf = readBack(movie());
    expectWellFormed(swf, 3, 32, 32);
    EXPECT_FALSE(swf["tagCounts"].toObject().contains("SoundStreamHead2"));
}

// The sound takes one of the 200 places, so the 200th slide is refused and the movie ends
// on slide 199 without a fade-out.
TEST_F(OVSWFBuilderTest, TwoHundredFilesAtMost)
{
    if (!TestSupport::haveProgram(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString mp3 = makeMp3(dir.path(), 22050, 1);
    ASSERT_FALSE(mp3.isEmpty());
    const QString slide = makeJpeg(dir.path(), QStringLiteral("s.jpg"), 8, 8, 0x336699);
    // The same file 200 times. With the sound that makes 201 entries, one more than fit.
    const QStringList photos(200, slide);
    const ProgramRun run =
        runProgram(ovswf, {writeFlashPlist(dir.path(), photos, 16, 16, 1, 2, movie(), {}, mp3)});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains("left out slide past the limit of 200 files"))
        << run.err.toStdString();
    const QJsonObject swf = readBack(movie());
    // 199 slides of 1 + 2 frames are 597. A closing fade would have added one more.
    expectWellFormed(swf, 199 * 3, 16, 16);
    // Each slide stores its own copy of the picture even though all come from one file, so
    // repeated files are not merged.
    EXPECT_EQ(swf["tagCounts"].toObject()["DefineBitsJPEG2"].toInt(), 199);
    // Depth 199 is the last slide that went in, still fully opaque in the final frame.
    EXPECT_EQ(alphaTimeline(swf).last().value(199), 256);
}

// Exit code 2 means that no movie was made. This is separate from 3, where one exists but is
// incomplete.
TEST_F(OVSWFBuilderTest, RefusalsWriteNothing)
{
    const QString slide = makeJpeg(dir.path(), QStringLiteral("s.jpg"), 8, 8, 0x336699);
    struct Refusal
    {
        const char *name;
        QStringList photos;
        int interval;
        int duration;
        QString output;
    };
    // The first row asks for 200 × 330 + 30 = 66030 frames, while 16 bits end at 65535. The second
    // names a folder that does not exist, which the program must not create.
    const Refusal refusals[] = {
        // 200 × (30 + 300) + 30 frames would not fit the header's 16-bit frame count.
        {"too many frames", QStringList(200, slide), 30, 300, movie()},
        {"no output folder", {slide}, 1, 1, dir.filePath(QStringLiteral("missing/flash.swf"))},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        const ProgramRun run = runProgram(
            ovswf,
            {writeFlashPlist(dir.path(), r.photos, 16, 16, r.interval, r.duration, r.output)});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_FALSE(QFileInfo::exists(r.output));
    }
    // A file begun under a temporary name must be gone after a refusal. The Hidden flag is needed
    // because names that start with a dot are not listed otherwise.
    EXPECT_EQ(
        QDir(dir.path()).entryList({QStringLiteral(".swf-*")}, QDir::Hidden | QDir::Files).size(),
        0);
    // Exit code 1 stands for a call that gives no usable settings: no argument at all, or a
    // settings file that does not exist.
    EXPECT_EQ(runProgram(ovswf, {}).exitCode, 1);
    EXPECT_EQ(runProgram(ovswf, {dir.filePath(QStringLiteral("none.plist"))}).exitCode, 1);
}

// Checks the alpha formula directly for fades of 1 to 64 frames, many more lengths than the movies
// above try.
TEST(OVSWFFadeTest, EveryFadeEndsExactlyOpaque)
{
    for (int n = 1; n <= 64; ++n) {
        // The last frame must give exactly 256. For n = 1 this is also the first frame, so the
        // slide appears at once.
        EXPECT_EQ(OVSWFFadeInAlpha(n - 1, n), 256) << n;
        // Neighbouring frames are compared, so a fade may stand still for a frame but not go back.
        // For n = 1 there is no pair and the loop does nothing.
        for (int i = 1; i < n; ++i)
            EXPECT_LE(OVSWFFadeInAlpha(i - 1, n), OVSWFFadeInAlpha(i, n)) << n;
    }
}

} // namespace
