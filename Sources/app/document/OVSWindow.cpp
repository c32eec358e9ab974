/*
 * Adds an Edit menu to the album window and connects Copy and Paste to the system clipboard
 * through PhotoInfoPasteboard. Copy builds lists from the browser's selection, and paste hands the
 * files it reads to the panes for import. An event filter on the watched widgets turns plain arrow
 * keys into steps back and forward.
 */
#include "app/document/OVSWindow.h"

#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/PhotoInfoPasteboard.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>

OVSWindow::OVSWindow(OVSDocument &document, AlbumPanes &panes)
    : QObject(&panes), document(document), panes(panes)
{
    AlbumWindow *window = document.docWindow();
    // Without a window both actions stay null and no keys are watched.
    if (!window)
        return;
    QMenu *edit = window->menuBar()->addMenu(LocalizedString(QStringLiteral("Edit")));
    _copyAction = edit->addAction(LocalizedString(QStringLiteral("Copy")));
    _copyAction->setShortcut(QKeySequence::Copy);
    _pasteAction = edit->addAction(LocalizedString(QStringLiteral("Paste")));
    _pasteAction->setShortcut(QKeySequence::Paste);
    connect(_copyAction, &QAction::triggered, this, &OVSWindow::copy);
    connect(_pasteAction, &QAction::triggered, this, &OVSWindow::paste);
    // The enabled states are worked out only when the menu opens, so copy() checks the selection
    // again for itself.
    connect(edit, &QMenu::aboutToShow, this, [this] {
        _copyAction->setEnabled(canCopy());
        _pasteAction->setEnabled(canPaste());
    });
    watchKeys(window);
}

void OVSWindow::watchKeys(QWidget *widget)
{
    if (widget)
        widget->installEventFilter(this);
}

bool OVSWindow::canCopy() const
{
    return panes.browser() && panes.browser()->getLastSelectedItem() != 0;
}

bool OVSWindow::canPaste() const
{
    return PhotoInfoPasteboard::hasFileNames(QGuiApplication::clipboard()->mimeData());
}

void OVSWindow::copy()
{
    TBBrowser *browser = panes.browser();
    if (!browser || browser->getLastSelectedItem() == 0 || !document.dataListHandle())
        return;
    const PhotoInfoPasteboard::Lists lists =
        PhotoInfoPasteboard::listsForItems(*document.dataListHandle(), browser->getSelectedItems(),
                                           AlbumFolders::forPackage(document.fileName()), false);
    if (lists.files.isEmpty())
        return;
    QGuiApplication::clipboard()->setMimeData(PhotoInfoPasteboard::makeMimeData(lists));
}

bool OVSWindow::pasteFrom(const QMimeData *data)
{
    const PhotoInfoPasteboard::Read read = PhotoInfoPasteboard::read(data);
    if (!read.hasFiles || read.refused)
        return false;
    // The info list is passed only when the data held one; null tells importFiles that there are
    // just files.
    return panes.importFiles(read.lists.files, read.hasInfo ? &read.lists.infoList : nullptr, 1);
}

void OVSWindow::paste()
{
    pasteFrom(QGuiApplication::clipboard()->mimeData());
}

bool OVSWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Arrow keys may carry the keypad modifier, so it is let through along with Shift. Ctrl+Left,
    // for example, is left to normal handling.
    if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
        return QObject::eventFilter(watched, event);
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        panes.actionSwitchBack();
        // Returning true ends the event here, so the watched widget does not handle the same key
        // as well.
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        panes.actionSwitchForward();
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
