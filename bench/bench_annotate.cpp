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
#include <cstdio>

namespace {

// Fills the photo, preview and thumbnail folders with the same names, p1.jpg to pn.jpg, so each
// item has three files to move. One byte is enough, since a rename changes the directory entry and
// not the contents.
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

// Returns only the seconds spent in the lambda; making the files and filling the list come before
// it. The scratch folder goes with dir on return.
double ourRename(int n)
{
    QTemporaryDir dir;
    const AlbumFolders folders = AlbumFolders::forPackage(dir.filePath("B.album"));
    QDir().mkpath(folders.photos);
    makeFiles(folders, n);
    DataListHandle list;
    for (int i = 1; i <= n; ++i) {
        // The loop relies on a new list numbering its items from 1 in the order they are added, so
        // that ID i names p<i>.jpg.
        list.addItem();
        list.setItemToValueByID("File", QStringLiteral("p%1.jpg").arg(i), i);
    }
    const QString plist = dir.filePath("B.album/studio.data/studio.plist");
    return Bench::seconds([&] {
        // Noted in the journal as the rename job notes each move.
        EditJournal journal(folders);
        // Saving the list after each of the n items would swamp the moves, so the loop saves only
        // once at least 1000 ms have passed since the last save, tested after each finished item.
        QElapsedTimer sinceSave;
        sinceSave.start();
        for (int id = 1; id <= n; ++id) {
            const FileRenaming::ItemFiles item{id, list.getItemByID("File", id), {}, {}, {}};
            const QString name =
                AlbumAnnotation::patternNameOf("Trip_", "", 1, item, id, {}, folders.photos);
            FileRenaming::applyOutcome(
                list, FileRenaming::renameItemFiles(folders, item, name, &journal));
            if (sinceSave.elapsed() >= 1000) {
                list.saveToFile(plist);
                sinceSave.restart();
            }
        }
        // Writes the names changed since the last save in the loop. A run shorter than a second
        // saves only here.
        list.saveToFile(plist);
    });
}

double peerRename(int n)
{
    QTemporaryDir dir;
    const AlbumFolders folders = AlbumFolders::forPackage(dir.filePath("P.album"));
    makeFiles(folders, n);
    double total = 0;
    for (const QString &folder : {folders.photos, folders.previews, folders.thumbnails}) {
        // The counter is a Perl global, so it keeps its value from file to file within one
        // process: p1.jpg becomes Trip_0001.jpg, p2.jpg Trip_0002.jpg. Each folder starts a new
        // process and counts from 1 again, which gives the three files of an item the same new
        // name.
        QStringList command = {"rename", "s/p\\d+\\.jpg$/sprintf(\"Trip_%04d.jpg\", ++$::c)/e"};
        // The paths must be passed in number order, because the counter numbers them as they
        // arrive.
        for (int i = 1; i <= n; ++i)
            command.append(QDir(folder).filePath(QStringLiteral("p%1.jpg").arg(i)));
        total += Bench::run(command).seconds;
    }
    return total;
}

// The arrange as the user runs it: in an open album window of the list, to the browser built
// again and the window painted.
void arrangeInWindow(DataListHandle &list, int items)
{
    QTemporaryDir scratch;
    const QString package = scratch.filePath(QStringLiteral("Arrange.album"));
    const AlbumFolders folders = AlbumFolders::forPackage(package);
    // The folders stay empty: the list names photos that have no files in this package.
    for (const QString &folder : {folders.photos, folders.previews, folders.thumbnails})
        QDir().mkpath(folder);
    // The document loads its own list from this file, so the arranges below leave the caller's
    // list in its order for the later figures.
    if (!list.saveToFile(QDir(package).filePath(QStringLiteral("studio.data/studio.plist"))))
        return;
    OVSDocumentController controller;
    OVSDocument *document = controller.openDocumentWithContentsOfFile(package);
    AlbumAnnotation *annotation = document ? AlbumAnnotation::of(*document) : nullptr;
    // An album that opened with fewer items would give times that look good but measure less work.
    if (!annotation || document->dataListHandle()->getItemCount() != items) {
        Bench::fail(QStringLiteral("the album did not open in a window"));
        return;
    }
    document->switchMainTab(AlbumWindow::MainTabBrowser);
    // Handles what opening the album and switching the tab left in the queue, so the first key
    // does not pay for it.
    QCoreApplication::processEvents();
    for (const char *key : {"CaptureDate", "File", "DataType"}) {
        const double s = Bench::seconds([&] {
            annotation->arrangePhotosByKey(QLatin1String(key), true);
            // An update would only schedule the painting; repaint does it at once, inside the
            // timed section.
            document->docWindow()->repaint();
            QCoreApplication::processEvents();
        });
        Bench::printFigure(QStringLiteral("arrange_%1_%2").arg(QLatin1String(key)).arg(items), s,
                           QStringLiteral("0.75"));
    }
    // The new order is scratch data, so the changed mark is cleared before the controller goes out
    // of scope.
    document->updateChangeCount(OVSDocument::ChangeCleared);
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    // Set before QApplication is built, since Qt may look at the environment while it starts. The
    // folder is declared first, so it outlives the application.
    Bench::useScratchHome(home.path());
    QApplication app(argc, argv);
    Bench::keepSettingsIn(home.path());
    AlbumViews::install();
    AlbumAnnotation::install();
    const int renames = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int items = argc > 2 ? std::atoi(argv[2]) : 100000;

    const double ours = ourRename(renames);
    const double peer = peerRename(renames);
    Bench::printFigure(QStringLiteral("rename_pattern_%1").arg(renames), ours, peer, 1.25);

    DataListHandle list;
    // Created at full length, because the loop assigns by index and does not append.
    QStringList slotList(KeywordSlots::kCount);
    for (int k = 0; k < KeywordSlots::kCount; ++k)
        slotList[k] = QStringLiteral("keyword%1").arg(k);
    QList<int> all;
    for (int i = 1; i <= items; ++i) {
        list.addItem();
        // Scatters the names so that the sort by File does not meet a list already in order. With
        // 100000 items, i = 1 gives IMG_7919, i = 2 IMG_15838 and i = 13 IMG_2947 (102947 less
        // 100000).
        list.setItemToValueByID("File", QStringLiteral("IMG_%1.jpg").arg((i * 7919) % items), i);
        // Day and minute repeat together after 420 items, so a large list has many equal dates for
        // the sort to handle. For i = 61 the day is 1 + 5 and the minute 1: 2008-05-06 12:01:00.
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
    // The descriptions have "item" in lower case, so the text is found only if case is ignored.
    const double search =
        Bench::seconds([&] { AlbumAnnotation::findText(list, QStringLiteral("ITEM 9999")); });
    Bench::printFigure(QStringLiteral("search_%1").arg(items), search, QStringLiteral("0.2"));
    const double states =
        Bench::seconds([&] { KeywordOperations::checkStates(list, slotList, all); });
    Bench::printFigure(QStringLiteral("check_states_%1").arg(items), states, QStringLiteral("0.1"));
    // Comes last because it edits the list that the search and the check states read. Of 100000
    // items, 16000 hold keyword3, through i % 50, i % 7 or both.
    const double slotRename =
        Bench::seconds([&] { KeywordOperations::updateKeyword(list, "keyword3", "ocean"); });
    Bench::printFigure(QStringLiteral("slot_rename_%1").arg(items), slotRename,
                       QStringLiteral("0.3"));
    return Bench::exitStatus();
}
