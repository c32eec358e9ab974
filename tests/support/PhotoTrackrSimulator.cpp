#include "PhotoTrackrSimulator.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace {

constexpr char kGreeting[] = "WondeProud Tech. Co. BT-CD110\r\n";
constexpr char kDetect[] = "W'P Camera Detect"; // with its zero: 18 bytes
constexpr char kExit[] = "WP AP-Exit";          // with its zero: 11 bytes
constexpr int kPacket = 64;

QByteArray withZero(const char *text)
{
    return QByteArray(text, qsizetype(std::strlen(text) + 1));
}

QByteArray endMark()
{
    return withZero("WP Update Over");
}

void putLittle(QByteArray &bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

std::uint32_t little(const QByteArray &bytes, int offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[offset + i]);
    return value;
}

// Degrees as the logger stores them: DDDMMmmmm with bit 31 for south or west.
std::uint32_t storedAngle(double degrees)
{
    const double magnitude = std::fabs(degrees);
    const auto whole = std::uint32_t(magnitude);
    const auto minutes = std::uint32_t(std::lround((magnitude - whole) * 60.0 * 10000.0));
    return (whole * 1000000 + minutes) | (degrees < 0 ? 0x80000000u : 0);
}

void sleepMs(int msecs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(msecs));
}

} // namespace

PhotoTrackrSimulator::PhotoTrackrSimulator()
{
    info = deviceInfo(0x13, 12345678, "WondeProud Tech. Co.", "BT-CD110");
    gpsTime = QByteArray("\x08\x1E\x00\x09\x05\x11", 6); // 08:30:00 2009-05-17
    settings = QByteArray(256, char(0xFF));
}

PhotoTrackrSimulator::~PhotoTrackrSimulator()
{
    running = false;
    pty.stop();
    if (worker.joinable())
        worker.join();
}

QByteArray PhotoTrackrSimulator::record(double latitude, double longitude, int year, int month,
                                        int day, int hour, int minute, int second, int altitude,
                                        int speed, int tag)
{
    QByteArray bytes;
    putLittle(bytes, storedAngle(longitude), 4);
    putLittle(bytes, storedAngle(latitude), 4);
    putLittle(bytes,
              std::uint32_t(second) | std::uint32_t(minute) << 6 | std::uint32_t(hour) << 12 |
                  std::uint32_t(day) << 17 | std::uint32_t(month) << 22 | std::uint32_t(year) << 26,
              4);
    putLittle(bytes, std::uint16_t(std::int16_t(altitude)), 2);
    bytes.append(char(speed));
    bytes.append(char(tag));
    return bytes;
}

QByteArray PhotoTrackrSimulator::deviceInfo(std::uint8_t firmware, std::uint32_t serial,
                                            const QByteArray &distributor, const QByteArray &model)
{
    QByteArray bytes;
    bytes.append(char(886 % 256)); // country
    bytes.append(char(firmware));
    bytes.append(char(0x09)); // hardware 1.1
    bytes.append(char(0x2A)); // date code
    putLittle(bytes, serial, 4);
    bytes.append(distributor.left(32).leftJustified(32, '\0'));
    bytes.append(model.left(32).leftJustified(32, '\0'));
    return bytes;
}

bool PhotoTrackrSimulator::start()
{
    if (!pty.isValid())
        return false;
    running = true;
    worker = std::thread([this] { run(); });
    return true;
}

QList<PhotoTrackrSimulator::Upload> PhotoTrackrSimulator::uploads() const
{
    std::lock_guard lock(mutex);
    return received;
}

QList<std::uint8_t> PhotoTrackrSimulator::commands() const
{
    std::lock_guard lock(mutex);
    return codes;
}

QByteArray PhotoTrackrSimulator::settingsRecord() const
{
    std::lock_guard lock(mutex);
    return settings;
}

QByteArray PhotoTrackrSimulator::logMemory() const
{
    std::lock_guard lock(mutex);
    return log;
}

std::uint32_t PhotoTrackrSimulator::serialNumber() const
{
    std::lock_guard lock(mutex);
    return little(info, 4);
}

std::uint32_t PhotoTrackrSimulator::dataLogSize() const
{
    return flashSize == 0x800000 ? 0x7D0000 : 0x3D0000;
}

void PhotoTrackrSimulator::send(const QList<QByteArray> &parts)
{
    // Separate parts leave the device as separate writes; each goes out in USB packets.
    QList<QByteArray> writes = parts;
    if (coalesced)
        writes = {parts.join()};
    for (const QByteArray &part : writes) {
        for (qsizetype at = 0; at < part.size(); at += kPacket) {
            pty.write(part.mid(at, kPacket));
            sleepMs(2);
        }
    }
}

void PhotoTrackrSimulator::sendEndMark(std::uint8_t code)
{
    if (!droppedEndMarks.contains(code))
        send({endMark()});
}

void PhotoTrackrSimulator::sendDump()
{
    ++dumpCount;
    QByteArray memory = logMemory().left(qsizetype(dataLogSize()));
    memory.append(QByteArray(qsizetype(dataLogSize()) - memory.size(), char(0xFF)));
    qsizetype end = memory.size();
    bool stale = false;
    if (staleMarkOffset >= 0) {
        end = staleMarkOffset;
        staleMarkOffset = -1;
        stale = true;
    } else if (stopOffset >= 0 && stopTimes != 0) {
        end = stopOffset;
        if (stopTimes > 0)
            --stopTimes;
    }
    for (qsizetype at = 0; at < end && running; at += 4096)
        pty.write(memory.mid(at, std::min<qsizetype>(4096, end - at)));
    if (stale) {
        sleepMs(5);
        pty.write(endMark());
        return;
    }
    if (end == memory.size())
        sendEndMark(0x60);
}

bool PhotoTrackrSimulator::handle(QByteArray &input)
{
    if (receiving) {
        const qsizetype want = qsizetype(pending.declaredLength) - pending.data.size();
        const QByteArray part = input.left(want);
        pending.data += part;
        input.remove(0, part.size());
        if (pending.data.size() < qsizetype(pending.declaredLength))
            return false;
        receiving = false;
        std::uint8_t sum = 0;
        for (char byte : pending.data)
            sum ^= std::uint8_t(byte);
        // A firmware upload is checked against the XOR of its first 65408 bytes.
        if (pending.code == 0x5D) {
            sum = 0;
            for (qsizetype i = 0; i < std::min<qsizetype>(65408, pending.data.size()); ++i)
                sum ^= std::uint8_t(pending.data[i]);
        }
        const bool good = sum == pending.declaredChecksum && !uploadChecksumError;
        {
            std::lock_guard lock(mutex);
            received.append(pending);
            if (good && pending.code == 0x55)
                settings = pending.data.left(256);
        }
        sleepMs(3);
        send({withZero(good ? "Checksum    OK" : "Checksum Error")});
        sendEndMark(pending.code);
        return true;
    }
    if (serialWrite) {
        if (input.size() < 72)
            return false;
        {
            std::lock_guard lock(mutex);
            info = input.left(72);
        }
        input.remove(0, 72);
        serialWrite = false;
        sendEndMark(0x5C);
        return true;
    }
    const QByteArray exit = withZero(kExit);
    if (input.startsWith(exit)) {
        input.remove(0, exit.size());
        dumpMode = false;
        ++exitCount;
        sessionOver = true;
        return false;
    }
    if (!dumpMode) {
        const QByteArray detect = withZero(kDetect);
        const qsizetype at = input.indexOf(detect);
        if (at < 0) {
            // Keep what may be the start of the request or of the exit text.
            input = input.right(detect.size() - 1);
            const qsizetype exitStart = input.indexOf(exit.left(1));
            input = exitStart < 0 ? QByteArray() : input.mid(exitStart);
            return false;
        }
        input.remove(0, at + detect.size());
        if (!refusesDumpMode) {
            dumpMode = true;
            send({QByteArray("WP GPS+BT")});
        }
        return true;
    }
    if (input.size() < 7)
        return false;
    const QByteArray frame = input.left(7);
    input.remove(0, 7);
    const auto code = std::uint8_t(frame[0]);
    {
        std::lock_guard lock(mutex);
        codes.append(code);
    }
    QByteArray reply;
    switch (code) {
    case 0x5B: {
        QByteArray version("DB-1.0");
        send({info, version.leftJustified(16, '\0'),
              droppedEndMarks.contains(code) ? QByteArray() : endMark()});
        break;
    }
    case 0x5C:
        serialWrite = true;
        break;
    case 0x55:
    case 0x5D:
        pending = Upload{code, little(frame, 2), std::uint8_t(frame[6]), {}};
        receiving = pending.declaredLength > 0;
        break;
    case 0x60:
        sendDump();
        break;
    case 0x61: {
        std::lock_guard lock(mutex);
        log.clear();
    }
        sleepMs(30);
        sendEndMark(code);
        break;
    case 0x62:
        send({settingsRecord(), droppedEndMarks.contains(code) ? QByteArray() : endMark()});
        break;
    case 0x63:
        putLittle(reply, flashSize, 4);
        send({reply});
        break;
    case 0x64:
        send({gpsTime});
        break;
    case 0x65:
        putLittle(reply, usedBytes, 4);
        send({reply});
        break;
    default:
        break;
    }
    return true;
}

bool PhotoTrackrSimulator::session()
{
    sessionOver = false;
    ++sessionCount;
    dumpMode = false;
    receiving = false;
    serialWrite = false;
    sleepMs(greetingDelayMs);
    using Clock = std::chrono::steady_clock;
    auto lastGreeting = Clock::now() - std::chrono::seconds(1);
    bool spoken = false;
    QByteArray input;
    std::uint8_t chunk[4096];
    while (running && !sessionOver) {
        // A client that wrote its last words and closed the port at once is still heard out.
        const bool open = pty.opened();
        // Until the client speaks, the greeting is repeated: a client that opened the port
        // again right after closing it may have missed the first one.
        if (open && greets && !spoken &&
            Clock::now() - lastGreeting > std::chrono::milliseconds(50)) {
            pty.write(QByteArray(kGreeting));
            lastGreeting = Clock::now();
        }
        const std::size_t got = pty.readSome(chunk, sizeof chunk, open ? 5 : 0);
        if (got > 0 && pty.clientBaud() == 115200) {
            input.append(reinterpret_cast<const char *>(chunk), qsizetype(got));
            spoken = true;
        }
        while (!input.isEmpty() && !sessionOver && handle(input)) {
        }
        if (!open && got == 0)
            break;
    }
    dumpMode = false;
    if (!sessionOver)
        return false;
    // After its exit text the client closes the port and may open it again at once, faster
    // than a hang-up can be seen: a port held open a moment later is a new session.
    sleepMs(10);
    return pty.opened();
}

void PhotoTrackrSimulator::run()
{
    bool again = false;
    while (running) {
        if (again || pty.opened())
            again = session();
        else
            sleepMs(2);
    }
}
