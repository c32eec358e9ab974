// The GPS logs window of an open album: file imports through the real gpsbabel (points as
// gpsbabel itself reads them, counts after splitting, a bad file named), the waypoint and
// track editing windows, the logs time zone, the two settings windows and the wizard's steps.
#include "geo/panel/GPSPanel.h"

#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "GpsBabelPeer.h"
#include "MagellanSimulator.h"
#include "TestSupport.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "geo/GeoMapsServices.h"
#include "geo/panel/GPSListDataSources.h"
#include "geo/panel/GPSSettingsRules.h"
#include "geo/panel/GPSWizardWindow.h"
#include "geo/panel/ReversGeocodingWindow.h"
#include "platform/Resources.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// Builds a GPX 1.1 text in memory. Each inner list becomes one track with a single segment, its
// points in the order given. The longitude is fixed at 8.5, so distances between points come from
// the latitude alone: 47.0 to 47.001 is about 111 metres.
QByteArray gpxWithTracks(const QList<QList<QPair<double, QString>>> &tracks)
{
    QByteArray gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                     "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    int n = 0;
    for (const auto &points : tracks) {
        // The counter is raised before use, so the tracks are named T1, T2 and so on.
        gpx += "<trk><name>T" + QByteArray::number(++n) + "</name><trkseg>\n";
        for (const auto &[lat, time] : points)
            gpx += "<trkpt lat=\"" + QByteArray::number(lat, 'f', 6) + "\" lon=\"8.5\"><time>" +
                   time.toUtf8() + "</time></trkpt>\n";
        gpx += "</trkseg></trk>\n";
    }
    return gpx + "</gpx>\n";
}

// Answers the open alerts, each opening when the one before it was answered; their texts.
QStringList answerAlerts()
{
    QStringList texts;
    // The list of open alerts is asked for anew on each round, because answering one alert may
    // bring up the next.
    while (!Alerts::openAlerts().isEmpty()) {
        QMessageBox *alert = Alerts::openAlerts().first();
        texts.append(alert->informativeText());
        alert->done(0);
        // Lets the next alert open before the loop condition looks again; without this the loop
        // could end with texts still to come.
        QCoreApplication::processEvents();
    }
    return texts;
}

// Opens a fresh three-photo album for each test and reaches the logs window through the album's
// own services, so the tests drive the panel's actions and then compare the panel with the model
// behind it.
class GPSPanelTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        GeoMapsServices::install();
        // Settings left by an earlier test would change how tracks are split and what the settings
        // windows show. With the keys gone, the tests start from the defaults, such as 100
        // kilometres and 60 minutes.
        for (const char *key :
             {GPSSettingsRules::kSplitKilometersKey, GPSSettingsRules::kSplitMinutesKey,
              GPSSettingsRules::kLocateSecondsKey, GPSSettingsRules::kSetHeadingKey})
            UserDefaults::standard().removeObjectForKey(key);
        startController();
        // The third photo alone has a position; the waypoint test relies on that to see the fields
        // filled in.
        const QString package = AlbumFixture::write(AppTestEnvironment::newFolder("albums"), "Trip",
                                                    {{{"File", "a.jpg"}},
                                                     {{"File", "b.jpg"}},
                                                     {{"File", "c.jpg"},
                                                      {"Longitude", "8.55"},
                                                      {"Latitude", "47.37"},
                                                      {"Elevation", "408.5"}}});
        document = controller->openDocumentWithContentsOfFile(package, true);
        ASSERT_NE(document, nullptr);
        services = GeoMapsServices::of(*document);
        ASSERT_NE(services, nullptr);
        panel = services->gpsPanel();
        ASSERT_NE(panel, nullptr);
        // Clears whatever opening the album brought up, so that the alerts counted later come from
        // the action under test.
        closeAlerts();
    }

    // Answers the alerts open at this moment without handling events in between, so an alert that
    // follows from an answer is not waited for. Use answerAlerts where the whole series matters.
    static void closeAlerts()
    {
        for (QMessageBox *alert : Alerts::openAlerts())
            alert->done(1);
    }

    // Imports and waits until the run has been read and reported; the alerts' texts, in order.
    QStringList importAndWait(const QStringList &paths, const QString &fileType)
    {
        bool ended = false;
        // Connected before the import starts so the signal cannot be missed. Single-shot because
        // the lambda refers to a local variable: a later import in the same test must not write to
        // it after this method has returned.
        QObject::connect(
            panel, &GPSPanel::importEnded, panel, [&] { ended = true; }, Qt::SingleShotConnection);
        EXPECT_TRUE(panel->importFiles(paths, GPSImport::kBoth, fileType));
        EXPECT_TRUE(document->isBusyNow());
        EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return ended; }));
        // The end signal may come with alerts still open. They are answered first, and the album
        // is expected to be free again after that.
        const QStringList texts = answerAlerts();
        EXPECT_FALSE(document->isBusyNow());
        return texts;
    }

    // Looks up the panel's window at the time of the call, so after one window closes and another
    // opens, dialog and field refer to the new one.
    QDialog *dialog() const { return panel->openDialog(); }
    template <typename T> T *field(const char *name) const
    {
        // Gives null when no window is open or when it has no child of that type and object name.
        return dialog() ? dialog()->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    // Clicks the real OK button, so the window's own checks run and may keep it open. The
    // assertion leaves this method alone, not the calling test.
    void pressOK() const
    {
        ASSERT_NE(dialog(), nullptr);
        dialog()->findChild<QDialogButtonBox *>("buttons")->button(QDialogButtonBox::Ok)->click();
        QCoreApplication::processEvents();
    }

    // All three are set in SetUp, in this order, as the services come from the album and the panel
    // from the services.
    OVSDocument *document = nullptr;
    GeoMapsServices *services = nullptr;
    GPSPanel *panel = nullptr;
};

// Reads each fixture twice, once through the panel's import and once by running gpsbabel directly
// to GPX, and compares the two point by point. The expected counts guard against both readings
// being wrong in the same way.
TEST_F(GPSPanelTest, FixturesReadAsGpsbabelReadsThem)
{
    if (!TestSupport::haveProgram("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    struct Case
    {
        const char *file, *type;
        bool tracks;
        // A negative value means no fixed count: the case is then checked against gpsbabel's
        // reading alone.
        int expectedPoints;
    };
    const Case cases[] = {
        {"nmea", "nmea", true, 154},
        {"20070813_short.plt", "ozi", true, 44},
        {"ozi.wpt", "ozi", false, 9},
        {"waypoints.nmea", "nmea", false, 9},
        {"magellan.rte", "magellan", false, 0}, // a route: neither waypoints nor tracks
        {"gdb-sample.gpx", "gpx", false, -1},
    };
    QTemporaryDir scratch;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        GPSPanelModel &model = services->gpsModel();
        // Imports add to what the model holds, so each case starts by emptying it. The model is
        // changed directly here, hence the refresh that brings the panel's lists into line.
        model.waypointProcessor().setWaypoints({});
        model.trackProcessor().setTracks({});
        panel->refreshLists();
        const QString source = TestSupport::fixture(QStringLiteral("gps/") + c.file);
        importAndWait({source}, c.type);

        // gpsbabel's own reading of the same file, through its own GPX output.
        const QString peerGpx = scratch.filePath(QStringLiteral("%1.gpx").arg(c.file));
        // The switch picks tracks or waypoints for the output, matching the list that is compared
        // below. The run must have ended well before its output file is read.
        ASSERT_TRUE(
            Task::run(Task::findProgram("gpsbabel"), {c.tracks ? "-t" : "-w", "-i", c.type, "-f",
                                                      source, "-o", "gpx", "-F", peerGpx})
                .ok());
        const auto peer = gpsbabelPoints(peerGpx, c.tracks);
        ASSERT_TRUE(peer);
        // Points of all tracks are put into one list, so the comparison does not depend on how
        // many tracks the import made when splitting.
        QList<QPair<double, double>> ours;
        if (c.tracks) {
            for (const GPSTrack &track : model.trackProcessor().list())
                for (const GPSTrackPoint &point : track.TRKPT)
                    ours.append({point.LAT->toDouble(), point.LON->toDouble()});
        } else {
            for (const GPSWaypoint &waypoint : model.waypointProcessor().list())
                ours.append({waypoint.LAT->toDouble(), waypoint.LON->toDouble()});
        }
        if (c.expectedPoints >= 0) {
            EXPECT_EQ(ours.size(), c.expectedPoints);
        }
        // Must hold before the loop, which uses one index for both lists.
        ASSERT_EQ(ours.size(), peer->size());
        for (qsizetype i = 0; i < ours.size(); ++i) {
            // A millionth of a degree of latitude is about 11 centimetres, which leaves room for
            // rounding when coordinates are written as text.
            EXPECT_NEAR(ours[i].first, (*peer)[i].latitude, 1e-6) << i;
            EXPECT_NEAR(ours[i].second, (*peer)[i].longitude, 1e-6) << i;
        }
    }
    // Runs after the loop, so it compares the table with the waypoints of the last case, which are
    // still in the model.
    EXPECT_EQ(panel->waypointDataSource()->rowCount(),
              services->gpsModel().waypointProcessor().list().size());
}

TEST_F(GPSPanelTest, CountsAfterSplittingAndABadFileNamed)
{
    if (!TestSupport::haveProgram("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    QTemporaryDir scratch;
    const QString one = scratch.filePath("one.gpx"), two = scratch.filePath("two.gpx"),
                  split = scratch.filePath("split.gpx"), bad = scratch.filePath("bad.gpx");
    // One minute and about 111 metres apart, far below the default limits, so this file and the
    // next stay one track each.
    ASSERT_TRUE(TestSupport::writeFile(
        one, gpxWithTracks({{{47.0, "2009-05-01T10:00:00Z"}, {47.001, "2009-05-01T10:01:00Z"}}})));
    ASSERT_TRUE(TestSupport::writeFile(
        two, gpxWithTracks({{{46.0, "2009-05-02T10:00:00Z"}, {46.001, "2009-05-02T10:01:00Z"}}})));
    // Two pauses of two hours: one track in the file, three after splitting at 60 minutes.
    ASSERT_TRUE(TestSupport::writeFile(split, gpxWithTracks({{{45.0, "2009-05-03T08:00:00Z"},
                                                              {45.001, "2009-05-03T10:00:00Z"},
                                                              {45.002, "2009-05-03T12:00:00Z"}}})));
    ASSERT_TRUE(TestSupport::writeFile(bad, "this is not GPX"));

    // The bad file stands between two good ones, which shows that a failure does not stop the
    // files after it.
    QStringList texts = importAndWait({one, bad, two}, "gpx");
    // First the alert for the bad file, then one alert with the total for the whole run: one track
    // from each good file makes 2.
    ASSERT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts[0].contains("bad.gpx")) << texts[0].toStdString();
    EXPECT_FALSE(texts[0].contains("one.gpx"));
    EXPECT_EQ(texts[1], LocalizedString("MessageSucceedToImportTracksFromFile").replace("%d", "2"));
    EXPECT_EQ(services->gpsModel().trackProcessor().list().size(), 2);
    EXPECT_TRUE(document->isDocumentEdited());

    texts = importAndWait({split}, "gpx");
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0], LocalizedString("MessageSucceedToImportTracksFromFile").replace("%d", "3"));
    // The import adds to the earlier tracks: 2 from the first run and 3 from the split file.
    EXPECT_EQ(panel->trackSelector()->count(), 5);

    // Nothing new: no alert at all.
    texts = importAndWait({TestSupport::fixture("gps/magellan.rte")}, "magellan");
    EXPECT_TRUE(texts.isEmpty()) << texts.join(" | ").toStdString();
}

TEST_F(GPSPanelTest, WaypointEditing)
{
    // Photo 3 is current: the new waypoint starts at its position.
    document->setCurrentItem(3);
    panel->actionAddWaypointItem();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(field<QLineEdit>("insertItemLon")->text(), "8.55");
    EXPECT_EQ(field<QLineEdit>("insertItemLat")->text(), "47.37");
    EXPECT_EQ(field<QLineEdit>("insertItemEle")->text(), "408.5");
    field<QLineEdit>("insertItemName")->setText("Hut");
    // Longitude ends at 180, so OK has to refuse this value.
    field<QLineEdit>("insertItemLon")->setText("200");
    pressOK();
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([] { return !Alerts::openAlerts().isEmpty(); }));
    EXPECT_NE(dialog(), nullptr) << "a number out of range keeps the window open";
    closeAlerts();
    // The window is still the same one, so the name typed before remains. A decimal comma is
    // accepted and stored as a point with six decimals, "8,25" becoming "8.250000"; an empty
    // elevation is stored as "0.0".
    field<QLineEdit>("insertItemLon")->setText("8,25");
    field<QLineEdit>("insertItemEle")->setText("");
    pressOK();
    ASSERT_EQ(services->gpsModel().waypointProcessor().list().size(), 1);
    const GPSWaypoint added = services->gpsModel().waypointProcessor().list()[0];
    EXPECT_EQ(added.NAME, "Hut");
    EXPECT_EQ(added.LON, "8.250000");
    EXPECT_EQ(added.LAT, "47.370000");
    EXPECT_EQ(added.ELE, "0.0");
    // A new waypoint becomes the selected row.
    EXPECT_EQ(panel->indexOfSelectedRowInTable(), 0);
    EXPECT_TRUE(document->isDocumentEdited());

    // Two more, then rename and remove.
    for (const char *name : {"B", "C"}) {
        panel->actionAddWaypointItem();
        field<QLineEdit>("insertItemName")->setText(name);
        pressOK();
    }
    EXPECT_EQ(panel->waypointDataSource()->rowCount(), 3);
    // The selection has moved to the newest of the three rows, which is why the next action
    // revises "C".
    EXPECT_EQ(panel->indexOfSelectedRowInTable(), 2);
    panel->actionReviseWaypointItem();
    EXPECT_EQ(field<QLineEdit>("reviseName")->text(), "C");
    // An empty name is not taken over: the waypoint keeps "C".
    field<QLineEdit>("reviseName")->setText("");
    pressOK();
    EXPECT_EQ(services->gpsModel().waypointProcessor().list()[2].NAME, "C");
    panel->actionReviseWaypointItem();
    field<QLineEdit>("reviseName")->setText("Summit");
    pressOK();
    EXPECT_EQ(services->gpsModel().waypointProcessor().list()[2].NAME, "Summit");
    // Column 1 shows the name, so this checks that the table follows the model after a rename.
    EXPECT_EQ(panel->waypointDataSource()->data(panel->waypointDataSource()->index(2, 1),
                                                Qt::DisplayRole),
              "Summit");

    // Removing row 0 of three leaves two rows with row 0 selected again, so the action can be
    // repeated without selecting anew. Two more removals empty the table, and the selection
    // becomes -1.
    panel->selectItemInTableByIndex(0);
    panel->actionRemoveWaypointItem();
    EXPECT_EQ(panel->waypointDataSource()->rowCount(), 2);
    EXPECT_EQ(panel->indexOfSelectedRowInTable(), 0);
    panel->actionRemoveWaypointItem();
    panel->actionRemoveWaypointItem();
    EXPECT_EQ(panel->waypointDataSource()->rowCount(), 0);
    EXPECT_EQ(panel->indexOfSelectedRowInTable(), -1);
    panel->actionRemoveWaypointItem(); // nothing selected: nothing happens
}

TEST_F(GPSPanelTest, TrackEditingAndTheLogsTimeZone)
{
    // One track with a single point and one without points, so the table's row count tells which
    // of them is shown.
    GPSTrack walk, ride;
    walk.NAME = "Walk";
    GPSTrackPoint point;
    point.LAT = "47.5";
    point.LON = "9.6";
    // Half an hour before midnight in UTC: moving it one hour east must change the date as well as
    // the hour.
    point.TIME = "2009-05-01T23:30:00Z";
    walk.TRKPT = {point};
    ride.NAME = "Ride";
    services->gpsModel().trackProcessor().setTracks({walk, ride});
    panel->refreshLists();
    EXPECT_EQ(panel->trackSelector()->count(), 2);
    const QModelIndex time = panel->trackDataSource()->index(0, 5);

    // The logs time zone: choice 32 is one hour east of GMT.
    document->updateChangeCount(OVSDocument::ChangeCleared);
    panel->popupTimeZone()->setCurrentIndex(32);
    panel->actionShowTimeWithSelectedTimeZone();
    EXPECT_EQ(panel->trackDataSource()->data(time, Qt::DisplayRole), "2009-05-02 00:30:00");
    // The zone affects the display and not the data: the stored time stays in UTC while the table
    // shows 00:30 on the next day.
    EXPECT_EQ(services->gpsModel().trackProcessor().list()[0].TRKPT[0].TIME,
              "2009-05-01T23:30:00Z");
    EXPECT_EQ(services->gpsModel().indexOfSelectedTimeZone(), 32);
    EXPECT_TRUE(document->isDocumentEdited());

    // Renaming to another track's name keeps two entries; an empty name changes nothing.
    panel->trackSelector()->setCurrentIndex(1);
    panel->actionReviseTrackItem();
    field<QLineEdit>("reviseName")->setText("Walk");
    pressOK();
    EXPECT_EQ(panel->trackSelector()->itemText(0), "Walk");
    EXPECT_EQ(panel->trackSelector()->itemText(1), "Walk");
    panel->actionReviseTrackItem();
    field<QLineEdit>("reviseName")->setText("");
    pressOK();
    EXPECT_EQ(services->gpsModel().trackProcessor().list()[1].NAME, "Walk");

    // Entry 1, the renamed track without points, is still current and is the one removed. The
    // single row that follows belongs to the first track.
    panel->actionRemoveTrackPointItem();
    EXPECT_EQ(panel->trackSelector()->count(), 1);
    EXPECT_EQ(panel->trackDataSource()->rowCount(), 1);
    panel->actionRemoveTrackPointItem();
    // With the last track gone the selector still has one entry, a placeholder text, so its count
    // cannot serve as the number of tracks.
    EXPECT_EQ(panel->trackSelector()->count(), 1);
    EXPECT_EQ(panel->trackSelector()->itemText(0), LocalizedString("NoTrack"));
    EXPECT_EQ(panel->trackDataSource()->rowCount(), 0);
    panel->actionRemoveTrackPointItem(); // no tracks: nothing happens
    EXPECT_TRUE(services->gpsModel().trackProcessor().list().isEmpty());
}

TEST_F(GPSPanelTest, SettingsWindows)
{
    UserDefaults &defaults = UserDefaults::standard();
    // Kilometres are stored without minutes. The window then shows the default for both, 100 and
    // 60, instead of the lone 50. The value is not too small in itself, as 20 is accepted further
    // down together with 15.
    defaults.setInteger(GPSSettingsRules::kSplitKilometersKey, 50);
    panel->actionShowImportParameters();
    EXPECT_EQ(field<QLineEdit>("textSplitTrackAboveKilometers")->text(), "100");
    EXPECT_EQ(field<QLineEdit>("textSplitTrackAboveMinutes")->text(), "60");
    // One value of zero makes OK store neither: the minutes key stays absent, and the kilometres
    // remain 50 although the window showed 100.
    field<QLineEdit>("textSplitTrackAboveMinutes")->setText("0");
    pressOK();
    EXPECT_FALSE(defaults.containsKey(GPSSettingsRules::kSplitMinutesKey));
    EXPECT_EQ(defaults.integerForKey(GPSSettingsRules::kSplitKilometersKey), 50);
    panel->actionShowImportParameters();
    field<QLineEdit>("textSplitTrackAboveKilometers")->setText("20");
    field<QLineEdit>("textSplitTrackAboveMinutes")->setText("15");
    pressOK();
    EXPECT_EQ(GPSSettingsRules::splitSettings(), (std::pair{20, 15}));

    panel->actionShowLocateParameters();
    EXPECT_EQ(field<QLineEdit>("textLocatePhotoBelowSeconds")->text(), "300");
    EXPECT_FALSE(field<QCheckBox>("checkSetPhotoHeadingWithGPS")->isChecked());
    // The same rule for the other window: zero seconds keeps the ticked box from being stored too.
    field<QLineEdit>("textLocatePhotoBelowSeconds")->setText("0");
    field<QCheckBox>("checkSetPhotoHeadingWithGPS")->setChecked(true);
    pressOK();
    EXPECT_FALSE(defaults.containsKey(GPSSettingsRules::kLocateSecondsKey));
    EXPECT_FALSE(defaults.containsKey(GPSSettingsRules::kSetHeadingKey));
}

TEST_F(GPSPanelTest, WizardSteps)
{
    GPSWizardWindow *wizard = panel->windowWizard();
    panel->actionShowWizard();
    EXPECT_EQ(wizard->currentStep(), 2) << "the album has photos";
    EXPECT_EQ(wizard->popupImportGPSFiles()->count(), 8);
    // Leaves step 2 and enters it again, as entering a step prepares its controls and could add
    // the import items a second time.
    wizard->gotoStep(1);
    wizard->gotoStep(2);
    EXPECT_EQ(wizard->popupImportGPSFiles()->count(), 8) << "the import items are added once";
    EXPECT_FALSE(wizard->buttonPrevious()->isEnabled() && wizard->currentStep() == 1);

    // One action with the state expected after it. The rows depend on their order, since each
    // starts at the step the row before it reached.
    struct Step
    {
        void (GPSWizardWindow::*action)();
        int step;
        const char *nextKey;
        bool previousEnabled;
    };
    wizard->gotoStep(1);
    EXPECT_FALSE(wizard->buttonPrevious()->isEnabled());
    // The first row goes back from step 1 and must stay there. Step 4 is the one whose button
    // reads "GoAhead", and going back to 3 must restore "Next".
    const Step steps[] = {
        {&GPSWizardWindow::actionPreviousStep, 1, "Next", false},
        {&GPSWizardWindow::actionNextStep, 2, "Next", true},
        {&GPSWizardWindow::actionNextStep, 3, "Next", true},
        {&GPSWizardWindow::actionNextStep, 4, "GoAhead", true},
        {&GPSWizardWindow::actionPreviousStep, 3, "Next", true},
        {&GPSWizardWindow::actionNextStep, 4, "GoAhead", true},
    };
    for (const Step &s : steps) {
        (wizard->*s.action)();
        EXPECT_EQ(wizard->currentStep(), s.step);
        // Steps count from one, pages from zero.
        EXPECT_EQ(wizard->tabViewSteps()->currentIndex(), s.step - 1);
        EXPECT_EQ(wizard->buttonNext()->text(), LocalizedString(s.nextKey)) << s.step;
        EXPECT_EQ(wizard->buttonPrevious()->isEnabled(), s.previousEnabled) << s.step;
    }

    // The wizard's time zone goes to the panel and marks the album changed.
    wizard->gotoStep(3);
    // Entering step 3 shows the panel's zone, so the wizard does not start from a choice of its
    // own.
    EXPECT_EQ(wizard->popupTimeZone()->currentIndex(), panel->indexOfSelectedTimeZone());
    document->updateChangeCount(OVSDocument::ChangeCleared);
    wizard->popupTimeZone()->setCurrentIndex(36);
    wizard->actionSelectTimeZone();
    EXPECT_EQ(panel->indexOfSelectedTimeZone(), 36);
    EXPECT_EQ(services->gpsModel().indexOfSelectedTimeZone(), 36);
    EXPECT_TRUE(document->isDocumentEdited());

    // Go ahead while busy: the wizard closes and the matching does nothing.
    wizard->gotoStep(4);
    wizard->show();
    // The album is marked busy by hand to stand for other work in progress. The missing worker
    // below shows that no matching was started.
    document->setIsBusy(true);
    wizard->actionNextStep();
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(document->threadWorker(), nullptr);
    // No worker runs that could end the busy state, so the test has to undo it itself.
    document->setIsBusy(false);
}

TEST_F(GPSPanelTest, WizardOnAnEmptyAlbumStartsAtStepOne)
{
    const QString package =
        AlbumFixture::write(AppTestEnvironment::newFolder("empty"), "Empty", {});
    // A second album beside the one from SetUp. It has its own services and panel, so the
    // fixture's members are of no use here.
    OVSDocument *empty = controller->openDocumentWithContentsOfFile(package, true);
    ASSERT_NE(empty, nullptr);
    GeoMapsServices *emptyServices = GeoMapsServices::of(*empty);
    // Asking the services for the wizard also brings up the logs window it belongs to, as the last
    // check shows.
    emptyServices->gpsShowWizard();
    EXPECT_EQ(emptyServices->gpsPanel()->windowWizard()->currentStep(), 1);
    EXPECT_TRUE(emptyServices->gpsPanel()->isVisible());
}

TEST_F(GPSPanelTest, ReceiverWindow)
{
    // Prepares the window's lists and choices; the counts below are read right after it.
    panel->flushImportGPSRWindow();
    EXPECT_EQ(panel->popupGPSReceiverType()->count(), 13);
    EXPECT_EQ(panel->getDownloadLogType(), GPSImport::kTracks);
    struct Case
    {
        int entry;
        bool settings;
    };
    // The settings button depends on the receiver type. The entries cover both answers and both
    // ends of the list, 12 being the last of 13.
    for (const Case &c :
         {Case{0, false}, Case{2, true}, Case{3, true}, Case{4, false}, Case{12, true}}) {
        panel->popupGPSReceiverType()->setCurrentIndex(c.entry);
        panel->actionSelectGPSRType();
        EXPECT_EQ(panel->buttonDeviceSettings()->isEnabled(), c.settings) << c.entry;
    }
    // The second list pairs a device's descriptive name with its port. The loop above left entry
    // 12 chosen; after this listing, with a name that mentions WBT200, the receiver type is 2 and
    // the port is ttyS0.
    panel->listSerialPorts({"/dev/ttyS0", "/dev/ttyUSB3"},
                           {{"usb-Wintec_WBT200_GPS-if00", "/dev/ttyS0"}});
    EXPECT_EQ(panel->getDownloadPortName(), "ttyS0");
    EXPECT_EQ(panel->getDownloadGPSrType(), 2);
    EXPECT_EQ(panel->getDownloadDeviceFileName(), "/dev/ttyS0");
    // The entry after the two serial ports is USB. It has no device file, so the file name is
    // empty while the port name is not.
    panel->popupGPSSerialPort()->setCurrentIndex(2);
    EXPECT_EQ(panel->getDownloadPortName(), "USB");
    EXPECT_EQ(panel->getDownloadDeviceFileName(), "");
}

} // namespace

namespace {

TEST_F(GPSPanelTest, ReverseGeocodingSheet)
{
    ReversGeocodingWindow *sheet = services->reverseGeocodingWindow();
    ASSERT_NE(sheet, nullptr);
    QList<int> selection{1, 2};
    // The provider reads the local list through a reference, so changing the list later in the
    // test changes the selection the album reports.
    document->setSelectionProvider([&] { return selection; });
    // Starts at a value neither button gives, 0 for continue and 1 for cancel, so a callback that
    // did not run shows up.
    int code = -1;
    services->reverseGeocodingRunSheet([&](int c) { code = c; });
    // Two photos are selected, so the sheet offers to limit the work to them.
    EXPECT_TRUE(sheet->checkOnlyForSelected()->isChecked());
    sheet->checkOverwriteNotes()->setChecked(true);
    sheet->matrixWriteAddressTo()->button(3)->setChecked(true);
    sheet->doContinue();
    EXPECT_EQ(code, 0);
    const ReverseGeocodingArguments stored = document->reverseGeocodingArguments();
    EXPECT_TRUE(stored.bOverwriteNotes);
    EXPECT_TRUE(stored.bOnlyForSelected);
    EXPECT_EQ(stored.lWriteAddressTo, 3);

    // One selected: unticked, whatever it showed; Cancel leaves the stored options alone.
    selection = {2};
    services->reverseGeocodingRunSheet([&](int c) { code = c; });
    EXPECT_FALSE(sheet->checkOnlyForSelected()->isChecked());
    EXPECT_TRUE(sheet->checkOverwriteNotes()->isChecked());
    // Makes the sheet differ from the stored options, so the comparison after Cancel really tests
    // that nothing was written back.
    sheet->checkOverwriteNotes()->setChecked(false);
    sheet->doCancel();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(document->reverseGeocodingArguments(), stored);
}

} // namespace

namespace {

TEST_F(GPSPanelTest, TwoAlbumsImportAtOnceEachIntoItsOwn)
{
    if (!TestSupport::haveProgram("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    const QString package = AlbumFixture::write(AppTestEnvironment::newFolder("second"), "Other",
                                                {{{"File", "x.jpg"}}});
    OVSDocument *other = controller->openDocumentWithContentsOfFile(package, true);
    ASSERT_NE(other, nullptr);
    GeoMapsServices *otherServices = GeoMapsServices::of(*other);
    GPSPanel *otherPanel = otherServices->gpsPanel();
    // Both panels raise the same counter. The connections are not single-shot, as the wait below
    // needs one signal from each panel, 2 in all.
    int ended = 0;
    for (GPSPanel *p : {panel, otherPanel})
        QObject::connect(p, &GPSPanel::importEnded, p, [&] { ++ended; });
    // Both imports are started before any events are handled, so the second begins while the first
    // is still under way.
    ASSERT_TRUE(panel->importFiles({TestSupport::fixture("gps/nmea")}, GPSImport::kBoth, "nmea"));
    ASSERT_TRUE(otherPanel->importFiles({TestSupport::fixture("gps/20070813_short.plt")},
                                        GPSImport::kBoth, "ozi"));
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return ended == 2; }));
    closeAlerts();
    // Counts points over all tracks, which gives the same number however the tracks were split.
    auto points = [](GeoMapsServices *s) {
        qsizetype n = 0;
        for (const GPSTrack &track : s->gpsModel().trackProcessor().list())
            n += track.TRKPT.size();
        return n;
    };
    // The two files have different counts, the same as in the fixture table above, so points
    // landing in the wrong album or mixed together would be noticed.
    EXPECT_EQ(points(services), 154);
    EXPECT_EQ(points(otherServices), 44);
    // No work file is left behind in the user data folder.
    const QStringList left =
        QDir(AppTestEnvironment::userDataPath()).entryList({"~*"}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
}

} // namespace

namespace {

// Downloads through the receiver window from a Magellan receiver of ours; the alerts' texts.
QStringList downloadFrom(GPSPanel *panel, const QString &device, int logType)
{
    panel->flushImportGPSRWindow();
    // The given device is the one port listed, which makes it entry 0 in the next line.
    panel->listSerialPorts({device});
    panel->popupGPSSerialPort()->setCurrentIndex(0);
    panel->popupGPSReceiverType()->setCurrentIndex(1); // Magellan
    panel->matrixDownloadLogType()->button(logType)->setChecked(true);
    bool ended = false;
    // Connected before OK is pressed, and single-shot because the flag it sets is local to this
    // call.
    QObject::connect(
        panel, &GPSPanel::importEnded, panel, [&] { ended = true; }, Qt::SingleShotConnection);
    panel->actionImportGPSROK();
    EXPECT_FALSE(panel->buttonImportGPSRCancel()->isEnabled()) << "a download runs";
    EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return ended; }));
    return answerAlerts();
}

TEST_F(GPSPanelTest, MagellanReceiverDownloadsThroughGpsbabel)
{
    if (!TestSupport::haveProgram("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    MagellanSimulator receiver;
    // Coordinates are degrees and minutes run together: 4724.123 is 47 degrees and 24.123 minutes,
    // 47 + 24.123 / 60 = 47.40205. Likewise 00833.456 gives 8 + 33.456 / 60 = 8.5576. The two
    // points are one minute apart, so they stay one track.
    receiver.setTrack({"PMGNTRK,4724.123,N,00833.456,E,00410,M,103000.00,A,,070809",
                       "PMGNTRK,4724.223,N,00833.556,E,00412,M,103100.00,A,,070809"});
    receiver.setWaypoints({"PMGNWPL,4724.000,N,00833.000,E,0000410,M,HUT,Mountain hut,a"});
    ASSERT_TRUE(receiver.start());

    QStringList texts = downloadFrom(panel, receiver.devicePath(), GPSImport::kTracks);
    ASSERT_EQ(texts.size(), 1);
    QString counts = LocalizedString("MessageSucceedToImportGPS");
    // The text has two placeholders, filled one at a time from the left. Replacing all of them at
    // once would put the same number in both places.
    counts.replace(counts.indexOf("%d"), 2, "0"); // waypoints
    counts.replace(counts.indexOf("%d"), 2, "1"); // tracks
    EXPECT_EQ(texts[0], counts) << "the success alert follows the reading, with its counts";
    ASSERT_EQ(services->gpsModel().trackProcessor().list().size(), 1);
    const GPSTrack &track = services->gpsModel().trackProcessor().list()[0];
    ASSERT_EQ(track.TRKPT.size(), 2);
    EXPECT_NEAR(track.TRKPT[0].LAT->toDouble(), 47.40205, 1e-6);
    EXPECT_NEAR(track.TRKPT[0].LON->toDouble(), 8.5576, 1e-6);
    EXPECT_FALSE(panel->windowImportGPSR()->isVisible());
    EXPECT_FALSE(document->isBusyNow());

    // The same receiver is asked again, now for waypoints, which shows that a finished download
    // leaves the window and the port usable. The waypoint takes its name from the short "HUT" and
    // not from the longer description.
    texts = downloadFrom(panel, receiver.devicePath(), GPSImport::kWaypoints);
    ASSERT_EQ(services->gpsModel().waypointProcessor().list().size(), 1);
    EXPECT_EQ(services->gpsModel().waypointProcessor().list()[0].NAME, "HUT");
}

TEST_F(GPSPanelTest, SilentReceiverFailsAndImportsNothing)
{
    if (!TestSupport::haveProgram("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    MagellanSimulator receiver;
    // Set before the start, so the receiver gives no answer from the beginning and the download
    // has to end by failing.
    receiver.setSilent(true);
    ASSERT_TRUE(receiver.start());
    const QStringList texts = downloadFrom(panel, receiver.devicePath(), GPSImport::kTracks);
    ASSERT_EQ(texts.size(), 1);
    // Compares the beginning alone, as the alert may go on with further details of the failure.
    EXPECT_TRUE(texts[0].startsWith(LocalizedString("MessageFailToImportTrackFromGPSr")))
        << texts[0].toStdString();
    EXPECT_TRUE(services->gpsModel().trackProcessor().list().isEmpty());
}

} // namespace
