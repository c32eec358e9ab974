// The camera window: a sheet on the album window that lists the connected cameras and
// downloads the chosen camera's files into the album's staging folder, skipping what the
// options exclude; the document then imports the staging folder. One per album document (a Qt
// child of the album window). Main thread only; the device listing and the download run as
// jobs of the window's own worker, the only thread that touches a camera.
#pragma once

#include "app/import/CameraImportRules.h"
#include "platform/CameraDevices.h"
#include "platform/ui/Sheet.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class OVSDocument;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class Worker;

class CameraWindow : public Sheet
{
    Q_OBJECT
public:
    // What the last download could not do, for the one alert after it.
    struct DownloadReport
    {
        QStringList failed;      // "name: reason" of files not downloaded or not deleted
        QStringList unsafeNames; // camera names that are not single path components
        QString cameraError;     // the camera could not be opened or listed
        bool cancelled = false;
        bool stoppedForClose = false;
        int downloaded = 0;
    };

    CameraWindow(OVSDocument *document, QWidget *window);
    ~CameraWindow() override;

    void awakeFromNib();
    // Fills the window for a new run; the cameras are listed on the worker, and
    // deviceListLoaded is emitted when the pop-up shows them.
    void initWindow();
    void instantImport(bool erase);
    void onChangeCamera(int index);
    void onChangeDate();
    void doContinue();
    void doCancel();
    void importImages();
    // Asks the device list; any thread (listing the drivers takes a moment).
    static int getConnectedDeviceCount();

    bool isImporting() const { return _bIsImporting; }
    bool isListing() const;
    const DownloadReport &lastReport() const { return report; }
    // Closing the album: cancels the download, which then ends the sheet with 1 and leaves
    // what it downloaded in the staging folder for the album's next opening.
    void stopForClose();

    // Tests: the listed entries of a camera replaced, as a camera reporting other names would.
    void replaceEntries(int camera, const QList<CameraEntry> &entries)
    {
        if (camera >= 0 && camera < _arrayImages.size())
            _arrayImages[camera] = entries;
    }
    // Tests: called on the worker after each handled entry with the number handled.
    void setAfterEntryHook(std::function<void(int handled)> hook) { afterEntry = std::move(hook); }

    // The layout's outlets (tests drive them).
    QLabel *labelAlbumName = nullptr;
    QComboBox *popupCameras = nullptr;
    QCheckBox *checkEraseCameraContents = nullptr;
    QCheckBox *checkNeverDownloadExistingFiles = nullptr;
    QCheckBox *checkNeverDownloadOlderFiles = nullptr;
    QCheckBox *checkNeverDownloadRawFiles = nullptr;
    QCheckBox *checkNeverDownloadVideoFiles = nullptr;
    QLabel *labelPhotoCount = nullptr;
    QPushButton *buttonContinue = nullptr;
    QPushButton *buttonCancel = nullptr;
    QProgressBar *processDownloading = nullptr;
    QDateEdit *datePicker = nullptr;

signals:
    void deviceListLoaded();
    void downloadFinished();

protected:
    void reject() override;

private:
    struct DeviceList
    {
        QList<CameraDevice> devices;
        QList<QList<CameraEntry>> entries;
        QStringList errors;
    };
    struct DownloadJob;
    static DeviceList loadDeviceList();
    void loadDeviceName(const DeviceList &list);
    void finishLoadDevices(const DeviceList &list);
    void threadImportImages(DownloadJob &job, Worker &worker);
    void finishImportImages();
    void setControlsEnabled(bool enabled);
    void showProgress(int handled, int remaining);

    QPointer<OVSDocument> document;
    bool _bIsImporting = false;
    int _lDeviceCount = 0;
    QStringList _arrayDeviceName;
    QList<int> _arrayPhotoCount;
    QList<int> _arrayDeviceIndex;
    QList<QList<CameraEntry>> _arrayImages;
    QList<CameraDevice> devices;
    std::unique_ptr<Worker> _threadWorker;
    bool importWhenListed = false;
    bool listAgain = false;
    bool closingAlbum = false;
    DownloadReport report;
    std::function<void(int)> afterEntry;
};
