// The Flash option sheets offscreen: their defaults and the thumbnail sheet's Default
// button, the stage preset from the current picture, the record OK hands over, nothing to
// export, the video box, the slide show's reference picture and its question above 200
// photos (Cancel after the hand-over ends with 1).
#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "export/AlbumExportServices.h"
#include "export/galleries/FlashDeluxeWindow.h"
#include "export/galleries/FlashMakerWindow.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

// Drives the two Flash option sheets as a user would: controls are set, OK or Cancel is called as
// an action, and the outcome is read from the document. open() writes a numbered album, opens it
// through the controller and gives the document a fixed selection for the sheets to use. A sheet
// begun with beginSheet reports its end through a callback, where 0 means go on and 1 means
// cancelled; the tests start from -1 to see that it is still waiting. The choices themselves
// travel in the document's export arguments, which the tests read after OK.
class FlashSheetsTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        AlbumExportServices::install();
        startController();
    }
    // Items are numbered from 1 in the order given, and an empty selection means none. Returns
    // null when the album does not open, so callers must check before using the document.
    OVSDocument *open(const QList<AlbumFixture::Values> &items, const QList<int> &selection = {})
    {
        // The counter gives each album of a test its own name, also when the same items are opened
        // several times.
        const QString package =
            AlbumFixture::write(AppTestEnvironment::newFolder("albums"),
                                QStringLiteral("Trip%1").arg(++opened), items, {});
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
        EXPECT_NE(document, nullptr);
        // The selection is captured by value, because the provider is called long after this
        // function's argument is gone.
        if (document)
            document->setSelectionProvider([selection] { return selection; });
        return document;
    }
    // GoogleTest builds a new fixture object for each test, so the count starts at 0 every time.
    int opened = 0;
};

// Four photos and one clip, counts the tests rely on. Items 1 to 5 are landscape, upright, 16:9,
// square and video, so changing the order changes the expected sizes below.
QList<AlbumFixture::Values> shapes()
{
    return {
        {{"File", "wide.jpg"}, {"Width", "3000"}, {"Height", "2000"}},
        {{"File", "tall.jpg"}, {"Width", "2000"}, {"Height", "3000"}},
        {{"File", "hd.jpg"}, {"Width", "1920"}, {"Height", "1080"}},
        {{"File", "square.jpg"}, {"Width", "1000"}, {"Height", "1000"}},
        {{"File", "clip.jpg"}, {"DataType", "Video"}, {"VideoFile", "c.mov"}},
    };
}

TEST_F(FlashSheetsTest, GallerySheetDefaultsPresetsAndRecord)
{
    OVSDocument *document = open(shapes());
    ASSERT_NE(document, nullptr);
    FlashDeluxeWindow sheet(document, document->docWindow());
    EXPECT_EQ(sheet.matrixBGColor()->checkedId(), 0);
    EXPECT_EQ(sheet.matrixFlashSize()->checkedId(), 0);
    EXPECT_EQ(sheet.stepperDuration()->value(), 3.5);
    EXPECT_EQ(sheet.popupDefaultView()->currentData().toInt(), 0);
    EXPECT_FALSE(sheet.checkExportHiResolution()->isChecked());

    // The thumbnail sheet's Default button puts every field and choice back.
    sheet.actionDoShowThumbnailSize();
    EXPECT_TRUE(sheet.panelThumbnailSize()->isSheetOpen());
    sheet.matrixThumbnailSize()->button(1)->setChecked(true);
    sheet.matrixMargins()->button(2)->setChecked(true);
    // Setting the fields relative to their own minimum keeps the value from falling below any
    // field's range.
    for (QSpinBox *field :
         {sheet.textThumbnailWidth(), sheet.textThumbnailHeight(), sheet.textThumbnailSpacing(),
          sheet.textMarginHorizontal(), sheet.textMarginVertical()})
        field->setValue(3 + field->minimum());
    sheet.actionDoDefaultThumbnailSize();
    EXPECT_EQ(sheet.matrixThumbnailSize()->checkedId(), 0);
    EXPECT_EQ(sheet.matrixMargins()->checkedId(), 0);
    EXPECT_EQ(sheet.textThumbnailWidth()->value(), 108);
    EXPECT_EQ(sheet.textThumbnailHeight()->value(), 108);
    EXPECT_EQ(sheet.textThumbnailSpacing()->value(), 12);
    EXPECT_EQ(sheet.textMarginHorizontal()->value(), 10);
    EXPECT_EQ(sheet.textMarginVertical()->value(), 10);
    sheet.actionDoCloseThumbnailSize();
    EXPECT_FALSE(sheet.panelThumbnailSize()->isSheetOpen());

    // The current picture's shape picks the stage, unless a custom stage is chosen.
    const struct
    {
        // Current item, stage button before, stage button expected after. The 3:2 landscape and
        // the upright picture lead to 1, the 1920 x 1080 one to 2, and button 3, the custom stage,
        // stays as chosen.
        int current, before, expected;
    } presets[] = {{1, 0, 1}, {3, 0, 2}, {2, 0, 1}, {4, 2, 2}, {1, 3, 3}};
    for (const auto &p : presets) {
        sheet.matrixFlashSize()->button(p.before)->setChecked(true);
        document->setCurrentItem(p.current);
        // Run again for each row, after the button and the current item are in place, because both
        // go into the preset.
        sheet.initWindow();
        EXPECT_EQ(sheet.matrixFlashSize()->checkedId(), p.expected) << "item " << p.current;
    }
    // With nothing selected the whole album counts: four photos in the label and one clip beside
    // the video box.
    EXPECT_TRUE(sheet.labelSelection()->text().contains("4"));
    EXPECT_TRUE(sheet.checkVideoExport()->text().contains("1"));
    EXPECT_TRUE(sheet.checkVideoExport()->isEnabled());

    // OK: the dark 720 x 480 gallery starting with its slides, pictures for fine screens.
    sheet.matrixFlashSize()->button(1)->setChecked(true);
    sheet.matrixBGColor()->button(1)->setChecked(true);
    sheet.checkExportHiResolution()->setChecked(true);
    // The view is looked up by its stored value 3, not by its row, so reordering the list does not
    // break this.
    sheet.popupDefaultView()->setCurrentIndex(sheet.popupDefaultView()->findData(3));
    sheet.stepperDuration()->setValue(2.0);
    int code = -1;
    sheet.beginSheet(document->docWindow(), [&](int returnCode) { code = returnCode; });
    sheet.actionGenerateFlash();
    // The callback has run by the time the action returns; no event loop is needed on this path.
    EXPECT_EQ(code, 0);
    const AlbumExportArguments a = document->albumExportArguments();
    EXPECT_EQ(a.exportMode, kExportModeFlashGallery);
    EXPECT_EQ(QSize(a.lStandardWidth, a.lStandardHeight), QSize(1280, 720));
    // The frame is 20 larger each way than the 720 x 480 stage: 740 x 500. The pictures are
    // exported larger, at 1280 x 720, because the box for fine screens is on.
    EXPECT_EQ(QSize(a.lFrameWidth, a.lFrameHeight), QSize(740, 500));
    EXPECT_EQ(a.lFlashColor, 0x101010);
    EXPECT_EQ(a.lAlbumView, 3);
    EXPECT_EQ(a.dSlideshowDuration, 2.0);

    // A colour of the user's, from the colour well.
    sheet.matrixBGColor()->button(2)->setChecked(true);
    // The well's colour counts while button 2 is checked. Black must come through as 0, a valid
    // colour and not a sign that none was chosen.
    sheet.setOtherBackground(QColor(0, 0, 0));
    EXPECT_EQ(sheet.choices().customColour, 0);
    sheet.setOtherBackground(QColor(255, 255, 255));
    // The first OK ended the sheet, so it is begun again before the second one.
    sheet.beginSheet(document->docWindow(), [&](int returnCode) { code = returnCode; });
    sheet.actionGenerateFlash();
    // For white the page colour comes out 0x10 lower in each channel: 0xff becomes 0xef.
    EXPECT_EQ(document->albumExportArguments().lPageColor, 0xefefef);
}

TEST_F(FlashSheetsTest, GallerySheetRefusesNothingToExport)
{
    // Only the clip is selected, with its box off: nothing goes into the gallery.
    QList<AlbumFixture::Values> items = shapes();
    // The second clip makes the selection two items long. In the slide show cases further down, a
    // selection of one item counts as none.
    items << AlbumFixture::Values{
        {"File", "clip2.jpg"}, {"DataType", "Video"}, {"VideoFile", "d.mov"}};
    OVSDocument *document = open(items, {5, 6});
    ASSERT_NE(document, nullptr);
    // Stored before the sheet is built, so that the sheet finds the video box switched off when it
    // reads its settings.
    document->dataListHandle()->setHeadToValue("_Exporter.VideoExport", "0");
    FlashDeluxeWindow sheet(document, document->docWindow());
    sheet.initWindow();
    EXPECT_EQ(sheet.photoCount(), 0);
    EXPECT_FALSE(sheet.checkVideoExport()->isChecked());
    int code = -1;
    sheet.beginSheet(document->docWindow(), [&](int returnCode) { code = returnCode; });
    sheet.actionGenerateFlash();
    // A refused OK does not call back: the sheet stays open so that the user can change the
    // choices or cancel.
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(sheet.isSheetOpen());
    const QList<QMessageBox *> alerts = Alerts::openAlerts(&sheet);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0]->text(), LocalizedString("NoSelectionToBeExported"));
    // The alert belongs to the sheet and is closed first, then the sheet itself is cancelled.
    alerts[0]->done(0);
    sheet.actionDoCancel();
    EXPECT_EQ(code, 1);
}

TEST_F(FlashSheetsTest, SlideShowSheetSizesAndRecord)
{
    const struct
    {
        const char *name;
        // Item numbers in the order they were selected. With fewer than two, item 1 is the
        // reference picture; {2, 1} takes item 2, so the upright 2000 x 3000 gives 480 x 720.
        QList<int> selection;
        int tag;
        int customWidth, customHeight;
        QSize expected;
    } cases[] = {
        {"item 1 without a selection", {}, 0, 0, 0, {640, 426}},
        {"one selected item still takes item 1", {2}, 0, 0, 0, {640, 426}},
        {"a selection's first item", {2, 1}, 0, 0, 0, {480, 720}},
        {"small", {3, 4}, 2, 0, 0, {320, 180}},
        {"custom clamped", {}, 3, 10, 5000, {32, 2048}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OVSDocument *document = open(shapes(), c.selection);
        ASSERT_NE(document, nullptr);
        FlashMakerWindow sheet(document, document->docWindow());
        EXPECT_EQ(sheet.stepperDuration()->value(), 2.5);
        EXPECT_EQ(sheet.stepperInterval()->value(), 0.5);
        EXPECT_EQ(sheet.matrixMode()->checkedId(), 0);
        sheet.initWindow();
        // The label counts the selected photos when there are at least two, otherwise the album's
        // four photos.
        EXPECT_TRUE(sheet.labelSelection()->text().contains(
            QString::number(c.selection.size() > 1 ? c.selection.size() : 4)));
        EXPECT_FALSE(sheet.checkVideoExport()->isVisible());
        sheet.matrixMode()->button(c.tag)->setChecked(true);
        // Rows with a fixed size pass 0 here, and their result must not depend on it. In the
        // custom row 10 is raised to 32 and 5000 lowered to 2048.
        sheet.textWidth()->setValue(c.customWidth);
        sheet.textHeight()->setValue(c.customHeight);
        sheet.stepperDuration()->setValue(0.33);
        int code = -1;
        sheet.beginSheet(document->docWindow(), [&](int returnCode) { code = returnCode; });
        sheet.actionGenerateFlash();
        EXPECT_EQ(code, 0);
        const AlbumExportArguments a = document->albumExportArguments();
        EXPECT_EQ(a.exportMode, kExportModeFlashSlideShow);
        EXPECT_EQ(QSize(a.lStandardWidth, a.lStandardHeight), c.expected);
        // A slide show needs a single size of each picture, so the other three exports must stay
        // off.
        EXPECT_TRUE(a.bNeedExportStandard);
        EXPECT_FALSE(a.bNeedExportPreview || a.bNeedExportThumbnail || a.bNeedExportFull);
        // The record keeps seconds as entered; 0.33 is not yet turned into frames here.
        EXPECT_EQ(a.dSlideshowDuration, 0.33);
        EXPECT_EQ(a.dSlideshowInterval, 0.5);
    }
}

TEST_F(FlashSheetsTest, SlideShowSheetAsksAbove200Photos)
{
    // 250 photos and one clip: the sheet must count 250, since the clip is no slide.
    QList<AlbumFixture::Values> items;
    for (int i = 1; i <= 250; ++i)
        items << AlbumFixture::Values{{"File", QStringLiteral("p%1.jpg").arg(i)}};
    items << AlbumFixture::Values{
        {"File", "clip.jpg"}, {"DataType", "Video"}, {"VideoFile", "c.mov"}};
    // The button's number is also the code the sheet ends with: 1 for Cancel, 0 for OK.
    for (const int button : {1, 0}) {
        SCOPED_TRACE(button == 0 ? "OK" : "Cancel");
        OVSDocument *document = open(items);
        ASSERT_NE(document, nullptr);
        FlashMakerWindow sheet(document, document->docWindow());
        sheet.initWindow();
        EXPECT_EQ(sheet.photoCount(), 250);
        int code = -1;
        sheet.beginSheet(document->docWindow(), [&](int returnCode) { code = returnCode; });
        sheet.actionGenerateFlash();
        EXPECT_EQ(code, -1) << "the sheet waits for the answer";
        // The record is handed over before the question.
        EXPECT_EQ(document->albumExportArguments().exportMode, kExportModeFlashSlideShow);
        const QList<QMessageBox *> alerts = Alerts::openAlerts(&sheet);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0]->text(), LocalizedString("FlashMaker"));
        EXPECT_TRUE(alerts[0]->informativeText().contains("200"));
        EXPECT_TRUE(alerts[0]->informativeText().contains("250"));
        ASSERT_TRUE(Alerts::pressButton(alerts[0], button));
        // The answer may reach the callback only once events are handled, so the test runs the
        // event loop until the code changes.
        EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return code != -1; }));
        EXPECT_EQ(code, button);
    }
    // Up to 200 photos no question is asked.
    items = items.mid(50);
    OVSDocument *document = open(items);
    ASSERT_NE(document, nullptr);
    FlashMakerWindow sheet(document, document->docWindow());
    sheet.initWindow();
    int code = -1;
    sheet.beginSheet(document->docWindow(), [&](int returnCode) { code = returnCode; });
    sheet.actionGenerateFlash();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Alerts::openAlerts(&sheet).isEmpty());

    // Only clips selected: nothing to export, the sheet stays.
    OVSDocument *clips =
        open({{{"File", "a.jpg"}},
              {{"File", "c1.jpg"}, {"DataType", "Video"}, {"VideoFile", "c1.mov"}},
              {{"File", "c2.jpg"}, {"DataType", "Video"}, {"VideoFile", "c2.mov"}}},
             {2, 3});
    ASSERT_NE(clips, nullptr);
    FlashMakerWindow clipSheet(clips, clips->docWindow());
    clipSheet.initWindow();
    EXPECT_EQ(clipSheet.photoCount(), 0);
    // The sheet before left 0 here, which would hide whether this one called back.
    code = -1;
    clipSheet.beginSheet(clips->docWindow(), [&](int returnCode) { code = returnCode; });
    clipSheet.actionGenerateFlash();
    EXPECT_EQ(code, -1);
    const QList<QMessageBox *> refused = Alerts::openAlerts(&clipSheet);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0]->text(), LocalizedString("NoSelectionToBeExported"));
}

} // namespace
