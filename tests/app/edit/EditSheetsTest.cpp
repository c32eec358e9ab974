// The crop, adjust and EXIF tools sheets on open albums: the crop box driven by the mouse and
// cut out against djpeg's pixels of the photo, OK refused without a preview, the adjust tables
// and balance, each album's sheet applying its own tables, the applied tables against vips
// maplut, and the EXIF choices each command starts with and hands over.
#include "app/edit/EditSheets.h"

#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestImages.h"
#include "TestSupport.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ImportPipeline.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/edit/AdjustImageView.h"
#include "app/edit/AdjustImageWindow.h"
#include "app/edit/CropImageView.h"
#include "app/edit/CropImageWindow.h"
#include "app/edit/EXIFToolsWindow.h"
#include "app/edit/MetadataCommands.h"
#include "app/edit/PhotoEdits.h"
#include "app/package/AlbumPackage.h"
#include "platform/ImageCodec.h"
#include "store/DataListHandle.h"
#include "store/ImageFileOperations.h"
#include "views/services/AlbumViews.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Smooth enough to survive a JPEG round trip closely, and different a few pixels further on.
QImage gradient(int width, int height)
{
    // The channels are waves between 28 and 228, so none is clipped at 0 or 255. Red repeats about
    // every 251 pixels across, green every 314 down and blue every 440 along x + y, so a cut taken
    // from the wrong place differs in at least one channel.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(128 + int(100 * std::sin(x / 40.0)), 128 + int(100 * std::sin(y / 50.0)),
                          128 + int(100 * std::sin((x + y) / 70.0)));
    }
    return image;
}

// The mean difference per channel of two pictures of one size; a large number otherwise.
double meanDifference(const QImage &a, const QImage &b)
{
    // The large value makes an upper limit fail when a decode or a size went wrong. It would also
    // satisfy a lower limit, so the tests check the size or an upper limit on the same picture
    // first.
    if (a.size() != b.size() || a.isNull())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    // Three channels per pixel: a picture that is off by 3 in red alone everywhere gives 1.0.
    return sum / (3.0 * a.width() * a.height());
}

// Decoded by libjpeg's own djpeg, not by our reader.
QImage djpeg(const QString &path)
{
    // The decoded picture comes over standard output. If djpeg fails, the data is empty, the image
    // is null and meanDifference() answers 1e9.
    QProcess process;
    process.start(QStringLiteral("djpeg"), {QStringLiteral("-ppm"), path});
    process.waitForFinished(60000);
    return QImage::fromData(process.readAllStandardOutput(), "PPM")
        .convertToFormat(QImage::Format_RGB32);
}

// Sends a mouse event to the view; held: the left button is down (the moves of a drag).
void mouse(QWidget *view, QEvent::Type type, QPoint at, bool held = false)
{
    // A move names no button as its cause; a button held during a drag goes into the separate set
    // of pressed buttons.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view->mapToGlobal(at), button, held ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    // Delivered before the call returns, so a test can check the view on the next line without
    // running the event loop.
    QCoreApplication::sendEvent(view, &event);
}

// Opens real album packages through the controller. Item IDs start at 1 in the order of the photos
// given, and a copy made by a sheet takes the ID after its source, which moves the later photos up
// by one.
class EditSheetsTest : public AppFixture
{
protected:
    static void SetUpTestSuite()
    {
        // Done once for the suite, before any album is opened.
        AppTestEnvironment::home();
        AlbumViews::install();
        PhotoEdits::install();
        EditSheets::install();
    }
    // An album of photos (name -> picture), opened.
    OVSDocument *openAlbum(const QString &name, const QList<std::pair<QString, QImage>> &photos)
    {
        // Each photo goes in twice: as an item with its size in the list, and as a JPEG file under
        // the same name in the package.
        QList<AlbumFixture::Values> items;
        QMap<QString, QByteArray> files;
        for (const auto &[file, image] : photos) {
            items.append({{"File", file},
                          {"Width", QString::number(image.width())},
                          {"Height", QString::number(image.height())}});
            files.insert(QStringLiteral("studio.data/size_full/") + file,
                         ImageCodec::encodeJpeg(image, 95));
        }
        const QString package =
            AlbumFixture::write(AppTestEnvironment::newFolder(name), name, items, files);
        EXPECT_FALSE(package.isEmpty());
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
        EXPECT_NE(document, nullptr);
        if (document) {
            // Opening goes on after the call returns. Without this wait a test could use a sheet
            // while the album is still busy.
            EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
        }
        return document;
    }
    static QString photoPath(OVSDocument *document, int id)
    {
        // The name is looked up at each call, so the same ID can give another file after a copy
        // came in: ID 2 of the crop test is other.jpg at first and the cut photo afterwards.
        return document->getPhotoFilesPath() + QLatin1Char('/') +
               document->dataListHandle()->getItemByID(QStringLiteral("File"), id);
    }
    // Waits for the edited copy of the current item to be in the album, right after it.
    static bool waitForCopy(OVSDocument *document, int count)
    {
        // count is the number of items in the whole album, not of copies. The count alone is not
        // enough: the album must also be idle and the import pipeline must have no finished import
        // left to handle.
        return AppTestEnvironment::pumpUntil([&] {
            return !document->isBusyNow() && document->dataListHandle()->getItemCount() == count &&
                   !document->importPipeline().hasDidFinishImporting();
        });
    }
};

TEST_F(EditSheetsTest, TheCropSheetCutsTheBoxTheMouseLeftOutOfThePhoto)
{
    if (!TestSupport::haveProgram(QStringLiteral("djpeg")))
        GTEST_SKIP() << "djpeg missing";
    OVSDocument *document = openAlbum(QStringLiteral("crop"), {{"wide.jpg", gradient(3000, 2000)},
                                                               {"other.jpg", gradient(64, 48)}});
    const QString source = photoPath(document, 1);
    // The sheet works on the current item, so this comes before the command.
    document->setCurrentItem(1);
    EditSheets::actionCropImage(*document);
    CropImageWindow *sheet = EditSheets::cropWindow(*document);
    ASSERT_TRUE(sheet && sheet->isSheetOpen());
    CropImageView *view = sheet->viewImage;
    // 640 is the view's 660 less 10 on each side; 640 * 2000 / 3000 is cut to 426, and (500 - 426)
    // / 2 leaves 37 below.
    EXPECT_EQ(view->preview(), (CropGeometry::Box{10, 37, 640, 426}));
    // Two thirds of the preview, centred: 640 * 2 / 3 gives 426 and 426 * 2 / 3 gives 284, at 10 +
    // 107 and 37 + 71.
    EXPECT_EQ(view->box(), (CropGeometry::Box{117, 108, 426, 284}));
    EXPECT_TRUE(sheet->buttonOK->isEnabled());
    // One view point is 3000 / 640 = 4.6875 pixels across: 107 points give 501 and 426 give 1996,
    // both cut to whole pixels. The y counts from the photo's lower edge.
    EXPECT_EQ(view->rectSelection(), QRectF(501, 333, 1996, 1333));

    // Button IDs are the ratio modes; 3 is 16:9. 410 * 9 / 16 is cut to 230, and the box is
    // centred in the 660 x 500 view.
    sheet->matrixAspectRatio->button(3)->click();
    EXPECT_EQ(view->box(), (CropGeometry::Box{125, 135, 410, 230}));
    // Qt's y grows downwards: the box's top is at 500 - 365 = 135 in the widget.
    mouse(view, QEvent::MouseMove, {123, 300});
    // Code 6 is the left edge: x 123 is 2 points from the edge at 125, and the height 500 - 300 =
    // 200 lies between 135 and 365.
    EXPECT_EQ(view->mousePosition(), 6);
    EXPECT_EQ(view->cursor().shape(), Qt::SizeHorCursor);
    mouse(view, QEvent::MouseMove, {330, 250});
    // Code 1 is the inside of the box, where a drag moves it without resizing.
    EXPECT_EQ(view->mousePosition(), 1);
    EXPECT_EQ(view->cursor().shape(), Qt::SizeAllCursor);
    mouse(view, QEvent::MouseButtonPress, {330, 250});
    // The drag asks for 600 points right and 140 up, far more than the 115 and 98 there is room
    // for. Many small steps also show that the size holds when the box is clamped again and again.
    // The last step ends where the button is released.
    for (int step = 1; step <= 20; ++step)
        mouse(view, QEvent::MouseMove, {330 + 30 * step, 250 - 7 * step}, true);
    mouse(view, QEvent::MouseButtonRelease, {930, 110});
    // Moved against the right and upper edges, at the full 16:9 size.
    EXPECT_EQ(view->box(), (CropGeometry::Box{240, 233, 410, 230}));
    const QRectF rect = view->rectSelection();
    // The box touches both far edges, so the cut must reach the photo's last pixels: 1078 + 1922 =
    // 3000 and 920 + 1080 = 2000. Scaling the width alone gives 410 * 4.6875 = 1921.9, which would
    // lose a column if cut.
    EXPECT_EQ(rect, QRectF(1078, 920, 1922, 1080));

    sheet->buttonOK->click();
    EXPECT_FALSE(sheet->isSheetOpen());
    ASSERT_TRUE(waitForCopy(document, 3));
    // The copy stands right after its source and has become the current item.
    EXPECT_EQ(document->currentItemID(), 2);
    const QImage cut = djpeg(photoPath(document, 2));
    // Checked before the pixels, since meanDifference() gives its large number for unequal sizes.
    ASSERT_EQ(cut.size(), QSize(1922, 1080));
    // QImage counts y from the top, the selection from the bottom: 2000 - 920 - 1080 = 0, the
    // photo's top row.
    const QImage expected = djpeg(source).copy(1078, 2000 - 920 - 1080, 1922, 1080);
    // Both pictures went through djpeg, so what is left is the loss of the JPEG encoding.
    EXPECT_LT(meanDifference(cut, expected), 1.5);
    // 40 pixels are one full radian of the red wave, enough to lift the mean far above the limit.
    EXPECT_GT(meanDifference(cut, djpeg(source).copy(1078 - 40, 0, 1922, 1080)), 5.0)
        << "the comparison sees a shifted cut";
}

TEST_F(EditSheetsTest, OKIsRefusedWhileNoPreviewIsShown)
{
    OVSDocument *document =
        openAlbum(QStringLiteral("unreadable"),
                  {{"good.jpg", gradient(400, 300)}, {"bad.jpg", gradient(400, 300)}});
    // The good photo's copy comes in right after it, so the unreadable one is then item 3.
    ASSERT_TRUE(TestSupport::writeFile(photoPath(document, 2), "not a picture"));
    struct Case
    {
        // The ID at the time the case runs. The order of the cases matters: the first one adds the
        // copy that moves the bad photo from 2 to 3.
        int item;
        bool enabled;
        QRectF rect;
    } cases[] = {{1, true, QRectF(66, 50, 266, 200)}, {3, false, QRectF()}};
    CropImageWindow *sheet = EditSheets::cropWindow(*document);
    for (const Case &c : cases) {
        document->setCurrentItem(c.item);
        EditSheets::actionCropImage(*document);
        ASSERT_TRUE(sheet->isSheetOpen()) << c.item;
        EXPECT_EQ(sheet->buttonOK->isEnabled(), c.enabled) << c.item;
        // The enlarged 400 x 300 photo's box is still in its own pixels.
        if (c.enabled) {
            // The 400 x 300 photo is shown at 640 x 480, so a point is 0.625 pixels: 107 points
            // from the left give 66 and a width of 426 gives 266.
            EXPECT_EQ(sheet->viewImage->rectSelection(), c.rect);
        }
        // Called directly, because a click on a disabled button does nothing and would not reach
        // the sheet's own refusal.
        sheet->actionDoOK();
        EXPECT_EQ(sheet->isSheetOpen(), !c.enabled) << c.item;
        if (sheet->isSheetOpen())
            sheet->buttonCancel->click();
        // For the unreadable photo the count is 3 already, so this only waits for the album to be
        // idle; the count after the loop would show a second copy.
        ASSERT_TRUE(waitForCopy(document, 3)) << c.item;
    }
    EXPECT_EQ(document->dataListHandle()->getItemCount(), 3) << "one copy, of the good photo";
}

TEST(AdjustTableTest, TablesFromTheSliders)
{
    struct Case
    {
        // The slider's value, with 150 as neutral: the table adds shift - 150, so 200 turns 100
        // into 150 and holds everything from 205 up at 255.
        int shift;
        // Stretches around 128: at 1.5 the entry 200 becomes 128 + 72 * 1.5 = 236 and 0 would be
        // -64, held at 0. At 0.5 the entry 255 gives 191.5, cut to 191.
        float contrast;
        QList<std::pair<int, int>> entries; // index, value
    } cases[] = {
        {150, 1.0f, {{0, 0}, {77, 77}, {128, 128}, {255, 255}}},
        {200, 1.0f, {{0, 50}, {100, 150}, {205, 255}, {255, 255}}},
        {150, 1.5f, {{0, 0}, {128, 128}, {200, 236}, {255, 255}}},
        {150, 0.5f, {{0, 64}, {255, 191}}},
        {100, 1.0f, {{0, 0}, {50, 0}, {51, 1}, {255, 205}}},
    };
    for (const Case &c : cases) {
        const AdjustImageWindow::Table table = AdjustImageWindow::colourTable(c.shift, c.contrast);
        for (const auto &[index, value] : c.entries)
            EXPECT_EQ(table[size_t(index)], value)
                << c.shift << " x" << c.contrast << " [" << index << "]";
    }
}

TEST_F(EditSheetsTest, TheAdjustSheetsSlidersBalanceAndPreview)
{
    OVSDocument *document =
        openAlbum(QStringLiteral("adjust"),
                  {{"small.jpg", gradient(400, 300)}, {"wide.jpg", gradient(3000, 2000)}});
    AdjustImageWindow *sheet = EditSheets::adjustWindow(*document);
    const struct
    {
        int item;
        // The preview is at most 512 wide here and 512 * 2 / 3 is cut to 341. Unlike in the crop
        // sheet, a small photo is not enlarged.
        QSize preview;
    } previews[] = {{1, {400, 300}}, {2, {512, 341}}};
    for (const auto &p : previews) {
        document->setCurrentItem(p.item);
        EditSheets::actionAdjustImage(*document);
        ASSERT_TRUE(sheet->isSheetOpen());
        EXPECT_EQ(sheet->viewImage->previewImage().size(), p.preview) << p.item;
        sheet->buttonCancel->click();
    }
    // The drawer's photo tools open the sheet too.
    auto *tool =
        document->docWindow()->findChild<QPushButton *>(QStringLiteral("buttonAdjustImage"));
    // Found by its object name, so renaming the button breaks this test.
    ASSERT_NE(tool, nullptr);
    tool->click();
    ASSERT_TRUE(sheet->isSheetOpen());
    // The wide photo is still the current item, so this is near the middle of its 512 x 341
    // preview.
    const QRgb plain = sheet->viewImage->previewImage().pixel(256, 170);
    // Has to come before the slider moves, or green and blue would follow the red one.
    sheet->checkKeepColorBalance->setChecked(false);
    sheet->sliderRed->setValue(200);
    EXPECT_EQ(sheet->tableRed()[100], 150);
    EXPECT_EQ(sheet->tableGreen()[100], 100);
    // The controller holds one set of tables for all albums, which the sheet that computed last
    // has filled.
    EXPECT_EQ(controller->tbR()[100], 150) << "the controller's tables follow";
    const QRgb shown = sheet->viewImage->previewImage().pixel(256, 170);
    // The preview pixel goes through the table, so + 50 stops at 255.
    EXPECT_EQ(qRed(shown), std::min(255, qRed(plain) + 50));
    EXPECT_EQ(qGreen(shown), qGreen(plain));

    sheet->buttonRevert->click();
    EXPECT_EQ(sheet->sliderRed->value(), 150);
    EXPECT_EQ(sheet->tableRed()[100], 100);
    // The box was cleared above, so this click ticks it.
    sheet->checkKeepColorBalance->click();
    ASSERT_TRUE(sheet->checkKeepColorBalance->isChecked());
    sheet->sliderRed->setValue(180);
    // With the balance kept, all three take the mean: (180 + 150 + 150) / 3 = 160.
    for (QSlider *slider : {sheet->sliderRed, sheet->sliderGreen, sheet->sliderBlue})
        EXPECT_EQ(slider->value(), 160) << slider->objectName().toStdString();
    sheet->buttonCancel->click();
    EditSheets::actionAdjustImage(*document);
    EXPECT_EQ(sheet->sliderRed->value(), 150) << "each use starts neutral";
    EXPECT_TRUE(sheet->checkKeepColorBalance->isChecked()) << "the box keeps its state";
    sheet->buttonCancel->click();
}

TEST_F(EditSheetsTest, EachAlbumsSheetAppliesItsOwnTables)
{
    OVSDocument *first = openAlbum(QStringLiteral("first"),
                                   {{"a.jpg", TestImages::filled(64, 48, qRgb(100, 100, 100))}});
    OVSDocument *second = openAlbum(QStringLiteral("second"),
                                    {{"b.jpg", TestImages::filled(64, 48, qRgb(100, 100, 100))}});
    AdjustImageWindow *sheetA = EditSheets::adjustWindow(*first);
    AdjustImageWindow *sheetB = EditSheets::adjustWindow(*second);
    ASSERT_NE(sheetA, sheetB);
    for (OVSDocument *document : {first, second}) {
        document->setCurrentItem(1);
        document == first ? EditSheets::actionAdjustImage(*first)
                          : EditSheets::actionAdjustImage(*second);
    }
    ASSERT_TRUE(sheetA->isSheetOpen() && sheetB->isSheetOpen());
    // The order of these two lines is the point of the test. The first album computes last, so the
    // controller's shared tables are its own when the second album's OK is clicked.
    sheetB->sliderBlue->setValue(110); // blue - 40 in the second album
    sheetA->sliderRed->setValue(250);  // red + 100 in the first, computed last
    EXPECT_EQ(controller->tbR()[100], 200);
    sheetB->buttonOK->click();
    ASSERT_TRUE(waitForCopy(second, 2));
    const QImage copy(photoPath(second, 2));
    ASSERT_FALSE(copy.isNull());
    const QRgb pixel = copy.pixel(30, 20);
    // Applying the shared tables would give red 200 and blue 100 here. The margin of 3 is for the
    // JPEG loss.
    EXPECT_NEAR(qRed(pixel), 100, 3);
    EXPECT_NEAR(qGreen(pixel), 100, 3);
    EXPECT_NEAR(qBlue(pixel), 60, 3);
    sheetA->buttonCancel->click();
    EXPECT_EQ(first->dataListHandle()->getItemCount(), 1);
}

TEST(AdjustPeerTest, AppliedTablesMatchVipsMaplut)
{
    if (!TestSupport::haveProgram(QStringLiteral("vips")))
        GTEST_SKIP() << "vips missing";
    // This test has no fixture, so it sets up the test home itself.
    AppTestEnvironment::home();
    const QString folder = AppTestEnvironment::newFolder(QStringLiteral("maplut"));
    const QString png = folder + QStringLiteral("/source.png");
    // PNG keeps every pixel, so both programs start from the same values.
    ASSERT_TRUE(gradient(300, 200).save(png));
    // Three different tables, so that swapped channels would show.
    const AdjustImageWindow::Table red = AdjustImageWindow::colourTable(190, 1.2f);
    const AdjustImageWindow::Table green = AdjustImageWindow::colourTable(150, 1.2f);
    const AdjustImageWindow::Table blue = AdjustImageWindow::colourTable(120, 1.2f);
    // maplut reads a 256 x 1 picture as a table: the pixel at x holds the new red, green and blue
    // for the old value x. It is saved as PNG to keep the entries exact.
    QImage lut(256, 1, QImage::Format_RGB32);
    for (int i = 0; i < 256; ++i)
        lut.setPixel(i, 0, qRgb(red[size_t(i)], green[size_t(i)], blue[size_t(i)]));
    ASSERT_TRUE(lut.save(folder + QStringLiteral("/lut.png")));
    ASSERT_EQ(IPAdjustImage(png, folder + QStringLiteral("/ours.jpg"), red.data(), green.data(),
                            blue.data()),
              kIPDone);
    // Waits for vips to end and returns its exit code, so the peer picture is complete when it is
    // read.
    ASSERT_EQ(QProcess::execute(QStringLiteral("vips"), {QStringLiteral("maplut"), png,
                                                         folder + QStringLiteral("/peer.png"),
                                                         folder + QStringLiteral("/lut.png")}),
              0);
    const QImage ours =
        QImage(folder + QStringLiteral("/ours.jpg")).convertToFormat(QImage::Format_RGB32);
    const QImage peer =
        QImage(folder + QStringLiteral("/peer.png")).convertToFormat(QImage::Format_RGB32);
    // Our result is a JPEG and the peer's a PNG, so they cannot match exactly.
    EXPECT_LT(meanDifference(ours, peer), 1.5);
    EXPECT_GT(meanDifference(ours, gradient(300, 200)), 10.0) << "the tables did change it";
}

TEST_F(EditSheetsTest, TheEXIFToolsSheetStartsFromTheCommandAndTheSelection)
{
    OVSDocument *document = openAlbum(
        QStringLiteral("exif"),
        {{"1.jpg", gradient(64, 48)}, {"2.jpg", gradient(64, 48)}, {"3.jpg", gradient(64, 48)}});
    TBBrowser *browser = AlbumPanes::of(*document)->browser();
    EXIFToolsWindow *sheet = MetadataCommands::exifWindow(*document);
    ASSERT_NE(sheet, nullptr);
    struct Case
    {
        const char *name;
        void (*command)(OVSDocument &);
        QList<int> selected;
        // Which boxes are ticked on opening: the first two come from the command, the last is set
        // when more than one photo is selected.
        bool gps, iptc, onlySelected;
    } cases[] = {
        {"tools, one", &MetadataCommands::actionDoEXIFTools, {2}, true, true, false},
        {"positions, one", &MetadataCommands::actionDoWriteEXIFGPS, {1}, true, false, false},
        {"positions, three", &MetadataCommands::actionDoWriteEXIFGPS, {1, 2, 3}, true, false, true},
        {"notes, two", &MetadataCommands::actionDoWriteIPTC, {1, 3}, false, true, true},
    };
    // A record that none of the cases would produce, so one that was overwritten on opening or on
    // Cancel is noticed.
    EXIFToolsArguments kept;
    kept.bWriteIPTC = kept.bWriteToXMP = true;
    document->setEXIFToolsArguments(kept);
    for (const Case &c : cases) {
        browser->deselectAllItems();
        // Control adds to the selection where a plain click would replace it; that is why each
        // case first clears it.
        for (const int id : c.selected)
            browser->selectCellByID(id, Qt::ControlModifier);
        c.command(*document);
        ASSERT_TRUE(sheet->isSheetOpen()) << c.name;
        EXPECT_EQ(sheet->checkWriteEXIFGPS->isChecked(), c.gps) << c.name;
        EXPECT_EQ(sheet->checkWriteIPTC->isChecked(), c.iptc) << c.name;
        EXPECT_EQ(sheet->checkOnlyForSelected->isChecked(), c.onlySelected) << c.name;
        // Cleared in each round and looked at again after the loop, once the sheet has been opened
        // several times since.
        sheet->checkWriteToRAW->setChecked(false);
        sheet->buttonCancel->click();
        EXPECT_FALSE(sheet->isSheetOpen()) << c.name;
        EXPECT_EQ(document->exifToolsArguments(), kept) << c.name << ": Cancel keeps the record";
    }
    EXPECT_FALSE(sheet->checkWriteToRAW->isChecked()) << "the target boxes keep their states";

    MetadataCommands::actionDoEXIFTools(*document);
    // Clears what the command has just ticked as well, so Continue hands over a record equal to
    // the default one.
    for (QCheckBox *box : sheet->findChildren<QCheckBox *>())
        box->setChecked(false);
    sheet->buttonContinue->click();
    EXPECT_EQ(document->exifToolsArguments(), EXIFToolsArguments{});
    // Continue has started work on the album; it has to end before the sheet is used again.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));

    // The other boxes are still clear from above. This one stays ticked, the command adds the
    // notes and the two selected photos add the limit to the selection, which makes up the record
    // expected below.
    sheet->checkWriteToXMP->setChecked(true);
    browser->deselectAllItems();
    for (const int id : {1, 3})
        browser->selectCellByID(id, Qt::ControlModifier);
    MetadataCommands::actionDoWriteIPTC(*document);
    sheet->buttonContinue->click();
    EXIFToolsArguments handed;
    handed.bWriteIPTC = handed.bOnlyForSelected = handed.bWriteToXMP = true;
    EXPECT_EQ(document->exifToolsArguments(), handed);
}

} // namespace
