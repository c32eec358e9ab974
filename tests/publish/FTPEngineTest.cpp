// The FTP client against real servers on 127.0.0.1 and ::1: pyftpdlib (with faults to order)
// and vsftpd, with curl as a second client for the large transfers.
#include "publish/ftp/FTPEngine.h"

#include "FtpTestServer.h"
#include "TestSupport.h"
#include "platform/UserDefaults.h"
#include "publish/ftp/FTPAddress.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// Lets a failed comparison show the text itself. It stands outside the unnamed namespace because
// the test framework finds it by argument lookup, in the namespace where QString is declared.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The tests compare whole strings, so these must match the engine's texts letter for letter,
// "Could't" included. A change of wording in the engine has to be repeated here.
const QString errLogin = QStringLiteral("Invalid user or password.");
const QString errConnect = QStringLiteral("Unable to connect to specified server.");
const QString errCwd = QStringLiteral("Can't change directory. Path does not exist.");
const QString errMkd =
    QStringLiteral("Couldn't create directory. Make sure you have write access.");
const QString errRmd =
    QStringLiteral("Couldn't remove the directory. Make sure you have the right access.");
const QString errDele =
    QStringLiteral("Couldn't remove the file. Make sure you have the right access.");
const QString errChmod = QStringLiteral("Unable to change file mode.");
const QString errList = QStringLiteral("Could't list remote directory.");
const QString errSaveLocal = QStringLiteral("Could't save file to the specified location.");
const QString errGet = QStringLiteral("Could't get data of remote file.");
const QString errOpenLocal = QStringLiteral("Could't open the specified local file.");
const QString errPut = QStringLiteral("Could't put data of local file.");
const QString errPassive = QStringLiteral("Unable to enable passive mode.");
const QString errDataConnect = QStringLiteral("Unable to create data connection.");

// Everything written to standard error while it lives.
class StderrCapture
{
public:
    // Redirects descriptor 2 itself and not just the stream, so output is caught however it is
    // written. The flush comes first; text still buffered from before would otherwise land in the
    // capture.
    StderrCapture()
    {
        file.open();
        std::fflush(stderr);
        saved = ::dup(2);
        ::dup2(file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    // Ends the capture before reading, so whatever is written to standard error afterwards is not
    // in the text. Callers therefore fetch it after the last command whose log they want to check.
    QString text()
    {
        restore();
        file.seek(0);
        return QString::fromUtf8(file.readAll());
    }

private:
    // A negative descriptor means that standard error is already back in place, which makes the
    // call from the destructor harmless after text(). The flush has to come before the descriptors
    // are swapped, or the last buffered lines would miss the file.
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        saved = -1;
    }
    QTemporaryFile file;
    int saved = -1;
};

enum class Kind { Pyftpdlib, Vsftpd };
const Kind bothServers[] = {Kind::Pyftpdlib, Kind::Vsftpd};
const QString ipv4 = QStringLiteral("127.0.0.1"), ipv6 = QStringLiteral("::1");
const QString bothFamilies[] = {ipv4, ipv6};

// Nothing when vsftpd cannot run here (it needs root); a failure when it should have.
std::unique_ptr<FtpTestServer> start(Kind kind, const QStringList &faults = {},
                                     const QString &host = ipv4)
{
    QString reason;
    // The faults reach pyftpdlib alone; vsftpd is started without them, whatever the caller
    // passed.
    auto server = kind == Kind::Pyftpdlib ? FtpTestServer::startPyftpdlib(faults, &reason, host)
                                          : FtpTestServer::startVsftpd(&reason, {}, host);
    // The recorded failure does not stop the test, so callers still have to check the returned
    // pointer before they use it.
    if (!server && (kind == Kind::Pyftpdlib || ::geteuid() == 0))
        ADD_FAILURE() << reason.toStdString();
    return server;
}

// Runs test against each server on each address family; vsftpd only where it can run.
void onEveryServer(const std::function<void(Kind, const std::unique_ptr<FtpTestServer> &)> &test)
{
    for (const QString &host : bothFamilies)
        for (Kind kind : bothServers) {
            // A fresh server for each combination, so files made on one are not met on the next.
            const auto server = start(kind, {}, host);
            if (!server)
                continue;
            SCOPED_TRACE((server->name() + u' ' + host).toStdString());
            // A fatal assertion inside the callback leaves just the callback, so the loop goes on
            // with the remaining servers.
            test(kind, server);
        }
}

bool login(FTPEngine &engine, const FtpTestServer &server)
{
    return engine.connectToServerPortUserPassword(server.host(), server.port(), server.user(),
                                                  server.password());
}

// Gives the remote name of a file in the folder where the server lets its user write. With a
// writable folder "pub", f.txt becomes pub/f.txt; with none the name stays as it is.
// server.localPath() turns the result into the path on disk.
QString in(const FtpTestServer &server, const QString &name)
{
    return server.writableFolder().isEmpty() ? name : server.writableFolder() + u'/' + name;
}

// A shift register gives the same bytes on each run, so the expected content can be made again
// instead of stored. Longer patterns hold carriage returns, line feeds and zero bytes, which a
// transfer in text mode would change.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The starting value must not be zero, since shifts and exclusive-ors would then yield zero
    // for ever.
    quint32 state = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = char(state);
    }
    return bytes;
}

// The mask keeps the permission bits together with set-user, set-group and sticky, and drops the
// file type. The -1 for a missing file equals no mode that a test can expect.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Reads the file through the device in pieces, so a file of 50 MB need not be held in memory
// whole. The digest is empty if the file cannot be opened or read.
QByteArray digestOf(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

bool writePattern(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The 13 extra bytes keep the repeats from lining up with buffers whose size is a power of
    // two, so a buffer that is lost or sent twice changes the content.
    const QByteArray block = pattern(1024 * 1024 + 13);
    // The last write is cut to what is left. For 4 MB, three whole blocks leave 1048537 bytes; the
    // fourth write takes just those, and left falls to -52, which ends the loop.
    for (qint64 left = size; left > 0; left -= block.size()) {
        if (file.write(block.constData(), qMin<qint64>(left, block.size())) < 0)
            return false;
    }
    return true;
}

// Returns curl's own exit code, where 0 is success, or -1 if it crashed or took longer than two
// minutes. The options hide the progress meter but keep error messages.
int runCurl(const QStringList &arguments)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               QStringList{QStringLiteral("-s"), QStringLiteral("-S")} + arguments);
    if (!curl.waitForFinished(120000))
        return -1;
    return curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
}

TEST(FTPEngine, PassiveReplyNumbers)
{
    struct Case
    {
        const char *reply;
        bool parsed;
        const char *host;
        quint16 port;
    };
    // The last two numbers are the high and the low byte of the port: 19 * 256 + 137 = 5001. The
    // brackets are optional, as in the third case, but six numbers are required and none may
    // exceed 255.
    const Case cases[] = {
        {"227 Entering Passive Mode (192,168,1,2,19,137).", true, "192.168.1.2", 5001},
        {"227 Entering Passive Mode (127,0,0,1,255,255)", true, "127.0.0.1", 65535},
        {"227 =10,0,0,5,4,1", true, "10.0.0.5", 1025},
        {"227 Entering Passive Mode (192,168,1,2,19)", false, "", 0},
        {"227 Entering Passive Mode (192,168,1,300,19,137)", false, "", 0},
        {"227 Entering Passive Mode", false, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        const auto reply = FTPEngine::parsePassiveReply(QString::fromLatin1(c.reply));
        ASSERT_EQ(reply.has_value(), c.parsed);
        // A refused reply has been checked in full by now, and there is no host or port to look
        // at.
        if (!reply)
            continue;
        EXPECT_EQ(reply->host, QString::fromLatin1(c.host));
        EXPECT_EQ(reply->port, c.port);
    }
}

TEST(FTPEngine, ExtendedPassiveReplyPorts)
{
    struct Case
    {
        const char *reply;
        int port; // 0: no port
    };
    // One delimiter stands three times before the port and once after it. It need not be a bar, as
    // the reply with exclamation marks shows, but a digit is refused because it could not be told
    // from the port. Ports outside 1 to 65535 count as none.
    const Case cases[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", 6446},
        {"229 Entering extended passive mode (|||65535|).", 65535},
        {"229 (!!!1!)", 1},
        {"229 Entering Extended Passive Mode (|||0|)", 0},
        {"229 Entering Extended Passive Mode (|||65536|)", 0},
        {"229 Entering Extended Passive Mode (|||6446)", 0},
        {"229 Entering Extended Passive Mode (||6446|)", 0},
        {"229 Entering Extended Passive Mode (|||64a6|)", 0},
        {"229 Entering Extended Passive Mode (|||-1|)", 0},
        {"229 Entering Extended Passive Mode (111644611)", 0},
        {"229 Entering Extended Passive Mode", 0},
    };
    for (const Case &c : cases) {
        const auto port = FTPEngine::parseExtendedPassiveReply(QString::fromLatin1(c.reply));
        // An empty result becomes 0 here, so one column of the table serves both for ports and for
        // refusals.
        EXPECT_EQ(port.value_or(0), c.port) << c.reply;
    }
}

TEST(FTPEngine, ServerAddressesAndTheirPorts)
{
    struct Case
    {
        const char *text;
        const char *host; // null: not an address
        quint16 port;
    };
    // A port follows the last colon of a name, an IPv4 address or a bracketed IPv6 address;
    // without one it is 21. A bare IPv6 address is taken whole, so its final group is not read as
    // a port. A user name is accepted with the ftp scheme but not without it, and brackets are
    // refused around anything except IPv6.
    const Case cases[] = {
        {"ftp.example.org", "ftp.example.org", 21},
        {" 127.0.0.1:2121 ", "127.0.0.1", 2121},
        {"ftp://jo@ftp.example.org:2121/albums/", "ftp.example.org", 2121},
        {"FTP://ftp.example.org", "ftp.example.org", 21},
        {"[::1]:2121", "::1", 2121},
        {"ftp://[2001:db8::4]/", "2001:db8::4", 21},
        {"2001:db8::4", "2001:db8::4", 21},
        {"", nullptr, 0},
        {"http://ftp.example.org:2121/", nullptr, 0},
        {"ftp.example.org:0", nullptr, 0},
        {"ftp.example.org:65536", nullptr, 0},
        {"ftp.example.org:", nullptr, 0},
        {"ftp.example.org:21x", nullptr, 0},
        {"ftp example.org", nullptr, 0},
        {"jo@ftp.example.org", nullptr, 0},
        {"abc:", nullptr, 0},
        {"dead:beef", nullptr, 0},
        {"[1.2.3.4]:21", nullptr, 0},
        {"[ftp.example.org]", nullptr, 0},
        {"[::1", nullptr, 0},
    };
    for (const Case &c : cases) {
        const FTPAddress address = ParseFTPAddress(QString::fromUtf8(c.text));
        EXPECT_EQ(address.valid, c.host != nullptr) << c.text;
        // For a refused text only the valid flag is checked; its host and port are left out of
        // account.
        if (c.host) {
            EXPECT_EQ(address.host, QString::fromLatin1(c.host)) << c.text;
            EXPECT_EQ(address.port, c.port) << c.text;
        }
    }
}

TEST(FTPEngine, LoginAndItsFailures)
{
    struct Case
    {
        const char *label;
        QStringList faults;
        QString password; // empty: the server's own
        bool loggedIn;
        QString error;
    };
    const Case cases[] = {
        {"plain login", {}, {}, true, {}},
        {"greeting of several lines", {"long-banner"}, {}, true, {}},
        {"login reply of several lines holding a 220 line", {"long-login"}, {}, true, {}},
        // pyftpdlib answers a wrong password only after three seconds.
        {"wrong password",
         {},
         "wrong",
         false,
         errLogin + " The server sent no whole reply within 0.7 s."},
        {"USER answered 230", {"user-230"}, {}, false, errLogin},
        {"server that never answers",
         {"silent"},
         {},
         false,
         errConnect + " The server sent no whole reply within 0.7 s."},
        {"line break in the password", {}, "x\r\nDELE victim", false, errLogin},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto server = start(Kind::Pyftpdlib, c.faults);
        ASSERT_TRUE(server);
        FTPEngine engine;
        // Shorter than the three seconds that the server takes over a wrong password. That case
        // therefore ends by time-out, and its expected text carries the added sentence about 0.7
        // s. The password with a line break fails with the plain text, without such a wait.
        engine.setTimeoutMilliseconds(700);
        StderrCapture log;
        const bool ok = engine.connectToServerPortUserPassword(
            QStringLiteral("127.0.0.1"), server->port(), server->user(),
            c.password.isEmpty() ? server->password() : c.password);
        EXPECT_EQ(ok, c.loggedIn);
        EXPECT_EQ(engine.isClientConnected(), c.loggedIn);
        if (!ok) {
            EXPECT_EQ(engine.getLastErrorString(), c.error);
            // The engine logs the commands it sends, so a log without this word shows that the
            // second line of the password never went out as a command.
            EXPECT_FALSE(log.text().contains(QStringLiteral("DELE")));
            continue;
        }
        // The whole reply was read: the next command meets its own reply.
        EXPECT_TRUE(engine.changeDirectory(QStringLiteral("/")));
        // Leaving is checked as well: the engine has to report a successful QUIT and then no
        // longer count as connected.
        EXPECT_TRUE(engine.disconnect());
        EXPECT_FALSE(engine.isClientConnected());
    }
}

TEST(FTPEngine, RefusedConnectionKeepsTheSocketReason)
{
    quint16 port;
    {
        // Borrows a free port from a server that stops at the end of the block. Nothing listens
        // there afterwards, so the connection is refused at once and does not run into a time-out.
        auto server = start(Kind::Pyftpdlib);
        ASSERT_TRUE(server);
        port = server->port();
    }
    FTPEngine engine;
    EXPECT_FALSE(engine.connectToServerPortUserPassword(QStringLiteral("127.0.0.1"), port,
                                                        QStringLiteral("u"), QStringLiteral("p")));
    EXPECT_FALSE(engine.getLastErrorString().isEmpty());
    // The reason given by the socket takes the place of the general sentence about connecting.
    EXPECT_NE(engine.getLastErrorString(), errConnect);
    // A failed login leaves an engine that can try again.
    auto server = start(Kind::Pyftpdlib);
    ASSERT_TRUE(server);
    EXPECT_TRUE(login(engine, *server));
}

TEST(FTPEngine, DeadlineComesFromTheUserDefault)
{
    QTemporaryDir settings;
    UserDefaults::useFile(settings.filePath(QStringLiteral("Orvo.ini")));
    // Stored in seconds, while setTimeoutMilliseconds takes milliseconds. It is set before the
    // engine is built and no time-out is set on the engine itself, so the deadline can come from
    // nowhere else.
    UserDefaults::standard().setInteger(QLatin1String(FTPEngine::timeoutKey), 1);
    auto server = start(Kind::Pyftpdlib, {QStringLiteral("silent")});
    ASSERT_TRUE(server);
    FTPEngine engine;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(login(engine, *server));
    EXPECT_EQ(engine.getLastErrorString(),
              errConnect + " The server sent no whole reply within 1 s.");
    // Far below the 30 s default, so the user default was the one applied.
    EXPECT_LT(clock.elapsed(), 15000);
    // Points the settings away from the temporary file before its folder is removed, so later
    // tests do not run with a deadline of one second.
    UserDefaults::useFile(QString());
}

TEST(FTPEngine, CommandsAndTheirFailureTexts)
{
    onEveryServer([&](Kind kind, const std::unique_ptr<FtpTestServer> &server) {
        // vsftpd refuses mode changes to its anonymous user, so the same step has a different
        // outcome on each kind of server.
        const bool chmodAllowed = kind == Kind::Pyftpdlib;
        QDir().mkpath(server->localPath(in(*server, QStringLiteral("old dir"))));
        ASSERT_TRUE(
            TestSupport::writeFile(server->localPath(in(*server, QStringLiteral("f.txt"))), "abc"));
        FTPEngine engine;
        ASSERT_TRUE(login(engine, *server));

        struct Step
        {
            const char *label;
            std::function<bool()> run;
            bool ok;
            QString error; // empty: the text stays as it was
        };
        const QString dir = in(*server, QStringLiteral("new dir"));
        const QString file = in(*server, QStringLiteral("f.txt"));
        // The steps share one connection and build on each other: the folder made first is the one
        // that the second MKD finds, CWD enters and RMD removes. Going back to the root in between
        // is needed because the names that follow are relative. The two removals are repeated to
        // meet a target that is already gone.
        const Step steps[] = {
            // The mode change that follows may be refused; the folder still counts.
            {"MKD", [&] { return engine.makeDirectory(dir); }, true,
             chmodAllowed ? QString() : errChmod},
            {"MKD of an existing folder", [&] { return engine.makeDirectory(dir); }, false, errMkd},
            {"CWD into it",
             [&] { return engine.changeDirectory(QStringLiteral("/") + dir); },
             true,
             {}},
            {"CWD back", [&] { return engine.changeDirectory(QStringLiteral("/")); }, true, {}},
            {"CWD of a missing path",
             [&] { return engine.changeDirectory(QStringLiteral("nope")); }, false, errCwd},
            {"SITE CHMOD", [&] { return engine.changeModeFile(QStringLiteral("640"), file); },
             chmodAllowed, chmodAllowed ? QString() : errChmod},
            {"RMD", [&] { return engine.removeDirectory(dir); }, true, {}},
            {"RMD of a missing folder", [&] { return engine.removeDirectory(dir); }, false, errRmd},
            {"DELE", [&] { return engine.removeFile(file); }, true, {}},
            {"DELE of a missing file", [&] { return engine.removeFile(file); }, false, errDele},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.label);
            // A command that succeeds does not clear the error text, so the text from before the
            // step is what an unchanged one is compared with.
            const QString before = engine.getLastErrorString();
            EXPECT_EQ(step.run(), step.ok);
            EXPECT_EQ(engine.getLastErrorString(), step.error.isEmpty() ? before : step.error);
            // Compared as a string, since == on two character pointers would compare addresses.
            if (step.label == std::string("SITE CHMOD") && chmodAllowed) {
                EXPECT_EQ(modeOf(server->localPath(file)), 0640);
            }
        }
        EXPECT_FALSE(QFile::exists(server->localPath(dir)));
        EXPECT_FALSE(QFile::exists(server->localPath(file)));
        EXPECT_TRUE(engine.disconnect());
    });
}

TEST(FTPEngine, BrokenRepliesAndPassiveFaults)
{
    struct Case
    {
        const char *label;
        QStringList faults;
        bool listed;
        QString error;
        const char *sent; // the passive command of the second listing
    };
    // A refusal of EPSV leads on to PASV, whereas silence or a reply without a port ends the
    // listing at once. In the last case the listing succeeds although the reply names another
    // host, so the engine cannot depend on the address in it.
    const Case cases[] = {
        {"EPSV", {}, true, {}, "EPSV"},
        {"EPSV refused, PASV taken", {"epsv-500"}, true, {}, "PASV"},
        {"EPSV never answered", {"epsv-silent"}, false, errPassive, nullptr},
        {"229 without a port", {"epsv-garbled"}, false, errDataConnect, nullptr},
        {"EPSV and PASV refused", {"epsv-500", "pasv-500"}, false, errPassive, nullptr},
        {"PASV never answered", {"epsv-500", "pasv-silent"}, false, errPassive, nullptr},
        {"227 naming another host", {"epsv-500", "pasv-elsewhere"}, true, {}, "PASV"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto server = start(Kind::Pyftpdlib, c.faults);
        ASSERT_TRUE(server);
        ASSERT_TRUE(TestSupport::writeFile(server->localPath(QStringLiteral("a.txt")), "a"));
        FTPEngine engine;
        // Three of the cases may wait for a reply that does not come, so the deadline is kept
        // short.
        engine.setTimeoutMilliseconds(700);
        ASSERT_TRUE(login(engine, *server));
        const auto listing = engine.list();
        ASSERT_EQ(listing.has_value(), c.listed);
        if (!listing) {
            EXPECT_EQ(engine.getLastErrorString(), c.error);
            // The cases that end here have a null sent, which the comparisons below could not
            // take.
            continue;
        }
        EXPECT_TRUE(listing->contains(QStringLiteral("a.txt")));
        // A server that refused EPSV is not asked again on this connection.
        StderrCapture log;
        EXPECT_TRUE(engine.list().has_value());
        const QString text = log.text();
        // The capture began after the first listing, so the passive command of the second must be
        // its very first line. This is what tells a remembered refusal from EPSV being tried and
        // refused again.
        EXPECT_TRUE(text.startsWith(QLatin1String(c.sent) + u'\n')) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("EPSV")), c.sent == std::string("EPSV"));
    }

    auto server = start(Kind::Pyftpdlib, {QStringLiteral("cwd-short")});
    ASSERT_TRUE(server);
    FTPEngine engine;
    ASSERT_TRUE(login(engine, *server));
    EXPECT_FALSE(engine.changeDirectory(QStringLiteral("x")));
    EXPECT_EQ(engine.getLastErrorString(), errCwd);
    // The reply is shorter than a three-digit code. It counts as a failure of the command, and the
    // text that did arrive stays available to the caller.
    EXPECT_EQ(engine.getLastResponseString(), QStringLiteral("25"));
}

TEST(FTPEngine, ArgumentsWithLineBreaksAreNeverSent)
{
    auto server = start(Kind::Pyftpdlib);
    ASSERT_TRUE(server);
    const QString victim = server->localPath(QStringLiteral("victim"));
    ASSERT_TRUE(TestSupport::writeFile(victim, "keep me"));
    QTemporaryDir local;
    const QString localFile = local.filePath(QStringLiteral("up.txt"));
    ASSERT_TRUE(TestSupport::writeFile(localFile, "x"));
    FTPEngine engine;
    ASSERT_TRUE(login(engine, *server));

    struct Case
    {
        const char *label;
        std::function<bool(const QString &)> run;
    };
    // Covers each call that puts its argument into a command, with both arguments of SITE CHMOD. A
    // new command with an argument belongs in this table.
    const Case cases[] = {
        {"CWD", [&](const QString &a) { return engine.changeDirectory(a); }},
        {"MKD", [&](const QString &a) { return engine.makeDirectory(a); }},
        {"RMD", [&](const QString &a) { return engine.removeDirectory(a); }},
        {"DELE", [&](const QString &a) { return engine.removeFile(a); }},
        {"SITE CHMOD", [&](const QString &a) { return engine.changeModeFile("755", a); }},
        {"SITE CHMOD mode", [&](const QString &a) { return engine.changeModeFile(a, "victim"); }},
        {"LIST", [&](const QString &a) { return engine.list(a).has_value(); }},
        {"LIST parsed", [&](const QString &a) { return engine.listFiles(a).has_value(); }},
        {"existence", [&](const QString &a) { return engine.fileExists(a); }},
        {"RETR", [&](const QString &a) { return engine.getTo(a, local.filePath("got")); }},
        {"STOR", [&](const QString &a) { return engine.putTo(localFile, a); }},
    };
    // The three ways to end a command early: a full line break, a line feed alone and a zero byte.
    // The last text is built with its length, 1 + 1 + 11 = 13, because it would otherwise stop at
    // the zero.
    const QString attacks[] = {QStringLiteral("x\r\nDELE victim"), QStringLiteral("x\nDELE victim"),
                               QString::fromUtf8("x\0DELE victim", 13)};
    for (const Case &c : cases) {
        for (const QString &attack : attacks) {
            SCOPED_TRACE(c.label);
            StderrCapture log;
            // The call has to fail by itself; changing or shortening the argument and then going
            // on would not do.
            EXPECT_FALSE(c.run(attack));
            EXPECT_FALSE(log.text().contains(QStringLiteral("DELE victim")));
        }
    }
    // The file on disk is the final proof, whatever the log says. The refused download must not
    // have created its local target either.
    EXPECT_TRUE(QFile::exists(victim));
    EXPECT_FALSE(QFile::exists(local.filePath(QStringLiteral("got"))));
    // The connection is still in step.
    EXPECT_TRUE(engine.changeDirectory(QStringLiteral("/")));
}

TEST(FTPEngine, UploadsAndDownloadsKeepEveryByte)
{
    // Nothing, a single byte, a round buffer size, a size that is no multiple of it, and one that
    // needs many reads and ends in a short one.
    const qint64 sizes[] = {0, 1, 2048, 5000, 1024 * 1024 + 7};
    onEveryServer([&](Kind kind, const std::unique_ptr<FtpTestServer> &server) {
        QTemporaryDir local;
        FTPEngine engine;
        ASSERT_TRUE(login(engine, *server));
        for (qint64 size : sizes) {
            SCOPED_TRACE(size);
            const QByteArray bytes = pattern(size);
            const QString name = QStringLiteral("up %1.bin").arg(size);
            const QString source = local.filePath(name);
            ASSERT_TRUE(TestSupport::writeFile(source, bytes));
            ASSERT_TRUE(engine.putTo(source, in(*server, name)))
                << engine.getLastErrorString().toStdString();
            // Looks at the server's own disk instead of downloading again, so an error that upload
            // and download have in common cannot cancel itself out.
            EXPECT_EQ(TestSupport::readFile(server->localPath(in(*server, name))), bytes);
            if (kind == Kind::Pyftpdlib) {
                // The engine follows an upload with a change of mode, which pyftpdlib carries out.
                EXPECT_EQ(modeOf(server->localPath(name)), 0755);
            } else {
                // Anonymous users may not change modes; the upload still counts.
                EXPECT_EQ(engine.getLastErrorString(), errChmod);
            }
            const QString target = local.filePath(QStringLiteral("down.bin"));
            ASSERT_TRUE(engine.getTo(in(*server, name), target));
            EXPECT_EQ(TestSupport::readFile(target), bytes);
        }
        // Five sources and the one download target make six files. The download is overwritten for
        // each size, and a temporary file left beside it would raise the count, hidden or not.
        EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden).size(),
                  qsizetype(std::size(sizes)) + 1);
        EXPECT_TRUE(engine.disconnect());
    });
}

// A second client in one direction exposes errors that the engine would make alike when sending
// and receiving. Digests are compared, so a failure does not print two files of 50 MB.
TEST(FTPEngine, FiftyMegabytesAgreeWithCurl)
{
    if (!TestSupport::haveProgram(QStringLiteral("curl")))
        GTEST_SKIP() << "curl is not installed";
    constexpr qint64 size = 50 * 1024 * 1024;
    struct Server
    {
        Kind kind;
        QString host;
    };
    const Server servers[] = {{Kind::Pyftpdlib, ipv4}, {Kind::Vsftpd, ipv4}, {Kind::Vsftpd, ipv6}};
    for (const Server &s : servers) {
        auto server = start(s.kind, {}, s.host);
        // vsftpd may be unable to run here; the other servers are still tried.
        if (!server)
            continue;
        SCOPED_TRACE((server->name() + u' ' + s.host).toStdString());
        QTemporaryDir local;
        const QString source = local.filePath(QStringLiteral("big.bin"));
        ASSERT_TRUE(writePattern(source, size));
        const QByteArray digest = digestOf(source);
        FTPEngine engine;
        ASSERT_TRUE(login(engine, *server));

        // Ours up, curl down.
        ASSERT_TRUE(engine.putTo(source, in(*server, QStringLiteral("ours.bin"))));
        const QString byCurl = local.filePath(QStringLiteral("by curl.bin"));
        // An exit code other than 0 stops the test before a missing or partial file is compared.
        ASSERT_EQ(runCurl({QStringLiteral("-o"), byCurl,
                           server->url(in(*server, QStringLiteral("ours.bin")))}),
                  0);
        EXPECT_EQ(digestOf(byCurl), digest);

        // Curl up, ours down.
        ASSERT_EQ(runCurl({QStringLiteral("-T"), source,
                           server->url(in(*server, QStringLiteral("curls.bin")))}),
                  0);
        const QString byUs = local.filePath(QStringLiteral("by us.bin"));
        // The engine asks for the name under which curl stored the file, so both clients must
        // agree on where the writable folder lies.
        ASSERT_TRUE(engine.getTo(in(*server, QStringLiteral("curls.bin")), byUs));
        EXPECT_EQ(QFileInfo(byUs).size(), size);
        EXPECT_EQ(digestOf(byUs), digest);
        EXPECT_TRUE(engine.disconnect());
    }
}

TEST(FTPEngine, CutShortOrRefusedTransfersFailAndKeepTheLocalFile)
{
    QTemporaryDir local;
    const QString kept = local.filePath(QStringLiteral("kept.jpg"));
    const QByteArray oldBytes = "the copy we already had";
    const QString bigSource = local.filePath(QStringLiteral("big.bin"));
    // Large enough that the server can break off the upload while data is still being sent.
    ASSERT_TRUE(writePattern(bigSource, 4 * 1024 * 1024));

    struct Case
    {
        const char *label;
        QString fault;
        std::function<bool(FTPEngine &)> run;
        QString error;
    };
    // The error tells which side failed: errGet and errPut stand for the transfer itself,
    // errSaveLocal and errOpenLocal for the file on this machine. In the first two cases the
    // target already exists, so they also show that a failed download does not touch it.
    const Case cases[] = {
        {"download cut short", "cut-retr",
         [&](FTPEngine &e) { return e.getTo(QStringLiteral("remote.bin"), kept); }, errGet},
        {"download of a missing file", "",
         [&](FTPEngine &e) { return e.getTo(QStringLiteral("missing.bin"), kept); }, errGet},
        {"download into a missing folder", "",
         [&](FTPEngine &e) {
             return e.getTo(QStringLiteral("remote.bin"), local.filePath("no/such/x"));
         },
         errSaveLocal},
        {"upload cut short", "cut-stor",
         [&](FTPEngine &e) { return e.putTo(bigSource, QStringLiteral("up.bin")); }, errPut},
        {"upload of a missing local file", "",
         [&](FTPEngine &e) { return e.putTo(local.filePath("none.bin"), "up.bin"); }, errOpenLocal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Written again for each case, so damage done by one case is not carried into the next.
        ASSERT_TRUE(TestSupport::writeFile(kept, oldBytes));
        auto server =
            start(Kind::Pyftpdlib, c.fault.isEmpty() ? QStringList() : QStringList{c.fault});
        ASSERT_TRUE(server);
        ASSERT_TRUE(writePattern(server->localPath(QStringLiteral("remote.bin")), 1024 * 1024));
        FTPEngine engine;
        engine.setTimeoutMilliseconds(5000);
        ASSERT_TRUE(login(engine, *server));
        StderrCapture log;
        const bool ok = c.run(engine);
        // Fetched before the checks, because it ends the capture and the later command on the same
        // connection should not be part of it.
        const QString text = log.text();
        EXPECT_FALSE(ok) << text.toStdString();
        EXPECT_EQ(engine.getLastErrorString(), c.error);
        EXPECT_EQ(TestSupport::readFile(kept), oldBytes);
        // The two are kept.jpg and big.bin, both made by the test.
        EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
            << "no partial file is left behind";
        // The local file is opened before a data connection is asked for, so a missing one costs
        // the server no passive port.
        if (c.error == errOpenLocal) {
            EXPECT_FALSE(text.contains(QStringLiteral("EPSV")));
            EXPECT_FALSE(text.contains(QStringLiteral("PASV")));
        }
        // The control connection is still usable after the failure.
        EXPECT_TRUE(engine.changeDirectory(QStringLiteral("/")));
    }
}

TEST(FTPEngine, ListingsAndExistence)
{
    struct Server
    {
        Kind kind;
        QStringList faults;
        QString host;
    };
    const Server servers[] = {{Kind::Pyftpdlib, {}, ipv4},
                              {Kind::Pyftpdlib, {}, ipv6},
                              {Kind::Pyftpdlib, {QStringLiteral("list-450")}, ipv4},
                              {Kind::Vsftpd, {}, ipv4},
                              {Kind::Vsftpd, {}, ipv6}};
    for (const Server &s : servers) {
        auto server = start(s.kind, s.faults, s.host);
        if (!server)
            continue;
        SCOPED_TRACE((server->name() + u' ' + s.host + u' ' + s.faults.join(u' ')).toStdString());
        const auto local = [&](const char *name) {
            return server->localPath(in(*server, QString::fromUtf8(name)));
        };
        QDir().mkpath(local("empty"));
        QDir().mkpath(local("folder"));
        ASSERT_TRUE(TestSupport::writeFile(local("folder/inner.jpg"), "12345"));
        ASSERT_TRUE(TestSupport::writeFile(local("a b.jpg"), "1234567"));
        // A leading dash could be taken for an option if the name were passed to LIST as it
        // stands.
        ASSERT_TRUE(TestSupport::writeFile(local("-lead.txt"), "1"));
        ASSERT_TRUE(TestSupport::writeFile(local("Ünïcode.txt"), "12"));
        FTPEngine engine;
        ASSERT_TRUE(login(engine, *server));

        const auto empty = engine.list(in(*server, QStringLiteral("empty")));
        ASSERT_TRUE(empty.has_value());
        // An empty folder is a successful listing without entries, which is not the same as a
        // listing that failed and has no value.
        EXPECT_TRUE(empty->isEmpty());

        const auto entries = engine.listFiles(
            server->writableFolder().isEmpty() ? QString() : server->writableFolder());
        ASSERT_TRUE(entries.has_value());
        // Sorted by name, since servers list in an order of their own. Type and size are kept
        // together, so one comparison covers the whole folder and names any entry that is missing
        // or extra.
        QMap<QString, QPair<qint32, qint64>> seen;
        for (const RemoteFileInfo &entry : *entries)
            seen[entry.filename()] = {entry.rfType(), entry._fileSize()};
        const QMap<QString, QPair<qint32, qint64>> expected = {
            {"-lead.txt", {RemoteFileInfo::File, 1}},
            {"a b.jpg", {RemoteFileInfo::File, 7}},
            {"Ünïcode.txt", {RemoteFileInfo::File, 2}},
            {"empty", {RemoteFileInfo::Directory, 4096}},
            {"folder", {RemoteFileInfo::Directory, 4096}}};
        EXPECT_EQ(seen, expected);
        // The time text keeps a line break at its end, and code that shows it has to expect one.
        for (const RemoteFileInfo &entry : *entries)
            EXPECT_TRUE(entry.time().endsWith(u'\n')) << entry.filename().toStdString();

        struct Exists
        {
            const char *path;
            bool exists;
        };
        // Folders count as existing too, and so does a file one level down. The last path has a
        // missing parent, which must give a plain no.
        const Exists paths[] = {
            {"empty", true},     {"folder", true},          {"a b.jpg", true},
            {"-lead.txt", true}, {"Ünïcode.txt", true},     {"folder/inner.jpg", true},
            {"missing", false},  {"folder/missing", false}, {"missing dir/x.jpg", false},
        };
        for (const Exists &p : paths) {
            SCOPED_TRACE(p.path);
            const QString before = engine.getLastErrorString();
            EXPECT_EQ(engine.fileExists(in(*server, QString::fromUtf8(p.path))), p.exists);
            // A missing file is an answer and not an error, so the question leaves the last error
            // text alone.
            EXPECT_EQ(engine.getLastErrorString(), before);
        }
        // Asking about a folder leaves the current directory where it was.
        const auto again = engine.listFiles(
            server->writableFolder().isEmpty() ? QString() : server->writableFolder());
        ASSERT_TRUE(again.has_value());
        // The folder is named relative to the current directory, or not at all, so a question that
        // had moved that directory would change this listing or make it fail.
        EXPECT_EQ(again->size(), entries->size());
        EXPECT_TRUE(engine.disconnect());
    }
}

// Phone drop boxes speak GB 18030; vsftpd passes the bytes of names through unchanged.
TEST(FTPEngine, CommandEncodingReachesNamesBothWays)
{
    auto server = start(Kind::Vsftpd);
    if (!server)
        GTEST_SKIP() << "vsftpd runs only as root";
    QStringEncoder gb18030("GB18030");
    const QString listed = QStringLiteral("中文照片.jpg");
    const QString uploaded = QStringLiteral("上传.jpg");
    // The name is put together as bytes: the folder in the file system's encoding, the file name
    // in GB 18030. Opening it through QFile would encode the name once more, in the local
    // encoding, and create a different file.
    const QByteArray onDisk =
        QFile::encodeName(server->localPath(QStringLiteral("pub"))) + '/' + gb18030.encode(listed);
    const int fd = ::open(onDisk.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "gb", 2), 2);
    ::close(fd);

    FTPEngine engine;
    ASSERT_TRUE(engine.connectToServerPortUserPasswordEncoding(QStringLiteral("127.0.0.1"),
                                                               server->port(), server->user(),
                                                               server->password(), "GB18030"));
    const auto entries = engine.listFiles(QStringLiteral("pub"));
    ASSERT_TRUE(entries.has_value());
    // Checked before first() is used, which needs an entry.
    ASSERT_EQ(entries->size(), 1);
    EXPECT_EQ(entries->first().filename(), listed);

    QTemporaryDir local;
    const QString copy = local.filePath(QStringLiteral("copy.jpg"));
    // Downloading by the decoded name proves the way out: the engine must turn it back into the
    // bytes that lie on the disk.
    ASSERT_TRUE(engine.getTo(QStringLiteral("pub/") + listed, copy));
    EXPECT_EQ(TestSupport::readFile(copy), QByteArray("gb"));
    ASSERT_TRUE(engine.putTo(copy, QStringLiteral("pub/") + uploaded));
    const QByteArray uploadedOnDisk = QFile::encodeName(server->localPath(QStringLiteral("pub"))) +
                                      '/' + gb18030.encode(uploaded);
    // Looks for the exact bytes. An upload under a UTF-8 name would have succeeded as well but
    // would not be found here.
    EXPECT_EQ(::access(uploadedOnDisk.constData(), F_OK), 0);
    EXPECT_TRUE(engine.disconnect());
}

TEST(FTPEngine, LogShowsEveryLineWithThePasswordMasked)
{
    auto server = start(Kind::Pyftpdlib, {QStringLiteral("long-banner")});
    ASSERT_TRUE(server);
    StderrCapture log;
    FTPEngine engine;
    ASSERT_TRUE(login(engine, *server));
    ASSERT_TRUE(engine.list().has_value());
    ASSERT_TRUE(engine.disconnect());
    const QString text = log.text();
    // Each text starts with a line break, and the commands end with one too, so a command has to
    // fill its line. PASS shows a fixed row of asterisks, which does not give away the length of
    // the password.
    for (const QString &line :
         {QStringLiteral("\nUSER orvo\n"), QStringLiteral("\nPASS ********\n"),
          QStringLiteral("\nEPSV\n"), QStringLiteral("\nLIST\n"), QStringLiteral("\nQUIT\n"),
          QStringLiteral("\n221 "), QStringLiteral("\n220 ")}) {
        EXPECT_TRUE(text.contains(line)) << line.toStdString();
    }
    // The greeting has several lines, and the log must begin with the first of them and not just
    // with the last, which carries the code followed by a blank.
    EXPECT_TRUE(text.startsWith(QStringLiteral("220-")));
    // Searched for in the whole log, so a reply that repeated the password would be noticed as
    // well.
    EXPECT_FALSE(text.contains(server->password()));
    EXPECT_FALSE(text.contains(u'\r'));
}

// Runs work on a thread of its own and waits for it with the failure cap; a client that
// would read for ever is freed by stopping its server, so a failure still ends the test.
template <typename Work> bool endsInTime(std::unique_ptr<FtpTestServer> &server, Work work)
{
    // The launch policy is needed: a deferred task would not start by itself, and the poll below
    // would never find it ready.
    auto done = std::async(std::launch::async, work);
    const bool ended = TestSupport::waitUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    // Stopping the server closes the connection under the blocked read, so the work can return and
    // the wait below can end. The caller's pointer is null after such a time-out, so it must be
    // checked before further use.
    if (!ended)
        server.reset();
    done.wait();
    return ended;
}

TEST(FTPEngine, HostileRepliesEndAtTheirDeadlineOrSize)
{
    struct Case
    {
        const char *label;
        QString fault;
        QString cause; // after the connect failure's own sentence
    };
    // Each case gets past the limits of the others: short lines reach the line count before the
    // total size, wide ones the total size first, and a single line meets neither. Trickling lines
    // satisfy each separate read, so only a deadline over the whole reply stops them.
    const Case cases[] = {
        {"continuation lines that never end", "endless-lines",
         "The server's reply ran past 1000 lines."},
        {"one line that never ends", "endless-line", "A line of the server's reply ran past 8 KB."},
        {"wide continuation lines that never end", "wide-lines",
         "The server's reply ran past 256 KB."},
        {"continuation lines trickling in, each within the read time-out", "trickle-lines",
         "The server sent no whole reply within 1.5 s."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto server = start(Kind::Pyftpdlib, {c.fault});
        ASSERT_TRUE(server);
        StderrCapture quiet;
        FTPEngine engine;
        engine.setTimeoutMilliseconds(1500);
        qint64 logged = 0;
        // Counts the characters and keeps none of them, since the size of the log is what is being
        // tested.
        engine.setLogSink([&logged](const QString &line) { logged += line.size(); });
        bool connected = true;
        EXPECT_TRUE(endsInTime(server, [&] { connected = login(engine, *server); }));
        EXPECT_FALSE(connected);
        // The cause follows the general sentence, so the user learns which limit ended the
        // connection.
        EXPECT_EQ(engine.getLastErrorString(), errConnect + u' ' + c.cause);
        // One reply's log is capped at 16 KB; a few lines of our own come with it.
        EXPECT_LT(logged, 20 * 1024);
    }
}

TEST(FTPEngine, HugeListingsAndDownloadsStopAtTheirCaps)
{
    struct Case
    {
        const char *label;
        int megabytes; // generated listing lines of about 64 bytes
    };
    // Past the byte cap, and under it but past the entry cap.
    const Case cases[] = {{"225 MB", 225}, {"20 MB", 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto server = start(Kind::Pyftpdlib, {QStringLiteral("huge-list:%1").arg(c.megabytes)});
        ASSERT_TRUE(server);
        StderrCapture quiet;
        FTPEngine engine;
        ASSERT_TRUE(login(engine, *server));
        std::optional<QList<RemoteFileInfo>> entries;
        EXPECT_TRUE(endsInTime(server, [&] { entries = engine.listFiles(); }));
        // A listing past a cap is refused as a whole; the entries read up to then are not handed
        // out as if they were complete.
        EXPECT_FALSE(entries.has_value());
        EXPECT_EQ(engine.getLastErrorString(), errList);
    }

    auto server = start(Kind::Pyftpdlib);
    ASSERT_TRUE(server);
    const QString huge = server->localPath(QStringLiteral("huge.plist"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(1) << 30)); // sparse: a gigabyte of nothing
    }
    QTemporaryDir local;
    const QString target = local.filePath(QStringLiteral("huge.plist"));
    ASSERT_TRUE(TestSupport::writeFile(target, "old"));
    FTPEngine engine;
    ASSERT_TRUE(login(engine, *server));
    // The cap is given in bytes, 5 * 1048576 here, and the error text names it in megabytes.
    EXPECT_FALSE(engine.getTo(QStringLiteral("huge.plist"), target, qint64(5) << 20));
    EXPECT_EQ(engine.getLastErrorString(), QStringLiteral("The remote file is larger than 5 MB."));
    // A download given no cap has one all the same.
    EXPECT_FALSE(engine.getTo(QStringLiteral("huge.plist"), target));
    EXPECT_EQ(engine.getLastErrorString(), QStringLiteral("The remote file is larger than 64 MB."));
    // Neither refused download has replaced the old file, and the count below shows that neither
    // left a partial one beside it.
    EXPECT_EQ(TestSupport::readFile(target), QByteArray("old"));
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // Data returned in memory has a lower cap of its own, 16 MB against the 64 MB for a file.
    EXPECT_FALSE(engine.getData(QStringLiteral("huge.plist")).has_value());
    EXPECT_EQ(engine.getLastErrorString(), QStringLiteral("The remote file is larger than 16 MB."));
    // The connection is still good after both.
    EXPECT_TRUE(engine.list().has_value());
    EXPECT_TRUE(engine.disconnect());
    // Unbounded, the 225 MB listing alone parsed into well over a gigabyte.
    EXPECT_LT(TestSupport::peakResidentMiB(), 300);
}

// The target exists before the rename, so this covers replacing a file that is in use under its
// name. Afterwards the new content stands under the old name and the source name is gone.
TEST(FTPEngine, RenameReplacesTheTargetInOneStep)
{
    for (Kind kind : bothServers) {
        auto server = start(kind);
        if (!server)
            continue;
        SCOPED_TRACE(server->name().toStdString());
        ASSERT_TRUE(TestSupport::writeFile(server->localPath(in(*server, "old.txt")), "old"));
        QTemporaryDir local;
        const QString file = local.filePath(QStringLiteral("new.txt"));
        ASSERT_TRUE(TestSupport::writeFile(file, "new"));
        FTPEngine engine;
        ASSERT_TRUE(login(engine, *server));
        ASSERT_TRUE(engine.putTo(file, in(*server, "new.txt")));
        EXPECT_TRUE(engine.renameFromTo(in(*server, "new.txt"), in(*server, "old.txt")));
        EXPECT_EQ(TestSupport::readFile(server->localPath(in(*server, "old.txt"))), "new");
        EXPECT_FALSE(QFile::exists(server->localPath(in(*server, "new.txt"))));
        // The source is missing this time. The failure has its own text, and the connection must
        // still take the QUIT that follows.
        EXPECT_FALSE(engine.renameFromTo(in(*server, "gone.txt"), in(*server, "old.txt")));
        EXPECT_EQ(engine.getLastErrorString(),
                  QStringLiteral("Couldn't rename the file. Make sure you have the right access."));
        EXPECT_TRUE(engine.disconnect());
    }
}

} // namespace
