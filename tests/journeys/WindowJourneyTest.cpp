/*
 * Opens scratch albums in their windows and checks what the user then sees: where windows stand,
 * what sheets, labels and message boxes say, and what a saved album holds. Each test opens its
 * album with an AlbumJourney, triggers menu commands by their string keys and waits for the window
 * or box that follows. Positions are measured against screenArea() and most texts against
 * LocalizedString(), so those checks follow the language in use. A sheet or box makes the journey
 * busy, so it is closed and the journey idle before the next command.
 */
#include "AlbumJourney.h"
#include "AppTestEnvironment.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/package/AlbumPackage.h"
#include "app/widgets/OVSIDField.h"
#include "geo/panel/GPSPanel.h"
#include "geo/panel/GPSSetupWindow.h"
#include "platform/Resources.h"
#include "publish/mobile/MobilePictureWindow.h"
#include "store/DataListHandle.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using WindowJourneyTest = JourneyTest;

// Writes the head values straight into the package's plist, so it must run before a journey opens
// the album. The checks are EXPECT, not ASSERT, because ASSERT returns without a value and cannot
// stand in a function that returns one.
QString albumWithHead(const QString &name, const QMap<QString, QString> &head)
{
    const QString package =
        AppTestEnvironment::makeAlbum(name, AppTestEnvironment::numberedItems(2));
    DataListHandle list;
    const QString plist = AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist);
    EXPECT_TRUE(list.openFromFile(plist));
    for (auto value = head.begin(); value != head.end(); ++value)
        list.setHeadToValue(value.key(), value.value());
    EXPECT_TRUE(list.saveToFile(plist));
    return package;
}

// The available area leaves out panels and docks, so a window hidden partly behind one does not
// count as being on the screen.
QRect screenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The window lies whole on the screen and becomes the active one; then it is closed.
void expectOnScreenInFrontThenClose(QWidget *window)
{
    // The frame includes the title bar and borders, and contains() wants all four edges inside. A
    // failing ASSERT here leaves only this helper; the calling test goes on.
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(screenArea().contains(frame)) << "at " << frame.x() << "," << frame.y();
    EXPECT_TRUE(AlbumJourney::waitUntil([&] { return window->isActiveWindow(); }));
    window->close();
    // Waits until the window is really hidden, so that a caller opening it again gets a reopening
    // and not the window still showing.
    ASSERT_TRUE(AlbumJourney::waitUntil([&] { return !window->isVisible(); }));
}

// Album Actions > Album Info shows the album's title, identification and description, and
// what is typed there is what the album saves.
TEST_F(WindowJourneyTest, AlbumInfoShowsAndKeepsTheThreeFields)
{
    const QString package = albumWithHead(
        QStringLiteral("Info"), {{QStringLiteral("Title"), QStringLiteral("Alps in June")},
                                 {QStringLiteral("Identification"), QStringLiteral("alps2026")},
                                 {QStringLiteral("Description"), QStringLiteral("Three passes")}});
    AlbumJourney journey(package);
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    QDialog *sheet = journey.showAlbumInfo();
    ASSERT_NE(sheet, nullptr) << journey.failure().toStdString();
    EXPECT_TRUE(journey.isBusy()) << "the sheet stands on the album window";
    // The fields are found by object name and type; a missing one is null, so all three are
    // checked before any is used.
    QLineEdit *title = sheet->findChild<QLineEdit *>(QStringLiteral("fieldTitle"));
    auto *identification = sheet->findChild<OVSIDField *>(QStringLiteral("fieldIdentification"));
    auto *description = sheet->findChild<QPlainTextEdit *>(QStringLiteral("textDescription"));
    ASSERT_TRUE(title && identification && description);
    EXPECT_TRUE(title->isVisible() && identification->isVisible() && description->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("Alps in June"));
    EXPECT_EQ(identification->text(), QStringLiteral("alps2026"));
    EXPECT_EQ(description->toPlainText(), QStringLiteral("Three passes"));
    // The album window has a second description field, for the chosen item. It must not have moved
    // into the sheet with the album's own.
    EXPECT_FALSE(journey.window()->textItemDescription()->window() == sheet)
        << "the item's note stays in the drawer";

    // Selecting everything makes the typed text replace "Alps in June" instead of adding to it.
    // Key clicks go through the field's editing as a user's would, which setText() does not.
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Dolomites"));
    ASSERT_TRUE(AlbumJourney::pressButtonIn(sheet, LocalizedString(QStringLiteral("Close"))));
    // Save is a command of the album window, so the sheet has to be gone first.
    ASSERT_TRUE(journey.waitUntilIdle());
    ASSERT_TRUE(journey.triggerKeys({"MenuFile", "Save"})) << journey.failure().toStdString();
    DataListHandle saved;
    // The save may end after the command has returned, so the file is read again on each round
    // until it opens and holds the new title.
    ASSERT_TRUE(journey.waitUntil([&] {
        return saved.openFromFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist)) &&
               saved.getHead(QStringLiteral("Title")) == QStringLiteral("Dolomites");
    })) << saved.getHead(QStringLiteral("Title")).toStdString();
    // A field that was not touched in the sheet must come through the save unchanged.
    EXPECT_EQ(saved.getHead(QStringLiteral("Identification")), QStringLiteral("alps2026"));
}

// Centred on an album window narrower than itself at the screen's left edge, the logs window
// would reach past the screen; reopened after a close it still lies within it, in front.
TEST_F(WindowJourneyTest, LogsWindowReopenedAfterACloseLiesWithinTheScreen)
{
    AlbumJourney journey(AppTestEnvironment::makeAlbum(QStringLiteral("Logs"),
                                                       AppTestEnvironment::numberedItems(1)));
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    // At the left edge the centre of a window 560 wide lies 280 pixels in. A window 700 wide
    // centred there would start 70 pixels left of the screen, so it has to be pushed back.
    journey.window()->resize(560, 420);
    journey.window()->move(screenArea().topLeft());

    // The helper closes the window at the end of the first pass, which makes the second pass the
    // reopening. Both must place the window alike.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening == 0 ? "first opening" : "reopened after a close");
        ASSERT_TRUE(journey.triggerKeys({"MenuGPS", "GPSLogs"})) << journey.failure().toStdString();
        auto *logs = AlbumJourney::waitForWindow<GPSPanel>();
        ASSERT_NE(logs, nullptr);
        expectOnScreenInFrontThenClose(logs);
    }
}

// Logger settings open over the window they were asked for from, whole on the screen.
TEST_F(WindowJourneyTest, LoggerSettingsOpenOverTheirWindowOnTheScreen)
{
    AlbumJourney journey(AppTestEnvironment::makeAlbum(QStringLiteral("Logger"),
                                                       AppTestEnvironment::numberedItems(1)));
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    // The window's top is put 300 pixels above the bottom of the screen, so its middle lies low
    // and a window centred on it may have to move up to fit.
    journey.window()->move(screenArea().left(), screenArea().bottom() - 300);
    // The settings open over the window they were asked for from, so the album window must be
    // active before the command is given.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.window()->isActiveWindow(); }));
    ASSERT_TRUE(journey.triggerKeys({"MenuTools", "GPSSetup"})) << journey.failure().toStdString();
    auto *setup = AlbumJourney::waitForWindow<GPSSetupWindow>();
    ASSERT_NE(setup, nullptr);
    // Only the horizontal centre is compared: the vertical one may differ, because staying on the
    // screen comes first.
    EXPECT_EQ(setup->frameGeometry().center().x(), journey.window()->frameGeometry().center().x())
        << "over the album window";
    expectOnScreenInFrontThenClose(setup);
}

// A second album's window opens a step down and right of the first, not over it.
TEST_F(WindowJourneyTest, NewAlbumWindowsCascade)
{
    // The first journey lives to the end of the test, so its window is still open when the second
    // one is placed.
    AlbumJourney first(AppTestEnvironment::makeAlbum(QStringLiteral("First"),
                                                     AppTestEnvironment::numberedItems(1)));
    ASSERT_TRUE(first.isOpen()) << first.failure().toStdString();
    AlbumJourney second(AppTestEnvironment::makeAlbum(QStringLiteral("Second"),
                                                      AppTestEnvironment::numberedItems(1)));
    ASSERT_TRUE(second.isOpen()) << second.failure().toStdString();
    EXPECT_NE(second.window()->pos(), first.window()->pos());
    // If the first window is at (100, 80), the second must be at (124, 104). The frame is checked
    // below as well, since a step must not carry the window past the screen's edge.
    EXPECT_EQ(second.window()->pos() - first.window()->pos(), QPoint(24, 24));
    EXPECT_TRUE(screenArea().contains(second.window()->frameGeometry()));
}

// The tool bar's buttons say what they do beside the number label while the mouse is over
// them, and the text goes when the mouse leaves.
TEST_F(WindowJourneyTest, ToolBarButtonsExplainThemselvesWhileHovered)
{
    AlbumJourney journey(AppTestEnvironment::makeAlbum(QStringLiteral("Hover"),
                                                       AppTestEnvironment::numberedItems(2)));
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    journey.showBrowser();
    QLabel *label = journey.window()->findChild<QLabel *>(QStringLiteral("labelExplanation"));
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isVisible());
    // A place in the same window outside the buttons; moving the mouse there makes a button see it
    // leave.
    QWidget *away = journey.window()->tabViewMain();
    // Pairs a button's object name with the key of its text. The two do not follow from each
    // other: buttonDelete explains itself with ExplainMoveToTrash.
    for (const auto &[name, key] : {std::pair{"buttonRotateLeft", "ExplainRotateLeft"},
                                    std::pair{"buttonDelete", "ExplainMoveToTrash"},
                                    std::pair{"buttonShowDrawer", "ExplainShowDrawer"}}) {
        SCOPED_TRACE(name);
        auto *button = journey.window()->findChild<QToolButton *>(QLatin1String(name));
        ASSERT_TRUE(button && button->isVisible());
        QTest::mouseMove(button);
        EXPECT_TRUE(journey.waitUntil([&] {
            return label->isVisible() && label->text() == LocalizedString(QLatin1String(key));
        })) << label->text().toStdString();
        QTest::mouseMove(away);
        // The label must be hidden before the next button is tried, or the text of this one could
        // still be showing then.
        EXPECT_TRUE(journey.waitUntil([&] { return !label->isVisible(); }));
    }
}

// The drawer opened at its width of a new album shows each tab's whole title.
TEST_F(WindowJourneyTest, DrawerTabTitlesShowWholeAtItsFirstWidth)
{
    AlbumJourney journey(AppTestEnvironment::makeAlbum(QStringLiteral("Drawer"),
                                                       AppTestEnvironment::numberedItems(1)));
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    // The drawer may be open already, and the command is given only when it is not.
    if (!journey.window()->drawer()->isVisible()) {
        ASSERT_TRUE(journey.triggerKeys({"View", "ShowDrawer"})) << journey.failure().toStdString();
    }
    QTabBar *tabs = journey.window()->tabViewExtra()->tabBar();
    // Tab rectangles mean something only once the bar has been laid out, so the test waits for a
    // width.
    ASSERT_TRUE(journey.waitUntil([&] { return tabs->isVisible() && tabs->width() > 0; }));
    // The room each title asks for, as a bar of the same titles reckons it.
    struct Titles : QTabBar
    {
        using QTabBar::tabSizeHint;
    } titles;
    // tabSizeHint() is protected in QTabBar, hence the small subclass that opens it. The hint
    // depends on font and shape, so both are taken from the drawer's bar; this bar is never shown
    // and no lack of room can shorten its titles.
    titles.setFont(tabs->font());
    titles.setShape(tabs->shape());
    for (int i = 0; i < tabs->count(); ++i)
        titles.addTab(tabs->tabText(i));
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        const QRect tab = tabs->tabRect(i);
        // A tab may be larger than its title asks, when the bar spreads its tabs, but not smaller.
        EXPECT_GE(tab.width(), titles.tabSizeHint(i).width());
        EXPECT_GE(tab.height(), titles.tabSizeHint(i).height());
        EXPECT_TRUE(tabs->rect().contains(tab)) << "no tab scrolled away";
    }
}

// Each arrange command's confirmation names the order it asks for, direction and all.
TEST_F(WindowJourneyTest, ArrangeConfirmationsNameTheirOrder)
{
    AlbumJourney journey(AppTestEnvironment::makeAlbum(QStringLiteral("Arrange"),
                                                       AppTestEnvironment::numberedItems(2)));
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    // The same key names the menu command and the text its box must show, so a box that leaves out
    // the direction fails for one of the Desc commands.
    for (const char *command : {"ArrangeByTime", "ArrangeByTimeDesc", "ArrangeByFile",
                                "ArrangeByFileDesc", "ArrangeByFileType"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(journey.triggerKeys({"MenuAlbum", command})) << journey.failure().toStdString();
        QMessageBox *box = AlbumJourney::waitForMessageBox();
        ASSERT_NE(box, nullptr);
        // Compared as std::string so that a failure prints both texts readably.
        EXPECT_EQ(box->text().toStdString(), LocalizedString(QLatin1String(command)).toStdString());
        // Answering No leaves the album as it was, so each command starts from the same order.
        ASSERT_TRUE(AlbumJourney::pressButton(box, LocalizedString(QStringLiteral("No"))));
        ASSERT_TRUE(journey.waitUntilIdle());
    }
}

// The phone picture's Save As opens on the Pictures folder, not wherever the program was
// started: the photo's own folder is inside the album, where the picture may not go.
TEST_F(WindowJourneyTest, PhonePictureSaveAsOpensOnThePicturesFolder)
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The folder may not exist in a scratch home, and a file dialog sent to a missing folder opens
    // somewhere else.
    ASSERT_TRUE(QDir().mkpath(pictures));
    AlbumJourney journey(AppTestEnvironment::makeAlbum(QStringLiteral("Phone"),
                                                       AppTestEnvironment::numberedItems(1)));
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    // The command works on the chosen item, so one is chosen first.
    ASSERT_TRUE(journey.clickItem(1));
    ASSERT_TRUE(journey.triggerKeys({"MenuExport", "MenuMobileReady"}))
        << journey.failure().toStdString();
    auto *phone = AlbumJourney::waitForWindow<MobilePictureWindow>();
    ASSERT_NE(phone, nullptr);
    ASSERT_TRUE(phone->saveAsButton()->isEnabled());
    // click() has to return while the panel is still open; otherwise the wait for it below would
    // not be reached.
    phone->saveAsButton()->click();
    QFileDialog *panel = AlbumJourney::waitForFileDialog();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->directory().absolutePath().toStdString(), pictures.toStdString());
    // Closed from the inside out: the panel first, then the phone window it was opened from, and
    // only then is the album expected to be idle.
    ASSERT_TRUE(AlbumJourney::cancelFileDialog());
    phone->close();
    ASSERT_TRUE(journey.waitUntilIdle());
}

} // namespace
