// What the album document and the application controller ask of the online publishing and
// sharing subsystem (Flickr upload, online album upload, phone pictures, the website
// manager). That subsystem implements this interface and registers a factory with
// AlbumServices; until then NullPublishingServices stands in. One instance per album
// document (or one with no document for the controller). Main thread only.
#pragma once

#include <QString>

class OVSDocument;

class PublishingServices
{
public:
    virtual ~PublishingServices() = default;

    // OVSFlickr: initWindow, then runUploader; false when nothing was started.
    virtual bool flickrRunUploader() = 0;
    // OVSWebSync2: initWindow, then runWebSyncUploader.
    virtual bool webSync2RunUploader() = 0;
    // MobilePictureWindow: setFilePath, then the modal run until the window stops it.
    virtual void mobilePictureRun(const QString &photoPath) = 0;
    // SiteManWindow (controller-level instance): initWindow, centre and front; with
    // listConnectionInfo also fills the connection fields from the last settings.
    virtual void siteManagerShow(bool listConnectionInfo) = 0;
};

class NullPublishingServices : public PublishingServices
{
public:
    explicit NullPublishingServices(OVSDocument *document) : document(document) {}

    bool flickrRunUploader() override;
    bool webSync2RunUploader() override;
    void mobilePictureRun(const QString &photoPath) override;
    void siteManagerShow(bool listConnectionInfo) override;

private:
    OVSDocument *document;
};
