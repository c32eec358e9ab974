/*
 * Makes one action for each application command and hands the same objects to the menus of all
 * album windows. The constructor registers every action under its key; the key lists then say
 * which of them go into a menu and in what order. The commands themselves are run by the
 * controller or its services. The recent albums menu is a single shared submenu, filled anew each
 * time it is about to open.
 */
#include "app/document/ApplicationCommands.h"

#include "app/document/AlbumCreation.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ControllerServices.h"
#include "app/document/OVSDocumentController.h"
#include "platform/Resources.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// The null entry marks where the Open Recent submenu goes. Each other key must be one that the
// constructor makes, since action returns null for an unknown key.
constexpr const char *kFileCommands[] = {"NewAlbum", "OpenAlbum", nullptr, "ConvertFolderToAlbum",
                                         "NewAlbumFromCamera"};
constexpr const char *kToolsCommands[] = {"GlobalSearch", "SiteManager", "GPSSetup"};
// Here a null entry stands for a separator.
constexpr const char *kHelpCommands[] = {"UserManual",    "WebSite",         "OrvoSite",
                                         "OrvoSiteGuide", "KnowOrvoServer",  "OrvoServerLicense",
                                         nullptr,         "CheckForUpdates", "AboutOrvoStudio"};

} // namespace

ApplicationCommands::ApplicationCommands(OVSDocumentController *controller)
    : QObject(controller), controller(controller),
      _openRecent(std::make_unique<QMenu>(text("OpenRecent")))
{
    // The lambdas take a copy of this pointer. The controller is also this object's parent, so it
    // outlives the actions that call it.
    OVSDocumentController *c = controller;
    make("NewAlbum", [c] { c->actionNewDocument(); })->setShortcut(QKeySequence::New);
    make(
        "OpenAlbum", [c] { c->actionOpenDocument(); }, "OpenMenu")
        ->setShortcut(QKeySequence::Open);
    make(
        "ConvertFolderToAlbum", [c] { c->albumCreation().convertFolderToAlbum(); },
        "ConvertFolderToAlbumMenu");
    make(
        "NewAlbumFromCamera", [c] { c->albumCreation().actionCameraImportToAlbum(); },
        "NewAlbumFromCameraMenu");
    make("ClearRecentAlbums", [c] { c->clearRecentDocuments(); });
    QAction *quit = make("Quit", [c] { c->terminate(); });
    quit->setShortcut(QKeySequence::Quit);
    // Menu roles matter where Qt moves such entries into a system application menu, as on macOS;
    // elsewhere the action stays in the menu it was added to.
    quit->setMenuRole(QAction::QuitRole);
    QAction *preferences = make(
        "Preferences", [c] { c->services().actionPreference(); }, "PreferencesMenu");
    preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    preferences->setMenuRole(QAction::PreferencesRole);
    make("GlobalSearch", [c] { c->actionGlobalSearch(); });
    make("SiteManager", [c] { c->actionSiteManager(); });
    make("GPSSetup", [c] { c->actionGPSSetup(); });
    make("UserManual", [c] { c->services().actionUserManual(); });
    make("WebSite", [c] { c->services().actionWebsite(); });
    make("OrvoSite", [c] { c->services().actionOrvoSite(); });
    make("OrvoSiteGuide", [c] { c->services().actionOrvoSiteGuide(); });
    make("KnowOrvoServer", [c] { c->services().actionOrvoServerInfo(); });
    make("OrvoServerLicense", [c] { c->services().actionOrvoServerLicense(); });
    make("CheckForUpdates", [c] { c->services().actionUpdater(); });
    make("AboutOrvoStudio", [c] { c->services().actionAbout(); })->setMenuRole(QAction::AboutRole);

    _openRecent->setObjectName(QStringLiteral("menuOpenRecent"));
    _openRecent->menuAction()->setObjectName(QStringLiteral("OpenRecent"));
    connect(_openRecent.get(), &QMenu::aboutToShow, this, &ApplicationCommands::fillOpenRecentMenu);
    // Filled once now as well, so the submenu has its entries before aboutToShow first fires.
    fillOpenRecentMenu();
}

ApplicationCommands::~ApplicationCommands() = default;

// The key serves three times: as object name, as lookup key in the table and, unless a separate
// text key is given, as the key of the menu text. So "OpenAlbum" is found under that name but
// shows the text of "OpenMenu". The action belongs to this object, not to a menu.
QAction *ApplicationCommands::make(const char *key, std::function<void()> command,
                                   const char *textKey)
{
    auto *action = new QAction(text(textKey ? textKey : key), this);
    action->setObjectName(QLatin1String(key));
    connect(action, &QAction::triggered, this, std::move(command));
    actions.insert(QLatin1String(key), action);
    return action;
}

QAction *ApplicationCommands::action(const char *key) const
{
    return actions.value(QLatin1String(key));
}

// clear deletes only actions that the menu owns, which are the entries for paths. The clearing
// command belongs to this object, so it survives and is added again at the end.
void ApplicationCommands::fillOpenRecentMenu()
{
    _openRecent->clear();
    for (const QString &path : controller->recentDocumentPaths()) {
        QAction *entry = _openRecent->addAction(QFileInfo(path).fileName());
        entry->setToolTip(path);
        entry->setData(path);
        // The path is captured by value, so the entry still opens the right album if the recent
        // list changes while the menu is up.
        connect(entry, &QAction::triggered, controller,
                [c = controller, path] { c->openDocumentWithContentsOfFile(path, true); });
    }
    // With no recent albums the menu holds just the clearing command, with no separator above it.
    if (!_openRecent->isEmpty())
        _openRecent->addSeparator();
    _openRecent->addAction(action("ClearRecentAlbums"));
}

void ApplicationCommands::addOpeningCommands(QMenu *file) const
{
    for (const char *key : kFileCommands) {
        if (key)
            file->addAction(action(key));
        else
            file->addMenu(_openRecent.get());
    }
}

void ApplicationCommands::addHelpCommands(QMenu *help) const
{
    for (const char *key : kHelpCommands) {
        if (key)
            help->addAction(action(key));
        else
            help->addSeparator();
    }
}

// Each call appends a new Tools and a new Help menu, so it should run once per window, after the
// other menus that are to stand before them. Only the Edit menu is looked up and reused.
void ApplicationCommands::addApplicationMenus(AlbumWindow &window) const
{
    window.menuTitled(text("Edit"))->addAction(action("Preferences"));
    QMenuBar *bar = window.menuBar();

    QMenu *tools = bar->addMenu(text("MenuTools"));
    tools->setObjectName(QStringLiteral("menuTools"));
    for (const char *key : kToolsCommands)
        tools->addAction(action(key));

    QMenu *help = bar->addMenu(text("MenuHelp"));
    help->setObjectName(QStringLiteral("menuHelp"));
    addHelpCommands(help);
}
