// The thumbnail browser's context menu: built on the first right click from the entries the
// delegate supplies, then set for the item under the click (its star, the programs that open
// its file, the title of the reveal command for its data type). A Qt child of its browser.
// Main thread only.
#pragma once

#include <QObject>

class OVSOpenWithMenu;
class QAction;
class QMenu;
class QWidget;
class TBBrowserDelegate;

class TBContextMenu : public QObject
{
    Q_OBJECT
public:
    explicit TBContextMenu(QWidget *browser);

    // Sets the menu for the delegate's current item of the album at packagePath.
    void prepare(TBBrowserDelegate &delegate, const QString &packagePath);
    // The menu as last prepared; null before.
    QMenu *menu() const { return _contextualMenu; }
    OVSOpenWithMenu *openWithMenu() const { return _openWithMenu; }

private:
    void build(TBBrowserDelegate &delegate);

    QWidget *browser;
    TBBrowserDelegate *delegate = nullptr;
    QMenu *_contextualMenu = nullptr;
    QAction *_starMenuItem = nullptr;
    QAction *_openWithMenuItem = nullptr;
    QAction *_showFileMenuItem = nullptr;
    OVSOpenWithMenu *_openWithMenu = nullptr;
};
