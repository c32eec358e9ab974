// The normal map's basemap of one map view: one WMS GetMap picture for the visible area and
// view size, fetched as a job of the view's own worker (at most one at a time; a request while
// one runs is dropped) through a bounded disk cache of ours keyed by the address. It remembers
// the area of the last attempt, asks for nothing again while that area failed, and hands the
// picture to the main thread when the job ends. Owned by its map view; main thread only,
// except the job, which reads only what it was handed and the lock-guarded remembered area.
#pragma once

#include "geo/gps/MapGeometry.h"
#include "geo/map/MapBasemaps.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>

class Worker;

// The edges and the truncated size of one download attempt.
struct BasemapArea
{
    double west = 0, east = 0, south = 0, north = 0;
    int width = 0, height = 0;
    bool operator==(const BasemapArea &) const = default;

    // The sums in single precision, as the remembered edges hold them.
    static BasemapArea of(GPSRect visible, MapSize frame);
};

class WMSBasemap : public QObject
{
    Q_OBJECT
public:
    explicit WMSBasemap(QObject *parent = nullptr);
    ~WMSBasemap() override;

    QString templateURL() const { return _strBasemapServiceURL; }
    // The credit comes with the template: the built-in servers' own, none for others.
    void setTemplateURL(const QString &urlTemplate)
    {
        setTemplateURL(urlTemplate, MapBasemaps::attributionFor(urlTemplate));
    }
    void setTemplateURL(const QString &urlTemplate, const QString &attribution)
    {
        _strBasemapServiceURL = urlTemplate;
        _strAttribution = attribution;
    }
    // Drawn over the server's picture; empty when it asks for none we know of.
    QString attribution() const { return _strAttribution; }

    // The held picture when it was made for this area, else null.
    const QImage *pictureFor(const BasemapArea &area) const;
    // The drawing pass's rule: a picture for the area is missing, no attempt for it failed.
    bool wantsLoad(const BasemapArea &area) const;
    // Starts the load job unless one runs; true when a job was started.
    bool actionLoadBasemap(GPSRect visible, MapSize frame);
    bool isLoading() const;
    // The settings sheet's OK: the remembered area and size become 0, and the next download
    // asks the server again instead of reading the disk cache.
    void forgetRemembered();

    // Called on the main thread when a job has started or ended (the progress indicator).
    void setActivityHandler(std::function<void(bool loading)> handler);

    // The folder of the shared disk cache and its budget (tests use a scratch folder).
    static void setCacheFolder(const QString &folder);
    static QString cacheFolder();
    static constexpr qint64 kCacheBudgetBytes = 64LL << 20;

signals:
    // A job ended: the view redraws.
    void basemapChanged();

private:
    // The job body: false when the download or the decoding failed.
    bool loadBasemap(const BasemapArea &area, const QString &url, bool bypassCache,
                     QImage *picture) const;
    void finishLoadBasemap(const QVariant &result);

    QString _strBasemapServiceURL;
    QString _strAttribution;
    Worker *_threadWorker = nullptr;
    mutable QMutex rememberedLock;
    BasemapArea remembered;
    bool bypassCacheOnce = false;
    QImage _imageBasemap;
    BasemapArea pictureArea;
    bool hasPicture = false;
    bool lastAttemptFailed = false;
    // Counts forgetRemembered calls: a job started before one hands back nothing.
    int generation = 0;
    std::function<void(bool)> activityHandler;
};
