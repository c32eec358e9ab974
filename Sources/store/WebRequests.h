// The two blocking web requests of the album store: reverse geocoding of a position into a
// postal address, and the plain-text talk with the maker's shared server. Both go through
// HttpRequest; hosts are user defaults. Safe on job threads; blocks the calling thread.
#pragma once

#include <QMap>
#include <QString>
#include <optional>

// User defaults that name the peers. A value holding "://" is a base URL used as it stands
// ("http://127.0.0.1:8080"); a bare host name is reached over https (the shared server's bare
// domain gets the prefix "www.").
inline constexpr const char *kReverseGeocodingServerKey = "System.ReverseGeocodingServer";
inline constexpr const char *kReverseGeocodingServerDefault = "https://maps.googleapis.com";
inline constexpr const char *kReverseGeocodingKeyKey = "System.ReverseGeocodingKey";
inline constexpr const char *kSharedServerKey = "System.SharedServer";
inline constexpr int kReverseGeocodingTimeoutSeconds = 5;
inline constexpr int kSharedServerTimeoutSeconds = 30;

// The postal address of the place, or nothing. The texts are item values: they are parsed as
// decimal numbers (point or comma) and written back with six decimals, never passed raw; text
// that is not a coordinate gives nothing without a request.
std::optional<QString> ReverseGeocodingToAddressString(const QString &longitude,
                                                       const QString &latitude);
// Whether addresses can be looked up at all: a server of the user's own is set, or the
// default service, which answers only with a key, has one.
bool ReverseGeocodingIsSet();
// Keys address, CountryName, AdministrativeAreaName, PostalCodeNumber,
// SubAdministrativeAreaName, AddressLine; nothing when none was found.
std::optional<QMap<QString, QString>> ReverseGeocodingToAddressDictionary(const QString &longitude,
                                                                          const QString &latitude);
// The property-list text of the shared server's answer (from "<?xml" on), or nothing; nothing
// without a request when System.SharedServer is empty. path begins with "/" and may hold a query.
std::optional<QString> HTTPTalkWithSharedServer(const QString &path);

// Helpers the requests share, public for tests: the coordinate text formatted from its number
// ("%.6f" in the C locale), or nothing when it is not a finite number in range.
std::optional<QString> FormatCoordinateForURL(const QString &text, double limit);
// Base URL from a user-default value ("host" -> "https://" + hostPrefix + "host", a value with
// "://" unchanged but for a trailing "/"); empty stays empty.
QString BaseURLFromSetting(const QString &value, const QString &hostPrefix = QString());
