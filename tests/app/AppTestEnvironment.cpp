#include "AppTestEnvironment.h"

#include "TestSupport.h"
#include "UserDefaultsReset.h"
#include "VirtualDisplay.h"
#include "app/package/AlbumPackage.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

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
        KeepMapsOffline();
        Keychain::useInMemoryStore(true);
    }
};

Environment &environment()
{
    static Environment instance;
    return instance;
}

// The application is never destroyed, so the web engine's threads are still at work when the
// program exits, and the libraries' own destructors at exit were seen to free what those
// threads use (an abort after every test had passed). A program that started the web engine
// therefore ends as soon as its results are printed, once its scratch home is gone.
class EndOnceReported : public ::testing::EmptyTestEventListener
{
    void OnTestProgramEnd(const ::testing::UnitTest &unit) override
    {
        static bool passed = false;
        passed = unit.Passed();
        // Registered last, so it runs first: before any destructor of a static or a library.
        std::atexit([] {
            environment().scratch.remove();
            std::fflush(nullptr);
            ::_exit(passed ? 0 : 1);
        });
    }
};

} // namespace

namespace AppTestEnvironment {

QString home()
{
    return environment().scratch.path();
}

bool homeWithWebEngine(QString *error)
{
    static QString failure;
    static const bool started = [] {
        // Chromium refuses its sandbox as root (CI); the application itself never passes this.
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
        const bool ok = VirtualDisplay::start(&failure);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        home();
        ::testing::UnitTest::GetInstance()->listeners().Append(new EndOnceReported);
        return ok;
    }();
    if (error)
        *error = failure;
    return started;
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

QString takeAlert(QWidget *window)
{
    QString message;
    pumpUntil([&] { return !Alerts::openAlerts(window).isEmpty(); });
    for (QMessageBox *alert : Alerts::openAlerts(window)) {
        message = alert->informativeText();
        alert->done(0);
    }
    return message;
}

bool dismissAlerts()
{
    // An answer may open its follow-up a few turns later (after a job or a timer), so the
    // loop ends only once a short wait has brought none.
    QElapsedTimer sinceStart;
    sinceStart.start();
    while (sinceStart.elapsed() < TestSupport::kFailureCap.count()) {
        const QList<QMessageBox *> alerts = Alerts::openAlerts();
        for (QMessageBox *alert : alerts)
            alert->done(1);
        runPendingTimers();
        QCoreApplication::processEvents();
        if (alerts.isEmpty() && Alerts::openAlerts().isEmpty())
            return true;
    }
    return false;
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

QString makeAlbum(const QString &name, const QList<ItemValues> &items, bool photos, bool previews)
{
    const QString package = newFolder(name) + QLatin1Char('/') + name + QStringLiteral(".album");
    for (const char *folder : {AlbumPackage::kSizeFull, AlbumPackage::kSizeThumbnail})
        QDir().mkpath(AlbumPackage::pathIn(package, folder));
    if (previews)
        QDir().mkpath(AlbumPackage::pathIn(package, AlbumPackage::kSizePreview));
    DataListHandle list;
    for (const ItemValues &values : items) {
        list.addItem();
        const int index = list.getItemCount() - 1;
        for (auto it = values.begin(); it != values.end(); ++it)
            list.setItemToValueByIndex(it.key(), it.value(), index);
        const QString file = values.value(QStringLiteral("File"));
        QImage thumb(64, 48, QImage::Format_RGB32);
        thumb.fill(Qt::darkCyan);
        thumb.save(AlbumPackage::pathIn(package, AlbumPackage::kSizeThumbnail) + QLatin1Char('/') +
                       file,
                   "JPG");
        if (previews)
            thumb.save(AlbumPackage::pathIn(package, AlbumPackage::kSizePreview) +
                           QLatin1Char('/') + file,
                       "JPG");
        if (photos)
            copyFixturePhoto(QStringLiteral("Canon_40D.jpg"),
                             AlbumPackage::photoFilesPath(package) + QLatin1Char('/') + file);
    }
    if (!list.saveToFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist)))
        return QString();
    return package;
}

QList<ItemValues> numberedItems(int n)
{
    QList<ItemValues> items;
    for (int i = 1; i <= n; ++i)
        items.append({{QStringLiteral("File"), QStringLiteral("p%1.jpg").arg(i)}});
    return items;
}

} // namespace AppTestEnvironment
