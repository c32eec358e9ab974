// The clipwright run of an export: a stand-in tool prints chosen bursts of dots, stays
// silent and exits with a chosen status, so the bar, the failure report, the clean-up and a
// cancel during silence are checked; one real run encodes a clip made by ffmpeg.
#include "export/VideoEncoderRun.h"

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "export/shared/VideoTaskFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// A stand-in for clipwright running the steps given as Python literals.
QString fakeTool(const QString &folder, const QString &steps, int exitCode)
{
    const QString path = folder + "/fake-clipwright";
    // The two arg calls fill %1 and %2 in turn, so steps must hold no such marker of its own. The
    // tool writes its files into the folder of its first argument, the task file. Each burst is
    // flushed because Python holds back output to a pipe, and dots printed before a sleep would
    // otherwise arrive after it.
    const QString script = QStringLiteral(R"PY(#!/usr/bin/python3
import os, sys, time
here = os.path.dirname(sys.argv[1])
for kind, value in %1:
    if kind == "dots":
        sys.stdout.write("." * value)
        sys.stdout.flush()
    elif kind == "sleep":
        time.sleep(value)
    elif kind == "write":
        open(os.path.join(here, value), "w").write("clip")
sys.stdout.write("\n")
sys.exit(%2)
)PY")
                               .arg(steps)
                               .arg(exitCode);
    TestSupport::writeFile(path, script.toUtf8());
    // setPermissions replaces the whole mode, so both bits must be named: starting the file needs
    // execute, and the interpreter needs read.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString taskFile(const QString &videoFolder, const QString &source, double end = 10)
{
    VideoTaskFile task;
    task.add({source, task.claimDestinationName("trip.mov"), 0, end, "M4VP"});
    task.add({source, task.claimDestinationName("trip.avi"), 0, end, "M4VP"});
    const QString path = videoFolder + "/" + VideoTaskFile::kFileName;
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // returning a QString.
    EXPECT_TRUE(task.save(path, false));
    return path;
}

class VideoEncoderRunTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        folder = AppTestEnvironment::newFolder("video");
    }
    QString folder;
};

TEST_F(VideoEncoderRunTest, DotsAdvanceTheBarAndExitStatusDecides)
{
    const struct
    {
        const char *name;
        const char *steps;
        int exitCode;
        bool failed;
        // Clips of the task that the tool did not leave under their final name; a .part file does
        // not count as one.
        QStringList missing;
    } cases[] = {
        {"success",
         R"([("dots", 30), ("dots", 50), ("write", "trip.m4v"),
                        ("write", "trip-2.m4v"), ("dots", 40)])",
         0,
         false,
         {}},
        {"a clip failed",
         R"([("write", "trip.m4v"), ("write", ".trip-2.m4v.x1.part"),
                              ("dots", 10)])",
         254,
         true,
         {"trip-2.m4v"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = taskFile(folder, "/nowhere/trip.mov");
        VideoEncoderRun run(path);
        run.setProgram(fakeTool(folder, c.steps, c.exitCode));
        QList<double> values;
        run.setProgressHandler([&](double value) { values << value; });
        const VideoEncoderRun::Outcome outcome = run.encodeVideo();
        EXPECT_TRUE(outcome.ran);
        EXPECT_EQ(outcome.failed, c.failed);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.missingClips, c.missing);
        ASSERT_FALSE(values.isEmpty());
        for (double value : values)
            EXPECT_LE(value, 1.0);
        // The success case prints 120 dots, yet the bar may not pass 1.0 and must end exactly
        // there. The failed case prints only 10, so its last value is left open.
        if (!c.failed) {
            EXPECT_DOUBLE_EQ(values.last(), 1.0);
        }
        // The task file names home paths and is never delivered; no unfinished clip stays.
        EXPECT_FALSE(QFile::exists(path));
        // Hidden is needed because .trip-2.m4v.x1.part begins with a dot, and QDir leaves such
        // files out by default.
        EXPECT_TRUE(QDir(folder).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
        // Both cases share the folder. A trip-2.m4v left by the first would be found by the
        // second, which must report it as missing.
        QFile::remove(folder + "/trip.m4v");
        QFile::remove(folder + "/trip-2.m4v");
    }
}

TEST_F(VideoEncoderRunTest, NoTaskFileRunsNothing)
{
    VideoEncoderRun run(folder + "/" + VideoTaskFile::kFileName);
    run.setProgram(fakeTool(folder, "[]", 254));
    const VideoEncoderRun::Outcome outcome = run.encodeVideo();
    EXPECT_FALSE(outcome.ran);
    EXPECT_FALSE(outcome.failed);
}

TEST_F(VideoEncoderRunTest, CancelDuringSilenceStopsTheTool)
{
    VideoEncoderRun run(taskFile(folder, "/nowhere/trip.mov"));
    run.setProgram(fakeTool(folder, R"([("dots", 2), ("sleep", 60), ("dots", 98)])", 0));
    std::atomic<bool> cancelled{false};
    QElapsedTimer sinceCancel;
    run.setProgressHandler([&](double value) {
        // A value above zero means the first two dots have arrived and the tool is entering its
        // sleep. The second condition keeps later progress calls from restarting the timer.
        if (value > 0 && !cancelled) {
            cancelled = true;
            sinceCancel.start();
        }
    });
    run.setCancelPredicate([&] { return cancelled.load(); });
    const VideoEncoderRun::Outcome outcome = run.encodeVideo();
    const qint64 latency = sinceCancel.elapsed();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.failed);
    // The tool sleeps a minute without printing: only polling the flag ends it this soon (the
    // poll itself takes 50 ms; the cap leaves room for a machine whose cores are all busy).
    EXPECT_LT(latency, 10000);
    std::printf("cancel latency during silence: %lld ms\n", static_cast<long long>(latency));
}

TEST_F(VideoEncoderRunTest, RealClipwrightEncodesAClip)
{
    if (!TestSupport::haveProgram("ffmpeg") || !TestSupport::haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg is needed to make the clip";
    const QString clip = folder + "/source.mov";
    // The generated test picture lasts 3 seconds, the same as the end given to the task below, so
    // the whole clip is encoded.
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc=duration=3:size=320x240:rate=25", "-pix_fmt",
                                           "yuv420p", clip}),
              0);
    VideoTaskFile task;
    task.add({clip, task.claimDestinationName("source.mov"), 0, 3, "M4VP"});
    const QString path = folder + "/" + VideoTaskFile::kFileName;
    ASSERT_TRUE(task.save(path, false));
    VideoEncoderRun run(path);
    run.setProgram(TestSupport::program("clipwright"));
    double last = 0;
    run.setProgressHandler([&](double value) { last = value; });
    const VideoEncoderRun::Outcome outcome = run.encodeVideo();
    ASSERT_FALSE(outcome.failed) << qPrintable(outcome.reason);
    EXPECT_DOUBLE_EQ(last, 1.0);
    EXPECT_FALSE(QFile::exists(path));

    QProcess ffprobe;
    // With nw=1 ffprobe leaves out the section lines and prints plain key=value lines, which the
    // searches below rely on.
    ffprobe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration:stream=codec_type",
                              "-of", "default=nw=1", folder + "/source.m4v"});
    ASSERT_TRUE(ffprobe.waitForFinished(60000));
    const QString facts = QString::fromUtf8(ffprobe.readAllStandardOutput());
    EXPECT_TRUE(facts.contains("codec_type=video")) << qPrintable(facts);
    const qsizetype at = facts.indexOf("duration=");
    ASSERT_GE(at, 0) << qPrintable(facts);
    // The 9 skips the length of "duration=", and section cuts at the line end: "duration=3.040000"
    // gives 3.04, within the 0.2 allowed for frame and container rounding.
    EXPECT_NEAR(facts.mid(at + 9).section('\n', 0, 0).toDouble(), 3.0, 0.2);
}

} // namespace
