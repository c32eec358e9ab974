// The Flash exports as browsers show them. A gallery of one-colour pictures is exported and
// served by python3 -m http.server on 127.0.0.1; headless Chromium (driven over DevTools by
// tests/support/devtools.py) screenshots its pages at 1280 x 800 once the thumbnails are in:
// each cell's centre has its picture's colour, the stage's and the page's colours lie between
// and around, for the look of each case; a note holding markup and a javascript: address show
// as text. The same page in a Qt web view reports no error and decodes its pictures. The slide
// show plays in Chromium through the Ruffle delivered beside it, from its preview, from the
// Desktop folder served and opened as files where the browser allows it: the first slide's
// colour at the movie's centre, then the next one's; where the browser does not, the page
// says how to serve the folder.
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "FlashTestAlbum.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "export/AlbumExportServices.h"
#include "export/FlashExports.h"
#include "export/OVSAlbumExporter.h"
#include "export/galleries/FlashGallery.h"
#include "export/shared/ExportWorkspace.h"
#include "export/shared/PageTemplate.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Probe positions are worked out from this window size, so screenshots have to come out at exactly
// these dimensions.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kCap = 240000; // ms; only a failure waits this long

// The static's initialiser runs these steps once per process, however many tests call this. Their
// order counts: the display comes up first, and Qt wants the shared contexts attribute set before
// the application object is created.
void prepareBrowsers()
{
    static const bool done = [] {
        QString error;
        if (!VirtualDisplay::start(&error))
            ADD_FAILURE() << error.toStdString();
        // Chromium refuses its sandbox as root (CI); the application itself never passes this.
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        AppTestEnvironment::home();
        return true;
    }();
    (void)done;
}

// Runs a program while this thread keeps serving (the preview server lives on it).
QByteArray runServing(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.start(program, arguments);
    QDeadlineTimer deadline(kCap);
    // The two short waits take turns: processEvents() lets the preview server on this thread
    // answer the browser, and waitForFinished() notices the program's end. One long wait would
    // leave the browser without its page.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(10);
    }
    // Past the deadline the program is killed and waited for. Its exit is then not a normal one,
    // so the caller gets -1.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput() + process.readAllStandardError();
}

// The defaults are the strict ones; a test names just the field it relaxes, as in {.quiet =
// false}.
struct BrowseOptions
{
    bool allowFileAccess = false; // a browser that lets a page opened as a file read files
    bool quiet = true;            // the page reports no error on its console
};

// devtools.py's answer for the URL and steps; a failed step fails the test.
QJsonObject browse(const QString &url, const QStringList &steps, BrowseOptions options = {})
{
    int status = -1;
    QStringList arguments{TestSupport::resourcesDir() + "/../tests/support/devtools.py",
                          "--width",
                          QString::number(kWidth),
                          "--height",
                          QString::number(kHeight),
                          "--timeout",
                          "120"};
    if (options.allowFileAccess)
        arguments << "--allow-file-access";
    const QByteArray out = runServing("/usr/bin/python3", arguments << url << steps, &status);
    // The answer is the last line of the output. Trimming comes first, since the closing newline
    // would otherwise leave an empty last element.
    const QJsonObject answer = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
    EXPECT_EQ(status, 0) << out.constData();
    // Output that is not JSON gives an empty object, whose missing error is undefined rather than
    // null, so it fails here too.
    EXPECT_TRUE(answer["error"].isNull()) << out.constData();
    if (options.quiet) {
        EXPECT_TRUE(answer["console"].toArray().isEmpty()) << out.constData();
    }
    return answer;
}

// Compares red, green and blue one by one and ignores alpha. With a tolerance of 40, (230, 20, 10)
// passes for pure red, while orange (255, 128, 0) fails on its green.
bool near(QRgb seen, QRgb expected, int tolerance)
{
    return std::abs(qRed(seen) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(seen) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(seen) - qBlue(expected)) <= tolerance;
}

// Drops the alpha and pads to six digits: opaque blue, 0xff0000ff, becomes "ff" and then "0000ff".
QString hex(QRgb colour)
{
    return QString::number(colour & 0xffffff, 16).rightJustified(6, '0');
}

struct Probe
{
    QPoint at;
    QRgb colour;
    int tolerance;
    QString what;
};

// The size is checked first because probes hold absolute positions: a missing file loads as an
// empty image and stops here, before pixel() is asked for a point outside it. The ASSERT ends this
// function, not the test that called it.
void expectPixels(const QString &screenshot, const QList<Probe> &probes)
{
    const QImage image(screenshot);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << qPrintable(screenshot);
    for (const Probe &probe : probes) {
        const QRgb seen = image.pixel(probe.at);
        EXPECT_TRUE(near(seen, probe.colour, probe.tolerance))
            << qPrintable(probe.what) << " at " << probe.at.x() << "," << probe.at.y() << ": "
            << qPrintable(hex(seen)) << " instead of " << qPrintable(hex(probe.colour));
    }
}

// Owns a python web server from construction to destruction. port stays 0 when no port was
// announced, so tests assert on it before they use url().
class StaticServer
{
public:
    explicit StaticServer(const QString &folder)
    {
        // Port 0 lets the system pick a free one, and -u keeps python from holding back the line
        // that names it.
        process.start("/usr/bin/python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                           "--directory", folder});
        QDeadlineTimer deadline(kCap);
        QByteArray said;
        while (port == 0 && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            // The output is collected over the reads, since the announcement need not come in the
            // first one. The pattern takes the digits after the word, so "port 43211" gives 43211.
            said += process.readAllStandardOutput();
            const QRegularExpressionMatch found =
                QRegularExpression("port (\\d+)").match(QString::fromUtf8(said));
            if (found.hasMatch())
                port = found.captured(1).toInt();
        }
    }
    ~StaticServer()
    {
        // The server is asked to end and killed if it has not done so after ten seconds. The last
        // wait returns at once when it is already gone, and otherwise keeps the QProcess from
        // being destroyed while its program runs.
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished();
    }
    QString url(const QString &file) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(file);
    }
    int port = 0;

private:
    QProcess process;
};

// A page that keeps what its scripts report as errors.
class RecordingPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;
    // Holds source, line and text of the error messages; warnings and plain log output are dropped
    // by the override below.
    QStringList errors;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int line, const QString &source) override
    {
        if (level == ErrorMessageLevel)
            errors << QStringLiteral("%1:%2: %3").arg(source).arg(line).arg(message);
    }
};

// The scripts in these tests repeat the count of seven, so a change here has to be made there too.
// Any two colours differ by at least 127 in some channel (orange and yellow in green, 128 against
// 255), far beyond the tolerance of 40, so a picture in the wrong cell is noticed. The shapes and
// kinds are mixed on purpose for the thumbnails: landscape, portrait, a video and a panorama.
const QList<FlashTestAlbum::Picture> &galleryPictures()
{
    static const QList<FlashTestAlbum::Picture> pictures{
        {"Tom & Ann.jpg",
         qRgb(255, 0, 0),
         {1600, 1200},
         {{"Description", "<img src=x onerror=alert(1)>"}, {"InfoURL", "javascript:alert(1)"}}},
        {"clip.jpg",
         qRgb(0, 255, 0),
         {640, 480},
         {{"DataType", "Video"}, {"VideoFile", "clip.mov"}, {"VideoDuration", "1.0"}}},
        {"pano.jpg", qRgb(0, 0, 255), {3000, 1000}, {{"DataType", "Panorama"}}},
        {"d.jpg", qRgb(255, 255, 0), {1200, 1600}, {{"InfoURL", "https://example.org/d"}}},
        {"e.jpg", qRgb(255, 0, 255), {1600, 1200}, {}},
        {"f.jpg", qRgb(0, 255, 255), {1600, 1200}, {}},
        {"g.jpg", qRgb(255, 128, 0), {1600, 1200}, {}},
    };
    return pictures;
}

class FlashBrowserTest : public AppHomeFixture
{
protected:
    // The browsers are prepared before the base set-up. Addresses the application wants to open
    // are recorded in opened instead of being shown, and the Desktop folder is emptied so that
    // what a test finds there is its own export. The controller starts last, once the services and
    // helper programs are set.
    void SetUp() override
    {
        prepareBrowsers();
        AppHomeFixture::SetUp();
        AlbumExportServices::install();
        FlashExports::install();
        ExportWorkspace::setActions({[this](const QUrl &url) {
                                         opened << url;
                                         return true;
                                     },
                                     [](const QString &) { return true; }});
        OVSAlbumExporter::setClipwrightProgram(TestSupport::program("clipwright"));
        OVSAlbumExporter::setFlashMovieBuilder(TestSupport::program("ovswf"));
        desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QDir(desktop).removeRecursively();
        startController();
    }
    // Alerts that a failed test left open are closed before the base takes its state down. The
    // program paths are settings of the class, not of this fixture, so they are cleared for the
    // next test.
    void TearDown() override
    {
        cancelOpenAlerts();
        OVSAlbumExporter::setClipwrightProgram({});
        OVSAlbumExporter::setFlashMovieBuilder({});
        AppHomeFixture::TearDown();
    }

    // Exports the album with the arguments; the closing alert, or nullptr.
    QMessageBox *exportAlbum(const QString &package, const AlbumExportArguments &arguments,
                             void (ExportServices::*entry)())
    {
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
        EXPECT_NE(document, nullptr);
        if (!document)
            return nullptr;
        document->setAlbumExportArguments(arguments);
        (document->exporter().*entry)();
        // The export goes on in a worker while events are pumped here. Both conditions are needed:
        // the worker has to be gone and the closing alert open. The alert is left open, so the
        // caller presses one of its buttons or dismisses it.
        EXPECT_TRUE(AppTestEnvironment::pumpUntil(
            [&] { return !document->threadWorker() && !Alerts::openAlerts().isEmpty(); }));
        const QList<QMessageBox *> alerts = Alerts::openAlerts();
        return alerts.isEmpty() ? nullptr : alerts.last();
    }

    QString desktop;
    QList<QUrl> opened;
};

// Where the page puts the stage, and the player its cells: the pixels that show them.
QList<Probe> galleryProbes(const AlbumExportArguments &a)
{
    // A frame width of 0 stands for a stage that takes the whole window. Otherwise the stage is
    // centred, 30 pixels from the top: one that is 320 wide starts at (1280 - 320) / 2 = 480.
    const bool framed = a.lFrameWidth != 0;
    const QRect stage = framed
                            ? QRect((kWidth - a.lFrameWidth) / 2, 30, a.lFrameWidth, a.lFrameHeight)
                            : QRect(0, 0, kWidth, kHeight);
    const int cellWidth = a.lThumbnailWidth ? a.lThumbnailWidth : 108;
    const int cellHeight = a.lThumbnailHeight ? a.lThumbnailHeight : 108;
    const int space = a.lThumbnailSpacing;
    // A row has one gap fewer than it has cells, so one gap is added to the inner width before
    // dividing. For a stage 320 wide with margins of 10, cells of 80 and a spacing of 4, (320 - 20
    // + 4) / 84 gives 3: three cells take 248 of the 300 pixels, a fourth would need 332.
    const int columns = (stage.width() - 2 * a.lMarginHorizontal + space) / (cellWidth + space);
    const QRgb stageColour = QRgb(a.lFlashColor) | 0xff000000;
    QList<Probe> probes;
    for (int i = 0; i < galleryPictures().size(); ++i) {
        // Cells fill the rows from the left: with 3 columns, i = 4 lands in column 1 of row 1,
        // both counted from 0.
        const int left = stage.left() + a.lMarginHorizontal + (i % columns) * (cellWidth + space);
        const int top = stage.top() + a.lMarginVertical + (i / columns) * (cellHeight + space);
        probes << Probe{{left + cellWidth / 2, top + cellHeight / 2},
                        galleryPictures()[i].colour,
                        40,
                        "the centre of cell " + QString::number(i + 1)};
        // With a spacing of 4 the probe lies 2 pixels to the right of the cell. Below 2 the gap
        // has no pixel clear of the cell's edge, so none is taken.
        if (space >= 2)
            probes << Probe{{left + cellWidth + space / 2, top + cellHeight / 2},
                            stageColour,
                            4,
                            "the stage right of cell " + QString::number(i + 1)};
    }
    // right() and bottom() name the last pixel inside a QRect: for a stage that starts at 480 and
    // is 320 wide, right() is 799 and the probe sits at 796.
    probes << Probe{{stage.right() - 3, stage.bottom() - 3}, stageColour, 4, "the stage's corner"};
    // Without a frame the stage covers the window and no page colour can be seen. With one, y = 15
    // is halfway down the 30-pixel strip above the stage.
    if (framed) {
        probes << Probe{{stage.left() + 5, 15},
                        QRgb(a.lPageColor) | 0xff000000,
                        4,
                        "the page above the stage"}
               << Probe{{stage.left() - 5, stage.top() + 5},
                        QRgb(a.lPageColor) | 0xff000000,
                        4,
                        "the page left of the stage"};
    }
    return probes;
}

// A stage that shows fewer cells than the album has: the others come after the first screen's.
void expectScrollingStage(const QString &gallery, const QString &templateText,
                          const StaticServer &server)
{
    AlbumExportArguments a;
    FlashGallery::Choices choices;
    choices.stageTag = 3;
    // The stage has to be too small for all seven cells, or there would be nothing to scroll.
    choices.customWidth = choices.customHeight = 320;
    FlashGallery::fillArguments(choices, a);
    ASSERT_TRUE(TestSupport::writeFile(gallery + "/small.html",
                                       FlashGallery::page(templateText, a, QString()).toUtf8()));
    const QString loaded =
        "[...document.querySelectorAll('#ovgallery img')].filter(x => x.getAttribute('src')"
        " && x.complete && x.naturalWidth > 0).length";
    // The first wait asks for at least six thumbnails, the last for all seven once the stage has
    // been scrolled. A browser limits scrollTop to the range it can scroll, so it ends above 0
    // only if the content is taller than the stage. There is one result per step, so results[1] is
    // the scroll's.
    const QJsonObject answer =
        browse(server.url("small.html"),
               {"wait:" + loaded + " >= 6",
                "eval:(() => { const g = document.querySelector('#ovgallery > div'); g.scrollTop ="
                " g.scrollHeight; return g.scrollTop > 0; })()",
                "wait:" + loaded + " == 7"});
    const QJsonArray results = answer["results"].toArray();
    ASSERT_EQ(results.size(), 3);
    EXPECT_TRUE(results[1].toBool()) << "the stage scrolls";
}

// Starting with the slides: the first picture fills the stage, its note and address as text.
void expectSlidesFirst(const QString &gallery, const QString &templateText,
                       const StaticServer &server, const QString &shots)
{
    AlbumExportArguments a;
    FlashGallery::Choices choices;
    choices.startView = 2;
    FlashGallery::fillArguments(choices, a);
    ASSERT_TRUE(TestSupport::writeFile(gallery + "/slide.html",
                                       FlashGallery::page(templateText, a, QString()).toUtf8()));
    const QString shot = shots + "/slide.png";
    // An image from size_2 tells the slide's picture from the thumbnails. The nested
    // requestAnimationFrame calls let a frame be drawn with it before the screenshot is taken.
    const QJsonObject answer = browse(
        server.url("slide.html"),
        {"wait:[...document.querySelectorAll('#ovgallery img')].some(x => "
         "x.src.includes('/size_2/') && x.complete && x.naturalWidth > 0) && new Promise(r => "
         "requestAnimationFrame(() => requestAnimationFrame(() => r(true))))",
         "shot:" + shot,
         "eval:JSON.stringify({text: document.getElementById('ovgallery').innerText, links: "
         "[...document.querySelectorAll('a')].map(a => a.getAttribute('href')), sources: "
         "[...document.querySelectorAll('img')].map(i => i.getAttribute('src'))})"});
    // The probe leaves out the stage's lowest 36 pixels and takes the middle of the rest: on a
    // stage 480 high that is (480 - 36) / 2 = 222 below its top.
    const QRect stage((kWidth - a.lFrameWidth) / 2, 30, a.lFrameWidth, a.lFrameHeight);
    expectPixels(shot, {{{stage.center().x(), stage.top() + (stage.height() - 36) / 2},
                         qRgb(255, 0, 0),
                         40,
                         "the first slide"}});
    // The script returns a JSON string, so it is parsed a second time. A note taken as markup
    // would vanish from innerText, so finding the whole tag there shows that it is plain text. No
    // link may exist to carry the address, and no image may have the note's source, x.
    const QJsonObject shown =
        QJsonDocument::fromJson(answer["results"].toArray().last().toString().toUtf8()).object();
    EXPECT_TRUE(shown["text"].toString().contains("<img src=x onerror=alert(1)>"));
    EXPECT_TRUE(shown["text"].toString().contains("javascript:alert(1)"));
    EXPECT_TRUE(shown["links"].toArray().isEmpty());
    for (const QJsonValue &source : shown["sources"].toArray())
        EXPECT_NE(source.toString(), "x");
}

// The page in a Qt web view: no error, every thumbnail decoded.
void expectShownInQtWebView(const QString &url)
{
    QWebEngineView view;
    // The view is the page's parent and deletes it. The page is set before load(), so errors from
    // the first script on are recorded.
    auto *page = new RecordingPage(&view);
    view.setPage(page);
    view.resize(kWidth, kHeight);
    view.show();
    view.load(QUrl(url));
    bool decoded = false;
    QDeadlineTimer deadline(kCap);
    // runJavaScript() answers later through its callback, which writes to locals of this loop, so
    // each round waits for the answer before the next question. The count of 7 belongs to the
    // condition because every() is true for an empty list, such as that of a page still loading.
    while (!decoded && !deadline.hasExpired()) {
        bool answered = false;
        page->runJavaScript("(() => { const i = [...document.querySelectorAll('#ovgallery img')];"
                            " return i.length == 7 && i.every(x => x.complete && "
                            "x.naturalWidth > 0); })()",
                            [&](const QVariant &value) {
                                decoded = value.toBool();
                                answered = true;
                            });
        AppTestEnvironment::pumpUntil([&] { return answered; });
        if (!decoded)
            QThread::msleep(50);
    }
    EXPECT_TRUE(decoded);
    EXPECT_TRUE(page->errors.isEmpty()) << qPrintable(page->errors.join('\n'));
}

// Waits for every thumbnail decoded and two frames drawn.
const QString kThumbnailsIn =
    "wait:(() => { const i = [...document.querySelectorAll('#ovgallery img')];"
    " return i.length == 7 && i.every(x => x.getAttribute('src') && x.complete &&"
    " x.naturalWidth > 0) && new Promise(r => requestAnimationFrame(() =>"
    " requestAnimationFrame(() => r(true)))); })()";

TEST_F(FlashBrowserTest, GalleryPagesInChromiumAndQtWebEngine)
{
    const QString package =
        FlashTestAlbum::write(AppTestEnvironment::newFolder("albums"), "Trip", galleryPictures());
    // The second picture is a video whose VideoFile names this clip, so the package needs it
    // before the export.
    ASSERT_TRUE(FlashTestAlbum::writeClip(package, "clip.mov", "green"));
    AlbumExportArguments exported;
    FlashGallery::fillArguments(FlashGallery::Choices(), exported);
    QMessageBox *done = exportAlbum(package, exported, &ExportServices::flashDeluxe);
    ASSERT_NE(done, nullptr);
    ASSERT_EQ(done->text(), LocalizedString("FlashDeluxeMaker"))
        << qPrintable(done->informativeText());
    done->done(0);
    const QString gallery = desktop + "/Trip (Flash)";
    // Opened from the Desktop with a double click: a page opened as a file.
    browse(QUrl::fromLocalFile(gallery + "/index.html").toString(QUrl::FullyEncoded),
           {kThumbnailsIn});
    // From here on pages are made straight from the template and written beside the pictures of
    // the one export, so a new look needs no export of its own.
    const QString templateText = PageTemplate::load("ovgallery_index.html").source();
    ASSERT_FALSE(templateText.isEmpty());
    StaticServer server(gallery);
    ASSERT_NE(server.port, 0);

    using FlashGallery::Choices;
    // A case starts from the default Choices and changes just what it names. The defaults have to
    // stay first, because the loop compares that entry with the delivered page.
    const struct
    {
        const char *name;
        std::function<void(Choices &)> change;
    } cases[] = {
        {"light defaults", [](Choices &) {}},
        {"dark", [](Choices &c) { c.colourTag = 1; }},
        {"cells 80 x 60 spacing 4",
         [](Choices &c) {
             c.thumbnailSizeTag = 1, c.thumbnailWidth = 80, c.thumbnailHeight = 60,
             c.thumbnailSpacing = 4;
         }},
        {"margins 0, custom colour",
         [](Choices &c) {
             c.marginsTag = 1, c.colourTag = 2, c.customColour = 0x336699, c.stageTag = 2;
         }},
        {"full window", [](Choices &c) { c.stageTag = 4, c.colourTag = 1; }},
    };
    const QString shots = AppTestEnvironment::newFolder("shots");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Choices choices;
        c.change(choices);
        AlbumExportArguments a;
        FlashGallery::fillArguments(choices, a);
        // c refers to the array element itself, so its address less the start of the array is its
        // index: the third case becomes case2.html.
        const QString file = QStringLiteral("case%1.html").arg(&c - cases);
        // The delivered page itself, titled by its album, stands for the light defaults.
        if (&c == cases) {
            // Equality byte for byte ties the exporter's page to what page() makes here, so the
            // cases below speak for exported pages too.
            EXPECT_EQ(TestSupport::readFile(gallery + "/index.html"),
                      FlashGallery::page(templateText, a, "Trip").toUtf8());
            EXPECT_TRUE(
                TestSupport::readFile(gallery + "/index.html").contains("<title>Trip</title>"));
            QFile::copy(gallery + "/index.html", gallery + "/" + file);
        } else {
            ASSERT_TRUE(TestSupport::writeFile(
                gallery + "/" + file, FlashGallery::page(templateText, a, QString()).toUtf8()));
        }
        const QString shot = shots + "/" + file + ".png";
        browse(server.url(file), {kThumbnailsIn, "shot:" + shot});

        expectPixels(shot, galleryProbes(a));
    }

    // An ASSERT that fails in a helper leaves the helper alone; the macro makes this test stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(expectScrollingStage(gallery, templateText, server));
    ASSERT_NO_FATAL_FAILURE(expectSlidesFirst(gallery, templateText, server, shots));
    expectShownInQtWebView(server.url("index.html"));
}

TEST_F(FlashBrowserTest, SlideShowPlaysFromItsDesktopFolderAndItsPreview)
{
    // Red, green and blue tell at the movie's centre which slide is showing. The pictures have the
    // 4:3 shape of the 640 x 480 movie set below.
    const QString package = FlashTestAlbum::write(AppTestEnvironment::newFolder("albums"), "Show",
                                                  {{"a.jpg", qRgb(255, 0, 0), {800, 600}, {}},
                                                   {"b.jpg", qRgb(0, 255, 0), {800, 600}, {}},
                                                   {"c.jpg", qRgb(0, 0, 255), {800, 600}, {}}});
    AlbumExportArguments arguments;
    arguments.exportMode = kExportModeFlashSlideShow;
    arguments.bNeedExportStandard = true;
    arguments.lStandardWidth = 640;
    arguments.lStandardHeight = 480;
    arguments.dSlideshowDuration = 2.0;
    arguments.dSlideshowInterval = 0.5;
    QMessageBox *done = exportAlbum(package, arguments, &ExportServices::flashMaker);
    ASSERT_NE(done, nullptr);
    ASSERT_EQ(done->text(), LocalizedString("FlashMaker")) << qPrintable(done->informativeText());
    ASSERT_TRUE(Alerts::pressButton(done, 1)); // PreviewFlash
    // Pressing the button has to open exactly one address, which the fixture recorded. It belongs
    // to the preview server on this thread, so it is browsed while runServing() keeps events
    // going.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].host(), "127.0.0.1");
    // The movie's centre: 640 x 480, 30 px from the top, centred.
    const QString centre = QStringLiteral("%1,%2").arg(kWidth / 2).arg(30 + 240);
    const QString shots = AppTestEnvironment::newFolder("shots");
    // The steps run in order: red at the centre, a screenshot, then green and another. Green after
    // red shows that the movie moves on and does not stop at its first slide.
    browse(opened[0].toString(QUrl::FullyEncoded),
           {"pixel:" + centre + ",ff0000,60", "shot:" + shots + "/first.png",
            "pixel:" + centre + ",00ff00,60", "shot:" + shots + "/second.png"});
    // y = 10 lies above the movie, which begins at 30, so it shows the page's black.
    expectPixels(shots + "/first.png", {{{kWidth / 2, 270}, qRgb(255, 0, 0), 60, "slide 1"},
                                        {{kWidth / 2, 10}, qRgb(0, 0, 0), 8, "the page"}});
    expectPixels(shots + "/second.png", {{{kWidth / 2, 270}, qRgb(0, 255, 0), 60, "slide 2"}});

    // The Desktop folder as a web server gives it, and as files where the browser lets a page
    // read the files beside it: the player delivered beside the page plays the movie.
    const QString firstSlides[] = {"pixel:" + centre + ",ff0000,60",
                                   "pixel:" + centre + ",00ff00,60"};
    const QString page =
        QUrl::fromLocalFile(desktop + "/Show.swf.html").toString(QUrl::FullyEncoded);
    StaticServer server(desktop);
    ASSERT_NE(server.port, 0);
    // quiet keeps its default here and in the next call, so an error on the console fails the test
    // even if both slides appear.
    browse(server.url("Show.swf.html"), {firstSlides[0], firstSlides[1]});
    browse(page, {firstSlides[0], firstSlides[1]}, {.allowFileAccess = true});
    // Where it does not, the page says how to serve the folder rather than show a refusal.
    const QJsonObject refused = browse(
        page,
        {"wait:document.body.dataset.state === 'serve'", "eval:document.body.innerText",
         "eval:document.getElementById('movie').offsetHeight", "shot:" + shots + "/as-file.png"},
        {.quiet = false});
    // Results follow the steps: 0 is the wait, 1 the text, 2 the movie's height. quiet is off for
    // this page, so console errors do not fail it.
    const QString said = refused["results"].toArray()[1].toString();
    // toInt(-1) turns a missing or non-numeric result into -1, so nothing but a reported height of
    // 0 passes.
    EXPECT_EQ(refused["results"].toArray()[2].toInt(-1), 0) << "no empty movie above the text";
    EXPECT_TRUE(said.contains("python3 -m http.server")) << qPrintable(said);
    EXPECT_TRUE(said.contains("http://localhost:8000/Show.swf.html")) << qPrintable(said);
    EXPECT_FALSE(said.contains("no longer supported")) << qPrintable(said);
}

} // namespace
