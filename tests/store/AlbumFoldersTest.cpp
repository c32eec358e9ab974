/*
 * Checks how a package path becomes the set of folders its files live in, how an item's data type
 * picks its side file, and which names readableIn accepts. The first test builds packages on disk,
 * because forPackage answers according to what exists there. The second fills AlbumFolders by
 * hand, since joining names to folders needs no real files. The third lays symbolic links inside
 * and out of a package and asks about each one. Every test makes its own data, so their order does
 * not matter.
 */
#include "store/AlbumFolders.h"

#include "store/DataListHandle.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(AlbumFolders, FolderOfEachKind)
{
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("A.album"));
    ASSERT_TRUE(QDir().mkpath(package));
    // An older album without size folders keeps its photos in the package itself.
    AlbumFolders folders = AlbumFolders::forPackage(package);
    EXPECT_EQ(folders.photos, package);
    EXPECT_EQ(folders.raw, package + "/raw");

    // The layout is chosen from the disk at the time of the call, so forPackage has to run again
    // once size_full exists. Photos then moves from A.album to A.album/studio.data/size_full, and
    // raw moves along with it.
    ASSERT_TRUE(QDir().mkpath(package + "/studio.data/size_full"));
    folders = AlbumFolders::forPackage(package);
    EXPECT_EQ(folders.photos, package + "/studio.data/size_full");
    EXPECT_EQ(folders.raw, package + "/studio.data/size_full/raw");
    EXPECT_EQ(folders.stereo, package + "/studio.data/size_full/stereo");
    // These two folders stay directly under the package even when the photos live in size_full.
    EXPECT_EQ(folders.nonPhoto, package + "/non-photo.files");
    EXPECT_EQ(folders.preflight, package + "/preflight.files");
}

TEST(AlbumFolders, SideFileOfEachDataType)
{
    AlbumFolders folders;
    folders.photos = "/p";
    folders.raw = "/p/raw";
    folders.stereo = "/p/stereo";
    folders.nonPhoto = "/n";
    // Each key has its own extension, so a wrong key shows in the result as clearly as a wrong
    // folder. For video, VideoFile gives a.mov, which joined to nonPhoto makes /n/a.mov.
    const QMap<QString, QString> item = {
        {"File", "a.jpg"}, {"RawFile", "a.nef"}, {"VideoFile", "a.mov"}, {"StereoFile", "a.mpo"}};
    const auto value = [&item](const QString &key) { return item.value(key); };
    struct Case
    {
        const char *name;
        int dataType;
        const char *file;
        const char *revealTitleKey;
    };
    // Panoramas and the unknown type 0 resolve like photos: the File name under the photos folder,
    // with the JPEG title.
    const Case cases[] = {
        {"photo", ItemDataTypePhoto, "/p/a.jpg", "RevealJpegFileInFinder"},
        {"raw", ItemDataTypeRaw, "/p/raw/a.nef", "RevealRawFileInFinder"},
        {"video", ItemDataTypeVideo, "/n/a.mov", "RevealVideoFileInFinder"},
        {"panorama", ItemDataTypePanorama, "/p/a.jpg", "RevealJpegFileInFinder"},
        {"stereo", ItemDataTypeStereo, "/p/stereo/a.mpo", "RevealStereoFileInFinder"},
        {"unknown", 0, "/p/a.jpg", "RevealJpegFileInFinder"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sideFileOf(folders, c.dataType, value), QString::fromLatin1(c.file)) << c.name;
        // STREQ compares the characters; EXPECT_EQ on two const char pointers would compare
        // addresses.
        EXPECT_STREQ(itemFileRuleOf(c.dataType).revealTitleKey, c.revealTitleKey) << c.name;
        EXPECT_EQ(photoFileOf(folders, value), QStringLiteral("/p/a.jpg")) << c.name;
    }
    // A name that could lead out of its folder names no file.
    const auto escaping = [](const QString &key) {
        // Every key but VideoFile yields a null string, so this one lookup covers both a climbing
        // name and a missing File name.
        return key == QLatin1String("VideoFile") ? QStringLiteral("../x.mov") : QString();
    };
    EXPECT_TRUE(sideFileOf(folders, ItemDataTypeVideo, escaping).isEmpty());
    EXPECT_TRUE(photoFileOf(folders, escaping).isEmpty());
}

// Which files of a package a reader may open: every link followed, the file must stay inside.
TEST(AlbumFolders, ReadableFilesStayInsideThePackage)
{
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("A.album"));
    const QString photos = package + QStringLiteral("/studio.data/size_full");
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(photos));
    ASSERT_TRUE(QDir().mkpath(outside));
    const auto write = [](const QString &path) {
        // The local QFile closes when the lambda returns, which flushes the byte. Opening does not
        // create parent folders, so the mkpath calls come first.
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    ASSERT_TRUE(write(photos + QStringLiteral("/own.jpg")));
    ASSERT_TRUE(write(outside + QStringLiteral("/private.jpg")));
    ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/studio.data/size_preview")));
    // A relative target is resolved from the folder that holds the link. From size_full, three
    // steps up pass studio.data and A.album and reach the temporary directory, so around.jpg
    // leaves the package and comes back in, while relative.jpg ends in the outside folder.
    const QMap<QString, QString> links = {
        {QStringLiteral("inside.jpg"), QStringLiteral("own.jpg")},
        {QStringLiteral("around.jpg"),
         QStringLiteral("../../../A.album/studio.data/size_full/own.jpg")},
        {QStringLiteral("absolute.jpg"), outside + QStringLiteral("/private.jpg")},
        {QStringLiteral("relative.jpg"), QStringLiteral("../../../outside/private.jpg")},
        {QStringLiteral("dangling.jpg"), QStringLiteral("../../../outside/gone.jpg")},
        {QStringLiteral("chain.jpg"), QStringLiteral("absolute.jpg")},
        {QStringLiteral("folder"), outside},
    };
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        ASSERT_TRUE(QFile::link(it.value(), photos + QLatin1Char('/') + it.key()))
            << it.key().toStdString();
    struct Case
    {
        const char *name;
        bool readable;
    };
    // dangling.jpg and missing.jpg both lack a file, yet only the first is refused, because its
    // link points out of the package. The name ".." is refused although it would lead to
    // studio.data, which is still inside.
    const Case cases[] = {
        {"own.jpg", true},       {"inside.jpg", true},          {"around.jpg", true},
        {"missing.jpg", true}, // a missing file fails where it is read, as before
        {"absolute.jpg", false}, {"relative.jpg", false},       {"dangling.jpg", false},
        {"chain.jpg", false},    {"folder/private.jpg", false}, {"..", false},
    };
    const AlbumFolders folders = AlbumFolders::forPackage(package);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!folders.readableIn(folders.photos, QLatin1String(c.name)).isEmpty(), c.readable);
    }
    // A folder of the package that is itself a link out makes every file in it unreadable.
    ASSERT_TRUE(QDir(package + QStringLiteral("/studio.data/size_preview")).removeRecursively());
    // The real folder had to be removed first, since a link cannot take a name in use. folders was
    // filled before the swap, so the refusal depends on readableIn looking at the disk when
    // called. private.jpg does exist outside, so a missing file is not the reason.
    ASSERT_TRUE(QFile::link(outside, package + QStringLiteral("/studio.data/size_preview")));
    EXPECT_TRUE(folders.readableIn(folders.previews, QStringLiteral("private.jpg")).isEmpty());
}

} // namespace
