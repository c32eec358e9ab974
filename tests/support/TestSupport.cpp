/*
 * Finds fixtures and programs, reads and writes files, waits on conditions, and runs tests of this
 * same binary in separate processes. Such a child gets its instructions through environment
 * variables and a gtest filter, and is judged by its exit and the text it prints. TestChild
 * gathers that text across its waits and its kill, which runChildAndKill builds on;
 * passInMountNamespace goes through unshare instead, giving the child a place to use TmpfsMount
 * and fillDisk.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace TestSupport {

// A variable that is set but empty counts as unset, so the path compiled in as fallback applies.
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
    // The result of mkpath needs no check of its own: without the folder, the open below fails.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened and an empty file both give an empty array.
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
        // The condition gets one last check, since it may have come true between the loop's test
        // and the deadline. With a cap of 0 it is therefore tested twice, without sleeping.
        if (deadline.hasExpired())
            return condition();
        if (pumps)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents returns at once when nothing is pending, so this sleep keeps the loop from
        // spinning.
        QThread::msleep(2);
    }
    return true;
}

qint64 peakResidentMiB()
{
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB: 204800 becomes 200.
    return usage.ru_maxrss / 1024;
}

bool runChildAndKill(const QString &filter, const QMap<QString, QString> &environment,
                     const QString &stopAt)
{
    QMap<QString, QString> stopping = environment;
    stopping.insert(QStringLiteral("ORVO_STOP_AT"), stopAt);
    TestChild child(filter, stopping);
    const bool stopped = child.waitForStop();
    // The kill comes before the report because it also collects the child's last output, which
    // said() then includes.
    child.kill();
    if (!stopped)
        ADD_FAILURE() << "the child never reached " << stopAt.toStdString() << ":\n"
                      << child.said().toStdString();
    return stopped;
}

TestChild::TestChild(const QString &filter, const QMap<QString, QString> &environment, int uid)
    : child(std::make_unique<QProcess>())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::MergedChannels);
    // The modifier runs in the child between fork and exec. Groups and gid must change before
    // setuid, which gives up the right to change them; if a step fails, the child exits rather
    // than run the tests with root's rights.
    if (uid >= 0)
        child->setChildProcessModifier([uid] {
            // The user's own group too, and none of root's.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(uid)) != 0 ||
                ::setuid(uid_t(uid)) != 0)
                ::_exit(127);
        });
    child->start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                 {QStringLiteral("--gtest_filter=") + filter});
    child->waitForStarted(30000);
}

TestChild::~TestChild()
{
    kill();
}

bool TestChild::waitForStop()
{
    const QDeadlineTimer deadline(120000);
    // The search covers all output gathered so far, so a marker split over two reads is still
    // found. Reading in slices of 200 ms lets the loop notice the child's end and the deadline.
    while (!output.contains("stopped at") && child->state() == QProcess::Running &&
           !deadline.hasExpired()) {
        child->waitForReadyRead(200);
        output += child->readAll();
    }
    return output.contains("stopped at");
}

bool TestChild::passed()
{
    if (!child->waitForFinished(120000))
        kill();
    output += child->readAll();
    // The exact count matters: a filter that matches nothing, or a test that was skipped, also
    // exits with 0 but prints "0 tests.". A child killed at the cap fails on its exit status.
    return child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0 &&
           output.contains("[  PASSED  ] 1 test.");
}

void TestChild::kill()
{
    // processId() is 0 once the child has ended, and signalling pid 0 would hit this program's own
    // process group. The check also lets the destructor call this again after an earlier kill.
    if (child->state() != QProcess::NotRunning)
        ::kill(pid_t(child->processId()), SIGKILL);
    child->waitForFinished(30000);
    output += child->readAll();
}

qint64 TestChild::pid() const
{
    return child->processId();
}

void passInMountNamespace(const QString &filter, const QMap<QString, QString> &environment)
{
    // GTEST_SKIP returns from this function only, so statements after the call in the test still
    // run.
    if (!haveProgram(QStringLiteral("unshare")) || ::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root and unshare";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The path is resolved here because, inside the new process, /proc/self/exe would name unshare
    // itself.
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                 QStringLiteral("private"), QFileInfo("/proc/self/exe").canonicalFilePath(),
                 QStringLiteral("--gtest_filter=") + filter});
    if (!child.waitForFinished(120000))
        child.kill();
    child.waitForFinished(30000);
    const QByteArray said = child.readAll();
    // unshare speaks for itself only when it could not make the namespace (in a chroot, the root
    // is no mount point whose propagation it could change); the child's own words come after.
    if (said.startsWith("unshare:") || said.contains("unshare failed"))
        GTEST_SKIP() << "no mount namespace here: " << said.toStdString();
    const bool exited = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    // The one test the filter named ran and passed: a child that skipped it has not.
    EXPECT_TRUE(exited && said.contains("[  PASSED  ] 1 test.")) << said.toStdString();
}

// A kib of 64 gives the option "size=64k". After a failed mount folder is cleared, which tells the
// destructor and makeReadOnly that there is nothing of this object's to act on.
TmpfsMount::TmpfsMount(const QString &path, int kib) : folder(QFile::encodeName(path))
{
    const QByteArray options = "size=" + QByteArray::number(kib) + 'k';
    if (::mount("tmpfs", folder.constData(), "tmpfs", 0, options.constData()) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        folder.clear();
    }
}

TmpfsMount::~TmpfsMount()
{
    // The lazy unmount succeeds even while files on the mount are still open.
    if (!folder.isEmpty())
        ::umount2(folder.constData(), MNT_DETACH);
}

bool TmpfsMount::makeReadOnly()
{
    if (folder.isEmpty())
        return false;
    // The kernel refuses this while a file on the mount is open for writing, so writers must be
    // closed first.
    if (::mount("tmpfs", folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0)
        return true;
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool fillDisk(const QString &folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    // Unbuffered makes each write reach the file system at once, so a full disk shows in that
    // write's result.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    // Whole pages first, then single bytes for the last of the room.
    for (const qsizetype size : {qsizetype(4096), qsizetype(1)}) {
        // Each round ends at the first write that falls short, whatever the cause; false is
        // returned only when the filler could not be opened.
        const QByteArray block(size, 'f');
        while (filler.write(block) == block.size()) {
        }
    }
    return true;
}

} // namespace TestSupport
