#include "platform/Worker.h"

#include "platform/SysLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <exception>

Worker::Worker(QObject *parent) : QObject(parent) {}

Worker::~Worker()
{
    cancel();
    endHandler = nullptr;
    progressHandler = nullptr;
    waitForThread();
}

bool Worker::startJob(QObject *jobOwner, JobFunction job, const QVariant &argument, EndHandler end)
{
    if (running.load() || !job)
        return false;
    if (thread)
        waitForThread();
    cancelled.store(false);
    running.store(true);
    owner = jobOwner;
    ownerGiven = jobOwner != nullptr;
    endHandler = std::move(end);
    thread.reset(QThread::create([this, job = std::move(job), argument] {
        QVariant result;
        // An exception must not end the whole program with the user's unsaved work; the end
        // handler runs with no result, as after a failed job.
        try {
            result = job(argument, *this);
        } catch (const std::exception &error) {
            SysLog(QStringLiteral("A background job failed: ") + QString::fromUtf8(error.what()));
        } catch (...) {
            SysLog(QStringLiteral("A background job failed."));
        }
        QMetaObject::invokeMethod(
            this, [this, result] { finishJob(result); }, Qt::QueuedConnection);
    }));
    thread->setObjectName(QStringLiteral("Worker"));
    thread->start();
    return true;
}

void Worker::finishJob(const QVariant &result)
{
    waitForThread();
    EndHandler end = std::move(endHandler);
    endHandler = nullptr;
    const bool ownerGone = ownerGiven && owner.isNull();
    running.store(false);
    // The end handler may start the next job on this worker, so the state is clear first.
    if (end && !ownerGone)
        end(result);
    emit jobEnded();
}

void Worker::waitForThread()
{
    // Taken out first: the events processed below may deliver this job's end, which waits too.
    const std::unique_ptr<QThread> ending = std::move(thread);
    if (!ending)
        return;
    // A job may be waiting in runOnMainThread for this very thread, so events keep flowing.
    const bool pumpEvents = isMainThread() && QCoreApplication::instance();
    while (!ending->wait(QDeadlineTimer(pumpEvents ? 10 : 1000))) {
        if (pumpEvents)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void Worker::setProgressHandler(ProgressHandler handler)
{
    progressHandler = std::move(handler);
}

void Worker::reportProgress(const QVariant &progress)
{
    QMetaObject::invokeMethod(
        this,
        [this, progress] {
            if (progressHandler)
                progressHandler(progress);
        },
        Qt::QueuedConnection);
}

void Worker::cancel()
{
    cancelled.store(true);
}

bool Worker::isCancelled() const
{
    return cancelled.load();
}

bool Worker::isRunning() const
{
    return running.load();
}

bool Worker::waitForEnd(int msecs)
{
    if (!running.load())
        return true;
    QEventLoop loop;
    connect(this, &Worker::jobEnded, &loop, &QEventLoop::quit);
    QTimer timer;
    if (msecs >= 0) {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(msecs);
    }
    if (running.load())
        loop.exec();
    return !running.load();
}

bool Worker::isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void Worker::runOnMainThreadBlocking(const std::function<void()> &fn)
{
    if (isMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

void Worker::postToMainThread(std::function<void()> fn)
{
    if (isMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}
