// The drawn map with the controls around it, as the map tab shows it: the map view, its four
// tool buttons, the buttons that fit the album and load the basemap again, the waypoint and
// track check boxes, the position and size labels, the current photo's thumbnail, the world
// overview over the world picture and the satellite note. It answers the map's questions from
// the album document. Made by the map tab for one album window; main thread only.
#pragma once

#include "geo/map/OVSMapView.h"
#include "geo/map/WMSSettingSheet.h"

#include <QPointer>
#include <QWidget>

class AlbumPanes;
class OVSDocument;
class WMSSettingSheet;

class AlbumMapPanel : public QWidget, private OVSMapViewDelegate
{
    Q_OBJECT
public:
    AlbumMapPanel(OVSDocument &document, AlbumPanes &panes, QWidget *parent = nullptr);
    ~AlbumMapPanel() override;

    OVSMapView *viewMap() const { return map; }
    OVSGlobalMapView *viewGlobalMap() const { return overview; }
    // Reads the album's located items, tracks and waypoints again and redraws.
    void refreshContent();
    // Opens the normal map's settings sheet on the album window.
    void setupMapNormal();

private:
    int currentItemID() const override;
    bool isItemLightless(int itemID) const override;
    QString thumbnailPath(int itemID) const override;
    QString packagePath() const override;
    void selectPhoto(int itemID) override;
    void selectNoPhoto() override;
    bool findItemsLocatedInBounds(const QList<double> &bounds) override;
    void showBrowser() override;
    void beep() override;

    OVSDocument &document;
    AlbumPanes &panes;
    OVSMapView *map;
    OVSGlobalMapView *overview;
    QPointer<WMSSettingSheet> sheet;
};
