#include "AlbumJourney.h"
#include "AppTestEnvironment.h"
#include "app/document/OVSDocument.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"

#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The items' files in album order, as "a, b, c".
std::string filesInAlbumOrder(OVSDocument &document)
{
    const DataListHandle *list = document.dataListHandle();
    QStringList files;
    for (int id = 1; id <= list->getItemCount(); ++id)
        files.append(list->getItemByID(QStringLiteral("File"), id));
    return files.join(QStringLiteral(", ")).toStdString();
}

QString trashed(const QString &file)
{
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
    ASSERT_TRUE(journey.waitUntil(
        [&] { return document.dataListHandle()->getItemCount() == 4 && !journey.isBusy(); }));
    const QString copy = document.dataListHandle()->getItemByID(QStringLiteral("File"), 2);
    ASSERT_EQ(filesInAlbumOrder(document), "p1.jpg, " + copy.toStdString() + ", p2.jpg, p3.jpg");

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

} // namespace
