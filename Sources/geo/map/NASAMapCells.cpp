#include "geo/map/NASAMapCells.h"

#include "platform/ImageCodec.h"
#include "platform/Resources.h"

#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <vector>

NASAMapCells::NASAMapCells(int budgetCells) : cache(budgetCells) {}

NASAMapCells &NASAMapCells::shared()
{
    static NASAMapCells cells;
    return cells;
}

void NASAMapCells::setFolder(const QString &path)
{
    folder = path;
    cache.clear();
}

void NASAMapCells::clear()
{
    cache.clear();
}

const QImage *NASAMapCells::cell(int longitude, int latitude)
{
    const std::optional<MapBasemaps::CellName> name = MapBasemaps::cellAt(longitude, latitude);
    if (!name)
        return nullptr;
    if (const QImage *held = cache.object(name->key()))
        return held;
    QImage image = decode(pathOf(*name));
    if (image.isNull())
        return nullptr;
    ++decodes;
    cache.insert(name->key(), new QImage(std::move(image)), 1);
    return cache.object(name->key());
}

void NASAMapCells::prefetch(const QList<MapBasemaps::CellPlacement> &cells)
{
    struct Job
    {
        int key;
        QString path;
        QImage image;
    };
    std::vector<Job> jobs;
    for (const MapBasemaps::CellPlacement &cell : cells) {
        const std::optional<MapBasemaps::CellName> name =
            MapBasemaps::cellAt(cell.longitude, cell.latitude);
        if (!name || cache.contains(name->key()) ||
            std::any_of(jobs.begin(), jobs.end(),
                        [&](const Job &job) { return job.key == name->key(); }))
            continue;
        jobs.push_back({name->key(), pathOf(*name), QImage()});
    }
    // More than the store holds would only push out the first of them again.
    if (jobs.size() < 2 || qsizetype(jobs.size()) > cache.maxCost())
        return;
    static QThreadPool pool;
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
    for (Job &job : jobs)
        pool.start([&job] { job.image = decode(job.path); });
    pool.waitForDone();
    for (Job &job : jobs) {
        if (job.image.isNull())
            continue;
        ++decodes;
        cache.insert(job.key, new QImage(std::move(job.image)), 1);
    }
}

QString NASAMapCells::pathOf(const MapBasemaps::CellName &name) const
{
    return folder.isEmpty() ? Resources::path(name.relativePath())
                            : folder + QLatin1Char('/') + name.relativePath();
}

QImage NASAMapCells::decode(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QImage();
    return ImageCodec::decodeJpeg(file.readAll());
}
