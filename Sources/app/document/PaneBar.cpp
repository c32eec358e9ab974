/*
 * Builds the tool bar and the View menu, connects their controls to AlbumPanes, and keeps the
 * selector, the titles and the visible buttons in step with the shown tab. A click goes out to the
 * panes; showControlsOfTab brings the result back by checking the matching selector cell,
 * refreshing the title and applying that tab's row of the control table. Three numberings meet
 * here: selector tags, main tab indexes, and menu tags that are one higher than the index.
 * Controls must be in the bar before setControlVisible is used on them, because it looks for their
 * tool bar action.
 */
#include "app/document/PaneBar.h"

#include "app/document/AlbumLaunchers.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/widgets/OVSButton.h"
#include "platform/Resources.h"

#include <QButtonGroup>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <functional>

namespace {

// Selector cells: tag, title key, icon name.
struct SelectorCell
{
    // Serves as the button's id in matrixMain and is the value handed to actionSelectMain. It is
    // not a main tab index: cells 0 and 1 both stand for the browser tab and differ in thumbnail
    // size.
    int tag;
    const char *titleKey;
    const char *iconName;
};
constexpr SelectorCell kSelectorCells[] = {
    {0, "SmallThumbnails", "view-grid"},
    {1, "LargeThumbnails", "view-list-icons"},
    {2, "SingleItem", "image-x-generic"},
    {3, "MapView", "mark-location"},
};

// Which controls a main tab shows.
struct TabControls
{
    // Matched against the index given to showControlsOfTab; the other fields are used as booleans.
    int tab;
    int navigation; // Back, Forward
    int edit;       // Delete, Rotate Left, Rotate Right
    int number;     // labelNumber
};
// Tabs 0 and 1 show none of these controls, 2 and 3 show them all, and 4 shows navigation and the
// number but no edit buttons.
constexpr TabControls kTabControls[] = {
    {0, 0, 0, 0}, {1, 0, 0, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}, {4, 1, 0, 1},
};

// The desktop theme's icon of that freedesktop name, else our own drawing of it.
QIcon themedIcon(const char *iconName)
{
    const QString name = QLatin1String(iconName);
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return QIcon(Resources::path(QStringLiteral("images/icons/") + name + QStringLiteral(".svg")));
}

// An icon button; its title stays as the tool tip and the name read out to the user. With a
// label, it explains itself there while the mouse is over it.
OVSButton *makeButton(QToolBar *bar, const char *name, const QString &text, const char *iconName,
                      QLabel *label = nullptr, const char *explanationKey = nullptr)
{
    auto *button = new OVSButton(text, bar);
    button->setObjectName(QLatin1String(name));
    button->setIcon(themedIcon(iconName));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAccessibleName(text);
    // Both parts are needed. The selector cells pass neither, and without an album window the
    // label is null, so such buttons have only their tool tip.
    if (label && explanationKey) {
        button->setLabelExplanation(label);
        button->setAlternateTitle(LocalizedString(QLatin1String(explanationKey)));
    }
    button->awakeFromNib();
    button->setToolTip(text);
    bar->addWidget(button);
    return button;
}

} // namespace

PaneBar::PaneBar(AlbumPanes &panes, AlbumWindow *window)
    : QObject(&panes), panes(panes), window(window)
{
    auto *bar = new QToolBar(window);
    bar->setObjectName(QStringLiteral("paneBar"));
    bar->setMovable(false);
    _controls.matrixMain = new QButtonGroup(bar);
    for (const SelectorCell &cell : kSelectorCells) {
        auto *button = makeButton(bar, "matrixMainCell",
                                  LocalizedString(QLatin1String(cell.titleKey)), cell.iconName);
        button->setCheckable(true);
        // With the tag as id, idClicked delivers the tag directly and checkedId() can be compared
        // with the cell table.
        _controls.matrixMain->addButton(button, cell.tag);
    }
    _controls.matrixMain->setExclusive(true);
    // idClicked is emitted for clicks by the user, not for setChecked. That lets selectMainCell
    // check a cell without calling actionSelectMain again.
    connect(_controls.matrixMain, &QButtonGroup::idClicked, this,
            [&panes](int tag) { panes.actionSelectMain(tag); });
    bar->addSeparator();
    _controls.labelMain = new QLabel(bar);
    _controls.labelMain->setObjectName(QStringLiteral("labelMain"));
    bar->addWidget(_controls.labelMain);
    // A child of the bar that is never added to it, so it has no tool bar action. It stays hidden
    // here and setTitleLabels copies the title into it.
    _controls.labelMain1 = new QLabel(bar);
    _controls.labelMain1->setObjectName(QStringLiteral("labelMain1"));
    _controls.labelMain1->hide();
    bar->addSeparator();
    QLabel *explanation = window ? window->labelExplanation() : nullptr;
    const auto explained = [bar, explanation](const char *name, const QString &text,
                                              const char *iconName, const char *explanationKey) {
        return makeButton(bar, name, text, iconName, explanation, explanationKey);
    };
    _controls.buttonBack =
        explained("buttonBack", QStringLiteral("Back"), "go-previous", "ExplainBack");
    _controls.buttonForward =
        explained("buttonForward", QStringLiteral("Forward"), "go-next", "ExplainForward");
    _controls.buttonRotateLeft =
        explained("buttonRotateLeft", LocalizedString(QStringLiteral("RotateLeft")),
                  "object-rotate-left", "ExplainRotateLeft");
    _controls.buttonRotateRight =
        explained("buttonRotateRight", LocalizedString(QStringLiteral("RotateRight")),
                  "object-rotate-right", "ExplainRotateRight");
    _controls.buttonDelete =
        explained("buttonDelete", LocalizedString(QStringLiteral("MoveToTrash")), "user-trash",
                  "ExplainMoveToTrash");
    _controls.buttonPlay = explained("buttonPlay", LocalizedString(QStringLiteral("Play")),
                                     "media-playback-start", "ExplainPlay");
    _controls.buttonShowDrawer =
        explained("buttonShowDrawer", LocalizedString(QStringLiteral("ShowDrawer")), "view-dual",
                  "ExplainShowDrawer");
    _controls.progressIndicator = new QProgressBar(bar);
    _controls.progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    // An empty range from 0 to 0 makes QProgressBar show a moving busy indicator instead of a
    // percentage.
    _controls.progressIndicator->setRange(0, 0);
    _controls.progressIndicator->setMaximumWidth(48);
    bar->addWidget(_controls.progressIndicator);
    // Possible only now that both controls are in the bar. Hiding the widgets directly would be
    // undone by the bar's own layout.
    setControlVisible(_controls.progressIndicator, false);
    setControlVisible(_controls.buttonPlay, false);

    connect(_controls.buttonBack, &QToolButton::clicked, &panes, &AlbumPanes::actionSwitchBack);
    connect(_controls.buttonForward, &QToolButton::clicked, &panes,
            &AlbumPanes::actionSwitchForward);
    connect(_controls.buttonShowDrawer, &QToolButton::clicked, &panes,
            &AlbumPanes::actionShowDrawer);
    // Returns a click handler for one command. The command is captured by value, because the
    // parameter is gone by the time the button is clicked.
    auto command = [&panes](TBCommand c) { return [&panes, c] { panes.performCommand(c); }; };
    connect(_controls.buttonRotateLeft, &QToolButton::clicked, this,
            command(TBCommand::RotateLeft));
    connect(_controls.buttonRotateRight, &QToolButton::clicked, this,
            command(TBCommand::RotateRight));
    connect(_controls.buttonDelete, &QToolButton::clicked, this, command(TBCommand::MoveToTrash));
    connect(_controls.buttonPlay, &QToolButton::clicked, &panes, &AlbumPanes::playVideo);
    // Without a window the controls still exist and are connected, but there is nowhere to put the
    // bar or the View menu.
    if (!window)
        return;
    window->addToolBar(Qt::TopToolBarArea, bar);
    buildViewMenu(window);
}

QLabel *PaneBar::addDropHint(QWidget *pane)
{
    _controls.boxThumbnail = new QLabel(LocalizedString(QStringLiteral("DropPhotosHere")), pane);
    _controls.boxThumbnail->setObjectName(QStringLiteral("boxThumbnail"));
    _controls.boxThumbnail->setAlignment(Qt::AlignCenter);
    return _controls.boxThumbnail;
}

void PaneBar::buildViewMenu(AlbumWindow *window)
{
    QMenu *menu = window->menuBar()->addMenu(LocalizedString(QStringLiteral("View")));
    // Menu tags count main tabs from 1, as the menu commands expect.
    struct Entry
    {
        const char *titleKey;
        int mainTabTag; // 0: not a tab
        std::function<void()> run;
    };
    // The menu lambdas outlive this function, so they copy this pointer instead of referring to a
    // local. It stays valid for them because this object is a Qt child of the panes and the
    // connections end with it.
    AlbumPanes *p = &panes;
    // An entry takes one of three forms: a null title makes a separator, a tag other than 0
    // switches to a main tab, and any other entry calls its run function.
    const Entry entries[] = {
        {"SmallThumbnails", AlbumWindow::MainTabBrowser + 1, {}},
        {"SingleItem", AlbumWindow::MainTabSingleItem + 1, {}},
        {"MapView", AlbumWindow::MainTabMap + 1, {}},
        {nullptr, 0, {}},
        {"LargeThumbnails", 0, [p] { p->actionChangeThumbnailSize(); }},
        {"ShowDrawer", 0, [p] { p->actionShowDrawer(); }},
        {"ChangeBackgroundColor", 0, [p] { p->actionChangeUIStyle(); }},
        {"ClearHighlight", 0, [p] { p->actionReloadThumbnail(); }},
        {"AlbumActions", 0, [p] { p->actionShowAlbumActions(); }},
        {nullptr, 0, {}},
        {"SlideShow", 0, [p] { p->launchers().actionDoSlideShow(); }},
    };
    for (const Entry &entry : entries) {
        if (!entry.titleKey) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(LocalizedString(QLatin1String(entry.titleKey)));
        if (entry.mainTabTag)
            connect(action, &QAction::triggered, this,
                    [p, tag = entry.mainTabTag] { p->actionShowMainTab(tag); });
        else
            connect(action, &QAction::triggered, this, entry.run);
    }
}

void PaneBar::selectMainCell(int tag)
{
    // An unknown tag has no button, so the checked cell stays as it was and the labels are only
    // refreshed.
    if (QAbstractButton *button = _controls.matrixMain->button(tag))
        button->setChecked(true);
    setTitleLabels();
}

void PaneBar::setTitleLabels()
{
    // checkedId() is -1 while no cell is checked. No cell matches then, and labelMain keeps the
    // text it had.
    const int tag = _controls.matrixMain->checkedId();
    for (const SelectorCell &cell : kSelectorCells)
        if (cell.tag == tag)
            _controls.labelMain->setText(LocalizedString(QLatin1String(cell.titleKey)));
    _controls.labelMain1->setText(_controls.labelMain->text());
}

void PaneBar::showControlsOfTab(int index, int thumbnailSize)
{
    if (index == AlbumWindow::MainTabBrowser)
        selectMainCell(thumbnailSize == 256 ? 1 : 0);
    else if (index == AlbumWindow::MainTabSingleItem)
        selectMainCell(2);
    else if (index == AlbumWindow::MainTabMap)
        selectMainCell(3);
    else
        setTitleLabels();
    // An index without a row in the table changes no control's visibility.
    for (const TabControls &row : kTabControls) {
        if (row.tab != index)
            continue;
        for (QWidget *button : {_controls.buttonBack, _controls.buttonForward})
            setControlVisible(button, row.navigation);
        for (QWidget *button :
             {_controls.buttonDelete, _controls.buttonRotateLeft, _controls.buttonRotateRight})
            setControlVisible(button, row.edit);
        if (window)
            window->labelNumber()->setVisible(row.number);
    }
}

void PaneBar::setControlVisible(QWidget *control, bool visible)
{
    if (!control)
        return;
    // A widget added to a tool bar has the bar as its parent, and the bar holds an action for it.
    // Controls with another parent, such as the drop hint in its pane, or without an action in the
    // bar fall through to the plain setVisible below.
    if (auto *bar = qobject_cast<QToolBar *>(control->parentWidget()))
        for (QAction *action : bar->actions())
            if (bar->widgetForAction(action) == control)
                return action->setVisible(visible);
    control->setVisible(visible);
}
