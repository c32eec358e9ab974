// The application's GPS logger setup window: choose a PhotoTrackr or SkyTraq logger and its
// port, look at and change its logging settings, or erase its memory. Every exchange with the
// logger runs on a worker of the window while the window waits (and stays responsive); a failed
// read, write or erase says why. One per application, made by the controller's maps services.
// Main thread only.
#pragma once

#include "geo/panel/GPSSetupValues.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class Worker;

class GPSSetupWindow : public QWidget
{
    Q_OBJECT
public:
    explicit GPSSetupWindow(QWidget *parent = nullptr);
    ~GPSSetupWindow() override;

    void flushGPSSetupWindow();
    void listGPSReceiverType();
    void listSerialPorts(const QStringList &devicePaths,
                         const QList<QPair<QString, QString>> &byIdNames = {});
    QString getPortName() const;
    QString getDeviceFileName() const;
    int getGPSrType() const;

    void actionSetupDevice();
    void actionClearDevice();
    // Confirms the erase without asking (the alert's "Yes").
    void clearDeviceConfirmed();

    QComboBox *popupGPSReceiverType() const { return _popupGPSReceiverType; }
    QComboBox *popupGPSSerialPort() const { return _popupGPSSerialPort; }
    // The settings window open now (null when none) and its controls.
    QDialog *settingsWindow() const { return _settingsWindow; }
    GPSSetupValues::SkytraqControls skytraqShown() const;
    void setSkytraqShown(const GPSSetupValues::SkytraqControls &controls);
    GPSSetupValues::PhotoTrackrControls photoTrackrShown() const;
    void setPhotoTrackrShown(const GPSSetupValues::PhotoTrackrControls &controls);
    // OK of the settings window: checks the fields, then writes them to the logger.
    void actionSetupDeviceOK();
    void actionSetupDeviceCancel();

signals:
    // An exchange with the logger has ended (tests wait for it).
    void exchangeEnded();

private:
    void actionSetupGisteqDevice();
    void actionSetupSkytraqDevice();
    // Runs job on the worker, the window disabled meanwhile; then end on the main thread.
    void talk(std::function<void()> job, std::function<void()> end);
    void showFailure(const QString &titleKey, const QString &reason);
    QDialog *makeSkytraqWindow();
    QDialog *makePhotoTrackrWindow();

    std::unique_ptr<Worker> worker;
    QComboBox *_popupGPSReceiverType = nullptr;
    QComboBox *_popupGPSSerialPort = nullptr;
    QProgressBar *indicator = nullptr;
    QPointer<QDialog> _settingsWindow;
    bool skytraqOpen = false;

    // SkyTraq controls.
    QLabel *labelSkytraqMemoryPercent = nullptr;
    QProgressBar *indicatorSkytraqMemoryPercent = nullptr;
    QComboBox *popupSkytraqDataLogEnabled = nullptr;
    QCheckBox *checkSkytraq[3] = {};
    QLineEdit *textSkytraq[3] = {};
    QButtonGroup *matrixSkytraqRecordAnyOrAll = nullptr;
    // PhotoTrackr controls.
    QLabel *labelGisteq[6] = {};
    QButtonGroup *matrixGisteqRecordingInterval = nullptr;
    QButtonGroup *matrixGisteqVibrationMode = nullptr;
    QButtonGroup *matrixGisteqAutoWakeUpMode = nullptr;
    QButtonGroup *matrixGisteqTaggingFunction = nullptr;
    QButtonGroup *matrixGisteqTaggingMode = nullptr;
    QLineEdit *textGisteq[6] = {}; // time, distance, idle, sleep, wake-up, minimum speed
};
