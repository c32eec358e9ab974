// Task: outside programs with argument lists, output, exit codes, time-outs and cancelling.
#include "platform/Task.h"

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// One program run and its expected result. ok is listed separately from status because a program
// can finish and still report failure through its exit code.
struct ExitCase
{
    const char *name;
    QString program;
    QStringList arguments;
    Task::Status status;
    // Compared for finished programs alone; the -1 in the other rows is a filler.
    int exitCode;
    bool ok;
    QByteArray output;
    QByteArray error;
};

// Makes a shell script that prints its own name, so its output tells which file was run. The
// caller chooses the mode, which decides whether it can be executed.
QString writeScript(const QTemporaryDir &folder, const QString &name, QFile::Permissions mode)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho " + name.toUtf8() + "\n");
    // Closing flushes the buffered text, and Linux refuses to execute a file that is still open
    // for writing.
    file.close();
    file.setPermissions(mode);
    return path;
}

TEST(TaskTest, StatusExitCodeAndOutputs)
{
    QTemporaryDir folder;
    // Lacks the execute permission, which must give the same status as a program that does not
    // exist.
    const QString plainFile = writeScript(folder, "plain.sh", QFile::ReadOwner | QFile::WriteOwner);

    // The shell in "crash" sends the signal to itself, so it dies without an exit code. In
    // "literal arguments" printf repeats its format for each argument, so five arguments give five
    // fields ending in a bar; a shell would have replaced $(id) and the asterisk.
    const ExitCase cases[] = {
        {"echo", "echo", {"hello", "world"}, Task::Status::Finished, 0, true, "hello world\n", ""},
        {"non-zero exit",
         "sh",
         {"-c", "echo out; echo err >&2; exit 3"},
         Task::Status::Finished,
         3,
         false,
         "out\n",
         "err\n"},
        {"missing program", "orvo-no-such-program", {}, Task::Status::NotFound, -1, false, "", ""},
        {"missing path", "/nonexistent/tool", {}, Task::Status::NotFound, -1, false, "", ""},
        {"not executable", plainFile, {}, Task::Status::NotFound, -1, false, "", ""},
        {"crash", "sh", {"-c", "kill -SEGV $$"}, Task::Status::Crashed, -1, false, "", ""},
        // Arguments reach the program as they are: no shell sees them.
        {"literal arguments",
         "printf",
         {"%s|", "a b", "$(id)", ";rm -rf x", "*", "'q'"},
         Task::Status::Finished,
         0,
         true,
         "a b|$(id)|;rm -rf x|*|'q'|",
         ""},
    };
    for (const ExitCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Task::Result result = Task::run(c.program, c.arguments, 10000);
        EXPECT_EQ(result.status, c.status);
        if (c.status == Task::Status::Finished) {
            EXPECT_EQ(result.exitCode, c.exitCode);
        }
        EXPECT_EQ(result.ok(), c.ok);
        EXPECT_EQ(result.standardOutput, c.output);
        EXPECT_EQ(result.standardError, c.error);
        // Whatever kept the program from finishing must be explained in words; an exit code of 3
        // is a finished run and needs no such text.
        if (c.status != Task::Status::Finished) {
            EXPECT_FALSE(result.errorString.isEmpty());
        }
    }
}

TEST(TaskTest, LinesArriveOneByOneWithoutTheirEndings)
{
    // The compiler has already resolved the escapes, so printf receives real line ends. "two"
    // loses both CR and LF, the bare LF gives an empty line, and "three" is delivered when the
    // output ends.
    Task task("printf", {"one\ntwo\r\n\nthree"});
    QStringList lines;
    task.setLineHandler([&](const QString &line) { lines << line; });
    const Task::Result result = task.run();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(lines, (QStringList{"one", "two", "", "three"}));
    // The handler gets trimmed lines, yet the collected output keeps its bytes as they came.
    EXPECT_EQ(result.standardOutput, QByteArray("one\ntwo\r\n\nthree"));

    // UTF-8 text split across reads still decodes whole.
    Task utf8("sh", {"-c", "printf 'Z\\303'; sleep 0.2; printf '\\274rich\\n'"});
    // The letter is the two bytes 303 and 274 in octal, written 0.2 seconds apart. Decoding the
    // pieces separately would give two replacement characters instead of one letter.
    QStringList words;
    utf8.setLineHandler([&](const QString &line) { words << line; });
    ASSERT_TRUE(utf8.run().ok());
    EXPECT_EQ(words, QStringList{QString::fromUtf8("Z\xC3\xBCrich")});
}

TEST(TaskTest, OutputWithoutLineEndingsArrivesAsItComes)
{
    // Dots with no line end: a line handler would see nothing until the end.
    Task task("sh", {"-c", "printf '..'; sleep 0.3; printf '...'"});
    QList<QByteArray> blocks;
    bool sawFirstEarly = false;
    task.setOutputHandler([&](const QByteArray &bytes) { blocks << bytes; });
    // Used as a probe: it returns false and so does not cancel, but it is polled during the run
    // and notes whether the first block had arrived alone. The pause of 0.3 seconds leaves time
    // for that.
    task.setCancelPredicate([&] {
        sawFirstEarly = sawFirstEarly || (blocks.size() == 1 && blocks[0] == "..");
        return false;
    });
    ASSERT_TRUE(task.run().ok());
    EXPECT_TRUE(sawFirstEarly);
    // How the bytes are split into blocks depends on timing, so the joined text is compared.
    EXPECT_EQ(blocks.join(), QByteArray("....."));
}

TEST(TaskTest, TimeOutAndCancelStopTheProgram)
{
    QElapsedTimer clock;
    clock.start();
    Task sleeper("sleep", {"30"});
    sleeper.setTimeout(200);
    const Task::Result timedOut = sleeper.run();
    EXPECT_EQ(timedOut.status, Task::Status::TimedOut);
    EXPECT_FALSE(timedOut.ok());
    // Well below the 30 seconds the program would sleep, so it was stopped and did not end by
    // itself; the rest is slack for slow machines.
    EXPECT_LT(clock.elapsed(), 20000);

    // The line handler sees the first line while the program still runs, and the cancel
    // predicate stops it there.
    clock.restart();
    std::atomic<bool> sawFirst{false};
    Task talker("sh", {"-c", "echo first; sleep 30; echo never"});
    // Once set, the flag stays set, whatever lines follow.
    talker.setLineHandler([&](const QString &line) { sawFirst = sawFirst || line == "first"; });
    talker.setCancelPredicate([&] { return sawFirst.load(); });
    const Task::Result cancelled = talker.run();
    EXPECT_EQ(cancelled.status, Task::Status::Cancelled);
    // Output gathered before the cancelling is kept, and the missing "never" shows that the script
    // did not get past its sleep.
    EXPECT_EQ(cancelled.standardOutput, QByteArray("first\n"));
    EXPECT_LT(clock.elapsed(), 20000);

    // A program that ignores the polite signal is killed.
    clock.restart();
    // The empty trap makes the shell ignore SIGTERM. "ready" is printed after the trap is in
    // place, so the cancelling cannot arrive too early and succeed with the polite signal.
    Task stubborn("sh", {"-c", "trap '' TERM; echo ready; while :; do sleep 0.1; done"});
    std::atomic<bool> ready{false};
    stubborn.setLineHandler([&](const QString &line) { ready = line == "ready"; });
    stubborn.setCancelPredicate([&] { return ready.load(); });
    EXPECT_EQ(stubborn.run().status, Task::Status::Cancelled);
    EXPECT_LT(clock.elapsed(), 20000);
}

// Whether a process still runs: a zombie that nobody reaped yet has stopped.
bool isRunning(qint64 pid)
{
    // Linux describes a process in this file; if it cannot be opened, the process is taken as
    // gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The program name stands in parentheses and may contain a parenthesis itself, hence the
    // search from the end. In "42 (sleep) S 1" the last one is at index 9 and the state letter at
    // 11.
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.mid(end + 2, 1) != "Z";
}

TEST(TaskTest, StoppingAProgramStopsWhatItStarted)
{
    struct Case
    {
        const char *name;
        bool cancel;
    };
    for (const Case &c : {Case{"time-out", false}, Case{"cancel", true}}) {
        SCOPED_TRACE(c.name);
        std::atomic<qint64> grandchild{0};
        // The shell starts sleep in the background, prints its process number and waits. Ending
        // just the shell would leave the sleep running for 100 seconds.
        Task shell("sh", {"-c", "sleep 100 & echo $!; wait"});
        shell.setLineHandler([&](const QString &line) { grandchild = line.toLongLong(); });
        // Cancelling waits for the process number to arrive; the time-out case gives the shell 300
        // ms to print it.
        if (c.cancel)
            shell.setCancelPredicate([&] { return grandchild.load() > 0; });
        else
            shell.setTimeout(300);
        const Task::Result result = shell.run();
        EXPECT_EQ(result.status, c.cancel ? Task::Status::Cancelled : Task::Status::TimedOut);
        // Without a real number the next check would pass for nothing, since there is no
        // /proc/0/stat and a missing file counts as stopped.
        ASSERT_GT(grandchild.load(), 0);
        // Polled because a signal takes effect some time after it is sent.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !isRunning(grandchild); }))
            << "the shell's sleep still runs";
    }
}

TEST(TaskTest, EnvironmentFolderAndStandardInput)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Shows the environment, the working folder and the input in one run, in that order; cat
    // finishes only if the input is closed after the text.
    Task task("sh", {"-c", "echo \"$LC_ALL|$ORVO_TASK_TEST\"; pwd; cat"});
    task.addEnvironment("LC_ALL", "C");
    task.addEnvironment("ORVO_TASK_TEST", "x y");
    task.setWorkingDirectory(folder.path());
    task.setStandardInput("from stdin\n");
    const Task::Result result = task.run();
    ASSERT_TRUE(result.ok()) << result.standardError.constData();
    // The folder for temporary files may be reached through a link, and pwd in the new shell then
    // prints the resolved path.
    const QString expected = "C|x y\n" + QDir(folder.path()).canonicalPath() + "\nfrom stdin\n";
    EXPECT_EQ(QString::fromUtf8(result.standardOutput), expected);

    // Without input the program reads an empty stream, not the terminal.
    const Task::Result empty = Task::run("cat", {}, 10000);
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.standardOutput.isEmpty());
}

TEST(TaskTest, RunsOnThreadWithoutEventLoopAndKeepsLargeOutput)
{
    // Written by the job thread and read after the join, which makes the access orderly.
    Task::Result result;
    int lineCount = 0;
    std::thread job([&] {
        // Standard output gets 188890 bytes and standard error 128890, both more than the 64 KiB a
        // Linux pipe usually holds. Reading one stream to its end before the other would leave the
        // script blocked on a full pipe.
        Task task("sh", {"-c", "i=0; while [ $i -lt 20000 ]; do echo line$i; "
                               "echo e$i >&2; i=$((i+1)); done"});
        task.setLineHandler([&](const QString &) { ++lineCount; });
        result = task.run();
    });
    job.join();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(lineCount, 20000);
    // The last lines are compared because a lost tail is what stopping the reading too soon would
    // cause.
    EXPECT_TRUE(result.standardOutput.endsWith("line19999\n"));
    EXPECT_TRUE(result.standardError.endsWith("e19999\n"));
}

TEST(TaskTest, FindProgramLooksInGivenFoldersThenPath)
{
    QTemporaryDir folder;
    const QString tool =
        writeScript(folder, "orvo-tool", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The same name is found with the extra folder and not found without it, so the folder list is
    // what makes the difference.
    EXPECT_EQ(Task::findProgram("orvo-tool", {folder.path()}), tool);
    EXPECT_TRUE(Task::findProgram("orvo-tool").isEmpty());
    EXPECT_FALSE(Task::findProgram("sh").isEmpty());
    // A full path to an executable file comes back as it is, without a search.
    EXPECT_EQ(Task::findProgram(tool), tool);
    EXPECT_TRUE(Task::findProgram("").isEmpty());
    EXPECT_EQ(Task::run(tool, {}, 10000).standardOutput, QByteArray("orvo-tool\n"));
}

} // namespace
