// Export package figures on generated 24-megapixel photos.
//   export_package_200_24mp: size_1 and size_2 (1280 box) made from the photos (no previews
//     in the album), against vipsthumbnail -s 256 and -s 1280 per photo, as many at once as
//     our threads.
//   desktop_copy_cross_fs: the package with all four sizes, on /dev/shm, delivered to a
//     Desktop on disk, against cp -r of the same tree.
// Usage: bench_export [--count N] [--work FOLDER]   (FOLDER on disk; default /var/tmp)
#include "BenchSupport.h"
#include "export/DesktopDelivery.h"
#include "export/ExportPackageBuilder.h"
#include "store/DataListHandle.h"
#include "store/ExportSettingsStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photo-like picture: smooth shading with fine grain, so the JPEG is of a camera's size.
QImage photo(int seed)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    quint32 noise = 2463534242u + quint32(seed);
    for (int y = 0; y < kHeight; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int grain = int(noise & 31) - 16;
            line[x] = qRgb(qBound(0, x * 255 / kWidth + grain, 255),
                           qBound(0, y * 255 / kHeight + grain, 255),
                           qBound(0, ((x + y + seed * 97) / 23) % 256 + grain, 255));
        }
    }
    return image;
}

// An album package of count photos (no previews, no thumbnails unless withSmall).
QString makeAlbum(const QString &folder, int count, bool withSmall)
{
    const QString package = folder + "/Bench.album";
    for (const char *sub : {"size_full", "size_preview", "size_thumbnail"})
        QDir().mkpath(package + "/studio.data/" + sub);
    const QString first = package + "/studio.data/size_full/p0000.jpg";
    photo(1).save(first, "JPEG", 92);
    DataListHandle list;
    list.setHeadToValue("Format", "com.velnortech.orvo.studio.datalist");
    list.setHeadToValue("Identification", "Bench");
    for (int i = 0; i < count; ++i) {
        const QString name = QString::asprintf("p%04d.jpg", i);
        if (i > 0)
            QFile::copy(first, package + "/studio.data/size_full/" + name);
        list.addItem();
        list.setItemToValueByIndex("File", name, i);
    }
    if (withSmall) {
        const QImage full(first);
        full.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .save(package + "/studio.data/size_preview/p0000.jpg", "JPEG", 85);
        full.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .save(package + "/studio.data/size_thumbnail/p0000.jpg", "JPEG", 85);
        for (int i = 1; i < count; ++i) {
            const QString name = QString::asprintf("p%04d.jpg", i);
            QFile::copy(package + "/studio.data/size_preview/p0000.jpg",
                        package + "/studio.data/size_preview/" + name);
            QFile::copy(package + "/studio.data/size_thumbnail/p0000.jpg",
                        package + "/studio.data/size_thumbnail/" + name);
        }
    }
    list.saveToFile(package + "/studio.data/studio.plist");
    return package;
}

ExportSnapshot snapshotOf(const QString &package, const AlbumExportArguments &arguments)
{
    DataListHandle album;
    album.openFromFile(package + "/studio.data/studio.plist");
    return ExportSnapshot::of(package, package + "/studio.data/size_full",
                              package + "/non-photo.files", arguments, album, {});
}

// Runs every command, as many at once as threads.
void runAll(const std::vector<QStringList> &commands, int threads)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i = next++; i < commands.size(); i = next++)
                QProcess::execute(commands[i].front(), commands[i].mid(1));
        });
    for (std::thread &thread : pool)
        thread.join();
}

qint64 treeBytes(const QString &path)
{
    QProcess du;
    du.start("du", {"-sb", path});
    du.waitForFinished(-1);
    return du.readAllStandardOutput().split('\t').value(0).toLongLong();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 200;
    QString work = QStringLiteral("/var/tmp");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--count")
            count = args[i + 1].toInt();
        else if (args[i] == "--work")
            work = args[i + 1];
    }
    const int threads = QThread::idealThreadCount();

    // 1. The pictures, ours against vipsthumbnail.
    {
        QTemporaryDir folder(work + "/bench-export-XXXXXX");
        const QString package = makeAlbum(folder.path(), count, false);
        AlbumExportArguments arguments;
        ResetAlbumExportArguments(arguments);
        arguments.exportMode = kExportModeAlbumPackage;
        arguments.bNeedExportThumbnail = false;
        arguments.lStandardWidth = arguments.lStandardHeight = 1280;
        ExportPackageBuilder builder(snapshotOf(package, arguments));
        PackageReport report;
        double ours = Bench::seconds([&] { report = builder.build({}); });
        ours = Bench::timeIf(
            report.itemCount == count, ours,
            QStringLiteral("only %1 of %2 items exported").arg(report.itemCount).arg(count));

        const QString peerOut = folder.path() + "/vips";
        QDir().mkpath(peerOut + "/256");
        QDir().mkpath(peerOut + "/1280");
        std::vector<QStringList> commands;
        for (int i = 0; i < count; ++i) {
            const QString source =
                package + QString::asprintf("/studio.data/size_full/p%04d.jpg", i);
            for (const char *size : {"256", "1280"})
                commands.push_back(
                    {"vipsthumbnail", "-s", size, "-o", peerOut + "/" + size + "/%s.jpg", source});
        }
        const double peer = Bench::seconds([&] { runAll(commands, threads); });
        Bench::printFigure(QStringLiteral("export_package_%1_24mp").arg(count), ours, peer, 0.5,
                           QStringLiteral("%1 threads").arg(threads));
    }

    // 2. The Desktop delivery across file systems, ours against cp -r.
    {
        QTemporaryDir shm(QStringLiteral("/dev/shm/bench-export-XXXXXX"));
        QTemporaryDir disk(work + "/bench-export-XXXXXX");
        const QString package = makeAlbum(shm.path(), count, true);
        AlbumExportArguments arguments;
        ResetAlbumExportArguments(arguments);
        arguments.exportMode = kExportModeAlbumPackage;
        arguments.bNeedExportFull = true;
        arguments.lStandardWidth = arguments.lStandardHeight = 1280;
        ExportPackageBuilder builder(snapshotOf(package, arguments));
        builder.build({});
        const QString source = package + "/album.data";
        const qint64 bytes = treeBytes(source);

        QProcess::execute("sync", {});
        const double peer = Bench::seconds([&] {
            QProcess::execute("cp", {"-r", source, disk.path() + "/peer.data"});
            QProcess::execute("sync", {});
        });
        const QString desktop = disk.path() + "/Desktop";
        QDir().mkpath(desktop);
        DesktopDelivery::Outcome outcome;
        double ours = Bench::seconds([&] {
            outcome = DesktopDelivery::deliver(source, desktop, DesktopDelivery::Kind::AlbumPackage,
                                               "Bench");
            QProcess::execute("sync", {});
        });
        ours = Bench::timeIf(outcome.ok, ours,
                             QStringLiteral("delivery failed: %1").arg(outcome.reason));
        Bench::printFigure(QStringLiteral("desktop_copy_cross_fs"), ours, peer, 1.1,
                           QStringLiteral("%1 MB").arg(bytes / 1000000));
    }
    return Bench::exitStatus();
}
