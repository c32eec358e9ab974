// Times an import by copy into a new album through the album document, headless, against the
// same work done by standard tools: cp into the album, vipsthumbnail at 256 and at 128, and
// exiv2 -pa for the tags. Both get the same files; both runs start with the files in the
// page cache.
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

QStringList generatePhotos(const QString &folder)
{
    QStringList paths;
    const QString fixtures =
        qEnvironmentVariable("ORVO_FIXTURES", QStringLiteral(ORVO_BENCH_FIXTURES)) +
        QStringLiteral("/photos");
    const QStringList names =
        QDir(fixtures).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        if (name != QLatin1String("corrupted.jpg") &&
            QFile::copy(fixtures + '/' + name, folder + '/' + name))
            paths.append(folder + '/' + name);
    const QByteArray picture = Bench::cameraLikeJpeg();
    QList<int> indexes;
    for (int i = 0; i < 200; ++i)
        indexes.append(i);
    const QStringList generated = QtConcurrent::blockingMapped(indexes, [&](int i) {
        const QString path = folder + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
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
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty()) {
            }
    }
}

double runPeer(const QStringList &paths, const QString &folder)
{
    const QString copies = folder + QStringLiteral("/copies");
    const QString previews = folder + QStringLiteral("/previews");
    const QString thumbnails = folder + QStringLiteral("/thumbnails");
    for (const QString &sub : {copies, previews, thumbnails})
        QDir().mkpath(sub);
    QStringList copied;
    for (const QString &path : paths)
        copied.append(copies + '/' + QFileInfo(path).fileName());
    const QList<QStringList> steps = {
        QStringList{QStringLiteral("cp"), QStringLiteral("-p")} + paths + QStringList{copies},
        QStringList{QStringLiteral("vipsthumbnail"), QStringLiteral("-s"), QStringLiteral("256"),
                    QStringLiteral("-o"), previews + QStringLiteral("/%s.jpg")} +
            copied,
        QStringList{QStringLiteral("vipsthumbnail"), QStringLiteral("-s"), QStringLiteral("128"),
                    QStringLiteral("-o"), thumbnails + QStringLiteral("/%s.jpg")} +
            copied,
        QStringList{QStringLiteral("exiv2"), QStringLiteral("-pa")} + copied,
    };
    double total = 0;
    for (const QStringList &step : steps) {
        const Bench::Measure measure = Bench::run(step);
        // exiv2 exits 253 when a file carries no metadata; the work was still done.
        if (measure.status != 0 && step.first() != QLatin1String("exiv2"))
            QTextStream(stderr) << "peer step failed: " << step.first() << "\n";
        total += measure.seconds;
    }
    return total;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/orvo-bench-import-XXXXXX"));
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
    OVSDocument *document =
        controller.newDocumentAtPath(scratch.path() + QStringLiteral("/Bench.album"));
    if (!document)
        return 1;
    auto questions = std::make_unique<NoQuestions>();
    NoQuestions *answers = questions.get();
    document->importPipeline().setQuestions(std::move(questions));
    QCoreApplication::processEvents();
    const double ours = Bench::seconds([&] {
        if (!document->importPipeline().importFiles(paths, 1))
            return;
        while (document->threadWorker())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
    const int items = document->dataListHandle()->getItemCount();

    warmCache(paths);
    const double peer = runPeer(paths, scratch.path() + QStringLiteral("/peer"));

    QTextStream out(stdout);
    qint64 bytes = 0;
    for (const QString &path : paths)
        bytes += QFileInfo(path).size();
    out << "files " << paths.size() << " (" << bytes / (1 << 20) << " MB) items " << items
        << " failed " << answers->failures.size() << " cores " << QThread::idealThreadCount()
        << "\n";
    out << "photos per second: ours " << QString::number(items / ours, 'f', 1) << " peer "
        << QString::number(paths.size() / peer, 'f', 1) << "\n";
    out.flush();
    // A throughput 1.5 times the peer's is a time ratio of 1/1.5.
    Bench::printFigure(QStringLiteral("import_copy_%1").arg(paths.size()), ours, peer, 0.667,
                       QStringLiteral("peer: cp, vipsthumbnail 256 and 128, exiv2 -pa"));
    return items == paths.size() - answers->failures.size() ? Bench::exitStatus() : 1;
}
