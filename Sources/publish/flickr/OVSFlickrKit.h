// The client of Flickr's REST, sign-in and upload services: signs every request with OAuth
// 1.0a (HMAC-SHA1) over HTTPS, gets a request token and the user's consent in the browser,
// trades them for an access token, checks it, reads the upload usage, uploads photos and
// makes photo sets. Every call blocks the calling thread; a client is used by one thread at a
// time. Token and secret live in the keychain, the user name in Flickr.UserName.
#pragma once

#include "app/ServiceSettings.h"
#include "platform/HttpRequest.h"
#include "publish/flickr/OAuthSigner.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class OVSFlickrKit
{
public:
    struct Token
    {
        QString userName;
        QString token;
        QString secret;

        bool operator==(const Token &) const = default;
    };

    // User defaults naming the service (Flickr's own addresses unless set). The key and
    // secret of the user's Flickr application live in the keychain (ServiceSettings); these
    // two keys are where older settings files held them.
    static constexpr const char *kAPIKeyKey = ServiceSettings::kLegacyFlickrKeyKey;
    static constexpr const char *kAPISecretKey = ServiceSettings::kLegacyFlickrSecretKey;
    static constexpr const char *kBaseURLKey = "Flickr.BaseURL";
    static constexpr const char *kUploadURLKey = "Flickr.UploadURL";
    static constexpr const char *kWebURLKey = "Flickr.WebURL";
    static constexpr const char *kUserNameKey = "Flickr.UserName";
    static constexpr const char *kLegacyTokenKey = "Flickr.Token";
    static constexpr const char *kKeychainService = ServiceSettings::kFlickrKeychainService;
    static QString baseURL();
    static QString uploadURL();
    static QString webURL();

    // Reads the user's key and secret; probes the service.
    OVSFlickrKit();
    explicit OVSFlickrKit(const ServiceSettings::FlickrApplication &application);
    OVSFlickrKit(const QString &appKey, const QString &sharedSecret);
    ~OVSFlickrKit();
    OVSFlickrKit(const OVSFlickrKit &) = delete;
    OVSFlickrKit &operator=(const OVSFlickrKit &) = delete;

    bool isReady() const { return m_ready; }
    void readToken();
    void writeToken();
    void clearToken();

    // A request token for the consent in the browser.
    bool getFrob();
    bool connect() { return getFrob(); }
    QUrl authLink() const;
    void openAuthLink();
    // Trades the request token and the verifier the authorise page showed for an access token.
    bool getToken(const QString &verifier);
    bool authCheckToken();
    std::optional<QString> getUserName() const;

    bool peopleGetUploadStatus(QString *max, QString *used);
    // The photo is read from path and sent under fileName (the path's own name when empty).
    bool uploadURLRequest(const QString &path, bool isFamily, bool isFriend, bool isPublic,
                          const QString &description, const QString &tags, QString *photoID,
                          const QString &fileName = {});
    // The photo to go up after the next uploadURLRequest: its upload has its connection made
    // while the service still reads the one before, and the uploadURLRequest for it sends it.
    // None drops one opened already.
    struct Upload
    {
        QString path;
        bool isFamily = false;
        bool isFriend = false;
        bool isPublic = false;
        QString description;
        QString tags;
        QString fileName;

        bool operator==(const Upload &) const = default;
    };
    void setNextUpload(std::optional<Upload> next);
    bool photosetsCreate(const QString &title, const QString &description,
                         const QString &primaryPhotoID, QString *photoSetID);
    bool photosetsAddPhoto(const QString &photoSetID, const QString &photoID);

    QByteArray lastReply() const { return m_Data; }
    int action() const { return m_action; }
    const std::optional<Token> &token() const { return m_Token; }

    // Tests and stand-ins: an authority to trust, and where the browser is opened.
    static void setCaFile(const QString &path);
    static void setURLOpener(std::function<bool(const QUrl &)> opener);
    static bool openURL(const QUrl &url);

private:
    bool requestURL(const OAuthSigner::Parameters &parameters, int action);
    std::optional<QByteArray> signedGet(const QString &url, const OAuthSigner::Parameters &params,
                                        const QString &tokenSecret);
    bool checkResponse(const QByteArray &body) const;
    void probe();
    HttpRequest uploadRequest(const Upload &upload, OAuthSigner::Parameters *fields);
    void openNextUploadAhead();

    struct UploadAhead
    {
        Upload upload;
        HttpRequest::Ahead request;
    };
    std::optional<Upload> m_nextUpload;
    std::optional<UploadAhead> m_uploadAhead;

    int m_action = 0;
    QString m_strAppKey;
    QString m_strAppSharedSecret;
    QString m_strFrob;       // the request token of a sign-in in progress
    QString m_strFrobSecret; // and its secret
    std::optional<Token> m_Token;
    std::optional<Token> m_storedToken; // as the keychain and the defaults hold it, as far as known
    bool m_ready = false;
    QByteArray m_Data;
};
