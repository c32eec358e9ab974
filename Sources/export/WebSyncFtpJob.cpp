#include "export/WebSyncFtpJob.h"

#include "export/WebSyncItemLoop.h"
#include "platform/PackageFile.h"
#include "platform/PlistValue.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/WholeFile.h"
#include "publish/ftp/FTPEngine.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <system_error>
#include <utility>

namespace {

const QString kFile = QStringLiteral("File");
const QString kModified = QStringLiteral("Modified");

QString dataFolder(const QString &directory)
{
    if (directory.isEmpty())
        return QStringLiteral("/data");
    return directory.endsWith(QLatin1Char('/')) ? directory + QStringLiteral("data")
                                                : directory + QStringLiteral("/data");
}

// Finds items of the working copy by File.
class WorkingCopy
{
public:
    DataListHandle list;

    int indexOf(const QString &file)
    {
        if (byFile.isEmpty())
            for (int index = 0; index < list.getItemCount(); ++index)
                byFile.insert(list.getItemByIndex(kFile, index), index);
        return byFile.value(file, -1);
    }

    // The package item whole; an item of that File keeps its place and ID.
    void put(const PlistDict &item, const QString &modified)
    {
        const QString file = item.string(kFile);
        int index = indexOf(file);
        if (index < 0) {
            list.addItem();
            index = list.getItemCount() - 1;
            byFile.insert(file, index);
        }
        const QString id = list.getItemByIndex(QStringLiteral("ID"), index);
        PlistDict copy = item;
        copy.setString(QStringLiteral("ID"), id);
        copy.setString(kModified, modified);
        *list.getItemByIndex(index) = copy;
    }

private:
    QHash<QString, int> byFile;
};

// Why an item's pictures could not be made in the album: what its disk shows (full, read-only),
// else only that they could not.
QString picturesFailure(const QString &album)
{
    constexpr qint64 kItemPictures = 1 << 20;
    if (const int error = WholeFile::diskRefusal(album, kItemPictures))
        return QString::fromLocal8Bit(std::strerror(error));
    return LocalizedString(QStringLiteral("CausePicturesNotMade"));
}

} // namespace

WebSyncFtpJob::WebSyncFtpJob(QString albumPath, AlbumExportArguments arguments, quint16 port,
                             int timeoutMs)
    : albumPath(std::move(albumPath)), arguments(std::move(arguments)), port(port),
      timeoutMs(timeoutMs)
{
}

WebSyncFtpJob::Refusal WebSyncFtpJob::openPackage(const QString &listPath, DataListHandle &list,
                                                  QString &identification)
{
    if (!list.openFromFile(listPath))
        return Refusal::Unreadable;
    identification = list.getHead(QStringLiteral("Identification"));
    if (!IsSinglePathComponent(identification))
        return Refusal::BadIdentification;
    return list.getItemCount() == 0 ? Refusal::Empty : Refusal::None;
}

class WebSyncFtpJob::Run final : public WebSyncItemLoop
{
public:
    Run(const WebSyncFtpJob &job, const Hooks &hooks);
    Outcome perform();

private:
    // The steps of a run, in their order.
    bool openPackageList();
    bool connect();
    bool readServerList();
    QString downloadServerList();
    void startFromHead();
    bool prepareFolders();
    void publish();
    void leaveOutFailedItems();
    Outcome finish();
    Outcome fail();

    // The loop's parts.
    bool needsUpload(int index) override;
    void beforeUpload(int attempted) override;
    bool makePictures(const Item &item) override;
    bool upload(const Item &item, bool picturesMade) override;
    void settle(const Item &item, bool uploaded) override;
    void afterLastItem() override;
    void fillAhead();

    void makeFolder(const QString &path);
    bool putPicture(const QString &local, const Picture &picture);
    bool uploadList(DataListHandle &list);
    bool putPendingListInPlace();
    bool listWorthSending(int uploadsDone) const;

    const WebSyncFtpJob &job;
    Outcome outcome;
    const QString working;
    const QString packageList;
    bool forceUpdateAll;
    FTPEngine ftp;

    QString folder;
    QString serverList;
    // Where the old list waits while the new one takes its place on a server that renames
    // over no file; a run cut short right there leaves the album's only list under this name.
    QString formerList;
    // Sent under another name and renamed over the old list, so that the server's list is
    // always whole: the old one or the new one.
    QString pendingList;
    bool formerLeft = false;
    WorkingCopy copy;
    QSet<QString> madeFolders;

    qint64 listBytesSent = 0;
    // The list that could not be written here; the server's last error would name another
    // command's failure.
    QString unwritten;
    qint64 packageListBytes = 0;
    qint64 pictureBytes = 0;
    int lastListAt = 0;

    // The next items' pictures are made, several at once, while this one's go up.
    const int window;
    std::deque<std::pair<int, std::future<bool>>> ahead;
    int nextAhead = 0;
};

WebSyncFtpJob::Run::Run(const WebSyncFtpJob &job, const Hooks &hooks)
    : WebSyncItemLoop(hooks, job.arguments), job(job), working(job.workingCopyPath()),
      packageList(job.packagePath() + QStringLiteral("/album.plist")),
      forceUpdateAll(job.arguments.bForceUpdateAll),
      window(std::clamp(QThread::idealThreadCount() - 1, 1, 8))
{
    if (job.timeoutMs > 0)
        ftp.setTimeoutMilliseconds(job.timeoutMs);
}

WebSyncFtpJob::Outcome WebSyncFtpJob::run(const Hooks &hooks)
{
    return Run(*this, hooks).perform();
}

WebSyncFtpJob::Outcome WebSyncFtpJob::Run::perform()
{
    QFile::remove(working); // a run that died left it behind
    setLabelKey("Initializing");
    setMaximum(1);
    setValue(0);
    if (!openPackageList())
        return outcome;
    if (!connect())
        return fail();
    if (!readServerList())
        return outcome;
    if (forceUpdateAll)
        startFromHead();
    if (!prepareFolders())
        return fail();
    uploadItems();
    publish();
    return finish();
}

bool WebSyncFtpJob::Run::openPackageList()
{
    switch (openPackage(packageList, package, outcome.identification)) {
    case Refusal::None:
        break;
    case Refusal::Unreadable:
        outcome.kind = Outcome::Kind::Failed;
        outcome.error = packageList;
        return false;
    case Refusal::BadIdentification:
        outcome.kind = Outcome::Kind::BadIdentification;
        return false;
    case Refusal::Empty:
        outcome.kind = Outcome::Kind::EmptyPackage;
        return false;
    }
    folder = outcome.identification + QStringLiteral(".data");
    serverList = folder + QStringLiteral("/album.plist");
    formerList = folder + QStringLiteral("/~album-former.plist");
    pendingList = folder + QStringLiteral("/~album.plist");
    packageListBytes = QFileInfo(packageList).size();
    return true;
}

bool WebSyncFtpJob::Run::connect()
{
    setLabelKey("Connecting");
    if (!ftp.connectToServerPortUserPassword(arguments.strFTPServerAddress, job.port,
                                             arguments.strFTPLoginName, arguments.strFTPPassword))
        return false;
    setLabelKey("Synchronizing");
    return ftp.changeDirectory(dataFolder(arguments.strFTPDirectory));
}

bool WebSyncFtpJob::Run::readServerList()
{
    // A forced run replaces the server's list whatever it holds, so it need not be read.
    if (forceUpdateAll)
        return true;
    QString unreadable = downloadServerList();
    if (unreadable.isEmpty())
        return true;
    // The reason is set into a sentence of its own.
    if (unreadable.endsWith(u'.'))
        unreadable.chop(1);
    fail();
    outcome.error =
        QStringLiteral("The album list on the server (%1) cannot be read: %2. Synchronizing "
                       "with “%3” replaces it.")
            .arg(serverList, unreadable, LocalizedString(QStringLiteral("ForceUpdateAll")));
    return false;
}

// Why the server's list cannot be read; empty when it was, or when there is none.
QString WebSyncFtpJob::Run::downloadServerList()
{
    QString unreadable;
    if (!ftp.getTo(serverList, working, FTPEngine::parsedFileLimit)) {
        const QString reason = ftp.getLastErrorString();
        if (ftp.fileExists(serverList))
            unreadable = reason;
        else if (ftp.getTo(formerList, working, FTPEngine::parsedFileLimit) &&
                 copy.list.openFromFile(working))
            formerLeft = true;
        else
            forceUpdateAll = true; // the album's first run
    } else if (!copy.list.openFromFile(working)) {
        PropertyList::readFile(working, &unreadable);
        if (unreadable.isEmpty())
            unreadable = QStringLiteral("not an album list");
    }
    return unreadable;
}

void WebSyncFtpJob::Run::startFromHead()
{
    // Only the Head: an item enters the server's list once it was uploaded.
    for (const char *key : {"Format", "Version", "CanvasWidth0", "CanvasHeight0", "CanvasWidth1",
                            "CanvasHeight1", "CanvasWidth2", "CanvasHeight2", "Language", "Title",
                            "Identification", "Description", "Keywords", "CoverFile"})
        copy.list.setHeadToValue(QLatin1String(key), package.getHead(QLatin1String(key)));
    QFile::remove(working);
}

bool WebSyncFtpJob::Run::prepareFolders()
{
    // The album's folders are made on its first run or a forced one; a size switched on since
    // then gets its folder when the first upload into it is refused, once per run.
    if (forceUpdateAll) {
        makeFolder(folder);
        for (const QString &size : chosenSizeFolders())
            makeFolder(folder + QLatin1Char('/') + size);
    }
    return ftp.fileExists(folder);
}

void WebSyncFtpJob::Run::makeFolder(const QString &path)
{
    madeFolders.insert(path);
    ftp.makeDirectory(path);
}

bool WebSyncFtpJob::Run::needsUpload(int index)
{
    const int known = forceUpdateAll ? -1 : copy.indexOf(package.getItemByIndex(kFile, index));
    return known < 0 ||
           copy.list.getItemByIndex(kModified, known) != package.getItemByIndex(kModified, index);
}

void WebSyncFtpJob::Run::beforeUpload(int attempted)
{
    // The list of the last ten waits for this upload, so a run that ends here sends it only
    // once, at the end.
    if (attempted > 0 && attempted % kListRefreshEvery == 0 && listWorthSending(attempted)) {
        uploadList(copy.list);
        lastListAt = attempted;
    }
}

// A list in the middle of the run spares a run that is cut short from sending everything
// again. All the lists of a run, the last one included, stay within a share of the pictures'
// bytes as the pictures sent so far let them be foreseen; and they thin out as the run goes
// on, so that the share is spread over the whole run.
bool WebSyncFtpJob::Run::listWorthSending(int uploadsDone) const
{
    if (uploadsDone - lastListAt < kListSpacing * uploadsDone)
        return false;
    const double perItem = double(packageListBytes) / qMax(1, package.getItemCount());
    const double estimate = perItem * copy.list.getItemCount();
    const double picturesForeseen = double(pictureBytes) * toUpload / uploadsDone;
    return double(listBytesSent) + estimate + double(packageListBytes) <=
           kListShareOfPictures * picturesForeseen;
}

bool WebSyncFtpJob::Run::makePictures(const Item &item)
{
    fillAhead();
    bool made = false;
    if (!ahead.empty() && ahead.front().first == item.index) {
        made = ahead.front().second.get();
        ahead.pop_front();
    } else {
        made = makePicturesNow(item);
    }
    fillAhead();
    return made;
}

void WebSyncFtpJob::Run::fillAhead()
{
    const int count = package.getItemCount();
    while (int(ahead.size()) < window) {
        while (nextAhead < count && !needed[nextAhead])
            ++nextAhead;
        if (nextAhead >= count)
            return;
        ahead.emplace_back(nextAhead,
                           std::async(
                               std::launch::async,
                               [this](const Item &item) { return makePicturesNow(item); },
                               itemAt(nextAhead)));
        ++nextAhead;
    }
}

void WebSyncFtpJob::Run::afterLastItem()
{
    for (auto &[index, pictures] : ahead)
        pictures.wait();
}

bool WebSyncFtpJob::Run::upload(const Item &item, bool picturesMade)
{
    announce(item);
    bool ok = picturesMade;
    qint64 itemBytes = 0;
    for (const Picture &picture : picturesOf(item)) {
        // What goes up is what was opened, checked, inside the album.
        const PackageFile local = PackageFile::open(
            {job.albumPath, job.packagePath() + QLatin1Char('/') + picture.path()});
        ok = ok && local.isOpen() && putPicture(local.descriptorPath(), picture);
        itemBytes += local.size();
    }
    if (ok)
        pictureBytes += itemBytes;
    else // while the client's last error is still this item's
        outcome.causes.insert(item.file, picturesMade ? ftp.getLastErrorString()
                                                      : picturesFailure(job.albumPath));
    return ok;
}

bool WebSyncFtpJob::Run::putPicture(const QString &local, const Picture &picture)
{
    const QString remote = folder + QLatin1Char('/') + picture.path();
    if (ftp.putTo(local, remote))
        return true;
    const QString sizeFolder = folder + QLatin1Char('/') + picture.folder;
    if (madeFolders.contains(sizeFolder))
        return false;
    makeFolder(sizeFolder);
    return ftp.putTo(local, remote);
}

void WebSyncFtpJob::Run::settle(const Item &item, bool uploaded)
{
    if (uploaded) {
        ++outcome.uploaded;
        copy.put(*package.getItemByIndex(item.index), item.modified);
        return;
    }
    outcome.failedItems << item.file;
    // The server lists only items whose files are all there: a new one stays out, an old one
    // keeps its old files and entry, marked so that the next run retries it.
    const int known = copy.indexOf(item.file);
    if (known >= 0)
        copy.list.setItemToValueByIndex(kModified, QLatin1String(kNeverModified), known);
}

void WebSyncFtpJob::Run::publish()
{
    if (wasCancelled) {
        outcome.kind = Outcome::Kind::Cancelled;
        outcome.beep = attempted == 0;
        if (attempted > 0)
            uploadList(copy.list);
        return;
    }
    leaveOutFailedItems();
    if (!uploadList(package)) {
        outcome.kind = Outcome::Kind::Failed;
        outcome.error = unwritten.isEmpty() ? ftp.getLastErrorString() : unwritten;
    }
}

// The album as it is now; what failed waits for the next run, listed only when the server
// already held its files.
void WebSyncFtpJob::Run::leaveOutFailedItems()
{
    const QSet<QString> failed(outcome.failedItems.cbegin(), outcome.failedItems.cend());
    for (int index = package.getItemCount() - 1; index >= 0; --index) {
        const QString file = package.getItemByIndex(kFile, index);
        if (!failed.contains(file))
            continue;
        if (copy.indexOf(file) >= 0)
            package.setItemToValueByIndex(kModified, QLatin1String(kNeverModified), index);
        else
            package.deleteItemByIndex(index);
    }
}

bool WebSyncFtpJob::Run::uploadList(DataListHandle &list)
{
    list.setHeadToValue(QStringLiteral("ItemCount"), QString::number(list.getItemCount()));
    if (!list.saveToFile(working)) {
        unwritten = working;
        return false;
    }
    if (!ftp.putTo(working, pendingList))
        return false;
    listBytesSent += QFileInfo(working).size();
    return putPendingListInPlace();
}

bool WebSyncFtpJob::Run::putPendingListInPlace()
{
    if (ftp.renameFromTo(pendingList, serverList)) {
        if (std::exchange(formerLeft, false))
            ftp.removeFile(formerList);
        return true;
    }
    // Some servers refuse to rename over an existing file: the old list steps aside, and goes
    // back when the new one still cannot take its place. The list a cut-short run left aside
    // is the only one: nothing stands in the way, and it must stay.
    if (formerLeft)
        return false;
    ftp.removeFile(formerList);
    if (!ftp.renameFromTo(serverList, formerList))
        return false;
    if (!ftp.renameFromTo(pendingList, serverList)) {
        ftp.renameFromTo(formerList, serverList);
        return false;
    }
    ftp.removeFile(formerList);
    return true;
}

WebSyncFtpJob::Outcome WebSyncFtpJob::Run::finish()
{
    ftp.disconnect();
    QFile::remove(working);
    if (outcome.kind != Outcome::Kind::Failed) {
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(job.packagePath()).toStdString(), ignored);
    }
    return outcome;
}

WebSyncFtpJob::Outcome WebSyncFtpJob::Run::fail()
{
    outcome.kind = Outcome::Kind::Failed;
    outcome.error = ftp.getLastErrorString();
    ftp.disconnect();
    QFile::remove(working);
    return outcome;
}
