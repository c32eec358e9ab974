// The album window's socket: made once per document when its window has loaded (attach), it
// runs what the subsystems registered (the browser, panes, commands), switches the main and
// extra tabs, and owns the one refresh fan-out every command ends with; views follow its
// signals. The tool bar is PaneBar's, the commands AlbumCommands', stepping ItemNavigator's
// and the finders ItemFinder's. A Qt child of its OVSDocument. Main thread only.
// Its code is one file per concern: AlbumPanes.cpp (the socket), AlbumPanesTabs.cpp,
// AlbumPanesThumbnailSize.cpp, AlbumPanesRefresh.cpp, AlbumPanesNavigation.cpp and
// AlbumPanesBrowser.cpp (the browser's callbacks).
#pragma once

#include "app/SlideShow.h"
#include "app/TBBrowser.h"
#include "app/document/PaneBar.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class AlbumCommands;
class AlbumLaunchers;
class AlbumWindow;
class OVSDocument;
class QWidget;

class AlbumPanes : public QObject, public TBBrowserDelegate
{
    Q_OBJECT
public:
    // What the browser subsystem builds for a document: the browser and the widget that goes
    // into the browser tab.
    struct BrowserViews
    {
        TBBrowser *browser = nullptr;
        QWidget *widget = nullptr;
    };
    using BrowserFactory = std::function<BrowserViews(OVSDocument &, AlbumPanes &)>;
    // Pane factories run once per album window, after the browser and in the order of their
    // first registration; they put their widgets into the window and follow the signals.
    using PaneFactory = std::function<void(OVSDocument &, AlbumPanes &)>;
    // A command factory gives what command does in one album window.
    using CommandFactory = std::function<std::function<void()>(OVSDocument &, AlbumPanes &)>;
    // Registered from the subsystems' install() at start-up, before any album opens; a name
    // or command registered again replaces the earlier factory.
    static void registerBrowserFactory(BrowserFactory factory);
    static void registerPane(const QString &name, PaneFactory factory);
    static void registerCommand(TBCommand command, CommandFactory factory);
    using SlideShowFactory = std::function<std::unique_ptr<SlideShow>(OVSDocument &, AlbumPanes &)>;
    static void registerSlideShow(SlideShowFactory factory);

    // Made once per document when its window has loaded; of() is null before.
    static AlbumPanes &attach(OVSDocument &document);
    static AlbumPanes *of(OVSDocument &document);

    // What a movie pane offers; none until one is set (it clears itself before it goes).
    class MoviePlayback
    {
    public:
        virtual ~MoviePlayback() = default;
        virtual bool isPlaying() const = 0;
        virtual void play() = 0;
        virtual void stop() = 0;
    };
    void setMoviePlayback(MoviePlayback *playback) { moviePlayback = playback; }
    void playVideo();
    // While set (a slide show runs), Back and Forward step even while the album is busy.
    void setSteppingAllowedWhileBusy(bool allowed) { steppingAllowedWhileBusy = allowed; }

    using Controls = PaneBar::Controls;
    const Controls &controls() const { return bar->controls(); }
    AlbumCommands &commands() const { return *_commands; }
    AlbumLaunchers &launchers() const { return *_launchers; }
    // Made on first use; null when no slide show is registered.
    SlideShow *slideShow();
    // The visible show, else null.
    SlideShow *visibleSlideShow() const;
    void closeSlideShow();
    // The album closes: the video stops, the show closes.
    void closePlayback();

    TBBrowser *browser() const { return _browser; }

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
    void actionSelectMain(int tag);
    void actionShowDrawer();
    void actionChangeUIStyle();
    // False when refused (busy) or when the album has no previews for the large size; then a
    // sheet offers to make them (EnableLargeThumbnail).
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
    // The drawer's calendar shows tab (0 month, 1 week, 2 day); refreshCalendar follows apart.
    void switchCalendarView(int tab) { emit calendarViewRequested(tab); }
    void refreshGeoTag();
    // nullopt ends the highlight; an empty list does nothing.
    void setHighlightItems(const std::optional<QList<int>> &itemIDs);
    // The file the single-item pane shows ("" for none).
    QString pictureShown() const { return _pictureShown; }
    // The single-item pane's whole photo, for printing: given by the pane (null without one).
    using DetailImageSource = std::function<QImage()>;
    void setDetailImageSource(DetailImageSource source) { detailImageSource = std::move(source); }
    QImage detailImage() const;
    // What runs the print sheet for an image on the album window; registered by the views.
    using PrintRunner = std::function<void(OVSDocument &, const QImage &)>;
    static void registerPrintRunner(PrintRunner runner);
    // File > Print: shows the single-item tab with the current photo, then the print sheet;
    // nothing more without a photo.
    void printDocument();

    // Current item and navigation.
    void switchItemTo(int itemID);
    int getDataTypeOfCurrentItem() const;
    void setCurrentItemValue(const QString &key, const QString &value);
    void actionSwitchForward();
    void actionSwitchBack();
    void actionReloadThumbnail();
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
    QList<TBMenuEntry> contextMenuEntries() const override;

signals:
    // The single-item pane's picture ("" clears it).
    void pictureChanged(const QString &file);
    // The drawer's panes to show the current item again.
    void infoNeedsRefresh();
    void keywordsNeedRefresh();
    void starNeedsRefresh();
    void coverPhotoNeedsRefresh();
    void calendarNeedsRefresh();
    void calendarHighlightNeedsRefresh();
    void calendarViewRequested(int tab);
    // The user asked for the previews the large thumbnails need.
    void reloadAllFilesRequested();

private:
    explicit AlbumPanes(OVSDocument &document);
    // Every change of the current item ends here, so the views refresh in one order; what
    // the browser does depends on who asked (a click has already selected its cells).
    enum class Reveal { Nothing, Select, SelectAndScroll };
    void makeCurrent(int itemID, Reveal reveal);
    void plugInBrowser();
    void followItemChanges();
    void runRegisteredPanes();
    void step(bool forward);
    void applyFound(const QList<bool> &matched, int count);
    int itemCount() const;
    AlbumWindow *window() const;

    OVSDocument &document;
    TBBrowser *_browser = nullptr;
    PaneBar *bar = nullptr;
    AlbumCommands *_commands = nullptr;
    AlbumLaunchers *_launchers = nullptr;
    std::unique_ptr<SlideShow> _slideShow;
    MoviePlayback *moviePlayback = nullptr;
    bool steppingAllowedWhileBusy = false;
    int mapChoice = 2; // the web map
    QString _pictureShown;
    DetailImageSource detailImageSource;
};
