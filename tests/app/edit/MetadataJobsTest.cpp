// The reverse-geocoding and EXIF-writing jobs: the address rules, the geocoder's pauses
// against a loopback stand-in that logs when each request came, the note typed in the drawer
// kept, and the real exiftool writing the files, read back with exiv2.
#include "app/edit/MetadataJobs.h"

#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/edit/MetadataCommands.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"
#include "store/WebRequests.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using MetadataJobs::addressChange;

TEST(MetadataJobsRules, AddressTable)
{
    struct Case
    {
        const char *address;
        // 0 writes the first two parts to the note and the last three as keywords, 1 the note
        // alone, 2 the keywords alone, 3 the whole address to the note and no keywords.
        int to;
        // When off, only a note that has text is protected; an empty one is still filled. Keywords
        // are added either way.
        bool overwrite;
        const char *note; // the item's note before
        // No value means the note stays as it is, which is not the same as a new empty note.
        std::optional<QString> newNote;
        QStringList keywords;
    };
    // The last three of four parts. A shorter address gives all its parts, so "A, B" gives both.
    const QStringList bcd{"B", "C", "D"};
    const Case cases[] = {
        {"A, B, C, D", 0, true, "", "A, B", bcd},
        {"A, B, C, D", 1, true, "", "A, B", {}},
        {"A, B, C, D", 2, true, "", std::nullopt, bcd},
        {"A, B, C, D", 3, true, "", "A, B, C, D", {}},
        {"A, B, C, D", 0, false, "mine", std::nullopt, bcd},
        {"A, B, C, D", 3, false, "mine", std::nullopt, {}},
        {"A, B, C, D", 1, true, "mine", "A, B", {}},
        {"A, B, C", 0, false, "", "A, B", {"A", "B", "C"}},
        {"A, B", 0, true, "", "A, B", {"A", "B"}},
        {"A, B", 3, true, "", "A, B", {}},
        {"Zurich", 0, true, "", "Zurich", {"Zurich"}},
        {"Zurich", 2, true, "", std::nullopt, {"Zurich"}},
        {"Zurich", 1, false, "mine", std::nullopt, {}},
        // A ";" never splits a keyword.
        {"Bahnhofstr. 1, Zug; Baar, CH",
         0,
         true,
         "",
         "Bahnhofstr. 1, Zug; Baar",
         {"Bahnhofstr. 1", "Zug, Baar", "CH"}},
    };
    // The address with a semicolon has three parts. The note keeps "Zug; Baar" as it came, but the
    // keyword becomes "Zug, Baar", because the stored list is divided by semicolons.
    for (const Case &c : cases) {
        ReverseGeocodingArguments options;
        options.bOverwriteNotes = c.overwrite;
        options.lWriteAddressTo = c.to;
        const auto change = addressChange(c.address, options, c.note);
        const std::string name = std::string(c.address) + " to " + std::to_string(c.to) +
                                 (c.overwrite ? " overwrite" : " keep") + " '" + c.note + "'";
        EXPECT_EQ(change.note, c.newNote) << name;
        EXPECT_EQ(change.keywords, c.keywords) << name;
    }
    // Each keyword in the stored list ends with a semicolon. Keywords already there are not added
    // twice, and a list without the last semicolon gets one.
    EXPECT_EQ(MetadataJobs::keywordsWithAdded("", {"B", "C"}), "B;C;");
    EXPECT_EQ(MetadataJobs::keywordsWithAdded("A;B;", {"B", "C"}), "A;B;C;");
    EXPECT_EQ(MetadataJobs::keywordsWithAdded("A", {"A"}), "A;");
}

TEST(MetadataJobsRules, PausesCountRequestsSent)
{
    // The argument is the number of requests already sent, so 0 means a pause before the very
    // first one.
    QList<int> pauses;
    for (int sent = 0; sent < 25; ++sent)
        if (MetadataJobs::pausesBeforeRequest(sent))
            pauses.append(sent);
    EXPECT_EQ(pauses, (QList<int>{0, 10, 20}));
}

TEST(MetadataJobsRules, ArgumentStream)
{
    MetadataJobs::ExifTarget noted;
    noted.path = "/album/a.jpg";
    // A line break and a backslash, the two characters that need escaping: the stream holds one
    // argument per line, so a raw break would cut the note in two.
    noted.note = "Line one\nLine two \\ end";
    MetadataJobs::ExifTarget empty;
    // Neither note nor position, so it stands between two targets that do give commands.
    empty.path = "/album/b.jpg";
    MetadataJobs::ExifTarget placed;
    placed.path = "/album/c.jpg";
    placed.longitude = 8.5;
    placed.latitude = 47.25;
    const QByteArray stream = MetadataJobs::exiftoolArgumentStream({noted, empty, placed});
    const QList<QByteArray> lines = stream.split('\n');
    EXPECT_TRUE(lines.contains("#[CSTR]-Caption-Abstract=Line one\\nLine two \\\\ end"));
    EXPECT_FALSE(stream.contains("b.jpg")) << "nothing to write: no command";
    EXPECT_TRUE(lines.contains("-execute0"));
    // The number is the target's place in the list, not a count of commands. The skipped target
    // leaves a gap, so a result can be matched to its file.
    EXPECT_TRUE(lines.contains("-execute2"));
    EXPECT_FALSE(stream.contains("GPSImgDirection")) << "heading -1 is left out";
    // exiftool prints the line after this argument once the command is done, with its exit status
    // in place of ${status}. The test puts in a 1 by hand and expects target 0 to be read as
    // failed.
    const qsizetype echo = lines.indexOf("-echo3");
    ASSERT_GE(echo, 0);
    EXPECT_EQ(
        MetadataJobs::parseResultLine(QString::fromUtf8(lines[echo + 1]).replace("${status}", "1")),
        (std::pair{0, false}));
    // exiftool's own messages come in the same output and must not be taken for results.
    EXPECT_FALSE(MetadataJobs::parseResultLine("    1 image files updated"));
}

class MetadataJobsTest : public AppFixture
{
protected:
    void TearDown() override
    {
        endController();
        UserDefaults::standard().removeObjectForKey(kReverseGeocodingServerKey);
        AppFixture::TearDown();
    }

    OVSDocument *open(const QList<AlbumFixture::Values> &items)
    {
        // Only the list is written, without photo files; a test that needs files puts them into
        // the album itself.
        const QString package =
            AlbumFixture::write(AppTestEnvironment::newFolder("albums"), "Trip", items);
        EXPECT_FALSE(package.isEmpty());
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
        EXPECT_NE(document, nullptr);
        return document;
    }

    static bool waitForJob(OVSDocument *document)
    {
        // The document has a worker only while a job runs. The event loop runs during the wait.
        return AppTestEnvironment::pumpUntil([document] { return !document->threadWorker(); });
    }
};

// A geocoder on loopback: logs when each request came and answers with an address built from
// the latitude it was asked for.
struct StandInGeocoder
{
    // Guards the times, which the server's handler writes and the test reads.
    QMutex mutex;
    QList<qint64> times;
    QElapsedTimer clock;
    // Declared last, so it is built after the mutex, list and clock its handler uses, and
    // destroyed before them.
    LoopbackHttpServer server{[this](const LoopbackHttpServer::Request &request) {
        {
            // The time is taken on arrival, before the answer is built, and the lock is held no
            // longer than that.
            QMutexLocker lock(&mutex);
            times.append(clock.elapsed());
        }
        const QUrlQuery query(QUrl(QString::fromUtf8(request.target)).query());
        // Latitude and longitude with a comma between them. The part before the comma becomes the
        // street, so each item's note shows which position was asked for.
        const QString latlng = query.queryItemValue("latlng");
        LoopbackHttpServer::Reply reply;
        reply.contentType = "text/xml; charset=utf-8";
        reply.body = "<?xml version=\"1.0\"?><GeocodeResponse><status>OK</status><result>"
                     "<formatted_address>Street " +
                     latlng.section(',', 0, 0).toUtf8() +
                     ", Town, Region, Country</formatted_address></result></GeocodeResponse>";
        return reply;
    }};
    StandInGeocoder()
    {
        // The clock must run before the address is made known, since the first request reads it.
        clock.start();
        UserDefaults::standard().setString(kReverseGeocodingServerKey, server.baseUrl());
    }
};

TEST_F(MetadataJobsTest, GeocoderPausesBeforeEveryTenthRequestSent)
{
    // 25 located items, with unlocated ones at positions 10 and 20.
    QList<AlbumFixture::Values> items;
    // IDs start at 1, so the unlocated items are 11 and 21. They make items and requests count
    // differently: the item at position 20 comes after 19 requests, so pauses counted by items
    // would fall in the wrong places.
    for (int i = 0; i < 27; ++i) {
        if (i == 10 || i == 20)
            items.append({{"File", QString("u%1.jpg").arg(i)}});
        else
            items.append({{"File", QString("p%1.jpg").arg(i)},
                          {"Longitude", "8.5"},
                          {"Latitude", QString("47.%1").arg(i, 2, 10, QChar('0'))}});
    }
    // Item 2 has a note already and overwriting is off, so it should gain keywords only.
    items[1].insert("Description", "Kept");
    OVSDocument *document = open(items);
    ASSERT_NE(document, nullptr);
    StandInGeocoder geocoder;
    ReverseGeocodingArguments options;
    options.lWriteAddressTo = 0;
    document->setReverseGeocodingArguments(options);
    // Clears the mark, so that the edited state checked at the end comes from the job.
    document->updateChangeCount(OVSDocument::ChangeCleared);
    // Taken before the job starts, to measure the pause before the first request.
    const qint64 start = geocoder.clock.elapsed();
    ASSERT_TRUE(MetadataCommands::reverseGeocoding(*document));
    ASSERT_TRUE(waitForJob(document));

    QList<qint64> times;
    {
        // Copied under the lock, so the checks below work on a list that no longer changes.
        QMutexLocker lock(&geocoder.mutex);
        times = geocoder.times;
    }
    ASSERT_EQ(times.size(), 25);
    // A second passes before the first request, and no more than ten follow without one.
    EXPECT_GE(times[0] - start, 950);
    int run = 1, longest = 1;
    for (qsizetype i = 1; i < times.size(); ++i) {
        // Length of the current run of requests without a pause. A gap of 950 or more starts a new
        // run at 1; with pauses before requests 0, 10 and 20 the runs are 10, 10 and 5 long.
        run = times[i] - times[i - 1] >= 950 ? 1 : run + 1;
        longest = std::max(longest, run);
        if (i % 10 == 0) {
            EXPECT_GE(times[i] - times[i - 1], 950) << "before request " << i;
        }
    }
    EXPECT_LE(longest, 10);

    const DataListHandle &list = *document->dataListHandle();
    // The position is sent with six decimals, which is why 47.00 comes back this way.
    EXPECT_EQ(list.getItemByID("Description", 1), "Street 47.000000, Town");
    EXPECT_EQ(list.getItemByID("Keywords", 1), "Town;Region;Country;");
    EXPECT_EQ(list.getItemByID("Description", 2), "Kept");
    EXPECT_EQ(list.getItemByID("Keywords", 2), "Town;Region;Country;");
    // Position 10 in the list above: without a location nothing is asked and the note stays empty.
    EXPECT_EQ(list.getItemByID("Description", 11), "");
    // New keywords also reach the album's own list, not just the items.
    EXPECT_TRUE(document->keywords().contains("Region"));
    EXPECT_TRUE(document->isDocumentEdited()) << "marked changed, not saved";
    // Read again from the package on disk, where the first item still has no note.
    DataListHandle saved;
    ASSERT_TRUE(saved.openFromFile(document->fileName() + "/studio.data/studio.plist"));
    EXPECT_EQ(saved.getItemByID("Description", 1), "");
}

TEST_F(MetadataJobsTest, NoteTypedInTheDrawerIsKept)
{
    OVSDocument *document = open({{{"File", "a.jpg"}, {"Longitude", "8.5"}, {"Latitude", "47.5"}}});
    ASSERT_NE(document, nullptr);
    StandInGeocoder geocoder;
    document->setCurrentItem(1);
    // The text is only in the field so far. The job has to take it into the list before it decides
    // whether the item has a note, or the address would replace it.
    document->docWindow()->textItemDescription()->setPlainText("Typed, not saved yet");
    ReverseGeocodingArguments options; // overwrite off
    document->setReverseGeocodingArguments(options);
    ASSERT_TRUE(MetadataCommands::reverseGeocoding(*document));
    ASSERT_TRUE(waitForJob(document));
    EXPECT_EQ(document->dataListHandle()->getItemByID("Description", 1), "Typed, not saved yet");
    EXPECT_EQ(document->docWindow()->textItemDescription()->toPlainText(), "Typed, not saved yet");
    // The address was fetched all the same; only the note was left alone.
    EXPECT_EQ(document->dataListHandle()->getItemByID("Keywords", 1), "Town;Region;Country;");
}

TEST_F(MetadataJobsTest, SelectedOnlyWithNothingSelectedEndsAtOnce)
{
    OVSDocument *document = open({{{"File", "a.jpg"}, {"Longitude", "8.5"}, {"Latitude", "47.5"}}});
    ASSERT_NE(document, nullptr);
    StandInGeocoder geocoder;
    ReverseGeocodingArguments options;
    options.bOnlyForSelected = true;
    document->setReverseGeocodingArguments(options);
    // An empty selection is not refused: the command starts a job, which ends without sending a
    // request.
    ASSERT_TRUE(MetadataCommands::reverseGeocoding(*document));
    ASSERT_TRUE(waitForJob(document));
    EXPECT_TRUE(geocoder.server.requests().isEmpty());
    EXPECT_EQ(document->dataListHandle()->getItemByID("Description", 1), "");

    EXIFToolsArguments exif;
    exif.bWriteIPTC = exif.bOnlyForSelected = exif.bWriteToJPEG = true;
    document->setEXIFToolsArguments(exif);
    ASSERT_TRUE(MetadataCommands::writeEXIF(*document));
    ASSERT_TRUE(waitForJob(document));
    // The EXIF job has nothing to do either and must not report that as an error.
    EXPECT_TRUE(Alerts::openAlerts().isEmpty());
}

TEST_F(MetadataJobsTest, CancelStopsBeforeTheNextItem)
{
    QList<AlbumFixture::Values> items;
    for (int i = 0; i < 30; ++i)
        items.append(
            {{"File", QString("p%1.jpg").arg(i)}, {"Longitude", "8.5"}, {"Latitude", "47.5"}});
    OVSDocument *document = open(items);
    ASSERT_NE(document, nullptr);
    StandInGeocoder geocoder;
    // The default arguments, which cover all items.
    document->setReverseGeocodingArguments({});
    ASSERT_TRUE(MetadataCommands::reverseGeocoding(*document));
    // Waits for the first request, so that the cancel meets a running job and not one that has yet
    // to start.
    ASSERT_TRUE(
        AppTestEnvironment::pumpUntil([&] { return !geocoder.server.requests().isEmpty(); }));
    document->actionCanelProcess();
    ASSERT_TRUE(waitForJob(document));
    // The pause before the eleventh request gives the cancel its time.
    EXPECT_LE(geocoder.server.requests().size(), 10);
    // The last item was never reached.
    EXPECT_EQ(document->dataListHandle()->getItemByID("Description", 30), "");
    // What was done before the cancel is kept, so the album counts as changed.
    EXPECT_TRUE(document->isDocumentEdited());
}

QString exiv2(const QString &path)
{
    // Prints the Exif, IPTC and XMP entries one per line. If the program fails, the text is empty
    // and the checks for an entry fail.
    QProcess process;
    process.start("exiv2", {"-pa", path});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST_F(MetadataJobsTest, ExiftoolWritesWhatExiv2ReadsBack)
{
    if (!TestSupport::haveProgram("exiftool") || !TestSupport::haveProgram("exiv2"))
        GTEST_SKIP() << "exiftool or exiv2 is not installed";
    // One item for each outcome: everything written, a position with a heading, a file that cannot
    // be written, and nothing to write.
    OVSDocument *document =
        open({{{"File", "a.jpg"},
               {"Longitude", "-8.5"},
               {"Latitude", "47.25"},
               {"Elevation", "410"},
               {"Description", "First line\nsecond line"},
               {"Keywords", "Town;Region;"}},
              {{"File", "b.jpg"}, {"Longitude", "8.5"}, {"Latitude", "47.25"}, {"Heading", "90"}},
              {{"File", "broken.jpg"}, {"Description", "note"}},
              {{"File", "nothing.jpg"}}});
    ASSERT_NE(document, nullptr);
    const QString photos = document->getPhotoFilesPath();
    ASSERT_TRUE(QDir().mkpath(photos));
    for (const char *name : {"a.jpg", "b.jpg", "nothing.jpg"})
        ASSERT_TRUE(AppTestEnvironment::copyFixturePhoto("Canon_40D.jpg", photos + "/" + name));
    ASSERT_TRUE(TestSupport::writeFile(photos + "/broken.jpg", "not a JPEG at all"));
    // Kept to show that the file without data is the same to the last byte afterwards.
    const QByteArray untouched = TestSupport::readFile(photos + "/nothing.jpg");
    DataListHandle &list = *document->dataListHandle();
    // 1 is no real size of these files, so it marks the items whose size the job has not updated.
    list.setItemToValueByID("Size", "1", 1);
    list.setItemToValueByID("Size", "1", 3);
    list.setItemToValueByID("Size", "1", 4);

    EXIFToolsArguments options;
    options.bWriteEXIFGPS = options.bWriteIPTC = options.bWriteToJPEG = options.bWriteToRAW = true;
    document->setEXIFToolsArguments(options);
    ASSERT_TRUE(MetadataCommands::writeEXIF(*document));
    ASSERT_TRUE(waitForJob(document));

    const QString a = exiv2(photos + "/a.jpg");
    // The line break has come through the escaping in the argument stream and back.
    EXPECT_TRUE(a.contains("Iptc.Application2.Caption") && a.contains("First line\nsecond line"))
        << a.toStdString();
    EXPECT_TRUE(
        a.contains(QRegularExpression("Iptc.Application2.Keywords\\s+String\\s+\\d+\\s+Town")));
    // A negative longitude is written with the reference West; -8.5 lies west of Greenwich.
    EXPECT_TRUE(
        a.contains(QRegularExpression("Exif.GPSInfo.GPSLongitudeRef\\s+Ascii\\s+2\\s+West")));
    // The space at the end keeps GPSLatitudeRef from matching.
    EXPECT_TRUE(a.contains("Exif.GPSInfo.GPSLatitude "));
    EXPECT_FALSE(a.contains("GPSImgDirection")) << "an empty heading is left out";
    EXPECT_TRUE(exiv2(photos + "/b.jpg").contains("GPSImgDirection"));
    EXPECT_EQ(TestSupport::readFile(photos + "/nothing.jpg"), untouched);

    // Writing the tags changes the file, so the list must take the new size and time from the
    // disk.
    EXPECT_EQ(list.getItemByID("Size", 1), QString::number(QFileInfo(photos + "/a.jpg").size()));
    EXPECT_EQ(list.getItemByID("Modified", 1),
              QFileInfo(photos + "/a.jpg").lastModified().toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(list.getItemByID("Size", 3), "1") << "a file exiftool could not write";
    EXPECT_EQ(list.getItemByID("Size", 4), "1") << "nothing to write";
    // One message for the whole job, naming the files that failed and not those that were written.
    const QList<QMessageBox *> alerts = Alerts::openAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0]->informativeText().contains("broken.jpg"));
    EXPECT_FALSE(alerts[0]->informativeText().contains("a.jpg"));
    EXPECT_TRUE(document->isDocumentEdited());
}

} // namespace
