/*
 * Brings photos, videos, raw and stereo files into an album, makes their previews, and moves the
 * files of items to the Trash. A load has three steps: reserveNames() fixes the names,
 * prepareItem() places the files and gathers the values without touching a list, and applyItem()
 * writes those values into a row. Removal is split the same way: trashItemFiles() works on the
 * disk and hands a TrashOutcome to applyTrashOutcome(), which changes the list. Copies and
 * converted pictures are written under a partial name first, and final names are given by calls
 * that do not replace.
 */
#include "app/package/ItemLoader.h"

#include "app/package/AlbumPackage.h"
#include "app/package/IptcText.h"
#include "platform/PackageFile.h"
#include "platform/WholeFile.h"
#include "platform/Workspace.h"
#include "store/DataListHandle.h"
#include "store/ExifWriting.h"
#include "store/FileNames.h"
#include "store/PackagePaths.h"
#include "store/PhotoItemTags.h"
#include "store/VideoProcessing.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// List dates are local time without a zone, so every date written here has to go through this one
// format to be comparable.
QString localDate(const QDateTime &time)
{
    return time.toLocalTime().toString(kDateFormat);
}

// Keys an item from a library import or from a closed album brings along.
constexpr std::array kLibraryKeys = {"CaptureDate", "Longitude", "Latitude",
                                     "Elevation",   "Heading",   "Description"};
// prepareAnyItem() takes these over where they are not empty, so a blank one leaves what the
// picture's tags gave. The library keys above replace a value whenever the key is present, even
// with an empty text.
constexpr std::array kUserKeys = {"CaptureDate", "Longitude", "Latitude", "Elevation", "Heading",
                                  "Description", "Keywords",  "Star",     "InfoURL"};

bool statPath(const QString &path, struct stat *st)
{
    return ::stat(QFile::encodeName(path).constData(), st) == 0;
}

// UTIME_OMIT leaves the access time as it is; only the second entry, the modification time, is
// set.
bool setModificationTime(const QString &path, const struct timespec &time)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, time};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Gives the file its final name unless that name is taken; atomic where the file system can.
bool renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    // Any other error is final, a taken name (EEXIST) among them. It is returned with errno
    // untouched, because moveFileChecked() looks for EXDEV there.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // Without the flag: a hard link never replaces either.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
}

// Copies the bytes of an open file into a new one; false on any short write.
bool copyBytes(int in, int out)
{
    for (;;) {
        // Null offsets make both file positions advance with each call, so the read and write loop
        // below goes on where this one stopped. A call moves at most 1 << 24 bytes, and 0 means
        // the end of the file.
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 24, 0);
        if (copied == 0)
            return true;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        // These four errors mean that the call cannot serve this pair of files, and the plain loop
        // takes over. Anything else, such as a full disk, is a real failure, noted so that
        // prepareItem() can tell the lack of room from other causes.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            WholeFile::noteThreadError(errno);
            return false;
        }
        break;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take only a part: of 65536 bytes a first call may take 40000, and the next
        // round then offers the remaining 25536.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                // A write that takes nothing without an error is counted as a full disk.
                WholeFile::noteThreadError(put < 0 ? errno : ENOSPC);
                return false;
            }
            done += put;
        }
    }
}

// A second name for the file (the same bytes) where the file system allows, else a copy.
bool linkOrCopy(const QString &from, const QString &to)
{
    // link() would give a second name to the symbolic link itself rather than to the photo, so
    // links are refused.
    if (QFileInfo(from).isSymLink() || !QFileInfo(from).isFile())
        return false;
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    // A taken name would stop a copy as well. Other errors, such as a different file system, leave
    // the copy as the way to go.
    return errno != EEXIST && ItemLoader::copyFileChecked(from, to);
}

// mkpath also succeeds when the folder is already there, so callers need not ask first.
bool makeFolder(const QString &path)
{
    return QDir().mkpath(path);
}

// One placement of a file, remembered so that a failed load can take it back.
struct Placement
{
    QString from, to;
    // Tells undo() how to take the file back: a moved one returns to its source, a copy or link is
    // deleted.
    bool moved = false;
};

// Only a success is recorded, so undo() does not touch a file that stood at the target before and
// made the placement fail.
bool place(const QString &from, const QString &to, bool move, QList<Placement> &done)
{
    const bool ok =
        move ? ItemLoader::moveFileChecked(from, to) : ItemLoader::copyFileChecked(from, to);
    if (ok)
        done.append({from, to, move});
    return ok;
}

// Goes from the last placement to the first, so each step meets the files as its own placement
// left them.
void undo(const QList<Placement> &done)
{
    for (auto it = done.crbegin(); it != done.crend(); ++it) {
        if (it->moved)
            ItemLoader::moveFileChecked(it->to, it->from);
        else
            QFile::remove(it->to);
    }
}

// The item's photo opened beneath the album (refused as missing for a name that is no file
// name inside it).
std::shared_ptr<PackageFile> openPhoto(const AlbumFolders &album, const QString &file)
{
    return PackageFile::openShared({album.package, JoinSinglePathComponent(album.photos, file)});
}

// Size, Modified, Width and Height as the opened photo has them.
ItemValues valuesOf(const std::shared_ptr<PackageFile> &picture)
{
    ItemValues values{{QStringLiteral("Size"), QString::number(picture->size())},
                      {QStringLiteral("Modified"), localDate(picture->lastModified())}};
    bool opened = false;
    const ItemValues tags = ReadPhotoItemTags(picture, &opened);
    // When the tags cannot be read, the two keys are left out rather than set empty, and
    // applyPhotoValues() then keeps the list's old Width and Height.
    if (opened) {
        values.insert(QStringLiteral("Width"), tags.value(QStringLiteral("Width")));
        values.insert(QStringLiteral("Height"), tags.value(QStringLiteral("Height")));
    }
    return values;
}

bool makePreviews(const AlbumFolders &album, const FileSource &picture, const QString &file,
                  const QImage &eighth = {})
{
    return IPResizeImage2_Auto(picture, album.previewOf(file), album.thumbnailOf(file),
                               ItemLoader::kPreviewSide, ItemLoader::kPreviewSide,
                               ItemLoader::kThumbnailSide, ItemLoader::kThumbnailSide,
                               eighth) == kIPDone;
}

// Removes a file of the package; a file that a linked folder puts outside it is left alone.
void removeInside(const AlbumFolders &album, const QString &path)
{
    if (PackagePaths::resolvesInside(path, album.package))
        QFile::remove(path);
}

void removePreviews(const AlbumFolders &album, const QString &file)
{
    removeInside(album, album.previewOf(file));
    removeInside(album, album.thumbnailOf(file));
}

QString sizeOf(const QString &path)
{
    return QString::number(QFileInfo(path).size());
}

// The reference is the file whose facts count, which for a copied JPEG is the source. Not every
// file system records a birth time; the modification time then stands in for Created.
void writeFileFacts(ItemValues &values, const QString &reference)
{
    const QFileInfo info(reference);
    values.insert(QStringLiteral("Size"), QString::number(info.size()));
    values.insert(QStringLiteral("Modified"), localDate(info.lastModified()));
    const QDateTime born = info.birthTime();
    values.insert(QStringLiteral("Created"),
                  localDate(born.isValid() ? born : info.lastModified()));
    values.insert(QStringLiteral("Archived"), localDate(QDateTime::currentDateTime()));
}

// The values of the picture's tags, and whether it is a panorama; step 6 and 7 of a load.
bool writePictureTags(ItemValues &values, const QString &picture, const QString &fallbackDate)
{
    bool opened = false;
    ItemValues tags = ReadPhotoItemTags(picture, &opened);
    // Nothing is written in this case, not even CaptureDate, and the caller goes on as for a
    // picture that is no panorama.
    if (!opened)
        return false;
    // The IPTC texts come second because they are to replace the Description and Keywords read
    // from the other tags.
    const IptcTexts iptc = ReadIptcTexts(picture);
    if (iptc.caption)
        tags.insert(QStringLiteral("Description"), *iptc.caption);
    if (iptc.keywords)
        tags.insert(QStringLiteral("Keywords"), *iptc.keywords);
    // Taken out before the loop, so that an empty date is not copied over and the fallback can
    // fill its place.
    const QString captureDate = tags.take(QStringLiteral("CaptureDate"));
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        values.insert(it.key(), it.value());
    values.insert(QStringLiteral("CaptureDate"),
                  captureDate.isEmpty() ? fallbackDate : captureDate);
    return IsPanorama(tags.value(QStringLiteral("Width")).toInt(),
                      tags.value(QStringLiteral("Height")).toInt());
}

// Runs after writePictureTags(), so the clip's own date, camera and position replace those read
// from the poster picture. Facts that are absent leave the earlier value. The sizes get keys of
// their own, since Width and Height describe the poster.
void writeVideoFacts(ItemValues &values, const QVariantMap &facts)
{
    auto present = [&](const char *key) { return facts.contains(QLatin1String(key)); };
    auto number = [&](const char *key) { return facts.value(QLatin1String(key)).toDouble(); };
    if (present("Width"))
        values.insert(QStringLiteral("VideoWidth"),
                      QString::number(facts.value(QStringLiteral("Width")).toInt()));
    if (present("Height"))
        values.insert(QStringLiteral("VideoHeight"),
                      QString::number(facts.value(QStringLiteral("Height")).toInt()));
    if (present("Duration"))
        values.insert(QStringLiteral("VideoDuration"), FormatFixed(number("Duration"), 2));
    for (const char *key : {"CameraMaker", "CameraModel", "CaptureDate", "TimeZone"})
        if (present(key))
            values.insert(QLatin1String(key), facts.value(QLatin1String(key)).toString());
    if (present("Longitude"))
        values.insert(QStringLiteral("Longitude"), FormatFixed(number("Longitude"), 6));
    if (present("Latitude"))
        values.insert(QStringLiteral("Latitude"), FormatFixed(number("Latitude"), 6));
    if (present("Elevation"))
        values.insert(QStringLiteral("Elevation"), FormatFixed(number("Elevation"), 1));
}

// Loading a file without item values (or with values that carry no `ID`).
LoadedItem prepareFile(const AlbumFolders &album, const LoadRequest &request,
                       const IPCancelPredicate &cancel)
{
    LoadedItem item;
    const QString &source = request.source;
    const QString &file = request.photoName;
    // The name is joined to folder paths below, so it has to be a single component; a separator in
    // it could lead out of the photos folder.
    if (!IsSinglePathComponent(file))
        return item;
    const QString destination = album.photos + QLatin1Char('/') + file;
    const ImportKind kind = ImportKindOf(source);

    // The source's times are read now, because a move further down takes the file away from this
    // path.
    struct stat sourceStat;
    if (!statPath(source, &sourceStat))
        return item;
    QString fallbackDate = localDate(QFileInfo(source).lastModified());
    if (kind == ImportKind::Raw) {
        // dcraw reports the epoch for a file that carries no time stamp.
        const QString stamp = IPGetRawTimestamp(source);
        if (!stamp.isEmpty() && stamp != localDate(QDateTime::fromSecsSinceEpoch(0)))
            fallbackDate = stamp;
    }

    // Filled while the poster is made, and written to the item further down only if the clip
    // itself is kept.
    QVariantMap facts;
    bool made = false;
    // A made picture takes its name only once it is whole, so that a crash leaves no truncated
    // picture under an item's name, only a hidden partial file that the next opening removes.
    const QString partial = ItemLoader::partialPathFor(destination);
    switch (kind) {
    case ImportKind::Jpeg:
        if (request.originalInPlace) {
            // The source already is the album's photo, so only its previews are missing.
            made = makePreviews(album, source, file);
        } else if (request.operation == 2) {
            // For a move the previews come first: if they fail, the source still lies under its
            // old name. If the move fails instead, the previews are removed, as no photo would
            // belong to them.
            made = makePreviews(album, source, file);
            if (made && !ItemLoader::moveFileChecked(source, destination)) {
                removePreviews(album, file);
                made = false;
            }
        } else {
            // For a copy the order can be the other way round, since the source stays and a
            // failure only has to delete the new file.
            made = ItemLoader::copyFileChecked(source, destination);
            if (made && !makePreviews(album, source, file)) {
                QFile::remove(destination);
                made = false;
            }
        }
        break;
    case ImportKind::Video:
        made =
            VPMakePreviewImageAndVideoInfo(source, partial, ItemLoader::kPosterSeconds, &facts) &&
            QFileInfo::exists(partial);
        break;
    case ImportKind::Stereo:
        made = IPMakeJpegForStereoImage(source, partial, QString()) == kIPDone;
        break;
    case ImportKind::Raw:
    case ImportKind::Other:
        // Raw files and other images share this conversion, the one step that is given the cancel
        // predicate. Any result but kIPDone, a cancelled one included, counts as not made.
        made = IPConvertToJpegImage(source, partial, cancel) == kIPDone;
        break;
    case ImportKind::None:
        return item;
    }
    if (kind != ImportKind::Jpeg) {
        made = made && renameNoReplace(partial, destination);
        QFile::remove(partial);
    }
    // The previews are made from the finished JPEG under its final name; for a JPEG source the
    // switch has made them already.
    if (made && kind != ImportKind::Jpeg && !makePreviews(album, destination, file)) {
        removePreviews(album, file);
        made = false;
    }
    if (!made) {
        if (kind != ImportKind::Jpeg)
            QFile::remove(destination);
        return item;
    }

    // A copy is born at the time of copying, so Created has to be read from the source. A moved
    // file is described at its new place, and for a converted one Size has to be that of the JPEG
    // made, not of the raw or video file.
    const bool copiedJpeg = kind == ImportKind::Jpeg && request.operation != 2;
    if (kind == ImportKind::Jpeg)
        setModificationTime(destination, sourceStat.st_mtim);
    ItemValues &values = item.values;
    values.insert(QStringLiteral("File"), file);
    writeFileFacts(values, copiedJpeg ? source : destination);
    const bool panorama = writePictureTags(values, destination, fallbackDate);
    // The type for an item whose original is not kept. The blocks below replace it with video, raw
    // or stereo once the original is in place, so a raw file imported without its original stays a
    // photo or panorama.
    values.insert(QStringLiteral("DataType"),
                  GetDataTypeString(panorama ? ItemDataTypePanorama : ItemDataTypePhoto));

    const bool move = request.operation == 2;
    QList<Placement> placed;
    // An original already in its folder (taken back after a crash) stays where it is.
    auto placeOriginal = [&](const QString &target, bool moveIt) {
        return request.originalInPlace ? QFileInfo(target).isFile()
                                       : place(source, target, moveIt, placed);
    };
    // Treatment 2 copies the clip and 3 moves it; any other value keeps just the poster. The
    // VideoFile keys and the type are set only when the clip is in its folder, so the item does
    // not name a clip that is not there.
    if (kind == ImportKind::Video && (request.videoTreatment == 2 || request.videoTreatment == 3) &&
        IsSinglePathComponent(request.videoName) && makeFolder(album.nonPhoto)) {
        const QString clip = album.nonPhoto + QLatin1Char('/') + request.videoName;
        if (placeOriginal(clip, request.videoTreatment == 3)) {
            values.insert(QStringLiteral("VideoFile"), request.videoName);
            values.insert(QStringLiteral("VideoSize"), sizeOf(clip));
            writeVideoFacts(values, facts);
            values.insert(QStringLiteral("DataType"), GetDataTypeString(ItemDataTypeVideo));
        }
    }
    // The same rule for raw files: 2 copies, 3 moves, and without the original the item keeps only
    // the converted picture.
    if (kind == ImportKind::Raw && (request.rawTreatment == 2 || request.rawTreatment == 3) &&
        IsSinglePathComponent(request.rawName) && makeFolder(album.raw)) {
        const QString raw = album.raw + QLatin1Char('/') + request.rawName;
        if (placeOriginal(raw, request.rawTreatment == 3)) {
            values.insert(QStringLiteral("RawFile"), request.rawName);
            values.insert(QStringLiteral("RawSize"), sizeOf(raw));
            values.insert(QStringLiteral("DataType"), GetDataTypeString(ItemDataTypeRaw));
        }
    }
    // Stereo originals have no treatment setting: they are kept in each case, and moved when the
    // operation is 2.
    if (kind == ImportKind::Stereo && IsSinglePathComponent(request.stereoName) &&
        makeFolder(album.stereo)) {
        const QString stereo = album.stereo + QLatin1Char('/') + request.stereoName;
        if (placeOriginal(stereo, move)) {
            values.insert(QStringLiteral("StereoFile"), request.stereoName);
            values.insert(QStringLiteral("StereoSize"), sizeOf(stereo));
            values.insert(QStringLiteral("DataType"), GetDataTypeString(ItemDataTypeStereo));
        }
    }

    // Written last, so that what the library says wins over the picture's tags. Keywords are
    // replaced only by a text that is not empty.
    if (request.info) {
        for (const char *key : kLibraryKeys)
            if (request.info->contains(QLatin1String(key)))
                values.insert(QLatin1String(key), request.info->value(QLatin1String(key)));
        const QString keywords = request.info->value(QStringLiteral("Keywords"));
        if (!keywords.isEmpty())
            values.insert(QStringLiteral("Keywords"), keywords);
    }
    // Split only now, since the tags and the library may both have set Keywords above.
    item.keywords = ItemLoader::keywordParts(values.value(QStringLiteral("Keywords")));
    item.status = LoadStatus::Made;
    return item;
}

// Loading an item of another open album with its values.
LoadedItem prepareFromAlbum(const AlbumFolders &album, const LoadRequest &request)
{
    LoadedItem item;
    // Both sourceAlbum and info have to be set here; prepareAnyItem() checks them before calling.
    const AlbumFolders &from = *request.sourceAlbum;
    ItemValues values = *request.info;
    // The identity and the selection belong to the row in the other list. Left in, applyItem()
    // would write them into this album's row.
    values.remove(QStringLiteral("ID"));
    values.remove(QLatin1String(DataListHandle::kSelectedFlagKey));
    const QString file = values.value(QStringLiteral("File"));
    if (!IsSinglePathComponent(file) || !IsSinglePathComponent(request.photoName))
        return item;
    item.sourceFile = file;
    // An unusable name becomes empty, and the kind tests below then treat the item as having no
    // such file.
    auto named = [&](const char *key) {
        const QString name = values.value(QLatin1String(key));
        return IsSinglePathComponent(name) ? name : QString();
    };
    const QString raw = named("RawFile");
    const QString video = named("VideoFile");
    const QString stereo = named("StereoFile");
    const int type = GetDataTypeID(values.value(QStringLiteral("DataType")));
    // Video and stereo need both the type and the file name. Raw is judged by its file name alone,
    // so an item of another type that names a raw file is handled as raw.
    const bool isVideo = type == ItemDataTypeVideo && !video.isEmpty();
    const bool isStereo = type == ItemDataTypeStereo && !stereo.isEmpty();
    const bool isRaw = !isVideo && !isStereo && !raw.isEmpty();

    const QString picture = from.photos + QLatin1Char('/') + file;
    const QString newPicture = album.photos + QLatin1Char('/') + request.photoName;
    QList<Placement> placed;
    bool ok = true;
    bool moveAll = false;
    // A moved file stays in the other album, named by its item, until this album has recorded
    // the item: a crash in between leaves the photo in one album, never in none or in both.
    const auto place = [](const QString &from, const QString &to, bool, QList<Placement> &done) {
        // The unnamed flag is not looked at: every file is linked or copied and recorded as not
        // moved, so undo() deletes the new name and the source keeps its own. Whether it was a
        // move is passed on through movedFromSource.
        const bool ok = linkOrCopy(from, to);
        if (ok)
            done.append({from, to, false});
        return ok;
    };
    if (isRaw) {
        moveAll = request.rawTreatment == 3;
        // Any other treatment brings the picture without its raw file.
        const bool withRaw = request.rawTreatment == 2 || request.rawTreatment == 3;
        ok = place(picture, newPicture, moveAll, placed);
        if (ok && withRaw) {
            ok = makeFolder(album.raw) &&
                 place(from.raw + QLatin1Char('/') + raw,
                       album.raw + QLatin1Char('/') + request.rawName, moveAll, placed);
            values.insert(QStringLiteral("RawFile"), request.rawName);
        } else {
            // Only the picture comes: the item is a plain photo here.
            values.remove(QStringLiteral("RawFile"));
            values.remove(QStringLiteral("RawSize"));
            values.remove(QStringLiteral("DataType"));
        }
    } else if (isVideo) {
        // A video item does not come without its clip. Nothing has been placed yet, so there is
        // nothing to take back, and the status tells this apart from a failure.
        if (request.videoTreatment != 2 && request.videoTreatment != 3) {
            item.status = LoadStatus::Skipped;
            return item;
        }
        moveAll = request.videoTreatment == 3;
        // The chain stops at the first step that fails; what was placed until then stands in the
        // list for undo().
        ok = place(picture, newPicture, moveAll, placed) && makeFolder(album.nonPhoto) &&
             place(from.nonPhoto + QLatin1Char('/') + video,
                   album.nonPhoto + QLatin1Char('/') + request.videoName, moveAll, placed);
        values.insert(QStringLiteral("VideoFile"), request.videoName);
    } else if (isStereo) {
        moveAll = request.operation == 2;
        ok = place(picture, newPicture, moveAll, placed) && makeFolder(album.stereo) &&
             place(from.stereo + QLatin1Char('/') + stereo,
                   album.stereo + QLatin1Char('/') + request.stereoName, moveAll, placed);
        values.insert(QStringLiteral("StereoFile"), request.stereoName);
    } else {
        moveAll = request.operation == 2;
        ok = place(picture, newPicture, moveAll, placed);
    }
    // The previews are made anew from the picture in this album, under its name here, which may
    // differ from the name in the other album.
    if (ok && !makePreviews(album, newPicture, request.photoName)) {
        removePreviews(album, request.photoName);
        ok = false;
    }
    if (!ok) {
        undo(placed);
        return item;
    }
    // The values still hold the other album's name: IMG.jpg may have become IMG(1).jpg here.
    values.insert(QStringLiteral("File"), request.photoName);
    // Every file of a moved item is here now; the other album lets go of its own copies once
    // this album has recorded the item.
    item.movedFromSource = moveAll;
    item.values = values;
    item.keywords = ItemLoader::keywordParts(values.value(QStringLiteral("Keywords")));
    item.status = LoadStatus::Made;
    return item;
}

// False means either that nothing was there or that the move did not happen. trashItemFiles() has
// to tell these apart, so it tests for the file first. The folder is resolved rather than the
// file, so that a folder linked to a place outside the package is left alone.
bool moveToTrashIfThere(const AlbumFolders &album, const QString &folder, const QString &name)
{
    const QString path = JoinSinglePathComponent(folder, name);
    if (path.isEmpty() || !QFileInfo(path).isFile() ||
        !PackagePaths::resolvesInside(QFileInfo(path).path(), album.package))
        return false;
    return Workspace::moveToTrash(path);
}

} // namespace

// The order settles names that fit several tests: a JPEG is a JPEG whatever else it may be, and
// raw and stereo are asked only of image files. What is left among the images is Other.
ImportKind ImportKindOf(const QString &path)
{
    if (IsJpegFile(path))
        return ImportKind::Jpeg;
    if (IsVideoFile(path))
        return ImportKind::Video;
    if (!IsImageFile(path))
        return ImportKind::None;
    if (IsRawFile(path))
        return ImportKind::Raw;
    if (IsStereoImageFile(path))
        return ImportKind::Stereo;
    return ImportKind::Other;
}

namespace ItemLoader {

// Has to run before prepareItem(), which takes its target names from the request. The reservations
// are changed without a lock, so requests sharing them go through here one after another.
void reserveNames(LoadRequest &request, const AlbumFolders &album, AlbumNameReservations &reserved)
{
    if (request.info && request.sourceAlbum) {
        const ItemValues &values = *request.info;
        auto reserve = [&](const char *key, const QString &folder, NameReservations &names,
                           bool asJpeg) {
            // A key that is missing or unusable gives an empty name and reserves nothing.
            const QString name = values.value(QLatin1String(key));
            return IsSinglePathComponent(name) ? DestinationFileName(folder, name, asJpeg, &names)
                                               : QString();
        };
        request.photoName = reserve("File", album.photos, reserved.photos, true);
        request.rawName = reserve("RawFile", album.raw, reserved.raw, false);
        request.videoName = reserve("VideoFile", album.nonPhoto, reserved.nonPhoto, false);
        request.stereoName = reserve("StereoFile", album.stereo, reserved.stereo, false);
        return;
    }
    const ImportKind kind = ImportKindOf(request.source);
    // A JPEG in place already owns its name. DestinationFileName() would meet the file itself and
    // answer with "name(1)", so the name is taken as it is and only reserved.
    if (request.originalInPlace) {
        const QString name = QFileInfo(request.source).fileName();
        if (kind == ImportKind::Jpeg) {
            request.photoName = name;
            reserved.photos.insert(name);
            return;
        }
        // The original keeps its name, and just the JPEG made from it needs a free one. The
        // original's name goes into the field of its kind, with stereo for whatever is neither raw
        // nor video.
        request.photoName =
            DestinationFileName(album.photos, request.source, true, &reserved.photos);
        (kind == ImportKind::Raw     ? request.rawName
         : kind == ImportKind::Video ? request.videoName
                                     : request.stereoName) = name;
        return;
    }
    request.photoName = DestinationFileName(album.photos, request.source, true, &reserved.photos);
    // An original gets a name only if it will be kept. The treatments tested here have to match
    // those in prepareFile(), which keeps no original whose name is empty.
    switch (kind) {
    case ImportKind::Raw:
        if (request.rawTreatment == 2 || request.rawTreatment == 3)
            request.rawName = DestinationFileName(album.raw, request.source, false, &reserved.raw);
        break;
    case ImportKind::Video:
        if (request.videoTreatment == 2 || request.videoTreatment == 3)
            request.videoName =
                DestinationFileName(album.nonPhoto, request.source, false, &reserved.nonPhoto);
        break;
    case ImportKind::Stereo:
        request.stereoName =
            DestinationFileName(album.stereo, request.source, false, &reserved.stereo);
        break;
    default:
        break;
    }
}

namespace {

// Picks one of three ways: an item of an open album comes with its companion files, an item with
// an ID but no open album comes as a plain file with the user's values, and anything else is a
// plain file whose info, if set, holds library values.
LoadedItem prepareAnyItem(const AlbumFolders &album, const LoadRequest &request,
                          const IPCancelPredicate &cancel)
{
    if (request.info && request.sourceAlbum)
        return prepareFromAlbum(album, request);
    if (request.info && request.info->contains(QStringLiteral("ID"))) {
        // The item's album is not open (any more): its picture comes as a plain file with the
        // values the user gave it, copied, since that album's list would still name it.
        LoadRequest plain = request;
        // Without info, prepareFile() does not apply the library keys, which would also carry over
        // empty values; the loop below adds the ones that hold something.
        plain.info.reset();
        plain.operation = 1;
        LoadedItem item = prepareFile(album, plain, cancel);
        if (item.status != LoadStatus::Made)
            return item;
        for (const char *key : kUserKeys) {
            const QString value = request.info->value(QLatin1String(key));
            if (!value.isEmpty())
                item.values.insert(QLatin1String(key), value);
        }
        // prepareFile() split the keywords before the user's values replaced them, so they are
        // split again.
        item.keywords = keywordParts(item.values.value(QStringLiteral("Keywords")));
        return item;
    }
    return prepareFile(album, request, cancel);
}

} // namespace

LoadedItem prepareItem(const AlbumFolders &album, const LoadRequest &request,
                       const IPCancelPredicate &cancel)
{
    // The error is kept per thread, and a thread may prepare many items. Without clearing it, an
    // earlier item's full disk would be reported for this one.
    WholeFile::clearThreadError();
    LoadedItem item = prepareAnyItem(album, request, cancel);
    // Asked only after a failure: a copy may have met an error on the way of an item that was made
    // or skipped in the end.
    item.noSpace =
        item.status == LoadStatus::Failed && WholeFile::isNoSpace(WholeFile::threadError());
    return item;
}

// An index outside the list appends a row, and the return value tells where the item went. The old
// row is cleared before the values are written, because clearItemAtIndex() trashes whatever files
// the row names; afterwards those would be the new ones.
int applyItem(DataListHandle &list, const AlbumFolders &album, int index, const LoadedItem &item,
              QStringList *keywordSlots)
{
    if (index >= 0 && index < list.getItemCount()) {
        clearItemAtIndex(list, album, index);
    } else {
        list.addItem();
        index = list.getItemCount() - 1;
    }
    for (auto it = item.values.cbegin(); it != item.values.cend(); ++it)
        list.setItemToValueByIndex(it.key(), it.value(), index);
    if (keywordSlots)
        loadKeywords(*keywordSlots, item.keywords);
    return index;
}

// Empties the row but keeps it in the list, for applyItem() to fill again. Of the companion files,
// the one that belongs to the row's type goes to the Trash.
void clearItemAtIndex(DataListHandle &list, const AlbumFolders &album, int index)
{
    if (index < 0 || index >= list.getItemCount())
        return;
    const QString file = list.getItemByIndex(QStringLiteral("File"), index);
    if (IsSinglePathComponent(file)) {
        moveToTrashIfThere(album, album.photos, file);
        removePreviews(album, file);
    }
    // Read before the last line sets the type back to photo, as it decides which companion file
    // and keys go.
    const int type = list.getDataTypeOfItemAtIndex(index);
    auto clearKeys = [&](std::initializer_list<const char *> keys) {
        for (const char *key : keys)
            list.setItemToValueByIndex(QLatin1String(key), QString(), index);
    };
    if (type == ItemDataTypeVideo) {
        moveToTrashIfThere(album, album.nonPhoto,
                           list.getItemByIndex(QStringLiteral("VideoFile"), index));
        clearKeys({"VideoFile", "VideoSize", "VideoWidth", "VideoHeight", "VideoDuration",
                   "VideoSelectionBeginning", "VideoSelectionEnd"});
    } else if (type == ItemDataTypeRaw) {
        moveToTrashIfThere(album, album.raw, list.getItemByIndex(QStringLiteral("RawFile"), index));
        clearKeys({"RawFile", "RawSize"});
    } else if (type == ItemDataTypeStereo) {
        moveToTrashIfThere(album, album.stereo,
                           list.getItemByIndex(QStringLiteral("StereoFile"), index));
        clearKeys({"StereoFile", "StereoSize"});
    }
    // Values that carry no DataType, such as those of a raw item brought without its raw file,
    // then leave a plain photo in the row.
    list.setDataTypeForItemAtIndex(ItemDataTypePhoto, index);
}

bool deleteItemAtIndex(DataListHandle &list, const AlbumFolders &album, int index,
                       QStringList *stayed)
{
    if (index < 0 || index >= list.getItemCount())
        return false;
    // The names are read from the row before applyTrashOutcome() can delete it.
    const TrashOutcome outcome = trashItemFiles(album, ItemFileNames::atIndex(list, index), stayed);
    applyTrashOutcome(list, index, outcome);
    return outcome.removed;
}

ItemFileNames ItemFileNames::atIndex(const DataListHandle &list, int index)
{
    // The order has to follow the members of ItemFileNames: photo, raw, video, stereo.
    return {list.getItemByIndex(QStringLiteral("File"), index),
            list.getItemByIndex(QStringLiteral("RawFile"), index),
            list.getItemByIndex(QStringLiteral("VideoFile"), index),
            list.getItemByIndex(QStringLiteral("StereoFile"), index)};
}

// Works on the disk alone and reports what the list has to change. The originals go first and the
// photo last, so an item that loses only some files keeps its picture. If the raw file goes and
// the video stays, the outcome holds RawFile in clearedKeys, removed is false, and the photo is
// not touched.
TrashOutcome trashItemFiles(const AlbumFolders &album, const ItemFileNames &names,
                            QStringList *stayed)
{
    TrashOutcome outcome;
    // A file that is there but does not reach the Trash keeps the item, so nothing is orphaned.
    bool kept = false;
    auto trash = [&](const QString &folder, const QString &key, const QString &name) {
        const QString path = JoinSinglePathComponent(folder, name);
        // A file that is not there counts as done, so an item whose files have vanished can still
        // be removed.
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return true;
        if (moveToTrashIfThere(album, folder, name)) {
            // The photo's own key is not noted: once the photo goes, the whole row goes with it.
            if (key != QLatin1String("File"))
                outcome.clearedKeys.append(key);
            return true;
        }
        kept = true;
        if (stayed)
            stayed->append(name);
        return false;
    };
    // All three are tried even if one stays; kept then holds back the photo.
    trash(album.raw, QStringLiteral("RawFile"), names.rawFile);
    trash(album.nonPhoto, QStringLiteral("VideoFile"), names.videoFile);
    trash(album.stereo, QStringLiteral("StereoFile"), names.stereoFile);
    if (kept || !trash(album.photos, QStringLiteral("File"), names.file))
        return outcome;
    if (IsSinglePathComponent(names.file))
        removePreviews(album, names.file);
    outcome.removed = true;
    return outcome;
}

// The index has to be that of the row whose names were given to trashItemFiles(). An item that
// stays loses just the keys of the files that went, so it no longer names files in the Trash.
void applyTrashOutcome(DataListHandle &list, int index, const TrashOutcome &outcome)
{
    if (index < 0 || index >= list.getItemCount())
        return;
    if (!outcome.removed) {
        for (const QString &key : outcome.clearedKeys)
            list.setItemToValueByIndex(key, QString(), index);
        return;
    }
    // Compared while the row still exists; otherwise the album's cover could go on naming a photo
    // that is gone.
    const QString file = list.getItemByIndex(QStringLiteral("File"), index);
    if (!file.isEmpty() && list.getHead(QStringLiteral("CoverFile")) == file)
        list.setHeadToValue(QStringLiteral("CoverFile"), QString());
    list.deleteItemByIndex(index);
}

std::optional<ItemValues> remakePreviews(const AlbumFolders &album, const QString &file,
                                         QString *refusal, const QImage &eighth)
{
    // One open for the pictures, the size and the tags: all of them come from what was checked.
    const std::shared_ptr<PackageFile> picture = openPhoto(album, file);
    // refusal is filled only when the photo could not be opened. If making the previews fails, it
    // stays as the caller gave it.
    if (!picture->isOpen()) {
        if (refusal)
            *refusal = picture->why();
        return std::nullopt;
    }
    if (!makePreviews(album, picture, file, eighth))
        return std::nullopt;
    return valuesOf(picture);
}

// The same values as remakePreviews() returns, without writing any preview.
std::optional<ItemValues> photoValues(const AlbumFolders &album, const QString &file)
{
    const std::shared_ptr<PackageFile> picture = openPhoto(album, file);
    if (!picture->isOpen())
        return std::nullopt;
    return valuesOf(picture);
}

void applyPhotoValues(DataListHandle &list, int index, const ItemValues &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        list.setItemToValueByIndex(it.key(), it.value(), index);
    // Only a plain photo is raised to a panorama; a raw, video or stereo item keeps its type,
    // since that type tells which companion file it has.
    if (list.getDataTypeOfItemAtIndex(index) == ItemDataTypePhoto &&
        IsPanorama(values.value(QStringLiteral("Width")).toInt(),
                   values.value(QStringLiteral("Height")).toInt()))
        list.setDataTypeForItemAtIndex(ItemDataTypePanorama, index);
}

// The number of slots is fixed, and an empty text marks a free one. A keyword that finds no free
// slot is left out of the slots but stays in the item's own Keywords value. Keywords already in a
// slot are not added twice.
void loadKeywords(QStringList &slotList, const QStringList &keywords)
{
    for (const QString &keyword : keywords) {
        if (keyword.isEmpty() || slotList.contains(keyword))
            continue;
        const qsizetype free = slotList.indexOf(QString());
        if (free >= 0)
            slotList[free] = keyword;
    }
}

// "a;;b" gives a and b, and an empty text gives no parts. Spaces around a keyword are kept.
QStringList keywordParts(const QString &keywords)
{
    return keywords.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The partial file lies in the destination's folder, so that the final rename stays within one
// file system. Process id and counter keep the names of parallel jobs apart: the third one of
// process 4711 for a.jpg ends in "4711-3-a.jpg".
QString partialPathFor(const QString &destination)
{
    const QFileInfo target(destination);
    static std::atomic<unsigned> counter{0};
    return target.path() + QLatin1Char('/') + QLatin1String(kPartialPrefix) +
           QString::number(::getpid()) + QLatin1Char('-') + QString::number(++counter) +
           QLatin1Char('-') + target.fileName();
}

// Has to know each form of name that partialPathFor() gives, which is why both use the same
// prefix.
bool isPartialName(const QString &name)
{
    return name.startsWith(QLatin1String(kPartialPrefix)) ||
           name.startsWith(QLatin1String("qt_temp.")) || WholeFile::isTemporaryName(name);
}

bool copyFileChecked(const QString &source, const QString &destination)
{
    struct stat st;
    // Stops early on a taken name, before any bytes are copied. The name could still be taken
    // during the copy, and renameNoReplace() covers that.
    if (!statPath(source, &st) || !S_ISREG(st.st_mode) || QFileInfo::exists(destination) ||
        QFileInfo(destination).isSymLink())
        return false;
    // The bytes go to a hidden partial file beside the destination, which takes its name only
    // once it is whole.
    const QString partial = partialPathFor(destination);
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL and O_NOFOLLOW make the open fail rather than write into a file or through a link
    // that already has this name.
    const int out = ::open(QFile::encodeName(partial).constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = copyBytes(in, out);
    struct stat written;
    // Compared with the size read before the copy, so a source that grew or shrank meanwhile
    // counts as a failure.
    ok = ok && ::fstat(out, &written) == 0 && written.st_size == st.st_size;
    // close() can report a write error that came late, so its result counts. It stands first in
    // the expression so that the descriptor is closed even when ok is already false.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (ok) {
        // Set after the last write, which would change the time again, and before the rename, so
        // the file appears under its final name with its time in place.
        setModificationTime(partial, st.st_mtim);
        ok = renameNoReplace(partial, destination);
    }
    if (!ok)
        QFile::remove(partial);
    return ok;
}

bool moveFileChecked(const QString &source, const QString &destination)
{
    struct stat st;
    if (!statPath(source, &st) || !S_ISREG(st.st_mode) || QFileInfo::exists(destination) ||
        QFileInfo(destination).isSymLink())
        return false;
    if (renameNoReplace(source, destination))
        return true;
    // Reads the errno left by renameNoReplace(), so no other call may come between. Any error but
    // EXDEV, a name taken meanwhile for one, ends the move with the source in place.
    if (errno != EXDEV)
        return false;
    // Across file systems the source goes only once its copy is whole.
    if (!copyFileChecked(source, destination))
        return false;
    return QFile::remove(source);
}

} // namespace ItemLoader
