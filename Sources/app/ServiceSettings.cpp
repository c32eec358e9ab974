/*
 * Reads and writes the user's service settings. The tile server and the GeoNames account are plain
 * user defaults, trimmed on the way in and out. The Flickr key and secret take a longer path: a
 * pair kept in memory for the run comes first, then the keychain, with the older defaults entries
 * as the legacy source. That in-memory pair is the state shared between threads here, and
 * sessionMutex guards it.
 */
#include "app/ServiceSettings.h"

#include "platform/Keychain.h"
#include "platform/LegacySecret.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"

#include <QMutex>
#include <QUrl>
#include <optional>

namespace ServiceSettings {

namespace {

const QString kKeyAccount = QStringLiteral("api-key");
const QString kSecretAccount = QStringLiteral("api-secret");

// An empty value removes the key rather than storing an empty string, so a cleared setting and one
// that was never set read alike.
void setOrRemove(const char *key, const QString &value)
{
    UserDefaults &defaults = UserDefaults::standard();
    if (value.isEmpty())
        defaults.removeObjectForKey(QLatin1String(key));
    else
        defaults.setString(QLatin1String(key), value);
    defaults.synchronize();
}

// Trims on reading too, because a legacy value need not have passed through the trimming in
// setFlickrApplication().
QString stored(const QString &account, const char *legacyKey)
{
    return findSecretMovingLegacy(QLatin1String(kFlickrKeychainService), account,
                                  QLatin1String(legacyKey))
        .trimmed();
}

// An empty value deletes the keychain entry. The error string is written only on failure, and a
// null pointer is accepted.
bool store(const QString &account, const QString &value, QString *error)
{
    const Keychain::Result result =
        value.isEmpty()
            ? Keychain::deletePassword(QLatin1String(kFlickrKeychainService), account)
            : Keychain::storePassword(QLatin1String(kFlickrKeychainService), account, value);
    if (!result.ok() && error)
        *error = result.error;
    return result.ok();
}

// Kept in memory only, for the run; read from jobs as well as the main thread.
QMutex sessionMutex;
// The optional itself marks whether a session pair exists: a pair of empty strings still counts
// and hides the stored one.
std::optional<FlickrApplication> sessionFlickr;

} // namespace

QString customTileServer()
{
    return UserDefaults::standard().stringForKey(QLatin1String(kTileServerKey)).trimmed();
}

QString tileServer()
{
    const QString set = customTileServer();
    return set.isEmpty() ? QLatin1String(kDefaultTileServer) : set;
}

void setTileServer(const QString &tileTemplate)
{
    const QString value = tileTemplate.trimmed();
    // Setting exactly the default template clears the key, so customTileServer() then returns
    // empty and tileServer() keeps following the built-in constant.
    setOrRemove(kTileServerKey, value == QLatin1String(kDefaultTileServer) ? QString() : value);
}

QString tileCredit(const QString &tileTemplate)
{
    // A template without a scheme has no host for QUrl, so it yields no credit.
    const QString host = QUrl(tileTemplate.trimmed()).host().toLower();
    if (host.isEmpty())
        return {};
    // The leading dot keeps the match to real subdomains: tile.openstreetmap.org matches,
    // notopenstreetmap.org does not.
    if (host == QLatin1String("openstreetmap.org") ||
        host.endsWith(QLatin1String(".openstreetmap.org")))
        return LocalizedString(QStringLiteral("TileCreditOpenStreetMap"));
    return LocalizedString(QStringLiteral("TileCreditHost")).arg(host);
}

QString geoNamesUser()
{
    return UserDefaults::standard().stringForKey(QLatin1String(kGeoNamesUserKey)).trimmed();
}

void setGeoNamesUser(const QString &account)
{
    setOrRemove(kGeoNamesUserKey, account.trimmed());
}

FlickrApplication flickrApplication()
{
    {
        // The inner scope releases the mutex before the keychain is read, since that call can
        // block and would hold up other threads.
        const QMutexLocker locker(&sessionMutex);
        if (sessionFlickr)
            return *sessionFlickr;
    }
    return {stored(kKeyAccount, kLegacyFlickrKeyKey),
            stored(kSecretAccount, kLegacyFlickrSecretKey)};
}

bool flickrApplicationInDefaults()
{
    const UserDefaults &defaults = UserDefaults::standard();
    return defaults.containsKey(QLatin1String(kLegacyFlickrKeyKey)) ||
           defaults.containsKey(QLatin1String(kLegacyFlickrSecretKey));
}

bool setFlickrApplication(const FlickrApplication &application, QString *error)
{
    // A failure returns here, before the session pair and the legacy entries are touched, so both
    // remain available to later reads.
    if (!store(kKeyAccount, application.key.trimmed(), error) ||
        !store(kSecretAccount, application.secret.trimmed(), error))
        return false;
    {
        // flickrApplication() prefers the session pair, so leaving it set would hide the values
        // just stored until the program quits.
        const QMutexLocker locker(&sessionMutex);
        sessionFlickr.reset();
    }
    UserDefaults &defaults = UserDefaults::standard();
    // Also needed when the user clears the pair: a leftover legacy entry could otherwise be picked
    // up again by stored().
    defaults.removeObjectForKey(QLatin1String(kLegacyFlickrKeyKey));
    defaults.removeObjectForKey(QLatin1String(kLegacyFlickrSecretKey));
    defaults.synchronize();
    return true;
}

void keepFlickrApplicationForSession(const FlickrApplication &application)
{
    const QMutexLocker locker(&sessionMutex);
    sessionFlickr = FlickrApplication{application.key.trimmed(), application.secret.trimmed()};
}

} // namespace ServiceSettings
