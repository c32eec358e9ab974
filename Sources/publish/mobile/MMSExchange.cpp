/*
 * Sends a picture as an MMS through a web site and its FTP drop box. A first web request carries
 * the login and returns a list with the drop box's host, port, account and directory; the picture
 * is uploaded there, and a second request names the picture and the telephone number. run keeps
 * this order: no upload without an accepted login, no send request without an upload. The other
 * functions build the folder, encoding and addresses it uses.
 */
#include "publish/mobile/MMSExchange.h"

#include "platform/ServiceHosts.h"
#include "app/document/ControllerServices.h"
#include "publish/ftp/FTPEngine.h"
#include "store/DataListHandle.h"
#include "store/StringHelpers.h"
#include "store/WebRequests.h"

#include <QFileInfo>

namespace MMSExchange {

QString dropBoxFolder(const QString &ftpDirectory)
{
    // Keeps one slash at the join: "/box/" and "/box" both give "/box/mms", and an empty directory
    // gives "/mms".
    if (ftpDirectory.endsWith(QLatin1Char('/')))
        return ftpDirectory + QStringLiteral("mms");
    return ftpDirectory + QStringLiteral("/mms");
}

QByteArray controlEncodingFor(const QString &sharedServer)
{
    const QString albumSite =
        QUrl(ServiceHost(ControllerServices::kAlbumSiteKey, ControllerServices::kDefaultAlbumSite))
            .host()
            .toLower();
    QString server = sharedServer.trimmed().toLower();
    // Only a text with a scheme is parsed: QUrl would read a bare host name as a path and return
    // an empty host.
    if (server.contains(QLatin1String("://")))
        server = QUrl(server).host();
    return !albumSite.isEmpty() && server == albumSite ? QByteArrayLiteral("GB18030")
                                                       : QByteArrayLiteral("UTF-8");
}

QString dropBoxRequestPath(const MMSRequest &r)
{
    // The arg overload with several strings fills the markers in one pass. With chained calls, a
    // sequence such as %2B in an encoded login could be taken for marker 2.
    return QStringLiteral("/mms/getftp/?username=%1&password=%2&language=%3")
        .arg(URLEncode(r.loginName), URLEncode(r.password), URLEncode(r.language));
}

QString sendRequestPath(const MMSRequest &r, const QString &pictureName)
{
    return QStringLiteral("/mms/send/?username=%1&password=%2&number=%3&image=%4")
        .arg(URLEncode(r.loginName), URLEncode(r.password), URLEncode(r.telNumber),
             URLEncode(pictureName));
}

QUrl resultPageURL(const MMSRequest &r, const QString &pictureName)
{
    // The site takes its credentials only in the query; https keeps them off the wire.
    const QString base = BaseURLFromSetting(r.sharedServer);
    // An empty URL leaves run's outcome at Sent, so the caller has to check resultPage before
    // opening it.
    if (base.isEmpty())
        return QUrl();
    return QUrl(base +
                    QStringLiteral("/mms/showmms/?username=%1&password=%2&image=%3")
                        .arg(URLEncode(r.loginName), URLEncode(r.password), URLEncode(pictureName)),
                QUrl::StrictMode);
}

MMSOutcome run(const MMSRequest &r)
{
    // Starts as LoginFailed, which is why the next two early returns set nothing.
    MMSOutcome outcome;
    const auto reply = HTTPTalkWithSharedServer(dropBoxRequestPath(r));
    if (!reply)
        return outcome;
    DataListHandle list;
    if (!list.openFromData(reply->toUtf8()))
        return outcome;
    if (list.getHead(QStringLiteral("Result")) != QLatin1String("OK")) {
        outcome.message = list.getHead(QStringLiteral("Message"));
        outcome.kind = outcome.message.isEmpty() ? MMSOutcome::Kind::LoginFailed
                                                 : MMSOutcome::Kind::SiteRefused;
        return outcome;
    }
    // The upload, the send request and the result page must all use this same name.
    const QString pictureName = QFileInfo(r.picturePath).fileName();
    bool portOk = false;
    const uint port = list.getHead(QStringLiteral("FTPPort")).trimmed().toUInt(&portOk);
    FTPEngine ftp;
    // The range is checked before the port is narrowed to 16 bits, where 65557 would turn into 21.
    // After a failed step the following ones are skipped, so no further engine call comes before
    // its error text is read.
    bool uploaded =
        portOk && port > 0 && port <= 65535 &&
        ftp.connectToServerPortUserPasswordEncoding(
            list.getHead(QStringLiteral("FTPHost")), quint16(port),
            list.getHead(QStringLiteral("FTPLogin")), list.getHead(QStringLiteral("FTPPassword")),
            controlEncodingFor(r.sharedServer));
    uploaded = uploaded &&
               ftp.changeDirectory(dropBoxFolder(list.getHead(QStringLiteral("FTPDirectory"))));
    uploaded = uploaded && ftp.putTo(r.picturePath, pictureName);
    if (!uploaded) {
        outcome.kind = MMSOutcome::Kind::UploadFailed;
        outcome.message = portOk ? ftp.getLastErrorString() : QStringLiteral("bad port");
        return outcome;
    }
    ftp.disconnect();
    HTTPTalkWithSharedServer(sendRequestPath(r, pictureName));
    outcome.kind = MMSOutcome::Kind::Sent;
    outcome.resultPage = resultPageURL(r, pictureName);
    return outcome;
}

} // namespace MMSExchange
