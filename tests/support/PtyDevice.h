// The device side of a pseudo-terminal, for simulated serial devices (GPS loggers): the code
// under test opens slavePath() like a serial port; the simulator reads and writes the master,
// sees the line speed the code set, can pace its output at a baud rate and can "unplug".
// Owned by one simulator; its calls come from the simulator's own thread (unplug from any).
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstddef>

class PtyDevice
{
public:
    // keepSlaveOpen: hold a slave descriptor so that reads of the master do not fail while
    // no client has the port open (several sessions one after another). Without it, opened()
    // tells when a client holds the port.
    explicit PtyDevice(bool keepSlaveOpen = true);
    ~PtyDevice();
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;

    bool isValid() const { return master >= 0; }
    QString slavePath() const { return path; }

    // The speed the client set on its side (baud), 0 when unknown.
    int clientBaud() const;
    // True while a client holds the slave open (meaningful without keepSlaveOpen).
    bool opened() const;

    // Whatever arrived, at most `length` bytes, within `timeoutMs`; 0 on silence.
    std::size_t readSome(std::uint8_t *buffer, std::size_t length, int timeoutMs);
    // Writes all bytes; with a pace set, no faster than that many baud (10 bits a byte).
    bool write(const QByteArray &bytes);
    void setPace(int baud) { paceBaud = baud; }
    int pace() const { return paceBaud; }

    // Closes the master: the client's next read ends (EOF or EIO), as when a USB cable is
    // pulled.
    void unplug();
    bool unplugged() const { return master < 0; }

    // Makes a write in progress, and every later one, give up: its simulator is going away.
    // Without it a client that stopped reading would leave the simulator blocked for good.
    void stop() { stopped = true; }

private:
    std::atomic<int> master{-1};
    std::atomic<bool> stopped{false};
    int slave = -1;
    QString path;
    int paceBaud = 0;
};

// Baud rate of a termios speed constant, 0 for one not listed.
int baudOfSpeedCode(unsigned int speedCode);
