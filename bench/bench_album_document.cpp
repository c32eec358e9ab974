// Times opening and saving an album of 10,000 items through the album document (package
// checks, the data list load; the save sequence, which writes studio.plist twice), against
// python's plistlib loading and dumping the same file.
// Usage: bench_album_document [ITEMS] [files]   (files: each item's picture, preview and
// thumbnail are there too, as empty files, so the opening compares real folders)

#include "BenchHome.h"
#include "BenchSupport.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "store/DataListHandle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

namespace {

const char *const kPlistlibRoundTrip = R"PY(
import plistlib, sys, time
path = sys.argv[1]
best = None
for _ in range(3):
    start = time.perf_counter()
    with open(path, "rb") as f:
        value = plistlib.load(f)
    with open(path + ".py", "wb") as f:
        plistlib.dump(value, f)
    took = time.perf_counter() - start
    best = took if best is None else min(best, took)
print(best)
)PY";

void makeAlbum(const QString &package, int items, bool withFiles)
{
    const QStringList folders{QStringLiteral("/studio.data/size_full"),
                              QStringLiteral("/studio.data/size_preview"),
                              QStringLiteral("/studio.data/size_thumbnail")};
    for (const QString &folder : folders)
        QDir().mkpath(package + folder);
    DataListHandle list;
    list.setHeadToValue(QStringLiteral("Format"),
                        QStringLiteral("com.velnortech.orvo.studio.datalist"));
    list.setHeadToValue(QStringLiteral("Title"), QStringLiteral("Benchmark"));
    for (int i = 0; i < items; ++i) {
        list.addItem();
        const auto set = [&](const char *key, const QString &value) {
            list.setItemToValueByIndex(QLatin1String(key), value, i);
        };
        const QString file = QStringLiteral("IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0'));
        set("File", file);
        if (withFiles)
            for (const QString &folder : folders)
                QFile(package + folder + QLatin1Char('/') + file).open(QIODevice::WriteOnly);
        set("CaptureDate", QStringLiteral("2009-07-%1 10:%2:00")
                               .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                               .arg(i % 60, 2, 10, QLatin1Char('0')));
        set("Description",
            QStringLiteral("A walk along the harbour & the old town, note %1").arg(i));
        set("Keywords", QStringLiteral("harbour;town;summer;"));
        set("Longitude", QString::number(13.404954 + i * 1e-5, 'f', 6));
        set("Latitude", QString::number(52.520008 - i * 1e-5, 'f', 6));
        set("CameraMaker", QStringLiteral("Canon"));
        set("CameraModel", QStringLiteral("Canon EOS 40D"));
        set("Width", QStringLiteral("3888"));
        set("Height", QStringLiteral("2592"));
        set("Aperture", QStringLiteral("f 5.7"));
        set("ShutterSpeed", QStringLiteral("1/250 sec"));
        set("ISOSpeed", QStringLiteral("100"));
        set("Size", QString::number(3000000 + i));
    }
    list.saveToFile(package + QStringLiteral("/studio.data/studio.plist"));
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    Bench::useScratchHome(scratch.path());
    QApplication app(argc, argv);
    Bench::keepSettingsIn(scratch.path());
    const int items = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const bool withFiles = argc > 2 && QLatin1String(argv[2]) == QLatin1String("files");

    const QString package = scratch.path() + QStringLiteral("/Bench.album");
    makeAlbum(package, items, withFiles);
    const QString plist = package + QStringLiteral("/studio.data/studio.plist");

    OVSDocumentController controller;
    double open = 1e9;
    double save = 1e9;
    for (int run = 0; run < 3; ++run) {
        OVSDocument *document = nullptr;
        open = std::min(open, Bench::seconds([&] {
                            document = controller.openDocumentWithContentsOfFile(package, false);
                        }));
        if (!document || document->dataListHandle()->getItemCount() != items)
            return 1;
        document->updateChangeCount();
        save = std::min(save, Bench::seconds([&] { document->saveDocumentToFile(); }));
        bool closed = false;
        document->canCloseDocument([&](bool result) { closed = result; });
        QCoreApplication::processEvents();
        if (!closed)
            return 1;
    }

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kPlistlibRoundTrip), plist});
    python.waitForFinished(300000);
    const double peer = python.readAllStandardOutput().trimmed().toDouble();
    const QString size =
        QString::number(items) + (withFiles ? QStringLiteral("_files") : QString());
    Bench::printFigure(QStringLiteral("album_open_%1").arg(size), open, peer, 1.0,
                       QStringLiteral("peer: plistlib load and dump"));
    Bench::printFigure(QStringLiteral("album_save_%1").arg(size), save, peer, 1.0,
                       QStringLiteral("peer: plistlib load and dump; ours writes twice"));
    return Bench::exitStatus();
}
