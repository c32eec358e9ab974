/*
 * Checks the viewers that open a movie or a picture in a window of its own: the sizes worked out
 * for a movie, the bytes the documents keep and write back, and the controller's choice of viewer.
 * The fixture sets up the test home, the widget style and the viewers once, before its first test.
 * A test then writes its files to a new folder, reads them through a document or the controller,
 * and compares what is shown or saved. Parts that need a real clip make it with ffmpeg and are
 * passed over where that program is absent.
 */
#include "views/viewers/MediaViewers.h"

#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/document/OVSDocumentController.h"
#include "platform/ui/Alerts.h"
#include "views/viewers/MediaDocument.h"
#include "views/viewers/MovieDocument.h"
#include "views/viewers/MovieWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStyleFactory>
#include <gtest/gtest.h>

namespace {

// False covers a program that does not start, a run longer than 120 s, a crash and an exit code
// other than 0. The -y lets ffmpeg overwrite a file already there instead of asking, which would
// hang the test.
bool ffmpeg(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A clip of one second at that size.
QString makeClip(const QString &folder, const QString &size)
{
    // The size is part of the name, so clips of several sizes can lie in one folder:
    // clip-160x120.mp4 beside clip-640x480.mp4.
    const QString clip = folder + QStringLiteral("/clip-") + size + QStringLiteral(".mp4");
    // An ASSERT macro returns without a value, so a function that returns a string can use only
    // EXPECT. After a failure the path still goes back, and the caller's own check on reading it
    // stops the test.
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:rate=10:size=" + size, "-c:v",
                        "libx264", "-pix_fmt", "yuv420p", clip}));
    return clip;
}

// A PNG whose file claims 300 dpi: it must still show one screen pixel per picture pixel.
QByteArray distinctPng(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(12, 200, 34));
    // One odd pixel in a plain green field: scaling with smoothing would blend it into its
    // neighbours, so finding it unchanged later shows that the picture was not resampled.
    image.setPixelColor(0, 0, QColor(250, 10, 10));
    // 11811 dots per metre times 0.0254 is 300 dots per inch.
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class MediaViewersTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite. Fusion is drawn by Qt itself, so the desktop's own theme does
    // not sway the sizes and colours compared below.
    static void SetUpTestSuite()
    {
        AppTestEnvironment::home();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        MediaViewers::install();
    }
};

} // namespace

// Traces the chain from natural size to movie size, window content and view frame. For 160 x 120
// the width grows to 250 and the height to 120 * 250 / 160 = 187.5; the content is then 250 + 12
// by 187.5 + 56, and the frame 187.5 + 16 high. A size lacking its width or its height counts as
// no picture and gives 250 x 0.
TEST(MovieWindowGeometry, SizesFollowTheMovie)
{
    struct Case
    {
        const char *name;
        QSize natural;
        QSizeF movie, content;
        // Its y counts from the bottom edge, and its height takes in 16 for the bar under the
        // picture.
        QRectF frame;
    } cases[] = {
        {"narrow movies are widened to 250",
         {160, 120},
         {250, 187.5},
         {262, 243.5},
         {6, 34, 250, 203.5}},
        {"a 640 x 480 movie", {640, 480}, {640, 480}, {652, 536}, {6, 34, 640, 496}},
        {"exactly 250 wide", {250, 100}, {250, 100}, {262, 156}, {6, 34, 250, 116}},
        {"no picture: a bare bar", {0, 0}, {250, 0}, {262, 56}, {6, 34, 250, 16}},
        {"no height", {320, 0}, {250, 0}, {262, 56}, {6, 34, 250, 16}},
    };
    for (const Case &c : cases) {
        const QSizeF movie = MovieWindow::getMovieSize(c.natural);
        EXPECT_EQ(movie, c.movie) << c.name;
        EXPECT_EQ(MovieWindow::contentSize(movie), c.content) << c.name;
        EXPECT_EQ(MovieWindow::movieViewFrame(movie), c.frame) << c.name;
    }
}

TEST_F(MediaViewersTest, MovieWindowIsSizedToTheMovieAtTheScreensTopLeft)
{
    if (!TestSupport::haveProgram(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "no ffmpeg";
    const QString folder = AppTestEnvironment::newFolder(QStringLiteral("movies"));
    struct Case
    {
        QString size;
        QSize window;
        QRect movieView;
    } cases[] = {
        // 243.5 rounds up; the view stands 6 from the top: 243.5 - 34 - 203.5.
        {QStringLiteral("160x120"), {262, 244}, {6, 6, 250, 204}},
        {QStringLiteral("640x480"), {652, 536}, {6, 6, 640, 496}},
    };
    for (const Case &c : cases) {
        const QString clip = makeClip(folder, c.size);
        // Made with new because closing its window also disposes of the document; one on the stack
        // would be destroyed twice.
        auto *document = new MovieDocument;
        ASSERT_TRUE(document->readFromFile(clip));
        MovieWindow *window = document->makeWindowControllers();
        window->show();
        EXPECT_EQ(window->size(), c.window) << c.size.toStdString();
        EXPECT_EQ(window->movieView()->geometry(), c.movieView) << c.size.toStdString();
        EXPECT_TRUE(window->movieView()->isVisible());
        // The available area leaves out panels and docks, so its corner need not be 0, 0.
        EXPECT_EQ(window->pos(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
        EXPECT_EQ(window->windowTitle(), QFileInfo(clip).fileName());
        EXPECT_TRUE(window->player()->isLoaded());
        // Fetched before the window closes. It can still be asked afterwards because the deletion
        // is only posted at that point.
        MoviePlayer *player = window->player();
        window->close(); // deletes the window and its document later
        EXPECT_FALSE(player->isLoaded()) << "closing lets the movie go";
        // No event loop runs here, so the posted deletions are carried out by hand before the next
        // clip. After this line window, document and player all point to freed objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A file that is no movie leaves the window empty.
    MovieWindow empty;
    const QString text = folder + QStringLiteral("/notes.txt");
    ASSERT_TRUE(TestSupport::writeFile(text, "no movie here"));
    empty.setFilePath(text);
    // The path is kept although nothing could be loaded from it.
    EXPECT_EQ(empty.filePath(), text);
    EXPECT_FALSE(empty.player()->isLoaded());
    EXPECT_TRUE(empty.movieView()->isHidden());
    EXPECT_FALSE(empty.loadMovie(QString()));
    EXPECT_FALSE(empty.loadMovie(folder + QStringLiteral("/missing.mp4")));
}

TEST_F(MediaViewersTest, SavingAMovieReportsTheCopysResult)
{
    const QString folder = AppTestEnvironment::newFolder(QStringLiteral("moviecopies"));
    const QString source = folder + QStringLiteral("/source.mov");
    // Three whole mebibytes and 17 bytes more, so a copy made in blocks has to get a short last
    // block right.
    QByteArray bytes(3 * (1 << 20) + 17, '\0');
    // The pattern repeats every 251 bytes, out of step with any power of two, so a block that is
    // lost, doubled or misplaced changes the content.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    ASSERT_TRUE(TestSupport::writeFile(source, bytes));
    // A folder already bears the name of one target, which makes that copy fail at a place that
    // exists.
    QDir().mkpath(folder + QStringLiteral("/taken.mov"));
    ASSERT_TRUE(TestSupport::writeFile(folder + QStringLiteral("/old.mov"), "old"));

    MovieDocument document;
    // Reading succeeds though these bytes are no movie: the document does not try to decode them,
    // and the test needs no ffmpeg.
    ASSERT_TRUE(document.readFromFile(source));
    struct Case
    {
        const char *name;
        QString target;
        bool ok;
    } cases[] = {
        {"a new file", folder + QStringLiteral("/copy.mov"), true},
        {"over an older file", folder + QStringLiteral("/old.mov"), true},
        {"into a missing folder", folder + QStringLiteral("/missing/copy.mov"), false},
        {"onto a folder", folder + QStringLiteral("/taken.mov"), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(document.writeToFile(c.target), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(TestSupport::readFile(c.target), bytes) << c.name;
        }
    }
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/taken.mov")).isDir());
    // Hidden files are listed as well, so a temporary copy under a dot name would show. The list
    // comes sorted by name, which the comparison relies on.
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList({"copy.mov", "old.mov", "source.mov"})) << "no half copies left";

    // A document that has read nothing has nothing to write and must say so.
    MovieDocument unread;
    EXPECT_FALSE(unread.writeToFile(folder + QStringLiteral("/nothing.mov")));
    // A missing source fails and must not leave an empty target behind.
    EXPECT_FALSE(MovieDocument::copyFile(folder + QStringLiteral("/gone.mov"),
                                         folder + QStringLiteral("/gone-copy.mov")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/gone-copy.mov")));
}

// Follows one picture from file to document, to saved copies and to the window. The bytes of the
// first read must come back unchanged, neither encoded anew nor replaced by a later read.
TEST_F(MediaViewersTest, PictureDocumentKeepsItsFirstBytesAndSavesThemWhole)
{
    const QString folder = AppTestEnvironment::newFolder(QStringLiteral("pictures"));
    const QByteArray png = distinctPng({173, 91});
    const QString path = folder + QStringLiteral("/photo.png");
    ASSERT_TRUE(TestSupport::writeFile(path, png));

    auto *document = new MediaDocument;
    ASSERT_TRUE(document->readFromFile(path));
    EXPECT_EQ(document->type(), QStringLiteral("image/png"));
    EXPECT_FALSE(document->readFromData("other bytes", QStringLiteral("image/png")))
        << "a second read (a revert) is refused";
    EXPECT_FALSE(document->readFromFile(path));
    bool ok = false;
    EXPECT_EQ(document->dataOfType(QStringLiteral("image/png"), &ok), png);
    EXPECT_TRUE(ok);
    // No conversion takes place: asking for a type other than the one read gives no bytes and
    // turns ok, true since the call before, to false.
    EXPECT_TRUE(document->dataOfType(QStringLiteral("image/jpeg"), &ok).isEmpty());
    EXPECT_FALSE(ok);

    struct Case
    {
        const char *name;
        QString target, type;
        bool ok;
    } cases[] = {
        {"same type", folder + QStringLiteral("/copy.png"), QStringLiteral("image/png"), true},
        {"another type", folder + QStringLiteral("/copy.jpg"), QStringLiteral("image/jpeg"), false},
        {"missing folder", folder + QStringLiteral("/missing/copy.png"),
         QStringLiteral("image/png"), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(document->writeToFile(c.target, c.type), c.ok) << c.name;
        // A refused save must not leave a file at the target either.
        EXPECT_EQ(QFileInfo::exists(c.target), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(TestSupport::readFile(c.target), png) << c.name;
        }
    }

    QMainWindow *window = document->makeWindowControllers();
    window->show();
    const QPixmap shown = document->imageView()->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(173, 91));
    // The file's 300 dpi must not turn into a pixel ratio, which would shrink the picture on
    // screen.
    EXPECT_EQ(shown.devicePixelRatio(), 1.0);
    EXPECT_EQ(shown.toImage().pixelColor(0, 0), QColor(250, 10, 10));
    const QImage grabbed = window->grab().toImage();
    // Two pixels in from the bottom right corner, where the picture does not reach.
    EXPECT_EQ(grabbed.pixelColor(grabbed.width() - 2, grabbed.height() - 2), QColor(Qt::black))
        << "the picture lies on black";

    // A failed Save As is reported.
    document->saveTo(folder + QStringLiteral("/missing/again.png"));
    // The failure is looked for in an alert that belongs to this window; pressing its first button
    // keeps it from staying open into later tests.
    const QList<QMessageBox *> alerts = Alerts::openAlerts(window);
    ASSERT_EQ(alerts.size(), 1);
    Alerts::pressButton(alerts.first(), 0);
    window->close();

    MediaDocument broken;
    // Reading keeps the bytes without decoding them, so it succeeds; only the window shows that
    // there is no picture.
    ASSERT_TRUE(broken.readFromData("not a picture", QStringLiteral("image/png")));
    QMainWindow *empty = broken.makeWindowControllers();
    EXPECT_TRUE(broken.imageView()->pixmap().isNull());
    // Deleting a QObject deletes its children. The document lives on the stack, so it has to leave
    // the window's tree before the window goes.
    broken.setParent(nullptr);
    delete empty;
}

TEST_F(MediaViewersTest, TheControllerOpensPicturesAndMoviesInViewers)
{
    const QString folder = AppTestEnvironment::newFolder(QStringLiteral("opened"));
    const QString picture = folder + QStringLiteral("/photo.jpg");
    ASSERT_TRUE(AppTestEnvironment::copyFixturePhoto(QStringLiteral("Canon_40D.jpg"), picture));
    const QString text = folder + QStringLiteral("/notes.txt");
    ASSERT_TRUE(TestSupport::writeFile(text, "plain words"));
    EXPECT_EQ(MediaViewers::kindOfFile(picture), MediaViewers::Kind::Picture);
    EXPECT_EQ(MediaViewers::kindOfFile(text), MediaViewers::Kind::None);

    OVSDocumentController controller;
    controller.awakeFromNib();
    // The call gives nullptr on success too, so an opened viewer is told from a refused file by
    // the list of viewer windows and by the alerts.
    EXPECT_EQ(controller.openDocumentWithContentsOfFile(picture), nullptr);
    ASSERT_EQ(controller.viewerWindows().size(), 1);
    QWidget *viewer = controller.viewerWindows().first();
    EXPECT_EQ(viewer->objectName(), QStringLiteral("MediaDocument"));
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(Alerts::openAlerts().isEmpty());

    EXPECT_EQ(controller.openDocumentWithContentsOfFile(text), nullptr);
    EXPECT_EQ(controller.viewerWindows().size(), 1) << "a text file opens no viewer";
    const QList<QMessageBox *> alerts = Alerts::openAlerts();
    EXPECT_EQ(alerts.size(), 1) << "it is refused with an alert";
    for (QMessageBox *alert : alerts)
        Alerts::pressButton(alert, 0);

    // Without ffmpeg only the movie part is left out; the picture and text checks have already
    // run.
    if (TestSupport::haveProgram(QStringLiteral("ffmpeg"))) {
        const QString clip = makeClip(folder, QStringLiteral("320x240"));
        EXPECT_EQ(MediaViewers::kindOfFile(clip), MediaViewers::Kind::Movie);
        controller.openDocumentWithContentsOfFile(clip);
        ASSERT_EQ(controller.viewerWindows().size(), 2);
        EXPECT_EQ(controller.viewerWindows().last()->objectName(), QStringLiteral("MovieWindow"));
        controller.viewerWindows().last()->close();
    }
    // A closed viewer may leave the list only once events are handled, so the test waits for that
    // while the controller is still alive.
    viewer->close();
    ASSERT_TRUE(
        AppTestEnvironment::pumpUntil([&] { return controller.viewerWindows().isEmpty(); }));
}
