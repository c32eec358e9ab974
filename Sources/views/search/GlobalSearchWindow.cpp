/*
 * Builds and runs the window that searches albums by text, capture date and place and shows the
 * matches in a list and on a map. actionDoGlobalSearch() freezes the controls into a query, copies
 * the open albums on the main thread and starts a job on the worker. The job puts records into a
 * mutex-guarded queue, and takeMatchedRecords() moves them into the views on the main thread in
 * short slices. A search is over only when the job has ended and the queue is drained; whichever
 * comes last calls endSearch(). Until then _bSearching blocks a second search, tab changes by the
 * user and closing.
 */
#include "views/search/GlobalSearchWindow.h"

#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/widgets/OVSSearchField.h"
#include "platform/Resources.h"
#include "platform/SysLog.h"
#include "platform/Worker.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/Sheet.h"
#include "platform/ui/WindowPlacement.h"
#include "store/DataListHandle.h"
#include "store/ui/AlertSheets.h"
#include "views/ImageAndInfoCell.h"
#include "views/ImageAndTextCell.h"
#include "views/MiddleAlignedTextFieldCell.h"
#include "views/search/DataSourceListDomain.h"
#include "views/search/DataSourceListResult.h"
#include "views/search/EarthMapView.h"
#include "views/search/MapSearchWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Kept outside the window, so a confirmation once given also holds for a window made later, until
// resetConfirmations().
bool mapAllConfirmed = false;
bool listAllConfirmed = false;

QString localized(const char *key)
{
    return LocalizedString(QString::fromLatin1(key));
}

QProgressBar *spinner(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // An empty range turns the bar into a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(80);
    bar->hide();
    return bar;
}

QTableView *table(QWidget *parent)
{
    auto *view = new QTableView(parent);
    // Whole rows, one at a time: selectedRows() then gives one row at most, which opening from the
    // map tab and removing a folder count on.
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    return view;
}

} // namespace

GlobalSearchWindow::GlobalSearchWindow(OVSDocumentController *controller, QWidget *parent)
    : QWidget(parent, Qt::Window), controller(controller)
{
    setWindowTitle(localized("GlobalSearch"));
    _threadWorker = new Worker(this);
    // Both data sources have to exist before buildLayout(), which hands the folder list to its
    // table as the model. awakeFromNib() comes last because it sets up the widgets made there.
    _dataSourceListDomain = new DataSourceListDomain(this);
    _dataSourceListResult = new DataSourceListResult(this);
    buildLayout();
    awakeFromNib();
}

GlobalSearchWindow::~GlobalSearchWindow()
{
    // The job holds no plain pointer to the window: it shares the queue and keeps a QPointer, so a
    // record handed over late finds no window and is dropped.
    _threadWorker->cancel();
    // The map window is made without a parent, so Qt would not delete it along with this one.
    delete _mapSearchWindow.data();
}

void GlobalSearchWindow::connectTo(OVSDocumentController &controller)
{
    // Shared by both connections below. It turns null when the window is deleted by someone else,
    // and the next request then makes a new one; otherwise the same window is shown again with its
    // results.
    auto window = std::make_shared<QPointer<GlobalSearchWindow>>();
    QObject::connect(&controller, &OVSDocumentController::globalSearchRequested, &controller,
                     [&controller, window] {
                         if (!*window) {
                             *window = new GlobalSearchWindow(&controller);
                             controller.setGlobalSearchWindow(*window);
                         }
                         (*window)->showCentred();
                     });
    // The window has no parent, so its life is tied to the controller here. Deleting through an
    // empty pointer does nothing.
    QObject::connect(&controller, &QObject::destroyed, [window] { delete window->data(); });
}

void GlobalSearchWindow::showCentred()
{
    WindowPlacement::showInFront(this, nullptr);
}

void GlobalSearchWindow::resetConfirmations()
{
    mapAllConfirmed = false;
    listAllConfirmed = false;
}

void GlobalSearchWindow::buildLayout()
{
    _tabViewSearch = new QTabWidget(this);
    _tabViewSearch->addTab(buildSearchTab(), localized("SearchOptions"));
    _tabViewSearch->addTab(buildResultListTab(), localized("SearchResultList"));
    _tabViewSearch->addTab(buildResultMapTab(), localized("SearchResultMap"));
    // Lets eventFilter() hold back clicks and keys on the tabs while a search runs.
    _tabViewSearch->tabBar()->installEventFilter(this);

    _textFieldSearchingCount = new QLabel(this);
    _buttonSearchAndCancel = new QPushButton(localized("Search"), this);
    _buttonSearchAndCancel->setDefault(true);
    _buttonListAllAlbums = new QPushButton(localized("ListAllAlbums"), this);
    _buttonMapAllAlbums = new QPushButton(localized("MapAllAlbums"), this);
    _buttonOpenAllMatchedAlbums = new QPushButton(localized("OpenAllMatchedAlbums"), this);
    _buttonClose = new QPushButton(localized("Close"), this);
    buttonActivateMatchedAlbum = new QPushButton(this);
    buttonActivateMatchedAlbum->hide();
    // One button starts and stops. The state is read at the click, and beginSearch() and
    // endSearch() change its caption to suit.
    connect(_buttonSearchAndCancel, &QPushButton::clicked, this, [this] {
        if (_bSearching)
            actionCancelGlobalSearch();
        else
            actionDoGlobalSearch(_buttonSearchAndCancel);
    });
    connect(_buttonListAllAlbums, &QPushButton::clicked, this, [this] { actionListAllAlbums(); });
    connect(_buttonMapAllAlbums, &QPushButton::clicked, this, [this] { actionMapAllAlbums(); });
    connect(_buttonOpenAllMatchedAlbums, &QPushButton::clicked, this,
            [this] { actionOpenAllMatechedAlbums(); });
    connect(_buttonClose, &QPushButton::clicked, this, [this] { actionCloseGlobalSearchWindow(); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(_textFieldSearchingCount, 1);
    for (QPushButton *button : {_buttonListAllAlbums, _buttonMapAllAlbums,
                                _buttonOpenAllMatchedAlbums, _buttonClose, _buttonSearchAndCancel})
        buttons->addWidget(button);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_tabViewSearch, 1);
    layout->addLayout(buttons);
    resize(760, 560);
}

QWidget *GlobalSearchWindow::buildSearchTab()
{
    // Made without a parent: the tab widget takes the page over when buildLayout() adds it.
    auto *page = new QWidget;
    _searchFieldContent = new OVSSearchField(page);
    _searchFieldContent->awakeFromNib();
    connect(_searchFieldContent, &QLineEdit::returnPressed, this,
            [this] { actionDoGlobalSearch(_searchFieldContent); });
    _buttonForAlbumTitle = new QCheckBox(localized("SearchInAlbumTitle"), page);
    _buttonForAlbumDescription = new QCheckBox(localized("SearchInAlbumDescription"), page);
    _buttonForKeyWords = new QCheckBox(localized("SearchInKeywords"), page);
    _buttonForNotes = new QCheckBox(localized("SearchInNotes"), page);
    _buttonForFileName = new QCheckBox(localized("SearchInFileName"), page);
    _buttonForKeyWords->setChecked(true);
    _buttonForNotes->setChecked(true);

    _buttonCaptureDateFilter = new QCheckBox(localized("SearchCaptureDate"), page);
    _datePickerBegin = new QDateTimeEdit(page);
    _datePickerEnd = new QDateTimeEdit(page);
    for (QDateTimeEdit *picker : {_datePickerBegin, _datePickerEnd}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        picker->setMinimumDateTime(QDateTime(QDate(1800, 1, 1), QTime(0, 0)));
    }

    _buttonLocationFilter = new QCheckBox(localized("SearchLocation"), page);
    _sliderRadius = new QSlider(Qt::Horizontal, page);
    // The slider position is not the radius itself; actionChangeRadius() squares and scales it.
    _sliderRadius->setRange(0, kSliderMaximum);
    _labelRadius = new QLabel(page);
    _labelNearbyPlace = new QLabel(page);
    buttonShowMap = new QPushButton(localized("ChooseCentre"), page);
    connect(_sliderRadius, &QSlider::valueChanged, this, [this] { actionChangeRadius(); });
    connect(buttonShowMap, &QPushButton::clicked, this, [this] { actionShowMap(); });

    _matrixSearchMode = new QButtonGroup(page);
    auto *openAlbums = new QRadioButton(localized("SearchOpenAlbums"), page);
    auto *listedFolders = new QRadioButton(localized("SearchListedFolders"), page);
    // The button IDs are the search modes, so checkedId() can be used as the mode directly.
    _matrixSearchMode->addButton(openAlbums, SearchOpenAlbums);
    _matrixSearchMode->addButton(listedFolders, SearchListedFolders);
    listedFolders->setChecked(true);

    _tbViewListDomain = table(page);
    _tbViewListDomain->setModel(_dataSourceListDomain);
    _tbViewListDomain->setDragDropMode(QAbstractItemView::DragDrop);
    // After a move the view would remove the dragged rows by itself; with a copy the rows are left
    // to the model.
    _tbViewListDomain->setDefaultDropAction(Qt::CopyAction);
    _tbViewListDomain->setDropIndicatorShown(true);
    _tbViewListDomain->setAcceptDrops(true);
    _tbViewListDomain->setDragEnabled(true);
    // The model cannot select rows itself, so it asks for a selection; a negative row asks for
    // none.
    connect(_dataSourceListDomain, &DataSourceListDomain::rowSelectionRequested, this,
            [this](int row) {
                if (row >= 0)
                    _tbViewListDomain->selectRow(row);
                else
                    _tbViewListDomain->clearSelection();
            });
    auto *add = new QPushButton(localized("AddFolder"), page);
    auto *remove = new QPushButton(localized("RemoveFolder"), page);
    connect(add, &QPushButton::clicked, this, [this] { actionAddListDomain(); });
    connect(remove, &QPushButton::clicked, this, [this] { actionRemoveListDomain(); });

    auto *grid = new QGridLayout(page);
    // Runs down the grid: the last widget of each line moves it on with row++, so a new line can
    // be put in between without renumbering.
    int row = 0;
    grid->addWidget(new QLabel(localized("SearchText"), page), row, 0);
    grid->addWidget(_searchFieldContent, row++, 1, 1, 4);
    auto *boxes = new QHBoxLayout;
    for (QCheckBox *box : {_buttonForAlbumTitle, _buttonForAlbumDescription, _buttonForKeyWords,
                           _buttonForNotes, _buttonForFileName})
        boxes->addWidget(box);
    boxes->addStretch();
    grid->addLayout(boxes, row++, 1, 1, 4);
    grid->addWidget(_buttonCaptureDateFilter, row, 0);
    grid->addWidget(_datePickerBegin, row, 1);
    grid->addWidget(new QLabel(localized("SearchCaptureDateTo"), page), row, 2);
    grid->addWidget(_datePickerEnd, row++, 3);
    grid->addWidget(_buttonLocationFilter, row, 0);
    grid->addWidget(_sliderRadius, row, 1, 1, 2);
    grid->addWidget(_labelRadius, row++, 3);
    grid->addWidget(new QLabel(localized("SearchLocationOf"), page), row, 0, Qt::AlignRight);
    grid->addWidget(_labelNearbyPlace, row, 1, 1, 2);
    grid->addWidget(buttonShowMap, row++, 3);
    grid->addWidget(openAlbums, row++, 0, 1, 5);
    grid->addWidget(listedFolders, row++, 0, 1, 5);
    grid->addWidget(_tbViewListDomain, row, 0, 1, 5);
    // The folder list's row alone stretches, so it takes the spare height when the window grows.
    grid->setRowStretch(row++, 1);
    auto *folderButtons = new QHBoxLayout;
    folderButtons->addWidget(add);
    folderButtons->addWidget(remove);
    folderButtons->addStretch();
    grid->addLayout(folderButtons, row, 0, 1, 5);
    return page;
}

QWidget *GlobalSearchWindow::buildResultListTab()
{
    auto *page = new QWidget;
    _tbViewListResult = table(page);
    indicatorResult = spinner(page);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(_tbViewListResult, 1);
    layout->addWidget(indicatorResult, 0, Qt::AlignRight);
    connect(_tbViewListResult, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { openMatchedAlbumAtIndex(index.row()); });
    return page;
}

QWidget *GlobalSearchWindow::buildResultMapTab()
{
    auto *page = new QWidget;
    _tbViewListResultMap = table(page);
    _tbViewListResultMap->setMaximumWidth(240);
    _earthMapView = new EarthMapView(page);
    _earthMapView->setMinimumSize(360, 180);
    // -1 stands for the row selected in the table beside the map, as a click on the map names no
    // row.
    _earthMapView->setClickHandler([this] { openMatchedAlbumMapAtIndex(-1); });
    indicatorResultMap = spinner(page);
    labelFoundGeotaggedItems = new QLabel(localized("FoundGeotaggedItems"), page);
    labelNotFoundGeotaggedItems = new QLabel(localized("NotFoundGeotaggedItems"), page);
    labelFoundGeotaggedItems->hide();
    labelNotFoundGeotaggedItems->hide();
    auto *right = new QVBoxLayout;
    right->addWidget(_earthMapView, 1);
    right->addWidget(labelFoundGeotaggedItems);
    right->addWidget(labelNotFoundGeotaggedItems);
    right->addWidget(indicatorResultMap, 0, Qt::AlignRight);
    auto *layout = new QHBoxLayout(page);
    layout->addWidget(_tbViewListResultMap);
    layout->addLayout(right, 1);
    return page;
}

// Puts the controls into their starting state and wires the result views. It needs all widgets
// from buildLayout() and runs once, from the constructor.
void GlobalSearchWindow::awakeFromNib()
{
    _threadWorker->cancel();
    _dictAllLocations.clear();
    _lTotalMatchedAlbum = _lTotalMatchedPhoto = 0;
    _bSearching = false;
    _tabViewSearch->setCurrentIndex(TabSearch);

    // Midnight in UTC shown in local time: west of Greenwich the picker starts on 1899-12-31, and
    // that local day is what the query gets.
    _datePickerBegin->setDateTime(QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime());
    _datePickerEnd->setDateTime(QDateTime::currentDateTime());
    _sliderRadius->setValue(1000);
    // Called outright because setValue() emits nothing when the slider already stands at the
    // value, and the radius and its label must be set in either case.
    actionChangeRadius();
    readCentre();

    // Cells: the folder list's check box column is 22 points wide.
    _tbViewListDomain->setColumnWidth(DataSourceListDomain::CHECK, 22);
    _tbViewListDomain->setItemDelegateForColumn(DataSourceListDomain::NAME,
                                                new ImageAndTextCell(_tbViewListDomain));
    _tbViewListDomain->horizontalHeader()->setStretchLastSection(true);
    _tbViewListDomain->horizontalHeader()->setMinimumSectionSize(22);

    _dataSourceListResult->awakeFromNib();
    _earthMapView->awakeFromNib();
    _earthMapView->setIndicatorLoading(indicatorResultMap);
    _dataSourceListResult->connectViews(_tbViewListResult, _tbViewListResultMap, _earthMapView,
                                        labelFoundGeotaggedItems, labelNotFoundGeotaggedItems);
    // Both tables go over the same set of columns and each hides what it does not show; a column
    // in neither group is hidden in both.
    for (int column = 0; column < DataSourceListResult::ColumnCount; ++column) {
        const bool inList =
            column == DataSourceListResult::ID || column == DataSourceListResult::INFO ||
            column == DataSourceListResult::PHOTO || column == DataSourceListResult::MATCHED;
        const bool inMap =
            column == DataSourceListResult::TITLE || column == DataSourceListResult::GEOTAGGED;
        _tbViewListResult->setColumnHidden(column, !inList);
        _tbViewListResultMap->setColumnHidden(column, !inMap);
    }
    // A view does not own the delegates set on it, so the table is made the parent. That also lets
    // one delegate serve several columns.
    auto *numbers = new MiddleAlignedTextFieldCell(_tbViewListResult);
    for (int column :
         {DataSourceListResult::ID, DataSourceListResult::PHOTO, DataSourceListResult::MATCHED})
        _tbViewListResult->setItemDelegateForColumn(column, numbers);
    _tbViewListResult->setItemDelegateForColumn(
        DataSourceListResult::INFO,
        new ImageAndInfoCell(_tbViewListResult, DataSourceListResult::kInfoRole));
    _tbViewListResult->verticalHeader()->setDefaultSectionSize(72);
    _tbViewListResult->setColumnWidth(DataSourceListResult::ID, 40);
    _tbViewListResult->setColumnWidth(DataSourceListResult::INFO, 480);
    _tbViewListResult->horizontalHeader()->setStretchLastSection(true);
    auto *titles = new ImageAndTextCell(_tbViewListResultMap);
    for (int column : {DataSourceListResult::TITLE, DataSourceListResult::GEOTAGGED})
        _tbViewListResultMap->setItemDelegateForColumn(column, titles);
    _tbViewListResultMap->setColumnWidth(DataSourceListResult::TITLE, 160);
    _tbViewListResultMap->horizontalHeader()->setStretchLastSection(true);

    _buttonOpenAllMatchedAlbums->setEnabled(false);
    // The user's albums folder, where there is one, starts off the list of folders to search.
    const QString albums = OVSDocumentController::albumsFolderPath();
    if (!albums.isEmpty())
        addDomainToListWithFilePath(albums);
}

void GlobalSearchWindow::readCentre()
{
    // These zeros stay in force when the controller is gone. The zoom and map type are fetched
    // only because the call returns them together with the position.
    double longitude = 0, latitude = 0;
    int zoom = 0, type = 0;
    if (controller)
        controller->getLastPosition(&longitude, &latitude, &zoom, &type);
    _dLongitude = longitude;
    _dLatitude = latitude;
    // All four texts go in with one arg() call, so a percent sign in a translated word cannot be
    // taken for a place marker.
    _labelNearbyPlace->setText(QStringLiteral("%1: %2\n%3: %4")
                                   .arg(localized("Longitude"), QString::number(longitude, 'f', 6),
                                        localized("Latitude"), QString::number(latitude, 'f', 6)));
}

void GlobalSearchWindow::actionChangeRadius()
{
    const double value = _sliderRadius->value();
    // Growing by the square gives fine steps for near places and coarse ones for far: position
    // 1000 is 1000 * 1000 * 0.00005 = 50 km, shown as 31 mi, and 2000 is 200 km.
    _dRadius = value * value * 0.00005;
    _labelRadius->setText(
        QStringLiteral("%1 mi\n%2 km").arg(int(_dRadius * 0.62137)).arg(int(_dRadius)));
}

// Reads every control at once into a plain value, so that changes made in the window while the job
// runs do not reach the search.
GlobalSearchQuery GlobalSearchWindow::currentQuery() const
{
    GlobalSearchQuery q;
    q.text = _searchFieldContent->text();
    q.albumTitle = _buttonForAlbumTitle->isChecked();
    q.albumDescription = _buttonForAlbumDescription->isChecked();
    q.keywords = _buttonForKeyWords->isChecked();
    q.notes = _buttonForNotes->isChecked();
    q.fileName = _buttonForFileName->isChecked();
    q.dateFilter = _buttonCaptureDateFilter->isChecked();
    q.locationFilter = _buttonLocationFilter->isChecked();
    // Only the local day goes into the query; the time of day set in the pickers plays no part in
    // matching.
    q.beginDay = _datePickerBegin->dateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
    q.endDay = _datePickerEnd->dateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
    q.longitude = _dLongitude;
    q.latitude = _dLatitude;
    q.radius = _dRadius;
    return q;
}

bool GlobalSearchWindow::checkOutCaptureDateFilter() const
{
    // Equal moments pass. The time counts here, so 10:00 to 09:00 on the same day is refused.
    return _datePickerBegin->dateTime() <= _datePickerEnd->dateTime();
}

// Call this on the main thread, where the documents live. The job then works on the copies alone
// and never touches a document.
QList<OpenAlbumCopy> GlobalSearchWindow::copyOpenAlbums() const
{
    QList<OpenAlbumCopy> copies;
    if (!controller)
        return copies;
    for (OVSDocument *document : controller->documents()) {
        if (!document || !document->dataListHandle())
            continue;
        OpenAlbumCopy copy;
        copy.location = document->fileName();
        const QString canonical = QFileInfo(copy.location).canonicalFilePath();
        // canonicalFilePath() is empty when no such file exists; the path is then kept as it
        // stands. Otherwise links are resolved, so that different paths to one file compare equal.
        copy.canonicalPath = canonical.isEmpty() ? copy.location : canonical;
        copy.album = AlbumSnapshot::fromDataList(*document->dataListHandle());
        copies.append(std::move(copy));
    }
    return copies;
}

// The sender matters only for the tab shown first: the map for the map button, the list for
// everything else.
void GlobalSearchWindow::actionDoGlobalSearch(QObject *sender)
{
    if (_bSearching)
        return;
    const GlobalSearchQuery query = currentQuery();
    _bSearchFieldExist = query.textPresent();
    _bAlbumTitleChecked = query.albumTitle;
    _bAlbumDescriptionChecked = query.albumDescription;
    _bKeyChecked = query.keywords;
    _bNoteChecked = query.notes;
    _bFileChecked = query.fileName;
    _bDateFilterChecked = query.dateFilter;
    _bLocationFilterChecked = query.locationFilter;
    // Left before beginSearch(), so the results of the last search stay on show when the settings
    // ask for nothing. The same goes for a refused date range below.
    if (!query.startsSearch())
        return;
    if (_bDateFilterChecked && !checkOutCaptureDateFilter()) {
        ErrorMessage(localized("WrongDateDomain"), this);
        return;
    }
    _tabViewSearch->setCurrentIndex(sender == _buttonMapAllAlbums ? TabResultMap : TabResultList);
    beginSearch();

    const int mode = _matrixSearchMode->checkedId();
    const QStringList roots =
        mode == SearchListedFolders ? _dataSourceListDomain->getListDomain() : QStringList();
    // Taken before the job starts, while still on the main thread.
    const QList<OpenAlbumCopy> openAlbums = copyOpenAlbums();
    // At least one thread, even if the system reports no usable count.
    const int parallel = std::max(1, QThread::idealThreadCount());
    QPointer<GlobalSearchWindow> window(this);
    // The job shares ownership of the queue, so handing over a record stays valid even after the
    // window has been deleted.
    const std::shared_ptr<MatchedQueue> queue = matchedQueue;
    // Everything is captured by value and "this" is left out on purpose: the job may still be
    // running when the window goes.
    const auto job = [query, mode, roots, openAlbums, parallel, window,
                      queue](const QVariant &, Worker &worker) -> QVariant {
        // Built once in the job and then used for each album, so the text is folded and the days
        // are parsed a single time.
        const GlobalSearchMatcher matcher(query);
        const auto cancelled = [&worker] { return worker.isCancelled(); };
        // Called off the main thread. Only the first record since the queue was last drained posts
        // a call; later ones join the queue and are picked up by the same call, so a flood of
        // matches does not flood the event loop.
        const auto hand = [window, queue](GlobalSearchRecord record) {
            QMutexLocker lock(&queue->mutex);
            queue->records.append(std::move(record));
            if (queue->takeScheduled)
                return;
            queue->takeScheduled = true;
            Worker::postToMainThread([window] {
                // Looked at on the main thread, where the window is also deleted, so it cannot
                // vanish between the test and the call.
                if (window)
                    window->takeMatchedRecords();
            });
        };
        if (mode == SearchOpenAlbums) {
            GlobalSearchJob::searchOpenAlbums(openAlbums, matcher, cancelled, hand);
        } else if (mode == SearchListedFolders) {
            // One folder after another, in the order of the list, with a look at the cancel
            // request between them.
            for (const QString &root : roots) {
                GlobalSearchJob::searchFolders({root}, openAlbums, matcher, parallel, cancelled,
                                               hand);
                if (cancelled())
                    break;
            }
        }
        return {};
    };
    // Reset before the job starts, so that the end of even a very short job is not overwritten.
    jobEnded = false;
    _threadWorker->startJob(this, job, QVariant(), [this](const QVariant &) { jobDidEnd(); });
}

void GlobalSearchWindow::beginSearch()
{
    // First of all, because it takes the old locations away from the map before the dictionary is
    // emptied.
    clearResultList();
    _lTotalMatchedAlbum = _lTotalMatchedPhoto = 0;
    _bSearching = true;
    recordsSinceRefresh = 0;
    _dictAllLocations.clear();
    // The map gets the address of the dictionary, not a copy, so it sees the counts grow as
    // addMatchedRecord() adds to them. The dictionary must live as long as the map reads it.
    _earthMapView->setAllLocations(&_dictAllLocations);
    _textFieldSearchingCount->setText(
        QStringLiteral("0 %1 0 %2").arg(localized("Album"), localized("Photo")));
    _buttonSearchAndCancel->setText(localized("Cancel"));
    // During a search only the Cancel button stays usable; endSearch() turns these on again.
    for (QPushButton *button :
         {_buttonClose, _buttonOpenAllMatchedAlbums, _buttonMapAllAlbums, _buttonListAllAlbums})
        button->setEnabled(false);
    indicatorResult->show();
    indicatorResultMap->show();
}

void GlobalSearchWindow::clearResultList()
{
    _dataSourceListResult->setListResult({});
    // Detached before anything is redrawn, so the map does not paint places of the previous
    // search.
    _earthMapView->setAllLocations(nullptr);
    _earthMapView->setHighlightedLocations(std::nullopt);
    _earthMapView->update();
}

void GlobalSearchWindow::addMatchedRecord(const GlobalSearchRecord &record)
{
    // Asked before the record is added, since afterwards it would be found every time. A negative
    // answer means the album is new to the list.
    const bool firstOfItsAlbum = _dataSourceListResult->isAddedResult(record) < 0;
    _dataSourceListResult->addToListWithResult(record);
    LocationCounts added;
    for (auto it = record.geotagged.cbegin(); it != record.geotagged.cend(); ++it) {
        int &count = _dictAllLocations[it.key()];
        // The [] above puts in 0 for an unknown key, so 0 marks a place seen for the first time.
        // If a record brings 3 items at "116.4,39.9" and a later one 2, the total becomes 5, but
        // only the first passes the place to the map.
        if (count == 0)
            added.insert(it.key(), it.value());
        count += it.value();
    }
    _earthMapView->addAllLocations(added);
    // An album matched as a whole names no items, so its highlights are left alone. Otherwise an
    // album already open shows its matches at once.
    if (!record.matched.isEmpty() && controller) {
        if (OVSDocument *document = controller->documentForFileName(record.location)) {
            if (AlbumPanes *panes = AlbumPanes::of(*document))
                panes->setHighlightItems(record.matched);
        }
    }
    displayInfoWhenOneAlbumMatched(record, firstOfItsAlbum);
    // Open albums are few; package results come in numbers, and the map redraws every tenth.
    if (_matrixSearchMode->checkedId() == SearchOpenAlbums || ++recordsSinceRefresh >= 10) {
        recordsSinceRefresh = 0;
        refreshResultList();
    }
}

void GlobalSearchWindow::displayInfoWhenOneAlbumMatched(const GlobalSearchRecord &record,
                                                        bool firstOfItsAlbum)
{
    if (firstOfItsAlbum)
        ++_lTotalMatchedAlbum;
    // No item IDs means the whole album matched, so its full photo count is added. An album of 40
    // photos adds 3 when three items matched and 40 when its title did.
    _lTotalMatchedPhoto += record.matched.isEmpty() ? record.photo : int(record.matched.size());
    showCountLine();
}

// Zero and one take the singular word, anything above the plural.
void GlobalSearchWindow::showCountLine()
{
    _textFieldSearchingCount->setText(
        QStringLiteral("%1 %2 %3 %4")
            .arg(_lTotalMatchedAlbum)
            .arg(localized(_lTotalMatchedAlbum > 1 ? "Albums" : "Album"))
            .arg(_lTotalMatchedPhoto)
            .arg(localized(_lTotalMatchedPhoto > 1 ? "Photos" : "Photo")));
}

void GlobalSearchWindow::refreshResultList()
{
    // Only the tab in view is redrawn; the others paint their current state when they are brought
    // up.
    if (_tabViewSearch->currentIndex() == TabResultList)
        _tbViewListResult->viewport()->update();
    else if (_tabViewSearch->currentIndex() == TabResultMap) {
        _tbViewListResultMap->viewport()->update();
        _earthMapView->update();
    }
}

void GlobalSearchWindow::takeMatchedRecords()
{
    QElapsedTimer slice;
    // Limits one round to about 5 ms, so the window stays responsive while records pour in.
    slice.start();
    for (;;) {
        GlobalSearchRecord record;
        {
            QMutexLocker lock(&matchedQueue->mutex);
            if (matchedQueue->records.isEmpty()) {
                // Cleared under the same lock as the test for emptiness. Otherwise a record
                // appended in between would find the flag still set, post nothing and stay in the
                // queue.
                matchedQueue->takeScheduled = false;
                break;
            }
            // The flag stays set while the rest waits, so the job posts no second call and
            // jobDidEnd() knows that this one is still to come.
            if (slice.elapsed() >= 5) {
                // The rest after the events that have waited meanwhile.
                QTimer::singleShot(0, this, [this] { takeMatchedRecords(); });
                return;
            }
            record = matchedQueue->records.takeFirst();
        }
        // Done without the lock: updating the views takes time, and the job would have to wait for
        // it with each new record.
        addMatchedRecord(record);
    }
    // The job ended while records were still waiting, and jobDidEnd() left the finish to this
    // place.
    if (jobEnded)
        endSearch();
}

void GlobalSearchWindow::jobDidEnd()
{
    jobEnded = true;
    QMutexLocker lock(&matchedQueue->mutex);
    // A scheduled take will see jobEnded and finish the search itself. Ending here as well would
    // re-enable the buttons while matches are still being added.
    if (!matchedQueue->takeScheduled) {
        lock.unlock();
        endSearch();
    }
}

void GlobalSearchWindow::endSearch()
{
    indicatorResult->hide();
    indicatorResultMap->hide();
    _buttonSearchAndCancel->setText(localized("Search"));
    for (QPushButton *button : {_buttonClose, _buttonMapAllAlbums, _buttonListAllAlbums})
        button->setEnabled(true);
    // There is something to open only if at least one album matched.
    _buttonOpenAllMatchedAlbums->setEnabled(_lTotalMatchedAlbum > 0);
    // Must be false before the window is closed below, or closeEvent() would ask again whether to
    // stop the search.
    _bSearching = false;
    refreshResultList();
    if (closeWhenSearchEnds) {
        closeWhenSearchEnds = false;
        // Queued, so that the window closes only after the calls now on the stack have returned.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

// Returns true at once when no search runs, and false if the time ran out first.
bool GlobalSearchWindow::waitForSearchEnd(int msecs)
{
    QElapsedTimer timer;
    timer.start();
    // The end of the search is itself delivered as an event on this thread, so plain sleeping
    // would wait in vain. Each round handles events for up to 50 ms, and handlers may therefore
    // run inside this call.
    while (_bSearching && timer.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !_bSearching;
}

void GlobalSearchWindow::actionCancelGlobalSearch()
{
    // This only asks the job to stop. Records already in the queue are still shown, and
    // _bSearching stays true until endSearch().
    if (_bSearching)
        _threadWorker->cancel();
}

// Runs the command at once if it was confirmed before, otherwise after the sheet is answered. The
// pointer is kept until then, so it must outlive the sheet, as the two flags at the top of the
// namespace do.
void GlobalSearchWindow::confirmThen(bool *confirmed, const QString &title, const QString &message,
                                     std::function<void()> command)
{
    if (*confirmed) {
        command();
        return;
    }
    Alerts::Spec spec;
    spec.title = title;
    spec.message = message;
    spec.buttons = {localized("Search"), localized("Cancel")};
    Alerts::beginSheet(spec, this, [confirmed, command = std::move(command)](int code) {
        // 0 is the first button, Search. Any other answer leaves the flag unset, so the question
        // comes again next time.
        if (code != 0)
            return;
        *confirmed = true;
        command();
    });
}

// Turns the controls into a search for everything with a position, then starts it the normal way.
// The user's own settings are overwritten and not put back.
void GlobalSearchWindow::actionMapAllAlbums()
{
    if (_bSearching)
        return;
    confirmThen(&mapAllConfirmed, localized("MapAllAlbums"), localized("MessageMapAllAlbums"),
                [this] {
                    // Without text the ticked text fields have no effect, so only the distance
                    // decides, and items without a position drop out.
                    _searchFieldContent->clear();
                    _buttonCaptureDateFilter->setChecked(false);
                    _buttonLocationFilter->setChecked(true);
                    _sliderRadius->setValue(_sliderRadius->maximum());
                    // If the slider was at its maximum already, setValue() reports no change and
                    // the radius would not be worked out again.
                    actionChangeRadius();
                    actionDoGlobalSearch(_buttonMapAllAlbums);
                });
}

void GlobalSearchWindow::actionListAllAlbums()
{
    if (_bSearching)
        return;
    confirmThen(&listAllConfirmed, localized("ListAllAlbums"), localized("MessageListAllAlbums"),
                [this] {
                    // A point in the file name is the widest text test at hand: it finds
                    // "IMG_1.jpg" and any other name with an extension. Only the file name box is
                    // left ticked, so titles and notes cannot narrow or widen it.
                    _searchFieldContent->setText(QStringLiteral("."));
                    _buttonForNotes->setChecked(false);
                    _buttonForKeyWords->setChecked(false);
                    _buttonForFileName->setChecked(true);
                    _buttonForAlbumTitle->setChecked(false);
                    _buttonForAlbumDescription->setChecked(false);
                    _buttonCaptureDateFilter->setChecked(false);
                    _buttonLocationFilter->setChecked(false);
                    actionDoGlobalSearch(_buttonListAllAlbums);
                });
}

MapSearchWindow *GlobalSearchWindow::mapSearchWindow() const
{
    return _mapSearchWindow;
}

void GlobalSearchWindow::actionShowMap()
{
    // One map window at a time; a further request while it is up does nothing.
    if (_mapSearchWindow)
        return;
    // Made for each showing and gone after it, and never a child of this window: a web view
    // kept in a child window broke this window's repaint once it was closed and shown again.
    _mapSearchWindow = new MapSearchWindow(controller);
    connect(_mapSearchWindow, &QDialog::finished, this, [this](int code) {
        // The dialog is still emitting its signal here, so deleting it outright would pull it away
        // under its own code.
        _mapSearchWindow->deleteLater();
        // Cleared at once rather than when the deletion happens, so that the map can be asked for
        // again straight away.
        _mapSearchWindow = nullptr;
        didShowMapReturnCode(code);
    });
    _mapSearchWindow->showAsSheetOf(this);
}

void GlobalSearchWindow::didShowMapReturnCode(int returnCode)
{
    // Only code 0 takes over the new centre; otherwise the centre and the location filter stay as
    // they were.
    if (returnCode != 0)
        return;
    // The chosen place does not come with the answer: it is read back from the controller's last
    // position. Ticking the filter then makes the choice count in the next search.
    readCentre();
    _buttonLocationFilter->setChecked(true);
}

void GlobalSearchWindow::actionAddListDomain()
{
    auto *panel = new QFileDialog(this, localized("ImportSearchDomain"), QDir::homePath());
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    // The panel is opened without blocking, so no code waits for it to end; it deletes itself once
    // closed.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    Sheet::connectAnswer(panel, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        SysLog(QStringLiteral("dir = %1").arg(folder));
        addDomainToListWithFilePath(folder);
    });
    panel->open();
}

void GlobalSearchWindow::actionRemoveListDomain()
{
    removeDomainFromList();
}

void GlobalSearchWindow::addDomainToListWithFilePath(const QString &path)
{
    _dataSourceListDomain->addToListWithDomain({true, path});
}

void GlobalSearchWindow::removeDomainFromList()
{
    const QModelIndexList rows = _tbViewListDomain->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? _tbViewListDomain->currentIndex().row() : rows.first().row();
    // A table can keep a current row after its selection is cleared. Without this test the button
    // would remove a folder that is not marked.
    if (_tbViewListDomain->selectionModel()->hasSelection())
        _dataSourceListDomain->removeDomainFromListWithSelectedRow(row);
}

void GlobalSearchWindow::actionCloseGlobalSearchWindow()
{
    close();
}

// Goes through the rows in the order of the list; an album that fails to open does not stop the
// rest.
void GlobalSearchWindow::actionOpenAllMatechedAlbums()
{
    for (int row = 0; row < _dataSourceListResult->rowCount(); ++row)
        openMatchedAlbumAtIndex(row);
}

// Opens the album of a result row and marks its matched items. Returns null for a row out of
// range, without a controller or when the document does not open.
OVSDocument *GlobalSearchWindow::openMatchedAlbumAtIndex(int row)
{
    const QList<GlobalSearchRecord> &records = _dataSourceListResult->listResult();
    if (row < 0 || row >= records.size() || !controller)
        return nullptr;
    // A copy, so that the record stays valid even if the list changes while the document opens.
    const GlobalSearchRecord record = records[row];
    OVSDocument *document = controller->openDocumentWithContentsOfFile(record.location, true);
    if (document && !record.matched.isEmpty()) {
        if (AlbumPanes *panes = AlbumPanes::of(*document))
            panes->setHighlightItems(record.matched);
    }
    return document;
}

OVSDocument *GlobalSearchWindow::openMatchedAlbumMapAtIndex(int row)
{
    // A negative row is replaced by the one selected in the map tab's table; with none selected
    // nothing is opened.
    if (row < 0) {
        const QModelIndexList selected = _tbViewListResultMap->selectionModel()->selectedRows();
        if (selected.isEmpty())
            return nullptr;
        row = selected.first().row();
    }
    OVSDocument *document = openMatchedAlbumAtIndex(row);
    if (!document)
        return nullptr;
    // openMatchedAlbumAtIndex() has set the highlights by now, so the step to a located item comes
    // after them, and the switch to the map tab last.
    if (AlbumPanes *panes = AlbumPanes::of(*document))
        panes->gotoLocatedItem();
    document->switchMainTab(AlbumWindow::MainTabMap);
    return document;
}

bool GlobalSearchWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Swallows the user's ways of changing tabs during a search and beeps instead. Painting and
    // other events pass, and setCurrentIndex() calls from the code are not affected.
    if (watched == _tabViewSearch->tabBar() && _bSearching) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            QApplication::beep();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool GlobalSearchWindow::event(QEvent *event)
{
    // Coming to the front puts the start window away, however the window was activated.
    if (event->type() == QEvent::WindowActivate && controller)
        controller->hideStartWindow();
    return QWidget::event(event);
}

void GlobalSearchWindow::closeEvent(QCloseEvent *event)
{
    if (_bSearching) {
        // The job reads albums that may be closing with this window: it ends first.
        event->ignore();
        // One question is enough: further attempts to close are ignored while the sheet is up.
        if (closeQuestion)
            return;
        Alerts::Spec spec;
        spec.style = Alerts::Style::Warning;
        spec.title = localized("JobRunning");
        spec.message = localized("MessageSearchRunningClose");
        spec.buttons = {localized("StopAndClose"), localized("Cancel")};
        closeQuestion = Alerts::beginSheet(spec, this, [this](int returnCode) {
            closeQuestion = nullptr;
            if (returnCode != 0) {
                // The controller is told that the close was called off, as it may be what asked
                // for it.
                if (controller)
                    controller->searchWindowStays();
                return;
            }
            closeWhenSearchEnds = true;
            // The search may have ended by itself while the question stood. Nothing is left to
            // cancel then, and the close goes straight into the event queue.
            if (_bSearching)
                actionCancelGlobalSearch();
            else
                QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        });
        return;
    }
    event->accept();
    // Queued, so the controller hears of it after this event has been dealt with. The QPointer
    // covers a controller that goes away before the call is made.
    if (controller)
        QMetaObject::invokeMethod(
            controller,
            [c = QPointer(controller)] {
                if (c)
                    c->searchWindowClosed();
            },
            Qt::QueuedConnection);
}
