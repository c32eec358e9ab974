// Journeys through the real album window, as a user takes them: the application set up as the
// program sets it up (every subsystem's services and menus), an album opened in its shown,
// laid-out window on an X server of the test process's own, commands chosen by their menu path,
// and the file dialogs and alerts they open answered through their own widgets. Every wait ends
// when its event comes, with a cap that only a failure reaches. Main thread only.
//
//     AlbumJourney journey(albumPath);
//     ASSERT_TRUE(journey.isOpen()) << journey.failure();
//     journey.clickItem(3);
//     ASSERT_TRUE(journey.trigger("File/Save As"));
//     ASSERT_TRUE(AlbumJourney::answerFileDialog(copyPath));
//     ASSERT_TRUE(journey.waitUntil([&] { return QFileInfo::exists(copyPath); }));
#pragma once

#include "AppFixture.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <Qt>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>

class AlbumWindow;
class OVSDocument;
class OVSDocumentController;
class OVSTBView;
class QDialog;
class QFileDialog;
class QMenu;
class QMessageBox;
class QWidget;

class AlbumJourney
{
public:
    // Sets up the process once: its own X server, a scratch home (AppTestEnvironment), Qt's own
    // dialogs instead of the desktop's, the services the program installs, and one controller.
    // False (with the reason) when no X server could be started; call it before any widget.
    static bool start(QString *error = nullptr);
    static OVSDocumentController &controller();

    // Opens the album package and waits until its window is shown and laid out. A journey that
    // failed to open says why in failure().
    explicit AlbumJourney(const QString &albumPath);
    // Closes the album without asking (its edits are not saved), unless it is closed already.
    ~AlbumJourney();
    AlbumJourney(const AlbumJourney &) = delete;
    AlbumJourney &operator=(const AlbumJourney &) = delete;

    bool isOpen() const;
    QString failure() const { return _failure; }
    OVSDocument *document() const;
    AlbumWindow *window() const;

    // Chooses a menu command by the titles on its way, "Photo/Move to Trash" or
    // "GPS/GPS Logs/Import GPS Files/GPX File": mnemonics and a trailing ellipsis are ignored.
    // False (with the missing title in failure()) when there is no such enabled entry.
    bool trigger(const QString &menuPath);
    // The same, with the path given by the titles' string keys ({"MenuExport", "MenuWebSync"}).
    bool triggerKeys(std::initializer_list<const char *> titleKeys);
    // A click on the item's thumbnail in the browser, scrolled into sight first.
    bool clickItem(int itemID, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Selects the browser's main tab (the thumbnails), as a click on its tab does.
    void showBrowser();
    // The browser's context menu, opened by a right click on the item's thumbnail and waited
    // for; null when none came. The caller closes it.
    QMenu *rightClickItem(int itemID);
    // Drags the item's thumbnail (the selection, once clicked) out of the browser, as a press
    // and a move do, and calls the drag off: the local files it handed over.
    QStringList dragItemOut(int itemID, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // View > Album Actions, then its Album Info: the album info sheet once shown, else null.
    QDialog *showAlbumInfo();

    // True while a job of the album runs, a step marks it busy, or a sheet stands on its window.
    bool isBusy() const;
    // Waits until nothing runs and no sheet stands on the window.
    bool waitUntilIdle();
    static bool waitUntil(const std::function<bool()> &condition);

    // The file dialog now showing, waited for; null when none came.
    static QFileDialog *waitForFileDialog();
    // Types the path into the dialog's file name field and presses its accept button. Several
    // paths (of one folder) are typed as the dialog takes them, each in quotes.
    static bool answerFileDialog(const QString &path);
    static bool answerFileDialog(const QStringList &paths);
    static bool cancelFileDialog();

    // The message box (an alert or a sheet) now showing, the newest when several are, waited for;
    // null when none came. textOf: its title, text and informative text, joined by new lines.
    static QMessageBox *waitForMessageBox();
    // The same without waiting: null when none is showing.
    static QMessageBox *messageBox();
    static QString textOf(const QMessageBox *box);
    // Presses the message box's button of that title (mnemonics ignored); false without one.
    static bool pressButton(QMessageBox *box, const QString &title);

    // The window (a tool window or sheet) of that class now showing, waited for; null when none
    // came.
    template <typename Dialog> static Dialog *waitForWindow()
    {
        Dialog *found = nullptr;
        waitUntil([&] {
            for (QWidget *window : visibleWindows())
                if (auto *dialog = qobject_cast<Dialog *>(window))
                    found = dialog;
            return found != nullptr;
        });
        return found;
    }
    // The application's visible windows; modal ones come last, the active modal window last.
    static QList<QWidget *> visibleWindows();
    // The button among the window's children with that text (mnemonics ignored), pressed.
    static bool pressButtonIn(QWidget *window, const QString &title);
    // A command of a tool window by the titles on its way: a button, or a button's menu and
    // its entry ("Import GPS Files/GPX File"), or a pop-up's entry chosen ("Import GPS Files/GPX
    // File" names the pop-up by its first entry). False when there is none.
    static bool triggerIn(QWidget *window, const QString &path);

private:
    void closeAlbum();
    OVSTBView *browser() const;
    // The centre of the item's thumbnail in the browser's own Qt coordinates, scrolled into
    // sight first; empty without the item.
    std::optional<QPoint> itemCentre(int itemID);

    // Gone once the album is closed and freed, whoever closed it.
    QPointer<OVSDocument> _document;
    QString _failure;
};

// A test fixture for journeys, on top of another fixture where one is named: skipped, with
// the reason, where no X server can be started; the other fixture is set up after the start.
template <class Base = AppHomeFixture> class JourneyOn : public Base
{
protected:
    void SetUp() override
    {
        QString error;
        if (!AlbumJourney::start(&error))
            GTEST_SKIP() << error.toStdString();
        Base::SetUp();
    }
};
using JourneyTest = JourneyOn<>;
