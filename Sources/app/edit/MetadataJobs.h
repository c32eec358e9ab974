// The work of the album's reverse-geocoding and EXIF-writing jobs without the document: how an
// address becomes a note and keywords, when the geocoder is paused, and the one exiftool run
// that writes every file of a job (its argument stream and the reading of each file's result).
// Free functions and value types; the runs block and belong on a job thread.
#pragma once

#include "app/MapsServices.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace MetadataJobs {

// An address split at ", ": the short address (the first two parts, or the whole address),
// and the last three parts at most as keywords, a ";" in a part becoming "," so that it never
// splits a keyword.
struct AddressParts
{
    QString shortAddress;
    QStringList keywords;
};
AddressParts splitAddress(const QString &address);

// What the address does to one item by the options: the new note (none: the note stays) and
// the keywords to add.
struct AddressChange
{
    std::optional<QString> note;
    QStringList keywords;
};
AddressChange addressChange(const QString &address, const ReverseGeocodingArguments &options,
                            const QString &currentNote);

// The item's Keywords value with the keywords added that it lacks (each followed by ";").
QString keywordsWithAdded(const QString &itemKeywords, const QStringList &added);

// Requests are counted as sent: the 1st, 11th, 21st... wait a second first, so that no more
// than ten follow each other without a pause.
inline bool pausesBeforeRequest(int requestsSent)
{
    return requestsSent % 10 == 0;
}
inline constexpr int kPauseMsecs = 1000;

// One file of an EXIF job and what goes into it.
struct ExifTarget
{
    QString path; // absolute
    QString note, keywords;
    double longitude = 0, latitude = 0, elevation = 0, heading = -1;
};
// The argument stream of `exiftool -@ -` for the targets that have something to write: one
// command per file ending with -executeN, N the target's index; each reports through an
// -echo3 line of the marker, N and exiftool's status. A value holding a line break is written
// as a "#[CSTR]" line.
QByteArray exiftoolArgumentStream(const QList<ExifTarget> &targets);
// An output line of that run: the target index and whether its file was written.
std::optional<std::pair<int, bool>> parseResultLine(const QString &line);

struct ExifRunResult
{
    QList<int> written; // target indexes whose file was written
    QList<int> failed;  // target indexes with something to write that exiftool could not write
    QList<int> nothingToWrite;
    QHash<int, QString> causes; // of each failed target: why it was not written
    bool cancelled = false;
};
// Runs one exiftool for all targets; done(index) is called as each file's result comes in.
ExifRunResult writeEXIF(const QList<ExifTarget> &targets, const std::function<bool()> &cancelled,
                        const std::function<void(int index)> &done);
// exiftool's error for each file it names in its standard error ("Error writing output file").
QHash<QString, QString> errorsByFile(const QString &standardError);
// Why a program could not write the file at path: the disk's state where it tells (read-only,
// full, closed to this user), as the system words it, else what the program said.
QString writeFailureCause(const QString &path, const QString &programSaid);

} // namespace MetadataJobs
