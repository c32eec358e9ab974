#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Bench {

namespace {

bool ourRunFailed = false;

} // namespace

Measure run(const QStringList &command, const QString &stdoutPath)
{
    std::vector<QByteArray> storage;
    for (const QString &part : command)
        storage.push_back(QFile::encodeName(part));
    std::vector<char *> argv;
    for (QByteArray &part : storage)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    const QByteArray target =
        QFile::encodeName(stdoutPath.isEmpty() ? QStringLiteral("/dev/null") : stdoutPath);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(target.constData(), "w", stdout))
            _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    Measure measure;
    measure.status = -1;
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        measure.seconds = double(timer.nsecsElapsed()) / 1e9;
        measure.peakKilobytes = usage.ru_maxrss;
        measure.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A run that failed measured nothing; say so where the figures go unread.
    if (measure.status != 0)
        std::fprintf(stderr, "bench: %s ended with status %d\n", qPrintable(command.value(0)),
                     measure.status);
    return measure;
}

Measure median(int n, const std::function<Measure()> &measure)
{
    std::vector<Measure> runs;
    for (int i = 0; i < n; ++i)
        runs.push_back(measure());
    for (const Measure &run : runs)
        if (run.status != 0)
            return run;
    if (runs.empty()) {
        Measure none;
        none.status = -1;
        return none;
    }
    std::sort(runs.begin(), runs.end(),
              [](const Measure &a, const Measure &b) { return a.seconds < b.seconds; });
    Measure middle = runs[runs.size() / 2];
    if (runs.size() % 2 == 0)
        middle.seconds = (middle.seconds + runs[runs.size() / 2 - 1].seconds) / 2;
    return middle;
}

double median(std::vector<double> values)
{
    if (values.empty() ||
        std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }))
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double medianOf(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(seconds(work));
    return median(std::move(times));
}

double timeOf(const Measure &measure)
{
    return measure.status == 0 ? measure.seconds : std::numeric_limits<double>::quiet_NaN();
}

double timeIf(bool didItsWork, double seconds, const QString &failure)
{
    if (didItsWork)
        return seconds;
    fail(failure);
    return std::numeric_limits<double>::quiet_NaN();
}

double seconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

namespace {

// False, and the failure said, when our run measured no value.
bool measured(const QString &name, double ours)
{
    if (ours >= 0 && std::isfinite(ours))
        return true;
    fail(QStringLiteral("%1: no figure: our run measured nothing").arg(name));
    return false;
}

} // namespace

void printFigure(const QString &name, double ours, double peer, double target, const QString &note)
{
    if (!measured(name, ours))
        return;
    // A ratio to a peer that measured nothing, or to a target of nothing, is no figure: the
    // line keeps our value and says why it has neither.
    if (!(peer > 0) || !std::isfinite(peer) || !(target > 0)) {
        std::fprintf(stderr, "%s: no ratio: peer %g, target %g\n", qPrintable(name), peer, target);
        printValue(name, ours,
                   (note.isEmpty() ? QString() : note + QStringLiteral("; ")) +
                       QStringLiteral("no peer time"));
        return;
    }
    QTextStream out(stdout);
    out << QStringLiteral("figure %1 ours=%2 peer=%3 ratio=%4 target=%5")
               .arg(name)
               .arg(ours, 0, 'f', 4)
               .arg(peer, 0, 'f', 4)
               .arg(ours / peer, 0, 'f', 3)
               .arg(target);
    if (!note.isEmpty())
        out << " (" << note << ")";
    out << "\n";
}

void printFigure(const QString &name, const Measure &ours, const Measure &peer, double target,
                 const QString &note)
{
    printFigure(name, timeOf(ours), timeOf(peer), target, note);
}

void printFigure(const QString &name, double ours, const QString &target, const QString &note)
{
    if (!measured(name, ours))
        return;
    QTextStream out(stdout);
    out << QStringLiteral("figure %1 ours=%2 target=%3").arg(name).arg(ours, 0, 'f', 4).arg(target);
    if (!note.isEmpty())
        out << " (" << note << ")";
    out << "\n";
}

void printValue(const QString &name, double ours, const QString &note)
{
    if (!measured(name, ours))
        return;
    QTextStream out(stdout);
    out << QStringLiteral("figure %1 ours=%2").arg(name).arg(ours, 0, 'f', 4);
    if (!note.isEmpty())
        out << " (" << note << ")";
    out << "\n";
}

void fail(const QString &what)
{
    ourRunFailed = true;
    std::fflush(stdout);
    std::fprintf(stderr, "bench: FAILED: %s\n", qPrintable(what));
}

int exitStatus()
{
    return ourRunFailed ? 1 : 0;
}

} // namespace Bench
