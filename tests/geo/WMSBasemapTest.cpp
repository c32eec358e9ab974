// The normal map's WMS basemap: requests counted on a loopback server (two asks while one
// runs make one job, none while dragging, none again for an area that failed, the settings
// sheet's OK asks again, the disk cache answers a new view), and a real MapServer answering
// GetMap with a polygon's colour in place or a ServiceException that gives no picture, and the
// built-in servers' queries answered by it with their credit drawn over the picture.
#include "geo/map/WMSBasemap.h"

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "UserDefaultsReset.h"
#include "geo/map/MapBasemaps.h"
#include "geo/map/OVSMapView.h"
#include "geo/map/WMSSettingSheet.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QComboBox>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// An empty album for the map view: no photo to show and none found in any area, so what a rendered
// image holds comes from the map alone.
struct NoAlbum : OVSMapViewDelegate
{
    int currentItemID() const override { return 0; }
    bool isItemLightless(int) const override { return false; }
    QString thumbnailPath(int) const override { return {}; }
    QString packagePath() const override { return {}; }
    void selectPhoto(int) override {}
    void selectNoPhoto() override {}
    bool findItemsLocatedInBounds(const QList<double> &) override { return false; }
    void showBrowser() override {}
    void beep() override {}
};

// Allows 30 steps in each channel. JPEG, which the mapfile below offers besides PNG, does not keep
// colours exactly, while the colours told apart here differ by far more.
bool near(QColor actual, QColor expected)
{
    return std::abs(actual.red() - expected.red()) <= 30 &&
           std::abs(actual.green() - expected.green()) <= 30 &&
           std::abs(actual.blue() - expected.blue()) <= 30;
}

// PNG is lossless, so a test can compare the drawn pixels with this colour exactly.
QByteArray png(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives each test an empty picture cache and a map view of known size and area. The cache folder
// is set for the class WMSBasemap, not for one view, so all views within a test share it.
class WMSBasemapTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        ASSERT_TRUE(cache.isValid());
        // Has to happen before a map is made and drawn, or pictures of another test could answer
        // in place of the server. The folder is deleted with the fixture.
        WMSBasemap::setCacheFolder(cache.path());
    }

    // The view is 400 by 200 pixels at 0.1 degrees a pixel, so it spans 40 by 20 degrees around
    // (10, 10): longitude -10 to 30 and latitude 0 to 20. The first test finds exactly these
    // numbers in the request, and the pixel positions further down follow from them. The view
    // keeps a pointer to the fixture's album, so it must not outlive the test.
    std::unique_ptr<OVSMapView> makeMap(const QString &urlTemplate)
    {
        auto map = std::make_unique<OVSMapView>(&album);
        map->resize(400, 200);
        map->wms().setTemplateURL(urlTemplate);
        map->setCentreAndScale({10, 10}, 0.1);
        return map;
    }

    // Waits until no job runs. That is also true when none was started or when the job failed, so
    // the tests check the server's request count or the picture as well.
    static bool loaded(OVSMapView &map)
    {
        return TestSupport::waitUntil([&] { return !map.wms().isLoading(); });
    }

    NoAlbum album;
    QTemporaryDir cache;
};

} // namespace

TEST_F(WMSBasemapTest, OneJobPerAreaNoneWhileDraggingOrAfterAFailure)
{
    // Both flags are read by the server's handler while the test goes on, hence atomic. They are
    // declared before the server, so they are still there when it shuts down.
    std::atomic<bool> gateOpen{false};
    std::atomic<bool> failing{false};
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request &) {
        // Holds the first reply back until the gate opens. Without this the job could be over
        // before the second ask, and nothing would be dropped.
        TestSupport::waitUntil([&] { return gateOpen.load(); });
        LoopbackHttpServer::Reply reply;
        if (failing) {
            reply.status = 500;
            reply.body = "no map here";
        } else {
            reply.body = png({400, 200}, QColor(20, 40, 200));
            reply.contentType = "image/png";
        }
        return reply;
    });
    const QString url = server.baseUrl() +
                        QStringLiteral("/wms?BBOX=[lon1],[lat1],[lon2],[lat2]&W=[width]&H=[height]"
                                       "&key=SECRET");
    auto map = makeMap(url);

    map->renderImage();
    ASSERT_TRUE(map->wms().isLoading());
    map->renderImage();
    // renderImage gives no answer about the job, so the loader is also asked directly: false means
    // that it started nothing.
    EXPECT_FALSE(map->wms().actionLoadBasemap(map->getVisibleBoundInGPS(), map->frameSize()))
        << "a second ask while the job runs is dropped";
    gateOpen = true;
    ASSERT_TRUE(loaded(*map));
    // Two renders and one direct ask, yet a single request.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(
        server.requests()[0].target.contains("BBOX=-10.000000,0.000000,30.000000,20.000000"))
        << server.requests()[0].target.toStdString();
    EXPECT_TRUE(server.requests()[0].target.contains("W=400&H=200"));
    // The render that started the job could not show the picture yet; it takes another one after
    // the load.
    const QImage shown = map->renderImage();
    EXPECT_EQ(shown.pixelColor(200, 100), QColor(20, 40, 200)) << "the picture is drawn";
    EXPECT_FALSE(map->wms().isLoading()) << "a held picture for the area asks for nothing";

    // Dragging with the move tool asks for nothing; the release does.
    map->switchMouseFunction(OVSMapView::MouseMove);
    map->pressAt(100, 100);
    // The map has moved by now and shows ground outside the picture it holds, so only the drag
    // itself keeps the request back.
    map->dragTo(150, 120);
    map->renderImage();
    EXPECT_FALSE(map->wms().isLoading());
    EXPECT_EQ(server.requests().size(), 1);
    // Set before the release, so the one request that follows it gets the 500.
    failing = true;
    // From (100, 100) to (160, 120) the map moves by 60 and 20 pixels, which is 6 degrees of
    // longitude and 2 of latitude: a new area, neither held nor in the cache.
    map->releaseAt(160, 120);
    map->renderImage();
    ASSERT_TRUE(loaded(*map));
    EXPECT_EQ(server.requests().size(), 2);

    // The failed area is not asked for again; the grey ground shows.
    const QImage failed = map->renderImage();
    // The whole view turns grey; the picture of the earlier area is not left standing in its
    // place.
    EXPECT_EQ(failed.pixelColor(200, 100), QColor(245, 245, 245));
    // Without a memory of the failed area, every repaint would send another request to a server
    // that has just refused.
    map->renderImage();
    EXPECT_FALSE(map->wms().isLoading());
    EXPECT_EQ(server.requests().size(), 2);

    // OK in the settings sheet with the template unchanged asks again.
    failing = false;
    // Opened on the same view, whose template is therefore the selected entry. Pressing OK must
    // clear the memory of the failure although the text did not change, and must store the
    // template as the setting.
    WMSSettingSheet sheet(*map);
    sheet.setupMapNormal(nullptr);
    EXPECT_EQ(sheet.comboWMSURL()->count(), 2);
    EXPECT_EQ(sheet.comboWMSURL()->currentText(), url);
    sheet.actionWMSSettingOK();
    ASSERT_TRUE(loaded(*map));
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("Map.WMSURL")), url);
    EXPECT_EQ(map->renderImage().pixelColor(200, 100), QColor(20, 40, 200));

    // A new view over the same area reads the picture from the disk cache.
    auto second = makeMap(url);
    second->switchMouseFunction(OVSMapView::MouseMove);
    second->pressAt(100, 100);
    // The same start and end points as in the first view's drag, so the area is the same to the
    // last digit. The third request stored its picture, and the count staying at 3 shows that it
    // was found.
    second->releaseAt(160, 120);
    second->renderImage();
    ASSERT_TRUE(loaded(*second));
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_EQ(second->renderImage().pixelColor(200, 100), QColor(20, 40, 200));
    // The sheet has stored the loopback server's address as the user's setting. This replaces it,
    // so that no later view asks a server that is gone.
    KeepMapsOffline();
}

namespace {

// A real WMS server on 127.0.0.1: MapServer's mapserv run for each request, with a red
// square from (0, 0) to (20, 20) on a light blue ground in each of its layers, one a name.
class MapServerStandIn
{
public:
    // Writes the two files mapserv needs into a temporary folder: the mapfile with its layers and
    // a configuration that gives the mapfile a short name. Failures are only noted, as a
    // constructor cannot return them; the tests ask ready() first.
    MapServerStandIn(const QStringList &layers)
    {
        // One block for each name; arg() fills in both places marked %1. The ring repeats its
        // first point at the end to close the polygon.
        QString layerBlocks;
        for (const QString &name : layers)
            layerBlocks += QStringLiteral(R"(  LAYER
    NAME "%1"
    TYPE POLYGON
    STATUS ON
    PROJECTION "init=epsg:4326" END
    METADATA "wms_title" "%1" END
    FEATURE POINTS 0 0 20 0 20 20 0 20 0 0 END END
    CLASS STYLE COLOR 255 0 0 END END
  END
)")
                               .arg(name);
        const QString mapfile = folder.filePath(QStringLiteral("land.map"));
        // The layer blocks must come before the final END, which closes the MAP block. Without
        // "wms_enable_request" MapServer refuses WMS requests, and the ground colour 206 255 255
        // is the one the tests look for beside the square.
        written = TestSupport::writeFile(mapfile, (QStringLiteral(R"(MAP
  NAME "land"
  EXTENT -180 -90 180 90
  SIZE 400 200
  IMAGECOLOR 206 255 255
  PROJECTION "init=epsg:4326" END
  WEB METADATA "wms_title" "land" "wms_srs" "EPSG:4326" "wms_enable_request" "*" END END
  OUTPUTFORMAT NAME "png" DRIVER AGG/PNG MIMETYPE "image/png" IMAGEMODE RGB EXTENSION "png" END
  OUTPUTFORMAT NAME "jpeg" DRIVER AGG/JPEG MIMETYPE "image/jpeg" IMAGEMODE RGB EXTENSION "jpg"
    FORMATOPTION "QUALITY=100" END
)") + layerBlocks + QStringLiteral("END\n"))
                                                      .toUtf8());
        config = folder.filePath(QStringLiteral("mapserver.conf"));
        // Requests name the map as LAND, and this entry leads from there to the mapfile, whose
        // path changes with each run. The pattern "." accepts any path.
        written = written &&
                  TestSupport::writeFile(
                      config, QStringLiteral("CONFIG\n  ENV MS_MAP_PATTERN \".\" END\n  MAPS LAND "
                                             "\"%1\" END\nEND\n")
                                  .arg(mapfile)
                                  .toUtf8());
    }

    bool ready() const { return written; }
    // A template's query on this server, in place of its own host and path.
    QString onStandIn(const QString &urlTemplate) const
    {
        // Keeps what follows the first question mark, so "host/path?LAYERS=x" becomes
        // "/mapserv?map=LAND&LAYERS=x" on this server. The built-in query itself thus reaches
        // MapServer unchanged.
        return server.baseUrl() + QStringLiteral("/mapserv?map=LAND&") +
               urlTemplate.mid(urlTemplate.indexOf(u'?') + 1);
    }
    QList<LoopbackHttpServer::Request> requests() const { return server.requests(); }
    QString baseUrl() const { return server.baseUrl(); }

private:
    LoopbackHttpServer::Reply answer(const LoopbackHttpServer::Request &request) const
    {
        // Runs mapserv as a web server would run a CGI program: the request goes in through
        // environment variables and the reply comes back on standard output. Every request starts
        // a new process.
        Task mapserv(QStringLiteral("mapserv"));
        mapserv.addEnvironment(QStringLiteral("MAPSERVER_CONFIG_FILE"), config);
        mapserv.addEnvironment(QStringLiteral("REQUEST_METHOD"), QStringLiteral("GET"));
        mapserv.addEnvironment(
            QStringLiteral("QUERY_STRING"),
            QString::fromLatin1(request.target.mid(request.target.indexOf('?') + 1)));
        mapserv.setTimeout(20000);
        const Task::Result result = mapserv.run();
        // A CGI reply: headers, a blank line, the body.
        const qsizetype end = result.standardOutput.indexOf("\r\n\r\n");
        LoopbackHttpServer::Reply reply;
        reply.body = end < 0 ? result.standardOutput : result.standardOutput.mid(end + 4);
        const QByteArray head = result.standardOutput.left(end);
        const qsizetype type = head.indexOf("Content-Type: ");
        if (type >= 0)
            reply.contentType = head.mid(type + 14).split('\r').first();
        return reply;
    }

    QTemporaryDir folder;
    QString config;
    bool written = false;
    // Declared last, so it is destroyed first: no request can then reach answer() after the
    // configuration path or the folder is gone.
    LoopbackHttpServer server{
        [this](const LoopbackHttpServer::Request &request) { return answer(request); }};
};

} // namespace

TEST_F(WMSBasemapTest, MapServerDrawsThePolygonAndAnExceptionGivesNoPicture)
{
    if (!TestSupport::haveProgram(QStringLiteral("mapserv")))
        GTEST_SKIP() << "mapserv (mapserver-bin) is not installed";
    MapServerStandIn server({QStringLiteral("land")});
    ASSERT_TRUE(server.ready());
    // Ends in "LAYERS=", so each of the two maps only adds a layer name and the requests are
    // otherwise alike.
    const QString base =
        server.baseUrl() +
        QStringLiteral("/mapserv?map=LAND&SERVICE=WMS&VERSION=1.1.0&REQUEST=GetMap"
                       "&SRS=EPSG:4326&BBOX=[lon1],[lat1],[lon2],[lat2]&WIDTH=[width]"
                       "&HEIGHT=[height]&STYLES=&FORMAT=image/png&LAYERS=");
    auto map = makeMap(base + QStringLiteral("land"));
    map->renderImage();
    ASSERT_TRUE(loaded(*map));
    const QImage image = map->renderImage();
    // The map counts y from the bottom and the image from the top, hence the subtraction. For (25,
    // 15), x is (25 + 10) / 0.1 = 350 and y is 150 from the bottom, which is row 50 of the image.
    const auto pixelOf = [&](float lon, float lat) {
        const GPSPoint p = map->getPointInMap({lon, lat});
        return QPoint(int(p.x), int(map->height() - p.y));
    };
    // Compared exactly, as the template asks for PNG and the point lies well inside the square,
    // away from its edges.
    EXPECT_EQ(image.pixelColor(pixelOf(10, 10)), QColor(255, 0, 0)) << "inside the polygon";
    EXPECT_EQ(image.pixelColor(pixelOf(-5, 5)), QColor(206, 255, 255)) << "the map's ground";
    EXPECT_EQ(image.pixelColor(pixelOf(25, 15)), QColor(206, 255, 255)) << "east of it";

    auto broken = makeMap(base + QStringLiteral("nosuchlayer"));
    broken->setCentreAndScale({11, 10}, 0.1);
    broken->renderImage();
    ASSERT_TRUE(loaded(*broken));
    // One request for each map, so the grey below comes from the answer and not from a request
    // that was never sent.
    EXPECT_EQ(server.requests().size(), 2);
    // pixelOf still measures on the first map and gives the centre, (200, 100). In this view that
    // is (11, 10), which also lies inside the square, so a picture drawn by mistake would show
    // red.
    EXPECT_EQ(broken->renderImage().pixelColor(pixelOf(10, 10)), QColor(245, 245, 245))
        << "a ServiceException is no picture";
}

TEST_F(WMSBasemapTest, BuiltInQueriesDrawOnAWMSServerWithTheirCredit)
{
    if (!TestSupport::haveProgram(QStringLiteral("mapserv")))
        GTEST_SKIP() << "mapserv (mapserver-bin) is not installed";
    // Without a setting, a view takes the built-in default and its credit; a setting replaces
    // both. Nothing is fetched until a view draws.
    UserDefaults::standard().removeObjectForKey(QLatin1String(MapBasemaps::kWMSURLKey));
    {
        // A view takes its template when it is made, so the setting has to be removed before this
        // and a second view is needed to see the replaced one.
        OVSMapView fresh(&album);
        EXPECT_EQ(fresh.wms().templateURL(), MapBasemaps::defaultWMSTemplate());
        EXPECT_EQ(fresh.wms().attribution(),
                  MapBasemaps::attributionFor(MapBasemaps::defaultWMSTemplate()));
    }
    // Stores a setting again, which the next block relies on.
    KeepMapsOffline();
    {
        OVSMapView replaced(&album);
        EXPECT_NE(replaced.wms().templateURL(), MapBasemaps::defaultWMSTemplate());
        EXPECT_TRUE(replaced.wms().attribution().isEmpty());
    }

    struct Case
    {
        const char *name;
        QString urlTemplate;
        const char *layer;
    };
    const Case cases[] = {
        {"built-in default", MapBasemaps::defaultWMSTemplate(), "OSM-WMS"},
        {"second template", MapBasemaps::secondWMSTemplate(), "BlueMarble_ShadedRelief_Bathymetry"},
    };
    // One server holds the layers of both cases. A query that names any other layer would get an
    // exception and no picture.
    MapServerStandIn server({QLatin1String(cases[0].layer), QLatin1String(cases[1].layer)});
    ASSERT_TRUE(server.ready());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Looked up with the original template, because the rewritten address is not one of the
        // built-in ones. It is then passed to setTemplateURL explicitly.
        const QString credit = MapBasemaps::attributionFor(c.urlTemplate);
        ASSERT_FALSE(credit.isEmpty());
        auto map = makeMap(server.onStandIn(c.urlTemplate));
        // makeMap has set the same address without a credit. Setting it again before the first
        // render adds the credit, so the picture is drawn with it from the start.
        map->wms().setTemplateURL(server.onStandIn(c.urlTemplate), credit);
        map->renderImage();
        ASSERT_TRUE(loaded(*map));
        // The server is shared by the cases, so the last request is the one this view has just
        // made.
        const QByteArray target = server.requests().last().target;
        EXPECT_TRUE(target.contains(QByteArray("LAYERS=") + c.layer)) << target.toStdString();
        EXPECT_TRUE(target.contains("WIDTH=400&HEIGHT=200")) << target.toStdString();

        const QImage image = map->renderImage();
        const auto pixelOf = [&](float lon, float lat) {
            const GPSPoint p = map->getPointInMap({lon, lat});
            return QPoint(int(p.x), int(map->height() - p.y));
        };
        EXPECT_TRUE(near(image.pixelColor(pixelOf(10, 10)), QColor(255, 0, 0)))
            << "the server's picture is drawn";
        // The credit's band in the bottom right corner: light, with dark letters.
        int dark = 0, light = 0;
        // The corner looked at is 60 by 12 pixels, 720 in all, and lies east of the red square.
        // The bare ground would count for neither sum: its red of 206 is below the 220 asked of
        // light pixels, and its lightness of about 230 is far above 120. Both sums can therefore
        // only grow through the credit.
        for (int y = map->height() - 12; y < map->height(); ++y)
            for (int x = map->width() - 60; x < map->width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                dark += colour.lightness() < 120;
                light += colour.red() > 220 && colour.green() > 220 && colour.blue() > 220;
            }
        EXPECT_GT(dark, 10);
        EXPECT_GT(light, 100);

        // Only the credit is taken away. The next render is checked without waiting for a load, so
        // the picture has to be there at once.
        map->wms().setTemplateURL(server.onStandIn(c.urlTemplate), QString());
        const QImage plain = map->renderImage();
        // (395, 195) lies where the band was and shows about longitude 29.5 and latitude 0.5,
        // outside the square.
        EXPECT_TRUE(
            near(plain.pixelColor(map->width() - 5, map->height() - 5), QColor(206, 255, 255)))
            << "no credit, no band: the map's ground shows";
    }
}
