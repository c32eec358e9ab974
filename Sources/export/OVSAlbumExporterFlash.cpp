// The exporter's generators and end handlers of the Flash gallery and the Flash slide show.
#include "app/document/AlbumWindow.h"
#include "export/DesktopDelivery.h"
#include "export/OVSAlbumExporter.h"
#include "export/galleries/FlashGallery.h"
#include "export/galleries/FlashMovie.h"
#include "export/shared/ExportWorkspace.h"
#include "export/shared/PageTemplate.h"
#include "platform/PreviewServer.h"
#include "platform/Resources.h"
#include "platform/Task.h"
#include "platform/WholeFile.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QFile>
#include <QFileInfo>

namespace {

// One program name shared by all exporters, made on first use. Callers get a reference, so
// setFlashMovieBuilder changes the string generateFlashMovie reads; set it before a run starts.
QString &flashMovieBuilder()
{
    static QString program = QStringLiteral("ovswf");
    return program;
}

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// The movie with its page and the Ruffle beside them, served together on loopback.
void previewFlash(const QString &movie, const QString &page, const QString &player)
{
    // The player folder is published from beside the page, where provideRuffle put it. An empty
    // URL means nothing was published, and the page is then opened as a local file.
    const QUrl url = PreviewServer::shared().publishFiles(
        {page, movie}, {{player, QFileInfo(page).absolutePath() + QLatin1Char('/') + player}});
    ExportWorkspace::actions().openURL(url.isEmpty() ? QUrl::fromLocalFile(page) : url);
}

// A copy of the installed Ruffle in the folder beside a delivered movie, as "ruffle" (or
// "ruffle-2", "ruffle-3", ... when that name holds something else), shared by every movie of
// the folder: a copy with the same files is used again. The name, or empty with the reason.
QString provideRuffle(const QString &folder, QString *reason)
{
    const QString installed = FlashMovie::ruffleFolder();
    if (installed.isEmpty()) {
        *reason = QStringLiteral("the Ruffle player is not installed");
        return QString();
    }
    // Source maps serve only a developer's debugger: 1.5 MB that no player reads.
    return DesktopDelivery::shareFolder(installed, folder, QStringLiteral("ruffle"), reason,
                                        {QStringLiteral("*.js.map")});
}

} // namespace

// An empty name restores "ovswf", so a test can undo its own setting.
void OVSAlbumExporter::setFlashMovieBuilder(const QString &program)
{
    flashMovieBuilder() = program.isEmpty() ? QStringLiteral("ovswf") : program;
}

bool OVSAlbumExporter::generateFlashDeluxe(ExportRun &current)
{
    return FlashGallery::generate(current.packagePath(), current.snapshot.arguments,
                                  &current.generatorError);
}

// Describes the result only; finishDeliveredResult does the rest, as for other galleries.
void OVSAlbumExporter::finishFlashDeluxe(ExportRun &current)
{
    DeliveredResult result;
    result.kind = DesktopDelivery::Kind::FlashGallery;
    result.page = QStringLiteral("index.html");
    result.icon = QStringLiteral("folder_flash.png");
    result.titleKey = QStringLiteral("FlashDeluxeMaker");
    result.messageKey = QStringLiteral("MessageFlashDeluxeDone");
    finishDeliveredResult(current, result);
}

// Reads the photo list from the package's album.plist, writes flash.plist for the builder program
// and runs it to make flash.swf. A false return leaves the run without a movie, and
// finishFlashMaker then shows generatorError.
bool OVSAlbumExporter::generateFlashMovie(ExportRun &current)
{
    const QString package = current.packagePath();
    DataListHandle list;
    if (!list.openFromFile(package + QStringLiteral("/album.plist"))) {
        current.generatorError = QStringLiteral("album.plist cannot be read");
        return false;
    }
    FlashMovie::Settings settings;
    // This is the source album's path, unlike the local package, which is the export folder
    // holding the photos, the settings file and the movie.
    settings.package = current.snapshot.albumPath;
    // Item IDs start at 1 and include the count: three photos are read as IDs 1, 2 and 3, and the
    // slides keep that order.
    for (int id = 1, count = list.getItemCount(); id <= count; ++id)
        settings.photoFiles << package + QStringLiteral("/size_2/") +
                                   list.getItemByID(QStringLiteral("File"), id);
    const AlbumExportArguments &arguments = current.snapshot.arguments;
    settings.width = arguments.lStandardWidth;
    settings.height = arguments.lStandardHeight;
    settings.duration = arguments.dSlideshowDuration;
    settings.interval = arguments.dSlideshowInterval;
    settings.outputFile = package + QStringLiteral("/flash.swf");
    const QString settingsFile = package + QStringLiteral("/flash.plist");
    if (!FlashMovie::writeSettingsFile(settingsFile, settings, &current.generatorError))
        return false;
    // If the program is not found, its bare name is passed on, so runBuilder never gets an empty
    // one.
    const QString program = Task::findProgram(flashMovieBuilder());
    const FlashMovie::BuildResult built =
        FlashMovie::runBuilder(program.isEmpty() ? flashMovieBuilder() : program, settingsFile,
                               settings.outputFile, current.isCancelled);
    // The slides are named by their file names, not by the package's paths.
    for (QString line : built.leftOut)
        current.generatorLeftOut << line.replace(package + QStringLiteral("/size_2/"), QString());
    // The reason is copied on success too, so the return value, not this text, decides. A movie
    // with gaps counts as generated; its missing slides travel in generatorLeftOut and turn the
    // final alert into a warning.
    current.generatorError = built.reason;
    return built.kind == FlashMovie::BuildResult::Kind::Done ||
           built.kind == FlashMovie::BuildResult::Kind::DoneWithGaps;
}

void OVSAlbumExporter::moveFlashMovieToDesktop(
    ExportRun &current, std::function<void(const DesktopDelivery::Outcome &)> done)
{
    // Only the last suffix is dropped: "My.Trip.album" gives "My.Trip".
    const QString base = QFileInfo(current.snapshot.albumPath).completeBaseName();
    // Copied here because withPage runs later, inside the delivery job, and so need not touch the
    // run.
    const QSize size(current.snapshot.arguments.lStandardWidth,
                     current.snapshot.arguments.lStandardHeight);
    // The page and its player go with the movie: a page that cannot play is no result.
    const auto withPage = [size](DesktopDelivery::Outcome &outcome) {
        // Takes back both delivered files, so a failure leaves neither a movie without its page
        // nor an empty page. The Ruffle folder stays, since other movies there may use it. The
        // reason must be set before this is called.
        const auto fail = [&outcome] {
            outcome.ok = false;
            QFile::remove(outcome.path);
            QFile::remove(outcome.companion);
        };
        // The player comes first because the page must name its folder, which may be "ruffle-2"
        // rather than "ruffle".
        const QString folder = QFileInfo(outcome.path).absolutePath();
        const QString player = provideRuffle(folder, &outcome.reason);
        if (player.isEmpty())
            return fail();
        bool found = false;
        const PageTemplate page = PageTemplate::load(QStringLiteral("flash_preview.html"), &found);
        if (!found) {
            outcome.reason = QStringLiteral("flash_preview.html is missing");
            return fail();
        }
        // The page's name was claimed with the movie's: it is written over that.
        const QString html =
            FlashMovie::page(page.source(), size, QFileInfo(outcome.path).fileName(), player);
        if (!WholeFile::writeFile(outcome.companion, html.toUtf8(), &outcome.reason))
            return fail();
        outcome.player = player;
    };
    // withPage runs before done, so done sees a failed page as a failed delivery.
    deliver(current.packagePath() + QStringLiteral("/flash.swf"), DesktopDelivery::Kind::FlashMovie,
            base, 0, done, withPage);
}

// Runs as a chain: reportRun's alerts, then the move to the Desktop, then the closing alert with
// its preview button. Each step starts in the callback of the one before.
void OVSAlbumExporter::finishFlashMaker(ExportRun &current)
{
    // A cancel may be noted on the run or in the package report; either one ends the export
    // without an alert.
    if (current.cancelled || current.package.outcome == PackageReport::Outcome::Cancelled) {
        removePackage(current);
        return;
    }
    // The callbacks run after this function has returned, and self keeps the exporter alive for
    // them. They hold current by reference, so the run must stay in place until the last one is
    // done.
    const std::shared_ptr<OVSAlbumExporter> self = shared_from_this();
    reportRun(current, [self, &current] {
        if (!current.generated) {
            self->removePackage(current);
            self->showError(QStringLiteral("FlashMaker"),
                            text("MessageFlashMakerFailed")
                                .replace(QLatin1String("%@"), current.generatorError));
            return;
        }
        self->moveFlashMovieToDesktop(current, [self,
                                                &current](const DesktopDelivery::Outcome &outcome) {
            // The package goes whether or not the move worked, but not earlier, since flash.swf is
            // taken out of it.
            self->removePackage(current);
            if (!outcome.ok) {
                // This text is filled by arg() and needs the places %1 and %2; the other messages
                // here use "%@".
                self->showError(QStringLiteral("FlashMaker"),
                                text("MessageExportMoveFailed")
                                    .arg(QStringLiteral("flash.swf"), outcome.reason));
                return;
            }
            QString message = text("MessageFlashMakerDone")
                                  .replace(QLatin1String("%@"), QFileInfo(outcome.path).fileName());
            // Slides the builder left out are listed one per line and set the warning style below;
            // the text of leftOutReport only adds to the message.
            if (!current.generatorLeftOut.isEmpty())
                message += QStringLiteral("\n\n") +
                           text("MessageFlashMakerSlidesLeftOut")
                               .replace(QLatin1String("%@"),
                                        current.generatorLeftOut.join(QLatin1Char('\n')));
            message += self->leftOutReport(current);
            Alerts::Spec spec;
            spec.style = current.generatorLeftOut.isEmpty() ? Alerts::Style::Informational
                                                            : Alerts::Style::Warning;
            spec.title = text("FlashMaker");
            spec.message = message;
            spec.buttons = {text("OK"), text("PreviewFlash")};
            // Copied because the sheet is answered later, when outcome may be gone.
            const QString movie = outcome.path;
            const QString page = outcome.companion;
            const QString player = outcome.player;
            Alerts::beginSheet(spec, self->document() ? self->document()->docWindow() : nullptr,
                               [movie, page, player](int button) {
                                   // Buttons count from 0 in the order of spec.buttons, so 1 is
                                   // PreviewFlash.
                                   if (button == 1)
                                       previewFlash(movie, page, player);
                               });
        });
    });
}
