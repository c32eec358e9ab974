// What the benchmark programs share: one way to measure and one line per figure.
//
// A figure is measured in rounds: a warm-up round that is not counted, then at least five in
// which ours and the peer take turns, the one that goes first changing every round, so that a
// busy moment of a shared machine falls on both sides alike. The line gives the median of each
// side, the ratio of the medians and the lowest and highest ratio of one round, so that a
// reader sees how far to trust it. A step of either side that fails fails the figure: a peer
// that did less because it failed would make ours look slow, one of ours, fast.
//
// Main thread only, except runAll's commands, which run on threads of their own.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace Bench {

// What one run of one side measured.
struct Measure
{
    double seconds = 0;
    // Processor time (user + system) of a program run and its threads.
    double cpuSeconds = 0;
    // Something else the run counted, for a figure that is not a time (bytes, a percentile
    // of inner steps, items read for a check).
    double amount = 0;
    long peakKilobytes = 0;
    // 0 for a run that did all its work; a program run holds its exit code, -1 when it did not
    // exit normally, 127 when it could not start.
    int status = 0;
    QString failure;

    bool ok() const { return status == 0; }
};

// A run that failed, saying why.
Measure failed(const QString &why);
// The wall time of in-process work that cannot fail.
Measure timed(const std::function<void()> &work);
// The wall time of in-process work; false from it is a failed run, for the reason given.
Measure timedIf(const std::function<bool()> &work, const QString &failure);
// Wall time of an in-process function.
double seconds(const std::function<void()> &work);
// Runs the calling thread's event loop until done() holds, asleep between events (a tick
// wakes it every few milliseconds to ask again): a main thread that polled would take a core
// from the work it waits for.
void waitUntil(const std::function<bool()> &done);

// Runs a program (argument list, no shell), its standard output sent to stdoutPath (or
// /dev/null when empty), its standard error passed on.
Measure run(const QStringList &command, const QString &stdoutPath = {});
// Commands run one after another; the first that fails fails them all.
using Job = QList<QStringList>;
// Every job, as many at once as threads (as xargs -P does), each job's commands in order;
// the wall time of them all. One failed command fails the measure (the other jobs finish).
Measure runAll(const QList<Job> &jobs, int threads);
Measure runAll(const QList<QStringList> &commands, int threads);
// The files of a tree, relative to it, in order.
QStringList filesIn(const QString &root);
// The bytes of the files of a tree (folders differ between file systems).
qint64 treeBytes(const QString &root);
// What cp -r does, as many at once as threads: the folders made, then the files copied in
// groups, each group by one cp into its folder.
Measure copyTree(const QString &from, const QString &to, int threads);

// The files in groups of at most size, in order, for programs that take many at once.
QList<QStringList> groups(const QStringList &files, int size);

// The seconds one decode of a JPEG file takes in libjpeg-turbo's tjbench, from memory with no
// process start-up, at scale ("1/8"; empty for the whole picture).
Measure tjbench(const QString &file, const QString &scale = {});

// A file's bytes read whole with plain POSIX calls, the buffer left unset before the read fills
// it, as ours leaves it: what a peer that shares none of our code reads a file with.
struct FileBytes
{
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0;
};
// False, with nothing kept, when the file cannot be opened or read whole.
bool readWhole(const QString &path, FileBytes *out);

// A JPEG file and the place in a frame its picture is drawn in: centred, clipped to the place.
struct Placed
{
    QString path;
    QRect place;
};

// A cold paint of pictures done with libjpeg-turbo's TurboJPEG API alone, in this process:
// threads workers (the calling thread and threads - 1 started, each with its decoder, before
// the clock) each take the next file left in order, open it by its path, read it whole,
// decompress it at 1/denominator and copy the picture into a frame of frameSize at its place;
// the first to start fills the ground outside the places, and each fills its place around its
// picture. Places must not overlap. Fails when a file cannot be read or decoded, or when a
// pixel of the frame was left unpainted.
Measure turboJpegPaint(const QList<Placed> &pictures, QSize frameSize, int threads,
                       int denominator = 1);

// How alike two pictures are, in dB (ImageMagick's compare); 0 when it cannot tell.
double psnr(const QString &a, const QString &b);

// The median of values; not a number when there are none or one is not a number.
double median(std::vector<double> values);

// How many rounds are counted: five, or ORVO_BENCH_ROUNDS when it says more (or fewer, for a
// quick try: the line says how many there were).
int roundCount();

// One side of a round: does its work, timing only what the figure is about (what it sets up
// or clears around it is its own business), and says whether it did it all.
using Side = std::function<Measure()>;

// The counted rounds of a figure, each side's measures in the order taken.
struct Rounds
{
    std::vector<Measure> ours;
    std::vector<std::vector<Measure>> peers;
    // Where the first failed step was and why; empty when none failed (no round is run after
    // a failed one).
    QString failure;

    bool ok() const { return failure.isEmpty(); }
    // Fails rounds that did not fail already when a check after them (that both sides made the
    // same output) does not hold.
    void check(bool holds, const QString &why);
};

// The warm-up, then rounds rounds. Ours goes first in the warm-up, the peers follow in order;
// each round after runs them in the reverse order of the one before.
Rounds alternate(const Side &ours, const std::vector<Side> &peers, int rounds = roundCount());
Rounds alternate(const Side &ours, const Side &peer, int rounds = roundCount());
// A figure without a peer: the warm-up, then rounds runs of ours.
Rounds repeat(const Side &ours, int rounds = roundCount());
// One round and no warm-up, for a count that every run gives alike (the bytes a run sends),
// which more rounds would only repeat; the line says rounds=1.
Rounds once(const Side &ours, const std::vector<Side> &peers = {});

// Which number of each measure a figure is made of.
enum class Quantity { Seconds, CpuSeconds, Amount, PeakKilobytes };

double quantityOf(const Measure &measure, Quantity quantity);

// What a figure line says of rounds: the medians of each side, the ratio of the medians and
// the lowest and highest round ratio; without a peer, the lowest and highest value of ours.
struct Summary
{
    int rounds = 0;
    double ours = 0;
    double peer = 0;
    double ratio = 0;
    double low = 0;
    double high = 0;
};

// Which peer a summary compares with: none, for a figure of ours alone (its spread is then that
// of our values).
constexpr size_t kNoPeer = size_t(-1);

Summary summarize(const Rounds &rounds, Quantity quantity = Quantity::Seconds, size_t peer = 0);

// What a line says beside the numbers.
struct Line
{
    QString note;
    // How many threads ours runs on, where it runs on several (the peer then runs as many at
    // once); 0 leaves threads= out.
    int threads = 0;
    Quantity quantity = Quantity::Seconds;
    // Which peer of the rounds.
    size_t peer = 0;
};

// figure NAME ours=... peer=... ratio=... target=T (note) [threads=N] rounds=N spread=LOW..HIGH
// A failed figure prints "figure NAME FAILED (why)" and fails the program.
void printFigure(const QString &name, const Rounds &rounds, double target, const Line &line = {});
// A figure without a peer, against a bound in its own unit (seconds, megabytes):
// figure NAME ours=... target=BOUND (note) rounds=N spread=LOW..HIGH
void printFigure(const QString &name, const Rounds &rounds, const QString &bound,
                 const Line &line = {});
// A figure with neither peer nor bound, a value to compare between runs.
void printValue(const QString &name, const Rounds &rounds, const Line &line = {});

// Says on stderr that a run failed, and makes exitStatus() say so too: a figure left out is
// easily missed among the others, a failed program is not.
void fail(const QString &what);
// What main returns: 0 when no figure failed, else 1.
int exitStatus();

// A peer program kept running between rounds, so that its start-up falls in no round (ours
// runs in a started process too). It reads one request a line and answers each with one
// line: the seconds its work took and, after a space, what it counted; or "error WHY".
class PeerProcess
{
public:
    PeerProcess(const QString &program, const QStringList &arguments);
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // The work of one request; a failed measure when the answer is an error, none comes
    // within timeoutMs, or the program ended.
    Measure ask(const QString &request, int timeoutMs = 600000);
    // The request of a Python peer: the arguments as a JSON array.
    Measure call(const QStringList &arguments, int timeoutMs = 600000);

private:
    struct Process;
    std::unique_ptr<Process> process;
};

// A Python peer of the script, which defines work(*arguments) returning what it counted; each
// request is a JSON array of the arguments and times one call of work.
std::unique_ptr<PeerProcess> pythonPeer(const QString &script);

} // namespace Bench
