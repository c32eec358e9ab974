#include "AlbumPanes.h"

#include "AlbumPackage.h"
#include "AlbumServices.h"
#include "AlbumWindow.h"
#include "DataListHandle.h"
#include "FileNames.h"
#include "ImportPipeline.h"
#include "ItemNoteFields.h"
#include "OVSDocument.h"
#include "OVSWindow.h"
#include "Resources.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace {

// Selector cells: tag, title key.
struct SelectorCell
{
    int tag;
    const char *titleKey;
};
constexpr SelectorCell kSelectorCells[] = {
    {0, "SmallThumbnails"},
    {1, "LargeThumbnails"},
    {2, "SingleItem"},
    {3, "MapView"},
};

// Which controls a main tab shows: -1 leaves them as they are.
struct TabControls
{
    int tab;
    int navigation; // Back, Forward
    int edit;       // Delete, Rotate Left, Rotate Right
    int number;     // labelNumber
};
constexpr TabControls kTabControls[] = {
    {0, 0, 0, 0}, {1, 0, 0, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}, {4, 1, 0, 1},
};

AlbumPanes::BrowserFactory &browserFactory()
{
    static AlbumPanes::BrowserFactory factory;
    return factory;
}

QToolButton *makeButton(QToolBar *bar, const char *name, const QString &text)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    bar->addWidget(button);
    return button;
}

// The picture of the single-item pane until the detail view takes its place.
class SingleItemPicture : public QLabel
{
public:
    explicit SingleItemPicture(QWidget *parent) : QLabel(parent)
    {
        setAlignment(Qt::AlignCenter);
        setMinimumSize(64, 64);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }
    void showFile(const QString &file)
    {
        source = file.isEmpty() ? QImage() : QImage(file);
        rescale();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        rescale();
    }

private:
    void rescale()
    {
        if (source.isNull()) {
            clear();
            return;
        }
        setPixmap(QPixmap::fromImage(
            source.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    QImage source;
};

bool numberRead(const QString &text, double *value)
{
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    if (!ok)
        *value = 0;
    return ok;
}

} // namespace

void AlbumPanes::registerBrowserFactory(BrowserFactory factory)
{
    browserFactory() = std::move(factory);
}

AlbumPanes *AlbumPanes::of(OVSDocument &document)
{
    return document.findChild<AlbumPanes *>(QStringLiteral("AlbumPanes"),
                                            Qt::FindDirectChildrenOnly);
}

AlbumPanes &AlbumPanes::attach(OVSDocument &document)
{
    if (AlbumPanes *panes = of(document))
        return *panes;
    auto *panes = new AlbumPanes(document);
    panes->buildControls();
    if (browserFactory()) {
        const BrowserViews views = browserFactory()(document, *panes);
        panes->_browser = views.browser;
        if (views.widget) {
            panes->setProperty("browserAlive", true);
            connect(views.widget, &QObject::destroyed, panes, [panes] {
                panes->setProperty("browserAlive", false);
                panes->_browser = nullptr;
            });
        }
        if (AlbumWindow *window = panes->window(); window && views.widget) {
            auto *container = new QWidget;
            auto *layout = new QVBoxLayout(container);
            layout->setContentsMargins(0, 0, 0, 0);
            panes->_controls.boxThumbnail->setParent(container);
            layout->addWidget(panes->_controls.boxThumbnail);
            layout->addWidget(views.widget, 1);
            window->setMainPane(AlbumWindow::MainTabBrowser, container);
            auto *commands = new OVSWindow(document, *panes);
            commands->watchKeys(views.widget);
            panes->_hooks.commands.insert(int(TBCommand::Copy), [commands] { commands->copy(); });
            panes->_hooks.commands.insert(int(TBCommand::Paste), [commands] { commands->paste(); });
        }
    }
    if (TBBrowser *browser = panes->_browser) {
        const UserDefaults &defaults = UserDefaults::standard();
        browser->setStyle(defaults.integerForKey(QStringLiteral("UIStyle"), 1) == 0 ? 0 : 1);
        browser->needDrawFileName(
            defaults.boolForKey(QStringLiteral("Options.ShowFileNameInThumbnail")));
        // The browser goes with its window; the document may outlive it while closing.
        QPointer<QObject> alive = panes;
        document.setSelectionProvider([browser, alive] {
            return alive && alive->property("browserAlive").toBool() ? browser->getSelectedItems()
                                                                     : QList<int>();
        });
        browser->refresh();
    }
    // Imports, and items moved out to another album, end with a new item list.
    connect(&document.importPipeline(), &ImportPipeline::importFinished, panes, [panes] {
        if (panes->_browser)
            panes->_browser->refresh();
        panes->refreshNumberLabel();
        panes->refreshExtra();
    });
    panes->mainTabDidChange(panes->indexOfSelectedMainTab());
    panes->refreshNumberLabel();
    panes->refreshExtra();
    return *panes;
}

AlbumPanes::AlbumPanes(OVSDocument &document) : QObject(&document), document(document)
{
    setObjectName(QStringLiteral("AlbumPanes"));
}

AlbumWindow *AlbumPanes::window() const
{
    return document.docWindow();
}

int AlbumPanes::itemCount() const
{
    return document.dataListHandle() ? document.dataListHandle()->getItemCount() : 0;
}

void AlbumPanes::buildControls()
{
    AlbumWindow *window = this->window();
    auto *bar = new QToolBar(window);
    bar->setObjectName(QStringLiteral("paneBar"));
    bar->setMovable(false);
    _controls.matrixMain = new QButtonGroup(bar);
    for (const SelectorCell &cell : kSelectorCells) {
        auto *button =
            makeButton(bar, "matrixMainCell", LocalizedString(QLatin1String(cell.titleKey)));
        button->setCheckable(true);
        _controls.matrixMain->addButton(button, cell.tag);
    }
    _controls.matrixMain->setExclusive(true);
    connect(_controls.matrixMain, &QButtonGroup::idClicked, this,
            [this](int tag) { actionSelectMain(tag); });
    bar->addSeparator();
    _controls.labelMain = new QLabel(bar);
    _controls.labelMain->setObjectName(QStringLiteral("labelMain"));
    bar->addWidget(_controls.labelMain);
    _controls.labelMain1 = new QLabel(bar);
    _controls.labelMain1->setObjectName(QStringLiteral("labelMain1"));
    _controls.labelMain1->hide();
    bar->addSeparator();
    _controls.buttonBack = makeButton(bar, "buttonBack", QStringLiteral("◀"));
    _controls.buttonForward = makeButton(bar, "buttonForward", QStringLiteral("▶"));
    _controls.buttonRotateLeft =
        makeButton(bar, "buttonRotateLeft", LocalizedString(QStringLiteral("RotateLeft")));
    _controls.buttonRotateRight =
        makeButton(bar, "buttonRotateRight", LocalizedString(QStringLiteral("RotateRight")));
    _controls.buttonDelete =
        makeButton(bar, "buttonDelete", LocalizedString(QStringLiteral("MoveToTrash")));
    _controls.buttonPlay = makeButton(bar, "buttonPlay", LocalizedString(QStringLiteral("Play")));
    _controls.buttonShowDrawer =
        makeButton(bar, "buttonShowDrawer", LocalizedString(QStringLiteral("ShowDrawer")));
    _controls.progressIndicator = new QProgressBar(bar);
    _controls.progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    _controls.progressIndicator->setRange(0, 0);
    _controls.progressIndicator->setMaximumWidth(48);
    _controls.progressIndicator->hide();
    bar->addWidget(_controls.progressIndicator);
    _controls.boxThumbnail = new QLabel(LocalizedString(QStringLiteral("DropPhotosHere")));
    _controls.boxThumbnail->setObjectName(QStringLiteral("boxThumbnail"));
    _controls.boxThumbnail->setAlignment(Qt::AlignCenter);
    _controls.buttonPlay->hide();

    connect(_controls.buttonBack, &QToolButton::clicked, this, &AlbumPanes::actionSwitchBack);
    connect(_controls.buttonForward, &QToolButton::clicked, this, &AlbumPanes::actionSwitchForward);
    connect(_controls.buttonShowDrawer, &QToolButton::clicked, this, &AlbumPanes::actionShowDrawer);
    auto command = [this](TBCommand c) { return [this, c] { performCommand(c); }; };
    connect(_controls.buttonRotateLeft, &QToolButton::clicked, this,
            command(TBCommand::RotateLeft));
    connect(_controls.buttonRotateRight, &QToolButton::clicked, this,
            command(TBCommand::RotateRight));
    connect(_controls.buttonDelete, &QToolButton::clicked, this, command(TBCommand::MoveToTrash));
    connect(_controls.buttonPlay, &QToolButton::clicked, this, [this] {
        if (_hooks.playVideo)
            _hooks.playVideo();
    });
    if (!window)
        return;
    window->addToolBar(Qt::TopToolBarArea, bar);
    buildViewMenu(window);
    if (!window->mainPane(AlbumWindow::MainTabSingleItem)) {
        auto *picture = new SingleItemPicture(nullptr);
        window->setMainPane(AlbumWindow::MainTabSingleItem, picture);
        _hooks.showPicture = [picture](const QString &file) { picture->showFile(file); };
    }
    connect(window->tabViewMain(), &QTabWidget::currentChanged, this,
            &AlbumPanes::mainTabDidChange);
    connect(window->tabViewExtra(), &QTabWidget::currentChanged, this,
            &AlbumPanes::extraTabDidChange);
}

void AlbumPanes::buildViewMenu(AlbumWindow *window)
{
    QMenu *menu = window->menuBar()->addMenu(LocalizedString(QStringLiteral("View")));
    // Menu tags count main tabs from 1, as the menu commands expect.
    struct Entry
    {
        const char *titleKey;
        int mainTabTag; // 0: not a tab
        std::function<void()> run;
    };
    const Entry entries[] = {
        {"SmallThumbnails", AlbumWindow::MainTabBrowser + 1, {}},
        {"SingleItem", AlbumWindow::MainTabSingleItem + 1, {}},
        {"MapView", AlbumWindow::MainTabMap + 1, {}},
        {nullptr, 0, {}},
        {"LargeThumbnails", 0, [this] { actionChangeThumbnailSize(); }},
        {"ShowDrawer", 0, [this] { actionShowDrawer(); }},
        {"ChangeBackgroundColor", 0, [this] { actionChangeUIStyle(); }},
        {"ClearHighlight", 0, [this] { actionReloadThumbnail(); }},
        {"AlbumActions", 0, [this] { actionShowAlbumActions(); }},
    };
    for (const Entry &entry : entries) {
        if (!entry.titleKey) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(LocalizedString(QLatin1String(entry.titleKey)));
        if (entry.mainTabTag)
            connect(action, &QAction::triggered, this,
                    [this, tag = entry.mainTabTag] { actionShowMainTab(tag); });
        else
            connect(action, &QAction::triggered, this, entry.run);
    }
}

// Tabs.

int AlbumPanes::indexOfSelectedMainTab() const
{
    return document.indexOfSelectedMainTab();
}

int AlbumPanes::indexOfSelectedExtraTab() const
{
    AlbumWindow *window = this->window();
    return window ? window->tabViewExtra()->currentIndex() : -1;
}

void AlbumPanes::switchMainTab(int index)
{
    document.switchMainTab(index);
}

void AlbumPanes::switchExtraTab(int index)
{
    AlbumWindow *window = this->window();
    if (!window || index < 0 || index >= AlbumWindow::ExtraTabCount)
        return;
    if (!window->isDrawerOpen())
        actionShowDrawer();
    window->tabViewExtra()->setCurrentIndex(index);
}

void AlbumPanes::selectMainCell(int tag)
{
    if (QAbstractButton *button = _controls.matrixMain->button(tag))
        button->setChecked(true);
}

void AlbumPanes::setTitleLabels()
{
    const int tag = _controls.matrixMain->checkedId();
    for (const SelectorCell &cell : kSelectorCells)
        if (cell.tag == tag)
            _controls.labelMain->setText(LocalizedString(QLatin1String(cell.titleKey)));
    _controls.labelMain1->setText(_controls.labelMain->text());
}

void AlbumPanes::mainTabDidChange(int index)
{
    if (index == AlbumWindow::MainTabBrowser)
        selectMainCell(_browser && _browser->thumbnailSize() == 256 ? 1 : 0);
    else if (index == AlbumWindow::MainTabSingleItem)
        selectMainCell(2);
    else if (index == AlbumWindow::MainTabMap)
        selectMainCell(3);
    setTitleLabels();
    for (const TabControls &row : kTabControls) {
        if (row.tab != index)
            continue;
        _controls.buttonBack->setVisible(row.navigation);
        _controls.buttonForward->setVisible(row.navigation);
        _controls.buttonDelete->setVisible(row.edit);
        _controls.buttonRotateLeft->setVisible(row.edit);
        _controls.buttonRotateRight->setVisible(row.edit);
        if (AlbumWindow *window = this->window())
            window->labelNumber()->setVisible(row.number);
    }
    if (index == AlbumWindow::MainTabMap) {
        gotoLocatedItem();
        // The fields follow the item gotoLocatedItem chose, so nothing typed goes astray.
        refreshExtra();
    }
    if (index == AlbumWindow::MainTabMap && mapChoice == 2) {
        if (_hooks.webMapReset)
            _hooks.webMapReset();
    } else {
        refreshMain();
    }
}

void AlbumPanes::extraTabDidChange(int index)
{
    if (index == AlbumWindow::ExtraTabCalendar)
        refreshCalendar();
    else if (index == AlbumWindow::ExtraTabGeoTag)
        refreshGeoTag();
}

void AlbumPanes::actionShowMainTab(int tag)
{
    if (document.isBusyNow())
        return;
    switchMainTab(tag - 1);
}

void AlbumPanes::actionShowExtraTab(int tag)
{
    if (document.isBusyNow())
        return;
    AlbumWindow *window = this->window();
    if (!window)
        return;
    if (!window->isDrawerOpen())
        actionShowDrawer();
    if (tag - 1 >= 0 && tag - 1 < AlbumWindow::ExtraTabCount)
        window->tabViewExtra()->setCurrentIndex(tag - 1);
}

void AlbumPanes::actionSelectMain(int tag)
{
    if (document.isBusyNow()) {
        mainTabDidChange(indexOfSelectedMainTab()); // the selector goes back to the shown tab
        return;
    }
    selectMainCell(tag);
    setTitleLabels();
    const int size = _browser ? _browser->thumbnailSize() : 128;
    switch (tag) {
    case 0:
        switchMainTab(AlbumWindow::MainTabBrowser);
        if (size != 128)
            actionChangeThumbnailSize();
        break;
    case 1:
        switchMainTab(AlbumWindow::MainTabBrowser);
        if (size != 256)
            actionChangeThumbnailSize();
        break;
    case 2:
        switchMainTab(AlbumWindow::MainTabSingleItem);
        break;
    case 3:
        switchMainTab(AlbumWindow::MainTabMap);
        break;
    default:
        break;
    }
}

int AlbumPanes::widthBesideDrawer(int windowWidth, int screenWidth, int drawerWidth)
{
    const int limit = screenWidth - drawerWidth - 10;
    return windowWidth > limit ? limit : windowWidth;
}

void AlbumPanes::actionShowDrawer()
{
    if (document.isBusyNow())
        return;
    AlbumWindow *window = this->window();
    if (!window)
        return;
    if (window->isDrawerOpen()) {
        window->setDrawerOpen(false);
        return;
    }
    if (QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        const int width =
            widthBesideDrawer(window->frameGeometry().width(), screen->geometry().width(),
                              window->drawerContentWidth());
        if (width != window->frameGeometry().width())
            window->resize(
                std::max(200, width - (window->frameGeometry().width() - window->width())),
                window->height());
    }
    window->setDrawerOpen(true);
}

void AlbumPanes::actionChangeUIStyle()
{
    if (!_browser)
        return;
    const int style = _browser->style() == 0 ? 1 : 0;
    _browser->setStyle(style);
    _browser->redraw();
    UserDefaults::standard().setInteger(QStringLiteral("UIStyle"), style);
}

bool AlbumPanes::actionChangeThumbnailSize()
{
    // The rebuild reads the data list, which a running job may be changing.
    if (!_browser || document.isBusyNow())
        return false;
    const QString package = document.fileName();
    const QString studioData = AlbumPackage::pathIn(package, AlbumPackage::kStudioData);
    if (_browser->thumbnailSize() != 256 && QFileInfo(studioData).isDir() &&
        !QFileInfo(AlbumPackage::pathIn(package, AlbumPackage::kSizePreview)).isDir()) {
        bool yes = false;
        if (_hooks.askEnableLargeThumbnail) {
            yes = _hooks.askEnableLargeThumbnail();
        } else {
            QMessageBox box(QMessageBox::Question,
                            LocalizedString(QStringLiteral("EnableLargeThumbnail")),
                            LocalizedString(QStringLiteral("MessageEnableLargeThumbnail")),
                            QMessageBox::NoButton, window());
            QPushButton *yesButton =
                box.addButton(LocalizedString(QStringLiteral("Yes")), QMessageBox::YesRole);
            box.addButton(LocalizedString(QStringLiteral("No")), QMessageBox::NoRole);
            box.exec();
            yes = box.clickedButton() == yesButton;
        }
        if (yes && _hooks.reloadAllFiles)
            _hooks.reloadAllFiles();
        return false;
    }
    _controls.progressIndicator->show();
    const int current = document.currentItemID();
    QList<int> dimmed;
    for (int itemID = 1; itemID <= itemCount(); ++itemID)
        if (_browser->isItemLightlessbyID(itemID))
            dimmed.append(itemID);
    const int size = _browser->thumbnailSize() == 256 ? 128 : 256;
    _browser->setThumbnailSize(size);
    _browser->refresh();
    selectMainCell(size == 256 ? 1 : 0);
    setTitleLabels();
    _browser->gotoBottom();
    switchItemTo(current);
    for (int itemID : dimmed)
        _browser->setItemLightless(true, itemID);
    _browser->redraw();
    _controls.progressIndicator->hide();
    UserDefaults::standard().setInteger(QStringLiteral("ThumbnailSize"), size);
    return true;
}

void AlbumPanes::actionShowAlbumActions()
{
    if (document.isBusyNow())
        return;
    if (auto it = _hooks.commands.constFind(int(TBCommand::AlbumActions));
        it != _hooks.commands.constEnd()) {
        it.value()();
        return;
    }
    AlbumWindow *window = this->window();
    if (!window)
        return;
    if (!panelAlbumActions) {
        auto *panel = new QDialog(window);
        panel->setObjectName(QStringLiteral("panelAlbumActions"));
        panel->setWindowTitle(LocalizedString(QStringLiteral("AlbumActions")));
        panel->setWindowModality(Qt::WindowModal);
        auto *layout = new QVBoxLayout(panel);
        struct Action
        {
            const char *titleKey;
            std::function<void()> run;
        };
        const Action actions[] = {
            {"AlbumInfo", [this] { actionShowAlbumInfo(); }},
            {"ArrangeAllPhotosByCaptureTime",
             [this] { performCommand(TBCommand::ArrangeByCaptureTime); }},
            {"ChangeBackgroundColor", [this] { actionChangeUIStyle(); }},
        };
        for (const Action &action : actions) {
            auto *button = new QPushButton(LocalizedString(QLatin1String(action.titleKey)), panel);
            connect(button, &QPushButton::clicked, panel, [panel, run = action.run] {
                panel->close();
                run();
            });
            layout->addWidget(button);
        }
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, panel);
        connect(buttons, &QDialogButtonBox::rejected, panel, &QDialog::reject);
        layout->addWidget(buttons);
        panelAlbumActions = panel;
        document.setPanelAlbumActions(panel);
    }
    panelAlbumActions->open();
}

void AlbumPanes::actionShowAlbumInfo()
{
    AlbumWindow *window = this->window();
    if (!window || document.isBusyNow())
        return;
    if (!panelAlbumInfo) {
        auto *panel = new QDialog(window);
        panel->setObjectName(QStringLiteral("panelAlbumInfo"));
        panel->setWindowTitle(LocalizedString(QStringLiteral("AlbumInfo")));
        auto *layout = new QVBoxLayout(panel);
        layout->addWidget(new QLabel(document.displayName(), panel));
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, panel);
        connect(buttons, &QDialogButtonBox::rejected, panel, &QDialog::reject);
        layout->addWidget(buttons);
        panelAlbumInfo = panel;
    }
    panelAlbumInfo->show();
}

// Refresh.

void AlbumPanes::refreshNumberLabel()
{
    AlbumWindow *window = this->window();
    if (!window)
        return;
    const int count = itemCount();
    if (count == 0) {
        window->labelNumber()->setText(LocalizedString(QStringLiteral("NoPhoto")));
        _controls.boxThumbnail->show();
        return;
    }
    _controls.boxThumbnail->hide();
    const int current = document.currentItemID();
    const int highlighted = document.highLightedCount();
    window->labelNumber()->setText(highlighted < 1
                                       ? QStringLiteral("%1/%2").arg(current).arg(count)
                                       : QStringLiteral("%1 [%2]").arg(current).arg(highlighted));
}

void AlbumPanes::refreshMain()
{
    switch (indexOfSelectedMainTab()) {
    case AlbumWindow::MainTabSingleItem:
        refreshDetail();
        break;
    case AlbumWindow::MainTabMap:
        if (_hooks.mapFindCurrentItemAndRedraw)
            _hooks.mapFindCurrentItemAndRedraw();
        if (mapChoice == 2 && _hooks.webMapRefresh)
            _hooks.webMapRefresh();
        break;
    case AlbumWindow::MainTabBrowser:
        if (_browser)
            _browser->redraw();
        break;
    default:
        break;
    }
}

void AlbumPanes::refreshDetail()
{
    _controls.progressIndicator->show();
    // A missing or unnamed file shows nothing: never the previous item's picture beside
    // Delete and Rotate, which act on the current item.
    QString file;
    if (document.currentItemID() > 0) {
        file = document.getCurrentFilePath();
        if (!file.isEmpty() && !QFileInfo(file).isFile())
            file.clear();
    }
    _pictureShown = file;
    if (_hooks.showPicture)
        _hooks.showPicture(file);
    const bool video = getDataTypeOfCurrentItem() == ItemDataTypeVideo;
    const bool playing = _hooks.isVideoPlaying && _hooks.isVideoPlaying();
    if (playing && video) {
        if (_hooks.playVideo)
            _hooks.playVideo();
    } else {
        if (playing && _hooks.stopVideo)
            _hooks.stopVideo();
        _controls.buttonDelete->show();
        _controls.buttonRotateLeft->show();
        _controls.buttonRotateRight->show();
        _controls.buttonShowDrawer->show();
        _controls.buttonPlay->setVisible(video);
    }
    refreshNumberLabel();
    _controls.progressIndicator->hide();
}

void AlbumPanes::refreshExtra()
{
    refreshNote();
    refreshKeywords();
    refreshInfo();
    if (indexOfSelectedExtraTab() == AlbumWindow::ExtraTabCalendar)
        refreshCalendar();
    if (indexOfSelectedExtraTab() == AlbumWindow::ExtraTabGeoTag)
        refreshGeoTag();
}

void AlbumPanes::refreshNote()
{
    AlbumWindow *window = this->window();
    if (window && document.currentItemID() > 0) {
        ItemNoteFields &fields = ItemNoteFields::of(document);
        fields.writeBack();
        QFont font = QApplication::font();
        font.setPointSize(11);
        window->textItemDescription()->setFont(font);
        const QSignalBlocker noteBlocker(window->textItemDescription());
        const QSignalBlocker urlBlocker(window->textItemInfoURL());
        window->textItemDescription()->setPlainText(
            document.getCurrentItem(QStringLiteral("Description")));
        window->textItemInfoURL()->setText(document.getCurrentItem(QStringLiteral("InfoURL")));
        fields.loadedFor(document.currentItemIndex());
    }
    refreshStar();
    refreshCoverPhoto();
}

void AlbumPanes::refreshKeywords()
{
    if (_hooks.refreshKeywords)
        _hooks.refreshKeywords();
}

void AlbumPanes::refreshStar()
{
    if (_hooks.checkStar)
        _hooks.checkStar();
}

void AlbumPanes::refreshCoverPhoto()
{
    if (_hooks.checkCoverPhoto)
        _hooks.checkCoverPhoto();
}

void AlbumPanes::refreshInfo()
{
    if (_hooks.refreshInfo)
        _hooks.refreshInfo();
}

void AlbumPanes::refreshCalendar()
{
    if (_hooks.refreshCalendar)
        _hooks.refreshCalendar();
}

void AlbumPanes::refreshCalendarHighlight()
{
    if (_hooks.refreshCalendarHighlight)
        _hooks.refreshCalendarHighlight();
}

void AlbumPanes::refreshGeoTag()
{
    if (document.currentItemID() <= 0 || !_hooks.showGeoTag)
        return;
    double lon = 0, lat = 0, heading = -1;
    numberRead(document.getCurrentItem(QStringLiteral("Longitude")), &lon);
    numberRead(document.getCurrentItem(QStringLiteral("Latitude")), &lat);
    if (!numberRead(document.getCurrentItem(QStringLiteral("Heading")), &heading))
        heading = -1;
    if (lon == 0 && lat == 0)
        _hooks.showGeoTag(std::numeric_limits<double>::quiet_NaN(), 0, -1);
    else
        _hooks.showGeoTag(lon, lat, heading);
}

void AlbumPanes::setHighlightItems(const std::optional<QList<int>> &itemIDs)
{
    if (!_browser)
        return;
    if (!itemIDs) {
        _browser->setAllItemsLightless(false);
        document.setHighLightedCount(0);
        refreshNumberLabel();
        return;
    }
    if (itemIDs->isEmpty())
        return;
    _browser->setAllItemsLightless(true);
    int count = 0;
    int smallest = itemIDs->first();
    for (int itemID : *itemIDs) {
        _browser->setItemLightless(false, itemID);
        ++count;
        smallest = std::min(smallest, itemID);
    }
    document.setHighLightedCount(count);
    _browser->gotoBottom();
    _browser->showItemByID(smallest);
    refreshMain();
    refreshNumberLabel();
}

// Current item and navigation.

void AlbumPanes::switchItemTo(int itemID)
{
    document.setCurrentItem(itemID);
    if (_hooks.slideShowSetCurrentItemID)
        _hooks.slideShowSetCurrentItemID(document.currentItemID());
    if (_browser) {
        _browser->selectCellByID(itemID, Qt::NoModifier);
        _browser->showItemByID(itemID);
    }
    refreshNumberLabel();
    refreshMain();
    refreshExtra();
}

int AlbumPanes::getDataTypeOfCurrentItem() const
{
    if (document.currentItemIndex() < 0)
        return 1;
    return document.getDataTypeOfItemAtIndex(document.currentItemIndex());
}

QString AlbumPanes::currentItemValue(const QString &key) const
{
    return document.getCurrentItem(key);
}

void AlbumPanes::setCurrentItemValue(const QString &key, const QString &value)
{
    if (document.currentItemIndex() < 0)
        return;
    document.dataListHandle()->setItemToValueByIndex(key, value, document.currentItemIndex());
    document.updateChangeCount();
}

bool AlbumPanes::setDataTypeOfCurrentItem(int dataType)
{
    if (document.currentItemIndex() < 0)
        return false;
    return document.dataListHandle()->setDataTypeForItemAtIndex(dataType,
                                                                document.currentItemIndex());
}

int AlbumPanes::stepTarget(const QList<bool> &dimmed, int current, bool forward)
{
    const int n = int(dimmed.size());
    auto undimmed = [&](int itemID) { return itemID >= 1 && itemID <= n && !dimmed[itemID - 1]; };
    if (n == 0)
        return 0;
    if (forward) {
        const int start = current > 0 ? current + 1 : 1;
        for (int itemID = start; itemID <= n; ++itemID)
            if (undimmed(itemID))
                return itemID;
        for (int itemID = 1; itemID <= std::min(current, n); ++itemID)
            if (undimmed(itemID))
                return itemID;
        return 0;
    }
    const int start = current > 0 ? current - 1 : n;
    for (int itemID = start; itemID >= 1; --itemID)
        if (undimmed(itemID))
            return itemID;
    if (current > 0)
        for (int itemID = n; itemID >= current; --itemID)
            if (undimmed(itemID))
                return itemID;
    return 0;
}

void AlbumPanes::step(bool forward)
{
    if (document.isBusyNow() &&
        !(_hooks.steppingAllowedWhileBusy && _hooks.steppingAllowedWhileBusy()))
        return;
    QList<bool> dimmed;
    for (int itemID = 1; itemID <= itemCount(); ++itemID)
        dimmed.append(_browser && _browser->isItemLightlessbyID(itemID));
    const int target = stepTarget(dimmed, document.currentItemID(), forward);
    if (target == 0) {
        beep();
        return;
    }
    document.setCurrentItem(target);
    if (_hooks.slideShowSetCurrentItemID)
        _hooks.slideShowSetCurrentItemID(target);
    refreshNumberLabel();
    if (_browser) {
        _browser->selectCellByID(target, Qt::NoModifier);
        _browser->redraw();
        _browser->showItemByID(target);
    }
    refreshExtra();
    refreshMain();
}

void AlbumPanes::actionSwitchForward()
{
    step(true);
}

void AlbumPanes::actionSwitchBack()
{
    step(false);
}

void AlbumPanes::actionReloadThumbnail()
{
    if (document.isBusyNow() || !_browser)
        return;
    _browser->setAllItemsLightless(false);
    document.setHighLightedCount(0);
    refreshNumberLabel();
    _browser->redraw();
}

void AlbumPanes::beep()
{
    if (_hooks.beep)
        _hooks.beep();
    else
        QApplication::beep();
}

void AlbumPanes::gotoLocatedItem()
{
    const int current = document.currentItemID();
    if (current < 1)
        return;
    auto candidate = [this](int itemID) {
        return !(_browser && _browser->isItemLightlessbyID(itemID)) &&
               document.isLocatedItem(itemID);
    };
    for (int itemID = current; itemID <= itemCount(); ++itemID)
        if (candidate(itemID)) {
            document.setCurrentItem(itemID);
            return;
        }
    for (int itemID = 1; itemID < current; ++itemID)
        if (candidate(itemID)) {
            document.setCurrentItem(itemID);
            return;
        }
}

bool AlbumPanes::findItemsLocatedInBounds(const QList<double> &bounds)
{
    if (bounds.size() < 4 || !_browser)
        return false;
    const double west = bounds[0], south = bounds[1], east = bounds[2], north = bounds[3];
    int count = 0;
    int lowest = 0;
    for (int itemID = itemCount(); itemID >= 1; --itemID) {
        double lon = 0, lat = 0;
        numberRead(document.dataListHandle()->getItemByID(QStringLiteral("Longitude"), itemID),
                   &lon);
        numberRead(document.dataListHandle()->getItemByID(QStringLiteral("Latitude"), itemID),
                   &lat);
        const bool inside =
            lon != 0 && lat != 0 && west < lon && lon < east && south < lat && lat < north;
        _browser->setItemLightless(!inside, itemID);
        if (inside) {
            ++count;
            lowest = itemID;
        }
    }
    document.setHighLightedCount(count);
    if (count > 0) {
        _browser->gotoBottom();
        _browser->showItemByID(lowest);
        switchItemTo(lowest);
        refreshNumberLabel();
        return true;
    }
    _browser->setAllItemsLightless(false);
    refreshNumberLabel();
    beep();
    return false;
}

bool AlbumPanes::findItemsWithDate(const QDateTime &date, const QString &format)
{
    int keyLength = 0;
    QString qtFormat;
    if (format == QLatin1String("%Y-%m-%d %H")) {
        keyLength = 13;
        qtFormat = QStringLiteral("yyyy-MM-dd HH");
    } else if (format == QLatin1String("%Y-%m-%d")) {
        keyLength = 10;
        qtFormat = QStringLiteral("yyyy-MM-dd");
    } else {
        return false;
    }
    if (!_browser)
        return false;
    document.setHighLightedCount(0);
    if (!date.isValid()) {
        _browser->setAllItemsLightless(false);
        refreshMain();
        refreshNumberLabel();
        return false;
    }
    const QString key = date.toLocalTime().toString(qtFormat);
    int count = 0, lowest = 0, lowestLocated = 0;
    for (int itemID = itemCount(); itemID >= 1; --itemID) {
        const QString capture =
            document.dataListHandle()->getItemByID(QStringLiteral("CaptureDate"), itemID);
        const bool match = capture.size() >= keyLength && capture.left(keyLength) == key;
        _browser->setItemLightless(!match, itemID);
        if (!match)
            continue;
        ++count;
        lowest = itemID;
        if (document.isLocatedItem(itemID))
            lowestLocated = itemID;
    }
    document.setHighLightedCount(count);
    if (count == 0) {
        _browser->setAllItemsLightless(false);
        refreshMain();
        refreshNumberLabel();
        return false;
    }
    const int current = (indexOfSelectedMainTab() == AlbumWindow::MainTabMap && lowestLocated)
                            ? lowestLocated
                            : lowest;
    document.setCurrentItem(current);
    _browser->selectCellByID(current, Qt::NoModifier);
    _browser->gotoBottom();
    _browser->showItemByID(lowest);
    refreshExtra();
    refreshMain();
    refreshNumberLabel();
    return true;
}

void AlbumPanes::endMoviePlaying()
{
    const int current = document.currentItemID();
    const DataListHandle *list = document.dataListHandle();
    if (current < itemCount() &&
        list->getDataTypeOfItemAtIndex(list->getItemIndexByID(current + 1)) == ItemDataTypeVideo) {
        actionSwitchForward();
        return;
    }
    if (_hooks.stopVideo)
        _hooks.stopVideo();
}

// Browser callbacks.

void AlbumPanes::singleClickItem(int itemID, TBBrowser &browser)
{
    if (AlbumWindow *window = this->window())
        window->setFocus();
    if (itemID > 0 && itemID <= itemCount()) {
        if (itemID == document.currentItemID())
            return;
        document.setCurrentItem(itemID);
        if (_hooks.slideShowSetCurrentItemID)
            _hooks.slideShowSetCurrentItemID(itemID);
        refreshNumberLabel();
        refreshExtra();
    } else if (itemID == 0) {
        browser.setAllItemsLightless(false);
        document.setHighLightedCount(0);
        refreshNumberLabel();
        browser.redraw();
    }
}

void AlbumPanes::doubleClickItem(int itemID, TBBrowser &browser)
{
    Q_UNUSED(browser)
    if (itemID > 0 && itemID <= itemCount()) {
        switchMainTab(AlbumWindow::MainTabSingleItem);
        document.setCurrentItem(itemID);
        refreshDetail();
    } else if (itemID == 0) {
        actionShowAlbumActions();
    }
}

void AlbumPanes::didSelectItemsInTBView(TBBrowser &browser)
{
    const int last = browser.getLastSelectedItem();
    if (last != 0) {
        document.setCurrentItem(last);
        refreshNumberLabel();
        refreshExtra();
    } else {
        refreshKeywords();
    }
}

void AlbumPanes::dropSelectedItemsTo(int targetID, TBBrowser &browser)
{
    DataListHandle *list = document.dataListHandle();
    if (!list || document.isBusyNow() || document.isReadOnly())
        return;
    const QList<int> selected = browser.getSelectedItems();
    if (selected.isEmpty() || targetID < 0 || targetID > list->getItemCount())
        return;
    // The fields go back to their own item before the IDs change under them.
    ItemNoteFields::of(document).writeBack();
    const QList<int> indexes = list->getItemsIndexByID(selected);
    if (!list->moveItemsByIDTo(selected, targetID))
        return;
    const QList<int> moved = list->getItemsIDByIndex(indexes);
    document.setCurrentItem(moved.first());
    browser.refresh();
    if (_hooks.webMapUpdateAllMarkers)
        _hooks.webMapUpdateAllMarkers();
    refreshNumberLabel();
    refreshExtra();
    document.updateChangeCount();
    browser.deselectAllItems();
    for (int itemID : moved)
        browser.selectCellByID(itemID, Qt::ControlModifier);
    browser.redraw();
}

bool AlbumPanes::importFiles(const QStringList &paths,
                             const QList<QMap<QString, QString>> *infoList, int operation)
{
    if (paths.isEmpty())
        return false;
    if (infoList)
        return document.importFiles(paths, *infoList, operation);
    return document.importFiles(paths, operation);
}

void AlbumPanes::performCommand(TBCommand command)
{
    if (auto it = _hooks.commands.constFind(int(command)); it != _hooks.commands.constEnd()) {
        it.value()();
        return;
    }
    switch (command) {
    case TBCommand::AlbumActions:
        actionShowAlbumActions();
        break;
    case TBCommand::ChangeBackgroundColor:
        actionChangeUIStyle();
        break;
    case TBCommand::RevealFile: {
        const QString file =
            sideFileOf(AlbumFolders::forPackage(document.fileName()), getDataTypeOfCurrentItem(),
                       [this](const QString &key) { return document.getCurrentItem(key); });
        if (!file.isEmpty())
            Workspace::revealFile(file);
        break;
    }
    case TBCommand::AddStar:
    case TBCommand::RemoveStar:
        if (document.isBusyNow() || document.currentItemID() <= 0)
            break;
        setCurrentItemValue(QStringLiteral("Star"), command == TBCommand::AddStar
                                                        ? QStringLiteral("1")
                                                        : QStringLiteral("0"));
        if (_browser) {
            _browser->setItemStar(command == TBCommand::AddStar, document.currentItemID());
            _browser->redraw();
        }
        refreshStar();
        break;
    case TBCommand::RotateLeft:
    case TBCommand::RotateRight:
    case TBCommand::MoveToTrash:
    case TBCommand::ArrangeByCaptureTime:
    case TBCommand::Copy:
    case TBCommand::Paste:
        // Commands whose parts are not built yet say so rather than doing nothing.
        AlbumServices::showNotAvailable(&document);
        break;
    }
}
