// The exchange that sends a phone picture as an MMS through the shared server: ask for an FTP
// drop box, upload the picture there, tell the site to send it, and name the result page.
// Blocking; runs on a job thread (it reads user defaults, which is safe there). The reply is
// read in memory: nothing of it, the drop box's password least of all, reaches the disk.
#pragma once

#include <QString>
#include <QUrl>

struct MMSRequest
{
    QString sharedServer; // System.SharedServer as it was when the sheet was prepared
    QString loginName;
    QString password;
    QString telNumber;
    QString picturePath;
    QString language;
};

struct MMSOutcome
{
    enum class Kind {
        Sent,        // uploaded and asked to send: open resultPage
        LoginFailed, // no reply, not a list, or refused without a message of the site's own
        SiteRefused, // refused with the site's text in message
        UploadFailed // the drop box could not be reached or written: message is the FTP error
    };
    Kind kind = Kind::LoginFailed;
    QString message;
    QUrl resultPage;
};

namespace MMSExchange {

MMSOutcome run(const MMSRequest &request);

// Pieces of the exchange, public for tests.
QString dropBoxFolder(const QString &ftpDirectory);
// GB 18030 for the maker's own album site, UTF-8 for any other.
QByteArray controlEncodingFor(const QString &sharedServer);
QString dropBoxRequestPath(const MMSRequest &request);
QString sendRequestPath(const MMSRequest &request, const QString &pictureName);
QUrl resultPageURL(const MMSRequest &request, const QString &pictureName);

} // namespace MMSExchange
