// Times opening and saving an album of 10,000 items through the album document (package
// checks, the data list load; the save sequence), against python's plistlib doing the same
// reads and writes of the same list: album_open against plistlib loading studio.plist,
// album_save against plistlib dumping what it loaded the way ours saves (a temporary file
// beside the list, flushed to disk, renamed over it). The lists both write must load equal.
// Usage: bench_album_document [ITEMS] [files]   (files: each item's picture, preview and
// thumbnail are there too, as empty files, so the opening compares real folders)

#include "BenchHome.h"
#include "BenchSupport.h"
#include "PlistlibPeer.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "store/DataListHandle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

namespace {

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
    const auto peer = Bench::plistlibPeer();
    const auto peerDid = [&](const QStringList &arguments) {
        Bench::Measure m = peer->call(arguments);
        if (m.ok() && m.amount != items)
            return Bench::failed(QStringLiteral("plistlib %1 %2 of %3 items")
                                     .arg(arguments.first())
                                     .arg(m.amount)
                                     .arg(items));
        return m;
    };
    const auto close = [](OVSDocument *document) {
        bool closed = false;
        document->canCloseDocument([&](bool result) { closed = result; });
        QCoreApplication::processEvents();
        return closed;
    };
    const QString size =
        QString::number(items) + (withFiles ? QStringLiteral("_files") : QString());

    const Bench::Rounds open = Bench::alternate(
        [&] {
            OVSDocument *document = nullptr;
            Bench::Measure m = Bench::timed(
                [&] { document = controller.openDocumentWithContentsOfFile(package, false); });
            if (!document || document->dataListHandle()->getItemCount() != items)
                return Bench::failed(QStringLiteral("the album did not open whole"));
            return close(document) ? m : Bench::failed(QStringLiteral("the album did not close"));
        },
        [&] {
            return peerDid({QStringLiteral("load"), plist});
        });
    Bench::printFigure(QStringLiteral("album_open_%1").arg(size), open, 1.0,
                       {.note = QStringLiteral("peer: plistlib load")});

    OVSDocument *document = controller.openDocumentWithContentsOfFile(package, false);
    if (!document) {
        Bench::fail(QStringLiteral("the album did not open"));
        return Bench::exitStatus();
    }
    // The peer dumps what ours saves: the document adds its window's state to the head.
    document->updateChangeCount();
    if (!document->saveDocumentToFile() || !peerDid({QStringLiteral("load"), plist}).ok()) {
        Bench::fail(QStringLiteral("the first save failed"));
        return Bench::exitStatus();
    }
    const QString peerList = package + QStringLiteral("/studio.data/peer.plist");
    Bench::Rounds save = Bench::alternate(
        [&] {
            document->updateChangeCount();
            return Bench::timedIf([&] { return document->saveDocumentToFile(); },
                                  QStringLiteral("the save failed"));
        },
        [&] {
            return peerDid({QStringLiteral("save"), peerList});
        });
    const Bench::Measure same = peer->call({QStringLiteral("same"), plist, peerList});
    save.check(same.ok() && same.amount == 1, QStringLiteral("the lists saved load differently"));
    Bench::printFigure(QStringLiteral("album_save_%1").arg(size), save, 1.0,
                       {.note = QStringLiteral("peer: plistlib dump, flushed and renamed")});
    if (!close(document))
        Bench::fail(QStringLiteral("the album did not close"));
    return Bench::exitStatus();
}
