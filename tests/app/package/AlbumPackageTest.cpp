/*
 * Checks how a plain folder becomes an album package, how an ID comes from a name, which strings
 * pass as one path component, how a package is copied and how keywords fill a fixed row of slots.
 * The folder tests build a directory, call into AlbumPackage and then compare what is on disk,
 * either as the sorted listing from tree() or as file bytes. Variants of one rule sit in tables
 * whose names or inputs are printed when a row fails. In the copy test the steps share one source
 * package and depend on their order.
 */
#include "app/package/AlbumPackage.h"

#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/document/KeywordSlots.h"
#include "store/FileNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using AppTestEnvironment::newFolder;

// Every path under root, relative, sorted: the shape of a tree.
QStringList tree(const QString &root)
{
    QStringList paths;
    // Hidden brings in names such as .DS_Store, and System brings in broken links and special
    // files, which would otherwise be missing from the comparison. Folders are entries too, so an
    // empty one shows. Without FollowSymlinks, a linked folder is listed but not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(root).relativeFilePath(it.next()));
    // QDirIterator promises no order, so the sort is what lets two listings be compared with ==.
    // It goes by character code: B.JPEG comes before a.jpg.
    paths.sort();
    return paths;
}

// Only the top level is sorted by kind. A subfolder moves whole, so sub/inner.jpg ends up under
// non-photo.files although it is a JPEG. A staging folder appears only when it has something to
// hold, and one that already exists is added to.
TEST(AlbumPackageTest, PlainFolderIsStagedByKind)
{
    struct Case
    {
        const char *name;
        QStringList files;    // relative paths to create
        // Must be in the order tree() gives, with the folders themselves listed. Empty means that
        // nothing may be created.
        QStringList expected; // the tree afterwards
    };
    const Case cases[] = {
        {"photos, text, hidden file and a folder",
         {"a.jpg", "B.JPEG", "note.txt", ".DS_Store", "sub/inner.jpg"},
         {"non-photo.files", "non-photo.files/.DS_Store", "non-photo.files/note.txt",
          "non-photo.files/sub", "non-photo.files/sub/inner.jpg", "preflight.files",
          "preflight.files/B.JPEG", "preflight.files/a.jpg"}},
        {"only photos: no non-photo folder",
         {"x.Jpg"},
         {"preflight.files", "preflight.files/x.Jpg"}},
        {"nothing to stage", {}, {}},
        {"a conversion cut short goes on",
         {"preflight.files/a.jpg", "b.jpg", "non-photo.files/n.txt", "m.txt"},
         {"non-photo.files", "non-photo.files/m.txt", "non-photo.files/n.txt", "preflight.files",
          "preflight.files/a.jpg", "preflight.files/b.jpg"}},
        {"only other files: no staging folder",
         {"clip.mov"},
         {"non-photo.files", "non-photo.files/clip.mov"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = newFolder(QStringLiteral("Plain.album"));
        for (const QString &file : c.files)
            ASSERT_TRUE(TestSupport::writeFile(package + QLatin1Char('/') + file, "bytes"));
        AlbumPackage::preprocessAlbumFiles(package);
        EXPECT_EQ(tree(package), c.expected);
    }
}

TEST(AlbumPackageTest, RealPhotosGoToStagingUntouched)
{
    const QString package = newFolder(QStringLiteral("Trip.album"));
    ASSERT_TRUE(AppTestEnvironment::copyFixturePhoto(QStringLiteral("Canon_40D.jpg"),
                                                     package + QStringLiteral("/IMG_1.JPG")));
    // Read before the call, because staging moves the file away from this path.
    const QByteArray before = TestSupport::readFile(package + QStringLiteral("/IMG_1.JPG"));
    AlbumPackage::preprocessAlbumFiles(package);
    EXPECT_EQ(TestSupport::readFile(package + QStringLiteral("/preflight.files/IMG_1.JPG")),
              before);
}

// Each character that is not kept becomes one underscore, so "Été" gives "_t_". A name of spaces
// alone gives a UUID and not "___".
TEST(AlbumPackageTest, IdentificationFromName)
{
    struct Case
    {
        QString name;
        QString expected; // empty: a new UUID
    };
    const Case cases[] = {
        {QStringLiteral("My Album 2009"), QStringLiteral("My_Album_2009")},
        {QStringLiteral("Été"), QStringLiteral("_t_")},
        {QStringLiteral("a/b:c"), QStringLiteral("a_b_c")},
        {QStringLiteral("$%-._"), QStringLiteral("$%-._")},
        {QStringLiteral("   "), QString()},
        {QString(), QString()},
    };
    // Anchored at both ends and upper case only, so the lower-case form in braces that
    // QUuid::toString() gives by default does not match.
    const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString id = AlbumPackage::getIDString(c.name);
        if (c.expected.isEmpty())
            EXPECT_TRUE(uuid.match(id).hasMatch()) << id.toStdString();
        else
            EXPECT_EQ(id, c.expected);
    }
}

// Two dots are refused only as the whole name: "..a.jpg" and "a..jpg" pass. A slash anywhere
// fails, and so does an empty name.
TEST(AlbumPackageTest, SinglePathComponents)
{
    struct Case
    {
        const char *name;
        bool expected;
    };
    const Case cases[] = {{"a.jpg", true}, {"", false},         {".", false},
                          {"..", false},   {"../x.jpg", false}, {"a/b.jpg", false},
                          {"/etc", false}, {"..a.jpg", true},   {"a..jpg", true}};
    for (const Case &c : cases)
        EXPECT_EQ(IsSinglePathComponent(QString::fromUtf8(c.name)), c.expected) << c.name;
}

TEST(AlbumPackageTest, CopyPackageStreamsAWholeTreeAndNeverIntoItself)
{
    const QString package = newFolder(QStringLiteral("Source.album"));
    ASSERT_TRUE(AlbumPackage::createBlankStudioPackage(package));
    ASSERT_TRUE(AppTestEnvironment::copyFixturePhoto(
        QStringLiteral("Nikon_D70.jpg"), package + QStringLiteral("/studio.data/size_full/n.jpg")));
    // A dot file, so that the tree comparison below also shows whether hidden files are copied.
    ASSERT_TRUE(TestSupport::writeFile(package + QStringLiteral("/non-photo.files/.hidden"), "h"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), package + QStringLiteral("/link")));

    struct Refusal
    {
        const char *name;
        QString target;
    };
    // The last spelling names package/Copy.album once "x/.." is folded away.
    const Refusal refusals[] = {
        {"itself", package},
        {"a folder inside", package + QStringLiteral("/studio.data/Copy.album")},
        {"dot-dot spelling of inside", package + QStringLiteral("/x/../Copy.album")},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        QString error;
        EXPECT_FALSE(AlbumPackage::copyPackage(package, r.target, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(package + QStringLiteral("/studio.data/Copy.album")));
    }

    // Placed beside the source, so that the entry count of the parent folder further down covers
    // both packages.
    const QString target = QFileInfo(package).absolutePath() + QStringLiteral("/Copy.album");
    QString error;
    // A link leading out of the album refuses the copy: the file it shows is never read.
    EXPECT_FALSE(AlbumPackage::copyPackage(package, target, &error));
    EXPECT_EQ(error, QStringLiteral("a link leads out of the album: ") + package +
                         QStringLiteral("/link"));
    // A partial target would also block the later copy, since an existing target is refused.
    EXPECT_FALSE(QFileInfo::exists(target));
    ASSERT_TRUE(QFile::remove(package + QStringLiteral("/link")));
    ASSERT_TRUE(AlbumPackage::copyPackage(package, target, &error)) << error.toStdString();
    EXPECT_EQ(tree(target), tree(package));
    // tree() compares names only, so the photo's bytes need a check of their own.
    EXPECT_EQ(TestSupport::readFile(target + QStringLiteral("/studio.data/size_full/n.jpg")),
              TestSupport::readFile(package + QStringLiteral("/studio.data/size_full/n.jpg")));
    // No staging folder is left beside the copy.
    EXPECT_EQ(QDir(QFileInfo(package).absolutePath())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
              2);
    // The arguments are those of the copy that just succeeded; the difference is that the target
    // now exists.
    EXPECT_FALSE(AlbumPackage::copyPackage(package, target, &error)) << "an existing target stays";
}

TEST(KeywordSlotsTest, FillAndJoin)
{
    // k1 to k60, ten more than there are slots.
    QStringList sixty;
    for (int i = 1; i <= 60; ++i)
        sixty.append(QStringLiteral("k%1").arg(i));
    struct Case
    {
        const char *name;
        QString head;
        QStringList global;
        // Compared from slot 0 on. A closing "" shows that the slot after the last keyword is
        // empty.
        QStringList firstSlots;
        QString joined;
    };
    const Case cases[] = {
        {"empty entry between two",
         QStringLiteral("sea;;sun;"),
         {},
         {"sea", "sun", ""},
         QStringLiteral("sea;sun;")},
        {"no trailing separator",
         QStringLiteral("a;b"),
         {},
         {"a", "b", ""},
         QStringLiteral("a;b;")},
        {"global keywords follow, without duplicates",
         QStringLiteral("a;b;"),
         {QStringLiteral("b"), QStringLiteral(""), QStringLiteral("c")},
         {"a", "b", "c", ""},
         QStringLiteral("a;b;c;")},
        {"duplicates in the album",
         QStringLiteral("a;a;b;"),
         {},
         {"a", "b", ""},
         QStringLiteral("a;b;")},
        {"nothing", QString(), {}, {""}, QString()},
        {"sixty keywords: only fifty slots",
         sixty.join(QLatin1Char(';')),
         {QStringLiteral("global")},
         {"k1", "k2"},
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KeywordSlots filled;
        filled.fill(c.head, c.global);
        // Fatal on failure, because a shorter list would put at(i) below out of range.
        ASSERT_EQ(filled.strings().size(), KeywordSlots::kCount);
        for (int i = 0; i < c.firstSlots.size(); ++i)
            EXPECT_EQ(filled.strings().at(i), c.firstSlots.at(i)) << "slot " << i;
        // An empty joined is a real expectation only when head is empty too. In the sixty-keyword
        // row it means "not compared here"; that result is checked after the loop.
        if (!c.joined.isEmpty() || c.head.isEmpty()) {
            EXPECT_EQ(filled.joined(), c.joined);
        }
    }
    KeywordSlots many;
    many.fill(sixty.join(QLatin1Char(';')), {QStringLiteral("global")});
    // The surplus is dropped from the end. Global keywords come after the album's own, so with
    // fifty slots taken none of them gets in.
    EXPECT_EQ(many.strings().last(), QLatin1String("k50"));
    EXPECT_FALSE(many.strings().contains(QStringLiteral("global")));
    // joined() puts a separator after each keyword, the last included, so fifty keywords give
    // fifty semicolons and not forty-nine.
    EXPECT_EQ(many.joined().count(QLatin1Char(';')), 50);
}

} // namespace
