// One operation on a SkyTraq logger at a serial device, from opening the port to closing it:
// download of the log (as point lines, then as GPX), erase, reading and writing the logging
// settings. Each call opens and closes its own port and keeps nothing; it blocks for seconds,
// so callers run it on a job thread (the settings window may wait for it on the main thread).
#pragma once

#include "geo/loggers/SkytraqCommands.h"

#include <QString>
#include <functional>
#include <optional>

struct SkytraqDownloadResult
{
    enum class Status {
        Complete, // every sector read
        Partial,  // some sectors could not be read even after retries
        Failed,   // no logger, no configuration, or the log text could not be written
    };
    Status status = Status::Failed;
    int sectorsToRead = 0;
    int sectorsRead = 0;
    QList<int> missingSectors;
    int pointCount = 0;
    int lineSpeed = 0; // the speed the sectors were read at

    bool complete() const { return status == Status::Complete; }
};

struct SkytraqSessionOptions
{
    SkytraqTimings timings;
    // Places the 10-bit GPS weeks of the log; the moment of the download when left unset.
    std::optional<qint64> referenceUtc;
    // Called before each sector with (sectors to read, sectors read so far).
    std::function<void(int total, int done)> progress;
    std::function<bool()> isCancelled;
};

// Reads the whole log into `logTextPath` (replacing it) as point lines.
SkytraqDownloadResult skytraqDownloadLog(const QString &devicePath, const QString &logTextPath,
                                         const SkytraqSessionOptions &options = {});
// The download, then the GPX file (written whole). Not complete when the conversion failed.
SkytraqDownloadResult skytraqDownloadToGPX(const QString &devicePath, const QString &gpxPath,
                                           const SkytraqSessionOptions &options = {});

// False when the logger cannot be found or does not acknowledge the erase.
bool skytraqEraseLog(const QString &devicePath, const SkytraqSessionOptions &options = {});

// The logging configuration (with the AGPS status when the logger gives it), or none.
std::optional<skytraq_config> skytraqReadSettings(const QString &devicePath,
                                                  const SkytraqSessionOptions &options = {});

struct SkytraqLimits
{
    std::uint32_t maxSpeed = 0, minSpeed = 0;
    std::uint32_t maxTime = 0, minTime = 0;
    std::uint32_t maxDistance = 0, minDistance = 0;
    std::uint8_t datalogEnable = 0; // replaces the logger's value only when 0 or 1
};

// False when the logger cannot be found, gives no configuration or does not acknowledge it.
bool skytraqWriteSettings(const QString &devicePath, const SkytraqLimits &limits,
                          const SkytraqSessionOptions &options = {});
