// The album's import and time-shift commands and the tool windows they open: the camera
// window, the iPhoto window, the time difference window and the time corrector. One per album
// document (a Qt child of it, made on first use); the album menu calls in here. install(),
// from main, plugs the camera import into new albums and the album menu into every album
// window. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class CameraWindow;
class IPhotoWindow;
class Sheet;
class TimeCorrector;
class TimeDifferenceWindow;
class OVSDocument;
class OVSDocumentController;

class AlbumToolCommands : public QObject
{
    Q_OBJECT
public:
    static void install(OVSDocumentController &controller);
    static AlbumToolCommands &of(OVSDocument &document);

    // Camera import.
    void actionDoCameraImport();
    void doCameraInstantImport(bool erase);
    void didCameraImport(int returnCode);
    CameraWindow *cameraWindow();

    // iPhoto library and folder import.
    void actionDoIPhotoImport();
    void didIPhotoImport(int returnCode);
    void actionDoFolderImport();
    IPhotoWindow *iPhotoWindow();
    // Asks for the library folder, starting at the one given; done("") when cancelled. Tests
    // replace it; the default is a folder dialog on the album window.
    using FolderChooser = std::function<void(QWidget *window, const QString &start,
                                             std::function<void(QString)> done)>;
    static void setFolderChooser(FolderChooser chooser);

    // Capture-time shift.
    void actionDoTimeDifferenceRetrieve();
    void actionDoTimeCorrector();
    TimeDifferenceWindow *timeDifferenceWindow();
    TimeCorrector *timeCorrector();

private:
    void runTimeShiftWindow(Sheet *window);
    void readIPhotoLibrary(const QString &folder);
    void importIPhotoPhotos();
    explicit AlbumToolCommands(OVSDocument &document);
    void importStagingAfterReport();

    OVSDocument &document;
    QPointer<CameraWindow> _cameraWindow;
    QPointer<IPhotoWindow> _iPhotoWindow;
    QPointer<TimeDifferenceWindow> _timeDifferenceWindow;
    QPointer<TimeCorrector> _timeCorrector;
};
