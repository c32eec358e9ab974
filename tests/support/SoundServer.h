// A PulseAudio server of the test's own with one null sink, in a scratch runtime folder, so a
// test that plays sound never depends on the machine having a sound server or not; and the
// child run that points Qt Multimedia at it (or at none), since Qt meets its sound server
// once per process, when the sound devices are first listed. Main thread only.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class SoundServer
{
public:
    // Starts the server in folder; address() is empty when it did not come up.
    explicit SoundServer(const QString &folder);
    ~SoundServer();

    QString address() const { return serverAddress; }
    // The streams now playing into the sink of the server at address (pactl's short list, a
    // line each).
    static QStringList streams(const QString &address);

    // An address where no server answers: Qt then finds no audio output at all.
    static QString noServer(const QString &folder);

private:
    QProcess server;
    QString serverAddress;
};

// Runs the tests of this program that match filter in a child process whose PULSE_SERVER is
// address and whose ORVO_SOUND_CHILD names the case; true when they ran and all passed, the
// child's output in *output.
bool runSoundChild(const QString &filter, const QString &address, const QString &soundCase,
                   QString *output);

// The case a sound child runs (empty in the parent process).
QString soundChildCase();

// Called by a sound child once it has played: the child then ends right after its results are
// printed, with their exit code, without running the static destructors. Qt Multimedia tears
// down the PulseAudio connection its audio render thread opened from one of them, without
// holding that connection's loop, whose own thread may still be reading the server's late
// answers about the stream just closed: on a busy machine the child then aborts in libpulse
// after every test passed. The scratch folders, which static destructors would have removed,
// are removed first.
void endSoundChildBeforeQtTeardown(const QStringList &scratch);
