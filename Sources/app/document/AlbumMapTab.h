// The album window's map tab and its commands: the map choice popupMap (0 drawn map, 1 NASA
// satellite map, 2 web map), the drawn map's settings button, the web map's drag-zoom button
// with its label, and tabMap with two slots (tab 0 the drawn map, tab 1 the web map) that the
// maps subsystem fills through setDrawnMapView / setWebMapView. Made once per album window
// (of() makes it on first use, so a pane factory may fill a slot in any order); it lives in
// the window's map pane. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

class OVSDocument;
class QComboBox;
class QLabel;
class QTabWidget;
class QToolButton;

class AlbumMapTab : public QWidget
{
    Q_OBJECT
public:
    // Registers the pane that puts the tab into every album window; called once from main.
    static void install();
    // The document's tab, made and put into the map pane on first use; null without a window.
    static AlbumMapTab *of(OVSDocument &document);

    // The slots: the view becomes a child of the tab (a previous one is deleted).
    void setDrawnMapView(QWidget *view);
    void setWebMapView(QWidget *view);
    QWidget *drawnMapView() const { return drawnMap; }
    QWidget *webMapView() const { return webMap; }

    QComboBox *popupMap() const { return _popupMap; }
    QToolButton *buttonMapSetting() const { return _buttonMapSetting; }
    QToolButton *buttonDragZoom() const { return _buttonDragZoom; }
    QLabel *labelDragZoom() const { return _labelDragZoom; }
    QTabWidget *tabMap() const { return _tabMap; }

    // Map commands of the album window.
    void actionSelectMapNormal();
    void actionSelectMapNASA();
    void actionSelectMapGoogle();
    void actionSetupMap();
    void actionDoDragZoom();
    void actionDoMapLocator();
    void actionShowGPSLogs();
    void actionShowGPS();
    void actionShowGPSWizard();

private:
    explicit AlbumMapTab(OVSDocument &document);
    void selectMap(int choice);
    void putIntoSlot(int tab, QPointer<QWidget> &slot, QWidget *view);

    OVSDocument &document;
    QComboBox *_popupMap;
    QToolButton *_buttonMapSetting;
    QToolButton *_buttonDragZoom;
    QLabel *_labelDragZoom;
    QTabWidget *_tabMap;
    QPointer<QWidget> drawnMap;
    QPointer<QWidget> webMap;
};
