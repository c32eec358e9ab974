/*
 * Opens one album package and builds its window. readFromFile only stores the path;
 * makeWindowControllers then prepares the package, loads its list, creates, fills and shows the
 * window, and a timer runs doAfterOpeningDocument. Failures on the way are kept in members and
 * logged, and that last step turns them into a single alert or, when there are none, picks up a
 * waiting import. lockPackage has to come before makeWindowControllers to have its effect, because
 * _heldElsewhere decides whether the package may be prepared and cleaned up.
 */
#include "app/document/OVSDocument.h"

#include "app/AlbumServices.h"
#include "app/document/AlbumModel.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/AlbumWindowState.h"
#include "app/document/ApplicationCommands.h"
#include "app/document/ImportPipeline.h"
#include "app/document/ItemNoteFields.h"
#include "app/document/JobRunner.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "app/widgets/OVSSearchField.h"
#include "platform/InputLimits.h"
#include "platform/Resources.h"
#include "platform/SysLog.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFile.h"
#include "platform/ui/WindowPlacement.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"
#include "store/PackagePaths.h"
#include "store/ui/AlertSheets.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <cerrno>
#include <cstring>

OVSDocument::OVSDocument(OVSDocumentController *controller)
    : _controller(controller), _model(std::make_unique<AlbumModel>()),
      _jobs(std::make_unique<JobRunner>())
{
    // Made once _model exists, since its constructor connects to the model's signal.
    _noteFields = new ItemNoteFields(*this);
    // The lambda captures nothing, so each further document just sets the same function again.
    AlbumServices::setWindowOfDocument(
        [](OVSDocument *document) -> QWidget * { return document->docWindow(); });
    _maps = AlbumServices::makeMaps(this);
    _publishing = AlbumServices::makePublishing(this);
    _exporter = AlbumServices::makeExport(this);
}

OVSDocument::~OVSDocument()
{
    // A job still running here would outlive its album: stop it and drop its end handler.
    _jobs->stopWorker();
    // Deleted in the body, while _model, _jobs and the services still exist; members are destroyed
    // only afterwards. If the window has already gone, the pointer is null and nothing happens.
    delete _docWindow.data();
}

OVSDocumentController *OVSDocument::controller() const
{
    return _controller;
}

AlbumWindow *OVSDocument::docWindow() const
{
    return _docWindow;
}

QString OVSDocument::displayName() const
{
    return AlbumPackage::albumName(_fileName);
}

void OVSDocument::setFileName(const QString &path)
{
    if (path == _fileName)
        return;
    // Going from no path to the first one is the opening, not a move, so no signal is sent. The
    // member is set before the signal, so a receiver that calls fileName() gets the new path.
    const bool moved = !_fileName.isEmpty();
    _fileName = path;
    if (moved)
        emit albumMoved(path);
}

bool OVSDocument::readFromFile(const QString &path, const QString &)
{
    // The package is read when the window is built.
    setFileName(path);
    return true;
}

void OVSDocument::makeWindowControllers()
{
    // The list has to be loaded before the window is filled from it. A failed load does not stop
    // the sequence: the window is still built, and the alert is later shown over it.
    windowControllerWillLoadNib();
    _docWindow = new AlbumWindow(this);
    windowControllerDidLoadNib();
}

PackageLock::Outcome OVSDocument::lockPackage(QString *failure)
{
    // The absolute path makes the claim independent of the working directory.
    PackageLock::Claim claim = PackageLock::claim(QFileInfo(_fileName).absoluteFilePath());
    if (claim.outcome == PackageLock::Outcome::Failed && failure)
        *failure = claim.failure;
    if (claim.outcome == PackageLock::Outcome::Held) {
        _heldElsewhere = true;
        _holder = claim.holder;
        SysLog(QStringLiteral("album package '%1' is open in another program (%2); opened "
                              "read-only.")
                   .arg(_fileName, PackageLock::describe(_holder)));
    }
    // The lock is held as long as this document keeps it; a claim that brings none leaves an
    // earlier one in place.
    if (claim.lock)
        packageLock = std::move(claim.lock);
    return claim.outcome;
}

bool OVSDocument::refusedAsReadOnly()
{
    if (!isReadOnly())
        return false;
    QApplication::beep();
    // When both reasons apply, the text names the other program rather than the damage.
    ErrorMessageWithTitle(LocalizedString(QStringLiteral("AlbumReadOnly")),
                          LocalizedString(_heldElsewhere
                                              ? QStringLiteral("MessageAlbumHeldNotChanged")
                                              : QStringLiteral("MessageDamagedAlbumNotChanged")),
                          _docWindow);
    return true;
}

void OVSDocument::windowControllerWillLoadNib()
{
    if (_controller)
        _controller->hideStartWindow();
    const QString package = _fileName;
    // A package whose folders or lists lead elsewhere is never read, prepared or written.
    if (const QString leadingOut = PackagePaths::firstEntryLeadingOut(package);
        !leadingOut.isEmpty()) {
        _openingLogLine = QStringLiteral("failed to open album package '%1': %2 leads out of it.")
                              .arg(package, leadingOut);
        SysLog(_openingLogLine);
        bDocumentHasError = true;
        return;
    }
    // Tested once, before anything is created, so that both steps below act on the same answer
    // even if the first one changes the package.
    const bool hasStudioData =
        QFileInfo(AlbumPackage::pathIn(package, AlbumPackage::kStudioData)).exists();
    // A package without its data is a plain folder being made an album, perhaps again after
    // an interruption that left part of it staged; never while another program has it.
    if (!hasStudioData && !_heldElsewhere)
        preprocessAlbumFiles();
    if (!hasStudioData && !_heldElsewhere)
        createBlankStudioPackage();
    const bool loaded = loadDataList();
    _openingLogLine =
        loaded
            ? QStringLiteral("succeed to open album package '%1'.").arg(package)
            : QStringLiteral("failed to open album package '%1': %2.").arg(package, _listFailure);
    SysLog(_openingLogLine);
    if (!loaded) {
        bDocumentHasError = true;
        return;
    }
    // What another program's jobs are making is no leftover.
    if (_heldElsewhere)
        return;
    // Nothing of this album runs now: what a killed edit, export or sync left goes.
    AlbumPackage::removeLeftovers(package);
    // Only the scan happens here; recoverStrays is called from doAfterOpeningDocument, when the
    // window is up.
    importPipeline().scanForStrays();
}

void OVSDocument::preprocessAlbumFiles()
{
    AlbumPackage::preprocessAlbumFiles(_fileName);
}

void OVSDocument::createBlankStudioPackage()
{
    // Cleared first, so that an error left by earlier work on this thread is not reported as the
    // reason for this failure.
    WholeFile::clearThreadError();
    if (AlbumPackage::createBlankStudioPackage(_fileName))
        return;
    const int error = WholeFile::threadError();
    _blankListNoRoom = WholeFile::isNoSpace(error);
    // With an error of 0 there is no system text, so a fixed one is used: doAfterOpeningDocument
    // recognises this failure by _blankListFailure not being empty.
    _blankListFailure = error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                   : QStringLiteral("cannot be written");
    SysLog(QStringLiteral("cannot create the album data of '%1': %2.")
               .arg(_fileName, _blankListFailure));
}

bool OVSDocument::loadDataList()
{
    if (_fileName.isEmpty())
        return false;
    return _model->list().openFromFile(AlbumPackage::pathIn(_fileName, AlbumPackage::kStudioPlist),
                                       &_listFailure);
}

void OVSDocument::windowControllerDidLoadNib()
{
    AlbumWindow *window = _docWindow;
    if (!window)
        return;
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setInteger(QStringLiteral("OpenedAlbumsNumber"),
                        defaults.integerForKey(QStringLiteral("OpenedAlbumsNumber")) + 1);

    window->fieldSearch()->setToolTip(LocalizedString(QStringLiteral("SearchToolTip")));
    window->textItemDescription()->setToolTip(LocalizedString(QStringLiteral("NoteToolTip")));
    // From here on a modal window over this one makes the album busy; until then JobRunner has no
    // window and isBlocked answers false.
    _jobs->watchWindow(window);
    _maps->mapShowRecommendedBound();
    _maps->gpsLoadPlistFiles();
    setUIbyDataList();
    // Item IDs start at 1, so this is the item at list index 0; an empty list has no such item.
    if (_model->list().getItemCount() > 0)
        setCurrentItem(1);
    AlbumPanes::attach(*this);
    // After the album's own menus, so that the application's menus close the bar.
    if (_controller)
        _controller->commands().addApplicationMenus(*window);

    window->tabViewMain()->setCurrentIndex(AlbumWindow::MainTabBrowser);
    window->tabViewExtra()->setCurrentIndex(AlbumWindow::ExtraTabCalendar);
    window->setDrawerContentWidth(AlbumWindow::kDrawerDefaultWidth);

    // Size from the album, placed at the top left of the main screen, or a step down and right
    // of the album window opened last, so that a new one never hides the one before.
    AlbumWindowState::read(_model->list()).applyTo(*window);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The loop does not stop at the first match, so it ends with the last entry of documents()
        // that has a visible window. With A visible, B visible and C hidden, the new window is
        // placed from B.
        const AlbumWindow *last = nullptr;
        if (_controller)
            for (const OVSDocument *other : _controller->documents())
                if (other != this && other->docWindow() && other->docWindow()->isVisible())
                    last = other->docWindow();
        window->move(
            last ? WindowPlacement::cascadedFrom(last->pos(), window->frameGeometry().size(), area)
                 : area.topLeft());
    }

    // Qt shows its modified mark in place of "[*]" while setWindowModified is on, which
    // updateChangeCount controls.
    window->setWindowTitle(displayName() + QStringLiteral("[*]"));
    window->show();
    // Filling the window is not an edit, so any change marked by the steps above is cleared.
    updateChangeCount(ChangeCleared);
    // Left to the event loop, so that opening returns before an alert or import starts. With this
    // as the context object, the call is dropped if the document is deleted first.
    QTimer::singleShot(1, this, &OVSDocument::doAfterOpeningDocument);
}

void OVSDocument::setUIbyDataList()
{
    const DataListHandle &list = _model->list();
    if (AlbumWindow *window = _docWindow)
        window->showAlbumHead(list);
    const QStringList global = _controller ? _controller->globalKeywords() : QStringList();
    // The album's own keywords are placed first, so when the slots run out it is the global ones
    // that are left out.
    _keywords.fill(list.getHead(QStringLiteral("Keywords")), global);
}

void OVSDocument::doAfterOpeningDocument()
{
    // The album can be closed between the timer's start and this call.
    if (_closed)
        return;
    const QString preflight = AlbumPackage::pathIn(_fileName, AlbumPackage::kPreflightFiles);
    // The order of the branches is their priority. A blank list that could not be written usually
    // makes the load fail too, so it is tested before bDocumentHasError, or the user would be told
    // of damage. The import branches are reached only when the album is not read-only.
    if (_heldElsewhere) {
        // Read as the other program last saved it, perhaps half made: nothing here is damage.
        ErrorMessageWithTitle(LocalizedString(QStringLiteral("AlbumOpenedReadOnly")),
                              (_holder.known()
                                   ? LocalizedString(QStringLiteral("MessageAlbumHeldBy"))
                                         .arg(PackageLock::describe(_holder))
                                   : LocalizedString(QStringLiteral("MessageAlbumHeldElsewhere"))) +
                                  QStringLiteral("\n") + _fileName,
                              _docWindow);
    } else if (!_blankListFailure.isEmpty()) {
        // The photos may already wait in the staging folder, which the next opening empties.
        const bool staged = QFileInfo(preflight).isDir() && !QFileInfo(preflight).isSymLink() &&
                            !QDir(preflight).isEmpty();
        // Room comes back by itself; a read-only disk or a folder closed to the user does not.
        const char *key =
            _blankListNoRoom
                ? (staged ? "MessageBlankAlbumNotWrittenStaged" : "MessageBlankAlbumNotWritten")
                : (staged ? "MessageBlankAlbumNotWritableStaged" : "MessageBlankAlbumNotWritable");
        ErrorMessageWithTitle(LocalizedString(QStringLiteral("SaveFailed")),
                              LocalizedString(QLatin1String(key)).arg(_blankListFailure) +
                                  QStringLiteral("\n") + _fileName,
                              _docWindow);
    } else if (bDocumentHasError) {
        // Looked up again, because the opening step kept the entry's name only inside its log
        // line.
        const QString leadingOut = PackagePaths::firstEntryLeadingOut(_fileName);
        // A list past the cap is refused unread: nothing says it is damaged.
        const bool tooLarge =
            QFileInfo(AlbumPackage::pathIn(_fileName, AlbumPackage::kStudioPlist)).size() >
            InputLimits::kAlbumList;
        const QString message =
            !leadingOut.isEmpty()
                ? LocalizedString(QStringLiteral("MessageAlbumLeadsOut")).arg(leadingOut)
            : tooLarge ? LocalizedString(QStringLiteral("MessageAlbumListTooLarge"))
                             .arg(InputLimits::largerThan(InputLimits::kAlbumList))
                       : LocalizedString(QStringLiteral("MessageDamagedAlbum"));
        // The reader's own reason is added only to the general damage message; the other two
        // messages already name their cause.
        const QString why = _listFailure.isEmpty() || !leadingOut.isEmpty() || tooLarge
                                ? QString()
                                : QStringLiteral(" (%1)").arg(_listFailure);
        ErrorMessageWithTitle(LocalizedString(QStringLiteral("DamagedAlbum")),
                              message + QStringLiteral("\n") + _fileName + why, _docWindow);
    } else if (importPipeline().recoverStrays()) {
        // The staging folder follows what an interrupted import left.
    } else if (QFileInfo(preflight).isDir() || QFileInfo(preflight).isSymLink()) {
        if (_docWindow)
            _docWindow->setDrawerOpen(false);
        // A symbolic link at the staging path also leads here, even a dangling one, for which
        // isDir() is false.
        importStagingFolder();
    }
    if (_docWindow) {
        _docWindow->raise();
        _docWindow->activateWindow();
    }
}

void OVSDocument::updateChangeCount(ChangeType change)
{
    // The window's mark is set at every call, as the window may be newer than the state, but
    // editedChanged is sent only on a real change: two ChangeDone calls in a row emit it once.
    const bool edited = change == ChangeDone;
    if (_docWindow)
        _docWindow->setWindowModified(edited);
    if (edited == _edited)
        return;
    _edited = edited;
    emit editedChanged(edited);
}

void OVSDocument::setAlbumExportArguments(const AlbumExportArguments &arguments)
{
    // Like the two setters below, this only replaces the copy in memory and does not mark the
    // album edited.
    _albumExportArguments = arguments;
}

void OVSDocument::setEXIFToolsArguments(const EXIFToolsArguments &arguments)
{
    _exifToolsArguments = arguments;
}

void OVSDocument::setReverseGeocodingArguments(const ReverseGeocodingArguments &arguments)
{
    _reverseGeocodingArguments = arguments;
}
