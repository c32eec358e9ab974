#include "export/WebSyncFtpJob.h"

#include "platform/PackageFile.h"
#include "platform/PlistValue.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "publish/ftp/FTPEngine.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <future>
#include <system_error>
#include <utility>

namespace {

const QString kFile = QStringLiteral("File");
const QString kModified = QStringLiteral("Modified");

void call(const std::function<void(const QString &)> &hook, const QString &value)
{
    if (hook)
        hook(value);
}

void call(const std::function<void(int)> &hook, int value)
{
    if (hook)
        hook(value);
}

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

WebSyncFtpJob::Outcome WebSyncFtpJob::run(const Hooks &hooks)
{
    Outcome outcome;
    const auto cancelled = [&hooks] { return hooks.isCancelled && hooks.isCancelled(); };
    const QString working = workingCopyPath();
    const QString packageList = packagePath() + QStringLiteral("/album.plist");
    QFile::remove(working); // a run that died left it behind

    call(hooks.setLabelKey, QStringLiteral("Initializing"));
    call(hooks.setMaximum, 1);
    call(hooks.setValue, 0);
    DataListHandle package;
    switch (openPackage(packageList, package, outcome.identification)) {
    case Refusal::None:
        break;
    case Refusal::Unreadable:
        outcome.kind = Outcome::Kind::Failed;
        outcome.error = packageList;
        return outcome;
    case Refusal::BadIdentification:
        outcome.kind = Outcome::Kind::BadIdentification;
        return outcome;
    case Refusal::Empty:
        outcome.kind = Outcome::Kind::EmptyPackage;
        return outcome;
    }
    const QString id = outcome.identification;
    bool forceUpdateAll = arguments.bForceUpdateAll;

    FTPEngine ftp;
    if (timeoutMs > 0)
        ftp.setTimeoutMilliseconds(timeoutMs);
    const auto fail = [&] {
        outcome.kind = Outcome::Kind::Failed;
        outcome.error = ftp.getLastErrorString();
        ftp.disconnect();
        QFile::remove(working);
        return outcome;
    };
    call(hooks.setLabelKey, QStringLiteral("Connecting"));
    if (!ftp.connectToServerPortUserPassword(arguments.strFTPServerAddress, port,
                                             arguments.strFTPLoginName, arguments.strFTPPassword))
        return fail();
    call(hooks.setLabelKey, QStringLiteral("Synchronizing"));
    if (!ftp.changeDirectory(dataFolder(arguments.strFTPDirectory)))
        return fail();

    const QString folder = id + QStringLiteral(".data");
    const QString serverList = folder + QStringLiteral("/album.plist");
    // Where the old list waits while the new one takes its place on a server that renames
    // over no file; a run cut short right there leaves the album's only list under this name.
    const QString formerList = folder + QStringLiteral("/~album-former.plist");
    bool formerLeft = false;
    WorkingCopy copy;
    // A forced run replaces the server's list whatever it holds, so it need not be read.
    if (!forceUpdateAll) {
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
        if (!unreadable.isEmpty()) {
            // The reason is set into a sentence of its own.
            if (unreadable.endsWith(u'.'))
                unreadable.chop(1);
            fail();
            outcome.error =
                QStringLiteral(
                    "The album list on the server (%1) cannot be read: %2. Synchronizing "
                    "with “%3” replaces it.")
                    .arg(serverList, unreadable, LocalizedString(QStringLiteral("ForceUpdateAll")));
            return outcome;
        }
    }
    if (forceUpdateAll) {
        // Only the Head: an item enters the server's list once it was uploaded.
        for (const char *key :
             {"Format", "Version", "CanvasWidth0", "CanvasHeight0", "CanvasWidth1", "CanvasHeight1",
              "CanvasWidth2", "CanvasHeight2", "Language", "Title", "Identification", "Description",
              "Keywords", "CoverFile"})
            copy.list.setHeadToValue(QLatin1String(key), package.getHead(QLatin1String(key)));
        QFile::remove(working);
    }

    const std::pair<bool, const char *> sizes[] = {{arguments.bNeedExportThumbnail, "size_0"},
                                                   {arguments.bNeedExportPreview, "size_1"},
                                                   {arguments.bNeedExportStandard, "size_2"},
                                                   {arguments.bNeedExportFull, "size_full"}};
    // The album's folders are made on its first run or a forced one; a size switched on since
    // then gets its folder when the first upload into it is refused, once per run.
    QSet<QString> madeFolders;
    const auto makeFolder = [&](const QString &path) {
        madeFolders.insert(path);
        ftp.makeDirectory(path);
    };
    if (forceUpdateAll) {
        makeFolder(folder);
        for (const auto &[wanted, name] : sizes)
            if (wanted)
                makeFolder(folder + QLatin1Char('/') + QLatin1String(name));
    }
    if (!ftp.fileExists(folder))
        return fail();
    const auto putPicture = [&](const QString &local, const QString &name) {
        const QString remote = folder + QLatin1Char('/') + name;
        if (ftp.putTo(local, remote))
            return true;
        const QString sizeFolder = folder + QLatin1Char('/') + name.section(QLatin1Char('/'), 0, 0);
        if (madeFolders.contains(sizeFolder))
            return false;
        makeFolder(sizeFolder);
        return ftp.putTo(local, remote);
    };

    // Sent under another name and renamed over the old list, so that the server's list is
    // always whole: the old one or the new one.
    const QString pendingList = folder + QStringLiteral("/~album.plist");
    qint64 listBytesSent = 0;
    // The list that could not be written here; the server's last error would name another
    // command's failure.
    QString unwritten;
    const auto uploadList = [&](DataListHandle &list, const QString &path) {
        list.setHeadToValue(QStringLiteral("ItemCount"), QString::number(list.getItemCount()));
        if (!list.saveToFile(path)) {
            unwritten = path;
            return false;
        }
        if (!ftp.putTo(path, pendingList))
            return false;
        listBytesSent += QFileInfo(path).size();
        if (ftp.renameFromTo(pendingList, serverList)) {
            if (std::exchange(formerLeft, false))
                ftp.removeFile(formerList);
            return true;
        }
        // Some servers refuse to rename over an existing file: the old list steps aside, and
        // goes back when the new one still cannot take its place. The list a cut-short run
        // left aside is the only one: nothing stands in the way, and it must stay.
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
    };
    // A list in the middle of the run spares a run that is cut short from sending everything
    // again. All the lists of a run, the last one included, stay within a share of the
    // pictures' bytes as the pictures sent so far let them be foreseen; and they thin out as
    // the run goes on, so that the share is spread over the whole run.
    const qint64 packageListBytes = QFileInfo(packageList).size();
    qint64 pictureBytes = 0;
    int toUpload = 0;
    int lastListAt = 0;
    const auto listWorthSending = [&](int uploadsDone) {
        if (uploadsDone - lastListAt < kListSpacing * uploadsDone)
            return false;
        const double perItem = double(packageListBytes) / qMax(1, package.getItemCount());
        const double estimate = perItem * copy.list.getItemCount();
        const double picturesForeseen = double(pictureBytes) * toUpload / uploadsDone;
        return double(listBytesSent) + estimate + double(packageListBytes) <=
               kListShareOfPictures * picturesForeseen;
    };
    const int count = package.getItemCount();
    call(hooks.setMaximum, count);
    call(hooks.setValue, 0);
    // Which items go up, known before the first upload: the server's list changes only for
    // items that went up.
    QList<bool> needed(count);
    for (int index = 0; index < count; ++index) {
        const int known = forceUpdateAll ? -1 : copy.indexOf(package.getItemByIndex(kFile, index));
        needed[index] = known < 0 || copy.list.getItemByIndex(kModified, known) !=
                                         package.getItemByIndex(kModified, index);
    }
    toUpload = int(std::count(needed.cbegin(), needed.cend(), true));
    // The next items' pictures are made, several at once, while this one's go up.
    const auto makePictures = [&hooks](const QString &file, bool panorama) {
        return IsSinglePathComponent(file) && (!hooks.transfer || hooks.transfer(file, panorama));
    };
    const auto isPanorama = [&package](int index) {
        return package.getItemByIndex(QStringLiteral("DataType"), index) ==
               QStringLiteral("Panorama");
    };
    const int window = std::clamp(QThread::idealThreadCount() - 1, 1, 8);
    std::deque<std::pair<int, std::future<bool>>> ahead;
    int nextAhead = 0;
    const auto fillAhead = [&] {
        while (int(ahead.size()) < window) {
            while (nextAhead < count && !needed[nextAhead])
                ++nextAhead;
            if (nextAhead >= count)
                return;
            ahead.emplace_back(nextAhead, std::async(std::launch::async, makePictures,
                                                     package.getItemByIndex(kFile, nextAhead),
                                                     isPanorama(nextAhead)));
            ++nextAhead;
        }
    };

    int attempted = 0;
    bool wasCancelled = false;
    for (int index = 0; index < count; ++index) {
        if (cancelled()) {
            wasCancelled = true;
            break;
        }
        const QString file = package.getItemByIndex(kFile, index);
        const QString modified = package.getItemByIndex(kModified, index);
        if (!needed[index]) {
            call(hooks.setValue, index + 1);
            continue;
        }
        // The list of the last ten waits for this upload, so a run that ends here sends
        // it only once, at the end.
        if (attempted > 0 && attempted % kListRefreshEvery == 0 && listWorthSending(attempted)) {
            uploadList(copy.list, working);
            lastListAt = attempted;
        }
        ++attempted;
        call(hooks.setLabelKey, QStringLiteral("Synchronizing"));
        const bool panorama = isPanorama(index);
        fillAhead();
        bool ok = false;
        if (!ahead.empty() && ahead.front().first == index) {
            ok = ahead.front().second.get();
            ahead.pop_front();
        } else {
            ok = makePictures(file, panorama);
        }
        fillAhead();
        call(hooks.setStatusText,
             LocalizedString(QStringLiteral("Uploading")) + QLatin1Char(' ') + file);
        QStringList names;
        for (const auto &[wanted, name] : sizes)
            if (wanted)
                names << QLatin1String(name) + QLatin1Char('/') + file;
        if (panorama && arguments.bNeedExportStandard)
            names << QStringLiteral("size_2/_panorama_") + file;
        qint64 itemBytes = 0;
        for (const QString &name : names) {
            // What goes up is what was opened, checked, inside the album.
            const PackageFile local =
                PackageFile::open({albumPath, packagePath() + QLatin1Char('/') + name});
            ok = ok && local.isOpen() && putPicture(local.descriptorPath(), name);
            itemBytes += local.size();
        }
        if (ok) {
            ++outcome.uploaded;
            pictureBytes += itemBytes;
            copy.put(*package.getItemByIndex(index), modified);
        } else {
            outcome.failedItems << file;
            // The server lists only items whose files are all there: a new one stays out, an
            // old one keeps its old files and entry, marked so that the next run retries it.
            const int known = copy.indexOf(file);
            if (known >= 0)
                copy.list.setItemToValueByIndex(kModified, QLatin1String(kNeverModified), known);
        }
        call(hooks.setValue, index + 1);
    }

    for (auto &[index, pictures] : ahead)
        pictures.wait();
    call(hooks.setMaximum, 0);
    if (wasCancelled) {
        outcome.kind = Outcome::Kind::Cancelled;
        outcome.beep = attempted == 0;
        if (attempted > 0)
            uploadList(copy.list, working);
    } else {
        // The album as it is now; what failed waits for the next run, listed only when the
        // server already held its files.
        const QSet<QString> failed(outcome.failedItems.cbegin(), outcome.failedItems.cend());
        for (int index = count - 1; index >= 0; --index) {
            const QString file = package.getItemByIndex(kFile, index);
            if (!failed.contains(file))
                continue;
            if (copy.indexOf(file) >= 0)
                package.setItemToValueByIndex(kModified, QLatin1String(kNeverModified), index);
            else
                package.deleteItemByIndex(index);
        }
        if (!uploadList(package, working)) {
            outcome.kind = Outcome::Kind::Failed;
            outcome.error = unwritten.isEmpty() ? ftp.getLastErrorString() : unwritten;
        }
    }
    ftp.disconnect();
    QFile::remove(working);
    if (outcome.kind != Outcome::Kind::Failed) {
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(packagePath()).toStdString(), ignored);
    }
    return outcome;
}
