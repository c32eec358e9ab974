// Crafted albums whose files are hostile entries (links out, a link to /dev/zero, pipes, a link
// to a pipe, a device node: see HostileEntries) in each folder an album has, driven through
// every reader: the export of every size with its watermark, the FTP sync to a local server,
// albumpeek, the thumbnail grid, rotation, automatic rotation, the thumbnail update, the export
// sheet, the start window and ovswf. Nothing outside the album is ever opened (inotify watches
// the outside picture), no step runs past the failure cap, the outside bytes reach nothing,
// and every job names the items it left out with the reason. The last test flips a link in
// and out of a photo's name while exports run.
#include "HostileEntries.h"

#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "FtpTestServer.h"
#include "OpenWatch.h"
#include "TestSupport.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/document/OVSStartWindow.h"
#include "app/document/PhotoInfoPasteboard.h"
#include "app/edit/MaintenanceJobs.h"
#include "app/edit/PhotoEdits.h"
#include "app/package/ItemLoader.h"
#include "export/AlbumExportServices.h"
#include "export/ExportPackageBuilder.h"
#include "export/ExportWindow.h"
#include "export/WebSyncFtpJob.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "store/ExportSettingsStorage.h"
#include "views/OVSTBCell.h"
#include "views/OVSTBView.h"
#include "views/ThumbnailCache.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Ends the test program when a step runs past the cap: a read that would wait for ever fails
// the test instead of hanging it.
class Watchdog
{
public:
    // The lambda runs on a second thread from the moment the object exists, so the time allowed
    // counts from here. Declaring a Watchdog at the top of a block covers what follows it until
    // the block ends.
    explicit Watchdog(std::string step) : step(std::move(step)), thread([this] { watch(); }) {}
    ~Watchdog()
    {
        {
            // done changes under the mutex so that the watcher can't test it, find it false and
            // then go to sleep after the notification has already gone by. The inner block
            // releases the lock before notify_one, so the woken thread can take it at once.
            const std::lock_guard lock(mutex);
            done = true;
        }
        ended.notify_one();
        // The thread uses the mutex, the condition and the step name, so it must have ended before
        // they are destroyed. Destroying a joinable std::thread would also terminate the program.
        thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    void watch()
    {
        std::unique_lock lock(mutex);
        // The condition is tested before the first wait, so a step that finished before this
        // thread got going returns at once. It is tested again after each wake-up, which keeps a
        // spurious one from ending the watch early.
        if (!ended.wait_for(lock, TestSupport::kFailureCap, [this] { return done; })) {
            std::fprintf(stderr, "%s: still running at the cap, a read waits for ever\n",
                         step.c_str());
            // The step is stuck on another thread that can't be interrupted from here, so the
            // whole process goes. _Exit runs no destructors and no exit handlers, which could
            // themselves wait for the stuck thread.
            std::_Exit(2);
        }
    }

    std::string step;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    // Declared last because members are built in the order of declaration: the thread starts using
    // the mutex, the condition and done as soon as it exists. Moving it up would let it read
    // members not yet built.
    std::thread thread;
};

// What the album's links lead to: a JPEG of its own, red, with a comment whose bytes must never
// reach anything the program writes or sends.
constexpr char kSecret[] = "the outside file's secret 5d1e";

// Makes a plain 64 by 48 JPEG of one colour, the size the crafted albums state for their items.
// The comment, when given, is spliced in as a JPEG comment segment, so the file still decodes and
// its text can be searched for byte by byte.
QByteArray jpegOf(QRgb colour, const QByteArray &comment = {})
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    QByteArray bytes = buffer.data();
    if (!comment.isEmpty()) {
        // The length field of a JPEG segment counts its own two bytes but not the marker. The 30
        // characters of kSecret give 32, written high byte first as 0x00 0x20. Two bytes hold at
        // most 65535, so a comment can have 65533 bytes at most.
        const qsizetype length = comment.size() + 2;
        // Offset 2 is just after the two-byte start-of-image marker that opens a JPEG, so the
        // comment becomes the first segment.
        bytes.insert(2, QByteArray("\xFF\xFE") + char(length >> 8) + char(length & 0xFF) + comment);
    }
    return bytes;
}

// The regular files under folder whose bytes hold needle.
QStringList filesHolding(const QString &folder, const QByteArray &needle)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // isFile follows links, so a link to the outside picture would pass it. Without the
        // isSymLink test this search would itself open that picture and be counted by the
        // OpenWatch. Anything that isn't a regular file is skipped too, as reading a pipe could
        // block.
        if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink() &&
            TestSupport::readFile(path).contains(needle))
            found << path;
    }
    return found;
}

QString listFile(const QString &package)
{
    return package + QStringLiteral("/studio.data/studio.plist");
}

// The picture folders of an album, each with the tag its hostile items are named by.
struct Folder
{
    const char *name;
    const char *tag;
};
constexpr Folder kFull{"size_full", "full"};
constexpr Folder kPreview{"size_preview", "prev"};
constexpr Folder kThumbnail{"size_thumbnail", "thumb"};
// This order fixes the order of the planted items: those for size_full come first, then the
// previews, then the thumbnails. Tests that take planted.front() rely on getting an item whose
// full-size file is hostile.
constexpr Folder kFolders[] = {kFull, kPreview, kThumbnail};

// An album of good.jpg and, for each folder and each hostile entry, an item whose file in
// that folder is the entry ("full-pipe.jpg" ...) and whose other files are its own.
struct HostileAlbum
{
    struct Planted
    {
        QString file;
        QString folder;
        // Points into the entries vector of the same album, so that vector must not grow, shrink
        // or be replaced once planting has begun.
        const HostileEntries::Entry *entry;
    };

    QTemporaryDir dir;
    QString package;
    QString canary;
    QByteArray canaryBytes = jpegOf(qRgb(255, 0, 0), kSecret);
    QList<Planted> planted;
    std::vector<HostileEntries::Entry> entries = HostileEntries::makeable();

    // Without entries, an album of good.jpg alone beside the outside picture.
    explicit HostileAlbum(bool withEntries = true)
    {
        canary = dir.filePath(QStringLiteral("outside/private.jpg"));
        TestSupport::writeFile(canary, canaryBytes);
        if (!withEntries)
            entries.clear();
        // good.jpg goes in first and so is item 1. Names and planted then grow together, which
        // makes item id the entry planted[id - 2]: item 2 is planted[0].
        QStringList names{QStringLiteral("good.jpg")};
        for (const Folder &folder : kFolders)
            for (const HostileEntries::Entry &entry : entries) {
                const QString file = QStringLiteral("%1-%2.jpg")
                                         .arg(QLatin1String(folder.tag), QLatin1String(entry.tag));
                names << file;
                planted.append({file, QLatin1String(folder.name), &entry});
            }
        QList<AlbumFixture::Values> items;
        QMap<QString, QByteArray> files;
        for (const QString &name : names) {
            items.append({{QStringLiteral("File"), name},
                          {QStringLiteral("Width"), QStringLiteral("64")},
                          {QStringLiteral("Height"), QStringLiteral("48")},
                          {QStringLiteral("Modified"), QStringLiteral("2026-01-01 10:00:00")}});
            // Each item first gets a regular green picture in all three folders. The loop after
            // the album is written then puts the hostile entry at one of these paths, so an item
            // is bad in one folder and sound in the other two.
            for (const Folder &folder : kFolders)
                files.insert(
                    QStringLiteral("studio.data/%1/%2").arg(QLatin1String(folder.name), name),
                    jpegOf(qRgb(0, 160, 64)));
        }
        package = AlbumFixture::write(dir.path(), QStringLiteral("Crafted"), items, files);
        // A constructor can't use the ASSERT macros, since they return from the function, so a
        // failed planting is recorded here and the tests stop at ready() if the album or the
        // outside picture is missing.
        for (const Planted &p : std::as_const(planted))
            EXPECT_TRUE(HostileEntries::make(p.entry->kind, pathOf(p), canary))
                << p.file.toStdString();
        DataListHandle list;
        list.openFromFile(listFile(package));
        list.setHeadToValue(QStringLiteral("Identification"), QStringLiteral("crafted"));
        // Asks for a watermark in the album's own list. The export sheet test sets no argument for
        // it, whereas the package builder tests choose through their AlbumExportArguments.
        list.setHeadToValue(QStringLiteral("_Exporter.NeedAddWatermark"), QStringLiteral("1"));
        list.saveToFile(listFile(package));
    }
    bool ready() const { return !package.isEmpty() && QFileInfo(canary).isFile(); }
    QString pathOf(const Planted &p) const
    {
        return package + QStringLiteral("/studio.data/") + p.folder + QLatin1Char('/') + p.file;
    }
    QString watermark() const { return package + QStringLiteral("/studio.data/watermark.tif"); }

    // "file (why)" (or as line puts file and why) for the items planted in those folders, in
    // album order.
    QStringList leftOut(std::initializer_list<Folder> folders,
                        const QString &line = QStringLiteral("%1 (%2)")) const
    {
        // The walk goes over planted on the outside, so the lines keep album order however the
        // folders are listed. An item is planted in one folder and gives one line at most. With
        // the default pattern a line reads like "full-pipe.jpg (why)"; the jobs' alerts pass "%1:
        // %2" instead.
        QStringList lines;
        for (const Planted &p : planted)
            for (const Folder &folder : folders)
                if (p.folder == QLatin1String(folder.name))
                    lines << line.arg(p.file, QLatin1String(p.entry->why));
        return lines;
    }
    int itemCount() const { return int(planted.size()) + 1; }

    ExportSnapshot snapshot(const AlbumExportArguments &arguments) const
    {
        // The list is read from disk again for each snapshot, so an export starts from what the
        // album holds at that moment and not from a list kept since it was made.
        DataListHandle list;
        EXPECT_TRUE(list.openFromFile(listFile(package)));
        return ExportSnapshot::of(package, package + QStringLiteral("/studio.data/size_full"),
                                  package + QStringLiteral("/non-photo.files"), arguments, list,
                                  {});
    }
};

AlbumExportArguments everySize()
{
    // The reset comes first because it would otherwise undo the choices below. It also gives the
    // fields not named here, such as the watermark ones, a defined value.
    AlbumExportArguments arguments;
    ResetAlbumExportArguments(arguments);
    arguments.exportMode = kExportModeAlbumPackage;
    arguments.bNeedExportThumbnail = true;
    arguments.bNeedExportPreview = true;
    arguments.bNeedExportStandard = true;
    arguments.bNeedExportFull = true;
    return arguments;
}

// Runs a program of ours with a cap only a hang reaches; its exit status (-1 when it had to
// be killed) and what it wrote on stderr.
std::pair<int, QString> runProgram(const QString &name, const QStringList &arguments)
{
    QProcess process;
    process.start(TestSupport::program(name), arguments);
    // A Watchdog would end the test program but leave the child running, so the cap is applied to
    // the child here. The second wait, after kill, collects the child before the QProcess is
    // destroyed.
    if (!process.waitForFinished(int(TestSupport::kFailureCap.count()))) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("killed at the cap")};
    }
    // A crash also gives -1. A program's own exit code can't be negative here, so -1 is never
    // mistaken for one.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

bool hasRedPixel(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The limits leave room for JPEG loss and scaling: the outside picture decodes close
            // to (255, 0, 0) and is found, while the album's (0, 160, 64) fails on red. Nearly
            // transparent pixels don't count. A null image has no pixels and gives false, so
            // callers that need a picture test isNull as well.
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > 200 && qRed(pixel) > 200 && qGreen(pixel) < 80)
                return true;
        }
    return false;
}

class HostileEntriesTest : public AppFixture
{
protected:
    // The text of the alert titled title that opens on window (closed then); empty when none.
    static QString alertTitled(QWidget *window, const QString &title)
    {
        QString text;
        // Pumps the event loop until an open alert has title as its main text; other alerts are
        // left open. It returns straight after closing the match because closing may change the
        // set of open alerts. If the wait runs out, text is still empty and the caller's
        // comparison shows it.
        AppTestEnvironment::pumpUntil([&] {
            for (QMessageBox *alert : Alerts::openAlerts(window))
                if (alert->text() == title) {
                    text = alert->informativeText();
                    alert->done(0);
                    return true;
                }
            return false;
        });
        return text;
    }
};

// One album and one watch serve all the blocks below, so a block must leave the planted entries as
// it found them for the next. The count of opens is checked at the end of each block, which tells
// which reader was at fault.
TEST_F(HostileEntriesTest, EveryReaderRefusesThemAndNamesTheItemsLeftOut)
{
    HostileAlbum album;
    ASSERT_TRUE(album.ready());
    // The watch starts after the album is built, since writing the outside picture opens it and
    // would be counted.
    OpenWatch watch(album.canary);
    ASSERT_TRUE(watch.watching());

    {
        SCOPED_TRACE("package export of every size");
        const Watchdog watchdog("package export");
        const PackageReport report = ExportPackageBuilder(album.snapshot(everySize())).build({});
        EXPECT_EQ(report.outcome, PackageReport::Outcome::Built);
        // Every size is asked for, so one hostile file in any folder drops the whole item and
        // good.jpg alone remains. With 5 kinds of entry, 15 of the 16 items are left out, and the
        // comparison below also checks their order.
        EXPECT_EQ(report.itemCount, 1);
        EXPECT_EQ(report.leftOut, album.leftOut({kFull, kPreview, kThumbnail}));
        EXPECT_EQ(filesHolding(album.package, kSecret), QStringList());
        EXPECT_EQ(watch.opens(), 0);
    }
    for (const HostileEntries::Entry &entry : album.entries) {
        SCOPED_TRACE(std::string("watermark: ") + entry.name);
        ASSERT_TRUE(HostileEntries::make(entry.kind, album.watermark(), album.canary));
        const Watchdog watchdog("export with a watermark");
        AlbumExportArguments arguments = everySize();
        arguments.bNeedAddWatermark = true;
        arguments.bPlaceWatermarkAtCenter = true;
        const PackageReport marked = ExportPackageBuilder(album.snapshot(arguments)).build({});
        // A watermark that can't be read stops the package, unlike a photo, which is left out
        // while the rest is built: marking was asked for, and an unmarked export is not accepted
        // in its place.
        EXPECT_EQ(marked.outcome, PackageReport::Outcome::WatermarkUnreadable);
        EXPECT_EQ(marked.reason, QLatin1String(entry.why));
        EXPECT_EQ(watch.opens(), 0);
    }
    {
        SCOPED_TRACE("FTP synchronisation");
        QString reason;
        const std::unique_ptr<FtpTestServer> ftp = FtpTestServer::startPyftpdlib({}, &reason);
        ASSERT_TRUE(ftp) << reason.toStdString();
        // The server may let the user write in its root or in one folder. For a folder named
        // "site" the prefix is "site/" and the export directory "/site"; for the root they are
        // empty and "/".
        const QString prefix =
            ftp->writableFolder().isEmpty() ? QString() : ftp->writableFolder() + u'/';
        QDir().mkpath(ftp->localPath(prefix + QStringLiteral("data")));
        AlbumExportArguments arguments = everySize();
        arguments.exportMode = kExportModeWebSync;
        arguments.bNeedExportPreview = false;
        arguments.strFTPServerAddress = QStringLiteral("127.0.0.1");
        arguments.strFTPLoginName = ftp->user();
        arguments.strFTPPassword = ftp->password();
        arguments.strFTPDirectory = QLatin1Char('/') + ftp->writableFolder();
        const Watchdog watchdog("FTP synchronisation");
        // The builder is a named object here because the upload hook below asks it for pictures
        // while the job runs. It must be built before the job starts and outlive it.
        ExportPackageBuilder pictures(album.snapshot(arguments));
        const PackageReport report = pictures.build({});
        ASSERT_EQ(report.outcome, PackageReport::Outcome::Built);
        // The previews are not sent: their items go up whole.
        EXPECT_EQ(report.leftOut, album.leftOut({kFull, kThumbnail}));
        WebSyncFtpJob job(album.package, arguments, ftp->port(), 20000);
        WebSyncFtpJob::Hooks hooks;
        hooks.transfer = [&pictures](const QString &file, bool panorama) {
            return pictures.transferForUpload(file, panorama);
        };
        const WebSyncFtpJob::Outcome outcome = job.run(hooks);
        EXPECT_EQ(outcome.kind, WebSyncFtpJob::Outcome::Kind::Done) << outcome.error.toStdString();
        EXPECT_EQ(outcome.failedItems, QStringList());
        // good.jpg and the items whose preview alone is hostile go up. With 5 kinds of entry that
        // makes 6 uploads, while the 10 items with a hostile full-size file or thumbnail stay
        // behind.
        EXPECT_EQ(outcome.uploaded, 1 + int(album.entries.size()));
        // Asked for the pictures of an item left out, the synchronisation makes none.
        for (const QString &line : album.leftOut({kFull}))
            EXPECT_FALSE(pictures.transferForUpload(line.section(u' ', 0, 0), false));
        EXPECT_EQ(filesHolding(ftp->rootPath(), kSecret), QStringList());
        EXPECT_EQ(watch.opens(), 0);
    }
    {
        SCOPED_TRACE("albumpeek");
        // An item (among the twelve drawn) with neither picture of its own: it is named.
        const QString both = album.planted.front().file;
        const QString shown[] = {
            album.package + QStringLiteral("/studio.data/size_preview/") + both,
            album.package + QStringLiteral("/studio.data/size_thumbnail/") + both};
        // The preview becomes a pipe and the thumbnail a link out, so the two refusals have
        // different causes. The message expected below gives the link's cause, that of the
        // thumbnail.
        ASSERT_TRUE(HostileEntries::make(HostileEntries::Kind::Pipe, shown[0], album.canary));
        ASSERT_TRUE(
            HostileEntries::make(HostileEntries::Kind::AbsoluteLinkOut, shown[1], album.canary));
        const QString png = album.dir.filePath(QStringLiteral("peek.png"));
        const auto [status, err] = runProgram(QStringLiteral("albumpeek"), {album.package, png});
        EXPECT_EQ(status, 0) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("left out %1 (leads out of the album)").arg(both)))
            << err.toStdString();
        EXPECT_EQ(watch.opens(), 0);
        // The regular pictures come back for the blocks that follow. The names are unlinked first:
        // writing through the link would overwrite the outside picture, and opening the pipe for
        // writing could block.
        for (const QString &path : shown) {
            ::unlink(QFile::encodeName(path).constData());
            TestSupport::writeFile(path, jpegOf(qRgb(0, 160, 64)));
        }
        const QImage peek(png);
        ASSERT_FALSE(peek.isNull());
        EXPECT_FALSE(hasRedPixel(peek)) << "the outside picture is red, the album's green";
    }
    {
        SCOPED_TRACE("thumbnail grid");
        const Watchdog watchdog("thumbnail grid");
        DataListHandle list;
        ASSERT_TRUE(list.openFromFile(listFile(album.package)));
        ThumbnailCache cache;
        OVSTBView view;
        view.setThumbnailCache(&cache);
        view.setAlbum(&list, [&album] { return album.package; });
        view.resize(900, 900);
        view.sizeToCells(QSizeF(900, 900));
        view.refresh();
        // The image takes the view's size after sizeToCells, so the painting covers the cells of
        // the whole album. Painting is what fills the cache that is counted next.
        QImage shown(view.size(), QImage::Format_RGB32);
        view.render(&shown);
        EXPECT_EQ(cache.entryCount(), album.itemCount())
            << "a refused file is remembered, not tried again at each paint";
        EXPECT_FALSE(view.cellByID(1)->image(cache).isNull());
        for (int id = 2; id <= album.itemCount(); ++id) {
            const HostileAlbum::Planted &p = album.planted[id - 2];
            SCOPED_TRACE(p.file.toStdString());
            // The grid shows thumbnails, so a hostile full-size file or preview doesn't disturb
            // it. An image is missing exactly for the items planted in size_thumbnail.
            EXPECT_EQ(view.cellByID(id)->image(cache).isNull(),
                      p.folder == QLatin1String(kThumbnail.name));
            EXPECT_FALSE(hasRedPixel(view.cellByID(id)->image(cache)));
        }
        EXPECT_EQ(watch.opens(), 0);
    }
    {
        SCOPED_TRACE("items handed to other programs, previews remade, photos turned");
        const Watchdog watchdog("previews and turns");
        DataListHandle list;
        ASSERT_TRUE(list.openFromFile(listFile(album.package)));
        const AlbumFolders folders = AlbumFolders::forPackage(album.package);
        QList<int> ids;
        for (int id = 1; id <= album.itemCount(); ++id)
            ids << id;
        // Links out are never handed on (the other programs would follow them).
        const PhotoInfoPasteboard::Lists handed =
            PhotoInfoPasteboard::listsForItems(list, ids, folders, true);
        // The three prefixes are those of the link entries planted in size_full. Nothing is
        // asserted here about the pipes or the device node.
        for (const QString &file : handed.files)
            EXPECT_FALSE(QFileInfo(file).fileName().startsWith(QLatin1String("full-abs")) ||
                         QFileInfo(file).fileName().startsWith(QLatin1String("full-rel")) ||
                         QFileInfo(file).fileName().startsWith(QLatin1String("full-zero")))
                << file.toStdString();
        // Remaking previews and turning a photo both start from the full-size file, so the items
        // planted in size_full are the ones that must be refused.
        for (const HostileAlbum::Planted &p : album.planted) {
            if (p.folder != QLatin1String(kFull.name))
                continue;
            SCOPED_TRACE(p.file.toStdString());
            QString refusal;
            EXPECT_FALSE(ItemLoader::remakePreviews(folders, p.file, &refusal));
            EXPECT_EQ(refusal, QLatin1String(p.entry->why));
            // Emptied between the two calls, so that the second comparison can't pass on the text
            // left by the first.
            refusal.clear();
            EXPECT_FALSE(PhotoEdits::rotateItemFile(folders, p.file, 90, &refusal));
            EXPECT_EQ(refusal, QLatin1String(p.entry->why));
            // isFile alone would be true for a link to a regular file. Both tests together are
            // true for a real file only, which is what would stand here if a rotation had written
            // its result over the entry.
            EXPECT_FALSE(QFileInfo(album.pathOf(p)).isFile() &&
                         !QFileInfo(album.pathOf(p)).isSymLink())
                << "the entry stays as it stood";
        }
        EXPECT_EQ(watch.opens(), 0);
    }
    {
        SCOPED_TRACE("ovswf");
        QString body = QStringLiteral("<key>albumPackage</key><string>%1</string>"
                                      "<key>photoFilesArray</key><array>"
                                      "<string>%1/studio.data/size_full/good.jpg</string>")
                           .arg(album.package.toHtmlEscaped());
        for (const HostileAlbum::Planted &p : album.planted)
            if (p.folder == QLatin1String(kFull.name))
                body += QStringLiteral("<string>%1</string>").arg(album.pathOf(p).toHtmlEscaped());
        // The first planted item serves three times: as a slide, as the last photo and as the
        // sound track. One entry thus passes through each of those ways of reading a file.
        const HostileAlbum::Planted &last = album.planted.front();
        const QString movie = album.dir.filePath(QStringLiteral("show.swf"));
        body += QStringLiteral("</array><key>lastPhotoFile</key><string>%1</string>"
                               "<key>musicFile</key><string>%1</string>"
                               "<key>width</key><integer>64</integer>"
                               "<key>height</key><integer>48</integer>"
                               "<key>frameRate</key><integer>20</integer>"
                               "<key>interval</key><integer>1</integer>"
                               "<key>duration</key><integer>1</integer>"
                               "<key>outputFile</key><string>%2</string>")
                    .arg(album.pathOf(last).toHtmlEscaped(), movie.toHtmlEscaped());
        const QString settings = album.dir.filePath(QStringLiteral("flash.plist"));
        ASSERT_TRUE(TestSupport::writeFile(
            settings, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<plist version=\"1.0\"><dict>%1</dict></plist>\n")
                          .arg(body)
                          .toUtf8()));
        const auto [status, err] = runProgram(QStringLiteral("ovswf"), {settings});
        // Status 3 goes with a movie that was written although files were left out; the checks
        // below confirm that the movie exists and that the refused files are named on stderr.
        EXPECT_EQ(status, 3) << err.toStdString();
        for (const HostileAlbum::Planted &p : album.planted) {
            if (p.folder == QLatin1String(kFull.name)) {
                EXPECT_TRUE(err.contains(QStringLiteral("left out unreadable slide %1 (%2)")
                                             .arg(album.pathOf(p), QLatin1String(p.entry->why))))
                    << err.toStdString();
            }
        }
        EXPECT_TRUE(err.contains(QStringLiteral("left out the sound track: %1 cannot be read (%2)")
                                     .arg(album.pathOf(last), QLatin1String(last.entry->why))))
            << err.toStdString();
        EXPECT_TRUE(QFileInfo(movie).isFile());
        EXPECT_FALSE(TestSupport::readFile(movie).contains(kSecret));
        EXPECT_EQ(watch.opens(), 0);
    }
    // Comes after the last check of the watch, because this read opens the outside picture itself.
    EXPECT_EQ(TestSupport::readFile(album.canary), album.canaryBytes);
}

TEST_F(HostileEntriesTest, AlbumJobsNameWhatTheyLeftOutAndTheSheetReadsNoWatermark)
{
    HostileAlbum album;
    ASSERT_TRUE(album.ready());
    OpenWatch watch(album.canary);
    ASSERT_TRUE(watch.watching());
    AlbumExportServices::install();
    ExportWindow::install();
    OVSDocument *document = controller->openDocumentWithContentsOfFile(album.package);
    ASSERT_TRUE(document);
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
    // Alerts from the opening are closed now so that they don't stay open while the jobs run and
    // their own closing alerts are looked for.
    ASSERT_TRUE(AppTestEnvironment::dismissAlerts());
    // Opening repairs the thumbnails: each hostile one is replaced, never followed.
    for (const HostileAlbum::Planted &p : album.planted) {
        if (p.folder != QLatin1String(kThumbnail.name))
            continue;
        SCOPED_TRACE(p.file.toStdString());
        // The repair runs in the background, so the test keeps the event loop going until a
        // regular file has taken the entry's name. Waiting also keeps the image read below from
        // going through a link or a pipe that still stands there.
        EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] {
            const QFileInfo made(album.pathOf(p));
            return made.isFile() && !made.isSymLink();
        }));
        const QImage repaired(album.pathOf(p));
        EXPECT_FALSE(repaired.isNull());
        EXPECT_FALSE(hasRedPixel(repaired));
    }
    EXPECT_EQ(watch.opens(), 0);
    // Each job's closing alert names the photos it left and why, "file: cause" a line.
    const QString leftOutTitle = LocalizedString(QStringLiteral("FilesNotChanged"));
    // Just the items with a hostile full-size file are expected in the alerts, since the jobs work
    // from that file. The lines must match in album order.
    const QString fullLeftOut =
        album.leftOut({kFull}, QStringLiteral("%1: %2")).join(QLatin1Char('\n'));

    for (const HostileEntries::Entry &entry : album.entries) {
        SCOPED_TRACE(std::string("export sheet with a watermark: ") + entry.name);
        ASSERT_TRUE(HostileEntries::make(entry.kind, album.watermark(), album.canary));
        const Watchdog watchdog("export sheet");
        ExportWindow *sheet = ExportWindow::of(*document);
        ASSERT_TRUE(sheet);
        // Called by hand on each pass, so that the sheet sets itself up while the new watermark
        // entry is in place. A null mask image means the watermark was refused.
        sheet->awakeFromNib();
        EXPECT_TRUE(sheet->maskImage().isNull());
        EXPECT_EQ(watch.opens(), 0);
    }
    struct Job
    {
        const char *name;
        // Kept as a function so that the job starts inside the loop below, once the watchdog is
        // set and the document is idle.
        std::function<bool()> start;
    };
    const Job jobs[] = {
        {"automatic rotation", [&] { return MaintenanceJobs::autoRotateWithEXIF(*document); }},
        {"rotation",
         [&] {
             QList<int> ids;
             for (int id = 1; id <= album.itemCount(); ++id)
                 ids << id;
             return PhotoEdits::rotateItems(*document, ids, 90.0);
         }},
        {"thumbnail update", [&] { return MaintenanceJobs::reloadAllFiles(*document); }},
    };
    for (const Job &job : jobs) {
        SCOPED_TRACE(job.name);
        const Watchdog watchdog(job.name);
        // The repair the opening starts (a moment after the open) may still be running.
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
        ASSERT_TRUE(job.start());
        const QString told = alertTitled(document->docWindow(), leftOutTitle);
        // The list of files is compared with the end of the text, which leaves the alert free to
        // open with an introduction of its own.
        EXPECT_TRUE(told.endsWith(fullLeftOut)) << told.toStdString();
        EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
        EXPECT_EQ(watch.opens(), 0);
    }
    EXPECT_EQ(filesHolding(album.package, kSecret), QStringList());
    document->canCloseDocument([](bool) {});
    // Lets events queued by the closing run, so that the last check of the watch covers them too.
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.opens(), 0);
}

TEST_F(HostileEntriesTest, StartWindowShowsTheAlbumIconForEveryHostileCover)
{
    QTemporaryDir dir;
    const QString canary = dir.filePath(QStringLiteral("outside/private.jpg"));
    ASSERT_TRUE(TestSupport::writeFile(canary, jpegOf(qRgb(255, 0, 0), kSecret)));
    OpenWatch watch(canary);
    ASSERT_TRUE(watch.watching());
    const std::vector<HostileEntries::Entry> entries = HostileEntries::makeable();
    for (const HostileEntries::Entry &entry : entries) {
        // Each album is named by the entry's tag and has one green full-size photo. Its thumbnail
        // is the hostile entry, so a cover could come only from a file that must be refused.
        const QString package = AlbumFixture::write(
            dir.path(), QString::fromLatin1(entry.tag),
            {{{QStringLiteral("File"), QStringLiteral("a.jpg")}}},
            {{QStringLiteral("studio.data/size_full/a.jpg"), jpegOf(qRgb(0, 160, 64))}});
        ASSERT_TRUE(HostileEntries::make(
            entry.kind, package + QStringLiteral("/studio.data/size_thumbnail/a.jpg"), canary));
        controller->noteNewRecentDocument(package);
    }
    // One more whose list is a pipe: it is listed, and the window still comes.
    const QString piped = AlbumFixture::write(dir.path(), QStringLiteral("piped"), {});
    ASSERT_TRUE(HostileEntries::make(HostileEntries::Kind::Pipe, listFile(piped), canary));
    controller->noteNewRecentDocument(piped);

    const Watchdog watchdog("start window");
    controller->actionShowStartWindow();
    auto *window = qobject_cast<OVSStartWindow *>(controller->startWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The covers are read after the window is already visible, so the rows are examined once that
    // reading has ended. Before that, an icon in a row would prove nothing.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !window->isReadingCovers(); }));
    QAbstractItemModel *model = window->table()->model();
    // One row for each entry's album plus the one whose list is a pipe. The count holds only if
    // the recent list was empty when the test began.
    ASSERT_EQ(model->rowCount(), int(entries.size()) + 1);
    for (int row = 0; row < model->rowCount(); ++row) {
        SCOPED_TRACE(model->index(row, 0).data(Qt::DisplayRole).toString().toStdString());
        const QPixmap shown = model->index(row, 0).data(Qt::DecorationRole).value<QPixmap>();
        EXPECT_FALSE(shown.isNull()) << "the album's icon";
        EXPECT_FALSE(hasRedPixel(shown.toImage()));
    }
    // The rows show a picture, and this confirms that it isn't a cover: reading the cover directly
    // gives null for each record.
    for (const RecentAlbumRecord &record : window->records())
        EXPECT_TRUE(OVSStartWindow::coverForRecord(record).isNull());
    EXPECT_EQ(watch.opens(), 0);
}

TEST_F(HostileEntriesTest, ALinkFlippedInWhileExportsRunIsNeverFollowed)
{
    HostileAlbum album(false);
    ASSERT_TRUE(album.ready());
    OpenWatch watch(album.canary);
    ASSERT_TRUE(watch.watching());
    const QString photo = album.package + QStringLiteral("/studio.data/size_full/good.jpg");
    // Read before the flipping starts. Later the name may be a link at any moment, and reading it
    // would open the outside picture.
    const QByteArray own = TestSupport::readFile(photo);
    const QString regular = photo + QStringLiteral(".own");
    const QString link = photo + QStringLiteral(".link");
    ASSERT_TRUE(QFile::copy(photo, regular));
    // Swaps the photo's name between its own file and a link out, each by one rename.
    std::atomic<bool> stop{false};
    std::atomic<int> flips{0};
    std::thread flipper([&] {
        // Even turns put a link out in place, odd turns a hard link to the regular copy. The new
        // name is made beside the photo and renamed over it, so good.jpg exists at every moment.
        // The kinds must alternate: POSIX rename does nothing when both names are already the same
        // file.
        for (int n = 0; !stop.load(); ++n) {
            const QByteArray to = QFile::encodeName(photo);
            if (n % 2 == 0)
                ::symlink(QFile::encodeName(album.canary).constData(),
                          QFile::encodeName(link).constData());
            else
                ::link(QFile::encodeName(regular).constData(), QFile::encodeName(link).constData());
            if (::rename(QFile::encodeName(link).constData(), to.constData()) == 0)
                ++flips;
        }
    });
    AlbumExportArguments arguments;
    ResetAlbumExportArguments(arguments);
    arguments.exportMode = kExportModeAlbumPackage;
    arguments.bNeedExportFull = true;
    int exported = 0, refused = 0;
    // Runs at least five rounds, then goes on until an export has met the photo's own file once
    // and the link once. The break at the end of the loop bounds this at 202 rounds.
    for (int round = 0; round < 5 || exported == 0 || refused == 0; ++round) {
        SCOPED_TRACE(round);
        const Watchdog watchdog("export under a flipping link");
        const PackageReport report = ExportPackageBuilder(album.snapshot(arguments)).build({});
        ASSERT_EQ(report.outcome, PackageReport::Outcome::Built);
        const QString copy = album.package + QStringLiteral("/album.data/size_full/good.jpg");
        // Whether the copy exists tells which side of the flip the export met. This relies on a
        // build leaving no copy from the round before.
        if (QFileInfo::exists(copy)) {
            ++exported;
            // The full-size copy must match byte for byte, so a file swapped halfway through the
            // reading would show as well.
            EXPECT_EQ(TestSupport::readFile(copy), own);
        } else {
            ++refused;
            // Two reasons are accepted, because the name can change between one look at it and the
            // next.
            EXPECT_TRUE(
                report.leftOut.contains(QStringLiteral("good.jpg (leads out of the album)")) ||
                report.leftOut.contains(QStringLiteral("good.jpg (not a regular file)")))
                << report.leftOut.join(u',').toStdString();
        }
        // Searches the exported folder and not the whole album. In size_full the name could turn
        // into a link between this helper's test and its read, and the helper would then open the
        // outside picture itself.
        EXPECT_EQ(filesHolding(album.package + QStringLiteral("/album.data"), kSecret),
                  QStringList());
        if (round > 200)
            break; // the flips never met both sides: the machine ran one thread at a time
    }
    stop = true;
    // The flipper uses local variables by reference, so it must have ended before they go. Joining
    // it also makes the counts below final.
    flipper.join();
    // Shows that the name really was swapped; otherwise the absence of opens would prove nothing.
    EXPECT_GT(flips.load(), 0);
    EXPECT_EQ(watch.opens(), 0);
}

} // namespace
