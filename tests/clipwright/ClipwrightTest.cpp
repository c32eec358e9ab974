// clipwright run as the application runs it: task files written by plistlib, clips made by the
// ffmpeg program, results read back by ffprobe and by MediaInfo.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// The defaults describe a run that never started: exit code -1 matches none of the codes the tests
// expect.
struct RunResult
{
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
    // Kept apart from the joined output because the burst rule in ExpectDots is about single
    // arrivals.
    QList<QByteArray> chunks; // stdout as it arrived
};

// Runs a helper program to its end, waiting up to two minutes, and returns its standard output.
// Callers that judge only the output leave exitCode null.
QByteArray RunProgram(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(120000);
    // An exit code means something only after a normal exit, so a crash is reported as -1 and
    // cannot pass for success.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// Waits for output and hands every chunk to onChunk, which may signal the process.
RunResult RunClipwright(const QStringList &args,
                        const std::function<void(QProcess &, const QByteArray &)> &onChunk = {})
{
    QProcess process;
    process.start(TestSupport::program(QStringLiteral("clipwright")), args);
    RunResult result;
    // A tool that does not start within ten seconds gives the default result, whose -1 fails the
    // caller's exit code check.
    if (!process.waitForStarted(10000))
        return result;
    while (process.state() != QProcess::NotRunning) {
        // The short wait lets the loop look at the process state again even when no output comes.
        // A timeout only means another round.
        process.waitForReadyRead(200);
        const QByteArray chunk = process.readAllStandardOutput();
        if (!chunk.isEmpty()) {
            result.chunks.append(chunk);
            result.out += chunk;
            // The callback gets all output so far, not just the newest chunk, and runs while the
            // process may still be working. That is what lets the cancel test send its signal in
            // the middle of an export.
            if (onChunk)
                onChunk(process, result.out);
        }
    }
    process.waitForFinished(120000);
    // Output that arrived between the last read and the exit is still buffered. Without this read
    // the closing line feed could be missed.
    const QByteArray rest = process.readAllStandardOutput();
    if (!rest.isEmpty()) {
        result.chunks.append(rest);
        result.out += rest;
    }
    result.err = process.readAllStandardError();
    // On Unix an end by an uncaught signal counts as a crash too, so this also tells whether the
    // tool handled a signal itself.
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    return result;
}

// Only dots, then one line feed; never more than 100 dots; every burst at least two dots
// (a read joins whole writes, so a burst of one would show as a one-dot chunk).
void ExpectDots(const RunResult &run, const QString &name)
{
    // A failed ASSERT returns from this helper only, and the test that called it goes on. The
    // check must come first because the next line cuts off the last byte as the line feed.
    ASSERT_TRUE(run.out.endsWith('\n')) << name.toStdString() << ": " << run.out.constData();
    const QByteArray dots = run.out.chopped(1);
    // Equal counts mean that nothing but dots is left, which also rules out a second line feed.
    EXPECT_EQ(dots.count('.'), dots.size()) << name.toStdString();
    EXPECT_LE(dots.size(), 100) << name.toStdString();
    for (const QByteArray &chunk : run.chunks) {
        // A count of zero is allowed because the closing line feed may arrive as a chunk of its
        // own.
        const qsizetype count = chunk.count('.');
        EXPECT_TRUE(count == 0 || count >= 2)
            << name.toStdString() << ": chunk " << chunk.constData();
    }
    EXPECT_TRUE(run.err.isEmpty()) << name.toStdString() << ": " << run.err.constData();
}

// A task file written by Python's plistlib, as the application's writer is checked against.
bool WriteTask(const QString &path, const QJsonObject &head, const QJsonArray &items)
{
    const QJsonObject root{{QStringLiteral("Head"), head}, {QStringLiteral("Items"), items}};
    // The JSON and the path travel as arguments and are not pasted into the script, so quotes or
    // spaces in them need no escaping. With sort_keys=False the keys keep the order of the JSON
    // text.
    const char *script = "import json, plistlib, sys\n"
                         "with open(sys.argv[2], 'wb') as f:\n"
                         "    plistlib.dump(json.loads(sys.argv[1]), f, sort_keys=False)\n";
    int code = -1;
    RunProgram(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QString::fromUtf8(script),
                QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)), path},
               &code);
    // An exception in the script ends Python with a non-zero code, so a file that could not be
    // written shows up here.
    return code == 0;
}

// The common options come first and the caller's inputs, codecs and output path follow. With -y an
// existing file is replaced without a question that would stall the run.
bool Ffmpeg(const QStringList &args)
{
    int code = -1;
    RunProgram(QStringLiteral("ffmpeg"),
               QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} +
                   args,
               &code);
    return code == 0;
}

// Output that does not parse gives an empty object. Lookups in it return defaults, so a movie that
// cannot be read fails the comparisons instead of stopping the test.
QJsonObject Probe(const QString &path)
{
    const QByteArray json =
        RunProgram(QStringLiteral("ffprobe"),
                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"),
                    QStringLiteral("json"), QStringLiteral("-show_format"),
                    QStringLiteral("-show_streams"), path});
    return QJsonDocument::fromJson(json).object();
}

// Returns the first stream of the given type, or an empty object when there is none; ExpectMovie
// uses the empty result to check that a movie has no sound.
QJsonObject ProbeStream(const QJsonObject &probe, const QString &type)
{
    for (const QJsonValue &stream : probe.value(QStringLiteral("streams")).toArray()) {
        if (stream.toObject().value(QStringLiteral("codec_type")).toString() == type)
            return stream.toObject();
    }
    return {};
}

// Same contract as ProbeStream, but on MediaInfo's report, where the tracks lie under "media" and
// "General" stands for the whole file.
QJsonObject MediaInfoTrack(const QString &path, const QString &type)
{
    const QByteArray json =
        RunProgram(QStringLiteral("mediainfo"), {QStringLiteral("--Output=JSON"), path});
    const QJsonArray tracks = QJsonDocument::fromJson(json)
                                  .object()
                                  .value(QStringLiteral("media"))
                                  .toObject()
                                  .value(QStringLiteral("track"))
                                  .toArray();
    for (const QJsonValue &track : tracks) {
        if (track.toObject().value(QStringLiteral("@type")).toString() == type)
            return track.toObject();
    }
    return {};
}

// One picture of a movie at a time, as 48x48 grey pixels (ffmpeg turns it upright first).
QByteArray Picture(const QString &path, double seconds)
{
    // A good result is 48 * 48 = 2304 bytes, one per pixel. When no picture can be read the output
    // is empty, which MeanDifference treats as the worst match.
    return RunProgram(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"),
                       QString::number(seconds, 'f', 3), QStringLiteral("-i"), path,
                       QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
                       QStringLiteral("scale=48:48,format=gray"), QStringLiteral("-f"),
                       QStringLiteral("rawvideo"), QStringLiteral("-")});
}

// Mean absolute difference per byte, from 0 for identical pictures to 255. Empty or unequal inputs
// also give 255, so a missing picture can never look like a match.
double MeanDifference(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 255;
    double sum = 0;
    // The bytes go through uchar because char may be signed: 200 would be read as -56, and its
    // distance from 100 would come out as 156, not 100.
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
    return sum / a.size();
}

// Hidden files are listed as well, so a leftover whose name begins with a dot is also found.
QStringList PartFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
}

// Makes the source clips once and shares them among all tests of the suite, since encoding them
// for each test would be slow. Tests only read them and write to temporary folders of their own.
class ClipwrightTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        clips = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(clips->isValid());
        const QString dir = clips->path();
        // Input arguments for a generated test picture that changes from frame to frame, which
        // lets ExpectMovie tell one moment from another. Size 320x240, rate 30 and 3 seconds give
        // 90 frames.
        auto source = [](const char *size, int rate, int seconds) {
            return QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc2=size=%1:rate=%2:duration=%3")
                                   .arg(QLatin1String(size))
                                   .arg(rate)
                                   .arg(seconds)};
        };
        auto tone = [](int seconds, int rate) {
            return QStringList{
                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("sine=f=440:d=%1:sample_rate=%2").arg(seconds).arg(rate)};
        };
        const QStringList h264{QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                               QStringLiteral("-preset"),  QStringLiteral("ultrafast"),
                               QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
        const QStringList aac{QStringLiteral("-c:a"), QStringLiteral("aac")};
        // A still camera's clip: MJPEG pictures, PCM sound, AVI.
        ASSERT_TRUE(
            Ffmpeg(source("320x240", 30, 3) + tone(3, 22050) +
                   QStringList{QStringLiteral("-c:v"), QStringLiteral("mjpeg"),
                               QStringLiteral("-q:v"), QStringLiteral("4"), QStringLiteral("-c:a"),
                               QStringLiteral("pcm_s16le"), dir + QStringLiteral("/camera.avi")}));
        // A phone's clip: H.264 and AAC in MOV, held sideways by a display matrix.
        ASSERT_TRUE(Ffmpeg(source("320x240", 30, 3) + tone(3, 44100) + h264 + aac +
                           QStringList{dir + QStringLiteral("/upright.mov")}));
        // The streams are copied, so the stored pictures remain 320x240 and only the rotation mark
        // is added. A correct export must turn the pixels and come out as 240x320.
        ASSERT_TRUE(
            Ffmpeg({QStringLiteral("-i"), dir + QStringLiteral("/upright.mov"),
                    QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
                    QStringLiteral("rotate=90"), dir + QStringLiteral("/phone.mov")}));
        // Has no sound track and runs at 25 frames a second, so it serves both the cases without
        // audio and the merge that takes its rate from the first clip.
        ASSERT_TRUE(Ffmpeg(source("320x240", 25, 2) + h264 +
                           QStringList{dir + QStringLiteral("/silent.mov")}));
        ASSERT_TRUE(Ffmpeg(source("320x240", 30, 1) + tone(1, 48000) + h264 + aac +
                           QStringList{dir + QStringLiteral("/short.mov")}));
        // Larger than some of the export boxes, so it shows the scaling that the 320x240 clips
        // cannot.
        ASSERT_TRUE(Ffmpeg(source("1280x720", 30, 1) + tone(1, 48000) + h264 + aac +
                           QStringList{dir + QStringLiteral("/wide.mov")}));
        ASSERT_TRUE(Ffmpeg(source("320x240", 60, 1) + h264 +
                           QStringList{dir + QStringLiteral("/fast.mov")}));
        // Cut before its index: it cannot open.
        const QByteArray whole = TestSupport::readFile(dir + QStringLiteral("/upright.mov"));
        ASSERT_TRUE(TestSupport::writeFile(dir + QStringLiteral("/truncated.mov"),
                                           whole.left(whole.size() * 2 / 5)));
        // Clips that are really a playlist and a concatenation script pointing at a real clip.
        ASSERT_TRUE(TestSupport::writeFile(dir + QStringLiteral("/playlist.avi"),
                                           "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3.0,\nfile:" +
                                               (dir + QStringLiteral("/camera.avi")).toUtf8() +
                                               "\n#EXT-X-ENDLIST\n"));
        ASSERT_TRUE(TestSupport::writeFile(dir + QStringLiteral("/script.mov"),
                                           "ffconcat version 1.0\nfile '" +
                                               (dir + QStringLiteral("/camera.avi")).toUtf8() +
                                               "'\n"));
    }
    // Deletes the folder with all its clips. Otherwise the static pointer would keep it until the
    // process ends.
    static void TearDownTestSuite() { clips.reset(); }

    // Builds an absolute path without looking for the file, so the cases can also name a clip that
    // does not exist. It is valid only between suite set-up and tear-down.
    static QString clip(const char *name) { return clips->path() + u'/' + QLatin1String(name); }

    static inline std::unique_ptr<QTemporaryDir> clips;
};

// One entry of a task file. The times stay text because they go into the file unchanged, which
// lets the cases mix forms such as "1.0" and "1".
struct Item
{
    const char *source;
    const char *destination; // "@" stands for the case's second folder
    const char *begin;
    const char *end;
    // Written exactly as given, trailing space included. In the cases "M4V" and "M4VX" expect the
    // same 640x360 result as "M4V ".
    const char *encoding;
};

// What a finished movie must look like. A case lists one for each file that should exist, even
// when the run as a whole fails.
struct Output
{
    const char *file;
    // In seconds, after the range has been adjusted. An end of 1.9 in a 2-second clip expects the
    // full 2.0, and 0.5 to 50.0 in a 1-second clip expects 0.5.
    double duration;
    // The picture is fitted into the export's box with its shape kept, and small clips are not
    // enlarged: 1280x720 becomes 480x270 for "M4VP" and stays as it is for "M4VH", while 320x240
    // is left alone by both.
    int width;
    int height;
    const char *profile; // as ffprobe and MediaInfo name it
    // Ten times the H.264 level, so 30 stands for 3.0 and 31 for 3.1.
    int level;           // ffprobe's level_idc
    bool audio;
    double firstFrameAt; // source time of the first picture, < 0 to skip
    const char *firstFrameSource;
    // A fraction as text. The 60 fps clip expects "30/1", and the merge that starts with the 25
    // fps clip expects "25/1" even though faster clips follow. Null skips the check.
    const char *frameRate = nullptr; // ffprobe's avg_frame_rate, when checked
};

struct Case
{
    const char *name;
    // With merging on, all clips go into the first item's destination and the later names must not
    // appear. Ranges of 1.5, 2 and 1 seconds make one movie of 4.5.
    bool merge;
    std::vector<Item> items;
    // 254 means that at least one item failed; the remaining items must still be made, so a case
    // can expect 254 and outputs together.
    int exitCode;
    std::vector<Output> outputs;
    // Names that must not exist after the run: failed items and the unused names of a merge.
    std::vector<const char *> absent;
};

// The text a task file holds: "@" stands for the second folder, anything else stays relative.
QString Destination(const char *name, const QString &otherFolder)
{
    // The slash after "@" belongs to the text: with "/tmp/x" as the second folder,
    // "@/wide-absolute.m4v" becomes "/tmp/x/wide-absolute.m4v".
    const QString text = QString::fromUtf8(name);
    return text.startsWith(u'@') ? otherFolder + text.mid(1) : text;
}

// Where clipwright should have written it.
QString Written(const char *name, const QString &taskFolder, const QString &otherFolder)
{
    // A relative destination counts from the task file's folder, not from the directory the tool
    // was started in.
    const QString text = Destination(name, otherFolder);
    return text.startsWith(u'/') ? text : taskFolder + u'/' + text;
}

// The movie clipwright wrote, as ffprobe and MediaInfo read it; source is the clip its first
// picture comes from.
void ExpectMovie(const QString &path, const Output &expected, const QString &source)
{
    const QJsonObject probe = Probe(path);
    const QJsonObject format = probe.value(QStringLiteral("format")).toObject();
    const QJsonObject video = ProbeStream(probe, QStringLiteral("video"));
    const QJsonObject audio = ProbeStream(probe, QStringLiteral("audio"));
    // Container and audio durations do not fall exactly on the requested time, so two frames of
    // 1/24 second are allowed: 1.5 accepts about 1.417 to 1.583.
    const double frame = 1.0 / 24;
    EXPECT_NEAR(format.value(QStringLiteral("duration")).toString().toDouble(), expected.duration,
                2 * frame);
    // A brand is four characters long, so the trailing space is part of the expected value.
    EXPECT_EQ(format.value(QStringLiteral("tags"))
                  .toObject()
                  .value(QStringLiteral("major_brand"))
                  .toString(),
              QStringLiteral("M4V "));
    EXPECT_EQ(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), expected.width);
    EXPECT_EQ(video.value(QStringLiteral("height")).toInt(), expected.height);
    EXPECT_EQ(video.value(QStringLiteral("profile")).toString(),
              QString::fromUtf8(expected.profile));
    EXPECT_EQ(video.value(QStringLiteral("level")).toInt(), expected.level);
    EXPECT_EQ(video.value(QStringLiteral("pix_fmt")).toString(), QStringLiteral("yuv420p"));
    // A display matrix would be listed here. Its absence, together with the expected width and
    // height, shows that the rotation went into the pixels and players need not turn the picture.
    EXPECT_FALSE(video.contains(QStringLiteral("side_data_list")));
    if (expected.frameRate) {
        EXPECT_EQ(video.value(QStringLiteral("avg_frame_rate")).toString(),
                  QLatin1String(expected.frameRate));
    }
    if (expected.audio) {
        EXPECT_EQ(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
        EXPECT_EQ(audio.value(QStringLiteral("profile")).toString(), QStringLiteral("LC"));
        // The generated tones have one channel, so two channels show that the sound is converted
        // and not just copied.
        EXPECT_EQ(audio.value(QStringLiteral("channels")).toInt(), 2);
        // The sound must last as long as the movie. In the 4.5-second merge this includes the two
        // seconds from the clip without a sound track.
        EXPECT_NEAR(audio.value(QStringLiteral("duration")).toString().toDouble(),
                    expected.duration, 2 * frame);
    } else {
        EXPECT_TRUE(audio.isEmpty());
    }

    // An independent reader agrees on the container, the picture and the layout.
    const QJsonObject general = MediaInfoTrack(path, QStringLiteral("General"));
    const QJsonObject mvideo = MediaInfoTrack(path, QStringLiteral("Video"));
    EXPECT_EQ(general.value(QStringLiteral("Format")).toString(), QStringLiteral("MPEG-4"));
    EXPECT_EQ(general.value(QStringLiteral("CodecID")).toString(), QStringLiteral("M4V "));
    // Streamable means that the index stands before the media data, so playback can begin before
    // the whole file has arrived.
    EXPECT_EQ(general.value(QStringLiteral("IsStreamable")).toString(), QStringLiteral("Yes"));
    EXPECT_EQ(mvideo.value(QStringLiteral("Format")).toString(), QStringLiteral("AVC"));
    EXPECT_EQ(mvideo.value(QStringLiteral("Format_Profile")).toString(),
              QString::fromUtf8(expected.profile));
    // MediaInfo reports numbers as strings, unlike ffprobe's integer width and height, hence the
    // extra conversion.
    EXPECT_EQ(mvideo.value(QStringLiteral("Width")).toString().toInt(), expected.width);
    EXPECT_EQ(mvideo.value(QStringLiteral("Height")).toString().toInt(), expected.height);
    EXPECT_NEAR(general.value(QStringLiteral("Duration")).toString().toDouble(), expected.duration,
                2 * frame);
    EXPECT_EQ(MediaInfoTrack(path, QStringLiteral("Audio")).isEmpty(), !expected.audio);

    if (expected.firstFrameAt >= 0) {
        const QByteArray first = Picture(path, 0);
        const double same = MeanDifference(first, Picture(source, expected.firstFrameAt));
        // A tenth of a second is three frames at 30 fps. Demanding that this later picture differ
        // more than twice as much shows that the first match is about the moment and not just
        // about similar-looking pictures.
        const double later = MeanDifference(first, Picture(source, expected.firstFrameAt + 0.1));
        // One frame off already differs by about 2.5.
        EXPECT_LT(same, 1.5);
        EXPECT_GT(later, 2 * same);
    }
}

// Task files and what clipwright makes of them: its exit code, the movies and what it leaves out.
const Case kTaskCases[] = {
    {"trim of a camera clip for phones",
     false,
     {{"camera.avi", "camera.m4v", "1.0", "2.5", "M4VP"}},
     0,
     {{"camera.m4v", 1.5, 320, 240, "Constrained Baseline", 30, true, 1.0, "camera.avi"}},
     {}},
    {"end within 0.2 s of the end keeps the whole clip",
     false,
     {{"silent.mov", "silent.m4v", "0.0", "1.9", "M4V "}},
     0,
     {{"silent.m4v", 2.0, 320, 240, "Constrained Baseline", 30, false, 0.0, "silent.mov"}},
     {}},
    {"end beyond the clip is clamped",
     false,
     {{"short.mov", "short.m4v", "0.5", "50.0", "M4VP"}},
     0,
     {{"short.m4v", 0.5, 320, 240, "Constrained Baseline", 30, true, 0.5, "short.mov"}},
     {}},
    {"a sideways phone clip comes out upright",
     false,
     {{"phone.mov", "phone.m4v", "0.0", "3.0", "M4VH"}},
     0,
     {{"phone.m4v", 3.0, 240, 320, "Main", 31, true, 0.0, "phone.mov"}},
     {}},
    {"each export type fits the clip into its box",
     false,
     {{"wide.mov", "wide-phone.m4v", "0", "1", "M4VP"},
      {"wide.mov", "wide-player.m4v", "0", "1", "M4V "},
      {"wide.mov", "wide-tv.m4v", "0", "1", "M4VH"},
      {"wide.mov", "wide-three.m4v", "0", "1", "M4V"},
      {"wide.mov", "@/wide-absolute.m4v", "0", "1", "M4VX"}},
     0,
     {{"wide-phone.m4v", 1.0, 480, 270, "Constrained Baseline", 30, true, -1, ""},
      {"wide-player.m4v", 1.0, 640, 360, "Constrained Baseline", 30, true, -1, ""},
      {"wide-tv.m4v", 1.0, 1280, 720, "Main", 31, true, -1, ""},
      {"wide-three.m4v", 1.0, 640, 360, "Constrained Baseline", 30, true, -1, ""},
      {"@/wide-absolute.m4v", 1.0, 640, 360, "Constrained Baseline", 30, true, -1, ""}},
     {}},
    {"merge of three clips is one movie under the first name",
     true,
     {{"camera.avi", "merged.m4v", "1.0", "2.5", "M4V "},
      {"silent.mov", "second.m4v", "0", "2", "M4VH"},
      {"short.mov", "third.m4v", "0", "1", "M4VH"}},
     0,
     {{"merged.m4v", 4.5, 320, 240, "Constrained Baseline", 30, true, 1.0, "camera.avi"}},
     {"second.m4v", "third.m4v"}},
    {"a 60 fps clip is halved to a rate every device plays",
     false,
     {{"fast.mov", "fast.m4v", "0", "1", "M4VH"}},
     0,
     {{"fast.m4v", 1.0, 320, 240, "Main", 31, false, -1, "", "30/1"}},
     {}},
    {"a merged clip of another shape is framed, the first clip sets size and rate",
     true,
     {{"silent.mov", "framed.m4v", "0", "1", "M4VP"},
      {"wide.mov", "framed-wide.m4v", "0", "1", "M4VP"},
      {"fast.mov", "framed-fast.m4v", "0", "1", "M4VP"}},
     0,
     {{"framed.m4v", 3.0, 320, 240, "Constrained Baseline", 30, true, 0.0, "silent.mov", "25/1"}},
     {"framed-wide.m4v", "framed-fast.m4v"}},
    {"empty range fails",
     false,
     {{"camera.avi", "empty.m4v", "1.0", "1.0", "M4VP"}},
     254,
     {},
     {"empty.m4v"}},
    {"end before beginning fails the item, the others are made",
     false,
     {{"camera.avi", "backwards.m4v", "2.0", "1.0", "M4VP"},
      {"short.mov", "after.m4v", "0", "1", "M4VP"}},
     254,
     {{"after.m4v", 1.0, 320, 240, "Constrained Baseline", 30, true, -1, ""}},
     {"backwards.m4v"}},
    {"beginning past the end fails",
     false,
     {{"camera.avi", "late.m4v", "10.0", "12.0", "M4VP"}},
     254,
     {},
     {"late.m4v"}},
    {"missing and truncated clips fail, the others are made",
     false,
     {{"nowhere.mov", "nowhere.m4v", "0", "1", "M4VP"},
      {"truncated.mov", "truncated.m4v", "0", "3", "M4VP"},
      {"short.mov", "made.m4v", "0", "1", "M4VP"}},
     254,
     {{"made.m4v", 1.0, 320, 240, "Constrained Baseline", 30, true, -1, ""}},
     {"nowhere.m4v", "truncated.m4v"}},
    {"a merge with nothing appended fails",
     true,
     {{"nowhere.mov", "nothing.m4v", "0", "1", "M4VP"}},
     254,
     {},
     {"nothing.m4v"}},
    {"a merge with a missing clip fails but keeps the rest",
     true,
     {{"nowhere.mov", "partly.m4v", "0", "1", "M4VP"},
      {"short.mov", "unused.m4v", "0", "1", "M4VH"}},
     254,
     {{"partly.m4v", 1.0, 320, 240, "Constrained Baseline", 30, true, -1, ""}},
     {"unused.m4v"}},
    {"a playlist or a script posing as a clip pulls nothing in",
     false,
     {{"playlist.avi", "playlist.m4v", "0", "3", "M4VP"},
      {"script.mov", "script.m4v", "0", "3", "M4VP"}},
     254,
     {},
     {"playlist.m4v", "script.m4v"}},
};

TEST_F(ClipwrightTest, TaskFilesGiveTheirMoviesAndStatus)
{
    for (const Case &c : kTaskCases) {
        SCOPED_TRACE(c.name);
        // Both folders are new for each case, so the checks for absent and leftover files cannot
        // be upset by an earlier case.
        QTemporaryDir work;
        QTemporaryDir other;
        ASSERT_TRUE(work.isValid() && other.isValid());
        QJsonArray items;
        int id = 1;
        for (const Item &item : c.items) {
            items.append(QJsonObject{
                {QStringLiteral("ID"), QString::number(id++)},
                {QStringLiteral("SourceFile"), clip(item.source)},
                {QStringLiteral("DestinationFile"), Destination(item.destination, other.path())},
                {QStringLiteral("BeginningTime"), QString::fromUtf8(item.begin)},
                {QStringLiteral("EndTime"), QString::fromUtf8(item.end)},
                {QStringLiteral("Encoding"), QString::fromUtf8(item.encoding)}});
        }
        QJsonObject head{
            {QStringLiteral("Format"), QStringLiteral("com.velnortech.ovencoder.datalist")},
            {QStringLiteral("Version"), QStringLiteral("1.0")}};
        // The key is left out altogether when the clips are to stay separate.
        if (c.merge)
            head.insert(QStringLiteral("MergeAll"), QStringLiteral("1"));
        const QString task = work.path() + QStringLiteral("/video_encoder.plist");
        ASSERT_TRUE(WriteTask(task, head, items));

        const RunResult run = RunClipwright({task});
        ASSERT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, c.exitCode);
        ExpectDots(run, QString::fromUtf8(c.name));
        // Only a successful run must reach nearly full progress. With the limit in ExpectDots this
        // leaves 98 to 100 dots; a failed run may stop earlier.
        if (c.exitCode == 0) {
            EXPECT_GE(run.out.count('.'), 98);
        }

        // Checked whatever the exit code was, because one failed item must not take the others
        // with it.
        for (const Output &expected : c.outputs) {
            SCOPED_TRACE(expected.file);
            const QString path = Written(expected.file, work.path(), other.path());
            ASSERT_TRUE(QFileInfo::exists(path));
            ExpectMovie(path, expected,
                        expected.firstFrameAt >= 0 ? clip(expected.firstFrameSource) : QString());
        }
        for (const char *file : c.absent) {
            EXPECT_FALSE(QFileInfo::exists(Written(file, work.path(), other.path()))) << file;
        }
        // Work in progress has to be gone from both folders, after failed items as well as
        // finished ones.
        EXPECT_TRUE(PartFiles(work.path()).isEmpty());
        EXPECT_TRUE(PartFiles(other.path()).isEmpty());
    }
}

TEST_F(ClipwrightTest, ArgumentsAndTaskFilesItCannotUse)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString emptyTask = work.path() + QStringLiteral("/empty.plist");
    ASSERT_TRUE(WriteTask(emptyTask, {}, {}));
    const QString zeroTask = work.path() + QStringLiteral("/zero.plist");
    // Has one item with an existing clip, but times that give it no length and no Encoding key.
    // The run must fail as it does when there are no items.
    ASSERT_TRUE(WriteTask(
        zeroTask, {},
        QJsonArray{QJsonObject{{QStringLiteral("ID"), QStringLiteral("1")},
                               {QStringLiteral("SourceFile"), clip("short.mov")},
                               {QStringLiteral("DestinationFile"), QStringLiteral("zero.m4v")},
                               {QStringLiteral("BeginningTime"), QStringLiteral("abc")},
                               {QStringLiteral("EndTime"), QStringLiteral("")}}}));
    // Missing arguments have their own code, 255, and print nothing. Every task file that cannot
    // be used gives 254 and just the closing line feed.
    const struct
    {
        const char *name;
        QStringList args;
        int exitCode;
        QByteArray out;
    } cases[] = {
        {"no argument", {}, 255, ""},
        {"missing task file", {work.path() + QStringLiteral("/none.plist")}, 254, "\n"},
        {"not a property list", {clip("camera.avi")}, 254, "\n"},
        {"no items", {emptyTask}, 254, "\n"},
        {"no length", {zeroTask}, 254, "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunClipwright(c.args);
        ASSERT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Compared exactly, so not even one progress dot may appear when there is nothing to
        // encode.
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(run.err.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(work.path() + QStringLiteral("/zero.m4v")));
}

// The application stops the tool with SIGTERM; a user at a terminal with SIGINT. Either way
// the run fails and the clip it was writing never appears, not even over an older one.
TEST_F(ClipwrightTest, CancelMidExportLeavesNoPartialClip)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString longClip = work.path() + QStringLiteral("/long.mov");
    // Forty seconds at 30 fps are 1200 pictures, enough work for the signal to arrive while the
    // export is still running.
    ASSERT_TRUE(Ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc2=size=640x480:rate=30:duration=40"),
                        QStringLiteral("-c:v"), QStringLiteral("libx264"),
                        QStringLiteral("-preset"), QStringLiteral("ultrafast"), longClip}));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const QString destination = work.path() + QStringLiteral("/long.m4v");
        // Written anew for each signal. Its known content later shows whether the file was
        // touched.
        ASSERT_TRUE(TestSupport::writeFile(destination, "earlier clip"));
        const QString task = work.path() + QStringLiteral("/task.plist");
        ASSERT_TRUE(WriteTask(
            task, {},
            QJsonArray{QJsonObject{{QStringLiteral("ID"), QStringLiteral("1")},
                                   {QStringLiteral("SourceFile"), longClip},
                                   {QStringLiteral("DestinationFile"), QStringLiteral("long.m4v")},
                                   {QStringLiteral("BeginningTime"), QStringLiteral("0.0")},
                                   {QStringLiteral("EndTime"), QStringLiteral("40.0")},
                                   {QStringLiteral("Encoding"), QStringLiteral("M4VH")}}}));
        // Makes sure that only one signal is sent, although the callback runs for every chunk.
        bool sent = false;
        const RunResult run = RunClipwright({task}, [&](QProcess &process, const QByteArray &) {
            // The first output is the cue: by then the tool has started its work and is past its
            // start-up.
            if (!sent) {
                ::kill(pid_t(process.processId()), signal);
                sent = true;
            }
        });
        // Without any output while it ran, no signal was sent and the checks below would say
        // nothing about cancelling.
        ASSERT_TRUE(sent);
        // The tool must catch the signal and end by itself. Death by the signal's default action
        // would count as a crash here.
        ASSERT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, 254);
        ExpectDots(run, QStringLiteral("cancel"));
        // A complete run prints at least 98 dots, so fewer than 90 shows that the export was
        // really cut short.
        EXPECT_LT(run.out.count('.'), 90);
        // The old bytes must be intact, so an export may replace its destination only once the new
        // movie is complete.
        EXPECT_EQ(TestSupport::readFile(destination), QByteArray("earlier clip"));
        EXPECT_TRUE(PartFiles(work.path()).isEmpty());
    }
}

} // namespace
