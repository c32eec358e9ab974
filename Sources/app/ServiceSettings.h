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
// The credit a map shows for the tiles of that template, plain text: OpenStreetMap's
// contributors for its tiles, else the tile host; empty without a host.
QString tileCredit(const QString &tileTemplate);

QString geoNamesUser();
void setGeoNamesUser(const QString &account);

inline constexpr const char *kFlickrKeychainService = "Orvo Studio Flickr";
// Older settings files kept them as user defaults; they are still read, and leave the
// defaults file for the keychain as soon as a keychain takes them.
inline constexpr const char *kLegacyFlickrKeyKey = "Flickr.APIKey";
inline constexpr const char *kLegacyFlickrSecretKey = "Flickr.APISecret";

struct FlickrApplication
{
    QString key;
    QString secret;
};
// What was kept for this run when no keyring could store it, else what is stored.
FlickrApplication flickrApplication();
// True while the defaults file still holds the key or the secret in clear.
bool flickrApplicationInDefaults();
// False (with the keychain's reason) when either could not be stored.
bool setFlickrApplication(const FlickrApplication &application, QString *error = nullptr);
// Without a keyring: the key and secret serve until the program quits, and are never written
// anywhere. A later store in the keyring ends this.
void keepFlickrApplicationForSession(const FlickrApplication &application);

} // namespace ServiceSettings
