// The export package as the builder makes it from an album on disk: which items enter in each
// mode and how they are listed (read back by plistlib), the size files (byte copies, fitted
// pictures checked by exiftool, watermark pixels), the video task file, and the faults it
// refuses: names leading out of the package, undecodable photos, a missing watermark, a
// package folder that cannot be replaced, clips named alike.
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "ExportTestAlbum.h"
#include "PlistPeer.h"
#include "TestImages.h"
#include "TestSupport.h"
#include "export/ExportPackageBuilder.h"
#include "store/DataListHandle.h"
#include "store/ExportSettingsStorage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Reads the album from disk on each call, so changes a test made to the files beforehand are seen.
// The handle is gone on return, so the snapshot has to stand on its own. The numbers in selected
// are item IDs, and they restrict the export only if bOnlyExportSelected is set as well.
ExportSnapshot snapshotOf(const QString &package, const AlbumExportArguments &arguments,
                          const QList<int> &selected = {})
{
    DataListHandle album;
    EXPECT_TRUE(album.openFromFile(package + "/studio.data/studio.plist"));
    return ExportSnapshot::of(package, package + "/studio.data/size_full",
                              package + "/non-photo.files", arguments, album, selected);
}

// The mode is set after the reset so that the reset cannot undo it. Tests then change single
// fields of the result, for instance the full size, which the reset leaves off.
AlbumExportArguments argumentsFor(int mode)
{
    AlbumExportArguments arguments;
    ResetAlbumExportArguments(arguments); // sizes 0, 1, 2 on, 640 x 640
    arguments.exportMode = mode;
    return arguments;
}

// Runs the builder with empty hooks, so nothing can cancel it. The cancel test needs a hook and
// therefore uses the builder directly.
PackageReport build(const ExportSnapshot &snapshot)
{
    ExportPackageBuilder builder(snapshot);
    return builder.build({});
}

// Goes through Python's plistlib, so the list is judged by a reader independent of the program's
// own. A list that cannot be read is recorded as a failure and gives an empty object, on which the
// caller's lookups yield empty values instead of crashing.
QJsonObject readPackageList(const QString &package)
{
    QString error;
    const auto json = PlistPeer::readWithPlistlib(package + "/album.data/album.plist",
                                                  package + "/plist.json", &error);
    EXPECT_TRUE(json.has_value()) << qPrintable(error);
    return json ? json->toObject() : QJsonObject();
}

// Asks a separate program for the size, as in 640x480; -s3 prints the bare value without a tag
// name. If exiftool fails to start or to finish within a minute, the text comes back empty or
// partial and the caller's comparison fails.
QString exiftoolSize(const QString &path)
{
    QProcess exiftool;
    exiftool.start("exiftool", {"-s3", "-ImageSize", path});
    exiftool.waitForFinished(60000);
    return QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed();
}

// Adds nothing to its base and serves to name the suite. No test here starts the controller: the
// builder needs only a snapshot and the files on disk.
class ExportPackageTest : public AppHomeFixture
{
protected:
};

// One row of the table below: the export settings and the package list they must lead to. The
// rules combine. In mode 9, for example, the selection 3, 4, 5 gives only the clips 3 and 4,
// because that mode drops the photo 5 even though it was chosen.
struct EntryCase
{
    const char *name;
    int mode;
    const char *videoExport; // nullptr: key absent (M4VP)
    // Item IDs in the album, where 3 and 4 are the clips. The selection 2, 5 thus means pano.jpg
    // and located.jpg.
    QList<int> selected;
    // Set apart from the selection itself: with the single ID 3 selected and this flag off, the
    // whole album is exported.
    bool onlySelected;
    // Narrows the album package of mode 2 to the noted photo. The slide show row sets it too and
    // still expects all five photos, so mode 3 must ignore it.
    bool onlyNoted;
    // File, DataType, VideoFile of each package item in order.
    QList<std::tuple<const char *, const char *, const char *>> expected;
    // Whether the list's Head has a CoverFile key at all. In mode 2 it is there for the whole
    // album and for items 2 and 5, but not when only the noted photo enters.
    bool coverFile;
};

// Which items enter the package, by mode, video type and selection.
const EntryCase kEntryCases[] = {
    {.name = "album package, videos stay out",
     .mode = 2,
     .videoExport = nullptr,
     .selected = {},
     .onlySelected = false,
     .onlyNoted = false,
     .expected = {{"photo.jpg", "", ""},
                  {"pano.jpg", "Panorama", ""},
                  {"located.jpg", "", ""},
                  {"zero.jpg", "", ""},
                  {"noted.jpg", "", ""}},
     .coverFile = true},
    {.name = "album package, noted only",
     .mode = 2,
     .videoExport = nullptr,
     .selected = {},
     .onlySelected = false,
     .onlyNoted = true,
     .expected = {{"noted.jpg", "", ""}},
     .coverFile = false},
    {.name = "album package, selected",
     .mode = 2,
     .videoExport = nullptr,
     .selected = {2, 5},
     .onlySelected = true,
     .onlyNoted = false,
     .expected = {{"pano.jpg", "Panorama", ""}, {"located.jpg", "", ""}},
     .coverFile = true},
    {.name = "one selected item is not a selection",
     .mode = 2,
     .videoExport = nullptr,
     .selected = {3},
     .onlySelected = false,
     .onlyNoted = false,
     .expected = {{"photo.jpg", "", ""},
                  {"pano.jpg", "Panorama", ""},
                  {"located.jpg", "", ""},
                  {"zero.jpg", "", ""},
                  {"noted.jpg", "", ""}},
     .coverFile = true},
    {.name = "slide show, panorama as photo",
     .mode = 3,
     .videoExport = nullptr,
     .selected = {},
     .onlySelected = false,
     .onlyNoted = true,
     .expected = {{"photo.jpg", "", ""},
                  {"pano.jpg", "", ""},
                  {"located.jpg", "", ""},
                  {"zero.jpg", "", ""},
                  {"noted.jpg", "", ""}},
     .coverFile = true},
    {.name = "gallery with clips named alike",
     .mode = 4,
     .videoExport = nullptr,
     .selected = {},
     .onlySelected = false,
     .onlyNoted = false,
     .expected = {{"photo.jpg", "", ""},
                  {"pano.jpg", "Panorama", ""},
                  {"clip.jpg", "Video", "trip.m4v"},
                  {"clip2.jpg", "Video", "trip-2.m4v"},
                  {"located.jpg", "", ""},
                  {"zero.jpg", "", ""},
                  {"noted.jpg", "", ""}},
     .coverFile = true},
    {.name = "gallery, video type 0",
     .mode = 4,
     .videoExport = "0",
     .selected = {},
     .onlySelected = false,
     .onlyNoted = false,
     .expected = {{"photo.jpg", "", ""},
                  {"pano.jpg", "Panorama", ""},
                  {"located.jpg", "", ""},
                  {"zero.jpg", "", ""},
                  {"noted.jpg", "", ""}},
     .coverFile = true},
    {.name = "KMZ: located, clip as poster",
     .mode = 5,
     .videoExport = "2",
     .selected = {},
     .onlySelected = false,
     .onlyNoted = false,
     .expected = {{"clip2.jpg", "", ""}, {"located.jpg", "", ""}},
     .coverFile = false},
    {.name = "KMZ without a video type",
     .mode = 5,
     .videoExport = "7",
     .selected = {},
     .onlySelected = false,
     .onlyNoted = false,
     .expected = {{"located.jpg", "", ""}},
     .coverFile = false},
    {.name = "map page",
     .mode = 7,
     .videoExport = "1",
     .selected = {},
     .onlySelected = false,
     .onlyNoted = false,
     .expected = {{"clip2.jpg", "Video", "trip.m4v"}, {"located.jpg", "", ""}},
     .coverFile = false},
    {.name = "web video: clips only",
     .mode = 9,
     .videoExport = "3",
     .selected = {3, 4, 5},
     .onlySelected = true,
     .onlyNoted = false,
     .expected = {{"clip.jpg", "Video", "trip.m4v"}, {"clip2.jpg", "Video", "trip-2.m4v"}},
     .coverFile = false},
    {.name = "synchronisation",
     .mode = 1,
     .videoExport = nullptr,
     .selected = {},
     .onlySelected = false,
     .onlyNoted = false,
     .expected = {{"photo.jpg", "", ""},
                  {"pano.jpg", "Panorama", ""},
                  {"located.jpg", "", ""},
                  {"zero.jpg", "", ""},
                  {"noted.jpg", "", ""}},
     .coverFile = true},
};

TEST_F(ExportPackageTest, ItemsEnterByModeAndKind)
{
    for (const EntryCase &c : kEntryCases) {
        SCOPED_TRACE(c.name);
        // A new album for each case, so no package folder from the case before can satisfy the
        // checks.
        const QString package =
            ExportTestAlbum::write(AppTestEnvironment::newFolder("albums"),
                                   c.videoExport ? QString::fromLatin1(c.videoExport) : QString());
        ASSERT_FALSE(package.isEmpty());
        AlbumExportArguments arguments = argumentsFor(c.mode);
        arguments.bOnlyExportSelected = c.onlySelected;
        arguments.bOnlyExportNoted = c.onlyNoted;
        const PackageReport report = build(snapshotOf(package, arguments, c.selected));
        ASSERT_EQ(report.outcome, PackageReport::Outcome::Built);
        // Items kept out by mode, video type or selection are no faults and must not be named
        // here; the report lists only those that should have entered and could not.
        EXPECT_TRUE(report.leftOut.isEmpty()) << qPrintable(report.leftOut.join(", "));

        const QJsonObject list = readPackageList(package);
        const QJsonObject head = list["Head"].toObject();
        EXPECT_EQ(head.keys().contains("CoverFile"), c.coverFile);
        EXPECT_EQ(head["ItemCount"].toString(), QString::number(c.expected.size()));
        const QJsonArray items = list["Items"].toArray();
        // Stops the test on a different count, since the loop below uses the same index for the
        // expected rows.
        ASSERT_EQ(items.size(), c.expected.size());
        for (int i = 0; i < items.size(); ++i) {
            const QJsonObject item = items[i].toObject();
            const auto &[file, dataType, videoFile] = c.expected[i];
            // Package IDs are given anew from 1 without gaps. In the KMZ case clip2.jpg is item 4
            // of the album and item 1 of the package.
            EXPECT_EQ(item["ID"].toString(), QString::number(i + 1));
            EXPECT_EQ(item["File"].toString(), file);
            EXPECT_EQ(item["DataType"].toString(), dataType) << file;
            // Both clips' sources are called trip, with different extensions, so the second to
            // enter becomes trip-2.m4v. On the map page only the second clip enters, finds the
            // name free and gets trip.m4v.
            EXPECT_EQ(item["VideoFile"].toString(), videoFile) << file;
            // toString() gives an empty text for a missing key as well, so the comparison above
            // cannot tell the two apart. A plain photo must have no DataType key at all.
            EXPECT_EQ(item.keys().contains("DataType"), *dataType != 0) << file;
            EXPECT_TRUE(item.contains("InfoURL") && item.contains("FocusDistance")) << file;
        }
        // Mode 1 makes no pictures: the synchronisation makes those it uploads.
        EXPECT_EQ(QFile::exists(package + "/album.data/size_2/" + std::get<0>(c.expected.front())),
                  c.mode != 1);
    }
}

// Exports the two clips in mode 9 and checks the package's Head and the task file written for the
// video encoder. It then builds again without the standard size, in the same package.
TEST_F(ExportPackageTest, HeadOrderAndVideoTaskFile)
{
    const QString package = ExportTestAlbum::write(AppTestEnvironment::newFolder("albums"));
    AlbumExportArguments arguments = argumentsFor(9);
    arguments.bOnlyExportSelected = true;
    arguments.bMergeAll = true;
    // The standard size has to turn up as CanvasWidth2 in the Head, so it is set to something
    // other than the 640 of the reset.
    arguments.lStandardWidth = 480;
    arguments.lStandardHeight = 320;
    const PackageReport report = build(snapshotOf(package, arguments, {3, 4}));
    ASSERT_EQ(report.outcome, PackageReport::Outcome::Built);
    EXPECT_TRUE(report.listsClips);

    const QJsonObject head = readPackageList(package)["Head"].toObject();
    const QStringList order = {"Format",       "Version",       "CanvasWidth0",   "CanvasHeight0",
                               "CanvasWidth1", "CanvasHeight1", "CanvasWidth2",   "CanvasHeight2",
                               "Language",     "Title",         "Identification", "Description",
                               "Keywords",     "ItemCount"};
    // The data list writer orders a dictionary's keys as property lists do (sorted).
    QStringList keys = order;
    // QJsonObject::keys() is sorted as well, so the comparison shows that exactly these keys are
    // present, with none missing and none added, whatever their place in the file.
    keys.sort();
    EXPECT_EQ(head.keys(), keys);
    EXPECT_EQ(head["Format"].toString(), "com.velnortech.orvo.album.datalist");
    EXPECT_EQ(head["CanvasWidth2"].toString(), "480");
    // Each keyword is followed by a semicolon, the last one too.
    EXPECT_EQ(head["Keywords"].toString(), "sea;sun;");

    QString error;
    const auto task = PlistPeer::readWithPlistlib(package + "/album.data/video/video_encoder.plist",
                                                  package + "/task.json", &error);
    ASSERT_TRUE(task.has_value()) << qPrintable(error);
    const QJsonObject taskHead = task->toObject()["Head"].toObject();
    EXPECT_EQ(taskHead["Format"].toString(), "com.velnortech.ovencoder.datalist");
    EXPECT_EQ(taskHead["Version"].toString(), "1.0");
    EXPECT_EQ(taskHead["MergeAll"].toString(), "1");
    const QJsonArray entries = task->toObject()["Items"].toArray();
    ASSERT_EQ(entries.size(), 2);
    const struct
    {
        const char *source, *destination, *begin, *end;
    } expected[] = {{"trip.mov", "trip.m4v", "0.0", "10.0"},
                    {"trip.avi", "trip-2.m4v", "2.5", "7.5"}};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject entry = entries[i].toObject();
        // The source is a full path to the clip's original file, while the destination is a bare
        // name, the same one the package list gives as VideoFile.
        EXPECT_EQ(entry["SourceFile"].toString(),
                  package + "/non-photo.files/" + expected[i].source);
        EXPECT_EQ(entry["DestinationFile"].toString(), expected[i].destination);
        EXPECT_EQ(entry["BeginningTime"].toString(), expected[i].begin);
        EXPECT_EQ(entry["EndTime"].toString(), expected[i].end);
        // The album was written without a video export setting, and the encoding then falls to
        // this one.
        EXPECT_EQ(entry["Encoding"].toString(), "M4VP");
        EXPECT_EQ(entry["ID"].toString(), QString::number(i + 1));
    }

    // Without size_2 no clip is listed and no tool would run.
    arguments.bNeedExportStandard = false;
    EXPECT_FALSE(build(snapshotOf(package, arguments, {3, 4})).listsClips);
    // The first build did write this file, so its absence shows that a new build clears away what
    // an earlier one left in the package folder.
    EXPECT_FALSE(QFile::exists(package + "/album.data/video/video_encoder.plist"));
}

// Checks both ways a size file comes about: copied byte for byte where the album already has that
// size, or made from the full picture to fit the requested box.
TEST_F(ExportPackageTest, SizeFilesAreCopiesOrFittedPictures)
{
    // Without exiftool each size would read as empty, so the test stops here with a clear cause.
    ASSERT_TRUE(TestSupport::haveProgram("exiftool"));
    const QString package = ExportTestAlbum::write(AppTestEnvironment::newFolder("albums"));
    AlbumExportArguments arguments = argumentsFor(2);
    // The full size is off after the reset. The height of 480 makes the standard box 640 x 480
    // rather than square.
    arguments.bNeedExportFull = true;
    arguments.lStandardHeight = 480;
    ASSERT_EQ(build(snapshotOf(package, arguments)).outcome, PackageReport::Outcome::Built);

    const QString out = package + "/album.data/";
    const QString studio = package + "/studio.data/";
    // These three have a thumbnail and a preview in the album, so equal bytes show that nothing
    // was encoded again. noted.jpg has no preview and is checked by size further down.
    for (const char *file : {"photo.jpg", "pano.jpg", "located.jpg"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(TestSupport::readFile(out + "size_0/" + file),
                  TestSupport::readFile(studio + "size_thumbnail/" + file));
        EXPECT_EQ(TestSupport::readFile(out + "size_1/" + file),
                  TestSupport::readFile(studio + "size_preview/" + file));
        EXPECT_EQ(TestSupport::readFile(out + "size_full/" + file),
                  TestSupport::readFile(studio + "size_full/" + file));
    }
    // Pictures keep their proportions inside the box. The panorama is five times as wide as high:
    // at the full width of 640 it is 128 high, while its extra _panorama_ file takes the full
    // height of 480 and is 2400 wide.
    const struct
    {
        const char *file, *size;
    } fitted[] = {
        {"size_2/photo.jpg", "640x480"}, {"size_2/located.jpg", "300x200"}, // never enlarged
        {"size_2/pano.jpg", "640x128"},  {"size_2/_panorama_pano.jpg", "2400x480"},
        {"size_1/noted.jpg", "256x192"}, // the missing preview is made
        {"size_2/noted.jpg", "640x480"}, // in the same decode as its standard picture
    };
    for (const auto &f : fitted)
        EXPECT_EQ(exiftoolSize(out + f.file), f.size) << f.file;
}

TEST_F(ExportPackageTest, WatermarkIsDrawnWhereFlagged)
{
    // At 640 x 480 the picture already fits the reset's 640 x 640 box and is not scaled, so the
    // pixel positions below hold in the exported file too.
    const QString package = AlbumFixture::write(
        AppTestEnvironment::newFolder("albums"), "Marked", {{{"File", "grey.jpg"}}},
        ExportTestAlbum::files({{"grey.jpg", TestImages::filled(640, 480, qRgb(128, 128, 128))}}));
    // Placed where the builder looks for the watermark. Pure red on even grey makes the mark easy
    // to find: red rises above 128 and green falls below it.
    ASSERT_TRUE(TestImages::filled(200, 200, qRgb(255, 0, 0))
                    .save(package + "/studio.data/watermark.tif", "TIFF"));
    AlbumExportArguments arguments = argumentsFor(2);
    arguments.bNeedAddWatermark = true; // right top only, as reset
    ASSERT_EQ(build(snapshotOf(package, arguments)).outcome, PackageReport::Outcome::Built);
    const QImage marked(package + "/album.data/size_2/grey.jpg");
    ASSERT_FALSE(marked.isNull());
    // One point lies 85 pixels in from the right and the top edge, where the mark is drawn. The
    // other lies near the opposite corner, which has to stay grey.
    const QColor topRight = marked.pixelColor(555, 85);
    const QColor bottomLeft = marked.pixelColor(85, 400);
    // Bounds instead of exact colours, because the mark may blend with the grey and JPEG shifts
    // values a little. The untouched corner gets a tolerance of 12 for the same reason.
    EXPECT_GT(topRight.red(), 170);
    EXPECT_LT(topRight.green(), 90);
    EXPECT_NEAR(bottomLeft.red(), 128, 12);
    EXPECT_NEAR(bottomLeft.green(), 128, 12);
}

// Three of the four items are faulty, each in another way: a path leading out of its folder, a
// file that is no picture, and an empty name. The build must go on past them and still deliver the
// good photo.
TEST_F(ExportPackageTest, FaultyItemsAreLeftOutAndNamed)
{
    const QString folder = AppTestEnvironment::newFolder("albums");
    QMap<QString, QByteArray> files = ExportTestAlbum::files(
        {{"good.jpg", TestImages::noisy(320, 240)}, {"bad.jpg", TestImages::noisy(320, 240)}});
    // Spoils only the full picture, so the fault shows when it is decoded and not as a missing
    // file.
    files["studio.data/size_full/bad.jpg"] = "not a picture at all";
    // Put in the package's top folder, which ../../canary.jpg reaches from studio.data/size_full.
    // The source does exist, so the item has to be refused for its name and not for a missing
    // file.
    files["canary.jpg"] = "canary";
    const QString package = AlbumFixture::write(folder, "Faults",
                                                {{{"File", "../../canary.jpg"}},
                                                 {{"File", "bad.jpg"}},
                                                 {{"File", "good.jpg"}},
                                                 {{"File", ""}}},
                                                files);
    const PackageReport report = build(snapshotOf(package, argumentsFor(2)));
    ASSERT_EQ(report.outcome, PackageReport::Outcome::Built);
    EXPECT_EQ(report.itemCount, 1);
    // Left-out items are named in album order. The third is the one with the empty file name, so
    // there is no name to compare for it.
    ASSERT_EQ(report.leftOut.size(), 3);
    EXPECT_TRUE(report.leftOut[0].startsWith("../../canary.jpg"));
    EXPECT_TRUE(report.leftOut[1].startsWith("bad.jpg"));
    EXPECT_EQ(TestSupport::readFile(package + "/canary.jpg"), "canary");

    const QJsonArray items = readPackageList(package)["Items"].toArray();
    ASSERT_EQ(items.size(), 1);
    // good.jpg is the third item of the album but gets ID 1, so refused items leave no gap in the
    // numbering.
    EXPECT_EQ(items[0].toObject()["ID"].toString(), "1");
    EXPECT_EQ(items[0].toObject()["File"].toString(), "good.jpg");
    // The copies made for the undecodable photo are gone with it.
    for (const char *size : {"size_0", "size_1", "size_2"})
        EXPECT_FALSE(QFile::exists(package + "/album.data/" + size + "/bad.jpg")) << size;
    EXPECT_FALSE(QFile::exists(package + "/album.data/canary.jpg"));
}

TEST_F(ExportPackageTest, MissingWatermarkStopsBeforeBuilding)
{
    const QString package = ExportTestAlbum::write(AppTestEnvironment::newFolder("albums"));
    // Stands for the result of an earlier export, which a build that cannot go through must not
    // destroy.
    ASSERT_TRUE(TestSupport::writeFile(package + "/album.data/keep", "earlier export"));
    AlbumExportArguments arguments = argumentsFor(2);
    arguments.bNeedAddWatermark = true;
    const PackageReport report = build(snapshotOf(package, arguments));
    EXPECT_EQ(report.outcome, PackageReport::Outcome::WatermarkUnreadable);
    // For this outcome the report's folder field holds the path of the watermark file, not that of
    // a folder.
    EXPECT_EQ(report.folder, package + "/studio.data/watermark.tif");
    // The file survives only if the watermark is read before the old package folder is cleared;
    // with the order turned round, a failed export would cost the user the earlier one.
    EXPECT_EQ(TestSupport::readFile(package + "/album.data/keep"), "earlier export");
}

TEST_F(ExportPackageTest, LockedPackageFolderIsReportedWithItsReason)
{
    const QString package = ExportTestAlbum::write(AppTestEnvironment::newFolder("albums"));
    const QString locked = package + "/album.data";
    ASSERT_TRUE(TestSupport::writeFile(locked + "/old.jpg", "old"));
    // The immutable flag holds even for root, whom plain permission bits would not stop. Setting
    // it needs privileges and a file system that supports it, so the test is skipped where chattr
    // fails or cannot be started.
    if (QProcess::execute("chattr", {"+i", locked}) != 0)
        GTEST_SKIP() << "this file system keeps no immutable flag";
    const PackageReport report = build(snapshotOf(package, argumentsFor(2)));
    // The flag is cleared before the checks, because the test's folder could not be removed
    // afterwards while it is set.
    QProcess::execute("chattr", {"-i", locked});
    EXPECT_EQ(report.outcome, PackageReport::Outcome::FolderFailed);
    EXPECT_EQ(report.folder, locked);
    // The wording comes from the system and can differ, so it only has to be there.
    EXPECT_FALSE(report.reason.isEmpty());
    EXPECT_EQ(TestSupport::readFile(locked + "/old.jpg"), "old");
}

TEST_F(ExportPackageTest, CancelBeforeTheFirstItemListsNothing)
{
    const QString package = ExportTestAlbum::write(AppTestEnvironment::newFolder("albums"));
    ExportPackageBuilder builder(snapshotOf(package, argumentsFor(2)));
    ExportPackageBuilder::Hooks hooks;
    // Says yes from the first question on, so the build has to ask before it handles an item;
    // otherwise photo.jpg would already be in size_2.
    hooks.isCancelled = [] { return true; };
    const PackageReport report = builder.build(hooks);
    EXPECT_EQ(report.outcome, PackageReport::Outcome::Cancelled);
    EXPECT_EQ(report.itemCount, 0);
    EXPECT_FALSE(QFile::exists(package + "/album.data/size_2/photo.jpg"));
}

} // namespace

namespace {

// After a reorder an item's ID no longer follows its place in the list: the selection, which
// the browser gives as IDs, still picks the items chosen.
TEST(ExportSnapshotSelection, SelectedIDsPickTheChosenItemsAfterAReorder)
{
    // Built in memory and never saved: the snapshot takes its items from the handle.
    DataListHandle album;
    for (const char *file : {"a.jpg", "b.jpg", "c.jpg"}) {
        album.addItem();
        album.setItemToValueByIndex("File", QString::fromLatin1(file), album.getItemCount() - 1);
    }
    // Moves c.jpg to the front. The IDs then run c.jpg 1, a.jpg 2, b.jpg 3, although the files
    // were added as a, b, c.
    ASSERT_TRUE(album.moveItemsByIDTo({3}, 0));
    ASSERT_EQ(album.getItemByID("File", 1), "c.jpg");
    AlbumExportArguments arguments = argumentsFor(6);
    arguments.bOnlyExportSelected = true;
    // The paths lead nowhere, since deciding which items enter needs only their values and the
    // arguments. IDs 1 and 3 now mean c.jpg and b.jpg; taken as places in the order of adding,
    // they would wrongly pick a.jpg and c.jpg.
    const ExportSnapshot snapshot =
        ExportSnapshot::of("/nowhere.album", "/nowhere", "/nowhere", arguments, album, {1, 3});
    QStringList entered;
    for (const ExportSnapshot::Item &item : snapshot.items)
        if (ExportPackageBuilder::enters(snapshot, item))
            entered.append(item.values.value("File"));
    // Sorted because only the choice of items is checked here, not their order in the snapshot.
    entered.sort();
    EXPECT_EQ(entered, (QStringList{"b.jpg", "c.jpg"}));
}

} // namespace
