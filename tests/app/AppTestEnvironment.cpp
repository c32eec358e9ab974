#include "AppTestEnvironment.h"

#include "TestSupport.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

namespace {

struct Environment
{
    QTemporaryDir scratch;
    QApplication *application = nullptr;

    Environment()
    {
        const QString root = scratch.path();
        qputenv("HOME", root.toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/run")).toUtf8());
        // A test may have chosen offscreen screens of its own (offscreen:configfile=...), or
        // its own X server.
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        if (!platform.startsWith("offscreen") &&
            !(platform == "xcb" && qEnvironmentVariableIsSet("DISPLAY")))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QDir().mkpath(root + QStringLiteral("/run"));
        QFile::setPermissions(root + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(root + QStringLiteral("/Documents"));
        static int argc = 1;
        static char name[] = "orvo-app-test";
        static char *argv[] = {name, nullptr};
        // Never destroyed: tearing Qt down from a static destructor at exit crashes.
        application = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        UserDefaults::useFile(root + QStringLiteral("/.config/Orvo/Orvo.ini"));
        Keychain::useInMemoryStore(true);
    }
};

Environment &environment()
{
    static Environment instance;
    return instance;
}

} // namespace

namespace AppTestEnvironment {

QString home()
{
    return environment().scratch.path();
}

QString userDataPath()
{
    return home() + QStringLiteral("/Documents/Orvo User Data");
}

QString newFolder(const QString &name)
{
    const QString path = home() + QLatin1Char('/') +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('/') +
                         name;
    QDir().mkpath(path);
    return path;
}

bool pumpUntil(const std::function<bool()> &done)
{
    return TestSupport::waitUntil(done);
}

void runPendingTimers()
{
    // Timers fire in the order they fall due, so one started now with a longer delay comes last.
    bool fired = false;
    QTimer::singleShot(5, [&fired] { fired = true; });
    pumpUntil([&fired] { return fired; });
}

bool copyFixturePhoto(const QString &fixtureName, const QString &targetPath)
{
    return QFile::copy(TestSupport::fixture(QStringLiteral("photos/") + fixtureName), targetPath);
}

} // namespace AppTestEnvironment
