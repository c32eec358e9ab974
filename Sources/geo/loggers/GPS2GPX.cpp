/*
 * Runs downloads, erases and settings for two kinds of GPS logger and records why an operation
 * failed. Downloads and erases share one entry point, which branches on the logger type; a marker
 * in place of the GPX path means erase. SkyTraq work checks the serial port first and then makes a
 * single library call. PhotoTrackr work must take the session mutex, enter dump mode, talk to the
 * logger and leave dump mode, in that order. Failures end in fail(), whose stored code and reason
 * the caller can turn into a message through the key table.
 */
#include "geo/loggers/GPS2GPX.h"

#include "geo/loggers/LoggerLogToGPX.h"
#include "geo/loggers/LoggerTrace.h"
#include "geo/loggers/PhotoTrackrLogDump.h"
#include "geo/loggers/PhotoTrackrProtocol.h"
#include "geo/loggers/PhotoTrackrSettings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <mutex>

namespace {

// Counts 1024 bytes to the KB and keeps one decimal: 1536 bytes become "1.5 KB".
QString kilobytes(double bytes)
{
    return QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString onOff(bool on)
{
    return on ? QStringLiteral("On") : QStringLiteral("Off");
}

struct FailureKey
{
    GPS2GPX::Failure failure;
    const char *key;
};

// Several failures share a message, so a key cannot be turned back into one failure. Failure::None
// has no entry, and the lookup then returns an empty string; a new failure needs a row here to get
// a message.
constexpr FailureKey failureKeys[] = {
    {GPS2GPX::Failure::BadArguments, "MessageLoggerNotFound"},
    {GPS2GPX::Failure::NoLogger, "MessageLoggerNotFound"},
    {GPS2GPX::Failure::PortPermission, "MessageLoggerPortPermission"},
    {GPS2GPX::Failure::NoDumpMode, "MessageLoggerNoAnswer"},
    {GPS2GPX::Failure::DownloadFailed, "MessageLoggerDownloadFailed"},
    {GPS2GPX::Failure::PartialDownload, "MessageLoggerPartialDownload"},
    {GPS2GPX::Failure::EraseFailed, "MessageLoggerEraseFailed"},
    {GPS2GPX::Failure::ReadFailed, "MessageLoggerNoAnswer"},
    {GPS2GPX::Failure::SettingsRefused, "MessageLoggerSettingsRefused"},
    {GPS2GPX::Failure::SettingsNotWritten, "MessageLoggerSettingsNotWritten"},
    {GPS2GPX::Failure::ConversionFailed, "MessageLoggerConversionFailed"},
};

// Leaves dump mode however the operation ends.
struct DumpModeSession
{
    // Create this only after enterDumpMode() has succeeded and after the lock is taken. Locals are
    // destroyed in reverse order, so the logger leaves dump mode while the session mutex is still
    // held.
    ~DumpModeSession() { WP_BTCD110_EXIT_DUMP_MODE(); }
};

} // namespace

QString GPS2GPX::failureMessageKey(Failure failure)
{
    for (const FailureKey &entry : failureKeys)
        if (entry.failure == failure)
            return QString::fromLatin1(entry.key);
    return {};
}

void GPS2GPX::registerObserverSelectorNotificationName(ProgressObserver observer,
                                                       const QString &notificationName)
{
    // An unusable pair is ignored and leaves an earlier registration in force, so passing a null
    // observer does not unregister.
    if (!observer || notificationName.isEmpty())
        return;
    _observer = std::move(observer);
    _strNotificationName = notificationName;
}

// The result is always false, which lets a caller record the failure and leave in one return
// statement. Methods that return an optional call it for its effect and then return nullopt.
bool GPS2GPX::fail(Failure failure, const QString &reason, int code)
{
    failure_ = failure;
    libraryCode_ = code;
    reason_ = reason;
    loggerFailure(reason + QLatin1Char('\n'));
    return false;
}

SkytraqSessionOptions GPS2GPX::sessionOptions() const
{
    SkytraqSessionOptions options = skytraqOptions_;
    if (_observer) {
        // The lambda holds its own copies of the observer and the name, so a later registration or
        // the end of this object cannot change what a running download calls. Without an observer,
        // the progress callback of the stored options stays as it is.
        const ProgressObserver observer = _observer;
        const QString name = _strNotificationName;
        options.progress = [observer, name](int total, int done) { observer(name, total, done); };
    }
    return options;
}

bool GPS2GPX::downloadWithPortToFile(int tag, const QString &devicePath, const QString &gpxPath)
{
    // The outcome of the previous call is cleared first, so that the fields describe this call
    // alone.
    failure_ = Failure::None;
    libraryCode_ = 0;
    reason_.clear();
    _lGPSType = tag;
    _strDeviceFile = devicePath;
    _strFileGPX = gpxPath;
    // Only the SkyTraq branch needs a device path, since the PhotoTrackr library looks for its
    // port itself. The GPX path is required for both, because an erase is also requested through
    // it.
    if ((tag == kGPSTypeSkytraq && devicePath.isEmpty()) || gpxPath.isEmpty())
        return fail(Failure::BadArguments, QStringLiteral("No device or no GPX file was given"));
    const bool erase = gpxPath == QLatin1String(kEraseAllMarker);
    // An erase names no file; a download starts from no earlier result, so that a failure
    // never leaves an old file to be read as this download.
    if (!erase) {
        _strFileTemp = gpxPath + QStringLiteral(".tmp");
        QFile::remove(_strFileTemp);
        QFile::remove(gpxPath);
    }
    if (tag == kGPSTypeBTCD110)
        return workWithBTCD110();
    if (tag == kGPSTypeSkytraq)
        return workWithSKYTRAQ();
    return fail(Failure::BadArguments, QStringLiteral("Unknown logger type %1").arg(tag));
}

// An erase takes the same route as a download, with the marker as its path, so argument checks,
// locking and failure reports are shared.
bool GPS2GPX::clearDeviceWithPort(int tag, const QString &devicePath)
{
    return downloadWithPortToFile(tag, devicePath, QString::fromLatin1(kEraseAllMarker));
}

bool GPS2GPX::checkSkytraqPort(const QString &devicePath)
{
    const QFileInfo port(devicePath);
    // Existence is tested before permission: a missing port is not readable either, and would
    // otherwise be reported as a permission problem.
    if (!port.exists())
        return fail(Failure::NoLogger, QStringLiteral("No serial port %1").arg(devicePath));
    if (!port.isReadable() || !port.isWritable())
        return fail(Failure::PortPermission,
                    QStringLiteral("No permission to use %1 (the dialout group)").arg(devicePath));
    return true;
}

bool GPS2GPX::workWithSKYTRAQ()
{
    if (!checkSkytraqPort(_strDeviceFile))
        return false;
    if (_strFileGPX == QLatin1String(kEraseAllMarker)) {
        // The erase gets the plain options, not those of sessionOptions(), so the registered
        // observer is not called for it.
        if (!skytraqEraseLog(_strDeviceFile, skytraqOptions_))
            return fail(
                Failure::EraseFailed,
                QStringLiteral("The SkyTraq logger at %1 was not erased").arg(_strDeviceFile));
        return true;
    }
    // The library call is given the GPX path directly, so this branch has no separate conversion
    // step as the PhotoTrackr one does.
    skytraqResult_ = skytraqDownloadToGPX(_strDeviceFile, _strFileGPX, sessionOptions());
    switch (skytraqResult_.status) {
    case SkytraqDownloadResult::Status::Complete:
        return true;
    // A partial download returns false too, but this method does not remove the GPX file. The
    // caller tells the case apart by Failure::PartialDownload, and the reason gives the counts,
    // such as 3 of 40 sectors.
    case SkytraqDownloadResult::Status::Partial:
        return fail(Failure::PartialDownload,
                    QStringLiteral("%1 of %2 log sectors could not be read")
                        .arg(skytraqResult_.missingSectors.size())
                        .arg(skytraqResult_.sectorsToRead));
    case SkytraqDownloadResult::Status::Failed:
        break;
    }
    // The sector count separates the two causes of a failed download: 0 is reported as no logger
    // answering, and a larger count as a GPX file that could not be written.
    if (skytraqResult_.sectorsToRead == 0)
        return fail(Failure::NoLogger,
                    QStringLiteral("No SkyTraq logger answered at %1").arg(_strDeviceFile));
    return fail(Failure::DownloadFailed,
                QStringLiteral("The SkyTraq log could not be written to %1").arg(_strFileGPX));
}

// Callers hold the session mutex, since this reads the library's shared state after the attempt.
// On false the failure is already recorded, and the caller must return without creating a
// DumpModeSession.
bool GPS2GPX::enterDumpMode()
{
    const int entered = WP_BTCD110_AUTO_INTO_DUMP_MODE();
    if (entered == WP_BTCD110::IntoDumpMode)
        return true;
    const PhotoTrackrState &state = photoTrackrState();
    if (entered == WP_BTCD110::NoDumpMode)
        return fail(
            Failure::NoDumpMode,
            QStringLiteral("The PhotoTrackr at %1 did not enter dump mode").arg(state.ComName),
            entered);
    // What remains is a search that found no logger. A port that refused access is named first,
    // because the user can act on that; otherwise the failure is NoLogger.
    if (state.portProblem == PhotoTrackrPortProblem::PermissionDenied)
        return fail(
            Failure::PortPermission,
            QStringLiteral("No permission to use %1 (the dialout group)").arg(state.problemPort),
            entered);
    return fail(Failure::NoLogger, QStringLiteral("No PhotoTrackr logger was found"), entered);
}

bool GPS2GPX::workWithBTCD110()
{
    const bool erase = _strFileGPX == QLatin1String(kEraseAllMarker);
    // Taken before dump mode is entered and held until the method returns, so no other holder of
    // this mutex can use the logger in between.
    std::lock_guard lock(photoTrackrSessionMutex());
    if (!enterDumpMode())
        return false;
    int code = 0;
    {
        // The inner block ends the session at once, so the logger is out of dump mode before the
        // result is judged and before the conversion, which needs only the temporary file.
        DumpModeSession session;
        code = erase ? WP_BTCD110_ERASE_All_DB() : WP_BTCD110_DUMP_DB(_strFileTemp);
    }
    if (erase)
        return code == WP_BTCD110::EraseDone
                   ? true
                   : fail(Failure::EraseFailed,
                          QStringLiteral("The PhotoTrackr log was not erased: %1")
                              .arg(WP_BTCD110::resultText(code)),
                          code);
    // Anything but a finished dump stops here, so an incomplete log is never converted into a GPX
    // file that looks whole.
    if (code != WP_BTCD110::DumpDone)
        return fail(Failure::DownloadFailed,
                    QStringLiteral("The PhotoTrackr log was not read: %1")
                        .arg(WP_BTCD110::resultText(code)),
                    code);
    const bool converted = convertBTCD110ToGPX();
    // The temporary dump goes whether or not the conversion worked. The result is kept in a
    // variable first because the conversion still has to read that file.
    QFile::remove(_strFileTemp);
    return converted;
}

bool GPS2GPX::convertSKYTRAQToGPX()
{
    // The leading :: reaches the free function; without it the name would find this member, which
    // takes no arguments.
    if (!::convertSKYTRAQToGPX(_strFileTemp, _strFileGPX))
        return fail(Failure::ConversionFailed,
                    QStringLiteral("%1 could not be converted to GPX").arg(_strFileTemp));
    return true;
}

bool GPS2GPX::convertBTCD110ToGPX()
{
    if (!::convertBTCD110ToGPX(_strFileTemp, _strFileGPX))
        return fail(Failure::ConversionFailed,
                    QStringLiteral("%1 could not be converted to GPX").arg(_strFileTemp));
    return true;
}

bool GPS2GPX::convertBTCD110FileToGPXFile(const QString &sourcePath, const QString &gpxPath)
{
    failure_ = Failure::None;
    // Pointing the temporary path at the caller's file reuses the normal conversion without a
    // logger or a lock. The source is not deleted here, unlike the dump of a download.
    _strFileTemp = sourcePath;
    _strFileGPX = gpxPath;
    return convertBTCD110ToGPX();
}

// Only a failure to enter dump mode gives nullopt. Each later read may fail alone: device, memory
// and time entries are then present but empty, while the settings entries are absent from the map.
std::optional<QMap<QString, QString>> GPS2GPX::getBTCD110DeviceInfoAndSettings()
{
    failure_ = Failure::None;
    std::lock_guard lock(photoTrackrSessionMutex());
    if (!enterDumpMode())
        return std::nullopt;
    DumpModeSession session;
    const PhotoTrackrState &state = photoTrackrState();
    QMap<QString, QString> info;

    std::uint32_t serial = 0;
    QString firmware;
    QByteArray distributor;
    QByteArray model;
    const bool device = WP_BTCD110_READ_DEVICE_INFORMATION(&serial, &firmware, &distributor,
                                                           &model) == WP_BTCD110::DeviceInfoDone;
    info[QStringLiteral("FirmwareVersion")] = device ? firmware : QString();
    info[QStringLiteral("DeviceSerialNumber")] = device ? QString::number(serial) : QString();
    info[QStringLiteral("DeviceModel")] = device ? QString::fromLatin1(model) : QString();

    std::uint32_t used = 0;
    const bool memory = WP_BTCD110_READ_MEMORY_USED_SIZE(&used) == WP_BTCD110::UsedMemoryDone;
    // The free space is that of the log memory of this logger's flash.
    const std::uint32_t capacity = state.DATA_LOG_SIZE;
    info[QStringLiteral("MemoryUsedSize")] = memory ? kilobytes(used) : QString();
    // The comparison guards the unsigned subtraction, which would wrap to a huge number if more
    // were reported used than the log memory holds. With 4096 bytes and 1536 used, the free text
    // is "2.5 KB".
    info[QStringLiteral("MemoryFreeSize")] =
        memory ? kilobytes(used < capacity ? capacity - used : 0) : QString();

    PhotoTrackrUtcTime time;
    QString gpsTime;
    if (WP_BTCD110_READ_GPS_UTC_TIME_DATE(&time) == WP_BTCD110::GpsTimeDone) {
        // The logger's year counts from 2000, so 9 means 2009. An impossible date or time makes
        // the value invalid, and the entry stays empty.
        const QDateTime when(QDate(2000 + time.year, time.month, time.day),
                             QTime(time.hour, time.minute, time.second), QTimeZone::utc());
        if (when.isValid())
            gpsTime =
                when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    }
    info[QStringLiteral("GPSTime")] = gpsTime;

    BTCD110Settings settings;
    if (WP_BTCD110_READ_SETTING_VALUE(&settings) == WP_BTCD110::SettingsReadDone) {
        // The logger records either by time or by distance. The unused marker in the time interval
        // selects distance, so just one of the two entries has text.
        const bool byTime = settings.timeInterval != kBTCD110Unused;
        info[QStringLiteral("RecordingIntervalTime")] =
            byTime ? QString::number(settings.timeInterval) : QString();
        info[QStringLiteral("RecordingIntervalDistance")] =
            byTime ? QString() : QString::number(settings.distanceInterval);
        info[QStringLiteral("VibrationMode")] = onOff(settings.vibration != 0);
        info[QStringLiteral("IdleTime")] = QString::number(settings.idleTime);
        info[QStringLiteral("AutoWakeUpMode")] = onOff(settings.workingSleepMode != 0);
        info[QStringLiteral("Sleep")] = QString::number(settings.sleepTimer);
        info[QStringLiteral("WakeUp")] = QString::number(settings.workingTimer);
        info[QStringLiteral("TaggingFunction")] = onOff(settings.tagValue != 0);
        info[QStringLiteral("TaggingMode")] =
            settings.tagMode == 1 ? QStringLiteral("Waypoints") : QStringLiteral("User");
        info[QStringLiteral("MinimumLoggingSpeed")] = QString::number(settings.logSpeedLimit);
    }
    return info;
}

bool GPS2GPX::
    setBTCD110DeviceRecordingIntervalTimeRecordingIntervalDistanceVibrationModeIdleTimeAutoWakeUpModeSleepWakeUpTaggingFunctionTaggingModeMinimumLoggingSpeed(
        std::uint32_t timeInterval, std::uint32_t distanceInterval, bool vibration,
        std::uint8_t idleTime, bool autoWakeUp, std::uint16_t sleep, std::uint16_t wakeUp,
        bool taggingFunction, std::uint8_t taggingMode, std::uint8_t minimumLoggingSpeed)
{
    failure_ = Failure::None;
    std::lock_guard lock(photoTrackrSessionMutex());
    if (!enterDumpMode())
        return false;
    DumpModeSession session;
    BTCD110Settings settings;
    // The stored points are no setting of this call; they go back as the logger holds them.
    QByteArray current;
    // This read must come before the write, in the same session. The 160 bytes from offset 32 of
    // the raw block are carried over; if the read fails, keptSlots keeps its initial value.
    if (WP_BTCD110_READ_SETTING_VALUE(nullptr, &current) == WP_BTCD110::SettingsReadDone)
        settings.keptSlots = current.mid(32, 160);
    settings.timeInterval = timeInterval;
    settings.distanceInterval = distanceInterval;
    settings.vibration = vibration ? 1 : 0;
    settings.tagValue = taggingFunction ? 1 : 0;
    settings.logSpeedLimit = minimumLoggingSpeed;
    settings.idleTime = idleTime;
    settings.tagMode = taggingMode;
    // A zone set on this object takes precedence over the computer's offset. The division drops
    // part hours toward zero: 19800 seconds give 5, and -12600 give -3.
    const int zone = timeZoneHours_.value_or(QDateTime::currentDateTime().offsetFromUtc() / 3600);
    settings.timeZone = std::int8_t(zone);
    settings.carSpeedLimit = 199;
    settings.workingSleepMode = autoWakeUp ? 1 : 0;
    settings.workingTimer = wakeUp;
    settings.sleepTimer = sleep;
    const QString voices = voiceFolder_.isEmpty() ? btcd110VoiceFolder() : voiceFolder_;
    const int code = WP_BTCD110_SETTING_DEVICE(settings, voices);
    if (code == WP_BTCD110::SettingDone)
        return true;
    // The write returns one code for every kind of failure, so the values are checked again here.
    // A nonzero check means they were refused; otherwise the write itself failed.
    const bool refused = checkSettings(settings) != 0;
    return fail(refused ? Failure::SettingsRefused : Failure::SettingsNotWritten,
                QStringLiteral("The PhotoTrackr settings were not written: %1")
                    .arg(WP_BTCD110::resultText(code)),
                code);
}

// Values come back as plain numbers, not as display text. Each nullopt has its failure recorded
// beforehand, for a bad port by checkSkytraqPort().
std::optional<QMap<QString, qint64>>
GPS2GPX::getSktraqDeviceInfoAndSettingsWithDevice(const QString &devicePath)
{
    failure_ = Failure::None;
    if (devicePath.isEmpty()) {
        fail(Failure::BadArguments, QStringLiteral("No device was given"));
        return std::nullopt;
    }
    if (!checkSkytraqPort(devicePath))
        return std::nullopt;
    const std::optional<skytraq_config> config = skytraqReadSettings(devicePath, skytraqOptions_);
    if (!config) {
        fail(Failure::ReadFailed,
             QStringLiteral("No SkyTraq logger configuration from %1").arg(devicePath));
        return std::nullopt;
    }
    return QMap<QString, qint64>{
        {QStringLiteral("TotalSectors"), config->total_sectors},
        {QStringLiteral("LeftSectors"), config->sectors_left},
        {QStringLiteral("MaxTime"), config->max_time},
        {QStringLiteral("MinTime"), config->min_time},
        {QStringLiteral("MaxDistance"), config->max_distance},
        {QStringLiteral("MinDistance"), config->min_distance},
        {QStringLiteral("MaxSpeed"), config->max_speed},
        {QStringLiteral("MinSpeed"), config->min_speed},
        {QStringLiteral("DatalogEnable"), config->datalog_enable},
    };
}

bool GPS2GPX::setSkytraqDeviceMaxSpeedMinSpeedMaxTimeMinTimeMaxDistanceMinDistanceDatalogEnable(
    const QString &devicePath, std::uint32_t maxSpeed, std::uint32_t minSpeed,
    std::uint32_t maxTime, std::uint32_t minTime, std::uint32_t maxDistance,
    std::uint32_t minDistance, std::uint8_t datalogEnable)
{
    failure_ = Failure::None;
    if (devicePath.isEmpty())
        return fail(Failure::BadArguments, QStringLiteral("No device was given"));
    if (!checkSkytraqPort(devicePath))
        return false;
    // The limits are filled by name because six parameters share one type and swapped ones would
    // compile. All seven values are handed over together, so to change one, a caller must also
    // pass the current values of the others, which the read method above returns.
    SkytraqLimits limits;
    limits.maxSpeed = maxSpeed;
    limits.minSpeed = minSpeed;
    limits.maxTime = maxTime;
    limits.minTime = minTime;
    limits.maxDistance = maxDistance;
    limits.minDistance = minDistance;
    limits.datalogEnable = datalogEnable;
    if (!skytraqWriteSettings(devicePath, limits, skytraqOptions_))
        return fail(
            Failure::SettingsNotWritten,
            QStringLiteral("The SkyTraq logger at %1 did not take the settings").arg(devicePath));
    return true;
}
