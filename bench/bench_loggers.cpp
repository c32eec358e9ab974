// bench_loggers [SECTORS]: downloads SECTORS (300) log sectors from the simulated SkyTraq
// logger paced at 115200 baud and prints our time beside the line-speed floor, the time the
// bytes of the exchange need on the wire (10 bits a byte).
#include "SkytraqEntries.h"
#include "SkytraqSimulator.h"
#include "geo/loggers/SkytraqLogger.h"

#include <QTemporaryDir>
#include <chrono>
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
    const auto start = std::chrono::steady_clock::now();
    const SkytraqDownloadResult result =
        skytraqDownloadLog(logger.devicePath(), dir.filePath(QStringLiteral("log.txt")));
    const double ours =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.status != SkytraqDownloadResult::Status::Complete || result.sectorsRead != sectors) {
        std::fprintf(stderr, "bench_loggers: download incomplete (%d of %d sectors)\n",
                     result.sectorsRead, sectors);
        return 1;
    }
    // Per sector: the request (9 bytes, 12 for the multi-sector read), its acknowledgement
    // (9), the data and the 19-byte trailer.
    double bytes = 0;
    for (int i = 0; i < sectors; ++i)
        bytes += (i < 256 ? 9 : 12) + 9 + 4096 + 19;
    const double floor = bytes * 10 / baud;
    std::printf("figure skytraq_download_%d_sectors ours=%.3f peer=%.3f ratio=%.3f target=1.3\n",
                sectors, ours, floor, ours / floor);
    return 0;
}
