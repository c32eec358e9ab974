/*
 * Talks to Flickr through one client object. The constructor probes the service and loads the
 * stored token; signed GETs then run through signedGet(), which leaves the reply in m_Data for
 * checkResponse() and the callers to read. Sign-in needs getFrob(), the authorise page and
 * getToken() in that order, since the last signs with the pair the first fetched. Uploads are
 * signed as form fields and posted as multipart, and the following photo's request can be opened
 * while the current one is still being answered. The CA file and URL opener are shared by the
 * whole process behind a mutex; the other state belongs to one client.
 */
#include "publish/flickr/OVSFlickrKit.h"

#include "app/ServiceSettings.h"
#include "platform/HttpRequest.h"
#include "platform/Keychain.h"
#include "platform/ServiceHosts.h"
#include "platform/SysLog.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "publish/ServiceReplies.h"

#include <QFileInfo>
#include <QMutex>
#include <QUrlQuery>

namespace {

constexpr int kRequestTimeoutMs = 10000;
constexpr int kUploadTimeoutMs = 90000;
constexpr const char *kKeychainAccount = "oauth";

// Process-wide settings; hold the mutex whenever one of the other two fields is read or written.
struct Seams
{
    QMutex mutex;
    QString caFile;
    std::function<bool(const QUrl &)> opener;
};

Seams &seams()
{
    // A local static is built on first use, and the language makes that thread-safe, so the
    // setters work however early they are called.
    static Seams instance;
    return instance;
}

QString caFile()
{
    // The returned copy is made before the lock is released, so a setter on another thread cannot
    // change the string halfway through.
    QMutexLocker lock(&seams().mutex);
    return seams().caFile;
}

HttpRequest makeRequest(const QUrl &url, int timeout)
{
    HttpRequest request(url);
    request.setTimeout(timeout);
    const QString authority = caFile();
    // With no authority set, the request keeps its own default for checking certificates.
    if (!authority.isEmpty())
        request.setCaFile(authority);
    return request;
}

QString setting(const char *key, const char *fallback)
{
    return ServiceHost(key, fallback);
}

// A form-encoded reply of the sign-in endpoints ("a=1&b=2").
QUrlQuery formReply(const QByteArray &body)
{
    // A plus sign stands for a space in form encoding, but QUrlQuery leaves it alone. Replacing it
    // before any percent-decoding keeps real pluses intact: "a+b%2Bc" becomes "a b%2Bc" here and
    // "a b+c" in formValue().
    return QUrlQuery(QString::fromUtf8(body).trimmed().replace(QLatin1Char('+'), QLatin1Char(' ')));
}

// A name that is not in the reply gives an empty string, which is what the callers test for.
QString formValue(const QUrlQuery &query, const char *name)
{
    return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

} // namespace

QString OVSFlickrKit::baseURL()
{
    return setting(kBaseURLKey, "https://api.flickr.com");
}

QString OVSFlickrKit::uploadURL()
{
    // A full address, kept as it stands: the service wants its trailing slash.
    const QString value =
        UserDefaults::standard().stringForKey(QString::fromLatin1(kUploadURLKey)).trimmed();
    return value.isEmpty() ? QStringLiteral("https://up.flickr.com/services/upload/") : value;
}

QString OVSFlickrKit::webURL()
{
    return setting(kWebURLKey, "https://www.flickr.com");
}

void OVSFlickrKit::setCaFile(const QString &path)
{
    QMutexLocker lock(&seams().mutex);
    seams().caFile = path;
}

void OVSFlickrKit::setURLOpener(std::function<bool(const QUrl &)> opener)
{
    QMutexLocker lock(&seams().mutex);
    seams().opener = std::move(opener);
}

bool OVSFlickrKit::openURL(const QUrl &url)
{
    // The opener is copied under the lock and run after its release, so a slow opener holds nobody
    // up and one that calls setURLOpener() does not deadlock.
    std::function<bool(const QUrl &)> opener;
    {
        QMutexLocker lock(&seams().mutex);
        opener = seams().opener;
    }
    return opener ? opener(url) : Workspace::openURL(url);
}

OVSFlickrKit::OVSFlickrKit() : OVSFlickrKit(ServiceSettings::flickrApplication()) {}

OVSFlickrKit::OVSFlickrKit(const ServiceSettings::FlickrApplication &application)
    : OVSFlickrKit(application.key, application.secret)
{
}

OVSFlickrKit::OVSFlickrKit(const QString &appKey, const QString &sharedSecret)
    : m_strAppKey(appKey), m_strAppSharedSecret(sharedSecret)
{
    // The probe blocks the constructor until it is answered or times out. The token is read
    // whatever the probe finds, so the user name is known without a connection too.
    probe();
    readToken();
}

OVSFlickrKit::~OVSFlickrKit()
{
    // Only a token that changed is stored again: each store syncs the settings file to the
    // disk, which on a busy disk takes longer than an upload of a few photos.
    if (m_Token != m_storedToken)
        writeToken();
}

void OVSFlickrKit::probe()
{
    HttpRequest request = makeRequest(QUrl(baseURL()), kRequestTimeoutMs);
    // Set here alone, and probe() runs only in the constructor: a client that could not reach the
    // service stays unready, and a new one has to be made to try again.
    m_ready = request.get().error.isEmpty();
}

// Leaves m_Token set even when nothing was stored, with empty strings inside. Code that needs a
// real token therefore tests the strings and not just the optional.
void OVSFlickrKit::readToken()
{
    UserDefaults &defaults = UserDefaults::standard();
    Token token;
    token.userName = defaults.stringForKey(QString::fromLatin1(kUserNameKey));
    const auto stored = Keychain::findPassword(QString::fromLatin1(kKeychainService),
                                               QString::fromLatin1(kKeychainAccount));
    if (stored.ok()) {
        // One keychain entry holds both parts, as writeToken() joins them: the token up to the
        // first line break, the secret after it.
        token.token = stored.password.section(QLatin1Char('\n'), 0, 0);
        token.secret = stored.password.section(QLatin1Char('\n'), 1);
    }
    // The old sign-in's token cannot sign anything now; it only lingers in clear text.
    if (defaults.containsKey(QString::fromLatin1(kLegacyTokenKey)))
        defaults.removeObjectForKey(QString::fromLatin1(kLegacyTokenKey));
    m_Token = token;
    // With both copies equal, the destructor writes nothing unless the token changes later.
    m_storedToken = token;
}

void OVSFlickrKit::writeToken()
{
    // After a failed getToken() there is no token in memory. Returning here keeps the stored
    // sign-in as it was when the destructor calls this.
    if (!m_Token)
        return;
    if (!m_Token->userName.isEmpty())
        UserDefaults::standard().setString(QString::fromLatin1(kUserNameKey), m_Token->userName);
    if (!m_Token->token.isEmpty())
        Keychain::storePassword(QString::fromLatin1(kKeychainService),
                                QString::fromLatin1(kKeychainAccount),
                                m_Token->token + QLatin1Char('\n') + m_Token->secret);
    m_storedToken = m_Token;
}

void OVSFlickrKit::clearToken()
{
    UserDefaults::standard().removeObjectForKey(QString::fromLatin1(kUserNameKey));
    Keychain::deletePassword(QString::fromLatin1(kKeychainService),
                             QString::fromLatin1(kKeychainAccount));
    // Both copies are emptied together; they then compare equal and the destructor has nothing to
    // write back.
    m_Token.reset();
    m_storedToken.reset();
}

std::optional<QByteArray> OVSFlickrKit::signedGet(const QString &url,
                                                  const OAuthSigner::Parameters &params,
                                                  const QString &tokenSecret)
{
    QString oauthToken;
    OAuthSigner::Parameters rest;
    // The signer takes the token as an argument of its own, so it is lifted out of the list the
    // callers pass.
    for (const auto &p : params) {
        if (p.first == QLatin1String("oauth_token"))
            oauthToken = p.second;
        else
            rest.append(p);
    }
    const auto signedParams = OAuthSigner::sign("GET", url, rest, m_strAppKey, m_strAppSharedSecret,
                                                oauthToken, tokenSecret);
    QUrl full(url);
    // The query is already encoded the way it was signed. Strict mode takes it without repairing
    // percent signs, as a changed character would no longer match the signature.
    full.setQuery(QString::fromLatin1(OAuthSigner::queryString(signedParams)), QUrl::StrictMode);
    HttpRequest request = makeRequest(full, kRequestTimeoutMs);
    const HttpRequest::Response response = request.get();
    // m_Data still holds an earlier reply after a failure, so callers must look at this result
    // before they parse it.
    if (!response.error.isEmpty())
        return std::nullopt;
    m_Data = response.body;
    return response.body;
}

// Sends one REST call with the access token added when there is one. It reports only that a reply
// came; whether the service agreed is for checkResponse() to say. A nonzero m_action marks a call
// in progress and refuses a second one.
bool OVSFlickrKit::requestURL(const OAuthSigner::Parameters &parameters, int action)
{
    if (parameters.isEmpty() || m_action != 0)
        return false;
    m_action = action;
    OAuthSigner::Parameters params = parameters;
    if (m_Token && !m_Token->token.isEmpty())
        params.append({QStringLiteral("oauth_token"), m_Token->token});
    const bool sent = signedGet(baseURL() + QStringLiteral("/services/rest/"), params,
                                m_Token ? m_Token->secret : QString())
                          .has_value();
    // Cleared whether or not the call succeeded, or every later call would be refused.
    m_action = 0;
    return sent;
}

// A request that went through can still carry a refusal in its body, so success is read from the
// reply's own status element.
bool OVSFlickrKit::checkResponse(const QByteArray &body) const
{
    return ServiceReplies::containsMarker(QString::fromUtf8(body),
                                          QStringLiteral("<rsp stat=\"ok\">"));
}

bool OVSFlickrKit::getFrob()
{
    if (!m_ready || m_action != 0)
        return false;
    m_action = 1;
    // No token exists yet at this step, so the request is signed with the application's secret
    // alone. The callback value "oob" asks for a verifier shown to the user instead of a redirect.
    const auto reply =
        signedGet(webURL() + QStringLiteral("/services/oauth/request_token"),
                  {{QStringLiteral("oauth_callback"), QStringLiteral("oob")}}, QString());
    m_action = 0;
    // The old pair goes even when the request failed, so getToken() cannot go on with a token from
    // an earlier attempt.
    m_strFrob.clear();
    m_strFrobSecret.clear();
    if (!reply)
        return false;
    const QUrlQuery form = formReply(*reply);
    m_strFrob = formValue(form, "oauth_token");
    m_strFrobSecret = formValue(form, "oauth_token_secret");
    return !m_strFrob.isEmpty() && !m_strFrobSecret.isEmpty();
}

QUrl OVSFlickrKit::authLink() const
{
    QUrl url(webURL() + QStringLiteral("/services/oauth/authorize"));
    QUrlQuery query;
    // QUrlQuery expects its items already percent-encoded, so the token is encoded before it is
    // added.
    query.addQueryItem(QStringLiteral("oauth_token"),
                       QString::fromLatin1(OAuthSigner::percentEncode(m_strFrob)));
    query.addQueryItem(QStringLiteral("perms"), QStringLiteral("write"));
    url.setQuery(query);
    return url;
}

void OVSFlickrKit::openAuthLink()
{
    openURL(authLink());
}

bool OVSFlickrKit::getToken(const QString &verifier)
{
    if (!m_ready || m_action != 0 || m_strFrob.isEmpty())
        return false;
    // Dropped before the exchange, so a failed sign-in leaves this client without a token in
    // memory, while the stored one stays untouched.
    m_Token.reset();
    m_action = 2;
    const auto reply = signedGet(webURL() + QStringLiteral("/services/oauth/access_token"),
                                 {{QStringLiteral("oauth_token"), m_strFrob},
                                  {QStringLiteral("oauth_verifier"), verifier.trimmed()}},
                                 m_strFrobSecret);
    m_action = 0;
    if (!reply)
        return false;
    const QUrlQuery form = formReply(*reply);
    // The order follows the fields of Token: user name, token, secret. A missing user name is
    // accepted, but authCheckToken() will then refuse.
    Token token{formValue(form, "username"), formValue(form, "oauth_token"),
                formValue(form, "oauth_token_secret")};
    if (token.token.isEmpty() || token.secret.isEmpty())
        return false;
    m_Token = token;
    // The request token is given up only after success; after a failure getToken() can be called
    // again with another verifier.
    m_strFrob.clear();
    m_strFrobSecret.clear();
    return true;
}

bool OVSFlickrKit::authCheckToken()
{
    if (!m_ready || !m_Token || m_Token->userName.isEmpty() || m_Token->token.isEmpty())
        return false;
    // The order matters: m_Data belongs to this call only once requestURL() has returned true.
    return requestURL({{QStringLiteral("method"), QStringLiteral("flickr.auth.oauth.checkToken")}},
                      1) &&
           checkResponse(m_Data);
}

std::optional<QString> OVSFlickrKit::getUserName() const
{
    if (!m_Token)
        return std::nullopt;
    return m_Token->userName;
}

// Either pointer may be null when the caller does not want that value. A missing attribute gives
// an empty string and still counts as success.
bool OVSFlickrKit::peopleGetUploadStatus(QString *max, QString *used)
{
    if (!m_ready ||
        !requestURL({{QStringLiteral("method"), QStringLiteral("flickr.people.getUploadStatus")}},
                    5) ||
        !checkResponse(m_Data))
        return false;
    const QString body = QString::fromUtf8(m_Data);
    // Takes the plain attribute when the reply has it and the one with the "kb" ending otherwise.
    auto read = [&](const char *plain, const char *kilobytes) {
        auto value = ServiceReplies::attributeValue(body, QStringLiteral("bandwidth"),
                                                    QString::fromLatin1(plain));
        if (!value)
            value = ServiceReplies::attributeValue(body, QStringLiteral("bandwidth"),
                                                   QString::fromLatin1(kilobytes));
        return value.value_or(QString());
    };
    if (max)
        *max = read("max", "maxkb");
    if (used)
        *used = read("used", "usedkb");
    return true;
}

// Builds the request and hands back the fields with their signature, which must be posted
// unchanged. The photo is not among them: the signature covers the text fields only, and callers
// add the file part.
HttpRequest OVSFlickrKit::uploadRequest(const Upload &upload, OAuthSigner::Parameters *signedFields)
{
    // Both texts are always sent, as they are signed: empty when there is none.
    const OAuthSigner::Parameters fields{
        {QStringLiteral("is_public"), QString::number(upload.isPublic ? 1 : 0)},
        {QStringLiteral("is_friend"), QString::number(upload.isFriend ? 1 : 0)},
        {QStringLiteral("is_family"), QString::number(upload.isFamily ? 1 : 0)},
        {QStringLiteral("description"), upload.description},
        {QStringLiteral("tags"), upload.tags},
    };
    const QString url = uploadURL();
    *signedFields = OAuthSigner::sign("POST", url, fields, m_strAppKey, m_strAppSharedSecret,
                                      m_Token ? m_Token->token : QString(),
                                      m_Token ? m_Token->secret : QString());
    HttpRequest request = makeRequest(QUrl(url), kUploadTimeoutMs);
    // Each upload, once its photo has gone, opens the next one's connection.
    request.setSentHandler([this] { openNextUploadAhead(); });
    return request;
}

namespace {

HttpRequest::FilePart photoPart(const OVSFlickrKit::Upload &upload)
{
    HttpRequest::FilePart photo;
    photo.field = QStringLiteral("photo");
    photo.path = upload.path;
    photo.fileName =
        upload.fileName.isEmpty() ? QFileInfo(upload.path).fileName() : upload.fileName;
    return photo;
}

} // namespace

// Passing nothing also closes an upload opened ahead. Passing a photo leaves one already opened in
// place, for the next uploadURLRequest() to use or drop.
void OVSFlickrKit::setNextUpload(std::optional<Upload> next)
{
    m_nextUpload = std::move(next);
    if (!m_nextUpload)
        m_uploadAhead.reset();
}

// On the transfer's thread: of an upload opened ahead, its own, while the caller waits in
// its send.
void OVSFlickrKit::openNextUploadAhead()
{
    if (!m_nextUpload)
        return;
    OAuthSigner::Parameters fields;
    const HttpRequest request = uploadRequest(*m_nextUpload, &fields);
    m_uploadAhead.emplace(*m_nextUpload,
                          request.openAheadMultipart(fields, {photoPart(*m_nextUpload)}));
    // Emptied so that the opened request's own sent handler does not open the same photo a second
    // time.
    m_nextUpload.reset();
}

bool OVSFlickrKit::uploadURLRequest(const QString &path, bool isFamily, bool isFriend,
                                    bool isPublic, const QString &description, const QString &tags,
                                    QString *photoID, const QString &fileName)
{
    const Upload upload{path, isFamily, isFriend, isPublic, description, tags, fileName};
    // Taken out of the member before sending, because the sent handler may fill m_uploadAhead with
    // the following photo during the send.
    std::optional<UploadAhead> ahead = std::exchange(m_uploadAhead, std::nullopt);
    HttpRequest::Response response;
    // All fields must match, since the opened request was signed for exactly these values. With
    // any difference it is dropped and a fresh request is made.
    if (ahead && ahead->upload == upload) {
        response = ahead->request.send();
    } else {
        ahead.reset();
        OAuthSigner::Parameters fields;
        response = uploadRequest(upload, &fields).postMultipart(fields, {photoPart(upload)});
    }
    if (!response.error.isEmpty()) {
        SysLog(QStringLiteral("Flickr upload failed: %1").arg(response.error));
        return false;
    }
    m_Data = response.body;
    const auto id =
        ServiceReplies::elementText(QString::fromUtf8(m_Data), QStringLiteral("photoid"));
    // An accepted upload needs both the ok status and a photo id that is not blank.
    if (!checkResponse(m_Data) || !id || id->trimmed().isEmpty())
        return false;
    if (photoID)
        *photoID = id->trimmed();
    return true;
}

bool OVSFlickrKit::photosetsCreate(const QString &title, const QString &description,
                                   const QString &primaryPhotoID, QString *photoSetID)
{
    if (!m_ready ||
        !requestURL({{QStringLiteral("method"), QStringLiteral("flickr.photosets.create")},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("description"), description},
                     {QStringLiteral("primary_photo_id"), primaryPhotoID}},
                    3) ||
        !checkResponse(m_Data))
        return false;
    const auto id = ServiceReplies::attributeValue(
        QString::fromUtf8(m_Data), QStringLiteral("photoset"), QStringLiteral("id"));
    // Without an id the caller could not add photos to the set, so this counts as failure even
    // though the status was ok.
    if (!id)
        return false;
    if (photoSetID)
        *photoSetID = *id;
    return true;
}

bool OVSFlickrKit::photosetsAddPhoto(const QString &photoSetID, const QString &photoID)
{
    return m_ready &&
           requestURL({{QStringLiteral("method"), QStringLiteral("flickr.photosets.addPhoto")},
                       {QStringLiteral("photoset_id"), photoSetID},
                       {QStringLiteral("photo_id"), photoID}},
                      4) &&
           checkResponse(m_Data);
}
