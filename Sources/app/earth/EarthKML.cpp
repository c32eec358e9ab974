/*
 * Builds a KML text by filling named placeholders in template fragments and joining the results in
 * a fixed order: head, tracks, waypoints, neck, photo placemarks, tail. The fragments must be
 * loaded first, because document() uses whatever text they hold without checking it. leftOut() and
 * document() put photos through the same tests, so a located photo is either written or reported,
 * and a change to one loop belongs in the other too. For each photo written, Location gives the
 * position, utcTime() the time stamp and balloon() the pop-up HTML, whose picture size comes from
 * fitted().
 */
#include "app/earth/EarthKML.h"

#include "platform/Resources.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"
#include "store/StringHelpers.h"

#include <QFile>
#include <QTimeZone>
#include <QUrl>
#include <QVariantMap>
#include <cmath>

namespace EarthKML {

namespace {

QString escaped(const QString &text)
{
    return XMLEncode(text);
}

QString urlSegments(const QString &path)
{
    return URLPathEncode(path);
}

// Text that is no number, or that reads as infinite or NaN, becomes 0, so the element still holds
// a number. With one decimal, " 12.34 " gives "12.3" and an empty string gives "0.0".
QString number(const QString &stored, int decimals)
{
    bool ok = false;
    const double value = stored.trimmed().toDouble(&ok);
    return QString::number(ok && std::isfinite(value) ? value : 0.0, 'f', decimals);
}

// Clears ok on failure and leaves it alone on success, so one flag can gather the outcome of
// several reads. The caller must set it to true beforehand.
QString readFragment(const char *name, bool *ok)
{
    QFile file(Resources::path(QStringLiteral("templates/") + QLatin1String(name)));
    // An empty path counts as a missing fragment, just like a file that does not open.
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly)) {
        *ok = false;
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// What QFileInfo::completeBaseName gives of a single path component, without its cost.
QString withoutLastSuffix(const QString &name)
{
    // Only the last dot counts: "trip.2.jpg" gives "trip.2", and a name without a dot stays whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString balloon(const QMap<QString, QString> &item, const Input &input)
{
    const QString date = item.value(QStringLiteral("CaptureDate"));
    const QString note = item.value(QStringLiteral("Description"));
    const QString keywords = item.value(QStringLiteral("Keywords"));
    const QString file = item.value(QStringLiteral("File"));
    // A missing or unreadable width or height reads as 0, for which fitted() returns the whole
    // box.
    const QSize size = fitted(item.value(QStringLiteral("Width")).toInt(),
                              item.value(QStringLiteral("Height")).toInt(), input.balloon);
    const QString video = item.value(QStringLiteral("VideoFile"));
    QString html = QStringLiteral("<div align='left'><b>%1</b><br/>").arg(escaped(date));
    if (!note.isEmpty())
        html += escaped(note) + QStringLiteral("<br/>");
    if (!keywords.isEmpty())
        html += XMLEncodedKeywords(keywords, QStringLiteral(" ")) + QStringLiteral("<br/>");
    html += QStringLiteral("<br/></div><div align='center'>");
    // The three values go in through a single arg() call, so a "%2" inside an encoded picture path
    // is not taken for a place marker. The folder arrives encoded and only the file name is
    // encoded here; the joined path is then escaped for the attribute.
    html +=
        QStringLiteral("<img src='%1' width='%2' height='%3' /><br/><span style='font-size:10px; "
                       "line-height:150%; color:#999999'>")
            .arg(escaped(input.pictureFolder + QLatin1Char('/') + urlSegments(file)),
                 QString::number(size.width()), QString::number(size.height()));
    // For a video the caption shows the video's name, while the picture above it still comes from
    // File.
    html += escaped(withoutLastSuffix(video.isEmpty() ? file : video));
    html += QStringLiteral("</span></div>");
    // A "]]>" in the text would end the CDATA section early. It is split over two sections, the
    // first ending after "]]" and the second starting with ">", so a reader gets the same
    // characters back.
    return QStringLiteral("<![CDATA[") +
           html.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>")) +
           QStringLiteral("]]>");
}

// Each read once: reading a number is the dearest step of a placemark.
struct Location
{
    double longitude = 0;
    double latitude = 0;

    explicit Location(const QMap<QString, QString> &item)
        : longitude(item.value(QStringLiteral("Longitude")).toDouble()),
          latitude(item.value(QStringLiteral("Latitude")).toDouble())
    {
    }
    // A missing or unreadable coordinate parses to 0, so a zero in either one means the photo has
    // no position. Infinite and NaN values are refused because they cannot be written as KML
    // numbers.
    bool isKnown() const
    {
        return longitude != 0 && latitude != 0 && std::isfinite(longitude) &&
               std::isfinite(latitude);
    }
};

// An item without a VideoFile is judged by File alone; with one, both names must pass.
bool hasPackageNames(const QMap<QString, QString> &item)
{
    const QString video = item.value(QStringLiteral("VideoFile"));
    return IsSinglePathComponent(item.value(QStringLiteral("File"))) &&
           (video.isEmpty() || IsSinglePathComponent(video));
}

QString fill(const QString &fragment, const QList<QPair<const char *, QString>> &values)
{
    QHash<QString, QString> table;
    for (const auto &[name, value] : values)
        table.insert(QLatin1String(name), value);
    return fillPlaceholders(fragment, table);
}

} // namespace

bool Fragments::load()
{
    bool ok = true;
    head = readFragment("earth_kmlhead", &ok);
    track = readFragment("earth_kmltrack", &ok);
    waypoint = readFragment("earth_kmlwaypoint", &ok);
    neck = readFragment("earth_kmlneck", &ok);
    item = readFragment("earth_kmlitem", &ok);
    itemHeading = readFragment("earth_kmlitem_heading", &ok);
    tail = readFragment("earth_kmltail", &ok);
    return ok;
}

QString trackColor(double red, double green, double blue, double alpha)
{
    // The cast to an integer truncates, so the small addition keeps a product that lands a hair
    // below a whole number from losing a step. It is too small to lift 255 to 256. A component
    // that is not finite counts as 0.
    const auto byte = [](double component) -> std::uint32_t {
        return std::uint32_t(
            std::clamp(std::isfinite(component) ? component * 255 : 0.0, 0.0, 255.0) + 1e-4);
    };
    // Alpha takes the highest byte and red the lowest, so opaque red packs to 0xff0000ff.
    return GetRGBAString(byte(alpha) << 24 | byte(blue) << 16 | byte(green) << 8 | byte(red));
}

// A heading of 200 becomes 380 and is shown as "20.0"; 180 gives exactly 360, which is not above
// the limit and stays "360.0".
QString shownHeading(double heading)
{
    double shown = heading + 180;
    if (shown > 360)
        shown -= 360;
    return QString::number(shown, 'f', 1);
}

QSize fitted(int width, int height, const QSize &box)
{
    if (width <= 0 || height <= 0)
        return box;
    // The longer side takes the box's full length and the other follows in proportion: 4000 x 3000
    // in a 320 x 320 box gives 320 x 240. The product is made in 64 bits so that large pictures
    // cannot overflow it.
    if (width > height)
        return QSize(box.width(), int(qint64(box.width()) * height / width));
    return QSize(int(qint64(box.height()) * width / height), box.height());
}

QString utcTime(const QString &captureDate, double zoneHours)
{
    // A full date and time has 19 characters; anything shorter or longer is turned away before the
    // parsing.
    if (captureDate.size() != 19)
        return QString();
    const QDateTime local = DataListHandle::parseCaptureDate(captureDate);
    if (!local.isValid())
        return QString();
    // The clock reading is relabelled as UTC before the shift, so the computer's own time zone and
    // daylight saving play no part. With a zone of 5.5 hours, 19800 seconds are taken off and
    // 12:00:00 becomes 06:30:00; the date moves too when midnight is crossed.
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    const QDateTime utc = wall.addSecs(-qint64(std::llround(zoneHours * 3600)));
    const QDate date = utc.date();
    const QTime time = utc.time();
    // QDateTime's own formatting goes through the calendar and locale machinery at many times
    // the cost; years of other than four digits keep its form.
    if (date.year() < 1 || date.year() > 9999)
        return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    char16_t text[] = u"0000-00-00T00:00:00Z";
    // Writes the digits from right to left over the zeros of the pattern, so short values keep
    // their leading zeros: month 7 gives "07".
    const auto put = [&text](int at, int digits, int value) {
        for (int i = at + digits - 1; i >= at; --i, value /= 10)
            text[i] = char16_t(u'0' + value % 10);
    };
    put(0, 4, date.year());
    put(5, 2, date.month());
    put(8, 2, date.day());
    put(11, 2, time.hour());
    put(14, 2, time.minute());
    put(17, 2, time.second());
    // The length of 20 leaves out the array's closing zero.
    return QString(reinterpret_cast<const QChar *>(text), 20);
}

// Photos without a position are not reported, as they have no place on the map anyway. The list is
// empty when photos are not shown.
QStringList leftOut(const Input &input)
{
    QStringList names;
    if (input.showPhotos)
        for (const auto &[id, item] : input.photos)
            if (Location(item).isKnown() &&
                (!hasPackageNames(item) || input.linkedOut.contains(id)))
                names << item.value(QStringLiteral("File"));
    return names;
}

QString document(const Fragments &fragments, const Input &input)
{
    QString kml = fill(fragments.head,
                       {{"Title", escaped(input.title)}, {"IconURL", escaped(input.iconURL)}});
    if (input.showTracks)
        for (const QVariant &record : input.tracks) {
            const QVariantMap track = record.toMap();
            QString points;
            // KML wants longitude before latitude, with commas inside a point and blanks between
            // points.
            for (const QVariant &p : track.value(QStringLiteral("TRKPT")).toList()) {
                const QVariantMap point = p.toMap();
                points += QStringLiteral(" %1,%2,%3")
                              .arg(number(point.value(QStringLiteral("LON")).toString(), 6),
                                   number(point.value(QStringLiteral("LAT")).toString(), 6),
                                   number(point.value(QStringLiteral("ELE")).toString(), 1));
            }
            kml += fill(fragments.track,
                        {{"TrackPoints", points},
                         {"TrackName", escaped(track.value(QStringLiteral("NAME")).toString())},
                         {"TrackColor", input.trackColor},
                         {"TrackWidth", QString::number(input.trackWidth, 'f', 1)}});
        }
    if (input.showWaypoints)
        for (const QVariant &record : input.waypoints) {
            const QVariantMap point = record.toMap();
            kml += fill(fragments.waypoint,
                        {{"ItemName", escaped(point.value(QStringLiteral("NAME")).toString())},
                         {"ItemDescription",
                          escaped(point.value(QStringLiteral("DESCRIPTION")).toString())},
                         {"Longitude", number(point.value(QStringLiteral("LON")).toString(), 6)},
                         {"Latitude", number(point.value(QStringLiteral("LAT")).toString(), 6)},
                         {"Elevation", number(point.value(QStringLiteral("ELE")).toString(), 1)}});
        }
    // Neck and tail go in as they are, without filling, so a placeholder added to either would
    // reach the document unreplaced.
    kml += fragments.neck;
    if (input.showPhotos)
        for (const auto &[id, item] : input.photos) {
            const Location location(item);
            if (!location.isKnown() || !hasPackageNames(item) || input.linkedOut.contains(id))
                continue;
            const QString heading = item.value(QStringLiteral("Heading"));
            // A photo without a heading uses a fragment of its own, so its empty Heading value
            // below is not meant to show.
            QString placemark = heading.isEmpty() ? fragments.item : fragments.itemHeading;
            const QString time =
                utcTime(item.value(QStringLiteral("CaptureDate")), input.logsTimeZoneHours);
            // This must come before the filling, while the marker is still in the text. The search
            // is for this exact string, so the templates must keep the element on one line without
            // extra blanks.
            if (time.isEmpty()) // a time stamp needs a time: without one the element goes
                placemark = findReplace(
                    placemark, QStringLiteral("<TimeStamp><when>$Time$</when></TimeStamp>"),
                    QString());
            const QString name = QString::number(id);
            kml +=
                fill(placemark,
                     {{"ID", name},
                      {"ItemName", name},
                      {"Longitude", QString::number(location.longitude, 'f', 6)},
                      {"Latitude", QString::number(location.latitude, 'f', 6)},
                      {"Elevation", number(item.value(QStringLiteral("Elevation")), 1)},
                      {"Time", time},
                      {"Heading", heading.isEmpty() ? QString() : shownHeading(heading.toDouble())},
                      {"ItemDescription", balloon(item, input)}});
        }
    kml += fragments.tail;
    return kml;
}

} // namespace EarthKML
