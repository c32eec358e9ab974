#include "app/import/IPhotoLibrary.h"

#include "platform/InputLimits.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <initializer_list>
#include <sys/stat.h>

namespace {

// A library of some hundred thousand photos stays well below this.
constexpr qsizetype kMaxAlbumDataBytes = qsizetype(512) << 20;

QString textOf(const PlistValue *value)
{
    if (!value)
        return QString();
    if (value->isString())
        return value->toString();
    bool ok = false;
    const qint64 number = value->toInteger(&ok);
    return ok ? QString::number(number) : QString();
}

QStringList textsOf(const PlistValue *value)
{
    QStringList texts;
    if (value && value->isArray())
        for (const PlistValue &item : *value->array())
            texts.append(textOf(&item));
    return texts;
}

bool among(std::initializer_list<QByteArrayView> keys, QByteArrayView key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// What read() builds of AlbumData.xml: the library's entries it looks at, of each album its
// name, photos and count, the keyword list whole, and of the photo list only the photos the
// albums name, with the entries of each that are looked at. A library holds many more. The
// albums are known before the photo list in the files iPhoto writes; where the photo list
// comes first, it is read again once the albums are known.
class AlbumDataFilter
{
public:
    int scopeOf(int scope, QByteArrayView key)
    {
        switch (scope) {
        case Library:
            if (key == "List of Albums")
                return Albums;
            if (key == "Master Image List") {
                photosBeforeAlbums = photosBeforeAlbums || !albumsRead;
                return named.isEmpty() ? Out : Photos;
            }
            return among({"Archive Path", "List of Keywords"}, key) ? Whole : Out;
        case Albums:
            return among({"AlbumName", "KeyList", "PhotoCount"}, key) ? Whole : Out;
        case Photos:
            return named.contains(QByteArray::fromRawData(key.data(), key.size())) ? Photo : Out;
        case Photo:
            return among({"ImagePath", "Comment", "Keywords"}, key) ? Whole : Out;
        default:
            return Whole;
        }
    }

    // The albums of the library, as soon as they are read; of equal keys the last one holds.
    void rootEntryRead(const QString &key, const PlistValue &value)
    {
        if (key != u"List of Albums")
            return;
        albumsRead = true;
        albums = albumsOf(value);
        for (const IPhotoAlbumRecord &album : albums)
            for (const QString &photo : album.keyList)
                named.insert(photo.toUtf8());
    }

    QList<IPhotoAlbumRecord> albums;
    // Some album names photos the photo list was read before.
    bool missedPhotos() const { return photosBeforeAlbums && !named.isEmpty(); }

private:
    enum Scope { Out, Library, Whole, Albums, Photos, Photo };

    static QList<IPhotoAlbumRecord> albumsOf(const PlistValue &list)
    {
        QList<IPhotoAlbumRecord> albums;
        if (!list.isArray())
            return albums;
        int position = 0;
        for (const PlistValue &value : *list.array()) {
            ++position;
            if (!value.isDict())
                continue;
            const PlistDict &album = *value.dict();
            IPhotoAlbumRecord record;
            record.ID = QString::number(position);
            record.NAME = album.string(u"AlbumName");
            record.keyList = textsOf(album.find(u"KeyList"));
            const QString count = textOf(album.find(u"PhotoCount"));
            record.PHOTOS = count.isEmpty() ? QString::number(record.keyList.size()) : count;
            albums.append(std::move(record));
        }
        return albums;
    }

    QSet<QByteArray> named;
    bool albumsRead = false;
    bool photosBeforeAlbums = false;
};

// folder/name, made at once: a path or two is joined for every photo.
QString joined(const QString &folder, QStringView name)
{
    QString path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder).append(u'/').append(name);
    return path;
}

// True when the relative path has a part, none of them "." or "..", and no NUL.
bool namesSomethingBelow(QStringView relative)
{
    bool anyPart = false;
    for (const QStringView part : relative.tokenize(u'/', Qt::SkipEmptyParts)) {
        if (part == u"." || part == u"..")
            return false;
        anyPart = true;
    }
    return anyPart && !relative.contains(QChar(0));
}

} // namespace

IPhotoLibrary IPhotoLibrary::read(const QString &folder)
{
    IPhotoLibrary library;
    library._folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    library.canonicalFolder = QFileInfo(library._folder).canonicalFilePath();
    const QFileInfo file(library._folder + QStringLiteral("/AlbumData.xml"));
    const QString canonicalFile = file.canonicalFilePath();
    if (library.canonicalFolder.isEmpty() || !file.isFile() ||
        !canonicalFile.startsWith(library.canonicalFolder + QLatin1Char('/')))
        return library;
    const std::optional<QByteArray> bytes =
        InputLimits::readFile(canonicalFile, kMaxAlbumDataBytes, nullptr);
    if (!bytes)
        return library;
    PlistLimits limits;
    limits.maxBytes = kMaxAlbumDataBytes;
    AlbumDataFilter filter;
    auto parse = [&] {
        return PropertyList::parse(
            *bytes, nullptr, limits,
            [&filter](int scope, QByteArrayView key) { return filter.scopeOf(scope, key); },
            [&filter](const QString &key, const PlistValue &value) {
                filter.rootEntryRead(key, value);
            });
    };
    std::optional<PlistValue> root = parse();
    if (root && filter.missedPhotos())
        root = parse();
    if (!root || !root->isDict())
        return library;
    const PlistDict &top = *root->dict();
    library.archivePath = top.string(u"Archive Path");
    library._status = Status::NoAlbums;
    library._albums = std::move(filter.albums);

    QHash<QString, QString> keywordNames;
    if (const PlistValue *keywords = top.find(u"List of Keywords"); keywords && keywords->isDict())
        for (const PlistDict::Entry &entry : *keywords->dict())
            keywordNames.insert(entry.key, textOf(&entry.value));
    if (const PlistValue *images = top.find(u"Master Image List"); images && images->isDict())
        library.readMasters(*images->dict(), keywordNames);
    for (IPhotoAlbumRecord &record : library._albums) {
        QSet<QString> seen;
        for (const QString &key : record.keyList) {
            const auto master = library.masters.constFind(key);
            if (master == library.masters.cend())
                continue;
            for (const QString &name : master->keywordNames)
                if (!seen.contains(name)) {
                    seen.insert(name);
                    record.KEYWORDS.append(name);
                }
        }
    }
    if (!library._albums.isEmpty())
        library._status = Status::Read;
    return library;
}

void IPhotoLibrary::readMasters(const PlistDict &images,
                                const QHash<QString, QString> &keywordNames)
{
    masters.reserve(images.size());
    for (const PlistDict::Entry &entry : images) {
        if (!entry.value.isDict())
            continue;
        const PlistDict &photo = *entry.value.dict();
        Master master;
        master.imagePath = photo.string(u"ImagePath");
        master.comment = photo.string(u"Comment");
        for (const QString &id : textsOf(photo.find(u"Keywords")))
            if (const QString name = keywordNames.value(id); !name.isEmpty())
                master.keywordNames.append(name);
        masters.insert(entry.key, std::move(master));
    }
}

QString IPhotoLibrary::resolve(const QString &imagePath) const
{
    PlainFolders plainFolders;
    return resolve(imagePath, &plainFolders);
}

QString IPhotoLibrary::resolve(const QString &imagePath, PlainFolders *plainFolders) const
{
    if (archivePath.isEmpty() || canonicalFolder.isEmpty())
        return QString();
    QStringView base(archivePath);
    if (base.endsWith(u'/'))
        base.chop(1);
    if (imagePath.size() <= base.size() || imagePath[base.size()] != u'/' ||
        !imagePath.startsWith(base))
        return QString(); // a photo referenced outside the library
    const QString relative = imagePath.mid(base.size() + 1);
    if (!namesSomethingBelow(relative))
        return QString();
    // Names that came from a Mac disk may be decomposed; either form may be on this one.
    for (QString::NormalizationForm form :
         {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
        const QString canonical = canonicalInside(relative.normalized(form), plainFolders);
        if (!canonical.isEmpty())
            return canonical;
    }
    return QString();
}

// The canonical path of a regular file at relative (no "." or ".." in it) under the folder,
// when it is inside the folder. Resolving every path whole reads each link of the folder's
// own path again for every photo; where no part below the folder is a link, the canonical
// path is the folder's and relative, so only those parts are looked at, each folder once.
QString IPhotoLibrary::canonicalInside(const QString &relative, PlainFolders *plainFolders) const
{
    // Doubled or outer slashes would stay in the joined path: those are resolved whole.
    bool plain = !relative.startsWith(QLatin1Char('/')) && !relative.endsWith(QLatin1Char('/')) &&
                 !relative.contains(u"//");
    const qsizetype lastSlash = relative.lastIndexOf(QLatin1Char('/'));
    // Photos come folder by folder: the last folder found plain is known without a lookup.
    if (plain && lastSlash > 0 && QStringView(relative).first(lastSlash) != plainFolders->last) {
        for (qsizetype slash = relative.indexOf(QLatin1Char('/')); plain && slash > 0;
             slash = relative.indexOf(QLatin1Char('/'), slash + 1)) {
            const QString folder = relative.left(slash);
            if (plainFolders->all.contains(folder))
                continue;
            const QFileInfo info(joined(_folder, folder));
            plain = !info.isSymLink() && info.isDir();
            if (plain)
                plainFolders->all.insert(folder);
        }
        if (plain)
            plainFolders->last = relative.left(lastSlash);
    }
    const QString path = joined(_folder, relative);
    if (plain) {
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return QString();
        if (!S_ISLNK(status.st_mode))
            return S_ISREG(status.st_mode) ? joined(canonicalFolder, relative) : QString();
    }
    // A link on the way: resolved whole, it must still end inside the folder.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.startsWith(canonicalFolder + QLatin1Char('/')) && QFileInfo(canonical).isFile())
        return canonical;
    return QString();
}

QList<IPhotoPhotoRecord> IPhotoLibrary::photosOfAlbum(int row, QStringList *leftOut) const
{
    QList<IPhotoPhotoRecord> photos;
    if (row < 0 || row >= _albums.size())
        return photos;
    PlainFolders plainFolders;
    photos.reserve(_albums[row].keyList.size());
    for (const QString &key : _albums[row].keyList) {
        const auto found = masters.constFind(key);
        if (found == masters.constEnd())
            continue;
        const QString path = resolve(found->imagePath, &plainFolders);
        if (path.isEmpty()) {
            if (leftOut)
                leftOut->append(found->imagePath);
            continue;
        }
        IPhotoPhotoRecord photo;
        photo.Path = path;
        photo.Description = found->comment;
        for (const QString &name : found->keywordNames)
            photo.Keywords.append(name).append(u';');
        photos.append(photo);
    }
    return photos;
}
