// The panel's imports: the receiver window and its download job, and the file imports. Each
// run has a folder of its own for its work files, removed when the run ends.
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "geo/gps/GPSPanelModel.h"
#include "geo/loggers/GPS2GPX.h"
#include "geo/panel/GPSPanel.h"
#include "geo/panel/GPSSettingsRules.h"
#include "geo/panel/SerialPortPopup.h"
#include "platform/Resources.h"
#include "platform/SerialPort.h"
#include "platform/Worker.h"
#include "platform/ui/Sheet.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// Only the first "%d" is replaced, so a text with two numbers is filled by nesting calls: the
// inner call fills the first place and the outer one the second. With 3 and 2, "%d and %d" becomes
// "3 and %d", then "3 and 2". A format without "%d" comes back unchanged.
QString withNumber(QString format, qsizetype number)
{
    const qsizetype at = format.indexOf(QLatin1String("%d"));
    if (at >= 0)
        format.replace(at, 2, QString::number(number));
    return format;
}

// What one import run works on and hands from its job to its end on the main thread.
struct ImportRun
{
    QTemporaryDir folder; // the run's own work files; removed with the run
    // Decides which lists the end of the run reads into: waypoints, tracks or both. A download
    // sets it to the one type chosen in the receiver window.
    int logType = GPSImport::kBoth;
    struct File
    {
        // The file the user picked; empty for a download, which has no source file.
        QString source;
        QString gpx; // empty when the conversion failed
        QString error;
    };
    // One entry for each picked file, in the order given. A download has exactly one entry, and
    // both its job and its end take it with first().
    QList<File> files;
    // Downloads.
    bool download = false;
    // Set by the job and read at the end. It tells only that the transfer worked; the GPX file
    // must still be read before success is reported.
    bool downloaded = false;
    QString failureText;
};

// Reads a GPX file into the lists: 0 when read whole, -1 (error says why) when not, 1 for a log
// type that reads nothing.
int importGPXFile(GPSPanelModel &model, const QString &path, int logType, QString *error)
{
    // The parsers add to the panel's lists, so this is called from the end of a run and not from
    // its job. kBoth matches neither branch and gives 1, so a caller that wants both types calls
    // once for each.
    if (logType == GPSImport::kWaypoints)
        return model.waypointProcessor().parseXMLFile(path, error);
    if (logType == GPSImport::kTracks) {
        // The split settings are fetched at each track read and must be set before parsing, so a
        // change in the settings applies to the next import.
        const auto [kilometers, minutes] = GPSSettingsRules::splitSettings();
        model.trackProcessor().setSplitTrackParameters(kilometers, minutes);
        return model.trackProcessor().parseXMLFile(path, error);
    }
    return 1;
}

} // namespace

// Creates the receiver window's controls but leaves the pop-ups empty and no log type checked.
// flushImportGPSRWindow has to run before the window is shown.
void GPSPanel::buildImportGPSRWindow()
{
    _windowImportGPSR = new QDialog(this);
    _windowImportGPSR->setObjectName(QStringLiteral("windowImportGPSR"));
    _windowImportGPSR->setWindowTitle(text("ImportGPS"));
    auto *grid = new QGridLayout(_windowImportGPSR);
    grid->addWidget(new QLabel(text("GPSReceiverType"), _windowImportGPSR), 0, 0);
    _popupGPSReceiverType = new QComboBox(_windowImportGPSR);
    _popupGPSReceiverType->setObjectName(QStringLiteral("popupGPSReceiverType"));
    connect(_popupGPSReceiverType, &QComboBox::activated, this, [this] { actionSelectGPSRType(); });
    grid->addWidget(_popupGPSReceiverType, 0, 1);
    _buttonDeviceSettings = new QPushButton(text("DeviceSettings"), _windowImportGPSR);
    _buttonDeviceSettings->setObjectName(QStringLiteral("buttonDeviceSettings"));
    connect(_buttonDeviceSettings, &QPushButton::clicked, this, [this] { actionGPSSetup(); });
    grid->addWidget(_buttonDeviceSettings, 0, 2);
    grid->addWidget(new QLabel(text("GPSSerialPort"), _windowImportGPSR), 1, 0);
    _popupGPSSerialPort = new QComboBox(_windowImportGPSR);
    _popupGPSSerialPort->setObjectName(QStringLiteral("popupGPSSerialPort"));
    grid->addWidget(_popupGPSSerialPort, 1, 1, 1, 2);
    _matrixDownloadLogType = new QButtonGroup(_windowImportGPSR);
    auto *waypoints = new QRadioButton(text("DownloadWaypoints"), _windowImportGPSR);
    auto *tracks = new QRadioButton(text("DownloadTracks"), _windowImportGPSR);
    // The button ids are the log type constants themselves, so checkedId() can be used directly as
    // the log type of the run.
    _matrixDownloadLogType->addButton(waypoints, GPSImport::kWaypoints);
    _matrixDownloadLogType->addButton(tracks, GPSImport::kTracks);
    grid->addWidget(waypoints, 2, 1);
    grid->addWidget(tracks, 3, 1);
    _indicatorDownloading = new QProgressBar(_windowImportGPSR);
    _indicatorDownloading->setObjectName(QStringLiteral("indicatorDownloading"));
    _indicatorDownloading->setTextVisible(false);
    grid->addWidget(_indicatorDownloading, 4, 0, 1, 3);
    _buttonImportGPSRCancel = new QPushButton(text("Cancel"), _windowImportGPSR);
    _buttonImportGPSRCancel->setObjectName(QStringLiteral("buttonImportGPSRCancel"));
    connect(_buttonImportGPSRCancel, &QPushButton::clicked, this,
            [this] { actionImportGPSRCancel(); });
    _buttonImportGPSROK = new QPushButton(text("Download"), _windowImportGPSR);
    _buttonImportGPSROK->setObjectName(QStringLiteral("buttonImportGPSROK"));
    _buttonImportGPSROK->setDefault(true);
    connect(_buttonImportGPSROK, &QPushButton::clicked, this, [this] { actionImportGPSROK(); });
    grid->addWidget(_buttonImportGPSRCancel, 5, 1);
    grid->addWidget(_buttonImportGPSROK, 5, 2);
    // The close box acts as Cancel, except while a download runs.
    _windowImportGPSR->setWindowFlag(Qt::WindowCloseButtonHint, false);
}

// Fills the pop-up on the first opening only. Later calls return early, which keeps the receiver
// chosen last time; each entry carries its tag as item data.
void GPSPanel::listGPSReceiverType()
{
    if (_popupGPSReceiverType->count() > 1)
        return;
    _popupGPSReceiverType->clear();
    for (const GPSImport::ReceiverType &type : GPSImport::receiverTypes())
        _popupGPSReceiverType->addItem(QLatin1String(type.title), type.tag);
}

void GPSPanel::listSerialPorts(const QStringList &devicePaths,
                               const QList<QPair<QString, QString>> &byIdNames)
{
    const GPSImport::PortList list =
        SerialPortPopup::fill(_popupGPSSerialPort, devicePaths, byIdNames);
    // The port list can ask for the receiver with tag 2 to be preselected. It is looked up by tag,
    // not by position, so the receiver pop-up must be filled first. Setting the index in code does
    // not emit activated, so the device settings button is not updated here.
    if (list.choosesWintec) {
        const int wintec = _popupGPSReceiverType->findData(2);
        if (wintec >= 0)
            _popupGPSReceiverType->setCurrentIndex(wintec);
    }
}

void GPSPanel::listSerialPorts()
{
    listSerialPorts(SerialPort::availablePorts(), GPSImport::serialByIdNames());
}

// Resets the window for a new download. The order matters: receivers are listed before ports,
// because listing the ports may change the chosen receiver, and the settings button is updated
// last, from the final choice.
void GPSPanel::flushImportGPSRWindow()
{
    _buttonImportGPSROK->setEnabled(true);
    _buttonImportGPSRCancel->setEnabled(true);
    _matrixDownloadLogType->button(GPSImport::kTracks)->setChecked(true);
    // A range of 0 to 1 at value 0 shows an idle bar; a range of 0 to 0 would show the moving busy
    // bar.
    _indicatorDownloading->setRange(0, 1);
    _indicatorDownloading->setValue(0);
    listGPSReceiverType();
    listSerialPorts();
    actionSelectGPSRType();
}

void GPSPanel::actionSelectGPSRType()
{
    _buttonDeviceSettings->setEnabled(GPSImport::isLoggerManagerType(getDownloadGPSrType()));
}

QString GPSPanel::getDownloadPortName() const
{
    // The text shown in the pop-up, which goes into the gpsbabel arguments. The logger download
    // and the port check use the device file instead.
    return _popupGPSSerialPort->currentText();
}

QString GPSPanel::getDownloadDeviceFileName() const
{
    return SerialPortPopup::deviceFile(_popupGPSSerialPort);
}

int GPSPanel::getDownloadLogType() const
{
    return _matrixDownloadLogType->checkedId();
}

int GPSPanel::getDownloadGPSrType() const
{
    // With no receiver chosen the item data is invalid and toInt() gives 0.
    return _popupGPSReceiverType->currentData().toInt();
}

bool GPSPanel::isImporting() const
{
    // Downloads and file imports share the one worker, so this is true for either kind.
    return worker->isRunning();
}

bool GPSPanel::refusedWhileImporting()
{
    if (!isImporting())
        return false;
    QApplication::beep();
    return true;
}

void GPSPanel::actionImportFromGPSReciever()
{
    // The tests run left to right: the busy document gets to refuse first, and the beep sounds
    // only when the document was free but the worker is still running.
    if (!_document || _document->refusedAsBusy() || refusedWhileImporting())
        return;
    flushImportGPSRWindow();
    // Modality has to be set before show(); Qt does not apply a change to a window that is already
    // visible.
    _windowImportGPSR->setWindowModality(Qt::WindowModal);
    _windowImportGPSR->show();
    _windowImportGPSR->raise();
}

void GPSPanel::actionImportGPSRCancel()
{
    // A disabled Cancel button stands for a running download. This guard also covers calls that do
    // not come from a click, so the window stays up until the download's end hides it.
    if (!_buttonImportGPSRCancel->isEnabled())
        return;
    _windowImportGPSR->hide();
}

void GPSPanel::actionImportGPSROK()
{
    if (!_buttonImportGPSROK->isEnabled())
        return;
    startDownload();
}

void GPSPanel::actionGPSSetup()
{
    // The device settings are refused with a beep while a download runs, by the same Cancel button
    // state. Otherwise the receiver window is closed before the document's controller takes over.
    if (!_buttonImportGPSRCancel->isEnabled()) {
        QApplication::beep();
        return;
    }
    actionImportGPSRCancel();
    if (OVSDocumentController *controller = _document ? _document->controller() : nullptr)
        controller->actionGPSSetup();
}

void GPSPanel::startDownload()
{
    // Pressed in the receiver window, which stays up while the download runs.
    if (!_document || _document->refusedAsBusy(true, _windowImportGPSR, _windowImportGPSR) ||
        refusedWhileImporting())
        return;
    // Shared by the job and its end, so the temporary folder and its GPX file last until both have
    // let go of the run.
    auto run = std::make_shared<ImportRun>();
    run->download = true;
    run->logType = getDownloadLogType();
    // The controls are read here on the main thread and the job gets copies, since it must not
    // touch widgets from the worker.
    const int tag = getDownloadGPSrType();
    const QString port = getDownloadPortName();
    const QString device = getDownloadDeviceFileName();
    const QString gpx = run->folder.filePath(
        run->logType == GPSImport::kWaypoints ? "~waypoints_download.gpx" : "~tracks_download.gpx");
    run->files.append({QString(), gpx, QString()});

    // From here the document stays busy until the end of the job clears it. The two buttons stay
    // disabled after that and are enabled again by flushImportGPSRWindow at the next opening.
    _document->setIsBusy(true);
    _buttonImportGPSROK->setEnabled(false);
    _buttonImportGPSRCancel->setEnabled(false);
    // The length is unknown at first, so the bar shows plain activity until the first usable
    // progress report.
    _indicatorDownloading->setRange(0, 0);
    // Windows are the main thread's: the logs window is put away here, not in the job.
    _bShowWindow = isVisible();
    if (_bShowWindow)
        hide();

    worker->setProgressHandler([this](const QVariant &progress) {
        // A report is a pair: the total first, then the amount done.
        const QVariantList counts = progress.toList();
        if (counts.size() != 2)
            return;
        const int total = counts[0].toInt(), done = counts[1].toInt();
        // A zero total or nothing done yet leaves the busy bar as it is. Otherwise the bar counts
        // in thousandths: 50 done of 200 gives 250. Using 1000.0 makes the sum a floating point
        // one, so the fraction is not lost and the product cannot overflow an int.
        if (total != 0 && done > 0) {
            _indicatorDownloading->setRange(0, 1000);
            _indicatorDownloading->setValue(int(1000.0 * done / total));
        }
    });
    // Runs on the worker and takes one of two routes by receiver tag: logger types are downloaded
    // by GPS2GPX, the others by gpsbabel. Both write to the same GPX path and leave their outcome
    // in the run, so the returned value is empty.
    auto job = [run, tag, port, device](const QVariant &, Worker &running) -> QVariant {
        const QString gpx = run->files.first().gpx;
        if (GPSImport::isLoggerManagerType(tag)) {
            GPS2GPX manager;
            // Passes the logger's counts on to the progress handler set above, in the same order
            // of total and done.
            manager.registerObserverSelectorNotificationName(
                [&running](const QString &, int total, int done) {
                    running.reportProgress(QVariantList{total, done});
                },
                QStringLiteral("DownloadingGPXNotification"));
            run->downloaded = manager.downloadWithPortToFile(tag, device, gpx);
            if (!run->downloaded)
                run->failureText = LocalizedString(GPS2GPX::failureMessageKey(manager.failure()));
            return {};
        }
        // A port that fails this check ends the job before gpsbabel is started, and the text
        // returned becomes the reason in the alert.
        const QString refusal = GPSImport::checkPortBeforeDownload(device);
        if (!refusal.isEmpty()) {
            run->failureText = refusal;
            return {};
        }
        // gpsbabel is given a function to ask whether the job was cancelled, so a cancel can reach
        // a download already under way.
        const GPSImport::RunResult result =
            GPSImport::runGpsbabel(GPSImport::downloadArguments(run->logType, tag, port, gpx),
                                   [&running] { return running.isCancelled(); });
        run->downloaded = result.ok;
        if (!result.ok) {
            run->failureText = result.errorLine;
            // The udev hint is added to gpsbabel's own error only when the device is known, a rule
            // exists for it and ModemManager is running.
            const QString rule =
                device.isEmpty() ? QString() : GPSImport::modemManagerUdevRule(device);
            if (!rule.isEmpty() && GPSImport::modemManagerRuns())
                run->failureText += QStringLiteral("\n\n") +
                                    LocalizedString(QStringLiteral("MessageModemManagerUdevRule"))
                                        .replace(QLatin1String("%@"), rule);
        }
        return {};
    };
    QPointer<GPSPanel> self = this;
    worker->startJob(this, job, {}, [self, run](const QVariant &) {
        // The panel may be gone by the time the job ends, so this is tested before any member is
        // used.
        if (!self)
            return;
        // The sizes before reading are kept so that the message can give what this run added, not
        // the whole length of the lists.
        const qsizetype waypointsBefore = self->_model.waypointProcessor().list().size();
        const qsizetype tracksBefore = self->_model.trackProcessor().list().size();
        QList<Alerts::Spec> alerts;
        const QString failureKey = run->logType == GPSImport::kWaypoints
                                       ? QStringLiteral("MessageFailToImportWaypointFromGPSr")
                                       : QStringLiteral("MessageFailToImportTrackFromGPSr");
        const QString gpx = run->files.first().gpx;
        QString readError;
        // A failed download may leave no file, which counts as a failed read. A file that exists
        // is read whatever the download reported, but success needs both to have worked.
        const bool exists = QFileInfo::exists(gpx);
        self->_indicatorDownloading->setRange(0, 0);
        const int read = exists ? importGPXFile(self->_model, gpx, run->logType, &readError) : -1;
        self->_indicatorDownloading->setRange(0, 1);
        const qsizetype waypoints =
            self->_model.waypointProcessor().list().size() - waypointsBefore;
        const qsizetype tracks = self->_model.trackProcessor().list().size() - tracksBefore;
        if (run->downloaded && read == 0) {
            alerts.append(alertSpec(
                text("ImportGPS"),
                withNumber(withNumber(text("MessageSucceedToImportGPS"), waypoints), tracks),
                false));
        } else {
            QString message = LocalizedString(failureKey);
            // The download's reason comes before the parser's, as the earlier cause. With neither,
            // the general message stands alone.
            const QString reason = !run->failureText.isEmpty() ? run->failureText : readError;
            if (!reason.isEmpty())
                message += QStringLiteral("\n\n") + reason;
            alerts.append(alertSpec(text("ImportGPS"), message, true));
        }
        self->refreshLists();
        self->changedLists();
        // Only a logs window that was visible when the download began is brought back.
        if (self->_bShowWindow)
            self->showCentred();
        self->_windowImportGPSR->hide();
        // The document is released before the alerts open, so it is not kept busy while they wait
        // for an answer.
        if (self->_document)
            self->_document->setIsBusy(false);
        self->showAlertsInTurn(alerts);
        emit self->importEnded();
    });
}

void GPSPanel::importFromFileForLogType(int logType, const QString &fileType)
{
    // An unknown type name ends the command quietly, before any of the checks that can give an
    // alert or a beep.
    const auto type = GPSImport::fileTypeNamed(fileType);
    if (!type || !_document || _document->refusedAsBusy() || refusedWhileImporting())
        return;
    QWidget *over = _importWindow ? _importWindow.data() : this;
    auto *panel = new QFileDialog(over, LocalizedString(QLatin1String(type->titleKey)));
    panel->setFileMode(QFileDialog::ExistingFiles);
    // Types without an extension get no filter, so every file can be picked.
    if (type->extension)
        panel->setNameFilter(QStringLiteral("%1 (*.%2)")
                                 .arg(LocalizedString(QLatin1String(type->titleKey)),
                                      QLatin1String(type->extension)));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is opened without blocking and deletes itself when closed. The target window is
    // held in a guarded pointer, because it may be closed before the answer comes.
    Sheet::connectAnswer(
        panel, &QFileDialog::filesSelected, this,
        [this, over = QPointer<QWidget>(over), logType, fileType](const QStringList &paths) {
            // importFiles repeats the busy tests, since another task may have started while the
            // dialog was open. The alert window changes only when an import did start.
            if (importFiles(paths, logType, fileType))
                _alertsOver = over;
        });
    panel->open();
}

// False means nothing was started: no document, no paths, or something else running. True means
// only that the job has begun; failures of single files are reported at its end.
bool GPSPanel::importFiles(const QStringList &paths, int logType, const QString &fileType)
{
    if (!_document || paths.isEmpty() || _document->refusedAsBusy(true, nullptr, this) ||
        refusedWhileImporting())
        return false;
    auto run = std::make_shared<ImportRun>();
    run->logType = logType;
    for (const QString &path : paths)
        run->files.append({path, QString(), QString()});
    _document->setIsBusy(true);
    _indicatorImporting->setRange(0, 0);
    // Clears the handler a download may have left on the shared worker. File imports report no
    // progress, so their bar only shows activity.
    worker->setProgressHandler({});
    auto job = [run, fileType](const QVariant &, Worker &running) -> QVariant {
        // Cancelling is noticed between files, not within a conversion. A failed conversion is
        // noted in its entry and the loop goes on with the next file.
        for (qsizetype i = 0; i < run->files.size() && !running.isCancelled(); ++i) {
            ImportRun::File &file = run->files[i];
            // The index keeps the work files apart even when two sources have the same name: the
            // first becomes ~temp0.gpx, the second ~temp1.gpx.
            const QString gpx = run->folder.filePath(QStringLiteral("~temp%1.gpx").arg(i));
            const GPSImport::RunResult result =
                GPSImport::convertFileToGPXFile(file.source, fileType, gpx, run->folder.path());
            if (result.ok)
                file.gpx = gpx;
            else
                file.error = result.errorLine;
        }
        return {};
    };
    QPointer<GPSPanel> self = this;
    worker->startJob(this, job, {}, [self, run](const QVariant &) {
        if (!self)
            return;
        GPSPanelModel &model = self->_model;
        const qsizetype waypointsBefore = model.waypointProcessor().list().size();
        const qsizetype tracksBefore = model.trackProcessor().list().size();
        QStringList failed;
        for (const ImportRun::File &file : run->files) {
            QString error = file.error;
            if (!file.gpx.isEmpty()) {
                // A file that cannot be read whole adds nothing: what was read is taken back.
                const GPSWaypointList waypoints = model.waypointProcessor().list();
                // These copies are taken anew for each file, so undoing a bad file keeps what
                // earlier files of the same run added.
                const GPSTrackList tracks = model.trackProcessor().list();
                int result = 0;
                // For kBoth the waypoints are read first and the tracks only if that gave 0. If
                // the tracks then fail, the waypoints of this file are undone too.
                if (run->logType != GPSImport::kTracks)
                    result = importGPXFile(model, file.gpx, GPSImport::kWaypoints, &error);
                if (result == 0 && run->logType != GPSImport::kWaypoints)
                    result = importGPXFile(model, file.gpx, GPSImport::kTracks, &error);
                if (result == 0)
                    continue;
                // Each list is put back only when its size changed, so an untouched list is not
                // set again.
                if (model.waypointProcessor().list().size() != waypoints.size())
                    model.waypointProcessor().setWaypoints(waypoints);
                if (model.trackProcessor().list().size() != tracks.size())
                    model.trackProcessor().setTracks(tracks);
            }
            // Reached when the conversion failed or the GPX could not be read. Each such file
            // gives one line with its name and reason, and all lines go into a single alert.
            failed.append(QStringLiteral("%1: %2").arg(QFileInfo(file.source).fileName(), error));
        }
        // Counted after the undoing, so the numbers cover only files read whole. With 10 waypoints
        // before, 4 from a good file and a bad file undone, this gives 4.
        const qsizetype waypoints = model.waypointProcessor().list().size() - waypointsBefore;
        const qsizetype tracks = model.trackProcessor().list().size() - tracksBefore;
        QList<Alerts::Spec> alerts;
        if (!failed.isEmpty())
            alerts.append(alertSpec(
                text("GPSFilesNotImported"),
                text("MessageGPSFilesNotImported").replace(QLatin1String("%@"), failed.join(u'\n')),
                true));
        // Success is reported only for types that were asked for and gained entries. A mixed run
        // can therefore show up to three alerts: the failures, the waypoints and the tracks.
        if (run->logType != GPSImport::kTracks && waypoints > 0)
            alerts.append(alertSpec(
                text("ImportWaypoint"),
                withNumber(text("MessageSucceedToImportWaypointsFromFile"), waypoints), false));
        if (run->logType != GPSImport::kWaypoints && tracks > 0)
            alerts.append(
                alertSpec(text("ImportTrack"),
                          withNumber(text("MessageSucceedToImportTracksFromFile"), tracks), false));
        self->_indicatorImporting->setRange(0, 1);
        self->refreshLists();
        // A run that added nothing still refreshes the tables but does not count as a change to
        // the lists.
        if (waypoints > 0 || tracks > 0)
            self->changedLists();
        if (self->_document)
            self->_document->setIsBusy(false);
        self->showAlertsInTurn(alerts);
        emit self->importEnded();
    });
    return true;
}
