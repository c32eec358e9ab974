/*
 * Starts a private pulseaudio process, queries it through the pactl program, and reruns this test
 * binary as a child whose PULSE_SERVER selects the server. The constructor publishes the address
 * only after the server has answered, so an empty address marks a failed start. The child finds
 * its case in the environment, and its verdict comes back as an exit code plus the gtest markers
 * in its merged output.
 */
#include "SoundServer.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The lines come back even when the call failed, so an empty list can mean either no entries or no
// answer; ok tells them apart. It is true only for a normal exit with code 0 within the cap.
QStringList pactl(const QString &address, const QStringList &arguments, bool *ok = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), address} + arguments);
    const bool ran = process.waitForFinished(int(TestSupport::kFailureCap.count())) &&
                     process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = ran;
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

SoundServer::SoundServer(const QString &folder)
{
    const QString runtime = folder + QStringLiteral("/pulse");
    QDir().mkpath(runtime);
    const QString address = QStringLiteral("unix:") + runtime + QStringLiteral("/native");
    // keys() returns a separate list, so removing entries while looping over it is fine. The XDG_
    // values set afterwards must stay below the loop, which would otherwise drop them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nothing of the user's own sound set-up: no configuration, state or runtime folder.
    for (const QString &name : environment.keys())
        if (name.startsWith(QLatin1String("PULSE_")) || name.startsWith(QLatin1String("XDG_")))
            environment.remove(name);
    environment.insert(QStringLiteral("HOME"), runtime);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime + QStringLiteral("/config"));
    server.setProcessEnvironment(environment);
    // A test that crashes or is killed takes its server with it.
    server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Without daemonizing, the server stays the direct child that kill() and state() act on, and
    // the negative idle time keeps it up between clients. The socket path has to match the address
    // built above.
    server.start(
        QStringLiteral("pulseaudio"),
        {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
         "--load=module-null-sink sink_name=orvo_null",
         "--load=module-native-protocol-unix auth-anonymous=1 socket=" + runtime + "/native"});
    if (!server.waitForStarted())
        return;
    const bool up = TestSupport::waitUntil([&] {
        bool answered = false;
        pactl(address, {QStringLiteral("info")}, &answered);
        return answered || server.state() == QProcess::NotRunning;
    });
    // The wait also ends with true when the server died early, hence the second look at its state.
    if (up && server.state() == QProcess::Running)
        serverAddress = address;
}

SoundServer::~SoundServer()
{
    server.kill();
    server.waitForFinished();
}

QStringList SoundServer::streams(const QString &address)
{
    return pactl(address,
                 {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
}

QString SoundServer::noServer(const QString &folder)
{
    return QStringLiteral("unix:") + folder + QStringLiteral("/no-pulse-server-here/native");
}

bool runSoundChild(const QString &filter, const QString &address, const QString &soundCase,
                   QString *output)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), address);
    environment.insert(QStringLiteral("ORVO_SOUND_CHILD"), soundCase);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + filter});
    const bool finished = child.waitForFinished(int(4 * TestSupport::kFailureCap.count()));
    *output = QString::fromUtf8(child.readAll());
    // A skipped test still exits with 0, so the exit code alone would count it as passed.
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
           output->contains(QStringLiteral("[  PASSED  ]")) &&
           !output->contains(QStringLiteral("[  SKIPPED ]")) &&
           !output->contains(QStringLiteral("[  FAILED  ]"));
}

QString soundChildCase()
{
    return qEnvironmentVariable("ORVO_SOUND_CHILD");
}

void endSoundChildBeforeQtTeardown(const QStringList &scratch)
{
    // The handler captures nothing and reads the list through this static. Being constructed
    // before atexit is called, it is destroyed only after the handler has run.
    static QStringList left;
    left = scratch;
    // Handlers registered later run first: this one comes after Qt Multimedia's, made when the
    // sound first played, and so runs before them.
    std::atexit([] {
        for (const QString &folder : left)
            QDir(folder).removeRecursively();
        // _exit does not flush stdio, so results still buffered for the parent's pipe would be
        // lost.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
    });
}
