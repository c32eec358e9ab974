// Album server synchronisation figures over FTP, on generated 12-megapixel photos and vsftpd on
// loopback (run as root), with the synchronisation form's three sizes (128, 256, 640 box).
//   sync_first_<N>: the first run (package list, every item's pictures made and sent, the
//     server's list in the middle of the run while the pictures pay for it, and at the end),
//     against the time our picture making alone takes for the same items plus lftp's
//     `mirror -R --only-newer` of the finished tree (lftp 4.9), each to its own server. The
//     _bytes figure: bytes received per vsftpd's xferlog, against lftp's (the pictures and
//     the list once).
//   sync_incremental_10_of_<N>: 10 items changed, then a second run, against making those
//     10 items' pictures plus lftp's mirror of the tree; time and bytes.
//   sync_first_<L>_bytes: the first run of a large album: all bytes received against the
//     picture files' bytes, both per xferlog.
// Usage: bench_sync [--count N] [--large L] [--work FOLDER]   (default 1000, 10000, /var/tmp;
//   --large 0 leaves the large album out)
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
#include <cstdio>
#include <unistd.h>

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

// The first `changed` items as edited later.
bool touchItems(const QString &package, int changed)
{
    DataListHandle list;
    if (!list.openFromFile(package + "/studio.data/studio.plist"))
        return false;
    for (int i = 0; i < changed; ++i)
        list.setItemToValueByIndex("Modified", "2026-12-02 10:00:00", i);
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

// The package as the peer sends it: the list, and the pictures of every item (or of the
// first `only`, the changed ones); the time the pictures took.
double makePeerTree(const QString &package, const FtpTestServer &server, int only = -1)
{
    const AlbumExportArguments arguments = syncArguments(server);
    ExportSnapshot snapshot = snapshotOf(package, arguments);
    const int count = int(snapshot.items.size());
    ExportPackageBuilder builder(std::move(snapshot));
    builder.build({});
    return Bench::seconds([&] {
        for (int i = 0; i < (only < 0 ? count : only); ++i)
            builder.transferForUpload(itemName(i), false);
    });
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

double lftpMirror(const QString &tree, const FtpTestServer &server)
{
    const QString script =
        QStringLiteral("set ftp:passive-mode on; set net:max-retries 1; "
                       "mirror -R --only-newer --no-perms %1 %2/data/Bench.data; quit")
            .arg(tree, server.writableFolder());
    return Bench::seconds([&] {
        QProcess::execute("lftp", {"-u", server.user() + "," + server.password(), "-p",
                                   QString::number(server.port()), "-e", script, "127.0.0.1"});
    });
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

    // First run.
    WebSyncFtpJob::Outcome outcome;
    double oursFirst = Bench::seconds([&] { outcome = synchronise(package, *ours); });
    oursFirst = Bench::timeIf(
        outcome.kind == WebSyncFtpJob::Outcome::Kind::Done && outcome.uploaded == count, oursFirst,
        QStringLiteral("first run: %1 of %2 items, %3")
            .arg(outcome.uploaded)
            .arg(count)
            .arg(outcome.error));
    const qint64 oursFirstBytes = xferlogBytes(oursLog).all;
    const double picturesFirst = makePeerTree(peerPackage, *peer);
    const double lftpFirst = lftpMirror(peerPackage + "/album.data", *peer);
    const qint64 peerFirstBytes = xferlogBytes(peerLog).all;
    const QString name = QStringLiteral("sync_first_%1").arg(count);
    Bench::printFigure(name, oursFirst, picturesFirst + lftpFirst, 1.0,
                       QStringLiteral("pictures %1 s + lftp %2 s")
                           .arg(picturesFirst, 0, 'f', 2)
                           .arg(lftpFirst, 0, 'f', 2));
    Bench::printFigure(name + "_bytes", double(oursFirstBytes), double(peerFirstBytes), 1.1,
                       QStringLiteral("lftp sends the pictures and the list once"));

    // Ten items changed.
    touchItems(package, kChanged);
    double oursIncremental = Bench::seconds([&] { outcome = synchronise(package, *ours); });
    oursIncremental = Bench::timeIf(
        outcome.kind == WebSyncFtpJob::Outcome::Kind::Done && outcome.uploaded == kChanged,
        oursIncremental,
        QStringLiteral("second run: %1 items, %2").arg(outcome.uploaded).arg(outcome.error));
    const qint64 oursIncrementalBytes = xferlogBytes(oursLog).all - oursFirstBytes;
    touchItems(peerPackage, kChanged);
    sleep(1); // lftp compares times to the second
    const double picturesIncremental = makePeerTree(peerPackage, *peer, kChanged);
    const double lftpIncremental = lftpMirror(peerPackage + "/album.data", *peer);
    const qint64 peerIncrementalBytes = xferlogBytes(peerLog).all - peerFirstBytes;
    const QString changed = QStringLiteral("sync_incremental_%1_of_%2").arg(kChanged).arg(count);
    Bench::printFigure(changed, oursIncremental, picturesIncremental + lftpIncremental, 1.0,
                       QStringLiteral("pictures %1 s + lftp %2 s")
                           .arg(picturesIncremental, 0, 'f', 2)
                           .arg(lftpIncremental, 0, 'f', 2));
    Bench::printFigure(changed + "_bytes", double(oursIncrementalBytes),
                       double(peerIncrementalBytes), 1.0);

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
        outcome = synchronise(largePackage, *server);
        const Received received = xferlogBytes(largeLog);
        Bench::printFigure(QStringLiteral("sync_first_%1_bytes").arg(large),
                           Bench::timeIf(outcome.kind == WebSyncFtpJob::Outcome::Kind::Done &&
                                             outcome.uploaded == large,
                                         double(received.all),
                                         QStringLiteral("large run: %1 of %2 items, %3")
                                             .arg(outcome.uploaded)
                                             .arg(large)
                                             .arg(outcome.error)),
                           double(received.pictures), 1.1,
                           QStringLiteral("all bytes received against the pictures' bytes"));
    }
    return Bench::exitStatus();
}
