// The PhotoTrackr's logging settings: the 256-byte settings record (read with its defaults and
// clamps, checked and built for writing), the voice prompts uploaded with it, and the flash
// upload that the firmware upgrade shares. The record functions are pure (any thread); the
// entry points belong to the library's one connection (PhotoTrackrProtocol.h).
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

constexpr int kBTCD110SettingsSize = 256;
constexpr int kBTCD110PointSlots = 10;
constexpr int kBTCD110VoiceLimit = 0x200FF;
constexpr std::uint32_t kBTCD110Unused = 0xFFFFFFFF;

// The voice prompts, in upload order.
constexpr const char *kBTCD110VoiceFiles[] = {
    "battery_low.wav",  "BT_close.wav",
    "BT_open.wav",      "Error_Beep.wav",
    "GPS_search.wav",   "GPS_search_finished.wav",
    "OK_Beep.wav",      "OK1_Beep.wav",
    "Tag_One_Data.wav", "Tag_Continuous_Data.wav",
    "00.wav",           "01.wav",
    "02.wav",           "03.wav",
    "04.wav",           "05.wav",
    "06.wav",           "07.wav",
    "08.wav",           "09.wav",
    "Di.wav",
};

// A stored point as the entry points exchange it (16 bytes; a free slot is all 0xFF).
struct BTCD110Point
{
    std::uint8_t westSign = 0, longitudeDegrees = 0, longitudeMinutes = 0, longitudeSeconds = 0,
                 longitudeHundredths = 0;
    std::uint8_t southSign = 0, latitudeDegrees = 0, latitudeMinutes = 0, latitudeSeconds = 0,
                 latitudeHundredths = 0;
    std::uint8_t value = 0;
    bool inUse = false;
};

struct BTCD110Settings
{
    std::uint32_t timeInterval = kBTCD110Unused;
    std::uint32_t distanceInterval = kBTCD110Unused;
    std::uint8_t vibration = 0;
    std::uint8_t tagValue = 1;
    std::uint8_t logSpeedLimit = 0;
    std::array<BTCD110Point, kBTCD110PointSlots> points{};
    std::uint8_t idleTime = 15;
    std::uint8_t tagMode = 1;
    std::int8_t timeZone = 0;
    std::uint8_t carSpeedLimit = 250;
    std::uint8_t workingSleepMode = 0;
    // Both timers are 16-bit in the record and are kept whole, so that a value read is
    // written back unchanged.
    std::uint16_t workingTimer = 1;
    std::uint16_t sleepTimer = 5;
    // When 160 bytes: the point slots exactly as the logger stored them, written back in place
    // of `points` (whose conversions lose hundredths of a second).
    QByteArray keptSlots;
};

// degrees x 1000000 + minutes x 10000 + (seconds x 100 + hundredths) x 10 / 6, and back.
std::uint32_t pointMagnitude(int degrees, int minutes, int seconds, int hundredths);
void pointFromMagnitude(std::uint32_t magnitude, std::uint8_t &degrees, std::uint8_t &minutes,
                        std::uint8_t &seconds, std::uint8_t &hundredths);

// The values a settings record delivers, by the read rules.
BTCD110Settings settingsFromRecord(const QByteArray &record);
// 0 when the values may be written, else the refusal code (15, 19, 20, 30, 43, 44, 46-50).
int checkSettings(const BTCD110Settings &settings);
// The 256-byte record of values that passed the check.
QByteArray settingsRecord(const BTCD110Settings &settings);

// The voice files of `folder` in upload order, joined: 1, 16 a file is missing, 17 too large.
int Open_Wave_File(const QString &folder, QByteArray *voice);
// The installed voice folder.
QString btcd110VoiceFolder();

std::uint8_t xorChecksum(const QByteArray &bytes);
// Uploads `data` to the logger's flash (kind 0 or 1 settings and voices, 3 firmware): 1 done,
// 0 no end mark in time, 12 a write failed, 18 the logger reported a checksum error.
int Update_Data_To_Flash(int kind, const QByteArray &data, std::uint8_t checksum);

// 22 done; 26 not in dump mode; 12 no record or no end mark.
// `record` receives the 256 bytes as read.
int WP_BTCD110_READ_SETTING_VALUE(BTCD110Settings *settings, QByteArray *record = nullptr);
// Checks the values, reads the device information in the same session (a model whose name
// holds "DPL" gets no voices), then uploads the record and the voices: 14 done; a refusal
// code; 23, 16, 17 the voice files; 26 not in dump mode; 27, 28 the device information;
// 12 a write failed or the end mark did not come; 18 the logger reported a checksum error.
int WP_BTCD110_SETTING_DEVICE(const BTCD110Settings &settings, const QString &voiceFolder);
