// Helpers every test uses: where the shared fixtures and the built programs are, and a
// scratch folder that removes itself. Safe on any thread.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>

namespace TestSupport {

// ../shared/fixtures, or $ORVO_FIXTURES when ctest sets it.
QString fixturesDir();
QString fixture(const QString &relativePath);

// build/bin, where every program of the project lands.
QString binDir();
QString program(const QString &name);

// The source tree's Resources folder.
QString resourcesDir();

// Writes bytes to a file, creating its folder; returns false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// True when a program is on PATH (for peers that a machine may lack).
bool haveProgram(const QString &name);

// The most memory this process has held at once so far, in MiB (each test runs in a process
// of its own under ctest, so this bounds what the test's own work needed).
qint64 peakResidentMiB();

// A cap on waiting that only a failure ever reaches, whatever the load of the machine.
constexpr std::chrono::milliseconds kFailureCap{30000};

// Waits until condition() holds, checking it every few milliseconds; on the thread of a
// QCoreApplication it delivers events meanwhile. False when the cap passed first.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds cap = kFailureCap);

} // namespace TestSupport
