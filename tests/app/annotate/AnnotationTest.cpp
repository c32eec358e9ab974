/*
 * Exercises the annotation features of an open album: notes, stars, cover, search, arranging,
 * renaming, keyword groups, info addresses and reveal. A test builds a package on disk, opens it
 * through the controller, acts through the document's AlbumAnnotation and AlbumPanes, then
 * compares the data list, the widgets or the files. Item ids count from 1 while the value lists
 * count from 0, so items[0] describes item 1. An action that asks a question must be followed by
 * answerAlert(), and a rename also by a wait until the document is no longer busy. The tests that
 * need a session bus run in a second process of this same program.
 */
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "PlistPeer.h"
#include "TestSupport.h"
#include "app/annotate/AlbumAnnotation.h"
#include "app/annotate/DataSourceKeywordsList.h"
#include "app/annotate/KeywordOperations.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "app/widgets/OVSSearchField.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "views/services/AlbumViews.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QUrl>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using Values = AppTestEnvironment::ItemValues;

// Asks for photos and previews as well as thumbnails, because the rename and cover tests look into
// all of those folders.
QString makeAlbum(const QString &name, const QList<Values> &items)
{
    return AppTestEnvironment::makeAlbum(name, items, true, true);
}

QList<Values> numbered(int n)
{
    return AppTestEnvironment::numberedItems(n);
}

class AnnotationTest : public AppFixture
{
protected:
    // The scratch home comes first, so that the installs already run against it. The session bus
    // suite below inherits this function, and googletest calls it once for each suite, so in a
    // full run both installs are repeated within one process.
    static void SetUpTestSuite()
    {
        AppTestEnvironment::home();
        AlbumViews::install();
        AlbumAnnotation::install();
    }
    // A failed open is recorded here but null is still returned, so each test asserts on the
    // result before using it.
    OVSDocument *open(const QString &package)
    {
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
        EXPECT_NE(document, nullptr);
        if (document) {
            EXPECT_NE(AlbumAnnotation::of(*document), nullptr);
        }
        return document;
    }
    // Replaces the whole selection with ids. The current item is set on its own and may lie
    // outside the selection, which the note and star tests depend on.
    static void select(OVSDocument *document, const QList<int> &ids, int current)
    {
        AlbumPanes &panes = *AlbumPanes::of(*document);
        TBBrowser &browser = *panes.browser();
        browser.deselectAllItems();
        for (int id : ids)
            browser.setCellSelected(true, id);
        document->setCurrentItem(current);
    }
    // Reads the list held in memory; what was saved to disk needs a separate read.
    static QString value(OVSDocument *document, const char *key, int id)
    {
        return document->dataListHandle()->getItemByID(QLatin1String(key), id);
    }
    // Presses the first button of the one alert that opens.
    static QString answerAlert(int button)
    {
        // Stays empty when no alert came before the failure cap; the expectation around the wait
        // then fails too.
        QString text;
        EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] {
            const QList<QMessageBox *> alerts = Alerts::openAlerts();
            if (alerts.isEmpty())
                return false;
            // The text is read before the button is pressed, since the press may close the alert
            // and the pointer is not used after it.
            text = alerts.first()->text() + " / " + alerts.first()->informativeText();
            Alerts::pressButton(alerts.first(), button);
            return true;
        }));
        return text;
    }
};

} // namespace

// Item 3 starts without a note and item 4 with one that must survive the edits aimed at items 1
// and 2.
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
    // With true the text is appended, so "x" becomes "xabc". With false, as further down, it
    // replaces the note.
    a.setNoteOfItems(document->selectedItems(), "abc", true);
    EXPECT_EQ(value(document, "Description", 1), "xabc");
    EXPECT_EQ(value(document, "Description", 2), "xabc");
    EXPECT_EQ(document->docWindow()->textItemDescription()->toPlainText(), "xabc");

    // The current item (4) outside the selection gets nothing, even after it is left.
    select(document, {1, 2}, 4);
    a.setNoteOfItems({1, 2}, "set", false);
    // The move away from item 4 comes before the checks, so that a write made on leaving it would
    // show up in them.
    document->setCurrentItem(3);
    EXPECT_EQ(value(document, "Description", 4), "keep");
    EXPECT_EQ(value(document, "Description", 1), "set");

    // An empty find changes nothing.
    a.replaceInNotes({1, 2, 3, 4}, "", "zzz", false);
    EXPECT_EQ(value(document, "Description", 1), "set");
    // The last argument makes the find ignore case: "E" matches the "e" in "set", giving "sot",
    // and both in "keep", giving "koop".
    a.replaceInNotes({1, 2, 3, 4}, "E", "o", true);
    EXPECT_EQ(value(document, "Description", 1), "sot");
    EXPECT_EQ(value(document, "Description", 4), "koop");

    // Copy names with one item selected: every item.
    select(document, {2}, 2);
    // The copied name loses its extension, so p2.jpg gives "p2", and it overwrites the notes left
    // by the steps above.
    a.actionCopyFilenamesToNotes();
    answerAlert(0);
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
    // In the browser the selection gets the star, or the current item when nothing is selected.
    // The single item tab uses the current item and ignores the selection, and on the map the
    // command does nothing.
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
        // A fresh album for each case, so that no star carries over. The current items 3, 2, 4 and
        // 1 differ and so also tell the album names apart.
        OVSDocument *document =
            open(makeAlbum(QStringLiteral("stars%1").arg(c.current), numbered(4)));
        ASSERT_TRUE(document);
        document->switchMainTab(c.tab);
        select(document, c.selected, c.current);
        AlbumPanes::of(*document)->performCommand(TBCommand::AddStar);
        QStringList stars;
        for (int id = 1; id <= 4; ++id)
            stars.append(value(document, "Star", id));
        EXPECT_EQ(stars, c.stars);
    }

    // Item 1 holds "2", item 2 holds "1" and item 3 has no star, so the selection below can tell
    // the plain star from both other states.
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
    // The inverse is taken over the whole album: with only item 2 selected out of three, items 1
    // and 3 remain.
    a.actionInverseSelection();
    EXPECT_EQ(document->selectedItems(), QList<int>({1, 3}));
}

TEST_F(AnnotationTest, CoverSetsAndClearsThePackageIcon)
{
    QStringList calls;
    // Takes the place of the real icon change and records the package name, the icon's file name
    // and the folder it lies in, which tells a preview from a thumbnail.
    AlbumAnnotation::setIconSetter([&](const QString &package, const QString &icon) {
        calls.append(QFileInfo(package).fileName() + " " + QFileInfo(icon).fileName() + " " +
                     QFileInfo(QFileInfo(icon).path()).fileName());
        return true;
    });
    const QString package = makeAlbum("cover", numbered(4));
    // Without its preview, item 3 has to fall back on its thumbnail as the icon, which the second
    // recorded call shows.
    QFile::remove(AlbumFolders::forPackage(package).previewOf("p3.jpg"));
    OVSDocument *document = open(package);
    ASSERT_TRUE(document);
    AlbumAnnotation &a = *AlbumAnnotation::of(*document);
    document->setCurrentItem(4);
    a.checkCoverPhotoBox()->click();
    EXPECT_EQ(document->dataListHandle()->getHead("CoverFile"), "p4.jpg");
    EXPECT_TRUE(a.checkCoverPhotoBox()->isChecked());
    // The box follows the current item: the cover is still p4.jpg, so it is unchecked on item 3.
    document->setCurrentItem(3);
    EXPECT_FALSE(a.checkCoverPhotoBox()->isChecked());
    a.setCoverPhoto(true);
    // Item 3 is the cover by now, so this click unchecks the box and clears the cover. The setter
    // then gets an empty icon path, recorded as the package name followed by two spaces.
    a.checkCoverPhotoBox()->click();
    EXPECT_EQ(document->dataListHandle()->getHead("CoverFile"), "");
    EXPECT_EQ(calls, QStringList({"cover.album p4.jpg size_preview",
                                  "cover.album p3.jpg size_thumbnail", "cover.album  "}));
    // The setter is static and the recorder refers to the local list, so it is replaced before
    // that list goes out of scope.
    AlbumAnnotation::setIconSetter([](const QString &, const QString &) { return false; });
}

// Matches are spread over a note, file names and keywords, so each case shows which of the fields
// the search reads.
TEST_F(AnnotationTest, SearchHighlightsComposedAndCaseFoldedMatches)
{
    QList<Values> items = numbered(5);
    items[1]["Description"] = "Beach day";
    items[3]["File"] = "MY_BEACH.jpg";
    items[2]["Keywords"] = "sea;";
    items[4]["File"] = QString("E\u0301te\u0301.jpg"); // decomposed, as old albums hold it
    OVSDocument *document = open(makeAlbum("search", items));
    ASSERT_TRUE(document);
    AlbumAnnotation &a = *AlbumAnnotation::of(*document);
    TBBrowser &browser = *AlbumPanes::of(*document)->browser();
    document->setCurrentItem(1);
    // Collects the items that are not dimmed. A search without a hit dims nothing, so all five ids
    // come back although the highlighted count is 0.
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
    // "beach" hits the note of item 2 and the file name of item 4, whatever the case. The ";"
    // finds only item 3, whose keywords hold one. The composed lower-case name must match the
    // decomposed name of item 5 that starts with a capital.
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
        // A search changes the highlighting only; the current item stays where it was.
        EXPECT_EQ(document->currentItemID(), 1);
    }
}

TEST_F(AnnotationTest, ArrangeByFileTypeAndByTime)
{
    // The RAW photo and the plain photo carry no DataType, and the plain photo has no date either,
    // so both sorts meet missing values.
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
    // Arranging renumbers the items, so id 1 is whichever item now comes first, and reading ids 1
    // to 4 gives the new order.
    const auto order = [&] {
        QStringList files;
        for (int id = 1; id <= 4; ++id)
            files.append(value(document, "File", id));
        return files;
    };
    // Starts on the map tab, so that the check below can show that arranging switches to the
    // browser.
    document->switchMainTab(AlbumWindow::MainTabMap);
    a.doArrangePhotosByKey("DataType", true);
    answerAlert(1); // No
    EXPECT_EQ(order(), QStringList({"v.jpg", "r.jpg", "p.jpg", "s.jpg"}));
    // The same request again, now confirmed: the plain photo comes first, then the photo with a
    // RAW file, the stereo picture and the video.
    a.doArrangePhotosByKey("DataType", true);
    answerAlert(0);
    EXPECT_EQ(order(), QStringList({"p.jpg", "r.jpg", "s.jpg", "v.jpg"}));
    EXPECT_EQ(document->currentItemID(), 1);
    EXPECT_EQ(document->indexOfSelectedMainTab(), int(AlbumWindow::MainTabBrowser));
    // This variant asks no question. With false the newest comes first: 2009, 2008, 2007, then the
    // item without a date.
    a.arrangePhotosByKey("CaptureDate", false);
    EXPECT_EQ(order(), QStringList({"s.jpg", "v.jpg", "r.jpg", "p.jpg"})) << "undated last";
}

TEST_F(AnnotationTest, PatternRenameJobMovesFilesAndSavesTheList)
{
    const QString package = makeAlbum("rename", numbered(3));
    OVSDocument *document = open(package);
    ASSERT_TRUE(document);
    AlbumAnnotation &a = *AlbumAnnotation::of(*document);
    // Written straight into the list head, so that the job has a cover name to carry along from
    // p2.jpg to the new name.
    document->dataListHandle()->setHeadToValue("CoverFile", QString("p2.jpg"));
    // Index type 1 appends a running number of four digits, so item 2 becomes Trip_0002.jpg.
    const auto pattern = [](const FileRenaming::ItemFiles &item, int k, const QString &date,
                            const QString &photos) {
        return AlbumAnnotation::patternNameOf("Trip_", "", 1, item, k, date, photos);
    };
    TBBrowser *browser = AlbumPanes::of(*document)->browser();
    // The Control modifier adds to the selection, so items 1 and 3 end up selected together with
    // item 2 left out.
    browser->selectCellByID(1, Qt::ControlModifier);
    browser->selectCellByID(3, Qt::ControlModifier);
    // The second round asks for the names the files already have. Those count as taken, so
    // Trip_0002.jpg becomes Trip_0002(1).jpg.
    for (const char *suffix : {"", "(1)"}) {
        ASSERT_TRUE(a.startRenames({1, 2, 3}, pattern));
        // Must come before the alert is answered: the album counts as busy as soon as the first
        // call has returned.
        EXPECT_FALSE(a.startRenames({1}, pattern)) << "refused while busy";
        answerAlert(0);
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
        EXPECT_EQ(a.lastRenamedCount(), 3);
        EXPECT_EQ(value(document, "File", 2), QStringLiteral("Trip_0002%1.jpg").arg(suffix));
        EXPECT_EQ(browser->getSelectedItems(), QList<int>({1, 3})) << "the selection stays";
    }
    // The file is first checked to be a property list with a dictionary at its top, then loaded
    // into a second handle, so the names below come from disk and not from the open document.
    const auto saved =
        PropertyList::readFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist));
    ASSERT_TRUE(saved && saved->dict());
    DataListHandle reread;
    ASSERT_TRUE(reread.openFromFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist)));
    EXPECT_EQ(reread.getItemByID("File", 3), "Trip_0003(1).jpg");
    EXPECT_EQ(reread.getHead("CoverFile"), "Trip_0002(1).jpg");
    const AlbumFolders folders = AlbumFolders::forPackage(package);
    // The listings are compared whole, so a file left under p1.jpg or under a first-round name
    // would fail just as a missing one would.
    for (const QString &folder : {folders.photos, folders.previews, folders.thumbnails})
        EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
                  QStringList({"Trip_0001(1).jpg", "Trip_0002(1).jpg", "Trip_0003(1).jpg"}));
}

TEST_F(AnnotationTest, RawFilesOfAnAlbumWithoutRawFolderAlert)
{
    QList<Values> items = numbered(1);
    // Only the list names this RAW file; the package is built without it and without a folder to
    // hold it.
    items[0]["RawFile"] = "p1.CR2";
    OVSDocument *document = open(makeAlbum("noraw", items));
    ASSERT_TRUE(document);
    document->setCurrentItem(1);
    AlbumAnnotation::of(*document)->actionShowRawFilesInFinder();
    EXPECT_TRUE(answerAlert(0).contains(LocalizedString("NoRawFile")));
}

// Date-indexed names through the rename job: an item without a date gets the bare prefix, a
// taken name a counter, and the package icon is pointed at the cover's renamed preview.
TEST_F(AnnotationTest, DateIndexedRenamesAndTheCoverIconFollow)
{
    // The expected names are in item order. Type 2 writes the date as digits with an underscore
    // before the time, type 3 with dashes and a space, and neither keeps the colons.
    struct Case
    {
        int indexType;
        QStringList files;
    };
    const Case cases[] = {
        {2, {"Trip_20080501_123045.jpg", "Trip_.jpg", "Trip_20080501_123045(1).jpg"}},
        {3, {"Trip_2008-05-01 12-30-45.jpg", "Trip_.jpg", "Trip_2008-05-01 12-30-45(1).jpg"}},
    };
    QStringList icons;
    AlbumAnnotation::setIconSetter([&](const QString &, const QString &icon) {
        icons.append(QFileInfo(icon).fileName() + " " +
                     QFileInfo(QFileInfo(icon).path()).fileName());
        return true;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.indexType);
        QList<Values> items = numbered(3);
        // Items 1 and 3 share one capture time, so for type 2 item 1 takes
        // Trip_20080501_123045.jpg and item 3 gets the "(1)". Item 2 has no date.
        items[0]["CaptureDate"] = "2008-05-01 12:30:45";
        items[2]["CaptureDate"] = "2008-05-01 12:30:45";
        const QString package = makeAlbum(QStringLiteral("dates%1").arg(c.indexType), items);
        OVSDocument *document = open(package);
        ASSERT_TRUE(document);
        AlbumAnnotation &a = *AlbumAnnotation::of(*document);
        // The undated item is made the cover, so its icon must end up at the preview named
        // Trip_.jpg.
        document->setCurrentItem(2);
        a.setCoverPhoto(true);
        // The pattern refers to the loop's case, which is still alive because the wait below ends
        // the job within the same round.
        ASSERT_TRUE(a.startRenames({1, 2, 3}, [&](const FileRenaming::ItemFiles &item, int k,
                                                  const QString &date, const QString &photos) {
            return AlbumAnnotation::patternNameOf("Trip_", "", c.indexType, item, k, date, photos);
        }));
        answerAlert(0);
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
        QStringList files;
        for (int id = 1; id <= 3; ++id)
            files.append(value(document, "File", id));
        EXPECT_EQ(files, c.files);
        // The folders are listed by name while the expected names are in item order, so a sorted
        // copy is needed for comparing.
        QStringList sorted = c.files;
        sorted.sort();
        const AlbumFolders folders = AlbumFolders::forPackage(package);
        for (const QString &folder : {folders.photos, folders.previews, folders.thumbnails})
            EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), sorted);
        EXPECT_EQ(document->dataListHandle()->getHead("CoverFile"), "Trip_.jpg");
        // One icon is set when the cover is chosen and one after the rename; the list is then
        // emptied for the next index type.
        EXPECT_EQ(icons, QStringList({"p2.jpg size_preview", "Trip_.jpg size_preview"}));
        icons.clear();
    }
    // Drops the recorder before the local list it refers to is gone.
    AlbumAnnotation::setIconSetter([](const QString &, const QString &) { return false; });
}

// Each save and delete of a keyword group writes the whole file, as Python's plistlib reads it;
// loading a group asks Merge or Replace, and a Replace that strips items asks again.
TEST_F(AnnotationTest, KeywordGroupsThroughTheWindowReadBackWithPlistlib)
{
    QList<Values> items = numbered(2);
    items[0]["Keywords"] = "sea;sun;";
    items[1]["Keywords"] = "road;";
    OVSDocument *document = open(makeAlbum("groups", items));
    ASSERT_TRUE(document);
    AlbumAnnotation &a = *AlbumAnnotation::of(*document);
    // The groups belong to the controller and not to the album, so they are emptied to give the
    // file checks a known start.
    controller->keywordsGroup().clear();
    const QString path = AppTestEnvironment::userDataPath() + "/KeywordsGroup.plist";
    const QString scratch = AppTestEnvironment::newFolder("plistlib") + "/groups.json";
    // Returns the file as compact JSON text. Qt keeps object keys sorted, so GROUP comes before
    // KEYWORDS and whole strings can be compared. A failed read returns its reason instead, which
    // then appears in the failed comparison.
    const auto onDisk = [&] {
        QString error;
        const std::optional<QJsonValue> read = PlistPeer::readWithPlistlib(path, scratch, &error);
        if (!read)
            return QStringLiteral("unreadable: ") + error;
        return QString::fromUtf8(QJsonDocument(read->toArray()).toJson(QJsonDocument::Compact));
    };
    // Blanks all slots but keeps their number, then fills them from the front. The keywords given
    // must not outnumber the slots, as the list does not grow here.
    const auto setSlots = [&](const QStringList &keywords) {
        QStringList &slotList = document->keywords();
        slotList.fill(QString());
        for (int i = 0; i < keywords.size(); ++i)
            slotList[i] = keywords[i];
    };
    const auto slotKeywords = [&] { return KeywordOperations::slotKeywords(document->keywords()); };
    const QString beach = R"({"GROUP":"beach","KEYWORDS":["sea","sun"]})";
    const QString city = R"({"GROUP":"city","KEYWORDS":["road"]})";

    // The gap between the two keywords checks that an empty slot is not saved as a keyword.
    setSlots({"sea", "", "sun"});
    a.boxFavoriteKeywordsGroup()->setCurrentText("beach");
    a.actionSaveFavoriteKeywordsGroup();
    answerAlert(0);
    EXPECT_EQ(onDisk(), "[" + beach + "]");
    setSlots({"road"});
    a.boxFavoriteKeywordsGroup()->setCurrentText("city");
    a.actionSaveFavoriteKeywordsGroup();
    answerAlert(0);
    EXPECT_EQ(onDisk(), "[" + beach + "," + city + "]");
    // All slots are blank now, so there is nothing to save under the new name and the alert must
    // say so.
    setSlots({});
    a.boxFavoriteKeywordsGroup()->setCurrentText("none");
    a.actionSaveFavoriteKeywordsGroup();
    EXPECT_TRUE(answerAlert(0).contains(LocalizedString("MessageEmptyFavoriteKeywordsGroup")));
    EXPECT_EQ(onDisk(), "[" + beach + "," + city + "]") << "a group without keywords is refused";

    setSlots({"road"});
    a.boxFavoriteKeywordsGroup()->setCurrentText("beach");
    a.actionLoadFavoriteKeywordsGroup();
    // The keywords already in the slots stay in front: "road" from the slots, then "sea" and "sun"
    // from the group.
    answerAlert(2); // Merge
    EXPECT_EQ(slotKeywords(), QStringList({"road", "sea", "sun"}));
    EXPECT_EQ(value(document, "Keywords", 1), "sea;sun;") << "a merge changes no item";

    a.boxFavoriteKeywordsGroup()->setCurrentText("city");
    a.actionLoadFavoriteKeywordsGroup();
    // Item 1 holds "sea" and "sun", neither of which is in the group "city", so Replace would
    // strip them and asks a second time.
    answerAlert(0); // Replace
    EXPECT_TRUE(answerAlert(1).contains("city")) << "the second question, cancelled";
    EXPECT_EQ(value(document, "Keywords", 1), "sea;sun;");
    // The box still shows "city", so this repeats the same load, with both questions accepted this
    // time.
    a.actionLoadFavoriteKeywordsGroup();
    answerAlert(0);
    answerAlert(0); // Continue
    EXPECT_EQ(slotKeywords(), QStringList({"road"}));
    // Splitting what is left of item 1's keywords can yield empty strings, which slotKeywords()
    // drops. Item 2 keeps "road" because the group contains it.
    EXPECT_TRUE(
        KeywordOperations::slotKeywords(value(document, "Keywords", 1).split(';')).isEmpty());
    EXPECT_EQ(value(document, "Keywords", 2), "road;");

    a.boxFavoriteKeywordsGroup()->setCurrentText("beach");
    // The delete is confirmed too, and the file is written again with the other group still in it.
    a.actionDeleteFavoriteKeywordsGroup();
    answerAlert(0);
    EXPECT_EQ(onDisk(), "[" + city + "]");
}

// The info address opens in the browser only for http and https; a stub handler registered
// for every other scheme shows that nothing else was launched.
TEST_F(AnnotationTest, InfoAddressOpensOnlyWebPages)
{
    const QString home = AppTestEnvironment::home();
    const QString opened = home + "/opened-urls";
    const QString stub = home + "/bin/orvo-url-stub";
    // The stub adds the address it was given as one line to a file, which serves as the record of
    // what was launched.
    TestSupport::writeFile(stub,
                           "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + opened.toUtf8() + "\"\n");
    // Without the execute permission the desktop entry could not start the script.
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList types = {"x-scheme-handler/http",   "x-scheme-handler/https",
                               "x-scheme-handler/ftp",    "x-scheme-handler/javascript",
                               "x-scheme-handler/mailto", "text/plain",
                               "inode/directory"};
    TestSupport::writeFile(home + "/.local/share/applications/orvo-url-stub.desktop",
                           "[Desktop Entry]\nType=Application\nName=URL Stub\nExec=" +
                               stub.toUtf8() + " %u\nMimeType=" + types.join(';').toUtf8() + ";\n");
    // Makes the stub the default for every listed type, so an address that should have been
    // refused would leave a line as well.
    QByteArray defaults = "[Default Applications]\n";
    for (const QString &type : types)
        defaults += type.toUtf8() + "=orvo-url-stub.desktop\n";
    TestSupport::writeFile(home + "/.config/mimeapps.list", defaults);
    TestSupport::writeFile(home + "/note.txt", "text");

    OVSDocument *document = open(makeAlbum("infourl", numbered(1)));
    ASSERT_TRUE(document);
    AlbumAnnotation &a = *AlbumAnnotation::of(*document);
    document->setCurrentItem(1);
    // Besides other schemes, the list holds a blank address and one without a scheme, which must
    // not be completed to a web address.
    const QStringList refused = {"file://" + home + "/note.txt",
                                 "ftp://example.invalid/x",
                                 "javascript:alert(1)",
                                 "mailto:someone@example.invalid",
                                 "   ",
                                 "example.invalid/no-scheme"};
    // The refused addresses go first, so that a handler started for one of them has a head start
    // on the wait below.
    for (const QString &url : refused) {
        document->docWindow()->textItemInfoURL()->setText(url);
        a.actionGoToInfoURL();
    }
    // The second address has blanks around it and its scheme in capitals. It must still open,
    // trimmed and with the scheme in lower case.
    for (const char *url : {"http://example.invalid/a", " HTTPS://example.invalid/b "}) {
        document->docWindow()->textItemInfoURL()->setText(url);
        a.actionGoToInfoURL();
    }
    QStringList lines;
    // The handlers are processes of their own and write later, in no fixed order, hence the wait
    // for two lines and the sort before comparing.
    EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] {
        lines = QString::fromUtf8(TestSupport::readFile(opened)).split('\n', Qt::SkipEmptyParts);
        return lines.size() >= 2;
    }));
    lines.sort();
    EXPECT_EQ(lines, QStringList({"http://example.invalid/a", "https://example.invalid/b"}));
}

// The reveal through the desktop's file manager and the cover as a real folder icon need a
// session bus with its services: those tests run again in a process of their own under
// dbus-run-session.
TEST_F(AnnotationTest, FileManagerAndFolderIconOnAPrivateSessionBus)
{
    // Keeps a child process from starting another child.
    if (qEnvironmentVariableIsSet("ORVO_ANNOTATION_BUS_CHILD"))
        GTEST_SKIP() << "inside the child process";
    if (!TestSupport::haveProgram("dbus-run-session") || !TestSupport::haveProgram("gio") ||
        !QFileInfo::exists("/usr/libexec/gvfsd-metadata") ||
        QProcess::execute("/usr/bin/python3", {"-c", "import dbusmock"}) != 0)
        GTEST_SKIP() << "needs dbus-run-session, gvfs and python3-dbusmock";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This variable is what lets the session bus suite run; without it those tests skip
    // themselves.
    environment.insert("ORVO_ANNOTATION_BUS_CHILD", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this same program on a new bus, limited by the filter to the session bus suite.
    child.start("dbus-run-session", {"--", QCoreApplication::applicationFilePath(),
                                     "--gtest_filter=AnnotationOnSessionBus.*"});
    // The child runs two tests, so it gets twice the usual failure cap.
    ASSERT_TRUE(child.waitForFinished(int(2 * TestSupport::kFailureCap.count())));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is also 0 when tests are skipped or the filter matches none, so the summary
    // line is checked too. The number must change along with the number of tests in that suite.
    EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << output.toStdString();
}

namespace {

class AnnotationOnSessionBus : public AnnotationTest
{
protected:
    // Skips before the base setup when no private bus is there. googletest still calls TearDown
    // after such a skip, so the base teardown has to cope with a setup that did not run.
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("ORVO_ANNOTATION_BUS_CHILD"))
            GTEST_SKIP() << "runs under FileManagerAndFolderIconOnAPrivateSessionBus";
        AnnotationTest::SetUp();
    }
    // gio's own reading of the folder's custom icon ("" for none).
    static QString customIconByGio(const QString &folder)
    {
        // A separate program reads the icon, so the check does not depend on the application's own
        // view of it. A failed or timed-out run also gives "", just like a folder without an icon.
        QProcess gio;
        gio.start("gio", {"info", "-a", "metadata::custom-icon", folder});
        gio.waitForFinished(int(TestSupport::kFailureCap.count()));
        for (const QString &line : QString::fromUtf8(gio.readAllStandardOutput()).split('\n'))
            if (line.trimmed().startsWith("metadata::custom-icon: "))
                return line.trimmed().mid(int(strlen("metadata::custom-icon: ")));
        return QString();
    }
};

} // namespace

TEST_F(AnnotationOnSessionBus, RevealShowsEachKindOfFileInTheFileManager)
{
    const QString log = AppTestEnvironment::newFolder("filemanager") + "/calls.log";
    QProcess fileManager;
    // The mock takes the file manager's name on the bus and logs the calls it receives to a file.
    fileManager.start("/usr/bin/python3",
                      {"-m", "dbusmock", "--session", "-l", log, "org.freedesktop.FileManager1",
                       "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1"});
    // The mock starts in the background, and a call made before it owns the name would not reach
    // it.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            "org.freedesktop.FileManager1");
    }));
    QDBusInterface mock("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                        "org.freedesktop.DBus.Mock");
    // Gives the mock a ShowItems method that takes an array of strings and a string ("ass"),
    // returns nothing and runs no code, so a call is accepted and just logged.
    const QDBusMessage added =
        mock.call("AddMethod", "org.freedesktop.FileManager1", "ShowItems", "ass", "", "");
    ASSERT_NE(added.type(), QDBusMessage::ErrorMessage) << added.errorMessage().toStdString();

    QList<Values> items = numbered(3);
    items[1]["RawFile"] = "p2.CR2";
    items[2]["VideoFile"] = "p3.mov";
    items[2]["DataType"] = "Video";
    const QString package = makeAlbum("reveal", items);
    const AlbumFolders folders = AlbumFolders::forPackage(package);
    // The album builder makes only photos, previews and thumbnails, so the RAW file and the clip
    // are written here, before the album is opened.
    TestSupport::writeFile(QDir(folders.raw).filePath("p2.CR2"), "raw");
    TestSupport::writeFile(QDir(folders.nonPhoto).filePath("p3.mov"), "clip");
    OVSDocument *document = open(package);
    ASSERT_TRUE(document);
    AlbumAnnotation &a = *AlbumAnnotation::of(*document);
    struct Case
    {
        const char *name;
        int item;
        std::function<void()> reveal;
        QStringList shown;
    };
    const auto revealEntry = [&] {
        AlbumPanes::of(*document)->performCommand(TBCommand::RevealFile);
    };
    // The context menu entry shows the photo alone for item 1 but photo and clip for the video
    // item; the RAW action shows the RAW file and not the photo.
    const Case cases[] = {
        {"the photo from the context menu",
         1,
         revealEntry,
         {QDir(folders.photos).filePath("p1.jpg")}},
        {"the RAW file",
         2,
         [&] { a.actionShowRawFilesInFinder(); },
         {QDir(folders.raw).filePath("p2.CR2")}},
        {"a clip's photo and clip from the context menu",
         3,
         revealEntry,
         {QDir(folders.photos).filePath("p3.jpg"), QDir(folders.nonPhoto).filePath("p3.mov")}},
    };
    // Counts files rather than calls: one, one and two make four.
    int calls = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        document->setCurrentItem(c.item);
        c.reveal();
        calls += int(c.shown.size());
        for (const QString &file : c.shown) {
            const QString uri = QUrl::fromLocalFile(file).toString();
            // The log is written by another process, so each address is waited for instead of
            // being looked up once.
            EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] {
                return QString::fromUtf8(TestSupport::readFile(log)).contains(uri);
            })) << TestSupport::readFile(log).toStdString();
        }
    }
    // The total catches what the waits cannot: a file that was revealed in addition or twice.
    EXPECT_EQ(QString::fromUtf8(TestSupport::readFile(log)).count("file://"), calls)
        << TestSupport::readFile(log).toStdString();
    fileManager.kill();
    fileManager.waitForFinished();
}

// No recorder is set here. The other tests replace the icon setter for the whole process, but the
// child runs this suite alone and so uses the setter the program starts with.
TEST_F(AnnotationOnSessionBus, CoverIsTheFolderIconAndFollowsARename)
{
    const QString package = makeAlbum("realcover", numbered(2));
    const AlbumFolders folders = AlbumFolders::forPackage(package);
    OVSDocument *document = open(package);
    ASSERT_TRUE(document);
    AlbumAnnotation &a = *AlbumAnnotation::of(*document);
    document->setCurrentItem(2);
    a.checkCoverPhotoBox()->click();
    EXPECT_EQ(customIconByGio(package),
              QUrl::fromLocalFile(folders.previewOf("p2.jpg")).toEncoded());
    // Item 2 is the cover and becomes Trip_0002.jpg, so the icon must move from the preview of
    // p2.jpg to the one under the new name.
    ASSERT_TRUE(a.startRenames({1, 2}, [](const FileRenaming::ItemFiles &item, int k,
                                          const QString &date, const QString &photos) {
        return AlbumAnnotation::patternNameOf("Trip_", "", 1, item, k, date, photos);
    }));
    answerAlert(0);
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !document->isBusyNow(); }));
    EXPECT_EQ(customIconByGio(package),
              QUrl::fromLocalFile(folders.previewOf("Trip_0002.jpg")).toEncoded());
    document->setCurrentItem(2);
    // The renamed item is still the cover, so this click unchecks the box and the folder must lose
    // its custom icon.
    a.checkCoverPhotoBox()->click();
    EXPECT_EQ(customIconByGio(package), "");
}
