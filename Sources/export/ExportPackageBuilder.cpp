/*
 * Copies what an export needs out of an album's list, then turns that snapshot into a package
 * folder. build() checks the watermark, recreates the folder, plans which items enter and has
 * their pictures made in parallel; back on the calling thread it writes the video task file and
 * album.plist. A Planned entry carries one item through these steps: plan() says what it is, a
 * worker records its files and any failure, and listItems() reads the outcome once the workers are
 * joined. The workers share the snapshot and the opened watermark without changing them.
 * transferForUpload() uses the same picture steps for a single item outside a build.
 */
#include "export/ExportPackageBuilder.h"

#include "export/shared/VideoTaskFile.h"
#include "platform/PackageFile.h"
#include "platform/PackageImageReader.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"
#include "store/ImageFileOperations.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The keys every package item carries, copied as they stand ("" when missing).
constexpr const char *kCopiedKeys[] = {
    "File",         "Size",        "Width",       "Height",      "Created",     "Modified",
    "Archived",     "CameraMaker", "CameraModel", "Aperture",    "FocalLength", "FocusDistance",
    "ShutterSpeed", "ISOSpeed",    "Flash",       "CaptureDate", "Longitude",   "Latitude",
    "Elevation",    "Heading",     "Description", "Keywords",    "InfoURL",
};
// Further keys the builder reads of an album item.
constexpr const char *kReadKeys[] = {"VideoFile", "VideoSelectionBeginning", "VideoSelectionEnd",
                                     "VideoDuration"};
// Read by ExportSnapshot::of() and written back by startList(). CoverFile is kept out of this
// table because the package gets it only when the cover picture itself was exported.
constexpr const char *kHeadKeys[] = {"Language", "Title", "Identification", "Description",
                                     "Keywords"};

// Only written to the list as canvas size 0: thumbnails are copied as the album holds them and
// never scaled here.
constexpr int kThumbnailBox = 128;
// Both the box a missing preview is scaled into and the canvas size 1 given in the list, so the
// two have to stay the same number.
constexpr int kPreviewBox = 256;
// Takes the place of the standard width for the extra panorama picture; its height is still the
// standard height.
constexpr int kPanoramaWidth = 3840;
constexpr float kWatermarkOpacity = 0.5f;

// In the other modes a panorama that enters is exported as an ordinary picture, with no _panorama_
// file and no DataType in the list.
bool isPanoramaMode(int mode)
{
    return mode == 1 || mode == 2 || mode == 4 || mode == 6 || mode == 7 || mode == 8;
}

// Mode 5 is missing here although enters() lets a video through in that mode: such an item is
// exported as its photo alone, without a clip.
bool isVideoMode(int mode)
{
    return mode == 4 || mode >= 6;
}

QString fileIn(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

// A folder that already exists counts as success, because create_directory() reports an error only
// when no directory can be had at that path. The reason may be null when the caller does not need
// it.
bool makeFolder(const QString &path, QString *reason)
{
    std::error_code error;
    std::filesystem::create_directory(QFile::encodeName(path).toStdString(), error);
    if (error && reason)
        *reason = QString::fromLocal8Bit(error.message().c_str());
    return !error;
}

// Used for coordinates as well as clip times. Text that is empty or not a number gives 0, and the
// callers rely on that to recognise a missing value.
double seconds(const QString &text)
{
    return text.toDouble(); // C locale whatever the user's locale is
}

} // namespace

// After this returns, the builder needs nothing more from the DataListHandle, which is why each
// value it will ever read has to be listed in the key tables above. A key that is read later but
// not copied here would simply come out empty.
ExportSnapshot ExportSnapshot::of(const QString &albumPath, const QString &photosPath,
                                  const QString &videosPath, const AlbumExportArguments &arguments,
                                  const DataListHandle &album, const QList<int> &selectedIDs)
{
    ExportSnapshot snapshot;
    snapshot.albumPath = albumPath;
    snapshot.photosPath = photosPath;
    snapshot.videosPath = videosPath;
    snapshot.arguments = arguments;
    for (const char *key : kHeadKeys)
        snapshot.head.insert(QLatin1String(key), album.getHead(QLatin1String(key)));
    // Kept in the head map but not in kHeadKeys, so startList() does not write it; listItems()
    // decides about it at the end.
    snapshot.head.insert(QStringLiteral("CoverFile"), album.getHead(QStringLiteral("CoverFile")));
    for (int index = 0; index < album.getItemCount(); ++index) {
        Item item;
        item.albumID = album.getItemIDByIndex(index);
        item.dataType = album.getDataTypeOfItemAtIndex(index);
        for (const char *key : kCopiedKeys)
            item.values.insert(QLatin1String(key), album.getItemByIndex(QLatin1String(key), index));
        for (const char *key : kReadKeys)
            item.values.insert(QLatin1String(key), album.getItemByIndex(QLatin1String(key), index));
        snapshot.items.append(item);
    }
    snapshot.selectedIDs = QSet<int>(selectedIDs.cbegin(), selectedIDs.cend());
    snapshot.videoExportType = getVideoExportType(album);
    snapshot.videoExportTypeString = VideoExportTypeString(snapshot.videoExportType);
    return snapshot;
}

// The files one item is made from, each opened once: every picture of the item is made from
// what was checked, whatever its names hold meanwhile. A file that is missing is no refusal
// (the transfer that needs it fails, or a preview is made from the photo).
struct ExportPackageBuilder::Sources
{
    std::shared_ptr<PackageFile> photo, thumbnail, preview, clip;
    QString refusal; // why a file was refused; empty when none was

    static bool refused(const PackageFile &file)
    {
        return !file.isOpen() && file.refusal() != PackageFile::Refusal::Missing;
    }
};

// One item on its way through build(). Its worker sets done even when the transfer failed, so done
// being false means that no worker took the item, while a failed item has done set and a failure
// text.
struct ExportPackageBuilder::Planned
{
    // Points into the builder's own snapshot.items, so that list must not be changed while planned
    // entries exist.
    const ExportSnapshot::Item *item = nullptr;
    bool panorama = false;
    bool video = false;
    bool done = false;
    QString failure; // empty when every file was made
    // Paths of the pictures recorded so far, so that listItems() can remove them if the item fails
    // later on.
    QStringList made;
};

ExportPackageBuilder::ExportPackageBuilder(ExportSnapshot snapshot) : snapshot(std::move(snapshot))
{
}

// Static and free of side effects: the answer depends only on the snapshot and the item. The
// filters add up, and the first one that does not fit keeps the item out.
bool ExportPackageBuilder::enters(const ExportSnapshot &snapshot, const ExportSnapshot::Item &item)
{
    const AlbumExportArguments &arguments = snapshot.arguments;
    const int mode = arguments.exportMode;
    if (arguments.bOnlyExportSelected && !snapshot.selectedIDs.contains(item.albumID))
        return false;
    // Only modes 1 and 2 look at bOnlyExportNoted; in other modes an item without a description
    // enters even when the flag is set.
    if ((mode == 1 || mode == 2) && arguments.bOnlyExportNoted &&
        item.values.value(QStringLiteral("Description")).isEmpty())
        return false;
    // A missing coordinate converts to 0, so an item lacking either one stays out of modes 5 and
    // 7. With longitude "13.4" and an empty latitude, for example, the second test is true and the
    // item is dropped.
    if ((mode == 5 || mode == 7) && (seconds(item.values.value(QStringLiteral("Longitude"))) == 0 ||
                                     seconds(item.values.value(QStringLiteral("Latitude"))) == 0))
        return false;
    const bool video = item.dataType == ItemDataTypeVideo;
    // Videos can enter modes 4 to 9 only, and none do when the album's video export type is 0. A
    // video in mode 3 is dropped, for instance, while a panorama or a photo in mode 3 passes.
    if (video && (snapshot.videoExportType == 0 || mode < 4 || mode > 9))
        return false;
    if (mode == 9 && !video)
        return false;
    return true;
}

// Deletes the previous package with everything in it before making an empty one, so results of an
// earlier export cannot mix with the new ones. On failure the report is complete and build()
// returns it as it is.
bool ExportPackageBuilder::prepareFolder(PackageReport &report)
{
    const QString package = snapshot.packagePath();
    const std::string path = QFile::encodeName(package).toStdString();
    std::error_code error;
    // A package that does not exist yet is no error: remove_all() then removes nothing and leaves
    // the error code clear.
    std::filesystem::remove_all(path, error);
    if (!error)
        std::filesystem::create_directory(path, error);
    if (error) {
        report.outcome = PackageReport::Outcome::FolderFailed;
        report.folder = package;
        report.reason = QString::fromLocal8Bit(error.message().c_str());
        return false;
    }
    const AlbumExportArguments &arguments = snapshot.arguments;
    const std::pair<bool, const char *> sizes[] = {{arguments.bNeedExportThumbnail, "size_0"},
                                                   {arguments.bNeedExportPreview, "size_1"},
                                                   {arguments.bNeedExportStandard, "size_2"},
                                                   {arguments.bNeedExportFull, "size_full"}};
    // A size folder that cannot be made shows up as failed transfers of every item.
    for (const auto &[wanted, name] : sizes)
        if (wanted)
            makeFolder(fileIn(package, QLatin1String(name)), nullptr);
    return true;
}

// Pointers for files the arguments do not ask for stay null, so a transfer step may use thumbnail
// or preview only under the same flag that opened it here. The photo is opened in any case, since
// the other sizes may be made from it.
ExportPackageBuilder::Sources ExportPackageBuilder::openSources(const QString &file,
                                                                const QString &clip) const
{
    const AlbumExportArguments &arguments = snapshot.arguments;
    const QString &album = snapshot.albumPath;
    const QString studio = album + QStringLiteral("/studio.data/");
    // Stored thumbnails and previews go by the name JpegFileName() gives, whereas the copies in
    // the package get the photo's own File name.
    const QString small = JpegFileName(file);
    const auto open = [&album](const QString &path) {
        return PackageFile::openShared({album, path});
    };
    Sources sources;
    sources.photo = open(fileIn(snapshot.photosPath, file));
    if (arguments.bNeedExportThumbnail)
        sources.thumbnail = open(studio + QStringLiteral("size_thumbnail/") + small);
    if (arguments.bNeedExportPreview)
        sources.preview = open(studio + QStringLiteral("size_preview/") + small);
    if (!clip.isEmpty())
        sources.clip = open(fileIn(snapshot.videosPath, clip));
    for (const std::shared_ptr<PackageFile> &opened :
         {sources.photo, sources.thumbnail, sources.preview, sources.clip}) {
        // The first refused file decides the reason, in the order photo, thumbnail, preview, clip.
        // A missing one passes here and is dealt with by the step that needs it.
        if (opened && Sources::refused(*opened)) {
            sources.refusal = opened->why();
            break;
        }
    }
    return sources;
}

// Returns the image operation's result code, which callers compare with kIPDone. It serves both
// the standard picture and the panorama picture, so the two are watermarked alike.
int ExportPackageBuilder::resizeStandard(const Sources &sources, const QString &target, int width,
                                         int height) const
{
    const AlbumExportArguments &arguments = snapshot.arguments;
    if (!arguments.bNeedAddWatermark)
        return IPResizeImage_ReduceOnly(sources.photo, target, width, height);
    // watermarkFile is null when build() did not open it, as in the synchronisation mode or when
    // transferForUpload() is used without a build. The watermark is then named by its path in the
    // album.
    const FileSource watermark = watermarkFile
                                     ? FileSource(watermarkFile)
                                     : FileSource(snapshot.albumPath, snapshot.watermarkPath());
    return IPResizeImageAndAddWatermark(
        sources.photo, target, width, height, watermark, kWatermarkOpacity,
        arguments.bPlaceWatermarkAtLeftTop, arguments.bPlaceWatermarkAtLeftBottom,
        arguments.bPlaceWatermarkAtRightTop, arguments.bPlaceWatermarkAtRightBottom,
        arguments.bPlaceWatermarkAtCenter);
}

bool ExportPackageBuilder::makesPreviewFromStandard(const Sources &sources) const
{
    // The same pictures as two separate fits: no watermark to carry over, a standard box that
    // holds the preview's, and no panorama (whose preview is cut to 16:9 first).
    const AlbumExportArguments &arguments = snapshot.arguments;
    // Both sides of the standard box have to reach 256. A box of 1024 by 200 fails, because a
    // portrait photo would be at most 200 high in it and its preview could no longer fill 256.
    if (!arguments.bNeedExportStandard || arguments.bNeedAddWatermark ||
        arguments.lStandardWidth < kPreviewBox || arguments.lStandardHeight < kPreviewBox)
        return false;
    // A photo whose size cannot be read gives an invalid size and so takes the separate path,
    // where scaling it reports the failure.
    const QSize size = PackageImageReader(sources.photo).size();
    return size.isValid() && !IsPanorama(size.width(), size.height());
}

// Makes the wanted sizes in turn and stops at the first that fails. What was recorded in made
// until then stays there, and the caller decides what happens to those files.
bool ExportPackageBuilder::transferPictureToAlbumPackage(const QString &file,
                                                         const Sources &sources,
                                                         QStringList &made) const
{
    const AlbumExportArguments &arguments = snapshot.arguments;
    const QString package = snapshot.packagePath();
    if (arguments.bNeedExportThumbnail) {
        const QString target = fileIn(package + QStringLiteral("/size_0"), file);
        if (!sources.thumbnail->copyTo(target))
            return false;
        made << target;
    }
    // Set when the preview step has already written the size_2 picture, so that the standard step
    // below does not decode and scale the photo a second time.
    bool standardMade = false;
    if (arguments.bNeedExportPreview) {
        const QString target = fileIn(package + QStringLiteral("/size_1"), file);
        // A stored preview is preferred; only when it cannot be copied, for example because the
        // album has none, is one made from the photo.
        if (!sources.preview->copyTo(target)) {
            const QString standard = fileIn(package + QStringLiteral("/size_2"), file);
            if (makesPreviewFromStandard(sources)) {
                // One decode for both: the preview is scaled from the standard picture.
                made << standard << target;
                // Both paths are recorded before this call because it can fail after writing one
                // of them, and cleaning up needs to know both names. On success the preview's path
                // is added once more below, which does no harm to a list used only for removal.
                if (IPResizeImage2_Options(sources.photo, standard, target,
                                           arguments.lStandardWidth, arguments.lStandardHeight,
                                           kPreviewBox, kPreviewBox, {}, {}, true,
                                           false) != kIPDone)
                    return false;
                standardMade = true;
            } else if (IPResizeImage_Auto(sources.photo, target, kPreviewBox, kPreviewBox) !=
                       kIPDone) {
                return false;
            }
        }
        made << target;
    }
    if (arguments.bNeedExportStandard && !standardMade) {
        const QString target = fileIn(package + QStringLiteral("/size_2"), file);
        if (resizeStandard(sources, target, arguments.lStandardWidth, arguments.lStandardHeight) !=
            kIPDone)
            return false;
        made << target;
    }
    if (arguments.bNeedExportFull) {
        const QString target = fileIn(package + QStringLiteral("/size_full"), file);
        if (!sources.photo->copyTo(target))
            return false;
        made << target;
    }
    return true;
}

// Adds a wider picture beside the standard one: "a.jpg" also gets size_2/_panorama_a.jpg, fitted
// to 3840 by the standard height. Without the standard size there is no size_2 folder, so nothing
// is made and that counts as success.
bool ExportPackageBuilder::transferPanoramaPictureToAlbumPackage(const QString &file,
                                                                 const Sources &sources,
                                                                 QStringList &made) const
{
    if (!snapshot.arguments.bNeedExportStandard)
        return true;
    const QString target = snapshot.packagePath() + QStringLiteral("/size_2/_panorama_") + file;
    if (resizeStandard(sources, target, kPanoramaWidth, snapshot.arguments.lStandardHeight) !=
        kIPDone)
        return false;
    made << target;
    return true;
}

// Writes into the size folders that build() made, so a build has to come first. The file name is
// checked again because it arrives as an argument here and not from a planned entry.
bool ExportPackageBuilder::transferForUpload(const QString &file, bool panorama) const
{
    if (!IsSinglePathComponent(file))
        return false;
    const Sources sources = openSources(file, QString());
    QStringList made;
    return sources.refusal.isEmpty() && transferPictureToAlbumPackage(file, sources, made) &&
           (!panorama || transferPanoramaPictureToAlbumPackage(file, sources, made));
}

// Runs on a worker thread and changes nothing but its own entry. The outcome is left in
// planned.failure, which listItems() turns into a line of the report.
void ExportPackageBuilder::transfer(Planned &planned) const
{
    const QString file = planned.item->values.value(QStringLiteral("File"));
    // The name is joined to the photo folder and to the package's size folders alike, so a name
    // with separators would lead outside of them. The failure text is the key whose value was not
    // accepted.
    if (!IsSinglePathComponent(file)) {
        planned.failure = QStringLiteral("File");
        return;
    }
    const QString clip =
        planned.video ? planned.item->values.value(QStringLiteral("VideoFile")) : QString();
    if (planned.video && !IsSinglePathComponent(clip)) {
        planned.failure = QStringLiteral("VideoFile");
        return;
    }
    const Sources sources = openSources(file, clip);
    if (!sources.refusal.isEmpty()) {
        planned.failure = sources.refusal;
        return;
    }
    // Comes after the files were opened, so an item with a refused file is left out and reported
    // in this mode too.
    if (snapshot.arguments.exportMode == kExportModeWebSync)
        return; // the synchronisation makes the pictures of the items it uploads
    if (!transferPictureToAlbumPackage(file, sources, planned.made))
        planned.failure = QStringLiteral("picture");
    else if (planned.panorama &&
             !transferPanoramaPictureToAlbumPackage(file, sources, planned.made))
        planned.failure = QStringLiteral("panorama");
}

PackageReport ExportPackageBuilder::build(const Hooks &hooks)
{
    PackageReport report;
    // The watermark goes first because prepareFolder() deletes the old package: with an unreadable
    // watermark, build() returns while the previous package is still whole.
    if (!openWatermark(report) || !prepareFolder(report))
        return report;
    std::vector<Planned> planned = plan();
    if (hooks.setMaximum)
        hooks.setMaximum(int(planned.size()));
    transferAll(planned, hooks);

    DataListHandle list;
    startList(list);
    VideoTaskFile task;
    task.setPackage(snapshot.albumPath);
    listItems(planned, list, task, report);
    // Workers take the entries in order and finish each one they take, so the last entry is done
    // only if all are. The second test therefore notices a stop even if the hook no longer reports
    // it.
    const bool wasCancelled = cancelled(hooks) || (!planned.empty() && !planned.back().done);
    if (!wasCancelled && !task.isEmpty() && !saveVideoTasks(task, report))
        return report;
    // Also done after a cancellation, so that the package lists the items that were finished; only
    // the video task file is skipped then. A list that cannot be written is reported as
    // FolderFailed, even for a cancelled run.
    if (!saveList(list, report))
        return report;
    if (wasCancelled)
        report.outcome = PackageReport::Outcome::Cancelled;
    return report;
}

bool ExportPackageBuilder::cancelled(const Hooks &hooks)
{
    return hooks.isCancelled && hooks.isCancelled();
}

bool ExportPackageBuilder::openWatermark(PackageReport &report)
{
    if (!snapshot.arguments.bNeedAddWatermark ||
        snapshot.arguments.exportMode == kExportModeWebSync)
        return true;
    // Opened once: every picture of the package is marked with what was checked here.
    watermarkFile = PackageFile::openShared({snapshot.albumPath, snapshot.watermarkPath()});
    PackageImageReader reader(watermarkFile);
    if (!reader.read().isNull())
        return true;
    report.outcome = PackageReport::Outcome::WatermarkUnreadable;
    report.folder = snapshot.watermarkPath();
    report.reason = reader.why();
    watermarkFile.reset();
    return false;
}

std::vector<ExportPackageBuilder::Planned> ExportPackageBuilder::plan() const
{
    const int mode = snapshot.arguments.exportMode;
    std::vector<Planned> planned;
    // as_const keeps the loop from detaching the list, and the addresses taken here refer to the
    // snapshot's own items.
    for (const ExportSnapshot::Item &item : std::as_const(snapshot.items)) {
        if (!enters(snapshot, item))
            continue;
        Planned entry;
        entry.item = &item;
        entry.panorama = item.dataType == ItemDataTypePanorama && isPanoramaMode(mode);
        entry.video = item.dataType == ItemDataTypeVideo && isVideoMode(mode);
        planned.push_back(entry);
    }
    return planned;
}

// Returns only when all workers have ended. The joins also make their writes to the planned
// entries visible to the calling thread, which reads them afterwards without a lock.
void ExportPackageBuilder::transferAll(std::vector<Planned> &planned, const Hooks &hooks) const
{
    // Pictures are made on several threads; the list keeps the album's order.
    std::atomic<size_t> next{0};
    int finished = 0;
    std::mutex progressLock;
    const auto work = [&] {
        for (;;) {
            // Asked before an entry is taken, never between taking and finishing it, so the
            // finished entries form an unbroken run from the start. The hook is called without a
            // lock and must bear calls from several threads at once.
            if (cancelled(hooks))
                return;
            // The atomic increment hands each index to one worker only, so entries need no lock of
            // their own. The counter runs past the end by one for each worker that finds nothing
            // left.
            const size_t index = next++;
            if (index >= planned.size())
                return;
            transfer(planned[index]);
            planned[index].done = true;
            // Counting and reporting happen under one lock, so setValue receives 1, 2, 3 and so on
            // in order, though from changing threads. A slow hook holds up the other workers here.
            const std::lock_guard lock(progressLock);
            ++finished;
            if (hooks.setValue)
                hooks.setValue(finished);
        }
    };
    // Never more threads than items and never fewer than one. With 8 cores and 3 items this gives
    // 3: two in the pool and the calling thread, which is why the loop below starts at 1. With no
    // items the calling thread alone runs work() and returns at once.
    const int threads =
        std::max(1, std::min(hooks.threads > 0 ? hooks.threads : QThread::idealThreadCount(),
                             int(planned.size())));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &thread : pool)
        thread.join();
}

// Writes the entries that are known before any item is listed; CoverFile and ItemCount depend on
// what was exported and are set by listItems().
void ExportPackageBuilder::startList(DataListHandle &list) const
{
    const AlbumExportArguments &arguments = snapshot.arguments;
    const std::pair<const char *, QString> head[] = {
        {"Format", QStringLiteral("com.velnortech.orvo.album.datalist")},
        {"Version", QStringLiteral("1.1")},
        {"CanvasWidth0", QString::number(kThumbnailBox)},
        {"CanvasHeight0", QString::number(kThumbnailBox)},
        {"CanvasWidth1", QString::number(kPreviewBox)},
        {"CanvasHeight1", QString::number(kPreviewBox)},
        {"CanvasWidth2", QString::number(arguments.lStandardWidth)},
        {"CanvasHeight2", QString::number(arguments.lStandardHeight)},
    };
    for (const auto &[key, value] : head)
        list.setHeadToValue(QLatin1String(key), value);
    for (const char *key : kHeadKeys)
        list.setHeadToValue(QLatin1String(key), snapshot.head.value(QLatin1String(key)));
}

// Walks the entries in album order, whatever order the workers finished them in. An item that
// failed is not added, so the following ones move up and the list has no gaps.
void ExportPackageBuilder::listItems(const std::vector<Planned> &planned, DataListHandle &list,
                                     VideoTaskFile &task, PackageReport &report) const
{
    const QString cover = snapshot.head.value(QStringLiteral("CoverFile"));
    bool coverExported = false;
    for (const Planned &entry : planned) {
        if (!entry.done)
            break; // cancelled: the list holds what was finished before
        const QString file = entry.item->values.value(QStringLiteral("File"));
        if (!entry.failure.isEmpty()) {
            // Pictures that did succeed go too, such as the size_0 copy when size_2 failed,
            // because the list will not name this item. A path that occurs twice or was never
            // written makes remove() return false, which is ignored.
            for (const QString &path : std::as_const(entry.made))
                QFile::remove(path);
            // The two-argument arg() fills both places in one pass, so a file name that itself
            // contains "%2" is not altered.
            report.leftOut << QStringLiteral("%1 (%2)").arg(file, entry.failure);
            continue;
        }
        addItem(list, entry, task);
        if (!cover.isEmpty() && file == cover)
            coverExported = true;
    }
    // A cover that was filtered out, failed or was not reached before a cancellation is left out
    // of the head, so the list does not name a picture it has no item for.
    if (coverExported)
        list.setHeadToValue(QStringLiteral("CoverFile"), cover);
    report.itemCount = list.getItemCount();
    list.setHeadToValue(QStringLiteral("ItemCount"), QString::number(report.itemCount));
}

void ExportPackageBuilder::addItem(DataListHandle &list, const Planned &entry,
                                   VideoTaskFile &task) const
{
    const QMap<QString, QString> &values = entry.item->values;
    list.addItem();
    // addItem() appends, so the new item is the last one and the values below are set by that
    // index.
    const int index = list.getItemCount() - 1;
    for (const char *key : kCopiedKeys)
        list.setItemToValueByIndex(QLatin1String(key), values.value(QLatin1String(key)), index);
    if (entry.panorama)
        list.setItemToValueByIndex(QStringLiteral("DataType"), QStringLiteral("Panorama"), index);
    if (!entry.video)
        return;
    const QString clip = values.value(QStringLiteral("VideoFile"));
    const double begin = seconds(values.value(QStringLiteral("VideoSelectionBeginning")));
    const double end = seconds(values.value(QStringLiteral("VideoSelectionEnd")));
    // Claimed even when no task is added, because the list names the clip by this destination in
    // either case.
    const QString destination = task.claimDestinationName(clip);
    // A start of 0 or less becomes 0, and an end of 0 or less, or a missing one, becomes the whole
    // duration. With beginning "2.5", no end and duration "10", the task covers 2.5 to 10.
    if (snapshot.arguments.bNeedExportStandard)
        task.add({fileIn(snapshot.videosPath, clip), destination, begin > 0 ? begin : 0,
                  end > 0 ? end : seconds(values.value(QStringLiteral("VideoDuration"))),
                  snapshot.videoExportTypeString});
    list.setItemToValueByIndex(QStringLiteral("DataType"), QStringLiteral("Video"), index);
    list.setItemToValueByIndex(QStringLiteral("VideoFile"), destination, index);
}

// Called only when at least one clip was added and the run was not cancelled. Clips are merged
// only in the web video mode, whatever bMergeAll says in the others.
bool ExportPackageBuilder::saveVideoTasks(const VideoTaskFile &task, PackageReport &report) const
{
    const AlbumExportArguments &arguments = snapshot.arguments;
    const QString video = snapshot.packagePath() + QStringLiteral("/video");
    QString reason;
    if (!makeFolder(video, &reason) ||
        !task.save(fileIn(video, QLatin1String(VideoTaskFile::kFileName)),
                   arguments.exportMode == kExportModeWebVideo && arguments.bMergeAll, &reason)) {
        report.outcome = PackageReport::Outcome::FolderFailed;
        report.folder = video;
        report.reason = reason;
        return false;
    }
    // Set only after the task file was saved, so callers that see it can count on the file being
    // there.
    report.listsClips = true;
    return true;
}

bool ExportPackageBuilder::saveList(DataListHandle &list, PackageReport &report) const
{
    const QString package = snapshot.packagePath();
    if (list.saveToFile(package + QStringLiteral("/album.plist")))
        return true;
    report.outcome = PackageReport::Outcome::FolderFailed;
    report.folder = package;
    report.reason = QStringLiteral("album.plist cannot be written");
    return false;
}
