#include "views/ThumbnailCache.h"

#include "platform/ImageCodec.h"
#include "platform/PackageFile.h"
#include "platform/PackageImageReader.h"
#include "platform/SideBySide.h"

#include <QFile>
#include <sys/stat.h>

namespace {

// One stat, no time zone: QFileInfo's local modification time looks at the zone file on
// every call, and each paint asks for every shown thumbnail.
std::optional<qint64> modificationTime(const QString &path)
{
    struct stat status = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

} // namespace

ThumbnailCache::ThumbnailCache(qint64 budgetBytes) : _budget(budgetBytes) {}

ThumbnailCache &ThumbnailCache::shared()
{
    static ThumbnailCache cache;
    return cache;
}

QImage ThumbnailCache::readImage(const QString &path, const QString &package,
                                 std::optional<qint64> *modified)
{
    // One open, checked, for whichever decoder reads it: a link, pipe or device reads as none.
    const std::shared_ptr<PackageFile> file = PackageFile::openShared({package, path});
    if (modified) {
        // A refused file that is there still has a stamp, so that it is not tried at each paint.
        *modified = file->isOpen() ? file->modifiedNanoseconds()
                    : file->refusal() == PackageFile::Refusal::Missing ? Stamp()
                                                                         : modificationTime(path);
    }
    if (!file->isOpen())
        return QImage();
    // Thumbnails are small JPEGs: libjpeg-turbo straight from the bytes skips the reader's
    // plugin and device set-up, which costs more than the decoding itself at this size.
    QByteArray bytes;
    if (file->size() < (qint64(8) << 20) && file->readAll(&bytes, qint64(8) << 20) &&
        ImageCodec::looksLikeJpeg(bytes)) {
        ImageCodec::DecodeFailure failure = ImageCodec::DecodeFailure::None;
        const QImage image = ImageCodec::decodeJpeg(bytes, 1, &failure);
        if (!image.isNull() || failure == ImageCodec::DecodeFailure::TooLarge)
            return image;
    }
    return PackageImageReader(file).read();
}

const ThumbnailCache::Entry *ThumbnailCache::current(const QString &path, Stamp modified)
{
    const auto found = _byPath.find(path);
    if (found == _byPath.end())
        return nullptr;
    const auto entry = found.value();
    if (modified && entry->modified == *modified) {
        _entries.splice(_entries.begin(), _entries, entry);
        return &*entry;
    }
    _used -= entry->bytes;
    _entries.erase(entry);
    _byPath.erase(found);
    return nullptr;
}

QImage ThumbnailCache::image(const QString &path, const QString &package)
{
    const Stamp modified = modificationTime(path);
    if (const Entry *entry = current(path, modified))
        return entry->image;
    if (!modified)
        return QImage();
    insert(path, *modified, readImage(path, package));
    return _entries.front().image;
}

void ThumbnailCache::insert(const QString &path, qint64 modified, QImage image)
{
    if (const auto found = _byPath.find(path); found != _byPath.end()) {
        _used -= found.value()->bytes;
        _entries.erase(found.value());
        _byPath.erase(found);
    }
    Entry entry{path, modified, std::move(image), 0};
    ++_decodes;
    // A picture that cannot be read still takes an entry, so it is not decoded at every paint.
    entry.bytes = entry.image.sizeInBytes() + 128;
    _used += entry.bytes;
    _entries.push_front(std::move(entry));
    _byPath.insert(path, _entries.begin());
    evict();
}

void ThumbnailCache::forEachImage(const QStringList &paths, const QString &package,
                                  const Take &take, const std::function<void()> &first,
                                  const Take &onRead)
{
    QList<QImage> pictures(paths.size());
    QList<Stamp> stamps(paths.size());
    QList<char> toRead(paths.size(), 0);
    qsizetype reads = 0;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (paths[i].isEmpty())
            continue;
        // A file not in memory is looked at by the thread that reads it.
        const Entry *entry =
            _byPath.contains(paths[i]) ? current(paths[i], modificationTime(paths[i])) : nullptr;
        if (entry) {
            pictures[i] = entry->image;
        } else {
            toRead[i] = 1;
            ++reads;
        }
    }
    // Each read writes its own elements; the lists are not touched (nor detached) meanwhile.
    QImage *places = pictures.data();
    Stamp *stampAt = stamps.data();
    const char *readAt = toRead.constData();
    const auto read = [&](qsizetype i) {
        if (!readAt[i])
            return;
        places[i] = readImage(paths[i], package, &stampAt[i]);
        if (onRead && stampAt[i])
            onRead(i, places[i]);
    };
    const auto finish = [&](qsizetype i) {
        if (readAt[i] && stampAt[i])
            insert(paths[i], *stampAt[i], places[i]);
        if (take)
            take(i, places[i]);
    };
    if (reads > 1) {
        runSideBySide(paths.size(), read, finish, first);
        return;
    }
    if (first)
        first();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        read(i);
        finish(i);
    }
}

QList<QImage> ThumbnailCache::images(const QStringList &paths, const QString &package)
{
    QList<QImage> pictures(paths.size());
    forEachImage(paths, package,
                 [&pictures](qsizetype i, const QImage &picture) { pictures[i] = picture; });
    return pictures;
}

void ThumbnailCache::prefetch(const QStringList &paths, const QString &package)
{
    forEachImage(paths, package, {});
}

QSize ThumbnailCache::imageSize(const QString &path, const QString &package)
{
    const Stamp modified = modificationTime(path);
    if (!modified)
        return QSize();
    const auto cached = _byPath.constFind(path);
    if (cached != _byPath.constEnd() && cached.value()->modified == *modified)
        return cached.value()->image.size();
    const auto known = _sizes.constFind(path);
    if (known != _sizes.constEnd() && known->modified == *modified)
        return known->size;
    const QSize size = PackageImageReader({package, path}).size();
    _sizes.insert(path, {*modified, size});
    return size;
}

void ThumbnailCache::evict()
{
    // The newest entry always stays, so one picture larger than the budget can still be drawn.
    while (_used > _budget && _entries.size() > 1) {
        const Entry &last = _entries.back();
        _used -= last.bytes;
        _byPath.remove(last.path);
        _entries.pop_back();
    }
}

void ThumbnailCache::clear()
{
    _sizes.clear();
    _entries.clear();
    _byPath.clear();
    _used = 0;
}
