// The small whole-world overview beside the drawn map: a red frame around the map's visible
// area and a red cross-hair through its centre. Its scale is fixed when it is made (360
// degrees over its width) and the centre is (0, 0); it draws nothing else and is transparent,
// so the world picture placed beneath it shows. A Qt child of the map tab; main thread only.
#pragma once

#include "geo/gps/MapGeometry.h"

#include <QPointer>
#include <QWidget>

class OVSMapView;

class OVSGlobalMapView : public QWidget
{
    Q_OBJECT
public:
    // The frame's width sets the scale for good.
    explicit OVSGlobalMapView(QSize frame, QWidget *parent = nullptr);

    void setMapView(OVSMapView *map) { viewMap = map; }
    double scale() const { return _scale; }
    // Overview point (origin bottom left) of a longitude and latitude.
    GPSPoint getPointInMap(GPSPoint gps) const;

    // The marks for a visible area, in overview points (origin bottom left).
    struct Marks
    {
        QRectF frame;
        GPSPoint centre;
    };
    Marks marksFor(GPSRect visible) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<OVSMapView> viewMap;
    double _scale;
    GPSPoint _central{0, 0};
};
