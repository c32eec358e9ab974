/*
 * Drives the document controller from start-up to quit: the folders and settings it prepares, the
 * keyword lists it reads and writes back, the update check, the splash, the start window and the
 * moment the program ends. The fixture removes the user data folder and resets the user defaults,
 * so a controller finds what its test put there beforehand. Tests therefore seed files and
 * defaults first, then construct a controller, call awakeFromNib and go through the launch. Launch
 * results arrive through signals, and the event loop has to be pumped until launchFinished comes.
 */
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "PlistPeer.h"
#include "TestSupport.h"
#include "UserDefaultsReset.h"
#include "app/document/ApplicationCommands.h"
#include "app/document/ControllerServices.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "store/ImageFileOperations.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using AppTestEnvironment::pumpUntil;
using AppTestEnvironment::userDataPath;

QString userFile(const char *name)
{
    return userDataPath() + QLatin1Char('/') + QLatin1String(name);
}

// The conversion goes through a JSON file beside the property list, which is removed again so that
// it does not stay in the user data folder. A list that cannot be read gives a null value, whose
// toArray() is empty, so callers fail on a size check instead of crashing.
QJsonValue readWithPlistlib(const QString &path)
{
    const auto json = PlistPeer::readWithPlistlib(path, path + QStringLiteral(".json"));
    QFile::remove(path + QStringLiteral(".json"));
    return json.value_or(QJsonValue());
}

void writeWithPlistlib(const QJsonValue &value, const QString &path)
{
    // The fixture leaves no user data folder behind, so the parent has to be made before the list
    // can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // ASSERT_TRUE leaves this helper only, not the test that called it, which goes on after a
    // failed write.
    ASSERT_TRUE(PlistPeer::writeWithPlistlib(value, path + QStringLiteral(".json"), path));
    QFile::remove(path + QStringLiteral(".json"));
}

class ControllerTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        // The folder itself goes, not just its contents, so a test can check that awakeFromNib
        // creates it.
        QDir(userDataPath()).removeRecursively();
        ResetUserDefaults();
    }

    // The whole launch with a splash that fades at once.
    void launch(OVSDocumentController &controller)
    {
        bool finished = false;
        // Connected before the launch calls, so the signal is not missed even if it comes before
        // the loop is pumped.
        QObject::connect(&controller, &OVSDocumentController::launchFinished,
                         [&] { finished = true; });
        controller.setSplashTiming(0, 0);
        controller.applicationWillFinishLaunching();
        controller.applicationDidFinishLaunching();
        ASSERT_TRUE(pumpUntil([&] { return finished; }));
    }
};

TEST_F(ControllerTest, StartUpPreparesFoldersAndSettings)
{
    UserDefaults::standard().setString(QStringLiteral("System.SharedServer"),
                                       QStringLiteral("https://example.org"));
    UserDefaults::standard().setInteger(QStringLiteral("Options.JPEGQuality"), 3);
    // The defaults are seeded before the controller exists. Start-up is expected to drop the
    // shared server setting and to turn quality option 3 into codec quality 896.
    OVSDocumentController controller;
    controller.awakeFromNib();
    EXPECT_TRUE(QFileInfo(userDataPath()).isDir());
    EXPECT_TRUE(QFileInfo(userDataPath() + QStringLiteral("/Temporary Files")).isDir());
    EXPECT_FALSE(UserDefaults::standard().containsKey(QStringLiteral("System.SharedServer")));
    EXPECT_EQ(controller.getPreferredCodecJPEGQuality(), 896u);
    EXPECT_EQ(IPGetPreferredCodecJPEGQuality(), 896u) << "every JPEG the album writes uses it";
    EXPECT_TRUE(controller.globalKeywords().isEmpty());
    EXPECT_EQ(controller.tbG()[200], 200);
    // Both variables start at 1, so reading 0 proves that the call wrote them. Null is passed for
    // the two values that are not wanted.
    double longitude = 1;
    int zoom = 1;
    controller.getLastPosition(&longitude, nullptr, &zoom, nullptr);
    EXPECT_EQ(longitude, 0.0);
    EXPECT_EQ(zoom, 0);

    struct Case
    {
        int option;
        uint32_t quality;
    };
    // Options 1 to 4 rise from 640 to 1023. Option 0 and the values outside the range, 5 and -1,
    // give the same 768 as option 2.
    const Case cases[] = {{0, 768}, {1, 640}, {2, 768}, {3, 896}, {4, 1023}, {5, 768}, {-1, 768}};
    for (const Case &c : cases)
        EXPECT_EQ(OVSDocumentController::codecQualityForOption(c.option), c.quality) << c.option;
}

TEST_F(ControllerTest, KeywordListsAreWrittenBackWheneverTheyWereRead)
{
    struct Case
    {
        const char *name;
        bool albumsFolder;       // the launch then leaves its launched flag clear
        bool unreadableKeywords; // GlobalKeywords.plist is no property list
    };
    const Case cases[] = {
        {"normal launch", false, false},
        {"launch that opened the global search", true, false},
        {"unreadable global keywords", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so each has to clear the folder itself, or it would read
        // the lists the case before it wrote.
        QDir(userDataPath()).removeRecursively();
        const QByteArray garbage = "this is not a property list";
        if (c.unreadableKeywords)
            ASSERT_TRUE(TestSupport::writeFile(userFile("GlobalKeywords.plist"), garbage));
        else
            writeWithPlistlib(QJsonArray{QStringLiteral("sea"), QStringLiteral("Zürich")},
                              userFile("GlobalKeywords.plist"));
        writeWithPlistlib(
            QJsonArray{QJsonObject{{QStringLiteral("Name"), QStringLiteral("Trips")}}},
            userFile("KeywordsGroup.plist"));
        if (c.albumsFolder)
            QDir().mkpath(userDataPath() + QStringLiteral("/Albums"));

        {
            // The controller lives in a block of its own, so it is gone before the files are read
            // back and only what it wrote on terminating is checked.
            OVSDocumentController controller;
            bool searched = false;
            QObject::connect(&controller, &OVSDocumentController::globalSearchRequested,
                             [&] { searched = true; });
            controller.awakeFromNib();
            if (!c.unreadableKeywords) {
                EXPECT_EQ(controller.globalKeywords(),
                          (QStringList{QStringLiteral("sea"), QStringLiteral("Zürich")}));
            }
            launch(controller);
            EXPECT_EQ(controller.isLaunched(), !c.albumsFolder);
            EXPECT_EQ(searched, c.albumsFolder);
            // The keyword group commands edit the groups in place during the run.
            PlistDict group;
            group.setString(QStringLiteral("Name"), QStringLiteral("Added"));
            // keywordsGroup() gives access to the controller's own list, so the append needs no
            // setter. The list file held one group, so two are expected after
            // applicationWillTerminate writes it.
            controller.keywordsGroup().append(PlistValue(group));
            controller.applicationWillTerminate();
        }
        const QJsonArray groups = readWithPlistlib(userFile("KeywordsGroup.plist")).toArray();
        ASSERT_EQ(groups.size(), 2);
        EXPECT_EQ(groups[1].toObject().value(QStringLiteral("Name")).toString(),
                  QLatin1String("Added"));
        // Keywords that could not be read must stay on disk byte for byte: writing back the list
        // held in memory would destroy what the user might still recover. The groups file is
        // written in this case all the same.
        if (c.unreadableKeywords) {
            EXPECT_EQ(TestSupport::readFile(userFile("GlobalKeywords.plist")), garbage);
        } else {
            EXPECT_EQ(readWithPlistlib(userFile("GlobalKeywords.plist")).toArray().size(), 2);
        }
        QDir(userDataPath() + QStringLiteral("/Albums")).removeRecursively();
    }
}

TEST_F(ControllerTest, LaunchRunsTheUpdateCheckOnlyWhenDue)
{
    // The same pattern builds the seeded dates and parses the one the controller writes, so it has
    // to agree with the controller's own.
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QDateTime now = QDateTime::currentDateTime();
    struct Case
    {
        const char *name;
        QString lastCheck; // empty: missing
        bool due;
    };
    // A week is 7 * 24 * 3600 = 604800 seconds. The third case lies 60 seconds inside it, which
    // leaves the test a minute to run before the check would become due. A missing date is not due
    // but gets written, while one that cannot be parsed counts as due.
    const Case cases[] = {
        {"first start", QString(), false},
        {"eight days ago", now.addDays(-8).toString(format), true},
        {"just under seven days", now.addSecs(-604800 + 60).toString(format), false},
        {"unreadable", QStringLiteral("last Tuesday"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults &defaults = UserDefaults::standard();
        // The defaults outlive each case, and the first one needs the key to be missing rather
        // than empty.
        if (c.lastCheck.isEmpty())
            defaults.removeObjectForKey(QStringLiteral("Updater.LastCheck"));
        else
            defaults.setString(QStringLiteral("Updater.LastCheck"), c.lastCheck);
        OVSDocumentController controller;
        bool due = false;
        QObject::connect(&controller, &OVSDocumentController::updateCheckDue, [&] { due = true; });
        controller.awakeFromNib();
        launch(controller);
        EXPECT_EQ(due, c.due);
        EXPECT_TRUE(controller.isLaunched());
        ASSERT_NE(controller.startWindow(), nullptr);
        EXPECT_TRUE(controller.startWindow()->isVisible()) << "no album is open";
        if (c.lastCheck.isEmpty()) {
            const QDateTime written = QDateTime::fromString(
                defaults.stringForKey(QStringLiteral("Updater.LastCheck")), format);
            EXPECT_LE(qAbs(written.secsTo(now)), 60);
        }
    }
}

TEST_F(ControllerTest, SplashFadesOnTimersAndAlbumsOpenedAtLaunchSkipTheStartWindow)
{
    OVSDocumentController controller;
    controller.awakeFromNib();
    // Timings above zero make the fade take turns of the event loop, which the check straight
    // after applicationDidFinishLaunching relies on.
    controller.setSplashTiming(10, 5);
    controller.applicationWillFinishLaunching();
    // The splash may be deleted when the fade ends. QPointer then turns null, and the later check
    // accepts either a deleted or a hidden splash.
    QPointer<QWidget> splash = controller.welcomeWindow();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->size(), QSize(450, 320));

    const QString package = AppTestEnvironment::newFolder(QStringLiteral("AtLaunch.album"));
    // Opened between the two launch calls, so an album already exists when the launch decides
    // whether to show the start window.
    ASSERT_NE(controller.openDocumentWithContentsOfFile(package), nullptr);
    bool finished = false;
    QObject::connect(&controller, &OVSDocumentController::launchFinished, [&] { finished = true; });
    controller.applicationDidFinishLaunching();
    EXPECT_FALSE(finished) << "the fade does not block the event loop";
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    EXPECT_TRUE(splash.isNull() || !splash->isVisible());
    EXPECT_TRUE(controller.isLaunched());
    EXPECT_TRUE(controller.startWindow() == nullptr || !controller.startWindow()->isVisible());

    // Once launched, activation with no album open offers the start window.
    bool closed = false;
    controller.documents().first()->canCloseDocument([&](bool result) { closed = result; });
    ASSERT_TRUE(closed);
    // The callback reports the close before the controller has necessarily dropped the document,
    // so the loop is pumped until the list is empty.
    ASSERT_TRUE(pumpUntil([&] { return controller.documents().isEmpty(); }));
    controller.hideStartWindow();
    controller.applicationDidBecomeActive();
    ASSERT_NE(controller.startWindow(), nullptr);
    EXPECT_TRUE(controller.startWindow()->isVisible());
}

TEST_F(ControllerTest, TheProgramEndsOnlyWhenTheWindowLeftLastCloses)
{
    struct Case
    {
        const char *name;
        const char *command; // what opens the window closed after the start window; none
        std::function<QWidget *(OVSDocumentController &)> window;
    };
    const Case cases[] = {
        {"the start window alone", nullptr, nullptr},
        {"Preferences", "Preferences",
         [](OVSDocumentController &c) { return c.services().preferenceWindow(); }},
        {"About", "AboutOrvoStudio",
         [](OVSDocumentController &c) { return c.services().aboutWindow(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OVSDocumentController controller;
        controller.awakeFromNib();
        controller.setQuitWhenLastWindowCloses(true);
        launch(controller);
        QPointer<QWidget> start = controller.startWindow();
        ASSERT_TRUE(start && start->isVisible());
        QPointer<QWidget> last;
        if (c.command) {
            controller.commands().action(c.command)->trigger();
            last = c.window(controller);
            ASSERT_TRUE(last && last->isVisible());
        }

        bool lastShownAtQuit = false;
        // The lambda captures locals of this iteration by reference while qApp outlives them, so
        // the connection is kept and cut before they go.
        const QMetaObject::Connection watch =
            QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                             [&] { lastShownAtQuit = last && last->isVisible(); });
        // Turns of the event loop, not time: the controller's own check takes three.
        std::function<void(int)> closeLastAfter = [&](int turns) {
            if (turns > 0)
                QTimer::singleShot(0, [&, turns] { closeLastAfter(turns - 1); });
            else if (last)
                last->close();
        };
        // Queued before exec(), so it runs as the first turns of the loop. The start window closes
        // first, then ten turns pass before the other window does. That is more than the three the
        // controller's check takes, so a controller that ignored the open window would quit while
        // it is still visible.
        QTimer::singleShot(0, [&] {
            start->close();
            closeLastAfter(10);
        });
        QTimer cap;
        cap.setSingleShot(true);
        // Exit code 1 tells a program that never ended by itself from a normal quit, for which
        // exec() returns 0.
        QObject::connect(&cap, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        cap.start(TestSupport::kFailureCap);
        EXPECT_EQ(QCoreApplication::exec(), 0) << "the program is still running, windowless";
        cap.stop();
        QObject::disconnect(watch);
        EXPECT_FALSE(lastShownAtQuit) << "it ended while a window was still open";
    }
}

} // namespace
