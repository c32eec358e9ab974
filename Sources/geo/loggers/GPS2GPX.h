// The logger manager: the one entry to the two built-in logger families (tag 100 the GiSTEQ
// PhotoTrackr, tag 101 the SkyTraq loggers) for downloading a log into GPX, erasing it, the
// device information dictionaries and the settings writers. A caller makes one for one
// operation. Calls block for seconds; they may run on a job thread (progress is reported on
// that thread). PhotoTrackr operations of several managers wait for each other.
#pragma once

#include "geo/loggers/SkytraqLogger.h"

#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

constexpr int kGPSTypeBTCD110 = 100;
constexpr int kGPSTypeSkytraq = 101;
constexpr char kEraseAllMarker[] = ":ERASE_All";

class GPS2GPX
{
public:
    // Why the last operation failed.
    enum class Failure {
        None,
        BadArguments,       // a missing path, or a tag other than 100 and 101
        NoLogger,           // no port, or no logger answered on it
        PortPermission,     // the port may not be opened (membership of the dialout group)
        NoDumpMode,         // the PhotoTrackr greeted but refused dump mode
        DownloadFailed,     // the log could not be read whole
        PartialDownload,    // some SkyTraq sectors stayed unreadable; the GPX holds the rest
        EraseFailed,        // the logger did not confirm the erase
        ReadFailed,         // the information or settings could not be read
        SettingsRefused,    // the values are out of range (the code tells which)
        SettingsNotWritten, // the upload failed or was not confirmed
        ConversionFailed,   // the GPX file could not be written
    };

    // Called with the notification name, the number of sectors to read and those read so far.
    using ProgressObserver = std::function<void(const QString &name, int total, int done)>;

    GPS2GPX() = default;

    // Does nothing without an observer or a name; otherwise replaces the earlier registration.
    void registerObserverSelectorNotificationName(ProgressObserver observer,
                                                  const QString &notificationName);

    // True only when the whole log reached the GPX file. The device path is needed for 101.
    bool downloadWithPortToFile(int tag, const QString &devicePath, const QString &gpxPath);
    bool clearDeviceWithPort(int tag, const QString &devicePath);

    std::optional<QMap<QString, QString>> getBTCD110DeviceInfoAndSettings();
    std::optional<QMap<QString, qint64>>
    getSktraqDeviceInfoAndSettingsWithDevice(const QString &devicePath);

    // All ones (-1) for the interval that is not used. True only when the logger confirmed
    // the new settings; the logger's stored points are kept.
    bool
    setBTCD110DeviceRecordingIntervalTimeRecordingIntervalDistanceVibrationModeIdleTimeAutoWakeUpModeSleepWakeUpTaggingFunctionTaggingModeMinimumLoggingSpeed(
        std::uint32_t timeInterval, std::uint32_t distanceInterval, bool vibration,
        std::uint8_t idleTime, bool autoWakeUp, std::uint16_t sleep, std::uint16_t wakeUp,
        bool taggingFunction, std::uint8_t taggingMode, std::uint8_t minimumLoggingSpeed);
    bool setSkytraqDeviceMaxSpeedMinSpeedMaxTimeMinTimeMaxDistanceMinDistanceDatalogEnable(
        const QString &devicePath, std::uint32_t maxSpeed, std::uint32_t minSpeed,
        std::uint32_t maxTime, std::uint32_t minTime, std::uint32_t maxDistance,
        std::uint32_t minDistance, std::uint8_t datalogEnable);

    bool convertBTCD110FileToGPXFile(const QString &sourcePath, const QString &gpxPath);

    Failure failure() const { return failure_; }
    // The PhotoTrackr library's result code of the failed step, 0 when none applies.
    int libraryCode() const { return libraryCode_; }
    // A short English text of the failure, for the log and an alert's detail.
    QString failureReason() const { return reason_; }
    // The localized-strings key of a message that tells the user what went wrong and what to
    // do ("MessageLoggerPortPermission", ...); empty when nothing failed.
    static QString failureMessageKey(Failure failure);
    const SkytraqDownloadResult &lastSkytraqDownload() const { return skytraqResult_; }

    // Where the voice prompts are read from (the installed data folder by default).
    void setVoiceFolder(const QString &folder) { voiceFolder_ = folder; }
    void setSkytraqOptions(const SkytraqSessionOptions &options) { skytraqOptions_ = options; }
    // The zone sent to the PhotoTrackr, in whole hours; the computer's offset when unset.
    void setTimeZoneHours(std::optional<int> hours) { timeZoneHours_ = hours; }

private:
    bool workWithBTCD110();
    bool workWithSKYTRAQ();
    bool convertSKYTRAQToGPX();
    bool convertBTCD110ToGPX();
    bool fail(Failure failure, const QString &reason, int code = 0);
    bool enterDumpMode();
    bool checkSkytraqPort(const QString &devicePath);
    SkytraqSessionOptions sessionOptions() const;

    int _lGPSType = 0;
    QString _strFileGPX;
    QString _strFileTemp;
    QString _strDeviceFile;
    ProgressObserver _observer;
    QString _strNotificationName;

    Failure failure_ = Failure::None;
    int libraryCode_ = 0;
    QString reason_;
    SkytraqDownloadResult skytraqResult_;
    QString voiceFolder_;
    SkytraqSessionOptions skytraqOptions_;
    std::optional<int> timeZoneHours_;
};
