// A SkyTraq GPS data logger on a pseudo-terminal: it speaks the binary framing and the
// logger's commands (version, line speed, configuration, erase, single and multi-sector log
// reads, AGPS status, restart), answers only at its own line speed, can talk NMEA while idle,
// and has fault knobs (NACKs, silence, a corrupted sector, an unplug). Set it up, start() it,
// point the code under test at devicePath(); it runs on its own thread until destroyed.
#pragma once

#include "PtyDevice.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class SkytraqSimulator
{
public:
    struct Config
    {
        std::uint32_t writePointer = 0;
        std::uint32_t maxTime = 3600, minTime = 5;
        std::uint32_t maxDistance = 1000, minDistance = 0;
        std::uint32_t maxSpeed = 200, minSpeed = 0;
        std::uint8_t datalogEnable = 1, fifoMode = 0;
        std::uint16_t totalSectors = 0; // 0: as many sectors as the log holds, plus ten
    };

    SkytraqSimulator();
    ~SkytraqSimulator();

    // The log: sectors of up to 4096 bytes each (shorter ones are padded with 0xFF).
    void setSectors(const QList<QByteArray> &sectors);
    void setConfig(const Config &value) { config_ = value; }
    void setLineSpeed(int baud) { lineSpeed = baud; }
    // Streams "$GPRMC..." sentences while idle, as a logger in NMEA mode does.
    void setNmeaOutput(bool on) { nmea = on; }
    void setPace(int baud) { pty.setPace(baud); }

    // Fault knobs.
    // These two may also be called while the simulator runs (between sessions).
    void nackMessage(std::uint8_t id);
    void ignoreMessage(std::uint8_t id);
    void setSilent(bool on) { silent = on; }
    // The next `times` deliveries of `sector` carry a wrong checksum.
    void corruptSector(int sector, int times) { corrupted[sector] = times; }
    // Stops in the middle of the data of `sector`, as a cable pulled out.
    void unplugDuringSector(int sector) { unplugSector = sector; }
    // An acknowledgement for another message comes before each real one.
    void setStrayAckFirst(bool on) { strayAck = on; }

    bool start();
    QString devicePath() const { return pty.slavePath(); }
    bool isValid() const { return pty.isValid(); }

    // What happened, for the test to check.
    int currentLineSpeed() const { return lineSpeed; }
    QList<std::uint8_t> receivedIds() const;
    QList<int> sectorRequests() const;  // every sector asked for, in order
    QByteArray lastConfigWrite() const; // the 27-byte message, empty when none came
    bool erased() const { return wasErased; }

    static QByteArray frame(const QByteArray &idAndPayload);
    // The 4096 data bytes of sector `index` as sent, padding included.
    QByteArray sectorData(int index) const;

private:
    void run();
    void handle(const QByteArray &message);
    void reply(const QByteArray &bytes);
    void ack(std::uint8_t id);
    void sendSectors(int first, int count);
    void emitNmea();

    PtyDevice pty;
    std::thread worker;
    std::atomic<bool> running{false};
    mutable std::mutex mutex;

    QList<QByteArray> sectors;
    Config config_;
    std::atomic<int> lineSpeed{9600};
    bool nmea = false;
    QSet<std::uint8_t> nacked;
    QSet<std::uint8_t> ignored;
    bool silent = false;
    QMap<int, int> corrupted;
    int unplugSector = -1;
    bool strayAck = false;

    QList<std::uint8_t> ids;
    QList<int> requested;
    QByteArray configWrite;
    std::atomic<bool> wasErased{false};
};
