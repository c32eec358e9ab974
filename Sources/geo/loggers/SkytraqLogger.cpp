/*
 * Runs whole logger operations over one serial link: open the port, find the logger's speed,
 * exchange commands, close the port. A download reads the configuration to learn how many sectors
 * are in use, raises the line speed if the logger agrees, then reads the sectors in order and
 * hands each to the decoder, which appends its lines to the log text. A sector that stays
 * unreadable is recorded and the download goes on. The GPX download builds on the plain one and
 * converts its text file afterwards.
 */
#include "geo/loggers/SkytraqLogger.h"

#include "geo/loggers/LoggerLogToGPX.h"
#include "geo/loggers/LoggerTrace.h"
#include "geo/loggers/SkytraqLogDecoding.h"
#include "platform/WholeFile.h"

#include <QDateTime>
#include <QFile>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int kFastSpeed = 115200;
constexpr int kSpeedAttribute = 2;

void sleepMs(int msecs)
{
    if (msecs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(msecs));
}

// Opens the port and finds the logger's speed; the detected speed, or 0 (port closed).
int openAndDetect(SkytraqLink &link, const QString &devicePath)
{
    if (!open_port(link, devicePath)) {
        loggerFailure(
            QStringLiteral("Failed to open device %1 (%2)\n")
                .arg(devicePath, QString::fromLocal8Bit(strerror(link.port.errorNumber()))));
        return 0;
    }
    const int speed = skytraq_determine_speed(link);
    if (speed == 0) {
        loggerFailure(QStringLiteral("Could not find data logger at port %1\n").arg(devicePath));
        // Closed here, so callers that get 0 return at once without closing the link themselves.
        close_port(link);
        return 0;
    }
    set_port_speed(link, speed);
    return speed;
}

// Both sides change speed; false (and both stay) when the logger refuses.
bool switchSpeed(SkytraqLink &link, int baud)
{
    // The command and its acknowledgement still travel at the old speed, so the port may follow
    // only after the logger has accepted.
    if (skytraq_set_serial_speed(link, skytraq_mkspeed(baud), kSpeedAttribute) != 0)
        return false;
    sleepMs(link.timings.speedSettleMs);
    set_port_speed(link, baud);
    sleepMs(link.timings.speedSettleMs);
    // Bytes that arrived around the change may have been sampled at the wrong speed; left in the
    // buffer they would be searched as part of the next reply.
    skytraq_discard_input(link);
    return true;
}

// Makes sectorRetries + 1 attempts, so 2 retries mean up to 3 reads, and returns the byte count of
// the first that succeeds. A count of 0 is a success; -1 means every attempt failed or the port
// reached its end, after which further attempts are pointless.
int readSectorWithRetries(SkytraqLink &link, int sector, std::uint8_t *buffer, int capacity)
{
    for (int attempt = 0; attempt <= link.timings.sectorRetries; ++attempt) {
        if (attempt > 0) {
            // The rest of the failed reply must not be taken for the next one.
            skytraq_wait_for_quiet(link, std::min(link.timings.replyTimeoutMs, 200),
                                   link.timings.replyTimeoutMs * 4);
            loggerTrace(QStringLiteral("retrying sector %1\n").arg(sector));
        }
        const int count = skytraq_read_datalog_sector(link, sector, buffer, capacity);
        if (count >= 0)
            return count;
        if (link.port.atEnd())
            break;
    }
    return -1;
}

} // namespace

// The result starts as Failed, so the early returns need not set a status. From the speed switch
// on there is no early return until the old speed has been restored and the port closed.
SkytraqDownloadResult skytraqDownloadLog(const QString &devicePath, const QString &logTextPath,
                                         const SkytraqSessionOptions &options)
{
    SkytraqDownloadResult result;
    // Taken once, so that all sectors of one download place their GPS weeks against the same
    // instant.
    const qint64 reference = options.referenceUtc.value_or(QDateTime::currentSecsSinceEpoch());
    SkytraqLink link;
    link.timings = options.timings;
    const int detected = openAndDetect(link, devicePath);
    if (detected == 0)
        return result;
    skytraq_config config;
    if (!skytraq_read_datalogger_config(link, config)) {
        loggerFailure(QStringLiteral("The logger at %1 gave no configuration\n").arg(devicePath));
        close_port(link);
        return result;
    }
    const int total = int(config.total_sectors);
    const int left = int(config.sectors_left);
    // The sector in progress counts too, hence the + 1: with 510 in total and 500 left, 11 sectors
    // are read, 0 to 10. If the logger reports more left than it has, the subtraction would go
    // negative, so only sector 0 is read.
    result.sectorsToRead = left <= total ? total - left + 1 : 1;

    WholeFile logText(logTextPath);
    // Opened before the speed switch, so that this failure can return without a speed to restore.
    if (!logText.open(QIODevice::WriteOnly)) {
        loggerFailure(QStringLiteral("Could not open temp file %1\n").arg(logTextPath));
        close_port(link);
        return result;
    }

    result.lineSpeed = detected;
    bool switched = false;
    if (detected != kFastSpeed) {
        // A refusal is not an error: the sectors are then read at the detected speed, only slower.
        switched = switchSpeed(link, kFastSpeed);
        if (switched)
            result.lineSpeed = kFastSpeed;
    }

    bool writeFailed = false;
    QByteArray sector(kSkytraqSectorSize + 4, Qt::Uninitialized);
    auto *buffer = reinterpret_cast<std::uint8_t *>(sector.data());
    for (int index = 0; index < result.sectorsToRead; ++index) {
        if ((options.isCancelled && options.isCancelled()) || link.port.atEnd()) {
            // On cancellation or a lost port the current sector and all later ones count as
            // missing, so the result becomes Partial and the lines decoded so far are still
            // committed.
            for (int rest = index; rest < result.sectorsToRead; ++rest)
                result.missingSectors.append(rest);
            break;
        }
        // Called before the read, so the last call for 11 sectors reports 10 done, not 11.
        if (options.progress)
            options.progress(result.sectorsToRead, index);
        loggerProgress(QStringLiteral("total sectors %1; downloaded sectors %2\n")
                           .arg(result.sectorsToRead)
                           .arg(index));
        const int count = readSectorWithRetries(link, index, buffer, int(sector.size()));
        if (count < 0) {
            result.missingSectors.append(index);
            continue;
        }
        ++result.sectorsRead;
        // Only the first count bytes of the buffer are valid; it is never cleared between sectors
        // and may hold older data behind them.
        const int lines = process_buffer(buffer, count, &logText, reference);
        if (lines < 0)
            writeFailed = true;
        else
            result.pointCount += lines;
    }

    // Puts the logger back to the speed it was found at. It must happen before the port is closed,
    // and is skipped when the port is gone because no acknowledgement could come.
    if (switched && !link.port.atEnd())
        switchSpeed(link, detected);
    close_port(link);

    // After a failed write commit is not called at all, since the text would lack lines.
    if (writeFailed || !logText.commit()) {
        loggerFailure(QStringLiteral("Could not write temp file %1\n").arg(logTextPath));
        result.status = SkytraqDownloadResult::Status::Failed;
        return result;
    }
    result.status = result.missingSectors.isEmpty() ? SkytraqDownloadResult::Status::Complete
                                                    : SkytraqDownloadResult::Status::Partial;
    if (!result.missingSectors.isEmpty())
        loggerFailure(QStringLiteral("%1 of %2 log sectors could not be read\n")
                          .arg(result.missingSectors.size())
                          .arg(result.sectorsToRead));
    return result;
}

// A Partial log is converted too and keeps its Partial status; only a failed conversion turns it
// into Failed. The intermediate text lies beside the GPX file and is removed whatever the outcome.
SkytraqDownloadResult skytraqDownloadToGPX(const QString &devicePath, const QString &gpxPath,
                                           const SkytraqSessionOptions &options)
{
    const QString logTextPath = gpxPath + QStringLiteral(".tmp");
    SkytraqDownloadResult result = skytraqDownloadLog(devicePath, logTextPath, options);
    if (result.status != SkytraqDownloadResult::Status::Failed &&
        !convertSKYTRAQToGPX(logTextPath, gpxPath))
        result.status = SkytraqDownloadResult::Status::Failed;
    QFile::remove(logTextPath);
    return result;
}

bool skytraqEraseLog(const QString &devicePath, const SkytraqSessionOptions &options)
{
    SkytraqLink link;
    link.timings = options.timings;
    if (openAndDetect(link, devicePath) == 0)
        return false;
    skytraq_config config;
    skytraq_read_datalogger_config(link, config);
    const bool erased = skytraq_clear_datalog(link);
    if (!erased)
        loggerFailure(
            QStringLiteral("The logger at %1 did not confirm the erase\n").arg(devicePath));
    close_port(link);
    return erased;
}

std::optional<skytraq_config> skytraqReadSettings(const QString &devicePath,
                                                  const SkytraqSessionOptions &options)
{
    SkytraqLink link;
    link.timings = options.timings;
    if (openAndDetect(link, devicePath) == 0)
        return std::nullopt;
    skytraq_config config;
    std::optional<skytraq_config> result;
    if (skytraq_read_datalogger_config(link, config)) {
        // The AGPS values are informative; a logger without them still has its settings.
        skytraq_read_agps_status(link, config);
        // Copied after the AGPS request, so that whatever it stored in config is part of the
        // returned value.
        result = config;
    }
    close_port(link);
    return result;
}

bool skytraqWriteSettings(const QString &devicePath, const SkytraqLimits &limits,
                          const SkytraqSessionOptions &options)
{
    SkytraqLink link;
    link.timings = options.timings;
    if (openAndDetect(link, devicePath) == 0)
        return false;
    skytraq_config config;
    bool written = false;
    // The configuration is written back as a whole, so it is read first: fields that the limits do
    // not cover keep the logger's own values.
    if (skytraq_read_datalogger_config(link, config)) {
        config.max_time = limits.maxTime;
        config.min_time = limits.minTime;
        config.max_distance = limits.maxDistance;
        config.min_distance = limits.minDistance;
        config.max_speed = limits.maxSpeed;
        config.min_speed = limits.minSpeed;
        // A value above 1, such as 255, leaves the logger's current setting as it is.
        if (limits.datalogEnable <= 1)
            config.datalog_enable = limits.datalogEnable;
        written = skytraq_write_datalogger_config(link, config);
    }
    if (!written)
        loggerFailure(
            QStringLiteral("The logger at %1 did not take the settings\n").arg(devicePath));
    close_port(link);
    return written;
}
