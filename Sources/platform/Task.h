// Runs an outside program with an argument list (never through a shell) and waits for it:
// standard output line by line, a time-out, and a cancel predicate polled while it runs.
// A value type used on one thread at a time; made for job threads (needs no event loop).
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

class Task
{
public:
    enum class Status {
        Finished,      // ran and exited by itself; see exitCode
        NotFound,      // no such program (not on PATH, or not executable)
        FailedToStart, // found but could not be started
        Crashed,       // ended by a signal
        TimedOut,      // stopped after the time-out
        Cancelled,     // stopped because the cancel predicate said so
    };

    struct Result
    {
        Status status = Status::FailedToStart;
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
        QString errorString;

        // Exited by itself with exit code 0.
        bool ok() const { return status == Status::Finished && exitCode == 0; }
    };

    explicit Task(QString program = {}, QStringList arguments = {});

    void setProgram(const QString &program);
    void setArguments(const QStringList &arguments);
    // Added to (or replacing in) the inherited environment, e.g. LC_ALL=C.
    void addEnvironment(const QString &name, const QString &value);
    void setWorkingDirectory(const QString &folder);
    // msecs <= 0: no time-out.
    void setTimeout(int msecs);
    // Polled about every 50 ms; when it returns true the program is terminated, then killed,
    // with every process it started (it runs in a process group of its own).
    void setCancelPredicate(std::function<bool()> predicate);
    // Called for each line of standard output, without its line ending ("\n" or "\r\n"); a
    // last line without an ending is passed too. Output is still captured in the result.
    void setLineHandler(std::function<void(const QString &line)> handler);
    // Called with each block of standard output as it arrives, for output that has no line
    // endings (progress dots). Output is still captured in the result.
    void setOutputHandler(std::function<void(const QByteArray &bytes)> handler);
    // Written to the program's standard input, which is then closed.
    void setStandardInput(const QByteArray &bytes);

    Result run();

    // Convenience for a short run: program, arguments, time-out.
    static Result run(const QString &program, const QStringList &arguments, int timeoutMsecs = 0);

    // The absolute path of a program: a path is kept if executable, a bare name is looked up
    // beside our own executable, then in extraFolders, then on PATH. Empty when not found.
    static QString findProgram(const QString &name, const QStringList &extraFolders = {});

private:
    QString program;
    QStringList arguments;
    QProcessEnvironment environmentAdditions;
    QString workingDirectory;
    int timeoutMsecs = 0;
    std::function<bool()> cancelPredicate;
    std::function<void(const QString &)> lineHandler;
    std::function<void(const QByteArray &)> outputHandler;
    QByteArray standardInput;
    bool hasStandardInput = false;
};
