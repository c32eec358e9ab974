/*
 * Chooses an item of a scratch album, triggers commands of the Photo menu on it, and compares the
 * album's item list and the files on disk with what each command should have done. AlbumJourney
 * opens the package, clicks and triggers, and the document is asked for its list once the command
 * has ended. The full-disk case takes two tests: the plain one at the end runs the fixture's child
 * test in a mount namespace and names the mount point in ORVO_TMPFS_CHILD.
 */
#include "AlbumJourney.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/document/OVSDocument.h"
#include "platform/Resources.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// The items' files in album order, as "a, b, c".
std::string filesInAlbumOrder(OVSDocument &document)
{
    // The list is fetched anew on each call, so the result shows the album as it is now. Numbers
    // count from 1, hence the loop includes getItemCount(); an album without items gives an empty
    // string.
    const DataListHandle *list = document.dataListHandle();
    QStringList files;
    for (int id = 1; id <= list->getItemCount(); ++id)
        files.append(list->getItemByID(QStringLiteral("File"), id));
    return files.join(QStringLiteral(", ")).toStdString();
}

QString trashed(const QString &file)
{
    // A trash gives a file another name when its own is taken, so this path holds only for the
    // first file of that name trashed in this home.
    return AppTestEnvironment::home() + QStringLiteral("/.local/share/Trash/files/") + file;
}

using PhotoJourneyTest = JourneyTest;

// An edited copy is placed right after its original, so from then on an item's ID no longer
// follows its place in the list: the command must still act on the thumbnail chosen.
TEST_F(PhotoJourneyTest, MoveToTrashAfterAnEditedCopyRemovesTheChosenPhoto)
{
    const QString package = AppTestEnvironment::makeAlbum(
        QStringLiteral("Edited"), AppTestEnvironment::numberedItems(3), true, true);
    AlbumJourney journey(package);
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    OVSDocument &document = *journey.document();

    ASSERT_TRUE(journey.clickItem(1));
    ASSERT_TRUE(journey.trigger(QStringLiteral("Photo/Sepia"))) << journey.failure().toStdString();
    // Both conditions are needed: the count says that the copy is in the list, isBusy() that the
    // command is over, so the next click does not fall into its work.
    ASSERT_TRUE(journey.waitUntil(
        [&] { return document.dataListHandle()->getItemCount() == 4 && !journey.isBusy(); }));
    // The copy's name is read from the list, not assumed. Place 2 follows from Sepia having been
    // applied to item 1.
    const QString copy = document.dataListHandle()->getItemByID(QStringLiteral("File"), 2);
    ASSERT_EQ(filesInAlbumOrder(document), "p1.jpg, " + copy.toStdString() + ", p2.jpg, p3.jpg");

    // p3.jpg was third before the copy and is fourth now. A command still counting the old way
    // would remove another file, and the order compared below would show it.
    ASSERT_TRUE(journey.clickItem(4));
    ASSERT_EQ(document.getSelectedItems(), QList<int>{4});
    ASSERT_TRUE(journey.trigger(QStringLiteral("Photo/Move to Trash")))
        << journey.failure().toStdString();
    ASSERT_TRUE(journey.waitUntil([&] { return document.dataListHandle()->getItemCount() == 3; }));

    EXPECT_EQ(filesInAlbumOrder(document), "p1.jpg, " + copy.toStdString() + ", p2.jpg");
    EXPECT_TRUE(QFileInfo::exists(trashed(QStringLiteral("p3.jpg"))));
    const AlbumFolders album = AlbumFolders::forPackage(package);
    EXPECT_TRUE(QFileInfo::exists(album.photos + QLatin1Char('/') + copy));
    EXPECT_FALSE(QFileInfo::exists(album.photos + QStringLiteral("/p3.jpg")));
}

// Runs only as the child of the test below, in a mount namespace of its own: the album lies on
// a tmpfs filled to the last byte, where Rotate Left and Move to Trash, chosen from the Photo
// menu, say that nothing changed and why, and no file of the album changes.
TEST_F(PhotoJourneyTest, ChildOnFullTmpfs)
{
    const QString folder = qEnvironmentVariable("ORVO_TMPFS_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of a full-disk test";
    const QString made = AppTestEnvironment::makeAlbum(
        QStringLiteral("Full"), AppTestEnvironment::numberedItems(3), true, true);
    // Declared outside the inner block, so the journey is destroyed before the mount object is.
    const TestSupport::TmpfsMount disk(folder, 4096);
    ASSERT_TRUE(disk.mounted()) << disk.error.toStdString();
    const QString package = folder + QStringLiteral("/Full.album");
    std::filesystem::copy(QFile::encodeName(made).toStdString(),
                          QFile::encodeName(package).toStdString(),
                          std::filesystem::copy_options::recursive);
    // Maps each path to its bytes, hidden files included: a changed, missing or left-over
    // temporary file makes two snapshots differ.
    const auto files = [&] {
        QMap<QString, QByteArray> bytes;
        QDirIterator it(package, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            bytes.insert(path, TestSupport::readFile(path));
        }
        return bytes;
    };
    {
        AlbumJourney journey(package);
        ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
        ASSERT_TRUE(journey.waitUntilIdle());
        // Taken once the album is idle, so that nothing opening it still had to write counts as a
        // change made by a command.
        const QMap<QString, QByteArray> before = files();
        ASSERT_TRUE(TestSupport::fillDisk(folder));
        for (const char *command : {"Photo/Rotate Left", "Photo/Move to Trash"}) {
            SCOPED_TRACE(command);
            ASSERT_TRUE(journey.clickItem(2));
            ASSERT_TRUE(journey.trigger(QLatin1String(command))) << journey.failure().toStdString();
            QMessageBox *alert = AlbumJourney::waitForMessageBox();
            ASSERT_NE(alert, nullptr);
            // The text is read before the button is pressed, while the box surely exists.
            const QString said = AlbumJourney::textOf(alert);
            EXPECT_TRUE(said.contains(LocalizedString(QStringLiteral("FilesNotChanged"))))
                << said.toStdString();
            // strerror() answers in the 8-bit encoding of the locale, hence fromLocal8Bit().
            EXPECT_TRUE(said.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
                << said.toStdString();
            ASSERT_TRUE(AlbumJourney::pressButton(alert, LocalizedString(QStringLiteral("OK"))));
            ASSERT_TRUE(journey.waitUntilIdle());
            EXPECT_EQ(journey.document()->dataListHandle()->getItemCount(), 3);
            EXPECT_TRUE(files() == before) << "a file of the album changed";
        }
        // Item 2 is p2.jpg. The trash lies outside the package, so files() would not notice a copy
        // left there.
        EXPECT_FALSE(QFileInfo::exists(trashed(QStringLiteral("p2.jpg"))));
    }
}

TEST(PhotoJourneyOnFullDisk, RotateAndTrashChangeNoFile)
{
    const QString folder = AppTestEnvironment::newFolder(QStringLiteral("full-disk"));
    TestSupport::passInMountNamespace(QStringLiteral("PhotoJourneyTest.ChildOnFullTmpfs"),
                                      {{"ORVO_TMPFS_CHILD", folder}});
}

} // namespace
