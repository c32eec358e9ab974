// Album server synchronisation figures over FTP, on generated 12-megapixel photos and vsftpd on
// loopback (run as root), with the synchronisation form's three sizes (128, 256, 640 box), in
// rounds taken in turns with the peer.
//   sync_first_<N>: the first run (package list, every item's pictures made and sent, the
//     server's list in the middle of the run while the pictures pay for it, and at the end),
//     each round to a server emptied first, against our picture making alone for the same
//     items, as many at once as ours makes them, plus lftp's `mirror -R --only-newer` of the
//     finished tree (lftp 4.9, one connection as ours), each to its own server. The _bytes
//     figure: bytes received per vsftpd's xferlog, against lftp's (the pictures and the list
//     once).
//   sync_incremental_10_of_<N>: 10 items changed, then a second run, against making those
//     10 items' pictures plus lftp's mirror of the tree; time and bytes.
//   sync_first_<L>_bytes: the first run of a large album, once (the bytes are the same every
//     run): all bytes received against the picture files' bytes, both per xferlog.
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "FtpTestServer.h"
#include "export/ExportPackageBuilder.h"
#include "export/WebSyncFtpJob.h"
#include "store/DataListHandle.h"
#include "store/ExportSettingsStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kChanged = 10;

QString itemName(int index)
{
    return QString::asprintf("p%04d.jpg", index);
}

// An imported album of count photos: a few distinct pictures, the rest hard links to them
// (the photos' bytes are what matters, not that each is unique), with previews and
// thumbnails as an import leaves them.
QString makeAlbum(const QString &folder, int count)
{
    const QString package = folder + "/Bench.album";
    const QString data = package + "/studio.data";
    for (const char *sub : {"size_full", "size_preview", "size_thumbnail"})
        QDir().mkpath(data + "/" + sub);
    constexpr int kDistinct = 4;
    for (int seed = 0; seed < kDistinct; ++seed) {
        const QByteArray jpeg = Bench::cameraLikeJpeg(QSize(4000, 3000), 90, seed * 7919);
        const QImage image = QImage::fromData(jpeg);
        QFile out(data + "/size_full/" + itemName(seed));
        if (!out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size())
            return {};
        out.close();
        image.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .save(data + "/size_preview/" + itemName(seed), "JPEG", 85);
        image.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .save(data + "/size_thumbnail/" + itemName(seed), "JPEG", 85);
    }
    DataListHandle list;
    list.setHeadToValue("Format", "com.velnortech.orvo.studio.datalist");
    list.setHeadToValue("Identification", "Bench");
    list.setHeadToValue("Title", "Bench");
    for (int i = 0; i < count; ++i) {
        if (i >= kDistinct)
            for (const char *sub : {"size_full", "size_preview", "size_thumbnail"}) {
                const QByteArray from =
                    QFile::encodeName(data + "/" + sub + "/" + itemName(i % kDistinct));
                const QByteArray to = QFile::encodeName(data + "/" + sub + "/" + itemName(i));
                if (::link(from.constData(), to.constData()) != 0)
                    return {};
            }
        list.addItem();
        list.setItemToValueByIndex("File", itemName(i), i);
        list.setItemToValueByIndex("Width", "4000", i);
        list.setItemToValueByIndex("Height", "3000", i);
        list.setItemToValueByIndex("Modified", "2026-12-01 10:00:00", i);
    }
    return list.saveToFile(data + "/studio.plist") ? package : QString();
}

// The first `changed` items as edited later, the edit-th time.
bool touchItems(const QString &package, int changed, int edit)
{
    DataListHandle list;
    if (!list.openFromFile(package + "/studio.data/studio.plist"))
        return false;
    const QString modified =
        QStringLiteral("2026-12-02 10:%1:00").arg(edit, 2, 10, QLatin1Char('0'));
    for (int i = 0; i < changed; ++i)
        list.setItemToValueByIndex("Modified", modified, i);
    return list.saveToFile(package + "/studio.data/studio.plist");
}

AlbumExportArguments syncArguments(const FtpTestServer &server)
{
    AlbumExportArguments arguments;
    ResetAlbumExportArguments(arguments);
    arguments.exportMode = kExportModeWebSync;
    arguments.bNeedExportThumbnail = arguments.bNeedExportPreview = true;
    arguments.bNeedExportStandard = true;
    arguments.lStandardWidth = arguments.lStandardHeight = 640;
    arguments.strFTPServerAddress = "127.0.0.1";
    arguments.strFTPLoginName = server.user();
    arguments.strFTPPassword = server.password();
    arguments.strFTPDirectory = "/" + server.writableFolder();
    return arguments;
}

ExportSnapshot snapshotOf(const QString &package, const AlbumExportArguments &arguments)
{
    DataListHandle album;
    album.openFromFile(package + "/studio.data/studio.plist");
    return ExportSnapshot::of(package, package + "/studio.data/size_full",
                              package + "/non-photo.files", arguments, album, {});
}

// One synchronisation as the exporter runs it: the package job, then the FTP job.
WebSyncFtpJob::Outcome synchronise(const QString &package, const FtpTestServer &server)
{
    const AlbumExportArguments arguments = syncArguments(server);
    ExportPackageBuilder builder(snapshotOf(package, arguments));
    builder.build({});
    WebSyncFtpJob job(package, arguments, server.port(), 60000);
    WebSyncFtpJob::Hooks hooks;
    hooks.transfer = [&builder](const QString &file, bool panorama) {
        return builder.transferForUpload(file, panorama);
    };
    return job.run(hooks);
}

// As many items' pictures at once as ours makes ahead of its uploads.
int pictureThreads()
{
    return std::clamp(QThread::idealThreadCount() - 1, 1, 8);
}

// The package as the peer sends it: the list, and the pictures of every item (or of the
// first `only`, the changed ones), made as many at once as ours makes them; the time the
// pictures took.
Bench::Measure makePeerTree(const QString &package, const FtpTestServer &server, int only = -1)
{
    const AlbumExportArguments arguments = syncArguments(server);
    ExportSnapshot snapshot = snapshotOf(package, arguments);
    const int count = int(snapshot.items.size());
    ExportPackageBuilder builder(std::move(snapshot));
    builder.build({});
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    const int items = only < 0 ? count : only;
    const Bench::Measure m = Bench::timed([&] {
        std::vector<std::thread> pool;
        for (int t = 0; t < pictureThreads(); ++t)
            pool.emplace_back([&] {
                for (int i = next++; i < items; i = next++)
                    if (!builder.transferForUpload(itemName(i), false))
                        ++failed;
            });
        for (std::thread &thread : pool)
            thread.join();
    });
    return failed == 0
               ? m
               : Bench::failed(QStringLiteral("%1 items' pictures failed").arg(int(failed)));
}

struct Received
{
    qint64 all = 0;
    qint64 pictures = 0; // all but the album lists
};

// Standard xferlog: ... remote-host file-size filename transfer-type ... direction (i in).
Received xferlogBytes(const QString &path)
{
    QFile file(path);
    Received received;
    if (!file.open(QIODevice::ReadOnly))
        return {-1, -1};
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 12 || fields.at(fields.size() - 7) != "i")
            continue;
        const qint64 size = fields.at(7).toLongLong();
        received.all += size;
        if (!fields.at(8).endsWith("album.plist"))
            received.pictures += size;
    }
    return received;
}

Bench::Measure lftpMirror(const QString &tree, const FtpTestServer &server)
{
    const QString script =
        QStringLiteral("set ftp:passive-mode on; set net:max-retries 1; "
                       "mirror -R --only-newer --no-perms %1 %2/data/Bench.data; quit")
            .arg(tree, server.writableFolder());
    return Bench::run({"lftp", "-u", server.user() + "," + server.password(), "-p",
                       QString::number(server.port()), "-e", script, "127.0.0.1"});
}

// The server's data folder emptied, for a first run.
void emptyServer(const FtpTestServer &server)
{
    const QString data = server.localPath(server.writableFolder() + "/data");
    QDir(data).removeRecursively();
    QDir().mkpath(data);
    QFile::setPermissions(data, QFile::Permissions(0x7777));
}

// One run of ours, its bytes (per the server's log) as its amount.
Bench::Measure oursRun(const QString &package, const FtpTestServer &server, const QString &log,
                       int uploads, const char *what)
{
    const qint64 before = xferlogBytes(log).all;
    WebSyncFtpJob::Outcome outcome;
    Bench::Measure m = Bench::timed([&] { outcome = synchronise(package, server); });
    if (outcome.kind != WebSyncFtpJob::Outcome::Kind::Done || outcome.uploaded != uploads)
        return Bench::failed(QStringLiteral("%1: %2 of %3 items, %4")
                                 .arg(QLatin1String(what))
                                 .arg(outcome.uploaded)
                                 .arg(uploads)
                                 .arg(outcome.error));
    m.amount = double(xferlogBytes(log).all - before);
    return m;
}

// The peer's run: the pictures, then lftp's mirror; its bytes as its amount.
Bench::Measure peerRun(const QString &package, const FtpTestServer &server, const QString &log,
                       int only)
{
    const qint64 before = xferlogBytes(log).all;
    Bench::Measure m = makePeerTree(package, server, only);
    const Bench::Measure mirror = m.ok() ? lftpMirror(package + "/album.data", server) : m;
    if (!mirror.ok())
        return mirror;
    m.seconds += mirror.seconds;
    m.amount = double(xferlogBytes(log).all - before);
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 1000;
    int large = 10000;
    QString work = QStringLiteral("/var/tmp");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--count")
            count = args[i + 1].toInt();
        else if (args[i] == "--large")
            large = args[i + 1].toInt();
        else if (args[i] == "--work")
            work = args[i + 1];
    }
    QTemporaryDir folder(work + "/bench-sync-XXXXXX");
    const QString oursLog = folder.path() + "/ours.xferlog";
    const QString peerLog = folder.path() + "/peer.xferlog";
    QString reason;
    auto ours = FtpTestServer::startVsftpd(&reason, oursLog);
    auto peer = ours ? FtpTestServer::startVsftpd(&reason, peerLog) : nullptr;
    if (!ours || !peer) {
        std::fprintf(stderr, "no vsftpd: %s\n", qPrintable(reason));
        return 1;
    }
    for (const FtpTestServer *server : {ours.get(), peer.get()}) {
        const QString data = server->localPath(server->writableFolder() + "/data");
        QDir().mkpath(data);
        QFile::setPermissions(data, QFile::Permissions(0x7777));
    }
    const QString package = makeAlbum(folder.path(), count);
    const QString peerPackage = makeAlbum(folder.path() + "/peer", count);
    if (package.isEmpty() || peerPackage.isEmpty()) {
        std::fprintf(stderr, "could not make the albums\n");
        return 1;
    }

    // First runs, each to an emptied server.
    const Bench::Rounds first = Bench::alternate(
        [&] {
            emptyServer(*ours);
            return oursRun(package, *ours, oursLog, count, "first run");
        },
        [&] {
            emptyServer(*peer);
            return peerRun(peerPackage, *peer, peerLog, -1);
        });
    const QString name = QStringLiteral("sync_first_%1").arg(count);
    Bench::printFigure(name, first, 1.0,
                       {.note = QStringLiteral("peer: the pictures, then lftp mirror"),
                        .threads = pictureThreads()});
    Bench::printFigure(name + "_bytes", first, 1.1,
                       {.note = QStringLiteral("lftp sends the pictures and the list once"),
                        .quantity = Bench::Quantity::Amount});

    // Ten items changed before each run, later each round.
    int edits = 0;
    const Bench::Rounds incremental = Bench::alternate(
        [&] {
            touchItems(package, kChanged, ++edits);
            return oursRun(package, *ours, oursLog, kChanged, "second run");
        },
        [&] {
            touchItems(peerPackage, kChanged, ++edits);
            sleep(1); // lftp compares times to the second
            return peerRun(peerPackage, *peer, peerLog, kChanged);
        });
    const QString changed = QStringLiteral("sync_incremental_%1_of_%2").arg(kChanged).arg(count);
    Bench::printFigure(changed, incremental, 1.0,
                       {.note = QStringLiteral("peer: the pictures, then lftp mirror"),
                        .threads = pictureThreads()});
    Bench::printFigure(changed + "_bytes", incremental, 1.0, {.quantity = Bench::Quantity::Amount});

    if (large > 0) {
        // A fresh server of its own, so that its log holds this run alone.
        const QString largeLog = folder.path() + "/large.xferlog";
        ours.reset();
        auto server = FtpTestServer::startVsftpd(&reason, largeLog);
        const QString largePackage =
            server ? makeAlbum(folder.path() + "/large", large) : QString();
        if (largePackage.isEmpty()) {
            std::fprintf(stderr, "no large album: %s\n", qPrintable(reason));
            return 1;
        }
        const QString data = server->localPath(server->writableFolder() + "/data");
        QDir().mkpath(data);
        QFile::setPermissions(data, QFile::Permissions(0x7777));
        Bench::Measure pictures;
        const Bench::Rounds run = Bench::once(
            [&] {
                Bench::Measure m = oursRun(largePackage, *server, largeLog, large, "large run");
                pictures.amount = double(xferlogBytes(largeLog).pictures);
                return m;
            },
            {[&] { return pictures; }});
        Bench::printFigure(
            QStringLiteral("sync_first_%1_bytes").arg(large), run, 1.1,
            {.note = QStringLiteral("all bytes received against the pictures' bytes"),
             .quantity = Bench::Quantity::Amount});
    }
    return Bench::exitStatus();
}
