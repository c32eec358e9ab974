// Geotagging as a job of an open album: the lists load from the package, the job places the
// photos and its end writes them into the album on the main thread, marks the thumbnails and
// the album as changed (not saved) and reports; the waypoint command; an unreadable GPS file is
// reported and kept; and, shown on an X server, the logs window while matching and the drawn map
// after it.
#include "geo/GPSMatchJob.h"

#include "AlbumFixture.h"
#include "AlbumJourney.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/document/AlbumMapTab.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "geo/GeoMapsServices.h"
#include "geo/gps/GPXWriter.h"
#include "geo/map/OVSMapView.h"
#include "geo/panel/GPSPanel.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

QByteArray tracksPlist()
{
    GPSTrack track;
    track.NAME = QStringLiteral("Walk");
    // The points lie at 05:00, 05:02 and 05:04 UTC, the counter being doubled for the time.
    // Positions run from 47.50, 9.60 to 47.52, 9.62, elevations from 430.0 to 432.0 and courses
    // from 90.0 to 92.0, so each value read later tells which point it came from.
    for (int minute = 0; minute < 3; ++minute) {
        GPSTrackPoint point;
        point.LAT = QStringLiteral("47.5%1").arg(minute);
        point.LON = QStringLiteral("9.6%1").arg(minute);
        point.ELE = QStringLiteral("43%1.0").arg(minute);
        point.COURSE = QStringLiteral("9%1.0").arg(minute);
        point.TIME = QStringLiteral("2009-09-10T05:0%1:00Z").arg(minute * 2);
        track.TRKPT.append(point);
    }
    return PropertyList::toXml(GPSRecords::toPlist(GPSTrackList{track}));
}

QByteArray waypointsPlist()
{
    GPSWaypoint waypoint;
    waypoint.NAME = QStringLiteral("Hut");
    waypoint.LAT = QStringLiteral("46.1");
    waypoint.LON = QStringLiteral("7.2");
    return PropertyList::toXml(GPSRecords::toPlist(GPSWaypointList{waypoint}));
}

// Opens albums made for the test through a real document controller. The expected places follow
// from three things kept here: the tolerance of 60 seconds, the heading setting and the capture
// dates in write().
class GPSMatchJobTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        // The services and settings are in place before the controller starts, so a document
        // opened afterwards finds them.
        GeoMapsServices::install();
        // With 60 seconds the photo taken 30 seconds after a track point is placed, and the one
        // taken almost two hours after the last point is not.
        UserDefaults::standard().setInteger(QStringLiteral("GPS.LocatePhotoBelowSeconds"), 60);
        UserDefaults::standard().setBool(QStringLiteral("GPS.SetPhotoHeadingWithGPS"), true);
        startController();
    }

    // Camera clock in zone +2 (choice 36 is zone index 18, two hours east of GMT).
    static QString write(const QMap<QString, QByteArray> &files)
    {
        // Less two hours, a.jpg falls at 05:00:30 UTC, 30 seconds after the first point, and b.jpg
        // exactly on the third. c.jpg falls at 07:00, far from the track, and d.jpg has no date.
        // b.jpg starts with a heading so that overwriting can be seen. The photos get the item
        // numbers 1 to 4 in this order.
        const QString package = AlbumFixture::write(
            AppTestEnvironment::newFolder(QStringLiteral("albums")), QStringLiteral("Trip"),
            {{{"File", "a.jpg"}, {"CaptureDate", "2009-09-10 07:00:30"}},
             {{"File", "b.jpg"}, {"CaptureDate", "2009-09-10 07:04:00"}, {"Heading", "1.0"}},
             {{"File", "c.jpg"}, {"CaptureDate", "2009-09-10 09:00:00"}},
             {{"File", "d.jpg"}}},
            files);
        EXPECT_FALSE(package.isEmpty());
        return package;
    }

    OVSDocument *open(const QMap<QString, QByteArray> &files)
    {
        OVSDocument *document = controller->openDocumentWithContentsOfFile(write(files), true);
        // A fatal assertion cannot be used in a function that returns a value, so the tests check
        // the pointer again themselves.
        EXPECT_NE(document, nullptr);
        return document;
    }
};

TEST_F(GPSMatchJobTest, TrackMatchingPlacesMarksAndReports)
{
    OVSDocument *document = open({{"studio.data/tracks.plist", tracksPlist()},
                                  {"studio.data/waypoints.plist", waypointsPlist()}});
    ASSERT_NE(document, nullptr);
    GeoMapsServices *services = GeoMapsServices::of(*document);
    ASSERT_NE(services, nullptr);
    ASSERT_EQ(services->gpsModel().trackProcessor().list().size(), 1);
    EXPECT_EQ(document->maps().gpsTrackPoints().size(), 1);
    EXPECT_EQ(document->maps().gpsWaypoints().size(), 1);
    // The zone has to be chosen before the match. The camera dates carry no zone, and this choice
    // alone turns them into UTC.
    services->gpsModel().selectTimeZoneAtIndex(36);
    ASSERT_DOUBLE_EQ(services->gpsModel().selectedTimeZoneHours(), 2);

    // Type 2 takes the album's photos and the points of its tracks as a whole, so neither the
    // selection nor the track index 0 matters here.
    ASSERT_TRUE(services->matchForPhotosWithTRWithMatchType(2, 0));
    // The work runs beside the main thread and its end is delivered through the event loop, so the
    // loop must be kept going. Both conditions are needed: the worker has to be gone and the
    // report open before the list is read.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil(
        [&] { return !document->threadWorker() && !Alerts::openAlerts().isEmpty(); }));
    const QList<QMessageBox *> alerts = Alerts::openAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0]->text(), LocalizedString("MatchResult"));
    // Four photos were tried and two of them placed.
    EXPECT_EQ(alerts[0]->informativeText(), GPSMatchJob::matchReport(4, 2));

    DataListHandle *list = document->dataListHandle();
    EXPECT_EQ(list->getItemByID("Latitude", 1), "47.50");
    EXPECT_EQ(list->getItemByID("Longitude", 2), "9.62");
    EXPECT_EQ(list->getItemByID("Elevation", 2), "432.0");
    // The album held 1.0 here. The course of the third point replaces it because the heading
    // setting is on.
    EXPECT_EQ(list->getItemByID("Heading", 2), "92.0");
    // The nearest point is 1 hour 56 minutes away, so the photo gets no position at all.
    EXPECT_EQ(list->getItemByID("Latitude", 3), "");
    EXPECT_EQ(list->getItemByID("Latitude", 4), "");
    EXPECT_TRUE(document->isDocumentEdited()) << "the places are edits, left for the next save";
    // A second handle reads the list from disk, where photo 2 must still be without a position.
    // The open document alone could not show that nothing was saved.
    DataListHandle before;
    ASSERT_TRUE(before.openFromFile(document->fileName() + "/studio.data/studio.plist"));
    EXPECT_EQ(before.getItemByID("Latitude", 2), "");

    ASSERT_TRUE(document->saveDocumentToFile());
    DataListHandle saved;
    ASSERT_TRUE(saved.openFromFile(document->fileName() + "/studio.data/studio.plist"));
    EXPECT_EQ(saved.getItemByID("Latitude", 2), "47.52");
    // The album keeps the zone index and not the index of the choice: 36 was selected, 18 is
    // stored.
    EXPECT_EQ(saved.getHead("_GPS.TimeZone"), "18");
    EXPECT_TRUE(QFile::exists(document->fileName() + "/studio.data/tracks.plist"));
    // The report is closed before going on, so that it does not stay open into the next step.
    alerts[0]->done(1);

    // The waypoint command gives the current item the chosen waypoint's position.
    document->setCurrentItem(3);
    // This takes effect before the call returns, with no worker and no report to wait for, so the
    // list can be read at once. The argument is the waypoint's index, whereas the item set above
    // is counted from 1.
    ASSERT_TRUE(services->matchForPhotosWithWP(0));
    EXPECT_EQ(list->getItemByID("Latitude", 3), "46.1");
    EXPECT_EQ(list->getItemByID("Longitude", 3), "7.2");
    EXPECT_TRUE(document->isDocumentEdited());
    // 0 means that the file was written.
    EXPECT_EQ(document->maps().gpsExportTracksToGPXFileShortVersion(
                  AppTestEnvironment::newFolder("gpx") + "/tracks.xml"),
              0);
}

// With no track points there is nothing to do, which counts as success: the call returns true but
// starts no worker and opens no report.
TEST_F(GPSMatchJobTest, NothingToMatchEndsAtOnce)
{
    OVSDocument *document = open({});
    ASSERT_NE(document, nullptr);
    GeoMapsServices *services = GeoMapsServices::of(*document);
    ASSERT_NE(services, nullptr);
    EXPECT_TRUE(services->matchForPhotosWithTRWithMatchType(2, 0));
    EXPECT_EQ(document->threadWorker(), nullptr);
    EXPECT_TRUE(Alerts::openAlerts().isEmpty());
    // Without tracks the export answers 1, where the album with a track gets 0.
    EXPECT_EQ(
        document->maps().gpsExportTracksToGPXFile(AppTestEnvironment::newFolder("gpx") + "/t.gpx"),
        1);
}

TEST_F(GPSMatchJobTest, UnreadableFileIsReportedAndKept)
{
    OVSDocument *document = open({{"studio.data/tracks.plist", "damaged"}});
    ASSERT_NE(document, nullptr);
    // The alert may come only after the open call has returned, so the event loop is run until it
    // is there.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([] { return !Alerts::openAlerts().isEmpty(); }));
    EXPECT_TRUE(Alerts::openAlerts().value(0)->informativeText().contains("tracks.plist"));
    for (QMessageBox *alert : Alerts::openAlerts())
        alert->done(1);
    EXPECT_TRUE(document->saveDocumentToFile());
    // The list in memory is empty because the file could not be read. Writing that list on save
    // would destroy the user's data, so the bytes on disk have to be the same as before.
    EXPECT_EQ(TestSupport::readFile(document->fileName() + "/studio.data/tracks.plist"), "damaged");
}

TEST_F(GPSMatchJobTest, FailedGPSWriteKeepsTheAlbumChanged)
{
    OVSDocument *document = open({});
    ASSERT_NE(document, nullptr);
    GeoMapsServices *services = GeoMapsServices::of(*document);
    ASSERT_NE(services, nullptr);
    // A folder where the track file goes: it cannot be written, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(document->fileName() + "/studio.data/tracks.plist"));
    GPSTrack track;
    track.NAME = QStringLiteral("New");
    // Changing the tracks marks the album as changed, and the next save then tries to write the
    // track file.
    services->gpsModel().trackProcessor().setTracks({track});
    EXPECT_TRUE(document->isDocumentEdited());
    // A GPS file that cannot be written makes the whole save fail. The mark has to stay, or the
    // window could be closed without a warning and the new tracks would be lost.
    EXPECT_FALSE(document->saveDocumentToFile());
    EXPECT_TRUE(document->isDocumentEdited());
}

// The album window and its GPS logs window shown on an X server of the test's own.
class GPSMatchShownTest : public JourneyOn<GPSMatchJobTest>
{
protected:
    void TearDown() override
    {
        // The journey holds the shown album, so it goes before the base fixture takes down what
        // that album relies on.
        journey.reset();
        GPSMatchJobTest::TearDown();
    }
    OVSDocument *openShown()
    {
        journey =
            std::make_unique<AlbumJourney>(write({{"studio.data/tracks.plist", tracksPlist()}}));
        EXPECT_TRUE(journey->isOpen()) << journey->failure().toStdString();
        // The expectation above only records the failure, so this return keeps the code below from
        // using a document that did not open.
        if (!journey->isOpen())
            return nullptr;
        OVSDocument *document = journey->document();
        GeoMapsServices::of(*document)->gpsModel().selectTimeZoneAtIndex(36);
        // The tests start matches and use menus straight away, which needs an album that is no
        // longer busy opening.
        EXPECT_TRUE(journey->waitUntilIdle());
        return document;
    }
    bool menu(const char *menuKey, const char *itemKey)
    {
        const bool found = journey->triggerKeys({menuKey, itemKey});
        EXPECT_TRUE(found) << journey->failure().toStdString();
        return found;
    }
    // Waits for the match's report on the album window and answers it.
    static bool answerReport()
    {
        // The wait runs the event loop, which also lets the match finish. No message box in time
        // gives false, and the callers treat this as a failed step.
        QMessageBox *report = AlbumJourney::waitForMessageBox();
        if (!report)
            return false;
        EXPECT_EQ(report->text(), LocalizedString("MatchResult"));
        return Alerts::pressButton(report, 0);
    }
    OVSMapView *drawnMapAfterAMatch(OVSDocument &document);
    // Owns the opened album. The document, panel and map pointers in the tests stay usable only
    // while it lives.
    std::unique_ptr<AlbumJourney> journey;
};

TEST_F(GPSMatchShownTest, LogsWindowStepsAsideComesBackInFrontAndTheAlbumShowsUnsaved)
{
    OVSDocument *document = openShown();
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(menu("MenuGPS", "GPSLogs"));
    GPSPanel *logs = GeoMapsServices::of(*document)->gpsPanel();
    ASSERT_NE(logs, nullptr);
    // Being visible is not enough. The window must be the active one before the match, or its
    // return to the front afterwards would prove nothing.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil(
        [&] { return logs->isVisible() && QApplication::activeWindow() == logs; }));
    ASSERT_TRUE(AlbumJourney::pressButtonIn(logs, LocalizedString("MatchAllPhotosWithAllTracks")));
    // Looked at straight after the press, with no wait in between: the album is marked busy and
    // the window hidden as the match starts, not some time later.
    EXPECT_TRUE(document->isBusyNow());
    EXPECT_FALSE(logs->isVisible()) << "out of the way while the album is busy";
    ASSERT_TRUE(answerReport());
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
        return logs->isVisible() && QApplication::activeWindow() == logs;
    })) << "back in front of the album window, as the key window";
    EXPECT_EQ(document->dataListHandle()->getItemByID("Latitude", 1), "47.50");
    // The places were written into the album but not saved, and Qt's modified flag is what puts
    // the mark in the window title.
    EXPECT_TRUE(journey->window()->isWindowModified()) << "the title has no unsaved mark";
}

// The drawn map chosen while its tab is not shown (the album opened on no placed photo), the
// photos placed by a match, and then the map tab shown.
OVSMapView *GPSMatchShownTest::drawnMapAfterAMatch(OVSDocument &document)
{
    GeoMapsServices *services = GeoMapsServices::of(document);
    AlbumMapTab *tab = AlbumMapTab::of(document);
    EXPECT_NE(tab, nullptr);
    if (!tab)
        return nullptr;
    tab->actionSelectMapNormal();
    // The order matters and the chain stops at the first failure: the map tab may be shown only
    // once the report is answered, as by then the photos have their places. Shown earlier, the map
    // would not have to catch up with a change made while it was hidden.
    if (!services->matchForPhotosWithTRWithMatchType(2, 0) || !answerReport() ||
        !menu("View", "MapView"))
        return nullptr;
    OVSMapView *map = services->viewMap();
    EXPECT_NE(map, nullptr);
    if (!map || !AppTestEnvironment::pumpUntil([&] { return map->isVisible(); }))
        return nullptr;
    // Work the map has put off to a timer is carried out here, so callers see its settled state.
    AppTestEnvironment::runPendingTimers();
    return map;
}

TEST_F(GPSMatchShownTest, DrawnMapShowsPhotosPlacedWhileItWasHidden)
{
    OVSDocument *document = openShown();
    ASSERT_NE(document, nullptr);
    OVSMapView *map = drawnMapAfterAMatch(*document);
    ASSERT_NE(map, nullptr);
    // The fit may wait for the map's size.
    AppTestEnvironment::pumpUntil([map] { return map->getVisibleBoundInGPS().width < 10; });
    const GPSRect shown = map->getVisibleBoundInGPS();
    EXPECT_LT(shown.width, 10) << "the placed photos, not the whole world";
    // x is the longitude and y the latitude. The placed photos lie at 9.60, 47.50 and 9.62, 47.52,
    // so the visible part must reach past both on each side and still be narrower than 10 degrees.
    EXPECT_LT(shown.x, 9.60);
    EXPECT_GT(shown.x + shown.width, 9.62);
    EXPECT_LT(shown.y, 47.50);
    EXPECT_GT(shown.y + shown.height, 47.52);
}

// The album opened on no placed photo and on the web map; after a match the satellite map is
// the first drawn map chosen.
TEST_F(GPSMatchShownTest, SatelliteMapChosenFirstCentresOnThePlacedPhotos)
{
    OVSDocument *document = openShown();
    ASSERT_NE(document, nullptr);
    // Unlike drawnMapAfterAMatch, no drawn map is chosen before the match, so the map has had no
    // chance to fit itself to anything yet.
    ASSERT_TRUE(GeoMapsServices::of(*document)->matchForPhotosWithTRWithMatchType(2, 0));
    ASSERT_TRUE(answerReport());
    ASSERT_TRUE(menu("View", "MapView"));
    AlbumMapTab *tab = AlbumMapTab::of(*document);
    // The path is put together from the translated titles, submenu and item, so it holds in
    // whatever language the test runs.
    ASSERT_TRUE(AlbumJourney::triggerIn(tab, LocalizedString("MapNormal") + QLatin1Char('/') +
                                                 LocalizedString("MapNASA")));
    OVSMapView *map = GeoMapsServices::of(*document)->viewMap();
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([map] { return map->isVisible(); }));
    AppTestEnvironment::runPendingTimers();
    ASSERT_EQ(map->basemap(), OVSMapView::MapNASA);
    EXPECT_DOUBLE_EQ(map->scale(), 1.0 / 60) << "the satellite map's own scale";
    // The middle between the two placed photos: 9.60 and 9.62 give 9.61, and 47.50 and 47.52 give
    // 47.51. The margin of 0.05 degrees allows for rounding to the map's pixels.
    EXPECT_NEAR(map->centre().x, 9.61, 0.05);
    EXPECT_NEAR(map->centre().y, 47.51, 0.05);
}

TEST_F(GPSMatchShownTest, DrawnMapLetsGoOfPhotosWhoseLocationsAreRemoved)
{
    OVSDocument *document = openShown();
    ASSERT_NE(document, nullptr);
    OVSMapView *map = drawnMapAfterAMatch(*document);
    ASSERT_NE(map, nullptr);
    // Reads the map's content anew at each call, so the same check can be made before and after
    // the removal.
    const auto shownIDs = [map] {
        QList<int> ids;
        for (const MapItem &item : map->content().items)
            ids.append(item.id);
        return ids;
    };
    ASSERT_TRUE(shownIDs().contains(1));

    // The command works on the selected photos, and this stands in for a selection in the window.
    // Photo 1 is one of the two placed; photo 2 is left out to show that it stays on the map.
    document->setSelectionProvider([] { return QList<int>{1}; });
    ASSERT_TRUE(menu("MenuMap", "UnsetPhotoLocations"));
    QMessageBox *question = AlbumJourney::waitForMessageBox();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(Alerts::pressButton(question, 0)); // Yes
    EXPECT_EQ(document->dataListHandle()->getItemByID("Latitude", 1), QString());
    EXPECT_FALSE(shownIDs().contains(1)) << "the drawn map still shows the photo";
    EXPECT_FALSE(shownIDs().isEmpty()) << "the other placed photos stay";
}

} // namespace
