// bench_loggers [SECTORS]: downloads SECTORS (300) log sectors from the simulated SkyTraq
// logger paced at 115200 baud, in rounds, beside the line-speed floor: the time the bytes of
// the exchange need on the wire (10 bits a byte).
#include "BenchSupport.h"
#include "SkytraqEntries.h"
#include "SkytraqSimulator.h"
#include "geo/loggers/SkytraqLogger.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const int sectors = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    constexpr int baud = 115200;
    QList<QByteArray> log;
    for (int i = 0; i < sectors; ++i) {
        QByteArray entries = SkytraqEntries::full(500, 10 * i, 4235000, 722000, 4687000);
        while (entries.size() + 8 <= 4096)
            entries += SkytraqEntries::shortEntry(1, 1, -1, 0, 5);
        log.append(SkytraqEntries::padded(entries));
    }
    SkytraqSimulator logger;
    logger.setSectors(log);
    logger.setLineSpeed(baud);
    logger.setPace(baud);
    if (!logger.start()) {
        std::fputs("bench_loggers: no pseudo-terminal\n", stderr);
        return 1;
    }
    QTemporaryDir dir;
    const Bench::Side ours = [&] {
        SkytraqDownloadResult result;
        const Bench::Measure m = Bench::timed([&] {
            result =
                skytraqDownloadLog(logger.devicePath(), dir.filePath(QStringLiteral("log.txt")));
        });
        if (result.status != SkytraqDownloadResult::Status::Complete ||
            result.sectorsRead != sectors)
            return Bench::failed(QStringLiteral("download incomplete (%1 of %2 sectors)")
                                     .arg(result.sectorsRead)
                                     .arg(sectors));
        return m;
    };
    // Per sector: the request (9 bytes, 12 for the multi-sector read), its acknowledgement
    // (9), the data and the 19-byte trailer.
    double bytes = 0;
    for (int i = 0; i < sectors; ++i)
        bytes += (i < 256 ? 9 : 12) + 9 + 4096 + 19;
    Bench::Measure floor;
    floor.seconds = bytes * 10 / baud;
    Bench::printFigure(QStringLiteral("skytraq_download_%1_sectors").arg(sectors),
                       Bench::alternate(ours, [&] { return floor; }), 1.3,
                       {.note = QStringLiteral("peer: the bytes' time on the wire")});
    return Bench::exitStatus();
}
