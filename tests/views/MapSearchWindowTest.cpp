// The map search sheet: its text rules as tables, place lookups against a geocoder on
// 127.0.0.1, our locator page in a real web view (read after a move, the failure page), and
// the search window coming back after the sheet.
#include "views/search/MapSearchWindow.h"

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "LoopbackHttpServer.h"
#include "VirtualDisplay.h"
#include "app/document/OVSDocumentController.h"
#include "app/widgets/OVSSearchField.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/WebPage.h"
#include "views/search/GlobalSearchWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QUrlQuery>
#include <QWindow>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// ADD_FAILURE marks the test as failed without leaving it, so a caller carries on after a failed
// preparation.
void prepareWebEngine()
{
    QString error;
    if (!AppTestEnvironment::homeWithWebEngine(&error))
        ADD_FAILURE() << error.toStdString();
}

// Gathers the controller's four separate values into one MapPosition, so a test can compare the
// whole position at once.
MapPosition positionOf(OVSDocumentController &controller)
{
    MapPosition p;
    controller.getLastPosition(&p.longitude, &p.latitude, &p.zoomLevel, &p.mapType);
    return p;
}

} // namespace

TEST(MapSearchRules, TypedCoordinates)
{
    // The longitude comes first and the bounds of 180 and 90 are included. A comma only separates
    // the two numbers, so "12,5, 41,9" has too many parts. "nan" must be refused even though
    // number parsers commonly accept it. "0,0" passes here; it is the lookup in the sheet that
    // turns it down.
    struct Case
    {
        const char *text;
        std::optional<QPointF> found;
    };
    const Case cases[] = {
        {"12.5, 41.9", QPointF(12.5, 41.9)},
        {"  -180,90 ", QPointF(-180, 90)},
        {"0,0", QPointF(0, 0)},
        {"200, 10", std::nullopt},
        {"10, 91", std::nullopt},
        {"Paris, France", std::nullopt},
        {"12.5x, 41.9", std::nullopt},
        {"12,5, 41,9", std::nullopt},
        {"nan, 3", std::nullopt},
        {"Paris", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MapSearchRules::findCoordinate(QString::fromUtf8(c.text)), c.found);
    }
    // The reply text has the latitude before the longitude, the reverse of the typed order, so a
    // swap of the two would show here.
    EXPECT_EQ(MapSearchRules::coordinateReply({12.5, 41.9}),
              QStringLiteral("$GEO_CODE=[200,0,41.900000,12.500000]"));
}

TEST(MapSearchRules, RepliesAndPageState)
{
    // Three outcomes are told apart: text that is no reply, a reply without a usable place, and a
    // place. A place needs status 200, both coordinates present and not zero, and values in range,
    // so a latitude of 95 is a reply but not found.
    struct Reply
    {
        const char *text;
        bool isReply;
        bool found;
        // Longitude stands first here, while the reply text has the latitude first. The numbers
        // are compared only in cases that are found.
        double lon, lat;
    };
    const Reply replies[] = {
        {"$GEO_CODE=[200,8,48.856600,2.352200]", true, true, 2.3522, 48.8566},
        {"$GEO_CODE=[602,0,0,0]", true, false, 0, 0},
        {"$GEO_CODE=[200,8,0,2.35]", true, false, 2.35, 0},
        {"$GEO_CODE=[200,8]", true, false, 0, 0},
        {"$GEO_CODE=[200,8,95,2]", true, false, 2, 95},
        {"<html>Not found</html>", false, false, 0, 0},
        {"", false, false, 0, 0},
    };
    for (const Reply &r : replies) {
        SCOPED_TRACE(r.text);
        const auto parsed = MapSearchRules::parseGeocoderReply(QString::fromUtf8(r.text));
        // Stops the test on a mismatch, because the lines below would otherwise read from an empty
        // optional.
        ASSERT_EQ(parsed.has_value(), r.isReply);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->found(), r.found);
        if (r.found) {
            EXPECT_DOUBLE_EQ(parsed->longitude, r.lon);
            EXPECT_DOUBLE_EQ(parsed->latitude, r.lat);
        }
    }
    // Here the longitude does come first, and the page counts zoom levels from 0 while MapPosition
    // counts from 1: level 7 becomes 8 and 0 becomes 1. All four fields are needed. 1e308 is a
    // finite number, so it is the range check that has to refuse it.
    struct State
    {
        const char *text;
        std::optional<MapPosition> position;
    };
    const State states[] = {
        {"$LOCATOR_DATA=[12.500000000,41.900000000,7,3]", MapPosition{12.5, 41.9, 8, 3}},
        {"$LOCATOR_DATA=[-0.1,51.5,0,1]", MapPosition{-0.1, 51.5, 1, 1}},
        {"$LOCATOR_DATA=[1,2,3]", std::nullopt},
        {"$LOCATOR_DATA=]", std::nullopt},
        {"", std::nullopt},
        {"$LOCATOR_DATA=[nan,2,3,3]", std::nullopt},
        {"$LOCATOR_DATA=[1e308,2,3,3]", std::nullopt},
        {"$LOCATOR_DATA=[200.5,2,3,3]", std::nullopt},
        {"$LOCATOR_DATA=[2,-91,3,3]", std::nullopt},
    };
    for (const State &s : states) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(MapSearchRules::parseLocatorState(QString::fromUtf8(s.text)), s.position);
    }
}

TEST(MapSearchRules, OpeningPositionAndPageAddress)
{
    // Longitude and latitude both 0 mean that no position is known, and the stored zoom and type
    // are then dropped: {0, 0, 9, 2} opens as {0, 0, 3, 3}. A single 0 is a real place, so {0,
    // 51.5} is kept. For a known place, zoom 0 and type 0 become 15 and 3, while 7 and 1 stay.
    struct Case
    {
        MapPosition last, opened;
    };
    const Case cases[] = {{{0, 0, 0, 0}, {0, 0, 3, 3}},
                          {{0, 0, 9, 2}, {0, 0, 3, 3}},
                          {{2.35, 48.85, 0, 0}, {2.35, 48.85, 15, 3}},
                          {{0, 51.5, 0, 0}, {0, 51.5, 15, 3}},
                          {{2.35, 48.85, 7, 1}, {2.35, 48.85, 7, 1}}};
    for (const Case &c : cases)
        EXPECT_EQ(MapSearchRules::openingPosition(c.last), c.opened) << c.last.longitude;

    // The page comes from the local file, and the address with the placeholders supplies only the
    // query.
    const QUrl url = MapSearchRules::locatorPageUrl(
        QUrl::fromLocalFile("/srv/locator.html"),
        QStringLiteral(
            "https://maps.example/gmap/map_locator0_v3/?lon=[LON]&lat=[LAT]&width=[WIDTH]"
            "&height=[HEIGHT]&level=[LEVEL]&maptype=[MAPTYPE]&language=[LANGUAGE]"),
        {12.5, -41.25, 3, 3}, 560, 380, QStringLiteral("de"),
        QStringLiteral("https://t/{z}/{x}/{y}"), QUrl::fromLocalFile("/srv/earth.jpg"));
    EXPECT_EQ(url.path(), QStringLiteral("/srv/locator.html"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("lon"), QStringLiteral("12.500000000"));
    EXPECT_EQ(query.queryItemValue("lat"), QStringLiteral("-41.250000000"));
    EXPECT_EQ(query.queryItemValue("width"), QStringLiteral("560"));
    // Zoom 3 goes out as level 2, the opposite of the step that reading the page's state makes.
    EXPECT_EQ(query.queryItemValue("level"), QStringLiteral("2"));
    EXPECT_EQ(query.queryItemValue("maptype"), QStringLiteral("3"));
    EXPECT_EQ(query.queryItemValue("language"), QStringLiteral("de"));
    // The tile address contains slashes and braces that can be percent-encoded inside a query, so
    // it is compared fully decoded.
    EXPECT_EQ(query.queryItemValue("tiles", QUrl::FullyDecoded),
              QStringLiteral("https://t/{z}/{x}/{y}"));
}

// Gives every test a sheet of its own, built on the controller that the base fixture takes down
// again.
class MapSearchWindowTest : public AppHomeFixture
{
protected:
    // The sheet needs a controller only to hold it, not a started one.
    void SetUp() override
    {
        prepareWebEngine();
        AppHomeFixture::SetUp();
        controller = std::make_unique<OVSDocumentController>();
        // The sheet gets a bare pointer to the controller, so the controller has to outlive it;
        // TearDown therefore ends the sheet first.
        sheet = std::make_unique<MapSearchWindow>(controller.get());
    }
    void TearDown() override
    {
        // Alerts hang on the sheet, so they are closed while it still exists.
        cancelOpenAlerts();
        sheet.reset();
        endController();
        // The defaults are shared by the whole process; without this the next test would look
        // places up at a server that has gone.
        UserDefaults::standard().setString(QStringLiteral("Hosts.MapServer"), QString());
        AppHomeFixture::TearDown();
    }
    // Looks the text up and waits for the lookup's end; returns the milliseconds it took.
    qint64 lookUp(const QString &text)
    {
        bool ended = false;
        // Connected before the action starts, because typed coordinates are answered within the
        // call and a later connection would miss the signal.
        const auto connection =
            QObject::connect(sheet.get(), &MapSearchWindow::lookupEnded, [&] { ended = true; });
        QElapsedTimer timer;
        timer.start();
        sheet->searchMap()->setText(text);
        sheet->actionSearchMap();
        // A function that returns a value cannot use ASSERT, so a timeout is only noted and the
        // code still reaches the disconnect.
        EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return ended; })) << text.toStdString();
        // The slot writes to a local variable, so it must not stay connected after the return.
        QObject::disconnect(connection);
        return timer.elapsed();
    }
    std::unique_ptr<MapSearchWindow> sheet;
};

TEST_F(MapSearchWindowTest, TypedCoordinatesNeedNoRequest)
{
    // The server would answer with a different place from the ones typed, so a request sent by
    // mistake would show in the position too.
    LoopbackHttpServer geocoder([](const LoopbackHttpServer::Request &) {
        return LoopbackHttpServer::Reply{200, "$GEO_CODE=[200,8,48.8566,2.3522]"};
    });
    UserDefaults::standard().setString(QStringLiteral("Hosts.MapServer"), geocoder.baseUrl());
    lookUp(QStringLiteral(" 12.5, 41.9\t"));
    EXPECT_EQ(positionOf(*controller), (MapPosition{12.5, 41.9, 12, 3}));

    // Return in the field looks up and leaves the sheet open.
    sheet->show();
    // No dialog result here is -1, so the value stays only if the dialog did not finish.
    int code = -1;
    QObject::connect(sheet.get(), &QDialog::finished, [&](int result) { code = result; });
    sheet->searchMap()->setText(QStringLiteral("-3.7, 40.4"));
    // Nothing pumps events between the key press and the checks, so the position must be set while
    // the key is being handled.
    QTest::keyClick(sheet->searchMap(), Qt::Key_Return);
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(positionOf(*controller), (MapPosition{-3.7, 40.4, 12, 3}));
    EXPECT_TRUE(Alerts::openAlerts(sheet.get()).isEmpty());
    lookUp(QStringLiteral("0,0"));
    EXPECT_EQ(Alerts::openAlerts(sheet.get()).size(), 1) << "a zero coordinate is not found";
    // Clears the alert of the zero coordinate so that the next count covers just the one for the
    // missing server.
    cancelOpenAlerts();

    // A name with no place search set up is said to need one.
    UserDefaults::standard().setString(QStringLiteral("Hosts.MapServer"), QString());
    lookUp(QStringLiteral("Paris"));
    const QList<QMessageBox *> alerts = Alerts::openAlerts(sheet.get());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0]->informativeText(), LocalizedString("MessageNoGeocoder"));
    // Covers the whole test: neither the coordinates nor the name typed after the server was unset
    // may have reached it.
    EXPECT_TRUE(geocoder.requests().isEmpty());
}

TEST_F(MapSearchWindowTest, GeocoderReplies)
{
    QByteArray answer;
    bool silent = false;
    // The handler reads both variables when a request arrives, so the test changes the answer by
    // assigning to them before a lookup.
    LoopbackHttpServer geocoder([&](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Reply reply{200, answer};
        reply.silent = silent;
        return reply;
    });
    UserDefaults::standard().setString(QStringLiteral("Hosts.MapServer"), geocoder.baseUrl());
    struct Case
    {
        const char *name;
        QByteArray reply;
        // A malformed answer does neither: the position stays and no alert opens. A proper reply
        // without a place does open one.
        bool moves, alerts;
    };
    const Case cases[] = {
        {"found", "$GEO_CODE=[200,8,48.856600,2.352200]", true, false},
        {"other status", "$GEO_CODE=[602,0,0,0]", false, true},
        {"zero coordinate", "$GEO_CODE=[200,4,0.0,13.4]", false, true},
        {"malformed", "<html>busy</html>", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Goes back to a position that no reply contains, so an unmoved map cannot be confused
        // with the result of an earlier case.
        controller->setLastPosition(1, 1, 5, 1);
        answer = c.reply;
        lookUp(QStringLiteral("Paris, France"));
        EXPECT_EQ(positionOf(*controller),
                  (c.moves ? MapPosition{2.3522, 48.8566, 12, 3} : MapPosition{1, 1, 5, 1}));
        const QList<QMessageBox *> alerts = Alerts::openAlerts(sheet.get());
        EXPECT_EQ(alerts.size(), c.alerts ? 1 : 0);
        // Closes the alert so that the next case counts only its own.
        for (QMessageBox *alert : alerts)
            alert->done(0);
    }
    // Four cases make four requests, so a lookup is sent once and not repeated, even after a
    // malformed answer.
    ASSERT_EQ(geocoder.requests().size(), 4);
    EXPECT_EQ(geocoder.requests().first().target,
              QByteArray("/gmap/map_search/?address=Paris%2C%20France"));

    silent = true;
    controller->setLastPosition(1, 1, 5, 1);
    // With no answer the lookup has to end by itself, after about 4.5 seconds at the earliest. The
    // upper limit is wide because only the giving up matters, not its exact moment.
    const qint64 elapsed = lookUp(QStringLiteral("Atlantis"));
    EXPECT_GE(elapsed, 4500);
    EXPECT_LT(elapsed, 20000);
    EXPECT_EQ(positionOf(*controller), (MapPosition{1, 1, 5, 1}));
    EXPECT_TRUE(Alerts::openAlerts(sheet.get()).isEmpty());
}

TEST_F(MapSearchWindowTest, PageIsReadAfterAMoveAndTheFailurePageIsNot)
{
    controller->setLastPosition(0, 0, 0, 0);
    bool loaded = false;
    bool finished = false;
    QObject::connect(sheet->webBrowserGMap(), &WebPage::pageStateChanged, [&] { loaded = true; });
    // The page speaks before its load has ended (its tiles may still be on their way); a second
    // page asked for before then was seen to end with no load of its own on a busy machine.
    QObject::connect(sheet->webBrowserGMap(), &WebPage::pageLoadFinished, [&] { finished = true; });
    // The opening position is stored in the controller by this call itself; it is checked before
    // the page has had time to load.
    sheet->initWindow();
    EXPECT_EQ(positionOf(*controller), (MapPosition{0, 0, 3, 3})) << "first opening in a run";
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return loaded && finished; }));
    EXPECT_FALSE(sheet->isLoadingMap());
    // Reading the page back must change nothing: zoom 3 was sent as level 2 and returns as 3.
    EXPECT_TRUE(sheet->getLocatorData());
    EXPECT_EQ(positionOf(*controller), (MapPosition{0, 0, 3, 3}));

    QString state;
    QObject::connect(sheet->webBrowserGMap(), &WebPage::pageStateChanged,
                     [&](const QString &s) { state = s; });
    // The script call takes the latitude first, and its level 7 is expected back as zoom 8.
    sheet->webBrowserGMap()->runScript(QStringLiteral("map.setView([41.9, 12.5], 7);"));
    // OK reads the page's state, so the test waits until the page has reported the move.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return state.contains("12.5"); }));
    int code = -1;
    QObject::connect(sheet.get(), &QDialog::finished, [&](int result) { code = result; });
    sheet->actionOK();
    // The sheet answers 0 when the page could be read and 1 when not, which is not QDialog's
    // meaning, where Accepted is 1.
    EXPECT_EQ(code, 0);
    const MapPosition moved = positionOf(*controller);
    EXPECT_NEAR(moved.longitude, 12.5, 1e-6);
    EXPECT_NEAR(moved.latitude, 41.9, 1e-6);
    EXPECT_EQ(moved.zoomLevel, 8);
    EXPECT_EQ(moved.mapType, 3);

    // A page that cannot be loaded gives the failure page, and OK then answers 1.
    const QString deadPage = QStringLiteral("http://127.0.0.1:1/locator.html");
    sheet->setLocatorPage(QUrl(deadPage));
    sheet->refreshMap();
    // Waits for loading to stop, not for a page state, since the wanted page never arrives.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !sheet->isLoadingMap(); }));
    EXPECT_FALSE(sheet->getLocatorData());
    // The slot connected earlier still writes to this variable, so it is reset to show a new
    // result.
    code = -1;
    sheet->actionOK();
    EXPECT_EQ(code, 1);
    // The failed read must leave the last good position in place.
    EXPECT_NEAR(positionOf(*controller).longitude, 12.5, 1e-6);
}

namespace {

// Finds a button by its localized title, so callers pass the string key and not the text. Hidden
// buttons are passed over, and the result is null when none matches.
QPushButton *buttonTitled(QWidget *window, const char *key)
{
    for (QPushButton *button : window->findChildren<QPushButton *>())
        if (button->isVisible() && button->text() == LocalizedString(QLatin1String(key)))
            return button;
    return nullptr;
}

// A widget counts as visible as soon as it is shown, but is exposed only once the window system
// displays it. The window handle is null until the native window exists, so it is tested first.
GlobalSearchWindow *shownSearchWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *search = qobject_cast<GlobalSearchWindow *>(window))
            if (search->isVisible() && search->windowHandle() &&
                search->windowHandle()->isExposed())
                return search;
    return nullptr;
}

MapSearchWindow *shownMapSheet()
{
    MapSearchWindow *sheet = nullptr;
    // A dialog is a top-level widget even when it has a parent, so the sheet is found here.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *shown = qobject_cast<MapSearchWindow *>(window); shown && shown->isVisible())
            sheet = shown;
    return sheet;
}

} // namespace

// Search Albums, Choose on Map…: the sheet's map, a page from a file, asks the tile server for
// its tiles.
TEST(GlobalSearchMapSheet, MapFetchesItsTilesOnceShown)
{
    prepareWebEngine();
    // A 404 is enough, because the test looks only at whether a tile was asked for.
    LoopbackHttpServer tiles(
        [](const LoopbackHttpServer::Request &) { return LoopbackHttpServer::Reply{404}; });
    UserDefaults::standard().setString(QStringLiteral("Hosts.TileServer"),
                                       tiles.baseUrl() + QStringLiteral("/{z}/{x}/{y}.png"));
    // The guard also runs when an ASSERT leaves the test early. It is declared before the
    // controller and so runs after the controller is destroyed, which keeps the setting in place
    // until then.
    const auto restore = qScopeGuard(
        [] { UserDefaults::standard().removeObjectForKey(QStringLiteral("Hosts.TileServer")); });
    OVSDocumentController controller;
    GlobalSearchWindow::connectTo(controller);
    controller.actionGlobalSearch();
    GlobalSearchWindow *search = nullptr;
    // The condition assigns the pointer as well, so once the wait succeeds the pointer is set for
    // the lines below.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return (search = shownSearchWindow()); }));
    buttonTitled(search, "ChooseCentre")->click();
    MapSearchWindow *sheet = nullptr;
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return (sheet = shownMapSheet()); }));
    EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return !tiles.requests().isEmpty(); }))
        << "the tile server got no request";
    buttonTitled(sheet, "Cancel")->click();
    search->close();
    AppTestEnvironment::runPendingTimers();
}

// Search Albums, Choose on Map…, an answer, the search window closed and asked for again, on
// an X server: the window comes back and paints, whichever way the sheet ended.
TEST(GlobalSearchMapSheet, SearchWindowComesBackAfterItsMapSheet)
{
    prepareWebEngine();
    OVSDocumentController controller;
    GlobalSearchWindow::connectTo(controller);
    // Each way of ending the sheet is followed by a new opening of the search window with the same
    // controller, so anything left over from one round would show in the next.
    for (const char *answer : {"Cancel", "OK", "Cancel"}) {
        SCOPED_TRACE(answer);
        controller.actionGlobalSearch();
        GlobalSearchWindow *search = nullptr;
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return (search = shownSearchWindow()); }));
        QPushButton *choose = buttonTitled(search, "ChooseCentre");
        ASSERT_NE(choose, nullptr);
        choose->click();
        MapSearchWindow *sheet = nullptr;
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
            // Cleared at each poll, so a sheet seen earlier that has since been hidden is not
            // taken for the present one.
            sheet = nullptr;
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *shown = qobject_cast<MapSearchWindow *>(window);
                    shown && shown->isVisible())
                    sheet = shown;
            // Besides being on screen, the sheet must have hidden its download box, so the answer
            // is not given while the map is still being fetched.
            return sheet && sheet->isVisible() && sheet->boxDownloadMap()->isHidden() &&
                   sheet->windowHandle() && sheet->windowHandle()->isExposed();
        }));
        // The sheet may be deleted once it is answered. The QPointer then turns null, so the wait
        // below accepts either a deleted sheet or a hidden one.
        QPointer<MapSearchWindow> watched(sheet);
        QPushButton *button = buttonTitled(sheet, answer);
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_TRUE(
            AppTestEnvironment::pumpUntil([&] { return !watched || !watched->isVisible(); }));
        search->close();
        // The window is asked for its state after closing, so it must survive close() at least
        // until this wait ends.
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !search->isVisible(); }));
        AppTestEnvironment::runPendingTimers();
    }
    // The last round ended with Cancel, so one more opening is needed to see the window return
    // after it.
    controller.actionGlobalSearch();
    GlobalSearchWindow *search = nullptr;
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return (search = shownSearchWindow()); }));
    // repaint() draws at once instead of queueing an update, so the painting takes place before
    // the picture is taken.
    search->repaint();
    AppTestEnvironment::runPendingTimers();
    EXPECT_FALSE(search->grab().isNull());
}
