// The nearby-articles list of the geotag page: the GeoNames request for a position, which
// replies are kept in the album's cache and under which file name, the compass point of an
// article seen from the position, and the HTML list made from a reply. Pure functions;
// safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace GeoWikiList {

// The user default holding the account name the service wants (empty by default).
inline constexpr const char *kAccountKey = "Hosts.GeoNamesUser";

// The compass point ("E", "NE", "N" ... "SE") from (fromLon, fromLat) to (lon, lat), in plain
// degrees; "E" when the points coincide.
QString directionTo(double fromLon, double fromLat, double lon, double lat);

// The request for the articles near a position in a language; the account name goes along
// as username= when it is not empty.
QUrl requestURL(const QString &urlTemplate, double longitude, double latitude,
                const QString &language, const QString &account);

// The cache file of a position and language inside the cache folder; empty for a language
// code that is not a plain code (letters and "-").
QString cacheFileName(const QString &cacheFolder, const QString &language, double longitude,
                      double latitude);

// A reply worth keeping: HTTP 200, a document whose root is geonames and that carries no
// status element (the service's way of saying no).
bool isCacheable(int httpStatus, const QByteArray &body);

// The article page for a reply, seen from (longitude, latitude): every entry with its title,
// compass arrow, distance, summary and article link. Texts are escaped; links and
// thumbnails other than http or https are left out. Anything but a geonames document gives
// the empty page.
QString listHTML(const QByteArray &reply, double longitude, double latitude);

} // namespace GeoWikiList
