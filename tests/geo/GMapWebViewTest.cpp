// The album web map: the script calls, links and page state as tables; then our page in a
// real web view (its own X server) with a loopback tile server: markers where the items are
// (longitude and latitude not swapped), a click that makes an item current without a reload,
// a window the page opens reaching the browser only for http(s), and the zoom stored at save
// even after the markers were rebuilt.
#include "geo/web/GMapWebView.h"

#include "AlbumFixture.h"
#include "AlbumJourney.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"
#include "app/document/AlbumMapTab.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ControllerServices.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "geo/GeoMapsServices.h"
#include "geo/web/GMapScript.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "store/DataListHandle.h"
#include "views/services/AlbumViews.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

// Tests the album's web map and the map locator, from plain text rules up to pages in a real web
// view. The rule tests compare generated scripts, parsed links and page states without a browser.
// The others open an album, act through the program or through script run in the page, and handle
// events until a signal, a script's answer or a changed state shows the effect. Loopback servers
// take the place of tile and geocoding hosts, so their addresses must be stored before the maps
// that use them are shown. Those addresses and the handler for external links outlive a test body
// and have to be reset.
void prepareWebEngine()
{
    QString error;
    if (!AppTestEnvironment::homeWithWebEngine(&error))
        ADD_FAILURE() << error.toStdString();
}
} // namespace

TEST(GMapScript, ScriptCallsCarryNumbersAndJsonTexts)
{
    struct Case
    {
        const char *name;
        // Longitude comes first, then latitude, heading, thumbnail address and item number. A
        // heading of -1 means none.
        GMapScript::Marker marker;
        // Coordinates are written with nine decimals and the heading with one. The address is a
        // JSON text, so a quote or a line break in it cannot end the script's string early. A
        // coordinate of exactly 0 counts as no place.
        const char *script; // nullptr: no marker
    } cases[] = {
        {"heading none",
         {12.5, 41.25, -1, QStringLiteral("file:///a/t.jpg"), 7},
         "addImageMarker(12.500000000, 41.250000000, -1.0, \"file:///a/t.jpg\", 7)"},
        {"heading 90",
         {-0.1275, 51.507222, 90, QStringLiteral("u"), 1},
         "addImageMarker(-0.127500000, 51.507222000, 90.0, \"u\", 1)"},
        {"quote and line break as JSON",
         {1, 2, -1, QStringLiteral("a\"b\nc\\"), 3},
         "addImageMarker(1.000000000, 2.000000000, -1.0, \"a\\\"b\\nc\\\\\", 3)"},
        {"latitude 0", {10, 0, -1, QStringLiteral("u"), 4}, nullptr},
        {"longitude 0", {0, 10, -1, QStringLiteral("u"), 4}, nullptr},
        {"not a number", {qQNaN(), 10, -1, QStringLiteral("u"), 4}, nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<QString> script = GMapScript::addImageMarker(c.marker);
        if (!c.script)
            EXPECT_FALSE(script) << c.name;
        else
            EXPECT_EQ(script.value_or(QString()), QString::fromLatin1(c.script)) << c.name;
    }
    // The program's zoom levels are one above the map's own: level 3 is the map's zoom 2.
    EXPECT_EQ(GMapScript::setZoomLevel(3), QStringLiteral("map.setZoom(2)"));
    EXPECT_EQ(GMapScript::removeImageMarker(5), QStringLiteral("removeImageMarker(5)"));
    EXPECT_EQ(GMapScript::panToImageMarker(5), QStringLiteral("panToImageMarker(5)"));
    // The zoom is set first, then the old markers go and the new ones arrive in a single call. The
    // second marker has longitude 0 and is left out of the list.
    EXPECT_EQ(
        GMapScript::rebuild(4, {{1, 2, -1, QStringLiteral("u"), 1}, {0, 2, -1, {}, 2}}),
        QStringLiteral("map.setZoom(3);removeAllImageMarkers();addImageMarkers([[1.000000000, "
                       "2.000000000, -1.0, \"u\", 1]]);showAllMarkers();"));

    struct Thumbnail
    {
        // A # or ? left as it is would end the path part of the address, and a bare % would be
        // read as the start of an escape. The slashes between folders stay.
        const char *path, *url;
    } thumbnails[] = {
        {"/albums/Trip #2.album/studio.data/size_thumbnail/Anne's 100%.jpg",
         "file:///albums/Trip%20%232.album/studio.data/size_thumbnail/Anne%27s%20100%25.jpg"},
        {"/a/b?c.jpg", "file:///a/b%3Fc.jpg"},
        {"/a/\"q\".jpg", "file:///a/%22q%22.jpg"},
    };
    for (const Thumbnail &t : thumbnails)
        EXPECT_EQ(GMapScript::thumbnailURL(QString::fromUtf8(t.path)), QString::fromLatin1(t.url))
            << t.path;
}

TEST(GMapScript, LinksShowItemAddressStateAndTiles)
{
    struct Case
    {
        const char *kind, *name;
        GMapScript::Link::Kind link;
        int id;
        // The number of bounds expected in the link, not their values.
        int bounds;
    } cases[] = {
        {"action", "switch_item_12", GMapScript::Link::Switch, 12, 0},
        {"action", "show_item_3", GMapScript::Link::Show, 3, 0},
        {"action", "open_item_4x", GMapScript::Link::Open, 4, 0},
        {"action", "locate_item_9", GMapScript::Link::Locate, 9, 0},
        {"action", "switch_item_", GMapScript::Link::Switch, 0, 0},
        {"event", "dragzoom_done_1,2,3,4", GMapScript::Link::DragZoomDone, 0, 4},
        {"event", "dragzoom_done_1,2,3", GMapScript::Link::None, 0, 0},
        {"event", "dragzoom_done_1,2,x,4", GMapScript::Link::None, 0, 0},
        {"action", "dragzoom_done_1,2,3,4", GMapScript::Link::None, 0, 0},
        {"action", "format_disk", GMapScript::Link::None, 0, 0},
    };
    for (const Case &c : cases) {
        const GMapScript::Link link =
            GMapScript::parseLink(QString::fromLatin1(c.kind), QString::fromLatin1(c.name));
        EXPECT_EQ(link.kind, c.link) << c.name;
        EXPECT_EQ(link.id, c.id) << c.name;
        EXPECT_EQ(link.bounds.size(), c.bounds) << c.name;
    }

    // This call takes latitude before longitude, the other way round from the markers.
    const QUrl show =
        GMapScript::showItemURL(QStringLiteral("https://maps.example"), 48.8566, 2.3522);
    EXPECT_EQ(show.toString(),
              QStringLiteral("https://maps.example/maps/?lat=48.856600&lon=2.352200"));

    struct State
    {
        // The level is the third of four numbers plus one: 11 gives 12 and 0 gives 1. That leaves
        // 0 free to mean that the state holds no usable zoom, as when a number is missing or
        // unreadable.
        const char *text;
        int level;
    } states[] = {{"$LOCATOR_DATA=[2.35,48.85,11,2]", 12},
                  {"$LOCATOR_DATA=[2.35,48.85,0,2]", 1},
                  {"$LOCATOR_DATA=[2.35,48.85,11]", 0},
                  {"$LOCATOR_DATA=]", 0},
                  {"", 0},
                  {"$LOCATOR_DATA=[1,2,x,2]", 0}};
    for (const State &s : states)
        EXPECT_EQ(GMapScript::zoomLevelOfState(QString::fromLatin1(s.text)), s.level) << s.text;

    struct Tiles
    {
        // Scheme, host and port without the path. The page's content policy admits pictures from
        // this origin, so templates that are not http or https must give an empty text.
        const char *templ, *origin;
    } tiles[] = {{"https://tiles.example/{z}/{x}/{y}.png", "https://tiles.example"},
                 {"http://127.0.0.1:8123/{type}/{z}/{x}/{y}", "http://127.0.0.1:8123"},
                 {"file:///etc/{z}", ""},
                 {"", ""},
                 {"javascript:alert(1)", ""}};
    for (const Tiles &t : tiles)
        EXPECT_EQ(GMapScript::tileOrigin(QString::fromLatin1(t.templ)),
                  QString::fromLatin1(t.origin))
            << t.templ;
}

class GMapWebViewTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        // The web engine is prepared ahead of the base class, and the views and map services are
        // installed before the controller starts, so they are in place when a document opens.
        prepareWebEngine();
        AppHomeFixture::SetUp();
        AlbumViews::install();
        AlbumMapTab::install();
        GeoMapsServices::install();
        startController();
    }
    void TearDown() override
    {
        // A test's opener refers to a list inside the test body, which is gone by now. A link
        // opened during the shutdown must not reach it.
        WebPage::setExternalOpener({});
        endController();
        // The preference would otherwise point the next test at a tile server that has stopped.
        UserDefaults::standard().removeObjectForKey(QStringLiteral("Hosts.TileServer"));
        AppHomeFixture::TearDown();
    }

    OVSDocument *open(const QList<AlbumFixture::Values> &items)
    {
        // The # in the album's name must be escaped in thumbnail addresses, or no picture would
        // load.
        const QString package =
            AlbumFixture::write(AppTestEnvironment::newFolder(QStringLiteral("albums")),
                                QStringLiteral("Web #1"), items);
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
        EXPECT_NE(document, nullptr);
        return document;
    }

    // The value of an expression once the page has answered.
    static QVariant evaluate(WebPage &page, const QString &expression)
    {
        QVariant value;
        // Kept apart from the value, because a script may well answer with null or undefined.
        bool answered = false;
        page.runScript(expression, [&](const QVariant &v) {
            value = v;
            answered = true;
        });
        // The answer comes asynchronously, so events are handled here until it arrives. Called
        // inside another wait, this runs the event loop nested, and other signals may be delivered
        // meanwhile.
        EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return answered; }))
            << expression.toStdString();
        return value;
    }
};

namespace {

LoopbackHttpServer::Reply greenTile()
{
    // The tiles are 256 pixels wide, the width the locator test looks for in the page.
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(90, 160, 90));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return LoopbackHttpServer::Reply{200, png, "image/png"};
}

// The tile address as a user enters it on the Services page of the preferences.
void setTileServerInPreferences(OVSDocumentController &controller, const QString &tileTemplate)
{
    ControllerServices &services = controller.services();
    // The preferences are opened first, then the field is filled, and OK stores it; text set
    // without OK would not count.
    services.actionPreference();
    services.tileServerField()->setText(tileTemplate);
    services.actionPreferenceOK();
}

} // namespace

TEST_F(GMapWebViewTest, MarkersClicksWindowsAndZoomOnOurPage)
{
    // Atomic because the handler may run on the server's own thread while the test reads the
    // count.
    std::atomic<int> tileRequests{0};
    LoopbackHttpServer tiles([&](const LoopbackHttpServer::Request &) {
        ++tileRequests;
        return greenTile();
    });
    setTileServerInPreferences(*controller,
                               tiles.baseUrl() + QStringLiteral("/{type}/{z}/{x}/{y}.png"));
    QList<QUrl> opened;
    // Records the address and reports it as handled, so no real browser starts during the test.
    WebPage::setExternalOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });

    // Item 1 has an apostrophe in its name, item 2 a heading, and item 3 lies on the equator,
    // where the latitude of 0 counts as no place. Two markers are expected from three items.
    OVSDocument *document =
        open({{{"File", "a'1.jpg"}, {"Longitude", "2.35"}, {"Latitude", "48.85"}},
              {{"File", "b.jpg"}, {"Longitude", "13.40"}, {"Latitude", "52.52"}, {"Heading", "90"}},
              {{"File", "c.jpg"}, {"Longitude", "10"}, {"Latitude", "0"}}});
    ASSERT_NE(document, nullptr);
    GeoMapsServices *services = GeoMapsServices::of(*document);
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(services->webMap(), nullptr) << "no browser until the web map is shown";
    AlbumMapTab *tab = AlbumMapTab::of(*document);
    document->docWindow()->resize(1000, 700);
    document->docWindow()->show();
    document->switchMainTab(AlbumWindow::MainTabMap);
    tab->actionSelectMapGoogle();
    GMapWebView *web = services->webMap();
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(tab->webMapView(), web);
    // -1 tells "not reported yet" from a report of no markers.
    int shown = -1, loads = 0;
    QObject::connect(web, &GMapWebView::markersShown, [&](int count) { shown = count; });
    QObject::connect(web, &WebPage::pageLoadFinished, [&](bool) { ++loads; });
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return shown >= 0; }));
    EXPECT_EQ(shown, 2) << "the item on the equator gets no marker";
    EXPECT_EQ(loads, 1);

    const QJsonArray second =
        QJsonDocument::fromVariant(evaluate(*web, "markerPosition(2)")).array();
    // Checked before the two elements are read, since an answer of null would leave the array
    // empty.
    ASSERT_EQ(second.size(), 2);
    EXPECT_NEAR(second[0].toDouble(), 13.40, 1e-9) << "longitude first, not swapped";
    EXPECT_NEAR(second[1].toDouble(), 52.52, 1e-9);
    // Thumbnails are made only for markers on screen, in no set order.
    EXPECT_EQ(evaluate(*web, "Array.from(document.querySelectorAll('.thumb img')).every("
                             "i => i.src.indexOf(\"'\") < 0 && "
                             "(!i.src.endsWith('1.jpg') || i.src.indexOf('a%271.jpg') >= 0))")
                  .toBool(),
              true)
        << "the apostrophe reaches the page encoded";

    // A marker click makes the item current; the refused link reloads nothing.
    evaluate(*web, "markers[2].fire('click'); true");
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return document->currentItemID() == 2; }));
    // Lets anything still queued run first; a reload started by the click would then show in the
    // count.
    AppTestEnvironment::runPendingTimers();
    EXPECT_TRUE(web->isPageLoaded());
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(evaluate(*web, "location.protocol").toString(), QStringLiteral("file:"));

    // Windows the page opens: only http(s) reach the browser; the view stays on our page.
    evaluate(*web, "window.open('file:///etc/passwd'); window.open('https://example.org/x'); true");
    // Leaving the page is treated like opening a window: the address goes to the opener and the
    // page stays.
    evaluate(*web, "location.href = 'https://example.org/away'; true");
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return opened.size() >= 2; }));
    AppTestEnvironment::runPendingTimers();
    // Comparing the whole list also shows that the file address was never handed over, although it
    // was the first to be opened.
    EXPECT_EQ(opened,
              (QList<QUrl>{QUrl("https://example.org/x"), QUrl("https://example.org/away")}));
    EXPECT_EQ(evaluate(*web, "location.protocol").toString(), QStringLiteral("file:"));

    // The zoom is stored at save, also after the markers were rebuilt. Leaflet drops a zoom
    // asked for while it still animates the last one (the first fit, or the pan to the clicked
    // item, on a busy machine), as it would a turn of the wheel: it is asked for until taken.
    auto asking = std::make_shared<bool>(false);
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
        // The map's zoom 7 is level 8 here.
        if (web->getZoomLevel() == 8)
            return true;
        if (!*asking) {
            *asking = true;
            web->runScript(QStringLiteral("map.setZoom(7)"),
                           [asking](const QVariant &) { *asking = false; });
        }
        return false;
    }));
    web->updateAllMarkers();
    // While the rebuilt page has not reported its state the level reads 0. Saving at that moment
    // must not lose the 8, so the wait comes first.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return web->getZoomLevel() != 0; }));
    EXPECT_EQ(web->zoomLevelForRebuild(), 8);
    web->saveGMapSettings();
    EXPECT_EQ(document->dataListHandle()->getHead(QStringLiteral("_GMap.ZoomLevel")),
              QStringLiteral("8"));

    // Moving the item away from its place: the old marker goes.
    document->dataListHandle()->setItemToValueByID(QStringLiteral("Latitude"), QString(), 1);
    EXPECT_FALSE(web->updateMarker(1));
    EXPECT_TRUE(evaluate(*web, "markerPosition(1) === null").toBool());
    EXPECT_GT(tileRequests.load(), 0) << "tiles come from the tile server";
    // Tile servers ask to be told which program fetches their tiles.
    const QList<LoopbackHttpServer::Request> tileList = tiles.requests();
    const auto namesUs = [](const LoopbackHttpServer::Request &request) {
        // Header names are compared in lower case because HTTP does not distinguish case in them.
        // A request without the header counts as a failure.
        for (const auto &[name, value] : request.headers)
            if (name.toLower() == "user-agent")
                return value.startsWith("OrvoStudio/");
        return false;
    };
    // all_of is true for an empty list; the request count checked above rules that case out.
    EXPECT_TRUE(std::all_of(tileList.begin(), tileList.end(), namesUs))
        << "every tile request carries the program's User-Agent";
    // The credit names the host alone, without the port of the loopback server.
    EXPECT_EQ(evaluate(*web, "document.querySelector('.leaflet-control-attribution').textContent")
                  .toString(),
              LocalizedString(QStringLiteral("TileCreditHost")).arg(QStringLiteral("127.0.0.1")))
        << "the tiles' own source is credited, not OpenStreetMap";

    // Pictures from any other origin stay out: the page's content policy names only the tiles'.
    LoopbackHttpServer other([](const LoopbackHttpServer::Request &) {
        return LoopbackHttpServer::Reply{200, "x", "image/png"};
    });
    // Both handlers are attached before src is set, so neither result can be missed.
    evaluate(*web, QStringLiteral("var probe = new Image(); probe.onerror = function () { "
                                  "window.probeResult = 'refused'; }; probe.onload = function () { "
                                  "window.probeResult = 'loaded'; }; probe.src = '%1/x.png'; true")
                       .arg(other.baseUrl()));
    QString probe;
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
        probe = evaluate(*web, "window.probeResult || ''").toString();
        return !probe.isEmpty();
    }));
    EXPECT_EQ(probe, QStringLiteral("refused"));
    EXPECT_TRUE(other.requests().isEmpty());

    const QString screenshots = qEnvironmentVariable("ORVO_SCREENSHOTS");
    if (!screenshots.isEmpty()) {
        evaluate(*web, "showAllMarkers(); true");
        AppTestEnvironment::runPendingTimers();
        document->docWindow()->grab().save(screenshots + QStringLiteral("/web-map.png"));
    }
}

// The album window shown as the program shows it, on an X server of the test's own.
class GMapJourneyTest : public JourneyOn<GMapWebViewTest>
{
protected:
    // The journey is ended while the controller and the fixture's home still exist. Left to the
    // member's own destruction, it would go after the base TearDown had removed them.
    void TearDown() override
    {
        journey.reset();
        GMapWebViewTest::TearDown();
    }
    std::unique_ptr<AlbumJourney> journey;
};

// Without a tile host the page draws the satellite cells itself: at a wide zoom the cells it
// may show at most are spread over the whole view, east as well as west, also where the view
// crosses the date line or shows the earth more than once.
TEST_F(GMapJourneyTest, CellsCoverTheWholeViewWithoutATileHost)
{
    journey = std::make_unique<AlbumJourney>(AlbumFixture::write(
        AppTestEnvironment::newFolder(QStringLiteral("albums")), QStringLiteral("Cells"),
        {{{"File", "a.jpg"}, {"Longitude", "2.35"}, {"Latitude", "48.85"}}}));
    ASSERT_TRUE(journey->isOpen()) << journey->failure().toStdString();
    OVSDocument *document = journey->document();
    // The size matters: how many cells fit and how often the earth repeats both follow from the
    // width of the view.
    document->docWindow()->resize(1000, 700);
    ASSERT_TRUE(journey->triggerKeys({"View", "MapView"})) << journey->failure().toStdString();
    GMapWebView *web = GeoMapsServices::of(*document)->webMap();
    ASSERT_NE(web, nullptr) << "the album opens on the web map";
    bool markersShown = false;
    QObject::connect(web, &GMapWebView::markersShown, [&] { markersShown = true; });
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return markersShown; }));
    // Asked again until it holds: the album's own first moves of the map may come after.
    const auto viewAt = [&](double lon, int zoom) {
        const QString view =
            QStringLiteral("map.setView([0, %1], %2, { animate: false }); true").arg(lon).arg(zoom);
        const QString shown =
            QStringLiteral("map.getZoom() === %1 && Math.abs(map.getCenter().lng - %2) < 1")
                .arg(zoom)
                .arg(lon);
        return AppTestEnvironment::pumpUntil([&] {
            if (evaluate(*web, shown).toBool())
                return true;
            evaluate(*web, view);
            return false;
        });
    };
    // Where no cell lies the page shows its own ground, a colour no picture holds in a patch.
    const QColor kGround(0x1c, 0x35, 0x50);
    // The share of bare ground between two quarters of the width, taken from the middle half of
    // the height at every fourth pixel each way. In a picture 1000 x 700, uncovered(0, 2) looks at
    // columns 0 to 496 and rows 175 to 523.
    const auto uncovered = [&](int from, int to) {
        const QImage shown = web->grab().toImage();
        int ground = 0, all = 0;
        for (int y = shown.height() / 4; y < shown.height() * 3 / 4; y += 4)
            for (int x = shown.width() * from / 4; x < shown.width() * to / 4; x += 4, ++all)
                if (shown.pixelColor(x, y) == kGround)
                    ++ground;
        // With no pixels sampled the view counts as wholly uncovered, so an empty grab cannot
        // pass.
        return all ? double(ground) / all : 1.0;
    };
    const struct
    {
        const char *name;
        double lon;
        // With 256-pixel tiles the earth is 512 pixels wide at zoom 1 and 1024 at zoom 2, so at
        // zoom 1 it repeats in a wider view.
        int zoom;
    } views[] = {{"the whole earth", 0, 2},
                 {"across the date line", 180, 2},
                 {"the earth more than once", 0, 1}};
    for (const auto &view : views) {
        ASSERT_TRUE(viewAt(view.lon, view.zoom)) << view.name;
        // A picture of the view before would pass: the grab waits for frames drawn since.
        evaluate(*web, "window.drawnSince = false; requestAnimationFrame(() => "
                       "requestAnimationFrame(() => { window.drawnSince = true; })); true");
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
            return evaluate(*web, "window.drawnSince").toBool();
        })) << view.name;
        // West and east are measured separately, so a bare strip on one side is not evened out by
        // the other, and the message can name the side.
        const bool covered = AppTestEnvironment::pumpUntil(
            [&] { return uncovered(0, 2) < 0.02 && uncovered(2, 4) < 0.02; });
        EXPECT_TRUE(covered) << view.name << ": ground left uncovered: west " << uncovered(0, 2)
                             << ", east " << uncovered(2, 4);
        // More coverage must not be bought with more cells: the page may hold 400 at most.
        EXPECT_LE(evaluate(*web, "Object.keys(cellLayers).length").toInt(), 400) << view.name;
    }
    // Closer in, the cells are the 5-degree pictures again.
    ASSERT_TRUE(viewAt(9.5, 7));
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
        return evaluate(*web, "Object.keys(cellLayers).every(k => k.startsWith('5:'))").toBool();
    }));
}

#include "geo/web/MapLocator.h"
#include "platform/ui/Alerts.h"
#include "views/search/MapSearchWindow.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>

TEST(MapLocatorRules, HeadingTextAndUsablePlaces)
{
    struct Heading
    {
        // The heading is the first number inside the brackets. Without any text there the result
        // is -1, the value for no heading, but text that is no number reads as 0.
        const char *text;
        double degrees;
    } headings[] = {{"$HEADER_DATA=[90.0]", 90}, {"$HEADER_DATA=[12.5,x]", 12.5},
                    {"$HEADER_DATA=[]", -1},     {"", -1},
                    {"$HEADER_DATA=", -1},       {"$HEADER_DATA=[abc]", 0}};
    for (const Heading &h : headings)
        EXPECT_EQ(MapLocator::headingOfHeader(QString::fromLatin1(h.text)), h.degrees) << h.text;

    struct Place
    {
        // The ends of both ranges are allowed, so -180, -90 is a place. A longitude of 0 is taken
        // as not set, as with the markers, and infinite or undefined numbers are refused.
        double lon, lat;
        bool usable;
    } places[] = {{2.3522, 48.8566, true}, {200, 10, false}, {10, 95, false},
                  {-180, -90, true},       {0, 10, false},   {qInf(), 1, false},
                  {qQNaN(), 1, false}};
    for (const Place &p : places)
        EXPECT_EQ(MapLocator::usablePlace(p.lon, p.lat).has_value(), p.usable)
            << p.lon << "," << p.lat;
}

TEST_F(GMapWebViewTest, LocatorSearchesSlowGeocoderAndLocatesWrapped)
{
    // These three are declared before the server that refers to them, so they outlive it. The
    // delay and the stop flag are atomic because the handler waits on them while the test goes on.
    std::atomic<int> delayMsecs{0};
    std::atomic<bool> stop{false};
    // The last two numbers are latitude and then longitude, the reverse of the order used by the
    // position functions here.
    QByteArray answer = "$GEO_CODE=[200,8,48.8566,2.3522]";
    LoopbackHttpServer geocoder([&](const LoopbackHttpServer::Request &) {
        QElapsedTimer waited;
        waited.start();
        // Sleeping in steps of 20 ms lets the stop flag end a long delay early, so the server does
        // not hold up the end of the test.
        while (!stop && waited.elapsed() < delayMsecs)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return LoopbackHttpServer::Reply{200, answer};
    });
    UserDefaults::standard().setString(QStringLiteral("Hosts.MapServer"), geocoder.baseUrl());
    LoopbackHttpServer tiles([](const LoopbackHttpServer::Request &) { return greenTile(); });
    setTileServerInPreferences(*controller, tiles.baseUrl() + QStringLiteral("/{z}/{x}/{y}.png"));
    // Item 1 has no place until the locator gives it one; item 2 lies at latitude 0.
    OVSDocument *document =
        open({{{"File", "a.jpg"}}, {{"File", "b.jpg"}, {"Longitude", "10"}, {"Latitude", "0"}}});
    ASSERT_NE(document, nullptr);
    document->docWindow()->show();
    GeoMapsServices *services = GeoMapsServices::of(*document);
    document->setCurrentItem(1);
    services->mapLocatorRun();
    MapLocator *locator = services->mapLocator();
    ASSERT_NE(locator, nullptr);
    const QUrlQuery first(locator->webBrowserGMap()->requestedUrl());
    // The page counts one lower than the program, so level 4 is asked for as 3.
    EXPECT_EQ(first.queryItemValue(QStringLiteral("level")), QStringLiteral("3")) << "zoom level 4";
    EXPECT_EQ(first.queryItemValue(QStringLiteral("maptype")), QStringLiteral("3"));
    EXPECT_EQ(first.queryItemValue(QStringLiteral("mode")), QStringLiteral("locator"));
    // Loading alone is not enough: the page must also have reported its state, from which its
    // centre is read further down.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
        return !locator->isLoadingMap() && !locator->webBrowserGMap()->pageState().isEmpty();
    }));

    // Returns the milliseconds until the search ended, whether it found something, failed or gave
    // up.
    const auto search = [&](const QString &place) {
        bool ended = false;
        // Connected before the search starts, so a quick end is not missed, and disconnected
        // afterwards because the handler refers to a local flag.
        const auto connection =
            QObject::connect(locator, &MapLocator::searchEnded, [&] { ended = true; });
        QElapsedTimer timer;
        timer.start();
        locator->comboMapSearch()->setEditText(place);
        locator->actionGo();
        EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return ended; })) << place.toStdString();
        QObject::disconnect(connection);
        return timer.elapsed();
    };
    // Longitude, latitude, zoom and map type as the controller last stored them.
    const auto last = [&] {
        double lon = 0, lat = 0;
        int zoom = 0, type = 0;
        controller->getLastPosition(&lon, &lat, &zoom, &type);
        return std::make_tuple(lon, lat, zoom, type);
    };

    search(QStringLiteral("Paris"));
    EXPECT_EQ(last(), std::make_tuple(2.3522, 48.8566, 12, 3));
    const auto pageCentreNear = [&](double lon, double lat) {
        return AppTestEnvironment::pumpUntil([&] {
            const auto shown =
                MapSearchRules::parseLocatorState(locator->webBrowserGMap()->pageState());
            return shown && std::abs(shown->longitude - lon) < 1e-3 &&
                   std::abs(shown->latitude - lat) < 1e-3;
        });
    };
    ASSERT_TRUE(pageCentreNear(2.3522, 48.8566)) << "the page moved there";

    // Latitude 10 with longitude 200, outside the range of 180, so the reply is well formed but
    // gives no usable place.
    answer = "$GEO_CODE=[200,8,10,200]";
    search(QStringLiteral("Nowhere"));
    EXPECT_EQ(std::get<0>(last()), 2.3522) << "a centre of 200 is refused";
    ASSERT_EQ(Alerts::openAlerts().size(), 1);
    EXPECT_EQ(Alerts::openAlerts()[0]->informativeText(),
              LocalizedString(QStringLiteral("MessageNotFindPlace")));
    // Closed here because the slow search below checks that no alert is open.
    Alerts::pressButton(Alerts::openAlerts()[0], 0);

    answer = "$GEO_CODE=[200,8,1,1]";
    // Longer than the 5-second limit, so a search that ends before 5900 ms has given up by itself
    // and did not wait for the reply.
    delayMsecs = 6000;
    const qint64 took = search(QStringLiteral("Slow"));
    EXPECT_GE(took, 4500);
    EXPECT_LT(took, 5900) << "the lookup gives up after 5 seconds";
    EXPECT_EQ(std::get<0>(last()), 2.3522) << "a late reply moves nothing";
    EXPECT_TRUE(Alerts::openAlerts().isEmpty()) << "and says nothing";
    // Releases the handler, which is still holding back its reply.
    stop = true;

    // Locate: the page's centre, wrapped into -180..180, goes into the current photo.
    locator->webBrowserGMap()->runScript(QStringLiteral("map.setView([20, 200], 5);"));
    ASSERT_TRUE(pageCentreNear(-160, 20));
    locator->actionLocatePhoto();
    EXPECT_NEAR(document->dataListHandle()->getItemByID(QStringLiteral("Longitude"), 1).toDouble(),
                -160, 1e-3);
    EXPECT_NEAR(document->dataListHandle()->getItemByID(QStringLiteral("Latitude"), 1).toDouble(),
                20, 1e-3);
    // Locating sets the place alone; a photo without a heading must not be given one.
    EXPECT_EQ(document->dataListHandle()->getItemByID(QStringLiteral("Heading"), 1), QString());
    ASSERT_EQ(Alerts::openAlerts().size(), 1);
    EXPECT_TRUE(Alerts::openAlerts()[0]->informativeText().contains(QStringLiteral("a.jpg")));
    Alerts::pressButton(Alerts::openAlerts()[0], 0);

    // Stepping to a photo at latitude 0 moves the page there (located in this window).
    locator->actionNextPhoto();
    EXPECT_EQ(document->currentItemID(), 2);
    // The album map gives this item no marker because of its latitude of 0, but the locator must
    // still go to it.
    EXPECT_EQ(std::get<0>(last()), 10);
    const QString screenshots = qEnvironmentVariable("ORVO_SCREENSHOTS");
    // every() is true for an empty list, hence the length check. An image that failed also counts
    // as complete, so the real width of 256 is checked too.
    EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] {
        return evaluate(*locator->webBrowserGMap(),
                        "var tiles = document.querySelectorAll('.leaflet-tile'); "
                        "tiles.length > 0 "
                        "&& Array.prototype.every.call(tiles, function (t) { return t.complete && "
                        "t.naturalWidth === 256; })")
            .toBool();
    })) << "the tiles around the centre are shown";
    if (!screenshots.isEmpty()) {
        // Only for a person to look at: give the compositor a moment to show the cells.
        QElapsedTimer settle;
        settle.start();
        // The result is ignored: the wait merely keeps events running until 1.5 seconds have
        // passed.
        AppTestEnvironment::pumpUntil([&] { return settle.elapsed() > 1500; });
        locator->grab().save(screenshots + QStringLiteral("/map-locator.png"));
    }
    locator->actionClose();
    // TearDown removes the tile server's entry but not this one, so the test clears it itself.
    UserDefaults::standard().setString(QStringLiteral("Hosts.MapServer"), QString());
}
