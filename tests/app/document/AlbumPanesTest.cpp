/*
 * Exercises an album window's panes on real documents: tabs, the current item, highlight,
 * selection, searches, notes, reordering, import and commands. A typical test writes an album to
 * disk, opens it as an OVSDocument, gets its AlbumPanes and browser view, drives one of them and
 * then compares the document, its data list and the widgets, which must agree. The first groups
 * need no album and run single functions through tables of cases. AlbumPanesTest calls the panes
 * directly, while AlbumWindowShownTest works a shown window through AlbumJourney. Item IDs count
 * from 1, with 0 for no item, but list indexes count from 0.
 */
#include "app/document/AlbumPanes.h"

#include "AlbumJourney.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/annotate/AlbumAnnotation.h"
#include "app/annotate/NotePanels.h"
#include "app/document/AlbumCommands.h"
#include "app/document/AlbumMapTab.h"
#include "app/document/AlbumModel.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ItemNavigator.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/document/OVSWindow.h"
#include "app/edit/PhotoEdits.h"
#include "app/package/AlbumPackage.h"
#include "app/widgets/OVSIDField.h"
#include "platform/Resources.h"
#include "platform/Worker.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"
#include "views/OVSTBCell.h"
#include "views/OVSTBView.h"
#include "views/calendar/CalMonthView.h"
#include "views/calendar/CalWeekView.h"
#include "views/calendar/CalendarPane.h"
#include "views/services/AlbumViews.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Waits for done(); an alert that opens meanwhile (inside its own modal loop) fails the test
// with its text.
bool pumpUntil(const std::function<bool()> &done)
{
    // A timer is used because a modal alert runs its own event loop inside the wait: done() is not
    // asked again until that loop ends, but timers still fire in it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [] {
        for (QMessageBox *alert : Alerts::openAlerts()) {
            // ADD_FAILURE records the failure without leaving the function, so the wait goes on
            // and later alerts are reported too.
            ADD_FAILURE() << "alert: " << alert->text().toStdString() << " / "
                          << alert->informativeText().toStdString();
            // Ending the alert lets its modal loop return. Left open, it would hold up the code
            // that opened it and with it this wait.
            alert->done(1);
        }
    });
    // The timer repeats every 50 ms until it is destroyed on return, so alerts that open one after
    // another are caught in turn.
    watch.start(50);
    return AppTestEnvironment::pumpUntil(done);
}

using Values = AppTestEnvironment::ItemValues;
using AppTestEnvironment::makeAlbum;

// Items whose files are p1.jpg, p2.jpg and so on, so that a test can tell from a file name where
// an item stood at first.
QList<Values> numbered(int n)
{
    return AppTestEnvironment::numberedItems(n);
}

// Fixture for the tests that call the panes directly. The controller inherited from AppFixture
// opens the documents, and they stay open after the test body unless the test closes them.
class AlbumPanesTest : public AppFixture
{
protected:
    // Runs once before the first test of this fixture, so the views are installed before these
    // tests open an album.
    static void SetUpTestSuite()
    {
        AppTestEnvironment::home();
        AlbumViews::install();
    }
    // Opens the album and checks that it got its panes. The ASSERT macros cannot be used in a
    // function that returns a value, so a failure is only recorded here and null goes back to the
    // caller.
    OVSDocument *open(const QString &package)
    {
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
        EXPECT_NE(document, nullptr);
        if (document) {
            EXPECT_NE(AlbumPanes::of(*document), nullptr);
        }
        return document;
    }
    // The tests need the concrete view for its cells and selection. The cast gives null if the
    // album's browser is of another class.
    static OVSTBView *browserOf(OVSDocument *document)
    {
        return dynamic_cast<OVSTBView *>(AlbumPanes::of(*document)->browser());
    }
    // File names by item ID, from 1 to the count, which shows the order of the data list itself
    // and not of the cells drawn from it.
    static QStringList filesInAlbumOrder(OVSDocument *document)
    {
        QStringList files;
        const DataListHandle &list = *document->dataListHandle();
        for (int id = 1; id <= list.getItemCount(); ++id)
            files.append(list.getItemByID(QStringLiteral("File"), id));
        return files;
    }
};

// The step goes round the album in either direction, passes over dimmed items and may come back to
// where it started. Only an album without items has no target.
TEST(ItemNavigator, StepTargets)
{
    struct Case
    {
        const char *name;
        // Lists the items that are not dimmed, since the cases have few of them. An empty list
        // stands for an album without a highlight, not for one that is dimmed throughout.
        QList<int> undimmed; // empty with n > 0: none dimmed
        int n, current;
        bool forward;
        int expected; // 0: beep
    } cases[] = {
        {"next", {}, 5, 2, true, 3},
        {"forward from the last wraps", {}, 5, 5, true, 1},
        {"back from the first wraps", {}, 5, 1, false, 5},
        {"forward skips dimmed and wraps", {2, 5}, 6, 5, true, 2},
        {"back skips dimmed", {2, 5}, 6, 5, false, 2},
        {"only the current one undimmed stays", {3}, 6, 3, true, 3},
        {"only the current one undimmed stays back", {3}, 6, 3, false, 3},
        {"no current item starts at the first", {}, 4, 0, true, 1},
        {"no current item back starts at the last", {}, 4, 0, false, 4},
        {"empty album beeps", {}, 0, 0, true, 0},
    };
    for (const Case &c : cases) {
        // All flags start as dimmed if the case names undimmed items, otherwise as not dimmed. For
        // {2, 5} of 6, the flags at indexes 1 and 4 are then cleared, so a step forward from 5
        // passes 6 and 1 and lands on 2.
        QList<bool> dimmed(c.n, !c.undimmed.isEmpty());
        for (int id : c.undimmed)
            dimmed[id - 1] = false;
        EXPECT_EQ(ItemNavigator::stepTarget(dimmed, c.current, c.forward), c.expected) << c.name;
    }
}

// The search begins with the current item itself and wraps once. With candidates {1, 4} and
// current 2 of 5, it tries 2 and 3 and returns 4; with {1} and current 3, it runs past 5 and
// returns 1. Without a current item the result is 0, even though item 1 would match.
TEST(ItemNavigator, FirstCandidateFromTheCurrentItemOn)
{
    struct Case
    {
        const char *name;
        QList<int> candidates;
        int current, count;
        int expected;
    } cases[] = {
        {"the current one", {2, 4}, 2, 5, 2}, {"the next one after", {1, 4}, 2, 5, 4},
        {"wraps to the first", {1}, 3, 5, 1}, {"none", {}, 3, 5, 0},
        {"no current item", {1}, 0, 5, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            ItemNavigator::firstFrom(c.current, c.count,
                                     [&](int itemID) { return c.candidates.contains(itemID); }),
            c.expected)
            << c.name;
}

// A window is narrowed only if the drawer would not fit beside it. 1200 + 275 is more than 1280,
// so the width becomes 995, ten less than the 1005 that remain; 900 + 275 = 1175 fits, and 900
// stays.
TEST(AlbumNavigation, DrawerLeavesRoomOnTheScreen)
{
    EXPECT_EQ(AlbumPanes::widthBesideDrawer(1200, 1280, 275), 995);
    EXPECT_EQ(AlbumPanes::widthBesideDrawer(900, 1280, 275), 900);
}

// Characters that an identifier may not have become underscores, and so does a leading dot, while
// a dot further on stays. Text with nothing worth keeping gives a new UUID instead, so the result
// is never empty in these cases.
TEST(AlbumIdentifier, CleanedIdentifiers)
{
    // Anchored at both ends and limited to capitals, so a UUID in braces or in small letters does
    // not pass.
    const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    struct Case
    {
        const char *text;
        const char *expected; // nullptr: a new UUID
    } cases[] = {
        {"My Album 2009", "My_Album_2009"},
        {"a/b:c", "a_b_c"},
        {".hidden", "_hidden"},
        {"..", "_."},
        {".", nullptr},
        {"***", nullptr},
        {"", nullptr},
        {"a.b", "a.b"},
    };
    for (const Case &c : cases) {
        // The static function is tried first, on plain strings; the field's own use of it follows
        // below.
        const QString id = OVSIDField::getIDString(QString::fromUtf8(c.text));
        if (c.expected)
            EXPECT_EQ(id, QString::fromUtf8(c.expected)) << c.text;
        else
            EXPECT_TRUE(uuid.match(id).hasMatch()) << c.text << " gave " << id.toStdString();
    }
    AppTestEnvironment::home();
    OVSIDField field;
    field.setText(QStringLiteral("***"));
    // checkID writes the result back into the field, so the user sees the identifier that replaced
    // the text.
    field.checkID();
    EXPECT_TRUE(uuid.match(field.text()).hasMatch());
}

// The browser comes both before and after tab 0, which shows that the number label hidden by tab 0
// returns. The selector has no cell for tab 0 and stays at 0, the browser's.
TEST_F(AlbumPanesTest, TabsShowTheirControls)
{
    OVSDocument *document = open(makeAlbum(QStringLiteral("tabs"), numbered(3)));
    AlbumPanes &panes = *AlbumPanes::of(*document);
    const AlbumPanes::Controls &c = panes.controls();
    struct Case
    {
        int tab;
        bool number;
        int selectorTag;
    } cases[] = {
        {AlbumWindow::MainTabSingleItem, true, 2}, {AlbumWindow::MainTabMap, true, 3},
        {AlbumWindow::MainTabBrowser, true, 0},    {0, false, 0},
        {AlbumWindow::MainTabBrowser, true, 0},
    };
    // The tool bar's buttons are seen only in a shown window (AlbumWindowShownTest).
    for (const Case &k : cases) {
        panes.switchMainTab(k.tab);
        // isHidden tells whether the label itself was hidden. isVisible would also be false for a
        // label that is merely inside a window not shown.
        EXPECT_EQ(!document->docWindow()->labelNumber()->isHidden(), k.number) << k.tab;
        EXPECT_EQ(c.matrixMain->checkedId(), k.selectorTag) << k.tab;
    }
    EXPECT_EQ(c.labelMain->text(), c.labelMain1->text());
}

// The number label has three forms: a text for an empty album, "7/12" for item 7 of 12, and "7
// [3]" while three items are highlighted.
TEST_F(AlbumPanesTest, NumberLabelAndHighlight)
{
    OVSDocument *empty = open(makeAlbum(QStringLiteral("empty"), {}));
    AlbumPanes &emptyPanes = *AlbumPanes::of(*empty);
    EXPECT_EQ(empty->docWindow()->labelNumber()->text(),
              LocalizedString(QStringLiteral("NoPhoto")));
    // The browser's box stays in view for an album without items, so the window is not blank.
    EXPECT_FALSE(emptyPanes.controls().boxThumbnail->isHidden());

    OVSDocument *document = open(makeAlbum(QStringLiteral("highlight"), numbered(12)));
    AlbumPanes &panes = *AlbumPanes::of(*document);
    OVSTBView *view = browserOf(document);
    panes.switchItemTo(7);
    EXPECT_EQ(document->docWindow()->labelNumber()->text(), QStringLiteral("7/12"));
    // The order of the list does not matter, and the current item need not be in it: 7 stays
    // current although it is now dimmed.
    panes.setHighlightItems(QList<int>{9, 4, 12});
    EXPECT_EQ(document->highLightedCount(), 3);
    EXPECT_EQ(document->currentItemID(), 7);
    EXPECT_EQ(document->docWindow()->labelNumber()->text(), QStringLiteral("7 [3]"));
    for (int id = 1; id <= 12; ++id)
        EXPECT_EQ(view->isItemLightlessbyID(id), id != 9 && id != 4 && id != 12) << id;
    panes.setHighlightItems(QList<int>{});
    EXPECT_EQ(document->highLightedCount(), 3) << "an empty list changes nothing";
    // Stepping skips the dimmed items.
    panes.actionSwitchForward();
    // From 7, the step passes the dimmed 8 and reaches 9. Back from 9, it passes 8, 7, 6 and 5 and
    // reaches 4.
    EXPECT_EQ(document->currentItemID(), 9);
    panes.actionSwitchBack();
    // Item ID 0 stands for a click that hit no cell. The highlight ends but item 4 stays current,
    // and the label goes back to its plain form.
    EXPECT_EQ(document->currentItemID(), 4);
    // A click on empty space ends the highlight.
    panes.singleClickItem(0, *view);
    EXPECT_EQ(document->highLightedCount(), 0);
    EXPECT_FALSE(view->isItemLightlessbyID(2));
    EXPECT_EQ(document->docWindow()->labelNumber()->text(), QStringLiteral("4/12"));
    EXPECT_TRUE(empty && document);
}

// A double click on an item makes it current and opens it alone, while a single click only makes
// it current. With ID 0, a double click opens the album actions, unless the album is busy.
TEST_F(AlbumPanesTest, ClicksOnTheBrowserFollowTheCurrentItem)
{
    OVSDocument *document = open(makeAlbum(QStringLiteral("clicks"), numbered(4)));
    AlbumPanes &panes = *AlbumPanes::of(*document);
    OVSTBView *view = browserOf(document);
    panes.doubleClickItem(3, *view);
    EXPECT_EQ(document->currentItemID(), 3);
    EXPECT_EQ(document->indexOfSelectedMainTab(), int(AlbumWindow::MainTabSingleItem));
    // The panel is looked up anew at each call, because it may not exist until it is first opened.
    // Not found counts as not open.
    auto actionsOpen = [&] {
        auto *panel =
            document->docWindow()->findChild<QDialog *>(QStringLiteral("panelAlbumActions"));
        return panel && panel->isVisible();
    };
    document->setIsBusy(true);
    panes.doubleClickItem(0, *view);
    EXPECT_FALSE(actionsOpen()) << "refused while busy";
    document->setIsBusy(false);
    panes.doubleClickItem(0, *view);
    EXPECT_TRUE(actionsOpen()) << "a double click on empty space opens the album actions";
    // isBusyNow does more than ask, so the check that the panel is open has to come before this
    // call.
    EXPECT_FALSE(document->isBusyNow()) << "the busy test closes the album actions first";
    EXPECT_FALSE(actionsOpen());
    panes.singleClickItem(2, *view);
    EXPECT_EQ(document->currentItemID(), 2);
    EXPECT_EQ(document->docWindow()->labelNumber()->text(), QStringLiteral("2/4"));
}

// Changed items show their values again and keep their selection and highlight; a list that
// grew is built again; a job's batches reach the browser once, when the job ends.
TEST_F(AlbumPanesTest, BrowserFollowsItemChanges)
{
    OVSDocument *document = open(makeAlbum(QStringLiteral("follow"), numbered(4)));
    AlbumPanes &panes = *AlbumPanes::of(*document);
    OVSTBView *view = browserOf(document);
    DataListHandle &list = *document->dataListHandle();
    // The first click selects item 2 alone, and the one with Ctrl adds item 3. Both are then
    // highlighted, so selection and highlight can be checked separately after the update.
    view->selectCellByID(2, Qt::NoModifier);
    view->selectCellByID(3, Qt::ControlModifier);
    panes.setHighlightItems(QList<int>{2, 3});
    // The list is written by index but the change is reported by ID: indexes 2 and 1 are items 3
    // and 2.
    list.setItemToValueByIndex(QStringLiteral("Star"), QStringLiteral("1"), 2);
    list.setItemToValueByIndex(QStringLiteral("File"), QStringLiteral("renamed.jpg"), 1);
    document->model().noteItemsChanged({2, 3});
    EXPECT_TRUE(view->cellByID(3)->star());
    // A cell shows the file name without its extension.
    EXPECT_EQ(view->cellByID(2)->name(), QStringLiteral("renamed"));
    EXPECT_EQ(view->getSelectedItems(), (QList<int>{2, 3}));
    EXPECT_TRUE(view->isItemLightlessbyID(1));
    EXPECT_FALSE(view->isItemLightlessbyID(2));

    // The new item has index 4 and therefore ID 5, for which the view has no cell yet. Reporting
    // it is what makes the view build its cells again.
    list.addItem();
    list.setItemToValueByIndex(QStringLiteral("File"), QStringLiteral("p5.jpg"), 4);
    document->model().noteItemsChanged({5});
    ASSERT_EQ(view->cellCount(), 5);
    EXPECT_EQ(view->cellByID(5)->name(), QStringLiteral("p5"));

    QString nameDuringJob;
    bool ended = false;
    // The first function is the job's work and the last one runs when the job has ended. Both use
    // locals of this test by reference, so the test has to wait for the end before it returns.
    ASSERT_TRUE(document->startJob(
        QStringLiteral("Processing"),
        [&](const QVariant &, Worker &, JobProgress &progress) {
            // Both batches rename the same item, first to batch0.jpg and then to batch1.jpg. The
            // cell must go straight from p1 to batch1.
            for (int batch = 0; batch < 2; ++batch)
                progress.changeDataList([&](DataListHandle &changed) {
                    changed.setItemToValueByIndex(QStringLiteral("File"),
                                                  QStringLiteral("batch%1.jpg").arg(batch), 0);
                });
            // Widgets may be touched only on the main thread, so the cell is read there. Both
            // batches are in the list by now, and the cell must still have its old name.
            Worker::runOnMainThread([&] { nameDuringJob = view->cellByID(1)->name(); });
            return QVariant();
        },
        {}, [&](const QVariant &) { ended = true; }));
    ASSERT_TRUE(pumpUntil([&] { return ended; }));
    EXPECT_EQ(nameDuringJob, QStringLiteral("p1")) << "rebuilt while the job ran";
    EXPECT_EQ(view->cellByID(1)->name(), QStringLiteral("batch1"));
}

// The bounds are west, south, east and north, and an item counts only if it lies strictly between
// them. In {10, 40, 20, 50} lie a.jpg at 15/45 and d.jpg at 16.5/41; b.jpg at longitude 10 is on
// the edge and stays out.
TEST_F(AlbumPanesTest, AreaFindHighlightsStrictlyInside)
{
    QList<Values> items = {
        {{"File", "a.jpg"}, {"Longitude", "15"}, {"Latitude", "45"}},
        {{"File", "b.jpg"}, {"Longitude", "10"}, {"Latitude", "45"}},
        {{"File", "c.jpg"}, {"Longitude", "0"}, {"Latitude", "45"}},
        {{"File", "d.jpg"}, {"Longitude", "16.5"}, {"Latitude", "41"}},
    };
    OVSDocument *document = open(makeAlbum(QStringLiteral("area"), items));
    AlbumPanes &panes = *AlbumPanes::of(*document);
    OVSTBView *view = browserOf(document);
    EXPECT_TRUE(panes.findItemsLocatedInBounds({10, 40, 20, 50}));
    EXPECT_EQ(document->highLightedCount(), 2);
    EXPECT_EQ(document->currentItemID(), 1);
    EXPECT_FALSE(view->isItemLightlessbyID(1));
    EXPECT_TRUE(view->isItemLightlessbyID(2)) << "on the edge";
    EXPECT_TRUE(view->isItemLightlessbyID(3)) << "longitude 0";
    // Only d.jpg lies in this smaller area. A count of 2 would mean that the highlight of the
    // first search had been kept.
    EXPECT_TRUE(panes.findItemsLocatedInBounds({16, 40, 17, 42}));
    EXPECT_EQ(document->highLightedCount(), 1) << "the second area counts alone";
    // A search that finds nothing returns false and also ends the highlight, so item 2 is no
    // longer dimmed.
    EXPECT_FALSE(panes.findItemsLocatedInBounds({100, 0, 101, 1}));
    EXPECT_FALSE(view->isItemLightlessbyID(2));
    // Bounds with fewer than four numbers are refused.
    EXPECT_FALSE(panes.findItemsLocatedInBounds({1, 2, 3}));
}

// Items 3 and 8 were taken on the day searched for, but only 8 has a place. The map therefore
// makes 8 current and the browser the first match, 3, while both are highlighted on either tab.
TEST_F(AlbumPanesTest, DayFindPrefersALocatedItemOnTheMap)
{
    QList<Values> items;
    for (int i = 1; i <= 9; ++i)
        items.append({{"File", QStringLiteral("p%1.jpg").arg(i)},
                      {"CaptureDate",
                       QStringLiteral("2009-0%1-01 10:00:00").arg(i == 3 || i == 8 ? 5 : 6)}});
    // Index 7 is item 8, the later of the two matches. If the first match had the place, both tabs
    // would give the same item and the test would show nothing.
    items[7].insert(QStringLiteral("Longitude"), QStringLiteral("7.5"));
    items[7].insert(QStringLiteral("Latitude"), QStringLiteral("46.25"));
    OVSDocument *document = open(makeAlbum(QStringLiteral("days"), items));
    AlbumPanes &panes = *AlbumPanes::of(*document);
    OVSTBView *view = browserOf(document);
    // Noon, while the photos were taken at ten: with this format only the date has to agree.
    const QDateTime day(QDate(2009, 5, 1), QTime(12, 0));
    struct Case
    {
        int tab;
        int current;
    } cases[] = {{AlbumWindow::MainTabMap, 8}, {AlbumWindow::MainTabBrowser, 3}};
    // The map comes first and leaves item 8 current. The browser case then shows that 3 is chosen
    // even though the current item matches as well.
    for (const Case &c : cases) {
        panes.switchMainTab(c.tab);
        EXPECT_TRUE(panes.findItemsWithDate(day, QStringLiteral("%Y-%m-%d"))) << c.tab;
        EXPECT_EQ(document->currentItemID(), c.current) << c.tab;
        EXPECT_EQ(document->highLightedCount(), 2) << c.tab;
        EXPECT_FALSE(view->isItemLightlessbyID(3));
        EXPECT_TRUE(view->isItemLightlessbyID(4));
    }
    EXPECT_FALSE(panes.findItemsWithDate(day, QStringLiteral("%Y")));
    EXPECT_EQ(document->highLightedCount(), 2) << "an unknown format changes nothing";
    // A known format with a day that has no photos is a real search without a result, so it ends
    // the highlight, unlike the unknown format above.
    EXPECT_FALSE(
        panes.findItemsWithDate(QDateTime(QDate(2001, 1, 1), QTime()), QStringLiteral("%Y-%m-%d")));
    EXPECT_EQ(document->highLightedCount(), 0);
    EXPECT_FALSE(view->isItemLightlessbyID(4));
}

// The end of a clip moves on only if the very next item is a video. From a.jpg it goes to b.jpg;
// after b.jpg comes a plain photo, and after the last item there is nothing, so both of these stop
// and leave the current item alone.
TEST_F(AlbumPanesTest, EndOfAMoviePlaysTheNextVideoOrStops)
{
    QList<Values> items = {
        {{"File", "a.jpg"}, {"DataType", "Video"}, {"VideoFile", "a.mov"}},
        {{"File", "b.jpg"}, {"DataType", "Video"}, {"VideoFile", "b.mov"}},
        {{"File", "c.jpg"}},
    };
    OVSDocument *document = open(makeAlbum(QStringLiteral("movies"), items));
    AlbumPanes &panes = *AlbumPanes::of(*document);
    // Stands in for the player and only counts the stops, so the test needs neither a movie file
    // nor real playback.
    struct Playback : AlbumPanes::MoviePlayback
    {
        int stops = 0;
        bool isPlaying() const override { return false; }
        void play() override {}
        void stop() override { ++stops; }
    } playback;
    panes.setMoviePlayback(&playback);
    const int &stops = playback.stops;
    panes.switchItemTo(1);
    panes.endMoviePlaying();
    EXPECT_EQ(document->currentItemID(), 2) << "the next video plays";
    EXPECT_EQ(stops, 0);
    panes.endMoviePlaying();
    EXPECT_EQ(document->currentItemID(), 2) << "a photo next: playback stops";
    EXPECT_EQ(stops, 1);
    panes.switchItemTo(3);
    panes.endMoviePlaying();
    EXPECT_EQ(stops, 2) << "the last item stops";
    // The playback object is a local of this test, while the document stays open after it. It has
    // to be taken out before it is destroyed.
    panes.setMoviePlayback(nullptr);
}

// Factories are registered for the program, not for one album, and are run when a window's panes
// are made. A change to them reaches albums opened later and leaves windows already open as they
// are.
TEST_F(AlbumPanesTest, RegisteredPanesAndCommandsJoinEveryNewAlbumWindow)
{
    int panesMade = 0;
    AlbumPanes::registerPane(
        QStringLiteral("TestPane"), [&](OVSDocument &document, AlbumPanes &panes) {
            ++panesMade;
            // The window is the label's parent and deletes it, so the factory has nothing to give
            // back or clean up.
            auto *label = new QLabel(QStringLiteral("test pane"), document.docWindow());
            label->setObjectName(QStringLiteral("testPane"));
            Q_UNUSED(panes)
            QObject::connect(&document.model(), &AlbumModel::currentItemChanged, label,
                             [label](int itemID) { label->setText(QString::number(itemID)); });
        });
    int reveals = 0;
    // The factory is called for a new album and returns the action that runs at each use of the
    // command. That is why reveals counts uses, whereas panesMade counts windows.
    AlbumPanes::registerCommand(TBCommand::RevealFile, [&](OVSDocument &, AlbumPanes &) {
        return [&reveals] { ++reveals; };
    });
    OVSDocument *document = open(makeAlbum(QStringLiteral("plugged"), numbered(3)));
    // Registering an empty factory removes the earlier one. It must happen before the test ends,
    // since the factories refer to its local counters and would otherwise run for albums of later
    // tests.
    AlbumPanes::registerPane(QStringLiteral("TestPane"), {});
    AlbumPanes::registerCommand(TBCommand::RevealFile, {});
    EXPECT_EQ(panesMade, 1);
    auto *label = document->docWindow()->findChild<QLabel *>(QStringLiteral("testPane"));
    ASSERT_NE(label, nullptr);
    // The album opened before the removal keeps its pane and its command, and both still work.
    AlbumPanes::of(*document)->switchItemTo(2);
    EXPECT_EQ(label->text(), QStringLiteral("2")) << "the pane follows the current item";
    AlbumPanes::of(*document)->performCommand(TBCommand::RevealFile);
    EXPECT_EQ(reveals, 1);

    OVSDocument *later = open(makeAlbum(QStringLiteral("unplugged"), numbered(1)));
    EXPECT_EQ(panesMade, 1) << "a factory registered again as empty is gone";
    EXPECT_EQ(later->docWindow()->findChild<QLabel *>(QStringLiteral("testPane")), nullptr);
}

// The selected items keep their order and go behind the target. Items 2 and 3 dropped on 5 give
// p1, p4, p5, p2, p3, p6, so the moved ones now have IDs 4 and 5, and the selection and the
// current item follow them there.
TEST_F(AlbumPanesTest, DragReorderMovesTheSelectionAfterTheTarget)
{
    OVSDocument *document = open(makeAlbum(QStringLiteral("reorder"), numbered(6)));
    AlbumPanes &panes = *AlbumPanes::of(*document);
    OVSTBView *view = browserOf(document);
    view->deselectAllItems();
    view->setCellSelected(true, 2);
    view->setCellSelected(true, 3);
    // Cleared just before the drop, so the edited state checked below can come only from the
    // reorder.
    document->updateChangeCount(OVSDocument::ChangeCleared);
    panes.dropSelectedItemsTo(5, *view);
    EXPECT_EQ(filesInAlbumOrder(document),
              (QStringList{"p1.jpg", "p4.jpg", "p5.jpg", "p2.jpg", "p3.jpg", "p6.jpg"}));
    EXPECT_EQ(document->currentItemID(), 4);
    EXPECT_EQ(view->getSelectedItems(), (QList<int>{4, 5}));
    // The cell's picture is checked as well as the list, since cells that were not refreshed would
    // still show the old order.
    EXPECT_EQ(view->cellByID(4)->imagePath().section(QLatin1Char('/'), -1),
              QStringLiteral("p2.jpg"));
    EXPECT_TRUE(document->isDocumentEdited());
    // A drop index past the end moves nothing.
    panes.dropSelectedItemsTo(7, *view);
    EXPECT_EQ(filesInAlbumOrder(document).at(3), QStringLiteral("p2.jpg"));
}

// The note field belongs to the item it was filled from, not to an ID. Its text is written back
// when the current item changes, and only if the user edited it.
TEST_F(AlbumPanesTest, NotesGoBackOnlyToTheirItemAndOnlyWhenEdited)
{
    QList<Values> items = {
        {{"File", "c.jpg"}, {"Description", "note c"}},
        {{"File", "a.jpg"}, {"Description", "note a"}},
        {{"File", "b.jpg"}, {"Description", "note b"}, {"Longitude", "5"}, {"Latitude", "6"}},
    };
    OVSDocument *document = open(makeAlbum(QStringLiteral("notes"), items));
    AlbumPanes &panes = *AlbumPanes::of(*document);
    DataListHandle &list = *document->dataListHandle();
    QPlainTextEdit *note = document->docWindow()->textItemDescription();
    // Looks a note up by file name, because the sort below gives the items other IDs. A file not
    // in the list gives an empty string.
    auto noteOf = [&](const char *file) {
        for (int i = 0; i < list.getItemCount(); ++i)
            if (list.getItemByIndex(QStringLiteral("File"), i) == QLatin1String(file))
                return list.getItemByIndex(QStringLiteral("Description"), i);
        return QString();
    };
    ASSERT_EQ(document->currentItemID(), 1);
    ASSERT_EQ(note->toPlainText(), QStringLiteral("note c"));

    // Switching to the map makes the located item current; its own note is shown and kept.
    panes.switchMainTab(AlbumWindow::MainTabMap);
    EXPECT_EQ(document->currentItemID(), 3);
    EXPECT_EQ(note->toPlainText(), QStringLiteral("note b"));
    // Leaving item 3 is the moment at which the shown text could be written back, so both notes
    // are checked: neither may have received the other's text.
    panes.switchItemTo(1);
    EXPECT_EQ(noteOf("b.jpg"), QStringLiteral("note b"));
    EXPECT_EQ(noteOf("c.jpg"), QStringLiteral("note c"));
    panes.switchMainTab(AlbumWindow::MainTabBrowser);

    // Typed into c's note, then the album is sorted under it: the text follows c.
    panes.switchItemTo(1);
    note->setPlainText(QStringLiteral("typed for c"));
    // The order c, a, b becomes a, b, c, so ID 1 now means a.jpg and c.jpg has ID 3. Text written
    // back by the old ID would land in a.jpg's note.
    ASSERT_TRUE(list.sortItemsByKeyAscending(QStringLiteral("File"), true));
    // Sets the same number as before, but for another item. This must still write the typed text
    // back, to c.jpg.
    document->setCurrentItem(1);
    EXPECT_EQ(noteOf("c.jpg"), QStringLiteral("typed for c"));
    EXPECT_EQ(noteOf("a.jpg"), QStringLiteral("note a"));

    // Not edited: a value changed elsewhere meanwhile is not overwritten by the shown text.
    list.setItemToValueByID(QStringLiteral("Description"), QStringLiteral("changed"), 1);
    document->setCurrentItem(2);
    EXPECT_EQ(noteOf("a.jpg"), QStringLiteral("changed"));
    // Saving is another moment at which the shown note could be written back. Item 2, b.jpg, is
    // current and unedited, so its note stays the same.
    EXPECT_TRUE(document->saveDocumentToFile());
    EXPECT_EQ(noteOf("b.jpg"), QStringLiteral("note b"));
}

// An item whose file cannot be shown must clear the picture of the item before it. The third
// item's name leads out of the photo folder and is treated like a file that is not there.
TEST_F(AlbumPanesTest, SingleItemPaneShowsNothingForAMissingFile)
{
    QList<Values> items = {{{"File", "p1.jpg"}}, {{"File", "gone.jpg"}}, {{"File", "../x.jpg"}}};
    const QString package = makeAlbum(QStringLiteral("detail"), items, true);
    // Removed before the album is opened, so the item is still in the list but has no file behind
    // it.
    QFile::remove(AlbumPackage::photoFilesPath(package) + QStringLiteral("/gone.jpg"));
    OVSDocument *document = open(package);
    AlbumPanes &panes = *AlbumPanes::of(*document);
    panes.switchMainTab(AlbumWindow::MainTabSingleItem);
    struct Case
    {
        int itemID;
        bool shown;
    } cases[] = {{1, true}, {2, false}, {1, true}, {3, false}};
    for (const Case &c : cases) {
        panes.switchItemTo(c.itemID);
        EXPECT_EQ(!panes.pictureShown().isEmpty(), c.shown) << c.itemID;
    }
}

// The larger thumbnails use the preview files. An album without previews asks whether to make them
// and keeps its size; one that has them changes from 128 to 256 and keeps the current item and the
// dimming.
TEST_F(AlbumPanesTest, ThumbnailSizeToggle)
{
    OVSDocument *withoutPreviews = open(makeAlbum(QStringLiteral("nopreview"), numbered(3)));
    AlbumPanes &noPreview = *AlbumPanes::of(*withoutPreviews);
    int reloads = 0;
    QObject::connect(&noPreview, &AlbumPanes::reloadAllFilesRequested, [&] { ++reloads; });
    // The argument is the ID of a cell in the main selector, here the one for large thumbnails.
    noPreview.actionSelectMain(1);
    const QList<QMessageBox *> asked = Alerts::openAlerts(withoutPreviews->docWindow());
    ASSERT_EQ(asked.size(), 1) << "the sheet asks once";
    EXPECT_EQ(asked.first()->windowModality(), Qt::WindowModal);
    // Button 1 is No. The reload signal must not be sent, and the size is checked too, since the
    // refused change may not be half done.
    Alerts::pressButton(asked.first(), 1);
    EXPECT_EQ(reloads, 0) << "No makes nothing";
    EXPECT_EQ(noPreview.browser()->thumbnailSize(), 128) << "no previews: the size stays";

    OVSDocument *document = open(makeAlbum(QStringLiteral("sizes"), numbered(6), false, true));
    AlbumPanes &panes = *AlbumPanes::of(*document);
    OVSTBView *view = browserOf(document);
    panes.switchItemTo(4);
    // Items are dimmed directly on the view, to see that their state survives when the view
    // changes to the other size.
    view->setItemLightless(true, 2);
    view->setItemLightless(true, 5);
    document->setIsBusy(true);
    // Refused means that nothing changed: the size is still 128 after the album is free again.
    EXPECT_FALSE(panes.actionChangeThumbnailSize()) << "refused while the album is busy";
    document->setIsBusy(false);
    EXPECT_EQ(view->thumbnailSize(), 128);
    panes.actionSelectMain(1);
    EXPECT_EQ(view->thumbnailSize(), 256);
    EXPECT_TRUE(view->thumbnailFilesPath().endsWith(QStringLiteral("size_preview")));
    EXPECT_EQ(document->currentItemID(), 4);
    EXPECT_TRUE(view->isItemLightlessbyID(2) && view->isItemLightlessbyID(5));
    EXPECT_FALSE(view->isItemLightlessbyID(3));
    // Choosing a cell names a size and does not flip it. A second choice of the same cell must not
    // go back to 128.
    panes.actionSelectMain(1);
    EXPECT_EQ(view->thumbnailSize(), 256) << "the same cell again changes nothing";
    EXPECT_EQ(panes.controls().matrixMain->checkedId(), 1);
}

// Right and Down step forward, Left and Up back, with a wrap at both ends. Starting at 1 of 3, the
// keys lead to 2, 3, round to 1, back round to 3, and then to 2.
TEST_F(AlbumPanesTest, ArrowKeysStepThroughTheItems)
{
    OVSDocument *document = open(makeAlbum(QStringLiteral("keys"), numbered(3)));
    QWidget *window = document->docWindow();
    struct Case
    {
        Qt::Key key;
        int expected;
    } cases[] = {{Qt::Key_Right, 2},
                 {Qt::Key_Down, 3},
                 {Qt::Key_Right, 1},
                 {Qt::Key_Up, 3},
                 {Qt::Key_Left, 2}};
    for (const Case &c : cases) {
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        // sendEvent delivers the key at once and straight to the window, so neither keyboard focus
        // nor a wait is needed before the check.
        QApplication::sendEvent(window, &press);
        EXPECT_EQ(document->currentItemID(), c.expected) << c.key;
    }
}

TEST_F(AlbumPanesTest, DroppedFilesAndPastedItemsAreImported)
{
    OVSDocument *source = open(makeAlbum(QStringLiteral("source"), {}, false, true));
    OVSTBView *sourceView = browserOf(source);
    // The photos are copied to a folder of this test first, so the drop never works on the fixture
    // files themselves.
    const QString incoming = AppTestEnvironment::newFolder(QStringLiteral("incoming"));
    QMimeData dropped;
    QList<QUrl> urls;
    for (const char *name : {"Nikon_D70.jpg", "Pentax_K10D.jpg"}) {
        const QString copy = incoming + QLatin1Char('/') + QLatin1String(name);
        ASSERT_TRUE(AppTestEnvironment::copyFixturePhoto(QLatin1String(name), copy));
        urls.append(QUrl::fromLocalFile(copy));
    }
    dropped.setUrls(urls);
    // The drop only starts the import. Its result is there once the album is idle again and has
    // both cells.
    ASSERT_TRUE(sourceView->handleDrop(&dropped, {20, 20}, Qt::CopyAction, false));
    // Both conditions are needed: an idle album alone does not prove that the imported items have
    // reached the view.
    ASSERT_TRUE(pumpUntil([&] { return !source->isBusyNow() && sourceView->cellCount() == 2; }));
    EXPECT_TRUE(QFileInfo::exists(urls.first().toLocalFile())) << "a copy leaves the original";
    // Only the part after the slash is compared, the number of items. Which item is current after
    // an import is left open.
    EXPECT_EQ(source->docWindow()->labelNumber()->text().section(QLatin1Char('/'), 1),
              QStringLiteral("2"));

    // Copy both items with a note, paste them into a second album: copies with the values.
    source->dataListHandle()->setItemToValueByID(QStringLiteral("Description"),
                                                 QStringLiteral("from the source"), 2);
    sourceView->setCellSelected(true, 1);
    sourceView->setCellSelected(true, 2);
    OVSDocument *target = open(makeAlbum(QStringLiteral("target"), {}, false, true));
    // The copy and paste commands are called on the window objects below the two albums' panes, so
    // each acts on its own album without either being the active window.
    auto *commands = AlbumPanes::of(*source)->findChild<OVSWindow *>();
    auto *pasteInto = AlbumPanes::of(*target)->findChild<OVSWindow *>();
    ASSERT_TRUE(commands && pasteInto);
    EXPECT_TRUE(commands->canCopy());
    commands->copy();
    EXPECT_TRUE(pasteInto->canPaste());
    pasteInto->paste();
    OVSTBView *targetView = browserOf(target);
    ASSERT_TRUE(pumpUntil([&] { return !target->isBusyNow() && targetView->cellCount() == 2; }));
    // Notes of both items are collected, since the order in which pasted items arrive is not part
    // of what is tested. One of them must have brought its note along.
    QStringList notes;
    for (int id = 1; id <= 2; ++id)
        notes.append(target->dataListHandle()->getItemByID(QStringLiteral("Description"), id));
    EXPECT_TRUE(notes.contains(QStringLiteral("from the source"))) << notes.join(',').toStdString();
    EXPECT_EQ(source->dataListHandle()->getItemCount(), 2) << "a paste copies";
}

} // namespace

// The context menu's commands act once their subsystems are installed: the turns change the
// photo, the arrange asks and reorders, the deletion takes the item away. Last in this file,
// since what it installs stays for the rest of the program.
TEST_F(AlbumPanesTest, ContextMenuCommandsAct)
{
    // The commands do nothing for an album opened before these calls have registered them, so they
    // come before open.
    AlbumAnnotation::install();
    PhotoEdits::install();
    QList<Values> items = {{{"File", "p1.jpg"}, {"CaptureDate", "2009-01-01 00:00:00"}},
                           {{"File", "p2.jpg"}, {"CaptureDate", "2008-01-01 00:00:00"}}};
    const QString package = makeAlbum(QStringLiteral("commands"), items, true, true);
    OVSDocument *document = open(package);
    ASSERT_TRUE(document);
    AlbumPanes &panes = *AlbumPanes::of(*document);
    const QString photo = AlbumPackage::photoFilesPath(package) + QStringLiteral("/p1.jpg");
    const QSize before = QImageReader(photo).size();
    // The photo has to be wider than high. With a square one, a quarter turn would not change the
    // size and the check below would prove nothing.
    ASSERT_GT(before.width(), before.height());
    panes.switchItemTo(1);
    // The left turn swaps width and height, and the right turn then restores them. The second case
    // depends on the first, so the order matters.
    for (const TBCommand turn : {TBCommand::RotateLeft, TBCommand::RotateRight}) {
        panes.performCommand(turn);
        ASSERT_TRUE(pumpUntil([&] { return !document->isBusyNow(); })) << int(turn);
        // A new reader looks at the file on disk, so this checks the stored photo and not just
        // what the window shows.
        const QSize after = QImageReader(photo).size();
        EXPECT_EQ(after, turn == TBCommand::RotateLeft ? before.transposed() : before);
    }
    panes.performCommand(TBCommand::ArrangeByCaptureTime);
    // The question is answered before the next wait, because pumpUntil of this file counts an
    // alert it finds as a failure.
    ASSERT_EQ(Alerts::openAlerts().size(), 1) << "the arrange asks first";
    Alerts::pressButton(Alerts::openAlerts().first(), 0);
    // p2.jpg was taken in 2008 and p1.jpg in 2009, so the order by capture time is the reverse of
    // the first one. The list is polled for it, since the reorder may not be done when the button
    // returns.
    ASSERT_TRUE(pumpUntil([&] {
        return filesInAlbumOrder(document) == QStringList({"p2.jpg", "p1.jpg"});
    }));
    // After the arrange, item 1 is p2.jpg, and that is the one deleted. The list and the photo
    // folder are both checked.
    panes.switchItemTo(1);
    panes.performCommand(TBCommand::MoveToTrash);
    ASSERT_TRUE(pumpUntil([&] { return !document->isBusyNow(); }));
    EXPECT_EQ(filesInAlbumOrder(document), QStringList{QStringLiteral("p1.jpg")});
    EXPECT_FALSE(QFileInfo::exists(AlbumPackage::photoFilesPath(package) + "/p2.jpg"));
}

// The album window shown and laid out on an X server of the test's own, driven through its
// menus, buttons and fields as a user does.
class AlbumWindowShownTest : public JourneyTest
{
protected:
    // The journey holds the open album, so it is ended before the base class takes down what the
    // album runs on.
    void TearDown() override
    {
        journey.reset();
        JourneyTest::TearDown();
    }
    // Opens the album through a journey and returns its document, or null with the reason
    // recorded. The document belongs to the journey's run, so the pointer is good only until the
    // next call or the end of the test.
    OVSDocument *openShown(const QString &package)
    {
        // The new journey is built before the assignment destroys the previous one, so a test that
        // opens albums in a loop has two journeys for a moment.
        journey = std::make_unique<AlbumJourney>(package);
        EXPECT_TRUE(journey->isOpen()) << journey->failure().toStdString();
        if (!journey->isOpen())
            return nullptr;
        // The tests read visible state right after opening, so work that the opening started has
        // to be over first.
        EXPECT_TRUE(journey->waitUntilIdle()) << "what the opening started ends";
        return journey->document();
    }
    // The command of that title key in the menu of that title key.
    void menu(const char *menuKey, const char *itemKey)
    {
        EXPECT_TRUE(journey->triggerKeys({menuKey, itemKey})) << journey->failure().toStdString();
    }
    // A member, so that the album stays open for the whole test and is closed at a fixed point in
    // TearDown.
    std::unique_ptr<AlbumJourney> journey;
};

// The cases build on one another: Forward goes from the photo to the clip, and Back returns to the
// photo. Rotation and deletion are hidden on the map, and Play is shown for the clip but not for
// the photo alone.
TEST_F(AlbumWindowShownTest, ToolBarButtonsFollowTheTabAndTheItem)
{
    OVSDocument *document = openShown(makeAlbum(
        QStringLiteral("bar"),
        {{{"File", "a.jpg"}}, {{"File", "b.jpg"}, {"DataType", "Video"}, {"VideoFile", "b.mov"}}}));
    ASSERT_NE(document, nullptr);
    const AlbumPanes::Controls &c = AlbumPanes::of(*document)->controls();
    // The order here is that of the shown array in the cases. A button added to one has to be
    // added at the same place in the other, and the count of 7 changed with it.
    const std::pair<const char *, QWidget *> buttons[] = {{"Back", c.buttonBack},
                                                          {"Forward", c.buttonForward},
                                                          {"Trash", c.buttonDelete},
                                                          {"Rotate Left", c.buttonRotateLeft},
                                                          {"Rotate Right", c.buttonRotateRight},
                                                          {"Play", c.buttonPlay},
                                                          {"Drawer", c.buttonShowDrawer}};
    struct Case
    {
        const char *name;
        std::function<void()> act;
        int shown[7]; // in the order of buttons; -1: either
    } cases[] = {
        {"map tab", [&] { menu("View", "MapView"); }, {1, 1, 0, 0, 0, 0, 1}},
        {"a photo alone", [&] { menu("View", "SingleItem"); }, {1, 1, 1, 1, 1, 0, 1}},
        {"a clip alone", [&] { c.buttonForward->click(); }, {1, 1, 1, 1, 1, 1, 1}},
        {"back to the photo", [&] { c.buttonBack->click(); }, {1, 1, 1, 1, 1, 0, 1}},
        {"browser", [&] { menu("View", "SmallThumbnails"); }, {1, 1, 1, 1, 1, -1, 1}},
        {"a tab without its own buttons",
         [&] { AlbumPanes::of(*document)->switchMainTab(0); },
         {0, 0, 0, 0, 0, -1, 1}},
    };
    for (const Case &k : cases) {
        k.act();
        // Gathers the names of the buttons in the wrong state, so a failure says which ones they
        // are. Buttons marked -1 are passed over.
        const auto wrong = [&] {
            QStringList names;
            for (int i = 0; i < 7; ++i)
                if (k.shown[i] >= 0 && buttons[i].second->isVisible() != bool(k.shown[i]))
                    names.append(QLatin1String(buttons[i].first));
            return names;
        };
        // The result is not used: if the time runs out, the next line fails with the names still
        // wrong.
        AppTestEnvironment::pumpUntil([&] { return wrong().isEmpty(); });
        EXPECT_TRUE(wrong().isEmpty()) << k.name << ": " << wrong().join(", ").toStdString();
    }
}

// The popup and the tab view number the maps differently: entry 2 of the popup is shown in slot 1
// of the tab view. The drag zoom button belongs to this map, the settings button does not.
TEST_F(AlbumWindowShownTest, MapTabOpensOnTheWebMap)
{
    OVSDocument *document = openShown(makeAlbum(QStringLiteral("map"), numbered(2)));
    ASSERT_NE(document, nullptr);
    menu("View", "MapView");
    AlbumMapTab *tab = AlbumMapTab::of(*document);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return tab->isVisible(); }));
    EXPECT_EQ(tab->popupMap()->currentIndex(), 2);
    EXPECT_EQ(tab->popupMap()->currentText(), LocalizedString(QStringLiteral("MapGoogle")));
    EXPECT_EQ(AlbumPanes::of(*document)->indexOfSelectedMap(), 2);
    EXPECT_EQ(tab->tabMap()->currentIndex(), 1) << "the web map's slot";
    EXPECT_TRUE(tab->buttonDragZoom()->isVisible());
    EXPECT_FALSE(tab->buttonMapSetting()->isVisible());
}

// Both commands need selected photos and bring the calendar to the week view. Each gets a fresh
// album, so the second also starts from the month view with nothing selected.
TEST_F(AlbumWindowShownTest, TimeShiftShowsTheWeekView)
{
    for (const char *command : {"TimeDifferenceRetrieve", "TimeCorrector"}) {
        SCOPED_TRACE(command);
        OVSDocument *document =
            openShown(makeAlbum(QStringLiteral("shift"),
                                {{{"File", "a.jpg"}, {"CaptureDate", "2008-05-01 20:15:00"}}}));
        ASSERT_NE(document, nullptr);
        // The calendar is in the drawer, which has to be open before its views can count as
        // visible.
        menu("View", "ShowDrawer");
        CalendarPane *calendar = CalendarPane::of(*document);
        ASSERT_NE(calendar, nullptr);
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
            return calendar->viewCalMonth()->isVisible();
        })) << "the album opens on the month view";
        // Nothing selected: said, and no window.
        menu("MenuAlbum", command);
        EXPECT_EQ(AppTestEnvironment::takeAlert(document->docWindow()),
                  LocalizedString(QStringLiteral("MessageSelectPhotosToShiftTimes")));
        // Ctrl+A selects every item, as Select All Items does.
        ASSERT_TRUE(
            AppTestEnvironment::pumpUntil([&] { return document->docWindow()->isActiveWindow(); }));
        // The key needs the active window, hence the wait above. The item's selection is checked
        // next, as the command would otherwise only repeat its message.
        QTest::keyClick(document->docWindow()->tabViewMain(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(document->selectedItems(), QList<int>{1});
        menu("MenuAlbum", command);
        QDialog *window = AlbumJourney::waitForWindow<QDialog>();
        ASSERT_NE(window, nullptr);
        // The page and the two buttons are checked separately, since changing the page from code
        // must also move the checked button from month to week.
        EXPECT_EQ(calendar->tabCalendar()->currentIndex(), CalendarPane::CalendarWeek);
        EXPECT_TRUE(calendar->buttonCal(CalendarPane::CalendarWeek)->isChecked());
        EXPECT_FALSE(calendar->buttonCal(CalendarPane::CalendarMonth)->isChecked());
        EXPECT_TRUE(
            AppTestEnvironment::pumpUntil([&] { return calendar->viewCalWeek()->isVisible(); }));
        window->reject();
        // The window must be gone before the next round, where waitForWindow could otherwise find
        // this one.
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !window->isVisible(); }));
    }
}

// The field is cleaned both when the user leaves it and when the sheet closes with the cursor
// still in it. The saved file is read each time, since a clean field alone does not prove that the
// clean text was stored.
TEST_F(AlbumWindowShownTest, IdentificationFieldCleansWhatIsTyped)
{
    OVSDocument *document = openShown(makeAlbum(QStringLiteral("ident"), numbered(1)));
    ASSERT_NE(document, nullptr);
    QLineEdit *field = document->docWindow()->fieldIdentification();
    QDialog *sheet = document->docWindow()->panelAlbumInfo();
    // An ASSERT in a lambda leaves only the lambda. The failure is recorded, but the test itself
    // continues.
    const auto showSheet = [&] {
        AlbumPanes::of(*document)->actionShowAlbumInfo();
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return field->isVisible(); }));
    };
    // Closing the sheet is what ends the editing, so it comes before the save.
    const auto closeSheetAndSave = [&] {
        sheet->reject();
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !sheet->isVisible(); }));
        menu("MenuFile", "Save");
    };
    const auto type = [&](const QString &text) {
        // A click gives the field the focus only in the active window, which on a busy machine
        // the shown window may become a little later.
        AppTestEnvironment::pumpUntil([&] { return field->window()->isActiveWindow(); });
        QTest::mouseDClick(field, Qt::LeftButton);
        // Selects the whole text, because a double click marks one word only and typing would
        // leave the rest of the old identifier in place.
        field->selectAll();
        QTest::keyClicks(field, text);
    };
    // Reads the property list from disk into a list of its own, so the values held by the open
    // document cannot hide a save that did not happen.
    const auto saved = [&] {
        DataListHandle list;
        EXPECT_TRUE(list.openFromFile(
            AlbumPackage::pathIn(document->fileName(), AlbumPackage::kStudioPlist)));
        return list.getHead(QStringLiteral("Identification"));
    };

    showSheet();
    type(QStringLiteral("My Album/***"));
    QTest::keyClick(field, Qt::Key_Tab);
    // The space, the slash and the three stars are replaced one by one, which gives one underscore
    // inside and four at the end. Since letters remain, no new UUID is made, unlike for the stars
    // alone.
    EXPECT_EQ(field->text(), QStringLiteral("My_Album____")) << "cleaned when editing ends";
    closeSheetAndSave();
    EXPECT_EQ(saved(), QStringLiteral("My_Album____"));

    // The sheet closed while still typing: nothing valid kept gives a new identifier.
    showSheet();
    type(QStringLiteral("***"));
    // Makes sure that editing has not ended yet. Otherwise the case would be the same as the one
    // with the Tab key.
    ASSERT_TRUE(field->hasFocus());
    closeSheetAndSave();
    const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(uuid.match(saved()).hasMatch()) << saved().toStdString();
    // The field and the file have the same UUID, so it was made once and not again for the save.
    EXPECT_EQ(field->text(), saved());
}

// The panel and the report at the end both have the command's own title. The files exist in this
// album, since the command renames them as well as the list entries.
TEST_F(AlbumWindowShownTest, RenameByPatternIsTitledByItsOwnName)
{
    OVSDocument *document =
        openShown(makeAlbum(QStringLiteral("rename"), numbered(2), /*photos*/ true));
    ASSERT_NE(document, nullptr);
    const QString title = LocalizedString(QStringLiteral("RenameFilesByAppendingNumbers"));
    menu("MenuAlbum", "RenameFilesByAppendingNumbers");
    // The panel opens from the menu command and is waited for by its class, so another dialog
    // would not be taken for it.
    FileRenamePanel *panel = AlbumJourney::waitForWindow<FileRenamePanel>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), title);
    QTest::keyClicks(panel->textNamePrefix, QStringLiteral("Trip-"));
    auto *ok = panel->findChild<QPushButton *>(QStringLiteral("buttonOK"));
    ASSERT_NE(ok, nullptr);
    ok->click();
    QMessageBox *report = nullptr;
    // Uses the wait of AppTestEnvironment, as an alert is expected here. The one at the top of
    // this file would report it as a failure and close it before it could be read.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
        const QList<QMessageBox *> alerts = Alerts::openAlerts(document->docWindow());
        report = alerts.isEmpty() ? nullptr : alerts.first();
        return report != nullptr;
    }));
    EXPECT_EQ(report->text(), title);
    EXPECT_EQ(report->informativeText(),
              LocalizedString(QStringLiteral("MessageRenameFiles")).arg(2));
    // Closed before the list is read, so the report does not stay open into the teardown.
    report->done(0);
    const DataListHandle &list = *document->dataListHandle();
    // The typed prefix is followed by a number counted from 1 in album order, and the extension is
    // kept: p1.jpg becomes Trip-1.jpg.
    EXPECT_EQ(list.getItemByID(QStringLiteral("File"), 1), QStringLiteral("Trip-1.jpg"));
    EXPECT_EQ(list.getItemByID(QStringLiteral("File"), 2), QStringLiteral("Trip-2.jpg"));
}
