/*
 * Writes an album back into its package and copies it to a new one. saveDocument() shows the user
 * any failure and relies on saveDocumentToFile(), which stays silent and leaves a reason in
 * _saveFailure. That one gathers the window's fields into the list, writes the GPS lists, then the
 * list itself, and clears the changed state only when both were written. saveDocumentAs() saves
 * first, then copies the package in a job, whose follow-up switches the open document to the copy.
 */
#include "app/document/AlbumModel.h"
#include "app/document/AlbumWindow.h"
#include "app/document/AlbumWindowState.h"
#include "app/document/ItemNoteFields.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "app/package/EditJournal.h"
#include "app/widgets/ProgressSheet.h"
#include "platform/Resources.h"
#include "platform/WholeFile.h"
#include "platform/ui/Sheet.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "store/PackagePaths.h"
#include "store/ui/AlertSheets.h"

#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <cstring>

namespace {

// Why the last write on this thread failed, as the user reads it.
QString writeFailure()
{
    // Must be read before another write on this thread replaces the error; 0 means no system error
    // was recorded.
    const int error = WholeFile::threadError();
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                      : QStringLiteral("the file could not be written");
}

} // namespace

void OVSDocument::setDataListItembyUI(int index)
{
    // The fields know the item they were loaded for; the index is that of the current item.
    Q_UNUSED(index)
    if (!_docWindow || isReadOnly())
        return;
    _noteFields->writeBack();
}

void OVSDocument::setDataListbyUI()
{
    DataListHandle &list = _model->list();
    // The keywords are held by the document itself, so they reach the list even without a window.
    list.setHeadToValue(QStringLiteral("Keywords"), _keywords.joined());
    AlbumWindow *window = _docWindow;
    if (!window)
        return;
    window->storeAlbumHead(list);
    AlbumWindowState::of(*window).write(list);
}

bool OVSDocument::saveDataList()
{
    if (_fileName.isEmpty() || isReadOnly())
        return false;
    const QString path = AlbumPackage::pathIn(_fileName, AlbumPackage::kStudioPlist);
    // A link is removed first, so the save cannot write through it to a file elsewhere; if that
    // fails, nothing is written.
    return PackagePaths::removeLinkBeforeWriting(path) && _model->list().saveToFile(path);
}

bool OVSDocument::saveDocumentToFile()
{
    if (_fileName.isEmpty() || isReadOnly())
        return false;
    setDataListItembyUI(currentItemIndex());
    setDataListbyUI();
    _maps->webMapSaveSettings();
    // The GPS lists go first: they put their time-zone keys into the Head the list then holds.
    WholeFile::clearThreadError();
    const bool gpsSaved = _maps->gpsSavePlistFiles();
    // Read at once, as writing the list next could replace the error.
    const QString gpsFailure = gpsSaved ? QString() : writeFailure();
    // The list is written even if the GPS lists failed, so one bad file does not hold back the
    // other edits.
    if (!saveDataList()) {
        _saveFailure = saveFailedMessage() + u'\n' +
                       AlbumPackage::pathIn(_fileName, AlbumPackage::kStudioPlist) +
                       QStringLiteral(": ") + writeFailure();
        return false;
    }
    // Returning here leaves the journal in place and the changed mark as it was, although the list
    // has been written.
    if (!gpsSaved) {
        _saveFailure = LocalizedString(QStringLiteral("MessageGPSFileNotSaved"))
                           .replace(QLatin1String("%@"), gpsFailure);
        return false;
    }
    // The list now holds every edit the journal noted, unless a job is still making them.
    if (!threadWorker())
        EditJournal::remove(AlbumFolders::forPackage(_fileName));
    updateChangeCount(ChangeCleared);
    return true;
}

QString OVSDocument::saveFailedMessage() const
{
    // Without edits the list on the disk already holds all there is.
    return LocalizedString(_edited ? QStringLiteral("MessageSaveFailed")
                                   : QStringLiteral("MessageSaveFailedUnedited"));
}

bool OVSDocument::saveDocument()
{
    if (_heldElsewhere) {
        ErrorMessageWithTitle(LocalizedString(QStringLiteral("AlbumReadOnly")),
                              LocalizedString(QStringLiteral("MessageAlbumHeldNotSaved")),
                              _docWindow);
        return false;
    }
    if (bDocumentHasError) {
        ErrorMessageWithTitle(LocalizedString(QStringLiteral("DamagedAlbum")),
                              LocalizedString(QStringLiteral("MessageDamagedAlbumNotSaved")),
                              _docWindow);
        return false;
    }
    // Emptied so that a reason from an earlier save cannot appear for this one.
    _saveFailure.clear();
    if (saveDocumentToFile())
        return true;
    // saveDocumentToFile() sets no reason when it turns back at once, for an unnamed or read-only
    // album.
    if (_saveFailure.isEmpty())
        _saveFailure = saveFailedMessage() + u'\n' +
                       AlbumPackage::pathIn(_fileName, AlbumPackage::kStudioPlist);
    ErrorMessageWithTitle(LocalizedString(QStringLiteral("SaveFailed")), _saveFailure, _docWindow);
    return false;
}

bool OVSDocument::saveDocumentAs(const QString &chosen)
{
    // Neither case can be copied; saveDocument() is called for the alert it shows.
    if (isReadOnly() || _fileName.isEmpty()) {
        saveDocument();
        return false;
    }
    QString target = QFileInfo(chosen).absoluteFilePath();
    if (!target.endsWith(QLatin1String(AlbumPackage::kPackageExtension)))
        target += QLatin1String(AlbumPackage::kPackageExtension);
    // The job copies what is on the disk, so unsaved edits must be written first. If that fails,
    // nothing is copied.
    if (refusedWhileWindowJobRuns() || refusedAsBusy(true) || !saveDocument())
        return false;
    // The tests run in order and the first match gives the message. exists() follows links and is
    // false for a broken one, hence the separate link test.
    QString refusal;
    if (_controller && _controller->documentForFileName(target))
        refusal = LocalizedString(QStringLiteral("MessageAlbumAlreadyOpen"));
    else if (AlbumPackage::isInside(target, _fileName))
        refusal = QStringLiteral("an album cannot be copied into itself");
    else if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        refusal = QStringLiteral("the target exists: ") + target;
    if (!refusal.isEmpty()) {
        ErrorMessageWithTitle(LocalizedString(QStringLiteral("SaveAsFailed")), refusal, _docWindow);
        return false;
    }
    // A large album takes a while to copy: it is copied by a job, behind the progress sheet,
    // while the album refuses every other command.
    const QString source = _fileName;
    // Marked before the job can create anything at the target. The mark has to be taken back on
    // both ways out: by the follow-up after a run, or just below when no job started.
    AlbumPackage::noteCopyUnderWay(target, true);
    // The job holds its own copies of both paths and does not touch the document. startJob()
    // switches the Cancel button on, which is why it is switched off only after this call.
    const bool started = startJob(
        QStringLiteral("Processing"),
        [source, target](const QVariant &, Worker &, JobProgress &) {
            QString error;
            const bool copied = AlbumPackage::copyPackage(source, target, &error);
            return QVariant(
                QVariantMap{{QStringLiteral("copied"), copied}, {QStringLiteral("error"), error}});
        },
        {},
        [this, target](const QVariant &result) {
            AlbumPackage::noteCopyUnderWay(target, false);
            const QVariantMap outcome = result.toMap();
            if (!outcome.value(QStringLiteral("copied")).toBool()) {
                ErrorMessageWithTitle(LocalizedString(QStringLiteral("SaveAsFailed")),
                                      outcome.value(QStringLiteral("error")).toString(),
                                      _docWindow);
                return;
            }
            // From here on saves go to the copy, since they build their paths from _fileName; the
            // source stays as it was last saved.
            setFileName(target);
            lockPackage();
            if (_docWindow)
                _docWindow->setWindowTitle(displayName() + QStringLiteral("[*]"));
            if (_controller)
                _controller->noteNewRecentDocument(target);
        });
    if (!started)
        AlbumPackage::noteCopyUnderWay(target, false);
    // The copy cannot stop half way: a package is either copied whole or not at all.
    if (ProgressSheet *sheet = started ? progressSheet() : nullptr)
        sheet->buttonCancel()->setEnabled(false);
    return started;
}

bool OVSDocument::refusedWhileWindowJobRuns()
{
    // A camera download fills the staging folder of the package it began in.
    if (!_windowJob || !_windowJob->isRunning())
        return false;
    QApplication::beep();
    tellBusy();
    return true;
}

void OVSDocument::runSaveAsPanel()
{
    // saveDocumentAs() asks the same again, because a job may have started while the panel was
    // open.
    if (refusedWhileWindowJobRuns() || refusedAsBusy())
        return;
    auto *dialog = new QFileDialog(_docWindow, LocalizedString(QStringLiteral("SaveAs")),
                                   QFileInfo(_fileName).absolutePath());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // A display name of Trip is offered as Trip copy plus the package extension, so the suggestion
    // differs from the original beside it.
    dialog->selectFile(displayName() + QStringLiteral(" copy") +
                       QLatin1String(AlbumPackage::kPackageExtension));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    Sheet::connectAnswer(dialog, &QFileDialog::fileSelected, this,
                         [this](const QString &path) { saveDocumentAs(path); });
    dialog->open();
}
