// The map locator against the album's own waypoints (found by their exact, trimmed name,
// anything else asks the geocoder on 127.0.0.1) and Locate on several selected photos, which
// asks first and writes nothing on No.
#include "geo/web/MapLocator.h"

#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "LoopbackHttpServer.h"
#include "app/TBBrowser.h"
#include "app/document/AlbumMapTab.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "geo/GeoMapsServices.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/WebPage.h"
#include "store/DataListHandle.h"
#include "views/services/AlbumViews.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

class MapLocatorTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        QString error;
        if (!AppTestEnvironment::homeWithWebEngine(&error))
            ADD_FAILURE() << error.toStdString();
        AppHomeFixture::SetUp();
        AlbumViews::install();
        AlbumMapTab::install();
        GeoMapsServices::install();
        startController();
        UserDefaults::standard().setString(QStringLiteral("Hosts.MapServer"), geocoder.baseUrl());
        const QString package = AlbumFixture::write(
            AppTestEnvironment::newFolder(QStringLiteral("albums")), QStringLiteral("Locate"),
            {{{"File", "a.jpg"}}, {{"File", "b.jpg"}}, {{"File", "c.jpg"}}});
        document = controller->openDocumentWithContentsOfFile(package, true);
        ASSERT_NE(document, nullptr);
        document->docWindow()->show();
        services = GeoMapsServices::of(*document);
        ASSERT_NE(services, nullptr);
        GPSWaypoint home;
        home.NAME = QStringLiteral(" Home\t");
        home.LAT = QStringLiteral("45.5");
        home.LON = QStringLiteral("-73.25");
        GPSWaypoint other;
        other.NAME = QStringLiteral("Home");
        other.LAT = QStringLiteral("1");
        other.LON = QStringLiteral("1");
        services->gpsModel().waypointProcessor().setWaypoints({home, other});
        document->setCurrentItem(1);
        services->mapLocatorRun();
        locator = services->mapLocator();
        ASSERT_NE(locator, nullptr);
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
            return !locator->isLoadingMap() && !locator->webBrowserGMap()->pageState().isEmpty();
        }));
    }
    void TearDown() override
    {
        cancelOpenAlerts();
        if (locator)
            locator->actionClose();
        endController();
        UserDefaults::standard().setString(QStringLiteral("Hosts.MapServer"), QString());
        AppHomeFixture::TearDown();
    }
    std::tuple<double, double, int> last() const
    {
        double lon = 0, lat = 0;
        int zoom = 0, type = 0;
        controller->getLastPosition(&lon, &lat, &zoom, &type);
        return {lon, lat, zoom};
    }
    QString value(const char *key, int id) const
    {
        return document->dataListHandle()->getItemByID(QLatin1String(key), id);
    }

    LoopbackHttpServer geocoder{[](const LoopbackHttpServer::Request &) {
        return LoopbackHttpServer::Reply{200, "$GEO_CODE=[200,8,48.8566,2.3522]"};
    }};
    OVSDocument *document = nullptr;
    GeoMapsServices *services = nullptr;
    MapLocator *locator = nullptr;
};

TEST_F(MapLocatorTest, WaypointsAreFoundByTheirExactTrimmedName)
{
    EXPECT_EQ(locator->comboMapSearch()->count(), 2);
    EXPECT_EQ(locator->comboMapSearch()->itemText(0), QStringLiteral(" Home\t"));
    struct Case
    {
        const char *text;
        std::tuple<double, double, int> position;
        int geocoderRequests;
    };
    const Case cases[] = {
        {"Home", {-73.25, 45.5, 12}, 0},
        {"  Home ", {-73.25, 45.5, 12}, 0},
        {"home", {2.3522, 48.8566, 12}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        controller->setLastPosition(5, 5, 3, 3);
        const int before = geocoder.requests().size();
        bool ended = false;
        const auto connection =
            QObject::connect(locator, &MapLocator::searchEnded, [&] { ended = true; });
        locator->comboMapSearch()->setEditText(QLatin1String(c.text));
        locator->actionGo();
        EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return ended; }));
        QObject::disconnect(connection);
        EXPECT_EQ(last(), c.position);
        EXPECT_EQ(geocoder.requests().size(), before + c.geocoderRequests);
    }
}

TEST_F(MapLocatorTest, LocatingSelectedPhotosAsksFirst)
{
    TBBrowser *browser = AlbumPanes::of(*document)->browser();
    ASSERT_NE(browser, nullptr);
    browser->deselectAllItems();
    for (int id : {1, 2, 3})
        browser->setCellSelected(true, id);
    ASSERT_TRUE(browser->isMultiSelected());
    locator->webBrowserGMap()->runScript(QStringLiteral("setHeading(); goto(12.5, 41.9);"));
    ASSERT_TRUE(AppTestEnvironment::pumpUntil(
        [&] { return locator->webBrowserGMap()->pageState().contains(QLatin1String("12.5")); }));

    for (const int button : {1, 0}) {
        SCOPED_TRACE(button == 0 ? "Yes" : "No");
        locator->actionLocatePhoto();
        QList<QMessageBox *> alerts = Alerts::openAlerts();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0]->informativeText().contains(QLatin1Char('3')));
        Alerts::pressButton(alerts[0], button);
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([] { return Alerts::openAlerts().isEmpty(); }));
        for (int id : {1, 2, 3}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(value("Longitude", id),
                      button == 0 ? QStringLiteral("12.500000") : QString());
            EXPECT_EQ(value("Latitude", id), button == 0 ? QStringLiteral("41.900000") : QString());
            EXPECT_EQ(value("Heading", id), QString());
        }
    }
}
