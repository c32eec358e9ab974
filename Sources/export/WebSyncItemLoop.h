// The per-item loop that both synchronisations with the album server run over an export
// package's items: the compare rule asked of every item first, the cancel point before each
// item, the progress, each item's pictures made just before they go up. A job derives from it
// and says how an item's pictures go up and what then becomes of the item. One loop per run,
// on the job's thread; only makePicturesNow may be called from other threads.
#pragma once

#include "export/WebSyncFtpJob.h"
#include "store/DataListHandle.h"

#include <QList>
#include <QString>
#include <QStringList>

class WebSyncItemLoop
{
public:
    struct Item
    {
        int index = 0; // in the package list
        QString file;
        QString modified;
        bool panorama = false;
    };

    // One picture file of an item: its size folder (in the package and on the server), the
    // size as the service pages name it, and the file's name in that folder.
    struct Picture
    {
        QString folder;
        QString size;
        QString name;
        QString path() const { return folder + QLatin1Char('/') + name; }
    };

protected:
    WebSyncItemLoop(const WebSyncFtpJob::Hooks &hooks, const AlbumExportArguments &arguments);
    virtual ~WebSyncItemLoop() = default;
    WebSyncItemLoop(const WebSyncItemLoop &) = delete;
    WebSyncItemLoop &operator=(const WebSyncItemLoop &) = delete;

    // Goes through the package's items in list order; afterwards attempted and wasCancelled
    // say how far it got.
    void uploadItems();

    // Whether the item at index goes up; asked of every item before the first goes up.
    virtual bool needsUpload(int index) = 0;
    // Before an item goes up, with the number of items that went before it.
    virtual void beforeUpload(int attempted);
    // Makes the item's pictures in the package; true when they all were.
    virtual bool makePictures(const Item &item);
    // Sends the item's pictures (picturesMade: whether makePictures succeeded); true when all
    // of them went up.
    virtual bool upload(const Item &item, bool picturesMade) = 0;
    // What becomes of the item once its upload succeeded (uploaded) or failed.
    virtual void settle(const Item &item, bool uploaded) = 0;
    // After the last item, before the bar goes indeterminate.
    virtual void afterLastItem();

    bool makePicturesNow(const Item &item) const;
    Item itemAt(int index) const;
    // The item's picture files in the sizes chosen, in the order they go up.
    QList<Picture> picturesOf(const Item &item) const;
    QStringList chosenSizeFolders() const;
    // Says that the item's pictures go up now.
    void announce(const Item &item) const;

    bool cancelled() const;
    void setLabelKey(const char *key) const;
    void setMaximum(int steps) const;
    void setValue(int stepsDone) const;

    const WebSyncFtpJob::Hooks &hooks;
    const AlbumExportArguments &arguments;
    DataListHandle package; // album.data/album.plist, opened by the job
    QList<bool> needed;     // by package index
    int toUpload = 0;
    int attempted = 0;
    bool wasCancelled = false;
};
