// Helpers every test uses: where the shared fixtures and the built programs are, and a
// scratch folder that removes itself. Safe on any thread.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>

class QProcess;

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

// Runs the tests of this program that filter names as a child with environment added, and
// kills it once it says it stopped at stopAt (see StopPoint); false (with a failure added)
// when it never got there.
bool runChildAndKill(const QString &filter, const QMap<QString, QString> &environment,
                     const QString &stopAt);

// A child of this test program running the tests that filter names, with environment added,
// as the user uid where one is given (which needs root); killed when the object goes.
class TestChild
{
public:
    TestChild(const QString &filter, const QMap<QString, QString> &environment, int uid = -1);
    ~TestChild();
    TestChild(const TestChild &) = delete;
    TestChild &operator=(const TestChild &) = delete;

    // Waits until the child says it stopped at a point (see StopPoint; ORVO_STOP_AT given in
    // environment); false when it ended first or the cap passed.
    bool waitForStop();
    // Waits until it ends; true when its one test ran and passed.
    bool passed();
    // Ends it with SIGKILL, as a crash would, and waits until it is gone.
    void kill();
    qint64 pid() const;
    // What it wrote so far, both streams.
    QByteArray said() const { return output; }

private:
    std::unique_ptr<QProcess> child;
    QByteArray output;
};

// Runs the one test that filter names as a child of this program in a mount namespace of its
// own, where it may mount a small tmpfs that no one else sees (see TmpfsMount), with
// environment added; the calling test passes when the child's test ran and passed, and is
// skipped where no namespace can be made (not root, no unshare, a chroot).
void passInMountNamespace(const QString &filter, const QMap<QString, QString> &environment);
// In such a child: a tmpfs of kib KiB on folder while the object lives, so that the child's
// scratch home can still be removed once it ends. error says why it could not be mounted.
class TmpfsMount
{
public:
    TmpfsMount(const QString &folder, int kib);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;
    bool mounted() const { return error.isEmpty(); }
    // Makes the mounted tmpfs read-only; false (with error) when it could not be.
    bool makeReadOnly();

    QString error;

private:
    QByteArray folder;
};
// Fills the disk that holds folder with a file "filler" until no byte more fits.
bool fillDisk(const QString &folder);

} // namespace TestSupport
