/*
 * Puts a finished export under a free name on the Desktop, or a copy of a folder into a shared
 * folder, going on to the next numbered name when one is taken. deliver() first tries a plain
 * rename and copies only when source and target lie on different file systems; shareFolder()
 * copies and leaves its source alone. A copy is made under a hidden name, compared by size, and
 * only then renamed to its visible name. A RunHold keeps the hidden copy marked as in use, and
 * each delivery begins by clearing hidden copies that are no longer held.
 */
#include "export/DesktopDelivery.h"

#include "app/package/FolderConversion.h"
#include "platform/RunHold.h"
#include "platform/StopPoint.h"
#include "store/CommonFunctions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether a file's name matches one of the wildcard patterns ("*.js.map").
bool isLeftOut(const QFileInfo &entry, const QStringList &leftOut)
{
    // Patterns apply to files only: a folder whose name matches is still copied and counted.
    return !entry.isDir() && QDir::match(leftOut, entry.fileName());
}

// Every file's size under a folder (or the one file), by path relative to it, but for the
// files that leftOut names.
QMap<QString, qint64> sizesOf(const QString &path, const QStringList &leftOut = {})
{
    QMap<QString, qint64> sizes;
    const QFileInfo info(path);
    if (!info.isDir()) {
        // A lone file is entered under an empty path, so a file and its copy compare equal
        // although their names differ.
        sizes.insert(QString(), info.size());
        return sizes;
    }
    // Hidden and System bring in dot files and special entries too; without them a copy could lack
    // such entries and still compare equal.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir root(path);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        // Folders count as -1, a size no file has, so a missing empty folder shows up, and so does
        // a file standing where a folder should be.
        if (!isLeftOut(entry, leftOut))
            sizes.insert(root.relativeFilePath(entry.filePath()),
                         entry.isDir() ? -1 : entry.size());
    }
    return sizes;
}

// Copies one file to the new file to; with held, the new file stays open and held by it.
bool copyFile(const QString &from, const QString &to, QString *error, RunHold *held = nullptr)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (in < 0 || ::fstat(in, &info) != 0) {
        *error = QStringLiteral("%1: %2").arg(from, reasonOf(errno));
        if (in >= 0)
            ::close(in);
        return false;
    }
    // O_EXCL makes the open fail if the name exists, so nothing is overwritten. The source's
    // permission bits are passed on, less those the umask takes away.
    const int out = ::open(QFile::encodeName(to).constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0 || (held && !held->adopt(out))) {
        *error = QStringLiteral("%1: %2").arg(to, reasonOf(errno));
        ::close(in);
        // With held, the descriptor is not closed here, even when adopt fails.
        if (out >= 0 && !held)
            ::close(out);
        return false;
    }
    bool ok = true;
    bool inKernel = true;
    std::vector<char> buffer;
    for (;;) {
        ssize_t done = -1;
        if (inKernel) {
            // Null offsets make the kernel use and advance both file positions. One call moves up
            // to 1 GiB and may move less, hence the loop.
            done = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            // These errors mean the kernel cannot copy between these two files, not that the copy
            // has failed. Reading and writing take over at the current file positions, so bytes
            // already copied are not repeated.
            if (done < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false;
                buffer.resize(1 << 20);
                continue;
            }
        } else {
            done = ::read(in, buffer.data(), buffer.size());
            // A write may take only part of the data: if 400000 of 1048576 bytes go out, the next
            // turn writes the remaining 648576.
            for (ssize_t written = 0; done > 0 && written < done;) {
                const ssize_t step = ::write(out, buffer.data() + written, size_t(done - written));
                if (step < 0) {
                    // Sends a failed write through the same error branch as a failed read, with
                    // errno still set by the write.
                    done = -1;
                    break;
                }
                written += step;
            }
        }
        if (done == 0)
            break;
        if (done < 0) {
            *error = QStringLiteral("%1: %2").arg(to, reasonOf(errno));
            ok = false;
            break;
        }
    }
    ::close(in);
    if (held)
        return ok;
    // Some file systems report a failed write only on close, so its result counts. An error noted
    // earlier is kept.
    if (::close(out) != 0 && ok) {
        *error = QStringLiteral("%1: %2").arg(to, reasonOf(errno));
        ok = false;
    }
    return ok;
}

// Copies a folder into the empty folder to, but for the files leftOut names: its folders
// first, then its files on several threads at once. A link is refused: nothing in a package
// may lead out of it.
bool copyTree(const QString &from, const QString &to, QString *error, const QStringList &leftOut)
{
    std::vector<std::pair<QString, QString>> files;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir root(from);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QString target = to + QLatin1Char('/') + root.relativeFilePath(entry.filePath());
        // Checked before isDir(), which follows links and would take a link to a folder for a
        // folder.
        if (entry.isSymLink()) {
            *error = QStringLiteral("%1 is a link").arg(entry.filePath());
            return false;
        }
        if (entry.isDir()) {
            // mkdir makes one level only and relies on the iterator giving a folder before its
            // contents. All folders exist before the first thread starts.
            if (!QDir().mkdir(target)) {
                *error = QStringLiteral("%1 cannot be made").arg(target);
                return false;
            }
        } else if (!isLeftOut(entry, leftOut)) {
            files.emplace_back(entry.filePath(), target);
        }
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    const auto work = [&] {
        // The atomic counter gives each index to one thread. After a failure the others finish the
        // file in hand and take no more.
        for (size_t i = next++; i < files.size() && !failed; i = next++) {
            QString reason;
            StopPoint::reach("delivery-copying");
            if (!copyFile(files[i].first, files[i].second, &reason)) {
                const std::lock_guard lock(errorLock);
                // Several threads can fail together; exchange lets only the first one write the
                // reason.
                if (!failed.exchange(true))
                    *error = reason;
            }
        }
    };
    // At most 8 threads: on 16 cores the loop below starts 7 and the calling thread does the work
    // of the eighth. A count below 1 is raised to 1.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 8);
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &thread : pool)
        thread.join();
    return !failed;
}

// Errors are dropped, as this only tidies up. A missing or empty path removes nothing, and a link
// is deleted itself, not what it points to.
void removeAll(const QString &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(path).toStdString(), ignored);
}

// Copies source (a file or a folder, but for the files leftOut names) to hidden, held by this
// run, with every file's size checked; on failure nothing of the copy stays and reason says
// why, incomplete when no step failed outright.
bool copyWhole(const QString &source, const QString &hidden, const QString &incomplete,
               RunHold &held, QString *reason, const QStringList &leftOut = {})
{
    QString copyError;
    bool copied = false;
    if (!QFileInfo(source).isDir())
        copied = copyFile(source, hidden, &copyError, &held);
    else if (held.makeFolder(hidden))
        copied = copyTree(source, hidden, &copyError, leftOut);
    else
        copyError = QStringLiteral("%1 cannot be made: %2").arg(hidden, reasonOf(errno));
    // Compares paths and sizes, not contents. Only the source is filtered by leftOut, so a
    // left-out file that got into the copy makes the two differ.
    if (copied && sizesOf(hidden) == sizesOf(source, leftOut))
        return true;
    removeAll(hidden);
    *reason = copyError.isEmpty() ? incomplete : copyError;
    return false;
}

const char kDeliveryMark[] = ".delivery-";

// The copy lies in the same folder as its final name, so the last step is a rename within one file
// system. For "Trip.data" the name is ".Trip.data.delivery-" and a UUID.
QString hiddenCopyName(const QString &folder, const QString &name)
{
    return folder + QStringLiteral("/.") + name + QLatin1String(kDeliveryMark) + GetUUID();
}

bool isHiddenCopyName(const QString &name)
{
    // Must stay in step with hiddenCopyName: a dot, the name, the mark and a UUID in capital hex
    // digits. A name in another form would not be recognised as a leftover.
    static const QRegularExpression pattern(
        QStringLiteral("^\\..+\\.delivery-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"));
    return pattern.match(name).hasMatch();
}

// Claims the first free name for from; 0 and the name, or the errno of the failure.
int claim(const QString &from, const QString &desktop, DesktopDelivery::Kind kind,
          const QString &base, int firstCounter, QString *claimed, QString *claimedCompanion)
{
    for (int n = firstCounter;; ++n) {
        const QString target =
            desktop + QLatin1Char('/') + DesktopDelivery::resultName(kind, base, n);
        const QString companion = DesktopDelivery::companionName(kind, target);
        // The companion is created first, empty, to reserve its name. If "Trip.swf.html" exists,
        // number 0 is given up and "Trip (1).swf" is tried, so the two names keep the same number.
        if (!companion.isEmpty()) {
            const int page = ::open(QFile::encodeName(companion).constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (page < 0 && errno == EEXIST)
                continue;
            if (page < 0)
                return errno;
            ::close(page);
        }
        const int error = RenameWithoutReplacing(from, target);
        // The rename failed, so the empty companion made for this number goes before the next is
        // tried or the error returned.
        if (error != 0 && !companion.isEmpty())
            QFile::remove(companion);
        // Both errors mean the name is taken. Any other error, EXDEV among them, goes back to the
        // caller, as another number would not help.
        if (error == EEXIST || error == ENOTEMPTY)
            continue;
        if (error == 0) {
            *claimed = target;
            *claimedCompanion = companion;
        }
        return error;
    }
}

} // namespace

namespace DesktopDelivery {

QString resultName(Kind kind, const QString &base, int n)
{
    // Kept as a string because arg(base, n) with an integer would take n as a field width. Passing
    // both values in one call also leaves a "%1" inside base alone.
    const QString counter = QString::number(n);
    auto folder = [&](const char *what) {
        // Number 0 carries no counter: "Trip" gives "Trip (Lightbox)", and number 2 gives "Trip 2
        // (Lightbox)".
        return n == 0 ? QStringLiteral("%1 (%2)").arg(base, QLatin1String(what))
                      : QStringLiteral("%1 %2 (%3)").arg(base, counter, QLatin1String(what));
    };
    switch (kind) {
    case Kind::AlbumPackage:
        return n == 0 ? base + QStringLiteral(".data")
                      : QStringLiteral("%1 (%2).data").arg(base, counter);
    case Kind::FlashGallery:
        return folder("Flash");
    case Kind::Lightbox:
        return folder("Lightbox");
    case Kind::CoverFlow:
        return folder("Coverflow");
    case Kind::GMap:
        return folder("GMap");
    case Kind::WebVideo:
        return folder("Video");
    case Kind::FlashMovie:
        return n == 0 ? base + QStringLiteral(".swf")
                      : QStringLiteral("%1 (%2).swf").arg(base, counter);
    case Kind::KMZ:
        return n == 0 ? base + QStringLiteral(".kmz")
                      : QStringLiteral("%1(%2).kmz").arg(base, counter);
    }
    return base;
}

QString companionName(Kind kind, const QString &resultPath)
{
    return kind == Kind::FlashMovie ? resultPath + QStringLiteral(".html") : QString();
}

QString desktopFolder(QString *reason)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QDir().mkpath(desktop)) {
        if (reason)
            *reason = QStringLiteral("the Desktop folder %1 cannot be made").arg(desktop);
        return QString();
    }
    return desktop;
}

Outcome deliver(const QString &source, const QString &desktop, Kind kind, const QString &base,
                int firstCounter)
{
    Outcome outcome;
    if (!QFileInfo::exists(source)) {
        outcome.reason = QStringLiteral("%1 does not exist").arg(source);
        return outcome;
    }
    removeLeftovers(desktop);
    int error = claim(source, desktop, kind, base, firstCounter, &outcome.path, &outcome.companion);
    if (error == EXDEV) {
        // Another file system: copy beside the target under a hidden name, check, then claim.
        const QString hidden = hiddenCopyName(desktop, resultName(kind, base, 0));
        // Lives until the end of this block, so the hidden copy is held until the claim has given
        // it its final name.
        RunHold held;
        if (!copyWhole(source, hidden, QStringLiteral("the copy on the Desktop is incomplete"),
                       held, &outcome.reason))
            return outcome;
        // The search starts again at firstCounter, because the free names may have changed while
        // the copy was running.
        error = claim(hidden, desktop, kind, base, firstCounter, &outcome.path, &outcome.companion);
        if (error != 0) {
            removeAll(hidden);
        } else {
            // The source is removed only after the copy has its final name; if the copy or the
            // claim fails, it stays where it was.
            removeAll(source);
        }
    }
    if (error != 0) {
        outcome.path.clear();
        outcome.companion.clear();
        outcome.reason = reasonOf(error);
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

// Returns the name used inside folder, not a path, or an empty string with the reason set; reason
// must not be null. An existing copy with the same files and sizes is reused, so sharing an
// unchanged folder twice gives the same name.
QString shareFolder(const QString &source, const QString &folder, const QString &name,
                    QString *reason, const QStringList &leftOut)
{
    removeLeftovers(folder);
    const QMap<QString, qint64> wanted = sizesOf(source, leftOut);
    QString copy;
    RunHold held;
    // Tries "name", then "name-2", "name-3" and so on, until one is free or already holds the same
    // files.
    for (int n = 1;; ++n) {
        const QString candidate =
            n == 1 ? name : QStringLiteral("%1-%2").arg(name, QString::number(n));
        const QString target = folder + QLatin1Char('/') + candidate;
        const QFileInfo there(target);
        // exists() follows links and is false for a broken one, so isSymLink() is asked as well. A
        // link takes up its name but is not reused.
        if (there.exists() || there.isSymLink()) {
            // An earlier copy that still holds what is now left out is used as it is.
            if (there.isDir() && !there.isSymLink() && sizesOf(target, leftOut) == wanted) {
                // A copy made on an earlier turn is no longer needed when a matching folder has
                // appeared meanwhile. With none made, the path is empty and nothing happens.
                removeAll(copy);
                return candidate;
            }
            continue;
        }
        // Made only once a free name is found, then kept for later turns, so losing a name to
        // another run does not mean copying again.
        if (copy.isEmpty()) {
            copy = hiddenCopyName(folder, name);
            if (!copyWhole(source, copy, QStringLiteral("the copy of %1 is incomplete").arg(source),
                           held, reason, leftOut))
                return QString();
        }
        const int error = RenameWithoutReplacing(copy, target);
        if (error == 0)
            return candidate;
        if (error != EEXIST && error != ENOTEMPTY) {
            removeAll(copy);
            *reason = reasonOf(error);
            return QString();
        }
        --n; // taken meanwhile: look at what is there now
    }
}

void removeLeftovers(const QString &folder)
{
    // The name test limits the clearing to hidden copies made here; other entries in the folder do
    // not match.
    RunHold::removeUnheld(folder, isHiddenCopyName);
}

} // namespace DesktopDelivery
