#include "app/package/AlbumRecovery.h"

#include "app/package/AlbumPackage.h"
#include "platform/WholeFile.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kJournalName = QStringLiteral("import.journal");

// The regular files of a folder (links left alone), unsorted; read straight from the
// directory, since an album folder holds many thousands and the opening waits for it.
QStringList filesIn(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode))
                type = DT_REG;
        }
        if (type == DT_REG)
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

QString join(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

// How many regular files of a folder count (by their raw name); -1 when a partial file is
// among them. Nothing is decoded: this is the cheap look of every opening.
qsizetype countFiles(const QString &folder, bool (*counts)(const char *name))
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return 0;
    qsizetype found = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        if (std::strncmp(entry->d_name, ItemLoader::kPartialPrefix,
                         std::strlen(ItemLoader::kPartialPrefix)) == 0 ||
            std::strncmp(entry->d_name, "qt_temp.", 8) == 0 ||
            std::strncmp(entry->d_name, WholeFile::kTemporaryPrefix,
                         std::strlen(WholeFile::kTemporaryPrefix)) == 0) {
            found = -1;
            break;
        }
        if (counts(entry->d_name))
            ++found;
    }
    ::closedir(dir);
    return found;
}

bool jpegName(const char *name)
{
    const char *dot = std::strrchr(name, '.');
    return dot && (::strcasecmp(dot, ".jpg") == 0 || ::strcasecmp(dot, ".jpeg") == 0);
}

bool anyName(const char *name)
{
    return name[0] != '.' || (name[1] != '\0' && (name[1] != '.' || name[2] != '\0'));
}


// The file names of the album's media folders, read once; the side folders' names sorted.
struct FolderNames
{
    QStringList photos, previews, thumbnails, raws, stereos, nonPhotos;

    bool hasSideFiles() const
    {
        return !raws.isEmpty() || !stereos.isEmpty() || !nonPhotos.isEmpty();
    }
    bool isEmpty() const
    {
        return photos.isEmpty() && previews.isEmpty() && thumbnails.isEmpty() && !hasSideFiles();
    }
};

FolderNames readFolders(const AlbumFolders &album)
{
    FolderNames names{filesIn(album.photos), filesIn(album.previews), filesIn(album.thumbnails),
                      filesIn(album.raw),    filesIn(album.stereo),   filesIn(album.nonPhoto)};
    for (QStringList *side : {&names.raws, &names.stereos, &names.nonPhotos})
        side->sort();
    return names;
}

// What the items name besides their pictures.
struct NamedFiles
{
    QSet<QString> raws, clips, stereos;
};

// The files no item names, by kind; clips only as candidates (see pairWithOriginals).
struct Strays
{
    QStringList pictures, raws, stereos, candidateClips;

    bool isEmpty() const
    {
        return pictures.isEmpty() && raws.isEmpty() && stereos.isEmpty() &&
               candidateClips.isEmpty();
    }
};

// One table by the picture's name (a preview and a thumbnail have the name of their picture):
// what the items name and what the folders hold.
enum : quint8 { Named = 1, Present = 2, Preview = 4, Thumbnail = 8 };
using NameTable = QHash<QString, quint8>;

// The items' pictures flagged Named; with sideFiles, the names of their RAW files, clips and
// stereo pictures too.
NameTable namedByItems(const DataListHandle &list, qsizetype pictures, NamedFiles *sideFiles)
{
    NameTable state;
    const int count = list.getItemCount();
    state.reserve(std::max<qsizetype>(count, pictures) + 16);
    for (int index = 0; index < count; ++index) {
        const QString picture = list.getItemByIndex(QStringLiteral("File"), index);
        if (!picture.isEmpty())
            state[JpegFileName(picture)] |= Named;
        if (!sideFiles)
            continue;
        for (auto [key, names] :
             {std::pair{"RawFile", &sideFiles->raws}, std::pair{"VideoFile", &sideFiles->clips},
              std::pair{"StereoFile", &sideFiles->stereos}}) {
            const QString name = list.getItemByIndex(QLatin1String(key), index);
            if (!name.isEmpty())
                names->insert(name);
        }
    }
    return state;
}

// A folder's files flagged in the table; partial files go.
void markPresent(NameTable &state, const QString &folder, const QStringList &names, quint8 flag,
                 bool jpegOnly, RecoveryPlan &plan)
{
    for (const QString &name : names) {
        if (ItemLoader::isPartialName(name))
            plan.removals.append(join(folder, name));
        else if (!jpegOnly || IsJpegFile(name))
            state[name] |= flag;
    }
}

// The pictures no item names, sorted. An item's picture without its preview or thumbnail is
// missing them; a preview or thumbnail of no item's picture goes.
QStringList strayPictures(const NameTable &state, const AlbumFolders &album, RecoveryPlan &plan)
{
    QStringList strays;
    for (auto it = state.cbegin(); it != state.cend(); ++it) {
        const quint8 flags = it.value();
        if (flags & Named) {
            if ((flags & Present) && (flags & (Preview | Thumbnail)) != (Preview | Thumbnail))
                plan.missingPreviews.append(it.key());
            continue;
        }
        if (flags & Present)
            strays.append(it.key());
        if (flags & Preview)
            plan.removals.append(join(album.previews, it.key()));
        if (flags & Thumbnail)
            plan.removals.append(join(album.thumbnails, it.key()));
    }
    strays.sort();
    plan.missingPreviews.sort();
    return strays;
}

bool anyFile(const QString &)
{
    return true;
}

bool videoFile(const QString &name)
{
    return IsVideoFile(name);
}

// What no item names in a side folder; partial files go.
QStringList unnamed(const QString &folder, const QStringList &names, const QSet<QString> &named,
                    bool (*counts)(const QString &), RecoveryPlan &plan)
{
    QStringList result;
    for (const QString &name : names) {
        if (ItemLoader::isPartialName(name))
            plan.removals.append(join(folder, name));
        else if (!named.contains(name) && counts(name))
            result.append(name);
    }
    return result;
}

Strays findStrays(const AlbumFolders &album, const DataListHandle &list, const FolderNames &names,
                  RecoveryPlan &plan)
{
    NamedFiles named;
    NameTable state =
        namedByItems(list, names.photos.size(), names.hasSideFiles() ? &named : nullptr);
    markPresent(state, album.photos, names.photos, Present, true, plan);
    markPresent(state, album.previews, names.previews, Preview, false, plan);
    markPresent(state, album.thumbnails, names.thumbnails, Thumbnail, false, plan);
    Strays strays;
    strays.pictures = strayPictures(state, album, plan);
    strays.raws = unnamed(album.raw, names.raws, named.raws, anyFile, plan);
    strays.stereos = unnamed(album.stereo, names.stereos, named.stereos, anyFile, plan);
    // non-photo.files also keeps what the staging folder set aside: only a clip that an import
    // placed counts as stray.
    strays.candidateClips = unnamed(album.nonPhoto, names.nonPhotos, named.clips, videoFile, plan);
    return strays;
}

// The journal's entries, and the files placed from a source that is still in an album (the
// staging folder, which is imported again, or another album, whose item still names it): those
// are second copies.
struct JournalReading
{
    QList<ImportJournal::Entry> entries;
    QSet<QString> copies;
};

JournalReading readJournal(const AlbumFolders &album)
{
    JournalReading reading;
    for (const ImportJournal::Entry &entry : ImportJournal::read(album)) {
        if (GetAlbumPackagePath(entry.source)
                .endsWith(QLatin1String(AlbumPackage::kPackageExtension)) &&
            QFileInfo::exists(entry.source))
            reading.copies << join(album.photos, entry.photo) << join(album.raw, entry.raw)
                           << join(album.nonPhoto, entry.video) << join(album.stereo, entry.stereo);
        else
            reading.entries.append(entry);
    }
    return reading;
}

// Takes the second copies out of the strays: a copied picture is derived (it goes with its
// preview and thumbnail), other copies go.
void dropCopies(const AlbumFolders &album, const QSet<QString> &copies, Strays &strays,
                RecoveryPlan &plan)
{
    const auto drop = [&](const QString &folder, QStringList &names) {
        names.removeIf([&](const QString &name) {
            const bool copy = copies.contains(join(folder, name));
            if (copy && folder == album.photos)
                plan.derivedPictures.append(join(folder, name));
            else if (copy)
                plan.removals.append(join(folder, name));
            return copy;
        });
    };
    drop(album.photos, strays.pictures);
    drop(album.raw, strays.raws);
    drop(album.stereo, strays.stereos);
    drop(album.nonPhoto, strays.candidateClips);
}

// The strays to load: the pictures alone, then each original (RAW file, clip, stereo picture)
// with the picture made from it, which goes.
void pairWithOriginals(const AlbumFolders &album, const QList<ImportJournal::Entry> &journal,
                       const Strays &strays, RecoveryPlan &plan)
{
    QSet<QString> stray(strays.pictures.cbegin(), strays.pictures.cend());
    // The picture made from an original: the name the journal gave it, else one of the same
    // base name.
    auto partnerOf = [&](const QString &original, QString ImportJournal::Entry::*field) {
        for (const ImportJournal::Entry &entry : journal)
            if (entry.*field == original && stray.contains(entry.photo))
                return entry.photo;
        const QString base = QFileInfo(original).completeBaseName();
        for (const QString &name : strays.pictures)
            if (stray.contains(name) && QFileInfo(name).completeBaseName() == base)
                return name;
        return QString();
    };
    auto takeOriginal = [&](const QString &folder, const QString &name,
                            QString ImportJournal::Entry::*field) {
        const QString partner = partnerOf(name, field);
        stray.remove(partner);
        return RecoveryPlan::Stray{join(folder, name),
                                   partner.isEmpty() ? QString() : join(album.photos, partner)};
    };
    QList<RecoveryPlan::Stray> originals;
    for (const QString &name : strays.raws)
        originals.append(takeOriginal(album.raw, name, &ImportJournal::Entry::raw));
    for (const QString &name : strays.candidateClips) {
        const bool placedByImport =
            std::any_of(journal.cbegin(), journal.cend(),
                        [&](const ImportJournal::Entry &entry) { return entry.video == name; });
        if (placedByImport || !partnerOf(name, &ImportJournal::Entry::video).isEmpty())
            originals.append(takeOriginal(album.nonPhoto, name, &ImportJournal::Entry::video));
    }
    for (const QString &name : strays.stereos)
        originals.append(takeOriginal(album.stereo, name, &ImportJournal::Entry::stereo));

    for (const QString &name : strays.pictures)
        if (stray.contains(name))
            plan.strays.append({join(album.photos, name), QString()});
    plan.strays += originals;
}

} // namespace

QString ImportJournal::pathFor(const AlbumFolders &album)
{
    return join(AlbumPackage::pathIn(album.package, AlbumPackage::kStudioData), kJournalName);
}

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
        entries.append({line.value(QLatin1String("source")).toString(),
                        line.value(QLatin1String("photo")).toString(),
                        line.value(QLatin1String("raw")).toString(),
                        line.value(QLatin1String("video")).toString(),
                        line.value(QLatin1String("stereo")).toString()});
    }
    return entries;
}

void ImportJournal::remove(const AlbumFolders &album)
{
    QFile::remove(pathFor(album));
}

ImportJournal::ImportJournal(const AlbumFolders &album)
{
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
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    // One write of a whole line: lines never interleave, and a short write is harmless.
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
}

namespace AlbumRecovery {

bool looksWhole(const AlbumFolders &album, const DataListHandle &list)
{
    // Every import journals its files and removes the journal when it ends; a stray RAW, clip
    // or stereo file comes with the journal or with the stray picture made from it.
    if (QFileInfo::exists(ImportJournal::pathFor(album)))
        return false;
    const qsizetype items = list.getItemCount();
    return countFiles(album.photos, jpegName) == items &&
           countFiles(album.previews, anyName) == items &&
           countFiles(album.thumbnails, anyName) == items;
}

RecoveryPlan scan(const AlbumFolders &album, const DataListHandle &list, bool closeLook)
{
    RecoveryPlan plan;
    if (!closeLook && looksWhole(album, list))
        return plan;
    const FolderNames names = readFolders(album);
    // Nothing on disk, nothing to compare.
    if (names.isEmpty())
        return plan;
    Strays strays = findStrays(album, list, names, plan);
    if (strays.isEmpty())
        return plan;
    const JournalReading journal = readJournal(album);
    dropCopies(album, journal.copies, strays, plan);
    pairWithOriginals(album, journal.entries, strays, plan);
    return plan;
}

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
    for (const RecoveryPlan::Stray &stray : plan.strays)
        if (!stray.partnerPicture.isEmpty())
            removePicture(stray.partnerPicture);
}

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
