// The PhotoTrackr library's waits shortened for the simulated logger, so that a session takes
// a fraction of a second. Header only; include it in tests that link orvo_geo_loggers.
#pragma once

#include "geo/loggers/PhotoTrackrProtocol.h"

inline PhotoTrackrTimings fastPhotoTrackrTimings()
{
    // The simulator answers at once, so a reply deadline is reached only by a peer that stays
    // silent on purpose; they are long enough for a machine whose every core is busy.
    PhotoTrackrTimings timings;
    timings.greetingReads = 60;
    timings.readMs = 15;
    timings.dumpModeReads = 60;
    timings.endMarkMs = 2000;
    timings.usedMemoryMs = 2000;
    timings.replyMs = 2000;
    timings.uploadSettleMs = 20;
    timings.blockGapMs = 0;
    timings.uploadReplyMs = 2000;
    timings.kernelSettleMs = 50;
    return timings;
}
