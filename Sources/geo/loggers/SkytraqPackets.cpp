/*
 * Carries SkyTraq messages over a serial port: it frames and checksums outgoing packages, finds
 * and verifies incoming ones, and matches acknowledgements to the command sent. Input passes
 * through a buffer in the link: refill appends what the port delivers, and the byte, integer and
 * block readers consume it from pendingStart on. Whatever empties the input must therefore reset
 * that buffer as well as the port. Commands go through skytraq_write_package_with_response, which
 * clears old input, sends the frame and reads packages until the matching answer, a timeout or the
 * end of the search.
 */
#include "geo/loggers/SkytraqPackets.h"

#include "geo/loggers/LoggerTrace.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void sleepMs(int msecs)
{
    if (msecs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(msecs));
}

// Waits for one delivery of up to 4096 bytes and appends it to the buffer; false when nothing came
// in time. The buffer is emptied only once all of it has been consumed, so unread bytes keep their
// place and order.
bool refill(SkytraqLink &link, int timeoutMs)
{
    if (link.pendingStart >= std::size_t(link.pending.size())) {
        link.pending.clear();
        link.pendingStart = 0;
    }
    std::uint8_t chunk[4096];
    const std::size_t got = link.port.readSome(chunk, sizeof chunk, timeoutMs);
    if (got == 0)
        return false;
    link.pending.append(reinterpret_cast<const char *>(chunk), qsizetype(got));
    return true;
}

// Relies on pendingStart never passing the buffer's size; the subtraction is unsigned and would
// wrap to a huge count.
std::size_t pendingCount(const SkytraqLink &link)
{
    return std::size_t(link.pending.size()) - link.pendingStart;
}

} // namespace

// The first byte must be the message id; the checksum covers it together with the payload.
skytraq_package skytraq_new_package(QByteArray idAndPayload)
{
    skytraq_package package;
    package.data = std::move(idAndPayload);
    package.checksum = calculate_skytraq_checksum(package);
    return package;
}

// Bytes buffered from an earlier session are dropped, so they cannot be taken for replies from the
// newly opened device.
bool open_port(SkytraqLink &link, const QString &path)
{
    link.pending.clear();
    link.pendingStart = 0;
    return link.port.open(path);
}

int raw(SkytraqLink &link)
{
    return link.port.setRaw() ? 0 : -1;
}

int set_port_speed(SkytraqLink &link, int baud)
{
    // The logger's speeds only; the port layer knows faster ones.
    if (baud < 1200 || baud > 115200 || !link.port.setSpeed(baud))
        return -1;
    return 0;
}

void close_port(SkytraqLink &link)
{
    link.port.close();
    link.pending.clear();
    link.pendingStart = 0;
}

// Fills the buffer from pending bytes first, then from the port, and returns how many bytes it
// got; fewer than length means timeout or end of port. The timeout covers the whole read, not each
// delivery. With 4 bytes pending and 10 wanted, 4 are copied at once and the other 6 must arrive
// before the deadline.
std::size_t read_with_timeout(SkytraqLink &link, std::uint8_t *buffer, std::size_t length,
                              int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t count = 0;
    while (count < length) {
        const std::size_t ahead = std::min(pendingCount(link), length - count);
        if (ahead > 0) {
            memcpy(buffer + count, link.pending.constData() + link.pendingStart, ahead);
            link.pendingStart += ahead;
            count += ahead;
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || link.port.atEnd()) {
            loggerTrace(QStringLiteral("timeout hit\n"));
            break;
        }
        // The result is not needed: the loop looks at the buffer, the deadline and the port again.
        refill(link, int(left));
    }
    return count;
}

// The timeout applies to this byte alone, so a caller reading several bytes may wait that long for
// each.
std::optional<std::uint8_t> readByte(SkytraqLink &link, int timeoutMs)
{
    if (pendingCount(link) == 0 && !refill(link, timeoutMs))
        return std::nullopt;
    return std::uint8_t(link.pending[qsizetype(link.pendingStart++)]);
}

// Frame lengths have the high byte first: 0x02 0x05 gives 0x0205, or 517. The uint16 and uint32
// helpers below read the opposite order.
std::optional<std::uint16_t> readInteger(SkytraqLink &link, int timeoutMs)
{
    const auto high = readByte(link, timeoutMs);
    if (!high)
        return std::nullopt;
    const auto low = readByte(link, timeoutMs);
    if (!low)
        return std::nullopt;
    return std::uint16_t(*high << 8 | *low);
}

void skytraq_discard_input(SkytraqLink &link)
{
    link.pending.clear();
    link.pendingStart = 0;
    link.port.discardInput();
}

// Reads and drops input until the line has been silent for quietMs or limitMs is over. A read
// begun just before the limit can still run for its full quietMs.
void skytraq_wait_for_quiet(SkytraqLink &link, int quietMs, int limitMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    std::uint8_t chunk[4096];
    while (Clock::now() < deadline && !link.port.atEnd()) {
        if (link.port.readSome(chunk, sizeof chunk, quietMs) == 0)
            break;
    }
    link.pending.clear();
    link.pendingStart = 0;
}

bool contains(const std::uint8_t *haystack, std::size_t haystackLength, const std::uint8_t *needle,
              std::size_t needleLength)
{
    if (haystackLength < needleLength)
        return false;
    // The bound keeps the comparison inside the haystack; an empty needle matches at offset 0.
    for (std::size_t start = 0; start + needleLength <= haystackLength; ++start) {
        if (memcmp(haystack + start, needle, needleLength) == 0) {
            loggerTrace(QStringLiteral("found needle at offset %1\n").arg(start));
            return true;
        }
    }
    return false;
}

QByteArray skytraq_frame(const skytraq_package &package)
{
    const int length = package.length();
    QByteArray frame;
    // The 7 extra bytes are two start bytes, two length bytes, the checksum and two end bytes.
    // Data 02 01 becomes A0 A1 00 02 02 01 03 0D 0A, where 03 is 02 xor 01.
    frame.reserve(length + 7);
    frame.append(char(0xA0)).append(char(0xA1));
    frame.append(char((length >> 8) & 0xFF)).append(char(length & 0xFF));
    frame.append(package.data);
    // Computed afresh from the data rather than taken from the package, so it also fits a package
    // whose data was changed after it was built.
    frame.append(char(calculate_skytraq_checksum(package)));
    frame.append(char(0x0D)).append(char(0x0A));
    return frame;
}

bool write_buffer(SkytraqLink &link, const QByteArray &bytes)
{
    const std::size_t written = link.port.write(bytes);
    if (loggerTraceEnabled())
        loggerTrace(loggerHex(bytes) + QStringLiteral(" (%1 byte written) ").arg(written));
    return written == std::size_t(bytes.size());
}

bool write_skytraq_package(SkytraqLink &link, const skytraq_package &package)
{
    loggerTrace(QStringLiteral(">>> "));
    const bool ok = write_buffer(link, skytraq_frame(package));
    loggerTrace(QStringLiteral("\n"));
    return ok;
}

// Searches the input for A0 A1 and returns the first package whose length, end bytes and checksum
// all hold. It gives up after 1024 search steps, so steady output without a package cannot hold it
// forever, or as soon as a needed byte fails to arrive in time.
std::optional<skytraq_package> skytraq_read_next_package(SkytraqLink &link)
{
    const int wait = link.timings.replyTimeoutMs;
    int steps = 0;
    std::optional<std::uint8_t> previous;
    while (steps < 1024) {
        const auto current = readByte(link, wait);
        if (!current)
            return std::nullopt;
        ++steps;
        const bool start = previous && *previous == 0xA0 && *current == 0xA1;
        previous = current;
        if (!start)
            continue;
        // A candidate: its bytes do not count as search steps. It is dropped as a whole when
        // it fails, and the search goes on after it.
        const auto length = readInteger(link, wait);
        if (!length)
            return std::nullopt;
        if (*length == 0 || *length > kSkytraqMaxMessage) {
            // The low length byte may itself be the A0 of a real frame; keeping it as the previous
            // byte lets a following A1 complete the start.
            previous = std::uint8_t(*length & 0xFF);
            continue;
        }
        skytraq_package package;
        package.data.resize(*length);
        if (read_with_timeout(link, reinterpret_cast<std::uint8_t *>(package.data.data()), *length,
                              wait) != *length)
            return std::nullopt;
        const auto checksum = readByte(link, wait);
        // Each read depends on the one before, so after a missing byte no further timeout is
        // spent, and a present lf proves that all three arrived.
        const auto cr = checksum ? readByte(link, wait) : std::nullopt;
        const auto lf = cr ? readByte(link, wait) : std::nullopt;
        if (!lf)
            return std::nullopt;
        package.checksum = *checksum;
        if (*cr == 0x0D && *lf == 0x0A && check_skytraq_checksum(package))
            return package;
        previous = *lf;
    }
    return std::nullopt;
}

// Returns 0 once the logger acknowledges this message id, otherwise -1. Only silence or unrelated
// input leads to another attempt; a refusal of this id, a failed write or the end of the port ends
// it at once.
int skytraq_write_package_with_response(SkytraqLink &link, const skytraq_package &package)
{
    const std::uint8_t id = package.id();
    for (int attempt = 1; attempt <= link.timings.tries; ++attempt) {
        sleepMs(attempt == 1 ? link.timings.sendDelayMs : link.timings.retryDelayMs);
        // Anything that arrived meanwhile (NMEA output, the rest of an earlier reply) would
        // only push the acknowledgement out of the search window.
        skytraq_discard_input(link);
        if (!write_skytraq_package(link, package))
            return -1;
        loggerTrace(QStringLiteral("Waiting for ACK with msg id %1\n").arg(id));
        while (const auto reply = skytraq_read_next_package(link)) {
            skytraq_dump_package(*reply);
            // The second byte names the message being answered, so a one-byte package cannot be
            // checked for it.
            if (reply->length() < 2)
                continue;
            if (reply->id() == kSkytraqAck) {
                loggerTrace(QStringLiteral("got ACK for msg id: %1\n")
                                .arg(reply->at(1), 2, 16, QLatin1Char('0')));
                // An acknowledgement for another id is a late answer to an earlier command;
                // reading simply goes on.
                if (reply->at(1) == id)
                    return 0;
            } else if (reply->id() == kSkytraqNack) {
                loggerTrace(QStringLiteral("got NACK\n"));
                if (reply->at(1) == id)
                    return -1;
            }
        }
        loggerTrace(QStringLiteral("got wrong bytes\n"));
        if (link.port.atEnd())
            return -1;
    }
    return -1;
}

void skytraq_dump_package(const skytraq_package &package)
{
    // Leaves early so that the hex text is not built when tracing is off.
    if (!loggerTraceEnabled())
        return;
    loggerTrace(QStringLiteral("PACKAGE ( length=%1, msg-id=%2, data=%3)\n")
                    .arg(package.length())
                    .arg(package.id(), 2, 16, QLatin1Char('0'))
                    .arg(loggerHex(package.data.mid(1))));
}

// Xor of the id and payload bytes, without the start, length and end bytes; it is 0 for empty
// data.
std::uint8_t calculate_skytraq_checksum(const skytraq_package &package)
{
    std::uint8_t sum = 0;
    for (char byte : package.data)
        sum ^= std::uint8_t(byte);
    return sum;
}

bool check_skytraq_checksum(const skytraq_package &package)
{
    return calculate_skytraq_checksum(package) == package.checksum;
}

// Low byte first: 80 51 01 00 gives 0x00015180, or 86400. The caller must provide four bytes from
// offset on. Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more
// would not fit a signed int.
std::uint32_t uint32_from_buffer(const std::uint8_t *bytes, int offset)
{
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

// Low byte first as well: 10 27 gives 0x2710, or 10000. Two bytes must be readable from offset on.
std::uint16_t uint16_from_buffer(const std::uint8_t *bytes, int offset)
{
    return std::uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}
