/*
 * Turns a FileSource into a checked descriptor and serves it as bytes, a QFile, a /proc name or a
 * copy. PackageFile::open() duplicates an already opened source, opens a plain path, or resolves a
 * name beneath the package; both kinds of new open then meet the same fstat check. A refusal
 * yields a closed object whose facts tell why() what to say. Whole reads and copies use pread and
 * leave the position alone, while openDevice() rewinds it and gives the descriptor away. The one
 * process-wide state is the switch that chooses how package names are resolved.
 */
#include "platform/PackageFile.h"

#include "platform/FileDescriptor.h"
#include "platform/InputLimits.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// O_NONBLOCK lets the open of a pipe without a writer return at once, so that fstat gets to refuse
// it. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Atomic because opens on other threads read it. An ENOSYS answer does not clear it, so each
// package open tries openat2 first.
std::atomic<bool> kernelResolve{true};

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Empty when any part of the path cannot be resolved, which leadsOutside() counts as outside.
QString realPath(const QString &path)
{
    char buffer[PATH_MAX];
    return ::realpath(QFile::encodeName(path).constData(), buffer) ? QFile::decodeName(buffer)
                                                                   : QString();
}

// Where a refused link leads, for the reason shown: its text is read, its target never opened.
bool leadsOutside(const QString &package, const QString &relative)
{
    const QString root = realPath(package);
    const QString target = realPath(package + QLatin1Char('/') + relative);
    // The added slash keeps /al2/x from passing as inside /al. A dangling link has no real target
    // and so counts as leading out.
    return root.isEmpty() || target.isEmpty() ||
           !(target == root || target.startsWith(root + QLatin1Char('/')) ||
             root == QLatin1String("/"));
}

// The name relative to the package folder; empty (with *why) when it names no file in it.
QString relativeName(const FileSource &source, PackageFile::Refusal *why)
{
    // The caller sets *why to None first. Package /a/b/ is trimmed to /a/b, so path /a/b/c.jpg
    // gives mid(5), which is c.jpg.
    QString package = source.package;
    while (package.size() > 1 && package.endsWith(QLatin1Char('/')))
        package.chop(1);
    const QString &path = source.path;
    QString relative;
    if (!path.startsWith(QLatin1Char('/')))
        relative = path;
    else if (package == QLatin1String("/"))
        relative = path.mid(1);
    else if (path.startsWith(package + QLatin1Char('/')))
        relative = path.mid(package.size() + 1);
    else if (path == package)
        *why = PackageFile::Refusal::NotRegular;
    else
        *why = PackageFile::Refusal::LeadsOut;
    // Reached with None for an empty path, or for the package path followed by just a slash.
    if (relative.isEmpty() && *why == PackageFile::Refusal::None)
        *why = PackageFile::Refusal::Missing;
    return relative;
}

// openat2 beneath root, no link followed; -1 with errno, ENOSYS where the kernel lacks it.
int openBeneath(int root, const QByteArray &relative)
{
    // Zeroed because openat2 rejects a non-zero mode when no file is being created.
    open_how how = {};
    how.flags = kReadFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const long fd = ::syscall(SYS_openat2, root, relative.constData(), &how, sizeof how);
        // EAGAIN: a rename elsewhere raced the walk; the kernel asks for another try.
        if (fd >= 0 || (errno != EAGAIN && errno != EINTR))
            return int(fd);
    }
    // After 16 tries errno still holds EAGAIN or EINTR, which open() reports as Failed.
    return -1;
}

// The same one component at a time, each opened without following a link.
int openByComponents(int root, const QString &relative)
{
    // Empty and "." parts are dropped, so a//./b walks a, then b.
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList walked;
    for (const QString &part : parts)
        if (part != QLatin1String("."))
            walked << part;
    // A name such as "." means the package folder itself; ENOENT makes open() report it as
    // Missing.
    if (walked.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    // The walk replaces folder at each step, so it starts from a duplicate and leaves root to the
    // caller.
    FileDescriptor folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (qsizetype i = 0; i < walked.size() && folder.get() >= 0; ++i) {
        // A lone openat would go up to the parent without checking it against root. EXDEV is also
        // what openat2 gives for an escape, so open() reports LeadsOut either way.
        if (walked[i] == QLatin1String("..")) {
            errno = EXDEV;
            return -1;
        }
        const QByteArray name = QFile::encodeName(walked[i]);
        // Folders on the way are opened with O_PATH, which needs search permission but not read
        // permission; just the last part gets a readable descriptor.
        const bool last = i == walked.size() - 1;
        const int next = ::openat(folder.get(), name.constData(),
                                  last ? kReadFlags | O_NOFOLLOW
                                       : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // O_DIRECTORY with O_NOFOLLOW reports a link in the middle of the path as ENOTDIR. It is
        // turned into ELOOP, as openat2 reports it, so that open() asks where the link leads
        // instead of calling the file missing.
        if (next < 0) {
            struct stat status = {};
            if (errno == ENOTDIR &&
                ::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode))
                errno = ELOOP;
            return -1;
        }
        if (last)
            return next;
        folder.reset(next);
    }
    return -1;
}

} // namespace

PackageFile::~PackageFile()
{
    close();
}

PackageFile::PackageFile(PackageFile &&other) noexcept
    : fd(std::exchange(other.fd, -1)), facts(std::move(other.facts))
{
}

PackageFile &PackageFile::operator=(PackageFile &&other) noexcept
{
    // Without this test a move onto itself would close the descriptor it is meant to keep.
    if (this != &other) {
        close();
        fd = std::exchange(other.fd, -1);
        facts = std::move(other.facts);
    }
    return *this;
}

// The facts stay, so path(), size() and why() still answer afterwards. Setting -1 keeps a second
// close from hitting a number the system has since reused.
void PackageFile::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// path is declared before opened, so it is filled from file before the pointer is moved away. A
// null pointer leaves an empty path, which open() refuses as Missing.
FileSource::FileSource(std::shared_ptr<PackageFile> file)
    : path(file ? file->path() : QString()), opened(std::move(file))
{
}

// The pointer is not null even after a refusal; callers test isOpen() on the object.
std::shared_ptr<PackageFile> PackageFile::openShared(const FileSource &source)
{
    return std::make_shared<PackageFile>(open(source));
}

QDateTime PackageFile::lastModified() const
{
    // Nanoseconds become whole milliseconds: 1500000000 gives 1500.
    return QDateTime::fromMSecsSinceEpoch(facts.modifiedNsecs / 1000000);
}

QString PackageFile::suffix() const
{
    return QFileInfo(facts.name).suffix();
}

PackageFile PackageFile::open(const FileSource &source)
{
    PackageFile file;
    file.facts.name = source.path;
    // An opened source wins over package and path, and its duplicate carries over any refusal it
    // had.
    if (source.opened)
        return source.opened->duplicate();
    // Moves file out, so each use must return at once. The descriptor in it is still -1, as it is
    // set only after the fstat check.
    const auto refuse = [&file](Refusal why, int error = 0) {
        file.facts.refused = why;
        file.facts.systemError = error;
        return std::move(file);
    };
    int fd = -1;
    if (source.package.isEmpty()) {
        if (source.path.isEmpty())
            return refuse(Refusal::Missing);
        fd = ::open(QFile::encodeName(source.path).constData(), kReadFlags);
        if (fd < 0)
            return refuse(errno == ENOENT ? Refusal::Missing : Refusal::Failed, errno);
    } else {
        Refusal why = Refusal::None;
        const QString relative = relativeName(source, &why);
        if (why != Refusal::None)
            return refuse(why);
        // Links in the package's own path are followed; the ban on links starts beneath this
        // descriptor.
        const FileDescriptor root(::open(QFile::encodeName(source.package).constData(),
                                         O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (root.get() < 0)
            return refuse(errno == ENOENT ? Refusal::Missing : Refusal::Failed, errno);
        const QByteArray name = QFile::encodeName(relative);
        // With the switch off no system call sets errno here, so the next condition tests the
        // switch before it looks at errno.
        fd = kernelResolve.load() ? openBeneath(root.get(), name) : -1;
        // ENOSYS: no openat2; EPERM: a seccomp filter that does not know it.
        if (fd < 0 && (!kernelResolve.load() || errno == ENOSYS || errno == EPERM))
            fd = openByComponents(root.get(), relative);
        if (fd < 0) {
            const int error = errno;
            switch (error) {
            // For package /p, a link to /p/b.jpg is NotRegular, while one to /etc/x is LeadsOut.
            case ELOOP:
                return refuse(leadsOutside(source.package, relative) ? Refusal::LeadsOut
                                                                     : Refusal::NotRegular);
            case EXDEV:
                return refuse(Refusal::LeadsOut);
            case ENOENT:
            case ENOTDIR:
                return refuse(Refusal::Missing);
            // Opening a socket by name fails with ENXIO before fstat could tell its type.
            case ENXIO:
                return refuse(Refusal::NotRegular);
            default:
                return refuse(Refusal::Failed, error);
            }
        }
    }
    // Holds the descriptor through the refusals below; take() passes it on once the type is known.
    FileDescriptor opened(fd);
    struct stat status = {};
    if (::fstat(opened.get(), &status) != 0)
        return refuse(Refusal::Failed, errno);
    if (!S_ISREG(status.st_mode))
        return refuse(Refusal::NotRegular);
    file.fd = opened.take();
    file.facts.bytes = status.st_size;
    file.facts.modifiedNsecs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return file;
}

QString PackageFile::textOf(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        return QString();
    case Refusal::Missing:
        return systemText(ENOENT);
    case Refusal::LeadsOut:
        return QStringLiteral("leads out of the album");
    case Refusal::NotRegular:
        return QStringLiteral("not a regular file");
    case Refusal::TooLarge:
        return QStringLiteral("too large");
    case Refusal::Failed:
        return QStringLiteral("unreadable");
    }
    return QString();
}

// The system's own words come first, so a denied open shows its cause and not just "unreadable".
// The cap is named next, then the general text.
QString PackageFile::why() const
{
    if (facts.systemError != 0)
        return systemText(facts.systemError);
    if (facts.refused == Refusal::TooLarge && facts.cap > 0)
        return QStringLiteral("the file is ") + InputLimits::largerThan(facts.cap);
    return textOf(facts.refused);
}

// On success the file stays open and can be read again. On failure it is closed, and an out whose
// buffer was taken has lost its old bytes.
bool PackageFile::readAll(QByteArray *out, qint64 maxBytes)
{
    // Keeps the earlier refusal, so why() still gives the first cause.
    if (fd < 0)
        return false;
    const auto fail = [this](Refusal why, int error) {
        facts.refused = why;
        facts.systemError = error;
        close();
        return false;
    };
    const auto tooLarge = [&] {
        facts.cap = maxBytes;
        return fail(Refusal::TooLarge, 0);
    };
    if (facts.bytes > maxBytes)
        return tooLarge();
    // One byte past the size, so that the read finding the end needs no larger buffer. An
    // array of the caller's own with room enough is read into in place.
    const qsizetype room = qsizetype(std::min(facts.bytes, maxBytes) + 1);
    QByteArray data;
    if (out->isDetached() && out->capacity() >= room) {
        data = std::move(*out);
        data.resize(room);
    } else {
        data = QByteArray(room, Qt::Uninitialized);
    }
    // A 1000-byte file under a cap of 5000 gets 1001 bytes of room: one pread returns 1000, the
    // next asks for 1 and gets 0, ending the loop.
    qsizetype size = 0;
    // A file that grows while it is read is followed only up to the cap.
    for (;;) {
        // A full buffer means the file outgrew its size at open. With 10 bytes then and a cap of
        // 100, the buffer grows from 11 to 101; filling that too proves the file is over the cap.
        if (size == data.size()) {
            if (size > maxBytes)
                return tooLarge();
            data.resize(qsizetype(std::min<qint64>(maxBytes + 1, size + 65536)));
        }
        const ssize_t got = ::pread(fd, data.data() + size, size_t(data.size() - size), size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(Refusal::Failed, errno);
        if (got == 0)
            break;
        size += got;
    }
    if (size > maxBytes)
        return tooLarge();
    data.resize(size);
    *out = std::move(data);
    return true;
}

int PackageFile::release()
{
    return std::exchange(fd, -1);
}

std::unique_ptr<QFile> PackageFile::takeDevice()
{
    auto device = std::make_unique<QFile>();
    return openDevice(*device) ? std::move(device) : nullptr;
}

bool PackageFile::openDevice(QFile &device)
{
    device.close();
    // A shared file's copies share its position: each device starts from the beginning.
    if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0 ||
        !device.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    // The QFile now closes the descriptor; keeping the number here would close it twice. When the
    // open fails, this object keeps it.
    fd = -1;
    return true;
}

QString PackageFile::descriptorPath() const
{
    // Uses the process number, not /proc/self, which in a child would name the child's own table.
    // The name works only while this descriptor stays open.
    return fd < 0 ? QString() : QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd);
}

PackageFile PackageFile::duplicate() const
{
    PackageFile copy;
    copy.facts = facts;
    if (fd >= 0) {
        // The new descriptor shares the file position with the old one. If none can be had, the
        // copy comes back closed and marked Failed.
        copy.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy.fd < 0) {
            copy.facts.refused = Refusal::Failed;
            copy.facts.systemError = errno;
        }
    }
    return copy;
}

bool PackageFile::copyTo(const QString &destination, QString *error)
{
    if (fd < 0) {
        if (error)
            *error = why();
        return false;
    }
    WholeFile out(destination, WholeFile::NoSync);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    // The offset is passed to each pread, so the copy starts at byte 0 wherever an earlier reader
    // left the position.
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, chunk.data(), size_t(chunk.size()), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // errno is turned into text before cancelWriting(), whose own calls could overwrite
            // it.
            if (error)
                *error = systemText(errno);
            out.cancelWriting();
            return false;
        }
        if (got == 0)
            break;
        // A short write counts as a failure, since the next read would skip the bytes left out.
        if (out.write(chunk.constData(), got) != got) {
            if (error)
                *error = out.errorString();
            out.cancelWriting();
            return false;
        }
        at += got;
    }
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

// Affects package opens on every thread until it is set back.
void PackageFile::setKernelResolveForTesting(bool use)
{
    kernelResolve.store(use);
}
