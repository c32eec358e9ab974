/*
 * Compares the package's items with the album server's list by File and Modified, posts the
 * pictures of those that differ, then posts the package list itself. The run first opens the
 * package, which sets the identification that common() adds to each later request, then verifies
 * the login, reads the server's list and hands over to the inherited item loop. The loop's hooks
 * gather errors and failed items in the run's outcome. That outcome decides whether the list
 * follows at once or waits for a separate sendList() call, and finish() decides from its kind
 * whether the package folder is deleted.
 */
#include "export/WebSyncHttpJob.h"

#include "export/WebSyncItemLoop.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"
#include "store/MD5.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <filesystem>
#include <system_error>

namespace {

const QString kFile = QStringLiteral("File");
const QString kModified = QStringLiteral("Modified");
const QString kAlbumFormat = QStringLiteral("com.velnortech.orvo.album.datalist");

QString base(QString address)
{
    if (!address.endsWith(QLatin1Char('/')))
        address += QLatin1Char('/');
    if (!address.contains(QStringLiteral("://")))
        address.prepend(QStringLiteral("http://"));
    return address;
}

} // namespace

WebSyncHttpJob::WebSyncHttpJob(QString albumPath, AlbumExportArguments arguments)
    : albumPath(std::move(albumPath)), arguments(std::move(arguments))
{
}

QString WebSyncHttpJob::serviceUrl(const QString &service) const
{
    return base(arguments.strHTTPServerAddress) + QStringLiteral("system/websync/") + service +
           QStringLiteral(".php");
}

// Needs identification to be set, by openPackageList() during a run or by sendList() from the
// outcome it is given. The password goes out as its MD5 digest, not as typed.
HTTPEngine::Parameters WebSyncHttpJob::common() const
{
    char digest[33] = {};
    GetMD5Ex(arguments.strHTTPPassword.toUtf8().constData(), digest);
    return {{QStringLiteral("user"), arguments.strHTTPLoginName},
            {QStringLiteral("password"), QString::fromLatin1(digest)},
            {QStringLiteral("name"), identification}};
}

// Deletes album.data only after Done or Cancelled. After a service or verification failure it
// stays, so the prepared package is still there for another attempt. The error_code overload keeps
// a failed removal from throwing.
void WebSyncHttpJob::finish(const Outcome &outcome)
{
    QFile::remove(workingCopyPath());
    if (outcome.kind == Outcome::Kind::Done || outcome.kind == Outcome::Kind::Cancelled) {
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(packagePath()).toStdString(), ignored);
    }
}

class WebSyncHttpJob::Run final : public WebSyncItemLoop
{
public:
    Run(WebSyncHttpJob &job, const WebSyncFtpJob::Hooks &hooks);
    Outcome perform();

private:
    // The steps of a run, in their order.
    bool openPackageList();
    bool verify();
    bool readServerList();
    void takeKnownTimes(const DataListHandle &reply);
    Outcome settleRun();
    bool fail(const QString &service, int code);

    // The loop's parts.
    bool needsUpload(int index) override;
    bool upload(const Item &item, bool picturesMade) override;
    void settle(const Item &item, bool uploaded) override;
    bool putPicture(const Picture &picture) const;

    // Not const, because opening the package stores the identification in the job, where common()
    // reads it.
    WebSyncHttpJob &job;
    Outcome outcome;
    // Starts as the caller's choice; readServerList() also turns it on when the server answers
    // without a list.
    bool forceUpdateAll;
    QHash<QString, QString> known; // File -> Modified on the server
    const QString put;
};

WebSyncHttpJob::Run::Run(WebSyncHttpJob &job, const WebSyncFtpJob::Hooks &hooks)
    : WebSyncItemLoop(hooks, job.arguments), job(job),
      forceUpdateAll(job.arguments.bForceUpdateAll),
      put(job.serviceUrl(QStringLiteral("put_item_file")))
{
    outcome.adminPage = base(job.arguments.strHTTPServerAddress) + QStringLiteral("web/admin/");
}

WebSyncHttpJob::Outcome WebSyncHttpJob::run(const WebSyncFtpJob::Hooks &hooks)
{
    return Run(*this, hooks).perform();
}

WebSyncHttpJob::Outcome WebSyncHttpJob::Run::perform()
{
    QFile::remove(job.workingCopyPath());
    setLabelKey("Initializing");
    if (!openPackageList())
        return outcome;
    setLabelKey("Connecting");
    if (!verify() || !readServerList())
        return outcome;
    uploadItems();
    return settleRun();
}

bool WebSyncHttpJob::Run::openPackageList()
{
    using Refusal = WebSyncFtpJob::Refusal;
    const Refusal refusal = WebSyncFtpJob::openPackage(
        job.packagePath() + QStringLiteral("/album.plist"), package, job.identification);
    // Copied before the refusal is examined, so that a rejected identification is reported as
    // well.
    outcome.identification = job.identification;
    if (refusal == Refusal::None)
        return true;
    // An unreadable package list is also reported as ServiceFailed; the service field then holds
    // the local file's name and the code is -1.
    outcome.kind = refusal == Refusal::Empty               ? Outcome::Kind::EmptyPackage
                   : refusal == Refusal::BadIdentification ? Outcome::Kind::BadIdentification
                                                           : Outcome::Kind::ServiceFailed;
    outcome.service = QStringLiteral("album.plist");
    outcome.code = -1;
    return false;
}

bool WebSyncHttpJob::Run::verify()
{
    const int verified =
        HTTPEngine::executeWebService(job.serviceUrl(QStringLiteral("verify")), job.common());
    // The empty service name is what makes fail() report VerifyFailed instead of ServiceFailed.
    return verified == 0 || fail(QString(), verified);
}

// Runs even when everything is to be uploaded: a missing reply or a nonzero error code ends the
// run either way. Only a reply in an unexpected format is let through by a forced update.
bool WebSyncHttpJob::Run::readServerList()
{
    const QString getList = QStringLiteral("get_album_datalist");
    const std::unique_ptr<DataListHandle> reply =
        HTTPEngine::createDataListWithData(HTTPEngine::post(job.serviceUrl(getList), job.common()));
    if (!reply)
        return fail(getList, -1);
    const QString format = reply->getHead(QStringLiteral("Format"));
    if (format == QLatin1String(HTTPEngine::kReplyFormat)) {
        const int code = reply->getHead(QStringLiteral("ErrorCode")).toInt();
        if (code != 0)
            return fail(getList, code);
        // A plain reply with code 0 carries no list to compare with, so known stays empty and
        // needsUpload() accepts each item.
        forceUpdateAll = true;
    } else if (format != kAlbumFormat && !forceUpdateAll) {
        return fail(getList, -1); // no list of ours to compare with
    }
    if (!forceUpdateAll)
        takeKnownTimes(*reply);
    return true;
}

void WebSyncHttpJob::Run::takeKnownTimes(const DataListHandle &reply)
{
    for (int index = 0; index < reply.getItemCount(); ++index)
        known.insert(reply.getItemByIndex(kFile, index), reply.getItemByIndex(kModified, index));
}

bool WebSyncHttpJob::Run::needsUpload(int index)
{
    const auto found = known.constFind(package.getItemByIndex(kFile, index));
    // The times are compared as text for equality, not for which is newer. An item the server
    // holds with kNeverModified therefore differs from its real time in the package and is sent
    // again.
    return found == known.cend() || *found != package.getItemByIndex(kModified, index);
}

// A refused picture does not stop the item's others. With three pictures of which two are refused,
// errors grows by 2 and the item counts as failed; pictures that could not be made add 1 and
// nothing is sent.
bool WebSyncHttpJob::Run::upload(const Item &item, bool picturesMade)
{
    if (!picturesMade) {
        ++outcome.errors;
        return false;
    }
    announce(item);
    bool ok = true;
    for (const Picture &picture : picturesOf(item)) {
        if (!putPicture(picture)) {
            ++outcome.errors;
            ok = false;
        }
    }
    return ok;
}

bool WebSyncHttpJob::Run::putPicture(const Picture &picture) const
{
    HTTPEngine::Parameters parameters = job.common();
    parameters << qMakePair(QStringLiteral("filename"), QVariant(picture.name))
               << qMakePair(QStringLiteral("size"), QVariant(picture.size))
               << qMakePair(QStringLiteral("file"),
                            QVariant(QUrl::fromLocalFile(job.packagePath() + QLatin1Char('/') +
                                                         picture.path())));
    return HTTPEngine::executeWebService(put, parameters) == 0;
}

void WebSyncHttpJob::Run::settle(const Item &item, bool uploaded)
{
    if (!uploaded) {
        outcome.failedItems << item.file;
        return;
    }
    // The item's time records it on the server as synchronised.
    HTTPEngine::Parameters parameters = job.common();
    // Same service as for a picture, but with a time in place of the size and file.
    parameters << qMakePair(QStringLiteral("filename"), QVariant(item.file))
               << qMakePair(QStringLiteral("time"), QVariant(item.modified));
    HTTPEngine::executeWebService(put, parameters);
}

WebSyncHttpJob::Outcome WebSyncHttpJob::Run::settleRun()
{
    // Tested before the errors, so a cancelled run ends as Cancelled even when uploads failed, and
    // finish() deletes its package.
    if (wasCancelled) {
        outcome.kind = Outcome::Kind::Cancelled;
        outcome.beep = attempted == 0;
        job.finish(outcome);
        return outcome;
    }
    if (outcome.errors > 0) {
        outcome.kind = Outcome::Kind::UploadErrors;
        QFile::remove(job.workingCopyPath());
        return outcome; // album.data stays for sendList
    }
    return job.sendList(outcome);
}

bool WebSyncHttpJob::Run::fail(const QString &service, int code)
{
    outcome.kind = service.isEmpty() ? Outcome::Kind::VerifyFailed : Outcome::Kind::ServiceFailed;
    outcome.service = service;
    outcome.code = code;
    job.finish(outcome);
    return false;
}

// Works from the outcome alone, taking the identification and failed items from it. Unlike the FTP
// job, it keeps a failed new item in the list, only with the oldest time. Done here means that the
// list was accepted; errors and failedItems keep what the run recorded.
WebSyncHttpJob::Outcome WebSyncHttpJob::sendList(Outcome outcome)
{
    identification = outcome.identification;
    DataListHandle package;
    const QString list = packagePath() + QStringLiteral("/album.plist");
    const QString service = QStringLiteral("put_album_datalist");
    const QSet<QString> failed(outcome.failedItems.cbegin(), outcome.failedItems.cend());
    bool saved = package.openFromFile(list);
    if (saved && !failed.isEmpty()) {
        for (int index = 0; index < package.getItemCount(); ++index)
            if (failed.contains(package.getItemByIndex(kFile, index)))
                package.setItemToValueByIndex(kModified,
                                              QLatin1String(WebSyncFtpJob::kNeverModified), index);
        saved = package.saveToFile(list);
    }
    // If the list could not be opened or rewritten, nothing is sent and -1 takes the place of the
    // server's code, which leads to ServiceFailed and leaves album.data in place.
    const int code =
        saved ? HTTPEngine::executeWebService(
                    serviceUrl(service), common() << qMakePair(QStringLiteral("file"),
                                                               QVariant(QUrl::fromLocalFile(list))))
              : -1;
    if (code != 0) {
        outcome.kind = Outcome::Kind::ServiceFailed;
        outcome.service = service;
        outcome.code = code;
    } else {
        outcome.kind = Outcome::Kind::Done;
    }
    finish(outcome);
    return outcome;
}
