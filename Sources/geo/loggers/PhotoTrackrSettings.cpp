/*
 * Converts the logger's settings record to and from BTCD110Settings, checks the values and uploads
 * them, with the voice files where the model takes them. Reading runs from
 * WP_BTCD110_READ_SETTING_VALUE to settingsFromRecord, which replaces several unset or
 * out-of-range values; writing runs through checkSettings, settingsRecord, Open_Wave_File and
 * Update_Data_To_Flash. settingsRecord does no checking of its own, so checkSettings has to come
 * first. Both directions use the connection held by photoTrackrState() and need dump mode to have
 * been entered.
 */
#include "geo/loggers/PhotoTrackrSettings.h"

#include "geo/loggers/LoggerTrace.h"
#include "geo/loggers/PhotoTrackrLogDump.h"
#include "geo/loggers/PhotoTrackrProtocol.h"
#include "platform/Resources.h"

#include <QFile>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBlockSize = 64;
// Slot k starts at 32 + 16 * k, so the second one is at byte 48.
constexpr int kSlotOffset = 32;
constexpr int kSlotSize = 16;

std::uint32_t word(const QByteArray &bytes, int offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[offset + i]);
    return value;
}

// Lowest byte first: 68 01 gives 0x0168, which is 360.
std::uint16_t halfWord(const QByteArray &bytes, int offset)
{
    return std::uint16_t(std::uint8_t(bytes[offset]) | std::uint8_t(bytes[offset + 1]) << 8);
}

void putWord(QByteArray &bytes, int offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

void putHalfWord(QByteArray &bytes, int offset, std::uint16_t value)
{
    bytes[offset] = char(value & 0xFF);
    bytes[offset + 1] = char(value >> 8);
}

// Both 0 and kBTCD110Unused mean that the interval is off.
bool inUse(std::uint32_t interval)
{
    return interval != 0 && interval != kBTCD110Unused;
}

// Both ends of each limit are allowed. Degrees stop at 179 and 89, so no accepted point reaches
// 180 or 90 degrees.
bool pointInRange(const BTCD110Point &point)
{
    struct Limit
    {
        std::uint8_t value, low, high;
    };
    const Limit limits[] = {
        {point.westSign, 0, 1},
        {point.longitudeDegrees, 0, 179},
        {point.longitudeMinutes, 0, 59},
        {point.longitudeSeconds, 0, 59},
        {point.longitudeHundredths, 0, 99},
        {point.southSign, 0, 1},
        {point.latitudeDegrees, 0, 89},
        {point.latitudeMinutes, 0, 59},
        {point.latitudeSeconds, 0, 59},
        {point.latitudeHundredths, 0, 99},
        {point.value, 1, 30},
    };
    for (const Limit &limit : limits)
        if (limit.value < limit.low || limit.value > limit.high)
            return false;
    return true;
}

void sleepMs(int msecs)
{
    if (msecs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(msecs));
}

} // namespace

// Degrees times 1000000 plus minutes in ten-thousandths. Seconds turn into a fraction of a minute,
// cut off: 12 degrees 34 minutes 56.78 seconds gives 12000000 + 340000 + 56780 / 6 = 12349463. The
// largest fraction, 59.99 seconds, is 9998, so it cannot spill into the minutes.
std::uint32_t pointMagnitude(int degrees, int minutes, int seconds, int hundredths)
{
    return std::uint32_t(degrees) * 1000000 + std::uint32_t(minutes) * 10000 +
           std::uint32_t(seconds * 100 + hundredths) * 10 / 6;
}

// The inverse, also cut off, so a round trip may lose a hundredth: for 12349463 the fraction 9463
// * 6 = 56778 gives 56 seconds and 5677 - 5600 = 77 hundredths, where 78 went in.
void pointFromMagnitude(std::uint32_t magnitude, std::uint8_t &degrees, std::uint8_t &minutes,
                        std::uint8_t &seconds, std::uint8_t &hundredths)
{
    degrees = std::uint8_t(magnitude / 1000000);
    minutes = std::uint8_t(magnitude % 1000000 / 10000);
    const std::uint32_t fraction = magnitude % 10000;
    seconds = std::uint8_t(fraction * 6 / 1000);
    hundredths = std::uint8_t(fraction * 6 / 10 - std::uint32_t(seconds) * 100);
}

// A record that is too short gives the default settings. keptSlots is not filled here; a caller
// that wants the slots back byte for byte takes them from the raw record.
BTCD110Settings settingsFromRecord(const QByteArray &record)
{
    BTCD110Settings settings;
    if (record.size() < kBTCD110SettingsSize)
        return settings;
    auto byte = [&](int i) { return std::uint8_t(record[i]); };
    const std::uint32_t time = word(record, 0);
    const std::uint32_t distance = word(record, 4);
    // The time interval wins when both are stored, so the result never has two in use. With
    // neither stored, a distance of 50 is taken.
    if (time != kBTCD110Unused) {
        settings.timeInterval = time;
        settings.distanceInterval = kBTCD110Unused;
    } else if (distance != kBTCD110Unused) {
        settings.timeInterval = kBTCD110Unused;
        settings.distanceInterval = distance;
    } else {
        settings.timeInterval = kBTCD110Unused;
        settings.distanceInterval = 50;
    }
    settings.vibration = byte(8) != 0 ? 2 : 0;
    settings.workingSleepMode = byte(9) == 1 ? 1 : 0;
    const std::uint16_t working = halfWord(record, 10);
    // Brought into 1-60: 0 becomes 1 and 90 becomes 60. The sleep timer is likewise brought into
    // 5-360.
    settings.workingTimer = working > 60 ? 60 : working == 0 ? 1 : working;
    const std::uint16_t sleep = halfWord(record, 12);
    settings.sleepTimer = sleep > 360 ? 360 : sleep <= 4 ? 5 : sleep;
    settings.tagValue = byte(24) == 0xFF ? 1 : byte(24);
    settings.logSpeedLimit = byte(25) == 0xFF ? 0 : byte(25);
    settings.idleTime = byte(26) == 0xFF ? 15 : byte(26);
    settings.tagMode = byte(27) == 0xFF ? 1 : byte(27);
    // The byte is signed: 0xF4 is -12. Anything outside -12..12 becomes 0.
    const auto zone = std::int8_t(byte(28));
    settings.timeZone = zone < -12 || zone > 12 ? 0 : zone;
    settings.carSpeedLimit = byte(29) < 50 || byte(29) > 250 ? 250 : byte(29);
    for (int k = 0; k < kBTCD110PointSlots; ++k) {
        const int slot = kSlotOffset + kSlotSize * k;
        BTCD110Point &point = settings.points[std::size_t(k)];
        // 0xFF at byte 11 of a slot marks it as empty; settingsRecord writes 1 there for a used
        // one.
        if (byte(slot + 11) == 0xFF)
            continue;
        const std::uint32_t longitude = word(record, slot);
        const std::uint32_t latitude = word(record, slot + 4);
        point.inUse = true;
        // Bit 31 carries the hemisphere, and the other 31 bits the magnitude.
        point.westSign = longitude >> 31;
        point.southSign = latitude >> 31;
        pointFromMagnitude(longitude & 0x7FFFFFFF, point.longitudeDegrees, point.longitudeMinutes,
                           point.longitudeSeconds, point.longitudeHundredths);
        pointFromMagnitude(latitude & 0x7FFFFFFF, point.latitudeDegrees, point.latitudeMinutes,
                           point.latitudeSeconds, point.latitudeHundredths);
        point.value = byte(slot + 8);
    }
    return settings;
}

// Returns 0 when the settings can be written, otherwise the code of the first rule broken, so the
// order of the tests decides which code a caller sees.
int checkSettings(const BTCD110Settings &s)
{
    if (inUse(s.timeInterval) && inUse(s.distanceInterval))
        return WP_BTCD110::BothIntervals;
    if (inUse(s.timeInterval) && s.timeInterval > 3600)
        return WP_BTCD110::TimeIntervalRange;
    if (inUse(s.distanceInterval) && s.distanceInterval > 3000)
        return WP_BTCD110::DistanceIntervalRange;
    if (s.logSpeedLimit > 20)
        return WP_BTCD110::LogSpeedRange;
    if (s.idleTime < 2 || s.idleTime > 15)
        return WP_BTCD110::IdleTimeRange;
    if (s.tagMode > 1)
        return WP_BTCD110::TagModeRange;
    if (s.timeZone < -12 || s.timeZone > 12)
        return WP_BTCD110::TimeZoneRange;
    if (s.carSpeedLimit < 50 || s.carSpeedLimit > 250)
        return WP_BTCD110::CarSpeedRange;
    if (s.workingTimer == 0 || s.workingTimer > 120)
        return WP_BTCD110::WorkingTimerRange;
    // The logger itself reports sleep timers up to 360; what it reports must go back as it came.
    if (s.sleepTimer == 0 || s.sleepTimer > 360)
        return WP_BTCD110::SleepTimerRange;
    // With a full set of kept slots the points are not written, so they are not checked either.
    if (s.keptSlots.size() != kBTCD110PointSlots * kSlotSize)
        for (const BTCD110Point &point : s.points)
            if (point.inUse && !pointInRange(point))
                return WP_BTCD110::PointRange;
    // These narrower limits come after the points: a working timer of 90 together with a bad point
    // gives PointRange, and with good points WorkingTimerRange.
    if (s.workingTimer > 60)
        return WP_BTCD110::WorkingTimerRange;
    if (s.sleepTimer < 5)
        return WP_BTCD110::SleepTimerRange;
    return 0;
}

QByteArray settingsRecord(const BTCD110Settings &s)
{
    // Bytes not set below stay 0xFF. This is also what marks an unused slot as empty, since its
    // byte 11 is left alone.
    QByteArray record(kBTCD110SettingsSize, char(0xFF));
    putWord(record, 0, inUse(s.timeInterval) ? s.timeInterval : kBTCD110Unused);
    putWord(record, 4, inUse(s.distanceInterval) ? s.distanceInterval : kBTCD110Unused);
    // In working/sleep mode the vibration value is written as 0, whatever the settings hold.
    record[8] = char(s.workingSleepMode ? 0 : s.vibration);
    record[9] = char(s.workingSleepMode ? 1 : 0);
    putHalfWord(record, 10, s.workingTimer);
    putHalfWord(record, 12, s.sleepTimer);
    record[24] = char(s.tagValue);
    record[25] = char(s.logSpeedLimit);
    record[26] = char(s.idleTime);
    record[27] = char(s.tagMode);
    record[28] = char(s.timeZone);
    record[29] = char(s.carSpeedLimit);
    // Kept slots replace all the points as raw bytes, which avoids the rounding of the conversion.
    // Any other size is ignored and the points are used.
    if (s.keptSlots.size() == kBTCD110PointSlots * kSlotSize) {
        record.replace(kSlotOffset, s.keptSlots.size(), s.keptSlots);
        return record;
    }
    for (int k = 0; k < kBTCD110PointSlots; ++k) {
        const BTCD110Point &point = s.points[std::size_t(k)];
        if (!point.inUse)
            continue;
        const int slot = kSlotOffset + kSlotSize * k;
        // A checked longitude is at most 179599998, well below bit 31, so the sign can be added
        // without touching the magnitude.
        putWord(record, slot,
                pointMagnitude(point.longitudeDegrees, point.longitudeMinutes,
                               point.longitudeSeconds, point.longitudeHundredths) |
                    (point.westSign ? 0x80000000u : 0));
        putWord(record, slot + 4,
                pointMagnitude(point.latitudeDegrees, point.latitudeMinutes, point.latitudeSeconds,
                               point.latitudeHundredths) |
                    (point.southSign ? 0x80000000u : 0));
        record[slot + 8] = char(point.value);
        record[slot + 11] = 1;
    }
    return record;
}

QString btcd110VoiceFolder()
{
    return Resources::path(QStringLiteral("gpswav"));
}

// Joins the files in the order of kBTCD110VoiceFiles. Returns 1 on success; on failure `voice` is
// left unchanged. The limit applies to the joined size, and a total exactly at the limit passes.
int Open_Wave_File(const QString &folder, QByteArray *voice)
{
    QByteArray joined;
    for (const char *name : kBTCD110VoiceFiles) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        if (!file.open(QIODevice::ReadOnly))
            return WP_BTCD110::VoiceFileMissing;
        joined += file.readAll();
        if (joined.size() > kBTCD110VoiceLimit)
            return WP_BTCD110::VoiceTooLarge;
    }
    if (voice)
        *voice = joined;
    return 1;
}

std::uint8_t xorChecksum(const QByteArray &bytes)
{
    std::uint8_t sum = 0;
    for (char byte : bytes)
        sum ^= std::uint8_t(byte);
    return sum;
}

// Returns 1 when the end mark came without a checksum error, 0 when it did not come, or a result
// code. Kind 3 has its own command and an extra wait at the end; any other kind uses the settings
// command.
int Update_Data_To_Flash(int kind, const QByteArray &data, std::uint8_t checksum)
{
    PhotoTrackrState &state = photoTrackrState();
    const PhotoTrackrTimings &timings = state.timings;
    const QByteArray frame = kind == 3
                                 ? commandFrame(0x5D, 0xB2, std::uint32_t(data.size()), checksum)
                                 : commandFrame(0x55, 0xAA, std::uint32_t(data.size()), checksum);
    if (!SendCommAll(frame))
        return WP_BTCD110::NoEndMark;
    sleepMs(timings.uploadSettleMs);
    for (qsizetype at = 0; at < data.size(); at += kBlockSize) {
        const qsizetype length = std::min<qsizetype>(kBlockSize, data.size() - at);
        // Only full blocks are preceded by the gap: 150 bytes go out as 64, 64 and 22, with two
        // gaps.
        if (length == kBlockSize)
            sleepMs(timings.blockGapMs);
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(data.constData() + at);
        if (state.port.write(bytes, std::size_t(length)) != std::size_t(length))
            return WP_BTCD110::NoEndMark;
    }
    // Taken before the reply is awaited, so the final wait for kind 3 includes that time: after a
    // reply at 1500 ms, 4500 of the 6000 ms remain.
    const auto replyStart = Clock::now();
    bool checksumOk = false;
    bool checksumError = false;
    const std::optional<QByteArray> replies =
        readUntilMark(QByteArray(Update_Over_Str), timings.uploadReplyMs);
    if (!replies)
        return 0;
    checksumOk = replies->contains("Checksum    OK");
    checksumError = replies->contains("Checksum Error");
    if (checksumError)
        return WP_BTCD110::ChecksumError;
    // A missing checksum reply is traced but does not fail the upload; the end mark is enough.
    if (!checksumOk)
        loggerTrace(QStringLiteral("BT-CD110 upload ended without a checksum reply\n"));
    if (kind == 3)
        std::this_thread::sleep_until(replyStart +
                                      std::chrono::milliseconds(timings.kernelSettleMs));
    return 1;
}

int WP_BTCD110_READ_SETTING_VALUE(BTCD110Settings *settings, QByteArray *recordRead)
{
    PhotoTrackrState &state = photoTrackrState();
    if (!state.In_dump_mode)
        return WP_BTCD110::NotInDumpMode;
    if (!SendCommAll(commandFrame(0x62, 0xB6)))
        return WP_BTCD110::NoEndMark;
    const QByteArray record = gatherReply(kBTCD110SettingsSize, state.timings.replyMs);
    if (record.size() < kBTCD110SettingsSize)
        return WP_BTCD110::NoEndMark;
    // The outputs are written only after the end mark, so a broken transfer leaves them unchanged.
    if (!Wait_Device_Update_Over(state.timings.endMarkMs))
        return WP_BTCD110::NoEndMark;
    if (settings)
        *settings = settingsFromRecord(record);
    if (recordRead)
        *recordRead = record;
    return WP_BTCD110::SettingsReadDone;
}

int WP_BTCD110_SETTING_DEVICE(const BTCD110Settings &settings, const QString &voiceFolder)
{
    PhotoTrackrState &state = photoTrackrState();
    // Checked before the connection is touched, so bad values get their own code even outside dump
    // mode.
    if (const int refused = checkSettings(settings))
        return refused;
    const QByteArray record = settingsRecord(settings);
    if (!state.In_dump_mode)
        return WP_BTCD110::NotInDumpMode;
    // The voice decision needs this logger's model, read now rather than remembered.
    const int device = Read_SN_From_Device();
    if (device != 1)
        return device;
    QByteArray voice;
    // A model name containing "DPL" gets the record alone. Any other model needs a usable voice
    // folder, and an empty path is refused.
    if (!state.device.dev_ModeName.contains("DPL")) {
        QString folder;
        if (voiceFolder.isEmpty() || CheckDir(voiceFolder, 1, &folder, nullptr) != 0)
            return WP_BTCD110::VoiceFolderFailed;
        const int opened = Open_Wave_File(folder, &voice);
        if (opened != 1)
            return opened;
    }
    Read_Flash_Memory();
    // The record comes first, and the checksum covers both parts.
    const QByteArray total = record + voice;
    const int uploaded = Update_Data_To_Flash(1, total, xorChecksum(total));
    if (uploaded == 1)
        return WP_BTCD110::SettingDone;
    // The upload's 0 for a missing end mark is no result code, so it is returned as NoEndMark.
    return uploaded == WP_BTCD110::ChecksumError ? WP_BTCD110::ChecksumError
                                                 : WP_BTCD110::NoEndMark;
}
