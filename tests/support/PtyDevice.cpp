/*
 * Opens a pseudo-terminal pair, makes the client side raw at 9600 baud, and then moves bytes
 * through the non-blocking master descriptor. The master sits in one atomic that unplug() swaps to
 * -1, so each call loads it once and treats a negative value as a pulled cable. Waiting is done in
 * poll() or in timed sleeps, and write() looks at the stop flag on every turn of its loop.
 */
#include "PtyDevice.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

struct BaudCode
{
    int baud;
    speed_t code;
};

constexpr BaudCode baudCodes[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

} // namespace

int baudOfSpeedCode(unsigned int speedCode)
{
    for (const BaudCode &entry : baudCodes)
        if (entry.code == speedCode)
            return entry.baud;
    return 0;
}

PtyDevice::PtyDevice(bool keepSlaveOpen)
{
    int masterFd = -1;
    int slaveFd = -1;
    char name[256] = {};
    // On failure master stays -1, so isValid() is false and the path stays empty.
    if (openpty(&masterFd, &slaveFd, name, nullptr, nullptr) != 0)
        return;
    // Raw before any client opens it: the default line discipline would echo the first bytes
    // back and turn CR into NL.
    termios attributes{};
    tcgetattr(slaveFd, &attributes);
    cfmakeraw(&attributes);
    cfsetispeed(&attributes, B9600);
    cfsetospeed(&attributes, B9600);
    tcsetattr(slaveFd, TCSANOW, &attributes);
    fcntl(masterFd, F_SETFD, FD_CLOEXEC);
    // Non-blocking, so that a client that does not read gives write() EAGAIN instead of holding it
    // inside the system call, where stop() would go unnoticed.
    fcntl(masterFd, F_SETFL, fcntl(masterFd, F_GETFL) | O_NONBLOCK);
    fcntl(slaveFd, F_SETFD, FD_CLOEXEC);
    path = QString::fromLocal8Bit(name);
    master = masterFd;
    if (keepSlaveOpen)
        slave = slaveFd;
    else
        ::close(slaveFd);
}

PtyDevice::~PtyDevice()
{
    unplug();
    if (slave >= 0)
        ::close(slave);
}

int PtyDevice::clientBaud() const
{
    termios attributes{};
    // On Linux the master answers with the settings of the slave side, so the client's speed is
    // visible without a slave descriptor.
    const int fd = master.load();
    if (fd < 0 || tcgetattr(fd, &attributes) != 0)
        return 0;
    return baudOfSpeedCode(cfgetospeed(&attributes));
}

bool PtyDevice::opened() const
{
    const int fd = master.load();
    if (fd < 0)
        return false;
    // No events are requested: poll() reports POLLHUP regardless, and with a zero timeout it
    // returns at once.
    pollfd watched{fd, 0, 0};
    ::poll(&watched, 1, 0);
    return (watched.revents & POLLHUP) == 0;
}

std::size_t PtyDevice::readSome(std::uint8_t *buffer, std::size_t length, int timeoutMs)
{
    const int fd = master.load();
    if (fd < 0)
        return 0;
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, timeoutMs) <= 0 || !(watched.revents & POLLIN)) {
        // No client on the line: the master reports a hang-up at once; do not spin.
        if (watched.revents & POLLHUP)
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return 0;
    }
    const ssize_t got = ::read(fd, buffer, length);
    return got > 0 ? std::size_t(got) : 0;
}

bool PtyDevice::write(const QByteArray &bytes)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const int fd = master.load();
        if (fd < 0)
            return false;
        qsizetype chunk = bytes.size() - sent;
        if (paceBaud > 0) {
            // Small chunks keep the pacing even: at 9600 baud, 64 bytes last about 66.7 ms, so the
            // second chunk is due 66,666 µs after the start.
            chunk = std::min<qsizetype>(chunk, 64);
            // Each byte is 10 bits on the line; never run ahead of that schedule.
            const auto due = start + std::chrono::microseconds(sent * 10'000'000LL / paceBaud);
            std::this_thread::sleep_until(due);
        }
        // Checked after the sleep, so that a stop() during the pause keeps the next chunk from
        // going out.
        if (stopped)
            return false;
        const ssize_t put = ::write(fd, bytes.constData() + sent, std::size_t(chunk));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno == EAGAIN) {
            // The client is not reading; wait for room, but look at stop() now and then.
            pollfd watched{fd, POLLOUT, 0};
            ::poll(&watched, 1, 20);
            continue;
        }
        if (put <= 0)
            return false;
        sent += put;
    }
    // The last chunk gets its line time too, or back-to-back writes would run ahead of the pace.
    if (paceBaud > 0)
        std::this_thread::sleep_until(start +
                                      std::chrono::microseconds(sent * 10'000'000LL / paceBaud));
    return true;
}

void PtyDevice::unplug()
{
    // The exchange hands the descriptor to one caller only, so unplug() followed by the destructor
    // closes it once.
    const int fd = master.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}
