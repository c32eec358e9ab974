// Builds the export package album.data inside an album package: the chosen items' pictures
// in up to four sizes, panorama pictures, the video task file and the package list
// album.plist. Works on a snapshot of the album taken on the main thread, so it runs on a
// job's thread without touching the document; the pictures of several items are made at
// once, in album order in the list. Every transfer is checked: an item whose files could
// not all be made, whose names are not single path components, or whose files are refused
// (links, pipes, devices: see PackageFile), is left out (the package IDs stay 1..n) and named
// in the report with the reason. One
// builder per export; used on one thread.
#pragma once

#include "store/AlbumExportArguments.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class DataListHandle;
class PackageFile;
class VideoTaskFile;

struct ExportSnapshot
{
    struct Item
    {
        int albumID = 0;
        int dataType = 1; // as DataListHandle::getDataTypeOfItemAtIndex gives it
        QMap<QString, QString> values;
    };

    QString albumPath;  // the .album package
    QString photosPath; // where File names the photo
    QString videosPath; // where VideoFile names the clip
    AlbumExportArguments arguments;
    QMap<QString, QString> head; // the album's Head
    QList<Item> items;           // album order
    QSet<int> selectedIDs;
    int videoExportType = 0; // 0: clips are not exported
    QString videoExportTypeString;

    // Everything the builder reads, copied from the album's list (main thread).
    static ExportSnapshot of(const QString &albumPath, const QString &photosPath,
                             const QString &videosPath, const AlbumExportArguments &arguments,
                             const DataListHandle &album, const QList<int> &selectedIDs);
    QString packagePath() const { return albumPath + QStringLiteral("/album.data"); }
    QString watermarkPath() const
    {
        return albumPath + QStringLiteral("/studio.data/watermark.tif");
    }
};

struct PackageReport
{
    enum class Outcome {
        Built,
        Cancelled,
        FolderFailed,        // album.data could not be removed or created (folder, reason)
        WatermarkUnreadable, // asked for, but studio.data/watermark.tif cannot be read
    };
    Outcome outcome = Outcome::Built;
    QString folder;
    QString reason;
    int itemCount = 0;
    QStringList leftOut; // "name: why", one per item left out
    bool listsClips = false;
};

class ExportPackageBuilder
{
public:
    struct Hooks
    {
        std::function<bool()> isCancelled;
        std::function<void(int steps)> setMaximum;
        std::function<void(int stepsDone)> setValue;
        int threads = 0; // 0: one per core
    };

    explicit ExportPackageBuilder(ExportSnapshot snapshot);

    // Whether an item enters the package in the snapshot's mode (the filters of the export).
    static bool enters(const ExportSnapshot &snapshot, const ExportSnapshot::Item &item);

    PackageReport build(const Hooks &hooks);
    // The synchronisation's just-in-time pictures of one item of a built package (the
    // panorama picture too); false when any of them could not be made.
    bool transferForUpload(const QString &file, bool panorama) const;

private:
    struct Planned;
    struct Sources;
    static bool cancelled(const Hooks &hooks);
    // The steps of build, in their order.
    bool openWatermark(PackageReport &report);
    bool prepareFolder(PackageReport &report);
    std::vector<Planned> plan() const;
    void transferAll(std::vector<Planned> &planned, const Hooks &hooks) const;
    void startList(DataListHandle &list) const;
    void listItems(const std::vector<Planned> &planned, DataListHandle &list, VideoTaskFile &task,
                   PackageReport &report) const;
    void addItem(DataListHandle &list, const Planned &entry, VideoTaskFile &task) const;
    bool saveVideoTasks(const VideoTaskFile &task, PackageReport &report) const;
    bool saveList(DataListHandle &list, PackageReport &report) const;

    void transfer(Planned &planned) const;
    // Opens the files the item's pictures or clip are made from (see PackageFile); clip is
    // empty for an item whose clip is not exported.
    Sources openSources(const QString &file, const QString &clip) const;
    bool transferPictureToAlbumPackage(const QString &file, const Sources &sources,
                                       QStringList &made) const;
    bool transferPanoramaPictureToAlbumPackage(const QString &file, const Sources &sources,
                                               QStringList &made) const;
    bool makesPreviewFromStandard(const Sources &sources) const;
    int resizeStandard(const Sources &sources, const QString &target, int width, int height) const;

    ExportSnapshot snapshot;
    std::shared_ptr<PackageFile> watermarkFile; // opened by build(), read by every item
};
