/*
 * Creates an album's upload and sending windows on first use and keeps them in guarded pointers,
 * so a window that Qt has already destroyed reads as null and is made again on the next call. The
 * uploaders need a document, the phone picture window can do without one, and the website manager
 * is shared by all instances.
 */
#include "publish/services/AlbumPublishingServices.h"

#include "app/AlbumServices.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "platform/ui/WindowPlacement.h"
#include "publish/flickr/OVSFlickr.h"
#include "publish/mobile/MobilePictureWindow.h"
#include "publish/sitemanager/SiteManWindow.h"
#include "publish/websync/OVSWebSync2.h"

#include <QGuiApplication>
#include <QScreen>

AlbumPublishingServices::AlbumPublishingServices(OVSDocument *document) : document(document) {}

// A window already deleted along with its parent reads as null here, and deleting null does
// nothing. The phone picture window must go before this object does, because its stepper captures
// this. The shared website manager is left alone.
AlbumPublishingServices::~AlbumPublishingServices()
{
    delete mobileWindow.data();
    delete flickr.data();
    delete webSync2.data();
}

OVSWebSync2 *AlbumPublishingServices::webSync2Window() const
{
    return webSync2;
}

OVSFlickr *AlbumPublishingServices::flickrWindow() const
{
    return flickr;
}

MobilePictureWindow *AlbumPublishingServices::mobilePictureWindow() const
{
    return mobileWindow;
}

void AlbumPublishingServices::install()
{
    AlbumServices::registerPublishing(
        [](OVSDocument *document) { return std::make_unique<AlbumPublishingServices>(document); });
}

bool AlbumPublishingServices::flickrRunUploader()
{
    if (!document)
        return false;
    if (!flickr)
        flickr = new OVSFlickr(document, document->docWindow());
    flickr->initWindow();
    return flickr->runUploader();
}

bool AlbumPublishingServices::webSync2RunUploader()
{
    if (!document)
        return false;
    if (!webSync2)
        webSync2 = new OVSWebSync2(document, document->docWindow());
    webSync2->initWindow();
    return webSync2->runWebSyncUploader();
}

// The window and its stepper are set up once. Later calls just give the same window a new path and
// open it again. Without a document it has no parent and stepping does nothing.
void AlbumPublishingServices::mobilePictureRun(const QString &photoPath)
{
    if (!mobileWindow) {
        QWidget *parent = document ? document->docWindow() : nullptr;
        mobileWindow = new MobilePictureWindow(document, parent);
        // The window's parent is the album window, so it never outlives the album's panes.
        mobileWindow->setAlbumStepper([this](bool forward) {
            AlbumPanes *panes = document ? AlbumPanes::of(*document) : nullptr;
            if (!panes)
                return;
            if (forward)
                panes->actionSwitchForward();
            else
                panes->actionSwitchBack();
        });
    }
    mobileWindow->setFilePath(photoPath);
    mobileWindow->open();
}

SiteManWindow *AlbumPublishingServices::siteManagerWindow()
{
    // One window for the application, as the controller's layout holds one.
    static QPointer<SiteManWindow> window;
    if (!window)
        window = new SiteManWindow;
    return window;
}

// Fills the window before it comes to the front. The login fields are reloaded just when the
// caller asks for it.
void AlbumPublishingServices::siteManagerShow(bool listConnectionInfo)
{
    SiteManWindow *window = siteManagerWindow();
    window->initWindow();
    if (listConnectionInfo)
        window->listConnectionInfo();
    WindowPlacement::showInFront(window, nullptr);
}
