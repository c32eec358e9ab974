/*
 * Runs a program to its end while collecting its output, and stops its process group on cancel or
 * timeout. The setters only store settings; run() finds the program, starts it in a group of its
 * own and then loops on the calling thread: wait briefly, drain the pipes, feed the handlers, test
 * for cancel and timeout. The handlers are thus called from inside run(), and a slow one delays
 * the next test. The outcome, a failure to start included, comes back in the Result.
 */
#include "platform/Task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

constexpr int pollMsecs = 50;
constexpr int terminateGraceMsecs = 2000;

bool isExecutableFile(const QString &path)
{
    // Checked by the mode bits too: for root every file counts as executable.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable() &&
           (info.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
}

// Splits what arrived into lines and keeps an unfinished last line for later.
class LineSplitter
{
public:
    explicit LineSplitter(const std::function<void(const QString &)> &handler) : handler(handler) {}

    void feed(const QByteArray &bytes)
    {
        // With no handler nothing is kept, so pending does not grow.
        if (!handler)
            return;
        pending += bytes;
        qsizetype start = 0;
        // Fed "ab\ncd" and then "e\n", this emits "ab" and "cde". Decoding waits for the whole
        // line, so a UTF-8 character split between two reads comes out intact.
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
            emitLine(pending.mid(start, end - start));
            start = end + 1;
        }
        pending.remove(0, start);
    }

    void finish()
    {
        if (handler && !pending.isEmpty())
            emitLine(pending);
        pending.clear();
    }

private:
    void emitLine(QByteArray line)
    {
        if (line.endsWith('\r'))
            line.chop(1);
        handler(QString::fromUtf8(line));
    }

    const std::function<void(const QString &)> &handler;
    QByteArray pending;
};

// Asks the program's whole group to stop, then kills what is left of it once the program is
// gone or the grace time is over. The group outlives its leader while any member lives, so
// its number still names it.
void stopGroup(QProcess &process, pid_t group)
{
    // kill() with 0 would signal this process's own group.
    if (group <= 0)
        return;
    ::kill(-group, SIGTERM);
    process.waitForFinished(terminateGraceMsecs);
    ::kill(-group, SIGKILL);
    process.waitForFinished(-1);
}

} // namespace

Task::Task(QString program, QStringList arguments)
    : program(std::move(program)), arguments(std::move(arguments))
{
}

void Task::setProgram(const QString &newProgram)
{
    program = newProgram;
}

void Task::setArguments(const QStringList &newArguments)
{
    arguments = newArguments;
}

void Task::addEnvironment(const QString &name, const QString &value)
{
    environmentAdditions.insert(name, value);
}

void Task::setWorkingDirectory(const QString &folder)
{
    workingDirectory = folder;
}

void Task::setTimeout(int msecs)
{
    timeoutMsecs = msecs;
}

void Task::setCancelPredicate(std::function<bool()> predicate)
{
    cancelPredicate = std::move(predicate);
}

void Task::setLineHandler(std::function<void(const QString &line)> handler)
{
    lineHandler = std::move(handler);
}

void Task::setOutputHandler(std::function<void(const QByteArray &bytes)> handler)
{
    outputHandler = std::move(handler);
}

void Task::setStandardInput(const QByteArray &bytes)
{
    standardInput = bytes;
    // Kept apart from the bytes, so that empty input can be set too; run() then gives the program
    // a pipe that ends at once.
    hasStandardInput = true;
}

QString Task::findProgram(const QString &name, const QStringList &extraFolders)
{
    if (name.isEmpty())
        return {};
    // A name with a slash is a path and is not searched for; a relative one is resolved against
    // this process's current folder, not the task's working directory.
    if (name.contains(QLatin1Char('/')))
        return isExecutableFile(name) ? QFileInfo(name).absoluteFilePath() : QString();
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
    folders << extraFolders;
    // The application's own folder comes before the extra ones, and PATH is asked last, so a
    // program shipped beside the application wins over an installed one.
    for (const QString &folder : folders) {
        QString candidate = QDir(folder).filePath(name);
        if (isExecutableFile(candidate))
            return candidate;
    }
    return QStandardPaths::findExecutable(name);
}

Task::Result Task::run(const QString &program, const QStringList &arguments, int timeoutMsecs)
{
    Task task(program, arguments);
    task.setTimeout(timeoutMsecs);
    return task.run();
}

Task::Result Task::run()
{
    Result result;
    const QString path = findProgram(program);
    if (path.isEmpty()) {
        result.status = Status::NotFound;
        result.errorString = QStringLiteral("Program not found: ") + program;
        return result;
    }

    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    if (!environmentAdditions.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(environmentAdditions);
        process.setProcessEnvironment(environment);
    }
    if (!hasStandardInput)
        process.setStandardInputFile(QProcess::nullDevice());
    // A group of its own, so that stopping the program also stops what it started (a shell's
    // commands, a helper it forked).
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    process.start();
    if (!process.waitForStarted(-1)) {
        result.status = Status::FailedToStart;
        result.errorString = process.errorString();
        return result;
    }
    const auto group = pid_t(process.processId());
    if (hasStandardInput) {
        process.write(standardInput);
        process.closeWriteChannel();
    }

    LineSplitter lines(lineHandler);
    auto drain = [&] {
        const QByteArray out = process.readAllStandardOutput();
        if (!out.isEmpty()) {
            result.standardOutput += out;
            lines.feed(out);
            if (outputHandler)
                outputHandler(out);
        }
        result.standardError += process.readAllStandardError();
    };

    QElapsedTimer clock;
    clock.start();
    std::optional<Status> stoppedAs;
    while (process.state() != QProcess::NotRunning) {
        // A silent program costs up to 50 ms here and up to 10 ms (50 / 5) more waiting for its
        // end, so cancel and timeout are tested about every 60 ms.
        if (!process.waitForReadyRead(pollMsecs) && process.state() != QProcess::NotRunning)
            process.waitForFinished(pollMsecs / 5);
        drain();
        // Cancel wins when both hold; a timeout of 0 or less means no limit.
        if (cancelPredicate && cancelPredicate())
            stoppedAs = Status::Cancelled;
        else if (timeoutMsecs > 0 && clock.elapsed() > timeoutMsecs)
            stoppedAs = Status::TimedOut;
        if (stoppedAs) {
            stopGroup(process, group);
            break;
        }
    }
    process.waitForFinished(-1);
    // Output may still have come between the last drain and the end, during stopGroup() too.
    // finish() must follow, since it passes on a last line that has no line feed.
    drain();
    lines.finish();

    result.exitCode = process.exitCode();
    // Tested before the exit status, because a program ended by our own signal looks crashed to
    // QProcess. Its exit code means nothing then.
    if (stoppedAs) {
        result.status = *stoppedAs;
        result.errorString = *stoppedAs == Status::Cancelled ? QStringLiteral("Cancelled")
                                                             : QStringLiteral("Timed out");
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.status = Status::Crashed;
        result.errorString = process.errorString();
    } else {
        result.status = Status::Finished;
    }
    return result;
}
