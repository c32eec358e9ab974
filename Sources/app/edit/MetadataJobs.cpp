/*
 * Turns addresses into keywords and notes, and writes metadata into files through a single
 * exiftool run, without needing the document. For the writing, each target becomes a block of
 * arguments on exiftool's standard input, ending in an echoed line with the target's index and
 * status. Those lines are parsed as they arrive and sort the targets into written and failed;
 * targets left unreported count as failed unless the run was cancelled. Error output and a disk
 * check then supply a cause for each failure.
 */
#include "app/edit/MetadataJobs.h"

#include "platform/Resources.h"
#include "platform/Task.h"
#include "platform/WholeFile.h"
#include "store/ExifWriting.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <cerrno>
#include <cstring>

namespace MetadataJobs {

namespace {

constexpr const char *kMarker = "@@orvo-exif@@";
// A whole job's files in one run; each file takes well under a second.
constexpr int kExiftoolTimeoutMsecs = 4 * 60 * 60 * 1000;
// Room a rewritten file needs beyond its own size: its metadata may grow.
constexpr qint64 kNewFileMargin = 64 * 1024;

// exiftool reads one argument per line, so a line break inside a note would split it in two. Such
// arguments use the #[CSTR] form, where backslashes must be doubled as well: a\b, a line break and
// c become #[CSTR]a\\b\nc.
QByteArray argumentLine(const QString &argument)
{
    if (!argument.contains(QLatin1Char('\n')) && !argument.contains(QLatin1Char('\r')))
        return argument.toUtf8() + '\n';
    QByteArray escaped;
    // Going byte by byte is sound in UTF-8, since the bytes of a multi-byte character cannot equal
    // a backslash or line break.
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

// "5 Mill Lane, Oldtown, Shire, Country" gives the short address "5 Mill Lane, Oldtown" and the
// keywords Oldtown, Shire and Country. With three parts or fewer, all of them become keywords.
AddressParts splitAddress(const QString &address)
{
    QStringList parts = address.split(QStringLiteral(", "));
    AddressParts result;
    result.shortAddress = parts.size() >= 2 ? parts[0] + QStringLiteral(", ") + parts[1] : address;
    while (parts.size() > 3)
        parts.removeFirst();
    // Stored keywords are separated by semicolons, so one inside a part would split it.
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
    // 0 stands for keywords and short address, 1 for the short address, 2 for keywords, 3 for the
    // full address as note.
    const int to = options.lWriteAddressTo;
    if (to == 0 || to == 2)
        change.keywords = parts.keywords;
    // Protects an existing note only; keywords chosen above are still returned.
    if (!options.bOverwriteNotes && !currentNote.isEmpty())
        return change;
    if (to == 0 || to == 1)
        change.note = parts.shortAddress;
    else if (to == 3)
        change.note = address;
    return change;
}

// Adding sun and sand to "sea;sun" gives "sea;sun;sand;". The existing text is kept, apart from a
// closing semicolon if it lacks one. Comparison is case-sensitive.
QString keywordsWithAdded(const QString &itemKeywords, const QStringList &added)
{
    QStringList have = itemKeywords.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QString result = itemKeywords;
    if (!result.isEmpty() && !result.endsWith(QLatin1Char(';')))
        result += QLatin1Char(';');
    for (const QString &keyword : added) {
        if (keyword.isEmpty() || have.contains(keyword))
            continue;
        // Remembering the new keyword also drops repeats within added.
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
        // The index is the position in targets, even when earlier ones were skipped, so a report
        // leads straight back to its file. exiftool fills in ${status} for this block alone.
        stream += QByteArray(kMarker) + ' ' + QByteArray::number(i) + " ${status}\n";
        stream += "-execute" + QByteArray::number(i) + '\n';
    }
    return stream;
}

// Accepts exactly marker, index and status: the marker followed by "3 0" gives {3, true}, and any
// status but 0 gives false. Other output yields nothing.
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

ExifRunResult writeEXIF(const QList<ExifTarget> &targets, const std::function<bool()> &cancelled,
                        const std::function<void(int index)> &done)
{
    ExifRunResult result;
    const QByteArray stream = exiftoolArgumentStream(targets);
    // Targets that must be reported. One that the stream leaves out because of its path stays in
    // here and so ends up as failed.
    QSet<int> expected;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const ExifTarget &t = targets[i];
        if (WriteEXIFArguments(t.path, t.note, t.keywords, t.longitude, t.latitude, t.elevation,
                               t.heading)
                .isEmpty())
            result.nothingToWrite.append(int(i));
        else
            expected.insert(int(i));
    }
    if (expected.isEmpty())
        return result;
    QSet<int> reported;
    Task task(QStringLiteral("exiftool"), {QStringLiteral("-@"), QStringLiteral("-")});
    task.addEnvironment(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    task.setTimeout(kExiftoolTimeoutMsecs);
    task.setStandardInput(stream);
    if (cancelled)
        task.setCancelPredicate(cancelled);
    task.setLineHandler([&](const QString &line) {
        const auto parsed = parseResultLine(line);
        // Ignores foreign lines, unknown indexes and second reports, so a target is counted once.
        if (!parsed || !expected.contains(parsed->first) || reported.contains(parsed->first))
            return;
        reported.insert(parsed->first);
        (parsed->second ? result.written : result.failed).append(parsed->first);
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
    // The unreported indexes come from an unordered set; sorting puts the failures in target
    // order.
    std::sort(result.failed.begin(), result.failed.end());
    const QHash<QString, QString> said = errorsByFile(QString::fromUtf8(run.standardError));
    for (int index : result.failed) {
        const QString &path = targets[index].path;
        // If exiftool said nothing about this path, the run's own error text stands in.
        result.causes.insert(index, writeFailureCause(path, said.value(path, run.errorString)));
    }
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
        // Skipping 3 characters keeps the path's leading slash, and 7 is the length of "Error: ".
        // The example gives "Error writing output file" for /album/size_full/a.jpg. A later error
        // for the same path replaces the earlier one.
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
    // A refusal by the disk takes precedence over what exiftool said; the general text is used
    // when both are silent.
    if (error != 0)
        return QString::fromLocal8Bit(std::strerror(error));
    return programSaid.isEmpty() ? LocalizedString(QStringLiteral("CauseExiftoolFailed"))
                                 : programSaid;
}

} // namespace MetadataJobs
