/*
 * Shows the camera import sheet: it lists the connected cameras, lets the user pick one and some
 * skip rules, and downloads its files into the album's staging folder. One Worker does both the
 * listing and the download, so they can't overlap; _bIsImporting tells which is running. Each job
 * works on data of its own held by a shared pointer, and its end handler brings the result back
 * into the members. A download goes from importImages() through threadImportImages() to
 * finishImportImages(), which ends the sheet. The import into the album is left to the sheet's end
 * handler.
 */
#include "app/import/CameraWindow.h"

#include "app/document/OVSDocument.h"
#include "app/package/AlbumPackage.h"
#include "app/package/ImportNames.h"
#include "platform/Resources.h"
#include "platform/Worker.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"
#include "store/ui/BackgroundView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

QCheckBox *makeCheck(QWidget *parent, const char *objectName, const char *key)
{
    auto *box = new QCheckBox(text(key), parent);
    box->setObjectName(QLatin1String(objectName));
    return box;
}

} // namespace

// What one download works on, copied on the main thread before the job starts.
struct CameraWindow::DownloadJob
{
    CameraDevice device;
    QList<CameraEntry> entries;
    CameraImportOptions options;
    AlbumFolders album;
    // Filled in by the job and copied to the window's own report once the job has ended.
    DownloadReport report;
};

// Builds the controls and makes the connections first; awakeFromNib() comes last because it needs
// the date picker to exist.
CameraWindow::CameraWindow(OVSDocument *document, QWidget *window)
    : Sheet(window), document(document), _threadWorker(std::make_unique<Worker>())
{
    setObjectName(QStringLiteral("CameraWindow"));
    setWindowTitle(text("ImportFromCamera"));
    auto *layout = new QVBoxLayout(this);
    labelAlbumName = new QLabel(this);
    labelAlbumName->setObjectName(QStringLiteral("labelAlbumName"));
    layout->addWidget(labelAlbumName);

    auto *grid = new QGridLayout;
    popupCameras = new QComboBox(this);
    popupCameras->setObjectName(QStringLiteral("popupCameras"));
    labelPhotoCount = new QLabel(QStringLiteral("0"), this);
    labelPhotoCount->setObjectName(QStringLiteral("labelPhotoCount"));
    grid->addWidget(new QLabel(text("Camera"), this), 0, 0);
    grid->addWidget(popupCameras, 0, 1);
    grid->addWidget(new QLabel(text("Files"), this), 1, 0);
    grid->addWidget(labelPhotoCount, 1, 1);
    layout->addLayout(grid);

    checkEraseCameraContents = makeCheck(this, "checkEraseCameraContents", "EraseCameraContents");
    checkNeverDownloadExistingFiles =
        makeCheck(this, "checkNeverDownloadExistingFiles", "NeverDownloadExistingFiles");
    checkNeverDownloadOlderFiles =
        makeCheck(this, "checkNeverDownloadOlderFiles", "NeverDownloadOlderFiles");
    datePicker = new QDateEdit(this);
    datePicker->setObjectName(QStringLiteral("datePicker"));
    datePicker->setCalendarPopup(true);
    checkNeverDownloadRawFiles =
        makeCheck(this, "checkNeverDownloadRawFiles", "NeverDownloadRawFiles");
    checkNeverDownloadVideoFiles =
        makeCheck(this, "checkNeverDownloadVideoFiles", "NeverDownloadVideoFiles");
    layout->addWidget(checkEraseCameraContents);
    layout->addWidget(checkNeverDownloadExistingFiles);
    auto *older = new QHBoxLayout;
    older->addWidget(checkNeverDownloadOlderFiles);
    older->addWidget(datePicker);
    layout->addLayout(older);
    layout->addWidget(checkNeverDownloadRawFiles);
    layout->addWidget(checkNeverDownloadVideoFiles);

    processDownloading = new QProgressBar(this);
    processDownloading->setObjectName(QStringLiteral("processDownloading"));
    layout->addWidget(processDownloading);

    auto *buttons = new QHBoxLayout;
    buttonCancel = new QPushButton(text("Cancel"), this);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    buttonContinue = new QPushButton(text("Continue"), this);
    buttonContinue->setObjectName(QStringLiteral("buttonContinue"));
    buttonContinue->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(buttonCancel);
    buttons->addWidget(buttonContinue);
    layout->addLayout(buttons);

    // activated is sent only for a choice by the user, so filling the list in code doesn't reach
    // onChangeCamera(); finishLoadDevices() calls it itself.
    connect(popupCameras, &QComboBox::activated, this, &CameraWindow::onChangeCamera);
    // dateChanged is also sent when code sets the date, which is why awakeFromNib() blocks it.
    connect(datePicker, &QDateEdit::dateChanged, this, [this] { onChangeDate(); });
    connect(buttonContinue, &QPushButton::clicked, this, &CameraWindow::doContinue);
    connect(buttonCancel, &QPushButton::clicked, this, &CameraWindow::doCancel);
    _threadWorker->setProgressHandler([this](const QVariant &progress) {
        // The pair is what threadImportImages() reports: entries handled, then entries remaining.
        const QVariantList counts = progress.toList();
        showProgress(counts.value(0).toInt(), counts.value(1).toInt());
    });
    awakeFromNib();
}

CameraWindow::~CameraWindow()
{
    // The job uses this window's members: it is stopped and awaited while they still exist.
    _threadWorker.reset();
}

void CameraWindow::awakeFromNib()
{
    _arrayDeviceName.clear();
    _arrayPhotoCount.clear();
    _arrayDeviceIndex.clear();
    _arrayImages.clear();
    _bIsImporting = false;
    SetSheetBackground(this);
    // Without the blocker, setting today's date would run onChangeDate() and tick the older-files
    // box.
    const QSignalBlocker blocker(datePicker);
    datePicker->setDate(QDate::currentDate());
}

// The worker runs for both kinds of job, so a listing is a running worker without the import flag.
bool CameraWindow::isListing() const
{
    return _threadWorker->isRunning() && !_bIsImporting;
}

// Puts the options back to their defaults and lists the cameras anew. The date isn't reset, so a
// day chosen earlier stays in the picker. Continue stays disabled until a camera has been found.
void CameraWindow::initWindow()
{
    popupCameras->clear();
    labelPhotoCount->setText(QStringLiteral("0"));
    buttonContinue->setEnabled(false);
    if (document && document->dataListHandle())
        labelAlbumName->setText(document->dataListHandle()->getHead(QStringLiteral("Title")));
    checkEraseCameraContents->setChecked(false);
    checkNeverDownloadExistingFiles->setChecked(true);
    checkNeverDownloadOlderFiles->setChecked(false);
    checkNeverDownloadRawFiles->setChecked(false);
    checkNeverDownloadVideoFiles->setChecked(false);
    processDownloading->setRange(0, 1);
    processDownloading->setValue(0);
    // Cleared on every call, so instantImport() can set it only after calling this.
    importWhenListed = false;
    // The worker is still busy with an earlier job. If that is a listing, finishLoadDevices() sees
    // the flag, drops the old result and calls this again.
    if (_threadWorker->isRunning()) {
        listAgain = true;
        return;
    }
    popupCameras->setEnabled(false);
    // Listing many files takes seconds: the cameras are opened on the worker only.
    auto list = std::make_shared<DeviceList>();
    // The job writes to the shared list and the end handler reads it afterwards, so the job
    // touches no member of the window.
    _threadWorker->startJob(
        this,
        [list](const QVariant &, Worker &) {
            *list = loadDeviceList();
            return QVariant();
        },
        QVariant(), [this, list](const QVariant &) { finishLoadDevices(*list); });
}

// Opens the cameras one after the other, each connection closing with its loop pass.
CameraWindow::DeviceList CameraWindow::loadDeviceList()
{
    DeviceList list;
    list.devices = CameraDevices::connectedCameras();
    for (const CameraDevice &device : list.devices) {
        CameraConnection camera;
        QList<CameraEntry> entries;
        bool ok = camera.open(device);
        if (ok)
            entries = camera.listEntries(&ok);
        if (!ok)
            list.errors.append(camera.errorMessage());
        // Appended even when the camera failed, so that entries and devices keep the same indexes.
        // Such a camera stays in the popup, with whatever was read before the failure.
        list.entries.append(entries);
    }
    return list;
}

// Puts the result into the popup, with the first camera chosen. With no camera the popup holds
// just a "NoCamera" text, and Continue stays disabled.
void CameraWindow::finishLoadDevices(const DeviceList &list)
{
    if (listAgain) {
        listAgain = false;
        initWindow();
        return;
    }
    loadDeviceName(list);
    popupCameras->clear();
    popupCameras->setEnabled(true);
    if (!_arrayDeviceName.isEmpty()) {
        popupCameras->addItems(_arrayDeviceName);
        popupCameras->setCurrentIndex(0);
        onChangeCamera(0);
        buttonContinue->setEnabled(true);
    } else {
        popupCameras->addItem(text("NoCamera"));
        labelPhotoCount->setText(QStringLiteral("0"));
        buttonContinue->setEnabled(false);
    }
    emit deviceListLoaded();
    // Starts the download that instantImport() asked for. It comes after the popup is filled,
    // because importImages() takes the camera from the popup's current index.
    if (importWhenListed && !_arrayDeviceName.isEmpty())
        importImages();
    importWhenListed = false;
}

// Rebuilds the arrays side by side, one element per camera, so a popup index fits them all.
// value(i) gives an empty list where no entries came with a device.
void CameraWindow::loadDeviceName(const DeviceList &list)
{
    _arrayDeviceName.clear();
    _arrayPhotoCount.clear();
    _arrayDeviceIndex.clear();
    _arrayImages.clear();
    devices = list.devices;
    _lDeviceCount = int(list.devices.size());
    for (int i = 0; i < list.devices.size(); ++i) {
        _arrayDeviceIndex.append(i);
        _arrayDeviceName.append(list.devices[i].name);
        _arrayPhotoCount.append(int(list.entries.value(i).size()));
        _arrayImages.append(list.entries.value(i));
    }
}

// The order matters: initWindow() unticks the erase box and clears importWhenListed, so both are
// set after it.
void CameraWindow::instantImport(bool erase)
{
    initWindow();
    checkEraseCameraContents->setChecked(erase);
    importWhenListed = true;
}

void CameraWindow::onChangeCamera(int index)
{
    // The "NoCamera" line has index 0 while the array is empty, so the range test leaves the count
    // alone.
    if (index >= 0 && index < _arrayPhotoCount.size())
        labelPhotoCount->setText(QString::number(_arrayPhotoCount[index]));
}

// Picking a day implies the wish to use it, so the matching rule is switched on.
void CameraWindow::onChangeDate()
{
    checkNeverDownloadOlderFiles->setChecked(true);
}

void CameraWindow::doContinue()
{
    importImages();
}

// During a download this only asks the worker to stop. The sheet stays until the job has ended and
// finishImportImages() closes it; otherwise it closes right away.
void CameraWindow::doCancel()
{
    if (_bIsImporting) {
        _threadWorker->cancel();
        return;
    }
    // Drops a repeat listing that initWindow() may have asked for, as the sheet is going away.
    if (isListing())
        listAgain = false;
    endSheet(Sheet::Cancel);
}

void CameraWindow::reject()
{
    // Escape or the close box during a download cancels it; the sheet ends with the job.
    doCancel();
}

// Handed to the document as the way to stop a running download. The flag makes
// finishImportImages() end the sheet with Cancel instead of OK, which is how the end handler tells
// a closing album from a cancel by the user.
void CameraWindow::stopForClose()
{
    closingAlbum = true;
    if (_bIsImporting)
        _threadWorker->cancel();
}

// Cancel is left out on purpose: it must keep working to stop a download. The casts give the list
// elements one common type.
void CameraWindow::setControlsEnabled(bool enabled)
{
    for (QWidget *control :
         {static_cast<QWidget *>(popupCameras), static_cast<QWidget *>(checkEraseCameraContents),
          static_cast<QWidget *>(checkNeverDownloadExistingFiles),
          static_cast<QWidget *>(checkNeverDownloadOlderFiles),
          static_cast<QWidget *>(checkNeverDownloadRawFiles),
          static_cast<QWidget *>(checkNeverDownloadVideoFiles), static_cast<QWidget *>(datePicker),
          static_cast<QWidget *>(buttonContinue)})
        control->setEnabled(enabled);
}

void CameraWindow::showProgress(int handled, int remaining)
{
    processDownloading->setValue(handled);
    labelPhotoCount->setText(QString::number(remaining));
}

// Copies the camera, its entries and the settings into a job, so the worker never reads a widget.
// Does nothing without a document, without a camera chosen, or while the worker is busy.
void CameraWindow::importImages()
{
    const int chosen = popupCameras->currentIndex();
    if (_bIsImporting || !document || chosen < 0 || chosen >= _arrayImages.size() ||
        _threadWorker->isRunning())
        return;
    auto job = std::make_shared<DownloadJob>();
    // Goes from the popup index through _arrayDeviceIndex to the device; the entries use the popup
    // index directly.
    job->device = devices.value(_arrayDeviceIndex.value(chosen));
    job->entries = _arrayImages[chosen];
    job->album = AlbumFolders::forPackage(document->fileName());
    CameraImportOptions &options = job->options;
    options.eraseCameraContents = checkEraseCameraContents->isChecked();
    options.neverDownloadExistingFiles = checkNeverDownloadExistingFiles->isChecked();
    options.neverDownloadOlderFiles = checkNeverDownloadOlderFiles->isChecked();
    options.neverDownloadRawFiles = checkNeverDownloadRawFiles->isChecked();
    options.neverDownloadVideoFiles = checkNeverDownloadVideoFiles->isChecked();
    options.olderThreshold = CameraOlderThreshold(datePicker->date());

    // Set before the job starts, so Cancel stops the download from its first moment instead of
    // closing the sheet.
    _bIsImporting = true;
    closingAlbum = false;
    report = {};
    document->hideDrawer();
    setControlsEnabled(false);
    processDownloading->setRange(0, int(job->entries.size()));
    processDownloading->setValue(0);
    // Tells the document which worker is running and how to stop it. finishImportImages() undoes
    // this, the hidden drawer and the disabled controls.
    document->setWindowJob(_threadWorker.get(), [this] { stopForClose(); });
    _threadWorker->startJob(
        this,
        [this, job](const QVariant &, Worker &worker) {
            threadImportImages(*job, worker);
            return QVariant();
        },
        QVariant(),
        [this, job](const QVariant &) {
            // Copied before the sheet ends, because the sheet's end handler reads the report.
            report = job->report;
            finishImportImages();
        });
}

// Runs on the worker's thread. A missing staging folder or a camera that doesn't open ends the job
// with cameraError, while trouble with a single file is noted in the report and the loop goes on
// to the next entry.
void CameraWindow::threadImportImages(DownloadJob &job, Worker &worker)
{
    DownloadReport &result = job.report;
    const AlbumFolders &album = job.album;
    // What an earlier run left in the staging folder stays and is imported with these files.
    if (!QDir().mkpath(album.preflight)) {
        result.cameraError = text("MessageCameraNoStaging");
        return;
    }
    // The connection can ask for cancellation by itself, so it need not wait for the check at the
    // top of the loop.
    CameraConnection camera([&worker] { return worker.isCancelled(); });
    if (!camera.open(job.device)) {
        result.cameraError = camera.errorMessage();
        return;
    }
    // Lives for the whole loop, so names given out earlier in this run are known when the next one
    // is chosen. Cameras may hold the same file name in several folders.
    NameReservations reserved;
    const int total = int(job.entries.size());
    for (int handled = 0; handled < total; ++handled) {
        if (worker.isCancelled())
            break;
        const CameraEntry &entry = job.entries[handled];
        // The name comes from the camera. One with a path separator could point outside the
        // staging folder, so the file isn't fetched, only listed.
        if (!IsSinglePathComponent(entry.name)) {
            result.unsafeNames.append(entry.name);
        } else {
            // The date is passed as a function, so the EXIF block is transferred only if the date
            // rule asks for it. The captures by reference hold because CameraSkipReason() calls it
            // before returning.
            const CameraSkip skip = CameraSkipReason(
                entry.name, [&] { return ExifCaptureDate(camera.exifData(entry)); }, job.options,
                album);
            if (skip == CameraSkip::None) {
                const QString staged =
                    DestinationFileName(album.preflight, entry.name, false, &reserved);
                if (!camera.download(entry, album.preflight, staged,
                                     job.options.eraseCameraContents)) {
                    result.failed.append(camera.errorMessage());
                } else {
                    ++result.downloaded;
                    // Erasing is tried only after a download that succeeded, so a failed file
                    // stays on the camera. If erasing fails, the file still counts as downloaded
                    // and the report names it.
                    if (job.options.eraseCameraContents && !camera.erase(entry))
                        result.failed.append(entry.name + QStringLiteral(": ") +
                                             text("MessageCameraNotDeleted"));
                }
            }
        }
        // Sent for skipped, refused and failed entries too, so the bar reaches its end. With 10
        // entries the first pass reports 1 and 9, the last 10 and 0.
        worker.reportProgress(QVariantList{handled + 1, total - handled - 1});
        // If set, called on the worker's thread after each entry, with the number handled so far.
        if (afterEntry)
            afterEntry(handled + 1);
    }
    if (worker.isCancelled()) {
        result.cancelled = true;
        // The beep belongs to the GUI, so it is posted to the main thread.
        Worker::postToMainThread([] { QApplication::beep(); });
    }
}

// Gives the controls, the drawer and the document's job slot back before the sheet ends, because
// the end handler may go straight on to importing the staging folder.
void CameraWindow::finishImportImages()
{
    report.stoppedForClose = closingAlbum;
    processDownloading->setRange(0, 1);
    setControlsEnabled(true);
    if (document) {
        document->setWindowJob(nullptr, {});
        document->restoreDrawer();
    }
    // closingAlbum must still hold its value here, so it is cleared only afterwards. Apart from a
    // closing album the code is OK, even after a cancel or a camera error, and the report tells
    // the details.
    endSheet(closingAlbum ? Sheet::Cancel : Sheet::OK);
    _bIsImporting = false;
    closingAlbum = false;
    // Sent last, when the import flags are already cleared.
    emit downloadFinished();
}

// Needs no window, so the hook that AlbumToolCommands::install() sets can ask before any sheet
// exists.
int CameraWindow::getConnectedDeviceCount()
{
    return CameraDevices::connectedDeviceCount();
}
