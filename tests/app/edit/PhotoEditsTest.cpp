// The photo edit commands in an open album window: rotation of a mixed selection as a job,
// deletion to the freedesktop Trash (selections, the current item, the cover, a Trash that
// cannot be written), each checked on the files and the saved list.
#include "app/edit/PhotoEdits.h"

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestImages.h"
#include "TestSupport.h"
#include "app/annotate/AlbumAnnotation.h"
#include "app/annotate/FileRenaming.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ImportPipeline.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/edit/EditedCopy.h"
#include "app/edit/MaintenanceJobs.h"
#include "app/edit/MetadataCommands.h"
#include "app/package/AlbumPackage.h"
#include "app/package/EditJournal.h"
#include "app/widgets/ProgressSheet.h"
#include "platform/ImageCodec.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "store/ImageFileOperations.h"
#include "store/JpegSegments.h"
#include "store/JpegWrapper.h"
#include "views/services/AlbumViews.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using Values = QMap<QString, QString>;

// Splices the camera fixture's metadata segments into a noise picture encoded at quality 75. The
// sides are the caller's, while the metadata come from a real camera photo, so the photo jobs meet
// a file with both.
QByteArray photoBytes(int width, int height)
{
    const QByteArray camera =
        TestSupport::readFile(TestSupport::fixture(QStringLiteral("photos/Canon_40D.jpg")));
    return JpegSegments::splice(ImageCodec::encodeJpeg(TestImages::noisy(width, height), 75),
                                JpegSegments::carriedMetadata(camera));
}

// Items with their photos (640x480), previews and thumbnails, and the side files named; the
// package goes into folder.
QString makeAlbumIn(const QString &folder, const QString &name, const QList<Values> &items,
                    const Values &head = {})
{
    // The three size folders are made first because QImage::save does not create a missing folder.
    // The list is filled in memory and written last, once the files its items name have been
    // handed out.
    const QString package = folder + QLatin1Char('/') + name + QStringLiteral(".album");
    for (const char *folder :
         {AlbumPackage::kSizeFull, AlbumPackage::kSizeThumbnail, AlbumPackage::kSizePreview})
        QDir().mkpath(AlbumPackage::pathIn(package, folder));
    const QString photos = AlbumPackage::photoFilesPath(package);
    DataListHandle list;
    for (auto it = head.begin(); it != head.end(); ++it)
        list.setHeadToValue(it.key(), it.value());
    const QByteArray photo = photoBytes(640, 480);
    for (const Values &values : items) {
        list.addItem();
        // The list counts in two ways: indexes start at 0 and IDs at 1. The item just added is the
        // last one, so with three items its index is 2 and its ID is 3. Tests below use both
        // forms, and mixing them up shifts every check by one item.
        const int index = list.getItemCount() - 1;
        for (auto it = values.begin(); it != values.end(); ++it)
            list.setItemToValueByIndex(it.key(), it.value(), index);
        // Set after the caller's values, so every item is recorded as 640 x 480 whatever was
        // passed. A test that puts other photos in place has to record their sides itself or let a
        // rebuild do it.
        list.setItemToValueByIndex(QStringLiteral("Width"), QStringLiteral("640"), index);
        list.setItemToValueByIndex(QStringLiteral("Height"), QStringLiteral("480"), index);
        const QString file = values.value(QStringLiteral("File"));
        TestSupport::writeFile(photos + QLatin1Char('/') + file, photo);
        for (const char *folder : {AlbumPackage::kSizePreview, AlbumPackage::kSizeThumbnail})
            TestImages::filled(64, 48, 0xff336699)
                .save(AlbumPackage::pathIn(package, folder) + QLatin1Char('/') + file, "JPEG");
        if (values.contains(QStringLiteral("RawFile")))
            TestSupport::writeFile(photos + QStringLiteral("/raw/") + values["RawFile"], "raw");
        if (values.contains(QStringLiteral("VideoFile")))
            TestSupport::writeFile(AlbumPackage::pathIn(package, "non-photo.files") +
                                       QLatin1Char('/') + values["VideoFile"],
                                   "clip");
    }
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so compiles only
    // in void functions. The same holds for the fixture's helpers that return something.
    EXPECT_TRUE(list.saveToFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist)));
    return package;
}

QString makeAlbum(const QString &name, const QList<Values> &items, const Values &head = {})
{
    return makeAlbumIn(AppTestEnvironment::newFolder(name), name, items, head);
}

// Every file under a folder with its bytes.
QMap<QString, QByteArray> filesUnder(const QString &root)
{
    // Keys are paths relative to the root and QMap keeps them sorted, so two snapshots compare
    // equal whatever order the disk lists its entries in. Hidden files are included, so a
    // temporary file or journal left behind shows up as an extra key.
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), TestSupport::readFile(path));
    }
    return files;
}

// Item i is named after its ID: numbered(3) gives p1.jpg, p2.jpg and p3.jpg with the IDs 1, 2 and
// 3. The checks after a deletion or a rename rely on this to tell which photo an item began as.
QList<Values> numbered(int n)
{
    QList<Values> items;
    for (int i = 1; i <= n; ++i)
        items.append({{"File", QStringLiteral("p%1.jpg").arg(i)}});
    return items;
}

// The items, each with the note "note of FILE".
QList<Values> noted(QList<Values> items)
{
    // The list is taken by value, so the caller's copy stays as it was. The note keeps the first
    // file name through a rename: an item now called "renamed 2.jpg" must still carry "note of
    // p2.jpg".
    for (Values &item : items)
        item.insert("Description", "note of " + item.value("File"));
    return items;
}

// Reads the environment at each call, so the answer follows a test that points XDG_DATA_HOME
// elsewhere for a while. The parent of this folder is the whole Trash, and that is what gets
// removed to empty it.
QString trashFiles()
{
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash/files");
}

// Fixture for albums opened through a real document controller. The command handlers are installed
// once for the suite, while each test starts with an empty Trash and a freshly started controller.
// Renaming is not among the handlers installed here, so the tests that rename call
// AlbumAnnotation::install() themselves.
class PhotoEditsTest : public AppHomeFixture
{
protected:
    static void SetUpTestSuite()
    {
        AppTestEnvironment::home();
        AlbumViews::install();
        PhotoEdits::install();
        MaintenanceJobs::install();
    }
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        // Removes the whole Trash and not just its files folder, so no entry of an earlier test
        // survives. Names such as p1.jpg recur in many tests, and a leftover would upset both the
        // existence checks and the count of files in the Trash.
        QDir(QFileInfo(trashFiles()).path()).removeRecursively();
        QDir().mkpath(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")));
        startController();
    }
    // Returns once the document has settled, so a test can start a job straight away without
    // running into the work of opening. A failed open is reported here but still returns null, and
    // a test that must not go on with null asserts it again.
    OVSDocument *open(const QString &package)
    {
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
        EXPECT_NE(document, nullptr);
        if (document) {
            EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
        }
        return document;
    }
    // Starts from an empty selection and adds each cell with Control held, so that one cell does
    // not replace the one before. The numbers are item IDs, counted from 1.
    static void select(OVSDocument *document, const QList<int> &ids)
    {
        TBBrowser *browser = AlbumPanes::of(*document)->browser();
        browser->deselectAllItems();
        for (const int id : ids)
            browser->selectCellByID(id, Qt::ControlModifier);
    }
    // File names in ID order, so comparing the result with a list checks the renumbering as well
    // as which items are left.
    static QStringList files(const DataListHandle &list)
    {
        QStringList names;
        for (int id = 1; id <= list.getItemCount(); ++id)
            names.append(list.getItemByID(QStringLiteral("File"), id));
        return names;
    }
    // Reads the property list from disk into a list of its own. Comparing it with the open
    // document's list shows whether a job really saved its result or changed only what is in
    // memory.
    static std::unique_ptr<DataListHandle> saved(const QString &package)
    {
        auto list = std::make_unique<DataListHandle>();
        EXPECT_TRUE(list->openFromFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist)));
        return list;
    }
};

TEST_F(PhotoEditsTest, RotatingAMixedSelectionTurnsPhotosAndRawPicturesOnly)
{
    const QString package =
        makeAlbum(QStringLiteral("mixed"),
                  {{{"File", "photo.jpg"}},
                   {{"File", "raw.jpg"}, {"DataType", "Raw"}, {"RawFile", "raw.cr2"}},
                   {{"File", "clip.jpg"}, {"DataType", "Video"}, {"VideoFile", "clip.mov"}},
                   {{"File", "other.jpg"}}});
    OVSDocument *document = open(package);
    AlbumPanes &panes = *AlbumPanes::of(*document);
    panes.switchMainTab(AlbumWindow::MainTabBrowser);
    // Item 4 holds the same photo as item 1 but stays unselected, so it shows that the turn keeps
    // to the selection. Item 3 is selected but is a video, whose picture must stay as it is.
    select(document, {1, 2, 3});
    const QString photos = AlbumPackage::photoFilesPath(package);
    const QByteArray clipPicture = TestSupport::readFile(photos + QStringLiteral("/clip.jpg"));
    const QByteArray thumbnailBefore = TestSupport::readFile(
        AlbumPackage::pathIn(package, AlbumPackage::kSizeThumbnail) + QStringLiteral("/photo.jpg"));
    panes.performCommand(TBCommand::RotateRight);
    // Being idle is not enough to end the wait, since that could also be true before the job has
    // done anything. Item 2 is the last of the selection that turns, so its new width together
    // with an idle document means the work is over.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
        return !document->isBusyNow() &&
               document->dataListHandle()->getItemByID(QStringLiteral("Width"), 2) == "480";
    }));
    const DataListHandle &list = *document->dataListHandle();
    struct Expect
    {
        int id;
        const char *width, *height;
    } expects[] = {{1, "480", "640"}, {2, "480", "640"}, {3, "640", "480"}, {4, "640", "480"}};
    // Read as soon as the document is idle, with no save asked for: the job itself has to write
    // the list before it ends.
    const std::unique_ptr<DataListHandle> disk = saved(package);
    for (const Expect &e : expects) {
        EXPECT_EQ(list.getItemByID(QStringLiteral("Width"), e.id), QLatin1String(e.width)) << e.id;
        EXPECT_EQ(list.getItemByID(QStringLiteral("Height"), e.id), QLatin1String(e.height))
            << e.id;
        EXPECT_EQ(disk->getItemByID(QStringLiteral("Width"), e.id), QLatin1String(e.width))
            << "saved " << e.id;
    }
    // The turn writes the photo anew, so its byte count may change even though the picture is the
    // same. The recorded size must be that of the file now on disk.
    const QString photo = photos + QStringLiteral("/photo.jpg");
    EXPECT_EQ(list.getItemByID(QStringLiteral("Size"), 1),
              QString::number(QFileInfo(photo).size()));
    EXPECT_FALSE(list.getItemByID(QStringLiteral("Modified"), 1).isEmpty());
    EXPECT_EQ(TestSupport::readFile(photos + QStringLiteral("/raw/raw.cr2")), "raw");
    EXPECT_EQ(TestSupport::readFile(photos + QStringLiteral("/clip.jpg")), clipPicture);
    const QImage thumbnail(AlbumPackage::pathIn(package, AlbumPackage::kSizeThumbnail) +
                           QStringLiteral("/photo.jpg"));
    // A 480 x 640 photo scaled to a height of 128 is 480 * 128 / 640 = 96 wide. The thumbnail laid
    // down by makeAlbum was 64 x 48, so this size can come only from a new one.
    EXPECT_EQ(thumbnail.size(), QSize(96, 128)) << "the thumbnail is made again, upright";
    EXPECT_NE(TestSupport::readFile(AlbumPackage::pathIn(package, AlbumPackage::kSizeThumbnail) +
                                    QStringLiteral("/photo.jpg")),
              thumbnailBefore);
    // Turning photos keeps the selection, so the command can be given again for the same items.
    // The video stays selected too, although it was passed over.
    EXPECT_EQ(panes.browser()->getSelectedItems(), (QList<int>{1, 2, 3}));
}

// A photo large enough for its previews to come from its 1/8 scale gets, when turned, the
// previews its turned file gives: the small picture the turn hands over stands in for a decode.
TEST_F(PhotoEditsTest, ALargeTurnedPhotoGetsThePreviewsItsTurnedFileGives)
{
    const struct
    {
        const char *name;
        int quality;
        bool exact; // chroma not halved: the small picture is the decode's own
    } cases[] = {{"halved chroma", 75, false}, {"whole chroma", 95, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = makeAlbum(QStringLiteral("large"), {{{"File", "big.jpg"}}});
        const AlbumFolders album = AlbumFolders::forPackage(package);
        // Replaces the 640 x 480 photo of makeAlbum with a larger one, before anything has read
        // it. The turn is then called directly on the album's folders, with no document open and
        // no job around it.
        TestSupport::writeFile(album.photos + QStringLiteral("/big.jpg"),
                               ImageCodec::encodeJpeg(TestImages::noisy(2048, 1536), c.quality));
        // A turn by 270 degrees swaps the sides, so the 2048 x 1536 photo is reported as 1536
        // wide. The result is optional, and an empty one means that the turn failed.
        const std::optional<ItemValues> values =
            PhotoEdits::rotateItemFile(album, QStringLiteral("big.jpg"), 270.0);
        ASSERT_TRUE(values);
        EXPECT_EQ(values->value(QStringLiteral("Width")), QStringLiteral("1536"));
        // Each call decodes both files into memory. The pictures of the first call therefore
        // outlive remakePreviews, which writes over the same two files, and the two sets can be
        // compared afterwards.
        const auto pictures = [&] {
            return QList<QImage>{QImage(album.previewOf(QStringLiteral("big.jpg"))),
                                 QImage(album.thumbnailOf(QStringLiteral("big.jpg")))};
        };
        const QList<QImage> turned = pictures();
        ASSERT_TRUE(ItemLoader::remakePreviews(album, QStringLiteral("big.jpg")));
        const QList<QImage> decoded = pictures();
        // The turned photo is 1536 x 2048, and an eighth of that is 192 x 256, exactly the
        // preview. The thumbnail is half the preview on each side, 96 x 128.
        ASSERT_EQ(turned[0].size(), QSize(192, 256));
        ASSERT_EQ(turned[1].size(), QSize(96, 128));
        // With whole chroma both ways must give the same pixels. With halved chroma small
        // differences are allowed, and a signal-to-noise ratio above 40 dB bounds them.
        for (int i = 0; i < 2; ++i) {
            if (c.exact)
                EXPECT_EQ(turned[i], decoded[i]) << i;
            else
                EXPECT_GT(TestImages::psnr(decoded[i], turned[i]), 40.0) << i;
        }
    }
}

// Runs only as the child of the test below, in a mount namespace of its own: the album lies
// on a tmpfs that is then filled to the last byte, where renames, Trash and turns are refused
// and change no file, and once there is room the same rename goes ahead.
TEST_F(PhotoEditsTest, ChildOnFullTmpfs)
{
    // The variable is set by the parent test and names the folder to mount on. In an ordinary run
    // it is empty and the test skips itself, so no disk is mounted outside the private namespace.
    const QString folder = qEnvironmentVariable("ORVO_TMPFS_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of a full-disk test";
    const TestSupport::TmpfsMount disk(folder, 4096);
    ASSERT_TRUE(disk.mounted()) << disk.error.toStdString();
    AlbumAnnotation::install();
    const QList<Values> items = noted(numbered(3));
    const QString package = makeAlbumIn(folder, "Full", items);
    OVSDocument *document = open(package);
    ASSERT_NE(document, nullptr);
    const QList<int> all{1, 2, 3};
    // Kept as a closure because the same rename runs twice: first on the full disk, where it must
    // not start, and at the end with room, where it must succeed. The naming function gets a
    // running number, which gives "renamed 1.jpg" to "renamed 3.jpg".
    const auto rename = [&] {
        return AlbumAnnotation::of(*document)->startRenames(
            all, [](const FileRenaming::ItemFiles &, int k, const QString &, const QString &) {
                return QStringLiteral("renamed %1.jpg").arg(k);
            });
    };
    // Taken after the album is open, so whatever opening writes is already part of it. The filler
    // that fills the disk lies beside the package and not inside it, so it does not show up in the
    // comparison.
    const QMap<QString, QByteArray> before = filesUnder(package);
    ASSERT_TRUE(TestSupport::fillDisk(folder));
    const struct
    {
        const char *job;
        std::function<bool()> start;
    } cases[] = {
        {"rename", rename},
        {"trash", [&] { return PhotoEdits::deleteItems(*document, all); }},
        {"turn", [&] { return PhotoEdits::rotateItems(*document, all, 90.0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.job);
        EXPECT_FALSE(c.start()) << "the job does not start";
        // The alert is taken before the busy check, because an album with a sheet open counts as
        // busy. Only the system's text for a full disk is looked for, since the rest of the
        // wording is free to differ between jobs.
        const QString said = AppTestEnvironment::takeAlert(document->docWindow());
        EXPECT_TRUE(said.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
            << said.toStdString();
        EXPECT_FALSE(document->isBusyNow());
        const QMap<QString, QByteArray> after = filesUnder(package);
        // Names are compared first, so a failure prints which file appeared or vanished. The bytes
        // are compared inside EXPECT_TRUE, which keeps whole photos out of the test's output.
        EXPECT_EQ(after.keys(), before.keys());
        EXPECT_TRUE(after == before) << "a file was rewritten";
        // Also holds when the Trash folder was never made, since a folder that does not exist has
        // no entries. A job that moved even one file before giving up would be seen here.
        EXPECT_TRUE(QDir(trashFiles()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
        EXPECT_EQ(files(*document->dataListHandle()), (QStringList{"p1.jpg", "p2.jpg", "p3.jpg"}));
    }

    // An album on a read-only disk: the jobs say so at once, before any photo is tried.
    const QString readOnly = AppTestEnvironment::newFolder("read-only");
    TestSupport::TmpfsMount readOnlyDisk(readOnly, 4096);
    ASSERT_TRUE(readOnlyDisk.mounted()) << readOnlyDisk.error.toStdString();
    const QString locked = makeAlbumIn(readOnly, "Locked", items);
    // The album has to be complete before this call, as nothing can be written to the disk
    // afterwards. Opening it below must therefore work without writing into the package.
    ASSERT_TRUE(readOnlyDisk.makeReadOnly()) << readOnlyDisk.error.toStdString();
    OVSDocument *shut = open(locked);
    ASSERT_NE(shut, nullptr);
    // Both jobs must give this exact text, which names the journal as the file that could not be
    // written. A job that went on to a photo first would name another path, and the comparison
    // would fail.
    const QString refused =
        EditJournal::refusalMessage(QString::fromLocal8Bit(std::strerror(EROFS)) + ": " +
                                    EditJournal::pathFor(AlbumFolders::forPackage(locked)));
    EXPECT_FALSE(PhotoEdits::rotateItems(*shut, all, 90.0));
    EXPECT_EQ(AppTestEnvironment::takeAlert(shut->docWindow()), refused);
    EXPECT_FALSE(AlbumAnnotation::of(*shut)->startRenames(
        all, [](const FileRenaming::ItemFiles &, int, const QString &, const QString &) {
            return QStringLiteral("other.jpg");
        }));
    EXPECT_EQ(AppTestEnvironment::takeAlert(shut->docWindow()), refused);

    // Frees the first disk again. The refused rename must have left nothing behind that blocks a
    // second attempt on the same open document.
    ASSERT_TRUE(QFile::remove(folder + "/filler"));
    ASSERT_TRUE(rename());
    // The alert is taken before the wait, since the open sheet would keep the document busy and
    // the wait would run out. Its text must give the number of photos renamed, here 3.
    EXPECT_EQ(AppTestEnvironment::takeAlert(document->docWindow()),
              LocalizedString("MessageRenameFiles").arg(3));
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
    // Item 2 has a new file name but keeps the note of p2.jpg, so names and notes have not slipped
    // against each other. The journal is gone because a finished job has nothing left to recover.
    const std::unique_ptr<DataListHandle> list = saved(package);
    EXPECT_EQ(files(*list), (QStringList{"renamed 1.jpg", "renamed 2.jpg", "renamed 3.jpg"}));
    EXPECT_EQ(list->getItemByID("Description", 2), "note of p2.jpg");
    EXPECT_FALSE(QFileInfo::exists(EditJournal::pathFor(AlbumFolders::forPackage(package))));
}

TEST_F(PhotoEditsTest, JobsOnAFullDiskAreRefusedAndChangeNoFile)
{
    // The folder is made here and handed down through the environment; the child mounts its disk
    // over it. The mount needs a namespace of its own, so the work runs in a second process that
    // is picked by the test's full name. Renaming the child test means changing this string as
    // well.
    const QString folder = AppTestEnvironment::newFolder("full-disk");
    TestSupport::passInMountNamespace("PhotoEditsTest.ChildOnFullTmpfs",
                                      {{"ORVO_TMPFS_CHILD", folder}});
}

// Runs only as the child of the test below: a rename whose journal runs out of room half way
// stops there and says so; the album closed without a save reopens with every photo an item
// once, with its note.
TEST_F(PhotoEditsTest, ChildRenameOnAFillingDisk)
{
    const QString folder = qEnvironmentVariable("ORVO_TMPFS_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of a full-disk test";
    const TestSupport::TmpfsMount disk(folder, 16384);
    ASSERT_TRUE(disk.mounted()) << disk.error.toStdString();
    AlbumAnnotation::install();
    // Enough items for the job to get under way before the disk is full and still have some left
    // when it is. Both are asserted below, so a change of the disk size, the item count or the
    // name length has to keep the stop in between.
    constexpr int kItems = 40;
    const QList<Values> items = noted(numbered(kItems));
    const QString package = makeAlbumIn(folder, "Filling", items);
    OVSDocument *document = open(package);
    ASSERT_NE(document, nullptr);
    QList<int> all;
    for (int id = 1; id <= kItems; ++id)
        all.append(id);
    // Room for the notes the job sets aside (512 bytes an item), not for all it writes: long
    // names fill it.
    ASSERT_TRUE(TestSupport::fillDisk(folder));
    // Shrinking the filler gives back 40 * 512 = 20480 bytes. This is what lets startRenames
    // return true here, whereas on a disk filled to the last byte it is refused.
    ASSERT_TRUE(
        QFile::resize(folder + "/filler", QFileInfo(folder + "/filler").size() - kItems * 512));
    ASSERT_TRUE(AlbumAnnotation::of(*document)->startRenames(
        all, [](const FileRenaming::ItemFiles &, int k, const QString &, const QString &) {
            // At most 240 + 2 + 4 = 246 characters, which stays below the usual limit of 255 bytes
            // for a file name. The names are long enough to use up the journal's room without
            // being refused for their length.
            return QString(240, 'n') + QString::number(k) + ".jpg";
        }));
    QStringList said;
    // Alerts are read and closed inside the wait, because an open one keeps the document busy and
    // the condition would not come true. Their texts are kept for the check that follows.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
        for (QMessageBox *alert : Alerts::openAlerts(document->docWindow())) {
            said.append(alert->informativeText());
            alert->done(0);
        }
        return !document->isBusyNow();
    }));
    // Strictly between none and all: the job really began and really stopped. The same count goes
    // into the expected alert, so the number shown must match the number of photos renamed.
    const int renamed = AlbumAnnotation::of(*document)->lastRenamedCount();
    EXPECT_GT(renamed, 0);
    EXPECT_LT(renamed, kItems);
    const QString failure = QString::fromLocal8Bit(std::strerror(ENOSPC)) + ": " +
                            EditJournal::pathFor(AlbumFolders::forPackage(package));
    EXPECT_TRUE(
        said.contains(LocalizedString("MessageJobStoppedUnnoted").arg(renamed).arg(failure)))
        << said.join('\n').toStdString();

    // Cut short: closed without a save, then opened again once there is room.
    document->updateChangeCount(OVSDocument::ChangeCleared);
    bool closed = false;
    // With the change count cleared there is nothing to ask about, so the answer has to arrive
    // during the call. The list on disk may now lag behind the renamed files, and reopening has to
    // bring the two together.
    document->canCloseDocument([&](bool result) { closed = result; });
    ASSERT_TRUE(closed);
    ASSERT_TRUE(QFile::remove(folder + "/filler"));
    OVSDocument *reopened = open(package);
    ASSERT_NE(reopened, nullptr);
    const DataListHandle &list = *reopened->dataListHandle();
    ASSERT_EQ(list.getItemCount(), kItems);
    QStringList named = files(list);
    // Each item may have its old or its new name, depending on when the job stopped, but the
    // number in it must be its own ID. Item 7 is either p7.jpg or the long name ending in 7, and
    // its note is that of p7.jpg in both cases.
    for (int id = 1; id <= kItems; ++id) {
        const QString name = list.getItemByID("File", id);
        const QString original = QStringLiteral("p%1.jpg").arg(id);
        EXPECT_EQ(list.getItemByID("Description", id), "note of " + original);
        EXPECT_TRUE(name == original || name == QString(240, 'n') + QString::number(id) + ".jpg")
            << name.toStdString();
    }
    // Both sides are sorted lists and not sets, so a name that occurs twice fails as surely as one
    // that is missing. Photos without an item and items without a photo are caught by the same
    // comparison.
    QStringList photos = QDir(AlbumFolders::forPackage(package).photos)
                             .entryList(QDir::Files | QDir::NoDotAndDotDot);
    photos.sort();
    named.sort();
    EXPECT_EQ(named, photos) << "every photo an item once";
}

TEST_F(PhotoEditsTest, RenameStoppedByAFullDiskLosesNoItem)
{
    const QString folder = AppTestEnvironment::newFolder("filling-disk");
    TestSupport::passInMountNamespace("PhotoEditsTest.ChildRenameOnAFillingDisk",
                                      {{"ORVO_TMPFS_CHILD", folder}});
}

// Declared ahead of its definition further down, because the next test already needs it.
void setOrientation(const QString &path, int orientation);

// Runs only as the child of the test below: an album on a disk with room for the jobs' notes
// but not for a photo written anew. Each job that rewrites photos ends with one alert naming
// the cause and the files, and every photo is as it was.
TEST_F(PhotoEditsTest, ChildJobsWithRoomForTheirNotesOnly)
{
    const QString folder = qEnvironmentVariable("ORVO_TMPFS_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of a full-disk test";
    if (!TestSupport::haveProgram(QStringLiteral("exiftool")))
        GTEST_SKIP() << "exiftool missing";
    const TestSupport::TmpfsMount disk(folder, 4096);
    ASSERT_TRUE(disk.mounted()) << disk.error.toStdString();
    const QString package = makeAlbumIn(folder, "Notes", noted(numbered(3)));
    const AlbumFolders album = AlbumFolders::forPackage(package);
    // Tagged sideways, so that the automatic rotation turns them too.
    for (const char *name : {"p1.jpg", "p2.jpg", "p3.jpg"})
        setOrientation(album.photos + QLatin1Char('/') + QLatin1String(name), 6);
    // Opened only after the tags are written: exiftool rewrites each photo, which needs room on
    // the disk, and the snapshot taken below must hold the tagged files.
    OVSDocument *document = open(package);
    ASSERT_NE(document, nullptr);
    // Switches on writing into the JPEG files themselves and lifts the limit to the selection.
    // Nothing is selected in this test, so the EXIF job reaches all three photos only because of
    // the latter.
    EXIFToolsArguments exif = document->exifToolsArguments();
    exif.bWriteIPTC = exif.bWriteToJPEG = true;
    exif.bOnlyForSelected = false;
    document->setEXIFToolsArguments(exif);
    // Joins the bytes of photos, previews and thumbnails in a fixed order, since each map is
    // sorted by name. Only these three folders are compared, because the jobs may write their
    // notes elsewhere in the package.
    const auto pictures = [&] {
        return filesUnder(album.photos).values() + filesUnder(album.previews).values() +
               filesUnder(album.thumbnails).values();
    };
    const QList<QByteArray> before = pictures();
    ASSERT_TRUE(TestSupport::fillDisk(folder));
    const QString filler = folder + QStringLiteral("/filler");
    ASSERT_TRUE(QFile::resize(filler, QFileInfo(filler).size() - 16 * 1024));
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    // Each photo gets its own line with its name and the system's reason. The lines may share one
    // alert or be spread over several, as the texts are joined before they are searched.
    const QStringList eachFile{"p1.jpg: " + full, "p2.jpg: " + full, "p3.jpg: " + full};
    const struct
    {
        const char *job;
        QStringList said; // each in an alert
        std::function<bool()> start;
    } cases[] = {
        {"rotate left", eachFile,
         [&] {
             return PhotoEdits::rotateItems(*document, {1, 2, 3}, 90.0);
         }},
        {"automatic rotation", eachFile,
         [&] { return MaintenanceJobs::autoRotateWithEXIF(*document); }},
        {"EXIF", eachFile, [&] { return MetadataCommands::writeEXIF(*document); }},
        {"sepia",
         {LocalizedString("MessageEditedCopyNotMade").arg("p2.jpg", full)},
         [&] {
             // The copy is made from the current item and not from a selection, so the alert is
             // expected to name p2.jpg alone.
             document->setCurrentItem(2);
             return EditedCopy::make(*document, IPSepiaEffect);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.job);
        // Unlike on the completely full disk, each job must start here, since there is room for
        // its notes. The failure comes later, when a photo is to be written.
        ASSERT_TRUE(c.start());
        QStringList said;
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
            for (QMessageBox *alert : Alerts::openAlerts(document->docWindow())) {
                said.append(alert->informativeText());
                alert->done(0);
            }
            // Waits for an alert as well as for an idle document, so an idle moment before the
            // message appears does not end the wait too early.
            return !document->isBusyNow() && !said.isEmpty();
        }));
        const QString text = said.join('\n');
        for (const QString &part : c.said)
            EXPECT_TRUE(text.contains(part)) << text.toStdString();
        EXPECT_TRUE(pictures() == before) << "a photo or its preview changed";
        EXPECT_EQ(document->dataListHandle()->getItemByID(QStringLiteral("Width"), 1), "640");
    }
}

TEST_F(PhotoEditsTest, JobsWithRoomForTheirNotesOnlySayWhyAndChangeNoPhoto)
{
    const QString folder = AppTestEnvironment::newFolder("notes-only");
    TestSupport::passInMountNamespace("PhotoEditsTest.ChildJobsWithRoomForTheirNotesOnly",
                                      {{"ORVO_TMPFS_CHILD", folder}});
}

TEST_F(PhotoEditsTest, DeletionMovesFilesToTheTrashAndRenumbers)
{
    // In the detail view the current item is the one deleted. Taking 5 of 5 leaves 4 as the new
    // last item, while taking 2 keeps the number 2, which then stands for p3.jpg. In the map tab
    // the command moves nothing.
    struct Case
    {
        const char *name;
        int tab;
        QList<int> selected;
        int current;
        QStringList left;
        int currentAfter;
    } cases[] = {
        {"selection", AlbumWindow::MainTabBrowser, {2, 3, 5}, 4, {"p1.jpg", "p4.jpg"}, 1},
        {"last in detail",
         AlbumWindow::MainTabSingleItem,
         {},
         5,
         {"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg"},
         4},
        {"middle in detail",
         AlbumWindow::MainTabSingleItem,
         {},
         2,
         {"p1.jpg", "p3.jpg", "p4.jpg", "p5.jpg"},
         2},
        {"map tab",
         AlbumWindow::MainTabMap,
         {1},
         1,
         {"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg"},
         1},
    };
    for (const Case &c : cases) {
        // Every case has p2.jpg as its cover, so the same table covers both outcomes: the cover
        // goes in the "selection" and "middle in detail" cases and stays in the other two.
        const QString package = makeAlbum(QString::fromLatin1(c.name).replace(' ', '_'),
                                          numbered(5), {{"CoverFile", "p2.jpg"}});
        OVSDocument *document = open(package);
        AlbumPanes &panes = *AlbumPanes::of(*document);
        panes.switchMainTab(c.tab);
        document->setCurrentItem(c.current);
        if (c.tab == AlbumWindow::MainTabBrowser)
            select(document, c.selected);
        // All cases use the names p1.jpg to p5.jpg. Without emptying the Trash each time, the
        // files of one case would still be there when the next checks that its kept photos are
        // absent.
        QDir(QFileInfo(trashFiles()).path()).removeRecursively();
        panes.performCommand(TBCommand::MoveToTrash);
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
        EXPECT_TRUE(Alerts::openAlerts().isEmpty()) << c.name;
        const DataListHandle &list = *document->dataListHandle();
        EXPECT_EQ(files(list), c.left) << c.name;
        EXPECT_EQ(files(*saved(package)), c.left) << c.name << " saved";
        EXPECT_EQ(document->currentItemID(), c.currentAfter) << c.name;
        // Each photo must be in exactly one place: kept in the album together with its preview, or
        // in the Trash with the preview gone as well. A file copied but not removed, or removed
        // but not trashed, fails one of the checks.
        for (int i = 1; i <= 5; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i);
            const bool kept = c.left.contains(name);
            EXPECT_EQ(QFile::exists(AlbumPackage::photoFilesPath(package) + '/' + name), kept)
                << c.name << name.toStdString();
            EXPECT_EQ(QFile::exists(AlbumPackage::pathIn(package, AlbumPackage::kSizePreview) +
                                    '/' + name),
                      kept)
                << c.name << name.toStdString();
            EXPECT_EQ(QFile::exists(trashFiles() + '/' + name), !kept)
                << c.name << name.toStdString();
        }
        // The head value is cleared when the cover photo is deleted, so the album does not name a
        // cover that no longer exists. No other photo takes its place.
        EXPECT_EQ(list.getHead(QStringLiteral("CoverFile")),
                  c.left.contains("p2.jpg") ? QStringLiteral("p2.jpg") : QString())
            << c.name;
    }
}

// Moving many items to the Trash is a job behind the progress sheet: the window answers while
// the files go, and the list and the saved album follow at the end.
TEST_F(PhotoEditsTest, TrashOfManyItemsRunsAsAJobWhileTheWindowAnswers)
{
    constexpr int kItems = 1000;
    const QString package = makeAlbum(QStringLiteral("many"), numbered(kItems));
    OVSDocument *document = open(package);
    AlbumPanes &panes = *AlbumPanes::of(*document);
    panes.switchMainTab(AlbumWindow::MainTabBrowser);
    QList<int> all;
    for (int id = 1; id <= kItems; ++id)
        all.append(id);
    select(document, all);
    // A timer with interval 0 fires whenever the event loop has nothing else to do. Were the files
    // moved on the main thread, the loop would stand still and the count would hardly rise.
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);
    panes.performCommand(TBCommand::MoveToTrash);
    // Checked right after the command returns and before the loop runs again: the worker must
    // exist already and the progress sheet must be open.
    ASSERT_NE(document->threadWorker(), nullptr) << "the files go on a job's thread";
    EXPECT_TRUE(document->docWindow() && document->docWindow()->panelProcess()->isSheetOpen());
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
    EXPECT_GT(turns, 10);
    EXPECT_EQ(document->dataListHandle()->getItemCount(), 0);
    EXPECT_EQ(saved(package)->getItemCount(), 0);
    // Exactly one entry for each item, so the photos go to the Trash and their previews and
    // thumbnails do not. The names all differ, so no entry can have replaced another.
    EXPECT_EQ(QDir(trashFiles()).entryList(QDir::Files).size(), kItems);
    EXPECT_FALSE(QFileInfo::exists(EditJournal::pathFor(AlbumFolders::forPackage(package))));
}

TEST_F(PhotoEditsTest, SideFilesGoToTheTrashAndAnEmptyAlbumHasNoCurrentItem)
{
    const QString package =
        makeAlbum(QStringLiteral("sides"),
                  {{{"File", "raw.jpg"}, {"DataType", "Raw"}, {"RawFile", "raw.cr2"}},
                   {{"File", "clip.jpg"}, {"DataType", "Video"}, {"VideoFile", "clip.mov"}}});
    OVSDocument *document = open(package);
    AlbumPanes &panes = *AlbumPanes::of(*document);
    panes.switchMainTab(AlbumWindow::MainTabBrowser);
    select(document, {1, 2});
    panes.performCommand(TBCommand::MoveToTrash);
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
    EXPECT_EQ(document->dataListHandle()->getItemCount(), 0);
    // IDs begin at 1, so 0 stands for no current item. The side files are found directly in the
    // Trash, although in the album they lay in folders of their own.
    EXPECT_EQ(document->currentItemID(), 0);
    for (const char *name : {"raw.jpg", "raw.cr2", "clip.jpg", "clip.mov"})
        EXPECT_TRUE(QFile::exists(trashFiles() + '/' + QLatin1String(name))) << name;
}

TEST_F(PhotoEditsTest, AFileThatCannotGoToTheTrashKeepsItsItem)
{
    const QString package = makeAlbum(QStringLiteral("untrashable"), numbered(3));
    OVSDocument *document = open(package);
    AlbumPanes &panes = *AlbumPanes::of(*document);
    panes.switchMainTab(AlbumWindow::MainTabBrowser);
    // The two items stand for two outcomes: p1.jpg is there but cannot be moved, so its item must
    // stay, while p3.jpg is removed by hand before the command, so its item can go.
    select(document, {1, 3});
    // A Trash below a plain file cannot be made, even by root.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QString blocker =
        AppTestEnvironment::newFolder(QStringLiteral("blocker")) + QStringLiteral("/file");
    ASSERT_TRUE(TestSupport::writeFile(blocker, "x"));
    qputenv("XDG_DATA_HOME", (blocker + QStringLiteral("/share")).toUtf8());
    QFile::remove(AlbumPackage::photoFilesPath(package) + QStringLiteral("/p3.jpg")); // gone: fine
    panes.performCommand(TBCommand::MoveToTrash);
    // The alert that names the file left keeps the album busy: the job's end is waited for.
    EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return document->threadWorker() == nullptr; }));
    // Put back before the assertions that can end the test early, since later tests in this
    // process use the same variable. For the same reason the wait above is an EXPECT and does not
    // return.
    qputenv("XDG_DATA_HOME", dataHome);
    EXPECT_EQ(files(*document->dataListHandle()), (QStringList{"p1.jpg", "p2.jpg"}));
    EXPECT_TRUE(QFile::exists(AlbumPackage::photoFilesPath(package) + QStringLiteral("/p1.jpg")));
    // The previews must stay with the kept item. A job that removed them before it knew the photo
    // could be moved would leave p1.jpg without its pictures.
    for (const char *folder : {AlbumPackage::kSizePreview, AlbumPackage::kSizeThumbnail})
        EXPECT_TRUE(
            QFile::exists(AlbumPackage::pathIn(package, folder) + QStringLiteral("/p1.jpg")))
            << folder;
    // One alert for the whole job, naming only the photo that stayed. The photo that was missing
    // already is not reported.
    const QList<QMessageBox *> alerts = Alerts::openAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first()->informativeText().contains("p1.jpg") ||
                alerts.first()->text().contains("p1.jpg"));
    EXPECT_FALSE(alerts.first()->informativeText().contains("p3.jpg"));
}

TEST_F(PhotoEditsTest, AnEffectAddsItsCopyRightAfterThePhoto)
{
    const QString package = makeAlbum(QStringLiteral("effects"), numbered(10));
    OVSDocument *document = open(package);
    const QString photos = AlbumPackage::photoFilesPath(package);
    // Originals waiting in the staging folder (an opening import that was refused) are not the
    // edit's to touch.
    const QString staging = package + QStringLiteral("/preflight.files");
    const QByteArray waiting = "original";
    ASSERT_TRUE(TestSupport::writeFile(staging + QStringLiteral("/waiting.jpg"), waiting));
    const int count = document->dataListHandle()->getItemCount();
    ASSERT_EQ(count, 10);
    document->setCurrentItem(4);
    const QByteArray source = TestSupport::readFile(photos + QStringLiteral("/p4.jpg"));
    ASSERT_TRUE(EditedCopy::make(*document, IPBWEffect));
    // The copy enters the album through the import pipeline, so the wait asks for three things at
    // once: an idle document, the eleventh item and no import end still pending. The list, the
    // selection and the tab are checked only after that.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
        return !document->isBusyNow() && document->dataListHandle()->getItemCount() == count + 1 &&
               !document->importPipeline().hasDidFinishImporting();
    }));
    // The copy of item 4 takes number 5 and everything behind it moves up by one: p5.jpg becomes
    // item 6 and p10.jpg item 11. With ten items, a list sorted by name as text would put p10.jpg
    // elsewhere and be noticed.
    const DataListHandle &list = *document->dataListHandle();
    EXPECT_EQ(list.getItemByID(QStringLiteral("File"), 5), QStringLiteral("p4(1).jpg"));
    EXPECT_EQ(list.getItemByID(QStringLiteral("File"), 6), QStringLiteral("p5.jpg"));
    EXPECT_EQ(list.getItemByID(QStringLiteral("File"), 11), QStringLiteral("p10.jpg"));
    EXPECT_EQ(document->currentItemID(), 5);
    EXPECT_EQ(AlbumPanes::of(*document)->browser()->getSelectedItems(), QList<int>{5});
    EXPECT_EQ(AlbumPanes::of(*document)->indexOfSelectedMainTab(), AlbumWindow::MainTabSingleItem);
    EXPECT_EQ(TestSupport::readFile(photos + QStringLiteral("/p4.jpg")), source);
    const QImage copy(photos + QStringLiteral("/p4(1).jpg"));
    ASSERT_FALSE(copy.isNull());
    // JPEG stores brightness and colour separately and rounds both, so a grey pixel may come back
    // with slightly unequal channels. A difference of up to 3 between red and blue is accepted.
    const QRgb pixel = copy.pixel(100, 100);
    EXPECT_LE(std::abs(qRed(pixel) - qBlue(pixel)), 3) << "grey";
    EXPECT_EQ(TestSupport::readFile(staging + QStringLiteral("/waiting.jpg")), waiting);
    // The edit works in a hidden folder inside the package, so the search has to ask for hidden
    // entries. The folder must be gone after a success and, as checked at the end, after a failure
    // too.
    const QStringList leftovers =
        QDir(package).entryList({QStringLiteral(".orvo-edited-*")}, QDir::Dirs | QDir::Hidden);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();

    // An image function that writes nothing changes nothing and says so.
    const int after = list.getItemCount();
    // The call returns true because the job starts; that the function failed is known only later
    // and is told in an alert. The copy made above is now the current item, so the alert names
    // p4(1).jpg.
    ASSERT_TRUE(EditedCopy::make(
        *document, [](const FileSource &, const QString &) { return int(kIPReadFailed); }));
    EXPECT_EQ(AppTestEnvironment::takeAlert(document->docWindow()),
              LocalizedString(QStringLiteral("MessageEditedCopyNotMade"))
                  .arg(QStringLiteral("p4(1).jpg"),
                       LocalizedString(QStringLiteral("CausePhotoNotEdited"))));
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
    // Lets timers that are still waiting run out before the last checks, so an item or alert that
    // comes late would be seen as well.
    AppTestEnvironment::runPendingTimers();
    EXPECT_FALSE(document->isBusyNow());
    EXPECT_EQ(list.getItemCount(), after);
    EXPECT_TRUE(Alerts::openAlerts().isEmpty());
    EXPECT_TRUE(QDir(package)
                    .entryList({QStringLiteral(".orvo-edited-*")}, QDir::Dirs | QDir::Hidden)
                    .isEmpty());
}

void setOrientation(const QString &path, int orientation)
{
    // The option -n makes exiftool take the orientation as a number and not as a phrase. With
    // -overwrite_original it leaves no backup beside the photo, which would otherwise be an extra
    // file in the photos folder.
    QProcess::execute(QStringLiteral("exiftool"),
                      {"-q", "-overwrite_original", "-n",
                       QStringLiteral("-Orientation=%1").arg(orientation), path});
}

TEST_F(PhotoEditsTest, AutomaticRotationTurnsWidePhotosTaggedSideways)
{
    if (!TestSupport::haveProgram(QStringLiteral("exiftool")))
        GTEST_SKIP() << "exiftool missing";
    // Orientation values 6 and 8 mean a quarter turn, so a wide photo tagged so becomes 480 x 640.
    // Value 3 is a half turn and 1 is upright, and neither leads to a change here.
    struct Case
    {
        const char *file;
        int orientation;
        const char *storedWidth, *storedHeight;
        const char *width, *height;
    } cases[] = {
        {"six.jpg", 6, "640", "480", "480", "640"},
        {"eight.jpg", 8, "640", "480", "480", "640"},
        {"three.jpg", 3, "640", "480", "640", "480"},
        {"upright.jpg", 6, "480", "640", "480", "640"}, // already stored upright
        {"none.jpg", 1, "640", "480", "640", "480"},
    };
    QList<Values> items;
    for (const Case &c : cases)
        items.append({{"File", QLatin1String(c.file)}});
    const QString package = makeAlbum(QStringLiteral("autorotate"), items);
    const QString photos = AlbumPackage::photoFilesPath(package);
    for (const Case &c : cases)
        setOrientation(photos + '/' + QLatin1String(c.file), c.orientation);
    OVSDocument *document = open(package);
    DataListHandle &list = *document->dataListHandle();
    // Index 3 is the fourth item, upright.jpg. Only the sides in the list are changed, to 480 x
    // 640, because makeAlbum recorded every item as wide. With these sides the item must be left
    // alone although its tag is 6.
    list.setItemToValueByIndex(QStringLiteral("Width"), QStringLiteral("480"), 3);
    list.setItemToValueByIndex(QStringLiteral("Height"), QStringLiteral("640"), 3);
    ASSERT_TRUE(MaintenanceJobs::autoRotateWithEXIF(*document));
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(list.getItemByIndex(QStringLiteral("Width"), i), QLatin1String(c.width))
            << c.file;
        EXPECT_EQ(list.getItemByIndex(QStringLiteral("Height"), i), QLatin1String(c.height))
            << c.file;
    }
    EXPECT_TRUE(saved(package)->getItemByIndex(QStringLiteral("Width"), 0) == "480") << "saved";
}

TEST_F(PhotoEditsTest, AutomaticRotationOverTheOrientationFixturesStopsWhenCancelled)
{
    if (!TestSupport::haveProgram(QStringLiteral("exiv2")) ||
        !TestSupport::haveProgram(QStringLiteral("exiftool")))
        GTEST_SKIP() << "exiv2 or exiftool missing";
    // The sixteen fixtures: only the wide-stored ones tagged 6 or 8 turn (portrait_6, _8).
    QList<Values> items;
    QStringList names;
    for (const char *shape : {"landscape", "portrait"})
        for (int orientation = 1; orientation <= 8; ++orientation)
            names.append(QStringLiteral("%1_%2.jpg").arg(QLatin1String(shape)).arg(orientation));
    for (const QString &name : names)
        items.append({{"File", name}});
    const QString package = makeAlbum(QStringLiteral("fixtures"), items);
    const QString photos = AlbumPackage::photoFilesPath(package);
    for (const QString &name : names) {
        // QFile::copy does not write over an existing file and returns false instead, so the photo
        // made by makeAlbum has to go first.
        QFile::remove(photos + '/' + name);
        ASSERT_TRUE(QFile::copy(TestSupport::fixture(QStringLiteral("photos/orientation/") + name),
                                photos + '/' + name));
    }
    OVSDocument *document = open(package);
    DataListHandle &list = *document->dataListHandle();
    QList<QSize> before;
    for (int i = 0; i < names.size(); ++i) {
        // The sides are measured on the files and put into the list, since the fixtures are not
        // 640 x 480 as makeAlbum recorded. They also serve as the sizes from before the turn.
        const QSize stored = TestImages::storedSize(photos + '/' + names[i]);
        before.append(stored);
        list.setItemToValueByIndex(QStringLiteral("Width"), QString::number(stored.width()), i);
        list.setItemToValueByIndex(QStringLiteral("Height"), QString::number(stored.height()), i);
    }
    ASSERT_TRUE(MaintenanceJobs::autoRotateWithEXIF(*document));
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
    for (int i = 0; i < names.size(); ++i) {
        const bool turns = names[i] == "portrait_6.jpg" || names[i] == "portrait_8.jpg";
        const QSize stored = TestImages::storedSize(photos + '/' + names[i]);
        EXPECT_EQ(stored, turns ? before[i].transposed() : before[i]) << names[i].toStdString();
        EXPECT_EQ(list.getItemByIndex(QStringLiteral("Width"), i), QString::number(stored.width()))
            << names[i].toStdString();
        if (turns) {
            // Once the pixels are turned the tag must say upright. Had it stayed at 6 or 8, a
            // viewer that obeys it would turn the picture a second time.
            EXPECT_EQ(GetEXIFRotation(photos + '/' + names[i]), 1) << names[i].toStdString();
        }
    }

    // Wide 3000 x 2000 photos tagged by exiv2: a cancel after the first turn leaves the rest
    // as they were, and every turned one whole, upright and recorded.
    const int count = 24;
    const QString wide = makeAlbum(QStringLiteral("wide"), numbered(count));
    const QString widePhotos = AlbumPackage::photoFilesPath(wide);
    const QByteArray big = photoBytes(3000, 2000);
    for (int i = 1; i <= count; ++i) {
        const QString path = widePhotos + QStringLiteral("/p%1.jpg").arg(i);
        ASSERT_TRUE(TestSupport::writeFile(path, big));
        ASSERT_EQ(QProcess::execute(QStringLiteral("exiv2"),
                                    {QStringLiteral("-M"),
                                     QStringLiteral("set Exif.Image.Orientation Short 6"), path}),
                  0);
    }
    OVSDocument *album = open(wide);
    DataListHandle &wideList = *album->dataListHandle();
    for (int i = 0; i < count; ++i) {
        wideList.setItemToValueByIndex(QStringLiteral("Width"), QStringLiteral("3000"), i);
        wideList.setItemToValueByIndex(QStringLiteral("Height"), QStringLiteral("2000"), i);
    }
    // Counts the turns recorded in the list: a 3000 x 2000 photo has the width 2000 only after its
    // turn. The count can be read while the job runs, which is how the test finds the moment to
    // cancel.
    const auto turned = [&] {
        int n = 0;
        for (int i = 0; i < count; ++i)
            n += wideList.getItemByIndex(QStringLiteral("Width"), i) == "2000";
        return n;
    };
    ASSERT_TRUE(MaintenanceJobs::autoRotateWithEXIF(*album));
    // Ends at the first recorded turn, or when the job is over, so that a job that turns nothing
    // does not hold the test until the time runs out.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return turned() > 0 || !album->isBusyNow(); }));
    album->actionCanelProcess();
    // The cancel does not stop the job on the spot, so the test waits until the photo in hand is
    // finished. At least one photo must be turned by then and at least one not.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !album->isBusyNow(); }));
    EXPECT_GT(turned(), 0);
    EXPECT_LT(turned(), count) << "the job stopped at the cancel";
    // File, tag and list must agree for each photo: turned means 2000 x 3000 with tag 1, untouched
    // means 3000 x 2000 with tag 6. Any mixture would mean that the cancel cut a photo off half
    // way.
    for (int i = 0; i < count; ++i) {
        const QString path = widePhotos + QStringLiteral("/p%1.jpg").arg(i + 1);
        const bool isTurned = wideList.getItemByIndex(QStringLiteral("Width"), i) == "2000";
        EXPECT_EQ(TestImages::storedSize(path), isTurned ? QSize(2000, 3000) : QSize(3000, 2000))
            << i;
        EXPECT_EQ(GetEXIFRotation(path), isTurned ? 1 : 6) << i;
    }
}

TEST_F(PhotoEditsTest, TheCheckReloadsPhotosChangedLaterThanTheirImport)
{
    const QString package = makeAlbum(QStringLiteral("check"), numbered(4));
    const QString photos = AlbumPackage::photoFilesPath(package);
    // An hour back, so even the latest time used below, 60 seconds later, is still in the past.
    // The text form drops the milliseconds, which is small beside the steps of ten seconds.
    const QDateTime archived = QDateTime::currentDateTime().addSecs(-3600);
    const QString archivedText = archived.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A file 10 seconds newer than its import is left alone and one 20 seconds newer is loaded
    // again, so the tolerance lies between the two. A missing file is neither loaded nor counted.
    struct Case
    {
        int seconds; // modification time after Archived; < 0 for a missing file
        bool updated;
    } cases[] = {{10, false}, {20, true}, {-1, false}, {60, true}};
    OVSDocument *document = open(package);
    DataListHandle &list = *document->dataListHandle();
    for (int i = 0; i < 4; ++i) {
        list.setItemToValueByIndex(QStringLiteral("Archived"), archivedText, i);
        list.setItemToValueByIndex(QStringLiteral("Modified"), archivedText, i);
        // A width no photo here has. It turns to 640 only if the check really loads the photo
        // again, so the width shows which items were reloaded.
        list.setItemToValueByIndex(QStringLiteral("Width"), QStringLiteral("1"), i);
        QFile photo(photos + QStringLiteral("/p%1.jpg").arg(i + 1));
        if (cases[i].seconds < 0) {
            photo.remove();
            continue;
        }
        // QFile sets a time only on an open file. Nothing is written to the photo, so its time is
        // the only thing that differs.
        ASSERT_TRUE(photo.open(QIODevice::ReadWrite));
        photo.setFileTime(archived.addSecs(cases[i].seconds), QFileDevice::FileModificationTime);
    }
    // The second round runs on the files as the first left them. Reloading must update the
    // recorded times, or the same two photos would be found at each check.
    for (const int run : {1, 2}) {
        ASSERT_TRUE(MaintenanceJobs::checkUpdatedFiles(*document));
        // The report is a sheet, and an album with a sheet open counts as busy.
        ASSERT_TRUE(AppTestEnvironment::pumpUntil(
            [&] { return !document->isBusyNow() || !Alerts::openAlerts().isEmpty(); }));
        const QList<QMessageBox *> alerts = Alerts::openAlerts();
        if (run == 1) {
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(list.getItemByIndex(QStringLiteral("Width"), i) == "640",
                          cases[i].updated)
                    << i;
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_TRUE(alerts.first()->text().contains('2') ||
                        alerts.first()->informativeText().contains('2'));
            // Closed before the second round, where an open alert would keep the album busy and be
            // taken for a new report.
            alerts.first()->done(0);
        } else {
            EXPECT_TRUE(alerts.isEmpty()) << "a second check finds nothing";
        }
    }
}

// More photos than threads, of several sides: each item gets its own photo's facts, in the
// open list and the saved one, and a photo now wide enough becomes a panorama.
TEST_F(PhotoEditsTest, TheRebuildRecordsEachPhotosOwnSidesAndSize)
{
    const struct Side
    {
        int width, height;
    } sides[] = {{640, 480}, {300, 500}, {1200, 240}, {64, 64}, {500, 300}};
    // Three photos for each thread, and at least 12 on a small machine: with 8 threads there are
    // 24. The threads therefore take up several photos each, and the five sizes recur in turn, so
    // index 5 is 640 x 480 again.
    const int count = std::max(3 * QThread::idealThreadCount(), 12);
    const QString package = makeAlbum(QStringLiteral("refacts"), numbered(count));
    const QString photos = AlbumPackage::photoFilesPath(package);
    QList<qsizetype> sizes;
    for (int i = 0; i < count; ++i) {
        const Side side = sides[i % std::size(sides)];
        const QByteArray bytes = photoBytes(side.width, side.height);
        // Replaces the photos while the list still says 640 x 480 for all. The right sides can
        // then reach the other items only through the rebuild.
        ASSERT_TRUE(TestSupport::writeFile(photos + QStringLiteral("/p%1.jpg").arg(i + 1), bytes));
        sizes.append(bytes.size());
    }
    OVSDocument *document = open(package);
    ASSERT_TRUE(MaintenanceJobs::reloadAllFiles(*document));
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
    const std::unique_ptr<DataListHandle> stored = saved(package);
    // The same checks run over the open list and the saved one, so a result that reached only one
    // of them fails. The expected values come from the index, and an item given another photo's
    // facts stands out.
    for (const DataListHandle *list : {document->dataListHandle(), stored.get()}) {
        ASSERT_EQ(list->getItemCount(), count);
        for (int i = 0; i < count; ++i) {
            const Side side = sides[i % std::size(sides)];
            SCOPED_TRACE(list->getItemByIndex(QStringLiteral("File"), i).toStdString());
            EXPECT_EQ(list->getItemByIndex(QStringLiteral("Width"), i).toInt(), side.width);
            EXPECT_EQ(list->getItemByIndex(QStringLiteral("Height"), i).toInt(), side.height);
            EXPECT_EQ(list->getItemByIndex(QStringLiteral("Size"), i).toLongLong(), sizes[i]);
            EXPECT_EQ(list->getDataTypeOfItemAtIndex(i) == ItemDataTypePanorama,
                      IsPanorama(side.width, side.height));
            const QImage preview(AlbumPackage::pathIn(package, AlbumPackage::kSizePreview) +
                                 QStringLiteral("/p%1.jpg").arg(i + 1));
            // Checks that the preview belongs to this photo by its shape: wide or square for 640 x
            // 480, 1200 x 240, 64 x 64 and 500 x 300, tall for 300 x 500.
            EXPECT_EQ(preview.width() >= preview.height(), side.width >= side.height);
        }
    }
}

TEST_F(PhotoEditsTest, TheRebuildMakesEveryPreviewAndSwitchesToLargeThumbnails)
{
    const QString package = makeAlbum(QStringLiteral("rebuild"), numbered(3));
    // With the folder gone before opening, each preview found at the end must have been made by
    // the rebuild, along with the folder itself.
    QDir(AlbumPackage::pathIn(package, AlbumPackage::kSizePreview)).removeRecursively();
    OVSDocument *document = open(package);
    AlbumPanes &panes = *AlbumPanes::of(*document);
    panes.actionChangeThumbnailSize();
    // Changing the thumbnail size asks first, and the rebuild waits for the answer. Pressing the
    // first button agrees to it.
    const QList<QMessageBox *> asked = Alerts::openAlerts(document->docWindow());
    ASSERT_EQ(asked.size(), 1);
    Alerts::pressButton(asked.first(), 0);
    // The browser takes the large size only with the rebuild, so the wait asks for an idle
    // document and a thumbnail size of 256 together.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil(
        [&] { return !document->isBusyNow() && panes.browser()->thumbnailSize() == 256; }));
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(QFile::exists(AlbumPackage::pathIn(package, AlbumPackage::kSizePreview) +
                                  QStringLiteral("/p%1.jpg").arg(i)))
            << i;
}

} // namespace
