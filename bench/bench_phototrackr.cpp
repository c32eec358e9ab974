// bench_phototrackr: the PhotoTrackr log dump of a full 8 MiB logger (512,000 records) from
// the simulated logger into the log text file, in rounds, beside the time the bytes need over
// USB full speed (about 1 MB/s of bulk data); and the settings upload with the voice prompts at
// the logger's pace, beside its floor (the 2 s settle and 2 ms before each 64-byte block).
#include "BenchSupport.h"
#include "PhotoTrackrSimulator.h"
#include "geo/loggers/PhotoTrackrLogDump.h"
#include "geo/loggers/PhotoTrackrProtocol.h"
#include "geo/loggers/PhotoTrackrSettings.h"

#include <QTemporaryDir>
#include <cstdio>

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

    // Each dump from the logger's start: into dump mode, the dump, out again (not timed).
    const Bench::Side dump = [&] {
        int dumped = -1;
        const Bench::Measure m = Bench::timedIf(
            [&] {
                if (WP_BTCD110_AUTO_INTO_DUMP_MODE() != WP_BTCD110::IntoDumpMode)
                    return false;
                dumped = WP_BTCD110_DUMP_DB(dir.filePath(QStringLiteral("log.txt")));
                return dumped == WP_BTCD110::DumpDone;
            },
            QStringLiteral("no dump mode, or the dump failed"));
        WP_BTCD110_EXIT_DUMP_MODE();
        return m;
    };
    Bench::Measure usb;
    usb.seconds = double(photoTrackrState().DATA_LOG_SIZE) / 1.0e6;
    Bench::printFigure(QStringLiteral("phototrackr_dump_8mib"),
                       Bench::alternate(dump, [&] { return usb; }), 1.0,
                       {.note = QStringLiteral("peer: the bytes' time at 1 MB/s")});

    BTCD110Settings settings;
    settings.timeInterval = 5;
    QByteArray voice;
    Open_Wave_File(btcd110VoiceFolder(), &voice);
    const Bench::Side upload = [&] {
        if (WP_BTCD110_AUTO_INTO_DUMP_MODE() != WP_BTCD110::IntoDumpMode)
            return Bench::failed(QStringLiteral("no dump mode"));
        const Bench::Measure m = Bench::timedIf(
            [&] {
                return WP_BTCD110_SETTING_DEVICE(settings, btcd110VoiceFolder()) ==
                       WP_BTCD110::SettingDone;
            },
            QStringLiteral("the settings upload failed"));
        WP_BTCD110_EXIT_DUMP_MODE();
        return m;
    };
    const int fullBlocks = int((256 + voice.size()) / 64);
    Bench::Measure floor;
    floor.seconds = PhotoTrackrTimings{}.uploadSettleMs / 1000.0 + fullBlocks * 0.002;
    Bench::printFigure(QStringLiteral("phototrackr_settings_upload"),
                       Bench::alternate(upload, [&] { return floor; }), 1.2,
                       {.note = QStringLiteral("peer: the settle and the blocks' pauses")});
    return Bench::exitStatus();
}
