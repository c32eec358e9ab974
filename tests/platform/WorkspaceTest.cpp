/*
 * Opens files, looks up applications, reveals files and sets icons in a temporary home with stub
 * programs, so the settings of the real user do not decide the results. The suite's set-up writes
 * the stubs, the desktop entry and the defaults, starts a private message bus and creates the
 * application last, once the environment is complete. A launch is seen through a file to which the
 * stub appends its arguments: a test starts a program, then polls that file. The file is removed
 * before each test, because old lines would otherwise count as a new launch.
 */
#include "platform/Workspace.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Stands in for org.freedesktop.FileManager1 and records what it was asked to show.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    // Reached over the bus under the interface name given above, because the test exports the
    // slots of this object. The second argument is not recorded.
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

class WorkspaceTest : public ::testing::Test
{
protected:
    // Runs once for the suite, since the environment and the one application object belong to the
    // whole process.
    static void SetUpTestSuite()
    {
        root = std::make_unique<QTemporaryDir>();
        const QString base = root->path();
        qputenv("HOME", base.toUtf8());
        qputenv("XDG_DATA_HOME", (base + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (base + QStringLiteral("/config")).toUtf8());
        // The stub folder comes first, so a stub wins over an installed program of the same name.
        qputenv("PATH", (base + QStringLiteral("/bin:") + qgetenv("PATH")).toUtf8());
        qputenv("GIO_USE_VFS", "local");

        // The stub records each argument it is started with, one per line.
        const QByteArray script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" +
                                  (base + QStringLiteral("/launched")).toUtf8() + "\"; done\n";
        for (const char *name : {"orvo-stub", "google-earth-pro"}) {
            const QString path = base + QStringLiteral("/bin/") + QLatin1String(name);
            TestSupport::writeFile(path, script);
            // Without the execute permission the stubs could not be started.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The %f is replaced by the path of one file. The entry also claims inode/directory, the
        // type of a folder, so that opening a folder ends at the stub too.
        TestSupport::writeFile(base + QStringLiteral("/data/applications/orvo-stub.desktop"),
                               "[Desktop Entry]\nType=Application\nName=Orvo Stub Viewer\nExec=" +
                                   (base + QStringLiteral("/bin/orvo-stub")).toUtf8() +
                                   " %f\nMimeType=image/jpeg;inode/directory;\n");
        TestSupport::writeFile(base + QStringLiteral("/config/mimeapps.list"),
                               "[Default Applications]\nimage/jpeg=orvo-stub.desktop\n"
                               "inode/directory=orvo-stub.desktop\n");

        // A private session bus, so that the file manager answers only when the test says so.
        if (QFileInfo::exists(QStringLiteral("/usr/share/dbus-1/session.conf")) &&
            TestSupport::haveProgram(QStringLiteral("dbus-daemon"))) {
            bus = std::make_unique<QProcess>();
            // With --nofork the daemon stays our own child, so killing this process ends the bus.
            // It prints its address on standard output, from where it is read below.
            bus->start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1"),
                        QStringLiteral("--address=unix:path=") + base + QStringLiteral("/bus")});
            if (bus->waitForReadyRead(int(TestSupport::kFailureCap.count())))
                qputenv("DBUS_SESSION_BUS_ADDRESS", bus->readLine().trimmed());
        }
        static int argc = 1;
        static char name[] = "WorkspaceTest";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    static void TearDownTestSuite()
    {
        // The application goes first, while its bus still runs. The folder goes last, because it
        // holds the socket of the bus.
        app.reset();
        if (bus) {
            bus->kill();
            bus->waitForFinished(3000);
            bus.reset();
        }
        root.reset();
    }
    void SetUp() override { QFile::remove(launchedPath()); }

    static QString launchedPath() { return root->path() + QStringLiteral("/launched"); }
    static QString makeFile(const QString &name)
    {
        const QString path = root->path() + QStringLiteral("/files/") + name;
        TestSupport::writeFile(path, "\xff\xd8\xff\xe0 not much of a picture");
        return path;
    }
    // The arguments the stub was started with, once it has written them.
    static QStringList waitForLaunch()
    {
        // The stub ends each argument with a line break, so text without one at its end is still
        // being written. The wait is over at the first whole line, which suits launches with a
        // single argument.
        QByteArray text;
        TestSupport::waitUntil([&text] {
            text = TestSupport::readFile(launchedPath());
            return text.endsWith('\n');
        });
        return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Static, because the test framework makes a new fixture object for each test while these are
    // shared by the suite.
    static inline std::unique_ptr<QTemporaryDir> root;
    static inline std::unique_ptr<QProcess> bus;
    static inline std::unique_ptr<QCoreApplication> app;
};

TEST_F(WorkspaceTest, OpensAFileWithANamedApplication)
{
    // A shell would split this name at the blanks and the semicolon and run the part in brackets.
    // It has to reach the stub as one argument, unchanged.
    const QString document = makeFile(QStringLiteral("a b; $(touch x).jpg"));
    struct Case
    {
        const char *name;
        QString application;
    };
    const Case cases[] = {
        {"program path", root->path() + QStringLiteral("/bin/orvo-stub")},
        {"program on PATH", QStringLiteral("orvo-stub")},
        {"display name from the table", QStringLiteral("Google Earth")},
        {"desktop entry id", QStringLiteral("orvo-stub.desktop")},
        {"desktop entry name", QStringLiteral("Orvo Stub Viewer")},
    };
    for (const Case &c : cases) {
        // The stub appends, and SetUp runs once per test rather than once per case.
        QFile::remove(launchedPath());
        ASSERT_TRUE(Workspace::openFileWithApplication(document, c.application)) << c.name;
        EXPECT_EQ(waitForLaunch(), QStringList{document}) << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists(root->path() + QStringLiteral("/files/x")));
    EXPECT_FALSE(Workspace::openFileWithApplication(document, QStringLiteral("no-such-program")));
}

TEST_F(WorkspaceTest, DefaultApplicationAndTheApplicationsForAFile)
{
    const QString document = makeFile(QStringLiteral("photo.jpg"));
    const auto def = Workspace::defaultApplicationForFile(document);
    ASSERT_TRUE(def.has_value());
    EXPECT_EQ(def->id, QStringLiteral("orvo-stub.desktop"));
    EXPECT_EQ(def->name, QStringLiteral("Orvo Stub Viewer"));
    // The application that the defaults file names for JPEG must also lead the list of choices.
    const auto apps = Workspace::applicationsForFile(document);
    ASSERT_FALSE(apps.isEmpty());
    EXPECT_EQ(apps.first().id, QStringLiteral("orvo-stub.desktop"));

    ASSERT_TRUE(Workspace::openFile(document));
    EXPECT_EQ(waitForLaunch(), QStringList{document});
    EXPECT_FALSE(Workspace::openFile(root->path() + QStringLiteral("/files/missing.jpg")));
}

TEST_F(WorkspaceTest, RevealAsksTheFileManagerElseOpensTheFolder)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no private session bus";
    const QString document = makeFile(QStringLiteral("shown.jpg"));

    FakeFileManager fileManager;
    // A connection of its own, so that the fake is a separate client on the bus. Its name is
    // needed again to close it.
    QDBusConnection service =
        QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                      QStringLiteral("fake-file-manager"));
    // The object is exported before the service name is claimed, so a caller that sees the name
    // also finds the object.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                       &fileManager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    ASSERT_TRUE(Workspace::revealFile(document));
    TestSupport::waitUntil([&] { return !fileManager.shown.isEmpty(); });
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(document).toString()});

    // With the name released nobody answers the request, and the fallback opens the containing
    // folder. The stub is the default for folders, so it records the folder's path and not the
    // file's.
    service.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    ASSERT_TRUE(Workspace::revealFile(document));
    EXPECT_EQ(waitForLaunch(), QStringList{QFileInfo(document).absolutePath()});
    EXPECT_FALSE(Workspace::revealFile(root->path() + QStringLiteral("/files/missing.jpg")));
}

TEST_F(WorkspaceTest, CustomIconsReadBackOrReportFailure)
{
    const QString folder = root->path() + QStringLiteral("/Trip.album");
    QDir().mkpath(folder);
    const QString icon = makeFile(QStringLiteral("icon.png"));
    // Either result is accepted, as long as both calls agree: a reported success reads back the
    // same path, a reported failure reads back nothing.
    if (Workspace::setCustomIcon(folder, icon))
        EXPECT_EQ(Workspace::customIcon(folder), icon);
    else
        EXPECT_TRUE(Workspace::customIcon(folder).isEmpty());
    EXPECT_FALSE(Workspace::setCustomIcon(folder + QStringLiteral("/missing"), icon));
    EXPECT_FALSE(Workspace::setCustomIcon(folder, icon + QStringLiteral(".missing")));
}

} // namespace

#include "WorkspaceTest.moc"
