// The application's own commands (new album, open, recent albums, folder conversion, camera
// import into a new album, quit, preferences, the global search, the website manager, GPS
// setup, the help links, the update check, about) as one QAction each, shared by the menus of
// every window: Linux has no global menu bar, so each album window carries them. Owned by the
// OVSDocumentController; main thread only.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AlbumWindow;
class OVSDocumentController;
class QAction;
class QMenu;

class ApplicationCommands : public QObject
{
    Q_OBJECT
public:
    explicit ApplicationCommands(OVSDocumentController *controller);
    ~ApplicationCommands() override;

    // The action of that command by its strings key ("NewAlbum", "Quit", "Preferences",
    // "GlobalSearch", ...); null for a key that names none.
    QAction *action(const char *key) const;

    // The album-creating and opening commands at the top of a File menu.
    void addOpeningCommands(QMenu *file) const;
    // Edit > Preferences (into the Edit menu already there, else a new one), then the Tools
    // and Help menus at the end of the bar.
    void addApplicationMenus(AlbumWindow &window) const;
    // The commands of the Help menu.
    void addHelpCommands(QMenu *help) const;

private:
    QAction *make(const char *key, std::function<void()> command, const char *textKey = nullptr);
    void fillOpenRecentMenu();

    OVSDocumentController *controller;
    QHash<QString, QAction *> actions;
    std::unique_ptr<QMenu> _openRecent;
};
