#include "export/WebSyncHttpJob.h"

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

HTTPEngine::Parameters WebSyncHttpJob::common() const
{
    char digest[33] = {};
    GetMD5Ex(arguments.strHTTPPassword.toUtf8().constData(), digest);
    return {{QStringLiteral("user"), arguments.strHTTPLoginName},
            {QStringLiteral("password"), QString::fromLatin1(digest)},
            {QStringLiteral("name"), identification}};
}

void WebSyncHttpJob::finish(const Outcome &outcome)
{
    QFile::remove(workingCopyPath());
    if (outcome.kind == Outcome::Kind::Done || outcome.kind == Outcome::Kind::Cancelled) {
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(packagePath()).toStdString(), ignored);
    }
}

WebSyncHttpJob::Outcome WebSyncHttpJob::run(const WebSyncFtpJob::Hooks &hooks)
{
    Outcome outcome;
    outcome.adminPage = base(arguments.strHTTPServerAddress) + QStringLiteral("web/admin/");
    const auto cancelled = [&hooks] { return hooks.isCancelled && hooks.isCancelled(); };
    const auto label = [&hooks](const char *key) {
        if (hooks.setLabelKey)
            hooks.setLabelKey(QLatin1String(key));
    };
    const auto value = [&hooks](int done) {
        if (hooks.setValue)
            hooks.setValue(done);
    };
    QFile::remove(workingCopyPath());
    label("Initializing");
    DataListHandle package;
    using Refusal = WebSyncFtpJob::Refusal;
    const Refusal refusal = WebSyncFtpJob::openPackage(
        packagePath() + QStringLiteral("/album.plist"), package, identification);
    outcome.identification = identification;
    if (refusal != Refusal::None) {
        outcome.kind = refusal == Refusal::Empty               ? Outcome::Kind::EmptyPackage
                       : refusal == Refusal::BadIdentification ? Outcome::Kind::BadIdentification
                                                               : Outcome::Kind::ServiceFailed;
        outcome.service = QStringLiteral("album.plist");
        outcome.code = -1;
        return outcome;
    }
    bool forceUpdateAll = arguments.bForceUpdateAll;
    const auto fail = [&](const QString &service, int code) {
        outcome.kind =
            service.isEmpty() ? Outcome::Kind::VerifyFailed : Outcome::Kind::ServiceFailed;
        outcome.service = service;
        outcome.code = code;
        finish(outcome);
        return outcome;
    };

    label("Connecting");
    const int verified =
        HTTPEngine::executeWebService(serviceUrl(QStringLiteral("verify")), common());
    if (verified != 0)
        return fail(QString(), verified);
    const QString getList = QStringLiteral("get_album_datalist");
    const std::unique_ptr<DataListHandle> reply =
        HTTPEngine::createDataListWithData(HTTPEngine::post(serviceUrl(getList), common()));
    if (!reply)
        return fail(getList, -1);
    QHash<QString, QString> known; // File -> Modified on the server
    const QString format = reply->getHead(QStringLiteral("Format"));
    if (format == QLatin1String(HTTPEngine::kReplyFormat)) {
        const int code = reply->getHead(QStringLiteral("ErrorCode")).toInt();
        if (code != 0)
            return fail(getList, code);
        forceUpdateAll = true;
    } else if (format != kAlbumFormat && !forceUpdateAll) {
        return fail(getList, -1); // no list of ours to compare with
    }
    if (!forceUpdateAll)
        for (int index = 0; index < reply->getItemCount(); ++index)
            known.insert(reply->getItemByIndex(kFile, index),
                         reply->getItemByIndex(kModified, index));

    const std::pair<bool, const char *> sizes[] = {{arguments.bNeedExportThumbnail, "0"},
                                                   {arguments.bNeedExportPreview, "1"},
                                                   {arguments.bNeedExportStandard, "2"},
                                                   {arguments.bNeedExportFull, "full"}};
    const QString put = serviceUrl(QStringLiteral("put_item_file"));
    const int count = package.getItemCount();
    if (hooks.setMaximum)
        hooks.setMaximum(count);
    value(0);
    int attempted = 0;
    bool wasCancelled = false;
    for (int index = 0; index < count; ++index) {
        if (cancelled()) {
            wasCancelled = true;
            break;
        }
        const QString file = package.getItemByIndex(kFile, index);
        const QString modified = package.getItemByIndex(kModified, index);
        const auto found = known.constFind(file);
        if (found != known.cend() && *found == modified) {
            value(index + 1);
            continue;
        }
        ++attempted;
        label("Synchronizing");
        const bool panorama =
            package.getItemByIndex(QStringLiteral("DataType"), index) == QStringLiteral("Panorama");
        const int before = outcome.errors;
        if (!IsSinglePathComponent(file) || (hooks.transfer && !hooks.transfer(file, panorama))) {
            ++outcome.errors;
        } else {
            if (hooks.setStatusText)
                hooks.setStatusText(LocalizedString(QStringLiteral("Uploading")) +
                                    QLatin1Char(' ') + file);
            for (const auto &[wanted, size] : sizes) {
                if (!wanted)
                    continue;
                const QString folder = QString::fromLatin1(size) == QLatin1String("full")
                                           ? QStringLiteral("size_full")
                                           : QStringLiteral("size_") + QLatin1String(size);
                HTTPEngine::Parameters parameters = common();
                parameters << qMakePair(QStringLiteral("filename"), QVariant(file))
                           << qMakePair(QStringLiteral("size"), QVariant(QLatin1String(size)))
                           << qMakePair(
                                  QStringLiteral("file"),
                                  QVariant(QUrl::fromLocalFile(packagePath() + QLatin1Char('/') +
                                                               folder + QLatin1Char('/') + file)));
                if (HTTPEngine::executeWebService(put, parameters) != 0)
                    ++outcome.errors;
            }
            if (panorama && arguments.bNeedExportStandard) {
                HTTPEngine::Parameters parameters = common();
                parameters << qMakePair(QStringLiteral("filename"),
                                        QVariant(QStringLiteral("_panorama_") + file))
                           << qMakePair(QStringLiteral("size"), QVariant(QStringLiteral("2")))
                           << qMakePair(QStringLiteral("file"),
                                        QVariant(QUrl::fromLocalFile(
                                            packagePath() + QStringLiteral("/size_2/_panorama_") +
                                            file)));
                if (HTTPEngine::executeWebService(put, parameters) != 0)
                    ++outcome.errors;
            }
        }
        if (outcome.errors == before) {
            HTTPEngine::Parameters parameters = common();
            parameters << qMakePair(QStringLiteral("filename"), QVariant(file))
                       << qMakePair(QStringLiteral("time"), QVariant(modified));
            HTTPEngine::executeWebService(put, parameters);
        } else {
            outcome.failedItems << file;
        }
        value(index + 1);
    }
    if (hooks.setMaximum)
        hooks.setMaximum(0);
    if (wasCancelled) {
        outcome.kind = Outcome::Kind::Cancelled;
        outcome.beep = attempted == 0;
        finish(outcome);
        return outcome;
    }
    if (outcome.errors > 0) {
        outcome.kind = Outcome::Kind::UploadErrors;
        QFile::remove(workingCopyPath());
        return outcome; // album.data stays for sendList
    }
    return sendList(outcome);
}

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
