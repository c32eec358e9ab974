/*
 * Builds command lines for dcraw and exiftool, runs them through one helper and turns their
 * results into strings, bytes or a success flag. Reading a RAW date pairs a dcraw call with a
 * separate text parser, and writing tags pairs an argument builder with a thin runner, so parsing
 * and argument building work without starting a program. Copying tags pipes the JPEG through
 * exiftool in memory, whereas the orientation and tag writers change the photo on disk.
 */
#include "store/ExifWriting.h"

#include "platform/Task.h"
#include "store/CommonFunctions.h"
#include "store/PhotoItemTags.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace {

constexpr int ExiftoolTimeoutMsecs = 120000;
constexpr int DcrawTimeoutMsecs = 60000;

constexpr const char *monthPrefixes[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

Task::Result runTool(const QString &name, const QStringList &arguments, int timeoutMsecs,
                     const QByteArray &input = {})
{
    Task task(name, arguments);
    // The C locale keeps the tools' dates and messages in English; RawTimestampFromIdentifyOutput
    // matches English month names.
    task.addEnvironment(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    task.setTimeout(timeoutMsecs);
    if (!input.isEmpty())
        task.setStandardInput(input);
    return task.run();
}

// Maps NaN and both infinities to 0, the value WriteEXIFArguments treats as no coordinate.
double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

// Takes the first usable "Timestamp: " line and reorders its words. "Timestamp: Sat Mar  5
// 14:07:09 2011" becomes "2011-03-05 14:07:09". A line with another word count or an unknown month
// is skipped and the search goes on.
QString RawTimestampFromIdentifyOutput(const QByteArray &output)
{
    const QString text = QString::fromUtf8(output);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (!line.startsWith(QLatin1String("Timestamp: ")))
            continue;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A one-digit day is padded with a second space, which would split into an extra empty
        // word and fail the count of six below.
        line.replace(QLatin1String("  "), QLatin1String(" "));
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() != 6)
            continue;
        QString month;
        for (int i = 0; i < 12; ++i) {
            if (words[2].startsWith(QLatin1String(monthPrefixes[i])))
                month = QString::asprintf("%02d", i + 1);
        }
        if (month.isEmpty())
            continue;
        // The zero in front keeps the date at a fixed width, so day "5" gives "05".
        QString day = words[3];
        if (day.size() == 1)
            day.prepend(QLatin1Char('0'));
        return words[5] + QLatin1Char('-') + month + QLatin1Char('-') + day + QLatin1Char(' ') +
               words[4];
    }
    return QString();
}

QString IPGetRawTimestamp(const FileSource &rawPath)
{
    const PackageFile raw = PackageFile::open(rawPath);
    if (!raw.isOpen())
        return QString();
    const Task::Result result = runTool(
        QStringLiteral("dcraw"), {QStringLiteral("-i"), QStringLiteral("-v"), raw.descriptorPath()},
        DcrawTimeoutMsecs);
    // Asks only that the program finished and printed something, not for ok(); whether the text
    // holds a date is left to the parser.
    if (result.status != Task::Status::Finished || result.standardOutput.isEmpty())
        return QString();
    return RawTimestampFromIdentifyOutput(result.standardOutput);
}

QByteArray CopyMetadataIntoJpeg(const QByteArray &jpeg, const FileSource &from)
{
    // The descriptor's name also keeps exiftool from reading "%d", "%f" and the like in a
    // source name as parts of the target's name.
    const PackageFile source = PackageFile::open(from);
    if (!source.isOpen())
        return {};
    // The two final "-" arguments make exiftool write the result to standard output and read the
    // JPEG from standard input, so no temporary file is needed.
    const Task::Result result =
        runTool(QStringLiteral("exiftool"),
                {QStringLiteral("-m"), QStringLiteral("-q"), QStringLiteral("-tagsFromFile"),
                 source.descriptorPath(), QStringLiteral("-EXIF:all"), QStringLiteral("-IPTC:all"),
                 QStringLiteral("-XMP:all"), QStringLiteral("-o"), QStringLiteral("-"),
                 QStringLiteral("-")},
                ExiftoolTimeoutMsecs, jpeg);
    // A JPEG stream starts with the bytes FF D8; anything else on standard output is not passed on
    // as a picture, even after a successful exit.
    if (!result.ok() || !result.standardOutput.startsWith("\xff\xd8"))
        return {};
    return result.standardOutput;
}

bool DeleteEXIFRotation(const QString &photoPath)
{
    // With -n exiftool takes the 1 as the raw tag value; without it a descriptive orientation name
    // would be expected. The absolute path starts with "/", so a file name beginning with "-"
    // cannot be read as an option.
    const Task::Result result =
        runTool(QStringLiteral("exiftool"),
                {QStringLiteral("-m"), QStringLiteral("-n"), QStringLiteral("-overwrite_original"),
                 QStringLiteral("-Orientation=1"), QFileInfo(photoPath).absoluteFilePath()},
                ExiftoolTimeoutMsecs);
    return result.ok();
}

QStringList WriteEXIFArguments(const QString &photoPath, const QString &note,
                               const QString &keywords, double longitude, double latitude,
                               double altitude, double heading)
{
    longitude = finiteOrZero(longitude);
    latitude = finiteOrZero(latitude);
    altitude = finiteOrZero(altitude);
    const bool hasText = !note.isEmpty() || !keywords.isEmpty();
    // Altitude and heading do not count on their own: without a longitude or latitude they are
    // dropped, and with no text either the result is empty.
    const bool hasPosition = longitude != 0 || latitude != 0;
    if (!hasText && !hasPosition)
        return {};

    QStringList arguments{QStringLiteral("-m"), QStringLiteral("-overwrite_original")};
    if (hasText) {
        // IPTC would otherwise be written in Latin-1, losing Greek, Japanese and the like.
        arguments << QStringLiteral("-charset") << QStringLiteral("iptc=UTF8")
                  << QStringLiteral("-IPTC:CodedCharacterSet=UTF8");
    }
    // An empty note adds no argument, so a caption already in the photo stays; it is not cleared.
    if (!note.isEmpty()) {
        arguments << QStringLiteral("-Caption-Abstract=") + note
                  << QStringLiteral("-ImageDescription=") + note;
    }
    // "sea;sun;" gives two -keywords arguments, since the empty piece after the last ";" is
    // skipped. exiftool writes all values assigned in one call as the new list, replacing the old
    // keywords.
    for (const QString &keyword : keywords.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        arguments << QStringLiteral("-keywords=") + keyword;
    // GPS tags hold magnitudes, with the sign in a separate reference tag. Longitude -122.4194 is
    // written as "W" with 122.4194, and altitude -12.5 as "Below Sea Level" with 12.5.
    if (hasPosition) {
        arguments << QStringLiteral("-GPSMapDatum=WGS-84")
                  << QStringLiteral("-gps:GPSMeasureMode=2")
                  << QStringLiteral("-gps:GPSLongitudeRef=") +
                         (longitude < 0 ? QLatin1String("W") : QLatin1String("E"))
                  << QStringLiteral("-gps:GPSLongitude=") + FormatFixed(std::fabs(longitude), 6)
                  << QStringLiteral("-gps:GPSLatitudeRef=") +
                         (latitude < 0 ? QLatin1String("S") : QLatin1String("N"))
                  << QStringLiteral("-gps:GPSLatitude=") + FormatFixed(std::fabs(latitude), 6)
                  << QStringLiteral("-gps:GPSAltitudeRef=") +
                         (altitude < 0 ? QLatin1String("Below Sea Level")
                                       : QLatin1String("Above Sea Level"))
                  << QStringLiteral("-gps:GPSAltitude=") + FormatFixed(std::fabs(altitude), 1);
        // heading is not passed through finiteOrZero: NaN fails both comparisons and is left out,
        // while a real 0 is kept as a valid direction.
        if (heading >= 0 && heading <= 360)
            arguments << QStringLiteral("-gps:GPSImgDirection=") + FormatFixed(heading, 1);
    }
    arguments << QFileInfo(photoPath).absoluteFilePath();
    return arguments;
}

bool WriteEXIF(const QString &photoPath, const QString &note, const QString &keywords,
               double longitude, double latitude, double altitude, double heading)
{
    const QStringList arguments =
        WriteEXIFArguments(photoPath, note, keywords, longitude, latitude, altitude, heading);
    // Stops before exiftool is started, so an empty argument list gives false just as a failed run
    // does.
    if (arguments.isEmpty())
        return false;
    return runTool(QStringLiteral("exiftool"), arguments, ExiftoolTimeoutMsecs).ok();
}
