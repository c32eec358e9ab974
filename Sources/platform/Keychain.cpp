/*
 * Stores, looks up and deletes passwords in the desktop's Secret Service through libsecret's
 * blocking calls, or in a table of this process while the in-memory switch is on. The three
 * operations take the same path: the table if switched on, then a check that a session bus exists
 * and has not already run out of time, then the call itself under a Deadline that cancels it. GLib
 * errors become a Result that tells an unavailable keyring from a failed request. The table and
 * the remembered silent bus are shared between threads, each behind its own mutex.
 */
#include "platform/Keychain.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// GLib names a struct member "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

std::atomic<bool> inMemory{false};
// In milliseconds, read as each Deadline is made, so a change leaves calls already running alone.
std::atomic<int> timeoutMsecs{5000};

// The session bus whose keyring let a call run out of time: asked once a run, so that later
// calls say at once that it does not answer instead of making the user wait each time.
struct SilentKeyring
{
    QMutex mutex;
    // Empty until a call has run out of time. Holding the bus rather than a flag lets a session
    // bus at another address be asked afresh.
    QString bus;
};

SilentKeyring &silentKeyring()
{
    static SilentKeyring silent;
    return silent;
}

struct MemoryStore
{
    QMutex mutex;
    // Keyed by service and account together; storing under the same pair again replaces the
    // password.
    QHash<QPair<QString, QString>, QString> passwords;
};

MemoryStore &memoryStore()
{
    static MemoryStore store;
    return store;
}

// The entry with a null name ends the attribute list. The calls below pass the same names as name
// and value pairs, closed by a nullptr of their own.
const SecretSchema *passwordSchema()
{
    static const SecretSchema schema = {
        "com.velnortech.orvo.Password",
        // Items that other tools stored under the same attributes are ours too.
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
    };
    return &schema;
}

// The session bus GLib would talk to, empty when there is none.
QString sessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The fallback when no address is set: a runtime directory of /run/user/1000 gives
    // /run/user/1000/bus, which counts only if it exists.
    const QString bus = runtime + QStringLiteral("/bus");
    return !runtime.isEmpty() && QFileInfo::exists(bus) ? bus : QString();
}

// Without a session bus GLib would try to launch one; a missing bus is simply "unavailable".
bool haveSessionBus()
{
    return !sessionBus().isEmpty();
}

bool keyringWasSilent()
{
    SilentKeyring &silent = silentKeyring();
    QMutexLocker lock(&silent.mutex);
    // The test for empty matters: before any timeout the remembered bus is empty, and would equal
    // the empty answer for a missing session bus.
    return !silent.bus.isEmpty() && silent.bus == sessionBus();
}

void noteSilentKeyring()
{
    SilentKeyring &silent = silentKeyring();
    QMutexLocker lock(&silent.mutex);
    silent.bus = sessionBus();
}

// Cancels a blocking call when it has not come back in time (a locked keyring may wait on
// a prompt that nobody answers).
class Deadline
{
public:
    explicit Deadline(int msecs) : cancellable(g_cancellable_new())
    {
        // Started in the body, not the initialiser list, because the thread uses the mutex,
        // condition and flag declared after cancellable.
        watcher = std::thread([this, msecs] {
            std::unique_lock lock(mutex);
            // The predicate covers a wake-up without cause and a call that finished before the
            // wait began; only a wait that ends with done still false cancels.
            if (!condition.wait_for(lock, std::chrono::milliseconds(msecs),
                                    [this] { return done; }))
                g_cancellable_cancel(cancellable);
        });
    }
    // The order matters: done is set under the lock so the watcher cannot miss it, and the join
    // comes before the unref because the watcher may still be cancelling.
    ~Deadline()
    {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        condition.notify_all();
        watcher.join();
        g_object_unref(cancellable);
    }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

    // Owned by the Deadline, so a call using it must return before the Deadline ends. Two calls
    // given the same one share a single time limit.
    GCancellable *cancellable;

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    std::thread watcher;
};

QString silentKeyringError()
{
    return QStringLiteral("The keyring did not answer in time");
}

// Takes over error, which must not be null: the message is copied out first, then the error is
// freed.
Keychain::Result failure(GError *error)
{
    Keychain::Result result;
    result.error = QString::fromUtf8(error->message);
    // Any error in the G_IO_ERROR domain counts as unavailable, as do the listed bus and keyring
    // errors; the rest mean that the request failed.
    const bool unavailable =
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
        g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
        g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
        error->domain == G_IO_ERROR;
    // Only errors that mean time ran out mark the bus as silent. A locked keyring or an absent
    // service is asked again at the next call.
    const bool silent = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
                        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
    if (silent) {
        noteSilentKeyring();
        result.error = silentKeyringError();
    }
    result.status = unavailable ? Keychain::Status::Unavailable : Keychain::Status::Failed;
    g_error_free(error);
    return result;
}

// Whether an item for service and account is stored, locked or not: a lookup that cannot
// unlock answers as if there were none, which must not read as "no password stored".
bool itemExists(const QByteArray &service, const QByteArray &account, GCancellable *cancellable)
{
    // Errors are not collected here, so a failed or cancelled search answers false, as if nothing
    // were stored.
    SecretService *secretService =
        secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, nullptr);
    if (!secretService)
        return false;
    GHashTable *attributes = secret_attributes_build(
        passwordSchema(), "service", service.constData(), "account", account.constData(), nullptr);
    // Without the unlock flag the search lists locked items too and raises no prompt.
    GList *items = secret_service_search_sync(secretService, passwordSchema(), attributes,
                                              SECRET_SEARCH_ALL, cancellable, nullptr);
    const bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(secretService);
    return found;
}

Keychain::Result answer(Keychain::Status status, const QString &error = {},
                        const QString &password = {})
{
    Keychain::Result result;
    result.status = status;
    result.error = error;
    result.password = password;
    return result;
}

Keychain::Result success(const QString &password = {})
{
    return answer(Keychain::Status::Ok, {}, password);
}

Keychain::Result lockedKeyring()
{
    return answer(Keychain::Status::Unavailable, QStringLiteral("The keyring is locked"));
}

Keychain::Result noSessionBus()
{
    return answer(Keychain::Status::Unavailable, QStringLiteral("No session bus for the keyring"));
}

// Why a call to the Secret Service is not made at all; empty when it may be.
std::optional<Keychain::Result> notAsked()
{
    // Comes first so that a missing bus is reported as such.
    if (!haveSessionBus())
        return noSessionBus();
    if (keyringWasSilent())
        return answer(Keychain::Status::Unavailable, silentKeyringError());
    return std::nullopt;
}

} // namespace

Keychain::Result Keychain::storePassword(const QString &service, const QString &account,
                                         const QString &password)
{
    if (inMemory.load()) {
        MemoryStore &store = memoryStore();
        QMutexLocker lock(&store.mutex);
        store.passwords.insert({service, account}, password);
        return success();
    }
    if (const std::optional<Result> refused = notAsked())
        return *refused;
    // Named arrays keep the constData pointers valid until the blocking call returns.
    const QByteArray serviceBytes = service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    // The name shown for the item: service "mail" and account "ann" give "mail (ann)".
    const QByteArray label = (service + QStringLiteral(" (") + account + QLatin1Char(')')).toUtf8();
    Deadline deadline(timeoutMsecs.load());
    GError *error = nullptr;
    const gboolean stored = secret_password_store_sync(
        passwordSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), passwordBytes.constData(),
        deadline.cancellable, &error, "service", serviceBytes.constData(), "account",
        accountBytes.constData(), nullptr);
    // Tested before stored, since failure also frees the error; a refusal that came without an
    // error gets its own message below.
    if (error)
        return failure(error);
    if (!stored)
        return answer(Status::Failed, QStringLiteral("The keyring did not store the password"));
    return success();
}

Keychain::Result Keychain::findPassword(const QString &service, const QString &account)
{
    if (inMemory.load()) {
        MemoryStore &store = memoryStore();
        QMutexLocker lock(&store.mutex);
        const auto found = store.passwords.constFind({service, account});
        // An empty stored password still answers Ok; only a missing entry is NotFound.
        return found == store.passwords.constEnd() ? answer(Status::NotFound) : success(*found);
    }
    if (const std::optional<Result> refused = notAsked())
        return *refused;
    const QByteArray serviceBytes = service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    Deadline deadline(timeoutMsecs.load());
    GError *error = nullptr;
    gchar *password = secret_password_lookup_sync(passwordSchema(), deadline.cancellable, &error,
                                                  "service", serviceBytes.constData(), "account",
                                                  accountBytes.constData(), nullptr);
    if (error)
        return failure(error);
    // A null password without an error means either no item or one that stayed locked; the search
    // tells them apart within what is left of the same deadline.
    if (!password && itemExists(serviceBytes, accountBytes, deadline.cancellable))
        return lockedKeyring();
    if (!password)
        return answer(Status::NotFound);
    const QString text = QString::fromUtf8(password);
    // libsecret allocated this string, so its own function must free it, once text holds a copy.
    secret_password_free(password);
    return success(text);
}

Keychain::Result Keychain::deletePassword(const QString &service, const QString &account)
{
    if (inMemory.load()) {
        MemoryStore &store = memoryStore();
        QMutexLocker lock(&store.mutex);
        store.passwords.remove({service, account});
        return success();
    }
    if (const std::optional<Result> refused = notAsked())
        return *refused;
    const QByteArray serviceBytes = service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    Deadline deadline(timeoutMsecs.load());
    GError *error = nullptr;
    // The returned flag is not needed: nothing to remove is no error, so deleting an absent
    // password succeeds, as it does in the table.
    secret_password_clear_sync(passwordSchema(), deadline.cancellable, &error, "service",
                               serviceBytes.constData(), "account", accountBytes.constData(),
                               nullptr);
    if (error)
        return failure(error);
    // An item still found after the clear is reported as a locked keyring, so that success is not
    // claimed while the password remains.
    if (itemExists(serviceBytes, accountBytes, deadline.cancellable))
        return lockedKeyring();
    return success();
}

void Keychain::useInMemoryStore(bool on)
{
    MemoryStore &store = memoryStore();
    QMutexLocker lock(&store.mutex);
    // Cleared whichever way the switch goes, even when it does not change, so each use of the
    // table starts empty.
    store.passwords.clear();
    inMemory.store(on);
}

bool Keychain::usesInMemoryStore()
{
    return inMemory.load();
}

void Keychain::setTimeout(int msecs)
{
    // Zero or a negative value brings back the default: 0 gives 5000, 200 stays 200.
    timeoutMsecs.store(msecs > 0 ? msecs : 5000);
}
