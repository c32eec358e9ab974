/*
 * Builds the whole UTF-8 line first, then writes and flushes it under one mutex, so that lines
 * logged by several threads do not mix.
 */
#include "platform/SysLog.h"

#include <QCoreApplication>
#include <QMutex>
#include <cstdio>

void SysLog(const QString &message)
{
    static QMutex mutex;
    QString name = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    if (name.isEmpty())
        name = QStringLiteral("orvo-studio");
    const QByteArray line = (name + QStringLiteral(": ") + message + QLatin1Char('\n')).toUtf8();
    QMutexLocker lock(&mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
