/*
 * Registers the two Flash exports under their mode numbers, each with its generator and end
 * handler, and a function that shows each one's option sheet. OVSAlbumExporter later looks the
 * handler up by mode, runs generate on the job's worker and finish when the job has ended.
 */
#include "export/FlashExports.h"

#include "app/document/AlbumWindow.h"
#include "export/AlbumExportServices.h"
#include "export/OVSAlbumExporter.h"
#include "export/galleries/FlashDeluxeWindow.h"
#include "export/galleries/FlashMakerWindow.h"

namespace {

// The album window keeps its sheet, so the choices stay for the next export of the album.
template <class Window> void runSheet(OVSDocument &document, std::function<void(int)> end)
{
    AlbumWindow *window = document.docWindow();
    Window *sheet = window ? window->findChild<Window *>() : nullptr;
    // The sheet of an earlier export is found by its type; a new one is made only when there is
    // none.
    if (!sheet)
        sheet = new Window(&document, window);
    // Runs on each showing, also for a sheet that is used again.
    sheet->initWindow();
    sheet->beginSheet(window, std::move(end));
}

} // namespace

namespace FlashExports {

void install()
{
    ExportModeHandler gallery;
    gallery.labelKey = QStringLiteral("Generating");
    gallery.generate = &OVSAlbumExporter::generateFlashDeluxe;
    // Makes the exporter delete album.plist from the package once the generator has run.
    gallery.keepsPackageList = false;
    gallery.finish = [](OVSAlbumExporter &exporter, ExportRun &run) {
        exporter.finishFlashDeluxe(run);
    };
    AlbumExportServices::registerMode(kExportModeFlashGallery, gallery);

    ExportModeHandler movie;
    movie.labelKey = QStringLiteral("Generating");
    movie.generate = &OVSAlbumExporter::generateFlashMovie;
    movie.finish = [](OVSAlbumExporter &exporter, ExportRun &run) {
        exporter.finishFlashMaker(run);
    };
    AlbumExportServices::registerMode(kExportModeFlashSlideShow, movie);

    AlbumExportServices::registerSheet(ExportServices::Sheet::FlashDeluxe,
                                       &runSheet<FlashDeluxeWindow>);
    AlbumExportServices::registerSheet(ExportServices::Sheet::FlashMaker,
                                       &runSheet<FlashMakerWindow>);
}

} // namespace FlashExports
