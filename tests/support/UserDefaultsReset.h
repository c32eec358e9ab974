// Empties the shared user defaults, so each test starts from a fresh installation's settings.
// Header only; for tests that link the platform layer. Main thread.
#pragma once

#include "platform/UserDefaults.h"

inline void ResetUserDefaults()
{
    UserDefaults &defaults = UserDefaults::standard();
    for (const QString &key : defaults.allKeys())
        defaults.removeObjectForKey(key);
}
