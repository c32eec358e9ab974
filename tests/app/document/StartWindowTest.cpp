/*
 * Checks when the start window appears, what it lists and how album packages are summed up for it.
 * The rule tests call static functions and need no fixture. The others build packages on disk,
 * some with lists written by hand or broken on purpose, and read them back through the record
 * functions or a running controller. Covers are read and albums are closed over time, so the
 * window tests wait with pumpUntil before they look at the result.
 */
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "UserDefaultsReset.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/document/OVSStartWindow.h"
#include "app/package/AlbumPackage.h"
#include "app/package/AlbumSummary.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "views/ImageAndInfoCell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

using AppTestEnvironment::newFolder;
using AppTestEnvironment::pumpUntil;

// One entry of the Items array. The ID is text because it is written to the list as a string.
struct Item
{
    QString id;
    QString file;
};

// A package with a studio.plist of those items (in storage order) and that Head cover.
QString makeAlbum(const QString &name, const QList<Item> &items, const QString &cover = {},
                  bool withCoverKey = true)
{
    // Here the new folder is itself the package, so the name has to carry the .album ending.
    const QString package = newFolder(name);
    QDir().mkpath(package + QStringLiteral("/studio.data/size_thumbnail"));
    PlistDict head;
    head.setString(QStringLiteral("Title"), name);
    // A missing key and an empty text are different input for the reader. The default writes an
    // empty CoverFile; withCoverKey set to false leaves the key out.
    if (withCoverKey)
        head.setString(QStringLiteral("CoverFile"), cover);
    PlistArray array;
    for (const Item &item : items) {
        PlistDict dict;
        dict.setString(QStringLiteral("ID"), item.id);
        dict.setString(QStringLiteral("File"), item.file);
        // Neither this key nor the next is part of a record. They give the reader content to pass
        // over, with marks that XML has to escape.
        dict.setString(QStringLiteral("Description"), QStringLiteral("a note <with> & marks"));
        dict.setString(QStringLiteral("Keywords"), QStringLiteral("sea;sun;"));
        array.append(PlistValue(dict));
    }
    PlistDict root;
    root.insert(QStringLiteral("Head"), PlistValue(head));
    root.insert(QStringLiteral("Items"), PlistValue(array));
    EXPECT_TRUE(PropertyList::writeFile(
        package + QLatin1Char('/') + QLatin1String(AlbumPackage::kStudioPlist), root));
    return package;
}

// Just builds the path a record is expected to hold; the picture need not exist.
QString thumbnail(const QString &package, const QString &name)
{
    return package + QStringLiteral("/studio.data/size_thumbnail/") + name;
}

// ASSERT_TRUE needs a void function, and its failure ends this function but not the calling test.
void savePicture(const QSize &size, const QString &path)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(40, 110, 160));
    ASSERT_TRUE(picture.save(path, "JPEG"));
}

class StartWindowTest : public AppHomeFixture
{
protected:
    // The reset gives every test an empty recent list and the default auto-show, which the first
    // checks of the window test rely on. The registered cell draws the info text that the model
    // keeps under kInfoRole.
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        ResetUserDefaults();
        OVSStartWindow::registerInfoCell([](QObject *parent) {
            return new ImageAndInfoCell(parent, OVSStartWindow::kInfoRole);
        });
    }
};

TEST(StartWindowRules, ShowRules)
{
    using Request = OVSStartWindow::ShowRequest;
    struct Case
    {
        const char *name;
        Request request;
        bool autoShow;
        int open;
        bool searchVisible;
        bool shown;
    };
    // An album that is closing still counts as open when the request comes. So for
    // OnActivationOrAlbumClose one open album means that none will be left, and the window shows,
    // while two mean that one stays. When the global search closes no album goes away, so there a
    // single open album is enough to keep the window hidden.
    const Case cases[] = {
        {"the command, auto-show off, albums open", Request::Always, false, 3, true, true},
        {"activation, nothing open", Request::OnActivationOrAlbumClose, true, 0, false, true},
        {"the last album closing", Request::OnActivationOrAlbumClose, true, 1, false, true},
        {"one of two albums closing", Request::OnActivationOrAlbumClose, true, 2, false, false},
        {"auto-show off", Request::OnActivationOrAlbumClose, false, 0, false, false},
        {"global search visible", Request::OnActivationOrAlbumClose, true, 0, true, false},
        {"global search closed, nothing open", Request::OnGlobalSearchClose, true, 0, false, true},
        {"global search closed, one open", Request::OnGlobalSearchClose, true, 1, false, false},
        {"global search closed, auto-show off", Request::OnGlobalSearchClose, false, 0, false,
         false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OVSStartWindow::shouldShow(c.request, c.autoShow, c.open, c.searchVisible),
                  c.shown)
            << c.name;
}

TEST(StartWindowRules, CoverFitAndPlacement)
{
    struct Fit
    {
        QSize in;
        QSize out;
    };
    // The longer side becomes 64 and the other follows: 300 * 64 / 400 = 48. Small pictures grow
    // too, 32x16 to 64x32. For 3000x10 the short side would come to 0.2 and is held at 1, so the
    // picture does not vanish. A width of 0 has no ratio and gives an invalid size.
    const Fit fits[] = {
        {{400, 300}, {64, 48}}, {{300, 400}, {48, 64}}, {{128, 128}, {64, 64}},
        {{32, 16}, {64, 32}},   {{3000, 10}, {64, 1}},  {{0, 10}, {}},
    };
    for (const Fit &f : fits)
        EXPECT_EQ(OVSStartWindow::fitIntoSquare(f.in), f.out)
            << f.in.width() << "x" << f.in.height();

    struct Place
    {
        QSize screen;
        QSize window;
        QPoint topLeft;
    };
    // The window is centred across the screen with 60 percent of the free height below it. The
    // height below is truncated before it is subtracted: in the second case 777 - 420 - 214 = 143,
    // whereas truncating the final 142.8 would give 142.
    const Place places[] = {
        // x = (1440-560)/2; 288 above the bottom: 900-420-288.
        {{1440, 900}, {560, 420}, {440, 192}},
        // (1001-560)*0.5 = 220.5 and (777-420)*0.6 = 214.2, both truncated.
        {{1001, 777}, {560, 420}, {220, 143}},
    };
    for (const Place &p : places)
        EXPECT_EQ(OVSStartWindow::placement(p.screen, p.window), p.topLeft);
}

// Covers the order in which a cover is chosen: the file named in Head if it stays in the thumbnail
// folder, then the file of the item with ID 1, then none. A cover that cannot be used does not
// affect the item count.
TEST_F(StartWindowTest, RecordsFromAlbums)
{
    const QString covered = makeAlbum(QStringLiteral("Covered.album"),
                                      {{"1", "a.jpg"}, {"2", "b.jpg"}}, QStringLiteral("b.jpg"));
    // Item 1 is stored last: the ID decides, not the storage place.
    const QString moved = makeAlbum(QStringLiteral("Moved.album"),
                                    {{"2", "second.jpg"}, {"3", "third.jpg"}, {"1", "first.jpg"}});
    // Without the CoverFile key the result must be the same as with an empty one: the file of item
    // 1.
    const QString noKey =
        makeAlbum(QStringLiteral("NoKey.album"), {{"1", "only.jpg"}}, QString(), false);
    // The name climbs out of the thumbnail folder, so it is not used and the cover falls back to
    // a.jpg of item 1.
    const QString escaping = makeAlbum(QStringLiteral("Escape.album"), {{"1", "a.jpg"}},
                                       QStringLiteral("../../../../etc/passwd"));
    // The marks are escaped in the stored list and must come back as plain characters, or the path
    // would name another file.
    const QString marked = makeAlbum(QStringLiteral("Marked.album"), {{"1", "a.jpg"}},
                                     QStringLiteral("Tom & Jerry's <1>.jpg"));
    // Head names no cover, and the file of item 1 leaves the folder, so there is nothing left to
    // fall back to. The item still counts as 1.
    const QString badItem = makeAlbum(QStringLiteral("BadItem.album"), {{"1", "../secret.jpg"}});
    const QString empty = makeAlbum(QStringLiteral("Empty.album"), {});
    const QString damaged = newFolder(QStringLiteral("Damaged.album"));
    QDir().mkpath(damaged + QStringLiteral("/studio.data"));
    // The text breaks off inside Head. The record then has no cover and a count of 0, as for an
    // album without items.
    TestSupport::writeFile(damaged + QStringLiteral("/studio.data/studio.plist"),
                           "<?xml version=\"1.0\"?><plist><dict><key>Head</key><dict>");
    const QString entity = newFolder(QStringLiteral("Entity.album"));
    QDir().mkpath(entity + QStringLiteral("/studio.data"));
    // Expanding the entity would give a cover called aaaa in the thumbnail folder. The case
    // expects no cover, so a list that declares entities must not deliver one.
    TestSupport::writeFile(entity + QStringLiteral("/studio.data/studio.plist"),
                           "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\">]>"
                           "<plist><dict><key>Head</key><dict><key>CoverFile</key>"
                           "<string>&a;</string></dict><key>Items</key><array/></dict></plist>");
    const QString handWritten = newFolder(QStringLiteral("Hand.album"));
    QDir().mkpath(handWritten + QStringLiteral("/studio.data"));
    // Valid but unusual: Items comes before Head, so item 1 is met before it is known whether a
    // cover is named. The ID has spaces around it, the file name is CDATA, and the empty dict
    // counts as an item, which makes 2. CoverFile is an empty element, so x&y.jpg of item 1 is
    // used.
    TestSupport::writeFile(handWritten + QStringLiteral("/studio.data/studio.plist"),
                           "<?xml version=\"1.0\"?>\n<!-- written by hand -->\n"
                           "<plist version=\"1.0\"><dict><key>Items</key><array>"
                           "<dict><key>ID</key><string> 1 </string><key>File</key>"
                           "<string><![CDATA[x&y.jpg]]></string></dict><dict/></array>"
                           "<key>Head</key><dict><key>CoverFile</key><string/></dict>"
                           "</dict></plist>");
    // The folder around it is created but the package is not, so there is no list to read.
    const QString missing = newFolder(QStringLiteral("x")) + QStringLiteral("/Gone.album");

    struct Case
    {
        const char *name;
        QString path;
        QString cover;
        int count;
        // The path followed by the count in brackets, or the bare path when the count is 0.
        QString info;
    };
    const Case cases[] = {
        {"cover named", covered, thumbnail(covered, QStringLiteral("b.jpg")), 2,
         covered + QStringLiteral(" (2)")},
        {"item 1 stored last", moved, thumbnail(moved, QStringLiteral("first.jpg")), 3,
         moved + QStringLiteral(" (3)")},
        {"no CoverFile key", noKey, thumbnail(noKey, QStringLiteral("only.jpg")), 1,
         noKey + QStringLiteral(" (1)")},
        {"cover leaving the folder", escaping, thumbnail(escaping, QStringLiteral("a.jpg")), 1,
         escaping + QStringLiteral(" (1)")},
        {"cover with escaped marks", marked,
         thumbnail(marked, QStringLiteral("Tom & Jerry's <1>.jpg")), 1,
         marked + QStringLiteral(" (1)")},
        {"item file leaving the folder", badItem, QString(), 1, badItem + QStringLiteral(" (1)")},
        {"no items", empty, QString(), 0, empty},
        {"damaged list", damaged, QString(), 0, damaged},
        {"entity declarations", entity, QString(), 0, entity},
        {"hand-written list", handWritten, thumbnail(handWritten, QStringLiteral("x&y.jpg")), 2,
         handWritten + QStringLiteral(" (2)")},
        {"missing album", missing, QString(), 0, missing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RecentAlbumRecord record = OVSStartWindow::recordForAlbum(c.path);
        EXPECT_EQ(record.path, c.path);
        EXPECT_EQ(record.coverFile, c.cover);
        EXPECT_EQ(record.itemCount, c.count);
        EXPECT_EQ(OVSStartWindow::infoForRecord(record), c.info);
    }
    // The title drops the folder and the last ending, and keeps earlier dots: My.Trip.album
    // becomes My.Trip.
    EXPECT_EQ(OVSStartWindow::titleForRecord({covered, {}, 0}), QStringLiteral("Covered"));
    EXPECT_EQ(OVSStartWindow::titleForRecord({QStringLiteral("/a/My.Trip.album"), {}, 0}),
              QStringLiteral("My.Trip"));
}

TEST_F(StartWindowTest, LargeAlbumsAreSummedUpWithoutLoadingTheirItems)
{
    QList<Item> items;
    // Adds IDs 2 to 10000, which makes 9999 items; the insert below completes the 10000.
    for (int id = 2; id <= 10000; ++id)
        items.append({QString::number(id), QStringLiteral("p%1.jpg").arg(id)});
    // Puts item 1 behind 5000 others. The reader has to search by ID well into the list and still
    // count the entries that follow.
    items.insert(5000, {QStringLiteral("1"), QStringLiteral("p1.jpg")});
    const QString package = makeAlbum(QStringLiteral("Big.album"), items);
    const auto summary =
        ReadAlbumSummary(package + QLatin1Char('/') + QLatin1String(AlbumPackage::kStudioPlist));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->itemCount, 10000);
    EXPECT_EQ(summary->firstItemFile, QStringLiteral("p1.jpg"));
    // The list does have a CoverFile key, but with empty text. The summary passes that on as it is
    // and gives the file of item 1 separately.
    EXPECT_TRUE(summary->coverFile.isEmpty());
}

// Follows one window from the empty list through three listed albums to an opened one, and then to
// the cleared list. Two albums get real pictures, one wide and one tall, to check the scaling; the
// third has no items and so no cover.
TEST_F(StartWindowTest, WindowListsRecentAlbumsAndOpensTheChosenOne)
{
    const QString wide = makeAlbum(QStringLiteral("Wide.album"), {{"1", "w.jpg"}});
    savePicture(QSize(400, 300), thumbnail(wide, QStringLiteral("w.jpg")));
    const QString tall = makeAlbum(QStringLiteral("Tall.album"), {{"1", "t.jpg"}});
    savePicture(QSize(300, 400), thumbnail(tall, QStringLiteral("t.jpg")));
    const QString empty = makeAlbum(QStringLiteral("Empty.album"), {});

    OVSDocumentController controller;
    controller.awakeFromNib();
    controller.actionShowStartWindow();
    auto *window = qobject_cast<OVSStartWindow *>(controller.startWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->noRecentAlbumLabel()->isVisible());
    EXPECT_EQ(window->table()->model()->rowCount(), 0);

    // Noted with the newest last, while the window lists the newest first: Wide, Tall, Empty.
    for (const QString &path : {empty, tall, wide})
        controller.noteNewRecentDocument(path);
    controller.actionShowStartWindow();
    EXPECT_FALSE(window->noRecentAlbumLabel()->isVisible());
    QAbstractItemModel *model = window->table()->model();
    ASSERT_EQ(model->rowCount(), 3);
    // The rows are there at once but their covers are read separately, so the images can be
    // checked only when this reading has ended.
    ASSERT_TRUE(pumpUntil([&] { return !window->isReadingCovers(); }));
    EXPECT_NE(qobject_cast<ImageAndInfoCell *>(window->table()->itemDelegateForColumn(0)), nullptr);
    struct Row
    {
        QString title;
        QString info;
        QSize image;
    };
    const Row rows[] = {
        {QStringLiteral("Wide"), wide + QStringLiteral(" (1)"), {64, 48}},
        {QStringLiteral("Tall"), tall + QStringLiteral(" (1)"), {48, 64}},
        {QStringLiteral("Empty"), empty, {}},
    };
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QModelIndex index = model->index(row, 0);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), rows[row].title);
        EXPECT_EQ(index.data(OVSStartWindow::kInfoRole).toString(), rows[row].info);
        const QPixmap image = index.data(Qt::DecorationRole).value<QPixmap>();
        // The row of the empty album has a default QSize, which is invalid. No size is expected
        // there, just some picture in place of the cover.
        if (rows[row].image.isValid()) {
            EXPECT_EQ(image.size(), rows[row].image);
        } else {
            EXPECT_FALSE(image.isNull()) << "the package's icon";
        }
        EXPECT_EQ(window->table()->rowHeight(row), OVSStartWindow::kRowHeight);
    }
    // Rows draw without trouble.
    EXPECT_FALSE(window->grab().isNull());

    // A click on a row opens its album and leaves no row selected.
    window->table()->selectRow(1);
    // Row 1 is Tall. The album is already open when selectRow returns, so no waiting is needed
    // here. The paths are compared in canonical form, because the same folder may be reached
    // through a symbolic link.
    ASSERT_EQ(controller.documents().size(), 1);
    EXPECT_EQ(QFileInfo(controller.documents().first()->fileName()).canonicalFilePath(),
              QFileInfo(tall).canonicalFilePath());
    EXPECT_TRUE(window->table()->selectionModel()->selectedRows().isEmpty());
    EXPECT_FALSE(window->isVisible()) << "opening an album hides the start window";

    // Clearing the list while the window shows shows the empty list.
    controller.actionShowStartWindow();
    controller.clearRecentDocuments();
    EXPECT_EQ(window->table()->model()->rowCount(), 0);
    EXPECT_TRUE(window->noRecentAlbumLabel()->isVisible());

    // The close may finish later through the event loop. Waiting for the empty list keeps the
    // controller from being destroyed with an album still open.
    controller.documents().first()->canCloseDocument([](bool) {});
    ASSERT_TRUE(pumpUntil([&] { return controller.documents().isEmpty(); }));
}

// Repeats the rules on a live controller, where the number of open albums, the auto-show box and
// the search window supply the values that ShowRules passes in by hand.
TEST_F(StartWindowTest, ControllerOffersTheWindowByItsRules)
{
    OVSDocumentController controller;
    controller.awakeFromNib();
    controller.actionShowStartWindow();
    auto *window = qobject_cast<OVSStartWindow *>(controller.startWindow());
    ASSERT_NE(window, nullptr);

    // A plain widget is enough as the search window, since the test changes nothing about it but
    // its visibility.
    QWidget search;
    controller.setGlobalSearchWindow(&search);
    struct Case
    {
        const char *name;
        bool autoShow;
        bool searchVisible;
        bool shown;
    };
    const Case cases[] = {
        {"auto-show on", true, false, true},
        {"auto-show off", false, false, false},
        {"global search visible", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window->setAutoShow(c.autoShow);
        search.setVisible(c.searchVisible);
        // Hides the window after the conditions are set, so a window left visible by an earlier
        // case cannot pass as shown.
        controller.hideStartWindow();
        controller.showStartWindow();
        EXPECT_EQ(window->isVisible(), c.shown);
    }
    // The box keeps its state for the next run.
    window->setAutoShow(false);
    // The fallback passed here is true, so a result of false proves that the value was stored.
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("StartWindow.AutoShow"), true));
    // Restores the conditions for the last part: with auto-show off or the search visible, the
    // window would not come back when the album closes.
    window->setAutoShow(true);
    search.hide();

    // With one album open and its window closing, the start window comes back.
    const QString package = makeAlbum(QStringLiteral("One.album"), {});
    ASSERT_NE(controller.openDocumentWithContentsOfFile(package), nullptr);
    EXPECT_FALSE(window->isVisible());
    controller.showStartWindow_();
    EXPECT_FALSE(window->isVisible()) << "an album is still open";
    // Nothing asks for the window after this. When the document list is empty it must be visible
    // again, so the closing of the last album brings it back by itself.
    controller.documents().first()->canCloseDocument([](bool) {});
    ASSERT_TRUE(pumpUntil([&] { return controller.documents().isEmpty(); }));
    EXPECT_TRUE(window->isVisible());
}

} // namespace
