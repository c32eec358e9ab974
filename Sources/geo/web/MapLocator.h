// The map locator: a modal window with our map page in its locator mode (a cross-hair over the
// centre, a heading the user sets), a place search (an album waypoint by its exact name, typed
// coordinates as the map search sheet reads them, else the geocoder on a worker, 5 seconds at
// most, where one is set), stepping through the photos, and Locate, which writes the
// page's centre and heading into the current or the selected photos. The position is the
// application's last map position, shared with the other map windows. Made on first use by
// the album's maps services; main thread only.
#pragma once

#include <QDialog>
#include <QPointF>
#include <QPointer>
#include <optional>

class OVSDocument;
class QComboBox;
class QLabel;
class QPushButton;
class WebPage;
class Worker;

class MapLocator : public QDialog
{
    Q_OBJECT
public:
    explicit MapLocator(OVSDocument &document, QWidget *parent = nullptr);
    ~MapLocator() override;

    // Prepares the window for a run and shows it modally (without a nested event loop).
    void initWindow();
    void actionGo();
    void actionNextPhoto();
    void actionPreviousPhoto();
    void actionLocatePhoto();
    void actionClose();

    // The page's "locator" state into the last map position; false when it shows none.
    bool getLocatorData();
    // The page's heading in degrees, -1 for none.
    double getHeading() const;
    bool needRefreshMap() const;
    void refreshImage();
    void refreshMap();
    void refreshMap_();

    // Waypoint names of the album, for the search box.
    void initWaypointsList();

    // The heading text of the page's "header" element: its first field, -1 without one.
    static double headingOfHeader(const QString &header);
    // The geocoder's position when it is a usable place: finite, longitude within +-180 and
    // latitude within +-90, neither 0.
    static std::optional<QPointF> usablePlace(double longitude, double latitude);

    WebPage *webBrowserGMap() const { return _webBrowserGMap; }
    QComboBox *comboMapSearch() const { return _comboMapSearch; }
    QPushButton *buttonLocatePhoto() const { return _buttonLocatePhoto; }
    QLabel *labelHeading() const { return _labelHeading; }
    bool isLoadingMap() const { return _bLoadingMap; }
    bool isSearching() const;

signals:
    void searchEnded();

private:
    // The first album waypoint of that name (blanks and tabs around it ignored), as longitude
    // and latitude.
    std::optional<QPointF> findWaypoint(const QString &place) const;
    void lastPosition(double *lon, double *lat, int *zoom, int *type) const;
    void setLastPosition(double lon, double lat, int zoom, int type);
    void handleGeocoderReply(const QString &reply);
    void pageLoadFinished(bool ok);
    void step(bool forward);

    OVSDocument &document;
    WebPage *_webBrowserGMap;
    QComboBox *_comboMapSearch;
    QPushButton *_buttonLocatePhoto;
    QLabel *imageViewWell, *imageViewLocated, *imageViewHeadingMarker, *_labelHeading;
    QWidget *boxHeading, *boxDownloadMap;
    Worker *geocoder;
    bool _bLoadingMap = false;
};
