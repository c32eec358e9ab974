/*
 * Reads a secret from the keychain, falls back to the settings value, and tries to store that
 * value whenever the keychain answers NotFound.
 */
#include "platform/LegacySecret.h"

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

QString findSecretMovingLegacy(const QString &service, const QString &account,
                               const QString &legacyKey)
{
    UserDefaults &defaults = UserDefaults::standard();
    const Keychain::Result stored = Keychain::findPassword(service, account);
    const bool inDefaults = defaults.containsKey(legacyKey);
    const QString legacy = inDefaults ? defaults.stringForKey(legacyKey) : QString();
    // The clear copy goes once the keychain holds the secret, its own or the one just given.
    const bool clearCopyMayGo =
        stored.ok() ||
        (stored.status == Keychain::Status::NotFound &&
         (legacy.isEmpty() || Keychain::storePassword(service, account, legacy).ok()));
    // An Unavailable or Failed lookup leaves the key alone, as it may be the sole copy.
    if (inDefaults && clearCopyMayGo) {
        defaults.removeObjectForKey(legacyKey);
        defaults.synchronize();
    }
    // A failed store still hands the settings value back.
    return stored.ok() ? stored.password : legacy;
}
