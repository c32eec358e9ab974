// bench_maps [ITEMS]: the drawn map at 1280 x 800 with ITEMS (10,000) located photos, 20 tracks
// of 1,000 points and 100 waypoints, painted warm; a level-0 satellite view drawn cold (its
// cells read and decoded side by side) beside TurboJPEG reading and decoding the same cells and
// copying them into a frame of the map's size, as many at once as our threads; and the same
// view drawn warm. With "web" as
// second argument (run under xvfb-run), the web map of an album of ITEMS located photos from
// reset to the page reporting its markers shown, each round in a new album window (the first,
// the warm-up, also starts Chromium), and a rebuild alone.
#include "BenchSupport.h"
#include "app/document/AlbumMapTab.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "geo/GeoMapsServices.h"
#include "geo/map/MapBasemaps.h"
#include "geo/map/NASAMapCells.h"
#include "geo/map/OVSMapView.h"
#include "geo/map/WMSBasemap.h"
#include "platform/Resources.h"
#include "views/services/AlbumViews.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

struct Album : OVSMapViewDelegate
{
    int currentItemID() const override { return 17; }
    bool isItemLightless(int id) const override { return id % 7 == 0; }
    QString thumbnailPath(int) const override { return {}; }
    QString packagePath() const override { return {}; }
    void selectPhoto(int) override {}
    void selectNoPhoto() override {}
    bool findItemsLocatedInBounds(const QList<double> &) override { return false; }
    void showBrowser() override {}
    void beep() override {}
};

MapContent content(int items)
{
    MapContent content;
    // Spread over central Europe, the view's area, so every dot is drawn.
    for (int id = 1; id <= items; ++id)
        content.items.append({id, 2.0 + (id * 7919 % 10007) / 10007.0 * 16,
                              44.0 + (id * 104729 % 10009) / 10009.0 * 10});
    for (int t = 0; t < 20; ++t) {
        QPolygonF track;
        for (int p = 0; p < 1000; ++p)
            track.append(QPointF(2 + t * 0.8 + std::sin(p / 40.0) * 0.5, 44 + p * 0.01));
        content.tracks.append(track);
    }
    for (int w = 0; w < 100; ++w)
        content.waypoints.append({2.0 + w * 0.16, 44.0 + (w % 10), QStringLiteral("WP%1").arg(w)});
    return content;
}

// An album package of located photos, its list written as plain XML.
QString writeAlbum(const QString &folder, int items)
{
    const QString package = folder + QStringLiteral("/Bench.album");
    QDir().mkpath(package + QStringLiteral("/studio.data/size_thumbnail"));
    QDir().mkpath(package + QStringLiteral("/studio.data/size_preview"));
    QDir().mkpath(package + QStringLiteral("/studio.data/size_full"));
    QFile file(package + QStringLiteral("/studio.data/studio.plist"));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Head</key>"
        "<dict><key>Format</key><string>com.velnortech.orvo.studio.datalist</string><key>Version"
        "</key><string>1.1</string></dict><key>Items</key><array>\n");
    for (int id = 1; id <= items; ++id)
        file.write(
            QStringLiteral("<dict><key>ID</key><string>%1</string><key>File</key><string>p%1.jpg"
                           "</string><key>Longitude</key><string>%2</string><key>Latitude</key>"
                           "<string>%3</string></dict>\n")
                .arg(id)
                .arg(-120 + (id * 7919 % 10007) / 10007.0 * 240, 0, 'f', 6)
                .arg(-50 + (id * 104729 % 10009) / 10009.0 * 100, 0, 'f', 6)
                .toUtf8());
    file.write("</array></dict></plist>\n");
    return package;
}

// An album window showing its web map; none when it did not open.
struct WebMap
{
    OVSDocument *document = nullptr;
    GMapWebView *web = nullptr;
    int shown = -1;
    QElapsedTimer sincePage;
};

std::unique_ptr<WebMap> openWebMap(OVSDocumentController &controller, const QString &package)
{
    auto map = std::make_unique<WebMap>();
    map->document = controller.openDocumentWithContentsOfFile(package, true);
    GeoMapsServices *services = map->document ? GeoMapsServices::of(*map->document) : nullptr;
    if (!services || !services->showWebMap())
        return {};
    map->web = services->webMap();
    WebMap *self = map.get();
    QObject::connect(map->web, &GMapWebView::markersShown,
                     [self](int count) { self->shown = count; });
    QObject::connect(map->web, &WebPage::pageLoadFinished, [self] { self->sincePage.start(); });
    map->document->docWindow()->resize(1200, 800);
    map->document->docWindow()->show();
    map->document->switchMainTab(AlbumWindow::MainTabMap);
    return map;
}

// Until the page reports its markers shown (a page that never does measured nothing).
bool untilShown(const WebMap &map)
{
    QElapsedTimer cap;
    cap.start();
    Bench::waitUntil([&] { return map.shown >= 0 || cap.elapsed() >= 120000; });
    return map.shown >= 0;
}

void closeWebMap(WebMap &map)
{
    bool closed = false;
    map.document->canCloseDocument([&](bool result) { closed = result; });
    QCoreApplication::processEvents();
}

void webMap(int items)
{
    QTemporaryDir folder;
    AlbumViews::install();
    AlbumMapTab::install();
    GeoMapsServices::install();
    OVSDocumentController controller;
    controller.awakeFromNib();
    const QString package = writeAlbum(folder.path(), items);
    int shown = -1;
    // The reset with the page's load, and (its amount) the part after the page loaded.
    const Bench::Rounds loads = Bench::repeat([&] {
        const std::unique_ptr<WebMap> map = openWebMap(controller, package);
        if (!map)
            return Bench::failed(QStringLiteral("the album did not open"));
        Bench::Measure m = Bench::timedIf(
            [&] {
                AlbumMapTab::of(*map->document)->actionSelectMapGoogle();
                return untilShown(*map);
            },
            QStringLiteral("the web map never showed its markers"));
        m.amount = map->sincePage.isValid() ? map->sincePage.elapsed() / 1000.0 : 0;
        shown = map->shown;
        closeWebMap(*map);
        return m;
    });
    Bench::printFigure(QStringLiteral("web_map_reset_with_page_load_%1_items").arg(shown), loads,
                       QStringLiteral("2"), {.note = QStringLiteral("a new album window each")});
    Bench::printFigure(QStringLiteral("web_map_reset_after_page_loaded_%1_items").arg(shown), loads,
                       QStringLiteral("2"), {.quantity = Bench::Quantity::Amount});

    const std::unique_ptr<WebMap> map = openWebMap(controller, package);
    if (!map) {
        Bench::fail(QStringLiteral("the album did not open"));
        return;
    }
    AlbumMapTab::of(*map->document)->actionSelectMapGoogle();
    untilShown(*map);
    const Bench::Rounds rebuilds = Bench::repeat([&] {
        map->shown = -1;
        return Bench::timedIf([&] { return map->web->updateAllMarkers() && untilShown(*map); },
                              QStringLiteral("the web map never showed its markers"));
    });
    Bench::printFigure(QStringLiteral("web_map_rebuild_%1_items").arg(map->shown), rebuilds,
                       QStringLiteral("2"));
    closeWebMap(*map);
}

} // namespace

int main(int argc, char **argv)
{
    const bool web = argc > 2 && QByteArray(argv[2]) == "web";
    if (!web)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else if (::geteuid() ==
             0) // Chromium refuses its sandbox as root (a benchmark run, never the app)
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    if (web) {
        webMap(items);
        return Bench::exitStatus();
    }
    QTemporaryDir cache;
    WMSBasemap::setCacheFolder(cache.path());

    Album album;
    OVSMapView map(&album);
    map.resize(1280, 800);
    map.wms().setTemplateURL(QStringLiteral("no address")); // no basemap download in the way
    map.setContent(content(items));
    map.setCentreAndScale({10, 49}, 18.0 / 1280);
    map.renderImage();
    application.processEvents();
    // A paint takes milliseconds: more rounds, so that one interrupted by the machine's other
    // programs decides nothing.
    const int manyRounds = std::max(15, Bench::roundCount());
    const auto paint = [&] { return Bench::timed([&] { map.renderImage(); }); };
    Bench::printFigure(QStringLiteral("drawn_map_warm_paint_%1_items").arg(items),
                       Bench::repeat(paint, manyRounds), QStringLiteral("0.016"));

    // A level-0 satellite view over Europe: 1280 x 800 points cover 21.3 x 13.3 degrees.
    map.setContent({});
    map.selectMapNASA();
    map.setCentreAndScale({10, 49}, 1.0 / 60);
    // The cells and where ours draws them, for the peer.
    QList<Bench::Placed> cells;
    MapGeometry geometry;
    geometry._central = {10, 49};
    geometry._scale = 1.0 / 60;
    for (const MapBasemaps::CellPlacement &cell :
         MapBasemaps::cellsCovering(geometry, {1280, 800}, true)) {
        const QRect place =
            QRectF(cell.x, 800 - cell.y - cell.size, cell.size, cell.size).toAlignedRect();
        if (!place.intersects(QRect(0, 0, 1280, 800)))
            continue;
        if (const auto name = MapBasemaps::cellAt(cell.longitude, cell.latitude))
            if (const QString path = Resources::path(name->relativePath()); !path.isEmpty())
                cells.append({path, place});
    }

    // Ours reads the cells on the calling thread and the shared pool of at most eight.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 8) + 1;
    bool sameFiles = true;
    // A cold paint takes a millisecond, so one preempted round of five would move the median.
    Bench::Rounds cold = Bench::alternate(
        [&] {
            NASAMapCells::shared().clear();
            const qint64 before = NASAMapCells::shared().decodeCount();
            const Bench::Measure m = paint();
            sameFiles &= NASAMapCells::shared().decodeCount() - before == cells.size();
            return m;
        },
        [&] { return Bench::turboJpegPaint(cells, map.size(), threads); },
        std::max(25, Bench::roundCount()));
    cold.check(sameFiles,
               QStringLiteral("ours did not decode the %1 cells the peer did").arg(cells.size()));
    Bench::printFigure(
        QStringLiteral("satellite_level0_cold_%1_cells").arg(cells.size()), cold, 1.0,
        {.note = QStringLiteral("peer: TurboJPEG on %1 threads opening, reading and decoding the "
                                "same cells and copying each into a frame of the map's size at "
                                "its place")
                     .arg(threads),
         .threads = threads});
    Bench::printFigure(QStringLiteral("satellite_level0_warm_%1_cells").arg(cells.size()),
                       Bench::repeat(paint, manyRounds), QStringLiteral("0.016"));
    return Bench::exitStatus();
}
