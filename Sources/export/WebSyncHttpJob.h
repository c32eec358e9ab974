// The synchronisation over the album server's service pages: "verify", the server's list by
// "get_album_datalist", each new or changed item's pictures by "put_item_file" and, once all
// of an item's pictures arrived, its time; then the package list by "put_album_datalist",
// where an item with a failed upload carries the oldest time so the next run retries it.
// When uploads failed the run stops before the list, and the caller asks whether to send it
// all the same (sendList). Windowless; one job per run, on one thread (a worker's).
#pragma once

#include "export/WebSyncFtpJob.h"
#include "publish/HTTPEngine.h"

class WebSyncHttpJob
{
public:
    struct Outcome
    {
        enum class Kind {
            Done,
            Cancelled,
            UploadErrors,  // the list waits for sendList
            VerifyFailed,  // code: 1 login, 2 no permission, else not an album server
            ServiceFailed, // service and code
            EmptyPackage,
            BadIdentification
        };
        Kind kind = Kind::Done;
        QString identification;
        QString service;
        int code = 0;
        int errors = 0;
        QStringList failedItems;
        bool beep = false;
        QString adminPage;
    };

    WebSyncHttpJob(QString albumPath, AlbumExportArguments arguments);

    QString packagePath() const { return albumPath + QStringLiteral("/album.data"); }
    QString workingCopyPath() const { return albumPath + QStringLiteral("/~album.plist"); }
    QString serviceUrl(const QString &service) const;

    Outcome run(const WebSyncFtpJob::Hooks &hooks);
    // After UploadErrors: sends the package list (failed items with the oldest time).
    Outcome sendList(Outcome outcome);

private:
    class Run; // one run's calls and uploads

    HTTPEngine::Parameters common() const;
    void finish(const Outcome &outcome);

    QString albumPath;
    AlbumExportArguments arguments;
    QString identification;
};
