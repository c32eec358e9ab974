// The PhotoTrackr (BT-CD110) logger library: finding the logger's port, its greeting, dump
// mode, the 7-byte command frames and the simple commands (device information, used memory,
// flash size, GPS time, erase). The library keeps one connection for the whole process, so
// its callers run one operation at a time (GPS2GPX holds photoTrackrSessionMutex() for it).
// Entry points return the library's numbered result codes.
#pragma once

#include "platform/SerialPort.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <mutex>
#include <optional>

namespace WP_BTCD110 {
enum Result : int {
    DumpDone = 2,
    NoPort = 3, // already in dump mode, or no port greeted
    NoDumpMode = 4,
    OutOfMemory = 5,
    DumpFolderFailed = 6,
    SortFileFailed = 7,
    OutputFileFailed = 8,
    DumpFileUnreadable = 9,
    SortFileUnreadable = 10,
    TextFileUnreadable = 11,
    NoEndMark = 12, // no end mark, or a write to the logger failed
    EraseDone = 13,
    SettingDone = 14,
    BothIntervals = 15,
    VoiceFileMissing = 16,
    VoiceTooLarge = 17,
    ChecksumError = 18,
    TimeIntervalRange = 19,
    DistanceIntervalRange = 20,
    DllVersionDone = 21,
    SettingsReadDone = 22,
    VoiceFolderFailed = 23,
    IntoDumpMode = 24,
    ExitDumpMode = 25,
    NotInDumpMode = 26,
    VersionUnset = 27,
    NoReply = 28,
    DeviceInfoDone = 29,
    LogSpeedRange = 30,
    FirmwarePathFailed = 31,
    FirmwareOpenFailed = 32,
    FirmwareSize = 33,
    FirmwareMarker = 34,
    FirmwareDone = 35,
    FirmwareChecksum = 36,
    FirmwareVersionDone = 37,
    NoReplyInTime = 38,
    GpsTimeDone = 39,
    SerialNumberTooLarge = 40,
    SerialNumberSent = 41,
    UnknownDistributor = 42,
    PointRange = 43,
    IdleTimeRange = 44,
    UsedMemoryDone = 45,
    TagModeRange = 46,
    TimeZoneRange = 47,
    CarSpeedRange = 48,
    WorkingTimerRange = 49,
    SleepTimerRange = 50,
};
// A short English text of a result code, for logs and failure reasons.
QString resultText(int code);
} // namespace WP_BTCD110

// Protocol texts, byte-exact.
constexpr char OpenComStr[] = "WondeProud Tech. Co. BT-CD110\r\n";
constexpr char HostAP_Str[] = "W'P Camera Detect";   // sent with its terminating zero
constexpr char Device_Str[] = "WP GPS+BT";           // dump mode began
constexpr char HostAP_Exit_Str[] = "WP AP-Exit";     // sent with its terminating zero
constexpr char Update_Over_Str[] = "WP Update Over"; // end mark

constexpr std::uint32_t kFlashSizes[] = {0x400000, 0x800000, 0x1000000, 0x2000000};
constexpr int kDeviceInfoLength = 72;
constexpr int kDBVersionLength = 16;

// How long the library waits. The defaults are the logger's pace; tests shorten them.
struct PhotoTrackrTimings
{
    int greetingReads = 3;     // reads of the greeting after opening a port
    int readMs = 100;          // one read of the port
    int dumpModeReads = 30;    // reads awaiting "WP GPS+BT"
    int endMarkMs = 2000;      // end mark, flash size, GPS time
    int usedMemoryMs = 1000;   // used memory reply
    int replyMs = 2000;        // device information and settings records
    int dumpIdleReads = 10;    // silent reads before a dump transfer is restarted
    int dumpRestarts = 5;      // restarts of a silent transfer
    int dumpGiveUpReads = 50;  // silent reads in a row that fail the dump
    int uploadSettleMs = 2000; // after the upload frame, before the data
    int blockGapMs = 2;        // before each full 64-byte block
    int uploadReplyMs = 5000;  // the checksum reply and end mark after an upload
    int kernelSettleMs = 6000; // in all after a firmware upload
};

// Why no logger was found.
enum class PhotoTrackrPortProblem {
    None,
    NoPort,           // no candidate port exists
    PermissionDenied, // a port exists but may not be opened (the dialout group)
    NoGreeting,       // ports opened, none greeted
};

// Device information, filled by the serial-number query.
struct PhotoTrackrDeviceInfo
{
    std::uint8_t dev_Country = 0;
    QString dev_FWVersion, dev_HWVersion;
    std::uint8_t dev_DateCode = 0;
    std::uint32_t dev_SerialNumber = 0;
    QByteArray dev_DistributorName, dev_ModeName; // up to the first zero
    QByteArray dev_DBVersion;
    std::uint8_t snCountry = 0, snFWVersion = 0, snHWVersion = 0, snDateCode = 0;
    bool valid = false;
};

// The library's one connection. A closed port is the only "no port"; nothing else stands for
// it.
struct PhotoTrackrState
{
    SerialPort port;
    QByteArray pending; // read from the port, not yet consumed
    bool In_dump_mode = false;
    QString ComName;
    std::uint32_t Flash_Memory_Size = 0;
    std::uint32_t DATA_LOG_SIZE = 0x3D0000;
    std::uint32_t Max_DB = 249856;
    PhotoTrackrDeviceInfo device;
    PhotoTrackrPortProblem portProblem = PhotoTrackrPortProblem::None;
    QString problemPort; // the port the problem was seen on
    PhotoTrackrTimings timings;
    std::optional<QStringList> candidates;
};

PhotoTrackrState &photoTrackrState();
std::mutex &photoTrackrSessionMutex();

void setPhotoTrackrTimings(const PhotoTrackrTimings &timings);
// The ports the search tries; by default the machine's CDC-ACM and USB serial ports.
void setPhotoTrackrPortCandidates(std::optional<QStringList> ports);
QStringList photoTrackrCandidatePorts();

// Entry points.
int WP_BTCD110_AUTO_INTO_DUMP_MODE(QString *portPath = nullptr);
int WP_BTCD110_INTO_DUMP_MODE(const QString &portPath);
int WP_BTCD110_EXIT_DUMP_MODE();
int WP_BTCD110_READ_DEVICE_INFORMATION(std::uint32_t *serialNumber, QString *firmwareVersion,
                                       QByteArray *distributorName, QByteArray *modelName);
int WP_BTCD110_READ_MEMORY_USED_SIZE(std::uint32_t *usedBytes);
struct PhotoTrackrUtcTime
{
    int hour = 255, minute = 255, second = 255, year = 0, month = 0, day = 0;
};
int WP_BTCD110_READ_GPS_UTC_TIME_DATE(PhotoTrackrUtcTime *time);
int WP_BTCD110_ERASE_All_DB();

// Internal steps, open to the other modules of the library.
bool InitCOM(const QString &path);
bool openCOM(const QString &path);
bool AutoOpenCOM();
bool Test_Into_Update_Mode();
void Setting_Memory_Size();
std::uint32_t Read_Flash_Memory();
void Exit_Update_Mode();
void CloseComm();
int Read_SN_From_Device();
bool Wait_Device_Update_Over(int timeoutMs);

// One 7-byte command frame.
QByteArray commandFrame(std::uint8_t code, std::uint8_t sub, std::uint32_t parameter = 0,
                        std::uint8_t last = 0);
// Drops stale input, then writes the bytes whole.
bool SendCommAll(const QByteArray &bytes);
// Exactly `count` bytes gathered within `timeoutMs` of a monotonic clock, or fewer on a
// silent or lost line.
QByteArray gatherReply(int count, int timeoutMs);
// Reads until `mark` appears in the stream; the bytes before it (the mark is consumed), or
// none after `timeoutMs`.
std::optional<QByteArray> readUntilMark(const QByteArray &mark, int timeoutMs);

// The version text "major.minor" of a version byte (major in bits 3-7, minor in bits 0-2).
QString versionText(std::uint8_t byte);
// The memory layout of a reported flash size: log bytes and records.
void layoutForFlashSize(std::uint32_t flashSize, std::uint32_t &dataLogSize,
                        std::uint32_t &maxRecords);
