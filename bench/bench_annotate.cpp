// Annotation commands at album scale: the pattern rename of 10,000 items (photo, preview and
// thumbnail moved, each move journaled, the list saved) beside Debian's perl rename with a
// counter over the same 30,000 files, and on 100,000 items the arrange by each key in an open
// album window (the sort, the browser built again and the window painted), a search, the check
// states of the keyword table for a full selection and a slot rename.
// Usage: bench_annotate [renameCount] [itemCount]
#include "BenchHome.h"
#include "BenchSupport.h"
#include "app/annotate/AlbumAnnotation.h"
#include "app/annotate/FileRenaming.h"
#include "app/annotate/KeywordOperations.h"
#include "app/document/AlbumWindow.h"
#include "app/document/KeywordSlots.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/EditJournal.h"
#include "app/package/ImportNames.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "views/services/AlbumViews.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

void makeFiles(const AlbumFolders &folders, int n)
{
    for (const QString &folder : {folders.photos, folders.previews, folders.thumbnails}) {
        QDir().mkpath(folder);
        for (int i = 1; i <= n; ++i) {
            QFile file(QDir(folder).filePath(QStringLiteral("p%1.jpg").arg(i)));
            file.open(QIODevice::WriteOnly);
            file.write("x");
        }
    }
}

// The names in the three folders, which both renames must leave alike.
QStringList namesIn(const AlbumFolders &folders)
{
    QStringList names;
    for (const QString &folder : {folders.photos, folders.previews, folders.thumbnails})
        names += QDir(folder).entryList(QDir::Files, QDir::Name);
    return names;
}

Bench::Measure ourRename(int n, QStringList *names)
{
    QTemporaryDir dir;
    const AlbumFolders folders = AlbumFolders::forPackage(dir.filePath("B.album"));
    QDir().mkpath(folders.photos);
    makeFiles(folders, n);
    DataListHandle list;
    for (int i = 1; i <= n; ++i) {
        list.addItem();
        list.setItemToValueByID("File", QStringLiteral("p%1.jpg").arg(i), i);
    }
    const QString plist = dir.filePath("B.album/studio.data/studio.plist");
    bool saved = true;
    const Bench::Measure m = Bench::timedIf(
        [&] {
            // Noted in the journal as the rename job notes each move.
            EditJournal journal(folders);
            QElapsedTimer sinceSave;
            sinceSave.start();
            for (int id = 1; id <= n; ++id) {
                const FileRenaming::ItemFiles item{id, list.getItemByID("File", id), {}, {}, {}};
                const QString name =
                    AlbumAnnotation::patternNameOf("Trip_", "", 1, item, id, {}, folders.photos);
                FileRenaming::applyOutcome(
                    list, FileRenaming::renameItemFiles(folders, item, name, &journal));
                if (sinceSave.elapsed() >= 1000) {
                    saved = list.saveToFile(plist) && saved;
                    sinceSave.restart();
                }
            }
            return list.saveToFile(plist) && saved;
        },
        QStringLiteral("the list was not saved"));
    *names = namesIn(folders);
    return m;
}

Bench::Measure peerRename(int n, QStringList *names)
{
    QTemporaryDir dir;
    const AlbumFolders folders = AlbumFolders::forPackage(dir.filePath("P.album"));
    makeFiles(folders, n);
    QList<QStringList> commands;
    for (const QString &folder : {folders.photos, folders.previews, folders.thumbnails}) {
        QStringList command = {"rename", "s/p\\d+\\.jpg$/sprintf(\"Trip_%04d.jpg\", ++$::c)/e"};
        for (int i = 1; i <= n; ++i)
            command.append(QDir(folder).filePath(QStringLiteral("p%1.jpg").arg(i)));
        commands.append(command);
    }
    // One after the other, as ours moves each item's files in turn.
    const Bench::Measure m = Bench::runAll(QList<Bench::Job>{commands}, 1);
    *names = namesIn(folders);
    return m;
}

// The arrange as the user runs it: in an open album window of the list, to the browser built
// again and the window painted.
void arrangeInWindow(DataListHandle &list, int items)
{
    QTemporaryDir scratch;
    const QString package = scratch.filePath(QStringLiteral("Arrange.album"));
    const AlbumFolders folders = AlbumFolders::forPackage(package);
    for (const QString &folder : {folders.photos, folders.previews, folders.thumbnails})
        QDir().mkpath(folder);
    if (!list.saveToFile(QDir(package).filePath(QStringLiteral("studio.data/studio.plist"))))
        return;
    OVSDocumentController controller;
    OVSDocument *document = controller.openDocumentWithContentsOfFile(package);
    AlbumAnnotation *annotation = document ? AlbumAnnotation::of(*document) : nullptr;
    if (!annotation || document->dataListHandle()->getItemCount() != items) {
        Bench::fail(QStringLiteral("the album did not open in a window"));
        return;
    }
    document->switchMainTab(AlbumWindow::MainTabBrowser);
    QCoreApplication::processEvents();
    const auto arrange = [&](const char *key) {
        annotation->arrangePhotosByKey(QLatin1String(key), true);
        document->docWindow()->repaint();
        QCoreApplication::processEvents();
    };
    // Each round starts from the same order: the list arranged by another key first, untimed.
    const std::pair<const char *, const char *> keys[] = {
        {"CaptureDate", "File"}, {"File", "CaptureDate"}, {"DataType", "CaptureDate"}};
    for (const auto &[key, before] : keys)
        Bench::printFigure(QStringLiteral("arrange_%1_%2").arg(QLatin1String(key)).arg(items),
                           Bench::repeat([&, key = key, before = before] {
                               arrange(before);
                               return Bench::timed([&] { arrange(key); });
                           }),
                           QStringLiteral("0.75"));
    document->updateChangeCount(OVSDocument::ChangeCleared);
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    Bench::useScratchHome(home.path());
    QApplication app(argc, argv);
    Bench::keepSettingsIn(home.path());
    AlbumViews::install();
    AlbumAnnotation::install();
    const int renames = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int items = argc > 2 ? std::atoi(argv[2]) : 100000;

    QStringList oursNames, peerNames;
    Bench::Rounds rename = Bench::alternate([&] { return ourRename(renames, &oursNames); },
                                            [&] { return peerRename(renames, &peerNames); });
    rename.check(oursNames == peerNames && oursNames.size() == 3 * renames,
                 QStringLiteral("the renames left different names"));
    Bench::printFigure(QStringLiteral("rename_pattern_%1").arg(renames), rename, 1.25,
                       {.note = QStringLiteral("peer: perl rename, one run per folder")});

    DataListHandle list;
    QStringList slotList(KeywordSlots::kCount);
    for (int k = 0; k < KeywordSlots::kCount; ++k)
        slotList[k] = QStringLiteral("keyword%1").arg(k);
    QList<int> all;
    for (int i = 1; i <= items; ++i) {
        list.addItem();
        list.setItemToValueByID("File", QStringLiteral("IMG_%1.jpg").arg((i * 7919) % items), i);
        list.setItemToValueByID("CaptureDate",
                                QStringLiteral("2008-05-%1 12:%2:00")
                                    .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                    .arg(i % 60, 2, 10, QLatin1Char('0')),
                                i);
        list.setItemToValueByID("Description", QStringLiteral("note of item %1").arg(i), i);
        list.setItemToValueByID("Keywords",
                                QStringLiteral("keyword%1;keyword%2;").arg(i % 50).arg(i % 7), i);
        all.append(i);
    }
    arrangeInWindow(list, items);
    Bench::printFigure(QStringLiteral("search_%1").arg(items), Bench::repeat([&] {
                           return Bench::timed([&] {
                               AlbumAnnotation::findText(list, QStringLiteral("ITEM 9999"));
                           });
                       }),
                       QStringLiteral("0.2"));
    Bench::printFigure(QStringLiteral("check_states_%1").arg(items), Bench::repeat([&] {
                           return Bench::timed(
                               [&] { KeywordOperations::checkStates(list, slotList, all); });
                       }),
                       QStringLiteral("0.1"));
    // Each round renames the slot's keyword back first, untimed, so that every round has the
    // same items to change.
    Bench::printFigure(
        QStringLiteral("slot_rename_%1").arg(items), Bench::repeat([&] {
            KeywordOperations::updateKeyword(list, "ocean", "keyword3");
            return Bench::timedIf(
                [&] { return KeywordOperations::updateKeyword(list, "keyword3", "ocean"); },
                QStringLiteral("the slot rename changed nothing"));
        }),
        QStringLiteral("0.3"));
    return Bench::exitStatus();
}
