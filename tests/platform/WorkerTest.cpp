// Worker: where end handlers and progress run, cancelling, questions to the main thread.
#include "platform/Worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Builds the application on the first call and hands out the same one afterwards, so the thread
// that calls first becomes the main thread of these tests. QCoreApplication keeps references to
// argc and argv, which is why they are static like the object itself.
QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "WorkerTest";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class WorkerTest : public ::testing::Test
{
protected:
    void SetUp() override { application(); }
};

// The job doubles 21 on another thread and the end handler receives 42 on this one, while
// waitForEnd runs. The captured locals are read after that wait, when the job has finished writing
// to them.
TEST_F(WorkerTest, EndHandlerGetsResultOnStartingThread)
{
    Worker worker;
    QThread *jobThread = nullptr;
    QThread *endThread = nullptr;
    QVariant received;
    const bool started = worker.startJob(
        nullptr,
        [&](const QVariant &argument, Worker &) {
            jobThread = QThread::currentThread();
            return QVariant(argument.toInt() * 2);
        },
        21,
        [&](const QVariant &result) {
            endThread = QThread::currentThread();
            received = result;
        });
    ASSERT_TRUE(started);
    EXPECT_TRUE(worker.isRunning());
    ASSERT_TRUE(worker.waitForEnd(10000));
    EXPECT_FALSE(worker.isRunning());
    EXPECT_EQ(received.toInt(), 42);
    EXPECT_EQ(endThread, QThread::currentThread());
    EXPECT_NE(jobThread, QThread::currentThread());
    // A job that never ran would leave null here, and null also differs from the current thread.
    ASSERT_NE(jobThread, nullptr);
}

TEST_F(WorkerTest, RefusesSecondJobWhileRunningAndRunsOneAfterEnd)
{
    Worker worker;
    std::atomic<bool> release{false};
    auto waitForRelease = [&](const QVariant &, Worker &) {
        while (!release.load())
            QThread::msleep(2);
        return QVariant(1);
    };
    ASSERT_TRUE(worker.startJob(nullptr, waitForRelease, {}, nullptr));
    // The first job is held by the release flag, so this start must be refused rather than queued,
    // and the short wait below must time out without ending the job.
    EXPECT_FALSE(worker.startJob(nullptr, waitForRelease, {}, nullptr));
    EXPECT_FALSE(worker.waitForEnd(50)) << "the job is still held";
    release.store(true);
    ASSERT_TRUE(worker.waitForEnd(10000));

    // An end handler may start the next job on the same worker.
    int ends = 0;
    // A std::function, because the handler passes itself on to the next job. The first job returns
    // 1, the later ones add one each, and the result 3 starts nothing more, which makes three
    // ends.
    std::function<void(const QVariant &)> chain = [&](const QVariant &result) {
        ++ends;
        if (result.toInt() < 3)
            worker.startJob(
                nullptr, [](const QVariant &a, Worker &) { return QVariant(a.toInt() + 1); },
                result, chain);
    };
    ASSERT_TRUE(worker.startJob(
        nullptr, [](const QVariant &a, Worker &) { return a; }, 1, chain));
    QElapsedTimer clock;
    clock.start();
    // The count decides when to stop, not the return value: one wait may return after a single
    // link of the chain. The clock bounds the loop if a link is lost.
    while (ends < 3 && clock.elapsed() < 10000)
        worker.waitForEnd(100);
    EXPECT_EQ(ends, 3);
}

TEST_F(WorkerTest, CancelIsSeenByTheJobAndTheEndStillRuns)
{
    Worker worker;
    std::atomic<int> steps{0};
    bool ended = false;
    ASSERT_TRUE(worker.startJob(
        nullptr,
        [&](const QVariant &, Worker &self) {
            while (!self.isCancelled()) {
                ++steps;
                QThread::msleep(1);
            }
            return QVariant(QStringLiteral("stopped"));
        },
        {}, [&](const QVariant &result) { ended = result.toString() == "stopped"; }));
    // Three counted steps prove that the job is inside its loop before it is cancelled; otherwise
    // the flag might be set before the job first looked at it.
    while (steps.load() < 3)
        QThread::msleep(1);
    EXPECT_FALSE(worker.isCancelled());
    worker.cancel();
    EXPECT_TRUE(worker.isCancelled());
    ASSERT_TRUE(worker.waitForEnd(10000));
    EXPECT_TRUE(ended);

    // The next job starts with a clear flag.
    bool sawCancel = true;
    // sawCancel starts as true, so the check below passes only if this job ran and found the flag
    // cleared.
    worker.startJob(
        nullptr,
        [&](const QVariant &, Worker &self) {
            sawCancel = self.isCancelled();
            return QVariant();
        },
        {}, nullptr);
    ASSERT_TRUE(worker.waitForEnd(10000));
    EXPECT_FALSE(sawCancel);
}

// A job that asks is blocked until the main thread has answered, and the main thread is itself
// inside waitForEnd at that moment. That wait therefore has to serve the questions, or both
// threads would stand still. Both a question with a result and one without are tried.
TEST_F(WorkerTest, RunOnMainThreadAnswersJobsAndRunsInlineOnMainThread)
{
    // Called on the main thread itself: inline, no deadlock.
    QThread *ranOn = nullptr;
    const int inlineAnswer = Worker::runOnMainThread([&] {
        ranOn = QThread::currentThread();
        return 7;
    });
    EXPECT_EQ(inlineAnswer, 7);
    EXPECT_EQ(ranOn, QThread::currentThread());

    Worker worker;
    QThread *askedOn = nullptr;
    int sideEffect = 0;
    ASSERT_TRUE(worker.startJob(
        nullptr,
        [&](const QVariant &, Worker &) {
            const QString answer = Worker::runOnMainThread([&] {
                askedOn = QThread::currentThread();
                return QStringLiteral("yes");
            });
            Worker::runOnMainThread([&] { sideEffect = 5; });
            return QVariant(answer);
        },
        {}, nullptr));
    ASSERT_TRUE(worker.waitForEnd(10000));
    EXPECT_EQ(askedOn, QThread::currentThread());
    EXPECT_EQ(sideEffect, 5);
}

TEST_F(WorkerTest, ProgressArrivesOnStartingThreadInOrder)
{
    Worker worker;
    QList<int> seen;
    bool allOnMain = true;
    worker.setProgressHandler([&](const QVariant &progress) {
        seen << progress.toInt();
        allOnMain = allOnMain && QThread::currentThread() == qApp->thread();
    });
    ASSERT_TRUE(worker.startJob(
        nullptr,
        [](const QVariant &, Worker &self) {
            for (int step = 1; step <= 5; ++step)
                self.reportProgress(step);
            return QVariant();
        },
        {}, nullptr));
    ASSERT_TRUE(worker.waitForEnd(10000));
    // Delivers progress reports that may still be queued when the end has already been handled.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(allOnMain);
}

TEST_F(WorkerTest, EndHandlerIsDroppedWhenOwnerIsGone)
{
    Worker worker;
    auto owner = std::make_unique<QObject>();
    std::atomic<bool> release{false};
    bool ended = false;
    ASSERT_TRUE(worker.startJob(
        owner.get(),
        [&](const QVariant &, Worker &) {
            while (!release.load())
                QThread::msleep(1);
            return QVariant();
        },
        {}, [&](const QVariant &) { ended = true; }));
    // The owner dies while the job is still held, so it is certainly gone before the end handler
    // is due. The wait still succeeds; the handler alone is dropped.
    owner.reset();
    release.store(true);
    ASSERT_TRUE(worker.waitForEnd(10000));
    EXPECT_FALSE(ended);
}

// Leaving the block destroys the worker while its job is running. The destructor has to raise the
// cancel flag, or the job would loop on, and then answer the job's question on this thread before
// it finishes waiting. The end handler must not run any more.
TEST_F(WorkerTest, DestroyingWorkerWhileJobWaitsOnMainThreadDoesNotHang)
{
    std::atomic<bool> answered{false};
    bool ended = false;
    {
        Worker worker;
        ASSERT_TRUE(worker.startJob(
            nullptr,
            [&](const QVariant &, Worker &self) {
                while (!self.isCancelled())
                    QThread::msleep(1);
                // Asked after the owner started tearing the worker down.
                answered = Worker::runOnMainThread([] { return true; });
                return QVariant();
            },
            {}, [&](const QVariant &) { ended = true; }));
    }
    EXPECT_TRUE(answered.load());
    EXPECT_FALSE(ended);
}

TEST_F(WorkerTest, JobThatThrowsEndsWithoutResult)
{
    Worker worker;
    bool ended = false;
    // Starts out valid, so the invalid variant checked at the end must have come from the handler.
    QVariant received = 1;
    ASSERT_TRUE(worker.startJob(
        nullptr,
        [](const QVariant &, Worker &) -> QVariant { throw std::runtime_error("disk gone"); }, {},
        [&](const QVariant &result) {
            ended = true;
            received = result;
        }));
    ASSERT_TRUE(worker.waitForEnd(10000));
    EXPECT_TRUE(ended);
    EXPECT_FALSE(received.isValid());
}

TEST_F(WorkerTest, PostToMainThreadRunsLaterOnMainThread)
{
    Worker worker;
    std::atomic<bool> posted{false};
    QThread *ranOn = nullptr;
    ASSERT_TRUE(worker.startJob(
        nullptr,
        [&](const QVariant &, Worker &) {
            // Posting does not wait for the main thread, so the job can end before the callback
            // has run. The callback writes to a local of the test, which is still alive when
            // processEvents runs it.
            Worker::postToMainThread([&] { ranOn = QThread::currentThread(); });
            posted = true;
            return QVariant();
        },
        {}, nullptr));
    ASSERT_TRUE(worker.waitForEnd(10000));
    ASSERT_TRUE(posted.load());
    QCoreApplication::processEvents();
    EXPECT_EQ(ranOn, QThread::currentThread());
}

} // namespace
