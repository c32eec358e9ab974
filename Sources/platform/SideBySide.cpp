#include "platform/SideBySide.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// The work of one runSideBySide call. A pool thread that wakes after every index is taken
// finds nothing left and never touches the caller's function, which may be gone by then.
struct SideBySideWork
{
    explicit SideBySideWork(qsizetype count, const std::function<void(qsizetype index)> &work)
        : count(count), work(&work), finished(new std::atomic<bool>[size_t(count)])
    {
        for (qsizetype i = 0; i < count; ++i)
            finished[i].store(false, std::memory_order_relaxed);
    }

    // Runs the next index left, if any; false when none is.
    bool runNext()
    {
        const qsizetype i = next.fetch_add(1);
        if (i >= count)
            return false;
        (*work)(i);
        {
            const std::lock_guard lock(mutex);
            finished[i].store(true, std::memory_order_release);
        }
        oneFinished.notify_one();
        return true;
    }

    void waitFor(qsizetype i)
    {
        std::unique_lock lock(mutex);
        oneFinished.wait(lock, [&] { return finished[i].load(std::memory_order_acquire); });
    }

    std::atomic<qsizetype> next{0};
    const qsizetype count;
    const std::function<void(qsizetype index)> *const work;
    const std::unique_ptr<std::atomic<bool>[]> finished;
    std::mutex mutex;
    std::condition_variable oneFinished;
};

} // namespace

void runSideBySide(qsizetype count, const std::function<void(qsizetype index)> &work,
                   const std::function<void(qsizetype index)> &afterInOrder,
                   const std::function<void()> &first)
{
    if (count <= 0) {
        if (first)
            first();
        return;
    }
    auto shared = std::make_shared<SideBySideWork>(count, work);
    static QThreadPool pool;
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
    const qsizetype helpers = std::min<qsizetype>(count - 1, pool.maxThreadCount());
    for (qsizetype i = 0; i < helpers; ++i)
        pool.start([shared] {
            while (shared->runNext()) {
            }
        });
    if (first)
        first();
    // The caller works too rather than sit waiting for the pool's threads to wake, and
    // finishes each index as soon as it and those before it are done.
    for (qsizetype inOrder = 0; inOrder < count;) {
        if (shared->finished[inOrder].load(std::memory_order_acquire)) {
            if (afterInOrder)
                afterInOrder(inOrder);
            ++inOrder;
        } else if (!shared->runNext()) {
            shared->waitFor(inOrder);
        }
    }
}
