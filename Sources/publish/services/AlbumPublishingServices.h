// The publishing subsystem's side of the album document: the windows that upload, sync and
// send an album's photos. One instance per album document (and one without a document for the
// application controller), registered with AlbumServices by install(). Main thread only.
#pragma once

#include "app/PublishingServices.h"

#include <QPointer>

class MobilePictureWindow;
class OVSFlickr;
class OVSWebSync2;
class SiteManWindow;

class AlbumPublishingServices : public PublishingServices
{
public:
    explicit AlbumPublishingServices(OVSDocument *document);
    ~AlbumPublishingServices() override;

    static void install();

    bool flickrRunUploader() override;
    bool webSync2RunUploader() override;
    void mobilePictureRun(const QString &photoPath) override;
    void siteManagerShow(bool listConnectionInfo) override;

    MobilePictureWindow *mobilePictureWindow() const;
    OVSFlickr *flickrWindow() const;
    OVSWebSync2 *webSync2Window() const;
    // The website manager, made on first use.
    static SiteManWindow *siteManagerWindow();

private:
    OVSDocument *document;
    QPointer<MobilePictureWindow> mobileWindow;
    QPointer<OVSFlickr> flickr;
    QPointer<OVSWebSync2> webSync2;
};
