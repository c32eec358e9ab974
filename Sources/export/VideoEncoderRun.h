// One run of clipwright over an export package's video task file, on the export job's
// thread: the tool's dots advance a fraction from 0 to 1 (0.01 a byte, never above 1), the
// cancel predicate is polled while the tool runs (also while it prints nothing) and stops
// it. Afterwards the task file (which names the album's clips by their home paths) and any
// unfinished ".*.part" clip are removed, so nothing of the run's own leaks into a delivered
// folder. Used on one thread.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class VideoEncoderRun
{
public:
    struct Outcome
    {
        bool ran = false;       // a task file existed and the tool was started
        bool cancelled = false; // stopped because the job was cancelled
        bool failed = false;    // not started, or a non-zero exit without a cancel
        int exitCode = 0;
        QString reason;
        QStringList missingClips; // listed clips the tool did not write (after a failure)
    };

    explicit VideoEncoderRun(QString taskFilePath);

    // clipwright beside our own programs; tests may name another program.
    void setProgram(const QString &name) { program = name; }
    void setCancelPredicate(std::function<bool()> predicate) { cancelled = std::move(predicate); }
    void setProgressHandler(std::function<void(double fraction)> handler)
    {
        progress = std::move(handler);
    }

    // Returns at once (ran false) when the task file does not exist.
    Outcome encodeVideo();

    // Removes the task file and unfinished clips of a package's video folder.
    static void removeRunFiles(const QString &videoFolder);

private:
    QString taskFilePath;
    QString program = QStringLiteral("clipwright");
    std::function<bool()> cancelled;
    std::function<void(double)> progress;
};
