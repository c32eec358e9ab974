// Show on Earth: the KML writer's rules (headings, balloon sizes, times through the logs time
// zone, colours, escaping) and its output read back by xmllint and ogrinfo, then the commands
// of an open album: each output mode, the alerts that stop it, the desktop's KML viewer (a
// stand-in desktop entry that records the file it was given), the style sheet and the removal
// of photo locations.
#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/AlbumServices.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/earth/EarthCommands.h"
#include "app/earth/EarthKML.h"
#include "platform/Resources.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QUrl>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

// Reads the wording through the same lookup by key as the program, so alert checks compare with
// the loaded string table instead of a copy of the sentence.
QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// A failed load is reported without ending the test: EXPECT_TRUE cannot return early, so the
// fragments go back to the caller either way and the checks on the document fail after it.
EarthKML::Fragments fragments()
{
    EarthKML::Fragments f;
    EXPECT_TRUE(f.load());
    return f;
}

// Puts the text on disk as UTF-8 and returns the full path, because xmllint and ogrinfo read files
// and not strings. A failed write is reported here, yet the path is still returned.
QString writeTemp(const QString &name, const QString &content)
{
    const QString path =
        AppTestEnvironment::newFolder(QStringLiteral("kml")) + QLatin1Char('/') + name;
    EXPECT_TRUE(TestSupport::writeFile(path, content.toUtf8()));
    return path;
}

// Hands back the whole result, so that a caller can test ok() and quote the program's own error
// output when it fails.
Task::Result peer(const QString &program, const QStringList &arguments)
{
    return Task::run(program, arguments, 60000);
}

TEST(EarthKMLRules, HeadingsBalloonsTimesAndColours)
{
    AppTestEnvironment::home();
    const struct
    {
        double heading;
        // The shown heading is the stored one turned by 180 degrees and brought back under the
        // full circle: 30 gives 210.0, and 270 gives 450 - 360 = 90.0. Exactly 360 stays as it is,
        // so 180 shows as 360.0 and not 0.0.
        const char *shown;
    } headings[] = {{30, "210.0"}, {90, "270.0"}, {180, "360.0"}, {270, "90.0"}, {0, "180.0"}};
    for (const auto &c : headings)
        EXPECT_EQ(EarthKML::shownHeading(c.heading), c.shown) << c.heading;

    const struct
    {
        const char *name;
        int width, height;
        // The smaller of the two ratios scales both sides and fractions are cut off. For 3000x2000
        // in 640x480 the width decides: 2000 * 640 / 3000 = 426.67, expected as 426. If either
        // side is 0 there is no ratio to keep, and the whole box is returned.
        QSize box, expected;
    } sizes[] = {
        {"landscape, large", 3000, 2000, {640, 480}, {640, 426}},
        {"portrait, small", 2000, 3000, {320, 320}, {213, 320}},
        {"portrait, large", 2000, 3000, {640, 480}, {320, 480}},
        {"square, small", 1000, 1000, {320, 320}, {320, 320}},
        {"no size: the box", 0, 0, {320, 320}, {320, 320}},
        {"no height: the box", 3000, 0, {640, 480}, {640, 480}},
    };
    for (const auto &c : sizes)
        EXPECT_EQ(EarthKML::fitted(c.width, c.height, c.box), c.expected) << c.name;

    const struct
    {
        const char *date;
        // Hours ahead of UTC, so they are subtracted: 03:04:05 at 9 falls on the day before at
        // 18:04:05, and at -5.5 it becomes 08:34:05. Crossing the end of year 9999 must give a
        // five-digit year. An empty string, a date without a time and an impossible date all give
        // an empty result.
        double zone;
        const char *expected;
    } times[] = {{"2008-01-02 03:04:05", 0, "2008-01-02T03:04:05Z"},
                 {"2008-01-02 03:04:05", 9, "2008-01-01T18:04:05Z"},
                 {"2008-01-02 03:04:05", -5.5, "2008-01-02T08:34:05Z"},
                 {"0001-01-01 00:30:00", 0, "0001-01-01T00:30:00Z"},
                 {"9999-12-31 23:30:00", -1, "10000-01-01T00:30:00Z"},
                 {"", 0, ""},
                 {"2008-01-02", 0, ""},
                 {"2008-13-45 99:99:99", 0, ""}};
    for (const auto &c : times)
        EXPECT_EQ(EarthKML::utcTime(QLatin1String(c.date), c.zone), c.expected)
            << c.date << " zone " << c.zone;

    const struct
    {
        const char *name;
        // Components run from 0 to 1, and the text puts them in the order alpha, blue, green, red,
        // two hex digits each. Yellow (1, 1, 0) is therefore ff 00 ff ff. Half opacity is 127.5,
        // cut to 7f, and values outside the range are clamped first: 1.5 counts as 1 and -0.2 as
        // 0.
        double r, g, b, a;
        const char *expected;
    } colours[] = {{"opaque yellow", 1, 1, 0, 1, "ff00ffff"},
                   {"half opaque", 1, 1, 0, 0.5, "7f00ffff"},
                   {"out of range clamped", 1.5, -0.2, 0, 2, "ff0000ff"},
                   {"blue", 0, 0, 1, 1, "ffff0000"}};
    for (const auto &c : colours)
        EXPECT_EQ(EarthKML::trackColor(c.r, c.g, c.b, c.a), c.expected) << c.name;
}

TEST(EarthKMLRules, DocumentIsValidKMLWithEveryValueInPlace)
{
    AppTestEnvironment::home();
    EarthKML::Input input;
    // The title holds a text that looks like one of the template's own placeholders. It has to
    // come out unchanged: if values already filled in were searched again, the icon's address
    // would land inside the title.
    input.title = QStringLiteral("Trip & \"friends\" $IconURL$");
    // The bare ampersand has to be escaped on its way into the XML, or xmllint rejects the
    // document further down.
    input.iconURL = QStringLiteral("https://icons.example/a.png?x=1&y=2");
    input.pictureFolder = QStringLiteral("files");
    input.showTracks = input.showWaypoints = true;
    input.trackColor = EarthKML::trackColor(1, 1, 0, 1);
    input.trackWidth = 1.0;
    input.logsTimeZoneHours = 9;
    // The first photo carries every value, the second only a name and a place, which exercises the
    // fallbacks for size, date and elevation, and the third has a longitude of 0. The number
    // before each set is the photo's id.
    input.photos = {
        {1,
         {{"File", "IMG_0001.JPG"},
          {"Longitude", "8.5"},
          {"Latitude", "47.25"},
          {"Elevation", "412.34"},
          {"Heading", "30"},
          {"CaptureDate", "2008-01-02 03:04:05"},
          {"Description", "Fish & chips ]]> <script>alert(1)</script>"},
          {"Keywords", "sea;sun;"},
          {"Width", "3000"},
          {"Height", "2000"}}},
        {2, {{"File", "a&b #1.jpg"}, {"Longitude", "-1.25"}, {"Latitude", "2.5"}}},
        {3, {{"File", "zero.jpg"}, {"Longitude", "0"}, {"Latitude", "47"}}},
    };
    // The second point has no ELE on purpose; it is expected in the coordinates with an altitude
    // of 0.0.
    input.tracks = {QVariantMap{
        {"NAME", "Walk <1>"},
        {"TRKPT", QVariantList{QVariantMap{{"LON", "8.5"}, {"LAT", "47.25"}, {"ELE", "400.0"}},
                               QVariantMap{{"LON", "8.6"}, {"LAT", "47.3"}}}}}};
    input.waypoints = {
        QVariantMap{{"NAME", "Hut & inn"}, {"LON", "8.7"}, {"LAT", "47.4"}, {"ELE", "1200.0"}}};
    const QString kml = EarthKML::document(fragments(), input);

    EXPECT_TRUE(kml.contains("<name>Trip &amp; &quot;friends&quot; $IconURL$</name>"))
        << "one pass";
    EXPECT_TRUE(kml.contains("<heading>210.0</heading>"));
    // Capture time 03:04:05 less the 9 hours of the logs time zone, which moves it to the previous
    // day.
    EXPECT_TRUE(kml.contains("<when>2008-01-01T18:04:05Z</when>"));
    EXPECT_EQ(kml.count("<TimeStamp>"), 1) << "no date, no time stamp";
    // A photo without a capture date must lose the whole element, placeholder included, and not
    // keep the raw placeholder.
    EXPECT_FALSE(kml.contains("$Time$"));
    // XML does not allow a raw ]]> in text, and it would also end a CDATA section early, so the
    // closing bracket has to be escaped along with the tags.
    EXPECT_TRUE(kml.contains("Fish &amp; chips ]]&gt; &lt;script&gt;alert(1)"));
    // Each semicolon of the stored keywords turns into a space, the trailing one too, which is why
    // a blank stands before the line break.
    EXPECT_TRUE(kml.contains("sea sun <br/>"));
    EXPECT_TRUE(kml.contains("<img src='files/IMG_0001.JPG' width='320' height='213' />"))
        << "the name as stored, fitted to the small box";
    // The name becomes part of a URL, so reserved characters are percent-encoded; a bare # would
    // start a fragment and cut the name short. With no Width or Height the picture takes the full
    // 320x320 box.
    EXPECT_TRUE(kml.contains("src='files/a%26b%20%231.jpg' width='320' height='320'"));
    // Order is longitude, latitude, altitude, with six decimals for the position and one for the
    // altitude.
    EXPECT_TRUE(kml.contains(
        "<coordinates> 8.500000,47.250000,400.0 8.600000,47.300000,0.0</coordinates>"));
    EXPECT_TRUE(kml.contains("<color>ff00ffff</color><width>1.0</width>"));
    // A longitude of exactly 0 counts as no location here, even with a latitude of 47.
    EXPECT_FALSE(kml.contains("zero.jpg")) << "not located";

    const QString path = writeTemp(QStringLiteral("doc.kml"), kml);
    // With --noout xmllint prints only its complaints, so this checks that the XML is well formed;
    // whether the content makes sense as KML is left to ogrinfo.
    const Task::Result lint = peer("xmllint", {"--noout", path});
    EXPECT_TRUE(lint.ok()) << lint.standardError.constData();
    const Task::Result ogr = peer("ogrinfo", {"-ro", "-al", path});
    // Fatal, because the checks that follow read this program's output and would only add noise if
    // it had failed.
    ASSERT_TRUE(ogr.ok()) << ogr.standardError.constData();
    const QString out = QString::fromUtf8(ogr.standardOutput);
    // The elevation 412.34 reads back as 412.3, since altitudes are written with one decimal.
    EXPECT_TRUE(out.contains("POINT Z (8.5 47.25 412.3)")) << qPrintable(out);
    // This photo has no elevation, so the point is accepted either without an altitude or with one
    // of 0.
    EXPECT_TRUE(out.contains("POINT (-1.25 2.5)") || out.contains("POINT Z (-1.25 2.5 0)"));
    EXPECT_TRUE(out.contains("POINT Z (8.7 47.4 1200)"));
    EXPECT_TRUE(out.contains("LINESTRING Z (8.5 47.25 400,8.6 47.3 0)"));
    // The reader has undone the escaping, so the name arriving with a plain ampersand shows it was
    // escaped once and not twice.
    EXPECT_TRUE(out.contains("Name (String) = Hut & inn"));
}

// When an item has a VideoFile, the caption comes from that name and not from the poster picture
// in File: poster.jpg with clip.final.mov reads clip.final. Only the text after the last dot goes,
// a name without a dot stays whole, and the result is escaped for the markup.
TEST(EarthKMLRules, TheBalloonCaptionIsTheNameWithoutItsLastSuffix)
{
    AppTestEnvironment::home();
    const struct
    {
        const char *file;
        const char *video;
        const char *caption;
    } cases[] = {
        {"IMG_0001.JPG", "", "IMG_0001"},
        {"trip.day2.jpg", "", "trip.day2"},
        {"noext", "", "noext"},
        {"poster.jpg", "clip.final.mov", "clip.final"},
        {"fish & chips.jpg", "", "fish &amp; chips"},
    };
    EarthKML::Input input;
    input.pictureFolder = QStringLiteral("files");
    int id = 0;
    for (const auto &c : cases)
        input.photos.append({++id,
                             {{"File", c.file},
                              {"VideoFile", c.video},
                              {"Longitude", "8.5"},
                              {"Latitude", "47.25"}}});
    const QString kml = EarthKML::document(fragments(), input);
    // All items share one document, so each caption is matched together with the closing tag right
    // behind it. A caption that had kept its suffix would not match.
    for (const auto &c : cases)
        EXPECT_TRUE(kml.contains(QStringLiteral("color:#999999'>%1</span>").arg(c.caption)))
            << c.file << "\n"
            << qPrintable(kml);
}

// Items whose File or VideoFile leads out of the album get no placemark and are listed by leftOut.
// Names that merely contain odd characters stay in and are percent-encoded, including a percent
// sign already in the name: 50%3C.jpg becomes 50%253C.jpg, which decodes back to the real file
// name.
TEST(EarthKMLRules, PictureNamesStayWholeAndNamesOutsideTheAlbumAreLeftOut)
{
    AppTestEnvironment::home();
    const struct
    {
        const char *file;
        const char *video;
        const char *src; // the balloon's reference, or null when the item is left out
    } cases[] = {
        {"<i>;=?@[].jpg", "", "files/%3Ci%3E%3B%3D%3F%40%5B%5D.jpg"},
        {"50%3C.jpg", "", "files/50%253C.jpg"},
        {"clip.jpg", "<v>.mov", "files/clip.jpg"},
        {"../../../x.jpg", "", nullptr},
        {"/etc/passwd", "", nullptr},
        {"..", "", nullptr},
        {"poster.jpg", "../clip.mov", nullptr},
    };
    EarthKML::Input input;
    input.pictureFolder = QStringLiteral("files");
    int id = 0;
    QStringList expectedLeftOut;
    for (const auto &c : cases) {
        input.photos.append({++id,
                             {{"File", c.file},
                              {"VideoFile", c.video},
                              {"Longitude", "8.5"},
                              {"Latitude", "47.25"},
                              {"Width", "400"},
                              {"Height", "300"}}});
        // The report uses File even when VideoFile is the name that leads outside, so the last
        // case is expected as poster.jpg.
        if (!c.src)
            expectedLeftOut << c.file;
    }
    // One whose picture is a link leading out of the album is left out too.
    input.photos.append(
        {++id, {{"File", "linked.jpg"}, {"Longitude", "8.5"}, {"Latitude", "47.25"}}});
    // Links are not recognised from the name: the caller passes the ids of such photos in this
    // set. The id is still the one given to linked.jpg just above, so this line has to come before
    // the next item is added.
    input.linkedOut.insert(id);
    expectedLeftOut << QStringLiteral("linked.jpg");
    // An item without a location is not placed, whatever its name.
    input.photos.append({++id, {{"File", "../unlocated.jpg"}}});
    // The unlocated item is absent from the expected list as well: leftOut names only items that
    // would otherwise have been placed.
    const QString kml = EarthKML::document(fragments(), input);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // A 400x300 picture in the 320x320 box is limited by its width: 300 * 320 / 400 = 240.
        if (c.src) {
            EXPECT_TRUE(kml.contains(QStringLiteral("<img src='%1' width='320' height='240' />")
                                         .arg(QLatin1String(c.src))))
                << qPrintable(kml);
        }
    }
    // One for each case with a reference; the other four cases, the linked picture and the
    // unlocated item add none.
    EXPECT_EQ(kml.count("<Placemark"), 3);
    // The bare pair of dots makes sure that no step to a parent folder remains anywhere in the
    // document, not only in the picture references.
    for (const char *outside : {"x.jpg", "passwd", "..", "unlocated", "linked"})
        EXPECT_FALSE(kml.contains(QLatin1String(outside))) << outside;
    // Compared as a list, so the names must also come in the order of the photos.
    EXPECT_EQ(EarthKML::leftOut(input), expectedLeftOut);
    const Task::Result lint = peer("xmllint", {"--noout", writeTemp("names.kml", kml)});
    EXPECT_TRUE(lint.ok()) << lint.standardError.constData();
}

// The export services as far as Show on Earth goes: the KMZ entry, recorded.
class RecordingExport : public NullExportServices
{
public:
    // Both pointers are borrowed. The list belongs to the fixture, so the fixture must outlive the
    // documents that hold this service.
    RecordingExport(OVSDocument *document, QStringList *calls)
        : NullExportServices(document), document(document), calls(calls)
    {
    }
    // Builds no archive. It reads the arguments back from the document at the moment of the call,
    // so the recorded line shows what the command had set up before it asked for the KMZ.
    void makeKMZ() override
    {
        const AlbumExportArguments a = document->albumExportArguments();
        calls->append(QStringLiteral("makeKMZ mode %1 selected %2 standard %3 %4x%5 thumbnail %6")
                          .arg(a.exportMode)
                          .arg(a.bOnlyExportSelected)
                          .arg(a.bNeedExportStandard)
                          .arg(a.lStandardWidth)
                          .arg(a.lStandardHeight)
                          .arg(a.bNeedExportThumbnail));
    }

private:
    OVSDocument *document;
    QStringList *calls;
};

// Swaps the export services and the two desktop actions for recorders, so a command runs to its
// end without a real viewer, file manager or KMZ. The two answer flags decide whether the desktop
// claims success; a test sets them before it runs the command.
class EarthCommandsTest : public AppHomeFixture
{
protected:
    // Runs once for the suite, and only the test that restores the real viewer actions depends on
    // these files. Three parts have to agree: the executable script, the desktop entry that starts
    // it for the KML type, and the list that makes this entry the default.
    static void SetUpTestSuite()
    {
        // The desktop's KML viewer: a stand-in entry that records each file it is given.
        const QString home = AppTestEnvironment::home();
        const QString script = home + "/bin/earth-viewer";
        // Appends the first argument and a newline to the record file. The newline matters, as the
        // waiting test takes it as the sign that the line is complete.
        TestSupport::writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" +
                                           (home + "/viewer-opened").toUtf8() + "\"\n");
        // Without the execute permission the desktop entry could not start the script.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The %f in the Exec line stands for a single local file, so the script gets a plain path
        // and not a file URL.
        TestSupport::writeFile(
            home + "/.local/share/applications/orvo-earth-viewer.desktop",
            "[Desktop Entry]\nType=Application\nName=Earth Viewer\nExec=" + script.toUtf8() +
                " %f\nMimeType=application/vnd.google-earth.kml+xml;\n");
        TestSupport::writeFile(home + "/.config/mimeapps.list",
                               "[Default Applications]\napplication/vnd.google-earth.kml+xml="
                               "orvo-earth-viewer.desktop\n");
    }
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        EarthCommands::install();
        // The factory captures the fixture and is in place before the controller starts, so albums
        // opened by the tests get the recorder.
        AlbumServices::registerExport([this](OVSDocument *document) {
            return std::make_unique<RecordingExport>(document, &calls);
        });
        // The first function stands for opening a file in the viewer, the second for showing it in
        // the file manager. Each notes its path before it answers, so a refused attempt is
        // recorded too.
        EarthCommands::setViewerActions({[this](const QString &path) {
                                             opened << path;
                                             return viewerAnswers;
                                         },
                                         [this](const QString &path) {
                                             revealed << path;
                                             return fileManagerAnswers;
                                         }});
        // Files left there by an earlier test would otherwise satisfy the checks that a command
        // wrote its own.
        QDir(EarthCommands::earthPlacesFolder()).removeRecursively();
        startController();
    }
    // The controller ends first, while the recorders are still there for its documents. After that
    // the factory and the actions are cleared, because they capture this fixture and must not be
    // called once it is gone.
    void TearDown() override
    {
        endController();
        AlbumServices::registerExport({});
        EarthCommands::setViewerActions({});
        AppHomeFixture::TearDown();
    }
    // Writes an album, changes its head values in studio.plist and only then opens it, so the
    // document reads them as stored data. Identification and album name serve different files: the
    // KML shown in the viewer is named after the first, the one saved beside the album after the
    // second.
    OVSDocument *open(const QString &name, const QList<AlbumFixture::Values> &items,
                      const QString &identification = QStringLiteral("Trip"))
    {
        const QString package =
            AlbumFixture::write(AppTestEnvironment::newFolder(name), name, items);
        DataListHandle list;
        EXPECT_TRUE(list.openFromFile(package + "/studio.data/studio.plist"));
        list.setHeadToValue(QStringLiteral("Identification"), identification);
        list.setHeadToValue(QStringLiteral("Title"), name);
        EXPECT_TRUE(list.saveToFile(package + "/studio.data/studio.plist"));
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
        EXPECT_NE(document, nullptr);
        // A failed open returns null after the reported failure, so each test asserts on the
        // pointer before using it.
        if (document)
            document->setCurrentItem(1);
        return document;
    }
    // Returns an empty string when no alert is open, so a missing alert shows up as a failed
    // comparison and not as a crash.
    QString lastAlertText()
    {
        const QList<QMessageBox *> alerts = Alerts::openAlerts();
        return alerts.isEmpty() ? QString() : alerts.last()->informativeText();
    }
    QStringList calls;
    QStringList opened;
    QStringList revealed;
    bool viewerAnswers = true;
    bool fileManagerAnswers = true;
};

// The middle photo has no location, so an export of all three is expected to hold two placemarks.
const QList<AlbumFixture::Values> kLocated = {
    {{"File", "IMG_0001.JPG"}, {"Longitude", "8.5"}, {"Latitude", "47.25"}, {"Heading", "90"}},
    {{"File", "b.jpg"}},
    {{"File", "c.jpg"}, {"Longitude", "9"}, {"Latitude", "46"}},
};

// Mode 0 writes into the Earth Places folder and opens the file, mode 1 saves beside the album and
// offers to reveal it, mode 2 writes doc.kml and passes on to the KMZ export. The Identification
// carries parent steps on purpose: the shown file must still end up directly in Earth Places.
TEST_F(EarthCommandsTest, ModesWriteTheirFileAndHandItOn)
{
    OVSDocument *document = open(QStringLiteral("Trip"), kLocated, QStringLiteral("../../Trip"));
    ASSERT_NE(document, nullptr);
    EarthCommands &earth = EarthCommands::of(*document);

    earth.doShowOnEarth(0);
    const QString places = EarthCommands::earthPlacesFolder();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QFileInfo(opened[0]).absolutePath(), places) << qPrintable(opened[0]);
    EXPECT_TRUE(QFileInfo(opened[0]).fileName().endsWith(".kml"));
    const QString shown = QString::fromUtf8(TestSupport::readFile(opened[0]));
    // This file lies away from the album, so pictures are named by absolute file URLs. The saved
    // KML uses paths relative to itself, and the one for the KMZ uses the files folder.
    EXPECT_TRUE(shown.contains(QUrl::fromLocalFile(document->getPhotoFilesPath()).toString() +
                               "/IMG_0001.JPG"));
    EXPECT_EQ(shown.count("<Placemark"), 2);

    earth.doShowOnEarth(1);
    const QString beside = QFileInfo(document->fileName()).absolutePath() + "/Trip.kml";
    ASSERT_TRUE(QFileInfo::exists(beside));
    EXPECT_TRUE(TestSupport::readFile(beside).contains(
        "src='Trip.album/studio.data/size_full/IMG_0001.JPG'"));
    EXPECT_TRUE(lastAlertText().contains("Trip.kml")) << qPrintable(lastAlertText());
    Alerts::pressButton(Alerts::openAlerts().last(), 0);
    EXPECT_EQ(revealed, QStringList{beside});

    // The large balloon's 640x480 box is what the recorded export call is expected to ask for as
    // standard size.
    earth.checkShowBigBalloon()->setChecked(true);
    earth.doShowOnEarth(2);
    EXPECT_TRUE(QFileInfo::exists(places + "/doc.kml"));
    EXPECT_TRUE(TestSupport::readFile(places + "/doc.kml").contains("src='files/IMG_0001.JPG'"));
    // A list of exactly one entry also shows that modes 0 and 1 started no KMZ export.
    EXPECT_EQ(calls, QStringList{"makeKMZ mode 5 selected 0 standard 1 640x480 thumbnail 0"});
}

TEST_F(EarthCommandsTest, PinPicturesGoBesideTheKMLUnlessASettingNamesOne)
{
    struct Case
    {
        const char *name;
        int mode;
        int pin;            // the button of the style sheet's pin choice
        QString setting;    // GoogleEarth.PinIconURL<pin>, empty: unset
        const char *href;   // as the KML names it
        const char *beside; // the picture written beside the KML, nullptr: none
    };
    const Case cases[] = {
        {"photo pin beside a saved KML", 1, 0, {}, "orvo-pin-photo.png", "orvo-pin-photo.png"},
        {"camera pin beside a shown KML", 0, 1, {}, "orvo-pin-camera.png", "orvo-pin-camera.png"},
        {"the user's own picture", 0, 0, "https://pins.example/p.png?a=1&b=2",
         "https://pins.example/p.png?a=1&amp;b=2", nullptr},
    };
    const QString places = EarthCommands::earthPlacesFolder();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Earth Places is shared by the cases, so both pins are removed first; a picture found
        // afterwards was written by this run.
        for (const char *name : {"orvo-pin-photo.png", "orvo-pin-camera.png"})
            QFile::remove(places + '/' + name);
        opened.clear();
        const QString key = QStringLiteral("GoogleEarth.PinIconURL%1").arg(c.pin);
        // With the key absent the built-in pin is used; a stored address replaces it and appears
        // in the KML with its ampersand escaped.
        if (c.setting.isEmpty())
            UserDefaults::standard().removeObjectForKey(key);
        else
            UserDefaults::standard().setString(key, c.setting);
        OVSDocument *document = open(QStringLiteral("Trip"), kLocated);
        ASSERT_NE(document, nullptr);
        EarthCommands &earth = EarthCommands::of(*document);
        earth.matrixEarthPin()->button(c.pin)->setChecked(true);
        earth.doShowOnEarth(c.mode);
        const QString kml = c.mode == 1
                                ? QFileInfo(document->fileName()).absolutePath() + "/Trip.kml"
                                : (opened.isEmpty() ? QString() : opened.first());
        if (c.mode == 1)
            Alerts::pressButton(Alerts::openAlerts().last(), 0);
        ASSERT_TRUE(QFileInfo::exists(kml));
        const QString text = QString::fromUtf8(TestSupport::readFile(kml));
        EXPECT_TRUE(text.contains(QStringLiteral("<href>%1</href>").arg(QLatin1String(c.href))))
            << qPrintable(text.left(600));
        const QString folder = QFileInfo(kml).absolutePath();
        if (c.beside) {
            // A missing or unreadable file gives a null image of size 0x0, so the size check also
            // covers that the picture exists and can be decoded.
            const QImage picture(folder + '/' + c.beside);
            EXPECT_EQ(picture.size(), QSize(32, 32)) << "the pin is a picture of its own";
        } else {
            EXPECT_FALSE(QFileInfo::exists(folder + "/orvo-pin-photo.png"));
        }
        // The defaults are shared by all tests, so the setting is taken out again before the next
        // case.
        UserDefaults::standard().removeObjectForKey(key);
    }
}

TEST_F(EarthCommandsTest, SavedKMLThatNoFileManagerShowsIsSaid)
{
    fileManagerAnswers = false;
    OVSDocument *document = open(QStringLiteral("Trip"), kLocated);
    ASSERT_NE(document, nullptr);
    EarthCommands::of(*document).doShowOnEarth(1);
    const QString folder = QFileInfo(document->fileName()).absolutePath();
    ASSERT_TRUE(lastAlertText().contains("Trip.kml")) << qPrintable(lastAlertText());
    ASSERT_TRUE(Alerts::pressButton(Alerts::openAlerts().last(), 0));
    // The attempt is made with the file's path, but the message that follows its failure names the
    // folder.
    EXPECT_EQ(revealed, QStringList{folder + "/Trip.kml"});
    const QString expected = text("MessageRevealFailed").replace("%@", folder);
    // The second alert need not be there as soon as the button is pressed, so events are processed
    // until it appears.
    EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return lastAlertText() == expected; }))
        << qPrintable(lastAlertText());
}

// Two of the three photos point outside the album, one through File and one through VideoFile. The
// KML goes ahead with the remaining one, and the alert names the File of both others.
TEST_F(EarthCommandsTest, NamesOutsideTheAlbumAreLeftOutAndNamed)
{
    OVSDocument *document =
        open(QStringLiteral("Trip"),
             {{{"File", "IMG_0001.JPG"}, {"Longitude", "8.5"}, {"Latitude", "47.25"}},
              {{"File", "../../../x.jpg"}, {"Longitude", "8.6"}, {"Latitude", "47.3"}},
              {{"File", "poster.jpg"},
               {"VideoFile", "../../clip.mov"},
               {"Longitude", "8.7"},
               {"Latitude", "47.35"}}});
    ASSERT_NE(document, nullptr);
    EarthCommands &earth = EarthCommands::of(*document);
    const auto namedBoth = [](const QString &said) {
        return said.contains("../../../x.jpg") && said.contains("poster.jpg");
    };

    earth.doShowOnEarth(1);
    const QString beside = QFileInfo(document->fileName()).absolutePath() + "/Trip.kml";
    const QString kml = QString::fromUtf8(TestSupport::readFile(beside));
    EXPECT_EQ(kml.count("<Placemark"), 1) << qPrintable(kml);
    EXPECT_FALSE(kml.contains("x.jpg"));
    EXPECT_FALSE(kml.contains("poster"));
    EXPECT_TRUE(lastAlertText().contains("Trip.kml"));
    // The alert that reports the saved file also carries the left-out names, so the user gets one
    // message and not two.
    EXPECT_TRUE(namedBoth(lastAlertText())) << qPrintable(lastAlertText());
    Alerts::pressButton(Alerts::openAlerts().last(), 0);

    earth.doShowOnEarth(0);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(TestSupport::readFile(opened[0]).count("<Placemark"), 1);
    // Showing a file normally raises no alert; here one appears only because names were left out,
    // and the file is opened all the same.
    EXPECT_TRUE(namedBoth(lastAlertText())) << qPrintable(lastAlertText());
}

TEST_F(EarthCommandsTest, BesideAnAlbumWithoutSizeFullThePicturesAreAtThePackageTop)
{
    // Albums made before size_full keep their photos at the package's top level.
    const QString package = AlbumFixture::write(
        AppTestEnvironment::newFolder(QStringLiteral("old")), QStringLiteral("Old trip"), kLocated,
        {{"IMG_0001.JPG", "jpeg"}, {"c.jpg", "jpeg"}});
    ASSERT_FALSE(package.isEmpty());
    // Removed before the album is opened, so that the document settles on the package's top level
    // for its photos.
    ASSERT_TRUE(QDir(package + "/studio.data/size_full").removeRecursively());
    OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
    ASSERT_NE(document, nullptr);
    document->setCurrentItem(1);
    // Fatal, since the picture references below are built on this relative path.
    ASSERT_EQ(document->getPhotoFilesPathRelative(), "Old trip.album");

    EarthCommands::of(*document).doShowOnEarth(1);
    const QString beside = QFileInfo(package).absolutePath() + "/Old trip.kml";
    ASSERT_TRUE(QFileInfo::exists(beside)) << qPrintable(lastAlertText());
    const QString kml = QString::fromUtf8(TestSupport::readFile(beside));
    EXPECT_TRUE(kml.contains("src='Old%20trip.album/IMG_0001.JPG'")) << qPrintable(kml);
    EXPECT_TRUE(kml.contains("src='Old%20trip.album/c.jpg'"));
    EXPECT_FALSE(kml.contains("size_full"));
    // Each picture the saved KML names is found from the KML's own folder.
    const QUrl base = QUrl::fromLocalFile(beside);
    // Resolving works as a viewer would do it: the relative reference is joined to the KML's URL,
    // and toLocalFile turns %20 back into the space of the real folder name.
    for (const char *src : {"Old%20trip.album/IMG_0001.JPG", "Old%20trip.album/c.jpg"})
        EXPECT_TRUE(QFileInfo::exists(base.resolved(QUrl(QLatin1String(src))).toLocalFile()))
            << src;
    EXPECT_TRUE(lastAlertText().contains("Old trip.kml"));
    Alerts::pressButton(Alerts::openAlerts().last(), 0);
    EXPECT_EQ(revealed, QStringList{beside});
}

// Walks through the ways a run ends early: no located photo, a viewer that refuses the file, and
// an output folder that cannot be created.
TEST_F(EarthCommandsTest, AlertsStopTheRun)
{
    OVSDocument *plain = open(QStringLiteral("Plain"), {{{"File", "a.jpg"}}, {{"File", "b.jpg"}}});
    ASSERT_NE(plain, nullptr);
    EarthCommands &earth = EarthCommands::of(*plain);
    earth.doShowOnEarth(0);
    EXPECT_EQ(lastAlertText(), text("MessageNoLocationForEarth"));
    // With the choice limited to selected photos the same lack of locations gets its own message.
    earth.checkShowSelectedPhotosOnEarth()->setChecked(true);
    earth.doShowOnEarth(1);
    EXPECT_EQ(lastAlertText(), text("MessageNoLocationForEarth1"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(plain->fileName()).absolutePath() + "/Plain.kml"));

    // Tracks only goes on without located photos.
    earth.doShowOnEarth(3);
    EXPECT_EQ(opened.size(), 1);

    OVSDocument *located = open(QStringLiteral("Located"), kLocated);
    ASSERT_NE(located, nullptr);
    // The viewer is still handed the file and refuses it; that answer is what brings up the alert.
    viewerAnswers = false;
    EarthCommands::of(*located).doShowOnEarth(0);
    EXPECT_EQ(lastAlertText(), text("MessageNoGoogleEarthFound"));

    // A folder that cannot be made: an alert, nothing opened, no stale KMZ.
    viewerAnswers = true;
    opened.clear();
    QDir(EarthCommands::earthPlacesFolder()).removeRecursively();
    // A plain file under the folder's name makes creating the folder fail whatever rights the user
    // has, which removing permissions would not ensure.
    TestSupport::writeFile(EarthCommands::earthPlacesFolder(), "a file in the way");
    for (int mode : {0, 2}) {
        EarthCommands::of(*located).doShowOnEarth(mode);
        EXPECT_TRUE(lastAlertText().contains("Earth Places"))
            << mode << qPrintable(lastAlertText());
    }
    EXPECT_TRUE(opened.isEmpty());
    // Mode 2 has to stop before the export is asked for, or it would pack a doc.kml that this run
    // never wrote.
    EXPECT_TRUE(calls.isEmpty());
    // The clean-up in SetUp removes a folder, not a plain file of that name, so the file has to go
    // here or later tests could not create Earth Places.
    QFile::remove(EarthCommands::earthPlacesFolder());
}

TEST_F(EarthCommandsTest, TheDesktopViewerReceivesTheFile)
{
    EarthCommands::setViewerActions({}); // the desktop's own
    OVSDocument *document = open(QStringLiteral("Viewer"), kLocated);
    ASSERT_NE(document, nullptr);
    const QString record = AppTestEnvironment::home() + "/viewer-opened";
    // The script only appends, so an older record would already end in a newline and stop the wait
    // at once.
    QFile::remove(record);
    EarthCommands::of(*document).doShowOnEarth(0);
    EXPECT_TRUE(Alerts::openAlerts().isEmpty()) << qPrintable(lastAlertText());
    // The stand-in creates the file before it writes the line: wait for the whole line.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil(
        [&] { return TestSupport::readFile(record).endsWith('\n'); }));
    // The album is called Viewer, yet the file is Trip.kml, because the name comes from the
    // Identification that open() stores by default.
    EXPECT_EQ(QString::fromUtf8(TestSupport::readFile(record)).trimmed(),
              EarthCommands::earthPlacesFolder() + "/Trip.kml");
}

TEST_F(EarthCommandsTest, StyleSheetDefaultsAndStoredStyle)
{
    OVSDocument *document = open(QStringLiteral("Style"), kLocated);
    ASSERT_NE(document, nullptr);
    EarthCommands &earth = EarthCommands::of(*document);
    earth.actionDoDefaultEarthStyle();
    earth.checkShowTracksOnEarth()->setChecked(true);
    EXPECT_EQ(earth.textEarthTracksWidth()->text(), "1.0");
    EXPECT_EQ(earth.textEarthTracksOpacity()->text(), "100");
    // The stepper and the text field show the same value; changing one must update the other.
    earth.stepperEarthTracksOpacity()->setValue(50);
    EXPECT_EQ(earth.textEarthTracksOpacity()->text(), "50");
    earth.actionDoShowEarthStyle();
    EXPECT_EQ(earth.panelGoToEarth()->windowTitle(), text("ShowOnEarth"));
    EXPECT_EQ(earth.panelEarthStyle()->windowTitle(), text("TracksStyleTitle"));
    earth.actionDoCloseEarthStyle();
    // Shown as a percentage but stored as a fraction: 50 becomes 0.5.
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey("GoogleEarth.TracksOpacity"), 0.5);
    // The 9 is the fallback for a missing key, so reading 0 proves that the colour was really
    // stored.
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey("GoogleEarth.TracksColor.Blue", 9), 0);
}

TEST_F(EarthCommandsTest, UnsetPhotoLocationsClearsTheSelected)
{
    OVSDocument *document = open(QStringLiteral("Unset"), kLocated);
    ASSERT_NE(document, nullptr);
    document->setSelectionProvider([] { return QList<int>{1, 2, 3}; });
    DataListHandle &album = *document->dataListHandle();
    // The fixture's photos have no elevation. One is set so that clearing that key is tested too,
    // and the edited mark is then reset so that only the command can bring it back.
    album.setItemToValueByID("Elevation", "100.0", 1);
    document->updateChangeCount(OVSDocument::ChangeCleared);

    EarthCommands::of(*document).actionUnsetPhotoLocations();
    ASSERT_FALSE(Alerts::openAlerts().isEmpty());
    Alerts::pressButton(Alerts::openAlerts().last(), 1); // No
    EXPECT_EQ(album.getItemByID("Longitude", 1), "8.5");
    EXPECT_FALSE(document->isDocumentEdited());

    EarthCommands::of(*document).actionUnsetPhotoLocations();
    Alerts::pressButton(Alerts::openAlerts().last(), 0); // Yes
    // Photo 2 never had a location, so this also shows that clearing an item without one does no
    // harm.
    for (int id : {1, 2, 3})
        for (const char *key : {"Longitude", "Latitude", "Elevation", "Heading"})
            EXPECT_EQ(album.getItemByID(key, id), QString()) << id << key;
    EXPECT_TRUE(document->isDocumentEdited());

    document->setIsBusy(true);
    // Counted and not expected to be zero, so the check does not depend on which alerts are still
    // open.
    const qsizetype before = Alerts::openAlerts().size();
    EarthCommands::of(*document).actionUnsetPhotoLocations();
    EXPECT_EQ(Alerts::openAlerts().size(), before) << "refused while busy";
    document->setIsBusy(false);
}

} // namespace
