// Empties the shared user defaults, so each test starts from a fresh installation's settings,
// but for the drawn map's server: the built-in one is public, and no test reaches the
// internet. Header only; for tests that link the platform layer. Main thread.
#pragma once

#include "platform/UserDefaults.h"

// Aims the drawn map at a closed port of 127.0.0.1; a test that changed the server calls this
// again when it is done.
inline void KeepMapsOffline()
{
    UserDefaults::standard().setString(
        QStringLiteral("Map.WMSURL"),
        QStringLiteral("http://127.0.0.1:9/wms?BBOX=[lon1],[lat1],[lon2],[lat2]&WIDTH=[width]"));
}

inline void ResetUserDefaults()
{
    UserDefaults &defaults = UserDefaults::standard();
    for (const QString &key : defaults.allKeys())
        defaults.removeObjectForKey(key);
    KeepMapsOffline();
}
