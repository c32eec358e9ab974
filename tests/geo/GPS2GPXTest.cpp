// The logger manager end to end over both simulated loggers: downloads into GPX read back by
// a plain GPX reader, the failures a caller must see (no logger, no dump mode, a broken dump,
// unreadable sectors), erase, the two information dictionaries, the settings round trip and
// the progress reports.
#include "geo/loggers/GPS2GPX.h"

#include "GpxTrackPoints.h"
#include "PhotoTrackrSimulator.h"
#include "PhotoTrackrTestTimings.h"
#include "SkytraqSimulator.h"
#include "TestSupport.h"
#include "geo/gps/GPSTrackProcessor.h"
#include "geo/gps/GPSWaypointProcessor.h"
#include "geo/loggers/PhotoTrackrProtocol.h"
#include "geo/loggers/PhotoTrackrSettings.h"
#include "platform/Resources.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Failure = GPS2GPX::Failure;

// Fixture shared by the tests for both logger families. The PhotoTrackr timings and port
// candidates are set through free functions, not on a GPS2GPX object, so they outlive a single
// manager and have to be set up and withdrawn around each test.
class LoggerManager : public ::testing::Test
{
protected:
    void SetUp() override { setPhotoTrackrTimings(fastPhotoTrackrTimings()); }
    // Passing nullopt withdraws the candidate list a test put in place. Without it the next test
    // could look for a logger at the path of a simulator that is already destroyed.
    void TearDown() override { setPhotoTrackrPortCandidates(std::nullopt); }

    // Makes the simulator the one port a PhotoTrackr search can try, which is why the tests pass
    // an empty device for that family. ASSERT_TRUE leaves only this helper: if the start fails,
    // the failure is recorded but the calling test runs on.
    void offer(PhotoTrackrSimulator &logger)
    {
        ASSERT_TRUE(logger.start());
        setPhotoTrackrPortCandidates(QStringList{logger.devicePath()});
    }
};

// Short waits, but room for a loaded machine: each exchange may take up to a second.
SkytraqSessionOptions fastSkytraq()
{
    SkytraqSessionOptions options;
    options.timings.sendDelayMs = 2;
    options.timings.retryDelayMs = 10;
    options.timings.replyTimeoutMs = 1000;
    options.timings.detectReadMs = 400; // heard early; the whole window only on silence
    options.timings.speedSettleMs = 100;
    // A fixed instant in place of the present time, so that what the session derives from its
    // reference date does not depend on the day the tests run.
    options.referenceUtc =
        QDateTime::fromString(QStringLiteral("2019-04-06T00:00:00Z"), Qt::ISODate)
            .toSecsSinceEpoch();
    return options;
}

// Contents of the simulated log memory, one fixture per sector. The order has to match
// skytraqReference(), and the sector numbers used by the tests count from 0 in this list.
QList<QByteArray> skytraqSectors()
{
    return {TestSupport::readFile(TestSupport::fixture(QStringLiteral("gps/skytraq.bin"))),
            TestSupport::readFile(TestSupport::fixture(QStringLiteral("gps/skytraq-2.bin")))};
}

// The points expected from skytraqSectors(), joined in the same fixture order. The tests take the
// expected count and the first time from here, so changing a fixture means changing its GPX
// partner too.
QList<GpxPoint> skytraqReference()
{
    QList<GpxPoint> points;
    for (const char *name : {"gps/skytraq.gpx", "gps/skytraq-2.gpx"})
        points += readGpxPoints(TestSupport::readFile(TestSupport::fixture(QLatin1String(name))))
                      .trackPoints;
    return points;
}

// A short drive: two tracks (a "-99" record starts the second) and a waypoint.
QByteArray photoTrackrLog()
{
    using S = PhotoTrackrSimulator;
    // Six records give four track points and one waypoint. The one ending in 254 becomes the
    // waypoint and is not a track point, the empty one yields nothing, and the one ending in 99
    // opens Track #2. That leaves two points in each track. The last lies south and west, so that
    // both signs are exercised.
    return S::record(25.0500, 121.5000, 9, 5, 17, 8, 0, 0, 30, 10) +
           S::record(25.0510, 121.5010, 9, 5, 17, 8, 0, 5, 31, 12) +
           S::record(25.0520, 121.5020, 9, 5, 17, 8, 0, 10, 32, 0, 254) + S::emptyRecord() +
           S::record(25.0530, 121.5030, 9, 5, 17, 8, 0, 15, 33, 14, 99) +
           S::record(-33.8568, -70.6500, 9, 5, 17, 8, 0, 20, -12, 3);
}

} // namespace

TEST_F(LoggerManager, PhotoTrackrDownloadReachesGpx)
{
    PhotoTrackrSimulator logger;
    logger.setLog(photoTrackrLog());
    offer(logger);
    QTemporaryDir dir;
    const QString gpx = dir.filePath(QStringLiteral("download.gpx"));
    // The target exists beforehand, so the download has to replace old content and not merely
    // create a file. Text left over from it would spoil the well-formedness checked below.
    TestSupport::writeFile(gpx, "an earlier download");
    GPS2GPX manager;
    ASSERT_TRUE(manager.downloadWithPortToFile(kGPSTypeBTCD110, {}, gpx))
        << manager.failureReason().toStdString();
    EXPECT_EQ(manager.failure(), Failure::None);
    EXPECT_FALSE(QFile::exists(gpx + QStringLiteral(".tmp")));
    const GpxPoints points = readGpxPoints(TestSupport::readFile(gpx));
    ASSERT_TRUE(points.wellFormed);
    ASSERT_EQ(points.trackPoints.size(), 4);
    EXPECT_EQ(points.trackNames, QStringList({"Track #1", "Track #2"}));
    // Index 2 is the fourth record of the log, because the waypoint before it takes no place among
    // the track points.
    EXPECT_EQ(points.trackPoints[2].track, 2) << "the -99 record starts a track";
    EXPECT_NEAR(points.trackPoints[3].latitude, -33.8568, 1e-6);
    EXPECT_NEAR(points.trackPoints[3].longitude, -70.65, 1e-6);
    EXPECT_EQ(points.trackPoints[3].timeText, QStringLiteral("2009-05-17T08:00:20Z"));
    ASSERT_EQ(points.waypoints.size(), 1);
    EXPECT_NEAR(points.waypoints[0].latitude, 25.052, 1e-6);
    // The simulator may count the exit from dump mode a little after the download call has
    // returned, so the count is polled and not read once.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return logger.exits() == 1; })) << "dump mode is left";
}

// Both families' downloads as the album takes them in: through its own GPX readers.
TEST_F(LoggerManager, DownloadsReadByTheAlbumsGpxReaders)
{
    QTemporaryDir dir;
    const QString photoTrackrGpx = dir.filePath(QStringLiteral("phototrackr.gpx"));
    const QString skytraqGpx = dir.filePath(QStringLiteral("skytraq.gpx"));
    {
        // Each simulator lives in its own block and is gone before the files are parsed; the
        // readers work on the GPX files alone.
        PhotoTrackrSimulator logger;
        logger.setLog(photoTrackrLog());
        offer(logger);
        ASSERT_TRUE(GPS2GPX().downloadWithPortToFile(kGPSTypeBTCD110, {}, photoTrackrGpx));
    }
    {
        SkytraqSimulator logger;
        logger.setSectors(skytraqSectors());
        logger.setLineSpeed(115200);
        ASSERT_TRUE(logger.start());
        GPS2GPX manager;
        manager.setSkytraqOptions(fastSkytraq());
        ASSERT_TRUE(
            manager.downloadWithPortToFile(kGPSTypeSkytraq, logger.devicePath(), skytraqGpx));
    }
    // One row per family. The SkyTraq expectations are computed from the reference GPX, whereas
    // those for PhotoTrackr are written out from photoTrackrLog().
    struct Case
    {
        const char *name;
        QString path;
        int points;
        int waypoints;
        QString firstTime;
    } cases[] = {
        {"PhotoTrackr", photoTrackrGpx, 4, 1, QStringLiteral("2009-05-17T08:00:00Z")},
        {"SkyTraq", skytraqGpx, int(skytraqReference().size()), 0,
         skytraqReference().value(0).timeText},
    };
    for (const Case &c : cases) {
        GPSTrackProcessor tracks;
        tracks.setSplitTrackParameters(100000, 100000);
        QString error;
        ASSERT_EQ(tracks.parseXMLFile(c.path, &error), 0) << c.name << error.toStdString();
        qsizetype points = 0;
        // Points are summed over the tracks, so the count holds however the reader divides them.
        for (const GPSTrack &track : tracks.list())
            points += track.TRKPT.size();
        EXPECT_EQ(points, c.points) << c.name;
        // Has to stay fatal: the next check indexes the first track, which would be out of range
        // in an empty list.
        ASSERT_FALSE(tracks.list().isEmpty()) << c.name;
        // Nineteen characters reach to the seconds, as in 2009-05-17T08:00:00, so a different
        // ending such as a zone mark or fraction does not matter. A missing point or time gives an
        // empty string and a failed comparison, not a crash.
        EXPECT_EQ(tracks.list()[0].TRKPT.value(0).TIME.value_or(QString()).left(19),
                  c.firstTime.left(19))
            << c.name;
        GPSWaypointProcessor waypoints;
        ASSERT_EQ(waypoints.parseXMLFile(c.path, &error), 0) << c.name;
        EXPECT_EQ(waypoints.list().size(), c.waypoints) << c.name;
    }
}

TEST_F(LoggerManager, PhotoTrackrFailuresAreReported)
{
    // An empty knob leaves the simulator as it is, and offered decides whether it is started at
    // all. The two broken dumps share code 12, so the caller sees the same failure whether the
    // data stops or only the end mark is missing.
    struct Case
    {
        const char *name;
        std::function<void(PhotoTrackrSimulator &)> knob;
        bool offered;
        Failure failure;
        int code;
    } cases[] = {
        {"no logger", {}, false, Failure::NoLogger, 3},
        {"dump mode refused", [](PhotoTrackrSimulator &s) { s.setRefusesDumpMode(true); }, true,
         Failure::NoDumpMode, 4},
        {"dump that stops", [](PhotoTrackrSimulator &s) { s.stopDumpAt(4096, -1); }, true,
         Failure::DownloadFailed, 12},
        {"dump without its end mark", [](PhotoTrackrSimulator &s) { s.dropEndMark(0x60); }, true,
         Failure::DownloadFailed, 12},
    };
    for (const Case &c : cases) {
        PhotoTrackrSimulator logger;
        logger.setLog(photoTrackrLog());
        // Calling an empty std::function throws, so the row without a knob has to be skipped here.
        if (c.knob)
            c.knob(logger);
        // The empty list set in the other branch differs from the nullopt of TearDown: it is a
        // candidate list with no port in it, which must end in NoLogger.
        if (c.offered)
            offer(logger);
        else
            setPhotoTrackrPortCandidates(QStringList{});
        QTemporaryDir dir;
        const QString gpx = dir.filePath(QStringLiteral("download.gpx"));
        // Planted so that the check below proves removal: after a failed download the old file
        // must be gone too, or it could pass for the new log.
        TestSupport::writeFile(gpx, "an earlier download");
        GPS2GPX manager;
        EXPECT_FALSE(manager.downloadWithPortToFile(kGPSTypeBTCD110, {}, gpx)) << c.name;
        EXPECT_EQ(manager.failure(), c.failure) << c.name;
        EXPECT_EQ(manager.libraryCode(), c.code) << c.name;
        EXPECT_FALSE(manager.failureReason().isEmpty()) << c.name;
        const QString key = GPS2GPX::failureMessageKey(manager.failure());
        // A lookup that hands the key back unchanged counts as a missing text, so a new failure
        // kind needs its entry in the string resources.
        EXPECT_NE(LocalizedString(key), key) << c.name << ": a message for the user";
        EXPECT_FALSE(QFile::exists(gpx)) << c.name << ": no file to be taken for the log";
        EXPECT_FALSE(QFile::exists(gpx + QStringLiteral(".tmp"))) << c.name;
        // This state is reached through a free function and so outlives the manager. A flag left
        // set would give the next session a false picture of the logger.
        EXPECT_FALSE(photoTrackrState().In_dump_mode) << c.name;
    }
}

TEST_F(LoggerManager, PhotoTrackrEraseIsConfirmed)
{
    // The first pass erases normally; in the second the simulator withholds the end mark of the
    // erase.
    for (bool lost : {false, true}) {
        PhotoTrackrSimulator logger;
        logger.setLog(photoTrackrLog());
        if (lost)
            logger.dropEndMark(0x61);
        offer(logger);
        GPS2GPX manager;
        EXPECT_EQ(manager.clearDeviceWithPort(kGPSTypeBTCD110, {}), !lost);
        EXPECT_EQ(manager.failure(), lost ? Failure::EraseFailed : Failure::None);
        // Holds in both passes: the memory is emptied even when the mark is lost. EraseFailed
        // therefore means that the erase was not confirmed, not that the log is still there.
        EXPECT_TRUE(logger.logMemory().isEmpty());
        // The erase marker is not a path for output, so no temporary file may be created under its
        // name.
        EXPECT_FALSE(QFile::exists(QString::fromLatin1(kEraseAllMarker) + ".tmp"));
    }
}

TEST_F(LoggerManager, PhotoTrackrInformationAndSettingsRoundTrip)
{
    PhotoTrackrSimulator logger;
    logger.setFlashSize(0x800000);
    // 5 MiB is 5120 KB, the used size expected below, and 8000 - 5120 gives the 2880 KB reported
    // as free.
    logger.setUsedBytes(5 * 1024 * 1024);
    logger.setDeviceInformation(
        PhotoTrackrSimulator::deviceInfo(0x13, 98765, "WondeProud Tech. Co.", "BT-CD110"));
    // Bytes not set below stay 0xFF. The first four do so on purpose: they hold the time interval,
    // and with all bits set it counts as unused and is shown as an empty string.
    QByteArray settings(256, char(0xFF));
    settings[4] = char(100); // logs every 100 metres
    settings[4 + 1] = settings[4 + 2] = settings[4 + 3] = 0;
    settings[8] = 1;
    settings[10] = char(30);
    settings[11] = 0;
    // Low byte first: 300 & 0xFF is 44 and 300 >> 8 is 1, and 1 * 256 + 44 gives the Sleep value
    // of 300 again.
    settings[12] = char(300 & 0xFF);
    settings[13] = char(300 >> 8);
    settings[24] = 1;
    settings[25] = 3;
    settings[26] = 12;
    settings[27] = 0;
    // One stored point, kept by the write.
    const QByteArray slot("\x10\x27\x3D\x07\xA4\x7E\x7D\x01\x05\xFF\xFF\x01\xFF\xFF\xFF\xFF", 16);
    // Sixteen bytes replace sixteen, so the record keeps its length and the bytes behind the slot
    // do not move.
    settings.replace(32, 16, slot);
    logger.setSettingsRecord(settings);
    offer(logger);

    GPS2GPX reader;
    const auto info = reader.getBTCD110DeviceInfoAndSettings();
    ASSERT_TRUE(info.has_value()) << reader.failureReason().toStdString();
    const QMap<QString, QString> expected = {
        {"FirmwareVersion", "2.3"},
        {"DeviceSerialNumber", "98765"},
        {"DeviceModel", "BT-CD110"},
        {"MemoryUsedSize", "5120.0 KB"},
        {"MemoryFreeSize", "2880.0 KB"}, // of the 8 MiB layout's 8000 KB of log
        {"GPSTime", "2009-05-17 08:30:00 +0000"},
        {"RecordingIntervalTime", ""},
        {"RecordingIntervalDistance", "100"},
        {"VibrationMode", "On"},
        {"IdleTime", "12"},
        {"AutoWakeUpMode", "Off"},
        {"Sleep", "300"},
        {"WakeUp", "30"},
        {"TaggingFunction", "On"},
        {"TaggingMode", "User"},
        {"MinimumLoggingSpeed", "3"},
    };
    // Comparing whole maps also catches a key that is missing or has been added, not just a wrong
    // value.
    EXPECT_EQ(*info, expected);

    // The settings window writes back what it showed, as the setter's arguments.
    const QMap<QString, QString> &shown = *info;
    // A manager of its own for the write, so that nothing remembered by the reader can help it
    // along.
    GPS2GPX writer;
    writer.setTimeZoneHours(2);
    // The time interval was shown as an empty string, which toUInt would turn into 0, so
    // kBTCD110Unused is passed directly. The tagging mode goes back as a number: "User" is not
    // "Waypoints" and becomes 0.
    ASSERT_TRUE(
        writer
            .setBTCD110DeviceRecordingIntervalTimeRecordingIntervalDistanceVibrationModeIdleTimeAutoWakeUpModeSleepWakeUpTaggingFunctionTaggingModeMinimumLoggingSpeed(
                kBTCD110Unused, shown["RecordingIntervalDistance"].toUInt(),
                shown["VibrationMode"] == "On", std::uint8_t(shown["IdleTime"].toUInt()),
                shown["AutoWakeUpMode"] == "On", std::uint16_t(shown["Sleep"].toUInt()),
                std::uint16_t(shown["WakeUp"].toUInt()), shown["TaggingFunction"] == "On",
                shown["TaggingMode"] == "Waypoints" ? 1 : 0,
                std::uint8_t(shown["MinimumLoggingSpeed"].toUInt())))
        << writer.failureReason().toStdString();
    const QByteArray written = logger.settingsRecord();
    // The unused time interval is written as four 0xFF bytes, then 100 as 0x64 with the low byte
    // first. The explicit length of 8 is needed because the literal contains zero bytes, at which
    // the constructor would otherwise stop.
    EXPECT_EQ(written.mid(0, 8), QByteArray("\xFF\xFF\xFF\xFF\x64\x00\x00\x00", 8));
    EXPECT_EQ(std::uint8_t(written[12]) | std::uint8_t(written[13]) << 8, 300);
    EXPECT_EQ(std::uint8_t(written[10]), 30);
    // Byte 28 carries the 2 hours given to setTimeZoneHours. The cast on byte 29 matters where
    // char is signed, as 199 would otherwise compare as -57.
    EXPECT_EQ(QList<int>({written[26], written[27], written[28], std::uint8_t(written[29])}),
              QList<int>({12, 0, 2, 199}));
    EXPECT_EQ(written.mid(32, 16), slot) << "the stored point is kept byte for byte";

    // Reads the logger afresh through a third manager. The time zone was written meanwhile, yet
    // the dictionary must be equal, GPSTime included.
    GPS2GPX again;
    EXPECT_EQ(again.getBTCD110DeviceInfoAndSettings().value_or(QMap<QString, QString>{}), expected)
        << "a round trip changes nothing";
}

TEST_F(LoggerManager, PhotoTrackrRefusedSettingIsAFailure)
{
    PhotoTrackrSimulator logger;
    offer(logger);
    GPS2GPX manager;
    EXPECT_FALSE(
        manager
            .setBTCD110DeviceRecordingIntervalTimeRecordingIntervalDistanceVibrationModeIdleTimeAutoWakeUpModeSleepWakeUpTaggingFunctionTaggingModeMinimumLoggingSpeed(
                5, kBTCD110Unused, false, 1, false, 60, 30, true, 1, 0));
    EXPECT_EQ(manager.failure(), Failure::SettingsRefused);
    EXPECT_EQ(manager.libraryCode(), 44) << "idle time 1";
    // The refused value is caught before anything is sent, so the logger's settings stay
    // untouched.
    EXPECT_TRUE(logger.uploads().isEmpty());

    // With an idle time of 10 the same call passes the range check and reaches the logger, which
    // now reports a bad checksum. This separates SettingsNotWritten from SettingsRefused.
    logger.setUploadChecksumError(true);
    EXPECT_FALSE(
        manager
            .setBTCD110DeviceRecordingIntervalTimeRecordingIntervalDistanceVibrationModeIdleTimeAutoWakeUpModeSleepWakeUpTaggingFunctionTaggingModeMinimumLoggingSpeed(
                5, kBTCD110Unused, false, 10, false, 60, 30, true, 1, 0));
    EXPECT_EQ(manager.failure(), Failure::SettingsNotWritten);
    EXPECT_EQ(manager.libraryCode(), 18);
}

TEST_F(LoggerManager, SkytraqDownloadWithProgress)
{
    // A refused speed change is no failure: the whole log must still arrive. An unreadable sector
    // returns false but keeps what was read, 217 points, so PartialDownload comes with a usable
    // file, unlike the PhotoTrackr failures.
    struct Case
    {
        const char *name;
        std::function<void(SkytraqSimulator &)> knob;
        bool result;
        Failure failure;
        int points;
    } cases[] = {
        {"whole log", {}, true, Failure::None, int(skytraqReference().size())},
        {"speed change refused",
         [](SkytraqSimulator &s) { s.nackMessage(SkytraqMessage::SetSerialSpeed); }, true,
         Failure::None, int(skytraqReference().size())},
        {"an unreadable sector", [](SkytraqSimulator &s) { s.corruptSector(1, 10); }, false,
         Failure::PartialDownload, 217},
        {"silent logger", [](SkytraqSimulator &s) { s.setSilent(true); }, false, Failure::NoLogger,
         0},
    };
    for (const Case &c : cases) {
        SkytraqSimulator logger;
        logger.setSectors(skytraqSectors());
        // The manager is given only the port path, so it has to find the line speed itself. The
        // SkyTraq tests start the logger at 9600, 38400 and 115200 to cover different starting
        // points.
        logger.setLineSpeed(9600);
        if (c.knob)
            c.knob(logger);
        ASSERT_TRUE(logger.start()) << c.name;
        QTemporaryDir dir;
        const QString gpx = dir.filePath(QStringLiteral("download.gpx"));
        GPS2GPX manager;
        manager.setSkytraqOptions(fastSkytraq());
        QList<QList<int>> progress;
        QString name;
        manager.registerObserverSelectorNotificationName(
            [&](const QString &n, int total, int done) {
                name = n;
                progress.append({total, done});
            },
            QStringLiteral("DownloadingGPXNotification"));
        // Registering an empty callback under another name must not displace the first observer:
        // the reports below still have to arrive there, with the first name.
        manager.registerObserverSelectorNotificationName({}, QStringLiteral("Other"));
        EXPECT_EQ(manager.downloadWithPortToFile(kGPSTypeSkytraq, logger.devicePath(), gpx),
                  c.result)
            << c.name;
        EXPECT_EQ(manager.failure(), c.failure) << c.name;
        EXPECT_EQ(readGpxPoints(TestSupport::readFile(gpx)).trackPoints.size(), c.points) << c.name;
        if (c.points > 0) {
            EXPECT_EQ(name, QStringLiteral("DownloadingGPXNotification")) << c.name;
            // Total first, then sectors done. Two sectors give reports at 0 and 1 done and none at
            // 2, so an observer cannot wait for done to equal total. The row with the unreadable
            // sector reports the same.
            EXPECT_EQ(progress, QList<QList<int>>({{2, 0}, {2, 1}})) << c.name;
        }
    }
}

TEST_F(LoggerManager, SkytraqEraseInformationAndSettings)
{
    SkytraqSimulator logger;
    logger.setSectors(skytraqSectors());
    logger.setLineSpeed(38400);
    SkytraqSimulator::Config config;
    config.totalSectors = 100;
    logger.setConfig(config);
    ASSERT_TRUE(logger.start());
    GPS2GPX manager;
    manager.setSkytraqOptions(fastSkytraq());
    const auto info = manager.getSktraqDeviceInfoAndSettingsWithDevice(logger.devicePath());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->value("TotalSectors"), 100);
    EXPECT_EQ(info->value("LeftSectors"), 99) << "two sectors written";
    EXPECT_EQ(info->value("MaxTime"), 3600);
    EXPECT_EQ(info->value("DatalogEnable"), 1);
    EXPECT_EQ(info->size(), 9);

    // The arguments follow the order in the method name: speed 150 and 0, time 60 and 1, distance
    // 500 and 0, then logging off.
    ASSERT_TRUE(
        manager.setSkytraqDeviceMaxSpeedMinSpeedMaxTimeMinTimeMaxDistanceMinDistanceDatalogEnable(
            logger.devicePath(), 150, 0, 60, 1, 500, 0, 0));
    EXPECT_FALSE(logger.lastConfigWrite().isEmpty());
    // Read back from the logger, where MaxTime was 3600 before. If the read fails, the empty map
    // gives 0 and the check fails without touching an empty optional.
    EXPECT_EQ(manager.getSktraqDeviceInfoAndSettingsWithDevice(logger.devicePath())
                  .value_or(QMap<QString, qint64>{})
                  .value("MaxTime"),
              60);

    EXPECT_TRUE(manager.clearDeviceWithPort(kGPSTypeSkytraq, logger.devicePath()));
    EXPECT_TRUE(logger.erased());
    // Set only after one successful erase, so the same manager must also replace an earlier
    // success with EraseFailed.
    logger.nackMessage(SkytraqMessage::ClearLog);
    EXPECT_FALSE(manager.clearDeviceWithPort(kGPSTypeSkytraq, logger.devicePath()));
    EXPECT_EQ(manager.failure(), Failure::EraseFailed);
}

TEST_F(LoggerManager, ArgumentsAndPorts)
{
    QTemporaryDir dir;
    const QString gpx = dir.filePath(QStringLiteral("x.gpx"));
    // filesRemoved tells how far the call got. A missing device or file name is rejected before
    // the disk is touched, while an unknown type or an absent port is noticed only after the old
    // GPX and its .tmp have been deleted.
    struct Case
    {
        const char *name;
        int tag;
        QString device;
        QString file;
        bool filesRemoved;
        Failure failure;
    } cases[] = {
        {"SkyTraq without a device", kGPSTypeSkytraq, {}, gpx, false, Failure::BadArguments},
        {"no GPX file", kGPSTypeBTCD110, {}, {}, false, Failure::BadArguments},
        {"unknown logger type", 102, {}, gpx, true, Failure::BadArguments},
        {"SkyTraq port missing", kGPSTypeSkytraq, "/dev/ttyUSB-none", gpx, true, Failure::NoLogger},
    };
    for (const Case &c : cases) {
        // Written anew for each row, because an earlier row may have removed them.
        TestSupport::writeFile(gpx, "old");
        TestSupport::writeFile(gpx + ".tmp", "old");
        GPS2GPX manager;
        EXPECT_FALSE(manager.downloadWithPortToFile(c.tag, c.device, c.file)) << c.name;
        EXPECT_EQ(manager.failure(), c.failure) << c.name;
        EXPECT_EQ(QFile::exists(gpx), !c.filesRemoved) << c.name;
        EXPECT_EQ(QFile::exists(gpx + ".tmp"), !c.filesRemoved) << c.name;
    }
    GPS2GPX manager;
    EXPECT_FALSE(manager.getSktraqDeviceInfoAndSettingsWithDevice({}).has_value());
    const QString source = dir.filePath(QStringLiteral("import.gps"));
    // NMEA gives degrees and minutes run together: 12130.0000 is 121 degrees and 30 minutes, or
    // 121.5, and W makes it negative.
    TestSupport::writeFile(source, "---,$GPRMC,080000.000,A,2503.0000,N,12130.0000,W,1.00,0.00,"
                                   "170509,,*00\n");
    ASSERT_TRUE(manager.convertBTCD110FileToGPXFile(source, gpx));
    const GpxPoints imported = readGpxPoints(TestSupport::readFile(gpx));
    ASSERT_EQ(imported.trackPoints.size(), 1);
    EXPECT_NEAR(imported.trackPoints[0].longitude, -121.5, 1e-9);
    // Follows a successful conversion on the same manager, so the failure has to be set anew for
    // the missing source.
    EXPECT_FALSE(manager.convertBTCD110FileToGPXFile(dir.filePath("missing.gps"), gpx));
    EXPECT_EQ(manager.failure(), Failure::ConversionFailed);
}
