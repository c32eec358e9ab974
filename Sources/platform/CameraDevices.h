// Cameras and card readers over libgphoto2, the one place that library is touched: the still
// cameras connected now, and for one opened camera the listing of its files, their EXIF data,
// their download into a folder and their deletion. A mounted DCIM card is libgphoto2's mass
// storage camera on a "disk:" port; the folders named in ORVO_FOLDER_CAMERAS (separated by
// ":") are added as "Directory Browse" cameras on "disk:FOLDER".
// CameraDevices' functions are safe on any thread. A CameraConnection is not: it is made,
// used and destroyed on one thread (the camera window's worker), since a libgphoto2 camera
// may not be shared between threads.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

struct CameraDevice
{
    QString name;  // the model, followed by the port when two connected cameras share it
    QString model; // the driver's model name
    QString port;  // "usb:001,004", "disk:/media/card", ...
};

// One file on a camera: the folder on the camera and the name in it. The camera's own
// facts: size in bytes (-1 unknown) and modification time (seconds since 1970, 0 unknown).
struct CameraEntry
{
    QString folder;
    QString name;
    qint64 size = -1;
    qint64 mtime = 0;
};

namespace CameraDevices {

// Still cameras (not media players, not audio devices) connected now, in the driver's order,
// then the folder cameras. Reading the driver lists takes a moment: call it off the main
// thread where it can wait.
QList<CameraDevice> connectedCameras();
// The number of connected cameras, 0 when none or the device list cannot be read.
int connectedDeviceCount();

} // namespace CameraDevices

class CameraConnection
{
public:
    // Asked during long transfers; true aborts the transfer under way.
    using CancelCheck = std::function<bool()>;
    explicit CameraConnection(CancelCheck cancelled = {});
    ~CameraConnection();
    CameraConnection(const CameraConnection &) = delete;
    CameraConnection &operator=(const CameraConnection &) = delete;

    // Connects to the camera; false with errorMessage() set.
    bool open(const CameraDevice &device);
    // A sentence for the user about the last failure ("" when none).
    QString errorMessage() const { return lastError; }

    // Every file of the camera, folder by folder from "/" depth first, files of a folder
    // before its sub-folders, each folder's names in the driver's order. ok is false when a
    // folder could not be listed (what was listed is returned).
    QList<CameraEntry> listEntries(bool *ok = nullptr);
    // The file's EXIF block as the driver gives it (empty when it has none).
    QByteArray exifData(const CameraEntry &entry);
    // Downloads the file into folder under name, which must not exist yet: the file appears
    // there only whole (size checked against the camera's), never replacing another; a failed
    // or cancelled download leaves nothing. With syncToDisk (before the camera's copy is
    // erased) the data is on the disk when it returns. File time is set to the camera's.
    // False with errorMessage() set.
    bool download(const CameraEntry &entry, const QString &folder, const QString &name,
                  bool syncToDisk = true);
    // Deletes the file on the camera.
    bool erase(const CameraEntry &entry);

private:
    struct Handles;
    bool fail(int result, const QString &what);
    QString errorText(int result) const;

    std::unique_ptr<Handles> handles;
    CancelCheck cancelled;
    QString lastError;
};
