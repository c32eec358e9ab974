// The album window's panes as the document drives them: main-tab switching and the controls
// each tab shows, the drawer, the browser style and thumbnail size, the refresh operations
// every command ends with, highlights, the current item's navigation and the browser's
// callbacks. A Qt child of its OVSDocument, made when the album window loads (attach); the
// browser and the later panes plug in through TBBrowser and the hooks. Main thread only.
#pragma once

#include "TBBrowser.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class AlbumWindow;
class OVSDocument;
class QAbstractButton;
class QButtonGroup;
class QDialog;
class QLabel;
class QProgressBar;
class QTabWidget;
class QToolButton;
class QWidget;

class AlbumPanes : public QObject, public TBBrowserDelegate
{
    Q_OBJECT
public:
    // What the browser subsystem builds for a document: the browser and the widget that goes
    // into the browser tab. Registered once from main.
    struct BrowserViews
    {
        TBBrowser *browser = nullptr;
        QWidget *widget = nullptr;
    };
    using BrowserFactory = std::function<BrowserViews(OVSDocument &, AlbumPanes &)>;
    static void registerBrowserFactory(BrowserFactory factory);

    // Made once per document when its window has loaded; of() is null before.
    static AlbumPanes &attach(OVSDocument &document);
    static AlbumPanes *of(OVSDocument &document);

    // What the later panes (detail view, movie view, maps, calendars, info list, geotag,
    // slide show) and commands plug in; each may stay empty.
    struct Hooks
    {
        std::function<void(const QString &file)> showPicture; // "" clears the picture
        std::function<bool()> isVideoPlaying;
        std::function<void()> playVideo;
        std::function<void()> stopVideo;
        std::function<void()> mapFindCurrentItemAndRedraw;
        std::function<void()> webMapRefresh;
        std::function<void()> webMapReset;
        std::function<void()> webMapUpdateAllMarkers;
        std::function<void()> refreshInfo;
        std::function<void()> refreshKeywords;
        std::function<void()> refreshCalendar;
        std::function<void()> refreshCalendarHighlight;
        std::function<void(double lon, double lat, double heading)> showGeoTag; // NaN lon: none
        std::function<void()> checkStar;
        std::function<void()> checkCoverPhoto;
        std::function<void(int itemID)> slideShowSetCurrentItemID;
        std::function<bool()> steppingAllowedWhileBusy;
        std::function<bool()> askEnableLargeThumbnail; // the EnableLargeThumbnail alert
        std::function<void()> reloadAllFiles;
        std::function<void()> beep;
        QHash<int, std::function<void()>> commands; // by TBCommand
    };
    Hooks &hooks() { return _hooks; }

    // The controls the panes show and hide (tests read them).
    struct Controls
    {
        QButtonGroup *matrixMain = nullptr; // ids 0 small, 1 large thumbnails, 2 single, 3 map
        QLabel *labelMain = nullptr;
        QLabel *labelMain1 = nullptr;
        QToolButton *buttonBack = nullptr;
        QToolButton *buttonForward = nullptr;
        QToolButton *buttonDelete = nullptr;
        QToolButton *buttonRotateLeft = nullptr;
        QToolButton *buttonRotateRight = nullptr;
        QToolButton *buttonShowDrawer = nullptr;
        QToolButton *buttonPlay = nullptr;
        QLabel *boxThumbnail = nullptr;
        QProgressBar *progressIndicator = nullptr;
    };
    const Controls &controls() const { return _controls; }

    TBBrowser *browser() const { return _browser; }
    void setBrowser(TBBrowser *browser) { _browser = browser; }

    // Tabs and panes.
    int indexOfSelectedMap() const { return mapChoice; }
    void setSelectedMap(int choice) { mapChoice = choice; }
    int indexOfSelectedMainTab() const;
    int indexOfSelectedExtraTab() const;
    void switchMainTab(int index);
    void switchExtraTab(int index);
    void mainTabDidChange(int index);
    void extraTabDidChange(int index);
    // Menu commands: the tab whose index is the tag minus 1.
    void actionShowMainTab(int tag);
    void actionShowExtraTab(int tag);
    void actionSelectMain(int tag);
    void actionShowDrawer();
    void actionChangeUIStyle();
    // False when refused (busy) or when the album has no previews for the large size.
    bool actionChangeThumbnailSize();
    void actionShowAlbumActions();
    void actionShowAlbumInfo();
    // The window width that leaves room for an opened drawer on the screen.
    static int widthBesideDrawer(int windowWidth, int screenWidth, int drawerWidth);

    // Refresh.
    void refreshNumberLabel();
    void refreshMain();
    void refreshDetail();
    void refreshExtra();
    void refreshNote();
    void refreshKeywords();
    void refreshStar();
    void refreshCoverPhoto();
    void refreshInfo();
    void refreshCalendar();
    void refreshCalendarHighlight();
    void refreshGeoTag();
    // nullopt ends the highlight; an empty list does nothing.
    void setHighlightItems(const std::optional<QList<int>> &itemIDs);
    // The file the single-item pane shows ("" for none).
    QString pictureShown() const { return _pictureShown; }

    // Current item and navigation.
    void switchItemTo(int itemID);
    int getDataTypeOfCurrentItem() const;
    void setCurrentItemValue(const QString &key, const QString &value);
    bool setDataTypeOfCurrentItem(int dataType);
    void actionSwitchForward();
    void actionSwitchBack();
    void actionReloadThumbnail();
    // The next undimmed ID from current (0: none) forward or back, 0 when there is none.
    static int stepTarget(const QList<bool> &dimmed, int current, bool forward);
    void gotoLocatedItem();
    // [west, south, east, north]
    bool findItemsLocatedInBounds(const QList<double> &bounds);
    bool findItemsWithDate(const QDateTime &date, const QString &format);
    void endMoviePlaying();

    // TBBrowserDelegate.
    void singleClickItem(int itemID, TBBrowser &browser) override;
    void doubleClickItem(int itemID, TBBrowser &browser) override;
    void didSelectItemsInTBView(TBBrowser &browser) override;
    void dropSelectedItemsTo(int targetID, TBBrowser &browser) override;
    bool importFiles(const QStringList &paths, const QList<QMap<QString, QString>> *infoList,
                     int operation) override;
    void performCommand(TBCommand command) override;
    int currentItemDataType() const override { return getDataTypeOfCurrentItem(); }
    QString currentItemValue(const QString &key) const override;

private:
    explicit AlbumPanes(OVSDocument &document);
    void buildControls();
    void buildViewMenu(AlbumWindow *window);
    void step(bool forward);
    void selectMainCell(int tag);
    void setTitleLabels();
    void beep();
    int itemCount() const;
    AlbumWindow *window() const;

    OVSDocument &document;
    TBBrowser *_browser = nullptr;
    Hooks _hooks;
    Controls _controls;
    int mapChoice = 0;
    QString _pictureShown;
    QPointer<QWidget> panelAlbumInfo;
    QPointer<QDialog> panelAlbumActions;
};
