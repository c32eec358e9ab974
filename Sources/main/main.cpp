#include "ProgramServices.h"
#include "app/document/OVSDocumentController.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <QTimer>

int main(int argc, char *argv[])
{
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
    controller.applicationWillFinishLaunching();
    const QStringList albums = QApplication::arguments().mid(1);
    QTimer::singleShot(0, &controller, [&controller, albums] {
        for (const QString &album : albums)
            controller.openDocumentWithContentsOfFile(album, true);
        controller.applicationDidFinishLaunching();
    });
    return app.exec();
}
