// EarthMapView: the world map of the global search's map tab. An equirectangular picture of
// the whole earth scaled to the view, a yellow dot at every location of the search's matched
// albums and a red pin at every location of the selected album. Geometry is in the map's own
// coordinates (origin bottom left, latitude up) and flipped once where painting happens. A
// click asks the owner to open the album of the selected row on its map. Main thread only.
#pragma once

#include "views/search/GlobalSearchMatcher.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>

class QProgressBar;

class EarthMapView : public QWidget
{
    Q_OBJECT
public:
    explicit EarthMapView(QWidget *parent = nullptr);

    // Loads the world picture and the pin from the application resources.
    void awakeFromNib();

    // The dots: the owner's counts (null: none). The caller redraws.
    void setAllLocations(const LocationCounts *locations);
    // Keys the owner has just added to those counts: only they are drawn anew, so that a
    // redraw during a search costs the new dots, not all of them.
    void addAllLocations(const LocationCounts &added);
    // The pins (nullopt: none). The caller redraws.
    void setHighlightedLocations(std::optional<LocationCounts> locations);
    void setIndicatorLoading(QProgressBar *indicator) { indicatorLoading = indicator; }
    // Called on a click: open the album of the selected map row.
    void setClickHandler(std::function<void()> handler) { clickHandler = std::move(handler); }

    // The box around the dots; the whole world when there are none.
    void resetMapBounds();
    double latMin() const { return _latMin; }
    double latMax() const { return _latMax; }
    double lngMin() const { return _lngMin; }
    double lngMax() const { return _lngMax; }

    // Longitude -180 at the left edge, latitude -90 at the bottom, of a map of that size.
    static QPointF getPointInMap(QPointF lonLat, QSizeF size);
    // The longitude and latitude of a location key; nullopt unless it has exactly two parts.
    static std::optional<QPointF> pointOfKey(const QString &key);

    // Draws into any painter (the widget, or an image in tests), size in points.
    void paint(QPainter &painter, QSizeF size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void drawLocationMarkers(QPainter &painter, const LocationCounts &locations, QSizeF size);
    static void drawDotInMap(QPainter &painter, QPointF point, QSizeF size);
    void drawMarkerInMap(QPainter &painter, QPointF point, QSizeF size);
    static void drawCircleInMap(QPainter &painter, QPointF point, QSizeF size);

    QProgressBar *indicatorLoading = nullptr;
    QImage _imageEarth;
    QImage _imageMarker;
    std::optional<LocationCounts> _dictHighlightedLocations;
    const LocationCounts *_dictAllLocations = nullptr;
    QList<QPointF> dotPoints; // the dots' longitudes and latitudes, in the order added
    QImage dotLayer;          // the dots drawn so far, at the size last painted
    qsizetype dotsDrawn = 0;
    QImage scaledEarth;
    double _latMin = -90, _latMax = 90, _lngMin = -180, _lngMax = 180;
    std::function<void()> clickHandler;
};
