#include "app/AlbumAnnotation.h"
#include "app/AlbumMapTab.h"
#include "app/AlbumToolCommands.h"
#include "app/EarthCommands.h"
#include "app/EditSheets.h"
#include "app/MaintenanceJobs.h"
#include "app/OVSDocumentController.h"
#include "app/OVSStartWindow.h"
#include "app/PhotoEdits.h"
#include "export/AlbumExportServices.h"
#include "export/ExportWindow.h"
#include "export/galleries/FlashExports.h"
#include "geo/GeoMapsServices.h"
#include "publish/AlbumPublishingServices.h"
#include "views/AlbumViews.h"
#include "views/ImageAndInfoCell.h"
#include "views/search/GlobalSearchWindow.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <QTimer>

int main(int argc, char *argv[])
{
    // Qt Multimedia picks GStreamer by default, whose plugins Debian does not install with it.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvo Studio"));
    QApplication::setOrganizationName(QStringLiteral("Orvo"));
    // The desktop entry and the icon the install puts in the icon theme.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvo-studio"));
    // Outside a desktop session Qt knows only hicolor, which holds no action icons.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("orvo-studio")));
    // The controller decides when the application ends (the start window or the quit command).
    QApplication::setQuitOnLastWindowClosed(false);

    // The subsystems that plug into the album document register their services here.
    AlbumViews::install();
    AlbumAnnotation::install();
    AlbumMapTab::install();
    EarthCommands::install();
    GeoMapsServices::install();
    AlbumPublishingServices::install();
    AlbumExportServices::install();
    ExportWindow::install();
    FlashExports::install();
    PhotoEdits::install();
    EditSheets::install();
    MaintenanceJobs::install();
    OVSStartWindow::registerInfoCell(
        [](QObject *parent) { return new ImageAndInfoCell(parent, OVSStartWindow::kInfoRole); });

    OVSDocumentController controller;
    GlobalSearchWindow::connectTo(controller);
    AlbumToolCommands::install(controller);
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
