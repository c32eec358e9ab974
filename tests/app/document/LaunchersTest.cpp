/*
 * Runs the launch commands of an album window against recording fakes instead of the real export,
 * publishing and slide show services. The fixture registers the fakes' factories before the
 * controller starts, and the fakes append to one shared Log. A test opens an album, runs commands
 * and compares the log's lines in order. Data also flows the other way: the test puts the sheet or
 * panel answer in place beforehand, and the fake hands it to the command's callback. Several
 * entries carry the edited state at the moment of the call, which is how a save made before it
 * becomes visible.
 */
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "app/AlbumServices.h"
#include "app/document/AlbumLaunchers.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

using Sheet = ExportServices::Sheet;

// What the fakes saw, in order: "sheet N (saved|edited)", entry names, "flickr", ...
struct Log
{
    QStringList calls;
    // Handed to the callback of runSheet. In these tests 0 is OK and 1 is Cancel, so a sheet is
    // accepted unless a test sets something else.
    int sheetAnswer = 0;
};

// The entry methods export nothing and log just their own name, so the expected lists show which
// one ran and that it came after its sheet.
class RecordingExport : public ExportServices
{
public:
    RecordingExport(OVSDocument *document, Log *log) : document(document), log(log) {}
    void createAlbumPackage() override { log->calls.append(QStringLiteral("createAlbumPackage")); }
    void webSync() override { log->calls.append(QStringLiteral("webSync")); }
    void flashMaker() override { log->calls.append(QStringLiteral("flashMaker")); }
    void flashDeluxe() override { log->calls.append(QStringLiteral("flashDeluxe")); }
    void lightboxMaker() override { log->calls.append(QStringLiteral("lightboxMaker")); }
    void coverflowMaker() override { log->calls.append(QStringLiteral("coverflowMaker")); }
    void gmapMaker() override { log->calls.append(QStringLiteral("gmapMaker")); }
    void webVideoMaker() override { log->calls.append(QStringLiteral("webVideoMaker")); }
    void makeKMZ() override { log->calls.append(QStringLiteral("makeKMZ")); }
    // Answers inside the call, so whatever the command does on OK is finished when the command
    // returns and the tests need no event loop. The edited state has to be read before end runs,
    // because the callback may change the document: on OK the album export is logged as "sheet 0
    // saved", yet leaves the document edited.
    void runSheet(Sheet sheet, std::function<void(int)> end) override
    {
        log->calls.append(QStringLiteral("sheet %1 %2")
                              .arg(int(sheet))
                              .arg(document->isDocumentEdited() ? QStringLiteral("edited")
                                                                : QStringLiteral("saved")));
        end(log->sheetAnswer);
    }
    // Reports 0 at once and leaves no line in the log, so the expected lists cannot show this
    // call.
    void videoExportOptionsShowPanel(std::function<void(int)> done) override { done(0); }

private:
    // Neither pointer is owned. The log belongs to the fixture and must outlive the fake, and
    // runSheet uses the document without a null test.
    OVSDocument *document;
    Log *log;
};

// Both uploaders return true and log the edited state, so a command that did not save an edited
// document first would show up as "edited" in the log.
class RecordingPublishing : public PublishingServices
{
public:
    RecordingPublishing(OVSDocument *document, Log *log) : document(document), log(log) {}
    bool flickrRunUploader() override
    {
        log->calls.append(QStringLiteral("flickr %1").arg(saved()));
        return true;
    }
    bool webSync2RunUploader() override
    {
        log->calls.append(QStringLiteral("webSync2 %1").arg(saved()));
        return true;
    }
    // Keeps the file name and drops the folder, so the expected text does not depend on where the
    // test album was created.
    void mobilePictureRun(const QString &path) override
    {
        log->calls.append(QStringLiteral("mobile ") + QFileInfo(path).fileName());
    }
    void siteManagerShow(bool) override {}

private:
    // The && binds tighter than the ?:, so both tests together choose the word, and a null
    // document counts as "saved".
    QString saved() const
    {
        return document && document->isDocumentEdited() ? QStringLiteral("edited")
                                                        : QStringLiteral("saved");
    }
    OVSDocument *document;
    Log *log;
};

// Keeps a visible flag as a running show would: start sets it and close clears it. The toggle test
// needs this, since the command must find the show running on one call and gone on the next.
class RecordingSlideShow : public SlideShow
{
public:
    explicit RecordingSlideShow(Log *log) : log(log) {}
    bool isVisible() const override { return visible; }
    void close() override
    {
        visible = false;
        log->calls.append(QStringLiteral("show closed"));
    }
    // Calls end before returning. An empty answer is how the panel reports Cancel.
    void runSettingsPanel(std::function<void(std::optional<Settings>)> end) override
    {
        log->calls.append(QStringLiteral("panel"));
        end(answer);
    }
    // Logs the screen by its index in the screen list, followed by duration, item and auto play as
    // numbers. Screen 0, 4.0, item 2 and true give "start 0 4 2 1".
    void start(QScreen *screen, double duration, int itemID, bool autoPlaying) override
    {
        visible = true;
        log->calls.append(QStringLiteral("start %1 %2 %3 %4")
                              .arg(QGuiApplication::screens().indexOf(screen))
                              .arg(duration)
                              .arg(itemID)
                              .arg(autoPlaying));
    }
    void setCurrentItemID(int itemID) override
    {
        log->calls.append(QStringLiteral("show item %1").arg(itemID));
    }
    // Static because a factory creates the fake and the test holds no pointer to it. The value
    // also outlives the fake, so a test that needs Cancel has to reset it first.
    static inline std::optional<Settings> answer;

private:
    Log *log;
    bool visible = false;
};

// Writes a package with one item for each entry of dataTypes and returns its path. An empty entry
// leaves the DataType key out: {"", "Video"} gives two items, of which the second has a type. No
// picture files are written, just the folders and the list that names them.
QString makeAlbum(const QString &name, const QStringList &dataTypes)
{
    const QString package =
        AppTestEnvironment::newFolder(name) + QLatin1Char('/') + name + QStringLiteral(".album");
    // mkpath creates missing parents too, so the package folder exists before the list is saved
    // into it.
    for (const char *folder : {AlbumPackage::kSizeFull, AlbumPackage::kSizeThumbnail})
        QDir().mkpath(AlbumPackage::pathIn(package, folder));
    DataListHandle list;
    for (int i = 0; i < dataTypes.size(); ++i) {
        list.addItem();
        // Names count from 1 while the index counts from 0, so index 1 becomes p2.jpg. That
        // matches the item numbers used in the tests, where item 2 is expected as p2.jpg.
        list.setItemToValueByIndex(QStringLiteral("File"), QStringLiteral("p%1.jpg").arg(i + 1), i);
        if (!dataTypes[i].isEmpty())
            list.setItemToValueByIndex(QStringLiteral("DataType"), dataTypes[i], i);
    }
    EXPECT_TRUE(list.saveToFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist)));
    return package;
}

class LaunchersTest : public AppHomeFixture
{
protected:
    // The factories are registered before startController, so they are in place for whatever the
    // controller and its documents create. They capture this, which ties them to the lifetime of
    // the fixture.
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        AlbumServices::registerExport([this](OVSDocument *document) {
            return std::make_unique<RecordingExport>(document, &log);
        });
        AlbumServices::registerPublishing([this](OVSDocument *document) {
            return std::make_unique<RecordingPublishing>(document, &log);
        });
        AlbumPanes::registerSlideShow([this](OVSDocument &, AlbumPanes &) {
            return std::make_unique<RecordingSlideShow>(&log);
        });
        startController();
    }
    // The controller ends first, while the log still exists for fakes that are called during
    // closing. The empty functions then replace the factories, whose captured this would dangle
    // after the test. Removing the server entry keeps a value set by one test from steering the
    // next.
    void TearDown() override
    {
        endController();
        AlbumServices::registerExport({});
        AlbumServices::registerPublishing({});
        AlbumPanes::registerSlideShow({});
        UserDefaults::standard().removeObjectForKey(QStringLiteral("System.SharedServer"));
        AppHomeFixture::TearDown();
    }
    // The static counter gives every album its own name, L1, L2 and so on, even across tests. The
    // log is emptied last, so calls made while opening do not count. EXPECT_NE lets the function
    // go on with a null pointer, which is why callers assert on the result.
    OVSDocument *open(const QStringList &dataTypes)
    {
        static int count = 0;
        OVSDocument *document = controller->openDocumentWithContentsOfFile(
            makeAlbum(QStringLiteral("L%1").arg(++count), dataTypes));
        EXPECT_NE(document, nullptr);
        log.calls.clear();
        return document;
    }
    Log log;
};

// Runs the whole table on one document. The two album exports save before their sheet, so they log
// "saved" even when it is cancelled; the other sheets here leave the document edited. On Cancel no
// entry follows the sheet, and the movie command has none even on OK.
TEST_F(LaunchersTest, SheetsSaveFirstSetTheModeAndRunTheirEntryOnlyOnOK)
{
    using L = AlbumLaunchers;
    struct Case
    {
        const char *name;
        void (L::*command)();
        int answer;
        QStringList expected;
        int mode; // export mode afterwards; -1: unchanged
    } cases[] = {
        {"album export OK", &L::actionDoAlbumExport, 0, {"sheet 0 saved", "createAlbumPackage"}, 2},
        {"album export Cancel still saved", &L::actionDoAlbumExport, 1, {"sheet 0 saved"}, -1},
        {"album server OK", &L::actionDoWebSync1, 0, {"sheet 1 saved", "webSync"}, 1},
        {"album server Cancel", &L::actionDoWebSync1, 1, {"sheet 1 saved"}, -1},
        {"flash slide show", &L::actionDoFlashMaker, 0, {"sheet 3 edited", "flashMaker"}, -1},
        {"flash gallery", &L::actionDoFlashDeluxe, 0, {"sheet 4 edited", "flashDeluxe"}, -1},
        {"lightbox", &L::actionDoLightboxMaker, 0, {"sheet 5 edited", "lightboxMaker"}, -1},
        {"cover flow", &L::actionDoCoverflowMaker, 0, {"sheet 6 edited", "coverflowMaker"}, -1},
        {"map page", &L::actionDoGMapMaker, 0, {"sheet 7 edited", "gmapMaker"}, -1},
        {"map page Cancel", &L::actionDoGMapMaker, 1, {"sheet 7 edited"}, -1},
        {"movie sheet exports nothing", &L::actionDoQTMovieMaker, 0, {"sheet 8 edited"}, -1},
    };
    OVSDocument *document = open({"", "", "Video"});
    ASSERT_NE(document, nullptr);
    AlbumLaunchers &launchers = AlbumPanes::of(*document)->launchers();
    for (const Case &c : cases) {
        AlbumExportArguments arguments;
        // No case expects 7, so a mode left alone can be told from one set to 1 or 2.
        arguments.exportMode = 7;
        document->setAlbumExportArguments(arguments);
        // Without this change "saved" in the log would prove nothing, and the "edited" cases would
        // fail. It is repeated in the loop because a case that saves clears the state for the next
        // one.
        document->updateChangeCount(OVSDocument::ChangeDone);
        log.calls.clear();
        log.sheetAnswer = c.answer;
        (launchers.*c.command)();
        EXPECT_EQ(log.calls, c.expected) << c.name;
        EXPECT_EQ(document->albumExportArguments().exportMode, c.mode < 0 ? 7 : c.mode) << c.name;
        // The mode is set after the save, so the document must end up edited again although the
        // log says "saved" for the sheet.
        if (c.mode > 0) {
            EXPECT_TRUE(document->isDocumentEdited()) << c.name << ": marked changed";
        }
    }
}

TEST_F(LaunchersTest, WebVideoNeedsAVideoAmongTheSelectedItems)
{
    OVSDocument *document = open({"", "Video"});
    ASSERT_NE(document, nullptr);
    AlbumLaunchers &launchers = AlbumPanes::of(*document)->launchers();
    // Item 1 has no DataType, so the selection holds no video although the album does. The command
    // must stop with an alert before it reaches the sheet.
    document->setSelectionProvider([] { return QList<int>{1}; });
    launchers.actionDoWebVideoMaker();
    EXPECT_TRUE(log.calls.isEmpty());
    const QList<QMessageBox *> alerts = Alerts::openAlerts(document->docWindow());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->text(), LocalizedString(QStringLiteral("NoVideoSelection")));
    // Closes the alert so that it is not still open over the window when the command runs again.
    alerts.first()->done(0);
    // One video in the selection is enough: item 1 is still selected, and item 2 is the video.
    document->setSelectionProvider([] { return QList<int>{1, 2}; });
    launchers.actionDoWebVideoMaker();
    EXPECT_EQ(log.calls, (QStringList{"sheet 2 saved", "webVideoMaker"}));
}

TEST_F(LaunchersTest, RefusalsAndTheSynchronisationChoice)
{
    OVSDocument *empty = open({});
    ASSERT_NE(empty, nullptr);
    AlbumLaunchers &none = AlbumPanes::of(*empty)->launchers();
    // Pointers to members let one loop run six commands on the album without items. The log must
    // stay empty, so neither a sheet nor the settings panel may come up.
    for (void (AlbumLaunchers::*command)() :
         {&AlbumLaunchers::actionDoAlbumExport, &AlbumLaunchers::actionDoWebSync,
          &AlbumLaunchers::actionDoUploadFlickr, &AlbumLaunchers::actionDoSlideShow,
          &AlbumLaunchers::actionDoMobileReady, &AlbumLaunchers::actionDoLightboxMaker})
        (none.*command)();
    EXPECT_TRUE(log.calls.isEmpty()) << log.calls.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(Alerts::openAlerts().isEmpty()) << "refusals are silent";

    OVSDocument *document = open({"", ""});
    ASSERT_NE(document, nullptr);
    AlbumLaunchers &launchers = AlbumPanes::of(*document)->launchers();
    // Cancels the sheet, so the first synchronisation leaves "sheet 1 saved" with no "webSync"
    // after it.
    log.sheetAnswer = 1;
    launchers.actionDoWebSync();
    // The same command takes another way once this entry has a value: before, it ran sheet 1; now
    // it goes straight to the second uploader.
    UserDefaults::standard().setString(QStringLiteral("System.SharedServer"),
                                       QStringLiteral("https://albums.example"));
    launchers.actionDoWebSync();
    // Edits the document again, so that "flickr saved" can appear only if the upload command saves
    // first.
    document->updateChangeCount(OVSDocument::ChangeDone);
    launchers.actionDoUploadFlickr();
    document->setCurrentItem(2);
    launchers.actionDoMobileReady();
    EXPECT_EQ(log.calls,
              (QStringList{"sheet 1 saved", "webSync2 saved", "flickr saved", "mobile p2.jpg"}));
}

TEST_F(LaunchersTest, SlideShowTogglesAndShowsTheBrowserOnTheFirstScreen)
{
    OVSDocument *document = open({"", "", ""});
    ASSERT_NE(document, nullptr);
    AlbumPanes &panes = *AlbumPanes::of(*document);
    // Sets up two things the later steps can observe: item 2 must reach the show as its start
    // item, and the single item tab must stay on Cancel but give way to the browser when the show
    // starts.
    document->setCurrentItem(2);
    panes.switchMainTab(AlbumWindow::MainTabSingleItem);
    RecordingSlideShow::answer.reset();
    panes.launchers().actionDoSlideShow();
    EXPECT_EQ(log.calls, QStringList{"panel"}) << "Cancel starts nothing";
    EXPECT_EQ(panes.indexOfSelectedMainTab(), int(AlbumWindow::MainTabSingleItem));

    // The values come back in the start line: screen 0, duration 4 and auto play as 1, with the
    // current item 2 between them.
    RecordingSlideShow::answer = SlideShow::Settings{0, 4.0, true};
    log.calls.clear();
    panes.launchers().actionDoSlideShow();
    EXPECT_EQ(log.calls, (QStringList{"panel", "start 0 4 2 1"}));
    EXPECT_EQ(panes.indexOfSelectedMainTab(), int(AlbumWindow::MainTabBrowser));
    log.calls.clear();
    // Moves from item 2 to item 3, the last of the album, and the running show is told.
    panes.actionSwitchForward();
    EXPECT_EQ(log.calls, QStringList{"show item 3"}) << "the show follows the current item";
    log.calls.clear();
    panes.launchers().actionDoSlideShow();
    EXPECT_EQ(log.calls, QStringList{"show closed"}) << "the command toggles the show";
    log.calls.clear();
    // The answer is still set, so this starts the show again and leaves it running for the closing
    // step below.
    panes.launchers().actionDoSlideShow();
    EXPECT_EQ(log.calls.first(), QStringLiteral("panel")) << "asks for the settings again";
    log.calls.clear();
    // The log is read straight after this call, so the show has to be closed within it and not
    // later from the event loop.
    document->canCloseDocument([](bool) {});
    EXPECT_TRUE(log.calls.contains(QStringLiteral("show closed"))) << "closing closes the show";
}

// Finds the menu entry by its object name and triggers it as a click would, which proves that it
// is connected to the command behind sheet 0. Cancel keeps the log to that one line.
TEST_F(LaunchersTest, TheExportMenuRunsTheCommands)
{
    OVSDocument *document = open({""});
    ASSERT_NE(document, nullptr);
    auto *action = document->docWindow()->findChild<QAction *>(QStringLiteral("MenuAlbumExport"));
    ASSERT_NE(action, nullptr);
    log.sheetAnswer = 1;
    action->trigger();
    EXPECT_EQ(log.calls, QStringList{"sheet 0 saved"});
}

} // namespace
