// The benchmarks' own arithmetic and method: a median that is the median; rounds in which ours
// and the peers take turns, the warm-up left out; the spread of the round ratios; a failed
// step that fails the figure whichever side it was on; program runs that keep their exit
// status and run as many at once as asked.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

struct MedianCase
{
    const char *name;
    std::vector<double> values;
    double median;
};

const MedianCase kMedianCases[] = {
    {"one", {4.0}, 4.0},
    {"odd in order", {1.0, 2.0, 3.0}, 2.0},
    {"odd, slowest first", {9.0, 1.0, 5.0, 3.0, 7.0}, 5.0},
    {"cold first run far off", {0.024, 0.0031, 0.0035, 0.0029, 0.0033}, 0.0033},
    {"even: the mean of the middle two", {8.0, 2.0, 6.0, 4.0}, 5.0},
    {"equal values", {3.0, 3.0, 3.0}, 3.0},
};

TEST(BenchSupportTest, MedianOfKnownValuesIsTheMedian)
{
    for (const MedianCase &c : kMedianCases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(Bench::median(c.values), c.median);
    }
    EXPECT_TRUE(std::isnan(Bench::median(std::vector<double>{})));
    EXPECT_TRUE(std::isnan(Bench::median({1.0, std::nan(""), 2.0})));
}

// A side that notes each of its runs in the log and measures the next of its seconds.
Bench::Side side(char who, std::vector<double> seconds, std::string *log, int failAt = -1)
{
    auto next = std::make_shared<size_t>(0);
    return [=] {
        const size_t run = (*next)++;
        *log += who;
        if (int(run) == failAt)
            return Bench::failed(QStringLiteral("%1 broke").arg(QLatin1Char(who)));
        Bench::Measure m;
        m.seconds = seconds.at(run);
        m.amount = 10 * seconds.at(run);
        return m;
    };
}

TEST(BenchSupportTest, OursAndThePeersTakeTurnsGoingFirst)
{
    struct Case
    {
        const char *name;
        int peers;
        const char *order;
    } const cases[] = {
        // The warm-up, then five rounds, each in the reverse order of the one before.
        {"one peer", 1,
         "oa"
         "ao"
         "oa"
         "ao"
         "oa"
         "ao"},
        {"two peers", 2,
         "oab"
         "bao"
         "oab"
         "bao"
         "oab"
         "bao"},
        {"no peer", 0, "oooooo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        const std::vector<double> times(6, 1.0);
        std::vector<Bench::Side> peers;
        for (int k = 0; k < c.peers; ++k)
            peers.push_back(side(char('a' + k), times, &log));
        const Bench::Rounds rounds = Bench::alternate(side('o', times, &log), peers, 5);
        EXPECT_EQ(log, c.order);
        EXPECT_TRUE(rounds.ok());
        EXPECT_EQ(rounds.ours.size(), 5u);
        ASSERT_EQ(rounds.peers.size(), size_t(c.peers));
        for (const auto &peer : rounds.peers)
            EXPECT_EQ(peer.size(), 5u);
    }
    std::string log;
    const std::vector<double> times(8, 1.0);
    Bench::alternate(side('o', times, &log), side('p', times, &log), 7);
    EXPECT_EQ(log, "op"
                   "po"
                   "op"
                   "po"
                   "op"
                   "po"
                   "op"
                   "po")
        << "the warm-up and seven rounds";

    // A count that every run gives alike: one round, no warm-up.
    log.clear();
    const Bench::Rounds once = Bench::once(side('o', {2}, &log), {side('p', {4}, &log)});
    EXPECT_EQ(log, "op");
    const Bench::Summary summary = Bench::summarize(once);
    EXPECT_EQ(summary.rounds, 1);
    EXPECT_DOUBLE_EQ(summary.ratio, 0.5);
}

TEST(BenchSupportTest, TheFigureIsOfTheCountedRoundsAlone)
{
    // The warm-up of each side is far off (a cold cache, a first start) and must change
    // nothing. Round ratios: 2/4, 3/5, 2/5, 4/5, 3/4 = 0.5, 0.6, 0.4, 0.8, 0.75.
    std::string log;
    const Bench::Rounds rounds = Bench::alternate(side('o', {90, 2, 3, 2, 4, 3}, &log),
                                                  side('p', {0.01, 4, 5, 5, 5, 4}, &log), 5);
    ASSERT_TRUE(rounds.ok());
    struct Case
    {
        Bench::Quantity quantity;
        double scale;
    } const cases[] = {{Bench::Quantity::Seconds, 1}, {Bench::Quantity::Amount, 10}};
    for (const Case &c : cases) {
        const Bench::Summary s = Bench::summarize(rounds, c.quantity);
        EXPECT_EQ(s.rounds, 5);
        EXPECT_DOUBLE_EQ(s.ours, 3 * c.scale);
        EXPECT_DOUBLE_EQ(s.peer, 5 * c.scale);
        EXPECT_DOUBLE_EQ(s.ratio, 0.6) << "the ratio of the medians";
        EXPECT_DOUBLE_EQ(s.low, 0.4);
        EXPECT_DOUBLE_EQ(s.high, 0.8);
    }
    // Ours alone: the spread is of our values.
    const Bench::Summary alone = Bench::summarize(rounds, Bench::Quantity::Seconds, Bench::kNoPeer);
    EXPECT_DOUBLE_EQ(alone.ours, 3);
    EXPECT_DOUBLE_EQ(alone.low, 2);
    EXPECT_DOUBLE_EQ(alone.high, 4);
    EXPECT_TRUE(std::isnan(alone.ratio));

    testing::internal::CaptureStdout();
    Bench::printFigure(QStringLiteral("known"), rounds, 1.0,
                       {.note = QStringLiteral("a note"), .threads = 8});
    Bench::printFigure(QStringLiteral("bound"), rounds, QStringLiteral("3.5"));
    Bench::printValue(QStringLiteral("amount"), rounds, {.quantity = Bench::Quantity::Amount});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "figure known ours=3.0000 peer=5.0000 ratio=0.600 target=1 (a note) threads=8 "
              "rounds=5 spread=0.400..0.800\n"
              "figure bound ours=3.0000 target=3.5 rounds=5 spread=2.0000..4.0000\n"
              "figure amount ours=30.0000 rounds=5 spread=20.0000..40.0000\n");
}

TEST(BenchSupportTest, AFailedStepFailsTheFigureAndTheProgram)
{
    struct Case
    {
        const char *name;
        int oursFailsAt;
        int peerFailsAt;
        const char *order;
        const char *where;
    } const cases[] = {
        {"the peer in round 3", -1, 3,
         "op"
         "po"
         "op"
         "p",
         "round 3, peer: p broke"},
        {"ours in round 2", 2, -1,
         "op"
         "po"
         "o",
         "round 2, ours: o broke"},
        {"the peer in the warm-up", -1, 0, "op", "warm-up, peer: p broke"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        const std::vector<double> times(6, 1.0);
        const Bench::Rounds rounds = Bench::alternate(side('o', times, &log, c.oursFailsAt),
                                                      side('p', times, &log, c.peerFailsAt), 5);
        EXPECT_EQ(log, c.order) << "no step runs after a failed one";
        EXPECT_FALSE(rounds.ok());
        EXPECT_EQ(rounds.failure.toStdString(), c.where);
        testing::internal::CaptureStdout();
        Bench::printFigure(QStringLiteral("broken"), rounds, 1.0);
        Bench::printFigure(QStringLiteral("broken_bound"), rounds, QStringLiteral("1"));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "figure broken FAILED (" + std::string(c.where) +
                           ")\nfigure broken_bound FAILED (" + c.where + ")\n");
    }
    // A peer that measured nothing gives no ratio either.
    std::string log;
    const Bench::Rounds zero = Bench::alternate(side('o', std::vector<double>(6, 1.0), &log),
                                                side('p', std::vector<double>(6, 0.0), &log), 5);
    testing::internal::CaptureStdout();
    Bench::printFigure(QStringLiteral("zero_peer"), zero, 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "figure zero_peer FAILED (the peer measured no value)\n");
    EXPECT_EQ(Bench::exitStatus(), 1);
}

TEST(BenchSupportTest, AProgramRunHoldsItsExitStatus)
{
    struct Case
    {
        const char *program;
        int status;
    } const cases[] = {{"true", 0}, {"false", 1}, {"/nonexistent/orvo-bench-program", 127}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        const Bench::Measure m = Bench::run({QString::fromLatin1(c.program)});
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.ok(), c.status == 0);
        EXPECT_EQ(m.failure.isEmpty(), c.status == 0) << m.failure.toStdString();
    }
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    EXPECT_TRUE(Bench::run({QStringLiteral("echo"), QStringLiteral("hello")}, out).ok());
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "hello\n");
}

TEST(BenchSupportTest, RunAllRunsTheJobsAtOnceAndFailsWithAnyOfThem)
{
    // Each job says it is there and waits until all four are: they pass only when four run
    // at once (the cap is reached only by a failure).
    QTemporaryDir dir;
    const QString wait =
        QStringLiteral("import os, sys, time\n"
                       "open(os.path.join(sys.argv[1], sys.argv[2]), 'w').close()\n"
                       "end = time.time() + 60\n"
                       "while len(os.listdir(sys.argv[1])) < 4 and time.time() < end:\n"
                       "    time.sleep(0.01)\n"
                       "sys.exit(0 if len(os.listdir(sys.argv[1])) >= 4 else 1)\n");
    QList<QStringList> commands;
    for (int i = 0; i < 4; ++i)
        commands.append({QStringLiteral("python3"), QStringLiteral("-c"), wait, dir.path(),
                         QString::number(i)});
    const Bench::Measure together = Bench::runAll(commands, 4);
    EXPECT_TRUE(together.ok()) << together.failure.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);

    // A job's commands run in order, and stop at the first that fails.
    const QString second = dir.filePath(QStringLiteral("second"));
    const Bench::Measure broken = Bench::runAll(
        QList<Bench::Job>{{{QStringLiteral("true")}},
                          {{QStringLiteral("false")}, {QStringLiteral("touch"), second}},
                          {{QStringLiteral("true")}}},
        2);
    EXPECT_FALSE(broken.ok());
    EXPECT_EQ(broken.failure.toStdString(), "false ended with status 1");
    EXPECT_FALSE(QFile::exists(second));

    const QList<QStringList> grouped =
        Bench::groups({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                       QStringLiteral("d"), QStringLiteral("e")},
                      2);
    ASSERT_EQ(grouped.size(), 3);
    EXPECT_EQ(grouped.at(2), QStringList{QStringLiteral("e")});
}

TEST(BenchSupportTest, APythonPeerTimesEachCallOfItsWork)
{
    const auto peer =
        Bench::pythonPeer(QStringLiteral("def work(n):\n"
                                         "    if n < 0: raise ValueError('negative')\n"
                                         "    return sum(range(n))\n"));
    const Bench::Measure counted = peer->ask(QStringLiteral("[100]"));
    EXPECT_TRUE(counted.ok()) << counted.failure.toStdString();
    EXPECT_DOUBLE_EQ(counted.amount, 4950);
    EXPECT_GE(counted.seconds, 0);
    const Bench::Measure broken = peer->ask(QStringLiteral("[-1]"));
    EXPECT_FALSE(broken.ok());
    EXPECT_NE(broken.failure.indexOf(QStringLiteral("negative")), -1)
        << broken.failure.toStdString();
    EXPECT_TRUE(peer->ask(QStringLiteral("[3]")).ok()) << "the peer keeps serving after an error";
}

} // namespace

// Waiting for work done elsewhere sleeps between looks: a spinning main thread would take a
// core from the work. The work here posts no event, so only the tick wakes the wait.
TEST(BenchSupportTest, WaitingForWorkLeavesTheCoreToIt)
{
    int argc = 1;
    char name[] = "BenchSupportTest";
    char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    std::atomic<bool> done{false};
    std::thread work([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        done = true;
    });
    timespec before{}, after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    Bench::waitUntil([&] { return done.load(); });
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    work.join();
    EXPECT_TRUE(done);
    const double busy =
        double(after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
    EXPECT_LT(busy, 0.1) << "seconds of processor time spent waiting one second";
}
