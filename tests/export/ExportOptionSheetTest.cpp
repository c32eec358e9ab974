// The option sheets' shared contract and the video export options: what a sheet counts (only
// a multi-selection restricts), the nothing-to-export alert, the fresh record it hands over,
// the video box in each album state, and the panel's preset, choice and Cancel.
#include "export/shared/ExportOptionSheet.h"

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "ExportTestAlbum.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "export/AlbumExportServices.h"
#include "export/shared/VideoExportOptionsPanel.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {

// A sheet reduced to its overrides, so what the tests see of counting, alerts and hand-over comes
// from ExportOptionSheet itself.
class GallerySheet : public ExportOptionSheet
{
public:
    using ExportOptionSheet::ExportOptionSheet;

protected:
    int exportMode() const override { return kExportModeLightbox; }
    bool hasVideoCheckbox() const override { return true; }
    // Writes three fields and leaves the rest of the record as it was received. A height of 0 or
    // an empty server name in the handed-over record therefore comes from the base sheet's fresh
    // record, not from here.
    void fillArguments(AlbumExportArguments &arguments) const override
    {
        arguments.bNeedExportThumbnail = true;
        arguments.bNeedExportStandard = true;
        arguments.lStandardWidth = 800;
    }
};

// The options panel the box's click opened, once it shows.
VideoExportOptionsPanel *openPanel()
{
    // Stays null if no panel shows before the pumping gives up, so the caller has to check the
    // result before using it.
    VideoExportOptionsPanel *found = nullptr;
    AppTestEnvironment::pumpUntil([&] {
        // topLevelWidgets() also lists hidden windows, so a panel closed in an earlier case could
        // still be among them; the visibility test passes over it.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *panel = qobject_cast<VideoExportOptionsPanel *>(window);
                panel && panel->isVisible())
                found = panel;
        return found != nullptr;
    });
    return found;
}

class ExportOptionSheetTest : public AppHomeFixture
{
protected:
    // The export services are installed before the controller starts, so they are in place for the
    // first document opened.
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        AlbumExportServices::install();
        startController();
    }
    // Each album of its own name: the albums stay open until the test ends.
    OVSDocument *open(const QString &videoExport, const QList<int> &selection = {})
    {
        const QString package =
            ExportTestAlbum::write(AppTestEnvironment::newFolder("albums"), videoExport,
                                   QStringLiteral("Trip%1").arg(++opened));
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
        EXPECT_NE(document, nullptr);
        // EXPECT_NE records the failure but does not return, so the pointer is tested again before
        // use. The provider captures the selection by value because the reference parameter may be
        // gone when the document asks for it.
        if (document)
            document->setSelectionProvider([selection] { return selection; });
        return document;
    }
    // Raised before use, so the first album of a test is Trip1. Each test gets a new fixture
    // object and counts from 0 again.
    int opened = 0;
};

// Each case plants an old record in the document, runs the sheet to Generate, and then reads back
// either the new record or the untouched old one.
TEST_F(ExportOptionSheetTest, CountsAndHandsOverAFreshRecord)
{
    const struct
    {
        const char *name;
        QList<int> selection;
        const char *videoExport;
        // Expected counts. The album has seven items, of which 3 and 4 are clips: the selection 1,
        // 3, 5 gives two photos and one clip, while 3 alone falls back to the whole album's five
        // and two.
        int photos, clips;
        bool multi;
        bool proceeds;
    } cases[] = {
        {"whole album", {}, "", 5, 2, false, true},
        {"one selected item counts the album", {3}, "", 5, 2, false, true},
        {"a selection", {1, 3, 5}, "", 2, 1, true, true},
        {"only clips, video box on", {3, 4}, "", 0, 2, true, true},
        {"only clips, video box off", {3, 4}, "0", 0, 2, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OVSDocument *document = open(c.videoExport, c.selection);
        ASSERT_NE(document, nullptr);
        // Holds values that GallerySheet does not write. Found again after Generate, they would
        // show that the sheet had built on the old record.
        AlbumExportArguments stale;
        stale.lStandardHeight = 999;
        stale.strFTPServerAddress = "ftp.example.org";
        stale.bNeedAddWatermark = true;
        document->setAlbumExportArguments(stale);

        auto *gallery = new GallerySheet(document, document->docWindow());
        GallerySheet &sheet = *gallery;
        sheet.initWindow();
        EXPECT_EQ(sheet.photoCount(), c.photos);
        EXPECT_EQ(sheet.clipCount(), c.clips);
        EXPECT_EQ(sheet.isMultiSelected(), c.multi);
        EXPECT_TRUE(sheet.labelSelection()->text().contains(QString::number(c.photos)));
        EXPECT_EQ(sheet.checkVideoExport()->text(),
                  c.clips == 1 ? QStringLiteral("Include the 1 video clip")
                               : QStringLiteral("Include the %1 video clips").arg(c.clips));
        // The sheet reports 0 for Generate and 1 for Cancel, so -1 means that the callback has not
        // run.
        int code = -1;
        sheet.beginSheet(document->docWindow(), [&](int returnCode) { code = returnCode; });
        sheet.actionDoGenerate();
        QCoreApplication::processEvents();
        const AlbumExportArguments handed = document->albumExportArguments();
        if (c.proceeds) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(handed.exportMode, kExportModeLightbox);
            EXPECT_EQ(handed.bOnlyExportSelected, c.multi);
            EXPECT_EQ(handed.lStandardWidth, 800);
            EXPECT_EQ(handed.lStandardHeight, 0);
            EXPECT_TRUE(handed.strFTPServerAddress.isEmpty());
            EXPECT_FALSE(handed.bNeedAddWatermark);
            EXPECT_FALSE(handed.bNeedExportPreview);
        } else {
            // A refused Generate must leave everything as it was: no return code, the sheet still
            // open, and the document's old height of 999.
            EXPECT_EQ(code, -1);
            EXPECT_TRUE(sheet.isSheetOpen());
            EXPECT_EQ(handed.lStandardHeight, 999);
            const QList<QMessageBox *> alerts = Alerts::openAlerts(&sheet);
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts[0]->text(), LocalizedString("NoSelectionToBeExported"));
            // The alert is closed first, then the sheet. Cancel has to call the callback with 1,
            // which also shows that the refusal had not used it up.
            alerts[0]->done(0);
            sheet.actionDoCancel();
            EXPECT_EQ(code, 1);
        }
    }
}

TEST_F(ExportOptionSheetTest, VideoBoxAndOptionsPanel)
{
    // Without clips the box is off and disabled, whatever the album stored.
    {
        const QString package = AlbumFixture::write(AppTestEnvironment::newFolder("albums"),
                                                    "Stills", {{{"File", "a.jpg"}}});
        OVSDocument *stills = controller->openDocumentWithContentsOfFile(package, true);
        ASSERT_NE(stills, nullptr);
        // With clips in the album a stored 1 would turn the box on, so an off box here can only be
        // due to the missing clips.
        stills->dataListHandle()->setHeadToValue("_Exporter.VideoExport", "1");
        QCheckBox box;
        // Ticked beforehand so that the call has to clear it; a new box is unticked anyway and
        // would prove nothing.
        box.setChecked(true);
        EXPECT_FALSE(setVideoExportOptionsCheckbox(*stills, &box));
        EXPECT_FALSE(box.isEnabled());
        EXPECT_FALSE(box.isChecked());
    }
    const struct
    {
        const char *name;
        const char *stored;
        bool boxOn;
        // The button ID expected when the panel opens, which is the stored number, or 3 when the
        // stored value is empty.
        int preset;
        int choice;
        bool ok;
        const char *storedAfter;
        bool boxAfter;
    } cases[] = {
        {"empty presets 3, OK stores", "", true, 3, 1, true, "1", true},
        {"0 presets 0, OK stores 2", "0", false, 0, 2, true, "2", true},
        {"Cancel stores nothing", "2", true, 2, 0, false, "2", true},
        {"choosing no clips turns the box off", "3", true, 3, 0, true, "0", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OVSDocument *document = open(c.stored);
        ASSERT_NE(document, nullptr);
        QCheckBox box;
        ASSERT_TRUE(setVideoExportOptionsCheckbox(*document, &box));
        EXPECT_TRUE(box.isEnabled());
        EXPECT_EQ(box.isChecked(), c.boxOn);
        // click() toggles a check box before its handler runs. The box therefore has to be set
        // back while the panel is open, which the check against boxOn below confirms.
        box.click(); // the box's action opens the panel
        VideoExportOptionsPanel *panel = openPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(panel->matrixVideoExport()->checkedId(), c.preset);
        EXPECT_EQ(box.isChecked(), c.boxOn) << "the box waits for the panel";
        // The new choice is made before Cancel too, so the third case picks 0 and must still find
        // 2 stored and the box on.
        panel->matrixVideoExport()->button(c.choice)->setChecked(true);
        c.ok ? panel->actionOK() : panel->actionCancel();
        QCoreApplication::processEvents();
        EXPECT_EQ(document->dataListHandle()->getHead("_Exporter.VideoExport"), c.storedAfter);
        EXPECT_EQ(box.isChecked(), c.boxAfter);
        // Closes any alert the choice raised, so that it does not stay open into the next case.
        for (QMessageBox *alert : Alerts::openAlerts())
            alert->done(1);
    }
}

} // namespace
