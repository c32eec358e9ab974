// The FTP synchronisation of an album package's export package album.data with the album
// server: the server's list data/<Identification>.data/album.plist says which items are there
// and with which modification time; only new or changed items are uploaded, their pictures
// made just before. An item counts as synchronised only when all its uploads succeeded; the
// server's list names only items whose files are all there (one that failed and was there
// before keeps the oldest time, so the next run retries it). The list is replaced whole by a
// rename, never overwritten in place.
// Windowless: the caller shows progress and alerts from the outcome. One job per run, on
// one thread (a worker's).
#pragma once

#include "store/AlbumExportArguments.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

class DataListHandle;

class WebSyncFtpJob
{
public:
    static constexpr const char *kNeverModified = "1900-01-01 00:00:00";
    // The server's list goes up at the end and, on the way, after a tenth uploaded item when
    // the uploads since the last list are at least kListSpacing of all done so far and all the
    // run's lists stay within kListShareOfPictures of the pictures' bytes.
    static constexpr int kListRefreshEvery = 10;
    static constexpr double kListSpacing = 0.25;
    static constexpr double kListShareOfPictures = 0.09;

    struct Hooks
    {
        std::function<bool()> isCancelled;
        std::function<void(const QString &labelKey)> setLabelKey;
        std::function<void(const QString &text)> setStatusText;
        std::function<void(int steps)> setMaximum; // 0: indeterminate
        std::function<void(int stepsDone)> setValue;
        // Makes the item's pictures in the package (panorama: its panorama picture too).
        std::function<bool(const QString &file, bool panorama)> transfer;
    };

    struct Outcome
    {
        enum class Kind {
            Done,
            Cancelled,
            Failed,           // connection, folder or list; error holds the client's text
            EmptyPackage,     // nothing to synchronise: the server's list is left alone
            BadIdentification // not one path component: nothing was sent
        };
        Kind kind = Kind::Done;
        QString identification;
        QString error;
        int uploaded = 0;               // items whose uploads all succeeded
        QStringList failedItems;        // File names of items with a failed upload
        QHash<QString, QString> causes; // of each failed item, by its File
        bool beep = false;              // cancelled before anything was uploaded
    };

    // port: 21 for the product; timeoutMs 0 keeps the client's default.
    WebSyncFtpJob(QString albumPath, AlbumExportArguments arguments, quint16 port = 21,
                  int timeoutMs = 0);

    QString packagePath() const { return albumPath + QStringLiteral("/album.data"); }
    QString workingCopyPath() const { return albumPath + QStringLiteral("/~album.plist"); }

    Outcome run(const Hooks &hooks);

    // Opens a package list and says what keeps it from being synchronised.
    enum class Refusal { None, Unreadable, BadIdentification, Empty };
    static Refusal openPackage(const QString &listPath, DataListHandle &list,
                               QString &identification);

private:
    class Run; // one run's connection, lists and uploads

    QString albumPath;
    AlbumExportArguments arguments;
    quint16 port;
    int timeoutMs;
};
