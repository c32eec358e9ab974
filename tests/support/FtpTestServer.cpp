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

const QString scriptDir = QStringLiteral(ORVO_TEST_SUPPORT_DIR "/ftp");

quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// True when the server on the port greets with the given text (and so is ours, not another
// test's listener that took the port meanwhile).
bool greets(quint16 port, const QByteArray &greeting)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        char buffer[256];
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
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
    QDir(root.path()).mkdir(QStringLiteral("root"));
}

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

QString FtpTestServer::url(const QString &remote) const
{
    return QStringLiteral("ftp://%1:%2@127.0.0.1:%3/%4")
        .arg(loginUser, loginPassword)
        .arg(serverPort)
        .arg(remote);
}

QString FtpTestServer::startFailure() const
{
    auto *self = const_cast<QProcess *>(&process);
    return QStringLiteral("%1 did not start: %2")
        .arg(serverName, QString::fromLocal8Bit(self->readAllStandardError()));
}

bool FtpTestServer::waitForPortLine()
{
    QByteArray output;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (!process.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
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
        if (greets(serverPort, "vsFTPd"))
            return true;
        QThread::msleep(20);
    }
    return false;
}

std::unique_ptr<FtpTestServer> FtpTestServer::startPyftpdlib(const QStringList &faults,
                                                             QString *reason)
{
    std::unique_ptr<FtpTestServer> server(new FtpTestServer);
    server->serverName = QStringLiteral("pyftpdlib");
    server->loginUser = QStringLiteral("orvo");
    server->loginPassword = QStringLiteral("s3cret-Pass");
    QStringList arguments{scriptDir + QStringLiteral("/pyftpd_server.py"),
                          QStringLiteral("--root"),
                          server->rootPath(),
                          QStringLiteral("--user"),
                          server->loginUser,
                          QStringLiteral("--password"),
                          server->loginPassword};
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

std::unique_ptr<FtpTestServer> FtpTestServer::startVsftpd(QString *reason, const QString &xferlog)
{
    auto fail = [reason](const QString &text) {
        if (reason)
            *reason = text;
        return nullptr;
    };
    if (::geteuid() != 0)
        return fail(QStringLiteral("vsftpd runs only as root"));
    const passwd *ftpUser = ::getpwnam("ftp");
    if (!ftpUser)
        return fail(QStringLiteral("no ftp user for vsftpd"));
    if (!QFile::exists(QStringLiteral("/usr/sbin/vsftpd")))
        return fail(QStringLiteral("vsftpd is not installed"));

    std::unique_ptr<FtpTestServer> server(new FtpTestServer);
    server->serverName = QStringLiteral("vsftpd");
    server->loginUser = QStringLiteral("anonymous");
    server->loginPassword = QStringLiteral("orvo-tests");
    server->writable = QStringLiteral("pub");
    // Anonymous users are locked into the root, which must not be writable for them.
    const QString pub = server->rootPath() + QStringLiteral("/pub");
    const QString empty = server->root.path() + QStringLiteral("/empty");
    QDir().mkpath(pub);
    QDir().mkpath(empty);
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(server->rootPath(), open);
    QFile::setPermissions(pub, open);
    QFile::setPermissions(empty, open);
    if (::chown(QFile::encodeName(pub).constData(), ftpUser->pw_uid, ftpUser->pw_gid) != 0)
        return fail(QStringLiteral("cannot hand the upload folder to the ftp user"));

    for (int attempt = 0; attempt < 5; ++attempt) {
        server->serverPort = freePort();
        const QString config = server->root.path() + QStringLiteral("/vsftpd.conf");
        const QString text =
            QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
                           "listen_port=%1\nbackground=NO\n"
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
        file.close();
        server->process.start(QStringLiteral("/usr/sbin/vsftpd"), {config});
        if (server->waitUntilListening())
            return server;
        if (reason)
            *reason = server->startFailure();
        server->process.kill();
        server->process.waitForFinished(3000);
    }
    return nullptr;
}
