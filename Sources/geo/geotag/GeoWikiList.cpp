/*
 * Builds the request address and the cache name for a position, and turns a reply of the service
 * into an HTML page. readEntries is the one parser, and its two callers judge the same reply
 * differently: listHTML shows whatever complete entries could be read, while isCacheable also
 * insists on a whole document without a status element. A reply can therefore be worth showing and
 * still not worth keeping. Nothing is remembered between calls except the constant patterns.
 */
#include "geo/geotag/GeoWikiList.h"

#include "app/MapURLTemplates.h"
#include "store/StringHelpers.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <QXmlStreamReader>
#include <cmath>
#include <numbers>
#include <optional>

namespace GeoWikiList {

namespace {

// One article as read from the reply. An element missing from the reply leaves its text empty or
// its number at 0; the distance is the service's own figure, not worked out from the coordinates.
struct Entry
{
    QString title, summary, url, thumbnail;
    double longitude = 0, latitude = 0, distance = 0;
};

// Reads with the C locale, so "13.4" means the same whatever the user's decimal separator is.
// Unreadable, infinite or NaN text gives 0, which keeps the coordinates finite for directionTo.
double numberOf(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value) ? value : 0;
}

// The service gives article addresses without a scheme ("en.wikipedia.org/wiki/..."); those
// are web addresses. Anything that names another scheme is no link of ours.
QString webAddress(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    static const QRegularExpression schemeLess(
        QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+/"));
    QUrl url(schemeLess.match(trimmed).hasMatch() ? QStringLiteral("https://") + trimmed : trimmed,
             QUrl::StrictMode);
    // A relative path has no host, so this test drops it along with the foreign schemes. Callers
    // take the empty result to mean that there is no link.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return {};
    // The encoded form is pure ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(url.toEncoded());
}

// Reads the whole reply; false when its root is not geonames. Entries come in document order,
// each with the text of its first element of every kind.
bool readEntries(const QByteArray &reply, QList<Entry> *entries, bool *hasStatus, bool *wellFormed)
{
    QXmlStreamReader xml(reply);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("geonames"))
        return false;
    // Holds a value only between the start and end tags of an entry, so a title or lng outside an
    // entry is ignored.
    std::optional<Entry> entry;
    QSet<QString> taken;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            // Tested before the check for an open entry, because a status element can stand
            // directly under the root.
            if (name == QLatin1String("status") && hasStatus)
                *hasStatus = true;
            if (name == QLatin1String("entry")) {
                entry.emplace();
                taken.clear();
                continue;
            }
            if (!entry || taken.contains(name))
                continue;
            QString *text = nullptr;
            if (name == QLatin1String("title"))
                text = &entry->title;
            else if (name == QLatin1String("summary"))
                text = &entry->summary;
            else if (name == QLatin1String("wikipediaUrl"))
                text = &entry->url;
            else if (name == QLatin1String("thumbnailImg"))
                text = &entry->thumbnail;
            const bool number = name == QLatin1String("lng") || name == QLatin1String("lat") ||
                                name == QLatin1String("distance");
            if (!text && !number)
                continue;
            // Marked before the text is read, so the first element of a kind wins even when it is
            // empty.
            taken.insert(name);
            // Child markup is folded into the text rather than raising an error. The reader is
            // left on this element's end tag, so the loop goes on with the next sibling.
            const QString value =
                xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            if (text)
                *text = value;
            else if (name == QLatin1String("lng"))
                entry->longitude = numberOf(value);
            else if (name == QLatin1String("lat"))
                entry->latitude = numberOf(value);
            else
                entry->distance = numberOf(value);
        } else if (xml.isEndElement() && xml.name() == QLatin1String("entry") && entry) {
            // An entry is stored at its end tag, so one cut off by a broken reply is dropped while
            // those before it stay.
            entries->append(*entry);
            entry.reset();
        }
    }
    // The loop also ends on a parse error. That is reported here alone; the return value speaks
    // only for the root element.
    if (wellFormed)
        *wellFormed = !xml.hasError();
    return true;
}

} // namespace

// Works out the angle counterclockwise from east and looks up its sector. From (10, 50) to (9,
// 51), dx is -1 and dy is 1, so a is 45 degrees, the angle is 180 - 45 = 135 and the answer is
// "NW".
QString directionTo(double fromLon, double fromLat, double lon, double lat)
{
    const double dx = lon - fromLon, dy = lat - fromLat;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Written as a negation so that a NaN length is caught too; it also prevents the division by
    // zero below.
    if (!(length > 0) || !std::isfinite(length))
        return QStringLiteral("E");
    // The angle to the horizontal axis, 0 to 90 degrees whatever the signs; the branches below
    // unfold it into the right quadrant.
    const double a = std::fabs(std::asin(dy / length));
    double angle;
    if (dx >= 0 && dy >= 0)
        angle = a;
    else if (dx <= 0 && dy >= 0)
        angle = std::numbers::pi - a;
    else if (dx <= 0 && dy < 0)
        angle = std::numbers::pi + a;
    else
        angle = 2 * std::numbers::pi - a;
    const double degrees = angle * 360 / (2 * std::numbers::pi);
    struct Sector
    {
        double from, to;
        const char *name;
    };
    // Sectors include their lower bound and exclude the upper: 15 is "NE", 75 is already "N". East
    // spans the wrap from 345 through 0 to 15, so it has no row and is the fallback.
    static constexpr Sector sectors[] = {{15, 75, "NE"},  {75, 105, "N"},   {105, 165, "NW"},
                                         {165, 195, "W"}, {195, 255, "SW"}, {255, 285, "S"},
                                         {285, 345, "SE"}};
    for (const Sector &sector : sectors)
        if (degrees >= sector.from && degrees < sector.to)
            return QLatin1String(sector.name);
    return QStringLiteral("E");
}

// Coordinates are written in fixed notation, so a tiny value never turns into an exponent such as
// 1e-05.
QUrl requestURL(const QString &urlTemplate, double longitude, double latitude,
                const QString &language, const QString &account)
{
    QUrl url(MapURLTemplates::fillTemplate(
        urlTemplate, {{QStringLiteral("[LON]"), QString::number(longitude, 'f', 9)},
                      {QStringLiteral("[LAT]"), QString::number(latitude, 'f', 9)},
                      {QStringLiteral("[LANG]"), language}}));
    if (!account.isEmpty()) {
        // Starts from the query the filled template already has, so its parameters survive
        // setQuery.
        QUrlQuery query(url);
        // QUrlQuery expects values that are already percent-encoded. Encoding first sends "a+b" as
        // "a%2Bb" instead of a bare plus sign.
        query.addQueryItem(QStringLiteral("username"),
                           QString::fromLatin1(QUrl::toPercentEncoding(account)));
        url.setQuery(query);
    }
    return url;
}

QString cacheFileName(const QString &cacheFolder, const QString &language, double longitude,
                      double latitude)
{
    // The language becomes part of a file name, so a code containing a slash or a dot is refused.
    static const QRegularExpression plainCode(QStringLiteral("^[A-Za-z][A-Za-z-]{0,15}$"));
    if (!plainCode.match(language).hasMatch() || !std::isfinite(longitude) ||
        !std::isfinite(latitude))
        return {};
    // Coordinates are cut, not rounded, to millionths of a degree: "en" at 2.5, -33.25 gives
    // wiki_en_2500000_-33250000.xml. Positions that agree to that precision share a file. The
    // finiteness test above matters because converting NaN or infinity to an integer is undefined.
    return cacheFolder + QStringLiteral("/wiki_") + language + QLatin1Char('_') +
           QString::number(qint64(std::trunc(longitude * 1000000))) + QLatin1Char('_') +
           QString::number(qint64(std::trunc(latitude * 1000000))) + QStringLiteral(".xml");
}

bool isCacheable(int httpStatus, const QByteArray &body)
{
    if (httpStatus != 200)
        return false;
    // The entries are read just to walk the whole document. A reply without any entry still counts
    // as cacheable.
    QList<Entry> entries;
    bool hasStatus = false, wellFormed = false;
    return readEntries(body, &entries, &hasStatus, &wellFormed) && !hasStatus && wellFormed;
}

QString listHTML(const QByteArray &reply, double longitude, double latitude)
{
    QList<Entry> entries;
    // Neither flag is asked for, so a status element or a broken tail does not stop the page. A
    // geonames reply without entries gives a page with an empty paragraph, any other root an empty
    // string.
    if (!readEntries(reply, &entries, nullptr, nullptr))
        return {};
    QString html = QStringLiteral(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
        "<html><head><meta http-equiv=\"content-type\" content=\"text/html;charset=UTF-8\">\n"
        "<style type=\"text/css\">\n"
        "  body { margin-left: 10px; margin-top: 10px; margin-right: 10px; margin-bottom: 10px; "
        "background: #FFFFFF; }\n"
        "  p { color: #000000; font-size: 12px; font-family: Verdana, Arial, Helvetica, "
        "sans-serif; line-height: 150%; }\n"
        "  .gray_text { color: #666666; font-size: 10px; }\n"
        "  a:link { color: #666666; } \n  a:visited {color: #666666; }\n  a:hover { color: "
        "#666666; }\n  a:active { color: #666666; }\n"
        "</style></head><body><p align=\"left\">\n");
    for (const Entry &entry : entries) {
        const QString direction = directionTo(longitude, latitude, entry.longitude, entry.latitude);
        const QString url = webAddress(entry.url);
        const QString thumbnail = webAddress(entry.thumbnail);
        // The four texts go in through one arg call, so a "%1" inside a title is not taken for a
        // placeholder. The direction is used twice, as the label and in the image name
        // (arrow_NW.gif), so the names in directionTo must match the image files.
        html += QStringLiteral("<b>%1</b><br/><img src=\"arrow_%2.gif\" align=\"absmiddle\" "
                               "width=\"16\" height=\"16\" /> <span class=\"gray_text\">%2 "
                               "%3</span><br/>%4")
                    .arg(HTMLEncodeWithApostrophe(entry.title), direction,
                         QString::asprintf("%1.1f km", entry.distance),
                         HTMLEncodeWithApostrophe(entry.summary));
        // An entry whose address was refused is still listed, just without its link. The address
        // is escaped again for HTML because percent-encoding leaves characters such as "&" alone.
        if (!url.isEmpty())
            html += QStringLiteral(" <a href=\"%1\" target=\"_blank\">Wikipedia</a>")
                        .arg(HTMLEncodeWithApostrophe(url));
        html += QStringLiteral("<br/>");
        if (!thumbnail.isEmpty())
            html +=
                QStringLiteral("<img src=\"%1\"/><br/>").arg(HTMLEncodeWithApostrophe(thumbnail));
        html += QStringLiteral("&nbsp;<br/>\n");
    }
    html += QStringLiteral("</p></body></html>\n");
    return html;
}

} // namespace GeoWikiList
