/*
 * Connects an album document with the exporter and the option sheets through two tables shared by
 * the whole process. install() registers the factory and two export modes, then lets
 * ExportPages::install() run; other code adds to the tables through registerMode and
 * registerSheet. The export entries all go through start(), while runSheet looks its runner up in
 * the sheet table and reports failure when there is none.
 */
#include "export/AlbumExportServices.h"

#include "app/AlbumServices.h"
#include "export/ExportPages.h"
#include "export/OVSAlbumExporter.h"
#include "export/shared/VideoExportOptionsPanel.h"

#include <QHash>

namespace {

QHash<int, ExportModeHandler> &modes()
{
    // Built on the first call, so a registration can come at any point of the start-up without
    // depending on the order in which global objects are constructed.
    static QHash<int, ExportModeHandler> table;
    return table;
}

QHash<int, AlbumExportServices::SheetRunner> &sheets()
{
    static QHash<int, AlbumExportServices::SheetRunner> table;
    return table;
}

} // namespace

AlbumExportServices::AlbumExportServices(OVSDocument *document) : document(document) {}

void AlbumExportServices::install()
{
    AlbumServices::registerExport([](OVSDocument *document) -> std::unique_ptr<ExportServices> {
        return std::make_unique<AlbumExportServices>(document);
    });
    ExportModeHandler albumPackage;
    albumPackage.generate = &OVSAlbumExporter::generateAlbumPreviewHTML;
    albumPackage.finish = [](OVSAlbumExporter &exporter, ExportRun &run) {
        exporter.finishCreateAlbumPackage(run);
    };
    registerMode(kExportModeAlbumPackage, albumPackage);
    // This mode sets no generate and the one above no labelKey; those members keep their defaults.
    ExportModeHandler webSync;
    webSync.labelKey = QStringLiteral("Initializing");
    webSync.finish = [](OVSAlbumExporter &exporter, ExportRun &run) {
        exporter.finishCreateAlbumPackageAndBeginWebSync(run);
    };
    registerMode(kExportModeWebSync, webSync);
    ExportPages::install();
}

void AlbumExportServices::registerMode(int exportMode, ExportModeHandler handler)
{
    // A second registration for the same mode replaces the first, and the same holds for sheets.
    modes().insert(exportMode, std::move(handler));
}

std::optional<ExportModeHandler> AlbumExportServices::modeHandler(int exportMode)
{
    const auto found = modes().constFind(exportMode);
    if (found == modes().constEnd())
        return std::nullopt;
    // The caller gets a copy, so a later registration does not change a handler already in use.
    return *found;
}

void AlbumExportServices::registerSheet(Sheet sheet, SheetRunner runner)
{
    sheets().insert(int(sheet), std::move(runner));
}

void AlbumExportServices::start(void (OVSAlbumExporter::*entry)())
{
    // This pointer is dropped when start returns, so an exporter whose work goes on after its
    // entry has to be kept alive by another shared pointer.
    const std::shared_ptr<OVSAlbumExporter> exporter = OVSAlbumExporter::init();
    exporter->setDocument(document);
    ((*exporter).*entry)();
}

void AlbumExportServices::createAlbumPackage()
{
    start(&OVSAlbumExporter::createAlbumPackage);
}
void AlbumExportServices::webSync()
{
    start(&OVSAlbumExporter::webSync);
}
void AlbumExportServices::flashMaker()
{
    start(&OVSAlbumExporter::flashMaker);
}
void AlbumExportServices::flashDeluxe()
{
    start(&OVSAlbumExporter::flashDeluxe);
}
void AlbumExportServices::lightboxMaker()
{
    start(&OVSAlbumExporter::lightboxMaker);
}
void AlbumExportServices::coverflowMaker()
{
    start(&OVSAlbumExporter::coverflowMaker);
}
void AlbumExportServices::gmapMaker()
{
    start(&OVSAlbumExporter::gmapMaker);
}
void AlbumExportServices::webVideoMaker()
{
    start(&OVSAlbumExporter::webVideoMaker);
}
void AlbumExportServices::makeKMZ()
{
    start(&OVSAlbumExporter::makeKMZ);
}

void AlbumExportServices::runSheet(Sheet sheet, std::function<void(int)> end)
{
    const auto found = sheets().constFind(int(sheet));
    // An unregistered sheet and a null document end the same way: the message is shown and end
    // gets 1, so a waiting caller is still answered. The runner takes the document by reference,
    // hence the check before it is called.
    if (found == sheets().constEnd() || !document) {
        AlbumServices::showNotAvailable(document);
        if (end)
            end(1);
        return;
    }
    (*found)(*document, std::move(end));
}

void AlbumExportServices::videoExportOptionsShowPanel(std::function<void(int)> done)
{
    // Without a document no panel opens, and done gets 0 as the type.
    if (!document) {
        if (done)
            done(0);
        return;
    }
    (new VideoExportOptionsPanel(document))->showPanel(std::move(done));
}
