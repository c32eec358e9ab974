#include "app/edit/MetadataJobs.h"

#include "platform/PackageFile.h"
#include "platform/Resources.h"
#include "platform/Task.h"
#include "platform/WholeFile.h"
#include "store/ExifWriting.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MetadataJobs {

namespace {

constexpr const char *kMarker = "@@orvo-exif@@";
// A whole job's files in one run; each file takes well under a second.
constexpr int kExiftoolTimeoutMsecs = 4 * 60 * 60 * 1000;
// Room a rewritten file needs beyond its own size: its metadata may grow.
constexpr qint64 kNewFileMargin = 64 * 1024;

QByteArray argumentLine(const QString &argument)
{
    if (!argument.contains(QLatin1Char('\n')) && !argument.contains(QLatin1Char('\r')))
        return argument.toUtf8() + '\n';
    QByteArray escaped;
    for (char c : argument.toUtf8()) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return "#[CSTR]" + escaped + '\n';
}

} // namespace

AddressParts splitAddress(const QString &address)
{
    QStringList parts = address.split(QStringLiteral(", "));
    AddressParts result;
    result.shortAddress = parts.size() >= 2 ? parts[0] + QStringLiteral(", ") + parts[1] : address;
    while (parts.size() > 3)
        parts.removeFirst();
    for (QString &part : parts)
        part.replace(QLatin1Char(';'), QLatin1Char(','));
    result.keywords = parts;
    return result;
}

AddressChange addressChange(const QString &address, const ReverseGeocodingArguments &options,
                            const QString &currentNote)
{
    const AddressParts parts = splitAddress(address);
    AddressChange change;
    const int to = options.lWriteAddressTo;
    if (to == 0 || to == 2)
        change.keywords = parts.keywords;
    if (!options.bOverwriteNotes && !currentNote.isEmpty())
        return change;
    if (to == 0 || to == 1)
        change.note = parts.shortAddress;
    else if (to == 3)
        change.note = address;
    return change;
}

QString keywordsWithAdded(const QString &itemKeywords, const QStringList &added)
{
    QStringList have = itemKeywords.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QString result = itemKeywords;
    if (!result.isEmpty() && !result.endsWith(QLatin1Char(';')))
        result += QLatin1Char(';');
    for (const QString &keyword : added) {
        if (keyword.isEmpty() || have.contains(keyword))
            continue;
        have.append(keyword);
        result += keyword + QLatin1Char(';');
    }
    return result;
}

QByteArray exiftoolArgumentStream(const QList<ExifTarget> &targets)
{
    QByteArray stream;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const ExifTarget &t = targets[i];
        const QStringList arguments = WriteEXIFArguments(t.path, t.note, t.keywords, t.longitude,
                                                         t.latitude, t.elevation, t.heading);
        // The path is always absolute, so it can never be read as an option.
        if (arguments.isEmpty() || !arguments.last().startsWith(QLatin1Char('/')))
            continue;
        for (const QString &argument : arguments)
            stream += argumentLine(argument);
        stream += "-echo3\n";
        stream += QByteArray(kMarker) + ' ' + QByteArray::number(i) + " ${status}\n";
        stream += "-execute" + QByteArray::number(i) + '\n';
    }
    return stream;
}

std::optional<std::pair<int, bool>> parseResultLine(const QString &line)
{
    const QStringList words = line.trimmed().split(QLatin1Char(' '));
    if (words.size() != 3 || words[0] != QLatin1String(kMarker))
        return std::nullopt;
    bool indexOk = false, statusOk = false;
    const int index = words[1].toInt(&indexOk);
    const int status = words[2].toInt(&statusOk);
    if (!indexOk || !statusOk)
        return std::nullopt;
    return std::pair{index, status == 0};
}

namespace {

QString systemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool copyAll(int from, int to)
{
    char buffer[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(from, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        for (ssize_t put = 0; put < got;) {
            const ssize_t wrote = ::write(to, buffer + put, size_t(got - put));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote < 0)
                return false;
            put += wrote;
        }
        at += got;
    }
}

// The target's file copied, from the descriptor its checked open gave, into a new hidden file
// beside it; the copy's path and the file's mode, or empty with why in *cause.
QString workingCopy(const ExifTarget &target, mode_t *mode, QString *cause)
{
    PackageFile file = PackageFile::open(FileSource(target.package, target.path));
    struct stat facts = {};
    if (!file.isOpen() || ::fstat(file.descriptor(), &facts) != 0) {
        *cause = file.isOpen() ? systemWords(errno) : file.why();
        return {};
    }
    *mode = facts.st_mode & 07777;
    const QFileInfo info(target.path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (;;) {
        const QString copy = info.path() + QStringLiteral("/.orvo-exif-") +
                             QString::number(QRandomGenerator::system()->generate64(), 36) + suffix;
        const QByteArray name = QFile::encodeName(copy);
        const int out =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0 && errno == EEXIST)
            continue;
        if (out < 0) {
            *cause = writeFailureCause(target.path, systemWords(errno));
            return {};
        }
        // The file's own mode comes when the copy takes its place: exiftool may need to write
        // a copy of a read-only file.
        const bool copied = copyAll(file.descriptor(), out);
        const int error = errno;
        if (::close(out) == 0 && copied)
            return copy;
        ::unlink(name.constData());
        *cause = writeFailureCause(target.path, systemWords(copied ? errno : error));
        return {};
    }
}

// The rewritten copy takes the file's place, with the file's mode; false with errno set.
bool replaceWith(const QString &copy, const QString &path, mode_t mode)
{
    const QByteArray name = QFile::encodeName(copy);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool kept = ::fchmod(fd, mode) == 0;
    const int error = errno;
    ::close(fd);
    if (!kept) {
        errno = error;
        return false;
    }
    return ::rename(name.constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace

ExifRunResult writeEXIF(const QList<ExifTarget> &targets, const std::function<bool()> &cancelled,
                        const std::function<void(int index)> &done)
{
    ExifRunResult result;
    QList<ExifTarget> copies = targets;
    QHash<int, mode_t> modes;
    QSet<int> expected;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const ExifTarget &t = targets[i];
        if (WriteEXIFArguments(t.path, t.note, t.keywords, t.longitude, t.latitude, t.elevation,
                               t.heading)
                .isEmpty()) {
            result.nothingToWrite.append(int(i));
            copies[i].path.clear();
            continue;
        }
        QString cause;
        copies[i].path = workingCopy(t, &modes[int(i)], &cause);
        if (copies[i].path.isEmpty()) {
            result.failed.append(int(i));
            result.causes.insert(int(i), cause);
        } else {
            expected.insert(int(i));
        }
    }
    // Whatever copy did not take its file's place goes.
    auto removeCopies = qScopeGuard([&] {
        for (const ExifTarget &copy : copies)
            if (!copy.path.isEmpty())
                ::unlink(QFile::encodeName(copy.path).constData());
    });
    if (expected.isEmpty())
        return result;
    const QByteArray stream = exiftoolArgumentStream(copies);
    QSet<int> reported;
    Task task(QStringLiteral("exiftool"), {QStringLiteral("-@"), QStringLiteral("-")});
    task.addEnvironment(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    task.setTimeout(kExiftoolTimeoutMsecs);
    task.setStandardInput(stream);
    if (cancelled)
        task.setCancelPredicate(cancelled);
    task.setLineHandler([&](const QString &line) {
        const auto parsed = parseResultLine(line);
        if (!parsed || !expected.contains(parsed->first) || reported.contains(parsed->first))
            return;
        const int index = parsed->first;
        reported.insert(index);
        bool written = parsed->second;
        if (written && !replaceWith(copies[index].path, targets[index].path, modes[index])) {
            written = false;
            result.causes.insert(index, writeFailureCause(targets[index].path, systemWords(errno)));
        }
        if (written)
            copies[index].path.clear();
        (written ? result.written : result.failed).append(index);
        if (done)
            done(parsed->first);
    });
    const Task::Result run = task.run();
    result.cancelled = run.status == Task::Status::Cancelled;
    // Files without a report were not written: exiftool stopped, was missing or was stopped.
    if (!result.cancelled)
        for (int index : expected)
            if (!reported.contains(index))
                result.failed.append(index);
    std::sort(result.failed.begin(), result.failed.end());
    const QHash<QString, QString> said = errorsByFile(QString::fromUtf8(run.standardError));
    for (int index : result.failed)
        if (!result.causes.contains(index))
            result.causes.insert(
                index, writeFailureCause(targets[index].path,
                                         said.value(copies[index].path, run.errorString)));
    return result;
}

QHash<QString, QString> errorsByFile(const QString &standardError)
{
    // "Error: Error writing output file - /album/size_full/a.jpg"
    QHash<QString, QString> errors;
    for (const QString &line : standardError.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("Error: ")))
            continue;
        const qsizetype dash = line.lastIndexOf(QLatin1String(" - /"));
        if (dash > 0)
            errors.insert(line.mid(dash + 3).trimmed(), line.mid(7, dash - 7));
    }
    return errors;
}

QString writeFailureCause(const QString &path, const QString &programSaid)
{
    // The new file is written whole beside the old one before it takes its place.
    const int error =
        WholeFile::diskRefusal(QFileInfo(path).path(), QFileInfo(path).size() + kNewFileMargin);
    if (error != 0)
        return QString::fromLocal8Bit(std::strerror(error));
    return programSaid.isEmpty() ? LocalizedString(QStringLiteral("CauseExiftoolFailed"))
                                 : programSaid;
}

} // namespace MetadataJobs
