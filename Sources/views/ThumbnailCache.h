// A bounded cache of decoded thumbnails keyed by file path and modification time, shared by
// the browsers of the process: scrolling through a large album keeps at most the budget in
// memory, and a file rewritten on disk (a new thumbnail after a rotation) is read again.
// Main thread only.
#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <list>
#include <optional>

class ThumbnailCache
{
public:
    explicit ThumbnailCache(qint64 budgetBytes = qint64(96) << 20);

    // Every file read is one of the package, opened by PackageFile: a link, pipe or device
    // counts as unreadable, and nothing it leads to is opened.
    // The decoded picture of the file (null when it is missing or unreadable).
    QImage image(const QString &path, const QString &package);
    // Hands take each file's picture (a shown screen of thumbnails) in the order of paths, as
    // soon as it and those before it are there: those not in memory are decoded several at
    // once on worker threads, and kept, while take runs on the calling thread.
    // first, where given, runs on the calling thread before any take, while the first files
    // are read. onRead, where given, runs on the thread that read a file not in memory, with its
    // picture, before take is handed it.
    using Take = std::function<void(qsizetype index, const QImage &picture)>;
    void forEachImage(const QStringList &paths, const QString &package, const Take &take,
                      const std::function<void()> &first = {}, const Take &onRead = {});
    // The pictures of these files, in their order.
    QList<QImage> images(const QStringList &paths, const QString &package);
    // The same, for pictures about to be shown.
    void prefetch(const QStringList &paths, const QString &package);
    // The picture's size without decoding it when it is not in memory (the file's header).
    QSize imageSize(const QString &path, const QString &package);
    // Drops every entry; the next image() reads its file again.
    void clear();

    qint64 budget() const { return _budget; }
    qint64 usedBytes() const { return _used; }
    int entryCount() const { return int(_entries.size()); }
    // How many files were decoded since the cache was made (tests and the benchmark).
    qint64 decodeCount() const { return _decodes; }

    static ThumbnailCache &shared();
    // The decoder used for one file: QImageReader without orientation. modified, where given,
    // takes the modification time of the file read (nothing when there is no file).
    static QImage readImage(const QString &path, const QString &package,
                            std::optional<qint64> *modified = nullptr);

private:
    // A file's modification time in nanoseconds; nothing when it is missing.
    using Stamp = std::optional<qint64>;
    struct Entry
    {
        QString path;
        qint64 modified = 0;
        QImage image;
        qint64 bytes = 0;
    };
    // The entry of path when it is still the file's picture (now the most recently used);
    // an entry of an older file is dropped.
    const Entry *current(const QString &path, Stamp modified);
    void insert(const QString &path, qint64 modified, QImage image);
    void evict();

    qint64 _budget;
    qint64 _used = 0;
    qint64 _decodes = 0;
    std::list<Entry> _entries; // most recently used first
    QHash<QString, std::list<Entry>::iterator> _byPath;
    struct KnownSize
    {
        qint64 modified = 0;
        QSize size;
    };
    QHash<QString, KnownSize> _sizes; // a few dozen bytes per file, kept for hit tests
};
