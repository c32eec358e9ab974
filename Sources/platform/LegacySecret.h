// Secrets that an older version kept in clear in the settings file, moved to the keychain as
// they are read. Safe on any thread (the keychain calls block).
#pragma once

#include <QString>

// The keychain's secret for service and account; without one, the clear value the settings
// file holds under legacyKey (empty when none). A keychain that takes that value keeps it
// from then on, and the settings file, written at once, holds it no more; a keychain that
// cannot be reached leaves it where it is, to be read again.
QString findSecretMovingLegacy(const QString &service, const QString &account,
                               const QString &legacyKey);
