// The entries a crafted album may hold where a file of its own should be: links leading out
// (absolute, relative, to an endless device), a pipe, a link to a pipe and a device node. Each
// is made at a path from a few lines, beside an outside folder holding the picture that must
// never be read. Header-only; safe on any thread.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace HostileEntries {

enum class Kind { AbsoluteLinkOut, RelativeLinkOut, LinkToEndlessDevice, Pipe, LinkToPipe, Device };

struct Entry
{
    Kind kind;
    const char *name;
    const char *tag; // short, for file names
    const char *why; // the reason a reader gives when it refuses the entry
};

inline const std::vector<Entry> &all()
{
    static const std::vector<Entry> entries = {
        {Kind::AbsoluteLinkOut, "absolute link out", "abs", "leads out of the album"},
        {Kind::RelativeLinkOut, "relative link out", "rel", "leads out of the album"},
        {Kind::LinkToEndlessDevice, "link to /dev/zero", "zero", "leads out of the album"},
        {Kind::Pipe, "pipe", "pipe", "not a regular file"},
        {Kind::LinkToPipe, "link to a pipe", "pipelink", "not a regular file"},
        {Kind::Device, "device node", "dev", "not a regular file"},
    };
    return entries;
}

inline QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// A relative link text from the folder of path to target (both absolute, no links on the way).
inline QString relativeTo(const QString &path, const QString &target)
{
    const QStringList from = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList to = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    qsizetype common = 0;
    while (common < from.size() - 1 && common < to.size() && from[common] == to[common])
        ++common;
    QStringList parts;
    for (qsizetype i = common; i < from.size() - 1; ++i)
        parts << QStringLiteral("..");
    for (qsizetype i = common; i < to.size(); ++i)
        parts << to[i];
    return parts.join(QLatin1Char('/'));
}

// Makes the entry at path (replacing what stood there); outsideFile is what links out lead
// to, and a link to a pipe leads to a pipe made beside path. False, with errno, when it cannot
// be made (a device node needs root).
inline bool make(Kind kind, const QString &path, const QString &outsideFile)
{
    ::unlink(encoded(path).constData());
    const auto link = [&](const QString &target) {
        return ::symlink(encoded(target).constData(), encoded(path).constData()) == 0;
    };
    switch (kind) {
    case Kind::AbsoluteLinkOut:
        return link(outsideFile);
    case Kind::RelativeLinkOut:
        return link(relativeTo(path, outsideFile));
    case Kind::LinkToEndlessDevice:
        return link(QStringLiteral("/dev/zero"));
    case Kind::Pipe:
        return ::mkfifo(encoded(path).constData(), 0644) == 0;
    case Kind::LinkToPipe: {
        const QString pipe = path + QStringLiteral(".pipe");
        ::unlink(encoded(pipe).constData());
        return ::mkfifo(encoded(pipe).constData(), 0644) == 0 &&
               link(pipe.mid(pipe.lastIndexOf(QLatin1Char('/')) + 1));
    }
    case Kind::Device:
        // The null device's numbers: reading it ends at once, but it is no file of the album.
        return ::mknod(encoded(path).constData(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    }
    return false;
}

// Whether this machine lets the test make entries of that kind: a device node needs root, and
// a temporary folder whose file system opens devices (not mounted nodev).
inline bool canMake(Kind kind)
{
    if (kind != Kind::Device)
        return true;
    static const bool devices = [] {
        const QByteArray probe = encoded(QDir::tempPath() + QStringLiteral("/.orvo-device-probe"));
        ::unlink(probe.constData());
        if (::geteuid() != 0 || ::mknod(probe.constData(), S_IFCHR | 0644, makedev(1, 3)) != 0)
            return false;
        const int fd = ::open(probe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        ::unlink(probe.constData());
        return fd >= 0;
    }();
    return devices;
}

// The entries this machine lets the test make.
inline std::vector<Entry> makeable()
{
    std::vector<Entry> entries;
    for (const Entry &entry : all())
        if (canMake(entry.kind))
            entries.push_back(entry);
    return entries;
}

} // namespace HostileEntries
