/*
 * Carries an album export from its mode number to the closing alert. startExport takes a snapshot
 * of the album and starts a job whose worker builds the package, runs the mode's generator and
 * encodes the videos; the job's end handler then calls the mode's finish function. That reports
 * failures first, then moves the result to the Desktop or sends it to the server, in a second job.
 * The steps share the ExportRun in run: the worker fills it and the finish functions read it
 * afterwards. Callbacks hold a shared_ptr to the exporter, which keeps it and the run alive
 * between jobs and alerts.
 */
#include "export/OVSAlbumExporter.h"

#include "app/AlbumServices.h"
#include "app/document/AlbumWindow.h"
#include "app/document/JobRunner.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "app/widgets/ProgressSheet.h"
#include "export/AlbumExportServices.h"
#include "export/AlbumPreviewPage.h"
#include "export/shared/ExportWorkspace.h"
#include "export/shared/VideoTaskFile.h"
#include "platform/PreviewServer.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <filesystem>

namespace {

// Port and timeout of the FTP synchronisation, one set for the whole process.
struct WebSyncConnection
{
    // 21 is the standard FTP control port.
    quint16 port = 21;
    int timeoutMs = 0;
};

// Returns the one shared instance by reference, so setWebSyncPort can overwrite it. threadWebSync
// reads it while making its job, so a change counts from the next synchronisation on.
WebSyncConnection &webSyncConnection()
{
    static WebSyncConnection connection;
    return connection;
}

QString &clipwrightProgram()
{
    static QString program = QStringLiteral("clipwright");
    return program;
}

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// The localized text marks the place of the name with %@, and replace fills every such place. A
// name that contains %1 stays as it is, since callers do not pass the result through arg().
QString withName(const char *key, const QString &name)
{
    return text(key).replace(QLatin1String("%@"), name);
}

// The error_code overload does not throw, and a folder that does not exist is no error. Other
// failures are dropped. A symbolic link inside the tree is removed itself, not followed.
void removeTree(const QString &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(path).toStdString(), ignored);
}

// Opens the page through the loopback preview server: scripts of a page opened as a file
// may not read its sibling files.
void previewInWeb(const QString &page)
{
    const QFileInfo info(page);
    const QUrl url = PreviewServer::shared().publish(info.absolutePath(), info.fileName());
    // When publish gives no URL, the page is still opened, as a plain file.
    ExportWorkspace::actions().openURL(url.isEmpty() ? QUrl::fromLocalFile(page) : url);
}

// Qt 6.4 files a folder under a relative path when the home trash's parent folder is
// missing, so the data folder is made first (as every desktop session has it).
bool moveToTrash(const QString &path)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The tests stop at the first failure, so nothing is moved unless the data folder is there.
    // mkpath also answers true for a folder that exists already.
    return !data.isEmpty() && QDir().mkpath(data) && QFile::moveToTrash(path);
}

// The synchronisation's progress and pictures through the job frame.
WebSyncFtpJob::Hooks syncHooks(JobProgress &progress, const ExportPackageBuilder &pictures)
{
    // The lambdas hold progress and pictures by reference, so the hooks must not outlive either.
    // Both sync threads keep them in one stack frame with the job that uses them.
    WebSyncFtpJob::Hooks hooks;
    hooks.isCancelled = [&progress] { return progress.isCancelled(); };
    hooks.setLabelKey = [&progress](const QString &key) { progress.setLabelKey(key); };
    hooks.setStatusText = [&progress](const QString &line) { progress.setStatusText(line); };
    hooks.setMaximum = [&progress](int steps) { progress.setMaximum(steps); };
    hooks.setValue = [&progress](int done) { progress.setValue(done); };
    hooks.transfer = [&pictures](const QString &file, bool panorama) {
        return pictures.transferForUpload(file, panorama);
    };
    return hooks;
}

// The closing alert's second button opens the website manager on the server's connection.
std::function<void(int)> siteManagerButton(QPointer<OVSDocument> document)
{
    // Buttons count from 0, so 1 is the website manager button that syncEndAlert adds for Done.
    // The other ends that come here have only OK and do nothing. The QPointer covers an album
    // closed while the alert was up.
    return [document](int button) {
        if (button != 1 || !document)
            return;
        if (OVSDocumentController *controller = document->controller())
            controller->actionSiteManager(true);
    };
}

// A cancel can show in two places: the flag read at the end of the worker, and the outcome of the
// package builder. finishDeliveredResult uses a narrower test of its own.
bool wasCancelled(const ExportRun &run)
{
    return run.cancelled || run.package.outcome == PackageReport::Outcome::Cancelled;
}

// The closing alert of either kind of sync, filled for the ends both kinds share; the caller
// writes the message of its own ends.
template <typename Outcome>
Alerts::Spec syncEndAlert(const Outcome &outcome, const char *cancelledKey)
{
    using Kind = typename Outcome::Kind;
    // Starts as a critical alert with OK alone. Kinds that the switch does not name keep that form
    // and an empty message, which the caller must fill.
    Alerts::Spec spec;
    spec.title = text("WebSync");
    spec.buttons = {text("OK")};
    spec.style = Alerts::Style::Critical;
    switch (outcome.kind) {
    case Kind::EmptyPackage:
        spec.message = withName("MessageWebSyncEmpty", outcome.identification);
        break;
    case Kind::BadIdentification:
        spec.message = withName("MessageWebSyncBadIdentification", outcome.identification);
        break;
    case Kind::Cancelled:
        if (outcome.beep)
            QApplication::beep();
        spec.style = Alerts::Style::Informational;
        spec.message = text(cancelledKey);
        break;
    case Kind::Done:
        spec.style = Alerts::Style::Informational;
        // This becomes button 1, the index siteManagerButton acts on. The message stays empty
        // here, because its text differs between FTP and HTTP.
        spec.buttons << text("LaunchWebsiteManager");
        break;
    default:
        break;
    }
    return spec;
}

// Gives null once the document is gone, so callers can pass the result on without a test of their
// own.
QWidget *alertWindow(OVSDocument *document)
{
    return document ? document->docWindow() : nullptr;
}

} // namespace

// Exporters are made here so that a shared_ptr owns them: startExport and the finish functions
// call shared_from_this, which throws std::bad_weak_ptr on an object without such an owner.
std::shared_ptr<OVSAlbumExporter> OVSAlbumExporter::init()
{
    return std::shared_ptr<OVSAlbumExporter>(new OVSAlbumExporter);
}

// Must come before any export is started; without a document startExport returns false.
void OVSAlbumExporter::setDocument(OVSDocument *document)
{
    _document = document;
}

// An empty name brings back the default program.
void OVSAlbumExporter::setClipwrightProgram(const QString &program)
{
    clipwrightProgram() = program.isEmpty() ? QStringLiteral("clipwright") : program;
}

// Replaces both values together. They reach the FTP synchronisation only; the HTTP job is made
// without them.
void OVSAlbumExporter::setWebSyncPort(quint16 port, int timeoutMs)
{
    webSyncConnection() = {port, timeoutMs};
}

quint16 OVSAlbumExporter::webSyncPort()
{
    return webSyncConnection().port;
}

int OVSAlbumExporter::webSyncTimeoutMs()
{
    return webSyncConnection().timeoutMs;
}

// This and the entry points below differ only in the mode number they pass on. They drop the
// result of startExport, so a caller that must know whether a job began has to call that one.
void OVSAlbumExporter::webSync()
{
    startExport(kExportModeWebSync);
}
void OVSAlbumExporter::exportAlbum()
{
    startExport(kExportModeAlbumPackage);
}
void OVSAlbumExporter::createAlbumPackage()
{
    startExport(kExportModeAlbumPackage);
}
void OVSAlbumExporter::flashMaker()
{
    startExport(kExportModeFlashSlideShow);
}
void OVSAlbumExporter::flashDeluxe()
{
    startExport(kExportModeFlashGallery);
}
void OVSAlbumExporter::makeKMZ()
{
    startExport(kExportModeKMZ);
}
void OVSAlbumExporter::lightboxMaker()
{
    startExport(kExportModeLightbox);
}
void OVSAlbumExporter::gmapMaker()
{
    startExport(kExportModeMapPage);
}
void OVSAlbumExporter::coverflowMaker()
{
    startExport(kExportModeCoverFlow);
}
void OVSAlbumExporter::webVideoMaker()
{
    startExport(kExportModeWebVideo);
}

// False means that no job was started: no document or data list, a busy document, an unregistered
// mode, a refusal by prepare, or a refusal by startJob. True says only that the job runs; how it
// ended is told later by the mode's finish function.
bool OVSAlbumExporter::startExport(int exportMode)
{
    OVSDocument *document = _document;
    if (!document || !document->dataListHandle() || document->isBusyNow())
        return false;
    const std::optional<ExportModeHandler> found = AlbumExportServices::modeHandler(exportMode);
    if (!found) {
        AlbumServices::showNotAvailable(document);
        return false;
    }
    // Mode, handler and run are members because the worker and the end handler read them after
    // this function has returned.
    mode = exportMode;
    handler = *found;

    // The busy test wrote the note back; the album's settings follow before the snapshot.
    document->setDataListbyUI();
    // The order matters: the controls' values go into the data list first, then it is saved, and
    // only then are the arguments and the snapshot taken from it.
    document->saveDataList();
    AlbumExportArguments arguments = document->albumExportArguments();
    // The mode asked for replaces the stored one, in this local copy that goes into the snapshot.
    arguments.exportMode = exportMode;
    run = std::make_shared<ExportRun>();
    // The worker takes the album's data from this snapshot instead of asking the document, so all
    // that the export needs must be in it before the job starts.
    run->snapshot = ExportSnapshot::of(document->fileName(), document->getPhotoFilesPath(),
                                       document->getVideoFilesPath(), arguments,
                                       *document->dataListHandle(), document->selectedItems());
    // An optional step with access to the document, run before there is a job. False ends the
    // export here, with no alert from this function.
    if (handler.prepare && !handler.prepare(*document, *run))
        return false;

    const std::shared_ptr<OVSAlbumExporter> self = shared_from_this();
    return document->startJob(
        handler.labelKey,
        [self](const QVariant &, Worker &, JobProgress &progress) {
            return self->threadCreateAlbumPackage(progress);
        },
        {},
        [self](const QVariant &) {
            // finish gets the run whatever became of it, so each finish function has to test for
            // cancel and failure itself.
            if (self->handler.finish)
                self->handler.finish(*self, *self->run);
        });
}

// Worker part of every export: build the package, run the generator, encode the videos. It shows
// no alerts and returns an empty value; its results and errors go into *run for the finish
// function.
QVariant OVSAlbumExporter::threadCreateAlbumPackage(JobProgress &progress)
{
    ExportRun &current = *run;
    ExportPackageBuilder builder(current.snapshot);
    ExportPackageBuilder::Hooks hooks;
    hooks.isCancelled = [&progress] { return progress.isCancelled(); };
    hooks.setMaximum = [&progress](int steps) { progress.setMaximum(steps); };
    hooks.setValue = [&progress](int done) { progress.setValue(done); };
    current.package = builder.build(hooks);
    // The builder's step count ends here; the generator that follows reports no steps through
    // these hooks.
    progress.setMaximum(0);

    const QString video = current.packagePath() + QStringLiteral("/video");
    if (current.built() && !progress.isCancelled()) {
        // The generator asks for a cancel through the run. The lambda refers to this job's
        // progress object, so it is cleared right after the call and cannot be used once the job
        // is over.
        current.isCancelled = [&progress] { return progress.isCancelled(); };
        if (handler.generate)
            current.generated = handler.generate(current);
        current.isCancelled = nullptr;
        // Deleted only after the generator has returned, so the generator can still read the list.
        if (!handler.keepsPackageList)
            QFile::remove(current.packagePath() + QStringLiteral("/album.plist"));
    }
    const QString taskFile = video + QLatin1Char('/') + QLatin1String(VideoTaskFile::kFileName);
    // Whether there is anything to encode is decided by the task file alone: without one in the
    // package's video folder this stage is skipped, in any mode.
    if (current.built() && !progress.isCancelled() && QFileInfo::exists(taskFile)) {
        constexpr int kSteps = 1000;
        progress.setLabelKey(QStringLiteral("VideoEncoding"));
        VideoEncoderRun encoder(taskFile);
        encoder.setProgram(clipwrightProgram());
        encoder.setCancelPredicate([&progress] { return progress.isCancelled(); });
        // The maximum is set with each report, so the scale of 1000 starts with the first one. A
        // fraction of 0.25 gives the value 250; int() cuts off the rest.
        encoder.setProgressHandler([&progress](double fraction) {
            progress.setMaximum(kSteps);
            progress.setValue(int(fraction * kSteps));
        });
        current.video = encoder.encodeVideo();
        progress.setMaximum(0);
    }
    // Runs on every path, also after a cancel or a failed build, so that no files of an encoder
    // run stay in the video folder.
    VideoEncoderRun::removeRunFiles(video);
    // Read last, so a cancel in any stage above is seen. It does not tell which stage was stopped,
    // which is why finishDeliveredResult also looks at video.ran.
    current.cancelled = progress.isCancelled();
    return {};
}

// Writes album.html into the package itself. On failure the reason goes to generatorError, which
// finishCreateAlbumPackage puts into its alert.
bool OVSAlbumExporter::generateAlbumPreviewHTML(ExportRun &run)
{
    return AlbumPreviewPage::generateAlbumPreviewHTML(
        run.packagePath(), run.packagePath() + QStringLiteral("/album.html"), &run.generatorError);
}

// Deletes the whole package folder, including a result not yet moved out of it, so call it only
// when nothing in there is needed any more. A failed deletion is not reported.
void OVSAlbumExporter::removePackage(const ExportRun &current)
{
    removeTree(current.packagePath());
}

// The title is a key that is looked up here, while the message must already be finished text.
void OVSAlbumExporter::showError(const QString &titleKey, const QString &message)
{
    Alerts::Spec spec;
    spec.style = Alerts::Style::Critical;
    spec.title = LocalizedString(titleKey);
    spec.message = message;
    spec.buttons = {text("OK")};
    Alerts::beginSheet(spec, alertWindow(_document));
}

// Button 1 opens page in the browser; any other answer shows it in the file manager. The caller's
// message is finished text, but title and button are keys.
void OVSAlbumExporter::showDone(const QString &titleKey, const QString &message,
                                const QString &otherButtonKey, const QString &page)
{
    Alerts::Spec spec;
    spec.style = Alerts::Style::Informational;
    spec.title = LocalizedString(titleKey);
    spec.message = message;
    spec.buttons = {text("OK"), LocalizedString(otherButtonKey)};
    // The album window may close while the alert is up. The pointer is then null, and the callback
    // does not reach a deleted window.
    const QPointer<QWidget> window = alertWindow(_document);
    Alerts::beginSheet(spec, window, [page, titleKey, window](int button) {
        if (button == 1) {
            previewInWeb(page);
            return;
        }
        if (ExportWorkspace::actions().revealFile(page))
            return;
        // Queued, so the second alert is opened from the event loop, after the first one's
        // callback has returned.
        QTimer::singleShot(0, qApp, [page, titleKey, window] {
            Alerts::Spec failed;
            failed.style = Alerts::Style::Warning;
            failed.title = LocalizedString(titleKey);
            failed.message = withName("MessageRevealFailed", QFileInfo(page).absolutePath());
            failed.buttons = {text("OK")};
            Alerts::beginSheet(failed, window);
        });
    });
}

// Empty when nothing was left out, so callers append it without a test. Otherwise it starts with a
// blank line and lists one item per line.
QString OVSAlbumExporter::leftOutReport(const ExportRun &current) const
{
    if (current.package.leftOut.isEmpty())
        return QString();
    return QStringLiteral("\n\n") +
           withName("MessageItemsLeftOut", current.package.leftOut.join(QLatin1Char('\n')));
}

// Shows what went wrong in the run and decides whether it goes on. False means it ended here with
// an error and next will not be called. True means next has run already or follows once the alert
// is answered, so next must own or keep alive whatever it uses.
bool OVSAlbumExporter::reportRun(ExportRun &current, std::function<void()> next)
{
    switch (current.package.outcome) {
    // A cancelled package passes like a built one, because the callers in this code have turned it
    // away before.
    case PackageReport::Outcome::Built:
    case PackageReport::Outcome::Cancelled:
        break;
    case PackageReport::Outcome::FolderFailed:
        // What was made of the package before the failure is removed.
        removePackage(current);
        showError(
            QStringLiteral("ExportFailed"),
            text("MessageExportFolderFailed").arg(current.package.folder, current.package.reason));
        return false;
    case PackageReport::Outcome::WatermarkUnreadable:
        showError(QStringLiteral("ExportFailed"),
                  withName("MessageWatermarkUnreadable", current.package.folder));
        return false;
    }
    Alerts::Spec spec;
    spec.buttons = {text("OK")};
    // A failed encoding does not stop the export: next still runs after the alert. Names of
    // missing clips are shown in preference to the encoder's own reason.
    if (current.video.failed) {
        spec.style = Alerts::Style::Critical;
        spec.title = text("VideoEncodingFailed");
        spec.message = withName("MessageVideoEncodingFailed",
                                current.video.missingClips.isEmpty()
                                    ? current.video.reason
                                    : current.video.missingClips.join(QStringLiteral(", ")));
    } else if (current.video.cancelled && mode != kExportModeWebVideo) {
        // After a cancelled encoding the rest of the package is still used. In the web video mode
        // this alert is left out and next runs at once.
        spec.style = Alerts::Style::Informational;
        spec.title = text("VideoEncodingCancelled");
        spec.message = text("MessageVideoEncodingCancelled");
    } else {
        next();
        return true;
    }
    // Queued: the run goes on once the alert is gone, so the document is no longer busy.
    Alerts::beginSheet(spec, alertWindow(_document),
                       [next](int) { QTimer::singleShot(0, qApp, next); });
    return true;
}

// Moves source to the Desktop in a job of its own and hands the outcome to done. When there is no
// Desktop folder or the job is refused, done is called before this function returns; otherwise it
// is called at the end of the job. afterMove runs on the worker, only after a successful move, and
// may still change the outcome.
void OVSAlbumExporter::deliver(const QString &source, DesktopDelivery::Kind kind,
                               const QString &base, int firstCounter,
                               std::function<void(const DesktopDelivery::Outcome &)> done,
                               std::function<void(DesktopDelivery::Outcome &)> afterMove)
{
    OVSDocument *document = _document;
    QString reason;
    const QString desktop = DesktopDelivery::desktopFolder(&reason);
    // Shared between the worker, which writes it, and the end handler, which reads it after this
    // function has returned.
    auto outcome = std::make_shared<DesktopDelivery::Outcome>();
    if (desktop.isEmpty() || !document) {
        outcome->reason = reason;
        done(*outcome);
        return;
    }
    const bool started = document->startJob(
        QStringLiteral("MovingToDesktop"),
        [outcome, source, desktop, kind, base, firstCounter, afterMove](const QVariant &, Worker &,
                                                                        JobProgress &) {
            *outcome = DesktopDelivery::deliver(source, desktop, kind, base, firstCounter);
            if (outcome->ok && afterMove)
                afterMove(*outcome);
            return QVariant();
        },
        {}, [outcome, done](const QVariant &) { done(*outcome); });
    if (!started) {
        outcome->reason = text("JobRunning");
        done(*outcome);
        return;
    }
    // A move is not cut short halfway.
    if (AlbumWindow *window = document->docWindow())
        window->panelProcess()->buttonCancel()->setEnabled(false);
}

// The caller decides what counts as cancelled, because the modes differ in that. A cancelled run
// loses its package without an alert; any other goes on to reportRun, whose result is passed on.
bool OVSAlbumExporter::reportUnlessCancelled(ExportRun &current, bool cancelled,
                                             std::function<void()> next)
{
    if (cancelled) {
        removePackage(current);
        return false;
    }
    return reportRun(current, std::move(next));
}

void OVSAlbumExporter::finishCreateAlbumPackage(ExportRun &current)
{
    // The lambda holds current by reference. It lives in run, which self keeps alive, so run must
    // not be replaced before the last callback of this export is done.
    const std::shared_ptr<OVSAlbumExporter> self = shared_from_this();
    reportUnlessCancelled(current, wasCancelled(current), [self, &current] {
        // generated is the result of the mode's generator; without the preview page the package is
        // not delivered.
        if (!current.generated) {
            self->removePackage(current);
            self->showError(QStringLiteral("ExportFailed"),
                            withName("MessagePreviewPageFailed", current.generatorError));
            return;
        }
        self->askThenDeliverPackage(current);
    });
}

void OVSAlbumExporter::askThenDeliverPackage(ExportRun &current)
{
    const QString identification = current.snapshot.head.value(QStringLiteral("Identification"));
    // The same base serves the test for an existing package and the move, so that both speak of
    // the same name.
    const QString base = AlbumPackage::getIDString(identification);
    const std::shared_ptr<OVSAlbumExporter> self = shared_from_this();
    // Counter 0 stands for the plain name tested below. Counter 1 starts the search for a name
    // after it, so a package already on the Desktop keeps its own.
    auto moveFrom = [self, &current, base](int firstCounter) {
        self->deliver(
            current.packagePath(), DesktopDelivery::Kind::AlbumPackage, base, firstCounter,
            [self, &current](const DesktopDelivery::Outcome &outcome) {
                if (!outcome.ok) {
                    self->removePackage(current);
                    self->showError(
                        QStringLiteral("AlbumExport"),
                        text("MessageExportMoveFailed").arg(current.packagePath(), outcome.reason));
                    return;
                }
                self->showDone(
                    QStringLiteral("AlbumExport"),
                    withName("MessageAlbumExportDone", QFileInfo(outcome.path).fileName()) +
                        self->leftOutReport(current),
                    QStringLiteral("PreviewInWeb"), outcome.path + QStringLiteral("/album.html"));
            });
    };
    QString reason;
    const QString desktop = DesktopDelivery::desktopFolder(&reason);
    const QString existing =
        desktop + QLatin1Char('/') +
        DesktopDelivery::resultName(DesktopDelivery::Kind::AlbumPackage, base, 0);
    // exists() follows links and answers false for one whose target is gone, though the name is
    // taken; isSymLink catches that case. With no Desktop folder the question makes no sense, and
    // deliver reports the reason.
    if (desktop.isEmpty() || !(QFileInfo::exists(existing) || QFileInfo(existing).isSymLink())) {
        moveFrom(0);
        return;
    }
    Alerts::Spec spec;
    spec.style = Alerts::Style::Critical;
    spec.title = text("AlbumExport");
    spec.message = withName("MessageAlbumExistsOnDesktop", identification);
    spec.buttons = {text("Replace"), text("KeepBoth")};
    Alerts::beginSheet(
        spec, alertWindow(_document), [self, &current, existing, moveFrom](int button) {
            // Queued, so the alert is gone before deliver asks the document for a new job.
            QTimer::singleShot(0, qApp, [self, &current, existing, moveFrom, button] {
                // Only the Replace button leads to the trash; every other answer keeps both
                // packages.
                if (button != 0) {
                    moveFrom(1);
                    return;
                }
                // The old package must leave first, as the move below wants its name. If the trash
                // does not take it, the new package is dropped and the old one stays.
                if (!moveToTrash(existing)) {
                    self->removePackage(current);
                    self->showError(
                        QStringLiteral("AlbumExport"),
                        text("MessageExportMoveFailed").arg(existing, text("MessageTrashFailed")));
                    return;
                }
                moveFrom(0);
            });
        });
}

void OVSAlbumExporter::finishDeliveredResult(ExportRun &current, const DeliveredResult &result)
{
    // When clips were encoded, a cancel stopped only the encoding: what was made is delivered.
    const bool cancelled = current.package.outcome == PackageReport::Outcome::Cancelled ||
                           (current.cancelled && !current.video.ran);
    const std::shared_ptr<OVSAlbumExporter> self = shared_from_this();
    reportUnlessCancelled(current, cancelled, [self, &current, result] {
        // Cuts only the last suffix: an album file A.B.ext gives the base A.B.
        const QString base = QFileInfo(current.snapshot.albumPath).completeBaseName();
        const QString source = result.singleFile.isEmpty()
                                   ? current.packagePath()
                                   : current.packagePath() + QLatin1Char('/') + result.singleFile;
        // The result is judged by whether it is on disk; generatorError supplies the reason when
        // it is not.
        if (!QFileInfo::exists(source)) {
            self->removePackage(current);
            self->showError(result.titleKey,
                            withName("MessagePreviewPageFailed", current.generatorError));
            return;
        }
        self->deliver(source, result.kind, base, 0,
                      [self, &current, result, source](const DesktopDelivery::Outcome &outcome) {
                          // A single file leaves the rest of the package behind, which is removed
                          // here. A folder moved as a whole leaves nothing to remove, so only its
                          // failure needs this.
                          if (!result.singleFile.isEmpty() || !outcome.ok)
                              self->removePackage(current);
                          if (!outcome.ok) {
                              self->showError(
                                  result.titleKey,
                                  text("MessageExportMoveFailed").arg(source, outcome.reason));
                              return;
                          }
                          if (!result.icon.isEmpty() && result.singleFile.isEmpty())
                              SetIconForFile(outcome.path, QStringLiteral("images/") + result.icon);
                          // For a folder this is the page inside it, for a single file the
                          // delivered file itself. showDone previews or reveals it.
                          const QString page = result.singleFile.isEmpty()
                                                   ? outcome.path + QLatin1Char('/') + result.page
                                                   : outcome.path;
                          // The bytes made by toLatin1 live until this whole call is finished, so
                          // the pointer stays valid while withName reads it.
                          self->showDone(result.titleKey,
                                         withName(result.messageKey.toLatin1().constData(),
                                                  QFileInfo(outcome.path).fileName()) +
                                             self->leftOutReport(current),
                                         result.otherButtonKey, page);
                      });
    });
}

// Only album.kmz out of the package is delivered. Both the generator's answer and the file itself
// are tested before the move.
void OVSAlbumExporter::finishKMZ(ExportRun &current)
{
    const std::shared_ptr<OVSAlbumExporter> self = shared_from_this();
    reportUnlessCancelled(current, wasCancelled(current), [self, &current] {
        const QString source = current.packagePath() + QStringLiteral("/album.kmz");
        if (!current.generated || !QFileInfo(source).isFile()) {
            self->removePackage(current);
            self->showError(QStringLiteral("GenerateKMZ"),
                            withName("MessageKMZFailed", current.generatorError));
            return;
        }
        const QString base = QFileInfo(current.snapshot.albumPath).completeBaseName();
        self->deliver(
            source, DesktopDelivery::Kind::KMZ, base, 0,
            [self, &current, source](const DesktopDelivery::Outcome &outcome) {
                // Done before the outcome is looked at: after a move only leftovers are here, and
                // after a failure the package is given up.
                self->removePackage(current);
                if (!outcome.ok) {
                    self->showError(QStringLiteral("GenerateKMZ"),
                                    text("MessageExportMoveFailed").arg(source, outcome.reason));
                    return;
                }
                Alerts::Spec spec;
                spec.title = text("GenerateKMZ");
                spec.message = withName("MessageGenerateKMZ", QFileInfo(outcome.path).fileName()) +
                               self->leftOutReport(current);
                spec.buttons = {text("OpenKMZWithEarth"), text("Cancel")};
                // Copied, because outcome is only a reference and the alert is answered later.
                const QString path = outcome.path;
                // Cancel does nothing to the delivered file; it stays on the Desktop unopened.
                Alerts::beginSheet(spec, alertWindow(self->_document), [path](int button) {
                    if (button == 0)
                        ExportWorkspace::actions().openURL(QUrl::fromLocalFile(path));
                });
            });
    });
}

// Calls reportRun directly, since reportUnlessCancelled would delete the package on a cancel.
void OVSAlbumExporter::finishCreateAlbumPackageAndBeginWebSync(ExportRun &current)
{
    if (wasCancelled(current))
        return; // album.data stays until the next export
    const std::shared_ptr<OVSAlbumExporter> self = shared_from_this();
    reportRun(current, [self, &current] {
        OVSDocument *document = self->_document;
        if (!document)
            return;
        if (current.snapshot.arguments.lServerMode == kServerModeHTTP) {
            // Setting httpOutcome also picks the ending: startWebSyncJob calls finishWebSyncHTTP
            // when it is set and finishWebSync otherwise. So it has to be in place before the job
            // starts.
            self->httpOutcome = std::make_shared<WebSyncHttpJob::Outcome>();
            self->startWebSyncJob(
                [self](JobProgress &progress) { return self->threadWebSyncHTTP(progress); });
            return;
        }
        self->syncOutcome = std::make_shared<WebSyncFtpJob::Outcome>();
        self->startWebSyncJob(
            [self](JobProgress &progress) { return self->threadWebSync(progress); });
    });
}

// Starts the transfer as a job of the document, used for both server kinds and again after
// IgnoreError. If the job cannot start, no end handler will come, so the package is removed here.
void OVSAlbumExporter::startWebSyncJob(std::function<QVariant(JobProgress &)> job)
{
    OVSDocument *document = _document;
    if (!document) {
        removePackage(*run);
        return;
    }
    const std::shared_ptr<OVSAlbumExporter> self = shared_from_this();
    // An alert may still be showing when the package is ready (a password the keyring did not
    // take): the transfer waits for it instead of finding the album busy.
    document->jobs().whenUnblocked([self, job] {
        // Asked for again, because the album may have been closed during the wait.
        OVSDocument *document = self->_document;
        const bool started = document && document->startJob(
                                             QStringLiteral("Initializing"),
                                             [job](const QVariant &, Worker &,
                                                   JobProgress &progress) { return job(progress); },
                                             {},
                                             [self](const QVariant &) {
                                                 if (self->httpOutcome)
                                                     self->finishWebSyncHTTP();
                                                 else
                                                     self->finishWebSync();
                                             });
        if (started)
            return;
        self->removePackage(*self->run);
        // Without a document there is no album window to show the alert on.
        if (document)
            self->showError(QStringLiteral("WebSync"), text("MessageAlbumBusy"));
    });
}

// Worker part of the FTP transfer. pictures is declared before the hooks that refer to it and
// lives until run has returned. The result goes to syncOutcome for finishWebSync.
QVariant OVSAlbumExporter::threadWebSync(JobProgress &progress)
{
    const ExportSnapshot &snapshot = run->snapshot;
    const ExportPackageBuilder pictures(snapshot);
    WebSyncFtpJob job(snapshot.albumPath, snapshot.arguments, webSyncConnection().port,
                      webSyncConnection().timeoutMs);
    const WebSyncFtpJob::Hooks hooks = syncHooks(progress, pictures);
    *syncOutcome = job.run(hooks);
    return {};
}

QVariant OVSAlbumExporter::threadWebSyncHTTP(JobProgress &progress)
{
    const ExportSnapshot &snapshot = run->snapshot;
    WebSyncHttpJob job(snapshot.albumPath, snapshot.arguments);
    // The outcome of the first pass decides what the second one does. A fresh outcome leads to the
    // full run below; UploadErrors, left by a run whose errors the user chose to ignore, leads to
    // sendList alone, which needs that earlier outcome as its input.
    if (httpOutcome->kind == WebSyncHttpJob::Outcome::Kind::UploadErrors) {
        *httpOutcome = job.sendList(*httpOutcome); // after IgnoreError
        return {};
    }
    const ExportPackageBuilder pictures(snapshot);
    const WebSyncFtpJob::Hooks hooks = syncHooks(progress, pictures);
    *httpOutcome = job.run(hooks);
    return {};
}

void OVSAlbumExporter::finishWebSyncHTTP()
{
    using Kind = WebSyncHttpJob::Outcome::Kind;
    // Copied, as a second pass overwrites the shared one.
    const WebSyncHttpJob::Outcome outcome = *httpOutcome;
    Alerts::Spec spec = syncEndAlert(outcome, "MessageWebSyncHTTPCancelled");
    const std::shared_ptr<OVSAlbumExporter> self = shared_from_this();
    std::function<void(int)> answered;
    switch (outcome.kind) {
    case Kind::VerifyFailed:
        // Every code but 1 and 2 gives the message that the server is not ready.
        spec.message = text(outcome.code == 1   ? "MessageInvaildUserNameOrPassword"
                            : outcome.code == 2 ? "MessageNoPermissionToEditThisAlbum"
                                                : "MessageProServerIsNotReady");
        break;
    case Kind::ServiceFailed:
        spec.message =
            text("MessageWebSyncHTTPFail").arg(outcome.service, QString::number(outcome.code));
        break;
    // syncEndAlert has already written the message for these three.
    case Kind::EmptyPackage:
    case Kind::BadIdentification:
    case Kind::Cancelled:
        break;
    case Kind::UploadErrors:
        spec.style = Alerts::Style::Warning;
        spec.message = text("MessageWebSyncHTTPFPhotoUploadFail").arg(outcome.errors);
        spec.buttons << text("IgnoreError");
        // Here button 1 is IgnoreError, so this handler takes the place of the website manager's.
        // The package is kept for the second pass and removed when the user declines it. The new
        // job is queued until the alert has closed.
        answered = [self](int button) {
            if (button == 1)
                QTimer::singleShot(0, qApp, [self] {
                    self->startWebSyncJob([self](JobProgress &progress) {
                        return self->threadWebSyncHTTP(progress);
                    });
                });
            else
                self->removePackage(*self->run);
        };
        break;
    case Kind::Done:
        spec.message =
            text("MessageWebSyncHTTPDone").arg(outcome.identification, outcome.adminPage) +
            leftOutReport(*run);
        break;
    }
    // Empty for every kind except UploadErrors.
    if (!answered) {
        answered = siteManagerButton(_document);
    }
    Alerts::beginSheet(spec, alertWindow(_document), answered);
}

void OVSAlbumExporter::finishWebSync()
{
    using Kind = WebSyncFtpJob::Outcome::Kind;
    // With no outcome stored, a default one stands in, so the pointer is not followed when null.
    const WebSyncFtpJob::Outcome outcome = syncOutcome ? *syncOutcome : WebSyncFtpJob::Outcome();
    Alerts::Spec spec = syncEndAlert(outcome, "MessageWebSyncCancelled");
    switch (outcome.kind) {
    case Kind::Failed:
        spec.message = text("MessageWebSyncFail").arg(outcome.identification, outcome.error);
        break;
    case Kind::EmptyPackage:
    case Kind::BadIdentification:
    case Kind::Cancelled:
        break;
    case Kind::Done:
        // Done also covers a transfer in which single files failed; only an empty list of them
        // counts as complete.
        if (outcome.failedItems.isEmpty()) {
            spec.message =
                withName("MessageWebSyncDone", outcome.identification) + leftOutReport(*run);
            break;
        }
        // Not all went up: the album is not in step with the server, whatever did.
        spec.style = Alerts::Style::Warning;
        {
            // One line per file with its cause, in the form "a.jpg: cause".
            QStringList lines;
            for (const QString &file : outcome.failedItems)
                lines.append(file + QStringLiteral(": ") + outcome.causes.value(file));
            // arg with three strings fills all places in one pass, so a %1 inside a file name or
            // cause stays plain text. Chained calls would replace it.
            spec.message =
                text("MessageWebSyncPartly")
                    .arg(outcome.identification, QString::number(outcome.failedItems.size()),
                         lines.join(QLatin1Char('\n'))) +
                leftOutReport(*run);
        }
        break;
    }
    // After a partial transfer the website manager button is still offered, since the kind is
    // Done.
    Alerts::beginSheet(spec, alertWindow(_document), siteManagerButton(_document));
}
