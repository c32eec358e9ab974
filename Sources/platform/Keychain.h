// Stored passwords by service and account, over the Secret Service (libsecret), or an
// in-memory store that tests switch on. Safe on any thread; calls to the Secret Service
// are blocking with a time-out, so a missing or locked keyring fails fast and says so. A
// keyring that let a call run out of time is not asked again in this run (on that session
// bus): later calls are Unavailable at once.
#pragma once

#include <QString>

class Keychain
{
public:
    enum class Status {
        Ok,
        NotFound,    // nothing stored for that service and account
        Unavailable, // no Secret Service (no session bus, not running, locked, timed out)
        Failed,      // the service answered with an error
    };

    struct Result
    {
        Status status = Status::Failed;
        QString password;
        QString error;
        bool ok() const { return status == Status::Ok; }
    };

    static Result storePassword(const QString &service, const QString &account,
                                const QString &password);
    static Result findPassword(const QString &service, const QString &account);
    // Ok also when nothing was stored.
    static Result deletePassword(const QString &service, const QString &account);

    // Tests: switch every call to a process-wide in-memory store (emptied on each switch).
    static void useInMemoryStore(bool on = true);
    static bool usesInMemoryStore();
    // Milliseconds a Secret Service call may take before it is given up (default 5000).
    static void setTimeout(int msecs);
};
