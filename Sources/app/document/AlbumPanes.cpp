/*
 * Start-up code fills one process-wide registry of factories, and attach later builds each
 * document's panes from it. It makes the object, hands it to the document, then plugs in the
 * browser, follows the model and runs the pane and command factories. Each step relies on the one
 * before: factories may ask for the panes or the browser while they run. After that, model signals
 * drive the browser, and printing and the slide show look up their registered makers when they are
 * first needed.
 */
#include "app/document/AlbumPanes.h"

#include "app/document/AlbumCommands.h"
#include "app/document/AlbumLaunchers.h"
#include "app/document/AlbumModel.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ImportPipeline.h"
#include "app/document/JobRunner.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSWindow.h"
#include "platform/UserDefaults.h"
#include "store/DataListHandle.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <vector>

namespace {

// What the subsystems registered, for every album window to come.
struct Registry
{
    AlbumPanes::BrowserFactory browser;
    std::vector<std::pair<QString, AlbumPanes::PaneFactory>> panes;
    std::vector<std::pair<TBCommand, AlbumPanes::CommandFactory>> commands;
    AlbumPanes::SlideShowFactory slideShow;
    AlbumPanes::PrintRunner printRunner;
};

Registry &registry()
{
    // A function-local static is built on the first call, so a subsystem can register without
    // depending on the order in which static objects start.
    static Registry instance;
    return instance;
}

// A linear search by key. A known key keeps its place and only its factory changes: with A, B, C
// in the list, registering A again still runs it first. A new key goes to the end.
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

} // namespace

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

void AlbumPanes::registerSlideShow(SlideShowFactory factory)
{
    registry().slideShow = std::move(factory);
}

void AlbumPanes::registerPrintRunner(PrintRunner runner)
{
    registry().printRunner = std::move(runner);
}

QImage AlbumPanes::detailImage() const
{
    return detailImageSource ? detailImageSource() : QImage();
}

void AlbumPanes::printDocument()
{
    // The image comes from the single-item pane, so that tab is shown and refreshed before
    // detailImage is asked. If the image is null or no runner is registered, the tab switch stays
    // and nothing prints.
    if (indexOfSelectedMainTab() != AlbumWindow::MainTabSingleItem) {
        switchMainTab(AlbumWindow::MainTabSingleItem);
        refreshMain();
    }
    const QImage image = detailImage();
    if (image.isNull() || !registry().printRunner)
        return;
    registry().printRunner(document, image);
}

SlideShow *AlbumPanes::slideShow()
{
    // The show is kept once made. While no factory is registered, or if the factory returned null,
    // the next call tries again.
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

void AlbumPanes::closePlayback()
{
    // The movie pane is told to stop only while it plays; the show is closed in either case.
    if (moviePlayback && moviePlayback->isPlaying())
        moviePlayback->stop();
    closeSlideShow();
}

AlbumPanes *AlbumPanes::of(OVSDocument &document)
{
    return document.panes();
}

// Calling it again for the same document returns the existing panes and connects nothing twice.
// The new object is a QObject child of the document, which deletes it.
AlbumPanes &AlbumPanes::attach(OVSDocument &document)
{
    if (AlbumPanes *panes = of(document))
        return *panes;
    auto *panes = new AlbumPanes(document);
    // Set before the browser and the factories run, so that of(document) already finds the panes
    // from inside them.
    document.setPanes(panes);
    panes->plugInBrowser();
    panes->followItemChanges();
    panes->runRegisteredPanes();
    // Imports, and items moved out to another album, end with a new item list.
    connect(&document.importPipeline(), &ImportPipeline::importFinished, panes, [panes] {
        // The model is told first, so the label, the calendar and the drawer are drawn after the
        // views have heard of the new list. With panes as the context object, the connection ends
        // when panes is destroyed.
        panes->document.model().noteItemsChanged();
        panes->refreshNumberLabel();
        panes->refreshCalendarHighlight();
        panes->refreshExtra();
    });
    // Called by hand because the tab widget reports only changes, and the tab already shown at
    // this point would get no controls or content.
    panes->mainTabDidChange(panes->indexOfSelectedMainTab());
    panes->refreshNumberLabel();
    panes->refreshExtra();
    return *panes;
}

AlbumPanes::AlbumPanes(OVSDocument &document) : QObject(&document), document(document)
{
    // The bar, commands and launchers are made even without a window, since their accessors
    // dereference them unchecked. Only the export menu and the tab signals need one.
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
            // The property records whether the browser's widget still exists. When the widget is
            // destroyed, the flag drops and _browser becomes null, so the null checks throughout
            // the class cover a closing window too.
            setProperty("browserAlive", true);
            connect(views.widget, &QObject::destroyed, this, [this] {
                setProperty("browserAlive", false);
                _browser = nullptr;
            });
        }
        if (AlbumWindow *window = this->window(); window && views.widget) {
            // The container stacks the drop hint above the browser widget. Stretch 1 gives the
            // browser the height the hint leaves over.
            auto *container = new QWidget;
            auto *layout = new QVBoxLayout(container);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(bar->addDropHint(container));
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
        // A missing setting counts as 1, and any stored number other than 0 is also taken as 1, so
        // the browser only gets 0 or 1.
        browser->setStyle(defaults.integerForKey(QStringLiteral("UIStyle"), 1) == 0 ? 0 : 1);
        browser->needDrawFileName(
            defaults.boolForKey(QStringLiteral("Options.ShowFileNameInThumbnail")));
        // The browser goes with its window; the document may outlive it while closing.
        QPointer<QObject> alive = this;
        // The lambda holds a bare browser pointer, so it checks two things before using it: alive
        // turns null when the panes are gone, and the property turns false when the widget is.
        // Either way the selection is an empty list.
        document.setSelectionProvider([browser, alive] {
            return alive && alive->property("browserAlive").toBool() ? browser->getSelectedItems()
                                                                     : QList<int>();
        });
        browser->refresh();
    }
}

void AlbumPanes::followItemChanges()
{
    connect(&document.model(), &AlbumModel::itemsChanged, this, [this](const QList<int> &itemIDs) {
        // A job hands its changes over in many batches; its end tells once more, and the
        // browser is built again then instead of after each batch.
        if (!_browser || document.jobs().worker())
            return;
        // An empty list means the whole list may have changed, so everything is rebuilt; otherwise
        // only the named cells are, for example 4 and 9 for {4, 9}.
        if (itemIDs.isEmpty())
            _browser->refresh();
        else
            _browser->refreshItems(itemIDs);
    });
    // After Save As every item's files lie in the copy: what was drawn from the old package
    // is drawn again from the new one.
    connect(&document, &OVSDocument::albumMoved, this, [this] {
        // Item IDs run from 1 to the count, so three items give {1, 2, 3}. In an empty album the
        // list stays empty, which followers read as a full refresh.
        QList<int> every;
        for (int itemID = 1; itemID <= itemCount(); ++itemID)
            every.append(itemID);
        document.model().noteItemsChanged(every);
        document.maps().webMapUpdateAllMarkers();
        refreshMain();
        refreshExtra();
    });
}

void AlbumPanes::runRegisteredPanes()
{
    // Panes come before commands, so a command factory can count on the panes being in place.
    // Empty factories are skipped.
    for (const auto &[name, factory] : registry().panes)
        if (factory)
            factory(document, *this);
    for (const auto &[command, factory] : registry().commands)
        if (factory)
            _commands->setCommand(command, factory(document, *this));
}

AlbumWindow *AlbumPanes::window() const
{
    return document.docWindow();
}

int AlbumPanes::itemCount() const
{
    // Without a data list the count is 0, which lets callers use it as a range check: no ID from 1
    // up passes.
    return document.dataListHandle() ? document.dataListHandle()->getItemCount() : 0;
}

void AlbumPanes::playVideo()
{
    if (moviePlayback)
        moviePlayback->play();
}
