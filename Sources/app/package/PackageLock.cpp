#include "app/package/PackageLock.h"

#include "app/package/AlbumPackage.h"
#include "platform/Resources.h"
#include "platform/UserAccount.h"
#include "store/CommonFunctions.h"
#include "store/MD5.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// What a holder writes of itself; more is never read.
constexpr qsizetype kHolderBytes = 1024;
constexpr qsizetype kHolderField = 100;

int openAt(int folder, const char *name, int flags, mode_t mode = 0)
{
    int fd = -1;
    do
        fd = ::openat(folder, name, flags | O_CLOEXEC | O_NOFOLLOW, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// 0 when the lock was taken, EWOULDBLOCK when another holds it, else why it cannot be asked.
int tryLock(int fd, int how)
{
    int result = 0;
    do
        result = ::flock(fd, how | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

QString userNameOf(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd record{};
    passwd *found = nullptr;
    if (getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// The process the kernel lists as holding a flock on the file fd has open; 0 when it lists
// none (a holder on another machine, or in another pid namespace).
qint64 kernelHolder(int fd)
{
    struct stat status = {};
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return 0;
    const auto hex = [](unsigned number) {
        return QByteArray::number(number, 16).rightJustified(2, '0');
    };
    const QByteArray file = hex(major(status.st_dev)) + ':' + hex(minor(status.st_dev)) + ':' +
                            QByteArray::number(qulonglong(status.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 812 08:01:1234 0 EOF"; a waiting lock has "->" as its second.
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[5] == file)
            return fields[4].toLongLong();
    }
    return 0;
}

PackageLock::Holder processHolder(qint64 pid)
{
    PackageLock::Holder holder;
    holder.pid = pid;
    holder.host = QSysInfo::machineHostName();
    const QByteArray folder = "/proc/" + QByteArray::number(pid);
    struct stat status = {};
    if (::stat(folder.constData(), &status) == 0)
        holder.user = userNameOf(status.st_uid);
    QFile name(QString::fromLatin1(folder + "/comm"));
    if (name.open(QIODevice::ReadOnly))
        holder.program = QString::fromLocal8Bit(name.read(kHolderField)).trimmed();
    return holder;
}

// A value another program wrote: printable, and short.
QString cleanField(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes.left(kHolderField));
    text.removeIf([](QChar c) { return !c.isPrint(); });
    return text;
}

PackageLock::Holder writtenHolder(int fd)
{
    QByteArray bytes(kHolderBytes, Qt::Uninitialized);
    const ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
    PackageLock::Holder holder;
    if (got <= 0)
        return holder;
    bytes.truncate(got);
    for (const QByteArray &line : bytes.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        const QByteArray key = line.left(equals);
        const QString value = cleanField(line.mid(equals + 1));
        if (equals <= 0)
            continue;
        if (key == "user")
            holder.user = value;
        else if (key == "program")
            holder.program = value;
        else if (key == "host")
            holder.host = value;
        else if (key == "pid")
            holder.pid = value.toLongLong();
    }
    return holder;
}

void writeHolder(int fd)
{
    const QByteArray text = "user=" + UserAccountName().toUtf8() + "\nprogram=" +
                            QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() +
                            "\nhost=" + QSysInfo::machineHostName().toUtf8() +
                            "\npid=" + QByteArray::number(qint64(::getpid())) + '\n';
    // Only a help for others to name the holder: a lock whose note cannot be written still holds.
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.constData(), size_t(text.size()), 0) >= 0)
        ::fdatasync(fd);
}

// Who holds the lock on fd: the kernel's word where it has one, else what the holder wrote.
PackageLock::Holder holderOf(int lockedFd, int lockFileFd)
{
    if (const qint64 pid = kernelHolder(lockedFd))
        return processHolder(pid);
    if (const qint64 pid = kernelHolder(lockFileFd))
        return processHolder(pid);
    return writtenHolder(lockFileFd);
}

// Makes the folder and the ones above it; the errno of the first that could not be made.
int makeFolders(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST)
        return 0;
    if (errno != ENOENT)
        return errno;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return ENOENT;
    if (const int error = makeFolders(path.left(slash)))
        return error;
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// Why a file cannot be written in folder, found by writing one: QLockFile keeps no errno.
QString writingFailure(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    int error = makeFolders(name);
    if (error == 0) {
        QByteArray probe = name + "/.orvo-probe-XXXXXX";
        const int fd = ::mkstemp(probe.data());
        if (fd < 0) {
            error = errno;
        } else {
            const char bytes[64] = {};
            const ssize_t wrote = ::write(fd, bytes, sizeof bytes);
            if (wrote != ssize_t(sizeof bytes))
                error = wrote < 0 ? errno : ENOSPC;
            if (::close(fd) != 0 && error == 0)
                error = errno;
            ::unlink(probe.constData());
        }
    }
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                      : QStringLiteral("the file could not be written");
}

} // namespace

PackageLock::PackageLock() = default;

PackageLock::~PackageLock()
{
    closeFd(fileFd);
    closeFd(folderFd);
}

QString PackageLock::userLockPath(const QString &package)
{
    return GetTemporaryFilesPath() + QStringLiteral("/album-") +
           GetMD5Hex(QFileInfo(package).absoluteFilePath().toUtf8()) + QStringLiteral(".lock");
}

PackageLock::Claim PackageLock::claim(const QString &package)
{
    Claim claim;
    std::unique_ptr<PackageLock> lock(new PackageLock);
    const QString userPath = userLockPath(package);
    QDir().mkpath(QFileInfo(userPath).path());
    auto userLock = std::make_unique<QLockFile>(userPath);
    userLock->setStaleLockTime(0);
    if (!userLock->tryLock(0)) {
        if (userLock->error() != QLockFile::LockFailedError) {
            claim.failure =
                writingFailure(QFileInfo(userPath).path()) + QStringLiteral(": ") + userPath;
            return claim;
        }
        claim.outcome = Outcome::Held;
        qint64 pid = 0;
        QString host;
        QString program;
        if (userLock->getLockInfo(&pid, &host, &program))
            claim.holder = {UserAccountName(), program, host, pid};
        return claim;
    }
    lock->userLock = std::move(userLock);

    // The folder is locked, and studio.data/studio.lock where it is there or can be made: a
    // shared disk may lock only files, and a plain folder being made an album has no
    // studio.data yet.
    lock->folderFd =
        ::open(QFile::encodeName(package).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int folderLock = lock->folderFd < 0 ? errno : tryLock(lock->folderFd, LOCK_EX);
    bool writable = false;
    if (const int data = lock->folderFd < 0 ? -1
                                            : openAt(lock->folderFd, AlbumPackage::kStudioData,
                                                     O_RDONLY | O_DIRECTORY);
        data >= 0) {
        lock->fileFd = openAt(data, AlbumPackage::kLockFile, O_RDWR | O_CREAT | O_NONBLOCK, 0644);
        writable = lock->fileFd >= 0;
        if (!writable)
            lock->fileFd = openAt(data, AlbumPackage::kLockFile, O_RDONLY | O_NONBLOCK);
        ::close(data);
        struct stat status = {};
        if (lock->fileFd >= 0 && (::fstat(lock->fileFd, &status) != 0 || !S_ISREG(status.st_mode)))
            closeFd(lock->fileFd);
    }
    int fileLock = lock->fileFd < 0 ? EBADF : tryLock(lock->fileFd, LOCK_EX);
    // A shared disk locks a file opened for reading only for reading, which still shows a holder.
    if (fileLock == EBADF && lock->fileFd >= 0 && tryLock(lock->fileFd, LOCK_SH) != 0)
        fileLock = EWOULDBLOCK;
    if (folderLock == EWOULDBLOCK || fileLock == EWOULDBLOCK) {
        claim.outcome = Outcome::Held;
        claim.holder =
            holderOf(folderLock == EWOULDBLOCK ? lock->folderFd : lock->fileFd, lock->fileFd);
        return claim;
    }
    if (fileLock == 0 && writable)
        writeHolder(lock->fileFd);
    claim.outcome = Outcome::Locked;
    claim.lock = std::move(lock);
    return claim;
}

QString PackageLock::describe(const Holder &holder)
{
    const QString unknown = LocalizedString(QStringLiteral("AlbumHolderUnknown"));
    return LocalizedString(QStringLiteral("AlbumHolder"))
        .arg(holder.user.isEmpty() ? unknown : holder.user,
             holder.program.isEmpty() ? unknown : holder.program,
             holder.pid > 0 ? QString::number(holder.pid) : unknown,
             holder.host.isEmpty() ? unknown : holder.host);
}

void PackageLock::removeStaleUserLocks()
{
    const QString folder = GetTemporaryFilesPath();
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("album-*.lock")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        // QLockFile's own judgement: a lock whose process has ended is taken over and let go.
        QLockFile stale(folder + QLatin1Char('/') + name);
        stale.setStaleLockTime(0);
        if (stale.tryLock(0))
            stale.unlock();
    }
}
