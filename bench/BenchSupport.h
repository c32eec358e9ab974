// What the benchmark programs share: running a program (argument list, no shell) while
// measuring its wall time and peak memory, medians, and the one `figure` line format.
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
    int status = -1; // exit code, -1 when it did not exit normally
};

// Runs a program, its standard output sent to stdoutPath (or /dev/null when empty).
Measure run(const QStringList &command, const QString &stdoutPath = {});

// The median of n runs of what measure() returns, taken one after another; a run that failed
// is returned instead, so that the failure is not sorted away.
Measure median(int n, const std::function<Measure()> &measure);

// The seconds of a run that ended well; not a number (no time) for one that failed.
double timeOf(const Measure &measure);

// Wall time of an in-process function.
double seconds(const std::function<void()> &work);

// figure NAME ours=... peer=... ratio=... target=...: a peer that measured no time (or a
// target of none) gives the line of printValue instead, and a word on stderr; ours measuring
// no time gives no line, only the word.
void printFigure(const QString &name, double ours, double peer, double target,
                 const QString &note = {});
// A figure without a peer, against a bound in its own unit (seconds, megabytes).
void printFigure(const QString &name, double ours, const QString &target, const QString &note = {});
// A figure with neither peer nor target: a value to compare between runs.
void printValue(const QString &name, double ours, const QString &note = {});

} // namespace Bench
