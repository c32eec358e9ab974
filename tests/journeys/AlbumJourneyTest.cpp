/*
 * Plays a user's part on real album packages: each test builds one with makeAlbum, opens it
 * through an AlbumJourney, and works it by menu commands, clicks, typing, dialogs or the
 * clipboard. Results are read from the document's item list, from message boxes and from the files
 * on disk. Commands may finish after the call that starts them, so the tests poll for the outcome
 * before they check it. Item IDs are positions counted from 1, so an item put in earlier in the
 * album shifts the IDs after it.
 */
#include "AlbumJourney.h"

#include "AppTestEnvironment.h"
#include "app/annotate/NotePanels.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ImportTreatmentWindow.h"
#include "app/document/OVSDocument.h"
#include "app/package/AlbumPackage.h"
#include "platform/Resources.h"
#include "platform/Task.h"
#include "platform/Worker.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "views/OVSOpenWithMenu.h"
#include "views/OVSTBCell.h"
#include "views/OVSTBView.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using AlbumJourneyTest = JourneyTest;

// Album > Rename Files over every item, find replaced by replace in the names, as the user
// fills its panel in.
void renameEveryFile(AlbumJourney &journey, const QString &find, const QString &replace)
{
    // A failed ASSERT returns from this helper only, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(journey.triggerKeys({"MenuAlbum", "RenameFiles"}))
        << journey.failure().toStdString();
    auto *panel = AlbumJourney::waitForWindow<NoteReplacePanel>();
    ASSERT_NE(panel, nullptr);
    panel->textFind->setText(find);
    panel->textReplace->setText(replace);
    // The range button is found by its localized label. If no label matched, nothing would be
    // clicked and the panel would keep the range it opened with, which only the caller's checks
    // could reveal.
    for (QRadioButton *range : panel->findChildren<QRadioButton *>())
        if (range->text() == LocalizedString(QStringLiteral("RangeAllItems")))
            range->click();
    // Pressing OK does not wait for the files to be renamed, so callers poll the list for the new
    // name.
    ASSERT_TRUE(AlbumJourney::pressButtonIn(panel, LocalizedString(QStringLiteral("OK"))));
}

// A note typed into the drawer and not yet saved goes into its item before the files are
// renamed, and the item keeps it under its new name.
TEST_F(AlbumJourneyTest, RenameFilesKeepsTheNoteJustTyped)
{
    const QString package = AppTestEnvironment::makeAlbum(
        QStringLiteral("Notes"), AppTestEnvironment::numberedItems(3), true, true);
    AlbumJourney journey(package);
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    OVSDocument &document = *journey.document();
    AlbumWindow &window = *journey.window();

    ASSERT_TRUE(journey.clickItem(2));
    // The note drawer edits the current item, so item 2 has to be current before a word is typed.
    ASSERT_EQ(document.currentItemID(), 2);
    window.showExtraTab(AlbumWindow::ExtraTabNote);
    QPlainTextEdit *note = window.textItemDescription();
    // A hidden widget cannot take the keyboard focus, so the drawer has to be showing before
    // setFocus and the key clicks.
    ASSERT_TRUE(journey.waitUntil([&] { return note->isVisible(); }));
    note->setFocus();
    // No other item is clicked after the typing, so the text is still only in the editor when the
    // rename command starts.
    QTest::keyClicks(note, QStringLiteral("Sunset over the harbour"));

    // The range is all items, but only p2.jpg contains "p2": it becomes harbour.jpg, while p1.jpg
    // and p3.jpg keep their names.
    ASSERT_NO_FATAL_FAILURE(
        renameEveryFile(journey, QStringLiteral("p2"), QStringLiteral("harbour")));
    const DataListHandle &list = *document.dataListHandle();
    // The new name in the list is the sign that the rename reached item 2; on a timeout the
    // message shows the name it still has.
    ASSERT_TRUE(journey.waitUntil([&] {
        return list.getItemByID(QStringLiteral("File"), 2) == QStringLiteral("harbour.jpg");
    })) << list.getItemByID(QStringLiteral("File"), 2).toStdString();
    EXPECT_EQ(list.getItemByID(QStringLiteral("Description"), 2),
              QStringLiteral("Sunset over the harbour"));

    // Typed on after the renames, the note still finds its item.
    if (QMessageBox *report = AlbumJourney::waitForMessageBox())
        report->done(0);
    // The report, if one came, is closed first, and typing resumes only when the album has no work
    // left.
    ASSERT_TRUE(journey.waitUntilIdle());
    // The cursor goes to the end so that " at dusk" follows the first text instead of landing
    // wherever the rename left the cursor.
    note->moveCursor(QTextCursor::End);
    note->setFocus();
    QTest::keyClicks(note, QStringLiteral(" at dusk"));
    // Moving to another item makes the drawer hand its text over to item 2. Without this click the
    // list could still hold the shorter note.
    ASSERT_TRUE(journey.clickItem(1));
    EXPECT_EQ(list.getItemByID(QStringLiteral("Description"), 2),
              QStringLiteral("Sunset over the harbour at dusk"));
}

// An import cut short left a photo moved in without its item, and photos still staged: the
// reopened album takes the first back, says so, and once that alert is read imports the rest.
TEST_F(AlbumJourneyTest, ReopenedAlbumImportsTheStagedPhotosAfterTheRecoveryReport)
{
    const QString package = AppTestEnvironment::makeAlbum(
        QStringLiteral("Interrupted"), AppTestEnvironment::numberedItems(1), true, true);
    const AlbumFolders album = AlbumFolders::forPackage(package);
    // The photo goes straight into the photos folder with no entry in the list, which is the state
    // left by an import that stopped between the two steps.
    ASSERT_TRUE(AppTestEnvironment::copyFixturePhoto(QStringLiteral("Nikon_D70.jpg"),
                                                     album.photos + QStringLiteral("/moved.jpg")));
    // The staging folder is created here because the copies below need an existing folder to go
    // into.
    ASSERT_TRUE(QDir().mkpath(album.preflight));
    ASSERT_TRUE(AppTestEnvironment::copyFixturePhoto(QStringLiteral("Pentax_K10D.jpg"),
                                                     album.preflight + QStringLiteral("/a.jpg")));
    ASSERT_TRUE(AppTestEnvironment::copyFixturePhoto(QStringLiteral("Sony_HDR-HC3.jpg"),
                                                     album.preflight + QStringLiteral("/b.jpg")));

    // Opening the album starts the recovery, so the stray photo and the staged ones must all be in
    // place before this line.
    AlbumJourney journey(package);
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    QMessageBox *report = AlbumJourney::waitForMessageBox();
    ASSERT_NE(report, nullptr) << "no report of the photo taken back";
    // The count is taken while the alert is still open: the one listed item plus moved.jpg make 2.
    // A count of 4 here would mean the staged photos had not waited for the alert to be read.
    EXPECT_EQ(journey.document()->dataListHandle()->getItemCount(), 2);
    // Closing the report is what lets the staged import begin.
    ASSERT_TRUE(AlbumJourney::pressButton(report, LocalizedString(QStringLiteral("OK"))));

    // The 2 items grow by a.jpg and b.jpg to 4. The busy check is needed too, since the count can
    // be reached before the import has finished its work.
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.document()->dataListHandle()->getItemCount() == 4 && !journey.isBusy();
    })) << journey.document()->dataListHandle()->getItemCount()
        << " items";
    // The import has to empty the staging folder, as photos found there are imported when the
    // album is opened.
    EXPECT_FALSE(QFileInfo::exists(album.preflight + QStringLiteral("/a.jpg")));
    EXPECT_FALSE(QFileInfo::exists(album.preflight + QStringLiteral("/b.jpg")));
}

// The files named in a package's list as written, in album order: "a, b, c".
std::string listedFiles(const QString &package)
{
    // A handle of its own reads the list from disk, so the result shows what was saved and not
    // what an open document holds in memory. It also works for a package that is no longer open.
    DataListHandle list;
    // The text returned on failure can never equal a list of file names, so a comparison fails
    // with a readable reason.
    if (!list.openFromFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist)))
        return "(no list)";
    QStringList files;
    // IDs run from 1 up to and including the item count.
    for (int id = 1; id <= list.getItemCount(); ++id)
        files.append(list.getItemByID(QStringLiteral("File"), id));
    return files.join(QStringLiteral(", ")).toStdString();
}

// After Save As the album is the copy: what the commands write lands in it, and the picture
// shown, the browser, its context menu and its drags read it; the package left behind stays
// as it was saved.
TEST_F(AlbumJourneyTest, AfterSaveAsTheBrowserAndItsCommandsWorkOnTheCopy)
{
    const QString package = AppTestEnvironment::makeAlbum(
        QStringLiteral("Harbour"), AppTestEnvironment::numberedItems(3), true, true);
    AlbumJourney journey(package);
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    OVSDocument &document = *journey.document();
    // The cells and the Open With menu belong to OVSTBView, so the pane's browser has to be of
    // that type for this test.
    auto *browser = dynamic_cast<OVSTBView *>(document.panes()->browser());
    ASSERT_NE(browser, nullptr);
    // This reference is taken before Save As and read after it, so the test relies on the document
    // keeping the same list object when its package changes.
    const DataListHandle &list = *document.dataListHandle();
    // Item 2 is shown large before the save, so that a picture already on screen has to be
    // switched to the copy as well.
    ASSERT_TRUE(journey.clickItem(2));
    journey.window()->tabViewMain()->setCurrentIndex(AlbumWindow::MainTabSingleItem);

    // The name is given without an extension and the save adds it: "Harbour copy" becomes "Harbour
    // copy.album".
    const QString chosen =
        AppTestEnvironment::newFolder(QStringLiteral("copies")) + QStringLiteral("/Harbour copy");
    const QString moved = chosen + QStringLiteral(".album");
    ASSERT_TRUE(journey.trigger(QStringLiteral("File/Save As"))) << journey.failure().toStdString();
    ASSERT_TRUE(AlbumJourney::answerFileDialog(chosen));
    // The file name alone is not enough to wait for, as work may still be running after the
    // document has taken its new name.
    ASSERT_TRUE(journey.waitUntil([&] {
        return document.fileName() == moved && !journey.isBusy();
    })) << "the album is still "
        << document.fileName().toStdString();
    // From here on "left" holds the folders of the package saved from and "copy" those of the
    // package now open.
    const AlbumFolders left = AlbumFolders::forPackage(package);
    const AlbumFolders copy = AlbumFolders::forPackage(moved);
    // The thumbnail a cell draws, and whether it is there to draw.
    const auto cellImage = [&](int itemID) {
        // The mark " (missing)" makes one string comparison check both the path and that the file
        // exists. The ID must belong to an item with a cell, as the cell is used unchecked.
        const QString path = browser->cellByID(itemID)->imagePath();
        return (path + (QFileInfo(path).isFile() ? "" : " (missing)")).toStdString();
    };
    EXPECT_EQ(document.panes()->pictureShown().toStdString(),
              (copy.photos + QStringLiteral("/p2.jpg")).toStdString());
    // All three cells are compared, since those of unselected items could go on pointing at the
    // old package.
    for (int itemID = 1; itemID <= 3; ++itemID)
        EXPECT_EQ(cellImage(itemID),
                  copy.thumbnailOf(QStringLiteral("p%1.jpg").arg(itemID)).toStdString());

    ASSERT_NO_FATAL_FAILURE(
        renameEveryFile(journey, QStringLiteral("p2"), QStringLiteral("harbour")));
    ASSERT_TRUE(journey.waitUntil([&] {
        return list.getItemByID(QStringLiteral("File"), 2) == QStringLiteral("harbour.jpg");
    }));
    if (QMessageBox *report = AlbumJourney::waitForMessageBox())
        report->done(0);
    ASSERT_TRUE(journey.waitUntilIdle());
    EXPECT_TRUE(QFileInfo::exists(copy.photos + QStringLiteral("/harbour.jpg")));
    EXPECT_EQ(cellImage(2), copy.thumbnailOf(QStringLiteral("harbour.jpg")).toStdString());
    // Both lists are read from disk: the rename shows in the copy's second name, while the package
    // left behind still lists p2.jpg.
    EXPECT_EQ(listedFiles(moved), "p1.jpg, harbour.jpg, p3.jpg");
    EXPECT_TRUE(QFileInfo::exists(left.photos + QStringLiteral("/p2.jpg")));
    EXPECT_EQ(listedFiles(package), "p1.jpg, p2.jpg, p3.jpg");

    ASSERT_TRUE(journey.clickItem(1));
    ASSERT_TRUE(journey.trigger(QStringLiteral("Photo/Sepia"))) << journey.failure().toStdString();
    // Sepia adds a new photo right after item 1. The album grows from 3 to 4 items, the new one
    // takes ID 2, harbour.jpg moves from 2 to 3 and p3.jpg from 3 to 4.
    ASSERT_TRUE(journey.waitUntil([&] { return list.getItemCount() == 4 && !journey.isBusy(); }));
    // The command picks the file name itself, so the test reads it from the list instead of
    // assuming one.
    const QString sepia = list.getItemByID(QStringLiteral("File"), 2);
    EXPECT_TRUE(QFileInfo::exists(copy.photos + QLatin1Char('/') + sepia));
    EXPECT_FALSE(QFileInfo::exists(left.photos + QLatin1Char('/') + sepia));
    EXPECT_EQ(cellImage(2), copy.thumbnailOf(sepia).toStdString());

    ASSERT_TRUE(journey.clickItem(3));
    // Joining the dragged paths makes the comparison fail if the drag carries anything besides the
    // one file.
    EXPECT_EQ(journey.dragItemOut(3).join(QStringLiteral(", ")).toStdString(),
              (copy.photos + QStringLiteral("/harbour.jpg")).toStdString());
    // Item 3 is still the one clicked last, so the menu has to take its file from the item under
    // the right click: ID 4, now p3.jpg.
    QMenu *menu = journey.rightClickItem(4);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(browser->openWithMenu()->fileToOpen().toStdString(),
              (copy.photos + QStringLiteral("/p3.jpg")).toStdString());
    menu->close();
}

// A camera download fills the staging folder of the package it began in: the album does not
// move away under it, whether Save As is chosen during the download or answered once it began.
TEST_F(AlbumJourneyTest, SaveAsRefusedWhileACameraDownloadRuns)
{
    const QString package = AppTestEnvironment::makeAlbum(QStringLiteral("Download"),
                                                          AppTestEnvironment::numberedItems(1));
    AlbumJourney journey(package);
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    OVSDocument &document = *journey.document();
    const QString copy =
        AppTestEnvironment::newFolder(QStringLiteral("copies")) + QStringLiteral("/Download copy");
    // Two ways to ask for Save As, each with its own check: the menu command can be triggered and
    // is refused afterwards, while the direct call reports the refusal by returning false.
    struct Case
    {
        const char *name;
        std::function<void()> saveAs;
    } cases[] = {
        {"chosen from the menu",
         [&] {
             EXPECT_TRUE(journey.trigger(QStringLiteral("File/Save As")))
                 << journey.failure().toStdString();
         }},
        {"answered in its dialog", [&] { EXPECT_FALSE(document.saveDocumentAs(copy)); }},
    };
    for (const Case &c : cases) {
        // Each case gets a worker of its own, which lives until the end of that round of the loop.
        Worker download;
        ASSERT_TRUE(download.startJob(&download,
                                      [](const QVariant &, Worker &worker) {
                                          // The job runs until it is cancelled, so the download
                                          // cannot end by itself halfway through a case.
                                          while (!worker.isCancelled())
                                              QThread::msleep(5);
                                          return QVariant();
                                      },
                                      {}, {}));
        // The document now holds a pointer to a local worker and a callback that refers to it. The
        // checks below are EXPECTs, because an early return would skip the call that clears both.
        document.setWindowJob(&download, [&download] { download.cancel(); });
        c.saveAs();
        QMessageBox *told = AlbumJourney::waitForMessageBox();
        EXPECT_NE(told, nullptr) << c.name << ": a refusal in silence";
        if (told) {
            EXPECT_EQ(told->text(), LocalizedString(QStringLiteral("AlbumBusy"))) << c.name;
            told->done(0);
        }
        // A refusal must come instead of the file dialog. One that did open is closed, so that it
        // cannot disturb the next case.
        for (QWidget *shown : AlbumJourney::visibleWindows())
            if (auto *dialog = qobject_cast<QFileDialog *>(shown)) {
                ADD_FAILURE() << c.name << ": the dialog opened";
                dialog->reject();
            }
        // This has to run before the worker goes out of scope at the end of the round.
        document.setWindowJob(nullptr, {});
        EXPECT_EQ(document.fileName(), package) << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral(".album")));
}

// Really busy (another sheet stands over the album window): the answer is refused, and said so.
TEST_F(AlbumJourneyTest, SaveAsRefusedWhileAnotherSheetStandsSaysTheAlbumIsBusy)
{
    const QString package =
        AppTestEnvironment::makeAlbum(QStringLiteral("Busy"), AppTestEnvironment::numberedItems(1));
    AlbumJourney journey(package);
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    // The dialog is a child of the album window but lives on the stack. Being declared after the
    // journey, it is destroyed first, before its parent could delete it.
    QDialog other(journey.window());
    // Qt applies a window's modality when it is shown, so it has to be set before show().
    other.setWindowModality(Qt::WindowModal);
    other.show();
    const QString copy =
        AppTestEnvironment::newFolder(QStringLiteral("copies")) + QStringLiteral("/Busy copy");
    // The refusal must reach both sides: the caller by the return value, the user by the message
    // box.
    EXPECT_FALSE(journey.document()->saveDocumentAs(copy));
    QMessageBox *told = AlbumJourney::waitForMessageBox();
    ASSERT_NE(told, nullptr) << "a refusal in silence";
    EXPECT_EQ(told->text(), LocalizedString(QStringLiteral("AlbumBusy")));
    told->done(0);
    other.hide();
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral(".album")));
}

// A PSD, and a TIFF scan with its camera, time and place, copied in the file manager and pasted
// into the album: the import asks its questions (a JPEG copy of the PSD, and what becomes of
// the TIFF, which counts as a RAW file), and both come in as photos, the TIFF's with its tags.
TEST_F(AlbumJourneyTest, PastedPsdAndTaggedTiffComeInAsPhotos)
{
    // Both programs are needed to make the test's files, so without either one the test is skipped
    // and not failed.
    for (const char *program : {"convert", "exiftool"})
        if (Task::findProgram(QLatin1String(program)).isEmpty())
            GTEST_SKIP() << program << " is not installed";
    const QString incoming = AppTestEnvironment::newFolder(QStringLiteral("pasted"));
    const QString psd = incoming + QStringLiteral("/poster.psd");
    const QString tiff = incoming + QStringLiteral("/scan.tif");
    // "rose:" is a picture built into ImageMagick, 70 by 46 pixels, which gives the width and
    // height expected below. The "psd:" prefix sets the output format.
    ASSERT_TRUE(Task::run(QStringLiteral("convert"),
                          {QStringLiteral("rose:"), QStringLiteral("psd:") + psd}, 60000)
                    .ok());
    ASSERT_TRUE(Task::run(QStringLiteral("convert"),
                          {QStringLiteral("rose:"), QStringLiteral("tiff:") + tiff}, 60000)
                    .ok());
    // EXIF keeps coordinates without a sign and the hemisphere as a letter, so 2.25 with W should
    // come back as -2.25. The overwrite option keeps exiftool from leaving a backup file beside
    // the scan.
    ASSERT_TRUE(
        Task::run(QStringLiteral("exiftool"),
                  {"-q", "-overwrite_original", "-Make=Orvo Optics", "-Model=Field Camera 7",
                   "-DateTimeOriginal=2011:05:06 07:08:09", "-GPSLatitude=48.5",
                   "-GPSLatitudeRef=N", "-GPSLongitude=2.25", "-GPSLongitudeRef=W", tiff},
                  60000)
            .ok());

    const QString package = AppTestEnvironment::makeAlbum(
        QStringLiteral("Pasted"), AppTestEnvironment::numberedItems(1), true, true);
    AlbumJourney journey(package);
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    // The clipboard takes ownership of this object in setMimeData, so it is not deleted here.
    auto *copied = new QMimeData;
    copied->setUrls({QUrl::fromLocalFile(psd), QUrl::fromLocalFile(tiff)});
    QGuiApplication::clipboard()->setMimeData(copied);

    // Each question runs its own modal loop, so the answers come from a timer inside it: a
    // JPEG copy of the PSD, the JPEG alone for the TIFF.
    QStringList asked;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QMessageBox *box = AlbumJourney::messageBox()) {
            asked.append(AlbumJourney::textOf(box));
            // A box without a Yes button is closed anyway, so that its modal loop cannot hang the
            // test. Its text stays in the record and makes the count of questions wrong.
            if (!AlbumJourney::pressButton(box, LocalizedString(QStringLiteral("Yes"))))
                box->done(0);
        } else if (auto *treatment =
                       qobject_cast<ImportTreatmentWindow *>(QApplication::activeModalWidget())) {
            // The treatment window is not a message box, so its title stands for it in the record.
            asked.append(treatment->windowTitle());
            for (QRadioButton *choice : treatment->findChildren<QRadioButton *>())
                if (choice->text() == LocalizedString(QStringLiteral("ImportRawJpegOnly")))
                    choice->click();
            AlbumJourney::pressButtonIn(treatment, LocalizedString(QStringLiteral("OK")));
        }
    });
    // The timer starts before the paste because the command may not return until its questions
    // have been answered.
    answer.start(50);
    // The result is kept and checked only after the clipboard is cleared, so a failed paste does
    // not leave the files on it for later tests.
    const bool pasted = journey.trigger(QStringLiteral("Edit/Paste"));
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(pasted) << journey.failure().toStdString();
    const DataListHandle &list = *journey.document()->dataListHandle();
    // One item was there and two are pasted, so 3 are expected. If they do not arrive, the
    // questions asked so far help to show where the import stopped.
    ASSERT_TRUE(journey.waitUntil([&] { return list.getItemCount() == 3 && !journey.isBusy(); }))
        << list.getItemCount() << " items; asked: " << asked.join(" | ").toStdString();
    answer.stop();
    // This is an ASSERT because the lines below read the first two entries. It also shows that
    // each file raised just one question.
    ASSERT_EQ(asked.size(), 2) << asked.join(" | ").toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("poster.psd"))) << asked[0].toStdString();
    EXPECT_EQ(asked[1], LocalizedString(QStringLiteral("ImportRawTitle")));
    auto value = [&](int id, const char *key) { return list.getItemByID(QLatin1String(key), id); };
    EXPECT_EQ(value(2, "File"), QStringLiteral("poster.jpg"));
    EXPECT_EQ(value(2, "Width"), QStringLiteral("70"));
    EXPECT_EQ(value(2, "Height"), QStringLiteral("46"));
    EXPECT_EQ(value(3, "File"), QStringLiteral("scan.jpg"));
    // Trimming lets the camera names match even if the tag text comes with spaces around it.
    EXPECT_EQ(value(3, "CameraMaker").trimmed(), QStringLiteral("Orvo Optics"));
    EXPECT_EQ(value(3, "CameraModel").trimmed(), QStringLiteral("Field Camera 7"));
    // EXIF writes the date with colons, 2011:05:06, and the list holds it with dashes, 2011-05-06.
    EXPECT_EQ(value(3, "CaptureDate"), QStringLiteral("2011-05-06 07:08:09"));
    EXPECT_EQ(value(3, "Latitude"), QStringLiteral("48.500000"));
    // Coordinates are listed with six decimals, and the western longitude is negative.
    EXPECT_EQ(value(3, "Longitude"), QStringLiteral("-2.250000"));
    const AlbumFolders album = AlbumFolders::forPackage(package);
    for (const char *name : {"poster.jpg", "scan.jpg"})
        EXPECT_TRUE(QFileInfo::exists(album.photos + QLatin1Char('/') + QLatin1String(name)))
            << name;
    // The files that were pasted must still be where they were copied from.
    EXPECT_TRUE(QFileInfo::exists(psd) && QFileInfo::exists(tiff)) << "a paste copies";
}

} // namespace
