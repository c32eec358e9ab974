/*
 * Measures work done in this process, by spawned programs and by peers kept running, and turns the
 * results into printed figure lines. A timed step comes back as a Measure whose status says
 * whether it counts. inTurns calls the sides in alternating order and stops at the first failed
 * one, summarize reduces what was kept to medians and a spread, and the print functions write the
 * line or record a failure. That record is one process-wide flag, set by fail and read by
 * exitStatus, so exitStatus has to be asked after the last figure.
 */
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <turbojpeg.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; run passes it on so that a spawned program gets
// our environment.
extern char **environ;

namespace Bench {

namespace {

// work on the calling thread and on threads - 1 started for it, returning when all are done.
void onThreads(int threads, const std::function<void()> &work)
{
    // Each helper runs its own copy of the std::function, but what that captured by reference is
    // shared, so work does its own locking.
    std::vector<std::thread> helpers;
    // Counts from 1 because the caller is the first worker: 4 threads start 3 helpers, and 0 or
    // less still runs work once.
    for (int t = 1; t < std::max(1, threads); ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers)
        helper.join();
}

// Set to true by fail and not cleared again, so one failed figure decides the exit status whatever
// is printed after it.
bool aFigureFailed = false;

double cpuOf(const rusage &usage)
{
    // Whole seconds and microseconds are summed apart, then joined: 1 s 700000 us of user time and
    // 0 s 600000 us of system time give 1 + 1.3 = 2.3.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

Measure failed(const QString &why)
{
    Measure measure;
    measure.status = -1;
    measure.failure = why;
    return measure;
}

Measure timed(const std::function<void()> &work)
{
    Measure measure;
    measure.seconds = seconds(work);
    return measure;
}

Measure timedIf(const std::function<bool()> &work, const QString &failure)
{
    bool done = false;
    // The answer leaves through the capture because timed takes work that returns nothing. A run
    // that fails keeps the seconds it took, but its status keeps them out of a figure.
    Measure measure = timed([&] { done = work(); });
    if (!done) {
        measure.status = 1;
        measure.failure = failure;
    }
    return measure;
}

void waitUntil(const std::function<bool()> &done)
{
    // WaitForMoreEvents sleeps until an event arrives, and a condition that another thread makes
    // true may send none. The tick is an event every 5 ms, after which done() is asked again.
    QTimer tick;
    tick.start(5);
    // The overload with a time limit drops WaitForMoreEvents and spins.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double seconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

Measure run(const QStringList &command, const QString &stdoutPath)
{
    // Owns the bytes that argv points into, so it is filled before any pointer is taken and has to
    // outlive the spawn.
    std::vector<QByteArray> storage;
    for (const QString &part : command)
        storage.push_back(QFile::encodeName(part));
    std::vector<char *> argv;
    for (QByteArray &part : storage)
        argv.push_back(part.data());
    // The null pointer ends the argument list for the started program.
    argv.push_back(nullptr);
    Measure measure;
    // Without this check argv[0] would be the null terminator and command.first() would have
    // nothing to return.
    if (storage.empty())
        return failed(QStringLiteral("an empty command"));
    const QByteArray target =
        QFile::encodeName(stdoutPath.isEmpty() ? QStringLiteral("/dev/null") : stdoutPath);
    // posix_spawn rather than fork: runAll starts programs from several threads at once.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens its own output on descriptor 1, emptying a file left by an earlier run.
    // Descriptor 2 has no action, so standard error stays the one we have.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, target.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Starts before the spawn, so that creating and loading the program counts as part of its run.
    QElapsedTimer timer;
    timer.start();
    pid_t pid = -1;
    // Looks the program up in PATH. An error comes back as the return value and not in errno,
    // which is why strerror gets error below.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        measure.status = 127;
        measure.failure = QStringLiteral("%1 could not start: %2")
                              .arg(command.first(), QString::fromLocal8Bit(std::strerror(error)));
        return measure;
    }
    int status = 0;
    // wait4 fills this for the one child waited for. getrusage would give the sum over all
    // children, which runAll's parallel programs would mix up.
    rusage usage{};
    pid_t waited = -1;
    // A signal that interrupts the wait does not end the child, so the wait is taken up again.
    do
        waited = wait4(pid, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    measure.seconds = double(timer.nsecsElapsed()) / 1e9;
    // Stands unless the child was waited for and exited by itself; one ended by a signal keeps -1
    // too.
    measure.status = -1;
    if (waited == pid) {
        measure.cpuSeconds = cpuOf(usage);
        measure.peakKilobytes = usage.ru_maxrss;
        measure.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (measure.status != 0)
        measure.failure =
            QStringLiteral("%1 ended with status %2").arg(command.first()).arg(measure.status);
    return measure;
}

Measure runAll(const QList<Job> &jobs, int threads)
{
    // Hands each index to one thread. Threads come back for the next job when they are done, so
    // long and short jobs even out without a plan made beforehand.
    std::atomic<qsizetype> next{0};
    std::mutex lock;
    Measure all;
    const auto work = [&] {
        for (qsizetype i = next++; i < jobs.size(); i = next++)
            for (const QStringList &command : jobs.at(i)) {
                const Measure one = run(command);
                // Taken after the program has ended: held during run, it would let only one
                // program run at a time.
                const std::lock_guard hold(lock);
                all.cpuSeconds += one.cpuSeconds;
                // The largest single program, not the sum of those running at once.
                all.peakKilobytes = std::max(all.peakKilobytes, one.peakKilobytes);
                if (!one.ok()) {
                    // Keeps the failure that was recorded first. The break leaves this job's
                    // remaining commands undone, while the thread goes on to the next job.
                    if (all.ok()) {
                        all.status = one.status;
                        all.failure = one.failure;
                    }
                    break;
                }
            }
    };
    // Wall time of the whole, while cpuSeconds is a sum over programs: four that compute for 1 s
    // each on 4 free cores give about 1 and 4.
    all.seconds = seconds([&] { onThreads(threads, work); });
    return all;
}

Measure runAll(const QList<QStringList> &commands, int threads)
{
    // One job per command, so that commands may run side by side and a failed one does not keep
    // the others from running.
    QList<Job> jobs;
    for (const QStringList &command : commands)
        jobs.append(Job{command});
    return runAll(jobs, threads);
}

QList<QStringList> groups(const QStringList &files, int size)
{
    // A size below 1 counts as 1, or the loop would not advance. Seven files by 3 give groups of
    // 3, 3 and 1, since mid stops at the end of the list.
    QList<QStringList> result;
    for (qsizetype i = 0; i < files.size(); i += std::max(1, size))
        result.append(files.mid(i, std::max(1, size)));
    return result;
}

Measure tjbench(const QString &file, const QString &scale)
{
    QProcess tjbench;
    QStringList arguments{file,
                          QStringLiteral("-benchtime"),
                          QStringLiteral("0.2"),
                          QStringLiteral("-warmup"),
                          QStringLiteral("0.05"),
                          QStringLiteral("-nowrite")};
    if (!scale.isEmpty())
        arguments << QStringLiteral("-scale") << scale;
    tjbench.start(QStringLiteral("tjbench"), arguments);
    // waitForFinished is also false when the program could not be started, so a machine without
    // tjbench ends here as well as a run over two minutes.
    if (!tjbench.waitForFinished(120000) || tjbench.exitCode() != 0)
        return failed(QStringLiteral("tjbench did not time %1").arg(file));
    static const QRegularExpression rate(
        QStringLiteral("Decompress\\s*-->\\s*Frame rate:\\s*([0-9.]+)"));
    const QRegularExpressionMatch found =
        rate.match(QString::fromUtf8(tjbench.readAllStandardOutput()));
    const double perSecond = found.hasMatch() ? found.captured(1).toDouble() : 0;
    // Covers output without a match, for which perSecond is 0, and keeps the division below from
    // dividing by it.
    if (perSecond <= 0)
        return failed(QStringLiteral("tjbench gave no rate for %1").arg(file));
    Measure measure;
    // Frames per second turned into seconds per frame: a rate of 50 gives 0.02.
    measure.seconds = 1.0 / perSecond;
    return measure;
}

namespace {

// Ties a decoder to one owner. It cannot be copied, because two copies would both destroy the same
// handle.
struct TurboHandle
{
    TurboHandle() = default;
    ~TurboHandle() { tjDestroy(handle); }
    TurboHandle(const TurboHandle &) = delete;
    TurboHandle &operator=(const TurboHandle &) = delete;

    tjhandle handle = tjInitDecompress();
};

// Threads started before a timed run, each with its own decoder, woken at once: a view's pool
// is up before it paints, so starting threads and decoders is not the paint's work.
class StandingWorkers
{
public:
    // The vector gets its full size here and does not change it later, so a helper can use its
    // element without the lock.
    explicit StandingWorkers(int threads) : handles(size_t(std::max(1, threads)))
    {
        // Index 0 is left to the thread that calls run. Helpers start in the body because serve
        // uses the lock, conditions and counters, which are declared after helpers and must exist
        // first.
        for (size_t i = 1; i < handles.size(); ++i)
            helpers.emplace_back([this, i] { serve(i); });
    }
    ~StandingWorkers()
    {
        {
            // Set under the lock, so that a helper cannot test the old value and fall asleep just
            // after the notification. The joins then have to end before the members go.
            const std::lock_guard hold(lock);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread &helper : helpers)
            helper.join();
    }
    StandingWorkers(const StandingWorkers &) = delete;
    StandingWorkers &operator=(const StandingWorkers &) = delete;

    // work on the calling thread and on every helper, returning when all are done.
    void run(const std::function<void(tjhandle)> &work)
    {
        {
            const std::lock_guard hold(lock);
            // A pointer to the caller's function is enough, since run does not return before every
            // helper has finished with it.
            job = &work;
            // The changed number is the start signal. busy is set under the same lock, so no
            // helper can count itself off before it holds the full number.
            ++round;
            busy = int(helpers.size());
        }
        wake.notify_all();
        work(handles[0].handle);
        std::unique_lock hold(lock);
        // With no helpers busy is 0 from the start and this returns at once.
        finished.wait(hold, [this] { return busy == 0; });
        job = nullptr;
    }

private:
    void serve(size_t index)
    {
        // Matches the first value of round. A helper that gets to its wait only after run has
        // notified finds round at 1 and starts anyway, and one that has finished does not run the
        // same round twice.
        int seen = 0;
        std::unique_lock hold(lock);
        for (;;) {
            wake.wait(hold, [&] { return stopping || round != seen; });
            if (stopping)
                return;
            seen = round;
            // Read under the lock and called without it, so that the helpers work in parallel.
            const std::function<void(tjhandle)> *work = job;
            hold.unlock();
            (*work)(handles[index].handle);
            hold.lock();
            // Only the last helper to finish wakes run.
            if (--busy == 0)
                finished.notify_one();
        }
    }

    std::vector<TurboHandle> handles; // the caller's first
    std::vector<std::thread> helpers;
    std::mutex lock;
    std::condition_variable wake, finished;
    const std::function<void(tjhandle)> *job = nullptr;
    int round = 0, busy = 0;
    bool stopping = false;
};

// The top byte matters: turboJpegPaint takes 0xFF there as the mark of a painted pixel, so a
// ground with another top byte would fail its checks.
constexpr quint32 kGround = 0xFF808080;

void fillGround(std::vector<quint32> &frame, int stride, const QRect &area)
{
    // stride counts pixels, not bytes. QRect's bottom() is the last row inside it, hence <=; with
    // a height of 0 it lies above top() and nothing is filled.
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::fill_n(frame.data() + size_t(y) * size_t(stride) + area.left(), area.width(),
                    kGround);
}

// The ground of every row between and beside the places.
void fillOutside(std::vector<quint32> &frame, QSize size, const QList<Placed> &pictures)
{
    const QRect bounds(QPoint(), size);
    std::vector<std::pair<int, int>> spans;
    for (int y = 0; y < size.height(); ++y) {
        spans.clear();
        for (const Placed &picture : pictures) {
            // Clipped first, so that spans stay within the row. A place wholly outside the frame
            // becomes an empty rectangle, whose bottom is above its top, and adds no span.
            const QRect place = picture.place & bounds;
            // Spans are half open: right() is the last column inside, so the end is one past it.
            if (y >= place.top() && y <= place.bottom())
                spans.emplace_back(place.left(), place.right() + 1);
        }
        // In order of their left edges, one pass finds the gaps. In a row of 10 with spans 2 to 5
        // and 7 to 9, it fills columns 0 and 1, then 5 and 6, then 9.
        std::sort(spans.begin(), spans.end());
        int x = 0;
        for (const auto &[from, to] : spans) {
            if (from > x)
                fillGround(frame, size.width(), QRect(x, y, from - x, 1));
            // max keeps x from going back when a span ends inside an earlier one.
            x = std::max(x, to);
        }
        if (x < size.width())
            fillGround(frame, size.width(), QRect(x, y, size.width() - x, 1));
    }
}

// The ground of a place around its picture.
void fillAround(std::vector<quint32> &frame, int stride, const QRect &place, const QRect &picture)
{
    // An empty intersection does not keep its position in the place, so strips built from its
    // edges would be wrong; the whole place is ground.
    if (picture.isEmpty()) {
        fillGround(frame, stride, place);
        return;
    }
    // Four strips that do not overlap: above and below over the full width, left and right only
    // beside the picture. For a place of columns and rows 0 to 9 with a picture in columns 2 to 7
    // and rows 3 to 6, they are rows 0 to 2, rows 7 to 9, and columns 0 to 1 and 8 to 9 of rows 3
    // to 6. Where the picture touches an edge the strip is empty.
    fillGround(frame, stride, QRect(QPoint(place.left(), place.top()),
                                    QPoint(place.right(), picture.top() - 1)));
    fillGround(frame, stride, QRect(QPoint(place.left(), picture.bottom() + 1),
                                    QPoint(place.right(), place.bottom())));
    fillGround(frame, stride, QRect(QPoint(place.left(), picture.top()),
                                    QPoint(picture.left() - 1, picture.bottom())));
    fillGround(frame, stride, QRect(QPoint(picture.right() + 1, picture.top()),
                                    QPoint(place.right(), picture.bottom())));
}

} // namespace

bool readWhole(const QString &path, FileBytes *out)
{
    // O_CLOEXEC keeps the descriptor out of programs started while the file is open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status = {};
    bool ok = ::fstat(fd, &status) == 0;
    out->size = ok ? size_t(status.st_size) : 0;
    out->data = std::make_unique_for_overwrite<unsigned char[]>(out->size);
    // read may return less than asked, so it goes on from where it stopped. An empty file skips
    // the loop and counts as read, with size 0.
    for (size_t done = 0; ok && done < out->size;) {
        const ssize_t got = ::read(fd, out->data.get() + done, out->size - done);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 before the expected size means that the file became shorter after fstat;
        // that is a failure, and it also ends the loop.
        ok = got > 0;
        done += ok ? size_t(got) : 0;
    }
    // close stands first in the condition so that it runs after a failed read too.
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        *out = {};
    return ok;
}

Measure turboJpegPaint(const QList<Placed> &pictures, QSize frameSize, int threads, int denominator)
{
    // A denominator below 1 means full size.
    const tjscalingfactor scale{1, std::max(1, denominator)};
    const QRect bounds(QPoint(), frameSize);
    const int stride = frameSize.width();
    // BGRX: the decoder and the ground set every X byte, the frame starts with none set.
    std::vector<quint32> frame(size_t(stride) * size_t(frameSize.height()), 0);
    std::vector<QRect> drawn(size_t(pictures.size()));
    // One char a picture and not vector<bool>, which packs neighbours into one byte: workers set
    // different elements at the same time without a lock. Both vectors are read only after run has
    // returned.
    std::vector<char> decoded(size_t(pictures.size()), 0);
    std::atomic<qsizetype> next{0};
    std::atomic<bool> groundTaken{false};
    const auto work = [&](tjhandle turbo) {
        // As a view fills its ground while its pictures are read: the first worker here.
        if (!groundTaken.exchange(true))
            fillOutside(frame, frameSize, pictures);
        // Kept across a worker's pictures, so that the buffer is not allocated anew for each one.
        std::vector<unsigned char> pixels;
        for (qsizetype i = next++; i < pictures.size(); i = next++) {
            FileBytes bytes;
            int width = 0, height = 0, subsampling = 0, colorspace = 0;
            // A picture that fails is skipped with its decoded entry still 0. The check after the
            // clock turns that into a failed measure, so a worker needs no way to report it.
            if (!readWhole(pictures.at(i).path, &bytes) ||
                tjDecompressHeader3(turbo, bytes.data.get(), bytes.size, &width, &height,
                                    &subsampling, &colorspace) != 0)
                continue;
            // TJSCALED rounds up, as the decoder does: 6000 at 1/8 is 750, and 4001 is 501.
            width = TJSCALED(width, scale);
            height = TJSCALED(height, scale);
            pixels.resize(size_t(width) * size_t(height) * 4);
            // The decoder chooses the largest scaling that fits the size passed in, so passing the
            // scaled size gets that scaling. Rows are packed without padding, width * 4 bytes
            // each.
            if (tjDecompress2(turbo, bytes.data.get(), bytes.size, pixels.data(), width, width * 4,
                              height, TJPF_BGRX, 0) != 0)
                continue;
            const QRect place = pictures.at(i).place;
            // Centres the picture, an odd pixel of slack going to the left: 61 in a place of 100
            // leaves 39 and starts 20 in. A picture larger than its place can start before it, and
            // the next step clips it.
            const int left = place.x() + (place.width() - width + 1) / 2;
            const int top = place.y() + (place.height() - height + 1) / 2;
            const QRect into = QRect(left, top, width, height) & place & bounds;
            // The source offset skips what clipping cut away: with left at -10 and into starting
            // at column 0, copying begins at column 10 of the decoded row.
            for (int y = into.top(); y <= into.bottom(); ++y)
                std::memcpy(frame.data() + size_t(y) * size_t(stride) + into.left(),
                            pixels.data() +
                                (size_t(y - top) * size_t(width) + size_t(into.left() - left)) * 4,
                            size_t(into.width()) * 4);
            // Writes only inside this picture's place. As places do not overlap and fillOutside
            // leaves them alone, no two workers write the same pixel.
            fillAround(frame, stride, place & bounds, into);
            drawn[size_t(i)] = into;
            decoded[size_t(i)] = 1;
        }
    };
    // Built before the clock starts, as are the frame and the result vectors.
    StandingWorkers workers(threads);
    Measure measure;
    measure.seconds = seconds([&] { workers.run(work); });
    // The checks come after the timing, so that they add nothing to the paint's seconds.
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        if (!decoded[size_t(i)])
            return failed(QStringLiteral("TurboJPEG did not decode %1").arg(pictures.at(i).path));
        const QRect &into = drawn[size_t(i)];
        for (int y = into.top(); y <= into.bottom(); ++y)
            for (int x = into.left(); x <= into.right(); ++x)
                if ((frame[size_t(y) * size_t(stride) + size_t(x)] >> 24) != 0xFF)
                    return failed(
                        QStringLiteral("%1 left its place unpainted").arg(pictures.at(i).path));
        // Counts the pixels drawn after clipping, not the size of the decoded pictures.
        measure.amount += double(into.width()) * into.height();
    }
    // Goes over the whole frame, which also finds gaps between places and in the ground around a
    // picture.
    for (size_t at = 0; at < frame.size(); ++at)
        if ((frame[at] >> 24) != 0xFF)
            return failed(QStringLiteral("the ground at %1,%2 was left unpainted")
                              .arg(at % size_t(stride))
                              .arg(at / size_t(stride)));
    // With no pictures, or all of them clipped away, nothing above fails, yet such a time would
    // say nothing.
    if (measure.amount <= 0)
        return failed(QStringLiteral("the frame is empty"));
    return measure;
}

double psnr(const QString &a, const QString &b)
{
    QProcess compare;
    compare.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("PSNR"), a,
                                              b, QStringLiteral("null:")});
    // The exit code is left unread: compare also returns 1 for pictures that merely differ.
    compare.waitForFinished(-1);
    // The metric comes on standard error, and some versions add a second number in brackets. Only
    // the text before the first space is converted, and text that is no number gives 0.
    return QString::fromLatin1(compare.readAllStandardError())
        .section(QLatin1Char(' '), 0, 0)
        .toDouble();
}

QStringList filesIn(const QString &root)
{
    QStringList files;
    // Hidden is asked for because the iterator leaves out dot files otherwise.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    // The iterator promises no order; sorting makes the list the same from run to run.
    files.sort();
    return files;
}

qint64 treeBytes(const QString &root)
{
    qint64 bytes = 0;
    for (const QString &file : filesIn(root))
        bytes += QFileInfo(root + QLatin1Char('/') + file).size();
    return bytes;
}

Measure copyTree(const QString &from, const QString &to, int threads)
{
    QHash<QString, QStringList> byFolder;
    // Grouped by relative folder because one cp takes many files but a single destination. Files
    // at the top have the folder ".".
    for (const QString &file : filesIn(from))
        byFolder[QFileInfo(file).path()].append(from + QLatin1Char('/') + file);
    QList<QStringList> commands;
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        const QString folder = to + QLatin1Char('/') + it.key();
        // Aims at about two groups a thread for each folder, so that threads stay busy to the end.
        // With 100 files and 4 threads the size is 100 / 8 + 1 = 13, which makes 8 groups; the + 1
        // keeps it from being 0 for a small folder.
        for (const QStringList &group :
             groups(it.value(), int(it.value().size() / (threads * 2)) + 1))
            commands.append(QStringList{QStringLiteral("cp"), QStringLiteral("-p")} + group +
                            QStringList{folder});
    }
    // Made before any cp starts, because each one needs its folder to exist. The time is added to
    // the copying's below, since making folders is part of copying a tree.
    const double folders = seconds([&] {
        for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it)
            QDir().mkpath(to + QLatin1Char('/') + it.key());
    });
    Measure measure = runAll(commands, threads);
    measure.seconds += folders;
    return measure;
}

double median(std::vector<double> values)
{
    // Comparisons with a NaN are always false, which breaks the order std::sort relies on, so it
    // is looked for before sorting.
    if (values.empty() ||
        std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }))
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // With an even count it is the mean of the middle two: 1, 3, 4, 10 give 3.5.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int roundCount()
{
    bool given = false;
    const int rounds = qEnvironmentVariableIntValue("ORVO_BENCH_ROUNDS", &given);
    // A variable that is unset, not an integer, zero or negative gives 5.
    return given && rounds > 0 ? rounds : 5;
}

void Rounds::check(bool holds, const QString &why)
{
    // Keeps the first reason: a check that fails after a failed round would hide the cause.
    if (ok() && !holds)
        failure = why;
}

namespace {

// -1 stands for ours, k for the k-th peer; the warm-up is round 0 when there is one.
Rounds inTurns(const Side &ours, const std::vector<Side> &peers, int rounds, bool warmUp)
{
    Rounds result;
    result.peers.resize(peers.size());
    // Reversed after each round. With two peers the warm-up runs ours, 0, 1, round 1 runs 1, 0,
    // ours, and round 2 is again as the warm-up.
    std::vector<int> order{-1};
    for (size_t k = 0; k < peers.size(); ++k)
        order.push_back(int(k));
    for (int round = warmUp ? 0 : 1; round <= rounds; ++round) {
        for (int who : order) {
            const Measure measure = who < 0 ? ours() : peers[size_t(who)]();
            // A failed warm-up ends the figure too. Measures already taken stay in the result, but
            // its failure text keeps them from being printed as a figure.
            if (!measure.ok()) {
                result.failure =
                    QStringLiteral("%1, %2: %3")
                        .arg(round == 0 ? QStringLiteral("warm-up")
                                        : QStringLiteral("round %1").arg(round))
                        .arg(who < 0             ? QStringLiteral("ours")
                             : peers.size() == 1 ? QStringLiteral("peer")
                                                 : QStringLiteral("peer %1").arg(who + 1))
                        .arg(measure.failure.isEmpty()
                                 ? QStringLiteral("status %1").arg(measure.status)
                                 : measure.failure);
                return result;
            }
            if (round > 0)
                (who < 0 ? result.ours : result.peers[size_t(who)]).push_back(measure);
        }
        std::reverse(order.begin(), order.end());
    }
    return result;
}

} // namespace

Rounds alternate(const Side &ours, const std::vector<Side> &peers, int rounds)
{
    return inTurns(ours, peers, rounds, true);
}

Rounds once(const Side &ours, const std::vector<Side> &peers)
{
    return inTurns(ours, peers, 1, false);
}

Rounds alternate(const Side &ours, const Side &peer, int rounds)
{
    return alternate(ours, std::vector<Side>{peer}, rounds);
}

Rounds repeat(const Side &ours, int rounds)
{
    return alternate(ours, std::vector<Side>{}, rounds);
}

double quantityOf(const Measure &measure, Quantity quantity)
{
    switch (quantity) {
    case Quantity::Seconds:
        return measure.seconds;
    case Quantity::CpuSeconds:
        return measure.cpuSeconds;
    case Quantity::Amount:
        return measure.amount;
    case Quantity::PeakKilobytes:
        return double(measure.peakKilobytes);
    }
    // Reached only by a value outside the enum. measured turns the NaN into a failed figure.
    return std::numeric_limits<double>::quiet_NaN();
}

Summary summarize(const Rounds &rounds, Quantity quantity, size_t peer)
{
    Summary summary;
    summary.rounds = int(rounds.ours.size());
    std::vector<double> ours, theirs, ratios;
    for (const Measure &measure : rounds.ours)
        ours.push_back(quantityOf(measure, quantity));
    summary.ours = median(ours);
    // kNoPeer is the largest size_t, so it is never below the number of peers and selects the
    // branch without one.
    const std::vector<Measure> *peers = peer < rounds.peers.size() ? &rounds.peers[peer] : nullptr;
    if (peers) {
        for (size_t i = 0; i < peers->size(); ++i) {
            theirs.push_back(quantityOf((*peers)[i], quantity));
            // Pairs the measures of the same round, which ran close together in time. A peer
            // measure without a counterpart makes a NaN and not a read past the end.
            ratios.push_back(i < ours.size() ? ours[i] / theirs.back()
                                             : std::numeric_limits<double>::quiet_NaN());
        }
        summary.peer = median(theirs);
        // The ratio of the medians, not the median of the ratios. Ours 2, 3, 4 against 4, 3, 2
        // gives 3 / 3 = 1, with a spread from 0.5 to 2.
        summary.ratio = summary.ours / summary.peer;
    } else {
        summary.peer = summary.ratio = std::numeric_limits<double>::quiet_NaN();
        ratios = ours;
    }
    if (!ratios.empty()) {
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        summary.low = *low;
        summary.high = *high;
    }
    return summary;
}

namespace {

// False, with the figure's FAILED line and the failure said, when the rounds measured no
// figure: a failed step, no rounds, or a value that is no number.
bool measured(const QString &name, const Rounds &rounds, const Summary &summary, bool withPeer)
{
    // A failed step is named before anything that may follow from it, such as missing rounds. Ours
    // may be 0, but the peer has to be above 0 because it is the divisor.
    QString why = rounds.failure;
    if (why.isEmpty() && summary.rounds == 0)
        why = QStringLiteral("no rounds");
    else if (why.isEmpty() && !(std::isfinite(summary.ours) && summary.ours >= 0))
        why = QStringLiteral("ours measured no value");
    else if (why.isEmpty() && withPeer && !(std::isfinite(summary.peer) && summary.peer > 0))
        why = QStringLiteral("the peer measured no value");
    if (why.isEmpty())
        return true;
    QTextStream(stdout) << "figure " << name << " FAILED (" << why << ")\n";
    fail(QStringLiteral("%1: %2").arg(name, why));
    return false;
}

// decimals follows what the spread is made of: printFigure with a peer passes 3 for ratios, the
// others 4 for values of ours.
QString ending(const Summary &summary, const Line &line, int decimals)
{
    QString text;
    if (!line.note.isEmpty())
        text += QStringLiteral(" (%1)").arg(line.note);
    if (line.threads > 0)
        text += QStringLiteral(" threads=%1").arg(line.threads);
    return text + QStringLiteral(" rounds=%1 spread=%2..%3")
                      .arg(summary.rounds)
                      .arg(summary.low, 0, 'f', decimals)
                      .arg(summary.high, 0, 'f', decimals);
}

void print(const QString &text)
{
    QTextStream(stdout) << text << "\n";
    // Into a pipe or file stdout is buffered, so without the flush lines would show up late and
    // out of step with those on stderr.
    std::fflush(stdout);
}

} // namespace

void printFigure(const QString &name, const Rounds &rounds, double target, const Line &line)
{
    const Summary summary = summarize(rounds, line.quantity, line.peer);
    if (!measured(name, rounds, summary, true))
        return;
    // target is printed for the reader and not compared with the ratio, so missing it does not
    // change the exit status.
    print(QStringLiteral("figure %1 ours=%2 peer=%3 ratio=%4 target=%5")
              .arg(name)
              .arg(summary.ours, 0, 'f', 4)
              .arg(summary.peer, 0, 'f', 4)
              .arg(summary.ratio, 0, 'f', 3)
              .arg(target) +
          ending(summary, line, 3));
}

void printFigure(const QString &name, const Rounds &rounds, const QString &bound, const Line &line)
{
    // kNoPeer makes the spread that of our own values, even when the rounds hold peers.
    const Summary summary = summarize(rounds, line.quantity, kNoPeer);
    if (!measured(name, rounds, summary, false))
        return;
    print(QStringLiteral("figure %1 ours=%2 target=%3")
              .arg(name)
              .arg(summary.ours, 0, 'f', 4)
              .arg(bound) +
          ending(summary, line, 4));
}

void printValue(const QString &name, const Rounds &rounds, const Line &line)
{
    const Summary summary = summarize(rounds, line.quantity, kNoPeer);
    if (!measured(name, rounds, summary, false))
        return;
    print(QStringLiteral("figure %1 ours=%2").arg(name).arg(summary.ours, 0, 'f', 4) +
          ending(summary, line, 4));
}

void fail(const QString &what)
{
    aFigureFailed = true;
    // What was printed before goes out first, so the two streams keep their order when they share
    // a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "bench: FAILED: %s\n", qPrintable(what));
}

int exitStatus()
{
    return aFigureFailed ? 1 : 0;
}

struct PeerProcess::Process
{
    QProcess program;
};

PeerProcess::PeerProcess(const QString &program, const QStringList &arguments)
    : process(std::make_unique<Process>())
{
    // Standard output carries the answers alone, while the peer's error messages go straight to
    // ours.
    process->program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Does not wait for the program to run; the first ask does that.
    process->program.start(program, arguments);
}

PeerProcess::~PeerProcess()
{
    // The end of its input tells a peer that reads line by line to finish. One that has not ended
    // after 10 s is killed, and the second wait lets that complete before the QProcess goes.
    process->program.closeWriteChannel();
    if (!process->program.waitForFinished(10000)) {
        process->program.kill();
        process->program.waitForFinished();
    }
}

Measure PeerProcess::ask(const QString &request, int timeoutMs)
{
    QProcess &program = process->program;
    if (program.state() != QProcess::Running && !program.waitForStarted(30000))
        return failed(QStringLiteral("%1 did not start").arg(program.program()));
    // The newline ends the request, so request must not hold one itself.
    program.write(request.toUtf8() + '\n');
    QElapsedTimer clock;
    clock.start();
    while (!program.canReadLine()) {
        // Looked at only while no whole line is there, so an answer written just before the
        // program ended still counts.
        if (program.state() != QProcess::Running)
            return failed(QStringLiteral("%1 ended").arg(program.program()));
        if (clock.elapsed() > timeoutMs)
            return failed(QStringLiteral("%1 gave no answer within %2 s")
                              .arg(program.program())
                              .arg(timeoutMs / 1000));
        // Waits in steps of at most a second, so that the state and the time limit are looked at
        // again. The wait needs no running event loop.
        program.waitForReadyRead(1000);
    }
    const QString answer = QString::fromUtf8(program.readLine()).trimmed();
    const QStringList parts = answer.split(QLatin1Char(' '));
    bool ok = false;
    Measure measure;
    // "0.25 1200" gives 0.25 seconds and an amount of 1200. The first word of "error ..." is no
    // number, so ok turns false and the whole answer becomes the reason.
    measure.seconds = parts.value(0).toDouble(&ok);
    if (parts.size() > 1)
        measure.amount = parts.at(1).toDouble();
    if (!ok)
        return failed(QStringLiteral("%1: %2").arg(program.program(), answer));
    return measure;
}

Measure PeerProcess::call(const QStringList &arguments, int timeoutMs)
{
    // Compact JSON has no line breaks, and one inside an argument is escaped, so the request stays
    // on the single line that ask needs.
    return ask(
        QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact)),
        timeoutMs);
}

std::unique_ptr<PeerProcess> pythonPeer(const QString &script)
{
    // Runs after the script, which has defined work by then. The arguments are parsed before the
    // clock starts, an exception is answered as an error and the loop goes on, and flush sends
    // each answer at once where a pipe would hold it back. The underscores keep its names apart
    // from the script's.
    static const char *const harness = R"PY(
import json as _json, sys as _sys, time as _time
for _line in _sys.stdin:
    try:
        _arguments = _json.loads(_line)
        _start = _time.perf_counter()
        _counted = work(*_arguments)
        _took = _time.perf_counter() - _start
        print(_took, 0 if _counted is None else _counted, flush=True)
    except Exception as _error:
        print("error", repr(_error).replace("\n", " "), flush=True)
)PY";
    // The harness begins with a newline, so script need not end with one.
    return std::make_unique<PeerProcess>(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral("-c"), script + QString::fromLatin1(harness)});
}

} // namespace Bench
