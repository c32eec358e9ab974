// The client of the maker's online album site: logs the user in (a token and the name of a
// data server), uploads the list of the album's photos, asks which of them the site lacks,
// uploads and confirms each, has the album rebuilt and logs out. Every call blocks the
// calling thread (the upload job's); replies are GB 18030 text read by a few tags.
#pragma once

#include "platform/HttpRequest.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class OVSWebSyncKit
{
public:
    // Refused-login codes of the site.
    enum : int { kWrongLogin = 100, kSiteMessage = 109 };

    // The site (Hosts.AlbumSite) and its sign-up pages' host (Hosts.AlbumSiteWeb).
    static QString siteURL();
    static QString serviceBaseURL();
    static QUrl signUpPage();
    static QUrl albumPage(const QString &loginName, const QString &password, const QString &album);
    static constexpr const char *kSiteWebKey = "Hosts.AlbumSiteWeb";

    OVSWebSyncKit(); // probes the site
    bool isReady() const { return m_ready; }

    bool loginWithNameAndPassword(const QString &name, const QString &password);
    bool uploadPlistTempPath(const QString &album, const QString &path);
    bool compareAlbumDatalistUpload(const QString &album, QStringList *uploadAlbumIDs);
    // The photo is read from photoFile and sent under fileName. Given the photo's ID, the
    // uploadPhotoPhotoID that follows for it has its connection made while the site still
    // reads the photo.
    bool uploadPhotoFileNameFullSizePhotoFile(const QString &album, const QString &fileName,
                                              bool fullSize, const QString &photoFile,
                                              int photoID = 0);
    bool uploadPhotoPhotoID(const QString &album, int photoID);
    bool updateAlbum(const QString &album);
    bool logout();

    int getLoginError() const { return m_login_error; }
    QString getLoginErrorPrmpt() const { return m_login_error_prmpt; }
    QString getLoginErrorPrmptURL() const { return m_login_error_prmpturl; }
    QString token() const { return m_strToken; }
    QString dataServerURL() const;

    // Replies are decoded as GB 18030; a reply that is not is no success.
    static QString decodeReply(const QByteArray &bytes, bool *valid = nullptr);
    static bool checkResponse(const QByteArray &bytes);

    // Tests: an authority to trust.
    static void setCaFile(const QString &path);

private:
    static HttpRequest getRequest(const QString &url, const QList<QPair<QString, QString>> &query);
    static HttpRequest photoIDRequest(const QString &album, const QString &token, int photoID);
    bool get(const QString &url, const QList<QPair<QString, QString>> &query);
    bool post(const QString &url, const QList<QPair<QString, QString>> &fields,
              const QString &fileField, const QString &filePath, const QString &partName = {},
              std::function<void()> whenSent = {});
    bool take(const HttpRequest::Response &response);
    QString replyText() const;

    struct PhotoIDAhead
    {
        QString album;
        int photoID;
        HttpRequest::Ahead request;
    };
    std::optional<PhotoIDAhead> m_photoIDAhead;

    bool m_ready = false;
    QByteArray m_Data;
    QString m_strToken;
    QString m_strHost;
    QString m_strPort;
    QString m_login_error_prmpt;
    QString m_login_error_prmpturl;
    int m_login_error = 0;
};
