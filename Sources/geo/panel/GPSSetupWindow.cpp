/*
 * Runs the logger setup window: the user picks a receiver and a serial port, the logger's settings
 * are read on a worker, and a sheet shows them and writes them back on OK. Each exchange goes
 * through talk, which lets one run at a time, disables the windows meanwhile and handles the
 * outcome in an end callback. The GPS2GPX object and the result travel in shared pointers, filled
 * by the job and read by the callback. GPSSetupValues converts between reports, controls and
 * arguments, and skytraqOpen tells OK which of the two sheets it has to read.
 */
#include "geo/panel/GPSSetupWindow.h"

#include "geo/loggers/GPS2GPX.h"
#include "geo/panel/GPSImport.h"
#include "geo/panel/SerialPortPopup.h"
#include "platform/Resources.h"
#include "platform/SerialPort.h"
#include "platform/SysLog.h"
#include "platform/Worker.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/Sheet.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// The ids 0 and 1 are the tags GPSSetupValues works with, so first must be the choice that stands
// for 0 there, such as time, on or maximum. The group keeps the pair exclusive apart from other
// radio buttons in the same dialog. Neither button starts checked, so checkedId gives -1 until a
// setter picks one. All objects belong to parent and go with it.
QButtonGroup *twoCells(QWidget *parent, QFormLayout *form, const char *labelKey, const char *first,
                       const char *second)
{
    auto *group = new QButtonGroup(parent);
    auto *row = new QHBoxLayout;
    auto *a = new QRadioButton(text(first), parent);
    auto *b = new QRadioButton(text(second), parent);
    group->addButton(a, 0);
    group->addButton(b, 1);
    row->addWidget(a);
    row->addWidget(b);
    form->addRow(text(labelKey), row);
    return group;
}

} // namespace

GPSSetupWindow::GPSSetupWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), worker(std::make_unique<Worker>())
{
    setObjectName(QStringLiteral("gpsSetupWindow"));
    setWindowTitle(text("GPSSetup"));
    auto *form = new QFormLayout(this);
    _popupGPSReceiverType = new QComboBox(this);
    _popupGPSSerialPort = new QComboBox(this);
    form->addRow(text("GPSReceiverType"), _popupGPSReceiverType);
    form->addRow(text("GPSSerialPort"), _popupGPSSerialPort);
    indicator = new QProgressBar(this);
    // A range of 0 to 1 shows an idle bar; talk switches to 0 to 0, which Qt draws as busy.
    indicator->setRange(0, 1);
    indicator->setTextVisible(false);
    form->addRow(indicator);
    auto *buttons = new QHBoxLayout;
    auto *erase = new QPushButton(text("EraseAllMemory"), this);
    connect(erase, &QPushButton::clicked, this, [this] { actionClearDevice(); });
    auto *setup = new QPushButton(text("LoggerSettings"), this);
    setup->setDefault(true);
    connect(setup, &QPushButton::clicked, this, [this] { actionSetupDevice(); });
    buttons->addWidget(erase);
    buttons->addStretch();
    buttons->addWidget(setup);
    form->addRow(buttons);
}

GPSSetupWindow::~GPSSetupWindow() = default;

// The constructor leaves both popups empty, so this must run before there is a receiver or port to
// choose. Later calls pass the current ports on again, while the receiver list is built once.
void GPSSetupWindow::flushGPSSetupWindow()
{
    listGPSReceiverType();
    listSerialPorts(SerialPort::availablePorts(), GPSImport::serialByIdNames());
}

void GPSSetupWindow::listGPSReceiverType()
{
    // Leaving a filled list alone keeps the user's selection when the window is flushed again.
    if (_popupGPSReceiverType->count() > 1)
        return;
    _popupGPSReceiverType->clear();
    _popupGPSReceiverType->addItem(QStringLiteral("GiSTEQ PhotoTrackr"), kGPSTypeBTCD110);
    // The Mini carries the SkyTraq type, so both entries take the same path from here on and
    // differ only in the name shown.
    _popupGPSReceiverType->addItem(QStringLiteral("GiSTEQ PhotoTrackr Mini"), kGPSTypeSkytraq);
    _popupGPSReceiverType->addItem(QStringLiteral("SkyTraq"), kGPSTypeSkytraq);
}

void GPSSetupWindow::listSerialPorts(const QStringList &devicePaths,
                                     const QList<QPair<QString, QString>> &byIdNames)
{
    // The receiver keeps its choice: this window lists no Wintec receiver.
    SerialPortPopup::fill(_popupGPSSerialPort, devicePaths, byIdNames);
}

QString GPSSetupWindow::getPortName() const
{
    return _popupGPSSerialPort->currentText();
}

QString GPSSetupWindow::getDeviceFileName() const
{
    return SerialPortPopup::deviceFile(_popupGPSSerialPort);
}

// With an empty popup currentData is invalid and the result is 0.
int GPSSetupWindow::getGPSrType() const
{
    return _popupGPSReceiverType->currentData().toInt();
}

// Hands job to the worker and calls end when it has finished. A call made while a job is running
// is dropped, and its end is never called. job should not touch widgets, which Qt allows only on
// the GUI thread; callers copy what it needs into the closure and share the result with end
// through a shared pointer.
void GPSSetupWindow::talk(std::function<void()> job, std::function<void()> end)
{
    if (worker->isRunning())
        return;
    setEnabled(false);
    if (_settingsWindow)
        _settingsWindow->setEnabled(false);
    indicator->setRange(0, 0);
    // The handler can run after the window is gone, so it tests this guarded pointer before it
    // touches a member or calls end, whose closures hold a plain this.
    QPointer<GPSSetupWindow> self = this;
    worker->startJob(
        this,
        [job = std::move(job)](const QVariant &, Worker &) -> QVariant {
            job();
            return {};
        },
        {},
        [self, end = std::move(end)](const QVariant &) {
            if (!self)
                return;
            self->setEnabled(true);
            if (self->_settingsWindow)
                self->_settingsWindow->setEnabled(true);
            self->indicator->setRange(0, 1);
            // The windows are enabled again before end runs, so it can open a sheet or an alert on
            // a usable window. exchangeEnded follows once end has returned, when the outcome has
            // been dealt with.
            end();
            emit self->exchangeEnded();
        });
}

// titleKey is a localization key, while reason must already be the finished text. The alert hangs
// on the settings sheet when one is open, otherwise on this window.
void GPSSetupWindow::showFailure(const QString &titleKey, const QString &reason)
{
    Alerts::Spec spec;
    spec.style = Alerts::Style::Critical;
    spec.title = LocalizedString(titleKey);
    spec.message = reason;
    Alerts::beginSheet(spec, _settingsWindow ? static_cast<QWidget *>(_settingsWindow) : this);
}

// The receiver type picks the exchange; any other type starts nothing.
void GPSSetupWindow::actionSetupDevice()
{
    if (getGPSrType() == kGPSTypeBTCD110)
        actionSetupGisteqDevice();
    else if (getGPSrType() == kGPSTypeSkytraq)
        actionSetupSkytraqDevice();
}

// Reads the logger on the selected port, then opens the sheet with the result. The path is taken
// before talk because the popup must not be read from the job. An empty optional means that
// reading failed, and the cause then comes from the same manager that ran the job.
void GPSSetupWindow::actionSetupSkytraqDevice()
{
    auto manager = std::make_shared<GPS2GPX>();
    auto info = std::make_shared<std::optional<QMap<QString, qint64>>>();
    const QString device = getDeviceFileName();
    talk([manager, info,
          device] { *info = manager->getSktraqDeviceInfoAndSettingsWithDevice(device); },
         [this, manager, info] {
             if (!*info) {
                 showFailure(QStringLiteral("LoggerSettings"),
                             LocalizedString(GPS2GPX::failureMessageKey(manager->failure())));
                 return;
             }
             QStringList shown;
             for (auto it = (*info)->cbegin(); it != (*info)->cend(); ++it)
                 shown.append(QStringLiteral("%1 = %2").arg(it.key(), it.value()));
             SysLog(
                 QStringLiteral("info and settings = {%1}").arg(shown.join(QLatin1String(", "))));
             // The sheet has to be built before setSkytraqShown, which fills the widget members
             // that makeSkytraqWindow has just set. skytraqOpen must match the sheet, or OK would
             // convert the wrong controls.
             _settingsWindow = makeSkytraqWindow();
             skytraqOpen = true;
             setSkytraqShown(GPSSetupValues::skytraqControls(**info));
             Sheet::beginSheetForDialog(_settingsWindow, this, [](int) {});
         });
}

// Follows the same course as the SkyTraq reading, but this exchange is given no device path, so
// the port popup has no part in it.
void GPSSetupWindow::actionSetupGisteqDevice()
{
    auto manager = std::make_shared<GPS2GPX>();
    auto info = std::make_shared<std::optional<QMap<QString, QString>>>();
    talk([manager, info] { *info = manager->getBTCD110DeviceInfoAndSettings(); },
         [this, manager, info] {
             if (!*info) {
                 showFailure(QStringLiteral("LoggerSettings"),
                             LocalizedString(GPS2GPX::failureMessageKey(manager->failure())));
                 return;
             }
             _settingsWindow = makePhotoTrackrWindow();
             skytraqOpen = false;
             setPhotoTrackrShown(GPSSetupValues::photoTrackrControls(**info));
             Sheet::beginSheetForDialog(_settingsWindow, this, [](int) {});
         });
}

// Serves both the Cancel button and a finished write. deleteLater is needed because the call can
// come from a signal of the dialog's own button box. Clearing the pointer makes a second call do
// nothing and sends later alerts to the main window.
void GPSSetupWindow::actionSetupDeviceCancel()
{
    if (_settingsWindow) {
        _settingsWindow->done(QDialog::Rejected);
        _settingsWindow->deleteLater();
        _settingsWindow = nullptr;
    }
}

// Converts the whole sheet first and talks to the logger only if the conversion succeeds. After a
// refused field or a failed write the sheet stays open with its entries, so the user can correct
// them and press OK again.
void GPSSetupWindow::actionSetupDeviceOK()
{
    if (!_settingsWindow)
        return;
    QString bad;
    auto manager = std::make_shared<GPS2GPX>();
    auto ok = std::make_shared<bool>(false);
    // An empty job doubles as the sign of a refused field, in which case bad holds that field's
    // key.
    std::function<void()> job;
    if (skytraqOpen) {
        const auto arguments = GPSSetupValues::skytraqArguments(skytraqShown(), &bad);
        if (arguments) {
            const QString device = getDeviceFileName();
            // The arguments are copied into the closure because the local optional is gone when
            // the job runs.
            job = [manager, ok, device, a = *arguments] {
                *ok =
                    manager
                        ->setSkytraqDeviceMaxSpeedMinSpeedMaxTimeMinTimeMaxDistanceMinDistanceDatalogEnable(
                            device, a.maxSpeed, a.minSpeed, a.maxTime, a.minTime, a.maxDistance,
                            a.minDistance, a.datalogEnable);
            };
        }
    } else {
        const auto arguments = GPSSetupValues::photoTrackrArguments(photoTrackrShown(), &bad);
        if (arguments)
            job = [manager, ok, a = *arguments] {
                *ok =
                    manager
                        ->setBTCD110DeviceRecordingIntervalTimeRecordingIntervalDistanceVibrationModeIdleTimeAutoWakeUpModeSleepWakeUpTaggingFunctionTaggingModeMinimumLoggingSpeed(
                            a.timeInterval, a.distanceInterval, a.vibration, a.idleTime,
                            a.autoWakeUp, a.sleep, a.wakeUp, a.taggingFunction, a.taggingMode,
                            a.minimumLoggingSpeed);
            };
    }
    if (!job) {
        // bad completes a localization key: "Speed" gives LoggerFieldSpeed, whose text replaces %@
        // in the message.
        showFailure(QStringLiteral("LoggerSettings"),
                    text("MessageLoggerFieldOutOfRange")
                        .replace(QLatin1String("%@"),
                                 LocalizedString(QStringLiteral("LoggerField") + bad)));
        return;
    }
    talk(job, [this, manager, ok] {
        if (!*ok) {
            QString reason = LocalizedString(GPS2GPX::failureMessageKey(manager->failure()));
            // A further reason from the manager, if it has one, follows the general message after
            // a blank line.
            if (!manager->failureReason().isEmpty())
                reason += QStringLiteral("\n\n") + manager->failureReason();
            showFailure(QStringLiteral("LoggerSettings"), reason);
            return;
        }
        actionSetupDeviceCancel();
    });
}

// Nothing is sent to the logger until the user agrees. Code 0 stands for the first button, Yes, so
// the order of the buttons must not change without the test below.
void GPSSetupWindow::actionClearDevice()
{
    Alerts::Spec spec;
    spec.style = Alerts::Style::Warning;
    spec.title = text("EraseAllMemory");
    spec.message = text("MessageEraseAllMemory");
    spec.buttons = {text("Yes"), text("No")};
    Alerts::beginSheet(spec, this, [this](int code) {
        if (code == 0)
            clearDeviceConfirmed();
    });
}

// Type and port are read after the answer and copied into the job, so that it does not depend on
// the popups while it runs. Success shows no message; only a failure raises an alert.
void GPSSetupWindow::clearDeviceConfirmed()
{
    auto manager = std::make_shared<GPS2GPX>();
    auto ok = std::make_shared<bool>(false);
    const int tag = getGPSrType();
    const QString device = getDeviceFileName();
    talk([manager, ok, tag, device] { *ok = manager->clearDeviceWithPort(tag, device); },
         [this, manager, ok] {
             if (!*ok)
                 showFailure(QStringLiteral("EraseAllMemory"),
                             LocalizedString(GPS2GPX::failureMessageKey(manager->failure())));
         });
}

// Builds a new sheet for each reading and keeps its widgets in members for setSkytraqShown and
// skytraqShown. The rows run speed, distance, time, so index 1 is distance and index 2 is time,
// unlike the order in GPSSetupValues. All three functions must agree on this.
QDialog *GPSSetupWindow::makeSkytraqWindow()
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("windowSkytraqSettings"));
    dialog->setWindowTitle(text("LoggerSettings"));
    auto *form = new QFormLayout(dialog);
    auto *memory = new QHBoxLayout;
    indicatorSkytraqMemoryPercent = new QProgressBar(dialog);
    indicatorSkytraqMemoryPercent->setTextVisible(false);
    labelSkytraqMemoryPercent = new QLabel(dialog);
    memory->addWidget(indicatorSkytraqMemoryPercent, 1);
    memory->addWidget(labelSkytraqMemoryPercent);
    form->addRow(text("LoggerMemoryUsed"), memory);
    popupSkytraqDataLogEnabled = new QComboBox(dialog);
    // Logging on must stay at index 0, which the reading and filling functions count on.
    popupSkytraqDataLogEnabled->addItems({text("LoggingOn"), text("LoggingOff")});
    form->addRow(text("Logging"), popupSkytraqDataLogEnabled);
    const char *keys[3] = {"LoggerFieldSpeed", "LoggerFieldDistance", "LoggerFieldTime"};
    for (int tag = 0; tag < 3; ++tag) {
        checkSkytraq[tag] = new QCheckBox(text(keys[tag]), dialog);
        textSkytraq[tag] = new QLineEdit(dialog);
        connect(checkSkytraq[tag], &QCheckBox::toggled, textSkytraq[tag], &QWidget::setEnabled);
        form->addRow(checkSkytraq[tag], textSkytraq[tag]);
    }
    matrixSkytraqRecordAnyOrAll =
        twoCells(dialog, form, "LoggerThresholds", "LoggerMaximum", "LoggerMinimum");
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // OK does not go to the dialog's own accept, which would close the sheet before the fields are
    // checked and the write has succeeded.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { actionSetupDeviceOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { actionSetupDeviceCancel(); });
    form->addRow(buttons);
    return dialog;
}

// Labels and text fields sit in arrays whose order setPhotoTrackrShown repeats, and
// photoTrackrShown reads the text fields by number. An entry that is added or moved here has to
// change there as well.
QDialog *GPSSetupWindow::makePhotoTrackrWindow()
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("windowGisteqSettings"));
    dialog->setWindowTitle(text("LoggerSettings"));
    auto *form = new QFormLayout(dialog);
    const char *labels[6] = {"FirmwareVersion", "DeviceSerialNumber", "DeviceModel",
                             "GPSTime",         "MemoryUsedSize",     "MemoryFreeSize"};
    for (int i = 0; i < 6; ++i) {
        labelGisteq[i] = new QLabel(dialog);
        form->addRow(LocalizedString(QStringLiteral("LoggerField") + QLatin1String(labels[i])),
                     labelGisteq[i]);
    }
    // Both interval fields stay editable; this choice decides which of them photoTrackrArguments
    // parses.
    matrixGisteqRecordingInterval =
        twoCells(dialog, form, "LoggerRecordBy", "LoggerFieldTime", "LoggerFieldDistance");
    // These names equal the keys photoTrackrArguments reports for a bad field, so the error
    // message names a field with the same text as its row.
    const char *fields[6] = {
        "RecordingIntervalTime", "RecordingIntervalDistance", "IdleTime", "Sleep", "WakeUp",
        "MinimumLoggingSpeed"};
    for (int i = 0; i < 6; ++i) {
        textGisteq[i] = new QLineEdit(dialog);
        form->addRow(LocalizedString(QStringLiteral("LoggerField") + QLatin1String(fields[i])),
                     textGisteq[i]);
    }
    // On comes first in these pairs because tag 1 means off.
    matrixGisteqVibrationMode = twoCells(dialog, form, "LoggerVibration", "On", "Off");
    matrixGisteqAutoWakeUpMode = twoCells(dialog, form, "LoggerAutoWakeUp", "On", "Off");
    matrixGisteqTaggingFunction = twoCells(dialog, form, "LoggerTagging", "On", "Off");
    matrixGisteqTaggingMode =
        twoCells(dialog, form, "LoggerTaggingMode", "LoggerAuto", "LoggerUser");
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { actionSetupDeviceOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { actionSetupDeviceCancel(); });
    form->addRow(buttons);
    return dialog;
}

// Gathers the sheet's present state for skytraqArguments, which makes no use of the memory
// figures. While the first checkbox pointer is null there are no widgets to read, and the defaults
// are returned.
GPSSetupValues::SkytraqControls GPSSetupWindow::skytraqShown() const
{
    GPSSetupValues::SkytraqControls c;
    if (!checkSkytraq[0])
        return c;
    c.logging = popupSkytraqDataLogEnabled->currentIndex() == 0;
    c.speedOn = checkSkytraq[0]->isChecked();
    c.distanceOn = checkSkytraq[1]->isChecked();
    c.timeOn = checkSkytraq[2]->isChecked();
    c.speed = textSkytraq[0]->text();
    c.distance = textSkytraq[1]->text();
    c.time = textSkytraq[2]->text();
    c.row = matrixSkytraqRecordAnyOrAll->checkedId();
    c.memoryText = labelSkytraqMemoryPercent->text();
    c.memoryMaximum = indicatorSkytraqMemoryPercent->maximum();
    c.memoryValue = indicatorSkytraqMemoryPercent->value();
    return c;
}

void GPSSetupWindow::setSkytraqShown(const GPSSetupValues::SkytraqControls &c)
{
    if (!checkSkytraq[0])
        return;
    labelSkytraqMemoryPercent->setText(c.memoryText);
    // A maximum of 0, as with unknown memory, would make the range 0 to 0 and the bar look busy.
    // Raising it to 1 shows an empty bar instead.
    indicatorSkytraqMemoryPercent->setRange(0, std::max(c.memoryMaximum, 1));
    indicatorSkytraqMemoryPercent->setValue(c.memoryValue);
    popupSkytraqDataLogEnabled->setCurrentIndex(c.logging ? 0 : 1);
    // Both arrays are put into the row order of the sheet: speed, distance, time.
    const bool on[3] = {c.speedOn, c.distanceOn, c.timeOn};
    const QString values[3] = {c.speed, c.distance, c.time};
    for (int tag = 0; tag < 3; ++tag) {
        checkSkytraq[tag]->setChecked(on[tag]);
        // The toggled signal comes only on a change. A new checkbox that stays unchecked sends
        // none, so its field would remain editable without this line.
        textSkytraq[tag]->setEnabled(on[tag]);
        textSkytraq[tag]->setText(values[tag]);
    }
    // The row must be 0 or 1, the ids twoCells gives out; for another id button returns null.
    matrixSkytraqRecordAnyOrAll->button(c.row)->setChecked(true);
}

// Leaves the labels out, since they are only shown and photoTrackrArguments does not read them.
GPSSetupValues::PhotoTrackrControls GPSSetupWindow::photoTrackrShown() const
{
    GPSSetupValues::PhotoTrackrControls c;
    if (!textGisteq[0])
        return c;
    c.intervalTag = matrixGisteqRecordingInterval->checkedId();
    c.intervalTime = textGisteq[0]->text();
    c.intervalDistance = textGisteq[1]->text();
    c.idleTime = textGisteq[2]->text();
    c.sleep = textGisteq[3]->text();
    c.wakeUp = textGisteq[4]->text();
    c.minimumLoggingSpeed = textGisteq[5]->text();
    c.vibrationTag = matrixGisteqVibrationMode->checkedId();
    c.autoWakeUpTag = matrixGisteqAutoWakeUpMode->checkedId();
    c.taggingFunctionTag = matrixGisteqTaggingFunction->checkedId();
    c.taggingModeTag = matrixGisteqTaggingMode->checkedId();
    return c;
}

// Needs the widgets from makePhotoTrackrWindow and does nothing while the first text field pointer
// is null. The tags must be 0 or 1, as photoTrackrControls sets them, because each picks a button
// by its id.
void GPSSetupWindow::setPhotoTrackrShown(const GPSSetupValues::PhotoTrackrControls &c)
{
    if (!textGisteq[0])
        return;
    const char *labels[6] = {"FirmwareVersion", "DeviceSerialNumber", "DeviceModel",
                             "GPSTime",         "MemoryUsedSize",     "MemoryFreeSize"};
    // A key missing from the map gives an empty label, which also clears any earlier text.
    for (int i = 0; i < 6; ++i)
        labelGisteq[i]->setText(c.labels.value(QLatin1String(labels[i])));
    matrixGisteqRecordingInterval->button(c.intervalTag)->setChecked(true);
    // The order matches the fields array in makePhotoTrackrWindow and the indices in
    // photoTrackrShown, from the time interval at 0 to the minimum speed at 5.
    const QString values[6] = {c.intervalTime, c.intervalDistance, c.idleTime,
                               c.sleep,        c.wakeUp,           c.minimumLoggingSpeed};
    for (int i = 0; i < 6; ++i)
        textGisteq[i]->setText(values[i]);
    matrixGisteqVibrationMode->button(c.vibrationTag)->setChecked(true);
    matrixGisteqAutoWakeUpMode->button(c.autoWakeUpTag)->setChecked(true);
    matrixGisteqTaggingFunction->button(c.taggingFunctionTag)->setChecked(true);
    matrixGisteqTaggingMode->button(c.taggingModeTag)->setChecked(true);
}
