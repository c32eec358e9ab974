/*
 * Writes a new file beside the target and renames it into place when everything has succeeded.
 * open() creates the temporary file, writeData() fills it, and commit() syncs, closes and renames;
 * discard() is the common way out and also runs from the destructor, so an object dropped without
 * commit() leaves the target alone. The first error is kept in failure, which blocks later writes
 * and the rename. The last error is also noted per thread, and a process-wide byte limit can
 * imitate a full disk.
 */
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

thread_local int lastThreadError = 0;

std::atomic<qint64> &spaceLeft()
{
    // A negative value means no limit.
    static std::atomic<qint64> value{-1};
    return value;
}

// Takes room for up to wanted bytes from the test limit; returns how many may be written.
qint64 takeSpaceForTesting(qint64 wanted)
{
    std::atomic<qint64> &left = spaceLeft();
    qint64 now = left.load();
    for (;;) {
        if (now < 0)
            return wanted;
        // With 10 bytes left and 25 wanted, 10 are granted; the next call for the other 15 gets 0,
        // which writeData() turns into ENOSPC.
        const qint64 taken = std::min(now, wanted);
        // On failure the exchange reloads now with the current value, so the share is worked out
        // afresh and two threads cannot take the same bytes.
        if (left.compare_exchange_weak(now, now - taken))
            return taken;
    }
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes the rename itself survive a power failure.
void syncFolder(const QByteArray &folder)
{
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Errors are ignored here: the rename has already happened and cannot be taken back.
    if (dir < 0)
        return;
    ::fsync(dir);
    ::close(dir);
}

} // namespace

WholeFile::WholeFile(const QString &path, Sync sync) : target(path), sync(sync) {}

WholeFile::~WholeFile()
{
    discard();
}

bool WholeFile::open(OpenMode mode)
{
    if (isOpen() || (mode & ~QIODevice::Text) != QIODevice::WriteOnly || target.isEmpty()) {
        setErrorString(QStringLiteral("cannot open %1 for writing whole").arg(target));
        return false;
    }
    failure = 0;
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    struct stat old = {};
    // lstat looks at the name itself, so for a symbolic link the S_ISREG test below fails and no
    // permissions are copied.
    const bool replacing = ::lstat(QFile::encodeName(target).constData(), &old) == 0;
    // Only the start of the name goes into the temporary one, which must stay a legal name when
    // the file's own is as long as a name can be.
    QString shown = info.fileName().left(40);
    // The cut at 40 UTF-16 units can split a surrogate pair; the lone half left over has no valid
    // encoding in a file name.
    if (!shown.isEmpty() && shown.back().isHighSurrogate())
        shown.chop(1);
    // O_EXCL refuses a name that exists, so no other file is ever opened here. Only that clash is
    // worth a new random name; any other error ends the loop.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + QLatin1Char('/') + QLatin1String(kTemporaryPrefix) +
                    QString::number(QRandomGenerator::system()->generate64(), 36) +
                    QLatin1Char('-') + shown;
        fd = ::open(QFile::encodeName(temporary).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        temporary.clear();
        failure = error;
        noteThreadError(error);
        setErrorString(errorText(error) + QLatin1String(": ") + target);
        return false;
    }
    // The new file keeps the permissions of the one it replaces.
    if (replacing && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    // Unbuffered makes each write() reach writeData() directly, so its result is the kernel's
    // answer.
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 WholeFile::writeData(const char *data, qint64 size)
{
    // After one failed write the file has a gap, so further writes are refused.
    if (fd < 0 || failure != 0)
        return -1;
    qint64 done = 0;
    while (done < size) {
        const qint64 allowed = takeSpaceForTesting(size - done);
        if (allowed <= 0) {
            fail(ENOSPC);
            return -1;
        }
        const ssize_t put = ::write(fd, data + done, size_t(allowed));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            fail(put < 0 ? errno : ENOSPC);
            return -1;
        }
        done += put;
    }
    return done;
}

bool WholeFile::commit()
{
    if (fd < 0) {
        // Committing without an open file, or a second time, is EBADF unless an earlier error is
        // already recorded.
        if (failure == 0)
            fail(EBADF);
        return false;
    }
    QIODevice::close();
    // The data must be on the disk before the rename; otherwise a power failure could leave the
    // new name on incomplete contents.
    if (failure == 0 && sync == SyncToDisk && ::fsync(fd) != 0)
        fail(errno);
    // A close can report what the writes did not (NFS, some fuse file systems).
    if (::close(fd) != 0 && failure == 0)
        fail(errno);
    // Cleared even when the close failed, so that discard() does not close the same number again.
    fd = -1;
    const QByteArray from = QFile::encodeName(temporary);
    if (failure == 0 && ::rename(from.constData(), QFile::encodeName(target).constData()) != 0)
        fail(errno);
    if (failure != 0) {
        discard();
        return false;
    }
    // The temporary name no longer exists after the rename, so discard() is left with nothing to
    // unlink.
    temporary.clear();
    if (sync == SyncToDisk)
        syncFolder(QFile::encodeName(QFileInfo(target).absolutePath()));
    return true;
}

void WholeFile::cancelWriting()
{
    discard();
}

void WholeFile::fail(int error)
{
    // Later errors are often mere consequences, so the first one stays in the object; the thread's
    // value takes the latest.
    if (failure == 0) {
        failure = error;
        setErrorString(errorText(error) + QLatin1String(": ") + target);
    }
    noteThreadError(error);
}

void WholeFile::discard()
{
    if (isOpen())
        QIODevice::close();
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    // An empty name means there is nothing to remove, so discard() can run any number of times.
    if (!temporary.isEmpty()) {
        ::unlink(QFile::encodeName(temporary).constData());
        temporary.clear();
    }
}

bool WholeFile::writeFile(const QString &path, const QByteArray &bytes, QString *error, Sync sync)
{
    WholeFile file(path, sync);
    // The chain stops at the first failing step, so commit() is not reached after a short write.
    // Empty bytes give an empty file.
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
    }
    return written;
}

bool WholeFile::isNoSpace(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

int WholeFile::diskRefusal(const QString &folder, qint64 bytes)
{
    const QByteArray name = QFile::encodeName(folder);
    struct statvfs disk = {};
    if (::statvfs(name.constData(), &disk) == 0) {
        // The superuser may use the blocks kept back for it.
        const auto blocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
        if (disk.f_flag & ST_RDONLY)
            return EROFS;
        // 1000 free blocks of 4096 bytes hold 4096000 bytes, so a request for 5000000 is ENOSPC.
        if (qint64(blocks) * qint64(disk.f_frsize) < bytes)
            return ENOSPC;
    }
    // Also reached when statvfs fails; access() then supplies the reason, such as ENOENT for a
    // missing folder.
    return ::access(name.constData(), W_OK) == 0 ? 0 : errno;
}

bool WholeFile::isTemporaryName(const QString &name)
{
    return name.startsWith(QLatin1String(kTemporaryPrefix));
}

int WholeFile::threadError()
{
    // The value is thread-local and no success resets it, so clear it before the work whose
    // outcome is to be read.
    return lastThreadError;
}

void WholeFile::clearThreadError()
{
    lastThreadError = 0;
}

void WholeFile::noteThreadError(int error)
{
    lastThreadError = error;
}

void WholeFile::setSpaceLeftForTesting(qint64 bytes)
{
    spaceLeft().store(bytes);
}
