/*
 * Turns logger text into GPX in one pass over its lines. Each parser skips the lines it cannot use
 * and hands finished points to a GPXText, which keeps one track segment open throughout and
 * collects waypoints apart until finish() puts them behind the tracks. Parsing itself has no
 * failure result, so text without a usable point still gives a document with one empty track. The
 * file converters fail only on reading the source or writing the target, and the whole document is
 * built in memory before the target is touched.
 */
#include "geo/loggers/LoggerLogToGPX.h"

#include "platform/InputLimits.h"
#include "platform/WholeFile.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QFile>
#include <cmath>
#include <optional>

namespace {

// In seconds and compared with ">": points exactly 3600 apart stay in one track, 3601 apart are
// split.
constexpr qint64 kTrackGap = 3600;

// Lines at LF, each without a CR before it. The piece after the last line end is kept only
// when asked for (a file whose last line has no line end).
QByteArrayList splitLines(const QByteArray &text, bool keepLastPiece)
{
    // split() gives at least one piece, even for empty text, so removeLast() has something to
    // remove. For "a\nb" the dropped piece is the unfinished "b"; for "a\n" it is only the empty
    // rest.
    QByteArrayList lines = text.split('\n');
    if (!keepLastPiece)
        lines.removeLast();
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

QByteArray fixed(double value, int decimals)
{
    return QByteArray::number(value, 'f', decimals);
}

// Text that is no number, or is infinite or NaN, counts as 0, so such a value cannot get into the
// coordinates or heights of the GPX.
double number(const QByteArray &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

QByteArray utcText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))
        .toLatin1();
}

// The constructor opens the first track and its segment, and newTrack() closes one pair before it
// opens the next. finish() closes the last pair in the buffer itself, so it is called once, after
// all points.
class GPXText
{
public:
    GPXText()
    {
        line("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>");
        line("<gpx creator=\"Orvo Studio\">");
        line("<trk>");
        line("<name>Track #1</name>");
        line("<trkseg>");
    }

    void trackPoint(const QByteArray &lat, const QByteArray &lon, const QByteArray &ele,
                    const QByteArray &time)
    {
        line("  <trkpt lat=\"" + lat + "\" lon=\"" + lon + "\">");
        line("    <ele>" + ele + "</ele>");
        line("    <time>" + time + "</time>");
        line("  </trkpt>");
    }

    void newTrack()
    {
        line("</trkseg>");
        line("</trk>");
        line("<trk>");
        line("<name>Track #" + QByteArray::number(++trackNumber) + "</name>");
        line("<trkseg>");
    }

    // Kept in a buffer of its own because a track segment is open in the main text whenever a
    // waypoint arrives.
    void waypoint(const QByteArray &lat, const QByteArray &lon, const QByteArray &ele)
    {
        const QByteArray name = "Waypoint #" + QByteArray::number(++waypointNumber);
        waypoints += "  <wpt lat=\"" + lat + "\" lon=\"" + lon + "\">\r\n";
        waypoints += "    <ele>" + ele + "</ele>\r\n";
        waypoints += "    <name>" + name + "</name>\r\n";
        waypoints += "    <cmt>" + name + "</cmt>\r\n";
        waypoints += "    <sym>Waypoint</sym>\r\n";
        waypoints += "  </wpt>\r\n";
    }

    QByteArray finish()
    {
        line("</trkseg>");
        line("</trk>");
        text += waypoints;
        line("</gpx>");
        return text;
    }

private:
    void line(const QByteArray &content) { text += content + "\r\n"; }

    QByteArray text;
    QByteArray waypoints;
    int trackNumber = 1;
    int waypointNumber = 0;
};

// Degrees of an NMEA "dddmm.mmmm" field.
double nmeaDegrees(const QByteArray &field)
{
    const double value = number(field);
    // The hundreds and above are degrees, the rest minutes: 12130.5 gives 121 degrees and 30.5 /
    // 60, so 121.508333333 after formatting.
    const double degrees = std::trunc(value / 100);
    return degrees + (value - 100 * degrees) / 60;
}

QByteArray nmeaCoordinate(const QByteArray &field, bool negative)
{
    return (negative ? QByteArray("-") : QByteArray()) + fixed(nmeaDegrees(field), 9);
}

// "20yy-mm-ddThh:mm:ssZ" from ddmmyy and hhmmss.sss, and the instant when both are whole.
struct NmeaTime
{
    QByteArray text;
    // Empty for a short or impossible date or time. The point is still written with its text, but
    // takes no part in the gap test.
    std::optional<qint64> seconds;
};

NmeaTime nmeaTime(const QByteArray &date, const QByteArray &time)
{
    NmeaTime result;
    // The date is turned round: 150312 with 093005.000 becomes 2012-03-15T09:30:05Z.
    result.text = "20" + date.mid(4, 2) + "-" + date.mid(2, 2) + "-" + date.mid(0, 2) + "T" +
                  time.mid(0, 2) + ":" + time.mid(2, 2) + ":" + time.mid(4, 2) + "Z";
    // The parts come from a file as they stand; in XML they must stay text.
    result.text = QString::fromLatin1(result.text).toHtmlEscaped().toLatin1();
    const QDate calendarDay(2000 + date.mid(4, 2).toInt(), date.mid(2, 2).toInt(),
                            date.mid(0, 2).toInt());
    const QTime clock(time.mid(0, 2).toInt(), time.mid(2, 2).toInt(), time.mid(4, 2).toInt());
    // The lengths are tested too because a missing part converts to 0, and an empty time would
    // otherwise pass as midnight.
    if (date.size() >= 6 && time.size() >= 6 && calendarDay.isValid() && clock.isValid())
        result.seconds = QDateTime(calendarDay, clock, Qt::UTC).toSecsSinceEpoch();
    return result;
}

bool readSource(const QString &path, QByteArray &text)
{
    std::optional<QByteArray> bytes = InputLimits::readFile(path, InputLimits::kGpsFile);
    if (!bytes)
        return false;
    text = std::move(*bytes);
    return true;
}

} // namespace

QByteArray skytraqLogTextToGPX(const QByteArray &logText)
{
    GPXText gpx;
    double height = 0.0;
    std::optional<QByteArray> longitude;
    std::optional<qint64> previousTime;
    for (const QByteArray &line : splitLines(logText, false)) {
        const QByteArrayList fields = line.split(',');
        if (fields.size() < 4)
            continue;
        if (fields.size() == 5) {
            height = number(fields[4]);
            longitude = fixed(number(fields[2]), 9);
        }
        bool ok = false;
        const qint64 time = fields[0].trimmed().toLongLong(&ok);
        if (!ok || !longitude)
            continue;
        // The absolute difference also splits where the time jumps back by more than an hour.
        // Before the first point there is no previous time, so no empty track is left in front.
        if (previousTime && std::abs(time - *previousTime) > kTrackGap)
            gpx.newTrack();
        gpx.trackPoint(fixed(number(fields[3]), 9), *longitude, fixed(height, 1), utcText(time));
        previousTime = time;
    }
    return gpx.finish();
}

QByteArray btcd110LogTextToGPX(const QByteArray &logText)
{
    GPXText gpx;
    double height = 0.0;
    std::optional<qint64> previousDate;
    bool previousPoint = false;
    for (const QByteArray &line : splitLines(logText, true)) {
        const QByteArrayList fields = line.split(',');
        // A height line writes no point; its height serves the RMC lines that follow until the
        // next such line.
        if (fields.size() == 16 && fields[0] == "---" && fields[1] == "$GPGGA") {
            height = number(fields[10]);
            continue;
        }
        if (fields.size() != 13 || fields[1] != "$GPRMC")
            continue;
        const QByteArray &tag = fields[0];
        // The RMC column header also has 13 fields with $GPRMC in the second, so this test is what
        // keeps it from becoming a point.
        if (tag != "---" && tag != "-99" && tag != "254")
            continue;
        const QByteArray lon = nmeaCoordinate(fields[6], fields[7] == "W");
        const QByteArray lat = nmeaCoordinate(fields[4], fields[5] == "S");
        const QByteArray ele = fixed(height, 1);
        // A waypoint leaves the previous point and date alone, so it neither splits the track nor
        // hides a gap between the points around it.
        if (tag == "254") {
            gpx.waypoint(lat, lon, ele);
            continue;
        }
        const NmeaTime time = nmeaTime(fields[10], fields[2]);
        // A separate flag is needed because the previous date may be empty after a point with an
        // unusable time, and a "-99" point must start a new track even then. On the very first
        // point it prevents an empty track.
        if (previousPoint &&
            (tag == "-99" ||
             (previousDate && time.seconds && std::abs(*time.seconds - *previousDate) > kTrackGap)))
            gpx.newTrack();
        gpx.trackPoint(lat, lon, ele, time.text);
        previousPoint = true;
        previousDate = time.seconds;
    }
    return gpx.finish();
}

// GPS2GPX has a member of the same name, which hides this function inside the class; a call from
// there needs the "::" prefix.
bool convertSKYTRAQToGPX(const QString &sourcePath, const QString &gpxPath)
{
    QByteArray text;
    if (!readSource(sourcePath, text))
        return false;
    return WholeFile::writeFile(gpxPath, skytraqLogTextToGPX(text));
}

bool convertBTCD110ToGPX(const QString &sourcePath, const QString &gpxPath)
{
    QByteArray text;
    if (!readSource(sourcePath, text))
        return false;
    return WholeFile::writeFile(gpxPath, btcd110LogTextToGPX(text));
}
