// The one way a file of an album package is opened for reading. Packages come from other
// people: a name in one may be a link leading out of it, a pipe that waits for ever for a
// writer, a device that never ends, and any of these may be swapped in while a job runs.
// So the name is opened beneath the package folder's descriptor with no link followed on the
// way (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; where the kernel lacks it, one
// O_NOFOLLOW open a component), without waiting (O_NONBLOCK), and the descriptor is fstat'ed:
// a regular file, or refused. Whatever reads the file then reads that descriptor (a QFile on
// it, its bytes, its /proc name for a library or program that takes a name); nothing opens
// the name again, so what was checked is what is read.
// A file outside any album (a picture the user dropped) takes the same open and check, its
// links followed. Move-only values, one owner each; any thread, no shared state.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>

class QFile;

class PackageFile;

// Where a file to read is: a name beneath an album package, absolute (starting with the
// package's path as written) or relative to it; a file already opened (so that several reads
// of one job read one checked file); or, with no package, a file of the user's outside any
// album.
struct FileSource
{
    QString package;
    QString path;
    std::shared_ptr<PackageFile> opened;

    // A file outside any album: implicit, so that the readers take a plain path as before.
    FileSource(const QString &path) : path(path) {} // NOLINT(google-explicit-constructor)
    FileSource(const char *) = delete;
    FileSource(const QString &package, const QString &path) : package(package), path(path) {}
    // Reads go to this open file, from its start: whole reads on any number of threads, a
    // device (takeDevice) one at a time.
    FileSource(std::shared_ptr<PackageFile> file); // NOLINT(google-explicit-constructor)
};

class PackageFile
{
public:
    enum class Refusal {
        None,
        Missing,    // nothing of that name
        LeadsOut,   // a link leading out of the package, or a name climbing out of it
        NotRegular, // a folder, pipe, device, socket or a link that stays inside
        TooLarge,   // past the cap of a whole read
        Failed,     // the system refused the open or a read (why() says)
    };

    PackageFile() = default;
    ~PackageFile();
    PackageFile(PackageFile &&other) noexcept;
    PackageFile &operator=(PackageFile &&other) noexcept;
    PackageFile(const PackageFile &) = delete;
    PackageFile &operator=(const PackageFile &) = delete;

    static PackageFile open(const FileSource &source);
    // Opens the file for one job's reads, shared by the readers it hands it to.
    static std::shared_ptr<PackageFile> openShared(const FileSource &source);

    bool isOpen() const { return fd >= 0; }
    Refusal refusal() const { return facts.refused; }
    // Why it was refused, as the lists of items left out show it: "leads out of the album",
    // "not a regular file", "the file is larger than N MB" or the system's words ("No such
    // file or directory" for a missing one).
    QString why() const;
    static QString textOf(Refusal refusal);

    int descriptor() const { return fd; }
    qint64 size() const { return facts.bytes; }
    // When the file was last changed, as its descriptor says (local time).
    QDateTime lastModified() const;
    // The same in nanoseconds since the epoch, for stamps that must change at each write.
    qint64 modifiedNanoseconds() const { return facts.modifiedNsecs; }
    // The name it was opened by, and its suffix (a hint for readers that need one).
    QString path() const { return facts.name; }
    QString suffix() const;

    // The whole file from its start; false (why() then says) when it holds more than maxBytes
    // or a read fails. Never reads more than maxBytes + 1 bytes. An out with room enough, shared
    // with nothing, is read into without a new allocation.
    bool readAll(QByteArray *out, qint64 maxBytes);
    // The descriptor, which then belongs to the caller (this object is then closed).
    int release();
    // A QFile reading this descriptor from its start, which then belongs to it (this object is
    // then closed). Null when the file was refused.
    std::unique_ptr<QFile> takeDevice();
    // The same into a QFile of the caller's (closed before); false when refused.
    bool openDevice(QFile &device);
    // A name for this open file, for libraries and programs that take names: the same file
    // whatever the path now holds. Only this process and its children may open it (a child
    // reaches it through this process's descriptor table). Empty when refused.
    QString descriptorPath() const;
    // The file's bytes written to destination whole or not at all (read from the descriptor).
    bool copyTo(const QString &destination, QString *error = nullptr);

    // Test-only: false makes every open take the path used where the kernel has no openat2.
    static void setKernelResolveForTesting(bool use);

private:
    PackageFile duplicate() const;
    void close();

    // What the open found out; a duplicate carries it over with its own descriptor.
    struct Facts
    {
        QString name;
        qint64 bytes = 0;
        qint64 modifiedNsecs = 0;
        Refusal refused = Refusal::None;
        int systemError = 0;
        qint64 cap = 0; // of the whole read that was refused as too large
    };

    int fd = -1;
    Facts facts;
};
