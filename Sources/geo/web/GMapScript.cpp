/*
 * Turns values into script text and addresses for the map page, and reads the page's answers back.
 * Single markers and the full rebuild share one test for a usable position and one argument
 * format, so the page gets the same marker either way. In the other direction, links and state
 * texts are taken apart strictly, and a malformed one gives an empty link or level 0. pageURL
 * packs the start values and the available picture sources into the page's query.
 */
#include "geo/web/GMapScript.h"

#include "app/ServiceSettings.h"
#include "geo/map/MapBasemaps.h"
#include "platform/Resources.h"
#include "platform/ui/WebPage.h"

#include <QUrlQuery>
#include <cmath>

namespace GMapScript {

namespace {

// Plain notation without an exponent and with a point as decimal sign, whatever the user's locale.
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// A 0 in either coordinate stands for no position, so an item exactly on the equator or the zero
// meridian gets no marker. A longitude of 200 passes, a latitude of 91 does not.
bool usable(const Marker &marker)
{
    return std::isfinite(marker.lon) && std::isfinite(marker.lat) && marker.lon != 0 &&
           marker.lat != 0 && std::abs(marker.lon) <= 360 && std::abs(marker.lat) <= 90;
}

// The order is longitude, latitude, heading, address, id, and the page's functions depend on it. A
// heading that is not finite is sent as -1.0; the address goes through JSON so that its quotes
// cannot break the script.
QString markerArguments(const Marker &marker)
{
    const double heading = std::isfinite(marker.heading) ? marker.heading : -1;
    return fixed(marker.lon, 9) + QStringLiteral(", ") + fixed(marker.lat, 9) +
           QStringLiteral(", ") + fixed(heading, 1) + QStringLiteral(", ") +
           WebPage::jsonLiteral(marker.url) + QStringLiteral(", ") + QString::number(marker.id);
}

// The integer at the start of a text (as the links carry it); 0 when none.
int leadingInteger(const QString &text)
{
    // Takes an optional sign and the digits after it: "12,5" gives 12. A lone sign or a number too
    // large for int gives 0 through toInt().
    qsizetype end = 0;
    if (end < text.size() && (text[end] == u'-' || text[end] == u'+'))
        ++end;
    while (end < text.size() && text[end].isDigit())
        ++end;
    return text.left(end).toInt();
}

} // namespace

QString thumbnailURL(const QString &thumbnailPath)
{
    // An apostrophe is legal in an address and stays as it is even when fully encoded, so it is
    // replaced separately.
    return QString::fromLatin1(QUrl::fromLocalFile(thumbnailPath).toEncoded(QUrl::FullyEncoded))
        .replace(QLatin1Char('\''), QLatin1String("%27"));
}

std::optional<QString> addImageMarker(const Marker &marker)
{
    if (!usable(marker))
        return std::nullopt;
    return QStringLiteral("addImageMarker(") + markerArguments(marker) + QLatin1Char(')');
}

QString removeImageMarker(int id)
{
    return QStringLiteral("removeImageMarker(%1)").arg(id);
}

QString removeAllImageMarkers()
{
    return QStringLiteral("removeAllImageMarkers()");
}

QString panToImageMarker(int id)
{
    return QStringLiteral("panToImageMarker(%1)").arg(id);
}

QString setZoomLevel(int level)
{
    return QStringLiteral("map.setZoom(%1)").arg(level - 1);
}

QString showAllMarkers()
{
    return QStringLiteral("showAllMarkers();");
}

QString dragZoom(bool on)
{
    return on ? QStringLiteral("startDragZoom();") : QStringLiteral("stopDragZoom();");
}

// The old markers go before the new ones are added, and showing all comes last so that it covers
// the new set. Without a usable marker the page receives an empty list, which is still valid
// script.
QString rebuild(int level, const QList<Marker> &markers)
{
    QString list;
    // Room for about 120 characters a marker, to save reallocations; longer texts still fit.
    list.reserve(markers.size() * 120);
    for (const Marker &marker : markers)
        if (usable(marker)) {
            // Tests the text and not the loop position, so skipped markers leave no stray comma.
            if (!list.isEmpty())
                list += QLatin1Char(',');
            list += QLatin1Char('[') + markerArguments(marker) + QLatin1Char(']');
        }
    return setZoomLevel(level) + QLatin1Char(';') + removeAllImageMarkers() +
           QStringLiteral(";addImageMarkers([") + list + QStringLiteral("]);") + showAllMarkers();
}

// The kind and the prefix must both match a row of the table. "action" with "open_item_12" gives
// {Open, 12}; an item link without a number keeps id 0. Anything unknown gives a link of kind
// None.
Link parseLink(const QString &kind, const QString &name)
{
    struct Prefix
    {
        const char *kind, *prefix;
        Link::Kind link;
    };
    static constexpr Prefix prefixes[] = {
        {"action", "switch_item_", Link::Switch},
        {"action", "show_item_", Link::Show},
        {"action", "open_item_", Link::Open},
        {"action", "locate_item_", Link::Locate},
        {"event", "dragzoom_done_", Link::DragZoomDone},
    };
    for (const Prefix &p : prefixes) {
        if (kind != QLatin1String(p.kind) || !name.startsWith(QLatin1String(p.prefix)))
            continue;
        const QString rest = name.mid(qsizetype(qstrlen(p.prefix)));
        Link link;
        link.kind = p.link;
        if (p.link != Link::DragZoomDone) {
            link.id = leadingInteger(rest);
            return link;
        }
        const QStringList fields = rest.split(QLatin1Char(','));
        if (fields.size() != 4)
            return {};
        for (const QString &field : fields) {
            bool ok = false;
            const double value = field.toDouble(&ok);
            if (!ok || !std::isfinite(value))
                return {};
            link.bounds.append(value);
        }
        return link;
    }
    return {};
}

QUrl showItemURL(const QString &mapServer, double latitude, double longitude)
{
    QUrl url(mapServer);
    // Replaces any path in the server's address, as setQuery below replaces any query.
    url.setPath(QStringLiteral("/maps/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("lat"), fixed(latitude, 6));
    query.addQueryItem(QStringLiteral("lon"), fixed(longitude, 6));
    url.setQuery(query);
    return url;
}

// Drops the first 15 characters and the last one, then expects four comma-separated fields. If
// they are "10, 20, 4, 1", the third gives zoom 4 and the result is 5. A zoom of 0 gives 1, which
// keeps 0 free for an unreadable state.
int zoomLevelOfState(const QString &state)
{
    constexpr int kPrefix = 15;
    if (state.size() < kPrefix + 1)
        return 0;
    const QStringList fields =
        state.mid(kPrefix, state.size() - kPrefix - 1).split(QLatin1Char(','));
    if (fields.size() != 4)
        return 0;
    bool ok = false;
    const int zoom = fields[2].trimmed().toInt(&ok);
    return ok && zoom >= 0 ? zoom + 1 : 0;
}

QUrl pageURL(const QString &pageFile, const PageValues &values)
{
    QUrl url = QUrl::fromLocalFile(pageFile);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("mode"), values.mode);
    query.addQueryItem(QStringLiteral("lon"), fixed(values.lon, 9));
    query.addQueryItem(QStringLiteral("lat"), fixed(values.lat, 9));
    query.addQueryItem(QStringLiteral("level"), QString::number(values.level));
    query.addQueryItem(QStringLiteral("maptype"), QString::number(values.mapType));
    query.addQueryItem(QStringLiteral("heading"), fixed(values.heading, 1));
    query.addQueryItem(QStringLiteral("mapzoomcontrol"),
                       values.zoomControl ? QStringLiteral("1") : QStringLiteral("0"));
    const QString tiles = ServiceSettings::tileServer();
    // The tile items are sent when the setting names an http or https host; otherwise the page
    // gets neither address nor credit.
    if (!tileOrigin(tiles).isEmpty()) {
        query.addQueryItem(QStringLiteral("tiles"),
                           QString::fromLatin1(QUrl::toPercentEncoding(tiles)));
        query.addQueryItem(QStringLiteral("credit"), QString::fromLatin1(QUrl::toPercentEncoding(
                                                         ServiceSettings::tileCredit(tiles))));
    }
    const QString cell = Resources::path(MapBasemaps::cellAt(0, 0)->relativePath());
    // Cuts as many characters as "1/01_18.jpg" has from the end, so it relies on the cell at 0, 0
    // having a name of that length.
    if (!cell.isEmpty()) {
        // The folder holding the quadrant folders: NASAMap/.
        const QString folder = cell.left(cell.size() - QStringLiteral("1/01_18.jpg").size());
        // Encoded a second time: a space is %20 in the file address and %2520 in the query, so
        // that decoding the query once gives back an intact address.
        query.addQueryItem(QStringLiteral("cells"),
                           QString::fromLatin1(QUrl::toPercentEncoding(
                               QString::fromLatin1(QUrl::fromLocalFile(folder).toEncoded()))));
    }
    const QString earth = Resources::path(QStringLiteral("images/Earth1800x900.jpg"));
    if (!earth.isEmpty())
        query.addQueryItem(QStringLiteral("earth"),
                           QString::fromLatin1(QUrl::toPercentEncoding(
                               QString::fromLatin1(QUrl::fromLocalFile(earth).toEncoded()))));
    url.setQuery(query);
    return url;
}

QString tileOrigin(const QString &tileTemplate)
{
    // Tolerant parsing, since a tile template may hold braces that strict parsing would refuse.
    const QUrl url(tileTemplate, QUrl::TolerantMode);
    if ((url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        url.host().isEmpty())
        return {};
    QString origin = url.scheme() + QStringLiteral("://") + url.host();
    // port() is -1 when the address names none, so the origin carries a port just when one was
    // written, such as ":8080".
    if (url.port() > 0)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

} // namespace GMapScript
