/*
 * Marks files and folders as in use with flock() and clears away those that nobody holds. The lock
 * belongs to the open descriptor kept by the object, so closing it lets go while the entry itself
 * stays on disk. The sweep tries the same lock without waiting, and getting it shows that no
 * holder is left.
 */
#include "platform/RunHold.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool lockWaiting(int fd)
{
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

RunHold::~RunHold()
{
    if (held >= 0)
        ::close(held);
}

bool RunHold::makeFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0755) != 0)
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && adopt(fd))
        return true;
    // rmdir() may overwrite errno, which the caller reads for the reason.
    const int error = errno;
    ::rmdir(name.constData());
    errno = error;
    return false;
}

bool RunHold::adopt(int fd)
{
    if (held >= 0)
        ::close(held);
    // The descriptor is owned from here on, even if locking fails.
    held = fd;
    return fd >= 0 && lockWaiting(fd);
}

void RunHold::removeUnheld(const QString &folder,
                           const std::function<bool(const QString &name)> &isOurs)
{
    if (folder.isEmpty())
        return;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!isOurs(name))
            continue;
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        // O_NOFOLLOW makes the open fail on a link, which skips it; O_NONBLOCK keeps a FIFO
        // without a writer from blocking the sweep.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A lock taken through another open conflicts even within one process, so this program's
        // own holds are respected too. The lock is kept until the removal is done.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            std::filesystem::remove_all(path.toStdString(), ignored);
        }
        ::close(fd);
    }
}
