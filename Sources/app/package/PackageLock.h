// An open album's claim on its package, seen by every program of every user that reaches the
// package (another login, another machine on a shared disk): an advisory lock on the package
// folder and on studio.data/studio.lock, both dropped by the kernel however the program ends,
// beside this user's own lock in Temporary Files. The lock file names its holder for programs
// that cannot ask the kernel (those on other machines). Owned by the album document; main thread.
#pragma once

#include <QString>
#include <memory>

class QLockFile;

class PackageLock
{
public:
    // Who has an album open, as far as can be known; empty fields and a pid of 0 are unknown.
    struct Holder
    {
        QString user;
        QString program;
        QString host;
        qint64 pid = 0;
        bool known() const { return !user.isEmpty() || pid > 0; }
    };
    enum class Outcome {
        Locked, // this process holds the album until the lock goes
        Held,   // another program has it open (holder says who, where known)
        Failed, // this user's lock could not be written (failure says why)
    };
    struct Claim
    {
        Outcome outcome = Outcome::Failed;
        std::unique_ptr<PackageLock> lock; // when Locked
        Holder holder;                     // when Held
        QString failure;                   // when Failed: "Read-only file system: /path"
    };

    // Claims the package (an absolute path) for this process.
    static Claim claim(const QString &package);
    // The holder as the user reads it: "anna in orvo-studio (process 812 on atelier)".
    static QString describe(const Holder &holder);
    // Removes the user's lock files in Temporary Files that no running program holds (left by
    // runs that were killed); for the start of the program.
    static void removeStaleUserLocks();
    // This user's lock for the package in Temporary Files.
    static QString userLockPath(const QString &package);

    ~PackageLock();
    PackageLock(const PackageLock &) = delete;
    PackageLock &operator=(const PackageLock &) = delete;

private:
    PackageLock();

    std::unique_ptr<QLockFile> userLock;
    int folderFd = -1;
    int fileFd = -1;
};
