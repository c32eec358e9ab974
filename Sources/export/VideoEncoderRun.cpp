/*
 * Runs the encoder program on a task file, turns its output into progress and sorts the end into
 * cancelled, failed or done. The order matters: the clip names are read before the run and checked
 * after it, and only then is the task file removed.
 */
#include "export/VideoEncoderRun.h"

#include "export/shared/VideoTaskFile.h"
#include "platform/Task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

VideoEncoderRun::VideoEncoderRun(QString taskFilePath) : taskFilePath(std::move(taskFilePath)) {}

VideoEncoderRun::Outcome VideoEncoderRun::encodeVideo()
{
    Outcome outcome;
    if (!QFileInfo::exists(taskFilePath))
        return outcome;
    outcome.ran = true;
    const QStringList listed = VideoTaskFile::destinationNames(taskFilePath);

    Task task(program, {taskFilePath});
    double value = 0;
    bool first = true;
    // Progress depends on the number of bytes alone: a first chunk of 30 reports 0, then 0.3.
    task.setOutputHandler([&](const QByteArray &bytes) {
        if (first && progress)
            progress(0);
        first = false;
        value = std::min(1.0, value + 0.01 * double(bytes.size()));
        if (progress)
            progress(value);
    });
    task.setCancelPredicate([this] { return cancelled && cancelled(); });
    const Task::Result result = task.run();
    outcome.exitCode = result.exitCode;
    // Cancel is tested first, so a stopped run is not also reported as failed and lists no missing
    // clips.
    if (result.status == Task::Status::Cancelled) {
        outcome.cancelled = true;
    } else if (!result.ok()) {
        outcome.failed = true;
        outcome.reason = result.status == Task::Status::Finished
                             ? QStringLiteral("exit status %1").arg(result.exitCode)
                             : result.errorString;
    }
    const QString folder = QFileInfo(taskFilePath).absolutePath();
    if (outcome.failed)
        for (const QString &name : listed)
            if (!QFileInfo::exists(folder + QLatin1Char('/') + name))
                outcome.missingClips << name;
    removeRunFiles(folder);
    return outcome;
}

void VideoEncoderRun::removeRunFiles(const QString &videoFolder)
{
    const QDir folder(videoFolder);
    QFile::remove(folder.filePath(QLatin1String(VideoTaskFile::kFileName)));
    // Hidden is needed because names that start with a dot are hidden on Unix.
    const QStringList parts =
        folder.entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &part : parts)
        QFile::remove(folder.filePath(part));
}
