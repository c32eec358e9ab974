/*
 * Finds the logger among the serial ports, brings it into dump mode and runs the queries and the
 * erase over that connection. A port must greet first (openCOM), then answer the dump mode text
 * (enterDumpMode); the query and erase entry points refuse to run until In_dump_mode is set. A
 * command goes out through SendCommAll, which drops older input; readMore appends what arrives to
 * the shared pending bytes, and gatherReply, readUntilMark or the flash size search consume them.
 * Nothing here takes the session mutex, so interleaved callers would consume each other's replies.
 */
#include "geo/loggers/PhotoTrackrProtocol.h"

#include "geo/loggers/LoggerTrace.h"

#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

struct ResultName
{
    int code;
    const char *text;
};

// Codes 9, 10 and 11 share one text, so a text does not identify its code. A code without an entry
// still gets a text from resultText.
constexpr ResultName resultNames[] = {
    {WP_BTCD110::DumpDone, "log dumped"},
    {WP_BTCD110::NoPort, "no logger answered on any port"},
    {WP_BTCD110::NoDumpMode, "the logger did not enter dump mode"},
    {WP_BTCD110::OutOfMemory, "out of memory"},
    {WP_BTCD110::DumpFolderFailed, "the output folder cannot be used"},
    {WP_BTCD110::SortFileFailed, "a work file cannot be created"},
    {WP_BTCD110::OutputFileFailed, "the log text file cannot be written"},
    {WP_BTCD110::DumpFileUnreadable, "a work file cannot be read"},
    {WP_BTCD110::SortFileUnreadable, "a work file cannot be read"},
    {WP_BTCD110::TextFileUnreadable, "a work file cannot be read"},
    {WP_BTCD110::NoEndMark, "the transfer failed or its end mark did not come"},
    {WP_BTCD110::EraseDone, "log erased"},
    {WP_BTCD110::SettingDone, "settings written"},
    {WP_BTCD110::BothIntervals, "a time and a distance interval were both given"},
    {WP_BTCD110::VoiceFileMissing, "a voice file is missing"},
    {WP_BTCD110::VoiceTooLarge, "the voice files are too large"},
    {WP_BTCD110::ChecksumError, "the logger reported a checksum error"},
    {WP_BTCD110::TimeIntervalRange, "the time interval is outside 1-3600"},
    {WP_BTCD110::DistanceIntervalRange, "the distance interval is outside 1-3000"},
    {WP_BTCD110::DllVersionDone, "library version"},
    {WP_BTCD110::SettingsReadDone, "settings read"},
    {WP_BTCD110::VoiceFolderFailed, "the voice folder cannot be used"},
    {WP_BTCD110::IntoDumpMode, "dump mode entered"},
    {WP_BTCD110::ExitDumpMode, "dump mode left"},
    {WP_BTCD110::NotInDumpMode, "not in dump mode"},
    {WP_BTCD110::VersionUnset, "the logger reports no version"},
    {WP_BTCD110::NoReply, "the logger did not reply"},
    {WP_BTCD110::DeviceInfoDone, "device information read"},
    {WP_BTCD110::LogSpeedRange, "the minimum logging speed is above 20"},
    {WP_BTCD110::FirmwarePathFailed, "the firmware path cannot be used"},
    {WP_BTCD110::FirmwareOpenFailed, "the firmware file cannot be opened"},
    {WP_BTCD110::FirmwareSize, "the firmware file is not 65536 bytes"},
    {WP_BTCD110::FirmwareMarker, "the firmware file is refused"},
    {WP_BTCD110::FirmwareDone, "firmware uploaded"},
    {WP_BTCD110::FirmwareChecksum, "the firmware file's checksum does not match"},
    {WP_BTCD110::FirmwareVersionDone, "firmware version read"},
    {WP_BTCD110::NoReplyInTime, "the logger did not reply in time"},
    {WP_BTCD110::GpsTimeDone, "GPS time read"},
    {WP_BTCD110::SerialNumberTooLarge, "the serial number is above 1000000000"},
    {WP_BTCD110::SerialNumberSent, "serial number written"},
    {WP_BTCD110::UnknownDistributor, "the logger belongs to no accepted distributor"},
    {WP_BTCD110::PointRange, "a stored point is out of range"},
    {WP_BTCD110::IdleTimeRange, "the idle time is outside 2-15"},
    {WP_BTCD110::UsedMemoryDone, "used memory read"},
    {WP_BTCD110::TagModeRange, "the tagging mode is above 1"},
    {WP_BTCD110::TimeZoneRange, "the time zone is outside -12..12"},
    {WP_BTCD110::CarSpeedRange, "the car speed limit is outside 50-250"},
    {WP_BTCD110::WorkingTimerRange, "the working timer is outside 1-60"},
    {WP_BTCD110::SleepTimerRange, "the sleep timer is outside 5-360"},
};

// Whole milliseconds until the deadline, never negative. Less than one millisecond counts as 0,
// which the reading loops take as expired.
int msecsLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Takes what the port has within `timeoutMs` into the pending bytes; false on silence.
bool readMore(PhotoTrackrState &state, int timeoutMs)
{
    std::uint8_t chunk[2048];
    const std::size_t got = state.port.readSome(chunk, sizeof chunk, timeoutMs);
    if (got == 0)
        return false;
    state.pending.append(reinterpret_cast<const char *>(chunk), qsizetype(got));
    return true;
}

// The protocol texts go out with their terminating zero, which the plain QByteArray(text)
// constructor leaves out of the size: "W'P Camera Detect" is 17 characters and becomes 18 bytes.
QByteArray withZero(const char *text)
{
    return QByteArray(text, qsizetype(std::strlen(text) + 1));
}

// Starts at the highest byte, so 00 00 80 00 gives 0x00800000. The cast to an unsigned byte
// matters: a negative char would set the upper bits of the result. The caller makes sure that four
// bytes exist at the offset.
std::uint32_t littleEndian32(const QByteArray &bytes, int offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[offset + i]);
    return value;
}

// A fixed-width text field filled to its last byte has no zero and is returned whole.
QByteArray upToZero(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

// Also drops the pending bytes, so that leftovers of one port cannot pass for the greeting of the
// next.
void closePort(PhotoTrackrState &state)
{
    // A pseudo-terminal outlives our descriptor; its next user must not find it held.
    if (state.port.isOpen())
        state.port.setExclusive(false);
    state.port.close();
    state.pending.clear();
}

} // namespace

QString WP_BTCD110::resultText(int code)
{
    for (const ResultName &entry : resultNames)
        if (entry.code == code)
            return QString::fromLatin1(entry.text);
    return QStringLiteral("result %1").arg(code);
}

// Built on the first call and shared by every caller. The reference gives no locking;
// photoTrackrSessionMutex() is there for that.
PhotoTrackrState &photoTrackrState()
{
    static PhotoTrackrState state;
    return state;
}

std::mutex &photoTrackrSessionMutex()
{
    static std::mutex mutex;
    return mutex;
}

void setPhotoTrackrTimings(const PhotoTrackrTimings &timings)
{
    photoTrackrState().timings = timings;
}

// An empty optional brings back the scan of the machine's ports. An empty list is different: no
// port is tried, and the search ends with NoPort.
void setPhotoTrackrPortCandidates(std::optional<QStringList> ports)
{
    photoTrackrState().candidates = std::move(ports);
}

QStringList photoTrackrCandidatePorts()
{
    if (photoTrackrState().candidates)
        return *photoTrackrState().candidates;
    // The logger is a CDC-ACM modem; USB serial bridges are tried too.
    QStringList ports;
    for (const QString &port : SerialPort::availablePorts()) {
        const QString name = QFileInfo(port).fileName();
        if (name.startsWith(QLatin1String("ttyACM")) || name.startsWith(QLatin1String("ttyUSB")))
            ports << port;
    }
    return ports;
}

// The byte 0x17 (23) gives 23 >> 3 = 2 and 23 & 7 = 7, so "2.7".
QString versionText(std::uint8_t byte)
{
    return QString::number(byte >> 3) + QLatin1Char('.') + QString::number(byte & 7);
}

// Only 0x800000 selects the larger layout. Any other value, including 0 for an unread size and
// 0x1000000, gets the smaller one. In both layouts the log holds 16 bytes a record: 0x7D0000 /
// 512000 = 16 and 0x3D0000 / 249856 = 16.
void layoutForFlashSize(std::uint32_t flashSize, std::uint32_t &dataLogSize,
                        std::uint32_t &maxRecords)
{
    if (flashSize == 0x800000) {
        dataLogSize = 0x7D0000;
        maxRecords = 512000;
    } else {
        dataLogSize = 0x3D0000;
        maxRecords = 249856;
    }
}

// The parameter goes into bytes 2-5, lowest byte first: 0x1234 is sent as 34 12 00 00.
QByteArray commandFrame(std::uint8_t code, std::uint8_t sub, std::uint32_t parameter,
                        std::uint8_t last)
{
    QByteArray frame(7, '\0');
    frame[0] = char(code);
    frame[1] = char(sub);
    for (int i = 0; i < 4; ++i)
        frame[2 + i] = char((parameter >> (8 * i)) & 0xFF);
    frame[6] = char(last);
    return frame;
}

// False when the port is closed or lost, or when fewer bytes were written than asked for. Anything
// still wanted from an earlier reply has to be consumed before the next call.
bool SendCommAll(const QByteArray &bytes)
{
    PhotoTrackrState &state = photoTrackrState();
    if (!state.port.isOpen() || state.port.atEnd())
        return false;
    // A late reply to an earlier command must not be taken for the answer to this one.
    state.pending.clear();
    state.port.discardInput();
    loggerTrace(QStringLiteral("BT-CD110 send %1\n").arg(loggerHex(bytes.left(32))));
    return state.port.write(bytes) == std::size_t(bytes.size());
}

// Bytes beyond `count` stay pending for the next reader; Read_SN_From_Device relies on this to
// find the end mark behind its 72 bytes. A short reply is consumed as well, so the caller must
// judge it by its size.
QByteArray gatherReply(int count, int timeoutMs)
{
    PhotoTrackrState &state = photoTrackrState();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (state.pending.size() < count && state.port.isOpen() && !state.port.atEnd()) {
        const int left = msecsLeft(deadline);
        if (left == 0)
            break;
        readMore(state, left);
    }
    const QByteArray reply = state.pending.left(count);
    state.pending.remove(0, reply.size());
    return reply;
}

// The whole pending buffer is searched after each read, so a mark split over two reads is still
// found. The search comes before the deadline test, so a mark that has already arrived counts even
// with no time left. On a timeout the pending bytes are kept.
std::optional<QByteArray> readUntilMark(const QByteArray &mark, int timeoutMs)
{
    PhotoTrackrState &state = photoTrackrState();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const qsizetype at = state.pending.indexOf(mark);
        if (at >= 0) {
            QByteArray before = state.pending.left(at);
            qsizetype end = at + mark.size();
            // The logger sends its end mark with the terminating zero.
            if (end < state.pending.size() && state.pending[end] == '\0')
                ++end;
            state.pending.remove(0, end);
            return before;
        }
        const int left = msecsLeft(deadline);
        if (left == 0 || !state.port.isOpen() || state.port.atEnd())
            return std::nullopt;
        readMore(state, left);
    }
}

// Closes whatever port was open before, so it must not run during a session. Of the failures to
// open, only a refused permission is recorded here; the callers name the others. A port that
// refuses 115200 baud is closed again, so a port still open after a failure is one that stayed
// silent.
bool InitCOM(const QString &path)
{
    PhotoTrackrState &state = photoTrackrState();
    closePort(state);
    if (!state.port.open(path)) {
        if (state.port.errorNumber() == EACCES || state.port.errorNumber() == EPERM) {
            state.portProblem = PhotoTrackrPortProblem::PermissionDenied;
            state.problemPort = path;
        }
        loggerTrace(QStringLiteral("BT-CD110 cannot open %1: %2\n")
                        .arg(path, QString::fromLocal8Bit(strerror(state.port.errorNumber()))));
        return false;
    }
    if (!state.port.setSpeed(115200)) {
        closePort(state);
        return false;
    }
    // Failing to get exclusive use is only traced; the port is used all the same.
    if (!state.port.setExclusive(true))
        loggerTrace(QStringLiteral("BT-CD110 %1 cannot be held for exclusive use\n").arg(path));
    // A modem without modem lines (or a pseudo-terminal) refuses these; the data flows anyway.
    state.port.setDTR(true);
    state.port.setRTS(true);
    return true;
}

// On silence the port is left open on purpose: the callers test isOpen() to tell a port that did
// not greet from one that did not open, then send the exit text and close it.
bool openCOM(const QString &path)
{
    PhotoTrackrState &state = photoTrackrState();
    if (!InitCOM(path))
        return false;
    const QByteArray greeting(OpenComStr);
    // One deadline for the whole wait, by default 3 * 100 = 300 ms, however many reads the
    // greeting is spread over.
    const auto deadline = Clock::now() + std::chrono::milliseconds(state.timings.greetingReads *
                                                                   state.timings.readMs);
    for (;;) {
        if (state.pending.contains(greeting)) {
            // Noise ahead of the greeting goes with it; bytes after it stay pending.
            state.pending.remove(0, state.pending.indexOf(greeting) + greeting.size());
            state.ComName = path;
            return true;
        }
        const int left = msecsLeft(deadline);
        if (left == 0 || state.port.atEnd())
            break;
        readMore(state, left);
    }
    return false;
}

// The first port that greets wins and stays open. The problem fields are reset first, so they
// describe this search alone.
bool AutoOpenCOM()
{
    PhotoTrackrState &state = photoTrackrState();
    state.portProblem = PhotoTrackrPortProblem::None;
    state.problemPort.clear();
    const QStringList ports = photoTrackrCandidatePorts();
    bool opened = false;
    for (const QString &path : ports) {
        if (openCOM(path))
            return true;
        if (state.port.isOpen()) {
            opened = true;
            // A port that opened but did not greet is let go before the next one is tried.
            state.port.write(withZero(HostAP_Exit_Str));
            closePort(state);
        }
    }
    // A refused permission outranks silence: with one port denied and another opened but silent,
    // the result is PermissionDenied, and problemPort still names the denied one.
    if (state.portProblem == PhotoTrackrPortProblem::None)
        state.portProblem =
            opened ? PhotoTrackrPortProblem::NoGreeting : PhotoTrackrPortProblem::NoPort;
    return false;
}

// Waits up to 30 * 100 = 3000 ms by default for the logger's answer. In_dump_mode is left to
// enterDumpMode.
bool Test_Into_Update_Mode()
{
    PhotoTrackrState &state = photoTrackrState();
    if (!SendCommAll(withZero(HostAP_Str)))
        return false;
    return readUntilMark(QByteArray(Device_Str), state.timings.dumpModeReads * state.timings.readMs)
        .has_value();
}

// Returns 0 when the write fails or no known size arrives in time; Flash_Memory_Size then keeps
// its former value.
std::uint32_t Read_Flash_Memory()
{
    PhotoTrackrState &state = photoTrackrState();
    if (!SendCommAll(commandFrame(0x63, 0xB7)))
        return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(state.timings.endMarkMs);
    for (;;) {
        // Other values are read over: the size is looked for in the stream.
        for (std::uint32_t size : kFlashSizes) {
            // The size as it appears on the line, lowest byte first: 0x400000 is looked for as 00
            // 00 40 00. Only the values in kFlashSizes can be recognised.
            QByteArray pattern(4, '\0');
            for (int i = 0; i < 4; ++i)
                pattern[i] = char((size >> (8 * i)) & 0xFF);
            const qsizetype at = state.pending.indexOf(pattern);
            if (at >= 0) {
                state.pending.remove(0, at + 4);
                state.Flash_Memory_Size = size;
                return size;
            }
        }
        const int left = msecsLeft(deadline);
        if (left == 0 || state.port.atEnd())
            return 0;
        readMore(state, left);
    }
}

// An unread size (0) is not an error here: the smaller layout is used and the session goes on. A
// size of 0x1000000 also gets the smaller layout, with a message that only the first 3997696 bytes
// are read.
void Setting_Memory_Size()
{
    PhotoTrackrState &state = photoTrackrState();
    const std::uint32_t size = Read_Flash_Memory();
    layoutForFlashSize(size, state.DATA_LOG_SIZE, state.Max_DB);
    if (size > 0x800000)
        loggerFailure(QStringLiteral("The logger reports %1 bytes of flash; only the first %2 "
                                     "bytes of log are read\n")
                          .arg(size)
                          .arg(state.DATA_LOG_SIZE));
}

// Closes the port without the exit text and leaves In_dump_mode as it is; Exit_Update_Mode does
// both.
void CloseComm()
{
    closePort(photoTrackrState());
}

void Exit_Update_Mode()
{
    PhotoTrackrState &state = photoTrackrState();
    if (state.port.isOpen() && !state.port.atEnd()) {
        state.port.write(withZero(HostAP_Exit_Str));
        // The exit text must have left the machine before the port is closed, or it could be lost
        // with it.
        state.port.drain();
    }
    closePort(state);
    state.In_dump_mode = false;
}

// Bytes that arrive before the end mark are dropped along with it.
bool Wait_Device_Update_Over(int timeoutMs)
{
    return readUntilMark(QByteArray(Update_Over_Str), timeoutMs).has_value();
}

namespace {

// Expects an open port that has just greeted. The flag is set only after the logger has answered;
// if it does not, the port is closed, so a failed attempt leaves no half-open session.
int enterDumpMode(QString *portPath)
{
    PhotoTrackrState &state = photoTrackrState();
    if (!Test_Into_Update_Mode()) {
        Exit_Update_Mode();
        return WP_BTCD110::NoDumpMode;
    }
    Setting_Memory_Size();
    state.In_dump_mode = true;
    if (portPath)
        *portPath = state.ComName;
    return WP_BTCD110::IntoDumpMode;
}

} // namespace

int WP_BTCD110_AUTO_INTO_DUMP_MODE(QString *portPath)
{
    PhotoTrackrState &state = photoTrackrState();
    // The flag is tested first because a search would close the port of the running session. In
    // that case the port problem fields are left untouched.
    if (state.In_dump_mode || !AutoOpenCOM())
        return WP_BTCD110::NoPort;
    return enterDumpMode(portPath);
}

int WP_BTCD110_INTO_DUMP_MODE(const QString &portPath)
{
    PhotoTrackrState &state = photoTrackrState();
    state.portProblem = PhotoTrackrPortProblem::None;
    if (state.In_dump_mode)
        return WP_BTCD110::NoPort;
    if (!openCOM(portPath)) {
        if (state.port.isOpen()) {
            state.port.write(withZero(HostAP_Exit_Str));
            closePort(state);
            // The port opened but stayed silent. In the other branch, a PermissionDenied recorded
            // by InitCOM must not be overwritten with NoPort.
            state.portProblem = PhotoTrackrPortProblem::NoGreeting;
        } else if (state.portProblem == PhotoTrackrPortProblem::None) {
            state.portProblem = PhotoTrackrPortProblem::NoPort;
        }
        return WP_BTCD110::NoPort;
    }
    return enterDumpMode(nullptr);
}

// May be called at any time: without a session it does nothing and returns the same code.
int WP_BTCD110_EXIT_DUMP_MODE()
{
    if (photoTrackrState().In_dump_mode)
        Exit_Update_Mode();
    return WP_BTCD110::ExitDumpMode;
}

// Returns 1 on success, which is not one of the Result codes; otherwise a code the caller can pass
// on. Four single bytes are followed by the serial number at 4 and two 32-byte texts at 8 and 40,
// which makes 72.
int Read_SN_From_Device()
{
    PhotoTrackrState &state = photoTrackrState();
    if (!SendCommAll(commandFrame(0x5B, 0xB0)))
        return WP_BTCD110::NoEndMark;
    const QByteArray reply = gatherReply(kDeviceInfoLength, state.timings.replyMs);
    // Complete silence and a reply that breaks off are told apart: NoReply against NoEndMark.
    if (reply.isEmpty())
        return WP_BTCD110::NoReply;
    if (reply.size() < kDeviceInfoLength)
        return WP_BTCD110::NoEndMark;
    // A version byte of 255 means that no version was set; it would otherwise read as "31.7".
    if (std::uint8_t(reply[1]) == 255 || std::uint8_t(reply[2]) == 255)
        return WP_BTCD110::VersionUnset;
    // Filled as a local copy and stored only after the end mark, so a failed query leaves the
    // earlier device information whole.
    PhotoTrackrDeviceInfo info;
    info.snCountry = info.dev_Country = std::uint8_t(reply[0]);
    info.snFWVersion = std::uint8_t(reply[1]);
    info.snHWVersion = std::uint8_t(reply[2]);
    info.snDateCode = info.dev_DateCode = std::uint8_t(reply[3]);
    info.dev_FWVersion = versionText(info.snFWVersion);
    info.dev_HWVersion = versionText(info.snHWVersion);
    info.dev_SerialNumber = littleEndian32(reply, 4);
    info.dev_DistributorName = upToZero(reply.mid(8, 32));
    info.dev_ModeName = upToZero(reply.mid(40, 32));
    // The database version comes before the end mark, when the logger sends one.
    const std::optional<QByteArray> rest =
        readUntilMark(QByteArray(Update_Over_Str), state.timings.endMarkMs);
    if (!rest)
        return WP_BTCD110::NoEndMark;
    // At most 16 bytes; empty when the end mark follows the 72 bytes directly.
    info.dev_DBVersion = rest->left(kDBVersionLength);
    info.valid = true;
    state.device = info;
    return 1;
}

// Each output may be null, and none is written unless the whole query succeeded.
int WP_BTCD110_READ_DEVICE_INFORMATION(std::uint32_t *serialNumber, QString *firmwareVersion,
                                       QByteArray *distributorName, QByteArray *modelName)
{
    PhotoTrackrState &state = photoTrackrState();
    if (!state.In_dump_mode)
        return WP_BTCD110::NotInDumpMode;
    const int result = Read_SN_From_Device();
    if (result != 1)
        return result;
    if (serialNumber)
        *serialNumber = state.device.dev_SerialNumber;
    if (firmwareVersion)
        *firmwareVersion = state.device.dev_FWVersion;
    if (distributorName)
        *distributorName = state.device.dev_DistributorName;
    if (modelName)
        *modelName = state.device.dev_ModeName;
    return WP_BTCD110::DeviceInfoDone;
}

int WP_BTCD110_READ_MEMORY_USED_SIZE(std::uint32_t *usedBytes)
{
    PhotoTrackrState &state = photoTrackrState();
    // Set before any check, so that a failure cannot be mistaken for 0 bytes used.
    if (usedBytes)
        *usedBytes = 0xFFFFFFFF;
    if (!state.In_dump_mode)
        return WP_BTCD110::NotInDumpMode;
    if (!SendCommAll(commandFrame(0x65, 0xB9)))
        return WP_BTCD110::NoReplyInTime;
    const QByteArray reply = gatherReply(4, state.timings.usedMemoryMs);
    if (reply.size() < 4)
        return WP_BTCD110::NoReplyInTime;
    if (usedBytes)
        *usedBytes = littleEndian32(reply, 0);
    return WP_BTCD110::UsedMemoryDone;
}

// The output is first set to the default 255:255:255 with a zero date, and it keeps that value on
// any failure.
int WP_BTCD110_READ_GPS_UTC_TIME_DATE(PhotoTrackrUtcTime *time)
{
    PhotoTrackrState &state = photoTrackrState();
    PhotoTrackrUtcTime value;
    if (time)
        *time = value;
    if (!state.In_dump_mode)
        return WP_BTCD110::NotInDumpMode;
    if (!SendCommAll(commandFrame(0x64, 0xB8)))
        return WP_BTCD110::NoReplyInTime;
    const QByteArray reply = gatherReply(6, state.timings.endMarkMs);
    if (reply.size() < 6)
        return WP_BTCD110::NoReplyInTime;
    value.hour = std::uint8_t(reply[0]);
    value.minute = std::uint8_t(reply[1]);
    value.second = std::uint8_t(reply[2]);
    value.year = std::uint8_t(reply[3]);
    value.month = std::uint8_t(reply[4]);
    value.day = std::uint8_t(reply[5]);
    // A byte of 255 in any field makes the whole time count as not received. The limits are loose:
    // a zero month or day passes, and the year stays as sent, 0-100.
    if (value.hour >= 25 || value.minute >= 61 || value.second >= 61 || value.year >= 101 ||
        value.month >= 13 || value.day >= 32)
        return WP_BTCD110::NoReplyInTime;
    if (time)
        *time = value;
    return WP_BTCD110::GpsTimeDone;
}

// The flash size is asked for first, but its result does not decide anything: without an answer
// the erase command still follows. EraseDone is returned only once the end mark has come.
int WP_BTCD110_ERASE_All_DB()
{
    PhotoTrackrState &state = photoTrackrState();
    if (!state.In_dump_mode)
        return WP_BTCD110::NotInDumpMode;
    Read_Flash_Memory();
    if (!SendCommAll(commandFrame(0x61, 0xB6)))
        return WP_BTCD110::NoEndMark;
    return Wait_Device_Update_Over(state.timings.endMarkMs) ? WP_BTCD110::EraseDone
                                                            : WP_BTCD110::NoEndMark;
}
