/*
 * Runs the two blocking FTP sessions that bring a site's settings into the local mirror and send
 * them back. The download logs in, lists the albums and templates, fetches the template files,
 * then enters the site folder for the property lists and the banner. It checks that each property
 * list holds a dictionary before it goes on. The upload sends users.plist from memory, then the
 * mirror's files, and stops at the first failure. Each run has its own FTP client and returns its
 * outcome by value, so the hooks are the only way out while it works.
 */
#include "publish/sitemanager/SiteManagerTransfer.h"

#include "platform/InputLimits.h"
#include "platform/PropertyList.h"
#include "publish/ftp/FTPEngine.h"
#include "publish/sitemanager/SiteManagerData.h"

#include <QDir>
#include <QFile>

namespace {

// Either hook may be left empty; the run then goes on without it.
void report(const SiteTransferHooks &hooks, double value)
{
    if (hooks.progress)
        hooks.progress(value);
}

// The deadline and the log sink are set before connecting so that they cover the connection and
// login too.
bool login(FTPEngine &ftp, const SiteConnection &connection, const SiteTransferHooks &hooks)
{
    if (connection.timeoutMs > 0)
        ftp.setTimeoutMilliseconds(connection.timeoutMs);
    if (hooks.log)
        ftp.setLogSink(hooks.log);
    return ftp.connectToServerPortUserPassword(connection.serverAddress, connection.port,
                                               connection.loginName, connection.password);
}

bool isDictionary(const QByteArray &bytes)
{
    const std::optional<PlistValue> root = PropertyList::parse(bytes);
    return root && root->isDict();
}

} // namespace

SiteManagerTransfer::Download
SiteManagerTransfer::downloadServerNecessaryFile(const SiteConnection &connection,
                                                 const SiteTransferHooks &hooks)
{
    using Kind = Download::Kind;
    Download result;
    FTPEngine ftp;
    // The error text is read before disconnect, whose own exchange with the server could replace
    // it. The 1.0 ends the bar on failure as well.
    auto failed = [&](Kind kind, bool quit) {
        result.kind = kind;
        result.error = ftp.getLastErrorString();
        if (quit)
            ftp.disconnect();
        report(hooks, 1.0);
        return result;
    };
    // A site file the manager cannot read would be written back empty by the next update.
    auto invalidFile = [&](const QString &name) {
        result.kind = Kind::ServerInvalid;
        // The transfer itself succeeded here, so the error carries the file's name instead of a
        // message from the client.
        result.error = name;
        report(hooks, 1.0);
        return result;
    };
    report(hooks, -1);
    if (!login(ftp, connection, hooks))
        return failed(Kind::ServerNotReady, false);
    report(hooks, 0.2);
    if (!ftp.changeDirectory(connection.directory))
        return failed(Kind::ServerNotReady, true);
    // A failed listing of data/ does not end the run; the album listing just stays empty. The
    // listing of view/ below is required.
    if (const auto listing = ftp.listFiles(QStringLiteral("data/")))
        result.dataListing = *listing;
    report(hooks, 0.25);
    // A scratch object, used only to filter the template names; the caller gets the full listings
    // in the result.
    SiteManagerData names;
    const auto views = ftp.listFiles(QStringLiteral("view/"));
    if (!views || !names.setViewNameWithArray(*views))
        return failed(Kind::ServerInvalid, false);
    result.viewListing = *views;
    report(hooks, 0.3);

    // The templates share the bar from 0.3 to 0.7, so 8 of them move it 0.05 each. The check above
    // ensures at least one name, so this never divides by zero.
    const double step = 0.4 / names._arrayViewName.size();
    double value = 0.3;
    for (const QString &view : names._arrayViewName) {
        const QString folder = SiteManagerData::templateFolder(view);
        // A template whose name gives no folder is skipped, but the bar still takes its step. The
        // results of getTo are not checked, so a missing preview or info file does not stop the
        // download.
        if (!folder.isEmpty() && QDir().mkpath(folder)) {
            for (const char *file : {"view-preview.gif", "view-info.plist"})
                ftp.getTo(QStringLiteral("view/%1/%2").arg(view, QLatin1String(file)),
                          folder + QLatin1Char('/') + QLatin1String(file),
                          FTPEngine::parsedFileLimit);
        }
        value += step;
        report(hooks, value);
    }
    report(hooks, 0.7);

    // The paths from here on are relative to site/, so data/ and view/ have to be read before this
    // step.
    if (!ftp.changeDirectory(QStringLiteral("site")))
        return failed(Kind::ServerInvalid, true);
    const std::optional<QByteArray> users = ftp.getData(QStringLiteral("users.plist"));
    if (!users)
        return failed(Kind::ServerInvalid, false);
    if (!isDictionary(*users))
        return invalidFile(QStringLiteral("users.plist"));
    result.users = *users;
    report(hooks, 0.75);
    const std::pair<const char *, double> lists[] = {{"site-info.plist", 0.8},
                                                     {"list.plist", 0.85}};
    for (const auto &[file, reached] : lists) {
        const QString name = QLatin1String(file);
        if (!ftp.getTo(name, SiteManagerData::mirrorFile(name), FTPEngine::parsedFileLimit))
            return failed(Kind::ServerInvalid, false);
        // Read back through the loader, so its size limit and its demand for a dictionary apply
        // here too.
        if (!SiteManagerData::loadSiteManagerPlist(SiteManagerData::mirrorFile(name)))
            return invalidFile(name);
        report(hooks, reached);
    }
    // When the site's banner cannot be fetched, the application's default is copied into the
    // mirror, and the run fails only if that copy fails as well.
    if (!ftp.getTo(QStringLiteral("images/banner.jpg"),
                   SiteManagerData::mirrorFile(QStringLiteral("banner.jpg")),
                   InputLimits::kBanner) &&
        !SiteManagerData::saveChangedImageBannerToFile(SiteManagerData::defaultBannerPath()))
        return failed(Kind::ServerInvalid, false);
    report(hooks, 0.9);
    // By now everything has arrived, so an unconfirmed QUIT sets the flag and the error text but
    // leaves the kind at Done.
    result.quitConfirmed = ftp.disconnect();
    if (!result.quitConfirmed)
        result.error = ftp.getLastErrorString();
    report(hooks, 1.0);
    return result;
}

SiteManagerTransfer::Upload SiteManagerTransfer::updateServerInfo(const SiteConnection &connection,
                                                                  const QByteArray &users,
                                                                  const SiteTransferHooks &hooks)
{
    using Kind = Upload::Kind;
    Upload result;
    FTPEngine ftp;
    report(hooks, -1);
    if (!login(ftp, connection, hooks)) {
        result.kind = Kind::ServerNotReady;
        result.error = ftp.getLastErrorString();
        return result;
    }
    if (!ftp.changeDirectory(connection.directory) ||
        !ftp.changeDirectory(QStringLiteral("site"))) {
        result.kind = Kind::ServerInvalid;
        result.error = ftp.getLastErrorString();
        ftp.disconnect();
        return result;
    }
    // There is no rollback: after a failure, the files sent before it stay on the server.
    bool sent = ftp.putData(users, QStringLiteral("users.plist"));
    if (!sent)
        result.failedFile = QStringLiteral("users.plist");
    // Local name in the mirror, then path under site/. The banner lies at the top of the mirror
    // but in images/ on the server, and failedFile reports the server's path.
    const std::pair<const char *, const char *> files[] = {{"site-info.plist", "site-info.plist"},
                                                           {"list.plist", "list.plist"},
                                                           {"banner.jpg", "images/banner.jpg"}};
    for (const auto &[local, remote] : files) {
        if (!sent)
            break;
        sent = ftp.putTo(SiteManagerData::mirrorFile(QLatin1String(local)), QLatin1String(remote));
        if (!sent)
            result.failedFile = QLatin1String(remote);
    }
    if (!sent) {
        result.kind = Kind::UploadFailed;
        result.error = ftp.getLastErrorString();
        ftp.disconnect();
        return result;
    }
    result.quitConfirmed = ftp.disconnect();
    if (!result.quitConfirmed)
        result.error = ftp.getLastErrorString();
    return result;
}
