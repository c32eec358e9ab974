/*
 * Compares the files in an album's folders with the names in its data list and plans what to do
 * with those no item names. While files are placed, the journal gets one JSON line per request,
 * tying a source to the names it was given. scan reads the list, the folders and, if strays
 * remain, the journal, and returns a plan without changing the disk. tidy then deletes what the
 * plan lists, and requestFor turns each stray into a request that loads it from where it lies. The
 * plan is a snapshot, so it holds only while the list and folders stay as scan saw them.
 */
#include "AlbumRecovery.h"

#include "AlbumPackage.h"
#include "CommonFunctions.h"
#include "DataListHandle.h"
#include "FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kJournalName = QStringLiteral("import.journal");

// Gives bare names, not paths, in no set order; a folder that does not exist gives an empty list,
// so an album without, say, a stereo folder needs no special case.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
}

QString join(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

} // namespace

// Reading, appending and removing all take the path from here, so they cannot come to disagree on
// where the journal lies.
QString ImportJournal::pathFor(const AlbumFolders &album)
{
    return join(AlbumPackage::pathIn(album.package, AlbumPackage::kStudioData), kJournalName);
}

// Entries come back in the order they were written. A journal that is missing, unreadable or a
// symbolic link counts as empty.
QList<ImportJournal::Entry> ImportJournal::read(const AlbumFolders &album)
{
    QList<Entry> entries;
    QFile file(pathFor(album));
    if (QFileInfo(file.fileName()).isSymLink() || !file.open(QIODevice::ReadOnly))
        return entries;
    while (!file.atEnd()) {
        // A line cut short by a power failure does not parse and is passed over.
        const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
        if (line.isEmpty())
            continue;
        // A key that append left out reads back as an empty string, so an empty raw, video or
        // stereo means the request had none.
        entries.append({line.value(QLatin1String("source")).toString(),
                        line.value(QLatin1String("photo")).toString(),
                        line.value(QLatin1String("raw")).toString(),
                        line.value(QLatin1String("video")).toString(),
                        line.value(QLatin1String("stereo")).toString()});
    }
    return entries;
}

// Call this once nothing more is to be appended: an ImportJournal still open would go on writing
// to the deleted file, where read cannot find the lines.
void ImportJournal::remove(const AlbumFolders &album)
{
    QFile::remove(pathFor(album));
}

ImportJournal::ImportJournal(const AlbumFolders &album)
{
    // O_APPEND keeps the lines of an earlier run and puts each new one at the end. O_NOFOLLOW
    // makes a symbolic link fail to open, matching the test in read. On failure fd is negative and
    // append does nothing, so imports go on without a journal.
    fd = ::open(QFile::encodeName(pathFor(album)).constData(),
                O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
}

ImportJournal::~ImportJournal()
{
    if (fd >= 0)
        ::close(fd);
}

void ImportJournal::append(const LoadRequest &request)
{
    if (fd < 0)
        return;
    QJsonObject line{{QLatin1String("source"), request.source},
                     {QLatin1String("photo"), request.photoName}};
    if (!request.rawName.isEmpty())
        line.insert(QLatin1String("raw"), request.rawName);
    if (!request.videoName.isEmpty())
        line.insert(QLatin1String("video"), request.videoName);
    if (!request.stereoName.isEmpty())
        line.insert(QLatin1String("stereo"), request.stereoName);
    // Compact JSON holds no raw line break, as one inside a string is escaped. The added '\n'
    // therefore ends exactly one entry, which is what read relies on when it goes line by line.
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    // One write of a whole line: lines never interleave, and a short write is harmless.
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
}

namespace AlbumRecovery {

RecoveryPlan scan(const AlbumFolders &album, const DataListHandle &list)
{
    RecoveryPlan plan;
    QStringList photoNames = filesIn(album.photos);
    const QStringList previewNames = filesIn(album.previews);
    const QStringList thumbnailNames = filesIn(album.thumbnails);
    QStringList rawNames = filesIn(album.raw);
    QStringList stereoNames = filesIn(album.stereo);
    QStringList nonPhotoNames = filesIn(album.nonPhoto);
    // Nothing on disk, nothing to compare.
    if (photoNames.isEmpty() && previewNames.isEmpty() && thumbnailNames.isEmpty() &&
        rawNames.isEmpty() && stereoNames.isEmpty() && nonPhotoNames.isEmpty())
        return plan;
    // The folder listings are unsorted. Sorting makes the order of the plan, and the choice
    // between pictures of the same base name, the same on every run; previews and thumbnails are
    // only looked up or deleted, so they need no order.
    for (QStringList *names : {&photoNames, &rawNames, &stereoNames, &nonPhotoNames})
        names->sort();

    QSet<QString> pictures, previewed, raws, clips, stereos;
    const int count = list.getItemCount();
    pictures.reserve(count);
    previewed.reserve(count);
    for (int index = 0; index < count; ++index) {
        const QString picture = list.getItemByIndex(QStringLiteral("File"), index);
        pictures.insert(picture);
        // Previews and thumbnails go by the JpegFileName of their picture, so this one set serves
        // to check both folders.
        previewed.insert(JpegFileName(picture));
        for (auto [key, names] : {std::pair{"RawFile", &raws}, std::pair{"VideoFile", &clips},
                                  std::pair{"StereoFile", &stereos}}) {
            const QString name = list.getItemByIndex(QLatin1String(key), index);
            if (!name.isEmpty())
                names->insert(name);
        }
    }

    // What no item names, by folder; partial files go whatever their folder.
    auto unnamed = [&](const QString &folder, const QStringList &names, const QSet<QString> &named,
                       bool (*counts)(const QString &)) {
        QStringList result;
        for (const QString &name : names) {
            // This test comes first, so a partial file is removed even if an item names it. A
            // whole file that no item names but that fails counts is left alone: it is neither
            // removed nor stray.
            if (ItemLoader::isPartialName(name))
                plan.removals.append(join(folder, name));
            else if (!named.contains(name) && counts(name))
                result.append(name);
        }
        return result;
    };
    auto any = [](const QString &) { return true; };
    QStringList strayPictures = unnamed(album.photos, photoNames, pictures,
                                        [](const QString &name) { return IsJpegFile(name); });
    // Unnamed previews and thumbnails are never strays; they go straight to the removals. unnamed
    // has finished adding its partial files to the same list before this loop adds to it.
    for (const QString &name : unnamed(album.previews, previewNames, previewed, any))
        plan.removals.append(join(album.previews, name));
    for (const QString &name : unnamed(album.thumbnails, thumbnailNames, previewed, any))
        plan.removals.append(join(album.thumbnails, name));
    QStringList strayRaws = unnamed(album.raw, rawNames, raws, any);
    QStringList strayStereos = unnamed(album.stereo, stereoNames, stereos, any);
    // non-photo.files also keeps what the staging folder set aside: only a clip that an import
    // placed counts as stray.
    QStringList candidateClips = unnamed(album.nonPhoto, nonPhotoNames, clips,
                                         [](const QString &name) { return IsVideoFile(name); });

    // Finds pictures that are both listed and on disk but lack a preview, a thumbnail or both. A
    // listed picture whose file is gone is not reported here.
    if (count > 0 && !photoNames.isEmpty()) {
        const QSet<QString> withPreview(previewNames.cbegin(), previewNames.cend());
        const QSet<QString> withThumbnail(thumbnailNames.cbegin(), thumbnailNames.cend());
        for (const QString &name : photoNames)
            if (pictures.contains(name) && (!withPreview.contains(JpegFileName(name)) ||
                                            !withThumbnail.contains(JpegFileName(name))))
                plan.missingPreviews.append(name);
    }

    // The journal only helps to sort strays, so it is not read without them. The plan returned may
    // still hold removals and missing previews.
    if (strayPictures.isEmpty() && strayRaws.isEmpty() && strayStereos.isEmpty() &&
        candidateClips.isEmpty())
        return plan;

    const QList<ImportJournal::Entry> allEntries = ImportJournal::read(album);
    // A file placed from a source that is still in an album (the staging folder, which is
    // imported again, or another album, whose item still names it) is a second copy: it goes.
    QList<ImportJournal::Entry> journal;
    QSet<QString> copies;
    for (const ImportJournal::Entry &entry : allEntries) {
        // Both tests must hold before anything is marked as a copy. If the source is gone, the
        // placed file may be the last one left, so the entry stays in the journal and its files
        // remain strays to load. An empty name adds just the folder and a slash, which matches no
        // file.
        if (GetAlbumPackagePath(entry.source)
                .endsWith(QLatin1String(AlbumPackage::kPackageExtension)) &&
            QFileInfo::exists(entry.source))
            copies << join(album.photos, entry.photo) << join(album.raw, entry.raw)
                   << join(album.nonPhoto, entry.video) << join(album.stereo, entry.stereo);
        else
            journal.append(entry);
    }
    // Takes the copies out of a list of strays and files them in the plan. Pictures go to
    // derivedPictures because tidy must delete their preview and thumbnail too; the other kinds
    // have none and go to the plain removals.
    auto notCopies = [&](const QString &folder, QStringList names) {
        names.removeIf([&](const QString &name) {
            const bool copy = copies.contains(join(folder, name));
            if (copy && folder == album.photos)
                plan.derivedPictures.append(join(folder, name));
            else if (copy)
                plan.removals.append(join(folder, name));
            return copy;
        });
        return names;
    };
    strayPictures = notCopies(album.photos, strayPictures);
    strayRaws = notCopies(album.raw, strayRaws);
    strayStereos = notCopies(album.stereo, strayStereos);
    candidateClips = notCopies(album.nonPhoto, candidateClips);
    // Holds the stray pictures not yet claimed by an original. It shrinks as takeOriginal runs,
    // while strayPictures keeps the sorted order for the searches.
    QSet<QString> stray(strayPictures.cbegin(), strayPictures.cend());
    // The picture made from an original: the name the journal gave it, else one of the same
    // base name.
    auto partnerOf = [&](const QString &original, QString ImportJournal::Entry::*field) {
        // The journal is asked first because a placed file may have been given another name than
        // its picture. A picture already claimed is passed over.
        for (const ImportJournal::Entry &entry : journal)
            if (entry.*field == original && stray.contains(entry.photo))
                return entry.photo;
        // Only the last suffix is dropped and case matters: IMG_7.CR2 pairs with IMG_7.jpg, but
        // not with img_7.jpg or IMG_7.edit.jpg.
        const QString base = QFileInfo(original).completeBaseName();
        for (const QString &name : strayPictures)
            if (stray.contains(name) && QFileInfo(name).completeBaseName() == base)
                return name;
        return QString();
    };
    auto takeOriginal = [&](const QString &folder, const QString &name,
                            QString ImportJournal::Entry::*field) {
        const QString partner = partnerOf(name, field);
        // Claiming the partner stops two originals from sharing a picture. With IMG_7.CR2,
        // IMG_7.mov and one IMG_7.jpg, the raw file comes first and takes the picture; the clip is
        // then kept only if the journal names it, with no partner.
        stray.remove(partner);
        return RecoveryPlan::Stray{join(folder, name),
                                   partner.isEmpty() ? QString() : join(album.photos, partner)};
    };
    QList<RecoveryPlan::Stray> originals;
    for (const QString &name : strayRaws)
        originals.append(takeOriginal(album.raw, name, &ImportJournal::Entry::raw));
    for (const QString &name : candidateClips) {
        // A clip needs proof that it was imported: a journal entry, or a stray picture still free
        // to pair with it. Without either it stays in the folder untouched. The partnerOf call
        // here only looks; takeOriginal does the claiming.
        const bool placedByImport =
            std::any_of(journal.cbegin(), journal.cend(),
                        [&](const ImportJournal::Entry &entry) { return entry.video == name; });
        if (placedByImport || !partnerOf(name, &ImportJournal::Entry::video).isEmpty())
            originals.append(takeOriginal(album.nonPhoto, name, &ImportJournal::Entry::video));
    }
    for (const QString &name : strayStereos)
        originals.append(takeOriginal(album.stereo, name, &ImportJournal::Entry::stereo));

    // Pictures that no original claimed are loaded for themselves. Their partner is empty, so tidy
    // leaves them on disk. This must follow the three loops above, which settle what is left in
    // stray.
    for (const QString &name : strayPictures)
        if (stray.contains(name))
            plan.strays.append({join(album.photos, name), QString()});
    plan.strays += originals;
    return plan;
}

// Deletes files for good, so the plan must be fresh. Results are ignored: a file already gone is
// no obstacle, and a second run does no further harm.
void tidy(const AlbumFolders &album, const RecoveryPlan &plan)
{
    for (const QString &path : plan.removals)
        QFile::remove(path);
    auto removePicture = [&](const QString &path) {
        const QString name = QFileInfo(path).fileName();
        QFile::remove(path);
        QFile::remove(album.previewOf(name));
        QFile::remove(album.thumbnailOf(name));
    };
    for (const QString &path : plan.derivedPictures)
        removePicture(path);
    // Only the partner picture goes. The original at stray.path must stay, since requestFor names
    // it as the source to load.
    for (const RecoveryPlan::Stray &stray : plan.strays)
        if (!stray.partnerPicture.isEmpty())
            removePicture(stray.partnerPicture);
}

// The source already lies in the album's own folder, hence originalInPlace. The partner picture is
// not passed on; tidy handles it from the plan.
LoadRequest requestFor(const RecoveryPlan::Stray &stray)
{
    LoadRequest request;
    request.source = stray.path;
    request.operation = 2;
    request.originalInPlace = true;
    request.rawTreatment = 2;
    request.videoTreatment = 2;
    return request;
}

} // namespace AlbumRecovery
