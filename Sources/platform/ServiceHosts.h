// The hosts of the maker's web services, kept as user defaults ("https://host", no trailing
// slash) with a fallback for each. Free function; safe on any thread.
#pragma once

#include <QString>

// The user default at key without trailing slashes, or fallback when it is unset or empty.
QString ServiceHost(const char *key, const char *fallback);

namespace ServiceHosts {

// The maker's web site: its pages, and the maker named in the files we write.
inline constexpr const char *kWebSiteKey = "Hosts.WebSite";
inline constexpr const char *kDefaultWebSite = "https://www.orvostudio.example";
QString webSite();

} // namespace ServiceHosts
