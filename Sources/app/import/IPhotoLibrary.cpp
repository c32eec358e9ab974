#include "app/import/IPhotoLibrary.h"

#include "platform/InputLimits.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <initializer_list>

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

bool among(std::initializer_list<QStringView> keys, QStringView key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The entries read() looks at, but the photo list: of the library and of each album (the
// keyword list is a dictionary by identifier, kept whole). A library holds many more.
bool isLibraryOrAlbumEntry(int depth, const QString &key)
{
    switch (depth) {
    case 0:
        return among({u"Archive Path", u"List of Albums", u"List of Keywords"}, key);
    case 2:
        return among({u"AlbumName", u"KeyList", u"PhotoCount"}, key);
    default:
        return true;
    }
}

// The photo list, of it the photos named, and of each the entries read() looks at.
bool isNamedPhotoEntry(const QSet<QString> &named, int depth, const QString &key)
{
    switch (depth) {
    case 0:
        return key == u"Master Image List";
    case 1:
        return named.contains(key);
    case 2:
        return among({u"ImagePath", u"Comment", u"Keywords"}, key);
    default:
        return true;
    }
}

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
    // Most of a library's file is its photo list, and its albums name a part of it, often a
    // small one: the file is read for the rest first, then for the photos named. Building
    // the photos no album names would be most of the time taken.
    const std::optional<PlistValue> root =
        PropertyList::parse(*bytes, nullptr, limits, isLibraryOrAlbumEntry);
    if (!root || !root->isDict())
        return library;
    const PlistDict &top = *root->dict();
    library.archivePath = top.string(u"Archive Path");

    library._status = Status::NoAlbums;
    const PlistValue *albums = top.find(u"List of Albums");
    if (!albums || !albums->isArray())
        return library;
    QSet<QString> named;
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
        for (const QString &key : record.keyList)
            named.insert(key);
        library._albums.append(std::move(record));
    }

    QHash<QString, QString> keywordNames;
    if (const PlistValue *keywords = top.find(u"List of Keywords"); keywords && keywords->isDict())
        for (const PlistDict::Entry &entry : *keywords->dict())
            keywordNames.insert(entry.key, textOf(&entry.value));
    if (!named.isEmpty())
        library.readMasters(*bytes, limits, named, keywordNames);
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

// The bytes were read once already with the same limits, and read alike the second time.
void IPhotoLibrary::readMasters(const QByteArray &bytes, const PlistLimits &limits,
                                const QSet<QString> &named,
                                const QHash<QString, QString> &keywordNames)
{
    const std::optional<PlistValue> root =
        PropertyList::parse(bytes, nullptr, limits, [&named](int depth, const QString &key) {
            return isNamedPhotoEntry(named, depth, key);
        });
    const PlistValue *images =
        root && root->isDict() ? root->dict()->find(u"Master Image List") : nullptr;
    if (!images || !images->isDict())
        return;
    masters.reserve(images->dict()->size());
    for (const PlistDict::Entry &entry : *images->dict()) {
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
        const QFileInfo info(joined(_folder, folder));
        plain = !info.isSymLink() && info.isDir();
        if (plain)
            plainFolders->insert(folder);
    }
    const QFileInfo candidate(joined(_folder, relative));
    if (plain && !candidate.isSymLink())
        return candidate.isFile() ? joined(canonicalFolder, relative) : QString();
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
            photo.Keywords.append(name).append(u';');
        photos.append(photo);
    }
    return photos;
}
