// The PhotoTrackr library's waits shortened for the simulated logger, so that a session takes
// a fraction of a second. Header only; include it in tests that link orvo_geo_loggers.
#pragma once

#include "PhotoTrackrProtocol.h"

inline PhotoTrackrTimings fastPhotoTrackrTimings()
{
    PhotoTrackrTimings timings;
    timings.greetingReads = 10;
    timings.readMs = 15;
    timings.dumpModeReads = 20;
    timings.endMarkMs = 400;
    timings.usedMemoryMs = 300;
    timings.replyMs = 400;
    timings.uploadSettleMs = 20;
    timings.blockGapMs = 0;
    timings.uploadReplyMs = 400;
    timings.kernelSettleMs = 50;
    return timings;
}
