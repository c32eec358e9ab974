// The SkyTraq binary message layer over a serial line: framing (A0 A1, 16-bit length, id and
// payload, XOR checksum, 0D 0A), finding checked messages in the incoming stream, sending a
// message until the logger acknowledges it, and reads with a time-out. Free functions on one
// `SkytraqLink`, which its opener owns; one thread at a time.
#pragma once

#include "platform/SerialPort.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <optional>

// How long the layer waits; the defaults are the logger's own pace, tests shorten them.
struct SkytraqTimings
{
    // A request right after a complete reply goes out almost at once; a try that follows a
    // missing or garbled reply waits for the logger to settle first.
    int sendDelayMs = 10;      // before the first send of a message
    int retryDelayMs = 400;    // before each further try
    int tries = 5;             // sends of one message before giving up
    int replyTimeoutMs = 1000; // longest silence inside an awaited reply
    int detectReadMs = 200;    // each listening window of the speed detection
    int speedSettleMs = 2000;  // after each change of the line speed
    int sectorRetries = 3;     // further tries of a sector that failed
};

// An open line to one logger: the port, the bytes read ahead of the caller, the timings.
struct SkytraqLink
{
    SerialPort port;
    SkytraqTimings timings;
    QByteArray pending; // read from the port, not yet consumed
    std::size_t pendingStart = 0;
};

// One message: its first byte is the message id, the payload follows.
struct skytraq_package
{
    QByteArray data;
    std::uint8_t checksum = 0; // as received

    int length() const { return int(data.size()); }
    std::uint8_t id() const { return data.isEmpty() ? 0 : std::uint8_t(data[0]); }
    std::uint8_t at(int index) const { return std::uint8_t(data[index]); }
};

constexpr std::uint8_t kSkytraqAck = 0x83;
constexpr std::uint8_t kSkytraqNack = 0x84;
// Longest message the layer takes in; anything longer is a false start inside other data.
constexpr int kSkytraqMaxMessage = 1024;

skytraq_package skytraq_new_package(QByteArray idAndPayload);

// Opens the device (not as controlling terminal, without waiting for a carrier) in raw mode.
bool open_port(SkytraqLink &link, const QString &path);
int raw(SkytraqLink &link);
int set_port_speed(SkytraqLink &link, int baud);
void close_port(SkytraqLink &link);

// Up to `length` bytes within `timeoutMs`; fewer when the line stays silent or goes away.
std::size_t read_with_timeout(SkytraqLink &link, std::uint8_t *buffer, std::size_t length,
                              int timeoutMs);
// The next byte within `timeoutMs`, or none.
std::optional<std::uint8_t> readByte(SkytraqLink &link, int timeoutMs);
std::optional<std::uint16_t> readInteger(SkytraqLink &link, int timeoutMs);
// Drops what was read ahead and what waits in the port.
void skytraq_discard_input(SkytraqLink &link);
// Reads and drops until the line has been silent for `quietMs` (at most `limitMs`).
void skytraq_wait_for_quiet(SkytraqLink &link, int quietMs, int limitMs);

bool contains(const std::uint8_t *haystack, std::size_t haystackLength, const std::uint8_t *needle,
              std::size_t needleLength);

QByteArray skytraq_frame(const skytraq_package &package);
bool write_buffer(SkytraqLink &link, const QByteArray &bytes);
bool write_skytraq_package(SkytraqLink &link, const skytraq_package &package);

// The next checked message, or none after 1024 bytes without one or a silent line.
std::optional<skytraq_package> skytraq_read_next_package(SkytraqLink &link);
// 0 when the logger acknowledged the message, -1 on its NACK or after the last try.
int skytraq_write_package_with_response(SkytraqLink &link, const skytraq_package &package);
void skytraq_dump_package(const skytraq_package &package);

std::uint8_t calculate_skytraq_checksum(const skytraq_package &package);
bool check_skytraq_checksum(const skytraq_package &package);
std::uint32_t uint32_from_buffer(const std::uint8_t *bytes, int offset);
std::uint16_t uint16_from_buffer(const std::uint8_t *bytes, int offset);
