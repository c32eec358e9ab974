// What the benchmark programs share: running a program (argument list, no shell) while
// measuring its wall time and peak memory, medians, the one `figure` line format, and the
// exit status that says whether every run of ours ended well.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace Bench {

struct Measure
{
    double seconds = 0;
    long peakKilobytes = 0;
    // 0 for a run that ended well: work timed inside the process succeeds unless it says
    // otherwise; a program run holds its exit code, -1 when it did not exit normally.
    int status = 0;
};

// Runs a program, its standard output sent to stdoutPath (or /dev/null when empty).
Measure run(const QStringList &command, const QString &stdoutPath = {});

// The median of n runs of what measure() returns, taken one after another (of an even number,
// the mean of the middle two); a run that failed is returned instead, so that the failure is
// not sorted away.
Measure median(int n, const std::function<Measure()> &measure);
// The median of values; not a number when there are none or one is not a number (a run
// that failed has no time, and then neither has the median).
double median(std::vector<double> values);
// The median wall time of runs calls of an in-process function.
double medianOf(int runs, const std::function<void()> &work);

// The seconds of a run that ended well; not a number (no time) for one that failed.
double timeOf(const Measure &measure);

// The seconds of a run of ours that did all its work; for one that did not, no time, and
// fail(failure).
double timeIf(bool didItsWork, double seconds, const QString &failure);

// Wall time of an in-process function.
double seconds(const std::function<void()> &work);

// figure NAME ours=... peer=... ratio=... target=...: a peer that measured no time (or a
// target of none) gives the line of printValue instead, and a word on stderr; ours measuring
// no time gives no line, only the word.
void printFigure(const QString &name, double ours, double peer, double target,
                 const QString &note = {});
// The same of two measures: a measure whose run failed has no time (timeOf).
void printFigure(const QString &name, const Measure &ours, const Measure &peer, double target,
                 const QString &note = {});
// A figure without a peer, against a bound in its own unit (seconds, megabytes).
void printFigure(const QString &name, double ours, const QString &target, const QString &note = {});
// A figure with neither peer nor target: a value to compare between runs.
void printValue(const QString &name, double ours, const QString &note = {});

// Says on stderr that a run of ours failed, and makes exitStatus() say so too: a figure left
// out is easily missed among the others, a failed program is not.
void fail(const QString &what);
// What main returns: 0 when no run of ours failed (a figure without a time among them), else 1.
int exitStatus();

} // namespace Bench
