// GlobalSearchWindow: the one window that searches albums by text, capture day and distance,
// among the open albums or the album packages under the ticked folders of its folder list, and
// shows the matched albums as a list and as dots on a world map. The search runs as a job of
// its worker; matched albums come back to the main thread in the order they matched. Made by
// main when the controller first asks for it and lives until the application quits. Main
// thread only.
#pragma once

#include "views/search/GlobalSearchJob.h"

#include <QDateTime>
#include <QMutex>
#include <QPointer>
#include <QWidget>
#include <memory>

class DataSourceListDomain;
class DataSourceListResult;
class EarthMapView;
class MapSearchWindow;
class OVSDocument;
class OVSDocumentController;
class OVSSearchField;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableView;
class Worker;

class GlobalSearchWindow : public QWidget
{
    Q_OBJECT
public:
    enum Tab { TabSearch = 0, TabResultList = 1, TabResultMap = 2 };
    enum SearchMode { SearchOpenAlbums = 0, SearchListedFolders = 1 };
    static constexpr int kSliderMaximum = 20010; // reaches the antipode: about 20,020 km

    explicit GlobalSearchWindow(OVSDocumentController *controller, QWidget *parent = nullptr);
    ~GlobalSearchWindow() override;

    // Answers the controller's requests for the window: made on the first, then centred and
    // brought to the front each time; it goes with the controller.
    static void connectTo(OVSDocumentController &controller);
    // Centres the window on its screen and makes it key and front.
    void showCentred();

    // The window's state at load: dates, radius, centre, cells, the Albums folder.
    void awakeFromNib();

    // Commands; the sender decides where results are shown.
    void actionDoGlobalSearch(QObject *sender = nullptr);
    void actionCancelGlobalSearch();
    void actionChangeRadius();
    void actionShowMap();
    void actionAddListDomain();
    void actionRemoveListDomain();
    void actionCloseGlobalSearchWindow();
    void actionOpenAllMatechedAlbums();
    void actionMapAllAlbums();
    void actionListAllAlbums();
    // The centre sheet ended: 0 when it stored a new position.
    void didShowMapReturnCode(int returnCode);

    OVSDocument *openMatchedAlbumAtIndex(int row);
    // row < 0: the selected row of the map list (nothing when none is selected).
    OVSDocument *openMatchedAlbumMapAtIndex(int row);
    void addDomainToListWithFilePath(const QString &path);
    void removeDomainFromList();

    bool isSearching() const { return _bSearching; }
    // Waits (processing events) until the running search has ended; false on time-out.
    bool waitForSearchEnd(int msecs);
    // The query the boxes give now.
    GlobalSearchQuery currentQuery() const;

    // Controls, for the controller and for tests.
    QTableView *tbViewListDomain() const { return _tbViewListDomain; }
    QTableView *tbViewListResult() const { return _tbViewListResult; }
    QTableView *tbViewListResultMap() const { return _tbViewListResultMap; }
    QTabWidget *tabViewSearch() const { return _tabViewSearch; }
    OVSSearchField *searchFieldContent() const { return _searchFieldContent; }
    QLabel *textFieldSearchingCount() const { return _textFieldSearchingCount; }
    QDateTimeEdit *datePickerBegin() const { return _datePickerBegin; }
    QDateTimeEdit *datePickerEnd() const { return _datePickerEnd; }
    QCheckBox *buttonForNotes() const { return _buttonForNotes; }
    QCheckBox *buttonForKeyWords() const { return _buttonForKeyWords; }
    QCheckBox *buttonForFileName() const { return _buttonForFileName; }
    QCheckBox *buttonForAlbumTitle() const { return _buttonForAlbumTitle; }
    QCheckBox *buttonForAlbumDescription() const { return _buttonForAlbumDescription; }
    QCheckBox *buttonCaptureDateFilter() const { return _buttonCaptureDateFilter; }
    QCheckBox *buttonLocationFilter() const { return _buttonLocationFilter; }
    QPushButton *buttonSearchAndCancel() const { return _buttonSearchAndCancel; }
    QPushButton *buttonListAllAlbums() const { return _buttonListAllAlbums; }
    QPushButton *buttonMapAllAlbums() const { return _buttonMapAllAlbums; }
    QPushButton *buttonOpenAllMatchedAlbums() const { return _buttonOpenAllMatchedAlbums; }
    QPushButton *buttonClose() const { return _buttonClose; }
    QButtonGroup *matrixSearchMode() const { return _matrixSearchMode; }
    QSlider *sliderRadius() const { return _sliderRadius; }
    QLabel *labelRadius() const { return _labelRadius; }
    QLabel *labelNearbyPlace() const { return _labelNearbyPlace; }
    EarthMapView *earthMapView() const { return _earthMapView; }
    MapSearchWindow *mapSearchWindow() const; // while the sheet is up
    DataSourceListDomain *dataSourceListDomain() const { return _dataSourceListDomain; }
    DataSourceListResult *dataSourceListResult() const { return _dataSourceListResult; }
    double radius() const { return _dRadius; }
    double centreLongitude() const { return _dLongitude; }
    double centreLatitude() const { return _dLatitude; }
    int totalMatchedAlbums() const { return _lTotalMatchedAlbum; }
    int totalMatchedPhotos() const { return _lTotalMatchedPhoto; }

    // Forgets this run's confirmations of map all and list all (tests).
    static void resetConfirmations();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildLayout();
    QWidget *buildSearchTab();
    QWidget *buildResultListTab();
    QWidget *buildResultMapTab();
    void readCentre();
    void beginSearch();
    void endSearch();
    void clearResultList();
    void refreshResultList();
    void addMatchedRecord(const GlobalSearchRecord &record);
    void takeMatchedRecords();
    void jobDidEnd();
    void displayInfoWhenOneAlbumMatched(const GlobalSearchRecord &record, bool firstOfItsAlbum);
    void showCountLine();
    bool checkOutCaptureDateFilter() const;
    void confirmThen(bool *confirmed, const QString &title, const QString &message,
                     std::function<void()> command);
    QList<OpenAlbumCopy> copyOpenAlbums() const;

    OVSDocumentController *controller;
    QTableView *_tbViewListDomain = nullptr;
    QTableView *_tbViewListResult = nullptr;
    QTableView *_tbViewListResultMap = nullptr;
    QTabWidget *_tabViewSearch = nullptr;
    OVSSearchField *_searchFieldContent = nullptr;
    QLabel *_textFieldSearchingCount = nullptr;
    QDateTimeEdit *_datePickerBegin = nullptr;
    QDateTimeEdit *_datePickerEnd = nullptr;
    QProgressBar *indicatorResult = nullptr;
    QProgressBar *indicatorResultMap = nullptr;
    QCheckBox *_buttonForNotes = nullptr;
    QCheckBox *_buttonForKeyWords = nullptr;
    QCheckBox *_buttonForFileName = nullptr;
    QCheckBox *_buttonForAlbumTitle = nullptr;
    QCheckBox *_buttonForAlbumDescription = nullptr;
    QCheckBox *_buttonCaptureDateFilter = nullptr;
    QCheckBox *_buttonLocationFilter = nullptr;
    QPushButton *buttonActivateMatchedAlbum = nullptr;
    QPushButton *_buttonSearchAndCancel = nullptr;
    QPushButton *_buttonListAllAlbums = nullptr;
    QPushButton *_buttonMapAllAlbums = nullptr;
    QPushButton *_buttonOpenAllMatchedAlbums = nullptr;
    QPushButton *_buttonClose = nullptr;
    QPushButton *buttonShowMap = nullptr;
    QButtonGroup *_matrixSearchMode = nullptr;
    QSlider *_sliderRadius = nullptr;
    QLabel *_labelRadius = nullptr;
    QLabel *_labelNearbyPlace = nullptr;
    QLabel *labelFoundGeotaggedItems = nullptr;
    QLabel *labelNotFoundGeotaggedItems = nullptr;
    EarthMapView *_earthMapView = nullptr;
    QPointer<MapSearchWindow> _mapSearchWindow;
    DataSourceListDomain *_dataSourceListDomain = nullptr;
    DataSourceListResult *_dataSourceListResult = nullptr;

    Worker *_threadWorker = nullptr;
    LocationCounts _dictAllLocations;
    int _lTotalMatchedAlbum = 0;
    int _lTotalMatchedPhoto = 0;
    bool _bSearching = false;
    // Closing waits for the running search: the question asked, and the answer to close.
    QPointer<QMessageBox> closeQuestion;
    bool closeWhenSearchEnds = false;
    bool _bSearchFieldExist = false;
    bool _bAlbumTitleChecked = false, _bAlbumDescriptionChecked = false, _bKeyChecked = false,
         _bNoteChecked = false, _bFileChecked = false;
    bool _bDateFilterChecked = false, _bLocationFilterChecked = false;
    double _dLongitude = 0, _dLatitude = 0;
    double _dRadius = 0;
    int recordsSinceRefresh = 0;

    // Matched albums handed over by the job, taken in slices so that input and timers get
    // their turn however fast the job finds them.
    struct MatchedQueue
    {
        QMutex mutex;
        QList<GlobalSearchRecord> records;
        bool takeScheduled = false;
    };
    std::shared_ptr<MatchedQueue> matchedQueue = std::make_shared<MatchedQueue>();
    bool jobEnded = false;
};
