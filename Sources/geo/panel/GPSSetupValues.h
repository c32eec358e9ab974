// How the logger setup window turns a logger's information into its controls and its controls
// into the logger manager's arguments, for the PhotoTrackr and the SkyTraq loggers. Every field
// is range-checked: a value the logger cannot hold is refused with the field named, never cut
// down to fit. 65535 marks a SkyTraq threshold that is not used. Pure functions; any thread.
#pragma once

#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>

namespace GPSSetupValues {

inline constexpr std::uint32_t kSkytraqUnused = 65535;

// The SkyTraq settings window: memory, logging and the three thresholds.
struct SkytraqControls
{
    QString memoryText; // "75.0%", or "?" when the counts make no sense
    int memoryMaximum = 0, memoryValue = 0;
    bool logging = false;
    bool speedOn = false, timeOn = false, distanceOn = false;
    int row = 0; // 0 the maximum thresholds, 1 the minimum thresholds
    QString speed, time, distance;
};
SkytraqControls skytraqControls(const QMap<QString, qint64> &info);

struct SkytraqArguments
{
    std::uint32_t maxSpeed = kSkytraqUnused, minSpeed = kSkytraqUnused;
    std::uint32_t maxTime = kSkytraqUnused, minTime = kSkytraqUnused;
    std::uint32_t maxDistance = kSkytraqUnused, minDistance = kSkytraqUnused;
    std::uint8_t datalogEnable = 0;
    bool operator==(const SkytraqArguments &) const = default;
};
// Missing when a field in use is not a whole number from 0 to 65534 (badField names it).
std::optional<SkytraqArguments> skytraqArguments(const SkytraqControls &controls,
                                                 QString *badField = nullptr);

// The PhotoTrackr settings window.
struct PhotoTrackrControls
{
    QMap<QString, QString> labels; // FirmwareVersion ... MemoryFreeSize as shown
    int intervalTag = 0;           // 0 by time, 1 by distance
    QString intervalTime, intervalDistance;
    int vibrationTag = 0, autoWakeUpTag = 0, taggingFunctionTag = 0; // 1 is off
    int taggingModeTag = 0;                                          // 1 is "User"
    QString idleTime, sleep, wakeUp, minimumLoggingSpeed;
};
PhotoTrackrControls photoTrackrControls(const QMap<QString, QString> &info);

struct PhotoTrackrArguments
{
    std::uint32_t timeInterval = 0xFFFFFFFF, distanceInterval = 0xFFFFFFFF;
    bool vibration = false;
    std::uint8_t idleTime = 0;
    bool autoWakeUp = false;
    std::uint16_t sleep = 0, wakeUp = 0;
    bool taggingFunction = false;
    std::uint8_t taggingMode = 1;
    std::uint8_t minimumLoggingSpeed = 0;
    bool operator==(const PhotoTrackrArguments &) const = default;
};
// Missing when a field is out of range: the interval in use 1 to 4294967294, the idle time,
// sleep, wake-up and minimum speed 0 to 255.
std::optional<PhotoTrackrArguments> photoTrackrArguments(const PhotoTrackrControls &controls,
                                                         QString *badField = nullptr);

} // namespace GPSSetupValues
