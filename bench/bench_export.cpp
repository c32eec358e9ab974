// Export package figures on generated 24-megapixel photos.
//   export_package_200_24mp: size_1 and size_2 (1280 box) made from the photos (no previews
//     in the album), against vipsthumbnail -s 256 and -s 1280 of the same photos, as many
//     processes at once as our threads, each on one thread.
//   desktop_copy_cross_fs: the package with all four sizes, on /dev/shm, moved to a Desktop
//     on disk, against cp of the same tree (as many at once as our copying threads) and rm.
// Usage: bench_export [--count N] [--work FOLDER]   (FOLDER on disk; default /var/tmp)
#include "BenchSupport.h"
#include "export/DesktopDelivery.h"
#include "export/ExportPackageBuilder.h"
#include "store/DataListHandle.h"
#include "store/ExportSettingsStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

// 6000 x 4000 is 24,000,000 pixels. The 3:2 shape means the width is what meets the limit of a
// square box.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photo-like picture: smooth shading with fine grain, so the JPEG is of a camera's size.
QImage photo(int seed)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // State of a xorshift generator. It must not be zero, since zero shifts and XORs to zero for
    // good and the grain would vanish. The same seed gives the same picture in every run.
    quint32 noise = 2463534242u + quint32(seed);
    for (int y = 0; y < kHeight; ++y) {
        // Format_RGB32 keeps each pixel in 32 bits, which is what makes it valid to treat the line
        // as QRgb values.
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // The low five bits give 0 to 31, so the grain runs from -16 to 15.
            const int grain = int(noise & 31) - 16;
            // The bounds are needed because grain can push a value past either end: at x = 0 a
            // grain of -16 would make red -16, and it becomes 0. Blue climbs one step every 23
            // pixels along the diagonal and starts again after 256 steps, shifted by the seed.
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
    // The one photo that is drawn and encoded. The other items get byte copies of it, so a large
    // count costs file copies and not encodings.
    photo(1).save(first, "JPEG", 92);
    DataListHandle list;
    list.setHeadToValue("Format", "com.velnortech.orvo.studio.datalist");
    list.setHeadToValue("Identification", "Bench");
    for (int i = 0; i < count; ++i) {
        const QString name = QString::asprintf("p%04d.jpg", i);
        // p0000.jpg is the source of the copies and already in place; QFile::copy would refuse to
        // write over it anyway.
        if (i > 0)
            QFile::copy(first, package + "/studio.data/size_full/" + name);
        list.addItem();
        list.setItemToValueByIndex("File", name, i);
    }
    if (withSmall) {
        // Decodes the saved JPEG again, so the small pictures come from the same data an export
        // would read. They too are made once and copied for the other items.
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
    // Reads the list back from the package on disk, so makeAlbum must have saved it before this is
    // called.
    DataListHandle album;
    album.openFromFile(package + "/studio.data/studio.plist");
    return ExportSnapshot::of(package, package + "/studio.data/size_full",
                              package + "/non-photo.files", arguments, album, {});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 200;
    QString work = QStringLiteral("/var/tmp");
    const QStringList args = app.arguments();
    // Stops one short of the end, so an option in last place without a value is ignored. With
    // "--count 50 --work /data" the value 50 is looked at as well but matches no option, and the
    // next step finds --work.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--count")
            count = args[i + 1].toInt();
        else if (args[i] == "--work")
            work = args[i + 1];
    }
    const int threads = QThread::idealThreadCount();
    // One thread each, as many processes at once as our threads.
    qputenv("VIPS_CONCURRENCY", "1");

    // 1. The pictures, ours against vipsthumbnail.
    {
        // The braces end the life of this folder, so the first album is gone from the disk before
        // the second part builds its own.
        QTemporaryDir folder(work + "/bench-export-XXXXXX");
        const QString package = makeAlbum(folder.path(), count, false);
        AlbumExportArguments arguments;
        // The reset comes first because it sets the fields as a whole; the lines after it change
        // just what this figure needs.
        ResetAlbumExportArguments(arguments);
        arguments.exportMode = kExportModeAlbumPackage;
        arguments.bNeedExportThumbnail = false;
        arguments.lStandardWidth = arguments.lStandardHeight = 1280;
        const QString peerOut = folder.path() + "/vips";
        QStringList sources;
        for (int i = 0; i < count; ++i)
            sources.append(package + QString::asprintf("/studio.data/size_full/p%04d.jpg", i));
        QList<Bench::Job> jobs;
        // For 200 photos and 8 threads the second argument is 200 / 32 + 1 = 7. The added 1 keeps
        // it from being zero when there are fewer photos than threads * 4.
        for (const QStringList &group : Bench::groups(sources, count / (threads * 4) + 1)) {
            Bench::Job job;
            // Both sizes of a group go into one job, one command after the other, so a group never
            // takes two of the peer's process slots at a time.
            for (const char *size : {"256", "1280"})
                job.append(QStringList{"vipsthumbnail", "-s", size, "-o",
                                       peerOut + "/" + size + "/%s.jpg"} +
                           group);
            jobs.append(job);
        }
        Bench::Rounds rounds = Bench::alternate(
            [&] {
                // A new builder for every round, made with its snapshot before the clock starts;
                // only build is timed. The report is filled inside the timed function and read
                // after it.
                ExportPackageBuilder builder(snapshotOf(package, arguments));
                PackageReport report;
                const Bench::Measure m = Bench::timed([&] { report = builder.build({}); });
                // A round that exported fewer items did less work, so its time is dropped and the
                // round fails.
                return report.itemCount == count
                           ? m
                           : Bench::failed(QStringLiteral("only %1 of %2 items exported")
                                               .arg(report.itemCount)
                                               .arg(count));
            },
            [&] {
                // Clearing the old output keeps pictures of an earlier round from passing the size
                // check below. The two folders must exist before the run, as the commands write
                // straight into them.
                QDir(peerOut).removeRecursively();
                QDir().mkpath(peerOut + "/256");
                QDir().mkpath(peerOut + "/1280");
                return Bench::runAll(jobs, threads);
            });
        // The same pictures: the sizes both made of the first photo.
        const auto sizeOf = [](const QString &path) { return QImageReader(path).size(); };
        // arg(1) picks size_1, the 256 box, and arg(2) size_2, the 1280 box.
        const QString first = package + "/album.data/size_%1/p0000.jpg";
        const QSize small = sizeOf(first.arg(1)), standard = sizeOf(first.arg(2));
        const QSize peerSmall = sizeOf(peerOut + "/256/p0000.jpg");
        const QSize peerStandard = sizeOf(peerOut + "/1280/p0000.jpg");
        // Rounding may put the shorter side a pixel apart.
        const auto near = [](QSize a, QSize b) {
            return std::abs(a.width() - b.width()) <= 1 && std::abs(a.height() - b.height()) <= 1;
        };
        // The isValid test matters when nothing was made: a picture that cannot be read has size
        // -1 x -1 on both sides, and two of those would count as near.
        rounds.check(near(small, peerSmall) && near(standard, peerStandard) && standard.isValid(),
                     QStringLiteral("the pictures made differ in size: %1x%2 and %3x%4, the "
                                    "peer's %5x%6 and %7x%8")
                         .arg(small.width())
                         .arg(small.height())
                         .arg(standard.width())
                         .arg(standard.height())
                         .arg(peerSmall.width())
                         .arg(peerSmall.height())
                         .arg(peerStandard.width())
                         .arg(peerStandard.height()));
        Bench::printFigure(
            QStringLiteral("export_package_%1_24mp").arg(count), rounds, 0.5,
            {.note = QStringLiteral("peer: vipsthumbnail -s 256 and -s 1280"), .threads = threads});
    }

    // 2. The Desktop delivery across file systems: a move, so each round moves a fresh copy
    // of the package; the peer copies it (as cp -r, as many at once as our copying threads)
    // and removes it.
    {
        // The two folders have to be on different file systems. On a single one a move can be a
        // mere rename, and no bytes would be copied.
        QTemporaryDir shm(QStringLiteral("/dev/shm/bench-export-XXXXXX"));
        QTemporaryDir disk(work + "/bench-export-XXXXXX");
        const QString package = makeAlbum(shm.path(), count, true);
        AlbumExportArguments arguments;
        ResetAlbumExportArguments(arguments);
        arguments.exportMode = kExportModeAlbumPackage;
        arguments.bNeedExportFull = true;
        arguments.lStandardWidth = arguments.lStandardHeight = 1280;
        ExportPackageBuilder builder(snapshotOf(package, arguments));
        // Built once and outside the timing. The resulting album.data is the master that fresh
        // copies for each round, and its total size is what both sides are checked against.
        builder.build({});
        const QString master = package + "/album.data";
        const qint64 bytes = Bench::treeBytes(master);
        const QString source = shm.path() + "/source.data";
        const QString desktop = disk.path() + "/Desktop";
        const QString peerCopy = disk.path() + "/peer.data";
        QDir().mkpath(desktop);
        // Held between 1 and 8: 16 threads give 8 copies at once, 4 give 4. The same number goes
        // into the printed figure.
        const int copying = std::clamp(threads, 1, 8);
        QString delivered;
        QStringList oursFiles, peerFiles;
        // Puts both sides at the same start: the old outputs gone and a full source on /dev/shm.
        // It runs at the head of each round, before the clock.
        const auto fresh = [&] {
            QDir(source).removeRecursively();
            // Before the first delivery the path is empty, and a QDir with an empty path means the
            // working directory, which would then be deleted.
            if (!delivered.isEmpty())
                QDir(delivered).removeRecursively();
            QDir(peerCopy).removeRecursively();
            // source must not exist at this point, or cp -r would place the tree inside it instead
            // of making it.
            QProcess::execute("cp", {"-r", master, source});
            // Writes out what is still pending, so that the next timing does not pay for the disk
            // traffic of the round before.
            QProcess::execute("sync", {});
        };
        Bench::Rounds rounds = Bench::alternate(
            [&] {
                fresh();
                DesktopDelivery::Outcome outcome;
                const Bench::Measure m = Bench::timed([&] {
                    outcome = DesktopDelivery::deliver(
                        source, desktop, DesktopDelivery::Kind::AlbumPackage, "Bench");
                    // Part of the timed work: without it the clock would stop while much of the
                    // data was still in memory and not on the disk. The peer's time includes a
                    // sync too.
                    QProcess::execute("sync", {});
                });
                delivered = outcome.path;
                // Listed now, because the peer's call of fresh deletes this delivery.
                oursFiles = Bench::filesIn(delivered);
                if (!outcome.ok)
                    return Bench::failed(QStringLiteral("delivery failed: %1").arg(outcome.reason));
                return Bench::treeBytes(outcome.path) == bytes
                           ? m
                           : Bench::failed(QStringLiteral("the delivered copy is not whole"));
            },
            [&] {
                fresh();
                Bench::Measure m = Bench::copyTree(source, peerCopy, copying);
                // Deleting the source belongs to a move, so its time is added to that of the copy.
                m.seconds += Bench::seconds([&] {
                    QDir(source).removeRecursively();
                    QProcess::execute("sync", {});
                });
                peerFiles = Bench::filesIn(peerCopy);
                // A copy that failed is passed on as it is, with its own failure. Only one that
                // claims success is measured against the master's size.
                return !m.ok() || Bench::treeBytes(peerCopy) == bytes
                           ? m
                           : Bench::failed(QStringLiteral("the copy is not whole"));
            });
        // Two empty lists are equal, so the second test is what catches rounds that left no files
        // at all.
        rounds.check(oursFiles == peerFiles && !oursFiles.isEmpty(),
                     QStringLiteral("the delivered and copied trees differ"));
        Bench::printFigure(
            QStringLiteral("desktop_copy_cross_fs"), rounds, 1.1,
            {.note = QStringLiteral("%1 MB; peer: cp of the tree, then rm").arg(bytes / 1000000),
             .threads = copying});
    }
    return Bench::exitStatus();
}
