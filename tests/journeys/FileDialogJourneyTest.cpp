/*
 * Drives Save As, GPS import and export, receiver download, keyword files and the movie's sound
 * choice through their windows, then checks the outcome in a file, in the document or by a signal.
 * The fixture opens a new two-item album before a test and closes it afterwards. A test triggers a
 * menu item or presses a button, gives the file dialog a path where one opens, and polls until the
 * result shows. The GPS tests connect to the panel's end-of-import signal before they start the
 * work, so an import that ends quickly is still noticed.
 */
#include "AlbumJourney.h"
#include "AppTestEnvironment.h"
#include "MagellanSimulator.h"
#include "TestSupport.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "export/pages/QTWindow.h"
#include "geo/GeoMapsServices.h"
#include "geo/panel/GPSImport.h"
#include "geo/panel/GPSPanel.h"
#include "geo/panel/GPSWizardWindow.h"
#include "platform/Resources.h"
#include "platform/Task.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStackedWidget>
#include <gtest/gtest.h>

namespace {

class FileDialogJourneyTest : public JourneyTest
{
protected:
    void SetUp() override
    {
        JourneyTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be asked
        // for here; otherwise an album would be built for a test that will not run.
        if (IsSkipped())
            return;
        package = AppTestEnvironment::makeAlbum(QStringLiteral("Trip"),
                                                AppTestEnvironment::numberedItems(2));
        journey = std::make_unique<AlbumJourney>(package);
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // journey and its document without checking them again.
        ASSERT_TRUE(journey->isOpen()) << journey->failure().toStdString();
    }
    void TearDown() override
    {
        // The album goes before the base class tears down, so it never outlives what the base set
        // up. After a skip the pointer is still null and the reset does nothing.
        journey.reset();
        JourneyTest::TearDown();
    }

    // The album's GPS logs window, opened by its menu.
    GPSPanel *openGPSLogs()
    {
        // ASSERT macros return without a value and cannot be used in a function that returns a
        // pointer. A failed trigger is therefore only recorded, the wait still runs, and callers
        // check the result for null.
        EXPECT_TRUE(journey->trigger(QStringLiteral("GPS/GPS Logs")))
            << journey->failure().toStdString();
        return AlbumJourney::waitForWindow<GPSPanel>();
    }

    GPSPanelModel &gpsModel() { return GeoMapsServices::of(*journey->document())->gpsModel(); }
    qsizetype gpsLogCount()
    {
        // Waypoints and tracks are added together, so an import that brings only one of the two
        // still raises the count: from 0 and 0, a file with three waypoints and no track gives 3.
        return gpsModel().waypointProcessor().list().size() +
               gpsModel().trackProcessor().list().size();
    }

    // Closes the alerts that report, one after the other, until the album is idle again.
    bool closeReports()
    {
        // Each poll closes at most one box and then asks whether the album is still busy. A report
        // that appears only after an earlier one was closed is thus caught by a later poll, as
        // long as the album stays busy.
        return journey->waitUntil([this] {
            if (QMessageBox *box = AlbumJourney::messageBox())
                box->done(0);
            return !journey->isBusy();
        });
    }

    // Path of the album folder the test starts from; the Save As test looks into it again to see
    // that the original is still there.
    QString package;
    std::unique_ptr<AlbumJourney> journey;
};

TEST_F(FileDialogJourneyTest, SaveAsCopiesTheAlbumUnderTheTypedName)
{
    // The name is typed without an extension, and the checks below expect ".album" to have been
    // added to it.
    const QString copy =
        AppTestEnvironment::newFolder(QStringLiteral("copies")) + QStringLiteral("/Trip copy");
    ASSERT_TRUE(journey->trigger(QStringLiteral("File/Save As")))
        << journey->failure().toStdString();
    ASSERT_TRUE(AlbumJourney::answerFileDialog(copy));
    // The document takes the new name and finishes its work as two separate conditions. Both must
    // hold before the files are looked at, as the name alone does not show that the copy is
    // complete.
    ASSERT_TRUE(journey->waitUntil([&] {
        return journey->document()->fileName() == copy + QStringLiteral(".album") &&
               !journey->isBusy();
    })) << "the album is still "
        << journey->document()->fileName().toStdString();
    // Finding the property list in both folders tells a copy from a move: the new album has its
    // data and the old one has kept its own.
    EXPECT_TRUE(QFileInfo::exists(copy + QStringLiteral(".album/studio.data/studio.plist")));
    EXPECT_TRUE(QFileInfo::exists(package + QStringLiteral("/studio.data/studio.plist")));
}

// The GPS logs window's import and the wizard's import open the same file dialog on the logs
// window; its answer must reach the import although the dialog stands over the album.
TEST_F(FileDialogJourneyTest, ImportGPSFilesConvertsTheChosenFile)
{
    struct Case
    {
        const char *name;
        bool throughWizard;
    };
    // Both cases run on the same album, so the second one starts with the logs the first has
    // imported.
    for (const Case &c : {Case{"logs window", false}, Case{"wizard", true}}) {
        SCOPED_TRACE(c.name);
        GPSPanel *panel = openGPSLogs();
        ASSERT_NE(panel, nullptr);
        // Taken anew in each pass, since the count is no longer zero in the second; only growth
        // over this value proves that this pass imported something.
        const qsizetype before = gpsLogCount();
        bool ended = false;
        // The lambda writes to a variable that lives for one pass only. The single-shot connection
        // is dropped once the signal has come, so the import of the second pass does not call the
        // lambda of the first.
        QObject::connect(
            panel, &GPSPanel::importEnded, panel, [&] { ended = true; }, Qt::SingleShotConnection);
        // The path joins the submenu's title and the item's title with a slash, both taken from
        // the localized strings so that they match the menu as shown.
        const QString importMenu = LocalizedString(QStringLiteral("ImportGPSFiles")) +
                                   QLatin1Char('/') +
                                   LocalizedString(QStringLiteral("ImportFromGPXFile"));
        if (c.throughWizard) {
            ASSERT_TRUE(journey->trigger(QStringLiteral("GPS/GPS Wizard")));
            GPSWizardWindow *wizard = AlbumJourney::waitForWindow<GPSWizardWindow>();
            ASSERT_NE(wizard, nullptr);
            // The condition also does the work: while the import popup is hidden, each poll
            // presses Next. The test therefore does not depend on how many wizard pages come
            // before it.
            ASSERT_TRUE(journey->waitUntil([&] {
                if (wizard->popupImportGPSFiles()->isVisible())
                    return true;
                AlbumJourney::pressButtonIn(wizard, LocalizedString(QStringLiteral("Next")));
                return false;
            }));
            ASSERT_TRUE(AlbumJourney::triggerIn(wizard, importMenu));
        } else {
            ASSERT_TRUE(AlbumJourney::triggerIn(panel, importMenu));
        }
        ASSERT_TRUE(AlbumJourney::answerFileDialog(
            TestSupport::fixture(QStringLiteral("gps/gdb-sample.gpx"))));
        ASSERT_TRUE(journey->waitUntil([&] { return ended; })) << "no import started";
        EXPECT_GT(gpsLogCount(), before);
        QMessageBox *report = AlbumJourney::waitForMessageBox();
        ASSERT_NE(report, nullptr) << "no report";
        // Reported where it was asked for, and the wizard stays in front of the logs after.
        QWidget *asked =
            c.throughWizard ? static_cast<QWidget *>(AlbumJourney::waitForWindow<GPSWizardWindow>())
                            : panel;
        // The parent has to be read while the report is still open, so this check comes before
        // closeReports.
        EXPECT_EQ(report->parentWidget()->window(), asked);
        ASSERT_TRUE(closeReports());
        EXPECT_TRUE(journey->waitUntil([&] { return asked->isActiveWindow(); }));
        if (c.throughWizard)
            asked->hide();
    }
}

// The logs window's export: the tracks just imported go into the GPX file typed.
TEST_F(FileDialogJourneyTest, ExportTracksWritesTheTypedGPXFile)
{
    GPSPanel *panel = openGPSLogs();
    ASSERT_NE(panel, nullptr);
    bool ended = false;
    QObject::connect(
        panel, &GPSPanel::importEnded, panel, [&] { ended = true; }, Qt::SingleShotConnection);
    // The import is only preparation here, so the file is handed straight to the panel without a
    // dialog; the dialog under test is the one for the export.
    ASSERT_TRUE(panel->importFiles({TestSupport::fixture(QStringLiteral("gps/gdb-sample.gpx"))},
                                   GPSImport::kBoth, QStringLiteral("gpx")));
    ASSERT_TRUE(journey->waitUntil([&] { return ended; }));
    ASSERT_TRUE(closeReports());
    // Without a track the export would have nothing to write, and the failure would then seem to
    // lie in the export.
    ASSERT_FALSE(gpsModel().trackProcessor().list().isEmpty());

    const QString gpx =
        AppTestEnvironment::newFolder(QStringLiteral("exports")) + QStringLiteral("/tracks.gpx");
    ASSERT_TRUE(
        AlbumJourney::triggerIn(panel, LocalizedString(QStringLiteral("ExportTracksToGPX"))));
    ASSERT_TRUE(AlbumJourney::answerFileDialog(gpx));
    ASSERT_TRUE(journey->waitUntil([&] { return QFileInfo::exists(gpx); }));
    // GPX writes each point of a track as a trkpt element, so this asks for real track data and
    // not just for a file with a header.
    EXPECT_TRUE(TestSupport::readFile(gpx).contains("<trkpt"));
}

TEST_F(FileDialogJourneyTest, ReceiverDownloadReadsTheReceiver)
{
    if (!TestSupport::haveProgram("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    MagellanSimulator receiver;
    // Two track sentences one minute apart, at 10:30 and 10:31. Positions are degrees followed by
    // minutes: 4724.123,N is 47 degrees and 24.123 minutes north, about 47.40205 degrees.
    receiver.setTrack({"PMGNTRK,4724.123,N,00833.456,E,00410,M,103000.00,A,,070809",
                       "PMGNTRK,4724.223,N,00833.556,E,00412,M,103100.00,A,,070809"});
    ASSERT_TRUE(receiver.start());
    GPSPanel *panel = openGPSLogs();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(
        AlbumJourney::triggerIn(panel, LocalizedString(QStringLiteral("ImportFromGPSReceiver"))));
    QDialog *window = panel->windowImportGPSR();
    // The menu item brings up the window, so its controls are set only once it is visible.
    ASSERT_TRUE(journey->waitUntil([&] { return window->isVisible(); }));
    // The pseudo-terminal is no port the machine lists; the rest is the user's choice.
    panel->listSerialPorts({receiver.devicePath()});
    // The list was just filled with the simulator's device path alone, so the first entry is the
    // simulator.
    panel->popupGPSSerialPort()->setCurrentIndex(0);
    panel->popupGPSReceiverType()->setCurrentIndex(1); // Magellan
    // The buttons of this group are found by the log type's constant as their id, not by their
    // position.
    panel->matrixDownloadLogType()->button(GPSImport::kTracks)->setChecked(true);
    bool ended = false;
    QObject::connect(
        panel, &GPSPanel::importEnded, panel, [&] { ended = true; }, Qt::SingleShotConnection);
    ASSERT_TRUE(AlbumJourney::pressButtonIn(window, LocalizedString(QStringLiteral("Download"))));
    ASSERT_TRUE(journey->waitUntil([&] { return ended; })) << "no download started";
    // The album is new and has no logs yet, so exactly one track means that both sentences went
    // into the same track; the next line counts its two points.
    ASSERT_EQ(gpsModel().trackProcessor().list().size(), 1);
    EXPECT_EQ(gpsModel().trackProcessor().list().first().TRKPT.size(), 2);
    ASSERT_NE(AlbumJourney::waitForMessageBox(), nullptr) << "no report";
    ASSERT_TRUE(closeReports());
}

// The keyword slots' export and import buttons on the note tab of the drawer.
TEST_F(FileDialogJourneyTest, KeywordFilesExportAndImportThroughTheirDialogs)
{
    OVSDocument &document = *journey->document();
    journey->window()->showExtraTab(AlbumWindow::ExtraTabNote);
    QWidget *drawer = journey->window()->extraPane(AlbumWindow::ExtraTabNote);
    ASSERT_NE(drawer, nullptr);
    ASSERT_TRUE(journey->waitUntil([&] { return drawer->isVisible(); }));
    // A reference to the document's own list, so the assignments below change the keywords that
    // the export will write.
    QStringList &keywordSlots = document.keywords();
    ASSERT_GE(keywordSlots.size(), 4);
    keywordSlots[0] = QStringLiteral("harbour");
    keywordSlots[1] = QStringLiteral("boats");

    const QString folder = AppTestEnvironment::newFolder(QStringLiteral("keywords"));
    const QString exported = folder + QStringLiteral("/mine.txt");
    ASSERT_TRUE(
        AlbumJourney::pressButtonIn(drawer, LocalizedString(QStringLiteral("ExportKeywords"))));
    ASSERT_TRUE(AlbumJourney::answerFileDialog(exported));
    ASSERT_TRUE(journey->waitUntil([&] { return QFileInfo::exists(exported); }));
    EXPECT_TRUE(TestSupport::readFile(exported).contains("harbour"));

    // A second file with words that are not in the slots, so finding one of them can only come
    // from the import and not from what was exported before.
    const QString incoming = folder + QStringLiteral("/theirs.txt");
    ASSERT_TRUE(TestSupport::writeFile(incoming, "lighthouse\nferry\n"));
    ASSERT_TRUE(
        AlbumJourney::pressButtonIn(drawer, LocalizedString(QStringLiteral("ImportKeywords"))));
    ASSERT_TRUE(AlbumJourney::answerFileDialog(incoming));
    EXPECT_TRUE(journey->waitUntil([&] {
        return document.keywords().contains(QStringLiteral("lighthouse"));
    })) << document.keywords().join(QStringLiteral(", ")).toStdString();

    // A file past the cap is refused, and the alert says which cap it was.
    const QStringList before = document.keywords();
    const QString huge = folder + QStringLiteral("/huge.txt");
    // 2 << 20 is 2,097,152 bytes, twice the 1,048,576 of 1 MB, so the file is well past the cap
    // however a megabyte is counted.
    ASSERT_TRUE(TestSupport::writeFile(huge, QByteArray(2 << 20, 'k')));
    ASSERT_TRUE(
        AlbumJourney::pressButtonIn(drawer, LocalizedString(QStringLiteral("ImportKeywords"))));
    ASSERT_TRUE(AlbumJourney::answerFileDialog(huge));
    QMessageBox *alert = AlbumJourney::waitForMessageBox();
    ASSERT_NE(alert, nullptr) << "the refusal was not reported";
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("the file is larger than 1 MB")))
        << alert->informativeText().toStdString();
    alert->done(0);
    // Compared with a copy taken before the attempt, so a partly applied import would show as well
    // as a complete one.
    EXPECT_EQ(document.keywords(), before);
}

// The movie sheet's sound chooser: the chosen file is tried as the movie's sound.
TEST_F(FileDialogJourneyTest, MovieSheetTriesTheChosenSound)
{
    if (!TestSupport::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString sound =
        AppTestEnvironment::newFolder(QStringLiteral("sounds")) + QStringLiteral("/tone.mp3");
    // ffmpeg's lavfi input generates a sine tone of 440 Hz lasting one second, so no sound file
    // has to be kept with the tests.
    ASSERT_TRUE(Task::run(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=1", sound},
                          120000)
                    .ok());
    ASSERT_TRUE(journey->triggerKeys({"MenuExport", "MenuQTMovieMaker"}))
        << journey->failure().toStdString();
    auto *sheet = AlbumJourney::waitForWindow<QTWindow>();
    ASSERT_NE(sheet, nullptr);
    bool tried = false;
    QObject::connect(sheet, &QTWindow::soundTried, sheet, [&] { tried = true; });
    ASSERT_TRUE(AlbumJourney::pressButtonIn(sheet, LocalizedString(QStringLiteral("AddAudio"))));
    ASSERT_TRUE(AlbumJourney::answerFileDialog(sound));
    EXPECT_TRUE(journey->waitUntil([&] { return tried; })) << "the chosen sound was not tried";
    // Trying the sound may leave no alert or several. The loop asks again after closing each one,
    // so the sheet is not cancelled underneath an open box.
    while (QMessageBox *box = AlbumJourney::messageBox())
        box->done(0);
    sheet->actionDoCancel();
}

} // namespace
