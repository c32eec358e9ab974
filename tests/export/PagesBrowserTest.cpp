// The pages of a hostile album (a clip "Tom's party", pictures "a&b #1.jpg" and "50%.jpg",
// "]]>" and <script> in notes, letters beyond ASCII) served by python3 -m http.server on
// 127.0.0.1 and opened in headless Chromium over DevTools (tests/support/devtools.py): every
// picture, poster and clip is fetched without a 404, the page shows a cover, marker or player
// per item and a line per track, its tiles come from a loopback tile server, the clipwright
// clip gets ready to play, and no note's script runs. Screenshots stay in build/screenshots.
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "export/DesktopDelivery.h"
#include "export/galleries/FlashGallery.h"
#include "export/pages/CoverFlowPage.h"
#include "export/pages/LightboxPage.h"
#include "export/pages/MapPage.h"
#include "export/pages/PageFolders.h"
#include "export/pages/WebVideoPage.h"
#include "export/shared/VideoTaskFile.h"
#include "platform/Resources.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"
#include "store/DataListHandle.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Milliseconds allowed for one outside program: ffmpeg and clipwright in SetUpTestSuite(), and
// whatever runServing() starts. The page driver also gets a --timeout of its own in browse().
constexpr int kCapMs = 120000;
// The name under which clipwright writes the clip, the default name inside a package and part of
// the paths expected in the server logs. Its apostrophe and space have to survive HTML, script
// strings and URLs. The poster's name comes from it: "Tom's party.jpg".
const QString kClip = QStringLiteral("Tom's party.m4v");

QByteArray jpeg(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // The painter is a temporary, destroyed at the end of this statement, so painting has ended
    // before the image is saved below.
    QPainter(&image).drawEllipse(image.rect().adjusted(4, 4, -4, -4));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// One entry of the album: file becomes the item's "File" value and the name of its picture in the
// three size folders, while values holds the other keys written to the list as they stand.
struct Item
{
    QString file;
    QMap<QString, QString> values;
};

// The hostile album's package list and pictures; clips only, or every item. The clip is
// named clipName, its poster alike with ".jpg".
QString makePackage(const QString &folder, bool clipsOnly, const QString &clipPath,
                    const QString &clipName = kClip)
{
    // The order matters: the tests address items by position, so index 0 is the picture with the
    // script note and the javascript: link, 1 the one with the short note and 2 the clip. With
    // clipsOnly the clip is the sole item, at index 0. The poster's name is clipName without its
    // last suffix, plus ".jpg".
    const QList<Item> all = {
        {"a&b #1.jpg",
         {{"Longitude", "8.5"},
          {"Latitude", "47.25"},
          {"CaptureDate", "2008-01-02 03:04:05"},
          {"Description", "]]> <script>window.hacked = 1</script> Zürich"},
          {"InfoURL", "javascript:window.hacked = 2"}}},
        {"50%.jpg",
         {{"Longitude", "8.6"}, {"Latitude", "47.3"}, {"Description", "café <b>bold</b>"}}},
        {QFileInfo(clipName).completeBaseName() + ".jpg",
         {{"DataType", "Video"},
          {"VideoFile", clipName},
          {"Longitude", "8.7"},
          {"Latitude", "47.35"},
          {"Description", "Tom's party"}}},
    };
    const QString package = folder + "/album.data";
    // These folders have to exist before the clip is copied, because QFile::copy creates no
    // directories.
    for (const char *size : {"size_0", "size_1", "size_2", "video"})
        QDir().mkpath(package + "/" + size);
    DataListHandle list;
    // The album's own title and description carry markup too, so the check that window.hacked
    // stays undefined covers the album texts as well as the item notes.
    list.setHeadToValue("Title", "Tom's <trip> & ]]> Zürich");
    list.setHeadToValue("Description", "<script>window.hacked = 3</script>");
    for (const Item &item : all) {
        if (clipsOnly && item.values.value("DataType") != "Video")
            continue;
        list.addItem();
        // The item just added is taken to be the last one, so its index is the count less one: 0
        // after the first addItem(), 2 after the third.
        const int index = list.getItemCount() - 1;
        list.setItemToValueByIndex("File", item.file, index);
        for (auto it = item.values.cbegin(); it != item.values.cend(); ++it)
            list.setItemToValueByIndex(it.key(), it.value(), index);
        // Width and height for size_0, size_1 and size_2, all 4:3. The red part 40 + 60 * s gives
        // 40, 100 and 160, so a screenshot shows which size a page picked.
        const int sizes[][2] = {{128, 96}, {256, 192}, {640, 480}};
        for (int s = 0; s < 3; ++s)
            TestSupport::writeFile(package + QStringLiteral("/size_%1/").arg(s) + item.file,
                                   jpeg(sizes[s][0], sizes[s][1], QColor(40 + 60 * s, 120, 200)));
    }
    // The one encoded clip can stand under different names: the copy takes clipName, and the
    // "VideoFile" value above has to match it.
    QFile::copy(clipPath, package + "/video/" + clipName);
    // EXPECT and not ASSERT, since the fatal macros return without a value and so cannot be used
    // in a function that returns a QString.
    EXPECT_TRUE(list.saveToFile(package + "/album.plist"));
    return package;
}

// Runs a program while this thread keeps serving events.
QByteArray runServing(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.start(program, arguments);
    // The deadline bounds the whole run. The loop below takes short turns, so both the program's
    // end and the deadline are noticed within a few hundredths of a second.
    QDeadlineTimer deadline(kCapMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // The StaticServer processes belong to this thread, and QProcess empties their pipes from
        // the event loop. Were this a plain blocking wait, the request log on a server's standard
        // error could fill its pipe, and the server would then stall in the middle of a page.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Gives up the processor for as long as 10 ms. Without it the loop would spin whenever no
        // events are pending.
        process.waitForFinished(10);
    }
    // Reached with a live process only once the deadline has passed. A killed process does not
    // count as a normal exit, so the caller gets -1, which browse() reports as a failed status.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Standard output alone is returned, because QProcess keeps the two channels apart by default.
    // Messages on standard error therefore cannot mix with the JSON that browse() parses.
    return process.readAllStandardOutput();
}

// python3 -m http.server on a free loopback port, with its request log.
class StaticServer
{
public:
    explicit StaticServer(const QString &folder)
        : StaticServer(QStringList{"-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                   "--directory", folder})
    {
    }
    // Runs any Python program that prints "port" and a number on standard output. The constructor
    // returns once the number is read, the process has ended or waitUntil() gives up. In the last
    // two cases port stays 0, so callers check it before they build a URL.
    explicit StaticServer(const QStringList &arguments)
    {
        // The channels carry different things: the greeting with the port comes on standard
        // output, the request log on standard error. Merged, they would leave log() with nothing
        // to read.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start("/usr/bin/python3", arguments);
        const QRegularExpression served(QStringLiteral("port (\\d+)"));
        // Reading takes the bytes out of the process, so output gathers them across polls and the
        // whole text is matched each time.
        TestSupport::waitUntil([&] {
            output += process.readAllStandardOutput();
            const auto match = served.match(QString::fromUtf8(output));
            if (match.hasMatch())
                port = match.captured(1).toInt();
            // A Python that ended early, for instance over a bad argument, stops the wait at once
            // instead of using up the whole time allowed.
            return port != 0 || process.state() == QProcess::NotRunning;
        });
    }
    // Asks Python to end and waits up to 10 seconds for it. A QProcess destroyed while its program
    // still runs would kill it and print a warning.
    ~StaticServer()
    {
        process.terminate();
        process.waitForFinished(10000);
    }
    // The page is appended after the slash unchanged, so it is given without a leading slash and
    // already percent-encoded where it needs to be.
    QString url(const QString &page) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(page);
    }
    // path -> status of every request so far.
    QMultiMap<QString, int> log()
    {
        // Reading drains the process, so the text is added to errors and the whole log parsed
        // anew. A later call thus still returns the earlier requests.
        errors += process.readAllStandardError();
        QMultiMap<QString, int> seen;
        // Matches the log lines of Python's http.server. A line holding "GET /size_1/50%25.jpg
        // HTTP/1.1" 200 yields the path "/size_1/50%.jpg" and the status 200. A query string stays
        // part of the path, which the tile check relies on.
        const QRegularExpression line(QStringLiteral("\"GET (\\S+) HTTP/[\\d.]+\" (\\d+)"));
        for (auto match = line.globalMatch(QString::fromUtf8(errors)); match.hasNext();) {
            const auto found = match.next();
            // Paths are decoded so that tests can write file names plainly. A multimap keeps
            // repeated requests for one path, each with its own status.
            seen.insert(QUrl::fromPercentEncoding(found.captured(1).toUtf8()),
                        found.captured(2).toInt());
        }
        return seen;
    }
    // The port the server listens on, or 0 when none was learned from its output.
    int port = 0;

private:
    QProcess process;
    QByteArray output;
    // Standard error read so far, which is the request log that log() parses.
    QByteArray errors;
};

// The fixture encodes one clip for the whole suite, and each test copies it into a package of its
// own. A test generates its page there, drives it through browse() and, when a StaticServer
// delivers it, compares the requests through expectServed().
class PagesBrowserTest : public ::testing::Test
{
protected:
    // Runs once before the first test. A failing step raises no error here but leaves clip empty,
    // and SetUp() then fails each test with a message.
    static void SetUpTestSuite()
    {
        AppTestEnvironment::home();
        const QString folder = AppTestEnvironment::newFolder("clip");
        // A clip as the export encodes it: clipwright from a task file.
        const QString source = folder + "/source.mov";
        // The picture source is ffmpeg's own test pattern, 2 seconds at 25 frames a second and so
        // 50 frames, which spares the tests a media file of their own.
        if (Task::run("ffmpeg",
                      {"-v", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc=duration=2:size=320x240:rate=25", "-pix_fmt", "yuv420p", source},
                      kCapMs)
                .ok()) {
            VideoTaskFile task;
            // kClip is the output's name alone, without a folder. The result is then looked for
            // beside the task file, in the same new folder.
            task.add({source, kClip, 0, 2, "M4VP"});
            const QString path = folder + "/" + VideoTaskFile::kFileName;
            // The && keeps clipwright from running on a task file that could not be saved, and
            // clip is set only when both steps succeeded.
            if (task.save(path, false) &&
                Task::run(TestSupport::program("clipwright"), {path}, kCapMs).ok())
                clip = folder + "/" + kClip;
        }
    }
    void SetUp() override
    {
        // Comes before the check of the clip, so a machine without Chromium reports a skipped test
        // and not a failure. After a skip or a fatal failure in SetUp() the test body does not
        // run.
        if (!TestSupport::haveProgram("chromium"))
            GTEST_SKIP() << "headless Chromium is needed";
        ASSERT_FALSE(clip.isEmpty()) << "clipwright made no clip";
        shots = TestSupport::binDir() + "/../screenshots/pages";
        QDir().mkpath(shots);
    }

    // Opens the url and carries out the steps in order: "wait:" for a condition, "eval:" for a
    // value, "shot:" for a screenshot. The tests count on one result per step, so results[5]
    // belongs to the sixth step. They assert the size first, because an index past the end reads
    // as undefined and toBool() would quietly make it false. Adding a step means renumbering the
    // checks behind it.
    QJsonArray browse(const QString &url, const QStringList &steps)
    {
        int status = -1;
        const QByteArray out =
            runServing("/usr/bin/python3",
                       QStringList{TestSupport::resourcesDir() + "/../tests/support/devtools.py",
                                   "--timeout", "90", url} +
                           steps,
                       &status);
        // The answer is the last line of output. Splitting empty output still gives one empty
        // element, so last() has something to return; it parses to an empty object and the checks
        // below fail.
        const QJsonObject answer =
            QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
        EXPECT_EQ(status, 0) << out.constData();
        // The key must be there and hold null. A missing key reads as undefined, for which
        // isNull() is false, so output that is no JSON at all fails here too.
        EXPECT_TRUE(answer["error"].isNull()) << out.constData();
        // A single reported console message fails the test, which catches script errors that leave
        // the page looking right.
        EXPECT_TRUE(answer["console"].toArray().isEmpty()) << out.constData();
        return answer["results"].toArray();
    }

    // Every path was fetched, and nothing answered 404.
    void expectServed(StaticServer &server, const QStringList &paths, const char *page)
    {
        // Called after browse() has returned, so the log covers the whole visit. The 404 check
        // applies to every request, also to files the test does not list in paths.
        const QMultiMap<QString, int> log = server.log();
        for (auto it = log.cbegin(); it != log.cend(); ++it)
            EXPECT_NE(it.value(), 404) << page << " " << qPrintable(it.key());
        for (const QString &path : paths)
            EXPECT_TRUE(log.contains(path)) << page << " never fetched " << qPrintable(path) << "\n"
                                            << qPrintable(QStringList(log.keys()).join('\n'));
    }

    // Full path of the encoded clip, shared by the suite's tests because encoding is slow; empty
    // when it could not be made.
    static inline QString clip;
    QString shots;
};

// A broken picture also counts as complete, but its naturalWidth is 0, hence both conditions. On a
// page with no pictures every() is true at once, so the tests count the items as well.
const QString kAllLoaded =
    QStringLiteral("Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)");
// Rests on the player setting data-state to "ready" on its video element. The !! turns the element
// or null into a plain true or false.
const QString kClipReady = QStringLiteral("!!document.querySelector('video[data-state=ready]')");

// Opens the first picture and then the clip from the thumbnails. The colours and the long title
// have to be in place before the page is generated, because the server hands out only finished
// files.
TEST_F(PagesBrowserTest, Lightbox)
{
    const QString package = makePackage(AppTestEnvironment::newFolder("lightbox"), false, clip);
    AlbumExportArguments a;
    a.lStandardWidth = 640;
    a.lStandardHeight = 480;
    a.lThumbnailTextMode = 3;
    a.bShowMapLinker = a.bShowAlbumTitle = a.bShowAlbumDescription = true;
    a.lPageColor = 0x1a1a1a; // the dark scheme
    a.lBorderColor = 0x404040;
    a.lTitleColor = 0xffffff;
    a.lDescriptionColor = 0xc0c0c0;
    a.lThumbnailColor = 0x303030;
    // A title of one long word, as names run together make it.
    DataListHandle list;
    // Reopens the list that makePackage() saved and replaces its title alone, leaving the items
    // untouched.
    ASSERT_TRUE(list.openFromFile(package + "/album.plist"));
    list.setHeadToValue("Title", "Tom's <trip> & ]]> Zürich " + QString(60, u'W'));
    ASSERT_TRUE(list.saveToFile(package + "/album.plist"));
    QString error;
    ASSERT_TRUE(LightboxPage::generateLightbox(package, a, &error)) << qPrintable(error);
    // The package folder is the server's root, so "/128x128/..." in the log means that folder
    // inside the package.
    StaticServer server(package);
    ASSERT_NE(server.port, 0);
    // A click() returns undefined, so the steps that click end in ", true" to give a plain value.
    // The waits after them are needed because the picture and the player appear some time after
    // the click.
    const QJsonArray results =
        browse(server.url("index.html"),
               {"wait:" + kAllLoaded, "eval:document.querySelectorAll('a[rel^=lightbox]').length",
                "shot:" + shots + "/lightbox.png",
                "eval:document.querySelectorAll('a[rel^=lightbox]')[0].click(), true",
                "wait:document.querySelector('#lightbox_stage img') && "
                "document.querySelector('#lightbox_stage img').naturalWidth > 0",
                "eval:!!document.querySelector('#lightbox_caption a')",
                "eval:document.querySelectorAll('a[rel^=lightbox]')[2].click(), true",
                "wait:" + kClipReady, "shot:" + shots + "/lightbox-clip.png",
                "eval:window.hacked === undefined",
                "eval:(s => s.scrollWidth <= s.clientWidth)(document.getElementById('sidebar'))"});
    ASSERT_EQ(results.size(), 11);
    EXPECT_EQ(results[1].toInt(), 3);
    // Step 3 opened item 0, the one whose InfoURL is a javascript: address, so this is where such
    // a link would show in the caption.
    EXPECT_FALSE(results[5].toBool()) << "a script link is never offered";
    EXPECT_TRUE(results[9].toBool()) << "no note's or link's script ran";
    EXPECT_TRUE(results[10].toBool()) << "the title stays within the sidebar";
    // "/640x480/50%.jpg" is missing from the list on purpose: the test opens items 0 and 2 but
    // never the second picture at full size.
    expectServed(server,
                 {"/128x128/a&b #1.jpg", "/128x128/50%.jpg", "/128x128/Tom's party.jpg",
                  "/640x480/a&b #1.jpg", "/640x480/Tom's party.jpg", "/video/" + kClip,
                  "/ovplayer.js", "/js/lightbox.js"},
                 "lightbox");
}

// Waits for the view's own ready state as well as for the pictures, because the covers are built
// by script. Then it moves to the clip's cover, clicks it and waits for the player.
TEST_F(PagesBrowserTest, CoverFlow)
{
    const QString package = makePackage(AppTestEnvironment::newFolder("coverflow"), false, clip);
    AlbumExportArguments a;
    a.lInfo1Mode = 1;
    QString error;
    ASSERT_TRUE(CoverFlowPage::generateCoverflow(package, a, &error)) << qPrintable(error);
    StaticServer server(package);
    ASSERT_NE(server.port, 0);
    const QJsonArray results = browse(
        server.url("index.html"),
        {"wait:document.getElementById('coverflow').dataset.state === 'ready' && " + kAllLoaded,
         "eval:document.querySelectorAll('img.cover').length",
         "eval:document.querySelector('.coverflow_info1').textContent",
         "shot:" + shots + "/coverflow.png", "eval:window.coverflow.go(2), true",
         "eval:document.querySelectorAll('img.cover')[2].click(), true", "wait:" + kClipReady,
         "shot:" + shots + "/coverflow-clip.png", "eval:window.hacked === undefined"});
    ASSERT_EQ(results.size(), 9);
    EXPECT_EQ(results[1].toInt(), 3);
    // With lInfo1Mode 1 the line shows the file name without its suffix. Text escaped once reads
    // "a&b #1" here; escaped twice it would read "a&amp;b #1".
    EXPECT_EQ(results[2].toString(), "a&b #1");
    EXPECT_TRUE(results[8].toBool());
    // All three covers come from size_1. From size_2 just the clip's poster is expected, since
    // that is the item the test opened.
    expectServed(server,
                 {"/imagelist.js", "/size_1/a&b #1.jpg", "/size_1/50%.jpg",
                  "/size_1/Tom's party.jpg", "/size_2/Tom's party.jpg", "/video/" + kClip,
                  "/CoverflowView.js", "/ovplayer.js"},
                 "cover flow");
}

// A tile server answering every path with the one tile, on as many connections as the
// browser opens.
std::unique_ptr<StaticServer> startTileServer()
{
    // The width of 256 is checked later: the map test looks for a tile whose naturalWidth is
    // exactly 256.
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(170, 210, 170));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    const QString tileFile = AppTestEnvironment::newFolder("tiles") + "/tile.png";
    TestSupport::writeFile(tileFile, png);
    // Meets what StaticServer needs: it prints "port" and the number, and BaseHTTPRequestHandler
    // logs requests to standard error in the form log() parses. After -c, the tile's path arrives
    // as sys.argv[1]. The result is held by pointer because the QProcess inside can be neither
    // copied nor moved.
    return std::make_unique<StaticServer>(
        QStringList{"-u", "-c",
                    "import http.server, sys\n"
                    "tile = open(sys.argv[1], 'rb').read()\n"
                    "class Tile(http.server.BaseHTTPRequestHandler):\n"
                    "    def do_GET(self):\n"
                    "        self.send_response(200)\n"
                    "        self.send_header('Content-Type', 'image/png')\n"
                    "        self.send_header('Content-Length', str(len(tile)))\n"
                    "        self.end_headers()\n"
                    "        self.wfile.write(tile)\n"
                    "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Tile)\n"
                    "print('port', server.server_address[1])\n"
                    "server.serve_forever()\n",
                    tileFile});
}

// Two tracks through the album's own places: the first runs from item 0 at 47.25/8.5 to item 1 at
// 47.3/8.6, the second on to the clip at 47.35/8.7. The map tests therefore expect two paths. The
// name with &amp; brings an ampersand into the track list.
const QString kTracks = QStringLiteral(
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\">"
    "<trk><name>A &amp; B</name><trkseg><trkpt lat=\"47.25\" lon=\"8.5\"/><trkpt lat=\"47.3\" "
    "lon=\"8.6\"/></trkseg></trk><trk><name>C</name><trkseg><trkpt lat=\"47.3\" lon=\"8.6\"/>"
    "<trkpt lat=\"47.35\" lon=\"8.7\"/></trkseg></trk></gpx>\n");

AlbumExportArguments mapArguments()
{
    AlbumExportArguments a;
    a.strAPIVersion = "3";
    // The apostrophe would end a single-quoted script string if the page wrote the key unescaped.
    // The tile requests show whether it came through whole.
    a.strAPIKey = "k'ey";
    a.lMapZoomLevel = 11;
    // This number takes the place of {type} in the tile addresses, so the tile server sees paths
    // that begin with "/2/".
    a.lMapType = 2;
    a.bShowTracks = a.bMapFitBounds = a.bShowSelector = a.bShowInfoTab = a.bShowOverview = true;
    a.lTracksColor = 0x7fffff;
    a.dTracksWidth = 2;
    a.dTracksOpacity = 0.8;
    return a;
}

// The hostile album's map page with its two tracks, drawing tiles from the tileServer
// template; empty with the error when it cannot be made.
QString makeMapPage(const QString &clipPath, const QString &tileServer, QString *error)
{
    // The setting belongs to the shared defaults of the whole process. It is set just before the
    // page is generated and removed right after, whether or not that worked, so that it does not
    // reach other tests.
    UserDefaults::standard().setString("Hosts.TileServer", tileServer);
    const QString package = makePackage(AppTestEnvironment::newFolder("map"), false, clipPath);
    // The tracks have to lie in the package before the page is generated from it.
    TestSupport::writeFile(package + "/tracks.xml", kTracks.toUtf8());
    const bool made = MapPage::generateGMap(package, mapArguments(), true, error);
    UserDefaults::standard().removeObjectForKey("Hosts.TileServer");
    return made ? package : QString();
}

// Two servers run here, one for the page and one for the tiles, and their logs are checked apart.
// The test opens the clip from its marker's pop-up and reads the first item's note last.
TEST_F(PagesBrowserTest, MapPageWithTracksAndTiles)
{
    const std::unique_ptr<StaticServer> tileServer = startTileServer();
    StaticServer &tiles = *tileServer;
    ASSERT_NE(tiles.port, 0);
    QString error;
    // arg() fills in just %1, the port. The names in braces stay in the template for the map to
    // replace for each tile.
    const QString package = makeMapPage(
        clip,
        QStringLiteral("http://127.0.0.1:%1/{type}/{z}/{x}/{y}.png?key={key}").arg(tiles.port),
        &error);
    ASSERT_FALSE(package.isEmpty()) << qPrintable(error);
    StaticServer server(package);
    ASSERT_NE(server.port, 0);
    const QJsonArray results =
        browse(server.url("index.html"),
               {"wait:document.getElementById('map').dataset.state === 'ready'",
                "eval:document.querySelectorAll('#map .leaflet-marker-icon').length",
                "wait:document.querySelectorAll('path.orvo-track').length === 2",
                "wait:document.querySelectorAll('.leaflet-tile-loaded').length > 0",
                "wait:" + kAllLoaded, "eval:document.querySelectorAll('#div_bottom img').length",
                "shot:" + shots + "/map.png", "eval:gallery.markers[2].openPopup(), true",
                "wait:!!document.querySelector('.orvo-popup a')",
                "eval:document.querySelector('.orvo-popup a').click(), true", "wait:" + kClipReady,
                "shot:" + shots + "/map-clip.png", "eval:window.hacked === undefined",
                "eval:gallery.markers[0].openPopup().getPopup().getElement().textContent",
                "eval:Array.from(document.querySelectorAll('img.leaflet-tile')).some("
                "i => i.complete && i.naturalWidth === 256)",
                "eval:document.querySelector('#map .leaflet-control-attribution').textContent"});
    ASSERT_EQ(results.size(), 16);
    const QString credit = results[15].toString();
    // The expected text uses the application's own localized string, so the check holds in
    // whatever language the test runs. The credit names the host without its port.
    EXPECT_TRUE(credit.endsWith(
        LocalizedString(QStringLiteral("TileCreditHost")).arg(QStringLiteral("127.0.0.1"))))
        << "the tiles' own source is credited: " << qPrintable(credit);
    EXPECT_FALSE(credit.contains(QLatin1String("OpenStreetMap"))) << qPrintable(credit);
    EXPECT_EQ(results[1].toInt(), 3);
    EXPECT_EQ(results[5].toInt(), 3);
    EXPECT_TRUE(results[12].toBool());
    EXPECT_TRUE(results[14].toBool()) << "a tile was drawn";
    // textContent gives what the reader sees. The tags appear in it literally only when the note
    // was put in as text; parsed as markup, they would be gone.
    EXPECT_TRUE(results[13].toString().contains("<script>window.hacked = 1</script> Zürich"))
        << "the note as text" << qPrintable(results[13].toString());
    // The log's paths are decoded and keep their query, so a request encoded as "k%27ey" also
    // compares equal to "k'ey".
    const QStringList asked = tiles.log().keys();
    EXPECT_TRUE(std::any_of(asked.cbegin(), asked.cend(),
                            [](const QString &target) {
                                return target.startsWith("/2/") && target.endsWith(".png?key=k'ey");
                            }))
        << "tiles of the map type with the key: " << qPrintable(asked.join(' ').left(400));
    expectServed(server,
                 {"/gmaplist.js", "/trackslist.js", "/size_0/a&b #1.jpg", "/size_0/50%.jpg",
                  "/size_2/Tom's party.jpg", "/video/" + kClip, "/js/leaflet.js",
                  "/css/leaflet.css", "/ovplayer.js"},
                 "map page");
}

// The package holds the clip alone, so exactly one player is expected, with the item's note as its
// description.
TEST_F(PagesBrowserTest, WebVideo)
{
    const QString package = makePackage(AppTestEnvironment::newFolder("video"), true, clip);
    AlbumExportArguments a;
    a.lStandardWidth = 640;
    a.lStandardHeight = 480;
    QString error;
    ASSERT_TRUE(WebVideoPage::generateWebVideo(package, a, &error)) << qPrintable(error);
    StaticServer server(package);
    ASSERT_NE(server.port, 0);
    const QJsonArray results =
        browse(server.url("index.html"),
               {"wait:" + kClipReady, "eval:document.querySelectorAll('.ovplayer video').length",
                "eval:document.querySelector('.ovplayer_desc').textContent",
                "shot:" + shots + "/webvideo.png"});
    ASSERT_EQ(results.size(), 4);
    EXPECT_EQ(results[1].toInt(), 1);
    EXPECT_EQ(results[2].toString(), "Tom's party");
    expectServed(server, {"/images/Tom's party.jpg", "/video/" + kClip, "/ovplayer.js"},
                 "web video");
}

// Each page as the user meets it: delivered to the Desktop and opened from there with a double
// click, as a file, where browsers let scripts read no file beside the page.
TEST_F(PagesBrowserTest, DesktopResultsOpenAsFiles)
{
    const QString desktop = DesktopDelivery::desktopFolder();
    ASSERT_FALSE(desktop.isEmpty());
    // What the export's end does: the list goes, the folder moves to the Desktop.
    const auto deliver = [&](const QString &package, DesktopDelivery::Kind kind) {
        // Removed before the move, so a page that still needed the list when opened would fail in
        // the steps that follow.
        QFile::remove(package + "/album.plist");
        const DesktopDelivery::Outcome outcome =
            DesktopDelivery::deliver(package, desktop, kind, "Tom's trip");
        EXPECT_TRUE(outcome.ok) << qPrintable(outcome.reason);
        // The address is percent-encoded, so spaces and letters beyond ASCII in the delivered path
        // reach the browser as one valid URL.
        return QUrl::fromLocalFile(outcome.path + "/index.html").toString(QUrl::FullyEncoded);
    };
    // Shared last step of four of the five blocks. No page server runs here and so there is no
    // request log; loaded pictures, a ready clip and an empty console take the place of
    // expectServed().
    const QString noScriptRan = QStringLiteral("eval:window.hacked === undefined");
    QString error;

    {
        // Names the page in the failures of its block. A failed ASSERT ends the whole test, so the
        // pages after it are then not tried.
        SCOPED_TRACE("gallery");
        const QString package = makePackage(AppTestEnvironment::newFolder("gallery"), false, clip);
        AlbumExportArguments a;
        FlashGallery::fillArguments(FlashGallery::Choices(), a);
        ASSERT_TRUE(FlashGallery::generate(package, a, &error)) << qPrintable(error);
        // The wait asks for exactly three pictures, because on a gallery still empty every() alone
        // would pass at once. The clip counts as loaded from readyState 1, when the browser knows
        // its length and size. The package is delivered while the arguments are evaluated, so
        // before the browser starts.
        const QJsonArray results = browse(
            deliver(package, DesktopDelivery::Kind::FlashGallery),
            {"wait:(() => { const i = [...document.querySelectorAll('#ovgallery img')];"
             " return i.length === 3 && i.every(x => x.complete && x.naturalWidth > 0); })()",
             "shot:" + shots + "/file-gallery.png",
             "eval:document.querySelectorAll('#ovgallery img')[2].parentNode.click(), true",
             "wait:document.querySelector('#ovgallery video') &&"
             " document.querySelector('#ovgallery video').readyState >= 1",
             noScriptRan});
        ASSERT_EQ(results.size(), 5);
        EXPECT_TRUE(results[4].toBool());
    }
    {
        SCOPED_TRACE("cover flow");
        const QString package =
            makePackage(AppTestEnvironment::newFolder("coverflow"), false, clip);
        AlbumExportArguments a;
        a.lInfo1Mode = 1;
        ASSERT_TRUE(CoverFlowPage::generateCoverflow(package, a, &error)) << qPrintable(error);
        // The covers stand still once no transition of theirs runs any more.
        const QString settled = "wait:[...document.querySelectorAll('img.cover')]"
                                ".every(c => c.getAnimations().length === 0)";
        // The current cover's centre against the middle of the row.
        const QString offCentre =
            "eval:(() => { const c = "
            "document.querySelector('img.cover.current').getBoundingClientRect(); const row = "
            "document.querySelector('.coverflow_row').getBoundingClientRect(); return [(c.left + "
            "c.right) / 2 - (row.left + row.right) / 2, (c.top + c.bottom) / 2 - (row.top + "
            "row.bottom) / 2]; })()";
        // The position is measured twice, at step 3 as the page opens and at step 7 after go(2).
        // Each time the settled wait comes first, as a cover measured in mid-transition would lie
        // off the centre.
        const QJsonArray results = browse(
            deliver(package, DesktopDelivery::Kind::CoverFlow),
            {"wait:document.getElementById('coverflow').dataset.state === 'ready' && " + kAllLoaded,
             "eval:document.querySelectorAll('img.cover').length", settled, offCentre,
             "shot:" + shots + "/file-coverflow.png", "eval:window.coverflow.go(2), true", settled,
             offCentre, "eval:document.querySelectorAll('img.cover')[2].click(), true",
             "wait:" + kClipReady, noScriptRan});
        ASSERT_EQ(results.size(), 11);
        EXPECT_EQ(results[1].toInt(), 3);
        // Each result is a pair, across and down, in page pixels. A cover from 100 to 300 in a row
        // from 0 to 400 gives 200 - 200 = 0 across; up to 12 either way is accepted.
        for (int step : {3, 7}) {
            const QJsonArray offset = results[step].toArray();
            ASSERT_EQ(offset.size(), 2);
            // The facing cover stands forward, so its projection strays a little.
            EXPECT_LT(std::abs(offset[0].toDouble()), 12) << "across, step " << step;
            EXPECT_LT(std::abs(offset[1].toDouble()), 12) << "down, step " << step;
        }
        EXPECT_TRUE(results[10].toBool());
    }
    {
        SCOPED_TRACE("map page");
        const std::unique_ptr<StaticServer> tiles = startTileServer();
        ASSERT_NE(tiles->port, 0);
        // Unlike the template of MapPageWithTracksAndTiles, this one has no {key}, so the page is
        // also made for a tile server that takes none.
        const QString package = makeMapPage(
            clip, QStringLiteral("http://127.0.0.1:%1/{type}/{z}/{x}/{y}.png").arg(tiles->port),
            &error);
        ASSERT_FALSE(package.isEmpty()) << qPrintable(error);
        // The pop-up's picture inside the pop-up, once it has come (a short note leaves the
        // pop-up narrower than the picture until it is measured again).
        const QString pictureFits =
            "wait:(() => { const p = document.querySelector('.leaflet-popup-content-wrapper');"
            " const i = p && p.querySelector('.orvo-popup img'); if (!i || !i.complete ||"
            " !i.naturalWidth) return false; const a = p.getBoundingClientRect(), b ="
            " i.getBoundingClientRect(); return b.left >= a.left && b.right <= a.right &&"
            " b.top >= a.top && b.bottom <= a.bottom; })()";
        // Marker 1 is the picture with the short note, the case in which the pop-up starts out too
        // narrow. That its picture fits is a wait and not a single check, because the picture
        // loads and the pop-up is measured again after openPopup() returns.
        const QJsonArray results = browse(
            deliver(package, DesktopDelivery::Kind::GMap),
            {"wait:document.getElementById('map').dataset.state === 'ready'",
             "eval:document.querySelectorAll('#map .leaflet-marker-icon').length",
             "wait:document.querySelectorAll('path.orvo-track').length === 2",
             "wait:document.querySelectorAll('.leaflet-tile-loaded').length > 0",
             "wait:" + kAllLoaded, "eval:document.querySelectorAll('#div_bottom img').length",
             "eval:gallery.markers[1].openPopup(), true", pictureFits,
             "shot:" + shots + "/file-map.png", "eval:gallery.markers[2].openPopup(), true",
             "wait:!!document.querySelector('.orvo-popup a')",
             "eval:document.querySelector('.orvo-popup a').click(), true", "wait:" + kClipReady,
             noScriptRan});
        ASSERT_EQ(results.size(), 14);
        EXPECT_EQ(results[1].toInt(), 3);
        EXPECT_EQ(results[5].toInt(), 3);
        EXPECT_TRUE(results[13].toBool());
    }
    {
        SCOPED_TRACE("lightbox");
        const QString package = makePackage(AppTestEnvironment::newFolder("lightbox"), false, clip);
        AlbumExportArguments a;
        a.lStandardWidth = 640;
        a.lStandardHeight = 480;
        a.lThumbnailTextMode = 3;
        a.bShowMapLinker = a.bShowAlbumTitle = a.bShowAlbumDescription = true;
        ASSERT_TRUE(LightboxPage::generateLightbox(package, a, &error)) << qPrintable(error);
        // The same path through the page as over HTTP, but with the default colours and the
        // album's ordinary title. The title and scheme checks are left to the Lightbox test.
        const QJsonArray results = browse(
            deliver(package, DesktopDelivery::Kind::Lightbox),
            {"wait:" + kAllLoaded, "eval:document.querySelectorAll('a[rel^=lightbox]').length",
             "eval:document.querySelectorAll('a[rel^=lightbox]')[0].click(), true",
             "wait:document.querySelector('#lightbox_stage img') && "
             "document.querySelector('#lightbox_stage img').naturalWidth > 0",
             "eval:document.querySelectorAll('a[rel^=lightbox]')[2].click(), true",
             "wait:" + kClipReady, "shot:" + shots + "/file-lightbox.png", noScriptRan});
        ASSERT_EQ(results.size(), 8);
        EXPECT_EQ(results[1].toInt(), 3);
        EXPECT_TRUE(results[7].toBool());
    }
    {
        // Names whose percent-encoding holds "%3C", "%3B", "%40", ... stay whole on the page.
        SCOPED_TRACE("web video");
        // The characters have a meaning in HTML or in URLs, and "%40" or "%3" in the encoded name
        // is also a place marker to QString::arg, which a later arg() call could replace. The
        // poster's expected name is this one with ".jpg" for ".m4v".
        const QString odd = QStringLiteral("<i>;=?@[] party.m4v");
        const QString package =
            makePackage(AppTestEnvironment::newFolder("video"), true, clip, odd);
        AlbumExportArguments a;
        a.lStandardWidth = 640;
        a.lStandardHeight = 480;
        ASSERT_TRUE(WebVideoPage::generateWebVideo(package, a, &error)) << qPrintable(error);
        // Step 2 gathers the poster and src values, drops the missing ones, resolves each against
        // the page and keeps the last two parts of its path, decoded: ".../video/%3Ci%3E..."
        // becomes "video/<i>...". A "?" left unencoded would start the query and cut the name
        // short in pathname, so the comparison below would fail.
        const QJsonArray results = browse(
            deliver(package, DesktopDelivery::Kind::WebVideo),
            {"wait:" + kClipReady, "eval:document.querySelectorAll('.ovplayer video').length",
             "eval:[...document.querySelectorAll('.ovplayer video, .ovplayer source')].map(v => "
             "[v.getAttribute('poster'), v.getAttribute('src')]).flat().filter(x => x).map(x => "
             "decodeURIComponent(new URL(x, location.href).pathname.split('/').slice(-2)"
             ".join('/')))",
             "eval:(() => { const v = document.querySelector('.ovplayer video'); return "
             "[v.clientWidth, v.videoWidth > 0]; })()",
             "shot:" + shots + "/file-webvideo.png"});
        ASSERT_EQ(results.size(), 5);
        EXPECT_EQ(results[1].toInt(), 1);
        QStringList shown;
        for (const QJsonValue &name : results[2].toArray())
            shown << name.toString();
        EXPECT_TRUE(shown.contains("video/" + odd)) << qPrintable(shown.join(' '));
        EXPECT_TRUE(shown.contains("images/<i>;=?@[] party.jpg")) << qPrintable(shown.join(' '));
        // The first number of the pair is the player's width on the page, which has to equal
        // lStandardWidth.
        EXPECT_EQ(results[3].toArray()[0].toInt(), 640);
    }
}

} // namespace
