// Keychain: the in-memory store tests use, a missing Secret Service, and one run against a
// real gnome-keyring on a private session bus, read back with secret-tool.
#include "platform/Keychain.h"

#include "TestSupport.h"
#include "platform/Task.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Status = Keychain::Status;

// Sets or unsets one environment variable for as long as the object lives and puts the former
// state back in the destructor, so a test that returns early from an ASSERT leaves nothing
// changed. Objects nested in one scope unwind in reverse order.
class EnvironmentOverride
{
public:
    EnvironmentOverride(const char *name, const QByteArray &value)
        : name(name), saved(qgetenv(name))
    {
        // Null and empty differ here: a null array removes the variable, while an empty one that
        // is not null sets it to an empty string. The destructor follows the same rule, so a
        // variable that was unset before is unset again.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        if (saved.isNull())
            qunsetenv(name);
        else
            qputenv(name, saved);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *name;
    QByteArray saved;
};

TEST(KeychainMemory, StoreFindDeleteByServiceAndAccount)
{
    // The choice of store is static state of Keychain, so it outlives a test. It is set before the
    // first call here and switched off again at the end.
    Keychain::useInMemoryStore();
    EXPECT_TRUE(Keychain::usesInMemoryStore());
    struct Step
    {
        const char *what;
        char action; // s store, f find, d delete
        QString service;
        QString account;
        // What a store step writes and what a find step expects to read back; delete steps ignore
        // it.
        QString password;
        Status status;
    };
    // The steps run in order against one store, so each expectation depends on the rows above it.
    // FTP/anna goes from "secret" to "new" to deleted, while HTTP/anna keeps its own password
    // throughout.
    const Step steps[] = {
        {"nothing yet", 'f', "FTP", "anna", "", Status::NotFound},
        {"store", 's', "FTP", "anna", "secret", Status::Ok},
        {"found", 'f', "FTP", "anna", "secret", Status::Ok},
        {"other account", 'f', "FTP", "bo", "", Status::NotFound},
        {"other service", 'f', "HTTP", "anna", "", Status::NotFound},
        {"second service", 's', "HTTP", "anna", "p\u00e4ss w:rd", Status::Ok},
        {"replace", 's', "FTP", "anna", "new", Status::Ok},
        {"replaced", 'f', "FTP", "anna", "new", Status::Ok},
        {"kept apart", 'f', "HTTP", "anna", "p\u00e4ss w:rd", Status::Ok},
        {"empty password is a value", 's', "Empty", "x", "", Status::Ok},
        {"empty found", 'f', "Empty", "x", "", Status::Ok},
        {"delete", 'd', "FTP", "anna", "", Status::Ok},
        {"deleted", 'f', "FTP", "anna", "", Status::NotFound},
        {"delete again", 'd', "FTP", "anna", "", Status::Ok},
        {"other left", 'f', "HTTP", "anna", "p\u00e4ss w:rd", Status::Ok},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        Keychain::Result result;
        if (step.action == 's')
            result = Keychain::storePassword(step.service, step.account, step.password);
        else if (step.action == 'f')
            result = Keychain::findPassword(step.service, step.account);
        else
            result = Keychain::deletePassword(step.service, step.account);
        EXPECT_EQ(result.status, step.status);
        // Only finds return a password worth comparing. For a NotFound row the expected password
        // is empty, so a failed find must not hand back an old one.
        if (step.action == 'f') {
            EXPECT_EQ(result.password, step.password);
        }
    }
    // Switching empties the store, so tests never see each other's passwords.
    Keychain::useInMemoryStore();
    // The last step still found HTTP/anna, so NotFound now can only come from the switch that
    // emptied the store.
    EXPECT_EQ(Keychain::findPassword("HTTP", "anna").status, Status::NotFound);
    Keychain::useInMemoryStore(false);
    EXPECT_FALSE(Keychain::usesInMemoryStore());
}

TEST(KeychainSecretService, MissingServiceFailsFastAndSaysSo)
{
    Keychain::useInMemoryStore(false);
    QTemporaryDir runtime;
    // With no bus address set, a client may still look for a socket named "bus" in the runtime
    // folder. Pointing that at an empty scratch folder keeps the test off the session bus of the
    // machine.
    const EnvironmentOverride noRuntimeBus("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    struct Case
    {
        const char *name;
        QByteArray address;
    };
    // The null address unsets the variable; the second names a socket that was never created in
    // the scratch folder.
    const Case cases[] = {
        {"no session bus", QByteArray()},
        {"bus address that leads nowhere", "unix:path=" + runtime.filePath("none").toUtf8()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const EnvironmentOverride address("DBUS_SESSION_BUS_ADDRESS", c.address);
        QElapsedTimer clock;
        clock.start();
        const Keychain::Result stored = Keychain::storePassword("Orvo Test", "anna", "pw");
        EXPECT_EQ(stored.status, Status::Unavailable);
        EXPECT_FALSE(stored.error.isEmpty());
        // A lookup without a service must not answer NotFound, which would tell the caller that no
        // password is stored.
        EXPECT_EQ(Keychain::findPassword("Orvo Test", "anna").status, Status::Unavailable);
        EXPECT_EQ(Keychain::deletePassword("Orvo Test", "anna").status, Status::Unavailable);
        // One clock covers the store, the find and the delete, so the three together have to stay
        // below 15 seconds.
        EXPECT_LT(clock.elapsed(), 15000);
    }
}

// A session bus that takes the connection and never answers, as a hung keyring would: the
// first call waits for the time-out, the later ones of the run are told at once.
TEST(KeychainSecretService, SilentKeyringIsAskedOnceARun)
{
    Keychain::useInMemoryStore(false);
    QTemporaryDir runtime;
    const QByteArray socketPath = runtime.filePath("bus").toUtf8();
    // Nothing calls accept() on this socket. The kernel still completes connections into the
    // listen backlog, so the client connects, sends its greeting and gets no reply.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and one byte is held back, so the path stays terminated. It has
    // to fit sun_path, because the bus address below carries the whole path.
    std::strncpy(address.sun_path, socketPath.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    const EnvironmentOverride bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socketPath);
    constexpr int kTimeout = 3000;
    Keychain::setTimeout(kTimeout);
    QElapsedTimer clock;
    clock.start();
    const Keychain::Result first = Keychain::storePassword("Orvo Test", "anna", "pw");
    EXPECT_EQ(first.status, Status::Unavailable);
    // The lower bound shows that the call really waited for an answer; a refused connection would
    // have failed well before 3000 ms.
    EXPECT_GE(clock.elapsed(), kTimeout);
    // The calls are wrapped in lambdas so that each runs inside the timed loop and not while the
    // table is built. The delete names another account, so the quick refusal cannot hang on the
    // account first asked for.
    const struct
    {
        const char *name;
        std::function<Keychain::Result()> call;
    } later[] = {
        {"store again", [] { return Keychain::storePassword("Orvo Test", "anna", "pw"); }},
        {"find", [] { return Keychain::findPassword("Orvo Test", "anna"); }},
        {"delete", [] { return Keychain::deletePassword("Orvo Test", "bo"); }},
    };
    for (const auto &c : later) {
        SCOPED_TRACE(c.name);
        clock.restart();
        const Keychain::Result result = c.call();
        EXPECT_EQ(result.status, Status::Unavailable);
        EXPECT_EQ(result.error, first.error);
        EXPECT_LT(clock.elapsed(), kTimeout) << "asked the silent keyring again";
    }
    ::close(listener);
    // The time-out is static state too, so the 3000 ms must not carry over into later tests.
    Keychain::setTimeout(0);
}

// Runs inside the private session that the test below sets up.
void checkRealKeyring()
{
    // The session has no display, so locking the keyring below opens no prompt anywhere.
    ASSERT_FALSE(qEnvironmentVariableIsSet("DISPLAY"));
    ASSERT_FALSE(qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
    Keychain::useInMemoryStore(false);
    const QString service = "Orvo Test FTP";
    const QString account = "anna@127.0.0.1";
    // A two-byte UTF-8 letter, a space, a colon, a semicolon and quotes, so a slip in encoding or
    // quoting on either side shows up in the comparison.
    const QString password = QString::fromUtf8("p\xC3\xA4ss w:rd;\"x\"");

    ASSERT_EQ(Keychain::findPassword(service, account).status, Status::NotFound);
    const Keychain::Result stored = Keychain::storePassword(service, account, password);
    ASSERT_EQ(stored.status, Status::Ok) << stored.error.toStdString();
    const Keychain::Result found = Keychain::findPassword(service, account);
    ASSERT_EQ(found.status, Status::Ok) << found.error.toStdString();
    EXPECT_EQ(found.password, password);

    // secret-tool, the Secret Service's own client, reads what we stored...
    const Task::Result lookup =
        Task::run("secret-tool", {"lookup", "service", service, "account", account}, 20000);
    ASSERT_TRUE(lookup.ok()) << lookup.standardError.constData();
    // Compared without trimming, so even one added byte fails.
    EXPECT_EQ(QString::fromUtf8(lookup.standardOutput), password);

    // ...and we read what it stored.
    Task store("secret-tool",
               {"store", "--label=peer", "service", "Orvo Test HTTP", "account", "bo"});
    store.setStandardInput("from peer");
    store.setTimeout(20000);
    ASSERT_TRUE(store.run().ok());
    EXPECT_EQ(Keychain::findPassword("Orvo Test HTTP", "bo").password, "from peer");

    // Storing under an existing service and account replaces the password, and the find below must
    // see only the new one.
    EXPECT_EQ(Keychain::storePassword(service, account, "second").status, Status::Ok);
    EXPECT_EQ(Keychain::findPassword(service, account).password, "second");
    EXPECT_EQ(Keychain::findPassword(service, "other").status, Status::NotFound);

    EXPECT_EQ(Keychain::deletePassword(service, account).status, Status::Ok);
    EXPECT_EQ(Keychain::findPassword(service, account).status, Status::NotFound);
    EXPECT_EQ(Keychain::deletePassword(service, account).status, Status::Ok);
    // This entry must survive the deletes above. The locked checks below rely on it being there,
    // so that their failure comes from the lock and not from a missing item.
    EXPECT_EQ(Keychain::findPassword("Orvo Test HTTP", "bo").status, Status::Ok);

    // A locked keyring cannot prompt here: the calls fail as unavailable, never as "not stored".
    const Task::Result locked =
        Task::run("gdbus",
                  {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                   "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                   "[objectpath '/org/freedesktop/secrets/collection/login']"},
                  20000);
    ASSERT_TRUE(locked.ok()) << locked.standardError.constData();
    // Keeps each locked call short. It is not reset, since this process runs this single test and
    // then ends.
    Keychain::setTimeout(3000);
    EXPECT_EQ(Keychain::findPassword("Orvo Test HTTP", "bo").status, Status::Unavailable);
    EXPECT_EQ(Keychain::storePassword(service, account, "third").status, Status::Unavailable);
    EXPECT_EQ(Keychain::deletePassword("Orvo Test HTTP", "bo").status, Status::Unavailable);
}

// Run by sh inside the private bus. It unlocks the daemon with the password from the environment
// and polls until the secrets name has an owner, with 200 sleeps of 0.05 s, about 10 s, before
// giving up with exit code 3. Then it runs the test binary given as $1 and passes its exit status
// on after stopping the daemon.
constexpr char sessionScript[] = R"SH(
printf '%s' "$ORVO_KEYRING_PASSWORD" |
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q true; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ]; then echo "keyring did not start"; kill $keyring; exit 3; fi
    sleep 0.05
done
"$1" --gtest_filter=KeychainSecretService.RealKeyring
status=$?
kill $keyring
wait $keyring 2>/dev/null
exit $status
)SH";

// Runs in two processes: the outer one prepares a scratch home and starts the script, which starts
// this binary again with the same test selected. The inner one does the checking.
TEST(KeychainSecretService, RealKeyring)
{
    // Has to come first: without this branch the child would set up another session, and so on
    // without end.
    if (qEnvironmentVariable("ORVO_KEYRING_CHILD") == "1") {
        checkRealKeyring();
        return;
    }
    for (const char *tool :
         {"gnome-keyring-daemon", "dbus-run-session", "dbus-send", "secret-tool", "gdbus"}) {
        if (!TestSupport::haveProgram(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString script = home.filePath("session.sh");
    ASSERT_TRUE(TestSupport::writeFile(script, sessionScript));
    // Resolved here because /proc/self/exe names whichever process reads it; in the script it
    // would no longer be the test binary.
    const QString self = QFileInfo("/proc/self/exe").symLinkTarget();

    // No display reaches the session: on a desktop the keyring's prompter would open there and
    // the locked keyring's calls would wait for it.
    Task session("env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "dbus-run-session", "--", "sh",
                         script, self});
    // The keyring lives in a scratch home, never in the machine's own.
    session.addEnvironment("HOME", home.path());
    // The XDG folders take precedence over HOME, so values inherited from the desktop would lead
    // back to the real keyring if HOME alone were changed.
    session.addEnvironment("XDG_DATA_HOME", home.filePath("data"));
    session.addEnvironment("XDG_CONFIG_HOME", home.filePath("config"));
    session.addEnvironment("XDG_RUNTIME_DIR", home.path());
    session.addEnvironment("ORVO_KEYRING_CHILD", "1");
    session.addEnvironment("ORVO_KEYRING_PASSWORD", "test-login");
    // Must exceed the waits inside: about 10 s for the daemon plus three helper programs at up to
    // 20 s each already make 70 s.
    session.setTimeout(120000);
    const Task::Result result = session.run();
    const QString output = QString::fromUtf8(result.standardOutput);
    EXPECT_TRUE(result.ok()) << output.toStdString() << result.standardError.constData();
    // The exit status is not enough, since a run that skips the test or matches none also ends
    // with 0. The output has to report one test passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
