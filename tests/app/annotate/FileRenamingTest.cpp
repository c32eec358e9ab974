/*
 * Checks that renaming an album item moves its photo, preview, thumbnail and RAW together and that
 * the item list then points to the new names. A throwaway package on disk and an in-memory list
 * stand in for an open album. A rename takes the file names from the list, moves the files, and
 * hands back an outcome that must be applied to the list before the names are read again. The last
 * test covers the pure text helpers, which touch no files.
 */
#include "app/annotate/FileRenaming.h"

#include "TestSupport.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace FileRenaming;

namespace {

// A package with its folders; photos are real JPEGs, the rest small marked files.
struct Album
{
    QTemporaryDir dir;
    AlbumFolders folders;
    DataListHandle list;

    // The folders are made before any file is written, because copying a photo into a missing
    // folder would fail.
    Album()
    {
        const QString package = dir.filePath("A.album");
        for (const char *sub :
             {"studio.data/size_full/raw", "studio.data/size_full/stereo",
              "studio.data/size_preview", "studio.data/size_thumbnail", "non-photo.files"})
            QDir().mkpath(package + "/" + sub);
        folders = AlbumFolders::forPackage(package);
    }
    // The preview and thumbnail hold text naming the original photo, so a test can tell a moved
    // file from one made anew.
    void photo(const QString &name)
    {
        QFile::copy(TestSupport::fixture("photos/Canon_40D.jpg"),
                    QDir(folders.photos).filePath(name));
        TestSupport::writeFile(folders.previewOf(name), "preview " + name.toUtf8());
        TestSupport::writeFile(folders.thumbnailOf(name), "thumb " + name.toUtf8());
    }
    int item(const QString &file, const QString &raw = {})
    {
        photo(file);
        list.addItem();
        // Items are appended and IDs start at 1, so the count right after adding is the new item's
        // ID.
        const int id = list.getItemCount();
        list.setItemToValueByID("File", file, id);
        if (!raw.isEmpty()) {
            TestSupport::writeFile(QDir(folders.raw).filePath(raw), "raw");
            list.setItemToValueByID("RawFile", raw, id);
        }
        return id;
    }
    // Reads the names from the list at each call, so it shows a rename only after its outcome has
    // been applied.
    ItemFiles files(int id) const
    {
        return {id, list.getItemByID("File", id), list.getItemByID("RawFile", id),
                list.getItemByID("VideoFile", id), list.getItemByID("StereoFile", id)};
    }
    QStringList names(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }
    // The pattern rename of the given items with Trip_ and type 1; the count that moved.
    int tripRename(const QList<int> &ids)
    {
        int k = 0, moved = 0;
        for (int id : ids) {
            const ItemFiles item = files(id);
            const QString name = patternName("Trip_", indexPart(1, ++k, {}), "", item.file);
            // Finds a name no photo has yet by adding (1), (2) and so on before the extension.
            // Each try starts from the pattern name, not the last candidate, so suffixes do not
            // pile up: Trip_0001.jpg, then Trip_0001(1).jpg, then Trip_0001(2).jpg.
            const QString free = [&] {
                QString candidate = name;
                for (int n = 1; QFile::exists(QDir(folders.photos).filePath(candidate)); ++n)
                    candidate = name.left(name.lastIndexOf('.')) + QString("(%1)").arg(n) +
                                name.mid(name.lastIndexOf('.'));
                return candidate;
            }();
            const RenameOutcome outcome = renameItemFiles(folders, item, free);
            // Applied before the next item, so the list and the disk agree at every step of the
            // loop.
            applyOutcome(list, outcome);
            moved += outcome.anyMoved();
        }
        return moved;
    }
};

} // namespace

TEST(FileRenaming, PatternRenameMovesPhotoPreviewThumbnailAndRaw)
{
    Album album;
    const int a = album.item("A.jpg");
    const int b = album.item("B.JPG");
    const int c = album.item("C.CR2.jpg", "C.CR2");
    album.list.setHeadToValue("CoverFile", QString("B.JPG"));
    EXPECT_EQ(album.tripRename({a, b, c}), 3);
    EXPECT_EQ(album.files(a).file, "Trip_0001.jpg");
    EXPECT_EQ(album.files(b).file, "Trip_0002.JPG");
    // Only the last extension survives: C.CR2.jpg becomes Trip_0003.jpg, while its RAW takes the
    // same base and keeps .CR2.
    EXPECT_EQ(album.files(c).file, "Trip_0003.jpg");
    EXPECT_EQ(album.files(c).rawFile, "Trip_0003.CR2");
    EXPECT_EQ(album.list.getHead("CoverFile"), "Trip_0002.JPG") << "the cover follows";
    const QStringList photos = {"Trip_0001.jpg", "Trip_0002.JPG", "Trip_0003.jpg"};
    EXPECT_EQ(album.names(album.folders.photos), photos);
    EXPECT_EQ(album.names(album.folders.previews), photos);
    EXPECT_EQ(album.names(album.folders.thumbnails), photos);
    // The old marker text under the new name proves that the preview was moved, not rebuilt from
    // the photo.
    EXPECT_EQ(TestSupport::readFile(album.folders.previewOf("Trip_0002.JPG")), "preview B.JPG");
    EXPECT_EQ(album.names(album.folders.raw), QStringList({"Trip_0003.CR2"}));

    // Again: each name is taken by the item's own file.
    EXPECT_EQ(album.tripRename({a, b, c}), 3);
    // The index restarts at 1, so Trip_0001.jpg is found on disk and the suffix (1) is added; the
    // RAW below gets it too, as it shares the photo's base.
    EXPECT_EQ(album.files(a).file, "Trip_0001(1).jpg");
    EXPECT_EQ(album.files(c).file, "Trip_0003(1).jpg");
    EXPECT_EQ(album.files(c).rawFile, "Trip_0003(1).CR2");
}

TEST(FileRenaming, SingleRenamesByCase)
{
    struct Case
    {
        const char *name;
        QString file, raw, newName;
        bool moved;
        QString fileAfter, rawAfter;
    };
    // The long name is 252 letters plus the 4 bytes of .jpg, 256 in all and one over the limit. In
    // the second case the photo keeps its name, yet the outcome counts as moved because the RAW
    // was renamed.
    const Case cases[] = {
        {"the same name leaves matching files", "P.jpg", "P.CR2", "P.jpg", false, "P.jpg", "P.CR2"},
        {"a RAW of another base follows the photo", "P.jpg", "IMG_1.CR2", "P.jpg", true, "P.jpg",
         "P.CR2"},
        {"a slash is refused", "P.jpg", "", "../x.jpg", false, "P.jpg", ""},
        {"dot-dot is refused", "P.jpg", "", "..", false, "P.jpg", ""},
        {"over 255 bytes is refused", "P.jpg", "", QString(252, 'e') + ".jpg", false, "P.jpg", ""},
        {"a new extension keeps the photo's", "P.jpg", "", "Q.png", true, "Q.png.jpg", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Album album;
        const int id = album.item(c.file, c.raw);
        const RenameOutcome outcome = renameItemFiles(album.folders, album.files(id), c.newName);
        applyOutcome(album.list, outcome);
        EXPECT_EQ(outcome.anyMoved(), c.moved);
        EXPECT_EQ(album.files(id).file, c.fileAfter);
        EXPECT_EQ(album.files(id).rawFile, c.rawAfter);
        // For a refused name this is the original file, so the check also shows that a refusal
        // leaves the photo in place.
        EXPECT_TRUE(QFile::exists(QDir(album.folders.photos).filePath(c.fileAfter)));
        // The listing holds plain files only, so the package folder itself does not count and zero
        // means no loose file beside it.
        EXPECT_EQ(album.names(QDir(album.dir.path()).filePath(".")).size(), 0)
            << "nothing lands outside the package";
    }
}

TEST(FileRenaming, ATakenTargetIsNeverReplacedAndAStalePreviewIsMadeAnew)
{
    Album album;
    const int id = album.item("A.jpg");
    // This puts B.jpg on disk without a list entry, so the refusal has to come from the file
    // itself.
    album.photo("B.jpg"); // another item's photo
    EXPECT_FALSE(renameItemFiles(album.folders, album.files(id), "B.jpg").anyMoved());
    EXPECT_TRUE(QFile::exists(QDir(album.folders.photos).filePath("A.jpg")));

    // No photo is called C.jpg, so the rename may go ahead although a leftover preview already has
    // that name.
    TestSupport::writeFile(album.folders.previewOf("C.jpg"), "stale");
    const RenameOutcome outcome = renameItemFiles(album.folders, album.files(id), "C.jpg");
    ASSERT_EQ(outcome.file, "C.jpg");
    const QByteArray preview = TestSupport::readFile(album.folders.previewOf("C.jpg"));
    // JPEG data starts with the bytes FF D8. Neither the stale text nor the moved marker text of
    // A.jpg would pass.
    EXPECT_TRUE(preview.startsWith("\xff\xd8")) << "made from the photo, not the stale file";
    EXPECT_FALSE(QFile::exists(album.folders.previewOf("A.jpg")));
    EXPECT_FALSE(QFile::exists(album.folders.thumbnailOf("A.jpg")));
}

TEST(FileRenaming, IndexPartsAndExamples)
{
    const QString date = "2008-05-01 12:30:45";
    struct Case
    {
        int type, k;
        QString date, expected;
    };
    // Type 1 pads to at least four digits and does not cut longer numbers; type 3 turns the colons
    // of the time into dashes. An empty date or an unknown type such as 9 gives empty text.
    const Case cases[] = {
        {0, 12, date, "12"},
        {1, 7, date, "0007"},
        {1, 12345, date, "12345"},
        {2, 1, date, "20080501_123045"},
        {3, 1, date, "2008-05-01 12-30-45"},
        {2, 1, "", ""},
        {9, 1, date, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(indexPart(c.type, c.k, c.date), c.expected) << c.type << " " << c.k;
    const QDateTime now(QDate(2024, 2, 3), QTime(4, 5, 6));
    EXPECT_EQ(exampleText("T", "s", 1, now), "T0001s.jpg, T0002s.jpg, T0003s.jpg ...");
    EXPECT_EQ(exampleText("T", "", 2, now), "T20240203_040506.jpg ...\r\r(yyyymmdd_hhmmss)");
    EXPECT_EQ(exampleText("T", "", 7, now), "");
    // The last argument ignores case when true, so both b and B are replaced, and the new text
    // goes in as written.
    EXPECT_EQ(replaceAll("abcABC", "b", "x", true), "axcAxC");
    EXPECT_EQ(replaceAll("abcABC", "b", "x", false), "axcABC");
    EXPECT_EQ(replaceAll("abc", "", "x", true), "abc") << "an empty find changes nothing";
}
