/*
 * Keeps one factory for each of the maps, publishing and export subsystems, and makes their
 * instances on request. A make function tries the registered factory and falls back to a null
 * object, so callers can use the result without a test. The null objects answer each call with the
 * same alert, shown on the window that a separately set function finds for the document. Those
 * that take a completion handler also call it, so that the caller's flow comes to an end.
 */
#include "app/AlbumServices.h"

#include "platform/Resources.h"
#include "platform/ui/Alerts.h"

namespace {

// A static inside a function is built on first use, so a factory can be registered even while
// other globals are still being set up. The reference returned lets the register function assign
// to it.
AlbumServices::MapsFactory &mapsFactory()
{
    static AlbumServices::MapsFactory factory;
    return factory;
}

AlbumServices::PublishingFactory &publishingFactory()
{
    static AlbumServices::PublishingFactory factory;
    return factory;
}

AlbumServices::ExportFactory &exportFactory()
{
    static AlbumServices::ExportFactory factory;
    return factory;
}

QWidget *(*windowOfDocument)(OVSDocument *) = nullptr;

} // namespace

namespace AlbumServices {

// A later call replaces the earlier factory, and an empty one brings the null object back.
// Instances already made are not affected.
void registerMaps(MapsFactory factory)
{
    mapsFactory() = std::move(factory);
}
void registerPublishing(PublishingFactory factory)
{
    publishingFactory() = std::move(factory);
}
void registerExport(ExportFactory factory)
{
    exportFactory() = std::move(factory);
}

std::unique_ptr<MapsServices> makeMaps(OVSDocument *document)
{
    // Two cases lead to the null object: no factory, or a factory that returns null. The result
    // itself is therefore never null.
    if (mapsFactory())
        if (auto made = mapsFactory()(document))
            return made;
    return std::make_unique<NullMapsServices>(document);
}

std::unique_ptr<PublishingServices> makePublishing(OVSDocument *document)
{
    if (publishingFactory())
        if (auto made = publishingFactory()(document))
            return made;
    return std::make_unique<NullPublishingServices>(document);
}

std::unique_ptr<ExportServices> makeExport(OVSDocument *document)
{
    if (exportFactory())
        if (auto made = exportFactory()(document))
            return made;
    return std::make_unique<NullExportServices>(document);
}

void showNotAvailable(QWidget *window)
{
    Alerts::Spec spec;
    spec.style = Alerts::Style::Informational;
    spec.title = LocalizedString(QStringLiteral("NotAvailable"));
    spec.message = LocalizedString(QStringLiteral("MessageNotAvailable"));
    spec.buttons = {LocalizedString(QStringLiteral("OK"))};
    Alerts::beginSheet(spec, window);
}

void showNotAvailable(OVSDocument *document)
{
    // Without a document, or before setWindowOfDocument has been called, the alert gets a null
    // window.
    showNotAvailable(document && windowOfDocument ? windowOfDocument(document) : nullptr);
}

void setWindowOfDocument(QWidget *(*windowOf)(OVSDocument *document))
{
    windowOfDocument = windowOf;
}

} // namespace AlbumServices

void NullMapsServices::mapSetupNormal()
{
    AlbumServices::showNotAvailable(document);
}
void NullMapsServices::gpsShowLogs()
{
    AlbumServices::showNotAvailable(document);
}
void NullMapsServices::gpsShowWizard()
{
    AlbumServices::showNotAvailable(document);
}
void NullMapsServices::mapLocatorRun()
{
    AlbumServices::showNotAvailable(document);
}
void NullMapsServices::gpsSetupShow()
{
    AlbumServices::showNotAvailable(document);
}

// The handler runs before this returns, so the caller must be ready for it during the call; an
// empty handler is allowed.
void NullMapsServices::reverseGeocodingRunSheet(std::function<void(int)> end)
{
    AlbumServices::showNotAvailable(document);
    if (end)
        end(1);
}

bool NullPublishingServices::flickrRunUploader()
{
    AlbumServices::showNotAvailable(document);
    return false;
}

bool NullPublishingServices::webSync2RunUploader()
{
    AlbumServices::showNotAvailable(document);
    return false;
}

void NullPublishingServices::mobilePictureRun(const QString &)
{
    AlbumServices::showNotAvailable(document);
}

void NullPublishingServices::siteManagerShow(bool)
{
    AlbumServices::showNotAvailable(document);
}

void NullExportServices::notAvailable()
{
    AlbumServices::showNotAvailable(document);
}

// Reports 1, the code for Cancel, so the caller does not expect a record from the sheet.
void NullExportServices::runSheet(Sheet, std::function<void(int)> end)
{
    notAvailable();
    if (end)
        end(1);
}

// Nothing is opened, and done gets type 0 before the call returns.
void NullExportServices::videoExportOptionsShowPanel(std::function<void(int)> done)
{
    notAvailable();
    if (done)
        done(0);
}
