/*
 * Works out where an album package keeps each kind of file and finds an item's file from its data
 * type. forPackage fixes the folders once; the lookups then pair a rule's folder with the file
 * name that the caller's value function returns for the rule's key, and readableIn turns down
 * paths that lead out of the package.
 */
#include "store/AlbumFolders.h"

#include "store/DataListHandle.h"
#include "store/FileKinds.h"
#include "store/FileNames.h"
#include "store/PackagePaths.h"

#include <QFileInfo>

namespace AlbumLayout {

QString pathIn(const QString &packagePath, const char *relative)
{
    return packagePath + QLatin1Char('/') + QLatin1String(relative);
}

// Packages without a full-size folder keep their photos at the top level. The disk is checked at
// the time of the call.
QString photoFilesPath(const QString &packagePath)
{
    const QString full = pathIn(packagePath, kSizeFull);
    return QFileInfo(full).isDir() ? full : packagePath;
}

} // namespace AlbumLayout

AlbumFolders AlbumFolders::forPackage(const QString &packagePath)
{
    using namespace AlbumLayout;
    AlbumFolders folders;
    folders.package = packagePath;
    folders.photos = photoFilesPath(packagePath);
    folders.previews = pathIn(packagePath, kSizePreview);
    folders.thumbnails = pathIn(packagePath, kSizeThumbnail);
    // Raw and stereo lie under the photos folder, so photos must be set first.
    folders.raw = pathIn(folders.photos, kRawFolder);
    folders.stereo = pathIn(folders.photos, kStereoFolder);
    folders.nonPhoto = pathIn(packagePath, kNonPhotoFiles);
    folders.preflight = pathIn(packagePath, kPreflightFiles);
    return folders;
}

QString AlbumFolders::previewOf(const QString &file) const
{
    return JoinSinglePathComponent(previews, JpegFileName(file));
}

QString AlbumFolders::thumbnailOf(const QString &file) const
{
    return JoinSinglePathComponent(thumbnails, JpegFileName(file));
}

QString AlbumFolders::readableIn(const QString &folder, const QString &name) const
{
    const QString path = JoinSinglePathComponent(folder, name);
    return path.isEmpty() || PackagePaths::leadsOut(path, package) ? QString() : path;
}

namespace {

constexpr ItemFileRule kPhotoRule = {ItemDataTypePhoto, "File", &AlbumFolders::photos,
                                     "RevealJpegFileInFinder"};
constexpr ItemFileRule kSideFileRules[] = {
    {ItemDataTypeVideo, "VideoFile", &AlbumFolders::nonPhoto, "RevealVideoFileInFinder"},
    {ItemDataTypeRaw, "RawFile", &AlbumFolders::raw, "RevealRawFileInFinder"},
    {ItemDataTypeStereo, "StereoFile", &AlbumFolders::stereo, "RevealStereoFileInFinder"},
};

// The rule holds a pointer to member, so the same table works for any package: a raw item reads
// the RawFile value and looks in folders.raw.
QString fileByRule(const AlbumFolders &folders, const ItemFileRule &rule, const ItemValueOf &value)
{
    return folders.readableIn(folders.*rule.folder, value(QLatin1String(rule.fileKey)));
}

} // namespace

// Types without a row, photos among them, get the photo rule. The reference stays valid, as the
// rules are static constants.
const ItemFileRule &itemFileRuleOf(int dataType)
{
    for (const ItemFileRule &rule : kSideFileRules)
        if (rule.dataType == dataType)
            return rule;
    return kPhotoRule;
}

QString sideFileOf(const AlbumFolders &folders, int dataType, const ItemValueOf &value)
{
    return fileByRule(folders, itemFileRuleOf(dataType), value);
}

// Ignores the item's type, so a video item yields its File entry here and its VideoFile through
// sideFileOf.
QString photoFileOf(const AlbumFolders &folders, const ItemValueOf &value)
{
    return fileByRule(folders, kPhotoRule, value);
}
