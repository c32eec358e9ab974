#include "store/AlbumFolders.h"

#include "store/DataListHandle.h"

#include <QDir>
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

    ASSERT_TRUE(QDir().mkpath(package + "/studio.data/size_full"));
    folders = AlbumFolders::forPackage(package);
    EXPECT_EQ(folders.photos, package + "/studio.data/size_full");
    EXPECT_EQ(folders.raw, package + "/studio.data/size_full/raw");
    EXPECT_EQ(folders.stereo, package + "/studio.data/size_full/stereo");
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
        EXPECT_STREQ(itemFileRuleOf(c.dataType).revealTitleKey, c.revealTitleKey) << c.name;
        EXPECT_EQ(photoFileOf(folders, value), QStringLiteral("/p/a.jpg")) << c.name;
    }
    // A name that could lead out of its folder names no file.
    const auto escaping = [](const QString &key) {
        return key == QLatin1String("VideoFile") ? QStringLiteral("../x.mov") : QString();
    };
    EXPECT_TRUE(sideFileOf(folders, ItemDataTypeVideo, escaping).isEmpty());
    EXPECT_TRUE(photoFileOf(folders, escaping).isEmpty());
}

} // namespace
