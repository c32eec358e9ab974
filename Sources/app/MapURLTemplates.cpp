/*
 * Builds request addresses by joining a configurable host to a fixed path and query. The getters
 * return templates whose bracketed placeholders are still open; fillTemplate() puts the values in.
 * The place search has no placeholder, so geocoderRequestURL() appends the encoded text directly.
 */
#include "app/MapURLTemplates.h"

#include "platform/ServiceHosts.h"

#include <QUrl>

namespace MapURLTemplates {

namespace {

constexpr const char *kPointerQuery =
    "/gmap/map_pointer_v3/?lon=[LON]&lat=[LAT]&width=[WIDTH]&height=[HEIGHT]&level=[LEVEL]"
    "&maptype=[MAPTYPE]&mapserver=1&mapzoomcontrol=0&autosize=1&heading=[HEADING]";
constexpr const char *kLocatorQuery =
    "?lon=[LON]&lat=[LAT]&width=[WIDTH]&height=[HEIGHT]&level=[LEVEL]&maptype=[MAPTYPE]"
    "&mapserver=1&mapzoomcontrol=1&maptypebuttons=1&language=[LANGUAGE]";
constexpr const char *kGeocoderProgram = "/gmap/map_search/?address=";
constexpr const char *kWikiQuery = "/findNearbyWikipedia?lat=[LAT]&lng=[LON]&lang=[LANG]";

} // namespace

QString mapServer()
{
    return ServiceHost(kMapServerKey, kDefaultMapServer);
}

QString geoNamesServer()
{
    return ServiceHost(kGeoNamesKey, kDefaultGeoNames);
}

QString getGMAP_POINTER_URL()
{
    return mapServer() + QLatin1String(kPointerQuery);
}

QString getGMAP_LOCATOR_URL()
{
    return mapServer() + QStringLiteral("/gmap/map_locator0_v3/") + QLatin1String(kLocatorQuery);
}

QString getGMAP_LOCATOR_HEADING_URL()
{
    return mapServer() + QStringLiteral("/gmap/map_locator1_v3/") + QLatin1String(kLocatorQuery);
}

QString getGEOCODER_SERVER()
{
    return mapServer();
}

QString getGEOCODER_PROGRAM()
{
    return QLatin1String(kGeocoderProgram);
}

QString getGWIKI_URL()
{
    return geoNamesServer() + QLatin1String(kWikiQuery);
}

// Copies the text before each bracket pair, then the value or the untouched placeholder. With the
// one value {"[LON]", "1,5"}, "?lon=[LON]&x=[Y]" becomes "?lon=1%2C5&x=[Y]".
QString fillTemplate(const QString &urlTemplate, const Values &values)
{
    QString filled;
    filled.reserve(urlTemplate.size() + 64);
    qsizetype at = 0;
    while (at < urlTemplate.size()) {
        const qsizetype open = urlTemplate.indexOf(QLatin1Char('['), at);
        const qsizetype close = open < 0 ? -1 : urlTemplate.indexOf(QLatin1Char(']'), open);
        // Without a complete pair the rest is copied unchanged, so an unclosed bracket loses no
        // text.
        if (open < 0 || close < 0) {
            filled += QStringView(urlTemplate).mid(at);
            break;
        }
        filled += QStringView(urlTemplate).mid(at, open - at);
        // The slice keeps both brackets, so the names in values must carry them too. If a name
        // occurs twice, the first entry wins.
        const QStringView placeholder = QStringView(urlTemplate).mid(open, close - open + 1);
        bool replaced = false;
        for (const auto &[name, value] : values) {
            if (placeholder == name) {
                // Percent-encoded output is plain ASCII, so reading it as Latin-1 loses nothing.
                filled += QString::fromLatin1(QUrl::toPercentEncoding(value));
                replaced = true;
                break;
            }
        }
        if (!replaced)
            filled += placeholder;
        at = close + 1;
    }
    return filled;
}

QString geocoderRequestURL(const QString &placeText)
{
    return getGEOCODER_SERVER() + getGEOCODER_PROGRAM() +
           QString::fromLatin1(QUrl::toPercentEncoding(placeText));
}

bool geocoderIsSet()
{
    // Compares the host in effect, so a user default that repeats the built-in address still
    // counts as not set.
    return mapServer() != QLatin1String(kDefaultMapServer);
}

} // namespace MapURLTemplates
