// The album window's web map: our map page with one thumbnail marker per located item. The
// application drives it with short script calls (a rebuild of every marker is one call); the
// page answers with action#/event# links that become the album's commands, and reports its
// centre and zoom through the web channel. The album stores the zoom at save time when it
// differs from the stored one. One per album window (a Qt child of the map tab); main thread
// only.
#pragma once

#include "geo/web/GMapScript.h"
#include "platform/ui/WebPage.h"

#include <QList>
#include <functional>
#include <optional>

class OVSDocument;
class QLabel;

class GMapWebView : public WebPage
{
    Q_OBJECT
public:
    explicit GMapWebView(OVSDocument &document, QWidget *parent = nullptr);

    // Loads the page when needed and puts every marker on it again.
    void reset();
    // Pans to the current item's marker.
    void refresh();
    // The item's marker again (0: the current item); false without it or a loaded page.
    bool updateMarker(int itemID);
    // The page's zoom is kept for the next rebuild; the rebuild happens now only while the
    // web map shows.
    bool updateAllMarkers();
    // Stores the page's zoom in _GMap.ZoomLevel when it differs from the stored value.
    void saveGMapSettings();
    bool setDragZoomMode(bool on);

    bool isPageLoaded() const { return _bGMapLoaded; }
    int zoomLevelForRebuild() const { return _iGMapZoomLevel; }
    // 1-based zoom of the loaded page, 0 without one.
    int getZoomLevel() const;
    // Called when a drag-zoom rectangle ended the mode (the drag-zoom button follows it).
    void setDragZoomEndedHandler(std::function<void()> handler)
    {
        dragZoomEnded = std::move(handler);
    }

    // The page file with the tile server's origin in its content policy, written once per
    // origin into a folder of the process.
    static QString pageFile();

signals:
    // The page reported that it shows this many markers after a rebuild.
    void markersShown(int count);

private:
    void followLink(const QString &kind, const QString &name);
    std::optional<GMapScript::Marker> markerOf(int itemID) const;
    bool shownNow() const;
    void showLoading(bool loading, bool notice);

    OVSDocument &document;
    bool _bGMapLoaded = false;
    bool _bGMapMarkersLoaded = false;
    int _iGMapZoomLevel = 0;
    int storedZoomLevel = 0; // the _GMap.ZoomLevel value last read or written
    bool dragZoomOn = false;
    QLabel *boxDownloadMap;
    std::function<void()> dragZoomEnded;
};
