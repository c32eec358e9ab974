// Runs one background job at a time on a thread of its own and hands its result to an end
// handler on the thread that started it (which must run an event loop, as the main thread
// does). Owned by the object that starts jobs; start, setProgressHandler and waitForEnd on
// the starting thread; cancel, isCancelled, reportProgress and runOnMainThread on any thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class Worker : public QObject
{
    Q_OBJECT
public:
    using JobFunction = std::function<QVariant(const QVariant &argument, Worker &worker)>;
    using EndHandler = std::function<void(const QVariant &result)>;
    using ProgressHandler = std::function<void(const QVariant &progress)>;

    explicit Worker(QObject *parent = nullptr);
    // Cancels a running job and waits for it (processing events); its end handler is dropped.
    ~Worker() override;

    // Starts job(argument, *this) on a new thread. The end handler is called with the job's
    // result on the starting thread, unless owner has been destroyed meanwhile (owner may be
    // null: then the worker itself is the owner). Returns false while a job still runs.
    bool startJob(QObject *owner, JobFunction job, const QVariant &argument, EndHandler end);

    // Called on the starting thread, queued, for each reportProgress of the job.
    void setProgressHandler(ProgressHandler handler);
    void reportProgress(const QVariant &progress);

    void cancel();
    bool isCancelled() const;
    // True from startJob until the end handler has been called (or dropped).
    bool isRunning() const;

    // Waits for the running job and its end handler while processing events, so that a
    // job waiting in runOnMainThread still gets its answer. msecs < 0 waits without limit.
    // Returns true when no job runs any more.
    bool waitForEnd(int msecs = -1);

    // Runs fn on the main thread and returns its result; called on the main thread itself
    // (or without an application object) fn runs inline, so it never deadlocks.
    template <typename F> static auto runOnMainThread(F &&fn) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            runOnMainThreadBlocking(std::function<void()>(std::forward<F>(fn)));
        } else {
            std::optional<R> result;
            runOnMainThreadBlocking([&result, &fn] { result.emplace(fn()); });
            return std::move(*result);
        }
    }
    // Hands fn to the main thread without waiting (inline when already there).
    static void postToMainThread(std::function<void()> fn);

    static bool isMainThread();

signals:
    void jobEnded();

private:
    static void runOnMainThreadBlocking(const std::function<void()> &fn);
    void finishJob(const QVariant &result);
    void waitForThread();

    std::unique_ptr<QThread> thread;
    QPointer<QObject> owner;
    bool ownerGiven = false;
    EndHandler endHandler;
    ProgressHandler progressHandler;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> running{false};
};
