/*
 * Finds connected cameras through libgphoto2 and, for one opened camera, lists, reads, downloads
 * and deletes files. connectedCameras gives out plain model and port strings, which open looks up
 * again in driver lists of its own, so no library object passes between the two. The opened camera
 * and its context live in Handles; the file operations work through them and give empty or false
 * results until open has succeeded. fail stores the text that errorMessage returns. A download is
 * written without its final name, checked, and only then named.
 */
#include "platform/CameraDevices.h"

#include "platform/FileDescriptor.h"
#include "platform/Resources.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <gphoto2/gphoto2.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *kDirectoryModel = "Directory Browse";

// The driver lists are loaded per call: libgphoto2 keeps no state between them, and loading
// them on the calling thread keeps every camera object on the thread that uses it.
struct DriverLists
{
    GPContext *context = gp_context_new();
    CameraAbilitiesList *abilities = nullptr;
    GPPortInfoList *ports = nullptr;
    bool ok = false;

    DriverLists()
    {
        // Each step runs only if the one before it succeeded, so ok means that both lists are
        // loaded. After a failure the pointers not yet reached stay null, and the destructor
        // releases just what exists.
        ok = context && gp_abilities_list_new(&abilities) >= GP_OK &&
             gp_abilities_list_load(abilities, context) >= GP_OK &&
             gp_port_info_list_new(&ports) >= GP_OK && gp_port_info_list_load(ports) >= GP_OK;
    }
    ~DriverLists()
    {
        if (ports)
            gp_port_info_list_free(ports);
        if (abilities)
            gp_abilities_list_free(abilities);
        if (context)
            gp_context_unref(context);
    }
    // A copy would hold the same raw pointers, and both destructors would free them.
    DriverLists(const DriverLists &) = delete;
    DriverLists &operator=(const DriverLists &) = delete;
};

// Owns one libgphoto2 list of name and value pairs. If the list cannot be made, the pointer stays
// null and count gives 0, so loops over it do nothing; name and value need an index below count.
struct ListHolder
{
    CameraList *list = nullptr;
    ListHolder() { gp_list_new(&list); }
    ~ListHolder()
    {
        if (list)
            gp_list_free(list);
    }
    ListHolder(const ListHolder &) = delete;
    ListHolder &operator=(const ListHolder &) = delete;
    int count() const { return list ? gp_list_count(list) : 0; }
    QByteArray name(int index) const
    {
        // The string belongs to the list, so the result is a copy; a failed lookup leaves text
        // null and gives an empty array.
        const char *text = nullptr;
        gp_list_get_name(list, index, &text);
        return QByteArray(text ? text : "");
    }
    QByteArray value(int index) const
    {
        const char *text = nullptr;
        gp_list_get_value(list, index, &text);
        return QByteArray(text ? text : "");
    }
};

// Empty parts and paths that are not directories are dropped: "/a::/b" gives /a and /b if both
// exist. Since ":" separates the folders, a path containing one cannot be given.
QStringList folderCameras()
{
    const QString value =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("ORVO_FOLDER_CAMERAS"));
    QStringList folders;
    for (const QString &folder : value.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QFileInfo(folder).isDir())
            folders.append(QFileInfo(folder).absoluteFilePath());
    return folders;
}

// The root already ends in a slash, so "/" and "DCIM" give "/DCIM", while "/DCIM" and "100" give
// "/DCIM/100".
QByteArray joinFolder(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Called back by libgphoto2 during its operations; data is the CancelCheck registered by the
// CameraConnection constructor. An empty check means the operation is never cancelled from here.
GPContextFeedback askCancel(GPContext *, void *data)
{
    const auto *check = static_cast<const CameraConnection::CancelCheck *>(data);
    return *check && (*check)() ? GP_CONTEXT_FEEDBACK_CANCEL : GP_CONTEXT_FEEDBACK_OK;
}

} // namespace

namespace CameraDevices {

QList<CameraDevice> connectedCameras()
{
    QList<CameraDevice> cameras;
    DriverLists lists;
    if (lists.ok) {
        ListHolder found;
        if (found.list && gp_abilities_list_detect(lists.abilities, lists.ports, found.list,
                                                   lists.context) >= GP_OK) {
            for (int i = 0; i < found.count(); ++i) {
                // Detection pairs a model name with a port path. The model leads to the driver's
                // abilities, and an entry whose model cannot be looked up is skipped without
                // ending the search.
                const QByteArray model = found.name(i);
                const int index =
                    gp_abilities_list_lookup_model(lists.abilities, model.constData());
                CameraAbilities abilities;
                if (index < GP_OK ||
                    gp_abilities_list_get_abilities(lists.abilities, index, &abilities) < GP_OK)
                    continue;
                // Media players and audio devices speak the same protocols; only cameras count.
                if (abilities.device_type & GP_DEVICE_AUDIO_PLAYER)
                    continue;
                cameras.append(
                    {QString(), QString::fromUtf8(model), QString::fromUtf8(found.value(i))});
            }
        }
    }
    for (const QString &folder : folderCameras())
        cameras.append(
            {QString(), QLatin1String(kDirectoryModel), QStringLiteral("disk:") + folder});

    // Names need two passes, because a model is known to be shared only once all cameras are
    // counted. Two folder cameras /a and /b become "Directory Browse (disk:/a)" and "Directory
    // Browse (disk:/b)"; a single one is just "Directory Browse".
    QHash<QString, int> models;
    for (const CameraDevice &camera : cameras)
        ++models[camera.model];
    for (CameraDevice &camera : cameras)
        camera.name = models.value(camera.model) > 1
                          ? camera.model + QStringLiteral(" (") + camera.port + QLatin1Char(')')
                          : camera.model;
    return cameras;
}

int connectedDeviceCount()
{
    // Runs the full detection each time, so it costs as much as fetching the list.
    return int(connectedCameras().size());
}

} // namespace CameraDevices

// Keeps the libgphoto2 types out of the header. The driver lists are loaded when the connection is
// constructed, not when it is opened.
struct CameraConnection::Handles
{
    DriverLists lists;
    Camera *camera = nullptr;
    QByteArray diskFolder; // the folder of a card reached through the directory driver
    // This body runs before the members are destroyed, so the context in lists still exists while
    // the camera exits.
    ~Handles()
    {
        if (camera) {
            gp_camera_exit(camera, lists.context);
            gp_camera_unref(camera);
        }
    }
};

CameraConnection::CameraConnection(CancelCheck cancelled)
    : handles(std::make_unique<Handles>()), cancelled(std::move(cancelled))
{
    // The context keeps this address, so it must be that of the member: the parameter of the same
    // name has been moved from and ends with the constructor.
    if (handles->lists.context)
        gp_context_set_cancel_func(handles->lists.context, askCancel, &this->cancelled);
}

// Defined here because unique_ptr needs the complete Handles type to delete it, and the header
// only declares it.
CameraConnection::~CameraConnection() = default;

QString CameraConnection::errorText(int result) const
{
    switch (result) {
    case GP_ERROR_IO_USB_CLAIM:
    case GP_ERROR_CAMERA_BUSY:
    case GP_ERROR_IO_LOCK:
        return LocalizedString(QStringLiteral("MessageCameraInUse"));
    case GP_ERROR_CANCEL:
        return LocalizedString(QStringLiteral("MessageCameraCancelled"));
    default:
        return QString::fromUtf8(gp_result_as_string(result));
    }
}

// Returns false so that a caller can record the error and return, or clear a flag, in one
// statement. With a name in what, the text reads "name: reason".
bool CameraConnection::fail(int result, const QString &what)
{
    lastError =
        what.isEmpty() ? errorText(result) : what + QStringLiteral(": ") + errorText(result);
    return false;
}

// Turns the device's model and port strings back into driver entries, then starts the camera. A
// connection serves one camera: once it is open, further calls return true without looking at
// device.
bool CameraConnection::open(const CameraDevice &device)
{
    lastError.clear();
    if (handles->camera)
        return true;
    DriverLists &lists = handles->lists;
    if (!lists.ok)
        return fail(GP_ERROR_LIBRARY, device.name);
    const QByteArray model = device.model.toUtf8();
    const QByteArray port = device.port.toUtf8();
    const int modelIndex = gp_abilities_list_lookup_model(lists.abilities, model.constData());
    if (modelIndex < GP_OK)
        return fail(modelIndex, device.name);
    CameraAbilities abilities;
    int result = gp_abilities_list_get_abilities(lists.abilities, modelIndex, &abilities);
    if (result < GP_OK)
        return fail(result, device.name);
    // A "disk:FOLDER" port matches the disk driver's pattern, which adds an entry for it.
    const int portIndex = gp_port_info_list_lookup_path(lists.ports, port.constData());
    if (portIndex < GP_OK)
        return fail(portIndex, device.name);
    GPPortInfo info;
    result = gp_port_info_list_get_info(lists.ports, portIndex, &info);
    if (result < GP_OK)
        return fail(result, device.name);

    Camera *camera = nullptr;
    if ((result = gp_camera_new(&camera)) < GP_OK)
        return fail(result, device.name);
    // Initialising uses the driver and port set just before, so the order matters. The camera is
    // stored in handles only after all three succeed; until then it is released here, and the
    // Handles destructor never exits a camera that did not start.
    if ((result = gp_camera_set_abilities(camera, abilities)) < GP_OK ||
        (result = gp_camera_set_port_info(camera, info)) < GP_OK ||
        (result = gp_camera_init(camera, lists.context)) < GP_OK) {
        gp_camera_unref(camera);
        return fail(result, device.name);
    }
    handles->camera = camera;
    // Remembers the folder so that download can copy straight from it: mid(5) drops "disk:",
    // turning "disk:/media/card" into "/media/card". Other cameras leave it empty and use the
    // driver.
    if (device.model == QLatin1String(kDirectoryModel) &&
        device.port.startsWith(QLatin1String("disk:")))
        handles->diskFolder = QFile::encodeName(device.port.mid(5));
    return true;
}

QList<CameraEntry> CameraConnection::listEntries(bool *ok)
{
    QList<CameraEntry> entries;
    // Starts false without an open camera, so the empty result is not taken for an empty camera.
    bool complete = handles->camera != nullptr;
    GPContext *context = handles->lists.context;
    // A std::function because the lambda calls itself for each sub-folder.
    std::function<void(const QByteArray &)> walk = [&](const QByteArray &folder) {
        ListHolder files;
        int result =
            gp_camera_folder_list_files(handles->camera, folder.constData(), files.list, context);
        if (result < GP_OK) {
            // A failed file listing clears the flag, but the sub-folders are still tried. A failed
            // folder listing further down ends only its own branch.
            complete = fail(result, QString::fromUtf8(folder));
        } else {
            for (int i = 0; i < files.count(); ++i) {
                CameraEntry entry;
                const QByteArray name = files.name(i);
                entry.folder = QString::fromUtf8(folder);
                entry.name = QString::fromUtf8(name);
                CameraFileInfo info;
                // The entry is kept even when its details cannot be read; size then stays -1 and
                // mtime 0, and download leaves out the size check and the file time.
                if (gp_camera_file_get_info(handles->camera, folder.constData(), name.constData(),
                                            &info, context) >= GP_OK) {
                    if (info.file.fields & GP_FILE_INFO_SIZE)
                        entry.size = qint64(info.file.size);
                    if (info.file.fields & GP_FILE_INFO_MTIME)
                        entry.mtime = qint64(info.file.mtime);
                }
                entries.append(entry);
            }
        }
        ListHolder folders;
        result = gp_camera_folder_list_folders(handles->camera, folder.constData(), folders.list,
                                               context);
        if (result < GP_OK) {
            complete = fail(result, QString::fromUtf8(folder));
            return;
        }
        for (int i = 0; i < folders.count(); ++i)
            walk(joinFolder(folder, folders.name(i)));
    };
    if (handles->camera)
        walk("/");
    if (ok)
        *ok = complete;
    return entries;
}

// Gives an empty array for every failure as well as for a file without EXIF, and leaves
// errorMessage unchanged.
QByteArray CameraConnection::exifData(const CameraEntry &entry)
{
    if (!handles->camera)
        return {};
    CameraFile *file = nullptr;
    if (gp_file_new(&file) < GP_OK)
        return {};
    QByteArray data;
    const QByteArray folder = entry.folder.toUtf8();
    const QByteArray name = entry.name.toUtf8();
    if (gp_camera_file_get(handles->camera, folder.constData(), name.constData(), GP_FILE_TYPE_EXIF,
                           file, handles->lists.context) >= GP_OK) {
        // The bytes belong to the file object, so they are copied into data before it is released.
        const char *bytes = nullptr;
        unsigned long size = 0;
        if (gp_file_get_data_and_size(file, &bytes, &size) >= GP_OK && bytes)
            data = QByteArray(bytes, qsizetype(size));
    }
    gp_file_unref(file);
    return data;
}

namespace {

enum class DiskCopy { Copied, NotCopied, Failed };

// A file of a card in a folder copied by the kernel, as cp does, instead of through
// libgphoto2's memory a chunk at a time. NotCopied, the target left empty, when the kernel
// cannot: the caller then takes the driver's way.
DiskCopy copyFromDisk(const QByteArray &path, int target)
{
    const FileDescriptor source(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    struct stat info
    {
    };
    if (source.get() < 0 || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return DiskCopy::NotCopied;
    // The kernel may copy less than asked, so the loop runs until nothing is left: of 10 MB it may
    // take 4 and then 6. Null offsets make both descriptors advance by themselves. An empty file
    // needs no pass and counts as Copied.
    for (off_t left = info.st_size; left > 0;) {
        const ssize_t copied =
            ::copy_file_range(source.get(), nullptr, target, nullptr, size_t(left), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        // Zero means the source ended before the size read at the start, and is handled like an
        // error. Failed is returned only if the target cannot be emptied and rewound, since the
        // driver could then not start from a clean file.
        if (copied <= 0) {
            // Nothing half-copied may stay for the driver's way to append to.
            const bool emptied = ::ftruncate(target, 0) == 0 && ::lseek(target, 0, SEEK_SET) == 0;
            return emptied ? DiskCopy::NotCopied : DiskCopy::Failed;
        }
        left -= copied;
    }
    return DiskCopy::Copied;
}

} // namespace

// Works in a fixed order: create a file without its final name, fill it from disk or through the
// driver, check the size, set the time, flush it if asked, and give it its name last. Each failure
// before the naming leaves nothing under that name.
bool CameraConnection::download(const CameraEntry &entry, const QString &folder,
                                const QString &name, bool syncToDisk)
{
    lastError.clear();
    const QString shown = entry.name;
    if (!handles->camera)
        return fail(GP_ERROR_BAD_PARAMETERS, shown);
    const FileDescriptor directory(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        return fail(GP_ERROR_OS_FAILURE, shown);
    const QByteArray target = QFile::encodeName(name);

    // An unnamed file in the folder, given its name only when complete; where the file
    // system has no unnamed files, a hidden one beside the folder, renamed when complete.
    QByteArray spare;
    FileDescriptor spareDirectory(-1);
    // O_TMPFILE creates the file without a directory entry, so it vanishes with its last
    // descriptor, even if the program is killed.
    int fd = ::openat(directory.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0) {
        spareDirectory.reset(::open(QFile::encodeName(QFileInfo(folder).absolutePath()).constData(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A non-empty spare also marks the fallback for the later steps: discard has a file to
        // remove, and naming is done by a rename instead of a link.
        spare = ".orvo-download-" + QUuid::createUuid().toByteArray(QUuid::Id128);
        if (spareDirectory.get() >= 0)
            fd = ::openat(spareDirectory.get(), spare.constData(),
                          O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
        if (fd < 0)
            return fail(GP_ERROR_OS_FAILURE, shown);
    }
    const FileDescriptor local(fd);
    auto discard = [&] {
        if (!spare.isEmpty())
            ::unlinkat(spareDirectory.get(), spare.constData(), 0);
    };

    const QByteArray cameraFolder = entry.folder.toUtf8();
    const QByteArray cameraName = entry.name.toUtf8();
    // The parts join to a path on the mounted card: "/media/card", "/DCIM" and "a.jpg" give
    // "/media/card/DCIM/a.jpg".
    const DiskCopy copy =
        handles->diskFolder.isEmpty()
            ? DiskCopy::NotCopied
            : copyFromDisk(handles->diskFolder + cameraFolder + '/' + cameraName, local.get());
    if (copy == DiskCopy::Failed) {
        discard();
        return fail(GP_ERROR_OS_FAILURE, shown);
    }
    if (copy == DiskCopy::NotCopied) {
        // The library gets a duplicate, so local stays open after the file object is released, for
        // the size check, the time and the naming.
        CameraFile *file = nullptr;
        // libgphoto2 closes the descriptor it is given when the file object goes.
        int result = gp_file_new_from_fd(&file, ::dup(local.get()));
        if (result < GP_OK) {
            discard();
            return fail(result, shown);
        }
        result =
            gp_camera_file_get(handles->camera, cameraFolder.constData(), cameraName.constData(),
                               GP_FILE_TYPE_NORMAL, file, handles->lists.context);
        gp_file_unref(file);
        if (result < GP_OK) {
            discard();
            return fail(result, shown);
        }
    }
    struct stat written
    {
    };
    // Catches a transfer that reported success but came out short or long. An unknown size of -1
    // cannot be compared and is let through.
    if (::fstat(local.get(), &written) != 0 || (entry.size >= 0 && written.st_size != entry.size)) {
        discard();
        lastError = shown + QStringLiteral(": ") +
                    LocalizedString(QStringLiteral("MessageCameraFileIncomplete"));
        return false;
    }
    // Set after the last write, which would otherwise change the time again, and before the flush,
    // so that it reaches the disk with the data.
    if (entry.mtime > 0) {
        const struct timespec times[2] = {{time_t(entry.mtime), 0}, {time_t(entry.mtime), 0}};
        ::futimens(local.get(), times);
    }
    // Flushed before the file gets its name, so a crash cannot leave the final name on data that
    // never reached the disk.
    if (syncToDisk && ::fsync(local.get()) != 0) {
        discard();
        return fail(GP_ERROR_OS_FAILURE, shown);
    }
    bool named = false;
    if (spare.isEmpty()) {
        // The /proc entry is a symbolic link to the open file; following it gives the unnamed file
        // its first name. linkat fails if the target exists, so nothing is replaced.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(local.get());
        named = ::linkat(AT_FDCWD, self.constData(), directory.get(), target.constData(),
                         AT_SYMLINK_FOLLOW) == 0;
    } else {
        // RENAME_NOREPLACE keeps the same rule for the fallback, where a plain rename would
        // overwrite an existing file.
        named = ::renameat2(spareDirectory.get(), spare.constData(), directory.get(),
                            target.constData(), RENAME_NOREPLACE) == 0;
        if (!named)
            discard();
    }
    if (!named)
        return fail(GP_ERROR_FILE_EXISTS, shown);
    // The earlier flush covered the file itself; its new name is an entry in the directory, which
    // is flushed separately.
    if (syncToDisk)
        ::fsync(directory.get());
    return true;
}

bool CameraConnection::erase(const CameraEntry &entry)
{
    lastError.clear();
    if (!handles->camera)
        return fail(GP_ERROR_BAD_PARAMETERS, entry.name);
    const QByteArray folder = entry.folder.toUtf8();
    const QByteArray name = entry.name.toUtf8();
    const int result = gp_camera_file_delete(handles->camera, folder.constData(), name.constData(),
                                             handles->lists.context);
    // fail runs only for an error code and returns false, so the result is true exactly when the
    // driver reported success.
    return result >= GP_OK || fail(result, entry.name);
}
