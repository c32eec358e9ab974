// The Flash exports of an open album, end to end: the gallery (a name with an ampersand, a
// real clip encoded by clipwright, a panorama, markup in a note) delivered beside an older
// one with its list readable by xmllint; the slide show made by ovswf (frames and slides
// read back by an independent SWF parser and by ffmpeg) delivered under a name whose movie
// and page are both free, with one copy of the Ruffle player beside the folder's movies (a
// "ruffle" of the user's own left alone); a builder that fails, one that leaves slides out, and a
// cancel while it runs.
#include "../DesktopExportFixture.h"
#include "AppTestEnvironment.h"
#include "FlashTestAlbum.h"
#include "TestSupport.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "export/AlbumExportServices.h"
#include "export/FlashExports.h"
#include "export/OVSAlbumExporter.h"
#include "export/galleries/FlashGallery.h"
#include "export/galleries/FlashMovie.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Alert texts are compared through their localisation keys, so the checks follow the strings the
// program loads and not one fixed wording.
QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// Blocks until the program ends, for five minutes at most (300000 ms), and hands back its trimmed
// standard output. Error output is not part of the result, so a caller that needs to know about
// failure passes exitCode, which is -1 after a crash.
QByteArray run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(300000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput().trimmed();
}

// The answer is xmllint's printed text, so even a count is compared as a string ("4"). Entities
// are already decoded in it: a name stored as "Tom &amp; Ann" reads back as "Tom & Ann".
QString xpath(const QString &file, const QString &expression)
{
    return QString::fromUtf8(run("xmllint", {"--xpath", expression, file}));
}

class FlashExportTest : public DesktopExportFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        AlbumExportServices::install();
        FlashExports::install();
        recordWorkspaceAndEmptyDesktop();
        // Both programs are set through static functions and not on a document, so the setting
        // outlives the test that made it. TearDown empties them again, which matters most after a
        // test that put in a fake builder.
        OVSAlbumExporter::setClipwrightProgram(TestSupport::program("clipwright"));
        OVSAlbumExporter::setFlashMovieBuilder(TestSupport::program("ovswf"));
        startController();
    }

    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave its alert open, so alerts are closed
        // before the base fixture takes the rest down.
        closeAlerts();
        OVSAlbumExporter::setClipwrightProgram({});
        OVSAlbumExporter::setFlashMovieBuilder({});
        AppFixture::TearDown();
    }

    // The arguments are set on the opened document, so a test picks its export without writing
    // settings into the package. The checks here are EXPECT because ASSERT cannot be used in a
    // function that returns a value. On failure the result is null, and callers assert on it
    // before going on.
    OVSDocument *open(const QString &package, const AlbumExportArguments &arguments)
    {
        EXPECT_FALSE(package.isEmpty());
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
        EXPECT_NE(document, nullptr);
        if (document)
            document->setAlbumExportArguments(arguments);
        return document;
    }

    // Two landscape pictures and one portrait, each of a single colour, go into a 640 x 480 stage.
    // Each call writes into a new albums folder, and the name given here is the one the delivered
    // movie takes: "Trip" becomes Trip.swf when that is free.
    OVSDocument *openSlideShowAlbum(const QString &name = "Trip")
    {
        const QString package = FlashTestAlbum::write(AppTestEnvironment::newFolder("albums"), name,
                                                      {{"a.jpg", qRgb(255, 0, 0), {800, 600}, {}},
                                                       {"b.jpg", qRgb(0, 255, 0), {800, 600}, {}},
                                                       {"c.jpg", qRgb(0, 0, 255), {600, 800}, {}}});
        AlbumExportArguments arguments;
        arguments.exportMode = kExportModeFlashSlideShow;
        arguments.bNeedExportStandard = true;
        arguments.lStandardWidth = 640;
        arguments.lStandardHeight = 480;
        arguments.dSlideshowDuration = 2.5;
        arguments.dSlideshowInterval = 0.5;
        return open(package, arguments);
    }

    // Writes a shell script that stands in for ovswf. The exporter looks for the movie as
    // flash.swf in the folder of the builder's first argument, so OUT is worked out from "$1"
    // before the case's own lines run, and those lines can use both.
    QString fakeBuilder(const QByteArray &script)
    {
        const QString fake = AppTestEnvironment::newFolder("tools") + "/ovswf";
        TestSupport::writeFile(fake, "#!/bin/sh\nOUT=\"$(dirname \"$1\")/flash.swf\"\n" + script);
        // A newly written file is not executable, and the process could not be started without
        // this. Read permission is needed too, because the shell has to read the script.
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return fake;
    }
};

TEST_F(FlashExportTest, GalleryReachesTheDesktop)
{
    // Each picture brings one difficulty: an ampersand in a file name with markup and a script
    // address in its texts, a video, a panorama, and a plain portrait picture that needs nothing
    // special.
    const QString package = FlashTestAlbum::write(
        AppTestEnvironment::newFolder("albums"), "Trip",
        {{"Tom & Ann.jpg",
          qRgb(255, 0, 0),
          {1600, 1200},
          {{"Description", "<img src=x onerror=alert(1)>"}, {"InfoURL", "javascript:alert(1)"}}},
         {"clip.jpg",
          qRgb(0, 255, 0),
          {640, 480},
          {{"DataType", "Video"}, {"VideoFile", "clip.mov"}, {"VideoDuration", "1.0"}}},
         {"pano.jpg", qRgb(0, 0, 255), {3000, 600}, {{"DataType", "Panorama"}}},
         {"d.jpg", qRgb(255, 255, 0), {1200, 1600}, {}}});
    // The clip has to be in the package before the album is opened, under the name that VideoFile
    // gives. It is a real .mov, so the export has something to encode into video/clip.m4v.
    ASSERT_TRUE(FlashTestAlbum::writeClip(package, "clip.mov", "green"));
    AlbumExportArguments arguments;
    FlashGallery::fillArguments(FlashGallery::Choices(), arguments);
    OVSDocument *document = open(package, arguments);
    ASSERT_NE(document, nullptr);
    // Takes the first name the gallery would use. The number then goes before the suffix, giving
    // "Trip 1 (Flash)", unlike the slide show's "Trip (1).swf".
    QDir().mkpath(desktop + "/Trip (Flash)");

    document->exporter().flashDeluxe();
    QMessageBox *done = alertAfterRun(document);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text(), text("FlashDeluxeMaker"));
    EXPECT_TRUE(done->informativeText().contains("\"Trip 1 (Flash)\""))
        << qPrintable(done->informativeText());
    const QString result = desktop + "/Trip 1 (Flash)";
    // A panorama is delivered as an additional picture in size_2, named "_panorama_" plus the file
    // name, and the clip changes its extension from .mov to .m4v.
    for (const char *file : {"index.html", "imagelist.xml", "ovgallery.js", "size_1/Tom & Ann.jpg",
                             "size_2/Tom & Ann.jpg", "size_2/_panorama_pano.jpg", "video/clip.m4v"})
        EXPECT_TRUE(QFileInfo(result + "/" + file).isFile()) << file;
    // The export's own list and a size_0 folder must not reach the user, and the working folder
    // album.data inside the package has to be gone when the export ends.
    EXPECT_FALSE(QFile::exists(result + "/album.plist"));
    EXPECT_FALSE(QFile::exists(result + "/size_0"));
    EXPECT_FALSE(QFile::exists(package + "/album.data"));

    const QString list = result + "/imagelist.xml";
    int lint = -1;
    // Readability is checked before any value is, because a list that cannot be parsed would make
    // every query below come back empty and hide the real cause.
    run("xmllint", {"--noout", list}, &lint);
    EXPECT_EQ(lint, 0);
    EXPECT_EQ(xpath(list, "count(/ImageList/Image)"), "4");
    EXPECT_EQ(xpath(list, "string(/ImageList/Image[1]/size_2)"), "size_2/Tom & Ann.jpg");
    // Getting the markup back as one string shows that it was escaped in the list. Written raw, it
    // would have been parsed as an element or broken the file.
    EXPECT_EQ(xpath(list, "string(/ImageList/Image[1]/info)"), "<img src=x onerror=alert(1)>");
    EXPECT_EQ(xpath(list, "string(/ImageList/Image[2]/video)"), "video/clip.m4v");
    EXPECT_EQ(xpath(list, "string(/ImageList/Image[3]/panorama)"), "size_2/_panorama_pano.jpg");
    const QString page = QString::fromUtf8(TestSupport::readFile(result + "/index.html"));
    EXPECT_TRUE(page.contains("src=\"ovgallery.js\"")) << "no parameters for the defaults";
    // The frame is the 640 x 480 stage plus the default margin of 10 on both sides: 640 + 2 * 10 =
    // 660 and 480 + 2 * 10 = 500.
    EXPECT_TRUE(page.contains("width: 660px; height: 500px; background: #ffffff"));

    ASSERT_TRUE(Alerts::pressButton(done, 1)); // PreviewInWeb
    ASSERT_EQ(opened.size(), 1);
    // The preview is served over local HTTP and not opened as a file address.
    EXPECT_EQ(opened[0].host(), "127.0.0.1");
    EXPECT_TRUE(opened[0].path().endsWith("/index.html"));
}

TEST_F(FlashExportTest, SlideShowMovieAndItsPage)
{
    OVSDocument *document = openSlideShowAlbum();
    ASSERT_NE(document, nullptr);
    // With Trip.swf taken, the new movie has to move on to "Trip (1).swf", and the old content is
    // compared afterwards to show it was not overwritten.
    ASSERT_TRUE(TestSupport::writeFile(desktop + "/Trip.swf", "older movie"));

    document->exporter().flashMaker();
    QMessageBox *done = alertAfterRun(document);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text(), text("FlashMaker"));
    EXPECT_TRUE(done->informativeText().contains("\"Trip (1).swf\""))
        << qPrintable(done->informativeText());
    EXPECT_EQ(TestSupport::readFile(desktop + "/Trip.swf"), "older movie");
    const QString movie = desktop + "/Trip (1).swf";
    EXPECT_FALSE(QFile::exists(document->fileName() + "/album.data"));
    EXPECT_FALSE(QFile::exists(desktop + "/Trip (1)"));
    const QString page = QString::fromUtf8(TestSupport::readFile(movie + ".html"));
    // The page names its movie as a URL, so the space and the brackets of "Trip (1).swf" are
    // percent-encoded as %20, %28 and %29.
    EXPECT_TRUE(page.contains("data-movie=\"Trip%20%281%29.swf\"")) << qPrintable(page);
    EXPECT_TRUE(page.contains("width: 640px; height: 480px;"));
    EXPECT_TRUE(page.contains("data-player=\"ruffle/ruffle.js\""));
    // The installed player is the yardstick for the delivered copy. Without it the comparison
    // below would have nothing to compare, so the test stops here.
    const QString installed = FlashMovie::ruffleFolder();
    ASSERT_FALSE(installed.isEmpty());
    // The player came with the movie, whole but for its source maps.
    const auto expectPlayer = [&](const QString &folder) {
        // The installed folder's top level is the list to match: a source map must be missing from
        // the copy, and any other file must be there with the same size. The contents are not
        // compared.
        const QStringList files = QDir(installed).entryList(QDir::Files);
        ASSERT_FALSE(files.isEmpty());
        for (const QString &file : files)
            if (file.endsWith(".js.map"))
                EXPECT_FALSE(QFileInfo::exists(folder + "/" + file)) << qPrintable(file);
            else
                EXPECT_EQ(QFileInfo(folder + "/" + file).size(),
                          QFileInfo(installed + "/" + file).size())
                    << qPrintable(folder + "/" + file);
        // The loop above looks at the top level and at names ending in .js.map. This search covers
        // maps of every other kind and those in subfolders.
        QDirIterator maps(folder, {"*.map"}, QDir::Files, QDirIterator::Subdirectories);
        EXPECT_FALSE(maps.hasNext()) << qPrintable(maps.hasNext() ? maps.next() : QString());
    };
    expectPlayer(desktop + "/ruffle");

    // An independent parser reads the movie: 3 slides of 60 frames and a 10-frame fade-out.
    const QJsonObject summary =
        QJsonDocument::fromJson(
            run("/usr/bin/python3",
                {TestSupport::resourcesDir() + "/../tests/ovswf/swf_summary.py", movie}))
            .object();
    // At 20 frames a second, 2.5 s of picture and 0.5 s of change make 60 frames a slide, and the
    // closing fade of 0.5 s makes 10: 3 * 60 + 10 = 190. The header's count and the number of
    // frames really shown must agree.
    EXPECT_EQ(summary["frameCount"].toInt(), 190);
    EXPECT_EQ(summary["showFrames"].toInt(), 190);
    EXPECT_EQ(summary["frameRate"].toInt(), 20 * 256); // 8.8 fixed point
    // SWF measures the stage in twips, 20 to a pixel, so 640 x 480 becomes 12800 x 9600.
    EXPECT_EQ(summary["stage"].toArray(), (QJsonArray{640 * 20, 480 * 20}));
    EXPECT_TRUE(summary["problems"].toArray().isEmpty());
    // ffmpeg finds the three pictures.
    const QString slides = AppTestEnvironment::newFolder("slides");
    int status = -1;
    // With "-c copy" ffmpeg writes out the stored JPEG data as it is, so the number of files is
    // the number of pictures in the movie and not the number of frames.
    run("ffmpeg",
        {"-loglevel", "error", "-i", movie, "-map", "0:v", "-c", "copy", slides + "/slide%03d.jpg"},
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(QDir(slides).entryList({"*.jpg"}).size(), 3);

    ASSERT_TRUE(Alerts::pressButton(done, 1)); // PreviewFlash
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].host(), "127.0.0.1");
    EXPECT_TRUE(opened[0].path().endsWith("/Trip (1).swf.html")) << qPrintable(opened[0].path());

    // A page left alone on the Desktop keeps its name taken: the movie and page go on.
    ASSERT_TRUE(TestSupport::writeFile(desktop + "/Trip (2).swf.html", "older page"));
    document->exporter().flashMaker();
    QMessageBox *again = alertAfterRun(document);
    ASSERT_NE(again, nullptr);
    // "Trip" and "Trip (1)" are taken by movies and "Trip (2)" by its page alone, so the first
    // number free for both files is 3.
    EXPECT_TRUE(again->informativeText().contains("\"Trip (3).swf\""))
        << qPrintable(again->informativeText());
    EXPECT_EQ(TestSupport::readFile(desktop + "/Trip (2).swf.html"), "older page");
    EXPECT_FALSE(QFile::exists(desktop + "/Trip (2).swf"));
    EXPECT_TRUE(QFileInfo(desktop + "/Trip (3).swf.html").size() > 0);
    ASSERT_TRUE(Alerts::pressButton(again, 0)); // OK does nothing more
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(revealed.isEmpty());
    // Hidden entries are listed and the pattern allows text on both sides of the name, so a
    // temporary copy of the player left behind would show up too.
    EXPECT_EQ(QDir(desktop).entryList({"*ruffle*"}, QDir::AllEntries | QDir::Hidden),
              QStringList{"ruffle"})
        << "the movies of one folder share one player";

    // A "ruffle" of the user's own is left alone: the player is found under the next name.
    ASSERT_TRUE(QDir().rename(desktop + "/ruffle", desktop + "/ruffle-2"));
    ASSERT_TRUE(TestSupport::writeFile(desktop + "/ruffle/ruffle.js", "mine"));
    document->exporter().flashMaker();
    QMessageBox *third = alertAfterRun(document);
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->informativeText().contains("\"Trip (4).swf\""))
        << qPrintable(third->informativeText());
    EXPECT_EQ(TestSupport::readFile(desktop + "/ruffle/ruffle.js"), "mine");
    EXPECT_TRUE(QString::fromUtf8(TestSupport::readFile(desktop + "/Trip (4).swf.html"))
                    .contains("data-player=\"ruffle-2/ruffle.js\""));
    expectPlayer(desktop + "/ruffle-2");
    EXPECT_EQ(QDir(desktop).entryList({"*ruffle*"}, QDir::AllEntries | QDir::Hidden),
              (QStringList{"ruffle", "ruffle-2"}));
}

TEST_F(FlashExportTest, SlideShowBuilderFailuresAreReported)
{
    // The cases cover the builder's exit statuses: 2 brings its own reason from error output, 1 is
    // reported by number, 0 still fails if no movie was written, and 3 with a movie is a success
    // with a warning.
    const struct
    {
        const char *name;
        QByteArray script;
        const char *titleKey;
        const char *messagePart;
        bool delivered;
    } cases[] = {
        {"no movie", "echo 'ovswf: no movie written: the output cannot be made' >&2\nexit 2\n",
         "FlashMaker", "the output cannot be made", false},
        {"bad settings", "exit 1\n", "FlashMaker", "status 1", false},
        {"status 0 but no movie", "exit 0\n", "FlashMaker", "no movie", false},
        {"slides left out",
         "printf FWS > \"$OUT\"\necho \"ovswf: left out unreadable slide $(dirname \"$1\")/"
         "size_2/b.jpg\" >&2\nexit 3\n",
         "FlashMaker", "left out unreadable slide b.jpg", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before delivered, so that the file counts below belong to this case
        // alone. The folder itself goes as well and has to be made again for the delivered case.
        QDir(desktop).removeRecursively();
        OVSAlbumExporter::setFlashMovieBuilder(fakeBuilder(c.script));
        // The distance of c from the start of the array is the case's index, which gives the
        // albums the names Show0 to Show3. This works because c is a reference into the array and
        // not a copy.
        OVSDocument *document = openSlideShowAlbum(QString("Show%1").arg(&c - cases));
        ASSERT_NE(document, nullptr);
        document->exporter().flashMaker();
        QMessageBox *alert = alertAfterRun(document);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), text(c.titleKey));
        // In the last case the builder prints the slide's full path, yet the alert is expected to
        // say "slide b.jpg": the working folder's path is cut from the message.
        EXPECT_TRUE(alert->informativeText().contains(c.messagePart))
            << qPrintable(alert->informativeText());
        EXPECT_FALSE(QFile::exists(document->fileName() + "/album.data"));
        // Only files are counted, so the player's folder does not add to them. A delivered slide
        // show is two files, the movie and its page.
        const QStringList onDesktop = QDir(desktop).entryList(QDir::Files);
        if (c.delivered) {
            EXPECT_EQ(alert->icon(), QMessageBox::Warning);
            EXPECT_EQ(alert->buttons().size(), 2);
            EXPECT_EQ(onDesktop.size(), 2) << qPrintable(onDesktop.join(", "));
        } else {
            EXPECT_EQ(alert->icon(), QMessageBox::Critical);
            EXPECT_TRUE(onDesktop.isEmpty()) << qPrintable(onDesktop.join(", "));
        }
        // Closes this alert so that the next case cannot take it for its own.
        alert->done(0);
    }

    // Cancelled while the builder runs: stopped, nothing on the Desktop, no alert.
    QDir(desktop).removeRecursively();
    // exec replaces the shell with sleep, so the process the exporter stops is the sleeping one.
    // Otherwise stopping the shell could leave a sleep running for ten minutes.
    OVSAlbumExporter::setFlashMovieBuilder(fakeBuilder("exec sleep 600\n"));
    OVSDocument *document = openSlideShowAlbum("Cancelled");
    ASSERT_NE(document, nullptr);
    document->exporter().flashMaker();
    // Holds the cancel back until the export has written its slide list. A cancel right after
    // flashMaker() could stop it before the movie stage was reached.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil(
        [&] { return QFile::exists(document->fileName() + "/album.data/flash.plist"); }));
    document->actionCanelProcess();
    // The worker must be gone before anything is checked, and the events still waiting are then
    // handled, so that an alert posted late would be seen by the check that there is none.
    EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->threadWorker(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Alerts::openAlerts().isEmpty());
    EXPECT_TRUE(QDir(desktop).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFile::exists(document->fileName() + "/album.data"));
}

} // namespace
