// The benchmarks' own arithmetic: a median that is the median, a failed run that is never
// sorted away, and a figure of a failed run that prints no ratio and fails the program.
#include "BenchSupport.h"

#include <QString>
#include <cmath>
#include <gtest/gtest.h>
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

// What an in-process benchmark hands median(): the seconds of each run, in the order taken.
std::function<Bench::Measure()> inProcessRuns(const std::vector<double> &seconds)
{
    auto next = std::make_shared<size_t>(0);
    return [seconds, next] {
        Bench::Measure m;
        m.seconds = seconds[(*next)++];
        return m;
    };
}

TEST(BenchSupportTest, MedianOfKnownValuesIsTheMedian)
{
    for (const MedianCase &c : kMedianCases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(Bench::median(c.values), c.median);
        const Bench::Measure m = Bench::median(int(c.values.size()), inProcessRuns(c.values));
        EXPECT_EQ(m.status, 0) << "a run timed in the process succeeds unless it says otherwise";
        EXPECT_DOUBLE_EQ(m.seconds, c.median);
        EXPECT_DOUBLE_EQ(Bench::timeOf(m), c.median);
    }
    EXPECT_TRUE(std::isnan(Bench::median(std::vector<double>{})));
    EXPECT_TRUE(std::isnan(Bench::median({1.0, std::nan(""), 2.0})));
}

TEST(BenchSupportTest, AFailedRunIsReturnedInsteadOfTheMedian)
{
    int round = 0;
    const Bench::Measure m = Bench::median(5, [&] {
        Bench::Measure run;
        run.seconds = 1.0 + round;
        run.status = ++round == 4 ? 3 : 0;
        return run;
    });
    EXPECT_EQ(m.status, 3);
    EXPECT_DOUBLE_EQ(m.seconds, 4.0);
    EXPECT_TRUE(std::isnan(Bench::timeOf(m)));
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
        const Bench::Measure m =
            Bench::median(3, [&] { return Bench::run({QString::fromLatin1(c.program)}); });
        EXPECT_EQ(m.status, c.status);
        EXPECT_GT(m.seconds, 0);
    }
}

TEST(BenchSupportTest, AFigureOfAFailedRunPrintsNoRatioAndFailsTheProgram)
{
    Bench::Measure good;
    good.seconds = 0.5;
    Bench::Measure failed;
    failed.seconds = 0.1;
    failed.status = 1;

    testing::internal::CaptureStdout();
    Bench::printFigure(QStringLiteral("peer_failed"), good, failed, 1.0);
    std::fflush(stdout);
    const std::string peerFailed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(peerFailed.find("ratio="), std::string::npos) << peerFailed;
    EXPECT_NE(peerFailed.find("figure peer_failed ours=0.5000"), std::string::npos) << peerFailed;

    testing::internal::CaptureStdout();
    Bench::printFigure(QStringLiteral("ours_failed"), failed, good, 1.0);
    Bench::printFigure(QStringLiteral("ours_failed_bound"), Bench::timeOf(failed),
                       QStringLiteral("0.016"));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Bench::exitStatus(), 1);
}

} // namespace
