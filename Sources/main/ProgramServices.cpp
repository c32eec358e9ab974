#include "ProgramServices.h"

#include "app/AlbumAnnotation.h"
#include "app/AlbumMapTab.h"
#include "app/AlbumToolCommands.h"
#include "app/EarthCommands.h"
#include "app/EditSheets.h"
#include "app/MaintenanceJobs.h"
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

namespace ProgramServices {

void install()
{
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
}

void connect(OVSDocumentController &controller)
{
    GlobalSearchWindow::connectTo(controller);
    AlbumToolCommands::install(controller);
}

} // namespace ProgramServices
