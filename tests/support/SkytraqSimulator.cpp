/*
 * Plays a SkyTraq logger on a pseudo-terminal. The worker thread started by start() collects
 * bytes, cuts them into checksummed frames and passes each payload to handle(), which answers by
 * message id; NMEA sentences go out between the answers. All output passes through reply(), which
 * compares the client's line speed with the simulated one. The mutex covers the refused and
 * ignored ids and the records of what was received, which the test may use while the worker runs.
 */
#include "SkytraqSimulator.h"

#include <chrono>

namespace {

constexpr int kSectorSize = 4096;

struct SpeedCode
{
    int code;
    int baud;
};

constexpr SpeedCode speedCodes[] = {
    {0, 4800},   {1, 9600},   {2, 19200},  {3, 38400},  {4, 57600},
    {5, 115200}, {6, 230400}, {7, 460800}, {8, 921600},
};

void putLittle(QByteArray &bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

// Serves frames, NMEA sentences and sector data alike; empty input gives 0.
std::uint8_t xorOf(const QByteArray &bytes)
{
    std::uint8_t sum = 0;
    for (char byte : bytes)
        sum ^= std::uint8_t(byte);
    return sum;
}

QByteArray nmeaSentence()
{
    const QByteArray body = "GPRMC,053740.000,A,4732.8650,N,00940.7700,E,0.00,0.00,100909,,,A";
    // A sum below 0x10 has one hex digit, so it is padded to the two that NMEA requires.
    const QByteArray sum = QByteArray::number(xorOf(body), 16).toUpper().rightJustified(2, '0');
    return "$" + body + "*" + sum + "\r\n";
}

} // namespace

SkytraqSimulator::SkytraqSimulator() = default;

SkytraqSimulator::~SkytraqSimulator()
{
    // The order matters: the flag ends the loop, stop() frees a write blocked on a client that no
    // longer reads, and only then can join() be relied on to return.
    running = false;
    pty.stop();
    if (worker.joinable())
        worker.join();
}

// Takes no lock although the worker reads the list, so call it before start().
void SkytraqSimulator::setSectors(const QList<QByteArray> &list)
{
    sectors = list;
}

QByteArray SkytraqSimulator::sectorData(int index) const
{
    // An index past the list gives a sector full of 0xFF, which is also what every sector reads as
    // after an erase.
    QByteArray data = index < sectors.size() ? sectors[index].left(kSectorSize) : QByteArray();
    data.append(QByteArray(kSectorSize - data.size(), char(0xFF)));
    return data;
}

QByteArray SkytraqSimulator::frame(const QByteArray &idAndPayload)
{
    // A frame is seven bytes longer than its payload: start mark, length, checksum and CR LF.
    // Payload 83 02 becomes A0 A1 00 02 83 02 81 0D 0A.
    QByteArray bytes("\xA0\xA1", 2);
    bytes.append(char((idAndPayload.size() >> 8) & 0xFF)).append(char(idAndPayload.size() & 0xFF));
    bytes.append(idAndPayload);
    bytes.append(char(xorOf(idAndPayload)));
    bytes.append("\r\n");
    return bytes;
}

bool SkytraqSimulator::start()
{
    if (!pty.isValid())
        return false;
    // Set before the thread exists, or run() could find it false and end at once.
    running = true;
    worker = std::thread([this] { run(); });
    return true;
}

void SkytraqSimulator::nackMessage(std::uint8_t id)
{
    std::lock_guard lock(mutex);
    nacked.insert(id);
}

void SkytraqSimulator::ignoreMessage(std::uint8_t id)
{
    std::lock_guard lock(mutex);
    ignored.insert(id);
}

QList<std::uint8_t> SkytraqSimulator::receivedIds() const
{
    std::lock_guard lock(mutex);
    return ids;
}

QList<int> SkytraqSimulator::sectorRequests() const
{
    std::lock_guard lock(mutex);
    return requested;
}

QByteArray SkytraqSimulator::lastConfigWrite() const
{
    std::lock_guard lock(mutex);
    return configWrite;
}

void SkytraqSimulator::run()
{
    using Clock = std::chrono::steady_clock;
    QByteArray input;
    auto nextNmea = Clock::now();
    std::uint8_t chunk[4096];
    while (running && !pty.unplugged()) {
        // The short timeout bounds how long a quiet line can delay shutdown or the next NMEA
        // sentence.
        const std::size_t got = pty.readSome(chunk, sizeof chunk, 5);
        if (got > 0) {
            // Bytes sent at another speed than ours arrive as noise: nothing to act on.
            if (pty.clientBaud() == lineSpeed)
                input.append(reinterpret_cast<const char *>(chunk), qsizetype(got));
            else
                input.clear();
        }
        for (;;) {
            const qsizetype start = input.indexOf("\xA0\xA1");
            if (start < 0) {
                // The last byte may be the first half of a start mark split between two reads, so
                // it is kept.
                input = input.right(1);
                break;
            }
            input.remove(0, start);
            if (input.size() < 4)
                break;
            const int length = std::uint8_t(input[2]) << 8 | std::uint8_t(input[3]);
            // The rest of the frame has not arrived; the bytes stay in input until a later read
            // completes them.
            if (input.size() < length + 7)
                break;
            const QByteArray message = input.mid(4, length);
            const bool valid = std::uint8_t(input[4 + length]) == xorOf(message) &&
                               input[5 + length] == '\r' && input[6 + length] == '\n';
            if (!valid) {
                // Only the start mark is dropped, so that a good frame beginning inside the bad
                // one is still found.
                input.remove(0, 2);
                continue;
            }
            input.remove(0, length + 7);
            // An empty payload has no id byte, which handle() reads without checking.
            if (!message.isEmpty())
                handle(message);
        }
        // Sent from the same thread as the replies, so a sentence cannot land in the middle of
        // one.
        if (nmea && !silent && Clock::now() >= nextNmea) {
            emitNmea();
            nextNmea = Clock::now() + std::chrono::milliseconds(100);
        }
    }
}

void SkytraqSimulator::reply(const QByteArray &bytes)
{
    if (pty.clientBaud() == lineSpeed) {
        pty.write(bytes);
        return;
    }
    // Heard at a wrong speed, a reply is noise to the client.
    QByteArray noise(bytes.size(), char(0xF0));
    pty.write(noise);
}

void SkytraqSimulator::ack(std::uint8_t id)
{
    // The extra acknowledgement names id 0 and comes first, so the client has to skip it to find
    // its own.
    if (strayAck)
        reply(frame(QByteArray("\x83\x00", 2)));
    reply(frame(QByteArray(1, char(0x83)) + char(id)));
}

void SkytraqSimulator::emitNmea()
{
    reply(nmeaSentence());
}

void SkytraqSimulator::handle(const QByteArray &message)
{
    const std::uint8_t id = std::uint8_t(message[0]);
    bool ignore = false;
    bool refuse = false;
    {
        // The id is recorded even when the message is then ignored or refused. The lock ends with
        // this block because the configuration write and sendSectors() take it again.
        std::lock_guard lock(mutex);
        ids.append(id);
        ignore = ignored.contains(id);
        refuse = nacked.contains(id);
    }
    if (silent || ignore)
        return;
    if (refuse) {
        reply(frame(QByteArray(1, char(0x84)) + char(id)));
        return;
    }
    // Bytes past the end read as 0, so a short message acts as if padded with zeros.
    const auto byte = [&](int index) {
        return index < message.size() ? std::uint8_t(message[index]) : std::uint8_t(0);
    };
    switch (id) {
    case 0x01: // restart
        ack(id);
        break;
    case 0x02: { // software version
        ack(id);
        QByteArray version(1, char(0x80));
        version.append(char(0x01));
        version.append(QByteArray("\x00\x01\x06\x08\x00\x01\x05\x0a\x00\x09\x0b\x18", 12));
        reply(frame(version));
        break;
    }
    case 0x05: { // line speed
        int baud = 0;
        for (const SpeedCode &entry : speedCodes)
            if (entry.code == byte(2))
                baud = entry.baud;
        // An unlisted speed code or a short message is refused and leaves the line speed
        // unchanged.
        if (baud == 0 || message.size() < 4) {
            reply(frame(QByteArray(1, char(0x84)) + char(id)));
            break;
        }
        // The acknowledgement must leave before lineSpeed changes: the client still listens at the
        // old speed, and reply() would otherwise send noise.
        ack(id);
        lineSpeed = baud;
        break;
    }
    case 0x17: { // configuration
        ack(id);
        const int used = int(sectors.size());
        // With three sectors and no configured total, total is 13 and left is 13 - 2 = 11.
        const int total = config_.totalSectors ? config_.totalSectors : used + 10;
        // One sector more than those holding data is read: the one being written.
        const int left = wasErased ? total : std::max(0, total - std::max(used - 1, 0));
        QByteArray reply94(1, char(0x94));
        // These fields go out low byte first, unlike the frame length and the configuration write.
        putLittle(reply94, config_.writePointer, 4);
        putLittle(reply94, std::uint32_t(left), 2);
        putLittle(reply94, std::uint32_t(total), 2);
        putLittle(reply94, config_.maxTime, 4);
        putLittle(reply94, config_.minTime, 4);
        putLittle(reply94, config_.maxDistance, 4);
        putLittle(reply94, config_.minDistance, 4);
        putLittle(reply94, config_.maxSpeed, 4);
        putLittle(reply94, config_.minSpeed, 4);
        reply94.append(char(config_.datalogEnable)).append(char(config_.fifoMode));
        reply(frame(reply94));
        break;
    }
    case 0x18: { // configuration write, big-endian; stored before the answer, as a device does
        std::lock_guard lock(mutex);
        configWrite = message;
        // The fields start right after the id byte: 00 00 00 05 at offset 1 sets maxTime to 5.
        const auto big32 = [&](int at) {
            return std::uint32_t(byte(at)) << 24 | std::uint32_t(byte(at + 1)) << 16 |
                   std::uint32_t(byte(at + 2)) << 8 | byte(at + 3);
        };
        config_.maxTime = big32(1);
        config_.minTime = big32(5);
        config_.maxDistance = big32(9);
        config_.minDistance = big32(13);
        config_.maxSpeed = big32(17);
        config_.minSpeed = big32(21);
        config_.datalogEnable = byte(25);
        config_.fifoMode = byte(26);
        ack(id);
        break;
    }
    case 0x19: // erase
        sectors.clear();
        wasErased = true;
        ack(id);
        break;
    case 0x1B: // one sector
        ack(id);
        sendSectors(byte(1), 1);
        break;
    case 0x1D: // several sectors
        ack(id);
        // A count of zero is served as one sector.
        sendSectors(byte(1) << 8 | byte(2), std::max(1, byte(3) << 8 | byte(4)));
        break;
    case 0x34: { // AGPS status
        ack(id);
        QByteArray status(1, char(0xB2));
        status.append(char(0x2C)).append(char(0x01)).append(char(0x01));
        reply(frame(status));
        break;
    }
    default:
        reply(frame(QByteArray(1, char(0x84)) + char(id)));
        break;
    }
}

void SkytraqSimulator::sendSectors(int first, int count)
{
    QByteArray data;
    for (int index = first; index < first + count; ++index) {
        // Recorded before any data goes out, so a request cut short by an unplug is listed too.
        std::lock_guard lock(mutex);
        requested.append(index);
    }
    for (int index = first; index < first + count; ++index)
        data += sectorData(index);
    // One checksum covers all requested sectors together, without the trailer.
    std::uint8_t sum = xorOf(data);
    // Counted per first sector of a request, so a client that repeats the same request gets a good
    // checksum once the count is used up. XOR with a nonzero value is certain to change the sum.
    if (corrupted.value(first) > 0) {
        corrupted[first] -= 1;
        sum ^= 0x5A;
    }
    // The client gets 2048 bytes and no trailer before the master closes; run() then ends because
    // the device is unplugged.
    if (unplugSector >= first && unplugSector < first + count) {
        reply(data.left(kSectorSize / 2));
        pty.unplug();
        return;
    }
    // The explicit length keeps the zero byte after END, where a plain C string would stop. The
    // whole trailer is 13 + 1 + 5 = 19 bytes, so two sectors make a reply of 8211 bytes.
    QByteArray trailer("END\0CHECKSUM=", 13);
    trailer.append(char(sum));
    trailer.append("\x0d\x0a\x0d\x0a\x00", 5);
    reply(data + trailer);
}
