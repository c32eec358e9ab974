/*
 * Builds the browser's menu once and refreshes it at each prepare. The action handlers look up the
 * stored delegate when triggered, so a command goes to the delegate of the latest prepare, not the
 * one the menu was built from.
 */
#include "views/TBContextMenu.h"

#include "app/TBBrowser.h"
#include "platform/Resources.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "views/OVSOpenWithMenu.h"

#include <QMenu>

TBContextMenu::TBContextMenu(QWidget *browser) : QObject(browser), browser(browser) {}

void TBContextMenu::prepare(TBBrowserDelegate &current, const QString &packagePath)
{
    delegate = &current;
    build(current);
    const int dataType = current.currentItemDataType();
    const QString file =
        sideFileOf(AlbumFolders::forPackage(packagePath), dataType,
                   [&current](const QString &key) { return current.currentItemValue(key); });
    if (_showFileMenuItem)
        _showFileMenuItem->setText(
            LocalizedString(QLatin1String(itemFileRuleOf(dataType).revealTitleKey)));
    // The submenu depends on the item's file, so each prepare makes a new one. The context menu is
    // its parent, since QAction::setMenu takes no ownership.
    auto *openWith = new OVSOpenWithMenu(_contextualMenu);
    openWith->initForFile(file);
    openWith->setTitle(LocalizedString(QStringLiteral("OpenWith")));
    // Deletion waits for the event loop, as the old submenu may still be handling an event.
    if (_openWithMenu)
        _openWithMenu->deleteLater();
    _openWithMenu = openWith;
    if (_openWithMenuItem)
        _openWithMenuItem->setMenu(openWith);
    // setChecked does not emit triggered, so showing the item's star performs no command.
    if (_starMenuItem)
        _starMenuItem->setChecked(
            DataListHandle::leadingInteger(current.currentItemValue(QStringLiteral("Star"))) != 0);
}

void TBContextMenu::build(TBBrowserDelegate &source)
{
    if (_contextualMenu)
        return;
    _contextualMenu = new QMenu(browser);
    for (const TBMenuEntry &entry : source.contextMenuEntries()) {
        if (entry.kind == TBMenuEntry::Separator) {
            _contextualMenu->addSeparator();
            continue;
        }
        QAction *action =
            _contextualMenu->addAction(LocalizedString(QLatin1String(entry.titleKey)));
        switch (entry.kind) {
        case TBMenuEntry::OpenWith:
            _openWithMenuItem = action;
            break;
        case TBMenuEntry::Star:
            _starMenuItem = action;
            action->setCheckable(true);
            // Qt flips the check mark before triggered arrives, so checked here means the star is
            // to be added.
            connect(action, &QAction::triggered, this, [this] {
                if (delegate)
                    delegate->performCommand(_starMenuItem->isChecked() ? TBCommand::AddStar
                                                                        : TBCommand::RemoveStar);
            });
            break;
        // Kept for prepare to retitle, and otherwise connected like a plain command.
        case TBMenuEntry::RevealFile:
            _showFileMenuItem = action;
            [[fallthrough]];
        default:
            connect(action, &QAction::triggered, this, [this, command = entry.command] {
                if (delegate)
                    delegate->performCommand(command);
            });
            break;
        }
    }
}
