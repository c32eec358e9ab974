// Independent work done on the calling thread and a small shared pool at once.
#pragma once

#include <QtGlobal>
#include <functional>

// work(0) ... work(count - 1) side by side, on the calling thread and a pool of at most eight
// threads that the callers share, each thread taking the next index left, so that a screen of
// small pictures waits for the slowest read rather than for the sum of them. afterInOrder(i)
// runs on the calling thread once work(i) and all before it are done, while later ones may
// still be under way. first, where given, runs on the calling thread once the pool's threads
// are called and before it takes any index. Returns when all are done;
// each call's work is its own, so several threads may call at once.
void runSideBySide(qsizetype count, const std::function<void(qsizetype index)> &work,
                   const std::function<void(qsizetype index)> &afterInOrder = {},
                   const std::function<void()> &first = {});
