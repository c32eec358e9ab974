#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <sys/resource.h>

namespace TestSupport {

static QString fromEnvironment(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QString fixturesDir()
{
    return fromEnvironment("ORVO_FIXTURES", QStringLiteral(ORVO_TEST_FIXTURES));
}

QString fixture(const QString &relativePath)
{
    return QDir(fixturesDir()).filePath(relativePath);
}

QString binDir()
{
    return fromEnvironment("ORVO_BIN", QStringLiteral(ORVO_TEST_BIN));
}

QString program(const QString &name)
{
    return QDir(binDir()).filePath(name);
}

QString resourcesDir()
{
    return fromEnvironment("ORVO_RESOURCES", QStringLiteral(ORVO_TEST_RESOURCES));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool haveProgram(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds cap)
{
    const QDeadlineTimer deadline(cap);
    const QCoreApplication *app = QCoreApplication::instance();
    const bool pumps = app && app->thread() == QThread::currentThread();
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        if (pumps)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

qint64 peakResidentMiB()
{
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace TestSupport
