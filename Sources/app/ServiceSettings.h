// The online services a user sets in Preferences > Services: the map tile server (by default
// OpenStreetMap's standard tiles, credited on every map), the GeoNames account name, and the
// key and secret of the user's own Flickr application, which live in the keychain. Every map,
// page and client reads them here. Safe on any thread (the keychain calls block).
#pragma once

#include <QString>

namespace ServiceSettings {

inline constexpr const char *kTileServerKey = "Hosts.TileServer";
inline constexpr const char *kDefaultTileServer = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr const char *kGeoNamesUserKey = "Hosts.GeoNamesUser";

// The tile address template: the user's, else OpenStreetMap's.
QString tileServer();
// What the user set (empty when the default is used).
QString customTileServer();
void setTileServer(const QString &tileTemplate);

QString geoNamesUser();
void setGeoNamesUser(const QString &account);

inline constexpr const char *kFlickrKeychainService = "Orvo Studio Flickr";
// Older settings files kept them as user defaults; they are still read, and leave the
// defaults file when the page stores them in the keychain.
inline constexpr const char *kLegacyFlickrKeyKey = "Flickr.APIKey";
inline constexpr const char *kLegacyFlickrSecretKey = "Flickr.APISecret";

struct FlickrApplication
{
    QString key;
    QString secret;
};
FlickrApplication flickrApplication();
// True while the defaults file still holds the key or the secret in clear.
bool flickrApplicationInDefaults();
// False (with the keychain's reason) when either could not be stored.
bool setFlickrApplication(const FlickrApplication &application, QString *error = nullptr);

} // namespace ServiceSettings
