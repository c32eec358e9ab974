// Times an import by copy into a new album through the album document, headless, against the
// same work done by standard tools: cp into the album, vipsthumbnail at 256 and at 128, and
// exiv2 -pa for the tags, as many groups of files at once as our import's threads. Both get
// the same files, in the page cache; a failed step of either fails the figure.
// Usage: bench_import [FOLDER]   (default: the fixture photos and 200 generated 24-megapixel
// JPEGs with EXIF)

#include "BenchPictures.h"
#include "BenchSupport.h"
#include "ExifJpegBuilder.h"
#include "app/document/ImportPipeline.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "platform/ImageCodec.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "store/DataListHandle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

namespace {

// Runs whole album imports with nobody at the screen, the class here giving fixed answers to the
// questions the import asks and collecting the names of failed files. Main first points home,
// settings and keychain at scratch places, then gathers the photos and reads them once. A round of
// ours creates a new album, imports, waits for the worker to finish, checks the item count and
// closes and deletes the album. A round of the peer recreates its output folders, runs the
// prepared commands and counts the thumbnails. The two sides share the list of paths and the
// thread count.
class NoQuestions : public ImportQuestions
{
public:
    int askTreatment(ImportKind, int) override { return 2; }
    JpegAnswer askMakeJpegCopy(const QString &) override { return JpegAnswer::MakeForAll; }
    void reportFailures(const QStringList &names) override { failures += names; }
    void reportLeftovers(const LeftoverReport &, const QString &) override {}
    void beep() override {}
    QStringList failures;
};

// Builds a small TIFF structure with a main directory and an EXIF directory reached through a
// pointer tag. Only the capture time depends on the index, one minute per photo: index 125 gives
// 10:05:05 and the last, 199, gives 11:19:05.
QByteArray exifFor(int index)
{
    TiffBuilder tiff;
    tiff.addAscii(0, 0x010F, "Benchmark Camera");
    tiff.addAscii(0, 0x0110, "BC-24");
    const int exif = tiff.addDirectory();
    tiff.addPointer(0, 0x8769, exif);
    tiff.addAscii(exif, 0x9003,
                  QStringLiteral("2009:07:14 %1:%2:05")
                      .arg(8 + index / 60, 2, 10, QLatin1Char('0'))
                      .arg(index % 60, 2, 10, QLatin1Char('0'))
                      .toLatin1());
    tiff.addRationals(exif, 0x829A, {{1, 250}});
    tiff.addRationals(exif, 0x920A, {{50, 1}});
    tiff.addShort(exif, 0x8827, 200);
    return ExifJpeg::exifSegment(tiff.build());
}

// Returns only paths that were really written: a fixture that fails to copy or a generated file
// that fails to open is left out, so the expected item count matches what is on disk.
QStringList generatePhotos(const QString &folder)
{
    QStringList paths;
    const QString fixtures =
        qEnvironmentVariable("ORVO_FIXTURES", QStringLiteral(ORVO_BENCH_FIXTURES)) +
        QStringLiteral("/photos");
    const QStringList names =
        QDir(fixtures).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    // The corrupted fixture is left out because a single failed file makes the whole round fail.
    for (const QString &name : names)
        if (name != QLatin1String("corrupted.jpg") &&
            QFile::copy(fixtures + '/' + name, folder + '/' + name))
            paths.append(folder + '/' + name);
    const QByteArray picture = Bench::cameraLikeJpeg();
    QList<int> indexes;
    for (int i = 0; i < 200; ++i)
        indexes.append(i);
    // The threads share the one encoded picture and only read it. blockingMapped keeps the order
    // of the indexes, so the list is the same from run to run; a file that cannot be opened yields
    // an empty string, dropped below.
    const QStringList generated = QtConcurrent::blockingMapped(indexes, [&](int i) {
        const QString path = folder + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        // The first two bytes are the JPEG start marker. The EXIF segment has to follow it
        // directly, ahead of the rest of the picture.
        file.write(picture.left(2) + exifFor(i) + picture.mid(2));
        return path;
    });
    for (const QString &path : generated)
        if (!path.isEmpty())
            paths.append(path);
    return paths;
}

// Reads every file once, so neither side pays for the first read from disk.
void warmCache(const QStringList &paths)
{
    for (const QString &path : paths) {
        QFile file(path);
        // Reads in pieces of 1 MiB and throws them away, so large photos do not pile up in memory.
        // A file that does not open is passed over.
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty()) {
            }
    }
}

// The same work by the standard tools, as many groups of files at once as our import's
// threads, each group copied, made into previews and thumbnails, and its tags read; every step
// must succeed.
QList<Bench::Job> peerJobs(const QStringList &paths, const QString &folder, int threads)
{
    const QString copies = folder + QStringLiteral("/copies");
    const QString previews = folder + QStringLiteral("/previews");
    const QString thumbnails = folder + QStringLiteral("/thumbnails");
    QList<Bench::Job> jobs;
    // Aims at about four groups per thread, so that one slow group does not leave the other
    // threads idle at the end. With 200 files and 8 threads the size is 200 / 32 + 1 = 7. The
    // added 1 keeps the size above zero when there are few files.
    for (const QStringList &group : Bench::groups(paths, int(paths.size() / (threads * 4)) + 1)) {
        QStringList copied;
        // The later steps read the copies and not the originals, so cp must come first in the job.
        // The copies share one folder, which needs file names that differ.
        for (const QString &path : group)
            copied.append(copies + '/' + QFileInfo(path).fileName());
        jobs.append({
            QStringList{QStringLiteral("cp"), QStringLiteral("-p")} + group + QStringList{copies},
            QStringList{QStringLiteral("vipsthumbnail"), QStringLiteral("-s"),
                        QStringLiteral("256"), QStringLiteral("-o"),
                        previews + QStringLiteral("/%s.jpg")} +
                copied,
            QStringList{QStringLiteral("vipsthumbnail"), QStringLiteral("-s"),
                        QStringLiteral("128"), QStringLiteral("-o"),
                        thumbnails + QStringLiteral("/%s.jpg")} +
                copied,
            QStringList{QStringLiteral("exiv2"), QStringLiteral("-pa")} + copied,
        });
    }
    return jobs;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/orvo-bench-import-XXXXXX"));
    // These must be set before the application object and the settings exist, or paths could be
    // taken from the real home folder.
    qputenv("HOME", scratch.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (scratch.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (scratch.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(scratch.path() + QStringLiteral("/Documents"));
    QApplication app(argc, argv);
    UserDefaults::useFile(scratch.path() + QStringLiteral("/.config/Orvo/Orvo.ini"));
    Keychain::useInMemoryStore(true);

    QStringList paths;
    if (argc > 1) {
        const QDir given(QString::fromLocal8Bit(argv[1]));
        // Files are taken whatever their extension, and each must become one album item: a folder
        // holding something that cannot be imported fails the figure.
        for (const QString &name : given.entryList(QDir::Files, QDir::Name))
            paths.append(given.absoluteFilePath(name));
    } else {
        const QString photos = scratch.path() + QStringLiteral("/photos");
        QDir().mkpath(photos);
        paths = generatePhotos(photos);
    }
    if (paths.isEmpty())
        return 1;
    warmCache(paths);

    OVSDocumentController controller;
    const int threads = QThread::idealThreadCount();
    // The peer's processes one thread each, as many at once as our import's threads.
    qputenv("VIPS_CONCURRENCY", "1");
    // The counter gives each round a package path of its own. The item count is kept out here
    // because the summary prints it after the rounds.
    int rounds = 0;
    int items = 0;
    QStringList failures;
    const Bench::Side ours = [&] {
        const QString package = scratch.path() + QStringLiteral("/Bench%1.album").arg(++rounds);
        OVSDocument *document = controller.newDocumentAtPath(package);
        if (!document)
            return Bench::failed(QStringLiteral("no new album"));
        auto questions = std::make_unique<NoQuestions>();
        // Ownership moves to the pipeline in the next step, so this plain pointer is the way back
        // to the collected failures. It must be read before the document is closed.
        NoQuestions *answers = questions.get();
        document->importPipeline().setQuestions(std::move(questions));
        document->importPipeline().setParallelLoads(threads);
        // Handles events left over from opening the album before the clock starts.
        QCoreApplication::processEvents();
        bool started = false;
        const Bench::Measure m = Bench::timed([&] {
            // Returns once the import is under way, so the time has to include the wait for the
            // worker to go. An import that did not start is not waited for.
            started = document->importPipeline().importFiles(paths, 1);
            if (started)
                Bench::waitUntil([&] { return !document->threadWorker(); });
        });
        items = document->dataListHandle()->getItemCount();
        failures = answers->failures;
        // Stays false unless the close is granted by the time the events below are handled, which
        // fails the round. The change count is cleared first so that the close does not meet
        // unsaved changes.
        bool closed = false;
        document->updateChangeCount(OVSDocument::ChangeCleared);
        document->canCloseDocument([&](bool result) { closed = result; });
        QCoreApplication::processEvents();
        // Removed outside the timed part and ahead of the checks, so a failed round leaves no
        // package behind either.
        QDir(package).removeRecursively();
        if (!started || items != paths.size() || !failures.isEmpty() || !closed)
            return Bench::failed(QStringLiteral("%1 of %2 files imported (%3)")
                                     .arg(items)
                                     .arg(paths.size())
                                     .arg(failures.join(QStringLiteral(", "))));
        return m;
    };
    const QString peerFolder = scratch.path() + QStringLiteral("/peer");
    // The commands can be built once, because the peer's folder keeps its path although it is
    // deleted and made again in each round.
    const QList<Bench::Job> jobs = peerJobs(paths, peerFolder, threads);
    const Bench::Side peer = [&] {
        // The folders must exist before the jobs run: cp with several files needs a directory as
        // its target. Starting empty also keeps old thumbnails out of the count.
        QDir(peerFolder).removeRecursively();
        for (const char *sub : {"copies", "previews", "thumbnails"})
            QDir().mkpath(peerFolder + QLatin1Char('/') + QLatin1String(sub));
        const Bench::Measure m = Bench::runAll(jobs, threads);
        // Counted before the folder is removed. The output name is the input's name without its
        // extension, so two inputs differing only in extension would give one thumbnail and a
        // short count.
        const qsizetype made =
            QDir(peerFolder + QStringLiteral("/thumbnails")).entryList(QDir::Files).size();
        // Gone before ours runs, as ours is before the peer's: pictures left to write back
        // would be flushed by the next side's save.
        QDir(peerFolder).removeRecursively();
        // A measurement that already failed is passed on as it is, keeping its own message instead
        // of one about the count.
        return !m.ok() || made == paths.size()
                   ? m
                   : Bench::failed(QStringLiteral("the peer made %1 of %2 thumbnails")
                                       .arg(made)
                                       .arg(paths.size()));
    };
    const Bench::Rounds measured = Bench::alternate(ours, peer);

    QTextStream out(stdout);
    qint64 bytes = 0;
    for (const QString &path : paths)
        bytes += QFileInfo(path).size();
    const Bench::Summary summary = Bench::summarize(measured);
    out << "files " << paths.size() << " (" << bytes / (1 << 20) << " MB) items " << items
        << " cores " << threads << "\n";
    // Rates are printed only when the rounds succeeded. They are photos divided by seconds: 200
    // photos in 4 seconds give 50.0.
    if (measured.ok())
        out << "photos per second: ours " << QString::number(paths.size() / summary.ours, 'f', 1)
            << " peer " << QString::number(paths.size() / summary.peer, 'f', 1) << "\n";
    // The stream has its own buffer; flushing it here puts these lines ahead of the figure.
    out.flush();
    // A throughput 1.5 times the peer's is a time ratio of 1/1.5.
    Bench::printFigure(QStringLiteral("import_copy_%1").arg(paths.size()), measured, 0.667,
                       {.note = QStringLiteral("peer: cp, vipsthumbnail 256 and 128, exiv2 -pa"),
                        .threads = threads});
    return Bench::exitStatus();
}
