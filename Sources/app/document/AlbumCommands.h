// The commands of one album window (context menu, buttons, menus): a table of what each
// TBCommand does, with the commands other subsystems register (AlbumPanes::registerCommand)
// and the window's own (copy, paste) taking precedence over the built-in ones, and the album
// actions and info panels. A Qt child of
// the album's AlbumPanes. Main thread only.
#pragma once

#include "app/TBBrowser.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

class AlbumPanes;
class OVSDocument;
class QDialog;
class QWidget;

class AlbumCommands : public QObject
{
    Q_OBJECT
public:
    AlbumCommands(OVSDocument &document, AlbumPanes &panes);

    // Replaces what command does in this album window.
    void setCommand(TBCommand command, std::function<void()> run);
    // Runs what was set for command; false when nothing was.
    bool runSetCommand(TBCommand command);
    // What was set, else the built-in command.
    void performCommand(TBCommand command);

    // The browser's context menu: star, open with, reveal, copy and paste, the album actions,
    // the edits, arranging and the background colour.
    static QList<TBMenuEntry> contextMenuEntries();

    // The album actions sheet and the album info panel, made on first use.
    void showAlbumActions();
    void showAlbumInfo();

private:
    void revealFile();
    void setStar(bool star);

    OVSDocument &document;
    AlbumPanes &panes;
    QHash<int, std::function<void()>> commands; // by TBCommand
    QPointer<QDialog> panelAlbumActions;
};
