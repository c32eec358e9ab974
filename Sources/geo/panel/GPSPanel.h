// The album's GPS logs window: imports from receivers, loggers and files, GPX export, the
// waypoint table and the track pop-up with its point table (and their small editing windows),
// the logs time zone, the matching commands, the wizard and the two settings windows. One per
// album document, made by its maps services on first use; a window of its own over the album
// window. Downloads and conversions run on a worker of the panel while the album is busy;
// reading GPX files, windows and alerts stay on the main thread. Main thread only.
#pragma once

#include "geo/panel/GPSImport.h"
#include "platform/ui/Alerts.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class GPSPanelModel;
class GPSTrackDataSource;
class GPSWaypointDataSource;
class GPSWizardWindow;
class OVSDocument;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;
class Worker;

class GPSPanel : public QWidget
{
    Q_OBJECT
public:
    GPSPanel(OVSDocument &document, GPSPanelModel &model, QWidget *parent);
    ~GPSPanel() override;

    OVSDocument *document() const;
    GPSPanelModel &model() const { return _model; }
    GPSWizardWindow *windowWizard();

    // The geotagging jobs the matching commands start, given by whoever made the panel: each
    // calls ended once its job is over and is false when none was started.
    struct Matching
    {
        std::function<bool(int row, const std::function<void()> &ended)> withWaypoint;
        std::function<bool(int matchType, int selectedTrack, const std::function<void()> &ended)>
            withTracks;
    };
    void setMatching(Matching matching) { _matching = std::move(matching); }

    // Shows the window centred over the album window.
    void showCentred();
    // Refreshes both tables and the track pop-up from the lists.
    void refreshLists();

    // Commands.
    void actionImportFromGPSReciever();
    void actionImportGPSROK();
    void actionImportGPSRCancel();
    void actionSelectGPSRType();
    void actionGPSSetup();
    // The seven file imports: an open panel of the file type, then importFiles.
    void importFromFileForLogType(int logType, const QString &fileType);
    // The window the next import is given in (the wizard lends the logs its imports): its file
    // dialog and alerts stand on that window, which stays in front once they are answered.
    void setImportWindow(QWidget *window) { _importWindow = window; }
    // Converts and reads the files on the panel's worker; false when the album is busy.
    bool importFiles(const QStringList &paths, int logType, const QString &fileType);
    void actionExportWaypointsToGPXFile();
    void actionExportTracksToGPXFile();
    void actionShowTimeWithSelectedTimeZone();
    void actionShowWizard();
    void actionShowImportParameters();
    void actionShowLocateParameters();
    void actionMatchSelectedPhotosWithSelectedWP();
    void actionMatchSelectedPhotosWithSelectedTRKPTs();
    void actionMatchSelectedPhotosWithAllTRKPTs();
    void actionMatchAllPhotosWithAllTRKPTs();
    void actionBuyGPS();
    void actionTimeCalibration();

    // Waypoint list commands.
    void actionAddWaypointItem();
    void actionRemoveWaypointItem();
    void actionReviseWaypointItem();
    int indexOfSelectedRowInTable() const;
    void selectItemInTableByIndex(int row);
    // Track list commands.
    void actionDoTrackSelection();
    void actionReviseTrackItem();
    void actionRemoveTrackPointItem();
    int indexOfSelectedTrackInMenu() const;

    int indexOfSelectedTimeZone() const;
    void selectTimeZoneAtIndex(int choice);
    QMenu *menuImportGPSFiles() const { return _menuImportGPSFiles; }

    // The receiver window's choices.
    void flushImportGPSRWindow();
    QString getDownloadPortName() const;
    QString getDownloadDeviceFileName() const;
    int getDownloadLogType() const;
    int getDownloadGPSrType() const;
    // Fills the pop-ups from these ports (tests); listSerialPorts() reads the machine's.
    void listSerialPorts(const QStringList &devicePaths,
                         const QList<QPair<QString, QString>> &byIdNames = {});
    void listSerialPorts();
    void listGPSReceiverType();

    // Windows and controls (tests drive them).
    QDialog *windowImportGPSR() const { return _windowImportGPSR; }
    QComboBox *popupGPSReceiverType() const { return _popupGPSReceiverType; }
    QComboBox *popupGPSSerialPort() const { return _popupGPSSerialPort; }
    QButtonGroup *matrixDownloadLogType() const { return _matrixDownloadLogType; }
    QProgressBar *indicatorDownloading() const { return _indicatorDownloading; }
    QPushButton *buttonImportGPSROK() const { return _buttonImportGPSROK; }
    QPushButton *buttonImportGPSRCancel() const { return _buttonImportGPSRCancel; }
    QPushButton *buttonDeviceSettings() const { return _buttonDeviceSettings; }
    QProgressBar *indicatorImporting() const { return _indicatorImporting; }
    QComboBox *popupTimeZone() const { return _popupTimeZone; }
    QTableView *waypointTable() const { return _waypointTable; }
    QTableView *trackPointTable() const { return _trackPointTable; }
    QComboBox *trackSelector() const { return _trackSelector; }
    GPSWaypointDataSource *waypointDataSource() const { return _waypointDataSource; }
    GPSTrackDataSource *trackDataSource() const { return _trackDataSource; }
    // The editing and settings windows open now (null when none).
    QDialog *openDialog() const { return _openDialog; }
    bool isImporting() const;

signals:
    // After an import or download has been read and reported (tests wait for it).
    void importEnded();

private:
    // A second import while one runs is refused with a beep.
    bool refusedWhileImporting();
    void buildWindow();
    void startMatchWithTracks(int matchType);
    // start gets what runs when the match is over; false when it was refused.
    void startMatch(const std::function<bool(const std::function<void()> &)> &start);
    void buildImportGPSRWindow();
    QDialog *makeFieldsDialog(const QString &titleKey, const QList<QPair<QString, QLineEdit *>> &,
                              QWidget *extra = nullptr);
    void runDialog(QDialog *dialog, std::function<void(int code)> end);
    void startDownload();
    void refreshWaypointTable();
    void refreshTrackSelector();
    void refreshTrackPointTable();
    void changedLists();
    static Alerts::Spec alertSpec(const QString &title, const QString &message, bool critical);
    // Each alert opens when the one before it has been answered.
    void showAlertsInTurn(QList<Alerts::Spec> alerts);

    QPointer<OVSDocument> _document;
    GPSPanelModel &_model;
    Matching _matching;
    QPointer<GPSWizardWindow> _windowWizard;
    std::unique_ptr<Worker> worker;
    bool _bShowWindow = false;
    QPointer<QWidget> _importWindow;
    // Where the alerts of the import last started stand.
    QPointer<QWidget> _alertsOver;

    QMenu *_menuImportGPSFiles = nullptr;
    QProgressBar *_indicatorImporting = nullptr;
    QComboBox *_popupTimeZone = nullptr;
    QTableView *_waypointTable = nullptr;
    GPSWaypointDataSource *_waypointDataSource = nullptr;
    QComboBox *_trackSelector = nullptr;
    QTableView *_trackPointTable = nullptr;
    GPSTrackDataSource *_trackDataSource = nullptr;

    QDialog *_windowImportGPSR = nullptr;
    QComboBox *_popupGPSReceiverType = nullptr;
    QComboBox *_popupGPSSerialPort = nullptr;
    QButtonGroup *_matrixDownloadLogType = nullptr;
    QProgressBar *_indicatorDownloading = nullptr;
    QPushButton *_buttonImportGPSROK = nullptr;
    QPushButton *_buttonImportGPSRCancel = nullptr;
    QPushButton *_buttonDeviceSettings = nullptr;

    QPointer<QDialog> _openDialog;
};
