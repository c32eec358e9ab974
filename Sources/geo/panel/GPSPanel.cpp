/*
 * Builds the GPS logs window and carries its commands between the widgets, the panel model and the
 * document. A list edit copies the list out of its processor, changes the copy, hands it back, and
 * then refreshes the widgets from the model, so the model stays the one source of what is shown.
 * Selections are plain row or entry indexes into those lists, which is why they are checked again
 * after a dialog has been open. Dialogs, alerts and matches finish in callbacks after the starting
 * method has returned, so what they need is captured beforehand.
 */
#include "geo/panel/GPSPanel.h"

#include "app/AlbumServices.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ControllerServices.h"
#include "app/document/OVSDocument.h"
#include "app/earth/EarthCommands.h"
#include "geo/gps/GPSPanelModel.h"
#include "geo/gps/LogsTimeZone.h"
#include "geo/panel/GPSListDataSources.h"
#include "geo/panel/GPSListEditing.h"
#include "geo/panel/GPSSettingsRules.h"
#include "geo/panel/GPSWizardWindow.h"
#include "platform/Resources.h"
#include "platform/ServiceHosts.h"
#include "platform/UserDefaults.h"
#include "platform/Worker.h"
#include "platform/Workspace.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/Sheet.h"
#include "platform/ui/WindowPlacement.h"
#include "store/DataListHandle.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kSplitMinimum = 120;

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// The key serves as both the lookup key of the title and the object name. The parent is the
// context of the connection, so the handler is dropped when the parent is destroyed.
QPushButton *button(const char *key, QWidget *parent, std::function<void()> run)
{
    auto *b = new QPushButton(text(key), parent);
    b->setObjectName(QLatin1String(key));
    QObject::connect(b, &QPushButton::clicked, parent, std::move(run));
    return b;
}

// Selection is by whole single rows, which lets indexOfSelectedRowInTable take the first selected
// row as the answer. Cells can't be edited in place; changes go through the dialogs and the model.
QTableView *makeTable(QAbstractItemModel *model, QWidget *parent)
{
    auto *table = new QTableView(parent);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

} // namespace

GPSPanel::GPSPanel(OVSDocument &document, GPSPanelModel &model, QWidget *parent)
    : QWidget(parent, Qt::Window), _document(&document), _model(model),
      worker(std::make_unique<Worker>())
{
    setObjectName(QStringLiteral("gpsLogsWindow"));
    setWindowTitle(text("GPSLogs"));
    // The widgets must exist before refreshLists fills them, as the refresh methods use the tables
    // and the track selector without a null check.
    buildWindow();
    buildImportGPSRWindow();
    refreshLists();
}

GPSPanel::~GPSPanel() = default;

OVSDocument *GPSPanel::document() const
{
    return _document;
}

void GPSPanel::buildWindow()
{
    auto *layout = new QVBoxLayout(this);

    auto *commands = new QHBoxLayout;
    commands->addWidget(
        button("ImportFromGPSReceiver", this, [this] { actionImportFromGPSReciever(); }));
    _menuImportGPSFiles = new QMenu(this);
    for (const GPSImport::FileType &type : GPSImport::fileTypes()) {
        QAction *action = _menuImportGPSFiles->addAction(text(type.commandKey));
        action->setObjectName(QLatin1String(type.commandKey));
        // The type name is copied into a QString held by the handler, so each menu item keeps its
        // own format after the loop has moved on.
        connect(action, &QAction::triggered, this,
                [this, fileType = QString::fromLatin1(type.fileType)] {
                    importFromFileForLogType(GPSImport::kBoth, fileType);
                });
    }
    auto *importFiles = new QToolButton(this);
    importFiles->setText(text("ImportGPSFiles"));
    importFiles->setMenu(_menuImportGPSFiles);
    importFiles->setPopupMode(QToolButton::InstantPopup);
    commands->addWidget(importFiles);
    commands->addWidget(
        button("ExportWaypointsToGPX", this, [this] { actionExportWaypointsToGPXFile(); }));
    commands->addWidget(
        button("ExportTracksToGPX", this, [this] { actionExportTracksToGPXFile(); }));
    commands->addStretch();
    commands->addWidget(button("GPSWizard", this, [this] { actionShowWizard(); }));
    layout->addLayout(commands);

    auto *zoneRow = new QHBoxLayout;
    zoneRow->addWidget(new QLabel(text("LogsTimeZone"), this));
    _popupTimeZone = new QComboBox(this);
    _popupTimeZone->setObjectName(QStringLiteral("popupTimeZone"));
    _popupTimeZone->addItems(LogsTimeZone::titles());
    _popupTimeZone->setCurrentIndex(_model.indexOfSelectedTimeZone());
    // The activated signal comes from a choice by the user, not from setCurrentIndex. Setting the
    // pop-up from the model therefore doesn't write back to the model or touch the document's
    // change count.
    connect(_popupTimeZone, &QComboBox::activated, this,
            [this] { actionShowTimeWithSelectedTimeZone(); });
    zoneRow->addWidget(_popupTimeZone, 1);
    zoneRow->addWidget(button("SplitSettings", this, [this] { actionShowImportParameters(); }));
    zoneRow->addWidget(button("MatchSettings", this, [this] { actionShowLocateParameters(); }));
    layout->addLayout(zoneRow);

    auto *split = new QSplitter(Qt::Vertical, this);
    // Together with the minimum heights of the two groups, this keeps either list from being
    // dragged out of sight.
    split->setChildrenCollapsible(false);

    auto *waypoints = new QGroupBox(text("Waypoints"), split);
    auto *waypointLayout = new QVBoxLayout(waypoints);
    _waypointDataSource = new GPSWaypointDataSource(this);
    _waypointTable = makeTable(_waypointDataSource, waypoints);
    _waypointTable->setObjectName(QStringLiteral("waypointTable"));
    waypointLayout->addWidget(_waypointTable);
    auto *waypointButtons = new QHBoxLayout;
    waypointButtons->addWidget(
        button("AddWaypoint", waypoints, [this] { actionAddWaypointItem(); }));
    waypointButtons->addWidget(
        button("RemoveWaypoint", waypoints, [this] { actionRemoveWaypointItem(); }));
    waypointButtons->addWidget(
        button("RenameWaypoint", waypoints, [this] { actionReviseWaypointItem(); }));
    waypointButtons->addStretch();
    waypointButtons->addWidget(button("MatchSelectedPhotosWithWaypoint", waypoints,
                                      [this] { actionMatchSelectedPhotosWithSelectedWP(); }));
    waypointButtons->addWidget(button("ShowWaypointsOnEarth", waypoints, [this] {
        if (_document)
            EarthCommands::of(*_document).doShowOnEarth(4);
    }));
    waypointLayout->addLayout(waypointButtons);
    waypoints->setMinimumHeight(kSplitMinimum);

    auto *tracks = new QGroupBox(text("Tracks"), split);
    auto *trackLayout = new QVBoxLayout(tracks);
    auto *trackRow = new QHBoxLayout;
    _trackSelector = new QComboBox(tracks);
    _trackSelector->setObjectName(QStringLiteral("trackSelector"));
    // Because activated stays silent when code changes the entry, methods that do so refresh the
    // point table themselves.
    connect(_trackSelector, &QComboBox::activated, this, [this] { actionDoTrackSelection(); });
    trackRow->addWidget(_trackSelector, 1);
    trackRow->addWidget(button("RenameTrack", tracks, [this] { actionReviseTrackItem(); }));
    trackRow->addWidget(button("RemoveTrack", tracks, [this] { actionRemoveTrackPointItem(); }));
    trackLayout->addLayout(trackRow);
    _trackDataSource = new GPSTrackDataSource(this);
    _trackPointTable = makeTable(_trackDataSource, tracks);
    _trackPointTable->setObjectName(QStringLiteral("trackPointTable"));
    trackLayout->addWidget(_trackPointTable);
    auto *matchRow = new QHBoxLayout;
    matchRow->addWidget(button("MatchSelectedPhotosWithSelectedTrack", tracks,
                               [this] { actionMatchSelectedPhotosWithSelectedTRKPTs(); }));
    matchRow->addWidget(button("MatchSelectedPhotosWithAllTracks", tracks,
                               [this] { actionMatchSelectedPhotosWithAllTRKPTs(); }));
    matchRow->addWidget(button("MatchAllPhotosWithAllTracks", tracks,
                               [this] { actionMatchAllPhotosWithAllTRKPTs(); }));
    matchRow->addStretch();
    matchRow->addWidget(button("ShowTracksOnEarth", tracks, [this] {
        if (_document)
            EarthCommands::of(*_document).doShowOnEarth(3);
    }));
    trackLayout->addLayout(matchRow);
    tracks->setMinimumHeight(kSplitMinimum);
    layout->addWidget(split, 1);

    auto *bottom = new QHBoxLayout;
    _indicatorImporting = new QProgressBar(this);
    _indicatorImporting->setObjectName(QStringLiteral("indicatorImporting"));
    // Range 0 to 1 at value 0 draws an empty bar at rest. Range 0 to 0 would be Qt's moving busy
    // bar.
    _indicatorImporting->setRange(0, 1);
    _indicatorImporting->setValue(0);
    _indicatorImporting->setTextVisible(false);
    bottom->addWidget(_indicatorImporting, 1);
    // The null test comes first because the document is asked whether it refuses the command as
    // busy; the locator starts when it doesn't.
    bottom->addWidget(button("PointPhotoLocationOnMap", this, [this] {
        if (_document && !_document->refusedAsBusy())
            _document->maps().mapLocatorRun();
    }));
    bottom->addWidget(button("CalibratePhotoTime", this, [this] { actionTimeCalibration(); }));
    bottom->addWidget(button("BuyGPS", this, [this] { actionBuyGPS(); }));
    layout->addLayout(bottom);
    resize(760, 620);
}

GPSWizardWindow *GPSPanel::windowWizard()
{
    // The wizard is made on the first request and the same window is returned later, so its state
    // carries over between openings until gotoStep changes it.
    if (!_windowWizard)
        _windowWizard = new GPSWizardWindow(*this, parentWidget());
    return _windowWizard;
}

void GPSPanel::showCentred()
{
    // The lists and the zone are read from the model again before the window appears, so changes
    // made while it was hidden show up. This also puts the track selector back to its first entry.
    refreshLists();
    _popupTimeZone->setCurrentIndex(_model.indexOfSelectedTimeZone());
    WindowPlacement::showInFront(this, parentWidget());
}

// Shows a dialog without blocking and runs end with the answer code. The callbacks in this panel
// take 0 as OK, unlike QDialog::Accepted, which is 1.
void GPSPanel::runDialog(QDialog *dialog, std::function<void(int code)> end)
{
    _openDialog = dialog;
    Sheet::beginSheetForDialog(dialog, this, [dialog, end = std::move(end)](int code) {
        // The end callback reads the line edits, which are children of the dialog, so the dialog
        // may be released only after it has run.
        end(code);
        dialog->deleteLater();
    });
}

// Callers pass the fields and the extra widget without a parent. They become children of the
// dialog here and are destroyed with it, so no caller deletes them or uses them after its end
// callback.
QDialog *GPSPanel::makeFieldsDialog(const QString &titleKey,
                                    const QList<QPair<QString, QLineEdit *>> &fields,
                                    QWidget *extra)
{
    auto *dialog = new QDialog(this);
    dialog->setWindowTitle(LocalizedString(titleKey));
    dialog->setObjectName(titleKey);
    auto *form = new QFormLayout(dialog);
    for (const auto &[labelKey, field] : fields) {
        field->setParent(dialog);
        form->addRow(LocalizedString(labelKey), field);
    }
    if (extra) {
        extra->setParent(dialog);
        form->addRow(extra);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // actionAddWaypointItem finds the button box by this name to replace what OK does.
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    form->addRow(buttons);
    return dialog;
}

// Lists.

void GPSPanel::refreshLists()
{
    // The selector must be filled before the point table, because the table shows the track of the
    // selector's current entry.
    refreshWaypointTable();
    refreshTrackSelector();
    refreshTrackPointTable();
}

void GPSPanel::refreshWaypointTable()
{
    _waypointDataSource->setWaypoints(_model.waypointProcessor().list());
}

void GPSPanel::refreshTrackSelector()
{
    _trackSelector->clear();
    // Each entry is added on its own, so that equal names stay separate entries.
    for (const QString &title : GPSListEditing::trackSelectorTitles(_model.trackProcessor().list()))
        _trackSelector->addItem(title);
    // Refilling loses the former choice, so the first entry is chosen. This emits no activated
    // signal; the caller has to refresh the point table.
    _trackSelector->setCurrentIndex(0);
}

void GPSPanel::refreshTrackPointTable()
{
    const GPSTrackList &tracks = _model.trackProcessor().list();
    const int chosen = indexOfSelectedTrackInMenu();
    _trackDataSource->setTrackPointsTimeZone(_model.trackProcessor().trackDataSourceTimeZone());
    // With no tracks the selector still holds its "NoTrack" entry at index 0, so the index alone
    // proves nothing. The test against the list size, 0 < 0 being false, gives an empty table
    // then.
    _trackDataSource->setTrackPoints(
        chosen >= 0 && chosen < tracks.size() ? tracks[chosen].TRKPT : QList<GPSTrackPoint>());
}

// Called after edits to the lists so that the map is redrawn. The tables aren't touched here;
// callers refresh them beforehand.
void GPSPanel::changedLists()
{
    if (_document)
        _document->maps().mapRedraw();
}

int GPSPanel::indexOfSelectedRowInTable() const
{
    const QModelIndexList rows = _waypointTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A row outside the table, such as the -1 from rowAfterRemoval, just clears the selection. The row
// is checked against the data source, so the table has to be refreshed before this is called.
void GPSPanel::selectItemInTableByIndex(int row)
{
    _waypointTable->clearSelection();
    if (row < 0 || row >= _waypointDataSource->rowCount())
        return;
    _waypointTable->selectRow(row);
    _waypointTable->scrollTo(_waypointDataSource->index(row, 0));
}

int GPSPanel::indexOfSelectedTrackInMenu() const
{
    return _trackSelector->currentIndex();
}

void GPSPanel::actionAddWaypointItem()
{
    double values[3] = {0, 0, 0};
    if (_document && _document->currentItemID() > 0) {
        const char *keys[3] = {"Longitude", "Latitude", "Elevation"};
        // The wide limit of 1e9 lets a stored number beyond the usual coordinate range still
        // appear in its field; the real limits apply on OK. Text that is no number starts the
        // field at 0.
        for (int i = 0; i < 3; ++i)
            values[i] = GPSListEditing::parseCoordinateField(
                            _document->getCurrentItem(QLatin1String(keys[i])), 1e9)
                            .value_or(0);
    }
    auto *name = new QLineEdit;
    name->setObjectName(QStringLiteral("insertItemName"));
    QLineEdit *fields[3];
    const char *names[3] = {"insertItemLon", "insertItemLat", "insertItemEle"};
    for (int i = 0; i < 3; ++i) {
        fields[i] = new QLineEdit(GPSListEditing::fieldTextOfNumber(values[i]));
        fields[i]->setObjectName(QLatin1String(names[i]));
    }
    QDialog *dialog =
        makeFieldsDialog(QStringLiteral("AddWaypoint"), {{QStringLiteral("WaypointName"), name},
                                                         {QStringLiteral("Longitude"), fields[0]},
                                                         {QStringLiteral("Latitude"), fields[1]},
                                                         {QStringLiteral("Elevation"), fields[2]}});
    // OK checks the fields first; a wrong one keeps the window open and says which.
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttons"));
    // The standard connection has to go first, or OK would close the window whatever the fields
    // hold.
    disconnect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    // The array of field pointers is copied into the handler, so it outlives this method's local
    // array. The pointers stay good because the fields belong to the dialog, which is also the
    // context of the connection.
    connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, name, fields] {
        QString bad;
        if (GPSListEditing::waypointFromFields(name->text(), fields[0]->text(), fields[1]->text(),
                                               fields[2]->text(), &bad)) {
            dialog->accept();
            return;
        }
        Alerts::Spec spec;
        spec.style = Alerts::Style::Warning;
        spec.title = LocalizedString(QStringLiteral("AddWaypoint"));
        // The bad field comes back as a resource key, so it is localized before it replaces the
        // "%@" mark in the message.
        spec.message = LocalizedString(QStringLiteral("MessageBadWaypointField"))
                           .replace(QLatin1String("%@"), LocalizedString(bad));
        Alerts::beginSheet(spec, dialog);
    });
    runDialog(dialog, [this, name, fields](int code) {
        if (code != 0)
            return;
        // The check on OK passed no waypoint on, so it is built again from the same texts while
        // the dialog still exists.
        const auto waypoint = GPSListEditing::waypointFromFields(
            name->text(), fields[0]->text(), fields[1]->text(), fields[2]->text());
        if (!waypoint)
            return;
        GPSWaypointList list = _model.waypointProcessor().list();
        list.append(*waypoint);
        _model.waypointProcessor().setWaypoints(list);
        refreshWaypointTable();
        // The new waypoint was appended, so it sits in the last row: with four entries in the
        // list, row 3 is selected. The refresh above has already given the table that row.
        selectItemInTableByIndex(int(list.size()) - 1);
        changedLists();
    });
}

void GPSPanel::actionRemoveWaypointItem()
{
    // The row is read before the refresh, because the model reset clears the selection.
    const int row = indexOfSelectedRowInTable();
    GPSWaypointList list = _model.waypointProcessor().list();
    if (row < 0 || row >= list.size())
        return;
    list.removeAt(row);
    _model.waypointProcessor().setWaypoints(list);
    refreshWaypointTable();
    // With five waypoints and row 4 removed, four remain and row 3 is selected. When the last one
    // goes, the result is -1 and nothing is selected.
    selectItemInTableByIndex(GPSListEditing::rowAfterRemoval(row, int(list.size())));
    changedLists();
}

void GPSPanel::actionReviseWaypointItem()
{
    const int row = indexOfSelectedRowInTable();
    if (row < 0 || row >= _model.waypointProcessor().list().size())
        return;
    const QString current = _model.waypointProcessor().list()[row].NAME.value_or(QString());
    auto *field = new QLineEdit(current);
    field->setObjectName(QStringLiteral("reviseName"));
    QDialog *dialog = makeFieldsDialog(QStringLiteral("RenameWaypoint"),
                                       {{QStringLiteral("WaypointName"), field}}, nullptr);
    // The row is captured when the dialog opens, and the list is fetched anew when it ends, since
    // it may have become shorter meanwhile. An empty name or a cancel leaves the list as it was.
    runDialog(dialog, [this, row, field](int code) {
        const QString name = field->text();
        GPSWaypointList list = _model.waypointProcessor().list();
        if (code != 0 || name.isEmpty() || row >= list.size())
            return;
        list[row].NAME = name;
        _model.waypointProcessor().setWaypoints(list);
        refreshWaypointTable();
        selectItemInTableByIndex(row);
        changedLists();
    });
}

void GPSPanel::actionDoTrackSelection()
{
    refreshTrackPointTable();
}

void GPSPanel::actionReviseTrackItem()
{
    const int chosen = indexOfSelectedTrackInMenu();
    const GPSTrackList &tracks = _model.trackProcessor().list();
    if (tracks.isEmpty() || chosen < 0 || chosen >= tracks.size())
        return;
    auto *field = new QLineEdit(tracks[chosen].NAME.value_or(QString()));
    field->setObjectName(QStringLiteral("reviseName"));
    QDialog *dialog = makeFieldsDialog(QStringLiteral("RenameTrack"),
                                       {{QStringLiteral("TrackName"), field}}, nullptr);
    // As with a waypoint, the list is read again and the captured index checked against it. Only
    // its size is checked, so the index has to mean the same track as when the dialog opened.
    runDialog(dialog, [this, chosen, field](int code) {
        const QString name = field->text();
        GPSTrackList list = _model.trackProcessor().list();
        if (code != 0 || name.isEmpty() || chosen >= list.size())
            return;
        list[chosen].NAME = name;
        _model.trackProcessor().setTracks(list);
        // Changing the text of the one entry keeps the user's choice. Rebuilding the selector
        // would jump back to the first track.
        _trackSelector->setItemText(chosen, name);
        refreshTrackPointTable();
    });
}

void GPSPanel::actionRemoveTrackPointItem()
{
    const int chosen = indexOfSelectedTrackInMenu();
    GPSTrackList list = _model.trackProcessor().list();
    if (list.isEmpty() || chosen < 0 || chosen >= list.size())
        return;
    list.removeAt(chosen);
    _model.trackProcessor().setTracks(list);
    // After the last track the selector is rebuilt to get its "NoTrack" entry. Otherwise one entry
    // is taken out and the combo box settles on a remaining one, which keeps the entries in line
    // with the list indexes.
    if (list.isEmpty()) {
        refreshTrackSelector();
    } else {
        _trackSelector->removeItem(chosen);
    }
    // This must follow the selector change, as it looks up the track by the selector's current
    // index.
    refreshTrackPointTable();
    changedLists();
}

// Time zone.

int GPSPanel::indexOfSelectedTimeZone() const
{
    return _popupTimeZone->currentIndex();
}

void GPSPanel::selectTimeZoneAtIndex(int choice)
{
    // An index outside the pop-up is ignored. A valid one changes the display alone; the model
    // learns of a zone through actionShowTimeWithSelectedTimeZone.
    if (choice >= 0 && choice < _popupTimeZone->count())
        _popupTimeZone->setCurrentIndex(choice);
}

void GPSPanel::actionShowTimeWithSelectedTimeZone()
{
    // The model has to take the index first, because the hours used below are derived from its
    // selection.
    _model.selectTimeZoneAtIndex(indexOfSelectedTimeZone());
    // The track processor gets the hours as well as the table, since refreshTrackPointTable later
    // takes the zone from the processor and would otherwise bring back the old one.
    _model.trackProcessor().setTrackDataSourceTimeZone(_model.selectedTimeZoneHours());
    _trackDataSource->setTrackPointsTimeZone(_model.selectedTimeZoneHours());
    if (_document)
        _document->updateChangeCount();
}

// Export.

void GPSPanel::actionExportWaypointsToGPXFile()
{
    auto *panel = new QFileDialog(this, text("ExportWaypointsToGPX"), QDir::homePath());
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setDefaultSuffix(QStringLiteral("gpx"));
    panel->setNameFilter(QStringLiteral("GPX (*.gpx)"));
    panel->setLabelText(QFileDialog::FileName, text("ExportAs"));
    // The export runs once a path has been chosen; a cancelled panel writes nothing. A result of 1
    // counts as failure and raises the alert.
    Sheet::connectAnswer(panel, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (_model.exportWaypointsToGPXFile(path) == 1)
            showAlertsInTurn(
                {alertSpec(text("ExprotGPX"), text("MessageFailToExportWaypointsToGPX"), true)});
    });
    // The panel is opened without blocking and has no other owner to end it, so it deletes itself
    // on closing.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->open();
}

void GPSPanel::actionExportTracksToGPXFile()
{
    auto *panel = new QFileDialog(this, text("ExportTracksToGPX"), QDir::homePath());
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setDefaultSuffix(QStringLiteral("gpx"));
    panel->setNameFilter(QStringLiteral("GPX (*.gpx)"));
    panel->setLabelText(QFileDialog::FileName, text("ExportAs"));
    // Tracks follow the same course as waypoints: the model writes the file, and a result of 1
    // brings up the alert.
    Sheet::connectAnswer(panel, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (_model.exportTracksToGPXFile(path) == 1)
            showAlertsInTurn(
                {alertSpec(text("ExprotGPX"), text("MessageFailToExportTracksToGPX"), true)});
    });
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->open();
}

// Matching.

void GPSPanel::actionMatchSelectedPhotosWithSelectedWP()
{
    // The row is fixed before the match starts. With no selection it is -1, which is passed on to
    // the waypoint matcher as it is.
    const int row = indexOfSelectedRowInTable();
    startMatch([this, row](const std::function<void()> &ended) {
        return _matching.withWaypoint(row, ended);
    });
}

void GPSPanel::actionMatchSelectedPhotosWithSelectedTRKPTs()
{
    startMatchWithTracks(0);
}

void GPSPanel::actionMatchSelectedPhotosWithAllTRKPTs()
{
    startMatchWithTracks(1);
}

void GPSPanel::actionMatchAllPhotosWithAllTRKPTs()
{
    startMatchWithTracks(2);
}

// The type tells which photos meet which tracks: 0 is the selected photos with the chosen track, 1
// the selected photos with all tracks, 2 all photos with all tracks. The chosen track is passed
// along in each case.
void GPSPanel::startMatchWithTracks(int matchType)
{
    const int track = indexOfSelectedTrackInMenu();
    startMatch([this, matchType, track](const std::function<void()> &ended) {
        return _matching.withTracks(matchType, track, ended);
    });
}

// Runs one match through start, which returns true when it has taken over the duty to call ended,
// and false when nothing was started. It does nothing unless both matchers are set and the
// document accepts the command.
void GPSPanel::startMatch(const std::function<bool(const std::function<void()> &)> &start)
{
    if (!_matching.withWaypoint || !_matching.withTracks || !_document ||
        _document->refusedAsBusy())
        return;
    // The window is put away while the album is busy and comes back in front when all is over.
    _bShowWindow = isVisible();
    hide();
    // The match can end after this panel has been destroyed, so the callback holds a guarded
    // pointer and returns quietly when it has become null.
    QPointer<GPSPanel> self(this);
    const auto ended = [self] {
        if (!self || !self->_bShowWindow)
            return;
        self->show();
        self->raise();
        self->activateWindow();
    };
    // A match that didn't start won't call ended, so it is called here; otherwise the hidden
    // window would not come back.
    if (!start(ended))
        ended();
}

// Wizard and links.

void GPSPanel::actionShowWizard()
{
    GPSWizardWindow *wizard = windowWizard();
    // The tests run from left to right, so the item count is asked for only once the document and
    // its list exist. An empty or absent album opens the wizard at step 1, one with photos at step
    // 2.
    const bool empty = !_document || !_document->dataListHandle() ||
                       _document->dataListHandle()->getItemCount() == 0;
    wizard->gotoStep(empty ? 1 : 2);
    wizard->showCentred();
}

void GPSPanel::actionBuyGPS()
{
    Workspace::openURL(
        QUrl(ServiceHost(ControllerServices::kWebSiteKey, ControllerServices::kDefaultWebSite) +
             QStringLiteral("/gpsstore/")));
}

void GPSPanel::actionTimeCalibration()
{
    Alerts::Spec spec;
    spec.title = text("CalibratePhotoTime");
    spec.message = text("MessageCalibratePhotoTime");
    spec.buttons = {text("LearnMore"), text("OK")};
    // Code 0 is the first button, LearnMore, and opens the help page. Any other answer just closes
    // the alert. The handler captures nothing, so it doesn't depend on the panel still existing.
    Alerts::beginSheet(spec, this, [](int code) {
        if (code == 0)
            Workspace::openURL(QUrl(
                ServiceHost(ControllerServices::kWebSiteKey, ControllerServices::kDefaultWebSite) +
                QStringLiteral("/web/?s=feature_gps_time")));
    });
}

// Settings windows.

void GPSPanel::actionShowImportParameters()
{
    auto *kilometers = new QLineEdit;
    kilometers->setObjectName(QStringLiteral("textSplitTrackAboveKilometers"));
    auto *minutes = new QLineEdit;
    minutes->setObjectName(QStringLiteral("textSplitTrackAboveMinutes"));
    const auto [k, m] = GPSSettingsRules::splitSettings();
    kilometers->setText(QString::number(k));
    minutes->setText(QString::number(m));
    auto *useDefault = new QPushButton(text("UseDefault"));
    useDefault->setObjectName(QStringLiteral("UseDefault"));
    // The defaults are only written into the two fields. They are stored when the dialog ends with
    // OK, so a cancel after this button still keeps the former settings.
    connect(useDefault, &QPushButton::clicked, kilometers, [kilometers, minutes] {
        kilometers->setText(QString::number(GPSSettingsRules::kDefaultSplitKilometers));
        minutes->setText(QString::number(GPSSettingsRules::kDefaultSplitMinutes));
    });
    QDialog *dialog = makeFieldsDialog(QStringLiteral("SplitSettings"),
                                       {{QStringLiteral("SplitTrackAboveKilometers"), kilometers},
                                        {QStringLiteral("SplitTrackAboveMinutes"), minutes}},
                                       useDefault);
    // The texts go to the settings rules as typed, without being parsed here, and only on OK.
    runDialog(dialog, [kilometers, minutes](int code) {
        if (code == 0)
            GPSSettingsRules::storeSplitFields(kilometers->text(), minutes->text());
    });
}

void GPSPanel::actionShowLocateParameters()
{
    auto *seconds = new QLineEdit;
    seconds->setObjectName(QStringLiteral("textLocatePhotoBelowSeconds"));
    seconds->setText(QString::number(GPSSettingsRules::locateSeconds()));
    auto *heading = new QCheckBox(text("SetPhotoHeadingWithGPS"));
    heading->setObjectName(QStringLiteral("checkSetPhotoHeadingWithGPS"));
    // The check box starts from the stored setting, so pressing OK without touching it writes the
    // same choice back.
    heading->setChecked(
        UserDefaults::standard().boolForKey(QLatin1String(GPSSettingsRules::kSetHeadingKey)));
    // The check box goes in as the extra widget, which gets a form row to itself because it
    // carries its own label.
    QDialog *dialog =
        makeFieldsDialog(QStringLiteral("MatchSettings"),
                         {{QStringLiteral("LocatePhotoBelowSeconds"), seconds}}, heading);
    runDialog(dialog, [seconds, heading](int code) {
        if (code == 0)
            GPSSettingsRules::storeLocateFields(seconds->text(), heading->isChecked());
    });
}

Alerts::Spec GPSPanel::alertSpec(const QString &title, const QString &message, bool critical)
{
    Alerts::Spec spec;
    spec.style = critical ? Alerts::Style::Critical : Alerts::Style::Informational;
    spec.title = title;
    spec.message = message;
    return spec;
}

// Shows a list of alerts one after another. Each call takes the first alert and passes the rest to
// the next call when that alert is answered, so two alerts make three calls, the last with an
// empty list to finish up.
void GPSPanel::showAlertsInTurn(QList<Alerts::Spec> alerts)
{
    if (alerts.isEmpty()) {
        // Once the alerts are over, the window they were shown on is brought back on screen if it
        // is still visible. The pointer is then cleared so that a later series chooses its window
        // afresh.
        if (_alertsOver && _alertsOver->isVisible())
            WindowPlacement::showOnScreen(_alertsOver);
        _alertsOver = nullptr;
        return;
    }
    const Alerts::Spec spec = alerts.takeFirst();
    QPointer<GPSPanel> self = this;
    // The parent is chosen again for each alert, as windows can close in between: first the window
    // set for the alerts, then this panel, then the album window. Hidden windows are passed over
    // in the first two cases, and without a document the parent is null.
    QWidget *over = _alertsOver && _alertsOver->isVisible() ? _alertsOver.data()
                    : isVisible()                           ? static_cast<QWidget *>(this)
                                  : (_document ? _document->docWindow() : nullptr);
    // The remaining alerts are copied into the handler, since the local list is gone by the time
    // of the answer. If the panel has been destroyed by then, the series ends there.
    Alerts::beginSheet(spec, over, [self, alerts](int) {
        if (self)
            self->showAlertsInTurn(alerts);
    });
}
