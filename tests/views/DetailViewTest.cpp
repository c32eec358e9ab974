/*
 * Drives the detail view of an open album window with synthetic mouse, drag and drop events and
 * checks what it paints. Before each fixture test a small album package is written and opened,
 * item 1 is selected on the single item tab and the full picture is awaited, so a test starts from
 * a settled view. Painting is checked on an off-screen image, questions through the list of open
 * alerts. The printing tests build on the same fixture: they print through the album's dialog into
 * a PDF and measure the page with command-line PDF tools.
 */
#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestImages.h"
#include "TestSupport.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "platform/ImageCodec.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"
#include "views/OVSDetailView.h"
#include "views/OVSPrintingView.h"
#include "views/services/AlbumViews.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <iostream>

namespace {

// Red 40, green 90, blue 160. The blue stands well clear of the black page, and the qGray value of
// 83 stays under the limit of 200 that tells print from paper in expectPrinted.
constexpr QRgb kPhotoColour = 0xff285aa0;

bool writeJpeg(const QImage &image, const QString &path)
{
    return TestSupport::writeFile(path, ImageCodec::encodeJpeg(image, 92));
}

// An album of a 3000 x 2000 photo (with its thumbnail), a RAW item and a 400 x 300 photo.
QString makeAlbum(const QString &name)
{
    // The order here fixes the item numbers the tests use: 1 is the large photo, 2 the RAW item, 3
    // the small photo.
    struct Item
    {
        const char *file;
        QSize size;
        const char *dataType;
    } items[] = {{"big.jpg", {3000, 2000}, ""},
                 {"raw.jpg", {600, 400}, "Raw"},
                 {"small.jpg", {400, 300}, ""}};
    QList<AlbumFixture::Values> values;
    QMap<QString, QByteArray> files;
    for (const Item &item : items) {
        const QImage picture =
            TestImages::filled(item.size.width(), item.size.height(), kPhotoColour);
        const QString file = QLatin1String(item.file);
        files[QStringLiteral("studio.data/size_full/") + file] =
            ImageCodec::encodeJpeg(picture, 92);
        // Fitting into 128 x 128 keeps the proportions: 3000 x 2000 becomes 128 x 85, the pixmap
        // size the drag test expects.
        files[QStringLiteral("studio.data/size_thumbnail/") + file] =
            ImageCodec::encodeJpeg(picture.scaled(128, 128, Qt::KeepAspectRatio), 92);
        // Numbers are stored as text, which is why the drop test compares the width with "3000"
        // and "640".
        values.append({{"File", file},
                       {"DataType", QLatin1String(item.dataType)},
                       {"Width", QString::number(item.size.width())}});
        // Looks at the first character only: an item whose type has text gets a RawFile entry as
        // well.
        if (*item.dataType)
            values.last().insert(QStringLiteral("RawFile"), QStringLiteral("raw.nef"));
    }
    return AlbumFixture::write(AppTestEnvironment::newFolder(name), name, values, files);
}

// Gives the program's standard output, or a null string when it can't be started, takes over two
// minutes or exits with an error. Callers need no check of their own, since their expectations
// fail on empty text.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Grows a rectangle by one pixel square at a time. Hits at (3, 4) and (10, 6) give a box at (3, 4)
// of 8 x 3, since both end pixels count. With no hit the box stays null, so isEmpty() tells that
// nothing was found.
QRect boxOf(const QImage &image, const std::function<bool(QRgb)> &inside)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (inside(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

class DetailViewTest : public AppFixture
{
protected:
    // Runs once for each suite, so again for PrintTest, which inherits it. It comes before any
    // window of the suite is made; the fixed style keeps widget measures such as the scroll bar's
    // height from following the desktop.
    static void SetUpTestSuite()
    {
        AppTestEnvironment::home();
        QApplication::setStyle(QStringLiteral("Fusion"));
        AlbumViews::install();
    }
    // A failed ASSERT here keeps the test body from running, so tests may use the pointers without
    // checking them again.
    void SetUp() override
    {
        AppFixture::SetUp();
        // Shared by every test of both suites in the process, so the albums are named D1, D2 and
        // so on without a repeat.
        static int count = 0;
        package = makeAlbum(QStringLiteral("D%1").arg(++count));
        document = controller->openDocumentWithContentsOfFile(package);
        // Has to stand before the next line, which dereferences the pointer.
        ASSERT_NE(document, nullptr);
        panes = AlbumPanes::of(*document);
        view = document->docWindow()->findChild<OVSDetailView *>(QStringLiteral("imageViewDetail"));
        ASSERT_NE(view, nullptr);
        document->docWindow()->resize(900, 700);
        panes->switchMainTab(AlbumWindow::MainTabSingleItem);
        panes->switchItemTo(1);
        ASSERT_TRUE(view->isVisible());
        // Loading ends in the event loop. Without this wait a test could see the reduced picture
        // or the full one, depending on timing.
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return view->isFullPictureReady(); }));
    }
    // Paints the whole view into an image of its size. The image starts with undefined contents,
    // so the black margins the tests look at have to come from the view's own painting.
    QImage render()
    {
        QImage canvas(view->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        view->paint(painter, canvas.rect());
        return canvas;
    }
    // Sends a drop of the file onto the view; true when a question came up.
    bool dropAsks(const QString &path)
    {
        // Delivers the enter event before the drop, as a real drag would. The answer only tells
        // whether any alert is open afterwards, so one left open by an earlier call counts too;
        // callers have to close it first or expect the question last.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view, &enter);
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view, &drop);
        // Holds for files that are refused as well: the view accepts the event even when it does
        // nothing with the file.
        EXPECT_TRUE(drop.isAccepted()) << "a drop is always taken";
        return !Alerts::openAlerts().isEmpty();
    }

    QString package;
    // These three are plain pointers set anew in SetUp; the fixture never deletes them.
    OVSDocument *document = nullptr;
    AlbumPanes *panes = nullptr;
    // The view that render() and dropAsks() work on. The loupe test points it at a view of its
    // own.
    OVSDetailView *view = nullptr;
};

TEST_F(DetailViewTest, ShowsTheReducedPictureAtOnceAndTheFullOneAfter)
{
    view->showPicture(AlbumPackage::photoFilesPath(package) + QStringLiteral("/big.jpg"));
    // Must be read before anything runs the event loop, or the full picture may already have
    // arrived.
    EXPECT_FALSE(view->isFullPictureReady()) << "the whole picture comes through the event loop";
    EXPECT_TRUE(view->hasImage());
    // The size is the full photo's even while only the reduced picture is there, so layout doesn't
    // jump later.
    EXPECT_EQ(view->naturalSize(), QSize(3000, 2000));
    EXPECT_EQ(view->image().size(), QSize(3000, 2000)) << "printing waits for the whole picture";
    // Fitted into the page, centred, on black.
    const QImage shot = render();
    const QSizeF fitted = OVSPrintingView::suitableSize({3000, 2000}, view->size());
    // The upper edge of the picture, reckoned from the bottom: with a 700 high view and a 600 high
    // picture it is 700 - 50 - 600 = 50.
    const int top = int(view->height() - (view->height() - fitted.height()) / 2 - fitted.height());
    EXPECT_EQ(shot.pixel(2, 2), qRgb(0, 0, 0));
    // Three rows inside the edge, with a little room for JPEG loss and scaling; the next check,
    // two rows outside, allows none because the page is plain black.
    EXPECT_NEAR(qBlue(shot.pixel(view->width() / 2, top + 3)), qBlue(kPhotoColour), 6);
    EXPECT_EQ(shot.pixel(view->width() / 2, top - 2), qRgb(0, 0, 0));
    // A missing file shows black only.
    view->showPicture(package + QStringLiteral("/missing.jpg"));
    EXPECT_FALSE(view->hasImage());
    EXPECT_EQ(render().pixel(view->width() / 2, view->height() / 2), qRgb(0, 0, 0));
}

TEST_F(DetailViewTest, LoupeShowsUnscaledPixelsFramedAndLabelled)
{
    // A view outside the album window, so no scroll area or layout changes the 600 x 500 that all
    // the numbers below rest on.
    OVSDetailView page(*document, *panes);
    view = &page;
    page.resize(600, 500);
    page.show();
    view->setImage(TestImages::distinct(3000, 2000));
    // 3000 / 600 is 5 and 2000 / 500 is 4; the larger one counts. The picture is drawn 600 x 400,
    // with 50 rows of black above and below.
    EXPECT_DOUBLE_EQ(view->magnification(), 5.0);
    // The press at (300, 250) lies on photo pixel (300 x 5, (250 - 50) x 5) = (1500, 1000). The
    // loupe reaches 80 pixels each way, hence (220, 170) on the page and (1420, 920) in the photo.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(300, 250));
    ASSERT_TRUE(view->isShowingLoupe());
    const QImage shot = render();
    const QImage photo = TestImages::distinct(3000, 2000);
    // Square (220, 170)-(380, 330); the photo's pixels from (1420, 920), one to one.
    int wrong = 0;
    // Runs from 1 to 158 to leave out the one pixel frame. Mismatches are counted rather than
    // expected one by one, so a shifted loupe gives one failure instead of thousands.
    for (int y = 1; y < 159; ++y)
        for (int x = 1; x < 159; ++x)
            if (x > 40 || y < 130) // the label's corner aside
                wrong += shot.pixel(220 + x, 170 + y) != photo.pixel(1420 + x, 920 + y);
    EXPECT_EQ(wrong, 0);
    // The frame covers offsets 0 and 159 of the 160 pixel square, so its far edges are at 170 +
    // 159 = 329 and 220 + 159 = 379.
    for (int i = 0; i < 160; i += 7) {
        EXPECT_EQ(shot.pixel(220 + i, 170), qRgb(255, 255, 255)) << "top edge " << i;
        EXPECT_EQ(shot.pixel(220 + i, 329), qRgb(255, 255, 255)) << "bottom edge " << i;
        EXPECT_EQ(shot.pixel(220, 170 + i), qRgb(255, 255, 255)) << "left edge " << i;
        EXPECT_EQ(shot.pixel(379, 170 + i), qRgb(255, 255, 255)) << "right edge " << i;
    }
    // " x 5.0" in white near the lower left corner.
    const QRect label = boxOf(shot.copy(221, 300, 60, 29), [](QRgb p) {
        return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
    });
    EXPECT_FALSE(label.isEmpty());
    EXPECT_GE(label.left(), 3);
    // Row 25 of the cut is page row 325, which leaves at least three rows between the label and
    // the frame.
    EXPECT_LE(label.bottom(), 25);
    // Outside the loupe the page is as it was.
    EXPECT_EQ(shot.pixel(100, 100), render().pixel(100, 100));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(300, 250));
    EXPECT_FALSE(view->isShowingLoupe());
    // With the loupe gone the pixel comes from the scaled photo again. Page row 250 is row 200 of
    // the picture because of the 50 black rows above it.
    EXPECT_EQ(
        render().pixel(300, 250),
        photo.scaled(600, 400, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixel(300, 200));
    if (::testing::Test::HasFailure()) {
        // The loupe as drawn, kept for whoever reads the failure, in a folder of its own.
        QTemporaryDir kept(QDir::tempPath() + QStringLiteral("/loupe-failure-XXXXXX"));
        // The folder has to outlive this object, otherwise the saved picture would be gone before
        // anyone could open it.
        kept.setAutoRemove(false);
        const QString path = kept.filePath(QStringLiteral("loupe.png"));
        if (kept.isValid() && shot.save(path))
            std::cerr << "The loupe as drawn: " << path.toStdString() << '\n';
    }
}

TEST_F(DetailViewTest, HiddenCursorComesBackWithoutARelease)
{
    // Each row ends a press in a different way; only the first is an ordinary release.
    struct Case
    {
        const char *name;
        std::function<void(OVSDetailView *)> end;
    } cases[] = {
        {"release",
         [](OVSDetailView *v) {
             QTest::mouseRelease(v, Qt::LeftButton, {}, {200, 200});
         }},
        {"Ctrl while dragging",
         [](OVSDetailView *v) {
             QTest::mouseMove(v, {210, 210}); /* no button state yet */
             // A move carries no changed button, so the held left button goes into the buttons
             // argument and Ctrl into the modifiers.
             QMouseEvent move(QEvent::MouseMove, QPointF(220, 220),
                              v->mapToGlobal(QPointF(220, 220)), Qt::NoButton, Qt::LeftButton,
                              Qt::ControlModifier);
             QCoreApplication::sendEvent(v, &move);
         }},
        {"pane hidden", [](OVSDetailView *v) { v->setPageHidden(true); }},
        {"another window activated",
         [](OVSDetailView *v) {
             // The other window lives only inside this function, so the wait for the change of
             // activation has to happen here too.
             QWidget other;
             other.show();
             QApplication::setActiveWindow(&other);
             AppTestEnvironment::pumpUntil([v] { return !v->isActiveWindow(); });
         }},
    };
    for (const Case &c : cases) {
        // Undoes what the previous row left behind: a hidden page or an inactive window would
        // spoil the next press.
        view->setPageHidden(false);
        QApplication::setActiveWindow(view->window());
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(200, 200));
        // Stops the test before the next line would dereference a null cursor.
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << c.name;
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor) << c.name;
        c.end(view);
        // Null means that the application's stack of override cursors is empty, so every cursor
        // set by the press has been taken back.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.name;
        EXPECT_FALSE(view->isShowingLoupe()) << c.name;
        // A release that arrives after the loupe has ended must change nothing, neither the cursor
        // nor the stack.
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(200, 200));
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.name << ": restored once";
    }
    QTest::mousePress(view, Qt::LeftButton, Qt::ControlModifier, QPoint(200, 200));
    EXPECT_FALSE(view->isShowingLoupe()) << "Ctrl-press is the drag gesture";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::ControlModifier, QPoint(200, 200));
}

// Catches the drag object the view makes.
class DragCatcher : public QObject
{
public:
    // A child is still a bare QObject when it is added: cast it later.
    QList<QPointer<QObject>> children;
    // The cast is done here, long after ChildAdded, when the child's constructor has finished and
    // its real type can be seen. Children deleted since then read as null and are passed over.
    QDrag *drag() const
    {
        for (const QPointer<QObject> &child : children)
            if (auto *made = qobject_cast<QDrag *>(child.data()))
                return made;
        return nullptr;
    }
    // Returns false so that the view still handles every event itself; the filter only listens.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded)
            children.append(static_cast<QChildEvent *>(event)->child());
        return false;
    }
};

TEST_F(DetailViewTest, CtrlDragTakesThePhotoFileOut)
{
    DragCatcher catcher;
    view->installEventFilter(&catcher);
    QTest::mousePress(view, Qt::LeftButton, Qt::ControlModifier, QPoint(200, 200));
    EXPECT_FALSE(view->isShowingLoupe());
    // Built by hand because the view needs the held button and Ctrl in the same event. The point
    // is 30 pixels away from the press in both directions.
    QMouseEvent move(QEvent::MouseMove, QPointF(230, 230), view->mapToGlobal(QPointF(230, 230)),
                     Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(view, &move);
    QDrag *drag = catcher.drag();
    ASSERT_NE(drag, nullptr);
    ASSERT_NE(drag->mimeData(), nullptr);
    EXPECT_EQ(drag->mimeData()->urls().value(0).toLocalFile(),
              AlbumPackage::photoFilesPath(package) + QStringLiteral("/big.jpg"));
    // Copy alone, so a drop target isn't offered to move the photo out of the package.
    EXPECT_EQ(drag->supportedActions(), Qt::CopyAction);
    EXPECT_EQ(drag->pixmap().size(), QSize(128, 85));
    // Half of the width across and 64 up from the lower edge, which is 85 - 64 = 21 down from the
    // top.
    EXPECT_EQ(drag->hotSpot(), QPoint(64, 85 - 64));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::ControlModifier, QPoint(230, 230));
}

TEST_F(DetailViewTest, DragOutCarriesThePhotoFile)
{
    // The caller owns the returned data, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(view->makeDragMimeData());
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat(QStringLiteral("text/uri-list")));
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls().first().toLocalFile(),
              AlbumPackage::photoFilesPath(package) + QStringLiteral("/big.jpg"));
    QFile::remove(AlbumPackage::pathIn(package, AlbumPackage::kSizeThumbnail) +
                  QStringLiteral("/big.jpg"));
    EXPECT_EQ(view->makeDragMimeData(), nullptr) << "no thumbnail, no drag";
    document->setCurrentItem(0);
    EXPECT_EQ(view->makeDragMimeData(), nullptr) << "no current item";
}

TEST_F(DetailViewTest, DroppedFilesReplaceOnlyAPhotoByAnotherJpeg)
{
    // Outside the package, so the new files can't be taken for the album's own. The object's
    // address makes the folder name differ between tests.
    const QString outside =
        AppTestEnvironment::newFolder(QStringLiteral("drops") + QString::number(quintptr(this)));
    const QString jpeg = outside + QStringLiteral("/new.jpg");
    const QString png = outside + QStringLiteral("/new.png");
    ASSERT_TRUE(writeJpeg(TestImages::filled(640, 480, 0xff808080), jpeg));
    ASSERT_TRUE(TestImages::filled(640, 480, 0xff808080).save(png));
    const QString own = AlbumPackage::photoFilesPath(package) + QStringLiteral("/big.jpg");
    const QString ownThumbnail =
        AlbumPackage::pathIn(package, AlbumPackage::kSizeThumbnail) + QStringLiteral("/big.jpg");
    // The row that asks must stay last: its alert remains open, and dropAsks would report it for
    // any row after it. Item 1 also stays selected for the steps below.
    struct Case
    {
        const char *name;
        int item;
        QString path;
        bool asks;
    } cases[] = {
        {"RAW item", 2, jpeg, false},
        {"PNG file", 1, png, false},
        {"the photo's own file", 1, own, false},
        {"the photo's own thumbnail", 1, ownThumbnail, false},
        {"JPEG on a photo", 1, jpeg, true},
    };
    for (const Case &c : cases) {
        panes->switchItemTo(c.item);
        EXPECT_EQ(dropAsks(c.path), c.asks) << c.name;
    }
    // Exactly one alert shows that the refused rows raised none of their own.
    ASSERT_EQ(Alerts::openAlerts().size(), 1);
    // Button 1 is No and button 0 is Yes. The events are processed before the width is read, so
    // that a wrongly started replacement would have its chance to show.
    Alerts::pressButton(Alerts::openAlerts().first(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(document->getCurrentItem(QStringLiteral("Width")), QStringLiteral("3000")) << "No";
    ASSERT_TRUE(dropAsks(jpeg));
    Alerts::pressButton(Alerts::openAlerts().first(), 0);
    // The replacement is finished when the item's width becomes that of the dropped 640 x 480
    // file; it is awaited, not read at once.
    EXPECT_TRUE(AppTestEnvironment::pumpUntil(
        [&] { return document->getCurrentItem(QStringLiteral("Width")) == QLatin1String("640"); }));
    EXPECT_FALSE(document->getCurrentItem(QStringLiteral("Size")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(jpeg)) << "the dropped file is copied";
}

TEST_F(DetailViewTest, PanoramaScrollsSidewaysInsideItsArea)
{
    auto *area =
        document->docWindow()->findChild<QScrollArea *>(QStringLiteral("imageViewDetailScroll"));
    ASSERT_NE(area, nullptr);
    area->resize(800, 600);
    view->setImage(TestImages::filled(5000, 1000, kPhotoColour));
    const int scroller = area->horizontalScrollBar()->sizeHint().height();
    // The picture is five times as wide as high. It takes the area's height less the scroll bar,
    // so a bar of 14 pixels would give 2930 x 586.
    EXPECT_EQ(view->size(), QSize(int(600 - scroller) * 5, 600 - scroller));
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Taking the picture away must also undo the panorama layout: no bar, and a view that fills
    // the viewport again.
    view->setImage(QImage());
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view->size(), area->viewport()->size());
}

// Prints through the album's print dialog, pressing its Print button, into a PDF.
class PrintTest : public DetailViewTest
{
protected:
    // Gives the path of the PDF, or a null string when the dialog or its buttons are not there. It
    // uses EXPECT with a return because ASSERT works only in functions that return nothing.
    QString printToPdf(int itemID)
    {
        const QString pdf =
            AppTestEnvironment::newFolder(QStringLiteral("print%1").arg(++printed)) +
            QStringLiteral("/page.pdf");
        // The output is set on the document's printer before the dialog opens, so pressing Print
        // writes a file and needs no real printer.
        QPrinter *printer = OVSPrintingView::printerOf(*document);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        printer->setPageSize(QPageSize(QPageSize::Letter));
        // Starting from the browser tab lets the check after printing show that printDocument
        // itself changes the tab.
        panes->switchMainTab(AlbumWindow::MainTabBrowser);
        panes->switchItemTo(itemID);
        document->printDocument();
        EXPECT_EQ(panes->indexOfSelectedMainTab(), AlbumWindow::MainTabSingleItem);
        auto *dialog =
            document->docWindow()->findChild<QPrintDialog *>(QStringLiteral("printDialog"));
        if (!dialog)
            return QString();
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        EXPECT_NE(buttons, nullptr);
        if (!buttons)
            return QString();
        buttons->button(QDialogButtonBox::Ok)->click();
        // A new QFileInfo for each poll, since one object may keep the size it read first.
        EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return QFileInfo(pdf).size() > 0; }));
        return pdf;
    }
    // The image's printed box in points (pdfimages) and its drawn box (pdftoppm at 144 dpi).
    void expectPrinted(const QString &pdf, QSizeF printed, QPointF topLeft)
    {
        // Letter paper is 8.5 x 11 inches, at 72 points to the inch 612 x 792.
        EXPECT_TRUE(
            run(QStringLiteral("pdfinfo"), {pdf})
                .contains(QRegularExpression(QStringLiteral("Page size:\\s+612 x 792 pts"))));
        const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Two heading lines and one row for the image.
        ASSERT_EQ(lines.size(), 3) << "one image: " << lines.join(QLatin1Char('\n')).toStdString();
        const QStringList f = lines[2].simplified().split(QLatin1Char(' '));
        // Fields 3 and 4 of the row are the image's pixels, 12 and 13 its resolution on the page.
        // 3000 pixels at 392 per inch make 3000 / 392 x 72 = 551 points.
        const double width = f[3].toDouble(), height = f[4].toDouble();
        const double xppi = f[12].toDouble(), yppi = f[13].toDouble();
        EXPECT_NEAR(width / xppi * 72, printed.width(), 1.0);
        EXPECT_NEAR(height / yppi * 72, printed.height(), 1.0);
        const QString raster = QFileInfo(pdf).absolutePath() + QStringLiteral("/page");
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), pdf, raster});
        const QImage page(raster + QStringLiteral(".png"));
        ASSERT_FALSE(page.isNull());
        // At 144 dpi two pixels make one point, so the box is halved below.
        const QRect box = boxOf(page, [](QRgb p) { return qGray(p) < 200; });
        EXPECT_NEAR(box.left() / 2.0, topLeft.x(), 1.0);
        EXPECT_NEAR(box.top() / 2.0, topLeft.y(), 1.0);
        EXPECT_NEAR(box.width() / 2.0, printed.width(), 1.0);
        EXPECT_NEAR(box.height() / 2.0, printed.height(), 1.0);
    }
    // Numbers the output folders. It begins at 0 in every test because each has its own fixture
    // object; in expectPrinted a parameter of the same name hides it.
    int printed = 0;
};

TEST_F(PrintTest, PrintsThePhotoFittedIntoTheMarginsOfLetterPaper)
{
    const double factor = view->magnification();
    const QString pdf = printToPdf(1);
    ASSERT_FALSE(pdf.isEmpty());
    // The width is 612 less 30.6 at either side. Two thirds of 550.8 is about 367, and half of
    // what remains of 792 is about 212.5.
    expectPrinted(pdf, {550.8, 367}, {30.6, 212.5});
    EXPECT_DOUBLE_EQ(view->magnification(), factor) << "the view keeps its own fit";
    EXPECT_EQ(view->naturalSize(), QSize(3000, 2000));
}

TEST_F(PrintTest, PrintsASmallPhotoAtItsPixelSize)
{
    const QString pdf = printToPdf(3);
    ASSERT_FALSE(pdf.isEmpty());
    // One pixel becomes one point and nothing is enlarged: (612 - 400) / 2 = 106 and (792 - 300) /
    // 2 = 246.
    expectPrinted(pdf, {400, 300}, {106, 246});
}

TEST_F(PrintTest, NoCurrentItemOnlySwitchesToTheDetailTab)
{
    panes->switchMainTab(AlbumWindow::MainTabBrowser);
    document->setCurrentItem(0);
    document->printDocument();
    EXPECT_EQ(panes->indexOfSelectedMainTab(), AlbumWindow::MainTabSingleItem);
    // Searched by type alone, so a print dialog under any name would be noticed.
    EXPECT_EQ(document->docWindow()->findChild<QPrintDialog *>(), nullptr);
}

TEST(PrintingView, AskedForPartOfThePageTheImageKeepsItsPlaceAndSize)
{
    OVSPrintingView printing(OVSPrintingView::frameForPaper({612, 792}));
    printing.setPrinting(TestImages::distinct(300, 200));
    // Draws onto white at one pixel to the point, asking only for the given part of the page.
    auto paint = [&](const QRectF &dirty) {
        QImage page(612, 792, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        printing.draw(painter, dirty);
        return page;
    };
    const QImage whole = paint(QRectF(0, 0, 612, 792));
    const QImage upper = paint(QRectF(0, 0, 612, 396));
    // A 300 x 200 image centred on the page covers rows 296 to 495, so the cut at 396 goes through
    // it. Both drawings agree only if the place is worked out from the whole page, not from the
    // part asked for.
    EXPECT_EQ(upper.copy(0, 0, 612, 396), whole.copy(0, 0, 612, 396));
    EXPECT_EQ(upper.pixel(306, 500), qRgb(255, 255, 255)) << "nothing outside the part";
}

} // namespace
