// The serial trace of the built-in GPS loggers: frames sent and received, download steps and
// sector progress. Off unless ORVO_LOGGER_TRACE is set in the environment, so a normal download
// stays quiet. Safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>

bool loggerTraceEnabled();

// Written to standard error as given (the text carries its own line ends).
void loggerTrace(const QString &text);
// Progress lines go to standard output.
void loggerProgress(const QString &text);
// Failures are always reported, through the project's log.
void loggerFailure(const QString &text);

// "a0 a1 00 02 " for a trace of bytes.
QString loggerHex(const QByteArray &bytes);
