/*
 * Drives the album window through its own widgets, from opening a package to closing it. One
 * process-wide Application, built on the first call to start(), holds the controller that each
 * journey opens its album with; the constructor then waits for an exposed window and a sized
 * browser. Menu commands are found by walking actions by title, and mouse input goes to the
 * browser at a point that itemCentre() works out after scrolling. Dialogs and alerts are looked up
 * in visibleWindows(), whose order decides which of several matches is answered. The waits go
 * through waitUntil(), and a failed constructor step or menu lookup leaves its reason in _failure.
 */
#include "AlbumJourney.h"

#include "AppTestEnvironment.h"
#include "ProgramServices.h"
#include "TestSupport.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/JobRunner.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "platform/Resources.h"
#include "views/OVSTBView.h"
#include "views/TBGeometry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace {

// The set-up shared by all journeys of the process. A null controller is the sign that it failed,
// and start() tests for just that.
struct Application
{
    QString failure;
    OVSDocumentController *controller = nullptr;

    Application()
    {
        // Returning here leaves controller null and the reason in failure; none of the steps below
        // has run then.
        if (!AppTestEnvironment::homeWithWebEngine(&failure))
            return;
        // The desktop's own dialogs are other processes' windows, out of a test's reach.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        ProgramServices::install();
        // Never destroyed, as the application it lives in.
        controller = new OVSDocumentController;
        ProgramServices::connect(*controller);
        controller->awakeFromNib();
    }
};

Application &application()
{
    // Built on the first call and kept for the rest of the process, so a failed set-up is not
    // tried again: later calls to start() report the same failure.
    static Application instance;
    return instance;
}

// Reduces a title to the form in which titles are compared. "Save &As..." loses its ampersand,
// then its three dots, and gives "Save As"; the single character U+2026 is cut in the same way.
QString plainTitle(QString title)
{
    title.remove(QLatin1Char('&'));
    title = title.trimmed();
    if (title.endsWith(QChar(0x2026)))
        title.chop(1);
    else if (title.endsWith(QLatin1String("...")))
        title.chop(3);
    // The second trim takes off a space that stood before the ellipsis: "Import ..." ends as
    // "Import", not as "Import" and a blank.
    return title.trimmed();
}

// Only the action's text is reduced here, so the caller must pass a title that went through
// plainTitle() already. The first match wins, and null means there is none.
QAction *actionTitled(const QList<QAction *> &actions, const QString &title)
{
    for (QAction *action : actions)
        if (!action->isSeparator() && plainTitle(action->text()) == title)
            return action;
    return nullptr;
}

// Looks once, without waiting. A later match overwrites an earlier one, and as visibleWindows()
// puts the active modal window last, that one wins whenever it is of the class asked for.
template <typename Widget> Widget *newestVisible()
{
    Widget *found = nullptr;
    for (QWidget *window : AlbumJourney::visibleWindows())
        if (auto *widget = qobject_cast<Widget *>(window))
            found = widget;
    return found;
}

} // namespace

bool AlbumJourney::start(QString *error)
{
    Application &app = application();
    if (error)
        *error = app.failure;
    // On success *error has been set to the empty failure text, so callers should go by the
    // returned value.
    return app.controller != nullptr;
}

OVSDocumentController &AlbumJourney::controller()
{
    // Dereferenced without a test: start() must have returned true before.
    return *application().controller;
}

AlbumJourney::AlbumJourney(const QString &albumPath)
{
    // A failed start leaves _document null, which the other methods and the destructor take as "no
    // album".
    if (!start(&_failure))
        return;
    _document = controller().openDocumentWithContentsOfFile(albumPath, true);
    if (!_document) {
        _failure = QStringLiteral("the album did not open: ") + albumPath;
        return;
    }
    // Held weakly: a close left queued by an earlier test would delete the window mid-wait.
    QPointer<AlbumWindow> shown = window();
    // Without a window this is false at once, with no wait. The lambda holds its own copy of the
    // weak pointer and tests it on each turn, since the window may go while events run. Being
    // visible is not enough: the window system must also have exposed the native window.
    const bool laidOut = shown && waitUntil([shown] {
                             return shown && shown->isVisible() && shown->windowHandle() &&
                                    shown->windowHandle()->isExposed();
                         });
    if (!laidOut) {
        _failure = QStringLiteral("the album window was not shown");
        return;
    }
    shown->activateWindow();
    // The panes lay out on the event loop's next turns; the browser is sized by then.
    waitUntil([this] {
        // Panes and browser are looked up afresh on each turn, as they may not be there on the
        // first ones.
        AlbumPanes *panes = _document ? _document->panes() : nullptr;
        auto *view = panes ? dynamic_cast<OVSTBView *>(panes->browser()) : nullptr;
        return view && view->isVisible() && view->width() > 0;
    });
}

AlbumJourney::~AlbumJourney()
{
    // A journey that never opened, or whose album the test closed itself, has nothing to close
    // here.
    if (_document && !_document->isClosed())
        closeAlbum();
    // What the journey set going on zero-delay timers (the next step of a quit, of a close)
    // runs now, not in the next test.
    AppTestEnvironment::runPendingTimers();
}

// Needs a live _document; the destructor tests for that. The order matters: modal windows go
// first, then the running work is ended, then the edits are dropped, and the close is asked for
// last.
void AlbumJourney::closeAlbum()
{
    for (QWidget *window : visibleWindows())
        if (window->windowModality() != Qt::NonModal)
            window->hide();
    // Cancelling is only a request, so the worker has to be gone before the document is closed.
    _document->actionCanelProcess();
    waitUntil([this] { return !_document->threadWorker(); });
    // With the change count cleared, the document has no unsaved edits left to ask about.
    _document->updateChangeCount(OVSDocument::ChangeCleared);
    bool closed = false;
    // The flag records that the answer came; the bool it carries is ignored.
    _document->canCloseDocument([&closed](bool) { closed = true; });
    waitUntil([&closed] { return closed; });
}

bool AlbumJourney::isOpen() const
{
    // _failure is also set by a trigger() that finds no entry and is not cleared afterwards, so
    // this stays false from then on even while the window is still shown.
    return _document && !_document->isClosed() && _failure.isEmpty();
}

OVSDocument *AlbumJourney::document() const
{
    return _document;
}

AlbumWindow *AlbumJourney::window() const
{
    return _document ? _document->docWindow() : nullptr;
}

// The keys are translated first and then joined, so the path follows the language in use. A
// translated title must not hold a slash itself, because trigger() splits at each one.
bool AlbumJourney::triggerKeys(std::initializer_list<const char *> titleKeys)
{
    QStringList titles;
    for (const char *key : titleKeys)
        titles << LocalizedString(QLatin1String(key));
    return trigger(titles.join(QLatin1Char('/')));
}

// Walks one menu level per title. For "File/Save As", the first turn finds File in the menu bar
// and moves on to its menu's actions; the second is the last title, so its action is triggered. An
// entry that is missing, disabled or hidden ends the walk at that level.
bool AlbumJourney::trigger(const QString &menuPath)
{
    AlbumWindow *shown = window();
    if (!shown) {
        _failure = QStringLiteral("no album window");
        return false;
    }
    const QStringList titles = menuPath.split(QLatin1Char('/'));
    QList<QAction *> actions = shown->menuBar()->actions();
    for (int i = 0; i < titles.size(); ++i) {
        QAction *action = actionTitled(actions, plainTitle(titles.at(i)));
        if (!action || !action->isEnabled() || !action->isVisible()) {
            _failure =
                QStringLiteral("no enabled menu entry \"%1\" in %2").arg(titles.at(i), menuPath);
            return false;
        }
        // The last title has to name a command; one that opens a submenu is refused, not opened.
        if (i + 1 == titles.size()) {
            if (action->menu()) {
                _failure = QStringLiteral("%1 is a menu, not a command").arg(menuPath);
                return false;
            }
            // Slots connected directly run before this returns, so true means that the command was
            // set off, not that work it started is done.
            action->trigger();
            return true;
        }
        QMenu *menu = action->menu();
        if (!menu) {
            _failure = QStringLiteral("\"%1\" in %2 is no menu").arg(titles.at(i), menuPath);
            return false;
        }
        // Menus fill or enable their entries as they open.
        emit menu->aboutToShow();
        // Read after the signal, because its handlers may just have added or enabled these
        // entries.
        actions = menu->actions();
    }
    return false;
}

OVSTBView *AlbumJourney::browser() const
{
    AlbumPanes *panes = _document ? _document->panes() : nullptr;
    return panes ? dynamic_cast<OVSTBView *>(panes->browser()) : nullptr;
}

// Gives no point when there is no browser or the item's cell frame is empty.
std::optional<QPoint> AlbumJourney::itemCentre(int itemID)
{
    OVSTBView *view = browser();
    if (!view)
        return std::nullopt;
    // The order matters: the tab has to be in front before scrolling, and pending events are
    // handled before the frame is read, so that the point belongs to the scrolled position.
    showBrowser();
    view->showItemByID(itemID);
    QCoreApplication::processEvents();
    const QRectF frame = TBGeometry::fromView(view->cellFrameByID(itemID), view->grid().height);
    if (frame.isEmpty())
        return std::nullopt;
    return frame.center().toPoint();
}

bool AlbumJourney::clickItem(int itemID, Qt::KeyboardModifiers modifiers)
{
    const std::optional<QPoint> at = itemCentre(itemID);
    if (!at)
        return false;
    QTest::mouseClick(browser(), Qt::LeftButton, modifiers, *at);
    return true;
}

// The menu is asked for after both press and release have been sent. If the browser has none by
// then, null is returned without waiting; otherwise the wait is for it to become visible.
QMenu *AlbumJourney::rightClickItem(int itemID)
{
    const std::optional<QPoint> at = itemCentre(itemID);
    if (!at)
        return nullptr;
    OVSTBView *view = browser();
    QTest::mousePress(view, Qt::RightButton, {}, *at);
    QTest::mouseRelease(view, Qt::RightButton, {}, *at);
    QMenu *menu = view->contextMenu();
    if (!menu || !waitUntil([menu] { return menu->isVisible(); }))
        return nullptr;
    return menu;
}

// Returns an empty list when the item has no visible cell, when no drag began, or when the drag
// carried no URLs.
QStringList AlbumJourney::dragItemOut(int itemID, Qt::KeyboardModifiers modifiers)
{
    const std::optional<QPoint> at = itemCentre(itemID);
    if (!at)
        return {};
    OVSTBView *view = browser();
    // The drag is a child of the browser, made as the move starts it.
    struct DragCatcher : QObject
    {
        // ChildAdded arrives while the child is still being constructed, when a cast to QDrag
        // would fail. The pointers are therefore kept and cast later in readDrag(), weakly, as a
        // drag may be deleted before that.
        QList<QPointer<QObject>> children;
        QStringList files;
        // Called both from inside the drag and after it. Once files has entries, a further call
        // adds nothing, so no path is listed twice.
        void readDrag()
        {
            for (const QPointer<QObject> &child : children)
                if (auto *drag = qobject_cast<QDrag *>(child.data());
                    drag && drag->mimeData() && files.isEmpty())
                    for (const QUrl &url : drag->mimeData()->urls())
                        files.append(url.toLocalFile());
        }
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::ChildAdded)
                children.append(static_cast<QChildEvent *>(event)->child());
            // The filter only watches; the browser still gets the event.
            return false;
        }
    } catcher;
    view->installEventFilter(&catcher);
    QTest::mousePress(view, Qt::LeftButton, modifiers, *at);
    // On a real display the drag holds its own event loop until the pointer lets go: the
    // drag is read and called off from inside it.
    QTimer::singleShot(0, &catcher, [&catcher] {
        catcher.readDrag();
        QDrag::cancel();
    });
    // The move must pass Qt's drag threshold to count as a drag: with a distance of 10 it goes 14
    // pixels to the right.
    const QPoint to = *at + QPoint(QApplication::startDragDistance() + 4, 0);
    // A move is caused by no button, hence NoButton, while the left one is given as held down.
    QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(view, &move);
    // Covers a drag that returned without running an event loop, where the timer has not fired
    // yet. The timer's context is the catcher, so a callback still waiting is dropped when this
    // method returns.
    catcher.readDrag();
    view->removeEventFilter(&catcher);
    QTest::mouseRelease(view, Qt::LeftButton, modifiers, to);
    return catcher.files;
}

void AlbumJourney::showBrowser()
{
    if (AlbumWindow *shown = window())
        shown->tabViewMain()->setCurrentIndex(AlbumWindow::MainTabBrowser);
}

QDialog *AlbumJourney::showAlbumInfo()
{
    if (!triggerKeys({"View", "AlbumActions"}))
        return nullptr;
    QDialog *actions = nullptr;
    waitUntil([&] {
        // Looked up again on each turn, by object name, because the panel may be made only after
        // the command has run.
        actions = window() ? window()->findChild<QDialog *>(QStringLiteral("panelAlbumActions"))
                           : nullptr;
        return actions && actions->isVisible();
    });
    // If the wait ran out, the panel is null or hidden. Both end here, since pressButtonIn()
    // refuses null and skips buttons that are not visible.
    if (!pressButtonIn(actions, LocalizedString(QStringLiteral("AlbumInfo")))) {
        _failure = QStringLiteral("no Album Info in the album actions");
        return nullptr;
    }
    QDialog *sheet = window()->panelAlbumInfo();
    return waitUntil([&] { return sheet->isVisible(); }) ? sheet : nullptr;
}

bool AlbumJourney::isBusy() const
{
    return _document && _document->jobs().isBusy();
}

bool AlbumJourney::waitUntilIdle()
{
    return waitUntil([this] { return !isBusy(); });
}

bool AlbumJourney::waitUntil(const std::function<bool()> &condition)
{
    return TestSupport::waitUntil(condition);
}

// The active modal window is left out of the loop and added at the end, so it is not listed twice.
// With an album window, a modal sheet A and an active alert B, the result is album window, A, B.
QList<QWidget *> AlbumJourney::visibleWindows()
{
    QList<QWidget *> plain;
    QList<QWidget *> modal;
    QWidget *active = QApplication::activeModalWidget();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget == active)
            continue;
        (widget->windowModality() != Qt::NonModal ? modal : plain).append(widget);
    }
    if (active && active->isVisible())
        modal.append(active);
    return plain + modal;
}

QFileDialog *AlbumJourney::waitForFileDialog()
{
    QFileDialog *found = nullptr;
    // The search runs inside the condition, so found holds the match of the turn that ended the
    // wait, or null if time ran out.
    waitUntil([&] { return (found = newestVisible<QFileDialog>()) != nullptr; });
    return found;
}

bool AlbumJourney::answerFileDialog(const QString &path)
{
    QFileDialog *dialog = waitForFileDialog();
    // These are the object names in Qt's own file dialog. The desktop's native dialogs have no
    // such children, which is why Application turns them off.
    auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    auto *buttons =
        dialog ? dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")) : nullptr;
    if (!name || !buttons)
        return false;
    name->setFocus();
    name->selectAll();
    name->setText(path);
    QAbstractButton *accept = nullptr;
    for (QAbstractButton *button : buttons->buttons())
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
            accept = button;
    // The dialog enables its accept button according to the typed name, so a click made too early
    // would do nothing.
    if (!accept || !waitUntil([accept] { return accept->isEnabled(); }))
        return false;
    accept->click();
    const QPointer<QFileDialog> answered(dialog);
    return waitUntil([answered] { return !answered || !answered->isVisible(); });
}

bool AlbumJourney::answerFileDialog(const QStringList &paths)
{
    // A single path is typed in full and needs no folder change or quotes.
    if (paths.size() == 1)
        return answerFileDialog(paths.first());
    QFileDialog *dialog = waitForFileDialog();
    if (!dialog || paths.isEmpty())
        return false;
    // Only file names are typed below, so the dialog must already stand in their folder. For
    // /a/x.gpx and /a/y.gpx it goes to /a, and the text becomes "x.gpx" "y.gpx". The folder of the
    // first path is used for the whole list.
    dialog->setDirectory(QFileInfo(paths.first()).absolutePath());
    QStringList quoted;
    for (const QString &path : paths)
        quoted.append(QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"'));
    return answerFileDialog(quoted.join(QLatin1Char(' ')));
}

bool AlbumJourney::cancelFileDialog()
{
    QFileDialog *dialog = waitForFileDialog();
    auto *buttons =
        dialog ? dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")) : nullptr;
    QAbstractButton *cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
    if (!cancel)
        return false;
    // Returns straight after the click, without waiting for the dialog to go as answerFileDialog()
    // does.
    cancel->click();
    return true;
}

QMessageBox *AlbumJourney::waitForMessageBox()
{
    QMessageBox *found = nullptr;
    waitUntil([&] { return (found = newestVisible<QMessageBox>()) != nullptr; });
    return found;
}

QMessageBox *AlbumJourney::messageBox()
{
    return newestVisible<QMessageBox>();
}

QString AlbumJourney::textOf(const QMessageBox *box)
{
    if (!box)
        return {};
    // Empty parts keep their line: a box with only the text "Delete?" gives a new line, "Delete?"
    // and another new line.
    return QStringList{box->windowTitle(), box->text(), box->informativeText()}.join(
        QLatin1Char('\n'));
}

bool AlbumJourney::pressButton(QMessageBox *box, const QString &title)
{
    if (!box)
        return false;
    for (QAbstractButton *button : box->buttons()) {
        if (plainTitle(button->text()) == plainTitle(title)) {
            button->click();
            return true;
        }
    }
    return false;
}

bool AlbumJourney::pressButtonIn(QWidget *window, const QString &title)
{
    if (!window)
        return false;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        // The search goes through children at any depth, so buttons on hidden tabs or pages are
        // found too and have to be passed over.
        if (button->isVisible() && button->isEnabled() &&
            plainTitle(button->text()) == plainTitle(title)) {
            button->click();
            return true;
        }
    }
    return false;
}

// A path of one title is a plain button. With more, buttons that carry a menu are tried first, and
// pop-ups only when no visible, enabled button has the first title.
bool AlbumJourney::triggerIn(QWidget *window, const QString &path)
{
    if (!window)
        return false;
    const QStringList titles = path.split(QLatin1Char('/'));
    if (titles.size() == 1)
        return pressButtonIn(window, path);
    const QString first = plainTitle(titles.first());
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || !button->isEnabled() || plainTitle(button->text()) != first)
            continue;
        auto *tool = qobject_cast<QToolButton *>(button);
        QMenu *menu = tool ? tool->menu() : nullptr;
        // The first button with the title decides: if it has no menu, the search ends here and
        // does not go on to the pop-ups.
        if (!menu)
            return false;
        emit menu->aboutToShow();
        QAction *action = actionTitled(menu->actions(), plainTitle(titles.at(1)));
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        return true;
    }
    if (titles.size() != 2)
        return false;
    // A pop-up is known by the text of its first entry. For "Import GPS Files/GPX File", entry 0
    // must read "Import GPS Files", and the entry reading "GPX File" is then chosen.
    for (QComboBox *popup : window->findChildren<QComboBox *>()) {
        if (!popup->isVisible() || popup->count() == 0 || plainTitle(popup->itemText(0)) != first)
            continue;
        for (int i = 0; i < popup->count(); ++i) {
            if (plainTitle(popup->itemText(i)) == plainTitle(titles.at(1))) {
                popup->setCurrentIndex(i);
                // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by
                // the user, so it is sent by hand for handlers connected to it.
                emit popup->activated(i);
                return true;
            }
        }
    }
    return false;
}
