// bench_phototrackr: the PhotoTrackr log dump of a full 8 MiB logger (512,000 records) from
// the simulated logger into the log text file, beside the time the bytes need over USB full
// speed (about 1 MB/s of bulk data); and the settings upload with the voice prompts at the
// logger's pace, beside its floor (the 2 s settle and 2 ms before each 64-byte block).
#include "PhotoTrackrSimulator.h"
#include "geo/loggers/PhotoTrackrLogDump.h"
#include "geo/loggers/PhotoTrackrProtocol.h"
#include "geo/loggers/PhotoTrackrSettings.h"

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

namespace {

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    constexpr int records = 512000;
    QByteArray log;
    log.reserve(records * 16);
    for (int i = 0; i < records; ++i)
        log += PhotoTrackrSimulator::record(25.0 + (i % 1000) * 1e-4, 121.5, 9, 5, 17, 8,
                                            (i / 60) % 60, i % 60, 30, 10);
    PhotoTrackrSimulator logger;
    logger.setFlashSize(0x800000);
    logger.setLog(log);
    if (!logger.start()) {
        std::fputs("bench_phototrackr: no pseudo-terminal\n", stderr);
        return 1;
    }
    setPhotoTrackrPortCandidates(QStringList{logger.devicePath()});
    QTemporaryDir dir;

    auto start = std::chrono::steady_clock::now();
    if (WP_BTCD110_AUTO_INTO_DUMP_MODE() != WP_BTCD110::IntoDumpMode) {
        std::fputs("bench_phototrackr: no dump mode\n", stderr);
        return 1;
    }
    const int dumped = WP_BTCD110_DUMP_DB(dir.filePath(QStringLiteral("log.txt")));
    const double dump = since(start);
    if (dumped != WP_BTCD110::DumpDone) {
        std::fprintf(stderr, "bench_phototrackr: dump failed (%d)\n", dumped);
        return 1;
    }
    const double usbFloor = double(photoTrackrState().DATA_LOG_SIZE) / 1.0e6;
    std::printf("figure phototrackr_dump_8mib ours=%.3f peer=%.3f ratio=%.3f target=1.0\n", dump,
                usbFloor, dump / usbFloor);

    BTCD110Settings settings;
    settings.timeInterval = 5;
    QByteArray voice;
    Open_Wave_File(btcd110VoiceFolder(), &voice);
    start = std::chrono::steady_clock::now();
    const int written = WP_BTCD110_SETTING_DEVICE(settings, btcd110VoiceFolder());
    const double upload = since(start);
    WP_BTCD110_EXIT_DUMP_MODE();
    if (written != WP_BTCD110::SettingDone) {
        std::fprintf(stderr, "bench_phototrackr: settings upload failed (%d)\n", written);
        return 1;
    }
    const int fullBlocks = int((256 + voice.size()) / 64);
    const double uploadFloor = PhotoTrackrTimings{}.uploadSettleMs / 1000.0 + fullBlocks * 0.002;
    std::printf("figure phototrackr_settings_upload ours=%.3f peer=%.3f ratio=%.3f target=1.2\n",
                upload, uploadFloor, upload / uploadFloor);
    return 0;
}
