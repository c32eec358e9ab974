#include "views/ThumbnailCache.h"

#include "platform/ImageCodec.h"
#include "store/PackagePaths.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

ThumbnailCache::ThumbnailCache(qint64 budgetBytes) : _budget(budgetBytes) {}

ThumbnailCache &ThumbnailCache::shared()
{
    static ThumbnailCache cache;
    return cache;
}

QImage ThumbnailCache::readImage(const QString &path, const QString &package)
{
    if (PackagePaths::leadsOut(path, package))
        return QImage();
    // Thumbnails are small JPEGs: libjpeg-turbo straight from the bytes skips the reader's
    // plugin and device set-up, which costs more than the decoding itself at this size.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() < (qint64(8) << 20)) {
        const QByteArray bytes = file.readAll();
        if (ImageCodec::looksLikeJpeg(bytes)) {
            ImageCodec::DecodeFailure failure = ImageCodec::DecodeFailure::None;
            const QImage image = ImageCodec::decodeJpeg(bytes, 1, &failure);
            if (!image.isNull() || failure == ImageCodec::DecodeFailure::TooLarge)
                return image;
        }
    }
    ImageCodec::raiseReaderAllocationLimit();
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.read();
}

QImage ThumbnailCache::image(const QString &path, const QString &package)
{
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const auto found = _byPath.find(path);
    if (found != _byPath.end()) {
        auto entry = found.value();
        if (entry->modified == modified) {
            _entries.splice(_entries.begin(), _entries, entry);
            return entry->image;
        }
        _used -= entry->bytes;
        _entries.erase(entry);
        _byPath.erase(found);
    }
    if (!modified.isValid())
        return QImage();
    insert(path, modified, readImage(path, package));
    return _entries.front().image;
}

void ThumbnailCache::insert(const QString &path, const QDateTime &modified, QImage image)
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

void ThumbnailCache::prefetch(const QStringList &paths, const QString &package)
{
    QStringList wanted;
    QList<QDateTime> times;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        const QDateTime modified = info.lastModified();
        const auto found = _byPath.constFind(path);
        if (found != _byPath.constEnd() && found.value()->modified == modified)
            continue;
        wanted.append(path);
        times.append(modified);
    }
    if (wanted.size() < 2)
        return;
    QList<QImage> images = ImageCodec::readSideBySide(
        wanted, [&package](const QString &path) { return readImage(path, package); });
    for (qsizetype i = 0; i < wanted.size(); ++i)
        insert(wanted[i], times[i], std::move(images[i]));
}

QSize ThumbnailCache::imageSize(const QString &path, const QString &package)
{
    const auto cached = _byPath.constFind(path);
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    if (!modified.isValid())
        return QSize();
    if (cached != _byPath.constEnd() && cached.value()->modified == modified)
        return cached.value()->image.size();
    const auto known = _sizes.constFind(path);
    if (known != _sizes.constEnd() && known->modified == modified)
        return known->size;
    QSize size;
    if (!PackagePaths::leadsOut(path, package)) {
        QImageReader reader(path);
        reader.setAutoTransform(false);
        size = reader.size();
    }
    _sizes.insert(path, {modified, size});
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

void ThumbnailCache::setBudget(qint64 bytes)
{
    _budget = bytes;
    evict();
}
