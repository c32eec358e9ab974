// The global search window with real controls: radius, date check, confirmations, locked tabs,
// searches of open albums and of folders, highlights in open albums; the result list's merge,
// values, mirrored selection, pins and cover fallback; the world map rendered into an image.
#include "views/search/GlobalSearchWindow.h"

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/document/AlbumPanes.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "app/widgets/OVSSearchField.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"
#include "views/search/DataSourceListDomain.h"
#include "views/search/DataSourceListResult.h"
#include "views/search/EarthMapView.h"
#include "views/services/AlbumViews.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <numbers>

namespace {

using Values = QMap<QString, QString>;

// Writes a small album package to disk: the size folders, a data list saved as the studio plist,
// and one JPEG thumbnail per item named after its File value. No full-size pictures are written,
// so a test can rely only on the list and the thumbnails. The package path is returned for opening
// the album or comparing locations.
QString makeAlbum(const QString &folder, const QString &name, const QString &title,
                  const QList<Values> &items, const QString &cover = {})
{
    const QString package = folder + QLatin1Char('/') + name + QStringLiteral(".album");
    QDir().mkpath(AlbumPackage::pathIn(package, AlbumPackage::kSizeFull));
    QDir().mkpath(AlbumPackage::pathIn(package, AlbumPackage::kSizeThumbnail));
    DataListHandle list;
    list.setHeadToValue(QStringLiteral("Title"), title);
    if (!cover.isEmpty())
        list.setHeadToValue(QStringLiteral("CoverFile"), cover);
    for (const Values &values : items) {
        list.addItem();
        // addItem appends, so the new item is the last one and its zero-based index is the count
        // minus one. The item IDs in the tests count from 1, so index 0 here is ID 1 there.
        const int index = list.getItemCount() - 1;
        for (auto it = values.begin(); it != values.end(); ++it)
            list.setItemToValueByIndex(it.key(), it.value(), index);
        // The cover checks depend on this size and colour: 128 x 96 halves to 64 x 48 and goes
        // down to 16 x 12 at an eighth. Change them together.
        QImage thumb(128, 96, QImage::Format_RGB32);
        thumb.fill(QColor(200, 30, 160));
        thumb.save(AlbumPackage::pathIn(package, AlbumPackage::kSizeThumbnail) + QLatin1Char('/') +
                       values.value(QStringLiteral("File")),
                   "JPEG");
    }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(list.saveToFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist)));
    return package;
}

// Makes one item per keyword string, named p1.jpg, p2.jpg and so on. The longitude grows by one
// degree per item, so photos({"a", "b"}, 2.3, 48.8) gives 2.3 and 3.3 at the same latitude, two
// distinct places. Zero stands for no coordinate and is stored as an empty string, so a place on
// the equator or the zero meridian cannot be made with it.
QList<Values> photos(const QStringList &keywords, double lon = 0, double lat = 0)
{
    QList<Values> items;
    for (qsizetype i = 0; i < keywords.size(); ++i)
        items.append({{"File", QStringLiteral("p%1.jpg").arg(i + 1)},
                      {"Keywords", keywords[i]},
                      {"CaptureDate", "2008-05-12 10:00:00"},
                      {"Longitude", lon ? QString::number(lon + i) : QString()},
                      {"Latitude", lat ? QString::number(lat) : QString()}});
    return items;
}

// Gives each test a running controller, a new search window and an empty folder as the only listed
// search source, so the counts a test expects come from its own albums alone.
class GlobalSearchWindowTest : public AppHomeFixture
{
protected:
    static void SetUpTestSuite()
    {
        AppTestEnvironment::home();
        AlbumViews::install();
    }
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        // A confirmation holds for the whole run, not for one window. Without the reset, a test
        // that confirmed a question would keep the next test from being asked.
        GlobalSearchWindow::resetConfirmations();
        startController();
        folder = AppTestEnvironment::newFolder(QStringLiteral("search"));
        window = std::make_unique<GlobalSearchWindow>(controller.get());
        window->dataSourceListDomain()->setListDomain({{true, folder}});
    }
    void TearDown() override
    {
        cancelOpenAlerts();
        // The window was built with the controller's pointer, so it goes before the base fixture
        // is torn down. Open alerts are cancelled first, while the window they are looked up by
        // still exists.
        window.reset();
        AppHomeFixture::TearDown();
    }
    // Sets all five boxes at once, so that what a test searches in does not depend on the window's
    // state at load.
    void setBoxes(bool title, bool description, bool keywords, bool notes, bool file)
    {
        window->buttonForAlbumTitle()->setChecked(title);
        window->buttonForAlbumDescription()->setChecked(description);
        window->buttonForKeyWords()->setChecked(keywords);
        window->buttonForNotes()->setChecked(notes);
        window->buttonForFileName()->setChecked(file);
    }
    // Runs a search from the click to its end through the real controls. The boxes and filters are
    // left as they are, so set them first. The ASSERT leaves only this helper: after a timeout the
    // calling test goes on and its own checks fail as well.
    void search(const QString &text, int mode = GlobalSearchWindow::SearchListedFolders)
    {
        window->matrixSearchMode()->button(mode)->setChecked(true);
        window->searchFieldContent()->setText(text);
        window->buttonSearchAndCancel()->click();
        ASSERT_TRUE(window->waitForSearchEnd(30000));
    }
    std::unique_ptr<GlobalSearchWindow> window;
    QString folder;
};

} // namespace

TEST_F(GlobalSearchWindowTest, StateAtLoadAndRadius)
{
    EXPECT_EQ(window->sliderRadius()->value(), 1000);
    EXPECT_DOUBLE_EQ(window->radius(), 50);
    EXPECT_EQ(window->labelRadius()->text(), QStringLiteral("31 mi\n50 km"));
    EXPECT_EQ(window->labelNearbyPlace()->text(),
              QStringLiteral("Longitude: 0.000000\nLatitude: 0.000000"));
    EXPECT_EQ(window->datePickerBegin()->dateTime().toUTC(),
              QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(window->tabViewSearch()->currentIndex(), GlobalSearchWindow::TabSearch);
    EXPECT_FALSE(window->buttonOpenAllMatchedAlbums()->isEnabled());
    struct Case
    {
        int value;
        QString label;
    };
    // The expected distances fit value * value / 20000 km: 1000 gives 50, 2000 gives 200 and 20010
    // gives 20020. The square leaves fine steps for short distances. Miles are cut, not rounded:
    // 20020 km is about 12439.8 mi and shows as 12439.
    const Case cases[] = {
        {0, "0 mi\n0 km"}, {2000, "124 mi\n200 km"}, {20010, "12439 mi\n20020 km"}};
    for (const Case &c : cases) {
        window->sliderRadius()->setValue(c.value);
        EXPECT_EQ(window->labelRadius()->text(), c.label) << c.value;
    }
    window->sliderRadius()->setValue(window->sliderRadius()->maximum());
    // Half the circumference of a sphere of 6370 km radius is about 20012 km, the farthest two
    // places can be apart. A maximum below that would leave out photos on the far side of the
    // world.
    EXPECT_GT(window->radius(), std::numbers::pi * 6370) << "the maximum reaches the antipode";
}

TEST_F(GlobalSearchWindowTest, NothingToSearchAndWrongDates)
{
    // With no box ticked there is no field to look in, so the click must neither start a search
    // nor switch to the results, even though there is a search text.
    setBoxes(false, false, false, false, false);
    window->searchFieldContent()->setText(QStringLiteral("paris"));
    window->buttonSearchAndCancel()->click();
    EXPECT_FALSE(window->isSearching());
    EXPECT_EQ(window->tabViewSearch()->currentIndex(), GlobalSearchWindow::TabSearch);

    window->buttonCaptureDateFilter()->setChecked(true);
    // The begin is one hour after the end, 2 January 00:00 against 1 January 23:00, so the domain
    // is empty. The boxes are still all off, so the alert shows that the dates are checked even
    // then.
    window->datePickerBegin()->setDateTime(QDateTime(QDate(2009, 1, 2), QTime(0, 0)));
    window->datePickerEnd()->setDateTime(QDateTime(QDate(2009, 1, 1), QTime(23, 0)));
    window->buttonSearchAndCancel()->click();
    EXPECT_FALSE(window->isSearching());
    // The click has already returned while the question is open, so the alert can be looked up and
    // read here without a nested event loop.
    const QList<QMessageBox *> alerts = Alerts::openAlerts(window.get());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->informativeText(),
              LocalizedString(QStringLiteral("WrongDateDomain")));
}

TEST_F(GlobalSearchWindowTest, SearchesFoldersAndOpensWithHighlights)
{
    const QString paris = makeAlbum(folder, "Paris", "Trip to Paris",
                                    photos({"louvre", "eiffel", "louvre"}, 2.3, 48.8));
    makeAlbum(folder, "Rome", "Rome", photos({"forum"}));
    setBoxes(false, false, true, false, false);
    // The keywords are in lower case and the search text in capitals, so a match also shows that
    // case is ignored.
    search(QStringLiteral("LOUVRE"));
    EXPECT_EQ(window->tabViewSearch()->currentIndex(), GlobalSearchWindow::TabResultList);
    DataSourceListResult *results = window->dataSourceListResult();
    ASSERT_EQ(results->rowCount(), 1);
    // The matches are item IDs counted from 1: louvre is on the first and third photo, eiffel on
    // the second.
    EXPECT_EQ(results->listResult().first().matched, (QList<int>{1, 3}));
    // The result holds the canonical path, which can differ from the path the album was made with
    // when the folder is reached through a symbolic link.
    EXPECT_EQ(results->listResult().first().location, QFileInfo(paris).canonicalFilePath());
    // The photo count is that of the matched photos, 2 of the 3 in the album, and a single album
    // takes the singular.
    EXPECT_EQ(window->textFieldSearchingCount()->text(), QStringLiteral("1 Album 2 Photos"));
    EXPECT_TRUE(window->buttonOpenAllMatchedAlbums()->isEnabled());

    OVSDocument *document = window->openMatchedAlbumAtIndex(0);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->highLightedCount(), 2);
    // -1 is the index of no selection. Both open methods must answer it with null instead of
    // reaching into the list.
    EXPECT_EQ(window->openMatchedAlbumAtIndex(-1), nullptr);
    EXPECT_EQ(window->openMatchedAlbumMapAtIndex(-1), nullptr) << "no map row selected";
}

TEST_F(GlobalSearchWindowTest, OpenAlbumsAreSearchedAndHighlighted)
{
    const QString paris = makeAlbum(folder, "Paris", "Trip to Paris", photos({"a", "louvre", "b"}));
    OVSDocument *document = controller->openDocumentWithContentsOfFile(paris);
    ASSERT_NE(document, nullptr);
    // An edit not saved yet is what the search sees.
    document->dataListHandle()->setItemToValueByID(QStringLiteral("Keywords"),
                                                   QStringLiteral("louvre"), 3);
    setBoxes(false, false, true, false, false);
    search(QStringLiteral("louvre"), GlobalSearchWindow::SearchOpenAlbums);
    ASSERT_EQ(window->dataSourceListResult()->rowCount(), 1);
    // On disk only photo 2 has the keyword. Photo 3 got it through the unsaved edit, so {2, 3} can
    // come only from the open document; a search that read the file would give {2}.
    EXPECT_EQ(window->dataSourceListResult()->listResult().first().matched, (QList<int>{2, 3}));
    EXPECT_EQ(window->dataSourceListResult()->listResult().first().location, document->fileName());
    // The document was open already, so the search itself sets the highlights, with no call to
    // openMatchedAlbumAtIndex.
    EXPECT_EQ(document->highLightedCount(), 2);

    // The same album in a folder search is matched from the open document, not the file.
    search(QStringLiteral("louvre"), GlobalSearchWindow::SearchListedFolders);
    ASSERT_EQ(window->dataSourceListResult()->rowCount(), 1);
    EXPECT_EQ(window->dataSourceListResult()->listResult().first().matched, (QList<int>{2, 3}));
}

TEST_F(GlobalSearchWindowTest, TabsLockedWhileSearching)
{
    makeAlbum(folder, "Paris", "Trip to Paris", photos({"louvre"}));
    setBoxes(false, false, true, false, false);
    window->show();
    window->searchFieldContent()->setText(QStringLiteral("louvre"));
    window->buttonSearchAndCancel()->click();
    // The click only starts the search. It cannot end before events are processed, so the checks
    // up to waitForSearchEnd see the window in its searching state.
    ASSERT_TRUE(window->isSearching());
    EXPECT_EQ(window->buttonSearchAndCancel()->text(), LocalizedString(QStringLiteral("Cancel")));
    EXPECT_FALSE(window->buttonClose()->isEnabled());
    EXPECT_FALSE(window->buttonMapAllAlbums()->isEnabled());
    // The press is sent straight to the tab bar, so that no event loop runs in between and
    // the search is still on when it arrives.
    QTabBar *bar = window->tabViewSearch()->tabBar();
    const QPointF tab = bar->tabRect(GlobalSearchWindow::TabSearch).center();
    const auto press = [&] {
        QMouseEvent event(QEvent::MouseButtonPress, tab, bar->mapToGlobal(tab), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &event);
    };
    press();
    // If the search had ended by now, the tab check below would say nothing about the lock.
    ASSERT_TRUE(window->isSearching());
    EXPECT_EQ(window->tabViewSearch()->currentIndex(), GlobalSearchWindow::TabResultList);
    ASSERT_TRUE(window->waitForSearchEnd(30000));
    EXPECT_EQ(window->buttonSearchAndCancel()->text(), LocalizedString(QStringLiteral("Search")));
    // The same press now switches the tab. This shows that the event does reach the tab, and that
    // the first press was held back by the search and not by a wrong position.
    press();
    EXPECT_EQ(window->tabViewSearch()->currentIndex(), GlobalSearchWindow::TabSearch);
}

TEST_F(GlobalSearchWindowTest, MapAllAndListAllAskOncePerRun)
{
    makeAlbum(folder, "Paris", "Trip to Paris", photos({"louvre", "x"}, 2.3, 48.8));
    // This album has no coordinates. It must be missing from the map of all albums, yet appear
    // when all albums are listed.
    makeAlbum(folder, "Nowhere", "Nowhere", photos({"y"}));
    window->buttonMapAllAlbums()->click();
    QList<QMessageBox *> alerts = Alerts::openAlerts(window.get());
    ASSERT_EQ(alerts.size(), 1);
    Alerts::pressButton(alerts.first(), 1); // Cancel: nothing, and asked again
    EXPECT_FALSE(window->isSearching());
    window->buttonMapAllAlbums()->click();
    alerts = Alerts::openAlerts(window.get());
    ASSERT_EQ(alerts.size(), 1);
    Alerts::pressButton(alerts.first(), 0);
    ASSERT_TRUE(window->waitForSearchEnd(30000));
    EXPECT_EQ(window->tabViewSearch()->currentIndex(), GlobalSearchWindow::TabResultMap);
    // Mapping all is an ordinary search with its controls preset: no text, the location filter on
    // and the radius at its maximum, so that having a place is enough to match.
    EXPECT_TRUE(window->searchFieldContent()->text().isEmpty());
    EXPECT_TRUE(window->buttonLocationFilter()->isChecked());
    EXPECT_EQ(window->sliderRadius()->value(), window->sliderRadius()->maximum());
    ASSERT_EQ(window->dataSourceListResult()->rowCount(), 1);
    // The two photos lie at longitudes 2.3 and 3.3, which makes two keys in the location counts.
    EXPECT_EQ(window->dataSourceListResult()->listResult().first().geotagged.size(), 2);

    window->buttonMapAllAlbums()->click();
    EXPECT_TRUE(Alerts::openAlerts(window.get()).isEmpty()) << "confirmed once per run";
    ASSERT_TRUE(window->waitForSearchEnd(30000));

    window->buttonListAllAlbums()->click();
    // Listing all has its own confirmation. The one given for mapping all does not cover it, so
    // one question is asked here.
    alerts = Alerts::openAlerts(window.get());
    ASSERT_EQ(alerts.size(), 1);
    Alerts::pressButton(alerts.first(), 0);
    ASSERT_TRUE(window->waitForSearchEnd(30000));
    // A dot searched for in the file names alone matches every p1.jpg, and so every photo. The
    // location filter must be off again, or the album without places would be left out: 2 albums,
    // 2 + 1 photos.
    EXPECT_EQ(window->searchFieldContent()->text(), QStringLiteral("."));
    EXPECT_TRUE(window->buttonForFileName()->isChecked());
    EXPECT_FALSE(window->buttonForKeyWords()->isChecked());
    EXPECT_FALSE(window->buttonLocationFilter()->isChecked());
    EXPECT_EQ(window->dataSourceListResult()->rowCount(), 2);
    EXPECT_EQ(window->textFieldSearchingCount()->text(), QStringLiteral("2 Albums 3 Photos"));
}

TEST_F(GlobalSearchWindowTest, ResultListMergesMirrorsAndFallsBack)
{
    const QString withCover = makeAlbum(folder, "Cover", "Cover", photos({"a"}), "p1.jpg");
    DataSourceListResult *results = window->dataSourceListResult();
    // Three kinds of result: one with matched photos, a place and a usable cover; one with an
    // empty matched list, which means the album matched as a whole; and one whose cover is a path
    // leading out of the package.
    GlobalSearchRecord a{"Cover", 3, {1, 3}, {{"2.3,48.8", 2}}, withCover, "p1.jpg"};
    GlobalSearchRecord b{"Whole", 5, {}, {}, folder + "/Whole.album", ""};
    GlobalSearchRecord c{"Escape", 1, {1}, {}, folder + "/Escape.album", "../../etc/x.jpg"};
    results->addToListWithResult(a);
    results->addToListWithResult(b);
    results->addToListWithResult(c);
    GlobalSearchRecord again = a;
    // The same album again adds no row but merges into the first. IDs already there are not
    // repeated and new ones go to the end, so {1, 3} and {3, 2} give {1, 3, 2}. The call answers
    // 0, the row it merged into.
    again.matched = {3, 2};
    EXPECT_EQ(results->addToListWithResult(again), 0);
    ASSERT_EQ(results->rowCount(), 3);
    EXPECT_EQ(results->listResult().first().matched, (QList<int>{1, 3, 2}));

    struct Cell
    {
        int row, column;
        QVariant value;
    };
    // The ID column is the row plus one. The matched column shows 3 for the first row because the
    // merge has already happened, and a dash for the album matched as a whole.
    const Cell cells[] = {{0, DataSourceListResult::ID, 1},
                          {2, DataSourceListResult::ID, 3},
                          {0, DataSourceListResult::MATCHED, QStringLiteral("3")},
                          {1, DataSourceListResult::MATCHED, QStringLiteral("-")},
                          {1, DataSourceListResult::PHOTO, 5},
                          {1, DataSourceListResult::INFO, QStringLiteral("Whole")},
                          {1, DataSourceListResult::TITLE, QStringLiteral("Whole")}};
    for (const Cell &cell : cells)
        EXPECT_EQ(results->data(results->index(cell.row, cell.column), Qt::DisplayRole), cell.value)
            << cell.row << "," << cell.column;
    EXPECT_EQ(results->data(results->index(1, DataSourceListResult::INFO),
                            DataSourceListResult::kInfoRole),
              b.location);
    EXPECT_TRUE(results->isAlbumMatched(b.location));
    // isAlbumMatched is true only for a match of the whole album. This one has three matched
    // photos, and that is not enough.
    EXPECT_FALSE(results->isAlbumMatched(a.location));
    EXPECT_EQ(results->getPhotosCountInAlbum(b.location), 5);

    // Covers: the thumbnail scaled to half for the list, an eighth for the map list; a cover
    // that is no single name, or none, gives the package icon.
    const QPixmap thumb =
        results->data(results->index(0, DataSourceListResult::INFO), Qt::DecorationRole)
            .value<QPixmap>();
    EXPECT_EQ(thumb.size(), QSize(64, 48));
    const QColor colour = thumb.toImage().pixelColor(32, 24);
    // JPEG compression and scaling shift the colours a little, hence the tolerance. The pixel is
    // the middle of the 64 x 48 picture, away from the edges.
    EXPECT_NEAR(colour.red(), 200, 12);
    EXPECT_NEAR(colour.blue(), 160, 12);
    EXPECT_EQ(results->data(results->index(0, DataSourceListResult::TITLE), Qt::DecorationRole)
                  .value<QPixmap>()
                  .size(),
              QSize(16, 12));
    // The icons are compared as QImage, since QPixmap has no comparison of its pixels.
    const QImage icon = DataSourceListDomain::iconImageOfSize(64, 64, b.location).toImage();
    for (int row : {1, 2})
        EXPECT_EQ(results->data(results->index(row, DataSourceListResult::INFO), Qt::DecorationRole)
                      .value<QPixmap>()
                      .toImage(),
                  icon)
            << row;
    EXPECT_FALSE(
        results->data(results->index(0, DataSourceListResult::GEOTAGGED), Qt::DecorationRole)
            .isNull());
    EXPECT_TRUE(
        results->data(results->index(1, DataSourceListResult::GEOTAGGED), Qt::DecorationRole)
            .isNull());

    // Selecting in the list selects the same row in the map list and shows its pins.
    window->show();
    window->tbViewListResult()->selectRow(0);
    EXPECT_EQ(window->tbViewListResultMap()->currentIndex().row(), 0);
    window->tbViewListResultMap()->selectRow(1);
    EXPECT_EQ(window->tbViewListResult()->currentIndex().row(), 1);
    // Row 0 is selected again because only its record has a location; the record in row 1 would
    // leave no pin to find.
    window->tbViewListResult()->selectRow(0);
    QImage withPins(360, 180, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&withPins);
    window->earthMapView()->paint(painter, withPins.size());
    // Latitude grows upwards and image rows grow downwards, so y is taken from the bottom: x is
    // int(182.3) = 182 and y is int(180 - 138.8) = 41. The loops then cover columns 176 to 187 and
    // rows 23 to 40, and one clearly red pixel among them is enough.
    painter.end();
    // The pin of 2.3,48.8 stands with its lower-left corner 6 points left of the place.
    const QPoint place(int(360 * (2.3 + 180) / 360), int(180 - 180 * (48.8 + 90) / 180));
    bool red = false;
    for (int y = place.y() - 18; y < place.y(); ++y)
        for (int x = place.x() - 6; x < place.x() + 6; ++x) {
            const QColor c = withPins.pixelColor(x, y);
            red = red || (c.red() > 180 && c.green() < 80 && c.blue() < 80);
        }
    EXPECT_TRUE(red);
}

// Needs no controller or window, so the view is made directly and awakeFromNib is called by hand
// before it is used.
TEST(EarthMapView, DotsAtTheCornersAndTheProjection)
{
    AppTestEnvironment::home();
    EarthMapView view;
    view.awakeFromNib();
    struct Case
    {
        QPointF lonLat, point;
    };
    // Map points have their origin at the lower left. For 90, -45 on a 720 x 360 map, x is 720 *
    // 270 / 360 = 540 and y is 360 * 45 / 180 = 90.
    const Case cases[] = {{{-180, -90}, {0, 0}},
                          {{180, 90}, {720, 360}},
                          {{0, 0}, {360, 180}},
                          {{90, -45}, {540, 90}}};
    for (const Case &c : cases)
        EXPECT_EQ(EarthMapView::getPointInMap(c.lonLat, {720, 360}), c.point);
    EXPECT_EQ(EarthMapView::pointOfKey(QStringLiteral("12.3,-4.5")), QPointF(12.3, -4.5));
    // A key has one comma, between longitude and latitude. Decimal commas make it ambiguous, so
    // the answer is no point instead of a wrong one.
    EXPECT_EQ(EarthMapView::pointOfKey(QStringLiteral("12,3,-4,5")), std::nullopt);

    const LocationCounts dots{{QStringLiteral("-180.0,-90.0"), 1},
                              {QStringLiteral("180.0,90.0"), 2},
                              {QStringLiteral("bad"), 1}};
    view.setAllLocations(&dots);
    QImage image(720, 360, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    view.paint(painter, image.size());
    painter.end();
    const auto yellow = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.red() > 200 && c.green() > 200 && c.blue() < 90;
    };
    // The image counts rows from the top, so the map point 0, 0 is found at the bottom of the
    // picture. The pixels tested lie just inside the corners, where part of the dot is still
    // visible.
    EXPECT_TRUE(yellow(1, 358)) << "lower-left";
    EXPECT_TRUE(yellow(718, 1)) << "upper-right";
    // The centre is longitude 0, latitude 0. A key that cannot be read must be skipped; taken as
    // zeros, it would put a dot here.
    EXPECT_FALSE(yellow(360, 180));
    EXPECT_DOUBLE_EQ(view.lngMin(), -180);
    EXPECT_DOUBLE_EQ(view.latMax(), 90);
    // The world picture fills the rest: the Pacific at 170 W on the equator is blue, no dot.
    const QColor sea = image.pixelColor(int(720 * 10.0 / 360), 180);
    EXPECT_GT(sea.blue(), sea.red());
}

TEST_F(GlobalSearchWindowTest, CancelKeepsWhatWasFound)
{
    for (int i = 0; i < 30; ++i)
        makeAlbum(folder, QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0')), "Album",
                  photos({"louvre", "x"}));
    setBoxes(false, false, true, false, false);
    window->searchFieldContent()->setText(QStringLiteral("louvre"));
    window->buttonSearchAndCancel()->click();
    ASSERT_TRUE(window->isSearching());
    window->buttonSearchAndCancel()->click(); // now the cancel button
    ASSERT_TRUE(window->waitForSearchEnd(30000));
    EXPECT_EQ(window->buttonSearchAndCancel()->text(), LocalizedString(QStringLiteral("Search")));
    EXPECT_TRUE(window->buttonClose()->isEnabled());
    // How many albums are found before the cancel takes effect depends on timing, so no exact
    // number can be expected, only the upper limit and the agreement of the two counts.
    const int found = window->dataSourceListResult()->rowCount();
    EXPECT_LE(found, 30);
    EXPECT_EQ(window->totalMatchedAlbums(), found) << "the count line agrees with the list";

    // A search run to its end after a cancelled one finds them all.
    window->buttonSearchAndCancel()->click();
    ASSERT_TRUE(window->waitForSearchEnd(30000));
    // Exactly 30 also shows that what the cancelled search left behind is not listed twice. One
    // photo of the two in each album matches, hence 30 photos.
    EXPECT_EQ(window->dataSourceListResult()->rowCount(), 30);
    EXPECT_EQ(window->textFieldSearchingCount()->text(), QStringLiteral("30 Albums 30 Photos"));
}

// The search reads albums that may be closing with the window: closing asks first, and the
// window goes only once the search has stopped.
TEST_F(GlobalSearchWindowTest, ClosingWhileSearchingAsksFirst)
{
    for (int i = 0; i < 30; ++i)
        makeAlbum(folder, QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0')), "Album",
                  photos({"louvre"}));
    setBoxes(false, false, true, false, false);
    window->show();
    window->searchFieldContent()->setText(QStringLiteral("louvre"));
    struct Case
    {
        const char *answer;
        int button;
        bool closed;
    } cases[] = {{"Cancel", 1, false}, {"Stop and Close", 0, true}};
    // Cancel comes first because it leaves the window open for the second round. Each round starts
    // a search of its own, as the one before has ended.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        window->show();
        window->buttonSearchAndCancel()->click();
        ASSERT_TRUE(window->isSearching());
        // close() returns false because the close is refused while the question is open. A later
        // close has to come from the answer.
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible()) << "nothing closes before the answer";
        const QList<QMessageBox *> asked = Alerts::openAlerts(window.get());
        ASSERT_EQ(asked.size(), 1);
        Alerts::pressButton(asked.first(), c.button);
        ASSERT_TRUE(window->waitForSearchEnd(30000));
        // A close that follows the search's end is queued behind it.
        QCoreApplication::processEvents();
        // Waits for visible after Cancel and for hidden after Stop and Close. After Cancel this
        // holds at once, so the events processed just before are what would bring out a wrongly
        // queued close.
        EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return window->isVisible() != c.closed; }));
    }
}

// Quit meets the same question. Once the search has stopped and its window closed, the run
// ends; after Cancel, a later close of the window is only a close.
TEST_F(GlobalSearchWindowTest, QuitWhileSearchingEndsTheRunOnceTheSearchHasStopped)
{
    for (int i = 0; i < 30; ++i)
        makeAlbum(folder, QStringLiteral("Q%1").arg(i, 2, 10, QLatin1Char('0')), "Album",
                  photos({"louvre"}));
    setBoxes(false, false, true, false, false);
    // The controller has to know the window, so that terminate() can find the running search and
    // put its question there.
    controller->setGlobalSearchWindow(window.get());
    window->searchFieldContent()->setText(QStringLiteral("louvre"));
    struct Case
    {
        const char *answer;
        int button;
        int exitCode; // 0: the run ended; 2: it went on after the window closed
    } cases[] = {{"Cancel", 1, 2}, {"Stop and Close", 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // Both rounds end with the window closed, so it has to be shown again for the second.
        window->show();
        bool asked = false;
        // After Cancel: the search is stopped, then the window closed by hand, and the run is
        // ended here two turns later, behind anything the close queued.
        QTimer closeByHand;
        // Polls until the search has stopped, so that the close meets no question. If the
        // cancelled quit were still pending, the close would end the run with 0 before the exit
        // with 2 is reached.
        QObject::connect(&closeByHand, &QTimer::timeout, [&] {
            if (window->isSearching())
                return;
            closeByHand.stop();
            window->close();
            QTimer::singleShot(0, [] { QTimer::singleShot(0, [] { QCoreApplication::exit(2); }); });
        });
        // Queued so that it runs inside exec() below. Leaving an event loop has no effect before
        // one is running, so a quit made here directly would be lost.
        QTimer::singleShot(0, [&] {
            window->buttonSearchAndCancel()->click();
            controller->terminate();
            const QList<QMessageBox *> question = Alerts::openAlerts(window.get());
            // Both parts are needed: exactly one question, and a search still going on after
            // terminate() has returned. They are taken before the button is pressed, as the answer
            // changes both.
            asked = window->isSearching() && question.size() == 1;
            if (!question.isEmpty())
                Alerts::pressButton(question.first(), c.button);
            if (c.exitCode != 0) {
                window->actionCancelGlobalSearch();
                closeByHand.start(10);
            }
        });
        QTimer cap;
        // Ends a run that hangs. Its exit code 1 is neither 0 nor 2, so a timeout fails the
        // comparison in both rounds. The timer goes out of scope with the round and cannot fire in
        // the next.
        cap.setSingleShot(true);
        QObject::connect(&cap, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        cap.start(TestSupport::kFailureCap);
        EXPECT_EQ(QCoreApplication::exec(), c.exitCode);
        EXPECT_TRUE(asked) << "Quit asked nothing, or the search had already ended";
        EXPECT_FALSE(window->isVisible());
        ASSERT_TRUE(window->waitForSearchEnd(30000));
    }
}
