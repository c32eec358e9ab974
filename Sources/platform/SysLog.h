// The one logging function: a line to standard error, prefixed with the program's name.
// Logging is sparse; callers never pass passwords or tokens. Safe on any thread.
#pragma once

#include <QString>

void SysLog(const QString &message);
