// The Flash slide show's pieces: movie sizes by choice and reference picture (a picture
// without a size too), fade and hold frames, the settings file as Python's plistlib reads
// it, the page's escaped movie name, and what each exit of the movie builder means.
#include "export/galleries/FlashMovie.h"

#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks the calculations, the files and the process handling behind the Flash slide show without
// opening a window. Sizes, frame counts and page text are compared as plain return values, while
// the settings file goes to a temporary folder and is read back by a real Python interpreter.
// Small shell scripts stand in for the movie builder, so exit status, error output and the
// presence of a movie can be combined freely. The tests share no state with each other.
TEST(FlashMovie, SizeByChoiceAndReferencePicture)
{
    const struct
    {
        const char *name;
        // Tags 0 to 2 pick a fixed width, 3 takes the custom pair, and other tags act like tag 1.
        // The height follows the picture and is cut, not rounded: 3000 x 2000 at width 640 gives
        // 426.67, so 426. Custom sides are held within 32 to 2048.
        int tag, width, height, customWidth, customHeight;
        QSize expected;
    } cases[] = {
        {"large landscape", 0, 3000, 2000, 0, 0, {640, 426}},
        {"large portrait", 0, 2000, 3000, 0, 0, {480, 720}},
        {"large square counts as upright", 0, 1000, 1000, 0, 0, {480, 480}},
        {"medium landscape", 1, 1600, 1200, 0, 0, {480, 360}},
        {"medium portrait", 1, 1200, 1600, 0, 0, {360, 480}},
        {"small landscape", 2, 1920, 1080, 0, 0, {320, 180}},
        {"small portrait", 2, 1080, 1920, 0, 0, {240, 426}},
        {"custom clamped", 3, 3000, 2000, 10, 5000, {32, 2048}},
        {"custom kept", 3, 0, 0, 500, 300, {500, 300}},
        {"other tag", 7, 3000, 2000, 0, 0, {480, 320}},
        {"no width: the 4:3 box", 0, 0, 2000, 0, 0, {640, 480}},
        {"no height: the 4:3 box", 1, 3000, 0, 0, 0, {480, 360}},
        {"no size, small", 2, 0, 0, 0, 0, {320, 240}},
        {"no size, other tag", 5, 0, 0, 0, 0, {480, 360}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FlashMovie::movieSize(c.tag, c.width, c.height, c.customWidth, c.customHeight),
                  c.expected)
            << c.name;
}

TEST(FlashMovie, FramesAtTwentyASecond)
{
    const struct
    {
        // Seconds times 20, with the fraction dropped: 0.33 gives 6.6 and so 6, 0.07 gives 1.4 and
        // so 1. 4.35 has no exact binary form but must still reach the full 87.
        double seconds;
        int frames;
    } cases[] = {{2.5, 50}, {0.5, 10}, {0.33, 6}, {0.0, 0}, {4.35, 87}, {0.07, 1}, {10.0, 200}};
    for (const auto &c : cases)
        EXPECT_EQ(FlashMovie::frames(c.seconds), c.frames) << c.seconds;
}

TEST(FlashMovie, SettingsFileAsPlistlibReadsIt)
{
    QTemporaryDir folder;
    FlashMovie::Settings settings;
    settings.photoFiles = {"/a/album.data/size_2/Tom & Ann.jpg", "/a/album.data/size_2/b.jpg"};
    settings.width = 640;
    settings.height = 426;
    // Durations are given in seconds here but stand in the file as frames: 0.33 becomes 6 and 0.5
    // becomes 10.
    settings.duration = 0.33;
    settings.interval = 0.5;
    settings.outputFile = "/a/album.data/flash.swf";
    const QString path = folder.filePath("flash.plist");
    ASSERT_TRUE(FlashMovie::writeSettingsFile(path, settings, nullptr));
    QProcess python;
    // Sorted keys make the printed text independent of the order in the file. The ampersand in the
    // first photo's name shows whether the text is escaped properly.
    python.start("/usr/bin/python3",
                 {"-c",
                  "import json, plistlib, sys; print(json.dumps(plistlib.load(open(sys.argv[1], "
                  "'rb')), sort_keys=True))",
                  path});
    ASSERT_TRUE(python.waitForFinished(30000));
    // The last photo and the music were not set, yet their keys must be present with empty texts.
    EXPECT_EQ(python.readAllStandardOutput().trimmed(),
              "{\"duration\": 6, \"frameRate\": 20, \"height\": 426, \"interval\": 10, "
              "\"lastPhotoFile\": \"\", \"musicFile\": \"\", \"outputFile\": "
              "\"/a/album.data/flash.swf\", \"photoFilesArray\": [\"/a/album.data/size_2/Tom & "
              "Ann.jpg\", \"/a/album.data/size_2/b.jpg\"], \"width\": 640}")
        << python.readAllStandardError().constData();
}

TEST(FlashMovie, PageNamesTheMovieEscaped)
{
    const QString page = FlashMovie::page(
        "<object data=\"$FlashFileName$\" width=\"$FlashWidth$\" height=\"$FlashHeight$\">"
        "<param name=\"movie\" value=\"$FlashFileName$\"></object>",
        QSize(640, 426), "Trip #2 & co's <b>.swf", "ruffle");
    // Both places that name the movie are filled. An unescaped # would start a fragment and cut
    // the address short.
    EXPECT_EQ(page, "<object data=\"Trip%20%232%20%26%20co%27s%20%3Cb%3E.swf\" width=\"640\" "
                    "height=\"426\"><param name=\"movie\" "
                    "value=\"Trip%20%232%20%26%20co%27s%20%3Cb%3E.swf\"></object>");
}

TEST(FlashMovie, BuilderExitsAndWhatTheyMean)
{
    using Kind = FlashMovie::BuildResult::Kind;
    const struct
    {
        const char *name;
        const char *script;
        bool writesMovie;
        Kind kind;
        // Expected without the "ovswf: " prefix; the line "noise", which lacks it, is dropped.
        QStringList leftOut;
        // An empty text is contained in every string, so it sets no condition on the reason.
        const char *reasonPart;
    } cases[] = {
        {"done", "exit 0", true, Kind::Done, {}, ""},
        {"done with slides left out",
         "echo 'ovswf: left out unreadable slide /p/size_2/b.jpg' >&2; echo noise >&2; exit 3",
         true,
         Kind::DoneWithGaps,
         {"left out unreadable slide /p/size_2/b.jpg"},
         ""},
        {"no movie written",
         "echo 'ovswf: no movie written' >&2; exit 2",
         false,
         Kind::Failed,
         {},
         "no movie written"},
        {"bad settings",
         "echo 'ovswf: x: unreadable' >&2; exit 1",
         false,
         Kind::Failed,
         {},
         "unreadable"},
        {"status 0 without a movie", "exit 0", false, Kind::Failed, {}, "status 0"},
        {"a crash", "kill -SEGV $$", true, Kind::Failed, {}, "crashed"},
    };
    QTemporaryDir folder;
    const QString output = folder.filePath("flash.swf");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A movie from an earlier row would otherwise make "status 0 without a movie" look like a
        // success.
        QFile::remove(output);
        const QString fake = folder.filePath("ovswf");
        ASSERT_TRUE(TestSupport::writeFile(
            fake, QByteArray("#!/bin/sh\n") + (c.writesMovie ? "printf FWS > \"$OUT\"\n" : "") +
                      c.script + "\n"));
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The script learns where to write through the environment, so this must be set before the
        // builder starts.
        qputenv("OUT", output.toLocal8Bit());
        const FlashMovie::BuildResult result =
            FlashMovie::runBuilder(fake, folder.filePath("flash.plist"), output, {});
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.leftOut, c.leftOut);
        EXPECT_TRUE(result.reason.contains(c.reasonPart)) << qPrintable(result.reason);
    }
    const FlashMovie::BuildResult missing =
        FlashMovie::runBuilder(folder.filePath("no-such-builder"), "x", output, {});
    EXPECT_EQ(missing.kind, Kind::Failed);
    EXPECT_FALSE(missing.reason.isEmpty());

    // Cancelled while it runs: stopped, and nothing counts as made.
    const QString slow = folder.filePath("slow");
    // exec replaces the shell with sleep, so stopping the process leaves no sleeping child behind.
    ASSERT_TRUE(TestSupport::writeFile(slow, "#!/bin/sh\nexec sleep 600\n"));
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    int polls = 0;
    // The first three polls answer no and the fourth yes, so the cancel comes while the script is
    // running.
    const FlashMovie::BuildResult cancelled =
        FlashMovie::runBuilder(slow, "x", output, [&polls] { return ++polls > 3; });
    EXPECT_EQ(cancelled.kind, Kind::Cancelled);
}

} // namespace
