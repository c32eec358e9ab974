// bench_maps [ITEMS]: the drawn map at 1280 x 800 with ITEMS (10,000) located photos, 20 tracks
// of 1,000 points and 100 waypoints, painted warm; a level-0 satellite view drawn cold (its
// cells read and decoded) beside libjpeg-turbo, djpeg's decoder, decoding the same cells in the
// same run without a process start-up (tjbench), and the same view drawn warm. With "web" as second
// argument (run under xvfb-run), the web map of an album of ITEMS located photos from reset to the
// page reporting its markers shown, first with the page's load and then a rebuild alone.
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
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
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

// Seconds one decode of the JPEG file takes in tjbench (from memory, no start-up); 0 when it
// did not run.
double tjbenchSeconds(const QString &file)
{
    QProcess tjbench;
    tjbench.start(QStringLiteral("tjbench"),
                  {file, QStringLiteral("-benchtime"), QStringLiteral("0.2"),
                   QStringLiteral("-warmup"), QStringLiteral("0.05"), QStringLiteral("-nowrite")});
    if (!tjbench.waitForFinished(120000) || tjbench.exitCode() != 0)
        return 0;
    static const QRegularExpression rate(
        QStringLiteral("Decompress\\s*-->\\s*Frame rate:\\s*([0-9.]+)"));
    const QRegularExpressionMatch found =
        rate.match(QString::fromUtf8(tjbench.readAllStandardOutput()));
    const double perSecond = found.hasMatch() ? found.captured(1).toDouble() : 0;
    return perSecond > 0 ? 1.0 / perSecond : 0;
}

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

void webMap(QApplication &application, int items)
{
    QTemporaryDir folder;
    AlbumViews::install();
    AlbumMapTab::install();
    GeoMapsServices::install();
    OVSDocumentController controller;
    controller.awakeFromNib();
    OVSDocument *document =
        controller.openDocumentWithContentsOfFile(writeAlbum(folder.path(), items), true);
    GeoMapsServices *services = document ? GeoMapsServices::of(*document) : nullptr;
    if (!services || !services->showWebMap()) {
        Bench::fail(QStringLiteral("the album did not open"));
        return;
    }
    GMapWebView *web = services->webMap();
    int shown = -1;
    QObject::connect(web, &GMapWebView::markersShown, [&](int count) { shown = count; });
    document->docWindow()->resize(1200, 800);
    document->docWindow()->show();
    document->switchMainTab(AlbumWindow::MainTabMap);
    // A page that never reports its markers shown measured nothing.
    const auto untilShown = [&] {
        QElapsedTimer cap;
        cap.start();
        while (shown < 0 && cap.elapsed() < 120000)
            application.processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (shown < 0)
            Bench::fail(QStringLiteral("the web map never showed its markers"));
    };
    const auto timeOf = [&](double seconds) {
        return shown < 0 ? std::numeric_limits<double>::quiet_NaN() : seconds;
    };
    QElapsedTimer sincePage;
    QObject::connect(web, &WebPage::pageLoadFinished, [&] { sincePage.start(); });
    const double loaded = Bench::seconds([&] {
        AlbumMapTab::of(*document)->actionSelectMapGoogle();
        untilShown();
    });
    const double afterPage = sincePage.elapsed() / 1000.0;
    // The first web view of the process also starts Chromium in this figure.
    Bench::printFigure(QStringLiteral("web_map_reset_with_page_load_%1_items").arg(shown),
                       timeOf(loaded), QStringLiteral("2"));
    Bench::printFigure(QStringLiteral("web_map_reset_after_page_loaded_%1_items").arg(shown),
                       timeOf(afterPage), QStringLiteral("2"));
    shown = -1;
    const double rebuilt = Bench::seconds([&] {
        web->updateAllMarkers();
        untilShown();
    });
    Bench::printFigure(QStringLiteral("web_map_rebuild_%1_items").arg(shown), timeOf(rebuilt),
                       QStringLiteral("2"));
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
        webMap(application, items);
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
    const double warmPaint = Bench::medianOf(15, [&] { map.renderImage(); });
    Bench::printFigure(QStringLiteral("drawn_map_warm_paint_%1_items").arg(items), warmPaint,
                       QStringLiteral("0.016"));

    // A level-0 satellite view over Europe: 1280 x 800 points cover 21.3 x 13.3 degrees.
    map.setContent({});
    map.selectMapNASA();
    map.setCentreAndScale({10, 49}, 1.0 / 60);
    QStringList cells;
    MapGeometry geometry;
    geometry._central = {10, 49};
    geometry._scale = 1.0 / 60;
    for (const MapBasemaps::CellPlacement &cell :
         MapBasemaps::cellsCovering(geometry, {1280, 800}, true))
        if (const auto name = MapBasemaps::cellAt(cell.longitude, cell.latitude))
            cells.append(Resources::path(name->relativePath()));
    cells.removeAll(QString());

    const double cold = Bench::medianOf(5, [&] {
        NASAMapCells::shared().clear();
        map.renderImage();
    });
    // A djpeg run on a 300 x 300 cell is almost all process start-up, which left nothing once
    // taken off; tjbench times the same decoder (libjpeg-turbo's) on each cell in a loop of its
    // own, from memory, so no start-up is in its figure at all.
    double decode = 0;
    for (const QString &cell : cells) {
        const double seconds = tjbenchSeconds(cell);
        if (seconds <= 0) {
            std::fprintf(stderr, "bench_maps: tjbench did not time %s\n", qPrintable(cell));
            decode = 0;
            break;
        }
        decode += seconds;
    }
    Bench::printFigure(
        QStringLiteral("satellite_level0_cold_%1_cells").arg(cells.size()), cold, decode, 1.0,
        QStringLiteral("peer: tjbench, libjpeg-turbo's decode of the same cells from memory"));
    const double warm = Bench::medianOf(15, [&] { map.renderImage(); });
    Bench::printFigure(QStringLiteral("satellite_level0_warm_%1_cells").arg(cells.size()), warm,
                       QStringLiteral("0.016"));
    return Bench::exitStatus();
}
