// The SkyTraq logger commands: line speed detection and change, the logging configuration
// (read and write), log erase, the AGPS status exchange, the software version and the read of
// log sectors. Free functions on an open `SkytraqLink`; one thread at a time.
#pragma once

#include "geo/loggers/SkytraqPackets.h"

#include <QDateTime>
#include <cstdint>

// The logger configuration in memory, filled by the configuration read and the AGPS exchange.
struct skytraq_config
{
    std::uint32_t write_pointer = 0;
    std::uint32_t sectors_left = 0;
    std::uint32_t total_sectors = 0;
    std::uint32_t max_time = 0;
    std::uint32_t min_time = 0;
    std::uint32_t max_distance = 0;
    std::uint32_t min_distance = 0;
    std::uint32_t max_speed = 0;
    std::uint32_t min_speed = 0;
    std::uint8_t datalog_enable = 0;
    std::uint8_t fifo_mode = 0;
    std::uint8_t agps_status = 0;
    std::uint32_t agps_value = 0;
};

namespace SkytraqMessage {
constexpr std::uint8_t QueryVersion = 0x02;
constexpr std::uint8_t SetSerialSpeed = 0x05;
constexpr std::uint8_t ReadConfig = 0x17;
constexpr std::uint8_t WriteConfig = 0x18;
constexpr std::uint8_t ClearLog = 0x19;
constexpr std::uint8_t ReadSector = 0x1B;
constexpr std::uint8_t ReadSectors = 0x1D; // 16-bit first sector and count
constexpr std::uint8_t AgpsStatus = 0x34;
constexpr std::uint8_t VersionReply = 0x80;
constexpr std::uint8_t ConfigReply = 0x94;
constexpr std::uint8_t AgpsStatusReply = 0xB2;
constexpr int VersionReplyLength = 14;
constexpr int ConfigReplyLength = 35;
constexpr int AgpsStatusReplyLength = 4;
} // namespace SkytraqMessage

// The speeds the detection tries, fastest first.
constexpr int baud_rates[] = {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200};

constexpr int kSkytraqSectorSize = 4096;
// The end tag after a sector's data; the XOR of the data and 5 more bytes follow it.
constexpr char kSkytraqSectorEndTag[] = "END\0CHECKSUM=";
constexpr int kSkytraqSectorEndTagLength = 13;
// The one-byte sector read reaches these; later sectors need the multi-sector read.
constexpr int kSkytraqSingleReadSectors = 256;

// The detected speed in baud, or 0 (the port is then left at 38400).
int skytraq_determine_speed(SkytraqLink &link);
// Speed code of a baud rate, -1 for a speed the logger does not know.
int skytraq_mkspeed(int baud);
// 0 when the logger acknowledged the change, 1 otherwise.
int skytraq_set_serial_speed(SkytraqLink &link, int speedCode, int attribute);

// True when the logger answered with its configuration; the record is untouched otherwise.
bool skytraq_read_datalogger_config(SkytraqLink &link, skytraq_config &config);
// The 27-byte configuration message (big-endian, distance and speed limits in 16 bits).
QByteArray skytraq_config_message(const skytraq_config &config);
// True when the logger acknowledged the new configuration.
bool skytraq_write_datalogger_config(SkytraqLink &link, const skytraq_config &config);
// True when the logger acknowledged the erase.
bool skytraq_clear_datalog(SkytraqLink &link);
// Fills the two AGPS fields (0 when the logger did not answer); true when it answered.
bool skytraq_read_agps_status(SkytraqLink &link, skytraq_config &config,
                              const QDateTime &nowUtc = QDateTime::currentDateTimeUtc());
// Traces the logger's versions; true when it answered.
bool skytraq_read_software_version(SkytraqLink &link);

// Reads one log sector into `buffer` (room for `capacity` bytes, at least 4096): the number of
// data bytes, or -1 when the logger did not acknowledge, the data ran past the buffer, the end
// tag never came or the checksum failed. Sectors from 256 on go by the multi-sector read.
int skytraq_read_datalog_sector(SkytraqLink &link, int sector, std::uint8_t *buffer, int capacity);
