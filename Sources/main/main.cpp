#include "ProgramServices.h"
#include "app/document/OVSDocumentController.h"
#include "export/DesktopDelivery.h"
#include "publish/UploadRunFolder.h"

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

// Chromium will not start its sandbox as root (a bare build machine, a container), and the
// program would end at its first web view. Qt WebEngine reads the switch when it starts, so it
// is set before anything else; what the user set stays.
void allowWebViewsAsRoot()
{
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
        qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox"))
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    std::fputs("orvo-studio: running as root, so web views run without Chromium's sandbox "
               "(QTWEBENGINE_DISABLE_SANDBOX=1)\n",
               stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    allowWebViewsAsRoot();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvo Studio"));
    QApplication::setOrganizationName(QStringLiteral("Orvo"));
    // The desktop entry and the icon the install puts in the icon theme.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvo-studio"));
    // Outside a desktop session Qt knows only hicolor, which holds no action icons.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("orvo-studio")));
    // The controller decides when the application ends: the quit command, or its last window
    // closed (judged once the start window had its chance to come back).
    QApplication::setQuitOnLastWindowClosed(false);

    // The subsystems that plug into the album document register their services here.
    ProgramServices::install();
    OVSDocumentController controller;
    controller.setQuitWhenLastWindowCloses(true);
    ProgramServices::connect(controller);
    controller.awakeFromNib();
    // What exports and uploads killed half way left on the Desktop and in Temporary Files.
    DesktopDelivery::removeLeftovers(
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    RemoveUploadRunLeftovers();
    controller.applicationWillFinishLaunching();
    const QStringList albums = QApplication::arguments().mid(1);
    QTimer::singleShot(0, &controller, [&controller, albums] {
        for (const QString &album : albums)
            controller.openDocumentWithContentsOfFile(album, true);
        controller.applicationDidFinishLaunching();
    });
    return app.exec();
}
