/*
 * Splits each server record between the user defaults and the keychain, and joins the two halves
 * again on loading. A protocol's load and save must use the same account name and legacy key, or a
 * saved password would not be found. Saving writes the plain values first, then the password, then
 * flushes, so a refusing keychain costs only the password. The default server mode is a separate
 * integer with its own pair of functions.
 */
#include "publish/RecentServerSettings.h"

#include "platform/Keychain.h"
#include "platform/LegacySecret.h"
#include "platform/UserAccount.h"
#include "platform/UserDefaults.h"

namespace {

// These strings are the stored format: after a rename, values already saved would no longer be
// found and the defaults would come back.
const QString kFTPAddress = QStringLiteral("RecentFTP.ServerAddress");
const QString kFTPLogin = QStringLiteral("RecentFTP.LoginName");
const QString kFTPLegacyPassword = QStringLiteral("RecentFTP.Password");
const QString kFTPDirectory = QStringLiteral("RecentFTP.Directory");
const QString kHTTPAddress = QStringLiteral("RecentHTTP.ServerAddress");
const QString kHTTPLogin = QStringLiteral("RecentHTTP.LoginName");
const QString kHTTPLegacyPassword = QStringLiteral("RecentHTTP.Password");
const QString kServerMode = QStringLiteral("DefaultOVServerMode");

QString service()
{
    return QString::fromLatin1(RecentServerSettings::kKeychainService);
}

QString password(const QString &account, const QString &legacyKey)
{
    // Loading can therefore change what is stored, not just read it.
    return findSecretMovingLegacy(service(), account, legacyKey);
}

bool storePassword(const QString &account, const QString &legacyKey, const QString &value,
                   QString *error)
{
    // An empty password removes the keychain entry instead of storing an empty one.
    const Keychain::Result result = value.isEmpty()
                                        ? Keychain::deletePassword(service(), account)
                                        : Keychain::storePassword(service(), account, value);
    // On failure the legacy copy stays, as it may be the last one left.
    if (!result.ok()) {
        if (error)
            *error = result.error;
        return false;
    }
    // Needed after a deletion too: a legacy copy left here would be picked up by the next load and
    // bring back the password the user cleared.
    UserDefaults::standard().removeObjectForKey(legacyKey);
    return true;
}

} // namespace

namespace RecentServerSettings {

RecentFTPServer loadFTP()
{
    const UserDefaults &defaults = UserDefaults::standard();
    RecentFTPServer server;
    server.serverAddress = defaults.stringForKey(kFTPAddress, QStringLiteral("127.0.0.1"));
    server.loginName = defaults.stringForKey(kFTPLogin, UserAccountName());
    server.password = password(QStringLiteral("FTP"), kFTPLegacyPassword);
    server.directory = defaults.stringForKey(kFTPDirectory, QStringLiteral("Sites/ovserver"));
    return server;
}

RecentHTTPServer loadHTTP()
{
    const UserDefaults &defaults = UserDefaults::standard();
    RecentHTTPServer server;
    // For the account anna the default path ends in /~anna/ovserver/.
    server.serverAddress = defaults.stringForKey(
        kHTTPAddress, QStringLiteral("http://127.0.0.1/~%1/ovserver/").arg(UserAccountName()));
    server.loginName = defaults.stringForKey(kHTTPLogin, QStringLiteral("admin"));
    server.password = password(QStringLiteral("HTTP"), kHTTPLegacyPassword);
    return server;
}

bool saveFTP(const RecentFTPServer &server, QString *error)
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setString(kFTPAddress, server.serverAddress);
    defaults.setString(kFTPLogin, server.loginName);
    defaults.setString(kFTPDirectory, server.directory);
    // The result is kept rather than returned at once, so that the flush below also runs when the
    // keychain refused.
    const bool stored =
        storePassword(QStringLiteral("FTP"), kFTPLegacyPassword, server.password, error);
    defaults.synchronize();
    return stored;
}

bool saveHTTP(const RecentHTTPServer &server, QString *error)
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setString(kHTTPAddress, server.serverAddress);
    defaults.setString(kHTTPLogin, server.loginName);
    const bool stored =
        storePassword(QStringLiteral("HTTP"), kHTTPLegacyPassword, server.password, error);
    defaults.synchronize();
    return stored;
}

std::optional<int> defaultServerMode()
{
    const UserDefaults &defaults = UserDefaults::standard();
    // Tells an unset mode from a stored 0, which is a real choice (FTP).
    if (!defaults.containsKey(kServerMode))
        return std::nullopt;
    const int mode = defaults.integerForKey(kServerMode, -1);
    if (mode != 0 && mode != 1)
        return std::nullopt;
    return mode;
}

void setDefaultServerMode(int mode)
{
    // The mode is stored unchecked; a value other than 0 or 1 reads back as nothing in
    // defaultServerMode.
    UserDefaults::standard().setInteger(kServerMode, mode);
    UserDefaults::standard().synchronize();
}

} // namespace RecentServerSettings
