/*
 * Runs one upload session against the album site over blocking HTTP requests. The constructor's
 * probe decides whether the object is usable, and a successful login stores the token, host and
 * port that later calls need until logout clears them. Files go to the data server named at login,
 * the other requests to the site itself. The session calls pass each answer through take into
 * m_Data, where checkResponse and the tag readers examine it before the next request replaces it.
 * The CA path is shared by all objects under a mutex; the session fields have no lock.
 */
#include "publish/websync/OVSWebSyncKit.h"

#include "app/document/ControllerServices.h"
#include "platform/HttpRequest.h"
#include "platform/ServiceHosts.h"
#include "platform/SysLog.h"
#include "publish/ServiceReplies.h"
#include "store/StringHelpers.h"

#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

constexpr int kRequestTimeoutMs = 10000;
constexpr int kPostTimeoutMs = 90000;

QMutex caMutex;
QString caFilePath;

// A path given to setCaFile reaches only requests built after it. The lock covers a setter running
// on another thread, and an empty path leaves the request's CA setting alone.
HttpRequest makeRequest(const QUrl &url, int timeout)
{
    HttpRequest request(url);
    request.setTimeout(timeout);
    QMutexLocker lock(&caMutex);
    if (!caFilePath.isEmpty())
        request.setCaFile(caFilePath);
    return request;
}

// Joins pairs as name=value with & between them, so album 7 and photoid 12 give
// album=7&photoid=12. Only values go through URLEncode; names must be plain ASCII that needs no
// escaping.
QByteArray query(const QList<QPair<QString, QString>> &pairs)
{
    QByteArray out;
    for (const auto &[name, value] : pairs) {
        if (!out.isEmpty())
            out += '&';
        out += name.toLatin1() + '=' + URLEncode(value).toLatin1();
    }
    return out;
}

// A host name alone: letters, digits, dots and hyphens (no scheme, port, path or user).
bool isBareHostName(const QString &host)
{
    // Each dot-separated label must start and end with a letter or digit, so data-1.site passes
    // while -data, a..b and host:81 fail.
    static const QRegularExpression pattern(QStringLiteral(
        "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    return host.size() <= 253 && pattern.match(host).hasMatch();
}

} // namespace

void OVSWebSyncKit::setCaFile(const QString &path)
{
    QMutexLocker lock(&caMutex);
    caFilePath = path;
}

QString OVSWebSyncKit::siteURL()
{
    return ServiceHost(ControllerServices::kAlbumSiteKey, ControllerServices::kDefaultAlbumSite);
}

QString OVSWebSyncKit::serviceBaseURL()
{
    return siteURL() + QStringLiteral("/websync2");
}

QUrl OVSWebSyncKit::signUpPage()
{
    return QUrl(ServiceHost(kSiteWebKey, "https://www.albums.orvostudio.example") +
                QStringLiteral("/user2/register1.php"));
}

QUrl OVSWebSyncKit::albumPage(const QString &loginName, const QString &password,
                              const QString &album)
{
    return QUrl(serviceBaseURL() + QStringLiteral("/showalbum/?") +
                    QString::fromLatin1(query({{QStringLiteral("username"), loginName},
                                               {QStringLiteral("password"), password},
                                               {QStringLiteral("album"), album}})),
                QUrl::StrictMode);
}

// Waits for the site to answer one GET. m_ready is set nowhere else, so after a failed probe the
// session calls return false without sending anything, and a retry needs a new object.
OVSWebSyncKit::OVSWebSyncKit()
{
    HttpRequest probe = makeRequest(QUrl(siteURL()), kRequestTimeoutMs);
    m_ready = probe.get().error.isEmpty();
}

QString OVSWebSyncKit::decodeReply(const QByteArray &bytes, bool *valid)
{
    QStringDecoder decoder("GB18030");
    // Not every Qt build can decode GB 18030. Without that codec no reply can count as a success.
    if (!decoder.isValid()) {
        if (valid)
            *valid = false;
        return QString();
    }
    // decode() returns a lazy object, and turning it into a QString does the work, so hasError
    // tells something only after this line. Text with bad bytes is still returned, just marked
    // invalid.
    const QString text = decoder.decode(bytes);
    if (valid)
        *valid = !decoder.hasError();
    return text;
}

// Success takes both an error-free decode and the marker for result 0. Transport errors are not
// visible here, so callers test the request first.
bool OVSWebSyncKit::checkResponse(const QByteArray &bytes)
{
    bool valid = false;
    const QString text = decodeReply(bytes, &valid);
    return valid && ServiceReplies::containsMarker(text, QStringLiteral("<rsp result=\"0\">"));
}

QString OVSWebSyncKit::replyText() const
{
    return decodeReply(m_Data);
}

QString OVSWebSyncKit::dataServerURL() const
{
    // The data server takes the site's scheme; a port other than that scheme's own is kept,
    // so a site on a port of its own (a stand-in) is reached too.
    const QUrl site(siteURL());
    QString url = site.scheme() + QStringLiteral("://") + m_strHost;
    bool ok = false;
    // Text that is no number leaves the port out. On an https site port 80 is dropped too, so the
    // address falls back to 443, while 8080 is appended as :8080.
    const int port = m_strPort.toInt(&ok);
    if (ok && port > 0 && port < 65536 && port != 80 && port != 443)
        url += QLatin1Char(':') + QString::number(port);
    return url;
}

HttpRequest OVSWebSyncKit::getRequest(const QString &url,
                                      const QList<QPair<QString, QString>> &pairs)
{
    return makeRequest(
        QUrl(url + QLatin1Char('?') + QString::fromLatin1(query(pairs)), QUrl::StrictMode),
        kRequestTimeoutMs);
}

HttpRequest OVSWebSyncKit::photoIDRequest(const QString &album, const QString &token, int photoID)
{
    return getRequest(serviceBaseURL() + QStringLiteral("/updatephoto/"),
                      {{QStringLiteral("token"), token},
                       {QStringLiteral("album"), album},
                       {QStringLiteral("photoid"), QString::number(photoID)}});
}

// The body is stored even when the request failed, so m_Data does not keep the reply of an earlier
// call.
bool OVSWebSyncKit::take(const HttpRequest::Response &response)
{
    m_Data = response.body;
    return response.error.isEmpty();
}

bool OVSWebSyncKit::get(const QString &url, const QList<QPair<QString, QString>> &pairs)
{
    return take(getRequest(url, pairs).get());
}

bool OVSWebSyncKit::post(const QString &url, const QList<QPair<QString, QString>> &fields,
                         const QString &fileField, const QString &filePath, const QString &partName,
                         std::function<void()> whenSent)
{
    HttpRequest request = makeRequest(QUrl(url), kPostTimeoutMs);
    request.setSentHandler(std::move(whenSent));
    HttpRequest::FilePart file;
    file.field = fileField;
    file.path = filePath;
    file.fileName = partName.isEmpty() ? QFileInfo(filePath).fileName() : partName;
    const HttpRequest::Response response = request.postMultipart(fields, {file});
    if (take(response))
        return true;
    SysLog(QStringLiteral("Album site: %1").arg(response.error));
    return false;
}

bool OVSWebSyncKit::loginWithNameAndPassword(const QString &name, const QString &password)
{
    if (!m_ready)
        return false;
    // Still 0 after a failed login, this means that no usable refusal code came back, for instance
    // because the request itself failed.
    m_login_error = 0;
    if (!get(serviceBaseURL() + QStringLiteral("/login/"),
             {{QStringLiteral("username"), name}, {QStringLiteral("password"), password}}))
        return false;
    const QString text = replyText();
    if (!checkResponse(m_Data)) {
        m_login_error =
            ServiceReplies::attributeValue(text, QStringLiteral("rsp"), QStringLiteral("result"))
                .value_or(QString())
                .toInt();
        // The prompt texts are written for this code alone and otherwise keep older values, so
        // read them only when getLoginError() is kSiteMessage.
        if (m_login_error == kSiteMessage) {
            m_login_error_prmpt =
                ServiceReplies::elementText(text, QStringLiteral("prompt")).value_or(QString());
            m_login_error_prmpturl =
                ServiceReplies::elementText(text, QStringLiteral("prompturl")).value_or(QString());
        }
        return false;
    }
    const auto token = ServiceReplies::elementText(text, QStringLiteral("token"));
    const auto host = ServiceReplies::elementText(text, QStringLiteral("dataserverhost"));
    const auto port = ServiceReplies::elementText(text, QStringLiteral("dataserverport"));
    // The data server's name goes into every upload address: a name alone, nothing more.
    if (!token || !host || !port || token->trimmed().isEmpty() || !isBareHostName(host->trimmed()))
        return false;
    // Set together once the checks above have passed, so a failed login leaves earlier values as
    // they were. The port is not checked here; dataServerURL leaves out one it cannot use.
    m_strToken = token->trimmed();
    m_strHost = host->trimmed();
    m_strPort = port->trimmed();
    return true;
}

bool OVSWebSyncKit::uploadPlistTempPath(const QString &album, const QString &path)
{
    if (!m_ready || m_strToken.isEmpty())
        return false;
    // The order around && matters: checkResponse reads the m_Data that post has just filled.
    return post(dataServerURL() + QStringLiteral("/service/uploadplist.php"),
                {{QStringLiteral("token"), m_strToken}, {QStringLiteral("album"), album}},
                QStringLiteral("plistfile"), path) &&
           checkResponse(m_Data);
}

bool OVSWebSyncKit::compareAlbumDatalistUpload(const QString &album, QStringList *uploadAlbumIDs)
{
    if (!m_ready || m_strToken.isEmpty())
        return false;
    HttpRequest request = makeRequest(
        QUrl(serviceBaseURL() + QStringLiteral("/comparealbumdatalist/")), kPostTimeoutMs);
    const HttpRequest::Response response =
        request.postMultipart({{QStringLiteral("token"), m_strToken},
                               {QStringLiteral("album"), album},
                               {QStringLiteral("direction"), QStringLiteral("upload")}},
                              {});
    if (!take(response)) {
        SysLog(QStringLiteral("Album site: %1").arg(response.error));
        return false;
    }
    if (!checkResponse(m_Data))
        return false;
    const auto list = ServiceReplies::elementText(replyText(), QStringLiteral("uploadlist"));
    if (!list)
        return false;
    // Written only on success, so the caller's list is untouched when false is returned. A reply
    // of 12,15 gives the entries 12 and 15.
    if (uploadAlbumIDs)
        *uploadAlbumIDs = list->trimmed().split(QLatin1Char(','));
    return true;
}

bool OVSWebSyncKit::uploadPhotoFileNameFullSizePhotoFile(const QString &album,
                                                         const QString &fileName, bool fullSize,
                                                         const QString &photoFile, int photoID)
{
    // Drops a connection left by an earlier photo whose uploadPhotoPhotoID call never came.
    m_photoIDAhead.reset();
    if (!m_ready || m_strToken.isEmpty())
        return false;
    // Opened once the photo is on its way, and dropped unsent unless the site took it.
    const auto openPhotoIDAhead = [&] {
        // The lambda uses this method's locals by reference, which relies on post blocking until
        // the response. With the default photoID of 0 nothing is opened ahead.
        if (photoID > 0)
            m_photoIDAhead.emplace(album, photoID,
                                   photoIDRequest(album, m_strToken, photoID).openAhead());
    };
    const bool uploaded =
        post(dataServerURL() + QStringLiteral("/service/uploadphoto.php"),
             {{QStringLiteral("token"), m_strToken},
              {QStringLiteral("album"), album},
              {QStringLiteral("filename"), fileName},
              {QStringLiteral("isfullsize"), fullSize ? QStringLiteral("1") : QStringLiteral("0")}},
             QStringLiteral("photofile"), photoFile, fileName, openPhotoIDAhead) &&
        checkResponse(m_Data);
    if (!uploaded)
        m_photoIDAhead.reset();
    return uploaded;
}

bool OVSWebSyncKit::uploadPhotoPhotoID(const QString &album, int photoID)
{
    if (!m_ready || m_strToken.isEmpty())
        return false;
    // Moving the connection out of the member lets it serve at most one call. If it was opened for
    // photo 7 and this call is for 8, it is discarded and a fresh request goes out.
    std::optional<PhotoIDAhead> ahead = std::exchange(m_photoIDAhead, std::nullopt);
    const bool sent = ahead && ahead->album == album && ahead->photoID == photoID
                          ? take(ahead->request.send())
                          : take(photoIDRequest(album, m_strToken, photoID).get());
    return sent && checkResponse(m_Data);
}

bool OVSWebSyncKit::updateAlbum(const QString &album)
{
    if (!m_ready || m_strToken.isEmpty())
        return false;
    return get(serviceBaseURL() + QStringLiteral("/updatealbum/"),
               {{QStringLiteral("token"), m_strToken}, {QStringLiteral("album"), album}}) &&
           checkResponse(m_Data);
}

bool OVSWebSyncKit::logout()
{
    if (!m_ready || m_strToken.isEmpty())
        return false;
    const bool done = get(serviceBaseURL() + QStringLiteral("/logout/"),
                          {{QStringLiteral("token"), m_strToken}}) &&
                      checkResponse(m_Data);
    // Cleared whether or not the site confirmed, so later session calls return false until a new
    // login. This must follow the request, which carries the token.
    m_strToken.clear();
    m_strHost.clear();
    m_strPort.clear();
    return done;
}
