/*
 * Runs the logger's commands over an open link: each one builds a message whose first byte is its
 * id, wraps it with skytraq_new_package and needs a 0 from skytraq_write_package_with_response to
 * go on. Queries use exchange(), which then takes the answer from readReply(). A sector read
 * differs, because after the acknowledgement its data comes as raw bytes ended by a tag and a
 * checksum, which readSectorData() collects. Speed detection works on the port directly, since no
 * exchange can succeed before the line rate matches. Results land in the caller's buffer or
 * skytraq_config, and nothing is kept here between calls.
 */
#include "geo/loggers/SkytraqCommands.h"

#include "geo/loggers/LoggerTrace.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

struct SpeedCode
{
    int baud;
    int code;
};

// Shorter than baud_rates: detection can return 2400 or 1200, for which skytraq_mkspeed() gives
// -1.
constexpr SpeedCode speedCodes[] = {
    {4800, 0}, {9600, 1}, {19200, 2}, {38400, 3}, {57600, 4}, {115200, 5},
};

// A complete version query, framed by hand: start bytes A0 A1, length 00 02, payload 02 01, the
// payload's XOR (02 ^ 01 = 03), then CR LF. The payload is the one skytraq_read_software_version()
// sends.
constexpr std::uint8_t probe[] = {0xA0, 0xA1, 0x00, 0x02, 0x02, 0x01, 0x03, 0x0D, 0x0A};
constexpr std::uint8_t nmeaStart[] = {'$', 'G', 'P'};
// The third byte is the high half of the length, so this matches messages with a payload below 256
// bytes and is less easily met by chance than A0 A1 alone.
constexpr std::uint8_t messageStart[] = {0xA0, 0xA1, 0x00};

// Stops at the first zero byte, so a binary answer shows up in the trace only as far as that byte.
QString asText(const std::uint8_t *bytes, std::size_t count)
{
    QString text;
    for (std::size_t i = 0; i < count && bytes[i] != 0; ++i)
        text += QLatin1Char(char(bytes[i]));
    return text;
}

void traceListening(const char *heading, const std::uint8_t *bytes, std::size_t count)
{
    if (!loggerTraceEnabled())
        return;
    loggerTrace(QString::fromLatin1(heading));
    loggerTrace(QStringLiteral("received %1 bytes\n").arg(count));
    loggerTrace(QStringLiteral("buffer as ascii contains: %1\n").arg(asText(bytes, count)));
}

void putBig32(QByteArray &message, std::uint32_t value)
{
    message.append(char(value >> 24)).append(char(value >> 16));
    message.append(char(value >> 8)).append(char(value));
}

// Fills the same four bytes as putBig32() but carries only the low 16 bits, so limits must stay at
// or below 65535: 300 goes out as 00 00 01 2C.
void putLimit16(QByteArray &message, std::uint32_t value)
{
    message.append(char(0)).append(char(0));
    message.append(char((value >> 8) & 0xFF)).append(char(value & 0xFF));
}

// The message that follows the acknowledgement, when it has the expected id and length.
std::optional<skytraq_package> readReply(SkytraqLink &link, std::uint8_t id, int minimumLength)
{
    // The bound keeps a logger that repeats acknowledgements from holding the caller here; after
    // four of them the exchange counts as failed.
    for (int skipped = 0; skipped < 4; ++skipped) {
        auto reply = skytraq_read_next_package(link);
        if (!reply)
            return std::nullopt;
        skytraq_dump_package(*reply);
        // A repeated acknowledgement may come first; anything else is not our answer.
        if (reply->id() == kSkytraqAck || reply->id() == kSkytraqNack)
            continue;
        // The callers index the reply at fixed offsets without further checks, so minimumLength
        // must cover the highest offset they use.
        if (reply->id() == id && reply->length() >= minimumLength)
            return reply;
        return std::nullopt;
    }
    return std::nullopt;
}

// Sends a message and takes the reply that follows its acknowledgement.
std::optional<skytraq_package> exchange(SkytraqLink &link, const QByteArray &message,
                                        std::uint8_t replyId, int minimumLength)
{
    if (skytraq_write_package_with_response(link, skytraq_new_package(message)) != 0)
        return std::nullopt;
    return readReply(link, replyId, minimumLength);
}

// Reads sector data up to the end tag, then the checksum and the 5 closing bytes.
int readSectorData(SkytraqLink &link, int sector, std::uint8_t *buffer, int capacity)
{
    const int tagLength = kSkytraqSectorEndTagLength;
    const auto *tag = reinterpret_cast<const std::uint8_t *>(kSkytraqSectorEndTag);
    // A full sector of 4096 bytes needs 4109 here, as the tag is received into the same array
    // before it can be recognised.
    const int room = capacity + tagLength;
    QByteArray received(room, Qt::Uninitialized);
    auto *bytes = reinterpret_cast<std::uint8_t *>(received.data());
    int count = 0;
    int dataLength = -1;
    while (dataLength < 0) {
        const auto byte = readByte(link, link.timings.replyTimeoutMs);
        if (!byte) {
            loggerFailure(QStringLiteral("sector %1: the logger stopped sending\n").arg(sector));
            return -1;
        }
        // Tested before the store, so the array cannot overflow: with 4109 bytes held and no tag
        // at their end, the next byte ends the read.
        if (count == room) {
            loggerFailure(QStringLiteral("sector %1: no end tag\n").arg(sector));
            return -1;
        }
        bytes[count++] = *byte;
        // The last tag byte is a cheap first test that spares most comparisons. The tag holds a
        // zero byte, so it needs memcmp and not a string comparison. A tag right at the start
        // gives a data length of 0, which is a valid result.
        if (count >= tagLength && *byte == tag[tagLength - 1] &&
            memcmp(bytes + count - tagLength, tag, std::size_t(tagLength)) == 0)
            dataLength = count - tagLength;
    }
    std::uint8_t sum = 0;
    for (int i = 0; i < dataLength; ++i)
        sum ^= bytes[i];
    const auto checksum = readByte(link, link.timings.replyTimeoutMs);
    if (!checksum)
        return -1;
    // Taken off the line before the checksum is judged, so that even after a bad sector they do
    // not turn up in front of the next command's answer. Their content and number are not checked,
    // and the wait is capped at 100 ms.
    std::uint8_t closing[5];
    read_with_timeout(link, closing, sizeof closing, std::min(link.timings.replyTimeoutMs, 100));
    if (*checksum != sum) {
        loggerFailure(QStringLiteral("wrong checksum for sector %1\n").arg(sector));
        return -1;
    }
    // The caller's buffer is written only here, so a failed read leaves it as it was. The tag
    // search guarantees that dataLength is at most the capacity.
    memcpy(buffer, bytes, std::size_t(dataLength));
    loggerTrace(QStringLiteral("DONE\n"));
    return dataLength;
}

} // namespace

int skytraq_mkspeed(int baud)
{
    for (const SpeedCode &entry : speedCodes)
        if (entry.baud == baud)
            return entry.code;
    return -1;
}

namespace {

// Listens up to timeoutMs, but stops as soon as pattern has been heard.
std::size_t listenFor(SkytraqLink &link, std::uint8_t *heard, std::size_t size,
                      const std::uint8_t *pattern, std::size_t patternSize, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t count = 0;
    // The whole of what was heard is searched on each pass, so a pattern split between two reads
    // is still found.
    while (count < size && !contains(heard, count, pattern, patternSize)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || link.port.atEnd())
            break;
        // Small reads of at most 64 bytes and 10 ms let the loop notice the pattern soon after it
        // arrives, instead of sitting out the full timeout.
        count += read_with_timeout(link, heard + count, std::min<std::size_t>(size - count, 64),
                                   int(std::min<long long>(left, 10)));
    }
    return count;
}

} // namespace

int skytraq_determine_speed(SkytraqLink &link)
{
    constexpr std::size_t listenSize = 4000;
    std::uint8_t heard[listenSize];
    for (const int baud : baud_rates) {
        loggerTrace(QStringLiteral("testing for %1 baud-rate\n").arg(baud));
        if (set_port_speed(link, baud) != 0)
            continue;
        // Bytes that came in at the previous rate would be judged as if they belonged to this one.
        skytraq_discard_input(link);
        std::size_t count = listenFor(link, heard, listenSize, nmeaStart, sizeof nmeaStart,
                                      link.timings.detectReadMs);
        if (contains(heard, count, nmeaStart, sizeof nmeaStart)) {
            loggerTrace(
                QStringLiteral("NMEA detection succeeded\ndetected speed is %1\n").arg(baud));
            return baud;
        }
        traceListening("current ascii output:\n", heard, count);
        // A logger in binary mode may stay silent until asked, so the probe follows only when no
        // NMEA text was heard. A short write ends the whole search, not just this rate.
        if (link.port.write(probe, sizeof probe) != sizeof probe)
            break;
        count = listenFor(link, heard, listenSize, messageStart, sizeof messageStart,
                          link.timings.detectReadMs);
        traceListening("after binary request outtput:\n", heard, count);
        if (contains(heard, count, messageStart, sizeof messageStart)) {
            loggerTrace(
                QStringLiteral("binary detection succeeded\ndetected speed is %1\n").arg(baud));
            return baud;
        }
        if (link.port.atEnd())
            break;
    }
    set_port_speed(link, 38400);
    return 0;
}

// Asks the logger to change its rate; this function does not set the port's own rate, so that is
// left to the caller. speedCode goes out unchecked, so a -1 from skytraq_mkspeed() has to be
// caught beforehand.
int skytraq_set_serial_speed(SkytraqLink &link, int speedCode, int attribute)
{
    QByteArray message;
    message.append(char(SkytraqMessage::SetSerialSpeed)).append(char(0));
    message.append(char(speedCode)).append(char(attribute));
    if (skytraq_write_package_with_response(link, skytraq_new_package(message)) != 0) {
        loggerFailure(QStringLiteral("setting line speed FAILED\n"));
        return 1;
    }
    return 0;
}

bool skytraq_read_datalogger_config(SkytraqLink &link, skytraq_config &config)
{
    const auto reply = exchange(link, QByteArray(1, char(SkytraqMessage::ReadConfig)),
                                SkytraqMessage::ConfigReply, SkytraqMessage::ConfigReplyLength);
    if (!reply)
        return false;
    // The fields fill bytes 1 to 34 without gaps, which is why a reply of at least 35 bytes is
    // demanded. The two AGPS fields are not part of it and keep their values.
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(reply->data.constData());
    config.write_pointer = uint32_from_buffer(bytes, 1);
    config.sectors_left = uint16_from_buffer(bytes, 5);
    config.total_sectors = uint16_from_buffer(bytes, 7);
    config.max_time = uint32_from_buffer(bytes, 9);
    config.min_time = uint32_from_buffer(bytes, 13);
    config.max_distance = uint32_from_buffer(bytes, 17);
    config.min_distance = uint32_from_buffer(bytes, 21);
    config.max_speed = uint32_from_buffer(bytes, 25);
    config.min_speed = uint32_from_buffer(bytes, 29);
    config.datalog_enable = bytes[33];
    config.fifo_mode = bytes[34];
    return true;
}

// The time limits keep all 32 bits. The maximum precedes the minimum in each pair, as in the
// configuration reply; the write pointer and the sector counts are not sent. Length: 1 + 2 x 4 + 4
// x 4 + 2 = 27 bytes.
QByteArray skytraq_config_message(const skytraq_config &config)
{
    QByteArray message(1, char(SkytraqMessage::WriteConfig));
    putBig32(message, config.max_time);
    putBig32(message, config.min_time);
    putLimit16(message, config.max_distance);
    putLimit16(message, config.min_distance);
    putLimit16(message, config.max_speed);
    putLimit16(message, config.min_speed);
    message.append(char(config.datalog_enable)).append(char(config.fifo_mode));
    return message;
}

bool skytraq_write_datalogger_config(SkytraqLink &link, const skytraq_config &config)
{
    return skytraq_write_package_with_response(
               link, skytraq_new_package(skytraq_config_message(config))) == 0;
}

bool skytraq_clear_datalog(SkytraqLink &link)
{
    const QByteArray message(1, char(SkytraqMessage::ClearLog));
    return skytraq_write_package_with_response(link, skytraq_new_package(message)) == 0;
}

bool skytraq_read_agps_status(SkytraqLink &link, skytraq_config &config, const QDateTime &nowUtc)
{
    // Cleared before the exchange, so a failure cannot leave an earlier status looking current.
    config.agps_status = 0;
    config.agps_value = 0;
    const QDateTime now = nowUtc.toUTC();
    const int year = now.date().year();
    QByteArray message(1, char(SkytraqMessage::AgpsStatus));
    // The year goes high byte first: 2024 is 07 E8.
    message.append(char((year >> 8) & 0xFF)).append(char(year & 0xFF));
    message.append(char(now.date().month())).append(char(now.date().day()));
    message.append(char(now.time().hour())).append(char(now.time().minute()));
    message.append(char(now.time().second()));
    const auto reply = exchange(link, message, SkytraqMessage::AgpsStatusReply,
                                SkytraqMessage::AgpsStatusReplyLength);
    if (!reply)
        return false;
    // Low byte first, unlike the year sent above: 34 12 gives 0x1234. The highest index used is 3,
    // within the 4 bytes demanded.
    config.agps_value = std::uint32_t(reply->at(1) | reply->at(2) << 8);
    config.agps_status = reply->at(3);
    return true;
}

bool skytraq_read_software_version(SkytraqLink &link)
{
    const QByteArray message = QByteArray(1, char(SkytraqMessage::QueryVersion)) + char(0x01);
    const auto reply =
        exchange(link, message, SkytraqMessage::VersionReply, SkytraqMessage::VersionReplyLength);
    if (!reply)
        return false;
    const auto byte = [&](int index) { return int(reply->at(index)); };
    // Pads the date parts to two digits, so that 7 prints as 07 and the year completes the "20" in
    // the text.
    const auto two = [&](int index) {
        return QString::number(byte(index)).rightJustified(2, QLatin1Char('0'));
    };
    loggerProgress(QStringLiteral("kernel version: %1.%2.%3 -- ODM version: %4.%5.%6 -- "
                                  "revision: 20%7-%8-%9\n")
                       .arg(byte(3))
                       .arg(byte(4))
                       .arg(byte(5))
                       .arg(byte(7))
                       .arg(byte(8))
                       .arg(byte(9))
                       .arg(two(11), two(12), two(13)));
    return true;
}

int skytraq_read_datalog_sector(SkytraqLink &link, int sector, std::uint8_t *buffer, int capacity)
{
    if (!buffer || sector < 0 || sector > 0xFFFF || capacity < kSkytraqSectorSize)
        return -1;
    QByteArray message;
    // Sector 255 still fits the single byte. Sector 300 goes as 01 2C followed by the count 00 01,
    // so both commands deliver exactly one sector and share the reader below.
    if (sector < kSkytraqSingleReadSectors) {
        message.append(char(SkytraqMessage::ReadSector)).append(char(sector));
    } else {
        message.append(char(SkytraqMessage::ReadSectors));
        message.append(char(sector >> 8)).append(char(sector & 0xFF));
        message.append(char(0)).append(char(1));
    }
    if (skytraq_write_package_with_response(link, skytraq_new_package(message)) != 0)
        return -1;
    loggerTrace(QStringLiteral("START READING DATA\n"));
    // The limit is the sector size even if the caller has more room, so a missing end tag is
    // noticed after one sector's worth of bytes.
    return readSectorData(link, sector, buffer, kSkytraqSectorSize);
}
