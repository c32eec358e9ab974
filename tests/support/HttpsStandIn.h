// A Python stand-in for a web service over HTTPS on 127.0.0.1: a certificate of its own made
// by openssl, the script started with --cert, --key, --log and --saved and its own options, its
// port read from the "PORT n" line it prints. The log is one JSON object a line. Owned by the
// test that starts it; used from that test's thread.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class HttpsStandIn
{
public:
    // script: a file under tests/support.
    HttpsStandIn(const QString &script, const QStringList &options);
    ~HttpsStandIn();

    quint16 port() const { return boundPort; }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(boundPort); }
    QString certificate() const { return dir.filePath(QStringLiteral("cert.pem")); }
    QString logPath() const { return dir.filePath(QStringLiteral("log.jsonl")); }
    QString savedFolder() const { return dir.filePath(QStringLiteral("saved")); }
    // The logged requests, of one path when given.
    QList<QJsonObject> log(const QString &path = {}) const;
    // Lets a held request go on (the script waits for <log>.release).
    void release();

private:
    QTemporaryDir dir;
    QProcess process;
    quint16 boundPort = 0;
};
