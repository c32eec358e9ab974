// The drawn map, its basemaps and the world overview: the geometry of the tools and labels as
// tables, paint probes on rendered images, the selection a click or a drag makes, the WMS load
// rules counted on a loopback server and a real MapServer, and the satellite cells against
// the picture they were cut from.
#include "AppTestEnvironment.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "UserDefaultsReset.h"
#include "geo/map/MapBasemaps.h"
#include "geo/map/MapInteraction.h"
#include "geo/map/NASAMapCells.h"
#include "geo/map/OVSGlobalMapView.h"
#include "geo/map/OVSMapView.h"
#include "geo/map/WMSBasemap.h"
#include "geo/map/WMSSettingSheet.h"
#include "platform/Resources.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"
#include "store/DataListHandle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// An album's data list with these items (longitude, latitude texts).
std::unique_ptr<DataListHandle> albumList(const QList<std::pair<QString, QString>> &positions)
{
    auto list = std::make_unique<DataListHandle>();
    for (const auto &[lon, lat] : positions) {
        list->addItem();
        const int id = list->getItemCount();
        list->setItemToValueByID(QStringLiteral("Longitude"), lon, id);
        list->setItemToValueByID(QStringLiteral("Latitude"), lat, id);
    }
    return list;
}

QVariantMap record(const QString &lon, const QString &lat, const QString &name = {})
{
    return {
        {QStringLiteral("LON"), lon}, {QStringLiteral("LAT"), lat}, {QStringLiteral("NAME"), name}};
}

QVariantList track(const QList<QVariantMap> &points)
{
    QVariantList list;
    for (const QVariantMap &point : points)
        list.append(point);
    return {QVariantMap{{QStringLiteral("TRKPT"), list}}};
}

struct FakeAlbum : OVSMapViewDelegate
{
    int current = 0;
    QList<int> lightless;
    QList<int> selected;
    int missed = 0, beeps = 0, browserShown = 0;
    QList<QList<double>> boundsAsked;
    bool boundsAnswer = true;

    int currentItemID() const override { return current; }
    bool isItemLightless(int id) const override { return lightless.contains(id); }
    QString thumbnailPath(int) const override { return {}; }
    QString packagePath() const override { return {}; }
    void selectPhoto(int id) override { selected.append(id); }
    void selectNoPhoto() override { ++missed; }
    bool findItemsLocatedInBounds(const QList<double> &bounds) override
    {
        boundsAsked.append(bounds);
        return boundsAnswer;
    }
    void showBrowser() override { ++browserShown; }
    void beep() override { ++beeps; }
};

// A map of 400 x 200 points at 0.1 degree per point centred on (10, 50), whose basemap never
// loads (its template is no address).
struct ApplicationFirst
{
    ApplicationFirst() { AppTestEnvironment::home(); }
};

struct MapFixture : ApplicationFirst
{
    FakeAlbum album;
    OVSMapView view{&album};
    MapFixture()
    {
        view.resize(400, 200);
        view.wms().setTemplateURL(QStringLiteral("no address"));
        view.setCentreAndScale({10, 50}, 0.1);
    }
    // Qt pixel of a geographic point.
    QPoint pixelOf(double lon, double lat)
    {
        const GPSPoint p = view.getPointInMap({float(lon), float(lat)});
        return {int(std::floor(p.x)), int(std::floor(view.height() - p.y))};
    }
};

bool near(QColor actual, QColor expected, int tolerance = 40)
{
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

QString describe(QColor colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

const QColor kBackground(245, 245, 245), kOrange(255, 128, 0), kLightGrey(170, 170, 170),
    kRed(255, 0, 0), kYellow(255, 255, 0), kBlack(0, 0, 0);

} // namespace

TEST(MapBasemapRules, TemplatesFillEveryPlaceholderAndLogNoQuery)
{
    const GPSRect area{-7.5f, -33.25f, 20, 10};
    struct Case
    {
        const char *name, *urlTemplate, *expected;
    } cases[] = {
        {"no placeholders", "http://h/wms?a=1", "http://h/wms?a=1"},
        {"width twice", "http://h/w?W=[width]&w=[width]&H=[height]",
         "http://h/w?W=401&w=401&H=200"},
        {"edges", "http://h/w?BBOX=[lon1],[lat1],[lon2],[lat2]",
         "http://h/w?BBOX=-7.500000,-33.250000,12.500000,-23.250000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            MapBasemaps::fillWMSTemplate(QString::fromLatin1(c.urlTemplate), area, {401.9, 200.2}),
            QString::fromLatin1(c.expected))
            << c.name;

    // Both built-in templates are whole GetMap requests once filled, each credited by its host.
    for (const QString &urlTemplate :
         {MapBasemaps::defaultWMSTemplate(), MapBasemaps::secondWMSTemplate()}) {
        const QUrl filled(MapBasemaps::fillWMSTemplate(urlTemplate, area, {400, 200}));
        EXPECT_EQ(filled.scheme(), QStringLiteral("https"));
        const QUrlQuery query(filled.query());
        EXPECT_EQ(query.queryItemValue(QStringLiteral("REQUEST")), QStringLiteral("GetMap"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("SRS")), QStringLiteral("EPSG:4326"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("BBOX")),
                  QStringLiteral("-7.500000,-33.250000,12.500000,-23.250000"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("WIDTH")), QStringLiteral("400"));
        EXPECT_FALSE(query.queryItemValue(QStringLiteral("LAYERS")).isEmpty());
        EXPECT_FALSE(filled.toString().contains(u'[')) << filled.toString().toStdString();
        EXPECT_FALSE(MapBasemaps::attributionFor(urlTemplate).isEmpty());
    }
    EXPECT_NE(MapBasemaps::attributionFor(MapBasemaps::defaultWMSTemplate()),
              MapBasemaps::attributionFor(MapBasemaps::secondWMSTemplate()));
    for (const char *other : {"https://ows.terrestris.de.example/osm/service?LAYERS=x",
                              "http://127.0.0.1:8080/osm/service?LAYERS=OSM-WMS", "no address"})
        EXPECT_TRUE(MapBasemaps::attributionFor(QLatin1String(other)).isEmpty()) << other;

    EXPECT_EQ(MapBasemaps::loggableURL(
                  QStringLiteral("https://user:secret@maps.example/wms?key=K123&BBOX=1,2,3,4")),
              QStringLiteral("https://maps.example/wms"));
}

TEST(MapBasemapRules, CellNamesCornersAndLevels)
{
    struct Cell
    {
        int lon, lat;
        const char *path; // nullptr: no cell
    } cells[] = {
        {10, 45, "NASAMap/1/03_09.jpg"},
        {-75, -15, "NASAMap/3/22_03.jpg"},
        {0, 0, "NASAMap/1/01_18.jpg"},
        {-5, 0, "NASAMap/2/36_18.jpg"},
        {0, -5, "NASAMap/4/01_01.jpg"},
        {-180, 85, "NASAMap/2/01_01.jpg"},
        {175, -90, "NASAMap/4/36_18.jpg"},
        {180, 0, nullptr},
        {0, 90, nullptr},
        {-185, 0, nullptr},
    };
    for (const Cell &c : cells) {
        const auto name = MapBasemaps::cellAt(c.lon, c.lat);
        if (!c.path)
            EXPECT_FALSE(name) << c.lon << "," << c.lat;
        else
            EXPECT_EQ(name ? name->relativePath() : QString(), QString::fromLatin1(c.path))
                << c.lon << "," << c.lat;
    }

    // A visible area starting at (-7.5, -33.3) begins with the cell column -10, row -35.
    MapGeometry geometry;
    geometry._scale = 1.0 / 60;
    const MapSize frame{600, 300};
    geometry._central = {float(-7.5 + 300 / 60.0), float(-33.3 + 150 / 60.0)};
    const QList<MapBasemaps::CellPlacement> placed =
        MapBasemaps::cellsCovering(geometry, frame, true);
    ASSERT_FALSE(placed.isEmpty());
    EXPECT_EQ(placed.first().longitude, -10);
    EXPECT_EQ(placed.first().latitude, -35);
    EXPECT_EQ(placed.first().size, 300);
    EXPECT_EQ(placed.size(), 3 * 2)
        << "10 degrees of longitude over three columns, 5 over two rows";

    struct Snap
    {
        double scale;
        int level;
    } snaps[] = {{1.0 / 300, 1}, {1.0 / 337.5, 1}, {1.0 / 10000, 6},
                 {1.0 / 60, 0},  {1.0, 0},         {1.0 / 1300, 3}};
    for (const Snap &s : snaps) {
        const MapBasemaps::Level level = MapBasemaps::fixScaleForNASAMap(s.scale);
        EXPECT_EQ(level.level, s.level) << "1/" << 1 / s.scale;
        EXPECT_DOUBLE_EQ(level.scale, 1.0 / MapBasemaps::_NASAMAP_PPD[s.level]);
    }
}

TEST(MapInteractionRules, ClicksZoomLimitsHitsAndSizeLabel)
{
    struct Press
    {
        double x1, y1, x2, y2;
        bool click;
    } presses[] = {{10, 10, 10, 10, true},
                   {10, 10, 12, 8, true},
                   {10, 10, 13, 10, false},
                   {10, 10, 10, 6.5, false}};
    for (const Press &p : presses)
        EXPECT_EQ(MapInteraction::isClick(p.x1, p.y1, p.x2, p.y2), p.click)
            << p.x2 - p.x1 << "," << p.y2 - p.y1;

    EXPECT_EQ(MapInteraction::zoomedScale(0.1, 0.5), 0.05);
    EXPECT_FALSE(MapInteraction::zoomedScale(1.5e-6, 0.5)) << "below 1e-6 degrees per point";
    EXPECT_FALSE(MapInteraction::zoomedScale(6, 2)) << "above 10 degrees per point";

    // At 0.125 degree per point three points are exactly 0.375 degree.
    const QList<MapItem> items = {
        {1, 10.375, 50}, {2, 9.75, 50.125}, {3, 10.125, 50.125}, {4, 10, 50.375}};
    EXPECT_EQ(MapInteraction::hitPhoto(items, 10, 50, 0.125), 2) << "the lower of two IDs in reach";
    EXPECT_FALSE(MapInteraction::hitPhoto(items, 10, 50.75, 0.125)) << "3 points away is no hit";
    EXPECT_FALSE(MapInteraction::hitPhoto(items, 10.75, 50, 0.125)) << "3 points away is no hit";
    EXPECT_EQ(MapInteraction::draggedBounds(5, 60, -3, 40), (QList<double>{-3, 40, 5, 60}));

    struct Label
    {
        const char *name;
        GPSPoint centre;
        double scale;
        MapSize frame;
        const char *text;
    } labels[] = {
        {"wider than half the world",
         {0, 0},
         0.5,
         {400, 40},
         "22235 x\r2224 km\r\r13816 x\r1382 mi"},
        {"top north of 90", {0, 80}, 0.1, {400, 400}, ""},
        {"west of -180", {-170, 0}, 0.1, {400, 40}, ""},
        {"about 50 km wide", {0, 0}, 0.45 / 400, {400, 200}, "50.0 x\r25.0 km\r\r31.1 x\r15.5 mi"},
        {"150 by 120 km", {0, 0}, 1.35 / 400, {400, 320}, "150 x\r120 km\r\r93 x\r75 mi"},
    };
    for (const Label &l : labels) {
        MapGeometry geometry;
        geometry._central = l.centre;
        geometry._scale = l.scale;
        EXPECT_EQ(MapInteraction::sizeLabel(geometry, l.frame), QString::fromLatin1(l.text))
            << l.name;
    }
}

TEST(OVSGlobalMapView, FrameAndCrossHairOfTheMapArea)
{
    AppTestEnvironment::home();
    OVSGlobalMapView overview(QSize(180, 90));
    EXPECT_DOUBLE_EQ(overview.scale(), 2);
    const OVSGlobalMapView::Marks marks = overview.marksFor({8, 47, 10, 10});
    EXPECT_FLOAT_EQ(marks.frame.x(), 94);
    EXPECT_FLOAT_EQ(marks.frame.y(), 45 + 23.5);
    EXPECT_FLOAT_EQ(marks.frame.width(), 5);
    EXPECT_FLOAT_EQ(marks.centre.x, 96.5);
    EXPECT_FLOAT_EQ(marks.centre.y, 45 + 26);
    overview.resize(360, 180);
    EXPECT_DOUBLE_EQ(overview.scale(), 2) << "the scale stays when the frame changes";

    // Drawn over a white ground: the red frame and a cross-hair crossing the whole overview.
    MapFixture map;
    map.view.setCentreAndScale({13, 52}, 10.0 / 400);
    overview.resize(180, 90);
    overview.setMapView(&map.view);
    QImage image(overview.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    overview.render(&image, {}, {}, QWidget::DrawChildren);
    const int crossX = int(90 + 13 / 2.0), crossY = 90 - int(45 + 52 / 2.0);
    const auto reddest = [&](QPoint a, QPoint b) {
        return std::min(qGreen(image.pixel(a)), qGreen(image.pixel(b)));
    };
    EXPECT_LT(reddest({crossX, 2}, {crossX - 1, 2}), 200) << "the vertical line reaches the top";
    EXPECT_LT(reddest({2, crossY}, {2, crossY - 1}), 200) << "the horizontal line reaches the left";
    EXPECT_EQ(image.pixel(20, 20), qRgb(255, 255, 255)) << "nothing else is drawn";
}

TEST(OVSMapView, PaintProbesOfDotsMarkFlagTrackAndBand)
{
    MapFixture map;
    map.album.current = 3;
    map.album.lightless = {2};
    const auto list = albumList({{"5", "45"}, {"15", "52"}, {"20", "48"}});
    QVariantList tracks = track({record("0", "55"), record("10", "55"), record("10", "56")});
    tracks += track({record("-5", "43")});
    map.view.setContent(
        MapContent::from(*list, tracks, {record("-2", "50", "Hut"), record("-2", "0", "Equator")}));

    QImage image = map.view.renderImage();
    struct Probe
    {
        const char *name;
        QPoint pixel;
        QColor colour;
        int tolerance; // lines of one point are blended with the ground
    } probes[] = {
        {"orange dot", map.pixelOf(5, 45), kOrange, 40},
        {"dimmed item's grey dot", map.pixelOf(15, 52), kLightGrey, 40},
        {"current item's red dot", map.pixelOf(20, 48), kRed, 40},
        {"black circle round it", map.pixelOf(20, 48) + QPoint(4, 0), kBlack, 160},
        {"track, first segment", map.pixelOf(5, 55), kYellow, 130},
        {"track, second segment", map.pixelOf(10, 55.5), kYellow, 130},
        {"no closing segment", map.pixelOf(5, 55.5), kBackground, 5},
        {"one-point track draws nothing", map.pixelOf(-5, 43), kBackground, 5},
        {"flag cloth above the waypoint", map.pixelOf(-2, 50) + QPoint(3, -14), QColor(230, 30, 30),
         40},
    };
    for (const Probe &p : probes) {
        const QColor actual = image.pixelColor(p.pixel);
        EXPECT_TRUE(near(actual, p.colour, p.tolerance))
            << p.name << ": " << describe(actual).toStdString();
    }

    // The rubber band of a pointer drag, grey, while the mouse is down.
    map.view.pressAt(100, 50);
    map.view.dragTo(200, 150);
    image = map.view.renderImage();
    EXPECT_TRUE(near(image.pixelColor(150, 200 - 50), QColor(128, 128, 128), 10));
    EXPECT_TRUE(near(image.pixelColor(150, 200 - 100), kBackground, 5)) << "inside the band";
    map.view.releaseAt(200, 150);

    // A current photo without coordinates gets no mark; a waypoint on the equator no flag.
    const auto unplaced = albumList({{"5", "45"}, {"", "0"}});
    map.view.setContent(MapContent::from(*unplaced, {}, {record("-2", "0", "Equator")}));
    map.album.current = 2;
    map.view.setCentreAndScale({0, 0}, 0.1);
    image = map.view.renderImage();
    EXPECT_TRUE(near(image.pixelColor(map.pixelOf(0, 0)), kBackground, 5));
    EXPECT_TRUE(near(image.pixelColor(map.pixelOf(-2, 0) + QPoint(3, -14)), kBackground, 5));
}

TEST(OVSMapView, ZoomToolsKeepThePointAndStayWithinLimits)
{
    MapFixture map;
    const auto geoAt = [&](double x, double y) {
        return map.view.getPointInGPS({float(x), float(y)});
    };

    map.view.switchMouseFunction(OVSMapView::MouseZoomIn);
    const GPSPoint before = geoAt(300, 60);
    map.view.pressAt(300, 60);
    map.view.releaseAt(301, 61); // a jitter of the hand is still a click
    EXPECT_DOUBLE_EQ(map.view.scale(), 0.05);
    EXPECT_NEAR(geoAt(301, 61).x, before.x + 0.1, 1e-4) << "the released point stays put";

    map.view.switchMouseFunction(OVSMapView::MouseZoomOut);
    map.view.pressAt(100, 100);
    map.view.dragTo(150, 150);
    EXPECT_DOUBLE_EQ(map.view.scale(), 0.05) << "zoom out changes nothing while dragging";
    map.view.releaseAt(150, 150);
    EXPECT_DOUBLE_EQ(map.view.scale(), 0.1);

    // A real drag fits the rectangle; the height decides here.
    map.view.switchMouseFunction(OVSMapView::MouseZoomIn);
    map.view.pressAt(100, 50);
    map.view.releaseAt(140, 150);
    EXPECT_NEAR(map.view.scale(), 0.1 * 100 / 200, 1e-6);

    // At the limits the tools beep and keep the scale.
    map.view.setCentreAndScale({10, 50}, 8);
    map.view.switchMouseFunction(OVSMapView::MouseZoomOut);
    map.view.pressAt(200, 100);
    map.view.releaseAt(200, 100);
    EXPECT_EQ(map.view.scale(), 8);
    EXPECT_EQ(map.album.beeps, 1);
    map.view.setCentreAndScale({10, 50}, 1.5e-6);
    map.view.switchMouseFunction(OVSMapView::MouseZoomIn);
    map.view.pressAt(200, 100);
    map.view.releaseAt(200, 100);
    EXPECT_EQ(map.view.scale(), 1.5e-6);
    EXPECT_EQ(map.album.beeps, 2);

    // The move tool keeps the grabbed point under the pointer.
    map.view.setCentreAndScale({10, 50}, 0.1);
    map.view.switchMouseFunction(OVSMapView::MouseMove);
    const GPSPoint grabbed = geoAt(100, 100);
    map.view.pressAt(100, 100);
    map.view.dragTo(160, 70);
    map.view.releaseAt(180, 60);
    EXPECT_NEAR(geoAt(180, 60).x, grabbed.x, 1e-4);
    EXPECT_NEAR(geoAt(180, 60).y, grabbed.y, 1e-4);
}

TEST(OVSMapView, PointerClickSelectsOnePhotoAndDragSelectsAnArea)
{
    MapFixture map;
    MapContent content;
    content.items = {{4, 10.25, 50}, {7, 10.2, 50.05}, {9, 30, 55}};
    map.view.setContent(content);
    const GPSPoint at = map.view.getPointInMap({10.22f, 50.02f});
    map.view.pressAt(at.x, at.y);
    map.view.releaseAt(at.x + 1, at.y);
    EXPECT_EQ(map.album.selected, QList<int>{4}) << "the lower ID of the two within reach";

    map.view.pressAt(20, 20);
    map.view.releaseAt(20, 20);
    EXPECT_EQ(map.album.missed, 1);
    EXPECT_EQ(map.album.beeps, 1);

    map.view.pressAt(100, 40);
    map.view.releaseAt(300, 160);
    ASSERT_EQ(map.album.boundsAsked.size(), 1);
    const QList<double> bounds = map.album.boundsAsked.first();
    EXPECT_NEAR(bounds[0], 10 - 10, 1e-4);
    EXPECT_NEAR(bounds[1], 50 - 6, 1e-4);
    EXPECT_NEAR(bounds[2], 10 + 10, 1e-4);
    EXPECT_NEAR(bounds[3], 50 + 6, 1e-4);
    EXPECT_EQ(map.album.browserShown, 1);
    map.album.boundsAnswer = false;
    map.view.pressAt(100, 40);
    map.view.releaseAt(120, 60);
    EXPECT_EQ(map.album.browserShown, 1) << "an empty area leaves the map shown";
}

TEST(OVSMapView, SatelliteMapDrawsTheCellsAndSwitchesZoomToMove)
{
    MapFixture map;
    NASAMapCells::shared().clear();
    map.album.current = 1;
    MapContent content;
    content.items = {{1, 12.5, 47.5}};
    map.view.setContent(content);
    map.view.switchMouseFunction(OVSMapView::MouseZoomIn);
    map.view.setCentreAndScale({-100, -50}, 0.1);
    map.view.selectMapNASA();
    EXPECT_EQ(map.view.level(), 0);
    EXPECT_DOUBLE_EQ(map.view.scale(), 1.0 / 60);
    EXPECT_EQ(map.view.mouseFunction(), OVSMapView::MouseMove);
    EXPECT_FLOAT_EQ(map.view.centre().x, 12.5) << "the current item was brought into view first";

    const QImage image = map.view.renderImage();
    const QImage cell(Resources::path(QStringLiteral("NASAMap/1/03_09.jpg")));
    ASSERT_FALSE(cell.isNull()) << "the build makes the cells";
    // The cell of (10, 45) is drawn at its natural size; compare a few of its pixels.
    const GPSPoint corner = map.view.getPointInMap({10, 45});
    const int left = int(std::trunc(corner.x - 1)), bottom = int(std::trunc(corner.y - 1));
    // Points of the cell that lie in the view and clear of the current item's marker.
    int compared = 0;
    for (const QPoint &inCell : {QPoint(40, 80), QPoint(270, 200), QPoint(150, 230)}) {
        const QPoint pixel(left + inCell.x(), map.view.height() - bottom - 300 + inCell.y());
        if (!image.rect().contains(pixel) ||
            (pixel - map.pixelOf(12.5, 47.5)).manhattanLength() < 12)
            continue;
        ++compared;
        EXPECT_TRUE(near(image.pixelColor(pixel), cell.pixelColor(inCell), 6))
            << "cell pixel " << inCell.x() << "," << inCell.y();
    }
    EXPECT_EQ(compared, 3) << "the probes lie in the drawn cell";
    EXPECT_LE(NASAMapCells::shared().cachedCount(), NASAMapCells::shared().budget());
}

// Level-0 cells are drawn before the ground, which then fills what they leave: a cell whose
// file is missing shows the ground, its neighbours their pictures, and no pixel is left unset.
TEST(OVSMapView, SatelliteGroundFillsOnlyWhereNoCellWasDrawn)
{
    MapFixture map;
    QTemporaryDir folder;
    const QDir cells(QFileInfo(Resources::path(QStringLiteral("NASAMap/1/03_09.jpg"))).path());
    ASSERT_TRUE(cells.exists()) << "the build makes the cells";
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("NASAMap/1"))));
    for (const QString &name : cells.entryList({QStringLiteral("*.jpg")}, QDir::Files)) {
        if (name == QLatin1String("03_09.jpg")) // the cell of (10, 45)
            continue;
        ASSERT_TRUE(QFile::copy(cells.filePath(name),
                                folder.filePath(QStringLiteral("NASAMap/1/") + name)));
    }
    NASAMapCells::shared().setFolder(folder.path());
    map.view.selectMapNASA();
    map.view.setCentreAndScale({12.5, 47.5}, 1.0 / 60);
    const QImage image = map.view.renderImage();
    NASAMapCells::shared().setFolder(QString());

    bool everyPixelSet = true;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            everyPixelSet &= qAlpha(image.pixel(x, y)) == 255;
    EXPECT_TRUE(everyPixelSet);
    EXPECT_EQ(describe(image.pixelColor(map.pixelOf(12.5, 47.5))), describe(kBackground));
    NASAMapCells reference;
    for (const QPoint &corner : {QPoint(5, 45), QPoint(15, 45)}) {
        const QImage *cell = reference.cell(corner.x(), corner.y());
        ASSERT_NE(cell, nullptr);
        const GPSPoint at = map.view.getPointInMap({float(corner.x()), float(corner.y())});
        const int left = int(std::trunc(at.x - 1)), bottom = int(std::trunc(at.y - 1));
        const QPoint inCell(corner.x() < 10 ? 280 : 20, 150);
        const QPoint pixel(left + inCell.x(), map.view.height() - bottom - 300 + inCell.y());
        ASSERT_TRUE(image.rect().contains(pixel));
        EXPECT_EQ(describe(image.pixelColor(pixel)), describe(cell->pixelColor(inCell)))
            << corner.x();
    }
}

// A cold screen's cells are copied into the frame by the threads that decode them, a warm
// one's are drawn by the painter: both give the same pixels, in a whole image, at an offset
// into a larger one, and within a region of the view, leaving the rest of the frame untouched.
TEST(OVSMapView, SatelliteCellsCopiedWhileDecodingMatchTheDrawnOnes)
{
    MapFixture map;
    map.view.resize(700, 500);
    map.view.selectMapNASA();
    map.view.setCentreAndScale({12.5, 47.5}, 1.0 / 60);
    struct Case
    {
        const char *name;
        QPoint offset;
        QRegion region;
    };
    const Case cases[] = {
        {"the whole view", {}, QRegion(0, 0, 700, 500)},
        {"at an offset", {37, 11}, QRegion(0, 0, 700, 500)},
        {"within a region", {5, 3}, QRegion(10, 20, 333, 211) + QRegion(400, 150, 250, 300)},
    };
    const auto render = [&](const Case &c, bool cold) {
        if (cold)
            NASAMapCells::shared().clear();
        QImage frame(760, 540, QImage::Format_ARGB32_Premultiplied);
        frame.fill(QColor(1, 2, 3));
        map.view.render(&frame, c.offset, c.region, {});
        return frame;
    };
    for (const Case &c : cases) {
        const QImage cold = render(c, true);
        const QImage warm = render(c, false);
        EXPECT_TRUE(cold == warm) << c.name;
        // The region's corner goes to the offset.
        const QRegion drawn = c.region.translated(c.offset - c.region.boundingRect().topLeft());
        int outside = 0, untouched = 0;
        for (int y = 0; y < cold.height(); y += 3)
            for (int x = 0; x < cold.width(); x += 3)
                if (!drawn.contains(QPoint(x, y))) {
                    ++outside;
                    untouched += cold.pixel(x, y) == qRgb(1, 2, 3);
                }
        EXPECT_EQ(untouched, outside) << c.name;
    }
    const QImage whole = map.view.renderImage();
    NASAMapCells::shared().clear();
    EXPECT_TRUE(map.view.renderImage() == whole) << "renderImage cold and warm";
}

// A cold screen decodes its cells only as far as it shows them, rows and columns: it draws
// every pixel as a screen of cells decoded whole does, and so does a view moved so that more
// of those cells shows, or a view of the whole cell.
TEST(OVSMapView, SatelliteCellsShownInPartAreDecodedFurtherWhenMoreShows)
{
    MapFixture map;
    map.view.resize(700, 500);
    map.view.selectMapNASA();
    struct Case
    {
        const char *name;
        GPSPoint first;
        GPSPoint then;
    };
    const Case cases[] = {
        {"moved up", {12.5, 47.5}, {12.5, 45.5}},
        {"moved down", {12.5, 47.5}, {12.5, 50.0}},
        {"moved across", {12.5, 47.5}, {16.0, 47.5}},
        {"moved back across", {12.5, 47.5}, {8.2, 47.5}},
    };
    for (const Case &c : cases) {
        map.view.setCentreAndScale(c.then, 1.0 / 60);
        NASAMapCells::shared().clear();
        // Every cell near the view, whole, before the view asks for any.
        for (int longitude = int(c.then.x) / 5 * 5 - 10; longitude <= c.then.x + 10; longitude += 5)
            for (int latitude = int(c.then.y) / 5 * 5 - 10; latitude <= c.then.y + 10;
                 latitude += 5)
                ASSERT_NE(NASAMapCells::shared().cell(longitude, latitude), nullptr);
        const QImage fromWhole = map.view.renderImage();
        NASAMapCells::shared().clear();
        const QImage fresh = map.view.renderImage();
        EXPECT_TRUE(fresh == fromWhole) << c.name << ", cold";
        NASAMapCells::shared().clear();
        map.view.setCentreAndScale(c.first, 1.0 / 60);
        map.view.renderImage();
        map.view.setCentreAndScale(c.then, 1.0 / 60);
        EXPECT_TRUE(map.view.renderImage() == fresh) << c.name;
    }
    NASAMapCells reference;
    const QImage *whole = reference.cell(10, 45);
    const QImage *held = NASAMapCells::shared().cell(10, 45);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(*held == *whole) << "a cell asked for whole after it was shown in part";
    NASAMapCells::shared().clear();
}

TEST(NASAMapCells, OneBoundedStoreSharedByTheViews)
{
    AppTestEnvironment::home();
    NASAMapCells cells(8);
    ASSERT_NE(cells.cell(10, 45), nullptr);
    ASSERT_NE(cells.cell(10, 45), nullptr);
    EXPECT_EQ(cells.decodeCount(), 1) << "a cell is decoded once while it stays";
    for (int lon = -180; lon < -100; lon += 5)
        cells.cell(lon, 0);
    EXPECT_EQ(cells.cachedCount(), 8) << "the store keeps its budget";
    EXPECT_EQ(cells.cell(180, 0), nullptr);

    // The cells match the regions of the picture they were cut from.
    const QImage earth(QStringLiteral("/usr/share/xplanet/images/earth.jpg"));
    ASSERT_FALSE(earth.isNull());
    const auto mean = [](const QImage &image, QRect area) {
        double r = 0, g = 0, b = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                r += c.red(), g += c.green(), b += c.blue();
            }
        const double n = double(area.width()) * area.height();
        return QColor(int(r / n), int(g / n), int(b / n));
    };
    for (const QPoint &corner :
         {QPoint(10, 45), QPoint(-75, -15), QPoint(-180, 85), QPoint(135, -30)}) {
        const QImage *cell = cells.cell(corner.x(), corner.y());
        ASSERT_NE(cell, nullptr);
        const double px = earth.width() / 360.0, py = earth.height() / 180.0;
        const QRect source(int((corner.x() + 180) * px) + 2, int((85 - corner.y()) * py) + 2,
                           int(5 * px) - 4, int(5 * py) - 4);
        const QColor expected = mean(earth, source), actual = mean(*cell, QRect(20, 20, 260, 260));
        EXPECT_TRUE(near(actual, expected, 12))
            << corner.x() << "," << corner.y() << " " << describe(actual).toStdString() << " vs "
            << describe(expected).toStdString();
    }
}

// A cold screen's cells decoded side by side: each missing cell once (a cell listed twice or
// already held is not decoded again), the same pixels as a decode on its own, nothing for a
// corner without a cell, and nothing ahead when the screen needs more than the store holds.
TEST(NASAMapCells, PrefetchDecodesEachMissingCellOnce)
{
    AppTestEnvironment::home();
    NASAMapCells cells(8);
    ASSERT_NE(cells.cell(10, 45), nullptr);
    cells.prefetch({{10, 45}, {15, 45}, {20, 45}, {15, 45}, {180, 0}});
    EXPECT_EQ(cells.decodeCount(), 3);
    const QImage *prefetched = cells.cell(20, 45);
    ASSERT_NE(prefetched, nullptr);
    EXPECT_EQ(cells.decodeCount(), 3) << "a prefetched cell is held";
    NASAMapCells alone(1);
    ASSERT_NE(alone.cell(20, 45), nullptr);
    EXPECT_EQ(*prefetched, *alone.cell(20, 45));

    NASAMapCells small(2);
    small.prefetch({{-100, 0}, {-95, 0}, {-90, 0}});
    EXPECT_EQ(small.decodeCount(), 0);
}

#include "AlbumFixture.h"
#include "app/document/AlbumMapTab.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "geo/GeoMapsServices.h"
#include "geo/map/AlbumMapPanel.h"
#include "views/services/AlbumViews.h"

TEST(AlbumMapTab, AClickOnTheMapMakesThePhotoCurrentAndSelectsItAlone)
{
    // The album window holds web views (the geotag page): they need a display of their own.
    QString error;
    ASSERT_TRUE(AppTestEnvironment::homeWithWebEngine(&error)) << error.toStdString();
    AlbumViews::install();
    AlbumMapTab::install();
    GeoMapsServices::install();
    UserDefaults::standard().setString(QStringLiteral("Map.WMSURL"), QStringLiteral("no address"));
    auto controller = std::make_unique<OVSDocumentController>();
    controller->awakeFromNib();
    const QString package = AlbumFixture::write(
        AppTestEnvironment::newFolder(QStringLiteral("albums")), QStringLiteral("Map"),
        {{{"File", "a.jpg"}, {"Longitude", "10"}, {"Latitude", "50"}},
         {{"File", "b.jpg"}, {"Longitude", "12"}, {"Latitude", "52"}},
         {{"File", "c.jpg"}}},
        {});
    OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
    ASSERT_NE(document, nullptr);
    GeoMapsServices *services = GeoMapsServices::of(*document);
    ASSERT_NE(services, nullptr);
    AlbumMapTab *tab = AlbumMapTab::of(*document);
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(services->mapPanel(), nullptr);
    EXPECT_EQ(tab->drawnMapView(), services->mapPanel())
        << "the map tab's slot holds the drawn map";
    document->docWindow()->show();
    document->switchMainTab(AlbumWindow::MainTabMap);
    tab->actionSelectMapNormal(); // the album opens on the web map
    OVSMapView *map = services->viewMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return map->isVisible(); }));
    const GPSRect shown = map->getVisibleBoundInGPS();
    EXPECT_LE(shown.x, 10 - 0.4f) << "fitted to the recommended area (8, 48, 14, 14) or wider";
    EXPECT_GE(shown.x + shown.width, 12 + 0.4f);
    ASSERT_EQ(map->content().items.size(), 2);

    AlbumPanes *panes = AlbumPanes::of(*document);
    ASSERT_NE(panes, nullptr);
    ASSERT_NE(panes->browser(), nullptr);
    panes->browser()->selectCellByID(1, Qt::NoModifier);
    panes->browser()->setCellSelected(true, 3);
    const GPSPoint at = map->getPointInMap({12, 52});
    map->pressAt(at.x, at.y);
    map->releaseAt(at.x, at.y);
    EXPECT_EQ(document->currentItemID(), 2);
    EXPECT_EQ(panes->browser()->getSelectedItems(), QList<int>{2}) << "the photo alone";

    // For a person to look at: ORVO_SCREENSHOTS=folder keeps a picture of each map.
    const QString screenshots = qEnvironmentVariable("ORVO_SCREENSHOTS");
    if (!screenshots.isEmpty())
        tab->grab().save(screenshots + QStringLiteral("/drawn-map.png"));
    tab->actionSelectMapNASA();
    EXPECT_EQ(map->basemap(), OVSMapView::MapNASA);
    if (!screenshots.isEmpty())
        tab->grab().save(screenshots + QStringLiteral("/satellite-map.png"));
    EXPECT_EQ(panes->indexOfSelectedMap(), 1);
    tab->actionSelectMapNormal();
    EXPECT_EQ(map->basemap(), OVSMapView::MapNormal);
    KeepMapsOffline();
    controller.reset();
}
