/*
 * Builds the handlers and sheet runners that AlbumExportServices keeps for the page exports, and
 * runs no export itself. For a mode with a prepare step, that step puts texts into run.prepared on
 * the main thread, generate then works on the job's thread, and finish reports back on the main
 * thread. The key in run.prepared is the name of the package file the text is meant for, so both
 * sides must spell it alike. Four modes share folderPage(); the KMZ mode fills its handler by hand
 * because it ends differently.
 */
#include "export/ExportPages.h"

#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "export/AlbumExportServices.h"
#include "export/OVSAlbumExporter.h"
#include "export/pages/CoverFlowWindow.h"
#include "export/pages/GMapWindow.h"
#include "export/pages/LightboxWindow.h"
#include "export/pages/QTWindow.h"
#include "export/pages/WebVideoWindow.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/CommonFunctions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace ExportPages {

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// A page whose result is a folder on the Desktop.
ExportModeHandler folderPage(bool (*generate)(ExportRun &), DesktopDelivery::Kind kind,
                             const char *icon, const char *titleKey, const char *messageKey)
{
    // The prepare step stays empty, so a mode has no main-thread work before the job unless the
    // caller adds it, as install() does for the map.
    ExportModeHandler handler;
    handler.generate = generate;
    // With this flag off album.plist is deleted after generate, so a generator that needs it has
    // to read it before it returns.
    handler.keepsPackageList = false;
    // singleFile is left empty, which makes the whole folder the result.
    DeliveredResult result;
    result.kind = kind;
    result.page = QStringLiteral("index.html");
    result.icon = QLatin1String(icon);
    result.titleKey = QLatin1String(titleKey);
    result.messageKey = QLatin1String(messageKey);
    // The result is captured by value because the handler outlives this function; a reference to
    // the local would dangle.
    handler.finish = [result](OVSAlbumExporter &exporter, ExportRun &run) {
        exporter.finishDeliveredResult(run, result);
    };
    return handler;
}

// The album's tracks as the short GPX, written by the document on the main thread.
bool prepareTracks(OVSDocument &document, ExportRun &run)
{
    // True means that the export goes on, with or without tracks.
    if (!run.snapshot.arguments.bShowTracks)
        return true;
    // The folder and its file are deleted when this object goes out of scope, so the text must be
    // in memory by then. The QFile is declared later and therefore closed first.
    QTemporaryDir folder;
    if (!folder.isValid())
        return true; // the page goes without its tracks
    const QString path = folder.filePath(QStringLiteral("tracks.xml"));
    QFile file(path);
    // Zero is the success value here. The order of the two tests matters: the file exists only
    // after the document has written it. If either fails, no entry is made and the export
    // continues.
    if (document.maps().gpsExportTracksToGPXFileShortVersion(path) == 0 &&
        file.open(QIODevice::ReadOnly))
        run.prepared.insert(QStringLiteral("tracks.xml"), QString::fromUtf8(file.readAll()));
    return true;
}

// The KML the Show on Earth command has just written for this run.
bool prepareKML(OVSDocument &document, ExportRun &run)
{
    QFile file(GetUserDataPath() + QStringLiteral("/Earth Places/doc.kml"));
    if (file.open(QIODevice::ReadOnly))
        run.prepared.insert(QStringLiteral("doc.kml"), QString::fromUtf8(file.readAll()));
    // One test covers a file that can't be opened and a file that is empty, since value() gives an
    // empty string for a key that was never inserted.
    if (!run.prepared.value(QStringLiteral("doc.kml")).isEmpty())
        return true;
    Alerts::Spec spec;
    spec.style = Alerts::Style::Critical;
    spec.title = text("GenerateKMZ");
    // The QFile gives back the path it was made with, so the message shows the full path.
    spec.message = text("MessageKMZFailed").replace(QLatin1String("%@"), file.fileName());
    spec.buttons = {text("OK")};
    Alerts::beginSheet(spec, document.docWindow());
    // The user has been told by now, as the handler's contract asks of a step that stops the
    // export.
    return false;
}

// The album window's one sheet of that class (made on first use, so it keeps its choices from
// one use to the next), prepared and run on the window.
template <class Window> AlbumExportServices::SheetRunner sheetRunner()
{
    // The class is fixed by the template argument, so each registration looks for its own kind of
    // sheet among the window's direct children.
    return [](OVSDocument &document, std::function<void(int)> end) {
        AlbumWindow *window = document.docWindow();
        Window *sheet =
            window ? window->findChild<Window *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
        if (!sheet)
            sheet = new Window(&document, window);
        // This runs on each use, for a new sheet and a found one alike, and before the sheet is
        // shown.
        sheet->initWindow();
        sheet->beginSheet(window, std::move(end));
    };
}

} // namespace

void install()
{
    using SheetKind = ExportServices::Sheet;
    AlbumExportServices::registerSheet(SheetKind::Lightbox, sheetRunner<LightboxWindow>());
    AlbumExportServices::registerSheet(SheetKind::CoverFlow, sheetRunner<CoverFlowWindow>());
    AlbumExportServices::registerSheet(SheetKind::GMap, sheetRunner<GMapWindow>());
    AlbumExportServices::registerSheet(SheetKind::WebVideo, sheetRunner<WebVideoWindow>());
    // This sheet has no mode registered beside it here, just as the KMZ mode below has no sheet.
    AlbumExportServices::registerSheet(SheetKind::QTMovie, sheetRunner<QTWindow>());
    using Kind = DesktopDelivery::Kind;
    AlbumExportServices::registerMode(kExportModeLightbox,
                                      folderPage(&OVSAlbumExporter::generateLightbox,
                                                 Kind::Lightbox, "folder_lightbox.png",
                                                 "LightboxMaker", "MessageLightboxDone"));
    AlbumExportServices::registerMode(kExportModeCoverFlow,
                                      folderPage(&OVSAlbumExporter::generateCoverflow,
                                                 Kind::CoverFlow, "folder_coverflow.png",
                                                 "CoverflowMaker", "MessageCoverflowDone"));
    ExportModeHandler map = folderPage(&OVSAlbumExporter::generateGMap, Kind::GMap,
                                       "folder_gmap.png", "GMapMaker", "MessageGMapDone");
    // The step is added before the handler is registered, so the registered mode includes it.
    map.prepare = prepareTracks;
    AlbumExportServices::registerMode(kExportModeMapPage, map);
    AlbumExportServices::registerMode(kExportModeWebVideo,
                                      folderPage(&OVSAlbumExporter::generateWebVideo,
                                                 Kind::WebVideo, "folder_video.png",
                                                 "WebVideoMaker", "MessageWebVideoDone"));
    // keepsPackageList keeps its default of true, so album.plist stays in the package, and the end
    // goes through finishKMZ() instead of a DeliveredResult.
    ExportModeHandler kmz;
    kmz.generate = &OVSAlbumExporter::generateKMZ;
    kmz.prepare = prepareKML;
    kmz.finish = [](OVSAlbumExporter &exporter, ExportRun &run) { exporter.finishKMZ(run); };
    AlbumExportServices::registerMode(kExportModeKMZ, kmz);
}

} // namespace ExportPages
