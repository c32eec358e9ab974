// A serial line opened raw: speed, reads with a time-out, writes, modem lines, and the list
// of serial and USB-modem ports of the machine. Owned by the code that opened it; one thread
// at a time. The only place the terminal interface of the system is touched.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

class SerialPort
{
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(SerialPort &&other) noexcept;
    SerialPort &operator=(SerialPort &&other) noexcept;
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Opens the device for reading and writing without making it our controlling terminal and
    // without waiting for a carrier, then puts it into raw mode. False when either fails;
    // errorNumber() then tells why (EACCES for a port of the dialout group, ENOENT, ...).
    bool open(const QString &path);
    void close();
    bool isOpen() const { return fd >= 0; }
    int errorNumber() const { return lastError; }

    // 8 data bits, no parity, no echo, no line editing, no flow control, no translation;
    // pending input is discarded.
    bool setRaw();
    // 1200 ... 115200 (also 230400, 460800); any other speed is refused.
    bool setSpeed(int baud);
    // The speed the port is set to, 0 when unknown.
    int speed() const;

    // Reads until `length` bytes arrived or `timeoutMs` passed (monotonic clock); a silent line
    // never holds the call much beyond the time-out. Returns the count read. An end of file
    // (the device went away) or a read error ends the call early and sets atEnd().
    std::size_t readWithTimeout(std::uint8_t *buffer, std::size_t length, int timeoutMs);
    // Whatever arrives first, at most `length` bytes, within `timeoutMs`.
    std::size_t readSome(std::uint8_t *buffer, std::size_t length, int timeoutMs);
    bool atEnd() const { return ended; }

    // Writes all bytes (waiting while the line is busy); returns the count written.
    std::size_t write(const std::uint8_t *bytes, std::size_t count);
    std::size_t write(const QByteArray &bytes);
    // Waits until the bytes written have left.
    void drain();
    void discardInput();

    // Modem lines; a port that has none (a pseudo-terminal) refuses them, which is not an error
    // the caller needs to act on.
    bool setDTR(bool on);
    bool setRTS(bool on);
    // Refuses further opens of the device by other programs (a modem prober) while we hold it;
    // the superuser is not refused.
    bool setExclusive(bool on);

    // Device paths of serial and USB-modem ports (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*, ...)
    // that have a driver behind them, sorted.
    static QStringList availablePorts();

private:
    bool setModemLine(int line, bool on);

    int fd = -1;
    int lastError = 0;
    bool ended = false;
};
