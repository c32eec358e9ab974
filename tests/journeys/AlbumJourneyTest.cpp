#include "AlbumJourney.h"

#include "AppTestEnvironment.h"
#include "app/annotate/NotePanels.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "platform/Resources.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using AlbumJourneyTest = JourneyTest;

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
    ASSERT_EQ(document.currentItemID(), 2);
    window.showExtraTab(AlbumWindow::ExtraTabNote);
    QPlainTextEdit *note = window.textItemDescription();
    ASSERT_TRUE(journey.waitUntil([&] { return note->isVisible(); }));
    note->setFocus();
    QTest::keyClicks(note, QStringLiteral("Sunset over the harbour"));

    ASSERT_TRUE(journey.triggerKeys({"MenuAlbum", "RenameFiles"}))
        << journey.failure().toStdString();
    auto *panel = AlbumJourney::waitForWindow<NoteReplacePanel>();
    ASSERT_NE(panel, nullptr);
    panel->textFind->setText(QStringLiteral("p2"));
    panel->textReplace->setText(QStringLiteral("harbour"));
    for (QRadioButton *range : panel->findChildren<QRadioButton *>())
        if (range->text() == LocalizedString(QStringLiteral("RangeAllItems")))
            range->click();
    ASSERT_TRUE(AlbumJourney::pressButtonIn(panel, LocalizedString(QStringLiteral("OK"))));
    const DataListHandle &list = *document.dataListHandle();
    ASSERT_TRUE(journey.waitUntil([&] {
        return list.getItemByID(QStringLiteral("File"), 2) == QStringLiteral("harbour.jpg");
    })) << list.getItemByID(QStringLiteral("File"), 2).toStdString();
    EXPECT_EQ(list.getItemByID(QStringLiteral("Description"), 2),
              QStringLiteral("Sunset over the harbour"));

    // Typed on after the renames, the note still finds its item.
    if (QMessageBox *report = AlbumJourney::waitForMessageBox())
        report->done(0);
    ASSERT_TRUE(journey.waitUntilIdle());
    note->moveCursor(QTextCursor::End);
    note->setFocus();
    QTest::keyClicks(note, QStringLiteral(" at dusk"));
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
    ASSERT_TRUE(AppTestEnvironment::copyFixturePhoto(QStringLiteral("Nikon_D70.jpg"),
                                                     album.photos + QStringLiteral("/moved.jpg")));
    ASSERT_TRUE(QDir().mkpath(album.preflight));
    ASSERT_TRUE(AppTestEnvironment::copyFixturePhoto(QStringLiteral("Pentax_K10D.jpg"),
                                                     album.preflight + QStringLiteral("/a.jpg")));
    ASSERT_TRUE(AppTestEnvironment::copyFixturePhoto(QStringLiteral("Sony_HDR-HC3.jpg"),
                                                     album.preflight + QStringLiteral("/b.jpg")));

    AlbumJourney journey(package);
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    QMessageBox *report = AlbumJourney::waitForMessageBox();
    ASSERT_NE(report, nullptr) << "no report of the photo taken back";
    EXPECT_EQ(journey.document()->dataListHandle()->getItemCount(), 2);
    ASSERT_TRUE(AlbumJourney::pressButton(report, LocalizedString(QStringLiteral("OK"))));

    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.document()->dataListHandle()->getItemCount() == 4 && !journey.isBusy();
    })) << journey.document()->dataListHandle()->getItemCount()
        << " items";
    EXPECT_FALSE(QFileInfo::exists(album.preflight + QStringLiteral("/a.jpg")));
    EXPECT_FALSE(QFileInfo::exists(album.preflight + QStringLiteral("/b.jpg")));
}

// Really busy (another sheet stands over the album window): the answer is refused, and said so.
TEST_F(AlbumJourneyTest, SaveAsRefusedWhileAnotherSheetStandsSaysTheAlbumIsBusy)
{
    const QString package =
        AppTestEnvironment::makeAlbum(QStringLiteral("Busy"), AppTestEnvironment::numberedItems(1));
    AlbumJourney journey(package);
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    QDialog other(journey.window());
    other.setWindowModality(Qt::WindowModal);
    other.show();
    const QString copy =
        AppTestEnvironment::newFolder(QStringLiteral("copies")) + QStringLiteral("/Busy copy");
    EXPECT_FALSE(journey.document()->saveDocumentAs(copy));
    QMessageBox *told = AlbumJourney::waitForMessageBox();
    ASSERT_NE(told, nullptr) << "a refusal in silence";
    EXPECT_EQ(told->text(), LocalizedString(QStringLiteral("AlbumBusy")));
    told->done(0);
    other.hide();
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral(".album")));
}

} // namespace
