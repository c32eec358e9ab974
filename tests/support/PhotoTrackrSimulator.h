// A GiSTEQ PhotoTrackr (BT-CD110) logger on a pseudo-terminal: it greets when a client opens
// the port, enters and leaves dump mode, answers the 7-byte commands (device information,
// used memory, flash size, GPS time, erase, settings, the log dump) and takes flash uploads
// with their XOR check. Replies come in 64-byte packets with small gaps, as over USB. Fault
// knobs: no greeting, no dump mode, a stale end mark or silence in the dump, lost end marks,
// a checksum error. Set it up, start() it, offer devicePath() to the code under test.
#pragma once

#include "PtyDevice.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class PhotoTrackrSimulator
{
public:
    struct Upload
    {
        std::uint8_t code = 0; // 0x55 settings and voices, 0x5D firmware
        std::uint32_t declaredLength = 0;
        std::uint8_t declaredChecksum = 0;
        QByteArray data;
    };
    struct Point
    {
        double latitude = 0, longitude = 0; // degrees, south and west negative
    };

    PhotoTrackrSimulator();
    ~PhotoTrackrSimulator();

    // One 16-byte log record from its parts (time in UTC, two-digit year).
    static QByteArray record(double latitude, double longitude, int year, int month, int day,
                             int hour, int minute, int second, int altitude, int speed,
                             int tag = 0xFF);
    static QByteArray emptyRecord() { return QByteArray(16, char(0xFF)); }
    // A device information reply: country, version bytes, date code, serial, names.
    static QByteArray deviceInfo(std::uint8_t firmware, std::uint32_t serial,
                                 const QByteArray &distributor, const QByteArray &model);

    // The log memory from its start; the rest of the memory is empty.
    void setLog(const QByteArray &records) { log = records; }
    void setFlashSize(std::uint32_t bytes) { flashSize = bytes; }
    void setDeviceInformation(const QByteArray &reply72) { info = reply72; }
    void setUsedBytes(std::uint32_t bytes) { usedBytes = bytes; }
    void setGpsTime(const QByteArray &six) { gpsTime = six; }
    void setSettingsRecord(const QByteArray &record256) { settings = record256; }

    // Fault knobs.
    void setGreets(bool on) { greets = on; }
    void setGreetingDelayMs(int msecs) { greetingDelayMs = msecs; }
    void setRefusesDumpMode(bool on) { refusesDumpMode = on; }
    // All parts of a reply (data, version, end mark) in one stream, split only into packets.
    void setCoalesced(bool on) { coalesced = on; }
    // The first dump transfer stops at `offset` and sends a lone end mark.
    void staleEndMarkAt(int offset) { staleMarkOffset = offset; }
    // The next `times` dump transfers (-1: all) stop at `offset` and go silent.
    void stopDumpAt(int offset, int times)
    {
        stopOffset = offset;
        stopTimes = times;
    }
    // No end mark after the command with this code byte (0x55 for uploads).
    void dropEndMark(std::uint8_t code) { droppedEndMarks.insert(code); }
    void setUploadChecksumError(bool on) { uploadChecksumError = on; }

    bool start();
    QString devicePath() const { return pty.slavePath(); }

    // What happened.
    QList<Upload> uploads() const;
    QList<std::uint8_t> commands() const; // code bytes in order
    QByteArray settingsRecord() const;
    QByteArray logMemory() const; // the log as it now stands (after an erase: empty)
    std::uint32_t serialNumber() const;
    int sessions() const { return sessionCount; }
    int exits() const { return exitCount; }
    int dumpRequests() const { return dumpCount; }
    bool inDumpMode() const { return dumpMode; }
    // True while a client holds the port open.
    bool clientConnected() const { return pty.opened(); }

private:
    void run();
    bool session(); // true when the client said goodbye and holds the port again
    bool handle(QByteArray &input);
    void send(const QList<QByteArray> &parts);
    void sendEndMark(std::uint8_t code);
    void sendDump();
    std::uint32_t dataLogSize() const;

    PtyDevice pty{false};
    std::thread worker;
    std::atomic<bool> running{false};
    mutable std::mutex mutex;

    QByteArray log;
    std::uint32_t flashSize = 0x400000;
    QByteArray info;
    std::uint32_t usedBytes = 0;
    QByteArray gpsTime;
    QByteArray settings;
    bool greets = true;
    int greetingDelayMs = 20;
    bool refusesDumpMode = false;
    bool coalesced = false;
    int staleMarkOffset = -1;
    int stopOffset = -1;
    int stopTimes = 0;
    QSet<std::uint8_t> droppedEndMarks;
    bool uploadChecksumError = false;

    std::atomic<bool> dumpMode{false};
    bool receiving = false;
    Upload pending;
    bool serialWrite = false;
    bool sessionOver = false;
    QList<Upload> received;
    QList<std::uint8_t> codes;
    std::atomic<int> sessionCount{0};
    std::atomic<int> exitCount{0};
    std::atomic<int> dumpCount{0};
};
