// The FTP synchronisation against real servers on loopback (pyftpdlib, and vsftpd when
// running as root): what reaches the server's tree and its album.plist, run after run.
#include "export/WebSyncFtpJob.h"

#include "FtpTestServer.h"
#include "TestSupport.h"
#include "store/DataListHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct Album
{
    QTemporaryDir dir;
    QString path() const { return dir.path() + QStringLiteral("/trip.album"); }

    // album.data as the package job leaves it: the list and empty size folders.
    void package(const QList<std::pair<QString, QString>> &items, const QString &id = "trip")
    {
        const QString data = path() + QStringLiteral("/album.data");
        QDir().mkpath(data);
        for (const char *size : {"size_0", "size_1", "size_2", "size_full"})
            QDir().mkpath(data + QLatin1Char('/') + QLatin1String(size));
        DataListHandle list;
        list.setHeadToValue(QStringLiteral("Identification"), id);
        list.setHeadToValue(QStringLiteral("Title"), QStringLiteral("Trip"));
        for (const auto &[file, modified] : items) {
            list.addItem();
            const int index = list.getItemCount() - 1;
            list.setItemToValueByIndex(QStringLiteral("File"), file, index);
            list.setItemToValueByIndex(QStringLiteral("Modified"), modified, index);
            list.setItemToValueByIndex(QStringLiteral("Width"), QStringLiteral("640"), index);
        }
        list.setHeadToValue(QStringLiteral("ItemCount"), QString::number(items.size()));
        ASSERT_TRUE(list.saveToFile(data + QStringLiteral("/album.plist")));
    }
};

QList<std::pair<QString, QString>> items(int count, const QString &modified = "2026-01-01")
{
    QList<std::pair<QString, QString>> out;
    for (int n = 1; n <= count; ++n)
        out.append({QStringLiteral("p%1.jpg").arg(n, 2, 10, QLatin1Char('0')), modified});
    return out;
}

struct Server
{
    std::unique_ptr<FtpTestServer> ftp;
    QString directory() const
    {
        return ftp->writableFolder().isEmpty() ? QStringLiteral("/")
                                               : QLatin1Char('/') + ftp->writableFolder();
    }
    QString album() const { return ftp->localPath(prefix() + QStringLiteral("data/trip.data")); }
    QString prefix() const
    {
        return ftp->writableFolder().isEmpty() ? QString() : ftp->writableFolder() + u'/';
    }
};

std::unique_ptr<Server> start(bool vsftpd, const QStringList &faults = {})
{
    auto server = std::make_unique<Server>();
    QString reason;
    server->ftp = vsftpd ? FtpTestServer::startVsftpd(&reason)
                         : FtpTestServer::startPyftpdlib(faults, &reason);
    if (!server->ftp) {
        if (!vsftpd || ::geteuid() == 0)
            ADD_FAILURE() << reason.toStdString();
        return nullptr;
    }
    // The server's own data folder; vsftpd's anonymous user writes as another user.
    const QString data = server->ftp->localPath(server->prefix() + QStringLiteral("data"));
    QDir().mkpath(data);
    QFile::setPermissions(data, QFile::Permissions(0x7777));
    return server;
}

struct SyncRun
{
    WebSyncFtpJob::Outcome outcome;
    QStringList transferred;
};

SyncRun sync(const Server &server, Album &album, bool force = false, int cancelAfter = -1,
             const QString &password = QString())
{
    AlbumExportArguments arguments;
    arguments.strFTPServerAddress = QStringLiteral("127.0.0.1");
    arguments.strFTPLoginName = server.ftp->user();
    arguments.strFTPPassword = password.isEmpty() ? server.ftp->password() : password;
    arguments.strFTPDirectory = server.directory();
    arguments.bNeedExportThumbnail = true;
    arguments.bNeedExportStandard = true;
    arguments.bForceUpdateAll = force;
    WebSyncFtpJob job(album.path(), arguments, server.ftp->port(), 20000);
    SyncRun run;
    WebSyncFtpJob::Hooks hooks;
    // Cancelled once cancelAfter items are done; later items' pictures may be made by then.
    int done = 0;
    hooks.setValue = [&](int steps) { done = steps; };
    hooks.isCancelled = [&] { return cancelAfter >= 0 && done >= cancelAfter; };
    QMutex lock;
    hooks.transfer = [&](const QString &file, bool) {
        const QMutexLocker locked(&lock);
        run.transferred << file;
        for (const char *size : {"size_0", "size_2"})
            if (!TestSupport::writeFile(job.packagePath() + QLatin1Char('/') + QLatin1String(size) +
                                            QLatin1Char('/') + file,
                                        (QLatin1String(size) + file).toUtf8()))
                return false;
        return true;
    };
    run.outcome = job.run(hooks);
    return run;
}

QMap<QString, QString> serverList(const QString &path)
{
    DataListHandle list;
    QMap<QString, QString> out;
    if (!list.openFromFile(path))
        return {{QStringLiteral("<unreadable>"), path}};
    for (int index = 0; index < list.getItemCount(); ++index)
        out.insert(list.getItemByIndex(QStringLiteral("File"), index),
                   list.getItemByIndex(QStringLiteral("Modified"), index));
    return out;
}

class WebSyncFtpJobTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(WebSyncFtpJobTest, RunsAfterRunsUploadOnlyWhatChanged)
{
    auto server = start(GetParam());
    if (!server)
        GTEST_SKIP() << "vsftpd needs root";
    Album album;
    struct Step
    {
        const char *name;
        QList<std::pair<QString, QString>> items;
        bool force;
        QStringList uploaded;
    };
    auto changed = items(3);
    changed[1].second = QStringLiteral("2026-02-02");
    const QList<Step> steps = {
        {"first", items(3), false, {"p01.jpg", "p02.jpg", "p03.jpg"}},
        {"unchanged", items(3), false, {}},
        {"one modified", changed, false, {"p02.jpg"}},
        {"one removed", changed.mid(0, 2), false, {}},
        {"forced", changed.mid(0, 2), true, {"p01.jpg", "p02.jpg"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        album.package(step.items);
        const SyncRun run = sync(*server, album, step.force);
        EXPECT_EQ(run.outcome.kind, WebSyncFtpJob::Outcome::Kind::Done)
            << run.outcome.error.toStdString();
        QStringList transferred = run.transferred; // made several at once, in any order
        transferred.sort();
        EXPECT_EQ(transferred, step.uploaded);
        QMap<QString, QString> expected;
        for (const auto &[file, modified] : step.items)
            expected.insert(file, modified);
        EXPECT_EQ(serverList(server->album() + QStringLiteral("/album.plist")), expected);
        for (const auto &[file, modified] : step.items) {
            EXPECT_EQ(TestSupport::readFile(server->album() + QStringLiteral("/size_2/") + file),
                      QByteArray("size_2") + file.toUtf8());
            EXPECT_TRUE(QFileInfo::exists(server->album() + QStringLiteral("/size_0/") + file));
        }
        EXPECT_FALSE(QFileInfo::exists(album.path() + QStringLiteral("/album.data")));
        EXPECT_FALSE(QFileInfo::exists(album.path() + QStringLiteral("/~album.plist")));
    }
    // Removed from the album: its files stay, the list forgets it.
    EXPECT_TRUE(QFileInfo::exists(server->album() + QStringLiteral("/size_2/p03.jpg")));
}

INSTANTIATE_TEST_SUITE_P(Servers, WebSyncFtpJobTest, ::testing::Values(false, true),
                         [](const auto &info) {
                             return std::string(info.param ? "vsftpd" : "pyftpdlib");
                         });

TEST(WebSyncFtpJob, ListGoesUpAfterEveryTenthItemAndAtTheEnd)
{
    // The list of ten waits for the next upload: a run that ends there sends it once.
    const struct
    {
        int items;
        QList<int> lists;
    } cases[] = {{25, {10, 20, 25}}, {20, {10, 20}}, {10, {10}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.items);
        auto server = start(false, {QStringLiteral("keep-lists")});
        ASSERT_TRUE(server);
        Album album;
        album.package(items(c.items));
        const SyncRun run = sync(*server, album);
        ASSERT_EQ(run.outcome.kind, WebSyncFtpJob::Outcome::Kind::Done);
        EXPECT_EQ(run.outcome.uploaded, c.items);
        const QString list = server->album() + QStringLiteral("/album.plist");
        QList<int> sent;
        for (int n = 1; QFileInfo::exists(list + u'.' + QString::number(n)); ++n)
            sent << int(serverList(list + u'.' + QString::number(n)).size());
        EXPECT_EQ(sent, c.lists);
    }
}

TEST(WebSyncFtpJob, CancelPublishesExactlyWhatWasUploaded)
{
    auto server = start(false);
    ASSERT_TRUE(server);
    for (int k : {0, 4}) {
        SCOPED_TRACE(k);
        Album album;
        album.package(items(8), QStringLiteral("trip"));
        QFile::remove(server->album() + QStringLiteral("/album.plist"));
        const SyncRun run = sync(*server, album, false, k);
        EXPECT_EQ(run.outcome.kind, WebSyncFtpJob::Outcome::Kind::Cancelled);
        EXPECT_EQ(run.outcome.beep, k == 0);
        EXPECT_EQ(run.outcome.uploaded, k);
        EXPECT_GE(run.transferred.size(), k);
        const QMap<QString, QString> listed =
            serverList(server->album() + QStringLiteral("/album.plist"));
        if (k == 0)
            EXPECT_FALSE(QFileInfo::exists(server->album() + QStringLiteral("/album.plist")));
        else
            EXPECT_EQ(listed.keys(), QStringList({"p01.jpg", "p02.jpg", "p03.jpg", "p04.jpg"}));
    }
}

TEST(WebSyncFtpJob, RefusedUploadIsRetriedNextRun)
{
    auto server = start(false, {QStringLiteral("refuse-stor:p02.jpg")});
    ASSERT_TRUE(server);
    Album album;
    album.package(items(3));
    SyncRun run = sync(*server, album);
    EXPECT_EQ(run.outcome.kind, WebSyncFtpJob::Outcome::Kind::Done);
    EXPECT_EQ(run.outcome.failedItems, QStringList{"p02.jpg"});
    EXPECT_EQ(run.outcome.uploaded, 2);
    const QString list = server->album() + QStringLiteral("/album.plist");
    EXPECT_EQ(serverList(list).value("p02.jpg"), QString(WebSyncFtpJob::kNeverModified));

    album.package(items(3));
    run = sync(*server, album);
    EXPECT_EQ(run.transferred, QStringList{"p02.jpg"});
    EXPECT_EQ(run.outcome.failedItems, QStringList{"p02.jpg"});
}

TEST(WebSyncFtpJob, RefusedRunsSendNothingOrReportTheClientsText)
{
    auto server = start(false);
    ASSERT_TRUE(server);
    struct Case
    {
        const char *name;
        QList<std::pair<QString, QString>> items;
        QString id;
        QString password;
        WebSyncFtpJob::Outcome::Kind kind;
    };
    const QList<Case> cases = {
        {"wrong password", items(2), "trip", "wrong", WebSyncFtpJob::Outcome::Kind::Failed},
        {"empty package", {}, "trip", {}, WebSyncFtpJob::Outcome::Kind::EmptyPackage},
        {"id with a slash", items(2), "../up", {}, WebSyncFtpJob::Outcome::Kind::BadIdentification},
        {"id ..", items(2), "..", {}, WebSyncFtpJob::Outcome::Kind::BadIdentification},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Album album;
        album.package(c.items, c.id);
        TestSupport::writeFile(album.path() + QStringLiteral("/~album.plist"), "leftover");
        const SyncRun run = sync(*server, album, false, -1, c.password);
        EXPECT_EQ(run.outcome.kind, c.kind);
        EXPECT_TRUE(run.transferred.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(album.path() + QStringLiteral("/~album.plist")));
        EXPECT_FALSE(QFileInfo::exists(server->album()));
        if (c.kind == WebSyncFtpJob::Outcome::Kind::Failed) {
            EXPECT_TRUE(run.outcome.error.contains(QStringLiteral("Invalid user or password")))
                << run.outcome.error.toStdString();
            EXPECT_TRUE(QFileInfo::exists(album.path() + QStringLiteral("/album.data")));
        }
    }
}

} // namespace
