// The album window's drawn map: a basemap (a WMS picture or the satellite cells), the album's
// tracks, a dot for each located photo, the current photo marked, the waypoints as flags with
// their names, the rubber band of a drag and the size of the visible area; four mouse tools
// (pointer, zoom in, zoom out, move). Geometry is the map's own (origin bottom left, y up) and
// is flipped only where Qt paints and reports the mouse. What it draws comes from a content
// snapshot made by refreshContent(); what a click does goes to its delegate. A Qt child of the
// map tab; main thread only.
#pragma once

#include "geo/gps/MapGeometry.h"
#include "geo/map/MapInteraction.h"

#include <QCursor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QPolygonF>
#include <QWidget>
#include <functional>
#include <optional>

class DataListHandle;
class OVSGlobalMapView;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QProgressBar;
class WMSBasemap;

struct MapWaypoint
{
    double lon = 0, lat = 0;
    QString name;
};

// What the view draws, read from the album when it changes rather than in every pass.
struct MapContent
{
    QList<MapItem> items;    // located items, in ID order
    QList<QPolygonF> tracks; // each track's points as (longitude, latitude)
    QList<MapWaypoint> waypoints;

    // The album's located items; tracks and waypoints as the GPS lists hold them (TRKPT arrays
    // and waypoint records, with their LON and LAT texts).
    static MapContent from(const DataListHandle &list, const QVariantList &tracks,
                           const QVariantList &waypoints);
};

// What the map asks of its album.
class OVSMapViewDelegate
{
public:
    virtual ~OVSMapViewDelegate() = default;
    virtual int currentItemID() const = 0;
    virtual bool isItemLightless(int itemID) const = 0;
    virtual QString thumbnailPath(int itemID) const = 0;
    // The album package the thumbnails belong to.
    virtual QString packagePath() const = 0;
    // A click hit this photo: it becomes current and is selected alone.
    virtual void selectPhoto(int itemID) = 0;
    // A click hit nothing: no thumbnail stays dimmed and the highlight count is 0.
    virtual void selectNoPhoto() = 0;
    // [west, south, east, north]; true when photos lie inside (then the browser shows them).
    virtual bool findItemsLocatedInBounds(const QList<double> &bounds) = 0;
    virtual void showBrowser() = 0;
    virtual void beep() = 0;
};

class OVSMapView : public QWidget
{
    Q_OBJECT
public:
    enum MouseFunction { MousePointer = 0, MouseZoomIn = 1, MouseZoomOut = 2, MouseMove = 3 };
    enum Basemap { MapNormal = 0, MapNASA = 1 };

    // The controls around the view that it drives; any may be null.
    struct Outlets
    {
        QAbstractButton *buttonPointer = nullptr, *buttonZoomIn = nullptr, *buttonZoomOut = nullptr,
                        *buttonMove = nullptr;
        QLabel *labelNASAMap = nullptr, *viewPhotoPreview = nullptr, *labelGPS = nullptr,
               *labelKilometer = nullptr;
        OVSGlobalMapView *viewGlobalMap = nullptr;
        QCheckBox *checkShowWaypoints = nullptr, *checkShowTracks = nullptr;
        QProgressBar *progressIndicator = nullptr;
    };

    explicit OVSMapView(OVSMapViewDelegate *delegate, QWidget *parent = nullptr);
    ~OVSMapView() override;

    void setOutlets(const Outlets &outlets);
    void setContent(MapContent content);
    const MapContent &content() const { return _content; }

    // Geometry (in the view's present size).
    MapSize frameSize() const { return {double(width()), double(height())}; }
    GPSPoint getPointInMap(GPSPoint gps) const { return geometry.getPointInMap(gps, frameSize()); }
    GPSPoint getPointInGPS(GPSPoint view) const
    {
        return geometry.getPointInGPS(view, frameSize());
    }
    GPSRect getVisibleBoundInGPS() const { return geometry.getVisibleBoundInGPS(frameSize()); }
    void setVisibleBoundInGPS(GPSRect bound) { geometry.setVisibleBoundInGPS(bound, frameSize()); }
    GPSRect getRecommendBoundInGPS() const;
    void findCurrentItem();
    double scale() const { return geometry._scale; }
    GPSPoint centre() const { return geometry._central; }
    void setCentreAndScale(GPSPoint centre, double scale);
    // Fits the area now when the view has its size, else as soon as it gets one.
    void fitWhenSized(GPSRect bound);

    // Tools and switches.
    void switchMouseFunction(int function);
    int mouseFunction() const { return _mouse; }
    void actionDisplayAsRecommend();
    void redraw() { update(); }

    // Basemaps.
    void selectMapNormal();
    void selectMapNASA();
    int basemap() const { return _map; }
    int level() const { return _ppd_level; }
    WMSBasemap &wms() const { return *_wms; }

    // The mouse tools by view point (map coordinates); the mouse events call these.
    void pressAt(double x, double y);
    void dragTo(double x, double y);
    void releaseAt(double x, double y);
    bool isDragging() const { return _dragged; }

    // Paints the map into an image of the view's size (tests and the benchmark).
    QImage renderImage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showBasemapControls(int basemap);
    void drawMap(QPainter &painter, const QRectF &dirty);
    // True when the server's picture was drawn.
    bool drawBasemap(QPainter &painter);
    void drawAttribution(QPainter &painter, const QString &credit) const;
    void drawNASABasemap(QPainter &painter, const QRectF &dirty, const QColor &ground);
    void drawDotInMap(QPainter &painter, GPSPoint p, const QImage &dot) const;
    void drawCircleInMap(QPainter &painter, GPSPoint p) const;
    void drawFlagInMap(QPainter &painter, GPSPoint p, const QString &name) const;
    void drawTrack(QPainter &painter, const QPolygonF &track) const;
    void showCurrentItem(const MapItem *current);
    void storeDragPoint(double x, double y);
    void zoomAtRelease(bool zoomIn);
    void selectPhoto();
    void selectPhotos();
    const MapItem *currentItem() const;
    QPointF toQt(GPSPoint p) const { return {p.x, height() - p.y}; }
    void updateCursor();
    void labelText(QLabel *label, const QString &text);

    OVSMapViewDelegate *delegate;
    Outlets outlets;
    MapContent _content;
    MapGeometry geometry;
    int _mouse = MousePointer;
    bool _dragged = false;
    double _x1 = 0, _y1 = 0, _x2 = 0, _y2 = 0;
    double _lon1 = 0, _lat1 = 0, _lon2 = 0, _lat2 = 0;
    int _map = MapNormal;
    int _ppd_level = 0;
    WMSBasemap *_wms;
    QImage _imageFlag;
    QCursor _cursorPointer, _cursorZoomIn, _cursorZoomOut, _cursorMove;
    QImage dotOrange, dotGrey, dotRed;
    QFont labelFont;
    int previewItemID = 0;
    std::optional<GPSRect> pendingFit;
};
