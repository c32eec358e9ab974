/*
 * Runs a real FTP server as a child process on a loopback address, serving a folder that belongs
 * to the object. Each start function fills in the name, host and login, starts the process and
 * returns the object only once the server's port is known or its greeting was seen; otherwise it
 * returns null and can give a reason. The pyftpdlib script reports its port on standard output,
 * while vsftpd is told a port and then polled. The destructor stops the process, so the server
 * lives as long as the returned pointer.
 */
#include "FtpTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The folder is compiled in, so the script is found whatever the working directory is.
const QString scriptDir = QStringLiteral(ORVO_TEST_SUPPORT_DIR "/ftp");

// The socket address of a numeric loopback host (IPv4 or IPv6) and port.
struct Address
{
    // Large enough for both address families; the IPv4 and IPv6 structures are laid over it and
    // share the place of the family field.
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
    sockaddr *get() { return reinterpret_cast<sockaddr *>(&storage); }
};

// Tries IPv6 first, then IPv4. inet_pton does no name lookup, so a name such as "localhost"
// matches neither and leaves length and family at 0.
Address addressOf(const QString &host, quint16 port)
{
    Address address;
    const QByteArray text = host.toLatin1();
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address.storage);
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address.storage);
    if (::inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        address.length = sizeof(sockaddr_in6);
    } else if (::inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        address.length = sizeof(sockaddr_in);
    }
    return address;
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The port is
// released again on return, so another process can take it before the server does; startVsftpd()
// allows for that with its retries. Returns 0 on failure.
quint16 freePort(const QString &host)
{
    Address address = addressOf(host, 0);
    const int fd = ::socket(address.family(), SOCK_STREAM, 0);
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, address.get(), address.length) == 0 &&
        ::getsockname(fd, address.get(), &address.length) == 0)
        port = address.family() == AF_INET6
                   ? ntohs(reinterpret_cast<sockaddr_in6 *>(&address.storage)->sin6_port)
                   : ntohs(reinterpret_cast<sockaddr_in *>(&address.storage)->sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// True when the server on the port greets with the given text (and so is ours, not another
// test's listener that took the port meanwhile).
bool greets(const QString &host, quint16 port, const QByteArray &greeting)
{
    Address address = addressOf(host, port);
    const int fd = ::socket(address.family(), SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // Limits the wait for a listener that accepts the connection but says nothing to two seconds.
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    QByteArray reply;
    if (::connect(fd, address.get(), address.length) == 0) {
        char buffer[256];
        // An FTP server speaks first, so nothing is sent. The greeting has to be in this one read;
        // after a failed connection or read the reply stays empty and does not match.
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0)
            reply = QByteArray(buffer, got);
    }
    ::close(fd);
    return reply.contains(greeting);
}

} // namespace

FtpTestServer::FtpTestServer()
{
    // Kept apart because standard output carries the port line and standard error the text for
    // startFailure().
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Others need to read and enter this folder, since vsftpd serves anonymous logins as the ftp
    // user and not as the owner.
    QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
    QDir(root.path()).mkdir(QStringLiteral("root"));
}

// Asks the process to end, and kills it if it is still there after three seconds. The waits let it
// finish before the members, the QProcess and the folder among them, are destroyed.
FtpTestServer::~FtpTestServer()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
}

QString FtpTestServer::localPath(const QString &remote) const
{
    return rootPath() + u'/' + remote;
}

// An IPv6 host needs brackets, or its colons would run into the port: ::1 becomes [::1]. The parts
// are inserted as they are, without percent-encoding. remote goes in last, so that no later arg()
// takes an escape such as %20 in it for a place marker.
QString FtpTestServer::url(const QString &remote) const
{
    const QString host = serverHost.contains(u':') ? u'[' + serverHost + u']' : serverHost;
    return QStringLiteral("ftp://%1:%2@%3:%4/%5")
        .arg(loginUser, loginPassword, host)
        .arg(serverPort)
        .arg(remote);
}

QString FtpTestServer::startFailure() const
{
    // Reading takes the text out of the process's buffer, hence the cast; a second call returns
    // only what has arrived since.
    auto *self = const_cast<QProcess *>(&process);
    return QStringLiteral("%1 did not start: %2")
        .arg(serverName, QString::fromLocal8Bit(self->readAllStandardError()));
}

// Output can come in pieces, so it is collected until "PORT " and a line end after it are both
// there. For "PORT 40123\n" at is 0 and end is 10, which leaves the five digits. Text that is no
// number gives 0 and counts as failure.
bool FtpTestServer::waitForPortLine()
{
    QByteArray output;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // At least 1 ms, in case the deadline passes between the loop's check and this call.
        if (!process.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
            // A failed wait alone is not the end: only a stopped process gives up before the
            // deadline.
            if (process.state() == QProcess::NotRunning)
                break;
            continue;
        }
        output += process.readAllStandardOutput();
        const qsizetype at = output.indexOf("PORT ");
        const qsizetype end = output.indexOf('\n', at);
        if (at >= 0 && end > at) {
            serverPort = quint16(output.mid(at + 5, end - at - 5).trimmed().toUInt());
            return serverPort != 0;
        }
    }
    return false;
}

bool FtpTestServer::waitUntilListening()
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (process.state() == QProcess::NotRunning)
            break;
        // Checking the text as well as the connection keeps a foreign listener on the same port
        // from passing as this server.
        if (greets(serverHost, serverPort, "vsFTPd"))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// The script is given no port; it has to print the one it uses. On failure the local pointer goes
// out of scope, which stops the process through the destructor.
std::unique_ptr<FtpTestServer> FtpTestServer::startPyftpdlib(const QStringList &faults,
                                                             QString *reason, const QString &host)
{
    std::unique_ptr<FtpTestServer> server(new FtpTestServer);
    server->serverName = QStringLiteral("pyftpdlib");
    server->serverHost = host;
    server->loginUser = QStringLiteral("orvo");
    server->loginPassword = QStringLiteral("s3cret-Pass");
    QStringList arguments{scriptDir + QStringLiteral("/pyftpd_server.py"),
                          QStringLiteral("--root"),
                          server->rootPath(),
                          QStringLiteral("--host"),
                          host,
                          QStringLiteral("--user"),
                          server->loginUser,
                          QStringLiteral("--password"),
                          server->loginPassword};
    // The option is repeated for each fault: two faults a and b give --fault a --fault b.
    for (const QString &fault : faults)
        arguments << QStringLiteral("--fault") << fault;
    server->process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!server->waitForPortLine()) {
        if (reason)
            *reason = server->startFailure();
        return nullptr;
    }
    return server;
}

// Starts vsftpd for anonymous logins, with "pub" as the upload folder. Missing requirements are
// reported before anything is created, so a caller can tell them from a failed start by the
// reason.
std::unique_ptr<FtpTestServer> FtpTestServer::startVsftpd(QString *reason, const QString &xferlog,
                                                          const QString &host)
{
    auto fail = [reason](const QString &text) {
        if (reason)
            *reason = text;
        return nullptr;
    };
    if (::geteuid() != 0)
        return fail(QStringLiteral("vsftpd runs only as root"));
    // The record is in storage owned by the C library and may be overwritten by the next getpw
    // call, so no such call should come between here and the chown.
    const passwd *ftpUser = ::getpwnam("ftp");
    if (!ftpUser)
        return fail(QStringLiteral("no ftp user for vsftpd"));
    if (!QFile::exists(QStringLiteral("/usr/sbin/vsftpd")))
        return fail(QStringLiteral("vsftpd is not installed"));

    std::unique_ptr<FtpTestServer> server(new FtpTestServer);
    server->serverName = QStringLiteral("vsftpd");
    server->serverHost = host;
    server->loginUser = QStringLiteral("anonymous");
    server->loginPassword = QStringLiteral("orvo-tests");
    server->writable = QStringLiteral("pub");
    // Anonymous users are locked into the root, which must not be writable for them.
    const QString pub = server->rootPath() + QStringLiteral("/pub");
    // For secure_chroot_dir: vsftpd wants an empty folder there that the ftp user cannot write to.
    const QString empty = server->root.path() + QStringLiteral("/empty");
    QDir().mkpath(pub);
    QDir().mkpath(empty);
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // mkpath() follows the umask, so the rights are set explicitly: full for the owner, read and
    // enter for the rest.
    QFile::setPermissions(server->rootPath(), open);
    QFile::setPermissions(pub, open);
    QFile::setPermissions(empty, open);
    // Only pub changes hands. The folder above it keeps its owner, so the ftp user can upload into
    // pub but not write beside it.
    if (::chown(QFile::encodeName(pub).constData(), ftpUser->pw_uid, ftpUser->pw_gid) != 0)
        return fail(QStringLiteral("cannot hand the upload folder to the ftp user"));

    // A port found free may be taken before vsftpd binds it, so each round picks a new one and
    // rewrites the configuration.
    for (int attempt = 0; attempt < 5; ++attempt) {
        server->serverPort = freePort(host);
        const QString config = server->root.path() + QStringLiteral("/vsftpd.conf");
        // The host decides between the IPv4 and IPv6 listener, of which one is switched on.
        // background=NO keeps vsftpd in the foreground, so that process stays the handle of the
        // running server; if it detached, terminate() would not reach it.
        const QString text =
            (host.contains(u':')
                 ? QStringLiteral("listen=NO\nlisten_ipv6=YES\nlisten_address6=%1\n").arg(host)
                 : QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=%1\n").arg(host)) +
            QStringLiteral("listen_port=%1\nbackground=NO\n"
                           "anonymous_enable=YES\nlocal_enable=NO\n"
                           "anon_root=%2\nwrite_enable=YES\n"
                           "anon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                           "anon_other_write_enable=YES\nanon_umask=022\n"
                           "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                           "pasv_enable=YES\nconnect_from_port_20=NO\n"
                           "dirmessage_enable=NO\n"
                           "secure_chroot_dir=%3\n")
                .arg(server->serverPort)
                .arg(server->rootPath(), empty) +
            (xferlog.isEmpty() ? QStringLiteral("xferlog_enable=NO\n")
                               : QStringLiteral("xferlog_enable=YES\nxferlog_std_format=YES\n"
                                                "xferlog_file=%1\n")
                                     .arg(xferlog));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return fail(QStringLiteral("cannot write the vsftpd configuration"));
        // Closing writes out the buffered text, which has to be on disk before vsftpd reads it.
        file.close();
        server->process.start(QStringLiteral("/usr/sbin/vsftpd"), {config});
        if (server->waitUntilListening())
            return server;
        // Each failed round replaces the text, so after five failures the reason is that of the
        // last one.
        if (reason)
            *reason = server->startFailure();
        // A QProcess cannot be started again while it is running, so this one has to be gone
        // before the next round.
        server->process.kill();
        server->process.waitForFinished(3000);
    }
    return nullptr;
}
