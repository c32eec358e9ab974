// A real FTP server on a loopback address (127.0.0.1, or ::1 for IPv6) for one test: pyftpdlib
// (with faults to order) or vsftpd, each on a free port over a temporary root, stopped when the
// object goes. Owned by the test that starts it; used from that test's thread.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class FtpTestServer
{
public:
    ~FtpTestServer();

    // Nothing, with reason set, when the server cannot start. Faults are the names that
    // tests/support/ftp/pyftpd_server.py knows ("cut-retr", ...).
    static std::unique_ptr<FtpTestServer>
    startPyftpdlib(const QStringList &faults = {}, QString *reason = nullptr,
                   const QString &host = QStringLiteral("127.0.0.1"));
    // Anonymous vsftpd, which starts only as root; with xferlog, every transfer is logged
    // there in the standard xferlog format.
    static std::unique_ptr<FtpTestServer>
    startVsftpd(QString *reason = nullptr, const QString &xferlog = {},
                const QString &host = QStringLiteral("127.0.0.1"));

    QString name() const { return serverName; }
    // The numeric address it listens on.
    QString host() const { return serverHost; }
    quint16 port() const { return serverPort; }
    QString user() const { return loginUser; }
    QString password() const { return loginPassword; }
    // The server's root folder on disk, and the folder under it where uploads may go
    // ("" for the root itself), as a remote path relative to the login directory.
    QString rootPath() const { return root.path() + QStringLiteral("/root"); }
    QString writableFolder() const { return writable; }
    QString localPath(const QString &remote) const;
    // ftp://user:password@host:port/remote (an IPv6 host in brackets)
    QString url(const QString &remote) const;

private:
    FtpTestServer();
    bool waitForPortLine();
    bool waitUntilListening();
    QString startFailure() const;

    QTemporaryDir root;
    QProcess process;
    QString serverName;
    QString serverHost;
    quint16 serverPort = 0;
    QString loginUser;
    QString loginPassword;
    QString writable;
};
