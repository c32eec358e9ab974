/*
 * Runs the album menu's imports and capture-time shifts for one album. A menu action finds the
 * album's command object through of() and does nothing while the album is busy. The camera, iPhoto
 * and time commands then get their tool window from a getter that makes it on first use, while
 * folder import is just a tab switch with a message. A tool window's end handler goes on only for
 * code 0. Warnings about a camera or iPhoto import are shown first, and the import starts from the
 * alert's own end handler. Alert and folder chooser handlers hold a QPointer, since the commands
 * may be gone by then.
 */
#include "app/import/AlbumToolCommands.h"

#include "app/document/AlbumCreation.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ImportPipeline.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/import/CameraWindow.h"
#include "app/import/IPhotoWindow.h"
#include "app/package/AlbumPackage.h"
#include "app/package/ItemLoader.h"
#include "app/time/TimeCorrector.h"
#include "app/time/TimeDifferenceWindow.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "store/ui/AlertSheets.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// Fills the album menu. Each entry keeps its text key as object name and looks up the command
// object only when triggered, so building the menu creates no AlbumToolCommands.
void buildAlbumMenu(OVSDocument &document, AlbumPanes &)
{
    AlbumWindow *window = document.docWindow();
    if (!window)
        return;
    QMenu *menu = window->menuTitled(text("MenuAlbum"));
    menu->setObjectName(QStringLiteral("menuAlbum"));
    QPointer<OVSDocument> album(&document);
    auto add = [&](const char *key, auto command) {
        QAction *action = menu->addAction(text(key));
        action->setObjectName(QLatin1String(key));
        // The window is the connection's context, so the connection ends with it; the QPointer
        // covers a document that goes before its window.
        QObject::connect(action, &QAction::triggered, window, [album, command] {
            if (album)
                command(AlbumToolCommands::of(*album));
        });
    };
    add("ImportFromCamera", [](AlbumToolCommands &c) { c.actionDoCameraImport(); });
    add("ImportIPhotoLibrary", [](AlbumToolCommands &c) { c.actionDoIPhotoImport(); });
    add("ImportFolder", [](AlbumToolCommands &c) { c.actionDoFolderImport(); });
    menu->addSeparator();
    add("TimeDifferenceRetrieve", [](AlbumToolCommands &c) { c.actionDoTimeDifferenceRetrieve(); });
    add("TimeCorrector", [](AlbumToolCommands &c) { c.actionDoTimeCorrector(); });
}

const QString kLibraryFolderKey = QStringLiteral("IPhoto.LibraryFolder");

// Returns at once, because open() starts no nested event loop. The answer comes through done, with
// an empty string when the dialog is cancelled, and WA_DeleteOnClose then frees the dialog.
void chooseFolderInDialog(QWidget *window, const QString &start, std::function<void(QString)> done)
{
    auto *dialog = new QFileDialog(window, text("ChooseIPhotoLibrary"), start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        const QStringList chosen = dialog->selectedFiles();
        done(result == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString());
    });
    dialog->open();
}

// Holds the current chooser in a function-local static, which starts as the folder dialog on first
// use and which setFolderChooser() assigns through the returned reference.
AlbumToolCommands::FolderChooser &folderChooser()
{
    static AlbumToolCommands::FolderChooser chooser = chooseFolderInDialog;
    return chooser;
}

// Belongs to no window: readIPhotoLibrary() calls it just after ending the iPhoto sheet.
void criticalPanel(const char *titleKey, const char *messageKey)
{
    Alerts::Spec spec;
    spec.style = Alerts::Style::Critical;
    spec.title = text(titleKey);
    spec.message = text(messageKey);
    spec.buttons = {text("OK")};
    Alerts::beginSheet(spec, nullptr);
}

} // namespace

void AlbumToolCommands::setFolderChooser(FolderChooser chooser)
{
    // An empty chooser brings back the folder dialog, so the stored function can be called without
    // a test.
    folderChooser() = chooser ? std::move(chooser) : FolderChooser(chooseFolderInDialog);
}

void AlbumToolCommands::install(OVSDocumentController &controller)
{
    // The first hook counts the connected devices, the second starts the import in the given
    // document and ignores a null one.
    controller.albumCreation().setCameraHooks(
        [] { return CameraWindow::getConnectedDeviceCount(); },
        [](OVSDocument *document, bool erase) {
            if (document)
                AlbumToolCommands::of(*document).doCameraInstantImport(erase);
        });
    AlbumPanes::registerPane(QStringLiteral("AlbumMenu"), buildAlbumMenu);
}

AlbumToolCommands &AlbumToolCommands::of(OVSDocument &document)
{
    // The constructor makes the object a direct child of the document, which is how the next call
    // finds it here. The document therefore owns it and deletes it.
    if (auto *made = document.findChild<AlbumToolCommands *>(QString(), Qt::FindDirectChildrenOnly))
        return *made;
    return *new AlbumToolCommands(document);
}

AlbumToolCommands::AlbumToolCommands(OVSDocument &document) : QObject(&document), document(document)
{
}

CameraWindow *AlbumToolCommands::cameraWindow()
{
    // The window is a QPointer, so one that was deleted reads as null and is made again. Without
    // an album window none is made and the result is null, which callers must test. The other
    // three getters work the same way.
    if (!_cameraWindow && document.docWindow())
        _cameraWindow = new CameraWindow(&document, document.docWindow());
    return _cameraWindow;
}

void AlbumToolCommands::actionDoCameraImport()
{
    if (document.isBusyNow())
        return;
    CameraWindow *window = cameraWindow();
    if (!window)
        return;
    // Resets the controls and starts listing the cameras on a worker, so the sheet appears while
    // the list is still being read.
    window->initWindow();
    window->beginSheet(document.docWindow(), [this](int code) { didCameraImport(code); });
}

// Needs no press of Continue: instantImport() notes the wish, and the download starts once the
// listing has found a camera. The end of the sheet is handled as for the menu command.
void AlbumToolCommands::doCameraInstantImport(bool erase)
{
    CameraWindow *window = cameraWindow();
    if (!window)
        return;
    window->instantImport(erase);
    window->beginSheet(document.docWindow(), [this](int code) { didCameraImport(code); });
}

// Gathers what went wrong into one warning, a block each for the camera error, the failed files
// and the refused names, with a blank line between blocks. A download the user cancelled also ends
// its sheet with OK, so the files fetched up to then are still imported.
void AlbumToolCommands::didCameraImport(int returnCode)
{
    if (returnCode != 0 || !_cameraWindow)
        return;
    const CameraWindow::DownloadReport &report = _cameraWindow->lastReport();
    QStringList lines;
    if (!report.cameraError.isEmpty())
        lines.append(report.cameraError);
    if (!report.failed.isEmpty())
        lines.append(text("MessageCameraFilesFailed") + QLatin1Char('\n') +
                     report.failed.join(QLatin1Char('\n')));
    if (!report.unsafeNames.isEmpty())
        lines.append(text("MessageCameraNamesUnsafe") + QLatin1Char('\n') +
                     report.unsafeNames.join(QLatin1Char('\n')));
    if (lines.isEmpty()) {
        importStagingAfterReport();
        return;
    }
    // Told before the import starts, which would otherwise find the album busy with this alert.
    Alerts::Spec spec;
    spec.style = Alerts::Style::Warning;
    spec.title = text("ImportFromCamera");
    spec.message = lines.join(QStringLiteral("\n\n"));
    spec.buttons = {text("OK")};
    QPointer<AlbumToolCommands> self(this);
    Alerts::beginSheet(spec, document.docWindow(), [self](int) {
        if (self)
            self->importStagingAfterReport();
    });
}

// Hands over the staging folder as a whole, so files left there by an earlier run come along. When
// the folder could not be made there is nothing to import and the call does nothing.
void AlbumToolCommands::importStagingAfterReport()
{
    const QString staging =
        AlbumPackage::pathIn(document.fileName(), AlbumPackage::kPreflightFiles);
    if (QFileInfo(staging).isDir())
        document.importPipeline().importFiles({staging}, 2);
}

TimeDifferenceWindow *AlbumToolCommands::timeDifferenceWindow()
{
    if (!_timeDifferenceWindow && document.docWindow())
        _timeDifferenceWindow = new TimeDifferenceWindow(&document, document.docWindow());
    return _timeDifferenceWindow;
}

TimeCorrector *AlbumToolCommands::timeCorrector()
{
    if (!_timeCorrector && document.docWindow())
        _timeCorrector = new TimeCorrector(&document, document.docWindow());
    return _timeCorrector;
}

void AlbumToolCommands::actionDoTimeDifferenceRetrieve()
{
    // The busy test comes before the getter, so a busy album does not even get the window made.
    if (!document.isBusyNow())
        runTimeShiftWindow(timeDifferenceWindow());
}

void AlbumToolCommands::actionDoTimeCorrector()
{
    if (!document.isBusyNow())
        runTimeShiftWindow(timeCorrector());
}

// Shared by both time commands, which differ only in the sheet they pass. The order matters: the
// selection is tested before the calendar is switched, so a refused command leaves the view as it
// was.
void AlbumToolCommands::runTimeShiftWindow(Sheet *window)
{
    if (!window)
        return;
    if (document.selectedItems().isEmpty()) {
        QApplication::beep();
        InfoMessageWithTitle(LocalizedString(QStringLiteral("NoPhotosSelected")),
                             LocalizedString(QStringLiteral("MessageSelectPhotosToShiftTimes")),
                             document.docWindow());
        return;
    }
    // The week view shows the hours that the shift moves the items across.
    if (AlbumPanes *panes = AlbumPanes::of(document)) {
        panes->switchCalendarView(1);
        panes->refreshCalendar();
    }
    // The document may close while the sheet is up, so the handler asks for the panes anew instead
    // of keeping the pointer used above.
    QPointer<OVSDocument> album(&document);
    // Application-modal without a nested event loop: the end handler carries on.
    window->beginSheet(nullptr, [album](int code) {
        if (code != 0 || !album)
            return;
        // Reached only for code 0, so leaving the sheet with another code does not mark the album
        // as changed.
        album->updateChangeCount(OVSDocument::ChangeDone);
        if (AlbumPanes *panes = AlbumPanes::of(*album)) {
            panes->refreshCalendarHighlight();
            panes->refreshExtra();
        }
    });
}

IPhotoWindow *AlbumToolCommands::iPhotoWindow()
{
    if (!_iPhotoWindow && document.docWindow())
        _iPhotoWindow = new IPhotoWindow(&document, document.docWindow());
    return _iPhotoWindow;
}

void AlbumToolCommands::actionDoIPhotoImport()
{
    if (document.isBusyNow() || !document.docWindow())
        return;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Starts at the folder used last, or at "iPhoto Library" in the pictures folder when none is
    // stored yet.
    const QString start = UserDefaults::standard().stringForKey(
        kLibraryFolderKey, pictures + QStringLiteral("/iPhoto Library"));
    QPointer<AlbumToolCommands> self(this);
    folderChooser()(document.docWindow(), start, [self](const QString &folder) {
        if (self && !folder.isEmpty())
            self->readIPhotoLibrary(folder);
    });
}

void AlbumToolCommands::readIPhotoLibrary(const QString &folder)
{
    IPhotoWindow *window = iPhotoWindow();
    // Tested a second time, because the album may have become busy while the folder chooser was
    // open.
    if (!window || document.isBusyNow())
        return;
    // Stored before the library is read, so the next chooser starts here even if this reading
    // fails.
    UserDefaults::standard().setString(kLibraryFolderKey, folder);
    // The sheet is begun before the reading, because the status handler below closes it with
    // endSheet() when the library can't be read.
    window->beginSheet(document.docWindow(), [this](int code) { didIPhotoImport(code); });
    QPointer<IPhotoWindow> shown(window);
    window->initWindow(folder, [shown](IPhotoLibrary::Status status) {
        // A library that was read leaves the sheet open for the user; the other results close it
        // and then say why.
        if (!shown || status == IPhotoLibrary::Status::Read)
            return;
        shown->endSheet(Sheet::Cancel);
        if (status == IPhotoLibrary::Status::NotFound)
            criticalPanel("ImportIPhotoLibrary", "MessageNotFoundIPhoto");
        else
            criticalPanel("ImportIPhotoLibrary", "MessageOpenIPhotoManually");
    });
}

// Takes over the library's keywords before any photo is imported, then names the items left out,
// if there are any, and leaves the rest to importIPhotoPhotos().
void AlbumToolCommands::didIPhotoImport(int returnCode)
{
    if (returnCode != 0 || !_iPhotoWindow)
        return;
    const QStringList keywords = _iPhotoWindow->iPhotoAlbumInfo();
    if (!keywords.isEmpty())
        ItemLoader::loadKeywords(document.keywords(), keywords);
    const QStringList leftOut = _iPhotoWindow->leftOut();
    if (leftOut.isEmpty()) {
        importIPhotoPhotos();
        return;
    }
    Alerts::Spec spec;
    spec.style = Alerts::Style::Warning;
    spec.title = text("ImportIPhotoLibrary");
    spec.message =
        text("MessageIPhotoLeftOut") + QLatin1Char('\n') + leftOut.join(QLatin1Char('\n'));
    spec.buttons = {text("OK")};
    QPointer<AlbumToolCommands> self(this);
    Alerts::beginSheet(spec, document.docWindow(), [self](int) {
        if (self)
            self->importIPhotoPhotos();
    });
}

// Asks the window for the paths and their info only now, which may be after an alert, so the
// window is tested again.
void AlbumToolCommands::importIPhotoPhotos()
{
    if (!_iPhotoWindow)
        return;
    const QStringList paths = _iPhotoWindow->iPhotoPath();
    if (!paths.isEmpty())
        document.importPipeline().importFiles(paths, _iPhotoWindow->iPhotoInfo(), 1);
    // Done even with no photos to import, since didIPhotoImport() may have added keywords.
    if (AlbumPanes *panes = AlbumPanes::of(document))
        panes->refreshKeywords();
}

// Imports nothing itself: it switches the main tab and shows a message.
void AlbumToolCommands::actionDoFolderImport()
{
    if (document.isBusyNow())
        return;
    document.switchMainTab(2);
    Alerts::Spec spec;
    spec.style = Alerts::Style::Informational;
    spec.title = text("ImportFolder");
    spec.message = text("MessageImportFolder");
    spec.buttons = {text("OK")};
    Alerts::beginSheet(spec, document.docWindow());
}
