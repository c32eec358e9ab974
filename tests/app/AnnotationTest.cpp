/*
 * Drives the annotation actions of an album through a real document on a scratch package: notes,
 * stars, cover, search, sorting and renaming. A test builds a package, opens it through the
 * fixture's controller, calls an action and reads the result back from the data list, the widgets
 * or the files on disk. Item ids count from 1 while the lists of values count from 0, so items[0]
 * describes item 1. Where an action asks first, its alert does not block, and the test must answer
 * it before it looks at the result.
 */
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/AlbumAnnotation.h"
#include "app/AlbumPackage.h"
#include "app/AlbumPanes.h"
#include "app/AlbumWindow.h"
#include "app/DataSourceKeywordsList.h"
#include "app/OVSDocument.h"
#include "app/OVSDocumentController.h"
#include "app/OVSSearchField.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "views/AlbumViews.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

using Values = AppTestEnvironment::ItemValues;

// The two flags add photo files and previews to the thumbnails, which are written in any case, so
// that renames and cover icons have real files to work on.
QString makeAlbum(const QString &name, const QList<Values> &items)
{
    return AppTestEnvironment::makeAlbum(name, items, true, true);
}

QList<Values> numbered(int n)
{
    return AppTestEnvironment::numberedItems(n);
}

class AnnotationTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Comes first because it creates the QApplication and points the settings at the scratch
        // home.
        AppTestEnvironment::home();
        AlbumViews::install();
        AlbumAnnotation::install();
    }
    void SetUp() override
    {
        controller = std::make_unique<OVSDocumentController>();
        controller->awakeFromNib();
    }
    void TearDown() override
    {
        // Alerts that a test left open are ended while their documents still exist; only then does
        // the controller go.
        for (QMessageBox *alert : Alerts::openAlerts())
            alert->done(1);
        controller.reset();
        QCoreApplication::processEvents();
    }
    OVSDocument *open(const QString &package)
    {
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
        // An ASSERT cannot be used in a function that returns a value, so a failed open is only
        // recorded here and callers stop on the null pointer with their own ASSERT_TRUE.
        EXPECT_NE(document, nullptr);
        if (document) {
            EXPECT_NE(AlbumAnnotation::of(*document), nullptr);
        }
        return document;
    }
    static void select(OVSDocument *document, const QList<int> &ids, int current)
    {
        AlbumPanes &panes = *AlbumPanes::of(*document);
        TBBrowser &browser = *panes.browser();
        // Clearing first makes ids the whole selection and not an addition to the last one. The
        // current item is set separately and may lie outside the selection, which several tests
        // rely on.
        browser.deselectAllItems();
        for (int id : ids)
            browser.setCellSelected(true, id);
        document->setCurrentItem(current);
    }
    static QString value(OVSDocument *document, const char *key, int id)
    {
        return document->dataListHandle()->getItemByID(QLatin1String(key), id);
    }
    // Presses the first button of the one alert that opens.
    static QString answerAlert(int button)
    {
        QString text;
        EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] {
            // The predicate does the work itself: it returns false while no alert is open, which
            // keeps the events running, and otherwise saves the text before the press, since the
            // press can end the alert. The index counts the alert's buttons from 0.
            const QList<QMessageBox *> alerts = Alerts::openAlerts();
            if (alerts.isEmpty())
                return false;
            text = alerts.first()->text() + " / " + alerts.first()->informativeText();
            Alerts::pressButton(alerts.first(), button);
            return true;
        }));
        return text;
    }
    std::unique_ptr<OVSDocumentController> controller;
};

} // namespace

TEST_F(AnnotationTest, NotesChangeTheSetOnlyAndTheDrawerFollows)
{
    QList<Values> items = numbered(4);
    items[0]["Description"] = "x";
    items[1]["Description"] = "x";
    items[3]["Description"] = "keep";
    OVSDocument *document = open(makeAlbum("notes", items));
    ASSERT_TRUE(document);
    AlbumAnnotation &a = *AlbumAnnotation::of(*document);
    document->switchMainTab(AlbumWindow::MainTabBrowser);

    select(document, {1, 2}, 2);
    // With true the text is added to the end of each note, so "x" becomes "xabc"; with false, as
    // further down, it replaces the note. Item 2 is current, so the drawer has to show the new
    // text at once.
    a.setNoteOfItems(document->selectedItems(), "abc", true);
    EXPECT_EQ(value(document, "Description", 1), "xabc");
    EXPECT_EQ(value(document, "Description", 2), "xabc");
    EXPECT_EQ(document->docWindow()->textItemDescription()->toPlainText(), "xabc");

    // The current item (4) outside the selection gets nothing, even after it is left.
    select(document, {1, 2}, 4);
    a.setNoteOfItems({1, 2}, "set", false);
    document->setCurrentItem(3);
    EXPECT_EQ(value(document, "Description", 4), "keep");
    EXPECT_EQ(value(document, "Description", 1), "set");

    // An empty find changes nothing.
    a.replaceInNotes({1, 2, 3, 4}, "", "zzz", false);
    EXPECT_EQ(value(document, "Description", 1), "set");
    // The last argument makes the search ignore case, and every match in a note is replaced: "E"
    // finds the one e of "set" and both of "keep", which gives "sot" and "koop".
    a.replaceInNotes({1, 2, 3, 4}, "E", "o", true);
    EXPECT_EQ(value(document, "Description", 1), "sot");
    EXPECT_EQ(value(document, "Description", 4), "koop");

    // Copy names with one item selected: every item.
    select(document, {2}, 2);
    a.actionCopyFilenamesToNotes();
    answerAlert(0);
    // The file name without its extension replaces the old note: item 1 goes from "sot" to "p1",
    // and item 4 from "koop" to "p4", although only item 2 was selected.
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ(value(document, "Description", id), QStringLiteral("p%1").arg(id));
}

TEST_F(AnnotationTest, StarsByTabSelectionAndCurrent)
{
    struct Case
    {
        const char *name;
        int tab;
        QList<int> selected;
        int current;
        QStringList stars; // items 1..4 after Add Star
    };
    // The tab decides which items get the star. The browser takes the selection, or the current
    // item when nothing is selected; the single item tab takes the current item 4 even though 1
    // and 2 are selected; the map changes nothing.
    const Case cases[] = {
        {"browser with a selection",
         AlbumWindow::MainTabBrowser,
         {1, 2, 3},
         3,
         {"1", "1", "1", ""}},
        {"browser without a selection", AlbumWindow::MainTabBrowser, {}, 2, {"", "1", "", ""}},
        {"single item", AlbumWindow::MainTabSingleItem, {1, 2}, 4, {"", "", "", "1"}},
        {"map", AlbumWindow::MainTabMap, {1, 2}, 1, {"", "", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OVSDocument *document =
            open(makeAlbum(QStringLiteral("stars%1").arg(c.current), numbered(4)));
        ASSERT_TRUE(document);
        document->switchMainTab(c.tab);
        select(document, c.selected, c.current);
        // Sent as a command through the panes, after the tab, the selection and the current item
        // are set, because all three decide the outcome.
        AlbumPanes::of(*document)->performCommand(TBCommand::AddStar);
        QStringList stars;
        for (int id = 1; id <= 4; ++id)
            stars.append(value(document, "Star", id));
        EXPECT_EQ(stars, c.stars);
    }

    QList<Values> items = numbered(3);
    items[0]["Star"] = "2";
    items[1]["Star"] = "1";
    OVSDocument *document = open(makeAlbum("golden", items));
    ASSERT_TRUE(document);
    AlbumAnnotation &a = *AlbumAnnotation::of(*document);
    document->setCurrentItem(1);
    EXPECT_FALSE(a.buttonGoldenStar()->isHidden()) << "\"2\" shows the golden star";
    EXPECT_TRUE(a.buttonGrayStar()->isHidden());
    document->switchMainTab(AlbumWindow::MainTabBrowser);
    a.actionSelectStarPhotos();
    EXPECT_EQ(document->selectedItems(), QList<int>({2})) << "\"2\" is not selected";
    // The inverse runs over all three items, so {2} turns into {1, 3}, the golden one included.
    a.actionInverseSelection();
    EXPECT_EQ(document->selectedItems(), QList<int>({1, 3}));
}

TEST_F(AnnotationTest, CoverSetsAndClearsThePackageIcon)
{
    QStringList calls;
    // Records the icon requests instead of carrying them out. Each entry holds the package name,
    // the icon's file name and the name of its folder; an empty icon path leaves the last two
    // blank, which is how clearing the icon shows up as "cover.album" and two spaces.
    AlbumAnnotation::setIconSetter([&](const QString &package, const QString &icon) {
        calls.append(QFileInfo(package).fileName() + " " + QFileInfo(icon).fileName() + " " +
                     QFileInfo(QFileInfo(icon).path()).fileName());
        return true;
    });
    const QString package = makeAlbum("cover", numbered(4));
    // Without its preview, item 3 has to fall back to the thumbnail for the icon, while item 4
    // still uses its preview.
    QFile::remove(AlbumFolders::forPackage(package).previewOf("p3.jpg"));
    OVSDocument *document = open(package);
    ASSERT_TRUE(document);
    AlbumAnnotation &a = *AlbumAnnotation::of(*document);
    document->setCurrentItem(4);
    a.checkCoverPhotoBox()->click();
    EXPECT_EQ(document->dataListHandle()->getHead("CoverFile"), "p4.jpg");
    EXPECT_TRUE(a.checkCoverPhotoBox()->isChecked());
    document->setCurrentItem(3);
    EXPECT_FALSE(a.checkCoverPhotoBox()->isChecked());
    // This makes item 3 the cover and leaves the box checked, so the click that follows unchecks
    // it and clears the cover.
    a.setCoverPhoto(true);
    a.checkCoverPhotoBox()->click();
    EXPECT_EQ(document->dataListHandle()->getHead("CoverFile"), "");
    EXPECT_EQ(calls, QStringList({"cover.album p4.jpg size_preview",
                                  "cover.album p3.jpg size_thumbnail", "cover.album  "}));
    // The recorder refers to the local list of calls, so a setter without captures replaces it
    // before that list goes out of scope.
    AlbumAnnotation::setIconSetter([](const QString &, const QString &) { return false; });
}

TEST_F(AnnotationTest, SearchHighlightsComposedAndCaseFoldedMatches)
{
    QList<Values> items = numbered(5);
    items[1]["Description"] = "Beach day";
    items[3]["File"] = "MY_BEACH.jpg";
    items[2]["Keywords"] = "sea;";
    // The query further down uses the single character U+00E9 and a small first letter, so this
    // name matches only if both composition and case are evened out.
    items[4]["File"] = QString("E\u0301te\u0301.jpg"); // decomposed, as old albums hold it
    OVSDocument *document = open(makeAlbum("search", items));
    ASSERT_TRUE(document);
    AlbumAnnotation &a = *AlbumAnnotation::of(*document);
    TBBrowser &browser = *AlbumPanes::of(*document)->browser();
    document->setCurrentItem(1);
    // Collects the items that are not dimmed, which is how the browser shows the matches.
    const auto lit = [&] {
        QList<int> ids;
        for (int id = 1; id <= 5; ++id)
            if (!browser.isItemLightlessbyID(id))
                ids.append(id);
        return ids;
    };
    struct Case
    {
        QString text;
        QList<int> lit;
        int count;
    };
    // "beach" is found in the note of item 2 and in the file name of item 4. ";" finds item 3
    // through its stored keywords "sea;". A text without a match and an empty text both leave
    // every item lit, and the count of 0 tells that nothing is highlighted.
    const Case cases[] = {
        {"beach", {2, 4}, 2},
        {";", {3}, 1},
        {QString("\u00e9t\u00e9"), {5}, 1},
        {"nothing such", {1, 2, 3, 4, 5}, 0},
        {"", {1, 2, 3, 4, 5}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        document->docWindow()->fieldSearch()->setText(c.text);
        a.actionSearch();
        EXPECT_EQ(lit(), c.lit);
        EXPECT_EQ(document->highLightedCount(), c.count);
        // A search must not move the current item, even when item 1 is not among the matches.
        EXPECT_EQ(document->currentItemID(), 1);
    }
}

TEST_F(AnnotationTest, ArrangeByFileTypeAndByTime)
{
    // One item of each kind: a video, a photo with a raw file, a plain photo without a date, and a
    // stereo photo.
    QList<Values> items = {
        {{"File", "v.jpg"},
         {"VideoFile", "v.mov"},
         {"DataType", "Video"},
         {"CaptureDate", "2008-01-02 00:00:00"}},
        {{"File", "r.jpg"}, {"RawFile", "r.CR2"}, {"CaptureDate", "2007-01-01 00:00:00"}},
        {{"File", "p.jpg"}},
        {{"File", "s.jpg"},
         {"StereoFile", "s.mpo"},
         {"DataType", "Stereo"},
         {"CaptureDate", "2009-01-01 00:00:00"}},
    };
    OVSDocument *document = open(makeAlbum("arrange", items));
    ASSERT_TRUE(document);
    AlbumAnnotation &a = *AlbumAnnotation::of(*document);
    // Ids follow the position in the list after a sort, so reading ids 1 to 4 gives the new order.
    const auto order = [&] {
        QStringList files;
        for (int id = 1; id <= 4; ++id)
            files.append(value(document, "File", id));
        return files;
    };
    document->switchMainTab(AlbumWindow::MainTabMap);
    a.doArrangePhotosByKey("DataType", true);
    answerAlert(1); // No
    EXPECT_EQ(order(), QStringList({"v.jpg", "r.jpg", "p.jpg", "s.jpg"}));
    a.doArrangePhotosByKey("DataType", true);
    answerAlert(0);
    // Ascending by type puts the plain photo first, then raw, stereo and video. After the sort the
    // first item is current and the browser has replaced the map.
    EXPECT_EQ(order(), QStringList({"p.jpg", "r.jpg", "s.jpg", "v.jpg"}));
    EXPECT_EQ(document->currentItemID(), 1);
    EXPECT_EQ(document->indexOfSelectedMainTab(), int(AlbumWindow::MainTabBrowser));
    // This call sorts without an alert. Descending by date gives 2009, 2008, 2007.
    a.arrangePhotosByKey("CaptureDate", false);
    EXPECT_EQ(order(), QStringList({"s.jpg", "v.jpg", "r.jpg", "p.jpg"})) << "undated last";
}

TEST_F(AnnotationTest, PatternRenameJobMovesFilesAndSavesTheList)
{
    const QString package = makeAlbum("rename", numbered(3));
    OVSDocument *document = open(package);
    ASSERT_TRUE(document);
    AlbumAnnotation &a = *AlbumAnnotation::of(*document);
    // The cover is stored by file name, so the job has to rewrite this entry when it renames
    // p2.jpg.
    document->dataListHandle()->setHeadToValue("CoverFile", QString("p2.jpg"));
    const auto pattern = [](const FileRenaming::ItemFiles &item, int k, const QString &date,
                            const QString &photos) {
        return AlbumAnnotation::patternNameOf("Trip_", "", 1, item, k, date, photos);
    };
    // The second round asks for names the files already bear, so each one gets "(1)":
    // Trip_0002.jpg becomes Trip_0002(1).jpg.
    for (const char *suffix : {"", "(1)"}) {
        ASSERT_TRUE(a.startRenames({1, 2, 3}, pattern));
        EXPECT_FALSE(a.startRenames({1}, pattern)) << "refused while busy";
        answerAlert(0);
        // Work may go on after the answer, so the results are read only once the document is idle.
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
        EXPECT_EQ(a.lastRenamedCount(), 3);
        EXPECT_EQ(value(document, "File", 2), QStringLiteral("Trip_0002%1.jpg").arg(suffix));
    }
    // The test never saves the list itself; finding the new names in the file on disk shows that
    // the job did.
    const auto saved =
        PropertyList::readFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist));
    ASSERT_TRUE(saved && saved->dict());
    DataListHandle reread;
    ASSERT_TRUE(reread.openFromFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist)));
    EXPECT_EQ(reread.getItemByID("File", 3), "Trip_0003(1).jpg");
    EXPECT_EQ(reread.getHead("CoverFile"), "Trip_0002(1).jpg");
    const AlbumFolders folders = AlbumFolders::forPackage(package);
    // Photo, preview and thumbnail of an item share one name and must be renamed together.
    // Comparing the whole listing also shows that no file with an old name is left.
    for (const QString &folder : {folders.photos, folders.previews, folders.thumbnails})
        EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
                  QStringList({"Trip_0001(1).jpg", "Trip_0002(1).jpg", "Trip_0003(1).jpg"}));
}

TEST_F(AnnotationTest, RawFilesOfAnAlbumWithoutRawFolderAlert)
{
    QList<Values> items = numbered(1);
    // The item names a raw file, but the package is built without a folder for raw files.
    items[0]["RawFile"] = "p1.CR2";
    OVSDocument *document = open(makeAlbum("noraw", items));
    ASSERT_TRUE(document);
    document->setCurrentItem(1);
    AlbumAnnotation::of(*document)->actionShowRawFilesInFinder();
    EXPECT_TRUE(answerAlert(0).contains(LocalizedString("NoRawFile")));
}
