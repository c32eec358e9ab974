#include "HttpsStandIn.h"

#include "TestSupport.h"

#include <QDir>
#include <QJsonDocument>

HttpsStandIn::HttpsStandIn(const QString &script, const QStringList &options)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"), certificate(),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    openssl.waitForFinished(60000);
    QDir().mkpath(savedFolder());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral(ORVO_TEST_SUPPORT_DIR "/") + script,
                              QStringLiteral("--cert"), certificate(), QStringLiteral("--key"),
                              dir.filePath(QStringLiteral("key.pem")), QStringLiteral("--log"),
                              logPath(), QStringLiteral("--saved"), savedFolder()} +
                      options);
    while (process.canReadLine() || process.waitForReadyRead(30000)) {
        if (!process.canReadLine())
            continue;
        const QByteArray line = process.readLine().trimmed();
        if (line.startsWith("PORT ")) {
            boundPort = line.mid(5).toUShort();
            break;
        }
    }
}

HttpsStandIn::~HttpsStandIn()
{
    process.kill();
    process.waitForFinished(10000);
}

QList<QJsonObject> HttpsStandIn::log(const QString &path) const
{
    QList<QJsonObject> entries;
    for (const QByteArray &line : TestSupport::readFile(logPath()).split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (!entry.isEmpty() &&
            (path.isEmpty() || entry.value(QStringLiteral("path")).toString() == path))
            entries.append(entry);
    }
    return entries;
}

void HttpsStandIn::release()
{
    TestSupport::writeFile(logPath() + QStringLiteral(".release"), "go");
}
