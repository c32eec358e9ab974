#include "geo/loggers/LoggerTrace.h"

#include <QByteArray>
#include <atomic>
#include <cstdio>

namespace {

std::atomic<int> traceState{-1}; // -1 not decided yet

void writeTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

bool loggerTraceEnabled()
{
    int state = traceState.load();
    if (state < 0) {
        state = qEnvironmentVariableIsSet("ORVO_LOGGER_TRACE") ? 1 : 0;
        traceState.store(state);
    }
    return state == 1;
}

void setLoggerTraceEnabled(bool enabled)
{
    traceState.store(enabled ? 1 : 0);
}

void loggerTrace(const QString &text)
{
    if (loggerTraceEnabled())
        writeTo(stderr, text);
}

void loggerProgress(const QString &text)
{
    if (loggerTraceEnabled())
        writeTo(stdout, text);
}

void loggerFailure(const QString &text)
{
    writeTo(stderr, text);
}

QString loggerHex(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size() * 3);
    for (char byte : bytes) {
        text += QString::number(quint8(byte), 16).rightJustified(2, QLatin1Char('0'));
        text += QLatin1Char(' ');
    }
    return text;
}
