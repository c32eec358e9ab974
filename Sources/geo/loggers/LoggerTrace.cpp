/*
 * Writes trace and progress text to the standard streams when the environment switch is set, and
 * failure text regardless of it.
 */
#include "geo/loggers/LoggerTrace.h"

#include <QByteArray>
#include <cstdio>

namespace {

void writeTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

bool loggerTraceEnabled()
{
    // Looked up once, on the first call; setting the variable later in the run has no effect.
    static const bool enabled = qEnvironmentVariableIsSet("ORVO_LOGGER_TRACE");
    return enabled;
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
        // Without the unsigned cast a byte such as 0xA0 could be negative and print as more than
        // two digits.
        text += QString::number(quint8(byte), 16).rightJustified(2, QLatin1Char('0'));
        text += QLatin1Char(' ');
    }
    return text;
}
