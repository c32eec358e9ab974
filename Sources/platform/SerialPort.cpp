/*
 * Drives a serial device through termios, poll and plain reads and writes on one descriptor.
 * Opening sets raw mode, after which the speed can be chosen and data exchanged. Reads wait in
 * poll() against a steady-clock deadline, so interruptions and partial arrivals don't stretch the
 * time-out. An end of file or read error is latched and stops further reads until the port is
 * opened again.
 */
#include "platform/SerialPort.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Pairs a speed with its termios constant, which is a code and not necessarily the number itself.
struct SpeedCode
{
    int baud;
    speed_t code;
};

constexpr SpeedCode speedCodes[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
};

using Clock = std::chrono::steady_clock;

int msecsLeft(Clock::time_point deadline)
{
    // The cast drops fractions, so 0.6 ms left counts as 0. Negative values must not reach poll(),
    // which would take them as waiting without limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

SerialPort::~SerialPort()
{
    close();
}

SerialPort::SerialPort(SerialPort &&other) noexcept
    : fd(other.fd), lastError(other.lastError), ended(other.ended)
{
    // Leaves the source closed, so its destructor doesn't close the descriptor now owned here.
    other.fd = -1;
}

SerialPort &SerialPort::operator=(SerialPort &&other) noexcept
{
    if (this != &other) {
        close();
        fd = other.fd;
        lastError = other.lastError;
        ended = other.ended;
        other.fd = -1;
    }
    return *this;
}

bool SerialPort::open(const QString &path)
{
    close();
    ended = false;
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking only for the open itself: a UART without carrier would otherwise hold us.
    fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastError = errno;
        return false;
    }
    termios attributes{};
    if (tcgetattr(fd, &attributes) == 0) {
        // CLOCAL has to be set before O_NONBLOCK is cleared below, otherwise blocking calls could
        // wait for a carrier.
        attributes.c_cflag |= CLOCAL | CREAD;
        tcsetattr(fd, TCSANOW, &attributes);
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!setRaw()) {
        const int error = lastError;
        close();
        lastError = error;
        return false;
    }
    return true;
}

void SerialPort::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool SerialPort::setRaw()
{
    // Starts from the current settings, so that what isn't changed here, such as the speed, is
    // kept.
    termios attributes{};
    if (fd < 0 || tcgetattr(fd, &attributes) != 0) {
        lastError = fd < 0 ? EBADF : errno;
        return false;
    }
    attributes.c_iflag &=
        ~(IGNBRK | BRKINT | ICRNL | INLCR | IGNCR | PARMRK | INPCK | ISTRIP | IXON | IXOFF | IXANY);
    attributes.c_oflag &= ~OPOST;
    attributes.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    attributes.c_cflag |= CS8 | CLOCAL | CREAD;
    attributes.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN | ISIG);
    // A read returns as soon as one byte is there; time-outs come from poll(), not from the
    // terminal driver.
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSAFLUSH, &attributes) != 0) {
        lastError = errno;
        return false;
    }
    return true;
}

bool SerialPort::setSpeed(int baud)
{
    const SpeedCode *found = nullptr;
    for (const SpeedCode &entry : speedCodes)
        if (entry.baud == baud)
            found = &entry;
    termios attributes{};
    if (!found || fd < 0 || tcgetattr(fd, &attributes) != 0) {
        // Follows the order of the condition above: errno means something only if tcgetattr() was
        // reached and failed.
        lastError = !found ? EINVAL : fd < 0 ? EBADF : errno;
        return false;
    }
    cfsetispeed(&attributes, found->code);
    cfsetospeed(&attributes, found->code);
    // TCSADRAIN lets output already written leave at the old speed before the new one applies.
    if (tcsetattr(fd, TCSADRAIN, &attributes) != 0) {
        lastError = errno;
        return false;
    }
    return true;
}

int SerialPort::speed() const
{
    termios attributes{};
    if (fd < 0 || tcgetattr(fd, &attributes) != 0)
        return 0;
    const speed_t code = cfgetospeed(&attributes);
    for (const SpeedCode &entry : speedCodes)
        if (entry.code == code)
            return entry.baud;
    return 0;
}

// Collects pieces until the buffer is full. If 4 of 10 bytes arrive first, the next call asks for
// 6 at buffer + 4 with only the time that remains. On a time-out the bytes received so far still
// count.
std::size_t SerialPort::readWithTimeout(std::uint8_t *buffer, std::size_t length, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t count = 0;
    while (count < length && !ended) {
        const std::size_t got = readSome(buffer + count, length - count, msecsLeft(deadline));
        count += got;
        if (got == 0 && msecsLeft(deadline) == 0)
            break;
    }
    return count;
}

std::size_t SerialPort::readSome(std::uint8_t *buffer, std::size_t length, int timeoutMs)
{
    if (fd < 0 || length == 0 || ended)
        return 0;
    // A fixed deadline, so that a signal or an empty read resumes with the remaining time and not
    // the full time-out.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, msecsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // A time-out and a failed poll() both give 0 without setting ended, so 0 alone doesn't
        // mean the device is gone.
        if (ready <= 0)
            return 0;
        const ssize_t got = ::read(fd, buffer, length);
        if (got > 0)
            return std::size_t(got);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // End of file, or EIO once the other side of the line has gone.
        lastError = got < 0 ? errno : 0;
        // Stays set through close(); only open() clears it. lastError is 0 after a plain end of
        // file.
        ended = true;
        return 0;
    }
}

// The system may take fewer bytes than offered: if 60 of 100 go, the loop offers the other 40. On
// an error the count tells how far it got.
std::size_t SerialPort::write(const std::uint8_t *bytes, std::size_t count)
{
    std::size_t written = 0;
    while (fd >= 0 && written < count) {
        const ssize_t put = ::write(fd, bytes + written, count - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            lastError = errno;
            break;
        }
        written += std::size_t(put);
    }
    return written;
}

std::size_t SerialPort::write(const QByteArray &bytes)
{
    return write(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                 std::size_t(bytes.size()));
}

void SerialPort::drain()
{
    if (fd >= 0)
        tcdrain(fd);
}

void SerialPort::discardInput()
{
    // Drops only bytes received and not yet read; output still waiting is left alone.
    if (fd >= 0)
        tcflush(fd, TCIFLUSH);
}

bool SerialPort::setModemLine(int line, bool on)
{
    if (fd < 0)
        return false;
    // Sets or clears just the bits in line, leaving the other modem lines as they are. A refusal
    // doesn't touch lastError.
    return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

bool SerialPort::setDTR(bool on)
{
    return setModemLine(TIOCM_DTR, on);
}

bool SerialPort::setRTS(bool on)
{
    return setModemLine(TIOCM_RTS, on);
}

bool SerialPort::setExclusive(bool on)
{
    if (fd < 0)
        return false;
    if (::ioctl(fd, on ? TIOCEXCL : TIOCNXCL) == 0)
        return true;
    lastError = errno;
    return false;
}

QStringList SerialPort::availablePorts()
{
    QStringList ports;
    const QDir classDir(QStringLiteral("/sys/class/tty"));
    const QStringList names = classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : names) {
        // Virtual consoles and ptys have no device link; only ports with a driver are real.
        const QFileInfo device(classDir.filePath(name + QStringLiteral("/device/driver")));
        if (!device.exists())
            continue;
        const bool usb =
            name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
        // The legacy 8250 driver lists ttyS0..31 whether or not a UART is fitted; keep
        // those only when the device names a real port type.
        if (!usb && name.startsWith(QLatin1String("ttyS"))) {
            QFile type(classDir.filePath(name + QStringLiteral("/type")));
            // Type 0 means no UART was found. A port whose type can't be read stays in the list.
            if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0")
                continue;
        }
        ports << QStringLiteral("/dev/") + name;
    }
    // Plain text order, so ttyS10 comes before ttyS2.
    ports.sort();
    return ports;
}
