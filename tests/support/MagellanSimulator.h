// A Magellan receiver on a pseudo-terminal, speaking its NMEA 0183 framing: it answers
// "$PMGNCMD,VERSION" with "$PMGNVER", "$PMGNCMD,TRACK,2" with its track points as "$PMGNTRK"
// and "$PMGNCMD,WAYPOINT" with "$PMGNWPL" lines, each list ended by "$PMGNCMD,END". A silent
// one answers nothing. Runs on its own thread from start() until destroyed.
#pragma once

#include "PtyDevice.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <thread>

class MagellanSimulator
{
public:
    MagellanSimulator() = default;
    ~MagellanSimulator();

    void setTrack(const QList<QByteArray> &bodies) { track = bodies; }         // "PMGNTRK,..."
    void setWaypoints(const QList<QByteArray> &bodies) { waypoints = bodies; } // "PMGNWPL,..."
    void setSilent(bool on) { silent = on; }
    bool start();
    QString devicePath() const { return pty.slavePath(); }

    // "$BODY*CS\r\n" with the NMEA checksum.
    static QByteArray sentence(const QByteArray &body);

private:
    void run();
    void answer(const QByteArray &line);

    PtyDevice pty;
    std::thread worker;
    std::atomic<bool> running{false};
    QList<QByteArray> track, waypoints;
    bool silent = false;
};
