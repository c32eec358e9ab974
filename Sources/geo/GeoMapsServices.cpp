#include "GeoMapsServices.h"

#include "AlbumServices.h"
#include "AlbumWindow.h"
#include "GPSMatchJob.h"
#include "OVSDocument.h"
#include "Resources.h"
#include "SysLog.h"
#include "ui/AlertSheets.h"

GeoMapsServices::GeoMapsServices(OVSDocument *document)
    : NullMapsServices(document), document(document)
{
}

void GeoMapsServices::install()
{
    AlbumServices::registerMaps([](OVSDocument *document) -> std::unique_ptr<MapsServices> {
        return std::make_unique<GeoMapsServices>(document);
    });
}

GeoMapsServices *GeoMapsServices::of(OVSDocument &document)
{
    return dynamic_cast<GeoMapsServices *>(&document.maps());
}

void GeoMapsServices::gpsLoadPlistFiles()
{
    if (!document || !document->dataListHandle())
        return;
    model.waypointProcessor().setChangedHandler({});
    model.trackProcessor().setChangedHandler({});
    model.loadGPSPlistFiles(document->fileName(), *document->dataListHandle());
    const auto changed = [target = QPointer<OVSDocument>(document)] {
        if (target)
            target->updateChangeCount();
    };
    model.waypointProcessor().setChangedHandler(changed);
    model.trackProcessor().setChangedHandler(changed);
    const QStringList failures = model.loadFailures();
    if (!failures.isEmpty())
        ErrorMessageWithTitle(LocalizedString(QStringLiteral("GPSFileUnreadable")),
                              LocalizedString(QStringLiteral("MessageGPSFileUnreadable"))
                                  .replace(QLatin1String("%@"), failures.join(u'\n')),
                              document->docWindow());
}

bool GeoMapsServices::gpsSavePlistFiles()
{
    if (!document || !document->dataListHandle())
        return false;
    const auto result = model.saveGPSPlistFiles(document->fileName(), *document->dataListHandle());
    for (const QString &path : result.failures)
        SysLog(QStringLiteral("GPS data not saved: %1").arg(path));
    return result.ok();
}

int GeoMapsServices::gpsExportTracksToGPXFile(const QString &path)
{
    return model.exportTracksToGPXFile(path);
}

int GeoMapsServices::gpsExportTracksToGPXFileShortVersion(const QString &path)
{
    return model.exportTracksToGPXFileShortVersion(path);
}

QVariantList GeoMapsServices::gpsWaypoints()
{
    return GPSRecords::toVariantList(model.waypointProcessor().list());
}

QVariantList GeoMapsServices::gpsTrackPoints()
{
    return GPSRecords::toVariantList(model.trackProcessor().list());
}

bool GeoMapsServices::matchForPhotosWithTRWithMatchType(int matchType, int selectedTrack)
{
    return document && GPSMatchJob::matchForPhotosWithTRWithMatchType(*document, model, matchType,
                                                                      selectedTrack);
}

bool GeoMapsServices::matchForPhotosWithWP(int row)
{
    return document && GPSMatchJob::matchForPhotosWithWP(*document, model, row);
}
