// The hosts of the maker's web services, kept as user defaults ("https://host", no trailing
// slash) with a fallback for each. Free function; safe on any thread.
#pragma once

#include <QString>

// The user default at key without trailing slashes, or fallback when it is unset or empty.
QString ServiceHost(const char *key, const char *fallback);
