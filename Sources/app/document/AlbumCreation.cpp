/*
 * Creates new albums and converts existing folders into albums, then opens the resulting package
 * through the document controller. Questions and messages go through panelRunner and alertRunner,
 * which start out as the file dialog and alert functions here. Both answer later by callback, so
 * callbacks that need the object hold a QPointer and test it first. The caller's done may be
 * empty; it receives the document or nullptr for a new album, and a bool for a conversion. A flag
 * keeps the conversion notice from being shown again before the folder panel.
 */
#include "app/document/AlbumCreation.h"

#include "app/document/OVSDocumentController.h"
#include "platform/Resources.h"
#include "platform/SysLog.h"
#include "platform/ui/Alerts.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QStandardPaths>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// Returns as soon as the dialog is open; the answer reaches done later, for Cancel as well as for
// OK. The dialog has no parent and deletes itself once closed.
void runFileDialog(const AlbumCreation::PanelRequest &request,
                   std::function<void(const AlbumCreation::PanelAnswer &)> done)
{
    auto *dialog = new QFileDialog(nullptr, request.title, request.directory);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The accessory check box needs Qt's own dialog.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    QCheckBox *erase = nullptr;
    if (request.kind == AlbumCreation::PanelRequest::Kind::SaveAlbum) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setLabelText(QFileDialog::FileName, request.nameLabel);
        // A name typed without an extension gets this one: "Holiday" comes back as
        // "Holiday.album".
        dialog->setDefaultSuffix(QStringLiteral("album"));
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    }
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    // The extra rows need a grid to go into. Without one, the message and the check box are left
    // out, erase stays null and the answer says not to erase. Each row goes in at rowCount(),
    // below the existing ones, across the full width.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
        if (!request.message.isEmpty())
            grid->addWidget(new QLabel(request.message, dialog), grid->rowCount(), 0, 1,
                            grid->columnCount());
        if (request.cameraAccessory) {
            erase = new QCheckBox(text("EraseCameraContents"), dialog);
            erase->setObjectName(QStringLiteral("checkEraseCameraContents"));
            grid->addWidget(erase, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    // The finished signal covers both acceptance and rejection. It arrives before the delayed
    // deletion, so the selected files and the check box can still be read.
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, erase, done = std::move(done)](int result) {
                         AlbumCreation::PanelAnswer answer;
                         answer.ok =
                             result == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
                         if (answer.ok)
                             answer.path = dialog->selectedFiles().first();
                         // The box is read even after Cancel, so this value means something only
                         // when ok is true.
                         answer.eraseCameraContents = erase && erase->isChecked();
                         done(answer);
                     });
    dialog->open();
}

void runAlert(const QString &title, const QString &message, bool critical,
              std::function<void()> done)
{
    Alerts::Spec spec;
    spec.style = critical ? Alerts::Style::Critical : Alerts::Style::Informational;
    spec.title = title;
    spec.message = message;
    spec.buttons = {text("OK")};
    // There is only one button, so its index is ignored.
    Alerts::beginSheet(spec, nullptr, [done = std::move(done)](int) {
        if (done)
            done();
    });
}

} // namespace

// The controller is the Qt parent and deletes this object. The conversion places are taken once,
// here, and used for every later folder check.
AlbumCreation::AlbumCreation(OVSDocumentController *controller)
    : QObject(controller), controller(controller), panelRunner(runFileDialog),
      alertRunner(runAlert), conversionPlaces(ConversionPlaces::current())
{
}

// Until the count function is set, camera import answers that there is no camera. Without the
// import function, an album made for the camera is still created and opened, but nothing is
// imported.
void AlbumCreation::setCameraHooks(std::function<int()> connectedDeviceCount,
                                   std::function<void(OVSDocument *, bool)> instantImport)
{
    cameraDeviceCount = std::move(connectedDeviceCount);
    cameraInstantImport = std::move(instantImport);
}

// The title is a key that gets localized here, while the message must already be finished text.
void AlbumCreation::alert(const QString &titleKey, const QString &message, bool critical,
                          std::function<void()> done)
{
    alertRunner(LocalizedString(titleKey), message, critical, std::move(done));
}

void AlbumCreation::newDocument(DocumentDone done)
{
    createNewDocumentFile(false, std::move(done));
}

void AlbumCreation::createNewDocumentFile(bool forCamera, DocumentDone done)
{
    PanelRequest request;
    request.kind = PanelRequest::Kind::SaveAlbum;
    request.nameLabel = text("NewAlbumName");
    request.directory = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (forCamera) {
        request.title = text("ImportFromCamera");
        request.prompt = text("CreateAlbumAndImport");
        request.message = text("CreateNewAlbumToImportCamera");
        request.cameraAccessory = true;
    } else {
        request.title = text("CreateNewTitle");
        request.prompt = text("CreateNewButton");
    }
    QPointer<AlbumCreation> self(this);
    panelRunner(request, [self, forCamera, done](const PanelAnswer &answer) {
        // If this object is gone by the time the panel answers, that counts as Cancel and done
        // still gets nullptr.
        if (!self || !answer.ok) {
            if (done)
                done(nullptr);
            return;
        }
        self->createAt(answer, forCamera, done);
    });
}

void AlbumCreation::createAt(const PanelAnswer &answer, bool forCamera, const DocumentDone &done)
{
    // This path, not the one from the panel, is both created and opened, so the two steps cannot
    // disagree about the name.
    const QString package = AlbumPackagePathForName(answer.path);
    if (!CreateAlbumPackageFolder(package)) {
        // Failure is reported only after the alert has been dismissed. The callback needs just
        // done, so it does not depend on this object still existing.
        alert(QStringLiteral("CreateNewTitle"), text("MessageFailToCreateAlbum"), true, [done] {
            if (done)
                done(nullptr);
        });
        return;
    }
    OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
    // The import starts before done is called, and only if opening gave a document; otherwise done
    // receives nullptr.
    if (document && forCamera && cameraInstantImport)
        cameraInstantImport(document, answer.eraseCameraContents);
    if (done)
        done(document);
}

void AlbumCreation::actionCameraImportToAlbum()
{
    // The function is tested first because calling an empty std::function throws. A count of 0 and
    // a missing function give the same alert.
    if (!cameraDeviceCount || cameraDeviceCount() < 1) {
        alert(QStringLiteral("NoCamera"), text("MessageNoCamera"), false);
        return;
    }
    createNewDocumentFile(true);
}

void AlbumCreation::convertFolderToAlbum(std::function<void(bool)> done)
{
    if (!bConversionNoticeShown) {
        // Set before the alert is shown, so a second call while it is still open goes straight to
        // the folder panel.
        bConversionNoticeShown = true;
        QPointer<AlbumCreation> self(this);
        alert(QStringLiteral("ConvertFolderToAlbumTitle"), text("MessageConvertFolderToAlbum"),
              false, [self, done] {
                  if (self)
                      self->chooseFolderToConvert(done);
              });
        return;
    }
    chooseFolderToConvert(done);
}

void AlbumCreation::convertFolderAt(const QString &folder, std::function<void(bool)> done)
{
    // Chosen to be opened, not converted: the folder is renamed only once the user agrees.
    Alerts::Spec spec;
    spec.style = Alerts::Style::Warning;
    spec.title = text("ConvertFolderToAlbumTitle");
    spec.message = text("MessageConvertFolderToAlbum") + QStringLiteral("\n") + folder;
    spec.buttons = {text("ConvertButton"), text("Cancel")};
    QPointer<AlbumCreation> self(this);
    Alerts::beginSheet(spec, nullptr, [self, folder, done](int returnCode) {
        // The code is the button's position in the list above: 0 is Convert, and anything else
        // leaves the folder as it is.
        if (!self || returnCode != 0) {
            if (done)
                done(false);
            return;
        }
        // This alert carries the same message as the notice in convertFolderToAlbum, so the user
        // need not see it again there.
        self->bConversionNoticeShown = true;
        self->convertChosen(folder, done);
    });
}

void AlbumCreation::chooseFolderToConvert(const std::function<void(bool)> &done)
{
    PanelRequest request;
    request.kind = PanelRequest::Kind::ChooseFolder;
    request.title = text("ConvertFolderToAlbumTitle");
    request.prompt = text("ConvertButton");
    request.directory = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QPointer<AlbumCreation> self(this);
    panelRunner(request, [self, done](const PanelAnswer &answer) {
        if (!self || !answer.ok) {
            if (done)
                done(false);
            return;
        }
        self->convertChosen(answer.path, done);
    });
}

// Checks the folder, renames it to an album package and opens that. Refusals with a message report
// false after the alert is closed; the others report it at once.
void AlbumCreation::convertChosen(const QString &chosen, const std::function<void(bool)> &done)
{
    const auto finish = [done](bool converted) {
        if (done)
            done(converted);
    };
    const auto refuse = [this, finish](const QString &message, bool critical) {
        alert(QStringLiteral("ConvertFolderToAlbumTitle"), message, critical,
              [finish] { finish(false); });
    };
    QString folder;
    // The check also fills in folder, and that path is the one renamed. The system folder message
    // names the path the user chose.
    switch (CheckFolderForConversion(chosen, conversionPlaces, &folder)) {
    case FolderCheck::SystemFolder:
        // The localized text marks the place for the path with "%@", which QString::arg does not
        // recognise, so it is replaced by hand.
        refuse(text("MessageCanNotSelectSystemFolder").replace(QLatin1String("%@"), chosen), true);
        return;
    // A folder that is missing or cannot be listed ends the conversion without an alert.
    case FolderCheck::Missing:
    case FolderCheck::Unlistable:
        finish(false);
        return;
    case FolderCheck::NotFolder:
        refuse(text("MessageNeedSelectFolder"), false);
        return;
    case FolderCheck::NonPhotoContained:
        refuse(text("MessageNon-photoContained"), true);
        return;
    case FolderCheck::Allowed:
        break;
    }
    QString package;
    QString reason;
    if (!RenameFolderToAlbumPackage(folder, &package, &reason)) {
        // Both values go into a single arg call, which fills the markers in one pass. With two
        // chained calls, a folder called "a%2b" would have the reason inserted into its name.
        SysLog(QStringLiteral("cannot rename '%1' to an album: %2").arg(folder, reason));
        refuse(text("MessageFailToConvertFolder") + QStringLiteral("\n") + folder +
                   QStringLiteral("\n") + reason,
               true);
        return;
    }
    controller->openDocumentWithContentsOfFile(package, true);
    // True stands for the completed rename; whether opening gave a document is not part of the
    // answer.
    finish(true);
}
