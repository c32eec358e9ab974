// The addresses of the map pages, the place search and the GeoNames nearby-articles query,
// and the one way to fill their placeholders. Hosts are user defaults (scheme and host, no
// trailing slash). Free functions; safe on any thread.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace MapURLTemplates {

// User defaults holding the hosts, and their values when unset.
inline constexpr const char *kMapServerKey = "Hosts.MapServer";
inline constexpr const char *kGeoNamesKey = "Hosts.GeoNames";
inline constexpr const char *kDefaultMapServer = "https://maps.orvostudio.example";
inline constexpr const char *kDefaultGeoNames = "https://secure.geonames.org";

QString mapServer();
QString geoNamesServer();

QString getGMAP_POINTER_URL();
QString getGMAP_LOCATOR_URL();
QString getGMAP_LOCATOR_HEADING_URL();
QString getGEOCODER_SERVER();
QString getGEOCODER_PROGRAM();
QString getGWIKI_URL();

// Replaces each placeholder ("[LON]") with its value percent-encoded as UTF-8, in one pass:
// a value that itself looks like a placeholder stays as it is. Unknown placeholders are kept.
using Values = QList<QPair<QString, QString>>;
QString fillTemplate(const QString &urlTemplate, const Values &values);

// The place search request for a place text.
QString geocoderRequestURL(const QString &placeText);
// Whether places can be looked up by name: the map server's default is a placeholder until the
// maker's host is known, so only a host the user set answers.
bool geocoderIsSet();

} // namespace MapURLTemplates
