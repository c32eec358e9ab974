/*
 * Moves one map picture through two threads: actionLoadBasemap copies the area, address and cache
 * choice into a job, loadBasemap runs on the worker and tries the disk before the server, and
 * finishLoadBasemap takes the result back and reports the end. The remembered area is used by both
 * threads under rememberedLock, while generation lets the finishing step drop a result that
 * forgetRemembered has overtaken. The cache helpers serve all instances and are serialised by one
 * process-wide lock.
 */
#include "geo/map/WMSBasemap.h"

#include "geo/map/MapBasemaps.h"
#include "platform/HttpRequest.h"
#include "platform/SysLog.h"
#include "platform/WholeFile.h"
#include "platform/Worker.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace {

constexpr int kTimeoutMsecs = 30000;

QMutex &cacheLock()
{
    static QMutex lock;
    return lock;
}

QString &cacheFolderSetting()
{
    static QString folder;
    return folder;
}

// The SHA-1 of the address gives a file name of fixed length without slashes, whatever the query
// text holds; the .map ending is what pruneCache looks for.
QString cacheFileFor(const QString &url)
{
    return WMSBasemap::cacheFolder() + QLatin1Char('/') +
           QString::fromLatin1(
               QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex()) +
           QStringLiteral(".map");
}

// An empty result means a miss, whether the file could not be opened or holds nothing. A read also
// sets the modification time to now, because pruneCache drops files in that order.
QByteArray readCached(const QString &url)
{
    QMutexLocker locker(&cacheLock());
    QFile file(cacheFileFor(url));
    if (!file.open(QIODevice::ReadWrite))
        return {};
    QByteArray data = file.readAll();
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return data;
}

// Keeps the folder within its budget by dropping the least recently used pictures.
void pruneCache()
{
    QDir folder(WMSBasemap::cacheFolder());
    // Time order is newest first, so Reversed puts the longest unused file in front. With 70 MiB
    // held and oldest files of 4 and 5 MiB, the total goes 70, 66, 61 and the loop stops below the
    // 64 MiB budget.
    QFileInfoList files =
        folder.entryInfoList({QStringLiteral("*.map")}, QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo &info : files)
        total += info.size();
    for (const QFileInfo &info : files) {
        if (total <= WMSBasemap::kCacheBudgetBytes)
            break;
        total -= info.size();
        QFile::remove(info.absoluteFilePath());
    }
}

void storeCached(const QString &url, const QByteArray &data)
{
    // Held through pruneCache as well, which therefore must not take this non-recursive lock
    // itself.
    QMutexLocker locker(&cacheLock());
    if (!QDir().mkpath(WMSBasemap::cacheFolder()))
        return;
    // A cached tile is fetched again when it is missing: not worth a wait for the disk.
    if (!WholeFile::writeFile(cacheFileFor(url), data, nullptr, WholeFile::NoSync))
        return;
    pruneCache();
}

} // namespace

// Areas are compared exactly, so each one has to be built here: the same view then gives the same
// rounded sums and whole sizes. A frame 800.7 wide counts as 800.
BasemapArea BasemapArea::of(GPSRect visible, MapSize frame)
{
    return {visible.x,        float(visible.x + visible.width),
            visible.y,        float(visible.y + visible.height),
            int(frame.width), int(frame.height)};
}

WMSBasemap::WMSBasemap(QObject *parent) : QObject(parent), _threadWorker(new Worker(this))
{
    setTemplateURL(MapBasemaps::templateInUse());
}

WMSBasemap::~WMSBasemap()
{
    // The job reads this object's members: it must end before they go, not when QObject
    // deletes the children after them.
    delete _threadWorker;
}

void WMSBasemap::setCacheFolder(const QString &folder)
{
    QMutexLocker locker(&cacheLock());
    cacheFolderSetting() = folder;
}

// Takes no lock, because readCached and storeCached call it while they hold cacheLock.
QString WMSBasemap::cacheFolder()
{
    if (!cacheFolderSetting().isEmpty())
        return cacheFolderSetting();
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Orvo/wms");
}

// The pointer refers to the member image, so it must not be kept beyond the next
// finishLoadBasemap.
const QImage *WMSBasemap::pictureFor(const BasemapArea &area) const
{
    return hasPicture && pictureArea == area ? &_imageBasemap : nullptr;
}

bool WMSBasemap::wantsLoad(const BasemapArea &area) const
{
    if (pictureFor(area))
        return false;
    // The job writes the remembered area from the worker thread, hence the lock even for a read.
    QMutexLocker locker(&rememberedLock);
    return !(lastAttemptFailed && remembered == area);
}

bool WMSBasemap::isLoading() const
{
    return _threadWorker->isRunning();
}

void WMSBasemap::forgetRemembered()
{
    QMutexLocker locker(&rememberedLock);
    remembered = {};
    lastAttemptFailed = false;
    bypassCacheOnce = true;
    hasPicture = false;
    // A job already under way captured the old number, so its picture is dropped when it ends.
    ++generation;
}

void WMSBasemap::setActivityHandler(std::function<void(bool)> handler)
{
    activityHandler = std::move(handler);
}

bool WMSBasemap::actionLoadBasemap(GPSRect visible, MapSize frame)
{
    if (_threadWorker->isRunning())
        return false;
    const BasemapArea area = BasemapArea::of(visible, frame);
    const QString url = MapBasemaps::fillWMSTemplate(_strBasemapServiceURL, visible, frame);
    // Taken only after the running check: a request dropped there leaves the bypass set for the
    // next one.
    const bool bypass = std::exchange(bypassCacheOnce, false);
    const bool started = _threadWorker->startJob(
        this,
        [this, area, url, bypass](const QVariant &, Worker &) -> QVariant {
            {
                // The lock covers just the comparison and the update; holding it during the
                // download would block wantsLoad on the main thread.
                QMutexLocker locker(&rememberedLock);
                if (remembered == area)
                    return QVariantMap{{QStringLiteral("unchanged"), true}};
                remembered = area;
            }
            QImage picture;
            const bool ok = loadBasemap(area, url, bypass, &picture);
            return QVariantMap{{QStringLiteral("ok"), ok},
                               {QStringLiteral("picture"), picture},
                               {QStringLiteral("west"), area.west},
                               {QStringLiteral("east"), area.east},
                               {QStringLiteral("south"), area.south},
                               {QStringLiteral("north"), area.north},
                               {QStringLiteral("width"), area.width},
                               {QStringLiteral("height"), area.height}};
        },
        {},
        [this, started = generation](const QVariant &result) {
            // An overtaken job is finished as unchanged: it leaves picture and failure state
            // alone, but still ends the activity display and emits the signal.
            if (started == generation)
                finishLoadBasemap(result);
            else
                finishLoadBasemap(QVariantMap{{QStringLiteral("unchanged"), true}});
        });
    if (started && activityHandler)
        activityHandler(true);
    return started;
}

bool WMSBasemap::loadBasemap(const BasemapArea &, const QString &url, bool bypassCache,
                             QImage *picture) const
{
    SysLog(QStringLiteral("Map basemap: %1").arg(MapBasemaps::loggableURL(url)));
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty())
        return false;
    QByteArray data = bypassCache ? QByteArray() : readCached(url);
    bool fromCache = !data.isEmpty();
    if (fromCache) {
        *picture = QImage::fromData(data);
        if (picture->isNull())
            fromCache = false; // a damaged cache file: ask the server
    }
    if (!fromCache) {
        HttpRequest request(address);
        request.setTimeout(kTimeoutMsecs);
        request.setFollowRedirects(true);
        request.setMaxBodyBytes(32LL << 20);
        // Lets a cancelled job give up during the request instead of sitting out the 30 second
        // timeout.
        request.setCancelPredicate([worker = _threadWorker] { return worker->isCancelled(); });
        const HttpRequest::Response response = request.get();
        if (!response.ok())
            return false;
        *picture = QImage::fromData(response.body);
        if (picture->isNull())
            return false;
        // Stored only after decoding, so an error text sent with a success status never reaches
        // the cache.
        storeCached(url, response.body);
    }
    return true;
}

void WMSBasemap::finishLoadBasemap(const QVariant &result)
{
    const QVariantMap values = result.toMap();
    if (!values.value(QStringLiteral("unchanged")).toBool()) {
        const BasemapArea area{values.value(QStringLiteral("west")).toDouble(),
                               values.value(QStringLiteral("east")).toDouble(),
                               values.value(QStringLiteral("south")).toDouble(),
                               values.value(QStringLiteral("north")).toDouble(),
                               values.value(QStringLiteral("width")).toInt(),
                               values.value(QStringLiteral("height")).toInt()};
        const bool ok = values.value(QStringLiteral("ok")).toBool();
        _imageBasemap = ok ? values.value(QStringLiteral("picture")).value<QImage>() : QImage();
        hasPicture = ok;
        // Edges and size crossed the variant map as doubles and ints without loss, so this equals
        // the area the job was started for.
        pictureArea = area;
        QMutexLocker locker(&rememberedLock);
        lastAttemptFailed = !ok;
    }
    // Runs for unchanged results too, to match the true sent at the start. rememberedLock is
    // released by now, so a slot may call wantsLoad without a deadlock.
    if (activityHandler)
        activityHandler(false);
    emit basemapChanged();
}
