// A benchmark's own user files, so that a run never reads or changes the machine's settings:
// before the application is made, HOME and the configuration folder point at a scratch folder
// and the offscreen platform is chosen; after it, the user defaults live in that folder and
// the keychain in memory. Header only, for the benchmarks that link the platform layer.
#pragma once

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

#include <QString>
#include <QtGlobal>

namespace Bench {

inline void useScratchHome(const QString &home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline void keepSettingsIn(const QString &home)
{
    UserDefaults::useFile(home + QStringLiteral("/.config/Orvo/Orvo.ini"));
    Keychain::useInMemoryStore(true);
}

} // namespace Bench
