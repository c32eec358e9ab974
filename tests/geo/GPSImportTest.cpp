// The import rules without windows: the gpsbabel arguments of every receiver, log type and
// port and of the seven conversions, the port list, the Sony log repair, the list editing
// rules, the point times in the logs time zone and the settings rules; conversions beside
// gpsbabel's own.
#include "geo/panel/GPSImport.h"

#include "TestSupport.h"
#include "geo/panel/GPSListEditing.h"
#include "geo/panel/GPSSettingsRules.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <ctime>
#include <gtest/gtest.h>

namespace {

using namespace GPSImport;

// Each receiver type is tried with two log types and two ports, so one case covers the format
// name, the -w or -t switch and the device argument together. The logger manager types have no
// gpsbabel format and drop out of the loop early.
TEST(GPSImportTest, DownloadArgumentsForEveryReceiverLogTypeAndPort)
{
    // Entry i belongs to receiverTypes()[i], so a receiver added or moved there needs the same
    // change here. A null entry marks a type that isLoggerManagerType must accept, as at 2, 3 and
    // 12.
    const char *formats[] = {"garmin", "magellan", nullptr, nullptr,    "wbt",    "wbt",  "dg-100",
                             "mtk",    "mtk",      "mtk",   "navilink", "baroiq", nullptr};
    const QList<ReceiverType> &types = receiverTypes();
    // This has to stop the test, not just report, because the loop below indexes both lists up to
    // 12.
    ASSERT_EQ(types.size(), 13);
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(types[i].title);
        EXPECT_EQ(isLoggerManagerType(types[i].tag), formats[i] == nullptr);
        if (!formats[i])
            continue;
        for (int logType : {kWaypoints, kTracks})
            for (const QString &port : {QStringLiteral("ttyUSB0"), QStringLiteral("USB")}) {
                const QStringList arguments =
                    downloadArguments(logType, types[i].tag, port, QStringLiteral("/w/t.gpx"));
                // The order of the arguments counts as well as their content, since the lists are
                // compared element by element. The port "USB" becomes "usb:", while a serial port
                // gets its folder in front, ttyUSB0 giving /dev/ttyUSB0.
                EXPECT_EQ(arguments,
                          (QStringList{logType == kWaypoints ? "-w" : "-t", "-i", formats[i], "-f",
                                       port == "USB" ? "usb:" : "/dev/" + port, "-o", "gpx", "-F",
                                       "/w/t.gpx"}))
                    << logType << " " << port.toStdString();
            }
    }
    EXPECT_EQ(QString(types[9].title), "Qstarz BT1000");
    // One complete call is written out literally, so that a mistake shared by the table and the
    // loop above would still show.
    EXPECT_EQ(downloadArguments(kTracks, types[9].tag, "ttyUSB1", "/data/~tracks_download.gpx"),
              (QStringList{"-t", "-i", "mtk", "-f", "/dev/ttyUSB1", "-o", "gpx", "-F",
                           "/data/~tracks_download.gpx"}));
    // USB is a choice in the port list and no file under /dev, hence the empty result. A name with
    // a slash in it, such as pts/3, keeps its subfolder.
    EXPECT_EQ(deviceFileOfPort("USB"), "");
    EXPECT_EQ(deviceFileOfPort("pts/3"), "/dev/pts/3");
}

TEST(GPSImportTest, ConversionArgumentsOfTheSevenFileTypes)
{
    const char *expectedTypes[] = {"gpx", "nmea", "ozi", "sony", "magellanx", "magellan", "gisteq"};
    ASSERT_EQ(fileTypes().size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(QString(fileTypes()[i].fileType), expectedTypes[i]);
    // The empty string after -p must remain a list element of its own, or gpsbabel would take the
    // following -t as the value of -p. Both -t and -w are passed, so tracks and waypoints are
    // converted in one run, and the duplicate filter drops a waypoint only when name and position
    // both agree.
    EXPECT_EQ(conversionArguments("ozi", "/in/a.plt", "/w/~temp.gpx"),
              (QStringList{"-p", "", "-t", "-w", "-i", "ozi", "-f", "/in/a.plt", "-x",
                           "duplicate,shortname,location", "-o", "gpx", "-F", "/w/~temp.gpx"}));
    // Two different nulls are possible: an unknown type gives no entry, and a known one such as
    // nmea can have an entry without an extension. Code that reads the extension has to allow for
    // both.
    EXPECT_FALSE(fileTypeNamed("kml"));
    EXPECT_EQ(QString(fileTypeNamed("ozi")->extension), "plt");
    EXPECT_EQ(fileTypeNamed("nmea")->extension, nullptr);
}

TEST(GPSImportTest, PortList)
{
    struct Case
    {
        const char *name;
        QStringList devices;
        // Pairs of a link name and the device it leads to. The model is recognised by the link
        // name, while the list shows the device, so the second half has to match an entry of
        // devices.
        QList<QPair<QString, QString>> byId;
        // The titles of the earlier list, which count only when no device is found.
        QStringList previous;
        QStringList titles;
        // An index into titles, not into devices.
        int selected;
        bool wintec;
    };
    // USB is appended after the devices, so with two serial ports it stands at index 2 and is
    // chosen there. A ttyUSB device takes precedence over it, the first one winning (index 1 in
    // the fourth case). A WBT200 goes before both: its link leads to ttyACM0, so index 1 is
    // selected although ttyUSB0 stands at 0.
    const Case cases[] = {
        {"none found keeps the old entries", {}, {}, {"ttyS0", "USB"}, {"ttyS0", "USB"}, 0, false},
        {"nothing at all", {}, {}, {}, {"USB"}, 0, false},
        {"serial ports only: USB chosen",
         {"/dev/ttyS0", "/dev/ttyACM0"},
         {},
         {},
         {"ttyS0", "ttyACM0", "USB"},
         2,
         false},
        {"first ttyUSB",
         {"/dev/ttyACM0", "/dev/ttyUSB1", "/dev/ttyUSB2"},
         {},
         {},
         {"ttyACM0", "ttyUSB1", "ttyUSB2", "USB"},
         1,
         false},
        {"WBT200 by id",
         {"/dev/ttyUSB0", "/dev/ttyACM0"},
         {{"usb-Wintec_WBT200-if00", "/dev/ttyACM0"}, {"usb-FTDI-if00", "/dev/ttyUSB0"}},
         {},
         {"ttyUSB0", "ttyACM0", "USB"},
         1,
         true},
    };
    for (const Case &c : cases) {
        // The function gets the devices and links as plain lists, so the result does not depend on
        // what is plugged into the computer running the test.
        const PortList list = listSerialPorts(c.devices, c.byId, c.previous);
        EXPECT_EQ(list.titles, c.titles) << c.name;
        EXPECT_EQ(list.selected, c.selected) << c.name;
        EXPECT_EQ(list.choosesWintec, c.wintec) << c.name;
    }
}

TEST(GPSImportTest, SonyLogRepair)
{
    struct Case
    {
        const char *name;
        QByteArray input;
        // Both the return value and whether an output file exists afterwards.
        bool written;
        QByteArray output;
    };
    // Only CR LF ends a line here. A header followed by bare LF is therefore one single line, and
    // with nothing left after the header no file is written. A log that does not begin with the
    // header is also left alone, and false then means that there was nothing to repair.
    const Case cases[] = {
        {"header line dropped", "@Sonygps/ver1.0/wgs-84\r\n$GPGGA,1\r\n$GPRMC,2\r\n", true,
         "$GPGGA,1\r\n$GPRMC,2\r\n"},
        {"no header: unchanged", "$GPGGA,1\r\n$GPRMC,2\r\n", false, ""},
        {"a single line", "@Sonygps", false, ""},
        {"LF only is one line", "@Sonygps\n$GPGGA,1\n", false, ""},
    };
    QTemporaryDir folder;
    for (const Case &c : cases) {
        const QString in = folder.filePath("in.log"), out = folder.filePath("out.nmea");
        // The cases share one output name. A file left by the first case would make the later
        // checks for a missing output fail.
        QFile::remove(out);
        ASSERT_TRUE(TestSupport::writeFile(in, c.input));
        EXPECT_EQ(fixNMEAFile(in, out), c.written) << c.name;
        EXPECT_EQ(QFile::exists(out), c.written) << c.name;
        if (c.written) {
            EXPECT_EQ(TestSupport::readFile(out), c.output) << c.name;
        }
    }
    // An input that cannot be opened gives the same false as a log that needs no repair.
    EXPECT_FALSE(fixNMEAFile(folder.filePath("missing.log"), folder.filePath("x.nmea")));
}

TEST(GPSImportTest, FilesPastTheCapAreRefusedBeforeConverting)
{
    struct Case
    {
        const char *name;
        qint64 sparseBytes; // 0: a link to /dev/zero
        const char *fileType;
        QString reason;
    };
    // 200 << 20 is 209,715,200 bytes, well above the cap of 128 MB. The same size is tried with
    // three file types because each has to be refused, whatever steps its conversion would take.
    const Case cases[] = {
        {"GPX of 200 MB", qint64(200) << 20, "gpx", "the file is larger than 128 MB"},
        {"NMEA log of 200 MB", qint64(200) << 20, "nmea", "the file is larger than 128 MB"},
        {"Sony log of 200 MB", qint64(200) << 20, "sony", "the file is larger than 128 MB"},
        {"GPX linked to /dev/zero", 0, "gpx", "not a regular file"},
    };
    QTemporaryDir folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = folder.filePath("in.log"), gpx = folder.filePath("out.gpx");
        // The name may be a link from an earlier case. Removing it takes away the link and not its
        // target, and QFile::link needs the name to be free.
        QFile::remove(in);
        if (c.sparseBytes > 0) {
            ASSERT_TRUE(TestSupport::writeFile(in, "<?xml version=\"1.0\"?>\n"));
            // Growing the file by resize writes no data, so on a file system with sparse files the
            // 200 MB take up almost no disk space.
            ASSERT_TRUE(QFile::resize(in, c.sparseBytes));
        } else {
            // A device such as /dev/zero reports no useful size yet never stops giving bytes. A
            // check of the size alone would let it through, which is why the kind of file is
            // checked too.
            ASSERT_TRUE(QFile::link("/dev/zero", in));
        }
        const RunResult result =
            convertFileToGPXFile(in, QString::fromLatin1(c.fileType), gpx, folder.path());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.errorLine, c.reason);
        EXPECT_FALSE(QFile::exists(gpx));
        // The work folder must stay free of intermediate files too, as the refusal comes before
        // the first step of a conversion.
        EXPECT_FALSE(QFile::exists(folder.filePath("~temp.nmea")));
    }
    // The bound equals the size of the large inputs, so reading just one of them whole into memory
    // would exceed it.
    EXPECT_LT(TestSupport::peakResidentMiB(), 200);
}

// The GPX of a file without its creation time, which comes before any point.
QByteArray withoutCreationTime(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty text. Two of those would compare equal, so the caller also
    // has to check that points are present.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    // Only the first time element is cut, from its opening tag up to the closing tag, which stays.
    // Both sides of the comparison are treated alike, so the leftover tag does no harm, and the
    // times of the points remain to be compared.
    const qsizetype start = text.indexOf("<time>"), end = text.indexOf("</time>", start);
    if (start >= 0 && end > start)
        text.remove(start, end - start);
    return text;
}

// The environment the conversion is run in (a time zone named so that it is read once) must
// not change a single point: the same file as gpsbabel writes when run by hand without one.
TEST(GPSImportTest, ConversionWritesWhatGpsbabelWritesByHand)
{
    if (!TestSupport::haveProgram(QStringLiteral("gpsbabel")))
        GTEST_SKIP() << "gpsbabel is not installed";
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. Keeping the array lets the end of the test tell these apart.
    const QByteArray oldTz = qgetenv("TZ");
    qunsetenv("TZ");
    struct Case
    {
        const char *file, *fileType;
    };
    const Case cases[] = {
        {"nmeadate.nmea", "nmea"},
        {"nmea", "nmea"},
        {"20070813_short.plt", "ozi"},
        {"gdb-sample.gpx", "gpx"},
    };
    QTemporaryDir folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString source = TestSupport::fixture(QStringLiteral("gps/") + c.file);
        const QString ours = folder.filePath("ours.gpx"), peer = folder.filePath("peer.gpx");
        ASSERT_TRUE(
            convertFileToGPXFile(source, QString::fromLatin1(c.fileType), ours, folder.path()).ok);
        // The peer run uses the same argument builder on the same source, so a difference can come
        // only from what convertFileToGPXFile adds around the gpsbabel call.
        ASSERT_TRUE(Task::run(Task::findProgram(QStringLiteral("gpsbabel")),
                              conversionArguments(QString::fromLatin1(c.fileType), source, peer))
                        .ok());
        const QByteArray written = withoutCreationTime(ours);
        // Without this, two outputs holding no points at all would pass as equal.
        EXPECT_GT(written.count("<trkpt") + written.count("<wpt"), 0);
        EXPECT_EQ(written, withoutCreationTime(peer));
    }
    if (!oldTz.isNull())
        qputenv("TZ", oldTz);
}

TEST(GPSImportTest, UdevRuleFromTheDeviceOfATty)
{
    QTemporaryDir sys;
    // A small copy of the sysfs layout: the ids lie in the folder of the USB device, and the tty
    // hangs below one of its interfaces.
    const QString usb = sys.filePath("devices/pci0/usb1/1-2");
    // The line end is there because sysfs ends its values with one; it must not reach the rule.
    ASSERT_TRUE(TestSupport::writeFile(usb + "/idVendor", "0e8d\n"));
    ASSERT_TRUE(TestSupport::writeFile(usb + "/idProduct", "3329\n"));
    ASSERT_TRUE(QDir().mkpath(usb + "/1-2:1.0/tty/ttyACM0"));
    ASSERT_TRUE(QDir().mkpath(sys.filePath("class/tty/ttyACM0")));
    // The link leads to the interface folder 1-2:1.0, which has no id files. The lookup has to
    // resolve the link and go up to the parent to find them.
    ASSERT_TRUE(QFile::link(usb + "/1-2:1.0", sys.filePath("class/tty/ttyACM0/device")));
    EXPECT_EQ(modemManagerUdevRule("/dev/ttyACM0", sys.path()),
              "ATTRS{idVendor}==\"0e8d\", ATTRS{idProduct}==\"3329\", "
              "ENV{ID_MM_DEVICE_IGNORE}=\"1\"");
    // A tty without an entry in the class folder, like this one, gives an empty rule instead of a
    // partial one.
    EXPECT_EQ(modemManagerUdevRule("/dev/ttyS0", sys.path()), "");
    // Values that are not four hex digits never reach the rule.
    ASSERT_TRUE(TestSupport::writeFile(usb + "/idVendor", "0e8d\", RUN+=\"/bin/sh\n"));
    EXPECT_EQ(modemManagerUdevRule("/dev/ttyACM0", sys.path()), "");
}

TEST(GPSImportTest, WaypointFields)
{
    struct Case
    {
        const char *name;
        const char *lon, *lat, *ele;
        bool ok;
        // The stored texts, and the name of the field that was refused. On success bad stays
        // empty.
        const char *LON, *LAT, *ELE, *bad;
    };
    // An empty field becomes "0.0" as it stands, while typed coordinates get six decimals and
    // elevations one. Commas count as decimal points and outer blanks are dropped, so " -47,5 "
    // gives -47.500000. The elevation -3,25 lies exactly midway and comes out as -3.2. Text after
    // the number, as in 8.5x, makes the whole field invalid.
    const Case cases[] = {
        {"empty fields", "", "", "", true, "0.0", "0.0", "0.0", ""},
        {"point", "8.55", "47.37", "408", true, "8.550000", "47.370000", "408.0", ""},
        {"comma", "8,55", " -47,5 ", "-3,25", true, "8.550000", "-47.500000", "-3.2", ""},
        {"longitude out of range", "181", "0", "0", false, "", "", "", "Longitude"},
        {"latitude out of range", "0", "-90.5", "0", false, "", "", "", "Latitude"},
        {"not a number", "8.5x", "0", "0", false, "", "", "", "Longitude"},
        {"elevation not a number", "1", "1", "high", false, "", "", "", "Elevation"},
    };
    for (const Case &c : cases) {
        QString bad;
        const auto waypoint = GPSListEditing::waypointFromFields("Hut", c.lon, c.lat, c.ele, &bad);
        ASSERT_EQ(waypoint.has_value(), c.ok) << c.name;
        // A refused entry has no waypoint, so the reads below would dereference an empty optional.
        if (!c.ok) {
            EXPECT_EQ(bad, c.bad) << c.name;
            continue;
        }
        EXPECT_EQ(waypoint->NAME, "Hut");
        EXPECT_EQ(waypoint->LON, c.LON) << c.name;
        EXPECT_EQ(waypoint->LAT, c.LAT) << c.name;
        EXPECT_EQ(waypoint->ELE, c.ELE) << c.name;
    }
}

TEST(GPSImportTest, RowAfterRemovalAndTrackTitles)
{
    // The second argument is the number of rows left. Removing row 2 of three leaves 2 and selects
    // row 1, the one before; at the top the selection stays at 0, and an empty list gives -1.
    EXPECT_EQ(GPSListEditing::rowAfterRemoval(0, 0), -1);
    EXPECT_EQ(GPSListEditing::rowAfterRemoval(0, 2), 0);
    EXPECT_EQ(GPSListEditing::rowAfterRemoval(2, 2), 1);
    EXPECT_EQ(GPSListEditing::rowAfterRemoval(1, 4), 0);
    GPSTrack a, b;
    a.NAME = "Walk";
    b.NAME = "Walk";
    // Equal names are neither merged nor renumbered, so position i in the selector remains track i
    // of the list.
    EXPECT_EQ(GPSListEditing::trackSelectorTitles({a, b}), (QStringList{"Walk", "Walk"}));
    // With no tracks the selector still holds one title.
    EXPECT_EQ(GPSListEditing::trackSelectorTitles({}).size(), 1);
}

TEST(GPSImportTest, PointTimesInTheLogsTimeZone)
{
    // The computer's own zone changes to summer time that night; the shown times must not.
    const QByteArray oldTz = qgetenv("TZ");
    // Setting the variable is not enough, since the C library takes over a changed zone for
    // certain only with tzset.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    struct Case
    {
        // A missing time and a missing result are different from empty text; no time in gives no
        // time out.
        std::optional<QString> time;
        double hours;
        std::optional<QString> shown;
    };
    // The shown time is UTC plus the hours, 23:30 and -5.5 giving 18:00. On 2009-03-29 the result
    // 02:30 is an hour that Berlin's clocks skipped, and on 2009-10-25 both UTC times fall on
    // 02:30 in Berlin, yet they must be shown an hour apart. A date without a time is passed
    // through unchanged.
    const Case cases[] = {
        {"2009-05-01T23:30:00Z", 1, "2009-05-02 00:30:00"},
        {"2009-05-01T23:30:00Z", -5.5, "2009-05-01 18:00:00"},
        {"2009-03-29T00:30:00Z", 2, "2009-03-29 02:30:00"},
        {"2009-10-25T00:30:00Z", 1, "2009-10-25 01:30:00"},
        {"2009-10-25T01:30:00Z", 1, "2009-10-25 02:30:00"},
        {"2009-05-01", 1, "2009-05-01"},
        {std::nullopt, 1, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GPSListEditing::timeFormatWithValue(c.time, c.hours), c.shown)
            << c.time.value_or("none").toStdString() << " " << c.hours;
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    // Later tests in the same process would otherwise go on with the Berlin zone.
    tzset();
}

TEST(GPSImportTest, SettingsRules)
{
    QTemporaryDir folder;
    // From here on the settings live in the temporary folder, so the user's own are neither read
    // nor changed.
    UserDefaults::useFile(folder.filePath("settings.ini"));
    UserDefaults &defaults = UserDefaults::standard();
    struct Case
    {
        const char *name;
        std::optional<int> kilometers, minutes;
        std::pair<int, int> used;
    };
    // The two limits are valid only as a pair. If one is missing, zero or negative, both fall
    // back: 50 kilometers with no minutes gives 100 and 60, not 50 and 60.
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt, {100, 60}},
        {"minutes missing", 50, std::nullopt, {100, 60}},
        {"both set", 50, 30, {50, 30}},
        {"negative", -5, 30, {100, 60}},
        {"zero", 50, 0, {100, 60}},
    };
    for (const Case &c : cases) {
        // The settings outlast a case, so both keys are cleared first; otherwise "minutes missing"
        // could find minutes from an earlier one.
        defaults.removeObjectForKey(GPSSettingsRules::kSplitKilometersKey);
        defaults.removeObjectForKey(GPSSettingsRules::kSplitMinutesKey);
        if (c.kilometers)
            defaults.setInteger(GPSSettingsRules::kSplitKilometersKey, *c.kilometers);
        if (c.minutes)
            defaults.setInteger(GPSSettingsRules::kSplitMinutesKey, *c.minutes);
        EXPECT_EQ(GPSSettingsRules::splitSettings(), c.used) << c.name;
    }
    EXPECT_FALSE(GPSSettingsRules::storeSplitFields("50", "0"));
    EXPECT_FALSE(GPSSettingsRules::storeSplitFields("-1", "10"));
    // The last case above left 50 and 0 stored, which reads as 100 and 60, and the two refused
    // pairs do not change that.
    EXPECT_EQ(GPSSettingsRules::splitSettings(), (std::pair{100, 60}));
    EXPECT_TRUE(GPSSettingsRules::storeSplitFields("25", "15"));
    EXPECT_EQ(GPSSettingsRules::splitSettings(), (std::pair{25, 15}));

    defaults.setInteger(GPSSettingsRules::kLocateSecondsKey, -20);
    EXPECT_EQ(GPSSettingsRules::locateSeconds(), 300);
    EXPECT_FALSE(GPSSettingsRules::storeLocateFields("0", true));
    // The refusal covers the whole form: with the seconds invalid, the heading choice entered
    // beside them is not stored either.
    EXPECT_FALSE(defaults.containsKey(GPSSettingsRules::kSetHeadingKey));
    EXPECT_TRUE(GPSSettingsRules::storeLocateFields("90", true));
    EXPECT_EQ(GPSSettingsRules::locateSeconds(), 90);
    EXPECT_TRUE(defaults.boolForKey(GPSSettingsRules::kSetHeadingKey));
}

} // namespace
