// The PhotoTrackr library against the simulated logger on a pseudo-terminal: the port search
// (ports that do not greet are let go), dump mode, replies that arrive in 64-byte packets or
// run together, the log dump (a wrapped ring, a torn record, a stale end mark, silences, a
// lost end mark), the erase, the settings upload with its checksum and end marks, and the
// serial number.
#include "GpxTrackPoints.h"
#include "PhotoTrackrSimulator.h"
#include "PhotoTrackrTestTimings.h"
#include "TestSupport.h"
#include "geo/loggers/LoggerLogToGPX.h"
#include "geo/loggers/PhotoTrackrLogDump.h"
#include "geo/loggers/PhotoTrackrMaintenance.h"
#include "geo/loggers/PhotoTrackrProtocol.h"
#include "geo/loggers/PhotoTrackrSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The library keeps its state process-wide, reached through photoTrackrState(), so each test has
// to hand it on unused: in fast timings before, out of dump mode and without port candidates
// after.
class PhotoTrackrLibrary : public ::testing::Test
{
protected:
    void SetUp() override { setPhotoTrackrTimings(fastPhotoTrackrTimings()); }
    void TearDown() override
    {
        // Leaving is also allowed when dump mode was not reached or has already been left; the
        // search test expects code 25 for both.
        WP_BTCD110_EXIT_DUMP_MODE();
        // An empty list would not do here: it stands for "no ports at all", as in the "no ports"
        // case of the search test, while nullopt takes the override away.
        setPhotoTrackrPortCandidates(std::nullopt);
    }

    // Starts the logger and enters dump mode on it.
    void enter(PhotoTrackrSimulator &logger)
    {
        // A failed ASSERT in this helper ends only enter() itself; the test that called it runs
        // on.
        ASSERT_TRUE(logger.start());
        // The simulator's pseudo-terminal is the sole candidate, so the search cannot pick a real
        // port of the machine.
        setPhotoTrackrPortCandidates(QStringList{logger.devicePath()});
        ASSERT_EQ(WP_BTCD110_AUTO_INTO_DUMP_MODE(), WP_BTCD110::IntoDumpMode);
    }
};

// The minute goes into the time unchanged, so it must stay within 0 to 59. It also moves the
// latitude, so records differ in place too: minute 7 lies at 25.057.
QByteArray recordAtMinute(int minute)
{
    return PhotoTrackrSimulator::record(25.05 + minute * 0.001, 121.5, 9, 5, 17, 10, minute, 0, 10,
                                        0);
}

// Builds log memory in the order given, with a negative minute standing for an empty record: {40,
// -1, 42} gives three records with a gap in the middle.
QByteArray logOf(const QList<int> &minutes)
{
    QByteArray log;
    for (int minute : minutes)
        log += minute < 0 ? PhotoTrackrSimulator::emptyRecord() : recordAtMinute(minute);
    return log;
}

// The minutes of the points of a log text, in order.
QList<int> minutesInText(const QByteArray &text)
{
    QList<int> minutes;
    // In a time such as 2009-05-17T10:42:00Z the minutes are the two characters from index 14,
    // here 42.
    for (const GpxPoint &point : readGpxPoints(btcd110LogTextToGPX(text)).trackPoints)
        minutes << point.timeText.mid(14, 2).toInt();
    return minutes;
}

} // namespace

TEST_F(PhotoTrackrLibrary, SearchUsesTheFirstPortThatGreets)
{
    // Closing the port never touches standard input, descriptor 0.
    const int stdinFlags = ::fcntl(0, F_GETFD);
    struct Case
    {
        const char *name;
        QStringList ports; // "missing", "quiet", "good", "late", "refusing"
        // Code 3 alone does not tell why a search failed: a missing port and a silent one both
        // give it, and portProblem separates them. Code 4 comes from a logger that did greet, so
        // there the port has no problem.
        int code;
        PhotoTrackrPortProblem problem;
    } cases[] = {
        {"one logger", {"good"}, 24, PhotoTrackrPortProblem::None},
        {"past a missing and a silent port",
         {"missing", "quiet", "good"},
         24,
         PhotoTrackrPortProblem::None},
        {"a late greeting", {"late"}, 24, PhotoTrackrPortProblem::None},
        {"no ports", {}, 3, PhotoTrackrPortProblem::NoPort},
        {"only a missing port", {"missing"}, 3, PhotoTrackrPortProblem::NoPort},
        {"only a silent port", {"quiet"}, 3, PhotoTrackrPortProblem::NoGreeting},
        {"a logger that refuses dump mode", {"refusing"}, 4, PhotoTrackrPortProblem::None},
    };
    for (const Case &c : cases) {
        // Keeps the simulators alive until the checks below are done. The key is the kind, so a
        // case can list each kind of live port only once; a second one would replace and destroy
        // the first.
        std::map<QString, std::unique_ptr<PhotoTrackrSimulator>> loggers;
        QStringList paths;
        for (const QString &kind : c.ports) {
            // A missing port adds a path but no simulator, so the checks over the loggers pass it
            // by.
            if (kind == QLatin1String("missing")) {
                paths << QStringLiteral("/dev/ttyACM-none");
                continue;
            }
            auto logger = std::make_unique<PhotoTrackrSimulator>();
            logger->setGreets(kind != QLatin1String("quiet"));
            logger->setRefusesDumpMode(kind == QLatin1String("refusing"));
            if (kind == QLatin1String("late"))
                logger->setGreetingDelayMs(70);
            ASSERT_TRUE(logger->start()) << c.name;
            paths << logger->devicePath();
            loggers[kind] = std::move(logger);
        }
        setPhotoTrackrPortCandidates(paths);
        QString port;
        // On success the search stores the path it settled on in port, which the loop below uses
        // to tell the chosen logger from the others.
        EXPECT_EQ(WP_BTCD110_AUTO_INTO_DUMP_MODE(&port), c.code) << c.name;
        EXPECT_EQ(photoTrackrState().portProblem, c.problem) << c.name;
        for (const auto &[kind, logger] : loggers) {
            // With {"missing", "quiet", "good"} only "good" may be in dump mode, and "quiet" must
            // have been released. When the search fails nothing counts as chosen, so each logger
            // must be free again.
            const bool chosen = c.code == 24 && logger->devicePath() == port;
            EXPECT_EQ(logger->inDumpMode(), chosen) << c.name << " " << kind.toStdString();
            if (!chosen) {
                // The logger notices the closed port from its own end, perhaps a little later, so
                // this is polled instead of checked once.
                EXPECT_TRUE(TestSupport::waitUntil([&] { return !logger->clientConnected(); }))
                    << c.name << ": " << kind.toStdString() << " is still held";
            }
        }
        // Runs for the failed searches too: leaving gives 25 whether or not a port was found.
        EXPECT_EQ(WP_BTCD110_EXIT_DUMP_MODE(), 25) << c.name;
        EXPECT_FALSE(photoTrackrState().port.isOpen()) << c.name;
        EXPECT_FALSE(photoTrackrState().In_dump_mode) << c.name;
    }
    EXPECT_EQ(WP_BTCD110_EXIT_DUMP_MODE(), 25) << "leaving twice";
    // Had descriptor 0 been closed in the meantime, fcntl would return -1 here instead of the
    // flags read at the start.
    EXPECT_EQ(::fcntl(0, F_GETFD), stdinFlags);
}

TEST_F(PhotoTrackrLibrary, PortWithoutPermissionIsToldApart)
{
    QTemporaryDir dir;
    const QString port = dir.filePath(QStringLiteral("ttyACM0"));
    ASSERT_TRUE(TestSupport::writeFile(port, {}));
    // With rights for the owner alone, a file made by root shuts out the other user that the child
    // process becomes below.
    QFile::setPermissions(port, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Only root can switch to another user, so without root just the plain NoPort result is
    // checked, and the rest is reported as skipped, not as passed.
    if (::geteuid() != 0) {
        setPhotoTrackrPortCandidates(QStringList{port});
        EXPECT_EQ(WP_BTCD110_AUTO_INTO_DUMP_MODE(), WP_BTCD110::NoPort);
        GTEST_SKIP() << "the port belongs to this user; run as root to check the refusal";
    }
    // Root may open anything: the search runs as a user without rights to the port.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on each path. Returning would run the rest of the test
    // program a second time, and the destructor of dir would delete the folder under the parent.
    // Status 0 means the expected refusal, 1 another result, 2 that the user could not be changed.
    if (child == 0) {
        // The group has to go first: once setuid has given up root, the process may no longer
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        setPhotoTrackrPortCandidates(QStringList{port});
        const int code = WP_BTCD110_AUTO_INTO_DUMP_MODE();
        const PhotoTrackrState &state = photoTrackrState();
        ::_exit(code == 3 && state.portProblem == PhotoTrackrPortProblem::PermissionDenied &&
                        state.problemPort == port
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only for a child that exited by itself, not for one ended by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PhotoTrackrLibrary, DeviceInformationWhateverThePackets)
{
    // The same reply has to decode to the same values however the bytes are cut up on their way.
    for (bool coalesced : {false, true}) {
        PhotoTrackrSimulator logger;
        logger.setCoalesced(coalesced);
        logger.setDeviceInformation(
            PhotoTrackrSimulator::deviceInfo(0x13, 4242, "WondeProud Tech. Co.", "BT-CD110 DPL"));
        enter(logger);
        std::uint32_t serial = 0;
        QString firmware;
        QByteArray distributor, model;
        ASSERT_EQ(WP_BTCD110_READ_DEVICE_INFORMATION(&serial, &firmware, &distributor, &model), 29)
            << coalesced;
        EXPECT_EQ(serial, 4242u);
        EXPECT_EQ(firmware, QStringLiteral("2.3"));
        EXPECT_EQ(distributor, QByteArray("WondeProud Tech. Co."));
        EXPECT_EQ(model, QByteArray("BT-CD110 DPL"));
        EXPECT_EQ(photoTrackrState().device.dev_HWVersion, QStringLiteral("1.1"));
        // This field keeps its full 16 bytes, 6 characters and 10 zero bytes, whereas distributor
        // and model come back without padding.
        EXPECT_EQ(photoTrackrState().device.dev_DBVersion,
                  QByteArray("DB-1.0").leftJustified(16, '\0'));
        // The next command must not see what is left of this reply.
        std::uint32_t used = 0;
        EXPECT_EQ(WP_BTCD110_READ_MEMORY_USED_SIZE(&used), 45) << coalesced;
        WP_BTCD110_EXIT_DUMP_MODE();
    }
}

TEST_F(PhotoTrackrLibrary, FlashSizeChoosesTheLogLayout)
{
    struct Case
    {
        // A record takes 16 bytes, so records is logSize / 16: 0x3D0000 is 3997696 bytes, or
        // 249856 records. In the first two rows the log is 0x30000 bytes smaller than the flash;
        // the third size gets the same layout as the first.
        std::uint32_t flash, logSize, records;
    } cases[] = {
        {0x400000, 0x3D0000, 249856},
        {0x800000, 0x7D0000, 512000},
        {0x1000000, 0x3D0000, 249856},
    };
    for (const Case &c : cases) {
        PhotoTrackrSimulator logger;
        logger.setFlashSize(c.flash);
        enter(logger);
        // No command is sent in between: entering dump mode has already filled in these sizes.
        EXPECT_EQ(photoTrackrState().Flash_Memory_Size, c.flash);
        EXPECT_EQ(photoTrackrState().DATA_LOG_SIZE, c.logSize) << c.flash;
        EXPECT_EQ(photoTrackrState().Max_DB, c.records) << c.flash;
        WP_BTCD110_EXIT_DUMP_MODE();
    }
}

TEST_F(PhotoTrackrLibrary, SimpleCommands)
{
    std::uint32_t used = 0;
    PhotoTrackrUtcTime time;
    EXPECT_EQ(WP_BTCD110_READ_MEMORY_USED_SIZE(&used), 26) << "outside dump mode";
    // The refused call overwrites the 0 set above, so a caller cannot take an old value for an
    // answer.
    EXPECT_EQ(used, 0xFFFFFFFFu);
    EXPECT_EQ(WP_BTCD110_READ_GPS_UTC_TIME_DATE(&time), 26);
    EXPECT_EQ(WP_BTCD110_ERASE_All_DB(), 26);
    EXPECT_EQ(WP_BTCD110_READ_DEVICE_INFORMATION(nullptr, nullptr, nullptr, nullptr), 26);

    PhotoTrackrSimulator logger;
    logger.setUsedBytes(123456);
    enter(logger);
    EXPECT_EQ(WP_BTCD110_READ_MEMORY_USED_SIZE(&used), 45);
    EXPECT_EQ(used, 123456u);
    ASSERT_EQ(WP_BTCD110_READ_GPS_UTC_TIME_DATE(&time), 39);
    // The year counts from 2000, so 9 is 2009.
    EXPECT_EQ(QList<int>({time.hour, time.minute, time.second, time.year, time.month, time.day}),
              QList<int>({8, 30, 0, 9, 5, 17}));
    // The bytes are hour, minute, second, year, month and day: 8:30:00 on day 17 of month 13. The
    // length 6 is given because the zero byte for the seconds would otherwise end the string.
    logger.setGpsTime(QByteArray("\x08\x1E\x00\x09\x0D\x11", 6));
    EXPECT_EQ(WP_BTCD110_READ_GPS_UTC_TIME_DATE(&time), 38) << "month 13";
    // A rejected time does not leave the 8 of the previous good reading behind.
    EXPECT_EQ(time.hour, 255);
}

TEST_F(PhotoTrackrLibrary, DumpWritesTheLogInWrittenOrder)
{
    struct Case
    {
        const char *name;
        // Minutes in memory order. In {40, -1, 42, -1, -1, 20, 21} the lone -1 is a torn record
        // and the pair marks the wrap, so the oldest record is the 20 after it and the text runs
        // 20, 21, 40, 42.
        QList<int> log;
        std::function<void(PhotoTrackrSimulator &)> knob;
        int code;
        QList<int> minutes;
        // Dump commands the logger must have seen. One stale end mark or one silence costs a
        // second request, lasting silence ends after five, and a lost end mark fails without
        // another try.
        int requests;
    } cases[] = {
        {"a log that never wrapped", {0, 1, 2}, {}, 2, {0, 1, 2}, 1},
        {"a wrapped ring with a torn record",
         {40, -1, 42, -1, -1, 20, 21},
         {},
         2,
         {20, 21, 40, 42},
         1},
        {"a stale end mark first",
         {5, 6},
         [](PhotoTrackrSimulator &s) { s.staleEndMarkAt(1000); },
         2,
         {5, 6},
         2},
        {"a silence, then the whole log",
         {5, 6},
         [](PhotoTrackrSimulator &s) { s.stopDumpAt(2048, 1); },
         2,
         {5, 6},
         2},
        {"a logger that falls silent for good",
         {5, 6},
         [](PhotoTrackrSimulator &s) { s.stopDumpAt(2048, -1); },
         12,
         {},
         5},
        {"a lost end mark",
         {5, 6},
         [](PhotoTrackrSimulator &s) { s.dropEndMark(0x60); },
         12,
         {},
         1},
    };
    for (const Case &c : cases) {
        PhotoTrackrSimulator logger;
        logger.setLog(logOf(c.log));
        // Calling an empty std::function throws, and the cases with {} have no knob.
        if (c.knob)
            c.knob(logger);
        enter(logger);
        QTemporaryDir dir;
        // The folder "logs" does not exist yet, so the dump has to create it.
        const QString output = dir.filePath(QStringLiteral("logs/download.txt"));
        EXPECT_EQ(WP_BTCD110_DUMP_DB(output), c.code) << c.name;
        EXPECT_EQ(logger.dumpRequests(), c.requests) << c.name;
        // A failed dump must not leave a partial log under the name the user chose.
        EXPECT_EQ(QFile::exists(output), c.code == 2) << c.name;
        if (c.code == 2) {
            EXPECT_EQ(minutesInText(TestSupport::readFile(output)), c.minutes) << c.name;
        }
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("logs"))).entryList(QDir::Files).size(),
                  c.code == 2 ? 1 : 0)
            << c.name << ": no work files are left";
        WP_BTCD110_EXIT_DUMP_MODE();
    }
}

TEST_F(PhotoTrackrLibrary, EraseNeedsItsEndMark)
{
    for (bool lost : {false, true}) {
        PhotoTrackrSimulator logger;
        logger.setLog(logOf({1, 2, 3}));
        if (lost)
            logger.dropEndMark(0x61);
        enter(logger);
        EXPECT_EQ(WP_BTCD110_ERASE_All_DB(), lost ? 12 : 13) << lost;
        // The simulator erases even when it then withholds the end mark. Code 12 therefore means
        // the erase was not confirmed, not that the log is still there.
        EXPECT_TRUE(logger.logMemory().isEmpty());
        WP_BTCD110_EXIT_DUMP_MODE();
    }
}

TEST_F(PhotoTrackrLibrary, SettingsUploadIsConfirmedOrFails)
{
    BTCD110Settings values;
    values.timeInterval = 10;
    values.sleepTimer = 300;
    values.workingTimer = 20;
    values.carSpeedLimit = 199;
    QByteArray voice;
    // Reads the voices the way the upload does, to know the expected size and content: 256 bytes
    // of settings with the voice data behind them.
    ASSERT_EQ(Open_Wave_File(btcd110VoiceFolder(), &voice), 1);
    struct Case
    {
        const char *name;
        QByteArray model;
        std::function<void(PhotoTrackrSimulator &)> knob;
        // Changes what the caller passes in, whereas knob changes how the logger behaves.
        std::function<void(BTCD110Settings &, QString &)> edit;
        int code;
        int uploadSize; // -1: nothing uploaded
    } cases[] = {
        {"settings and voices", "BT-CD110", {}, {}, 14, int(256 + voice.size())},
        {"a DPL model takes no voices", "BT-CD110 DPL", {}, {}, 14, 256},
        {"checksum error",
         "BT-CD110",
         [](PhotoTrackrSimulator &s) { s.setUploadChecksumError(true); },
         {},
         18,
         int(256 + voice.size())},
        {"lost end mark",
         "BT-CD110",
         [](PhotoTrackrSimulator &s) { s.dropEndMark(0x55); },
         {},
         12,
         int(256 + voice.size())},
        {"refused value",
         "BT-CD110",
         {},
         [](BTCD110Settings &s, QString &) { s.timeInterval = 3601; },
         19,
         -1},
        {"no voice folder",
         "BT-CD110",
         {},
         [](BTCD110Settings &, QString &folder) { folder = QStringLiteral("/nonexistent"); },
         23,
         -1},
    };
    for (const Case &c : cases) {
        PhotoTrackrSimulator logger;
        logger.setDeviceInformation(
            PhotoTrackrSimulator::deviceInfo(0x13, 1, "WondeProud Tech. Co.", c.model));
        if (c.knob)
            c.knob(logger);
        enter(logger);
        // A fresh copy for each case, so that an edit such as the interval of 3601 does not reach
        // the next one.
        BTCD110Settings settings = values;
        QString folder = btcd110VoiceFolder();
        if (c.edit)
            c.edit(settings, folder);
        EXPECT_EQ(WP_BTCD110_SETTING_DEVICE(settings, folder), c.code) << c.name;
        const QList<PhotoTrackrSimulator::Upload> uploads = logger.uploads();
        // A refused value or a missing voice folder must be found before anything is sent; a
        // checksum error or lost end mark shows only after one full upload.
        ASSERT_EQ(uploads.size(), c.uploadSize < 0 ? 0 : 1) << c.name;
        if (c.uploadSize >= 0) {
            const PhotoTrackrSimulator::Upload &upload = uploads[0];
            EXPECT_EQ(upload.code, 0x55) << c.name;
            EXPECT_EQ(upload.data.size(), c.uploadSize) << c.name;
            EXPECT_EQ(upload.declaredLength, std::uint32_t(c.uploadSize)) << c.name;
            // The checksum is the XOR of all bytes sent, settings and voices together: 0x12 and
            // 0x34 give 0x26.
            std::uint8_t sum = 0;
            for (char byte : upload.data)
                sum ^= std::uint8_t(byte);
            EXPECT_EQ(upload.declaredChecksum, sum) << c.name;
            EXPECT_EQ(upload.data.mid(256), c.uploadSize > 256 ? voice : QByteArray()) << c.name;
        }
        if (c.code == 14) {
            BTCD110Settings back;
            // Reads the values back from the logger, which shows that they arrived in the right
            // fields and not just with a matching checksum.
            ASSERT_EQ(WP_BTCD110_READ_SETTING_VALUE(&back), 22) << c.name;
            EXPECT_EQ(back.sleepTimer, 300) << c.name;
            EXPECT_EQ(back.timeInterval, 10u) << c.name;
            EXPECT_EQ(back.carSpeedLimit, 199) << c.name;
        }
        WP_BTCD110_EXIT_DUMP_MODE();
    }
}

TEST_F(PhotoTrackrLibrary, SerialNumberForAcceptedDistributorsOnly)
{
    for (const char *distributor : {"WondeProud Tech. Co.", "Someone Else"}) {
        const bool accepted = QByteArray(distributor) != "Someone Else";
        PhotoTrackrSimulator logger;
        logger.setDeviceInformation(
            PhotoTrackrSimulator::deviceInfo(0x13, 7, distributor, "BT-CD110"));
        enter(logger);
        EXPECT_EQ(WP_BTCD110_Setting_SN(1000000000), accepted ? 41 : 42) << distributor;
        // The accepted distributor gets the new number; the other logger must keep the 7 it was
        // set up with.
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return logger.serialNumber() == (accepted ? 1000000000u : 7u);
        })) << distributor;
        WP_BTCD110_EXIT_DUMP_MODE();
    }
    // The loop has left dump mode, so the upgrade is refused with 26, like the other commands
    // outside it.
    EXPECT_EQ(WP_BTCD110_FW_UPGRADE(QStringLiteral("/nonexistent/kernel.bin")), 26);
}
