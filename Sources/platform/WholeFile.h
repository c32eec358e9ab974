// Replaces a file whole or not at all: the bytes go to a hidden temporary file in the same
// folder, every write and the close are checked, the data is synced to the disk, and only
// then does the file take the place of the old one. Any failure (a full disk, a quota, an
// I/O error) leaves the old file byte for byte, removes the temporary one and is reported
// by commit(). Writes go straight to the kernel, so no buffered tail can fail unseen.
// One object per thread; the functions marked any thread keep no shared state.
#pragma once

#include <QIODevice>
#include <QString>

class WholeFile : public QIODevice
{
public:
    // Without sync, the data is not forced to the disk before the rename: for files that are
    // made again whenever they are missing (previews, exported pages), where the wait for the
    // disk costs more than a crash could.
    enum Sync { SyncToDisk, NoSync };
    explicit WholeFile(const QString &path, Sync sync = SyncToDisk);
    ~WholeFile() override;
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;

    // Only QIODevice::WriteOnly (with Text ignored) opens.
    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }
    // Syncs and closes the temporary file and renames it over the old one; false (with
    // error() and errorString() set) when any step or an earlier write failed.
    bool commit();
    // Drops what was written; the old file stays.
    void cancelWriting();

    QString fileName() const { return target; }
    // The errno of the first failure, 0 while all went well.
    int error() const { return failure; }

    // Writes bytes over path whole or not at all. Any thread.
    static bool writeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                          Sync sync = SyncToDisk);
    // Whether errno value means that the disk (or the user's quota) has no room.
    static bool isNoSpace(int error);
    // Why writing about bytes into folder fails, read from the disk's state for writers that
    // keep no errno (an outside program): EROFS, ENOSPC or the errno of a write check; 0 when
    // the disk shows no reason. Any thread.
    static int diskRefusal(const QString &folder, qint64 bytes);
    // The hidden temporary files of this writer start so, for the tidying at opening.
    static constexpr char kTemporaryPrefix[] = ".orvo-new-";
    static bool isTemporaryName(const QString &name);

    // What the last failed write on this thread (of this writer or of a file copy that
    // notes it) failed with; cleared by clearThreadError(). Lets a job tell a full disk from
    // a damaged file.
    static int threadError();
    static void clearThreadError();
    static void noteThreadError(int error);

    // Test-only: the bytes that every writer of the process may still write before its writes
    // fail with ENOSPC, as on a disk that fills; -1 lifts the limit. Any thread.
    static void setSpaceLeftForTesting(qint64 bytes);

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    void fail(int error);
    void discard();

    QString target;
    QString temporary;
    Sync sync;
    int fd = -1;
    int failure = 0;
};
