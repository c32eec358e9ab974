/*
 * Drives one album window on behalf of its document: which tab shows, which item is current, what
 * is highlighted, and what is redrawn after a change. Subsystems first register factories in a
 * process-wide registry; attach() then builds the panes for a document and runs those factories
 * against it. User actions and browser callbacks end in the refresh methods, which call the
 * browser and maps directly or emit signals for the plugged-in panes. The current item and the
 * highlight count live in the document, while the dimming of single items lives in the browser, so
 * highlight code updates both together. Item IDs run from 1 to itemCount(), with 0 for none, and
 * are distinct from the data list's indexes.
 */
#include "app/AlbumPanes.h"

#include "app/AlbumCommands.h"
#include "app/AlbumLaunchers.h"
#include "app/AlbumModel.h"
#include "app/AlbumPackage.h"
#include "app/AlbumWindow.h"
#include "app/ImportPipeline.h"
#include "app/ItemFinder.h"
#include "app/ItemNavigator.h"
#include "app/ItemNoteFields.h"
#include "app/MapsServices.h"
#include "app/OVSDocument.h"
#include "app/OVSWindow.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

namespace {

// What the subsystems registered, for every album window to come.
struct Registry
{
    // May stay empty; plugInBrowser then leaves the document without a browser, which is why the
    // methods below test _browser before using it.
    AlbumPanes::BrowserFactory browser;
    // A vector rather than a map, because runRegisteredPanes calls the factories in the order of
    // registration.
    std::vector<std::pair<QString, AlbumPanes::PaneFactory>> panes;
    std::vector<std::pair<TBCommand, AlbumPanes::CommandFactory>> commands;
    AlbumPanes::SlideShowFactory slideShow;
};

// The static is built on the first call, so a registration made early finds the registry ready
// whatever the order of static initialisation.
Registry &registry()
{
    static Registry instance;
    return instance;
}

// A key registered again keeps its old place in the list and only its factory changes, so the
// order in which panes are built is stable. Keys therefore stay unique.
template <typename Key, typename Factory>
void replaceOrAppend(std::vector<std::pair<Key, Factory>> &list, const Key &key, Factory factory)
{
    for (auto &entry : list)
        if (entry.first == key) {
            entry.second = std::move(factory);
            return;
        }
    list.emplace_back(key, std::move(factory));
}

// Surrounding blanks are ignored and the decimal separator is a point, whatever the user's locale:
// " 12.5 " gives 12.5 and true, while "12,5" or an empty text gives 0 and false.
bool numberRead(const QString &text, double *value)
{
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    // An overflowing number such as 1e400 fails but leaves infinity behind, so the value is set to
    // 0 explicitly.
    if (!ok)
        *value = 0;
    return ok;
}

} // namespace

// Takes effect for documents attached afterwards; those already attached keep the browser they
// were given.
void AlbumPanes::registerBrowserFactory(BrowserFactory factory)
{
    registry().browser = std::move(factory);
}

void AlbumPanes::registerPane(const QString &name, PaneFactory factory)
{
    replaceOrAppend(registry().panes, name, std::move(factory));
}

void AlbumPanes::registerCommand(TBCommand command, CommandFactory factory)
{
    replaceOrAppend(registry().commands, command, std::move(factory));
}

// Unlike the other factories this one is looked up when a slide show is first wanted, so it also
// serves documents attached earlier that have not made one yet.
void AlbumPanes::registerSlideShow(SlideShowFactory factory)
{
    registry().slideShow = std::move(factory);
}

// Made on the first request and kept for later ones. Null when no factory is registered; callers
// that only want to know about a running show use visibleSlideShow, which creates nothing.
SlideShow *AlbumPanes::slideShow()
{
    if (!_slideShow && registry().slideShow)
        _slideShow = registry().slideShow(document, *this);
    return _slideShow.get();
}

SlideShow *AlbumPanes::visibleSlideShow() const
{
    return _slideShow && _slideShow->isVisible() ? _slideShow.get() : nullptr;
}

void AlbumPanes::closeSlideShow()
{
    if (_slideShow)
        _slideShow->close();
}

// Stops a movie only if it is playing and closes the slide show only if one was made, so calling
// it with nothing running does no harm.
void AlbumPanes::closePlayback()
{
    if (moviePlayback && moviePlayback->isPlaying())
        moviePlayback->stop();
    closeSlideShow();
}

AlbumPanes *AlbumPanes::of(OVSDocument &document)
{
    return document.panes();
}

// A second call for the same document returns the existing panes and runs no factory again, which
// would double the widgets and connections.
AlbumPanes &AlbumPanes::attach(OVSDocument &document)
{
    if (AlbumPanes *panes = of(document))
        return *panes;
    auto *panes = new AlbumPanes(document);
    // Set before the factories run, so that of() already finds the panes when a factory asks for
    // them.
    document.setPanes(panes);
    panes->plugInBrowser();
    // Comes after plugInBrowser, so the pane and command factories can already reach the browser.
    panes->runRegisteredPanes();
    // Imports, and items moved out to another album, end with a new item list.
    connect(&document.importPipeline(), &ImportPipeline::importFinished, panes, [panes] {
        panes->document.model().noteItemsChanged();
        if (panes->_browser)
            panes->_browser->refresh();
        panes->refreshNumberLabel();
        panes->refreshExtra();
    });
    // Run by hand for the tab already showing, since currentChanged reports only later changes.
    panes->mainTabDidChange(panes->indexOfSelectedMainTab());
    panes->refreshNumberLabel();
    panes->refreshExtra();
    return *panes;
}

// The document is the QObject parent and so deletes the panes with itself. Without a window the
// helpers are still made, but the export menu and the tab connections are left out.
AlbumPanes::AlbumPanes(OVSDocument &document) : QObject(&document), document(document)
{
    AlbumWindow *window = this->window();
    bar = new PaneBar(*this, window);
    _commands = new AlbumCommands(document, *this);
    _launchers = new AlbumLaunchers(document, *this);
    if (!window)
        return;
    _launchers->buildExportMenu(window);
    connect(window->tabViewMain(), &QTabWidget::currentChanged, this,
            &AlbumPanes::mainTabDidChange);
    connect(window->tabViewExtra(), &QTabWidget::currentChanged, this,
            &AlbumPanes::extraTabDidChange);
}

void AlbumPanes::plugInBrowser()
{
    if (registry().browser) {
        const BrowserViews views = registry().browser(document, *this);
        _browser = views.browser;
        if (views.widget) {
            // The flag tells the selection provider below whether the raw browser pointer may
            // still be used. It is set only when there is a widget to watch, so a browser given
            // without one reports no selection.
            setProperty("browserAlive", true);
            connect(views.widget, &QObject::destroyed, this, [this] {
                setProperty("browserAlive", false);
                _browser = nullptr;
            });
        }
        if (AlbumWindow *window = this->window(); window && views.widget) {
            // The empty-album label and the browser share one tab page. The browser has stretch 1
            // and takes the remaining height; refreshNumberLabel shows the label when the album
            // has no items and hides it otherwise.
            auto *container = new QWidget;
            auto *layout = new QVBoxLayout(container);
            layout->setContentsMargins(0, 0, 0, 0);
            controls().boxThumbnail->setParent(container);
            layout->addWidget(controls().boxThumbnail);
            layout->addWidget(views.widget, 1);
            window->setMainPane(AlbumWindow::MainTabBrowser, container);
            auto *windowCommands = new OVSWindow(document, *this);
            windowCommands->watchKeys(views.widget);
            _commands->setCommand(TBCommand::Copy, [windowCommands] { windowCommands->copy(); });
            _commands->setCommand(TBCommand::Paste, [windowCommands] { windowCommands->paste(); });
        }
    }
    if (TBBrowser *browser = _browser) {
        const UserDefaults &defaults = UserDefaults::standard();
        // Style 1 is the default, and a stored value other than 0 also counts as 1, so the browser
        // gets just 0 or 1.
        browser->setStyle(defaults.integerForKey(QStringLiteral("UIStyle"), 1) == 0 ? 0 : 1);
        browser->needDrawFileName(
            defaults.boolForKey(QStringLiteral("Options.ShowFileNameInThumbnail")));
        // The browser goes with its window; the document may outlive it while closing.
        QPointer<QObject> alive = this;
        // Both checks are needed: alive covers the panes being deleted, browserAlive covers the
        // widget going first. In either case the document sees an empty selection instead of a
        // dangling pointer.
        document.setSelectionProvider([browser, alive] {
            return alive && alive->property("browserAlive").toBool() ? browser->getSelectedItems()
                                                                     : QList<int>();
        });
        browser->refresh();
    }
}

void AlbumPanes::runRegisteredPanes()
{
    for (const auto &[name, factory] : registry().panes)
        if (factory)
            factory(document, *this);
    // The factory runs once here and what it returns is kept as the command. These are set after
    // the Copy and Paste commands of plugInBrowser.
    for (const auto &[command, factory] : registry().commands)
        if (factory)
            _commands->setCommand(command, factory(document, *this));
}

AlbumWindow *AlbumPanes::window() const
{
    return document.docWindow();
}

// 0 when there is no data list, so loops from ID 1 to itemCount() do nothing and need no null
// check of their own.
int AlbumPanes::itemCount() const
{
    return document.dataListHandle() ? document.dataListHandle()->getItemCount() : 0;
}

void AlbumPanes::playVideo()
{
    if (moviePlayback)
        moviePlayback->play();
}

// Tabs.

int AlbumPanes::indexOfSelectedMainTab() const
{
    return document.indexOfSelectedMainTab();
}

// -1 without a window, which matches no tab, so the comparisons in refreshExtra simply fail.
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
    document.switchExtraTab(index);
}

// Reached through the tab widget's signal, from attach, and from actionSelectMain when a busy
// document refuses a switch. It must therefore bear being called again for a tab that is already
// showing.
void AlbumPanes::mainTabDidChange(int index)
{
    // 128 stands in for the thumbnail size when there is no browser, the same fallback
    // actionSelectMain uses.
    bar->showControlsOfTab(index, _browser ? _browser->thumbnailSize() : 128);
    if (index == AlbumWindow::MainTabMap) {
        gotoLocatedItem();
        // The fields follow the item gotoLocatedItem chose, so nothing typed goes astray.
        refreshExtra();
    }
    // With map choice 2 the web map is reset instead of going through refreshMain, which would
    // search and redraw the other map as well. refreshMain asks the document for the selected tab
    // and does not use index.
    if (index == AlbumWindow::MainTabMap && mapChoice == 2)
        document.maps().webMapReset();
    else
        refreshMain();
}

// Catches up on what refreshExtra skips while these tabs are hidden; without it an opened calendar
// or geotag tab would still show an earlier item.
void AlbumPanes::extraTabDidChange(int index)
{
    if (index == AlbumWindow::ExtraTabCalendar)
        refreshCalendar();
    else if (index == AlbumWindow::ExtraTabGeoTag)
        refreshGeoTag();
}

// Tags count from 1 and tabs from 0, so tag 3 opens tab 2.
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
    switchExtraTab(tag - 1);
}

void AlbumPanes::actionSelectMain(int tag)
{
    if (document.isBusyNow()) {
        mainTabDidChange(indexOfSelectedMainTab()); // the selector goes back to the shown tab
        return;
    }
    bar->selectMainCell(tag);
    // Read once, because actionChangeThumbnailSize toggles between 128 and 256 and takes no target
    // size. Tag 1 with size 128 toggles to 256; with size 256 it must not be called, or the
    // thumbnails would shrink.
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
    return AlbumWindow::widthBesideDrawer(windowWidth, screenWidth, drawerWidth);
}

void AlbumPanes::actionShowDrawer()
{
    if (document.isBusyNow())
        return;
    AlbumWindow *window = this->window();
    if (!window)
        return;
    if (window->isDrawerOpen())
        window->setDrawerOpen(false);
    else
        window->openDrawerBesideWindow();
}

// Flips between styles 0 and 1 and stores the result under the key plugInBrowser reads, so the
// next album window opens in the same style.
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
    // Asked only when going from small to large, and only if the package has the studio data
    // folder but not the folder of larger previews. A package without studio data switches at
    // once.
    if (_browser->thumbnailSize() != 256 && QFileInfo(studioData).isDir() &&
        !QFileInfo(AlbumPackage::pathIn(package, AlbumPackage::kSizePreview)).isDir()) {
        Alerts::Spec spec;
        spec.title = LocalizedString(QStringLiteral("EnableLargeThumbnail"));
        spec.message = LocalizedString(QStringLiteral("MessageEnableLargeThumbnail"));
        spec.buttons = {LocalizedString(QStringLiteral("Yes")),
                        LocalizedString(QStringLiteral("No"))};
        // The sheet is answered after this method has returned, when the album may be closed, so
        // the answer goes through a guarded pointer. 0 is the first button, Yes; it requests a
        // reload of the files and does not change the size itself.
        QPointer<AlbumPanes> self = this;
        Alerts::beginSheet(spec, window(), [self](int returnCode) {
            if (self && returnCode == 0)
                emit self->reloadAllFilesRequested();
        });
        return false;
    }
    QProgressBar *progress = controls().progressIndicator;
    progress->show();
    const int current = document.currentItemID();
    // The dimmed IDs are collected before the browser is refreshed at its new size and put back
    // afterwards, so a search result survives the change. The document's highlight count is not
    // touched meanwhile and still fits.
    QList<int> dimmed;
    for (int itemID = 1; itemID <= itemCount(); ++itemID)
        if (_browser->isItemLightlessbyID(itemID))
            dimmed.append(itemID);
    // Two sizes only: 256 becomes 128, and 128 or another value becomes 256.
    const int size = _browser->thumbnailSize() == 256 ? 128 : 256;
    _browser->setThumbnailSize(size);
    _browser->refresh();
    bar->selectMainCell(size == 256 ? 1 : 0);
    _browser->gotoBottom();
    switchItemTo(current);
    for (int itemID : dimmed)
        _browser->setItemLightless(true, itemID);
    _browser->redraw();
    progress->hide();
    UserDefaults::standard().setInteger(QStringLiteral("ThumbnailSize"), size);
    return true;
}

// A command plugged in for AlbumActions takes precedence; the built-in panel shows only when none
// ran.
void AlbumPanes::actionShowAlbumActions()
{
    if (document.isBusyNow() || _commands->runSetCommand(TBCommand::AlbumActions))
        return;
    _commands->showAlbumActions();
}

void AlbumPanes::actionShowAlbumInfo()
{
    if (window() && !document.isBusyNow())
        _commands->showAlbumInfo();
}

// Refresh.

void AlbumPanes::refreshNumberLabel()
{
    AlbumWindow *window = this->window();
    if (!window)
        return;
    const int count = itemCount();
    // An empty album has no current item to number, so the text is replaced and the hint label
    // takes the browser's place.
    if (count == 0) {
        window->labelNumber()->setText(LocalizedString(QStringLiteral("NoPhoto")));
        controls().boxThumbnail->show();
        return;
    }
    controls().boxThumbnail->hide();
    const int current = document.currentItemID();
    const int highlighted = document.highLightedCount();
    // Item 3 of 120 reads "3/120"; with 5 items highlighted it reads "3 [5]", where the bracket is
    // the number of highlighted items and not the total.
    window->labelNumber()->setText(highlighted < 1
                                       ? QStringLiteral("%1/%2").arg(current).arg(count)
                                       : QStringLiteral("%1 [%2]").arg(current).arg(highlighted));
}

// Redraws just the tab in front. The hidden ones are brought up to date by mainTabDidChange when
// they are opened.
void AlbumPanes::refreshMain()
{
    switch (indexOfSelectedMainTab()) {
    case AlbumWindow::MainTabSingleItem:
        refreshDetail();
        break;
    case AlbumWindow::MainTabMap:
        document.maps().mapFindCurrentItem();
        document.maps().mapRedraw();
        if (mapChoice == 2)
            document.maps().webMapRefresh();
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
    const Controls &c = controls();
    c.progressIndicator->show();
    // A missing or unnamed file shows nothing: never the previous item's picture beside
    // Delete and Rotate, which act on the current item.
    QString file;
    if (document.currentItemID() > 0) {
        file = document.getCurrentFilePath();
        if (!file.isEmpty() && !QFileInfo(file).isFile())
            file.clear();
    }
    // Stored before the signal goes out, so a receiver that calls pictureShown() gets the new
    // file.
    _pictureShown = file;
    emit pictureChanged(file);
    const bool video = getDataTypeOfCurrentItem() == ItemDataTypeVideo;
    const bool playing = moviePlayback && moviePlayback->isPlaying();
    // When one video follows another, play() is called again and the buttons stay as they are.
    // Moving from a playing video to a picture stops playback first and then brings the buttons
    // back.
    if (playing && video) {
        moviePlayback->play();
    } else {
        if (playing)
            moviePlayback->stop();
        c.buttonDelete->show();
        c.buttonRotateLeft->show();
        c.buttonRotateRight->show();
        c.buttonShowDrawer->show();
        c.buttonPlay->setVisible(video);
    }
    refreshNumberLabel();
    c.progressIndicator->hide();
}

// Note, keywords and info are refreshed whatever tab is open; the calendar and the geotag only
// while their own tab shows.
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
        ItemNoteFields &fields = document.noteFields();
        // What was typed is saved before the fields are filled for the current item. In the other
        // order showCurrentItem would overwrite text not yet stored.
        fields.writeBack();
        QFont font = QApplication::font();
        font.setPointSize(11);
        window->textItemDescription()->setFont(font);
        fields.showCurrentItem();
    }
    refreshStar();
    refreshCoverPhoto();
}

void AlbumPanes::refreshKeywords()
{
    emit keywordsNeedRefresh();
}

void AlbumPanes::refreshStar()
{
    emit starNeedsRefresh();
}

void AlbumPanes::refreshCoverPhoto()
{
    emit coverPhotoNeedsRefresh();
}

void AlbumPanes::refreshInfo()
{
    emit infoNeedsRefresh();
}

void AlbumPanes::refreshCalendar()
{
    emit calendarNeedsRefresh();
}

void AlbumPanes::refreshCalendarHighlight()
{
    emit calendarHighlightNeedsRefresh();
}

// Coordinates that are missing or unreadable become 0, and 0/0 counts as no position. A single 0
// is valid: longitude 32.5 with latitude 0 is shown on the equator.
void AlbumPanes::refreshGeoTag()
{
    if (document.currentItemID() <= 0)
        return;
    double lon = 0, lat = 0, heading = -1;
    numberRead(document.getCurrentItem(QStringLiteral("Longitude")), &lon);
    numberRead(document.getCurrentItem(QStringLiteral("Latitude")), &lat);
    // numberRead leaves 0 on failure, which would be a real heading, so an unknown heading is put
    // back to -1.
    if (!numberRead(document.getCurrentItem(QStringLiteral("Heading")), &heading))
        heading = -1;
    if (lon == 0 && lat == 0)
        document.maps().geoTagResetPosition();
    else
        document.maps().geoTagRefresh(lon, lat, heading);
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
    // Dims everything first and then lights the listed items, so nothing remains lit from an
    // earlier highlight. For {7, 3, 9} the count becomes 3 and the browser scrolls to item 3. The
    // current item does not change.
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
    if (_browser) {
        _browser->selectCellByID(itemID, Qt::NoModifier);
        _browser->showItemByID(itemID);
    }
    refreshNumberLabel();
    refreshMain();
    refreshExtra();
}

// Answers 1 when there is no current item. An index below 0 means none, whereas for IDs it is 0.
int AlbumPanes::getDataTypeOfCurrentItem() const
{
    if (document.currentItemIndex() < 0)
        return 1;
    return document.getDataTypeOfItemAtIndex(document.currentItemIndex());
}

QList<TBMenuEntry> AlbumPanes::contextMenuEntries() const
{
    return AlbumCommands::contextMenuEntries();
}

QString AlbumPanes::currentItemValue(const QString &key) const
{
    return document.getCurrentItem(key);
}

// Stores the value, tells the model which item changed and marks the document as changed, in that
// order, so listeners read the new value. Without a current item nothing happens.
void AlbumPanes::setCurrentItemValue(const QString &key, const QString &value)
{
    if (document.currentItemIndex() < 0)
        return;
    document.dataListHandle()->setItemToValueByIndex(key, value, document.currentItemIndex());
    document.model().noteItemsChanged({document.currentItemID()});
    document.updateChangeCount();
}

// Changes the data list only; unlike setCurrentItemValue it neither notifies the model nor marks
// the document changed.
bool AlbumPanes::setDataTypeOfCurrentItem(int dataType)
{
    if (document.currentItemIndex() < 0)
        return false;
    return document.dataListHandle()->setDataTypeForItemAtIndex(dataType,
                                                                document.currentItemIndex());
}

void AlbumPanes::step(bool forward)
{
    if (document.isBusyNow() && !steppingAllowedWhileBusy)
        return;
    QList<bool> dimmed;
    // Entry 0 belongs to item ID 1. Without a browser the entries are all false, so stepping
    // visits each item; with a highlight it moves among the lit items only.
    for (int itemID = 1; itemID <= itemCount(); ++itemID)
        dimmed.append(_browser && _browser->isItemLightlessbyID(itemID));
    const int target = ItemNavigator::stepTarget(dimmed, document.currentItemID(), forward);
    if (target == 0) {
        QApplication::beep();
        return;
    }
    document.setCurrentItem(target);
    refreshNumberLabel();
    if (_browser) {
        _browser->selectCellByID(target, Qt::NoModifier);
        _browser->redraw();
        _browser->showItemByID(target);
    }
    refreshExtra();
    refreshMain();
    // A slide show on screen follows the step; a hidden one is left alone.
    if (SlideShow *show = visibleSlideShow())
        show->setCurrentItemID(target);
}

void AlbumPanes::actionSwitchForward()
{
    step(true);
}

void AlbumPanes::actionSwitchBack()
{
    step(false);
}

// Ends the highlight and redraws the cells; no thumbnail is generated anew.
void AlbumPanes::actionReloadThumbnail()
{
    if (document.isBusyNow() || !_browser)
        return;
    _browser->setAllItemsLightless(false);
    document.setHighLightedCount(0);
    refreshNumberLabel();
    _browser->redraw();
}

// Picks an item that has a location and is not dimmed, searching from the current one. If there is
// none the current item stays. Nothing is refreshed here; mainTabDidChange does that afterwards.
void AlbumPanes::gotoLocatedItem()
{
    const int located =
        ItemNavigator::firstFrom(document.currentItemID(), itemCount(), [this](int itemID) {
            return !(_browser && _browser->isItemLightlessbyID(itemID)) &&
                   document.isLocatedItem(itemID);
        });
    if (located)
        document.setCurrentItem(located);
}

// Entry itemID - 1 tells whether an item matched, and the others are dimmed. Both callers have
// checked _browser before coming here. With no match this dims the whole album, so they light it
// again.
void AlbumPanes::applyFound(const QList<bool> &matched, int count)
{
    for (int itemID = int(matched.size()); itemID >= 1; --itemID)
        _browser->setItemLightless(!matched[itemID - 1], itemID);
    document.setHighLightedCount(count);
}

bool AlbumPanes::findItemsLocatedInBounds(const QList<double> &bounds)
{
    if (!_browser || !document.dataListHandle())
        return false;
    const std::optional<FoundItems> found =
        ItemFinder::itemsLocatedInBounds(*document.dataListHandle(), bounds);
    // No result at all, as opposed to a result with zero matches, leaves the present highlight
    // untouched and makes no sound.
    if (!found)
        return false;
    applyFound(found->matched, found->count);
    if (found->count > 0) {
        _browser->gotoBottom();
        _browser->showItemByID(found->lowest);
        switchItemTo(found->lowest);
        refreshNumberLabel();
        return true;
    }
    _browser->setAllItemsLightless(false);
    refreshNumberLabel();
    QApplication::beep();
    return false;
}

bool AlbumPanes::findItemsWithDate(const QDateTime &date, const QString &format)
{
    const std::optional<QString> key = ItemFinder::captureDateKey(date, format);
    // Returns before anything is changed, so a failed key leaves the old highlight and its count
    // in agreement.
    if (!key || !_browser || !document.dataListHandle())
        return false;
    document.setHighLightedCount(0);
    // An invalid date serves to end the highlight. It returns false because nothing was found.
    if (!date.isValid()) {
        _browser->setAllItemsLightless(false);
        refreshMain();
        refreshNumberLabel();
        return false;
    }
    const FoundItems found =
        ItemFinder::itemsWithCaptureDate(*document.dataListHandle(), *key, [this](int itemID) {
            return document.isLocatedItem(itemID);
        });
    applyFound(found.matched, found.count);
    if (found.count == 0) {
        _browser->setAllItemsLightless(false);
        refreshMain();
        refreshNumberLabel();
        return false;
    }
    // On the map tab an item without a location could not be shown, so the lowest located match is
    // preferred. With matches 4, 7 and 9 of which only 7 is located, the map makes 7 current and
    // other tabs make 4 current; the browser scrolls to 4 in both cases.
    const int current = (indexOfSelectedMainTab() == AlbumWindow::MainTabMap && found.lowestLocated)
                            ? found.lowestLocated
                            : found.lowest;
    document.setCurrentItem(current);
    _browser->selectCellByID(current, Qt::NoModifier);
    _browser->gotoBottom();
    _browser->showItemByID(found.lowest);
    refreshExtra();
    refreshMain();
    refreshNumberLabel();
    return true;
}

void AlbumPanes::endMoviePlaying()
{
    const int current = document.currentItemID();
    const DataListHandle *list = document.dataListHandle();
    // The count is tested first: it is 0 without a data list, so list is not dereferenced then,
    // and the last item has no follower to look up. If the next item is a video, stepping forward
    // keeps playback going through refreshDetail.
    if (current < itemCount() &&
        list->getDataTypeOfItemAtIndex(list->getItemIndexByID(current + 1)) == ItemDataTypeVideo) {
        actionSwitchForward();
        return;
    }
    if (moviePlayback)
        moviePlayback->stop();
}

// Browser callbacks.

void AlbumPanes::singleClickItem(int itemID, TBBrowser &browser)
{
    if (AlbumWindow *window = this->window())
        window->setFocus();
    if (itemID > 0 && itemID <= itemCount()) {
        // Clicking the current item again returns at once, which spares the fields a needless
        // refresh.
        if (itemID == document.currentItemID())
            return;
        document.setCurrentItem(itemID);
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
        // The tab was switched while the former item was still current, and no change is signalled
        // if the tab was already open, so the picture is drawn explicitly for the new item.
        refreshDetail();
    } else if (itemID == 0) {
        actionShowAlbumActions();
    }
}

void AlbumPanes::didSelectItemsInTBView(TBBrowser &browser)
{
    document.model().noteSelectionChanged();
    const int last = browser.getLastSelectedItem();
    if (last != 0) {
        document.setCurrentItem(last);
        refreshNumberLabel();
        refreshExtra();
    } else {
        // With nothing selected the current item stays as it was; only the keywords are refreshed,
        // since the selection has changed.
        refreshKeywords();
    }
}

void AlbumPanes::dropSelectedItemsTo(int targetID, TBBrowser &browser)
{
    DataListHandle *list = document.dataListHandle();
    if (!list || document.isBusyNow() || document.isReadOnly())
        return;
    const QList<int> selected = browser.getSelectedItems();
    // Target 0 and the item count itself are both accepted, so a drop may land at either end.
    if (selected.isEmpty() || targetID < 0 || targetID > list->getItemCount())
        return;
    // The fields go back to their own item before the IDs change under them.
    ItemNoteFields::of(document).writeBack();
    // Moving changes IDs but not indexes. The indexes are noted before the move and turned back
    // into IDs after it, which is how the moved items are found again at their new places.
    const QList<int> indexes = list->getItemsIndexByID(selected);
    if (!list->moveItemsByIDTo(selected, targetID))
        return;
    const QList<int> moved = list->getItemsIDByIndex(indexes);
    document.model().noteItemsChanged();
    document.setCurrentItem(moved.first());
    browser.refresh();
    document.maps().webMapUpdateAllMarkers();
    refreshNumberLabel();
    refreshExtra();
    document.updateChangeCount();
    // The old selection refers to IDs that now belong to other items. It is cleared, and the
    // Control modifier then adds the moved items one by one instead of each replacing the last.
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
    // A null infoList means the caller has no values to go with the files, which is different from
    // passing an empty list.
    if (infoList)
        return document.importFiles(paths, *infoList, operation);
    return document.importFiles(paths, operation);
}

void AlbumPanes::performCommand(TBCommand command)
{
    _commands->performCommand(command);
}
