#include "app/import/IPhotoLibrary.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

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

// The entries read() looks at: of the library, of each album and of each photo (the photo
// list and keyword list are dictionaries by identifier, kept whole). A library holds many
// more, most of them in every photo, and building them would be most of the time taken.
bool isReadHere(int depth, QStringView key)
{
    static constexpr QStringView kLibrary[] = {u"Archive Path", u"List of Albums",
                                               u"List of Keywords", u"Master Image List"};
    static constexpr QStringView kAlbumOrPhoto[] = {u"AlbumName", u"KeyList", u"PhotoCount",
                                                    u"ImagePath", u"Comment", u"Keywords"};
    const auto among = [key](const auto &keys) {
        return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
    };
    switch (depth) {
    case 0:
        return among(kLibrary);
    case 2:
        return among(kAlbumOrPhoto);
    default:
        return true;
    }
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
    PlistLimits limits;
    limits.maxBytes = kMaxAlbumDataBytes;
    const std::optional<PlistValue> root =
        PropertyList::readFile(canonicalFile, nullptr, limits, isReadHere);
    if (!root || !root->isDict())
        return library;
    const PlistDict &top = *root->dict();
    library.archivePath = top.string(u"Archive Path");

    QHash<QString, QString> keywordNames;
    if (const PlistValue *keywords = top.find(u"List of Keywords"); keywords && keywords->isDict())
        for (const PlistDict::Entry &entry : *keywords->dict())
            keywordNames.insert(entry.key, textOf(&entry.value));
    const PlistValue *images = top.find(u"Master Image List");
    const PlistDict *imageList = images && images->isDict() ? images->dict() : nullptr;
    // A library lists many more photos than its albums hold, and only those of some album are
    // ever looked at: each is taken from the list when an album first names it.
    const auto masterOf = [&](const QString &key) -> const Master * {
        if (const auto known = library.masters.constFind(key); known != library.masters.cend())
            return &*known;
        const PlistValue *value = imageList ? imageList->find(key) : nullptr;
        if (!value || !value->isDict())
            return nullptr;
        const PlistDict &photo = *value->dict();
        Master master;
        master.imagePath = photo.string(u"ImagePath");
        master.comment = photo.string(u"Comment");
        for (const QString &id : textsOf(photo.find(u"Keywords")))
            if (const QString name = keywordNames.value(id); !name.isEmpty())
                master.keywordNames.append(name);
        return &*library.masters.insert(key, std::move(master));
    };

    library._status = Status::NoAlbums;
    const PlistValue *albums = top.find(u"List of Albums");
    if (!albums || !albums->isArray())
        return library;
    int position = 0;
    for (const PlistValue &value : *albums->array()) {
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
        QSet<QString> seen;
        for (const QString &key : record.keyList)
            if (const Master *master = masterOf(key))
                for (const QString &name : master->keywordNames)
                    if (!seen.contains(name)) {
                        seen.insert(name);
                        record.KEYWORDS.append(name);
                    }
        library._albums.append(std::move(record));
    }
    if (!library._albums.isEmpty())
        library._status = Status::Read;
    return library;
}

QString IPhotoLibrary::resolve(const QString &imagePath) const
{
    QSet<QString> plainFolders;
    return resolve(imagePath, &plainFolders);
}

QString IPhotoLibrary::resolve(const QString &imagePath, QSet<QString> *plainFolders) const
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
QString IPhotoLibrary::canonicalInside(const QString &relative, QSet<QString> *plainFolders) const
{
    // Doubled or outer slashes would stay in the joined path: those are resolved whole.
    bool plain = !relative.startsWith(QLatin1Char('/')) && !relative.endsWith(QLatin1Char('/')) &&
                 !relative.contains(QStringLiteral("//"));
    for (qsizetype slash = relative.indexOf(QLatin1Char('/')); plain && slash > 0;
         slash = relative.indexOf(QLatin1Char('/'), slash + 1)) {
        const QString folder = relative.left(slash);
        if (plainFolders->contains(folder))
            continue;
        const QFileInfo info(_folder + QLatin1Char('/') + folder);
        plain = !info.isSymLink() && info.isDir();
        if (plain)
            plainFolders->insert(folder);
    }
    const QFileInfo candidate(_folder + QLatin1Char('/') + relative);
    if (plain && !candidate.isSymLink())
        return candidate.isFile() ? canonicalFolder + QLatin1Char('/') + relative : QString();
    // A link on the way: resolved whole, it must still end inside the folder.
    const QString canonical = candidate.canonicalFilePath();
    if (canonical.startsWith(canonicalFolder + QLatin1Char('/')) && QFileInfo(canonical).isFile())
        return canonical;
    return QString();
}

QList<IPhotoPhotoRecord> IPhotoLibrary::photosOfAlbum(int row, QStringList *leftOut) const
{
    QList<IPhotoPhotoRecord> photos;
    if (row < 0 || row >= _albums.size())
        return photos;
    QSet<QString> plainFolders;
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
            photo.Keywords += name + QLatin1Char(';');
        photos.append(photo);
    }
    return photos;
}
