/*
 * Runs the install function of each subsystem in a fixed order, then, as a second step, hands the
 * controller to the two parts that need it. Nothing is stored here, so the caller keeps the
 * sequence: install, create the controller, connect.
 */
#include "ProgramServices.h"

#include "app/annotate/AlbumAnnotation.h"
#include "app/document/AlbumMapTab.h"
#include "app/document/OVSStartWindow.h"
#include "app/earth/EarthCommands.h"
#include "app/edit/EditSheets.h"
#include "app/edit/MaintenanceJobs.h"
#include "app/edit/PhotoEdits.h"
#include "app/import/AlbumToolCommands.h"
#include "export/AlbumExportServices.h"
#include "export/ExportWindow.h"
#include "export/FlashExports.h"
#include "geo/GeoMapsServices.h"
#include "publish/services/AlbumPublishingServices.h"
#include "views/ImageAndInfoCell.h"
#include "views/search/GlobalSearchWindow.h"
#include "views/services/AlbumViews.h"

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
    // The start window gets a factory instead of a finished cell: each call makes a new
    // ImageAndInfoCell with the parent passed in and the window's info role.
    OVSStartWindow::registerInfoCell(
        [](QObject *parent) { return new ImageAndInfoCell(parent, OVSStartWindow::kInfoRole); });
}

void connect(OVSDocumentController &controller)
{
    GlobalSearchWindow::connectTo(controller);
    AlbumToolCommands::install(controller);
}

} // namespace ProgramServices
