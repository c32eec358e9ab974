// The album window's own commands: copy of the selected items (file names beside the item
// list), paste of files into the album (always a copy), and the arrow keys that step through
// the items when no view of the window takes them. A Qt child of the AlbumPanes it serves,
// watching the album window and its browser. Main thread only.
#pragma once

#include <QObject>

class AlbumPanes;
class OVSDocument;
class QAction;
class QMimeData;
class QWidget;

class OVSWindow : public QObject
{
    Q_OBJECT
public:
    OVSWindow(OVSDocument &document, AlbumPanes &panes);

    // Watches a widget for arrow keys (the window and the browser's scroll area).
    void watchKeys(QWidget *widget);
    bool canCopy() const;
    bool canPaste() const;
    void copy();
    // Imports the files of the data; false when nothing was imported or the lists differ.
    bool pasteFrom(const QMimeData *data);
    void paste();
    QAction *copyAction() const { return _copyAction; }
    QAction *pasteAction() const { return _pasteAction; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OVSDocument &document;
    AlbumPanes &panes;
    QAction *_copyAction = nullptr;
    QAction *_pasteAction = nullptr;
};
