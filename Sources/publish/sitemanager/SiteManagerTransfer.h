// The website manager's two FTP runs: the download of a site's lists, templates and settings
// into the local mirror (users.plist, which holds the site's password, into memory only), and
// the upload of the edited settings. Windowless and blocking: the window runs them on a
// worker and shows the progress they report. Any one thread per run.
#pragma once

#include "publish/ftp/RemoteFileInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class FTPEngine;

struct SiteConnection
{
    QString serverAddress;
    QString loginName;
    QString password;
    QString directory;
    quint16 port = 21;
    int timeoutMs = 0; // 0: the client's default
};

struct SiteTransferHooks
{
    std::function<void(double value)> progress;   // 0 to 1; a negative value: indeterminate
    std::function<void(const QString &line)> log; // the client's log, password masked
};

class SiteManagerTransfer
{
public:
    struct Download
    {
        enum class Kind { Done, ServerNotReady, ServerInvalid };
        Kind kind = Kind::Done;
        QString error;
        QList<RemoteFileInfo> dataListing;
        QList<RemoteFileInfo> viewListing;
        QByteArray users;          // users.plist as the server holds it
        bool quitConfirmed = true; // false: done, but the server did not confirm QUIT
    };
    struct Upload
    {
        enum class Kind { Done, ServerNotReady, ServerInvalid, UploadFailed };
        Kind kind = Kind::Done;
        QString error;
        QString failedFile;
        bool quitConfirmed = true;
    };

    // The mirror's site-info.plist, list.plist, banner.jpg and view/<template>/ are written.
    static Download downloadServerNecessaryFile(const SiteConnection &connection,
                                                const SiteTransferHooks &hooks);
    // Sends users (in memory) and the mirror's site-info.plist, list.plist and banner.jpg.
    static Upload updateServerInfo(const SiteConnection &connection, const QByteArray &users,
                                   const SiteTransferHooks &hooks);
};
