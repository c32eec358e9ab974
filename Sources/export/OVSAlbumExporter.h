// OVSAlbumExporter carries out one export of one album: its entry (one per export mode)
// writes the album window's values into the album and takes a snapshot of the album and the
// export record on the main thread, then runs the package job behind the progress sheet: the
// export package, the mode's generator, the clips (clipwright). The mode's end handler, on
// the main thread, reports, asks and delivers the result to the Desktop in a job of its own.
// One exporter per run, made by AlbumExportServices; the running jobs keep it alive (shared
// ownership), so the document may drop it at once. Main thread only, except the job body.
#pragma once

#include "app/document/OVSDocument.h"
#include "export/ExportRun.h"
#include "export/WebSyncFtpJob.h"
#include "export/WebSyncHttpJob.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class OVSAlbumExporter : public std::enable_shared_from_this<OVSAlbumExporter>
{
public:
    static std::shared_ptr<OVSAlbumExporter> init();
    void setDocument(OVSDocument *document);
    OVSDocument *document() const { return _document; }

    // Entries: each does nothing without a document or while it is busy; a mode whose export
    // is not built says "not available".
    void webSync();
    void exportAlbum();
    void flashMaker();
    void flashDeluxe();
    void makeKMZ();
    void lightboxMaker();
    void gmapMaker();
    void coverflowMaker();
    void webVideoMaker();
    // The album package export (mode 2); the document's album export command calls it.
    void createAlbumPackage();
    // The start operation every entry shares; false when nothing was started.
    bool startExport(int mode);

    // The album package export's generator and end handler.
    static bool generateAlbumPreviewHTML(ExportRun &run);
    void finishCreateAlbumPackage(ExportRun &run);
    // The synchronisation: the package job's end handler starts the FTP job; its end
    // handler reports and may open the website manager.
    void finishCreateAlbumPackageAndBeginWebSync(ExportRun &run);
    void finishWebSync();
    // The album server's FTP port (21) and the client's deadline (0: its default); tests
    // name a loopback server's.
    static void setWebSyncPort(quint16 port, int timeoutMs = 0);
    static quint16 webSyncPort();
    static int webSyncTimeoutMs();

    // The pages and the KMZ file (OVSAlbumExporterPages.cpp), run by the package job.
    static bool generateLightbox(ExportRun &run);
    static bool generateCoverflow(ExportRun &run);
    static bool generateGMap(ExportRun &run);
    static bool generateWebVideo(ExportRun &run);
    static bool generateKMZ(ExportRun &run);
    // The KMZ's end handler: the archive to the Desktop, offered to the Earth viewer.
    void finishKMZ(ExportRun &run);

    // The end handler of the gallery exports whose result is a folder or a single file.
    void finishDeliveredResult(ExportRun &run, const DeliveredResult &result);

    // The Flash gallery and the Flash slide show (OVSAlbumExporterFlash.cpp).
    static bool generateFlashDeluxe(ExportRun &run);
    void finishFlashDeluxe(ExportRun &run);
    static bool generateFlashMovie(ExportRun &run);
    void finishFlashMaker(ExportRun &run);
    // ovswf beside our programs unless a test names another.
    static void setFlashMovieBuilder(const QString &program);
    // clipwright beside our programs unless a test names another.
    static void setClipwrightProgram(const QString &program);

private:
    OVSAlbumExporter() = default;
    QVariant threadCreateAlbumPackage(JobProgress &progress);
    QVariant threadWebSync(JobProgress &progress);
    QVariant threadWebSyncHTTP(JobProgress &progress);
    void startWebSyncJob(std::function<QVariant(JobProgress &)> job);
    void finishWebSyncHTTP();
    // Alerts for a package that was not built, failed clips and cancelled clips; then next()
    // unless the run ends here (true when it goes on).
    bool reportRun(ExportRun &run, std::function<void()> next);
    // As reportRun, for a run not cancelled; a cancelled one only loses its package.
    bool reportUnlessCancelled(ExportRun &run, bool cancelled, std::function<void()> next);
    void askThenDeliverPackage(ExportRun &run);
    // afterMove runs in the same job once the result has arrived; it may still fail it.
    void deliver(const QString &source, DesktopDelivery::Kind kind, const QString &base,
                 int firstCounter, std::function<void(const DesktopDelivery::Outcome &)> done,
                 std::function<void(DesktopDelivery::Outcome &)> afterMove = {});
    void removePackage(const ExportRun &run);
    void showError(const QString &titleKey, const QString &message);
    void showDone(const QString &titleKey, const QString &message, const QString &otherButtonKey,
                  const QString &page);
    QString leftOutReport(const ExportRun &run) const;
    void moveFlashMovieToDesktop(ExportRun &run,
                                 std::function<void(const DesktopDelivery::Outcome &)> done);

    QPointer<OVSDocument> _document;
    int mode = 0;
    ExportModeHandler handler;
    std::shared_ptr<ExportRun> run;
    std::shared_ptr<WebSyncFtpJob::Outcome> syncOutcome;
    std::shared_ptr<WebSyncHttpJob::Outcome> httpOutcome;
};
