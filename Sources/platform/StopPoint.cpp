/*
 * Compares each reached name with the one point asked for in the environment, which is read once
 * per process, and holds for ever the thread that makes the wanted pass.
 */
#include "platform/StopPoint.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

struct Wanted
{
    QByteArray name;
    int pass = 1;
};

const Wanted &wanted()
{
    static const Wanted value = [] {
        Wanted result;
        const QByteArray given = qgetenv("ORVO_STOP_AT");
        const qsizetype hash = given.indexOf('#');
        result.name = hash < 0 ? given : given.left(hash);
        // "import-placed#3" gives that name and pass 3; a number that is missing, unreadable or
        // below 1 counts as 1.
        if (hash >= 0)
            result.pass = std::max(1, given.mid(hash + 1).toInt());
        return result;
    }();
    return value;
}

thread_local const char *writeScope = nullptr;

} // namespace

namespace StopPoint {

void reach(const char *name)
{
    const Wanted &stop = wanted();
    if (stop.name.isEmpty() || stop.name != name)
        return;
    static QMutex mutex;
    static int passes = 0;
    {
        // The lock covers only the count, so other threads reaching the point later go on while
        // this one waits.
        const QMutexLocker lock(&mutex);
        if (++passes != stop.pass)
            return;
    }
    std::fprintf(stderr, "stopped at %s\n", name);
    std::fflush(stderr);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

WriteScope::WriteScope(const char *name) : previous(writeScope)
{
    writeScope = name;
}

WriteScope::~WriteScope()
{
    writeScope = previous;
}

void reachInsideWrite()
{
    if (writeScope)
        reach((QByteArray(writeScope) + "-write").constData());
}

} // namespace StopPoint
