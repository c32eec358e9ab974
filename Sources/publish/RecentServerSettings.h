// The album server last used for a synchronisation or by the website manager: the FTP and
// HTTP logins in the user defaults (RecentFTP.*, RecentHTTP.*, DefaultOVServerMode), their
// passwords in the keychain (service "Orvo Studio recent server", accounts "FTP" and "HTTP").
// A password an older version left in clear in the defaults is still read when the keychain
// has none, and moved there. Free functions over UserDefaults; any thread.
#pragma once

#include <QString>
#include <optional>

struct RecentFTPServer
{
    QString serverAddress;
    QString loginName;
    QString password;
    QString directory;
};

struct RecentHTTPServer
{
    QString serverAddress;
    QString loginName;
    QString password;
};

namespace RecentServerSettings {

inline constexpr const char *kKeychainService = "Orvo Studio recent server";

// The stored values, each missing one replaced by its built-in default (127.0.0.1, the
// account name, "", "Sites/ovserver"; "http://127.0.0.1/~<account>/ovserver/", "admin", "").
RecentFTPServer loadFTP();
RecentHTTPServer loadHTTP();
// Writes the values and flushes the defaults. False, with error set, when the password could
// not be stored in the keychain (the other values are written all the same).
bool saveFTP(const RecentFTPServer &server, QString *error = nullptr);
bool saveHTTP(const RecentHTTPServer &server, QString *error = nullptr);
// DefaultOVServerMode: 0 FTP, 1 HTTP; nothing when unset or of another value.
std::optional<int> defaultServerMode();
void setDefaultServerMode(int mode);

} // namespace RecentServerSettings
