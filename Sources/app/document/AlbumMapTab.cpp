/*
 * Builds the album window's map tab and carries out its commands. The popup's three choices share
 * two pages: the normal and NASA maps use the drawn-map page, the third choice the web-map page.
 * Each choice updates the popup and the panes' record, then the buttons and the visible page, and
 * last calls the document's maps subsystem. That subsystem supplies the views shown in the pages,
 * while this tab keeps a guarded pointer to each.
 */
#include "app/document/AlbumMapTab.h"

#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// These values are the popup's row numbers and also the positions in the constructor's command
// table, so the enum, the addItems order and the table must change together.
enum MapChoice { MapNormal = 0, MapNASA = 1, MapGoogle = 2 };
enum MapTab { TabDrawnMap = 0, TabWebMap = 1 };

// An empty page that a slot's view replaces.
QWidget *slotPage(const char *name)
{
    auto *page = new QWidget;
    page->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return page;
}

// Calling of() here also creates the tab if nothing has asked for it yet, so building the menu is
// enough to put the tab into the window.
void buildMapMenu(OVSDocument &document, AlbumPanes &)
{
    AlbumWindow *window = document.docWindow();
    AlbumMapTab *tab = AlbumMapTab::of(document);
    if (!window || !tab)
        return;
    QMenu *menu = window->menuTitled(text("MenuMap"));
    QAction *locator = menu->addAction(text("MapLocator"));
    locator->setObjectName(QStringLiteral("MapLocator"));
    // With the tab as receiver, the connection ends when the tab is destroyed.
    QObject::connect(locator, &QAction::triggered, tab, &AlbumMapTab::actionDoMapLocator);
}

} // namespace

void AlbumMapTab::install()
{
    AlbumPanes::registerPane(QStringLiteral("MapTab"), buildMapMenu);
}

AlbumMapTab *AlbumMapTab::of(OVSDocument &document)
{
    AlbumWindow *window = document.docWindow();
    if (!window)
        return nullptr;
    // The cast gives null both for an empty pane and for a widget of another class, and in either
    // case a new tab is put in. Later calls find that tab, so one window keeps one.
    if (auto *tab = qobject_cast<AlbumMapTab *>(window->mainPane(AlbumWindow::MainTabMap)))
        return tab;
    auto *tab = new AlbumMapTab(document);
    window->setMainPane(AlbumWindow::MainTabMap, tab);
    return tab;
}

AlbumMapTab::AlbumMapTab(OVSDocument &document)
    : document(document), _popupMap(new QComboBox(this)), _buttonMapSetting(new QToolButton(this)),
      _buttonDragZoom(new QToolButton(this)), _labelDragZoom(new QLabel(this)),
      _tabMap(new QTabWidget(this))
{
    setObjectName(QStringLiteral("mapTab"));
    _popupMap->setObjectName(QStringLiteral("popupMap"));
    _popupMap->addItems({text("MapNormal"), text("MapNASA"), text("MapGoogle")});
    _buttonMapSetting->setObjectName(QStringLiteral("buttonMapSetting"));
    _buttonMapSetting->setText(text("MapSetting"));
    _buttonDragZoom->setObjectName(QStringLiteral("buttonDragZoom"));
    _buttonDragZoom->setText(text("DragZoom"));
    _buttonDragZoom->setCheckable(true);
    _labelDragZoom->setObjectName(QStringLiteral("labelDragZoom"));
    _labelDragZoom->setText(text("MessageDragZoom"));
    _labelDragZoom->setAlignment(Qt::AlignCenter);
    _labelDragZoom->hide();
    _tabMap->setObjectName(QStringLiteral("tabMap"));
    // With the tab bar hidden, the page can't be switched there and so can't drift away from the
    // popup's choice.
    _tabMap->tabBar()->hide();
    _tabMap->setDocumentMode(true);
    _tabMap->addTab(slotPage("tabDrawnMap"), QString());
    QWidget *web = slotPage("tabWebMap");
    // The label goes into the layout before a web view can be added, which keeps it above the map.
    static_cast<QVBoxLayout *>(web->layout())->addWidget(_labelDragZoom);
    _tabMap->addTab(web, QString());

    auto *bar = new QHBoxLayout;
    bar->addWidget(_popupMap);
    bar->addWidget(_buttonMapSetting);
    bar->addWidget(_buttonDragZoom);
    bar->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(_tabMap, 1);

    // Qt emits activated only for a user's choice, not for setCurrentIndex. That lets selectMap
    // set the popup without running the command again.
    connect(_popupMap, &QComboBox::activated, this, [this](int index) {
        static constexpr void (AlbumMapTab::*kCommands[])() = {&AlbumMapTab::actionSelectMapNormal,
                                                               &AlbumMapTab::actionSelectMapNASA,
                                                               &AlbumMapTab::actionSelectMapGoogle};
        if (index >= 0 && index < 3)
            (this->*kCommands[index])();
    });
    // An album opens on the web map; its page loads when the map tab is first shown.
    _popupMap->setCurrentIndex(MapGoogle);
    // The starting state matches what actionSelectMapGoogle sets up, but it is set by hand so that
    // building the tab makes no call to the maps subsystem.
    _buttonMapSetting->hide();
    _tabMap->setCurrentIndex(TabWebMap);
    connect(_buttonMapSetting, &QToolButton::clicked, this, &AlbumMapTab::actionSetupMap);
    connect(_buttonDragZoom, &QToolButton::clicked, this, &AlbumMapTab::actionDoDragZoom);
}

// Replaces a slot's view. The guarded pointer is null if the old view was already destroyed
// elsewhere, so the delete does nothing then. A null view just empties the slot.
void AlbumMapTab::putIntoSlot(int tab, QPointer<QWidget> &slot, QWidget *view)
{
    delete slot.data();
    slot = view;
    if (!view)
        return;
    // The cast holds because slotPage gives both pages a QVBoxLayout; another layout type there
    // would break it.
    auto *layout = static_cast<QVBoxLayout *>(_tabMap->widget(tab)->layout());
    // The web map sits below the drag-zoom label, so showing the label shortens the map.
    layout->addWidget(view, 1);
}

void AlbumMapTab::setDrawnMapView(QWidget *view)
{
    putIntoSlot(TabDrawnMap, drawnMap, view);
}

void AlbumMapTab::setWebMapView(QWidget *view)
{
    putIntoSlot(TabWebMap, webMap, view);
}

void AlbumMapTab::selectMap(int choice)
{
    _popupMap->setCurrentIndex(choice);
    // The document may have no panes object, in which case only the popup changes.
    if (AlbumPanes *panes = document.panes())
        panes->setSelectedMap(choice);
}

void AlbumMapTab::actionSelectMapNormal()
{
    selectMap(MapNormal);
    _buttonMapSetting->show();
    _buttonDragZoom->hide();
    _tabMap->setCurrentIndex(TabDrawnMap);
    document.maps().mapSelectNormal();
}

void AlbumMapTab::actionSelectMapNASA()
{
    selectMap(MapNASA);
    _buttonMapSetting->hide();
    _buttonDragZoom->hide();
    _tabMap->setCurrentIndex(TabDrawnMap);
    document.maps().mapSelectNASA();
}

void AlbumMapTab::actionSelectMapGoogle()
{
    selectMap(MapGoogle);
    _buttonMapSetting->hide();
    _buttonDragZoom->show();
    _tabMap->setCurrentIndex(TabWebMap);
    // repaint() draws at once instead of waiting for the event loop, so the newly chosen page is
    // painted before the web map is reset.
    _tabMap->currentWidget()->repaint();
    document.maps().webMapReset();
}

void AlbumMapTab::actionSetupMap()
{
    // Only the normal map has settings. The test also covers calls that don't come from the
    // button, which is hidden for the other maps.
    if (_popupMap->currentIndex() == MapNormal)
        document.maps().mapSetupNormal();
}

void AlbumMapTab::actionDoDragZoom()
{
    // The button has already toggled itself when clicked arrives, so this reads the wanted state.
    // If the map refuses a switch to on, the value flips back to off, the button is unchecked and
    // the label stays hidden. setChecked does not emit clicked, so this method isn't entered
    // again.
    bool on = _buttonDragZoom->isChecked();
    if (!document.maps().webMapSetDragZoomMode(on)) {
        on = !on; // the web map's page is not loaded
        _buttonDragZoom->setChecked(on);
    }
    _labelDragZoom->setVisible(on);
}

void AlbumMapTab::actionDoMapLocator()
{
    const DataListHandle *album = document.dataListHandle();
    if (document.isBusyNow() || !album || album->getItemCount() == 0)
        return;
    document.maps().mapLocatorRun();
}

void AlbumMapTab::actionShowGPSLogs()
{
    document.maps().gpsShowLogs();
}

void AlbumMapTab::actionShowGPS()
{
    actionShowGPSLogs();
}

void AlbumMapTab::actionShowGPSWizard()
{
    document.maps().gpsShowWizard();
}
