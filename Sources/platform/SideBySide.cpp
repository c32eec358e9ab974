#include "platform/SideBySide.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The work of one runSideBySide call. A helper that comes to it after every index is taken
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

// The threads that help every caller, started on first use. They sleep on one condition until
// a caller posts work, so that the caller wakes them all with one call rather than one a
// thread: each call the caller makes before it starts on its own share delays the whole run.
class Helpers
{
public:
    static Helpers &shared()
    {
        static Helpers helpers(std::clamp(QThread::idealThreadCount(), 1, 8));
        return helpers;
    }

    ~Helpers()
    {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        posted.notify_all();
        for (std::thread &thread : threads)
            thread.join();
    }
    Helpers(const Helpers &) = delete;
    Helpers &operator=(const Helpers &) = delete;

    int count() const { return int(threads.size()); }

    // Calls helpers of the threads to work on work beside the caller.
    void post(const std::shared_ptr<SideBySideWork> &work, qsizetype helpers)
    {
        {
            const std::lock_guard lock(mutex);
            works.push_back(work);
        }
        if (helpers >= count()) {
            posted.notify_all();
        } else {
            for (qsizetype i = 0; i < helpers; ++i)
                posted.notify_one();
        }
    }

    // Forgets work whose indices are all taken.
    void withdraw(const SideBySideWork *work)
    {
        const std::lock_guard lock(mutex);
        forget(work);
    }

private:
    explicit Helpers(int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this] { serve(); });
    }

    void serve()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            posted.wait(lock, [&] { return stopping || !works.empty(); });
            if (stopping)
                return;
            // The newest work first: its caller has just started and waits the longest.
            const std::shared_ptr<SideBySideWork> work = works.back();
            lock.unlock();
            while (work->runNext()) {
            }
            lock.lock();
            forget(work.get());
        }
    }

    void forget(const SideBySideWork *work)
    {
        std::erase_if(works, [work](const auto &posted) { return posted.get() == work; });
    }

    std::mutex mutex;
    std::condition_variable posted;
    std::vector<std::shared_ptr<SideBySideWork>> works;
    bool stopping = false;
    std::vector<std::thread> threads;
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
    Helpers &helpers = Helpers::shared();
    helpers.post(shared, std::min<qsizetype>(count - 1, helpers.count()));
    if (first)
        first();
    // The caller works too rather than sit waiting for the helpers to wake, and finishes each
    // index as soon as it and those before it are done.
    for (qsizetype inOrder = 0; inOrder < count;) {
        if (shared->finished[inOrder].load(std::memory_order_acquire)) {
            if (afterInOrder)
                afterInOrder(inOrder);
            ++inOrder;
        } else if (!shared->runNext()) {
            helpers.withdraw(shared.get());
            shared->waitFor(inOrder);
        }
    }
    helpers.withdraw(shared.get());
}
