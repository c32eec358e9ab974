// The application's commands taken from an open album's menus: each opens the window that the
// start window's button opens, while the album stays open.
#include "AlbumJourney.h"
#include "AppTestEnvironment.h"
#include "LoopbackHttpServer.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ApplicationCommands.h"
#include "app/document/ControllerServices.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/update/UpdateChecker.h"
#include "geo/panel/GPSSetupWindow.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "publish/sitemanager/SiteManWindow.h"
#include "views/search/GlobalSearchWindow.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The start window's button of that object name, clicked.
bool clickStartButton(const char *name)
{
    // The start window is shown first, so that it exists when it is searched for the button. The
    // search goes by object name and does not depend on the language.
    AlbumJourney::controller().actionShowStartWindow();
    auto *button =
        AlbumJourney::controller().startWindow()->findChild<QPushButton *>(QLatin1String(name));
    // A missing button is reported by the return value, which lets the caller's ASSERT stop the
    // test; an ASSERT in here could not return a bool.
    if (!button)
        return false;
    // Qt ignores click() on a disabled button, so true means that the button was found, not that
    // its command ran.
    button->click();
    return true;
}

// The entry of the start window's More menu with that text, chosen.
bool chooseStartMenuEntry(const QString &title)
{
    // As for the buttons, the start window has to be up before its More menu can be looked for.
    AlbumJourney::controller().actionShowStartWindow();
    auto *more = AlbumJourney::controller().startWindow()->findChild<QToolButton *>(
        QStringLiteral("buttonMore"));
    // A button without a menu counts as not found, the same as no button at all.
    if (!more || !more->menu())
        return false;
    // Entries are matched by their visible text, so the title passed in has to be localized
    // already. Entries inside submenus are not searched.
    for (QAction *action : more->menu()->actions())
        if (action->text() == title) {
            action->trigger();
            return true;
        }
    return false;
}

// Fixture that keeps windows from leaking between tests. A window left visible by one test could
// satisfy another's wait for a window of the same type, so leftovers are hidden before and after
// each test.
class ApplicationMenusJourneyTest : public JourneyTest
{
protected:
    void SetUp() override
    {
        JourneyTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before the controller is used.
        if (IsSkipped())
            return;
        // The start window may stay, since the tests use its buttons and menu.
        for (QWidget *window : AlbumJourney::visibleWindows())
            if (window != AlbumJourney::controller().startWindow())
                window->hide();
    }
    void TearDown() override
    {
        // Here the start window is hidden too, and before the base class does its own clearing up.
        for (QWidget *window : AlbumJourney::visibleWindows())
            window->hide();
        JourneyTest::TearDown();
    }
};

// Windows of the application: the menu opens the very window that the start window's button
// (or its More menu) opens, and the album's window stays.
TEST_F(ApplicationMenusJourneyTest, ToolsEditAndHelpOpenTheStartWindowsWindows)
{
    AlbumJourney journey(AppTestEnvironment::makeAlbum(QStringLiteral("Menus"),
                                                       AppTestEnvironment::numberedItems(2)));
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();

    // One command with two ways in: the menu path and the start window's route, plus a function
    // that finds the window both should open. Preferences and About are asked of the services, the
    // others are looked for by type.
    struct Case
    {
        const char *menuPath;
        std::function<bool()> fromStartWindow;
        std::function<QWidget *()> window;
    };
    const auto text = [](const char *key) { return LocalizedString(QLatin1String(key)); };
    const Case cases[] = {
        {"Edit/Preferences", [] { return clickStartButton("buttonOptions"); },
         [] { return AlbumJourney::controller().services().preferenceWindow(); }},
        {"Tools/Search Albums", [] { return clickStartButton("buttonGlobalSearch"); },
         [] { return AlbumJourney::waitForWindow<GlobalSearchWindow>(); }},
        {"Tools/Website Manager", [&] { return chooseStartMenuEntry(text("SiteManager")); },
         [] { return AlbumJourney::waitForWindow<SiteManWindow>(); }},
        {"Tools/GPS Logger Setup", [&] { return chooseStartMenuEntry(text("GPSSetup")); },
         [] { return AlbumJourney::waitForWindow<GPSSetupWindow>(); }},
        {"Help/About Orvo Studio", [&] { return chooseStartMenuEntry(text("AboutOrvoStudio")); },
         [] { return AlbumJourney::controller().services().aboutWindow(); }},
    };
    for (const Case &c : cases) {
        // Adds the menu path to any failure in this round, as the checks are the same for every
        // entry.
        SCOPED_TRACE(c.menuPath);
        ASSERT_TRUE(journey.trigger(QLatin1String(c.menuPath))) << journey.failure().toStdString();
        QWidget *fromMenu = nullptr;
        // The window is fetched anew on each try, because it may not exist yet when the command
        // returns.
        ASSERT_TRUE(journey.waitUntil([&] {
            fromMenu = c.window();
            return fromMenu && fromMenu->isVisible();
        }));
        EXPECT_TRUE(journey.window()->isVisible()) << "the album stays open";
        // The window has to be hidden before the second route is tried. Left visible, it would
        // satisfy the next wait even if the start window's command did nothing.
        fromMenu->hide();

        ASSERT_TRUE(c.fromStartWindow());
        QWidget *fromStart = nullptr;
        ASSERT_TRUE(journey.waitUntil([&] {
            fromStart = c.window();
            return fromStart && fromStart->isVisible();
        }));
        // The pointers are compared, so hiding must keep the window: a second one of the same kind
        // would not pass.
        EXPECT_EQ(fromStart, fromMenu) << "one window, whichever command opens it";
        fromStart->hide();
    }

    // The links and the update check go where the start window's entries send them.
    QList<QUrl> opened;
    // Addresses are recorded instead of opened, and true tells the caller that the opening worked.
    // The function refers to the local list, so it has to be taken out again before the test ends.
    AlbumJourney::controller().services().setURLOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    // Files are reported as not opened, so every entry below, the User's Guide included, has to
    // end in a URL to be counted.
    AlbumJourney::controller().services().setFileOpener([](const QString &) { return false; });
    // Each pair is a path in the album's menus and the key of the matching entry in the start
    // window's More menu.
    const char *links[][2] = {{"Help/Orvo Studio Website", "WebSite"},
                              {"Help/Online Albums", "OrvoSite"},
                              {"Help/Online Albums Guide", "OrvoSiteGuide"},
                              {"Help/About the Album Server", "KnowOrvoServer"},
                              {"Help/Album Server Licence", "OrvoServerLicense"},
                              {"Help/Orvo Studio User's Guide", "UserManual"}};
    for (const auto &link : links) {
        SCOPED_TRACE(link[0]);
        // Emptied for each link, so the count of 2 below stands for one opening from the menu and
        // one from the start window.
        opened.clear();
        ASSERT_TRUE(journey.trigger(QLatin1String(link[0]))) << journey.failure().toStdString();
        ASSERT_TRUE(chooseStartMenuEntry(text(link[1])));
        ASSERT_EQ(opened.size(), 2);
        // The two addresses are only compared with each other, so the test holds whatever address
        // an entry leads to.
        EXPECT_EQ(opened[0], opened[1]);
    }
    // Empty functions replace the two set above, so nothing keeps a reference to the list of this
    // test.
    AlbumJourney::controller().services().setURLOpener({});
    AlbumJourney::controller().services().setFileOpener({});

    // The page has no title and an empty body, and the checker is expected to settle back to idle.
    // The next test serves a page with a title and gets a result window.
    LoopbackHttpServer updates([](const LoopbackHttpServer::Request &) {
        return LoopbackHttpServer::Reply{200, "<html><head></head><body></body></html>",
                                         "text/html"};
    });
    // The setting sends the check to the local server, so it has to be in place before the command
    // runs.
    UserDefaults::standard().setString(QLatin1String(UpdateChecker::kUpdateHostKey),
                                       updates.baseUrl());
    ASSERT_TRUE(journey.trigger(QStringLiteral("Help/Check for Updates")));
    EXPECT_TRUE(journey.waitUntil([&] {
        // The list can still be empty on the first tries, so that is tested before the first
        // request is read.
        const QList<LoopbackHttpServer::Request> asked = updates.requests();
        return !asked.isEmpty() && asked.first().target.startsWith("/updater/");
    })) << "the update service was asked";
    // The check has to be over before the server goes out of scope, or it would lose its answer
    // halfway.
    EXPECT_TRUE(journey.waitUntil([] {
        return AlbumJourney::controller().services().updater().state() ==
               UpdateChecker::State::Idle;
    }));
    // Without this, later checks in the same run would go to a server that has stopped.
    UserDefaults::standard().removeObjectForKey(QLatin1String(UpdateChecker::kUpdateHostKey));
}

// About and the update check's result open over the start window: whole, in front and active,
// About large enough to read and centred on the screen.
TEST_F(ApplicationMenusJourneyTest, AboutAndUpdateResultOpenInFrontOfTheStartWindow)
{
    // The available area leaves out space reserved by the desktop, such as a taskbar, so being
    // centred and being whole are both measured against what a window can use.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(chooseStartMenuEntry(LocalizedString(QStringLiteral("AboutOrvoStudio"))));
    QWidget *about = AlbumJourney::controller().services().aboutWindow();
    // Becoming active depends on the window system and can come after the command returns, so it
    // is waited for. The frame is measured only after that.
    ASSERT_TRUE(about && AlbumJourney::waitUntil([&] { return about->isActiveWindow(); }));
    const QRect frame = about->frameGeometry();
    EXPECT_GE(frame.width(), 320);
    EXPECT_GE(frame.height(), 160);
    // The distance is the horizontal plus the vertical offset: 5 across and 3 down make 8 and
    // pass, 5 and 4 make 9 and fail.
    EXPECT_LE((frame.center() - screen.center()).manhattanLength(), 8)
        << "at " << frame.x() << "," << frame.y();
    // About has to give way, so that the start window can become active again for the second half.
    about->hide();

    LoopbackHttpServer updates([](const LoopbackHttpServer::Request &) {
        return LoopbackHttpServer::Reply{
            200, "<html><head><title>Orvo Studio 9</title></head><body>New</body></html>",
            "text/html"};
    });
    UserDefaults::standard().setString(QLatin1String(UpdateChecker::kUpdateHostKey),
                                       updates.baseUrl());
    // The start window is made active first, so the result window has to take the front from it
    // and cannot pass by being alone.
    AlbumJourney::controller().actionShowStartWindow();
    QWidget *start = AlbumJourney::controller().startWindow();
    ASSERT_TRUE(start && AlbumJourney::waitUntil([&] { return start->isActiveWindow(); }));
    ASSERT_TRUE(chooseStartMenuEntry(LocalizedString(QStringLiteral("CheckForUpdates"))));
    UpdateChecker &updater = AlbumJourney::controller().services().updater();
    // The result window is tested for null first, since it may not exist until the server's answer
    // has arrived.
    ASSERT_TRUE(AlbumJourney::waitUntil(
        [&] { return updater.resultWindow() && updater.resultWindow()->isVisible(); }));
    EXPECT_TRUE(AlbumJourney::waitUntil([&] { return updater.resultWindow()->isActiveWindow(); }));
    // The frame counts with its title bar, and contains() is true only if the whole of it lies
    // inside the area.
    EXPECT_TRUE(screen.contains(updater.resultWindow()->frameGeometry()));
    // The result is closed by the updater's own command, while the server is still there.
    updater.actionUpdaterClose();
    UserDefaults::standard().removeObjectForKey(QLatin1String(UpdateChecker::kUpdateHostKey));
}

// File: new albums, opening, recent albums, folder conversion and camera import, each taken
// while an album is open, as the start window's buttons take them.
TEST_F(ApplicationMenusJourneyTest, FileCommandsOpenAlbumsPicturesAndFolders)
{
    const QString first = AppTestEnvironment::makeAlbum(QStringLiteral("First"),
                                                        AppTestEnvironment::numberedItems(1));
    const QString second = AppTestEnvironment::makeAlbum(QStringLiteral("Second"),
                                                         AppTestEnvironment::numberedItems(1));
    {
        // Opening Second once puts it among the recent albums. The inner scope ends this journey
        // before the main one starts, so finding Second open later is the work of the menu.
        AlbumJourney opened(second);
        ASSERT_TRUE(opened.isOpen());
    }
    AlbumJourney journey(first);
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    // Gives null when no open document has that path, so the same lookup serves to wait for an
    // album to open and to close.
    const auto documentAt = [](const QString &path) {
        return AlbumJourney::controller().documentForFileName(path);
    };

    // Open Recent lists the albums opened before.
    ASSERT_TRUE(journey.trigger(QStringLiteral("File/Open Recent/Second.album")))
        << journey.failure().toStdString();
    ASSERT_TRUE(journey.waitUntil([&] { return documentAt(second) != nullptr; }));
    // The answer is not needed here, so the callback is empty; the wait below shows that the album
    // has really closed.
    documentAt(second)->canCloseDocument([](bool) {});
    ASSERT_TRUE(journey.waitUntil([&] { return documentAt(second) == nullptr; }));

    // New Album: the save panel, then the new album's window beside the open one.
    const QString folder = AppTestEnvironment::newFolder(QStringLiteral("made"));
    ASSERT_TRUE(journey.trigger(QStringLiteral("File/New Album")));
    QFileDialog *panel = AlbumJourney::waitForFileDialog();
    ASSERT_NE(panel, nullptr);
    // The title is copied now because the panel may be gone once it is answered, and the start
    // window's panel is compared with it below.
    const QString newTitle = panel->windowTitle();
    // The name is given without an extension: "Made" is saved as "Made.album".
    ASSERT_TRUE(AlbumJourney::answerFileDialog(folder + QStringLiteral("/Made")));
    ASSERT_TRUE(journey.waitUntil(
        [&] { return documentAt(folder + QStringLiteral("/Made.album")) != nullptr; }));
    EXPECT_TRUE(journey.window()->isVisible());
    ASSERT_TRUE(clickStartButton("buttonNew"));
    panel = AlbumJourney::waitForFileDialog();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), newTitle) << "the start window's button asks the same";
    // Cancelled, since only the panel's title matters on this second route and no other album is
    // wanted.
    ASSERT_TRUE(AlbumJourney::cancelFileDialog());

    // Open: a picture opens in a viewer; a plain folder of photos becomes an album.
    const QString picture = folder + QStringLiteral("/sea.png");
    // One small picture serves the whole test: as a file to view and as the photo inside the two
    // folders converted later.
    QImage sea(80, 60, QImage::Format_RGB32);
    sea.fill(Qt::darkCyan);
    ASSERT_TRUE(sea.save(picture, "PNG"));
    ASSERT_TRUE(journey.trigger(QStringLiteral("File/Open")));
    ASSERT_NE(AlbumJourney::waitForFileDialog(), nullptr);
    ASSERT_TRUE(AlbumJourney::answerFileDialog(picture));
    // Exactly one viewer is expected, so the picture must not open twice.
    ASSERT_TRUE(journey.waitUntil([] {
        return AlbumJourney::controller().viewerWindows().size() == 1;
    })) <<
        [] {
            // Runs only when the wait above has failed, and lists the class and title of each
            // visible window to show what opened instead.
            QStringList t;
            for (QWidget *w : AlbumJourney::visibleWindows())
                t << (QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') +
                      w->windowTitle());
            return t.join(QStringLiteral(" | ")).toStdString();
        }();
    EXPECT_EQ(AlbumJourney::controller().viewerWindows().first()->windowTitle(),
              QStringLiteral("sea.png"));
    // The viewer is closed before the next file dialog is asked for.
    AlbumJourney::controller().viewerWindows().first()->close();

    const QString photos = AppTestEnvironment::newFolder(QStringLiteral("Harbour"));
    ASSERT_TRUE(sea.save(photos + QStringLiteral("/a.jpg"), "JPEG"));
    ASSERT_TRUE(journey.trigger(QStringLiteral("File/Open")));
    ASSERT_NE(AlbumJourney::waitForFileDialog(), nullptr);
    ASSERT_TRUE(AlbumJourney::answerFileDialog(photos));
    QMessageBox *question = AlbumJourney::waitForMessageBox();
    ASSERT_NE(question, nullptr) << "the folder becomes an album only when the user agrees";
    ASSERT_TRUE(AlbumJourney::pressButton(question, LocalizedString(QStringLiteral("Cancel"))));
    // Still being at its old path also means that the folder was not renamed to an album before
    // the user answered.
    EXPECT_TRUE(QFileInfo(photos).isDir()) << "declined: the folder stays as it was";
    // Opening the same folder again has to bring the question back, so a Cancel must not be
    // remembered.
    ASSERT_TRUE(journey.trigger(QStringLiteral("File/Open")));
    ASSERT_NE(AlbumJourney::waitForFileDialog(), nullptr);
    ASSERT_TRUE(AlbumJourney::answerFileDialog(photos));
    question = AlbumJourney::waitForMessageBox();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(
        AlbumJourney::pressButton(question, LocalizedString(QStringLiteral("ConvertButton"))));
    // Agreeing renames the folder by adding the extension, so "Harbour" is open as
    // "Harbour.album".
    ASSERT_TRUE(journey.waitUntil(
        [&] { return documentAt(photos + QStringLiteral(".album")) != nullptr; }));

    // Convert Folder to Album: the folder panel, the folder renamed and opened.
    const QString loose = AppTestEnvironment::newFolder(QStringLiteral("Loose"));
    ASSERT_TRUE(sea.save(loose + QStringLiteral("/b.jpg"), "JPEG"));
    // No question is answered on this route: choosing the command already says that the folder is
    // to become an album.
    ASSERT_TRUE(journey.trigger(QStringLiteral("File/Convert Folder to Album")));
    ASSERT_NE(AlbumJourney::waitForFileDialog(), nullptr);
    ASSERT_TRUE(AlbumJourney::answerFileDialog(loose));
    ASSERT_TRUE(
        journey.waitUntil([&] { return documentAt(loose + QStringLiteral(".album")) != nullptr; }));

    // Import from Camera: no camera here, so the alert the start window's button gives.
    ASSERT_TRUE(journey.trigger(QStringLiteral("File/Import from Camera")));
    QMessageBox *noCamera = AlbumJourney::waitForMessageBox();
    ASSERT_NE(noCamera, nullptr);
    // The text is kept for comparison with the start window's alert. It may hold more than this
    // one message, hence contains() and not equality.
    const QString said = AlbumJourney::textOf(noCamera);
    EXPECT_TRUE(said.contains(LocalizedString(QStringLiteral("MessageNoCamera"))))
        << said.toStdString();
    // The first alert has to be closed before the start window's button is clicked, or the next
    // wait could find it again and prove nothing.
    ASSERT_TRUE(AlbumJourney::pressButton(noCamera, LocalizedString(QStringLiteral("OK"))));
    ASSERT_TRUE(clickStartButton("buttonCameraImport"));
    noCamera = AlbumJourney::waitForMessageBox();
    ASSERT_NE(noCamera, nullptr);
    EXPECT_EQ(AlbumJourney::textOf(noCamera), said);
    ASSERT_TRUE(AlbumJourney::pressButton(noCamera, LocalizedString(QStringLiteral("OK"))));

    // Clear Recent empties the list the start window shows.
    ASSERT_TRUE(journey.trigger(QStringLiteral("File/Open Recent/Clear Recent Albums")));
    EXPECT_TRUE(AlbumJourney::controller().recentDocumentPaths().isEmpty());
    // The albums opened along the way are closed here. The journey's own document is left out, as
    // the journey still refers to it.
    for (OVSDocument *document : AlbumJourney::controller().documents())
        if (document != journey.document())
            document->canCloseDocument([](bool) {});
}

// Quit from an album's File menu closes the album (nothing to save) and ends the run.
TEST_F(ApplicationMenusJourneyTest, QuitClosesTheAlbums)
{
    AlbumJourney journey(AppTestEnvironment::makeAlbum(QStringLiteral("Quitting"),
                                                       AppTestEnvironment::numberedItems(1)));
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    // The action is taken by name from the application's commands to check its shortcut; the
    // quitting itself goes through the album's menu.
    QAction *quit = AlbumJourney::controller().commands().action("Quit");
    ASSERT_NE(quit, nullptr);
    // Qt's standard key for quitting differs between platforms, so no fixed key is compared.
    EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));
    ASSERT_TRUE(journey.trigger(QStringLiteral("File/Quit")));
    // The album may close after the command returns, so this waits until no document is open. The
    // journey's own document is then gone too and must not be used past this point.
    EXPECT_TRUE(journey.waitUntil([] { return AlbumJourney::controller().documents().isEmpty(); }));
}

} // namespace
