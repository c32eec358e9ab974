// The phone picture maker through its controls: phone lists, custom models, the pictures it
// writes, the refusals, and what its two views paint.
#include "publish/mobile/MobilePictureWindow.h"

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestImages.h"
#include "TestSupport.h"
#include "UserDefaultsReset.h"
#include "app/AlbumServices.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "publish/mobile/CustomModelSheet.h"
#include "publish/mobile/MobileGeometry.h"
#include "publish/mobile/MobilePictureHandsetView.h"
#include "publish/mobile/MobilePictureView.h"
#include "publish/mobile/PhoneList.h"
#include "publish/services/AlbumPublishingServices.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// Four quadrants of distinct colours, so a picture's part can be told by its colour.
QString writeFourColourPhoto(const QString &path, QSize size = QSize(1600, 1200))
{
    // A new QImage has undefined contents, so the four fills must cover it completely; they do as
    // long as both sides are even.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = size.width() / 2, h = size.height() / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, w, h, Qt::green);
    painter.fillRect(0, h, w, h, Qt::blue);
    painter.fillRect(w, h, w, h, Qt::yellow);
    // The painter has to let go of the image before it is saved.
    painter.end();
    EXPECT_TRUE(image.save(path, "JPEG", 95));
    return path;
}

// Blocks of 40 pixels, each in a colour of its own over a gradient: a picture taken from a
// place a few pixels off shows at every edge.
QImage blocks(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        // RGB32 takes four bytes for a pixel, the size of a QRgb, so a line can be written as an
        // array of them.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Red grows with x and green with y, while blue changes between 40 and 200 every 48
        // pixels: x = 47 in the first row gives 40 and x = 48 gives 200.
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(),
                           (x / 48 + y / 48) % 2 ? 200 : 40);
    }
    return image;
}

// Compares channel by channel, since JPEG loss and scaling keep colours from coming back exactly.
// With the default tolerance (250, 240, 30) still passes as yellow, which is (255, 255, 0).
bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Closes the open messages and returns the list as it was before. The tests here use just its
// size, to count what an action showed, and clearing the list lets the next count start from zero.
QList<QMessageBox *> dismissAlerts()
{
    QList<QMessageBox *> alerts = Alerts::openAlerts();
    for (QMessageBox *alert : alerts)
        alert->done(0);
    return alerts;
}

// Gives each test a fresh folder with a four-colour photo and no stored phone choice or custom
// models. A test may set photo to another file before it calls open().
class MobilePictureWindowTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        // Closing the window stores the last phone and the custom list. Both are cleared here, or
        // one test's choice would preselect the phone in the next.
        ResetUserDefaults();
        QFile::remove(PhoneList::CustomListPath());
        folder = AppTestEnvironment::newFolder(QStringLiteral("mobile"));
        photo = writeFourColourPhoto(folder + QStringLiteral("/Four.jpg"));
    }

    void TearDown() override
    {
        dismissAlerts();
        // The window was given the album's pointer, so it goes before the album is closed.
        window.reset();
        if (album) {
            // Adding a custom model marks the album as edited. The mark is cleared so that closing
            // has no unsaved changes to ask about.
            album->updateChangeCount(OVSDocument::ChangeCleared);
            album->canCloseDocument([](bool) {});
        }
        AppHomeFixture::TearDown();
    }

    OVSDocument *newAlbum(const QString &name)
    {
        // The controller has to be started before it can make a document.
        startController();
        album = controller->newDocumentAtPath(
            AppTestEnvironment::newFolder(QStringLiteral("albums")) + QLatin1Char('/') + name);
        return album;
    }

    // Opens the window on the current photo and returns once the picture is loaded, so it suits
    // readable photos; with any other the wait would fail.
    MobilePictureWindow &open(OVSDocument *document = nullptr,
                              const QString &phoneList = PhoneList::BundleListPath())
    {
        // The new window is built before the assignment deletes the former one. A test that needs
        // the old window gone first has to reset the pointer itself.
        window = std::make_unique<MobilePictureWindow>(document, nullptr, phoneList);
        window->setFilePath(photo);
        window->show();
        // An EXPECT is used because gtest's ASSERT macros return without a value and don't compile
        // in a function that returns one.
        EXPECT_TRUE(AppTestEnvironment::pumpUntil(
            [this] { return window->pictureView()->isImageLoaded(); }));
        return *window;
    }

    // Selects a phone as a user would, in two steps. The vendor's action has to run before the
    // model is looked up, since the models on offer depend on the vendor. The actions are called
    // directly because setCurrentIndex() sends no activated() signal.
    void chooseModel(const QString &vendor, const QString &model)
    {
        QComboBox *vendors = window->vendorPopUp();
        vendors->setCurrentIndex(vendors->findText(vendor));
        window->actionShowScreenSizeWhenSelectVendor();
        QComboBox *models = window->modelPopUp();
        models->setCurrentIndex(models->findText(model));
        window->actionShowScreenSizeWhenSelectModel();
    }

    QString folder;
    QString photo;
    std::unique_ptr<MobilePictureWindow> window;
    // Stays null in tests that need no album; TearDown then has nothing to close.
    OVSDocument *album = nullptr;
};

} // namespace

TEST_F(MobilePictureWindowTest, PicturesHaveExactlyTheScreenSizeWhateverTheSelection)
{
    MobilePictureWindow &w = open();
    chooseModel(QStringLiteral("Feature phones"), QStringLiteral("240 x 400"));
    EXPECT_EQ(w.screenSizeInfo(), QStringLiteral("Screen size: 240 x 400"));
    // A selection of another shape is still scaled to the screen's pixels.
    MobilePictureView *view = w.pictureView();
    QRectF s = view->selectionRect();
    // Half the width changes the shape from 240:400 to 120:400, so the picture has to be stretched
    // to reach the screen's size.
    s.setWidth(s.width() * 0.5);
    view->setSelectionRect(s);

    // Just ".jpg", in any case, counts as the extension; "x.jpeg" therefore gets a second one.
    struct Case
    {
        const char *typed;
        const char *written;
    } cases[] = {{"phone", "phone.jpg"}, {"Phone.JPG", "Phone.JPG"}, {"x.jpeg", "x.jpeg.jpg"}};
    for (const Case &c : cases) {
        ASSERT_TRUE(w.saveAsTo(folder + QLatin1Char('/') + QLatin1String(c.typed))) << c.typed;
        QImageReader reader(folder + QLatin1Char('/') + QLatin1String(c.written));
        EXPECT_EQ(reader.size(), QSize(240, 400)) << c.typed;
        EXPECT_EQ(reader.format(), "jpeg") << c.typed;
        // A successful save shows one message. It is dismissed at the end of the round, or the
        // next round would count two.
        const QList<QMessageBox *> done = Alerts::openAlerts();
        ASSERT_EQ(done.size(), 1) << "the done message";
        EXPECT_EQ(done.first()->text(), LocalizedString(QStringLiteral("SaveAsTitle")))
            << "a heading of its own";
        dismissAlerts();
    }
}

TEST_F(MobilePictureWindowTest, SaveAsNeverReplacesThePhotoOrWritesIntoTheAlbum)
{
    OVSDocument *document = newAlbum(QStringLiteral("Trip"));
    ASSERT_NE(document, nullptr);
    // The photo's bytes are kept from before the attempts, so that the last check can show the
    // refused save left the file untouched.
    const QByteArray before = [&] {
        QFile f(photo);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    MobilePictureWindow &w = open(document);
    chooseModel(QStringLiteral("Feature phones"), QStringLiteral("176 x 220"));

    // The photo's own path is refused with one message; a path inside the album's folder is
    // refused in the same way and leaves no file there.
    EXPECT_FALSE(w.saveAsTo(photo));
    EXPECT_EQ(dismissAlerts().size(), 1);
    const QString inside = document->fileName() + QStringLiteral("/studio.data/phone.jpg");
    EXPECT_FALSE(w.saveAsTo(inside));
    EXPECT_EQ(dismissAlerts().size(), 1);
    EXPECT_FALSE(QFile::exists(inside));
    QFile f(photo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(MobilePictureWindowTest, AnUnreadablePhotoOrASelectionOffThePictureMakesNoFile)
{
    QFile::remove(photo);
    TestSupport::writeFile(photo, "not a picture");
    // The window is built by hand because open() waits for a picture to load, which can't happen
    // with this file.
    window = std::make_unique<MobilePictureWindow>(nullptr);
    window->setFilePath(photo);
    window->show();
    QCoreApplication::processEvents();
    chooseModel(QStringLiteral("Feature phones"), QStringLiteral("176 x 220"));
    EXPECT_FALSE(window->pictureView()->isImageLoaded());
    EXPECT_FALSE(window->saveAsTo(folder + QStringLiteral("/a.jpg")));
    EXPECT_EQ(dismissAlerts().size(), 1);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/a.jpg")));

    // The same window then takes a good photo, so the second refusal is due to the selection and
    // not to an earlier failure. The picture must be loaded as soon as setFilePath() returns,
    // without waiting for events.
    photo = writeFourColourPhoto(folder + QStringLiteral("/Good.jpg"));
    window->setFilePath(photo);
    ASSERT_TRUE(window->pictureView()->isImageLoaded());
    // The rectangle ends at -400 on both axes, so it shares no point with the picture.
    window->pictureView()->setSelectionRect(QRectF(-500, -500, 100, 100));
    EXPECT_FALSE(window->saveAsTo(folder + QStringLiteral("/b.jpg")));
    EXPECT_EQ(dismissAlerts().size(), 1);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/b.jpg")));
}

TEST_F(MobilePictureWindowTest, WithoutAnyPhoneNothingCanBeDelivered)
{
    // No file exists at this path, and a missing vendor list reads as empty.
    MobilePictureWindow &w = open(nullptr, folder + QStringLiteral("/MobileList.plist"));
    EXPECT_EQ(w.vendorPopUp()->count(), 1); // the custom vendor alone
    EXPECT_FALSE(w.getScreenSize());
    EXPECT_FALSE(w.saveAsButton()->isEnabled());
    // The button is disabled, but makePicture() must refuse by itself as well when there is no
    // screen size.
    EXPECT_FALSE(w.makePicture(folder + QStringLiteral("/none.jpg")));
}

// Follows a custom model through its life: a refused entry, an accepted one, the file written at
// exit, the choice restored in the next window, and the removal.
TEST_F(MobilePictureWindowTest, CustomModelsAreAddedRemovedAndWrittenAtClose)
{
    OVSDocument *document = newAlbum(QStringLiteral("Custom"));
    ASSERT_NE(document, nullptr);
    MobilePictureWindow &w = open(document);
    QComboBox *vendors = w.vendorPopUp();
    // The custom vendor with no model opens the sheet at once.
    vendors->setCurrentIndex(vendors->count() - 1);
    w.actionShowScreenSizeWhenSelectVendor();
    CustomModelSheet *sheet = w.customModelSheet();
    ASSERT_TRUE(sheet->isSheetOpen());
    // With no models the list shows this text as a placeholder entry.
    EXPECT_EQ(sheet->popUp()->itemText(0), QStringLiteral("No custom model"));

    // A width of 0 makes the entry unusable, so neither the list of models nor the album's edited
    // mark may change.
    sheet->nameField()->setText(QStringLiteral("Tiny"));
    sheet->widthField()->setText(QStringLiteral("0"));
    sheet->heightField()->setText(QStringLiteral("99"));
    w.actionAddCustomModel();
    EXPECT_TRUE(w.customModels().isEmpty());
    EXPECT_FALSE(document->isDocumentEdited());

    // The fields are enabled again before the next entry is typed; after a successful add they
    // show the stored model and are locked.
    sheet->actionEnableTextFields();
    sheet->nameField()->setText(QStringLiteral("Watch"));
    sheet->widthField()->setText(QStringLiteral("200"));
    sheet->heightField()->setText(QStringLiteral("200"));
    w.actionAddCustomModel();
    ASSERT_EQ(w.customModels().size(), 1);
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_FALSE(sheet->nameField()->isEnabled()); // shows the stored model
    // Until the window is left the new model is held in memory alone; actionExit() below writes
    // the file.
    EXPECT_FALSE(QFile::exists(PhoneList::CustomListPath()));
    w.actionOKMakeUpCustomModel();
    EXPECT_EQ(w.modelPopUp()->currentText(), QStringLiteral("Watch"));
    ASSERT_TRUE(w.getScreenSize());
    EXPECT_EQ(*w.getScreenSize(), QSizeF(200, 200));

    w.actionExit();
    EXPECT_EQ(PhoneList::ReadModelList(PhoneList::CustomListPath()),
              (QList<PhoneModel>{{QStringLiteral("Watch"), 200, 200}}));
    // Leaving the window also stores the chosen vendor, which is what the next window uses to find
    // its selection.
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("RecentMobile.Vendor")),
              QStringLiteral("Custom"));

    // The next window lists the model and comes back to the last choice.
    window.reset();
    MobilePictureWindow &again = open();
    EXPECT_EQ(again.vendorPopUp()->currentText(), QStringLiteral("Custom"));
    EXPECT_EQ(again.modelPopUp()->currentText(), QStringLiteral("Watch"));
    // Removing the one model leaves the custom vendor empty, so confirming the sheet has to move
    // the selection to another vendor.
    again.actionMakeUpCustomModel();
    again.actionRemoveCustomModel();
    EXPECT_TRUE(again.customModels().isEmpty());
    again.actionOKMakeUpCustomModel();
    EXPECT_NE(again.vendorPopUp()->currentText(), QStringLiteral("Custom"));
}

TEST_F(MobilePictureWindowTest, CropViewPaintsHandlesAndTheDashedBandWhilePressed)
{
    MobilePictureWindow &w = open();
    chooseModel(QStringLiteral("Feature phones"), QStringLiteral("240 x 320"));
    MobilePictureView *view = w.pictureView();
    // A fixed selection makes the painted places known: it spans x from 100 to 300 and y from 100
    // to 250, counted upwards.
    view->setSelectionRect(QRectF(100, 100, 200, 150));
    // The view counts y from the bottom and the grabbed image from the top, so the row is turned
    // round: y = 0 is the last row, height - 1.
    auto pixelAtViewPoint = [view](const QImage &image, QPoint p) {
        return image.pixelColor(p.x(), view->height() - 1 - p.y());
    };
    QImage idle = view->grab().toImage();
    // The lower left handle: white outer stroke, grey fill, black inner stroke.
    const QColor handleFill = pixelAtViewPoint(idle, QPoint(101, 103));
    EXPECT_TRUE(near(handleFill, Qt::gray, 20)) << handleFill.name().toStdString();

    // In the view's own coordinates this is (200, 175), the middle of the selection, so the press
    // starts a move and does not catch a handle.
    const QPointF inside(200, view->height() - 175);
    QMouseEvent press(QEvent::MouseButtonPress, inside, view->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QImage pressed = view->grab().toImage();
    int white = 0, dark = 0;
    // Row 249 is the top row of the selection. The range from 110 to 289 leaves out the handles at
    // both ends, so the 180 pixels counted belong to the band.
    for (int x = 110; x < 290; ++x) {
        // Whatever is not close to white counts as dark. A solid line would leave one of the two
        // counts near zero.
        const QColor c = pixelAtViewPoint(pressed, QPoint(x, 249));
        (near(c, Qt::white, 30) ? white : dark)++;
    }
    EXPECT_GT(white, 40);
    EXPECT_GT(dark, 20) << "a dashed band, not a solid line";
    // A drag moves the selection by the pointer's steps (Qt's y grows downwards).
    const QPointF moved = inside + QPointF(10, 20);
    // A move event names no button of its own; the held left button is passed in the set of
    // buttons, which is how Qt reports a drag.
    QMouseEvent drag(QEvent::MouseMove, moved, view->mapToGlobal(moved), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drag);
    // 10 to the right and 20 down in Qt's terms is x + 10 and y - 20 here; the size stays the
    // same.
    EXPECT_EQ(view->selectionRect(), QRectF(110, 80, 200, 150));
    QMouseEvent release(QEvent::MouseButtonRelease, moved, view->mapToGlobal(moved), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
}

TEST_F(MobilePictureWindowTest, HandsetPreviewShowsTheSelectedQuadrant)
{
    MobilePictureWindow &w = open();
    chooseModel(QStringLiteral("Feature phones"), QStringLiteral("240 x 320"));
    MobilePictureView *view = w.pictureView();
    // The image is 1600 x 1200 at the covering zoom; select part of its lower right (yellow)
    // quadrant, which in the view's y-up coordinates is on the right near the bottom.
    const double z = view->zoomRate();
    // In image pixels this is x from 1000 to 1400 and y from 100 to 400 above the bottom, which is
    // 800 to 1100 from the top. The yellow quadrant starts at (800, 600), so the selection lies
    // wholly inside it.
    view->setSelectionRect(QRectF(1000 * z, 100 * z, 400 * z, 300 * z));
    // The signal is sent by hand so that the preview is told of the new selection before it is
    // grabbed.
    emit view->pictureChanged();
    const QImage preview = w.handsetView()->grab().toImage();
    const QPoint centre(preview.width() / 2, preview.height() / 2);
    EXPECT_TRUE(near(preview.pixelColor(centre), Qt::yellow))
        << preview.pixelColor(centre).name().toStdString();
    // And the picture made from it is yellow too.
    const QString out = folder + QStringLiteral("/quadrant.jpg");
    // The file is made from the same selection, so preview and result must agree on the y
    // direction; a mix-up would give green, the quadrant above.
    ASSERT_TRUE(w.makePicture(out));
    const QImage picture(out);
    EXPECT_EQ(picture.size(), QSize(240, 320));
    EXPECT_TRUE(near(picture.pixelColor(120, 160), Qt::yellow));
}

TEST_F(MobilePictureWindowTest, RotationSwapsTheSidesAndZoomKeepsItsLimits)
{
    MobilePictureWindow &w = open();
    MobilePictureView *view = w.pictureView();
    EXPECT_EQ(view->imageWidth(), 1600);
    view->actionRotateRight();
    EXPECT_EQ(view->imageWidth(), 1200);
    EXPECT_EQ(view->imageHeight(), 1600);
    // Turned right, the former lower left (blue) quadrant is the upper left.
    EXPECT_TRUE(near(view->image().pixelColor(100, 100), Qt::blue));
    // The minimum is read after the turn, because the covering zoom depends on the sides of the
    // picture.
    const double minimum = view->zoomRateMin();
    // 400 steps of 0.05 add up to 20, enough to reach the upper limit from any start and to come
    // back down afterwards.
    for (int i = 0; i < 400; ++i)
        view->actionZoomIn();
    EXPECT_GE(view->zoomRate(), 10.0);
    // The last step starts below 10 and so ends below 10.05; the rest of the margin is for
    // rounding.
    EXPECT_LT(view->zoomRate(), 10.06);
    for (int i = 0; i < 400; ++i)
        view->actionZoomOut();
    EXPECT_LE(view->zoomRate(), minimum);
    // Zooming out may likewise pass the minimum by one step, so the bound is 0.05 plus a little
    // for rounding.
    EXPECT_GT(view->zoomRate(), minimum - 0.051);
}

TEST_F(MobilePictureWindowTest, PicturesShowTheSelectedPixelsOfTheWholePhoto)
{
    // The photo's sides are no multiples of 8, so reduced decodes end in partial pixels that
    // turns bring to the start.
    struct Case
    {
        const char *name;
        QSize photo;
        int leftTurns;
        const char *model;
        // Scales both sides of the selection; 0.15 takes a small part that has to be enlarged to
        // fill the screen.
        double selectionScale;
    } cases[] = {
        {"large, as stored", {4803, 3601}, 0, "176 x 220", 1.0},
        {"large, turned left", {4803, 3601}, 1, "176 x 220", 1.0},
        {"large, upside down", {4803, 3601}, 2, "176 x 220", 1.0},
        {"large, turned right", {4803, 3601}, 3, "240 x 400", 1.0},
        {"a small selection", {1601, 1201}, 3, "240 x 400", 0.15},
        {"a photo smaller than the screen", {181, 131}, 1, "240 x 400", 1.0},
    };
    for (const Case &c : cases) {
        photo = folder + QStringLiteral("/Blocks.jpg");
        ASSERT_TRUE(blocks(c.photo).save(photo, "JPEG", 95)) << c.name;
        MobilePictureWindow &w = open();
        chooseModel(QStringLiteral("Feature phones"), QLatin1String(c.model));
        MobilePictureView *view = w.pictureView();
        for (int i = 0; i < c.leftTurns; ++i)
            view->actionRotateLeft();
        // The corner stays and the sides shrink from it, so the smaller selection still lies
        // within the picture.
        const QRectF s = view->selectionRect();
        view->setSelectionRect(QRectF(
            s.topLeft(), QSizeF(s.width() * c.selectionScale, s.height() * c.selectionScale)));

        QImageReader reader(photo);
        // The reference is built from the pixels as stored, so the turns applied below are the
        // ones the test made and no others.
        reader.setAutoTransform(false);
        // A positive angle turns clockwise on an image, so left turns are negative: three of them
        // give -270 degrees, the same as one turn right.
        const QImage turned = reader.read().transformed(QTransform().rotate(-90.0 * c.leftTurns));
        const QRect source = MobileGeometry::CropSourceRect(view->selectionRect(), view->zoomRate(),
                                                            view->imageHeight());
        // QImage::copy() fills places outside the image with blank pixels, which would spoil the
        // reference without any error.
        ASSERT_TRUE(turned.rect().contains(source)) << c.name;
        const QSize screen = MobileGeometry::ScreenPixels(*w.getScreenSize());
        // The reference takes the long way: decode the whole photo, cut out the selection, then
        // scale it. The view may work from a reduced decode, so the two are compared by likeness
        // and not bit by bit.
        const QImage expected =
            turned.copy(source).scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const std::optional<QImage> picture = view->makePhonePicture(screen);
        ASSERT_TRUE(picture) << c.name;
        EXPECT_GE(TestImages::psnr(expected, *picture), 40.0) << c.name;
    }
}

TEST_F(MobilePictureWindowTest, ZoomingInShowsThePhotosOwnPixels)
{
    // Columns one pixel wide, black and white by turns: grey unless shown in full detail.
    QImage stripes(1600, 1200, QImage::Format_RGB32);
    // Even columns are white and odd ones black. A reduced picture blends neighbours to a grey of
    // about 127.
    for (int y = 0; y < stripes.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(stripes.scanLine(y));
        for (int x = 0; x < stripes.width(); ++x)
            line[x] = x % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    photo = folder + QStringLiteral("/Stripes.jpg");
    ASSERT_TRUE(stripes.save(photo, "JPEG", 95));
    MobilePictureView *view = open().pictureView();
    // From a zoom of 2 each photo column is at least two view pixels wide, so the stripes can be
    // seen apart.
    while (view->zoomRate() < 2.0)
        view->actionZoomIn();
    // A scroll area places its widget inside a viewport, so the area itself is the parent's
    // parent.
    auto *scroll = qobject_cast<QScrollArea *>(view->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    // The grab starts at the scroll position and covers 40 x 2 points, a piece that is on show at
    // this zoom.
    const QImage shown = view->grab(QRect(scroll->horizontalScrollBar()->value(),
                                          scroll->verticalScrollBar()->value(), 40, 2))
                             .toImage();
    // Greys from 100 to 155 count for neither side, so a blended picture leaves both counts at
    // zero.
    int dark = 0, bright = 0;
    for (int x = 0; x < shown.width(); ++x) {
        const int grey = qGray(shown.pixel(x, 0));
        dark += grey < 100;
        bright += grey > 155;
    }
    EXPECT_GE(dark, 10);
    EXPECT_GE(bright, 10);
}

TEST_F(MobilePictureWindowTest, TheAlbumsPublishingServiceOpensTheWindow)
{
    AlbumPublishingServices services(nullptr);
    // The call returns while the window is still open, although the window is modal, so the test
    // can go on to examine it.
    services.mobilePictureRun(photo);
    MobilePictureWindow *opened = services.mobilePictureWindow();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_TRUE(opened->isModal());
    EXPECT_EQ(opened->filePath(), photo);
    bool stopped = false;
    // The flag turns true just for code 0. It is checked right after close(), so the signal has to
    // arrive during that call.
    QObject::connect(opened, &MobilePictureWindow::windowStopped,
                     [&](int code) { stopped = code == 0; });
    opened->close();
    EXPECT_TRUE(stopped);
}
