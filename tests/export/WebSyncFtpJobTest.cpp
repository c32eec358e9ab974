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
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// One album in a temporary folder that is deleted with the object. package() can be called again
// and again to play the part of a new export before the next synchronisation.
struct Album
{
    QTemporaryDir dir;
    QString path() const { return dir.path() + QStringLiteral("/trip.album"); }

    // album.data as the package job leaves it: the list and empty size folders.
    void package(const QList<std::pair<QString, QString>> &items, const QString &id = "trip")
    {
        // mkpath also makes trip.album itself, which does not exist until the first call. Repeated
        // calls are harmless for folders already there, and the list is written anew each time.
        const QString data = path() + QStringLiteral("/album.data");
        QDir().mkpath(data);
        for (const char *size : {"size_0", "size_1", "size_2", "size_full"})
            QDir().mkpath(data + QLatin1Char('/') + QLatin1String(size));
        DataListHandle list;
        list.setHeadToValue(QStringLiteral("Identification"), id);
        list.setHeadToValue(QStringLiteral("Title"), QStringLiteral("Trip"));
        for (const auto &[file, modified] : items) {
            list.addItem();
            // addItem puts the new entry at the end, so its index is the count less one, and the
            // three values below go to that entry.
            const int index = list.getItemCount() - 1;
            list.setItemToValueByIndex(QStringLiteral("File"), file, index);
            list.setItemToValueByIndex(QStringLiteral("Modified"), modified, index);
            list.setItemToValueByIndex(QStringLiteral("Width"), QStringLiteral("640"), index);
        }
        list.setHeadToValue(QStringLiteral("ItemCount"), QString::number(items.size()));
        // ASSERT leaves only package() when saving fails; the calling test records the failure but
        // runs on.
        ASSERT_TRUE(list.saveToFile(data + QStringLiteral("/album.plist")));
    }
};

// Names are padded to two digits, so items(3) gives p01.jpg to p03.jpg and sorted order equals
// number order up to 99. From 100 on the names just grow longer, as in p300.jpg.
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
    // The FTP path as the client sees it. A server whose root can be written gives "/", one with a
    // writable subfolder gives "/" and that folder's name.
    QString directory() const
    {
        return ftp->writableFolder().isEmpty() ? QStringLiteral("/")
                                               : QLatin1Char('/') + ftp->writableFolder();
    }
    // The same place seen from the local disk, so that tests can look at the server's tree without
    // FTP. The folder is named after the album's Identification, "trip" in package().
    QString album() const { return ftp->localPath(prefix() + QStringLiteral("data/trip.data")); }
    QString prefix() const
    {
        return ftp->writableFolder().isEmpty() ? QString() : ftp->writableFolder() + u'/';
    }
};

// A null result means two things. Without root, vsftpd is expected not to start and the caller
// skips; in the other cases the failure is recorded here with its reason.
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
    // In Qt's flags each hex digit stands for owner, user, group and other, so 0x7777 lets
    // everyone read, write and enter the folder.
    QFile::setPermissions(data, QFile::Permissions(0x7777));
    return server;
}

struct SyncRun
{
    WebSyncFtpJob::Outcome outcome;
    QStringList transferred;
};

// pictureBytes: each picture file padded to that size; duringRun is called as each item's
// pictures are made.
SyncRun sync(const Server &server, Album &album, bool force = false, int cancelAfter = -1,
             const QString &password = QString(), int pictureBytes = 0, int timeoutMs = 20000,
             const std::function<void()> &duringRun = {})
{
    // An empty password means the server's own one. Thumbnail and standard pictures are both asked
    // for, which is why the tests look for size_0 and size_2 on the server.
    AlbumExportArguments arguments;
    arguments.strFTPServerAddress = QStringLiteral("127.0.0.1");
    arguments.strFTPLoginName = server.ftp->user();
    arguments.strFTPPassword = password.isEmpty() ? server.ftp->password() : password;
    arguments.strFTPDirectory = server.directory();
    arguments.bNeedExportThumbnail = true;
    arguments.bNeedExportStandard = true;
    arguments.bForceUpdateAll = force;
    WebSyncFtpJob job(album.path(), arguments, server.ftp->port(), timeoutMs);
    SyncRun run;
    WebSyncFtpJob::Hooks hooks;
    // Cancelled once cancelAfter items are done; later items' pictures may be made by then.
    int done = 0;
    hooks.setValue = [&](int steps) { done = steps; };
    // With cancelAfter at -1 the run is never cancelled; with 0 it is cancelled the first time the
    // job asks, before any item is done.
    hooks.isCancelled = [&] { return cancelAfter >= 0 && done >= cancelAfter; };
    // The job makes the pictures of several items at once, so transfer may be entered from more
    // than one thread. The lock protects the list of names and also keeps duringRun from
    // overlapping itself.
    QMutex lock;
    hooks.transfer = [&](const QString &file, bool) {
        const QMutexLocker locked(&lock);
        run.transferred << file;
        if (duringRun)
            duringRun();
        for (const char *size : {"size_0", "size_2"}) {
            // The content names its size and file, for example "size_2p01.jpg", so a mixed-up
            // upload is noticed. Padding with spaces only lengthens it: at 20000 the 13 bytes grow
            // to exactly 20000, at 0 they stay as they are.
            QByteArray bytes = (QLatin1String(size) + file).toUtf8();
            if (bytes.size() < pictureBytes)
                bytes.append(pictureBytes - bytes.size(), ' ');
            if (!TestSupport::writeFile(job.packagePath() + QLatin1Char('/') + QLatin1String(size) +
                                            QLatin1Char('/') + file,
                                        bytes))
                return false;
        }
        return true;
    };
    run.outcome = job.run(hooks);
    return run;
}

// Maps each file to its Modified value. A list that cannot be opened, a missing one included,
// yields a single "<unreadable>" entry, so it cannot pass for an empty list; its size is then 1,
// not 0.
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

// The parameter chooses the server: true for vsftpd, false for pyftpdlib.
class WebSyncFtpJobTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(WebSyncFtpJobTest, RunsAfterRunsUploadOnlyWhatChanged)
{
    auto server = start(GetParam());
    if (!server)
        GTEST_SKIP() << "vsftpd needs root";
    // Album and server live through all steps, since each step is judged against the list the step
    // before left on the server. The order of the steps therefore matters.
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
    // Only p02 differs in the third step, so only it goes up. Dropping p03 with mid(0, 2) sends no
    // picture but must shorten the list, and force sends both remaining items although nothing
    // changed.
    const QList<Step> steps = {
        {"first", items(3), false, {"p01.jpg", "p02.jpg", "p03.jpg"}},
        {"unchanged", items(3), false, {}},
        {"one modified", changed, false, {"p02.jpg"}},
        {"one removed", changed.mid(0, 2), false, {}},
        {"forced", changed.mid(0, 2), true, {"p01.jpg", "p02.jpg"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Each run needs a new package because a finished run removes album.data, as checked at
        // the end of the loop.
        album.package(step.items);
        const SyncRun run = sync(*server, album, step.force);
        EXPECT_EQ(run.outcome.kind, WebSyncFtpJob::Outcome::Kind::Done)
            << run.outcome.error.toStdString();
        QStringList transferred = run.transferred; // made several at once, in any order
        transferred.sort();
        EXPECT_EQ(transferred, step.uploaded);
        // The whole list is compared, so an entry too many fails just like one missing or one with
        // an old date.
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
                             // Gives the two instances readable names in place of 0 and 1.
                             return std::string(info.param ? "vsftpd" : "pyftpdlib");
                         });

TEST(WebSyncFtpJob, FoldersAreMadeOnTheFirstRunAndForcedRunsOnly)
{
    auto server = start(false, {QStringLiteral("log-commands")});
    ASSERT_TRUE(server);
    // The log lies beside the server's root, not inside it, so it is not part of the tree the
    // client sees.
    const QString log = QFileInfo(server->ftp->rootPath()).path() + QStringLiteral("/commands.log");
    // size_1 and size_full are missing here though the package has them: only folders for the two
    // sizes asked for are made. The parent comes first because MKD makes one level at a time.
    const QStringList made = {"MKD trip.data", "MKD trip.data/size_0", "MKD trip.data/size_2"};
    auto changed = items(2);
    changed[1].second = QStringLiteral("2026-02-02");
    const struct
    {
        const char *name;
        QList<std::pair<QString, QString>> items;
        bool force;
        QStringList folders;
    } steps[] = {
        {"first", items(2), false, made},
        {"unchanged", items(2), false, {}},
        {"one modified", changed, false, {}},
        {"forced", changed, true, made},
    };
    Album album;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        // The log is removed before each step so that the commands read below belong to this run
        // alone.
        QFile::remove(log);
        album.package(step.items);
        const SyncRun run = sync(*server, album, step.force);
        EXPECT_EQ(run.outcome.kind, WebSyncFtpJob::Outcome::Kind::Done)
            << run.outcome.error.toStdString();
        EXPECT_TRUE(run.outcome.failedItems.isEmpty());
        const QStringList commands =
            QString::fromUtf8(TestSupport::readFile(log)).split(u'\n', Qt::SkipEmptyParts);
        // Joining keeps the order of the commands in the comparison and shows both lists in one
        // line on failure. No MKD at all gives an empty text on both sides.
        EXPECT_EQ(commands.filter(QRegularExpression(QStringLiteral("^MKD "))).join(u'|'),
                  step.folders.join(u'|'));
    }
}

TEST(WebSyncFtpJob, ListGoesUpAfterEveryTenthItemWhileThePicturesPayForIt)
{
    // The list of ten waits for the next upload: a run that ends there sends it once. Lists
    // in the middle of the run cost only a small share of the pictures' bytes, however large
    // the album; empty lists: not checked one by one, only that some went up on the way.
    const struct
    {
        const char *name;
        int items;
        int pictureBytes;
        // The number of items in each list that reached the server, in order. 25 items give lists
        // of 10 and 20 on the way and 25 at the end; 20 items give only two, as the list of 20 is
        // also the last.
        QList<int> lists;
    } cases[] = {
        {"25 items", 25, 20000, {10, 20, 25}}, {"20 items", 20, 20000, {10, 20}},
        {"10 items", 10, 20000, {10}},         {"pictures smaller than the list", 25, 0, {25}},
        {"300 items", 300, 8000, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // With this fault the server keeps each list it receives as album.plist.1, album.plist.2
        // and so on, so lists replaced later can still be counted.
        auto server = start(false, {QStringLiteral("keep-lists")});
        ASSERT_TRUE(server);
        Album album;
        album.package(items(c.items));
        const SyncRun run = sync(*server, album, false, -1, {}, c.pictureBytes);
        ASSERT_EQ(run.outcome.kind, WebSyncFtpJob::Outcome::Kind::Done);
        EXPECT_EQ(run.outcome.uploaded, c.items);
        const QString list = server->album() + QStringLiteral("/album.plist");
        QList<int> sent;
        qint64 listBytes = 0;
        // The numbers have no gaps, so the first missing file ends the count.
        for (int n = 1; QFileInfo::exists(list + u'.' + QString::number(n)); ++n) {
            sent << int(serverList(list + u'.' + QString::number(n)).size());
            listBytes += QFileInfo(list + u'.' + QString::number(n)).size();
        }
        if (!c.lists.isEmpty()) {
            EXPECT_EQ(sent, c.lists);
        } else {
            EXPECT_GT(sent.size(), 2) << "a long run keeps the server's list going";
        }
        // Has to be an ASSERT, because last() on an empty list is not allowed.
        ASSERT_FALSE(sent.isEmpty()) << "no list reached the server";
        EXPECT_EQ(sent.last(), c.items);
        EXPECT_EQ(serverList(list).size(), c.items);
        if (c.pictureBytes > 0) {
            // Each item has two pictures, so 2 * pictureBytes * items is all the picture data and
            // the lists together may cost a tenth of it. For 25 items of 20000 bytes that is
            // 100000 bytes.
            EXPECT_LE(listBytes, 2 * c.pictureBytes * c.items / 10) << sent.size() << " lists";
        }
        EXPECT_FALSE(QFileInfo::exists(server->album() + QStringLiteral("/~album.plist")));
    }
}

TEST(WebSyncFtpJob, CancelPublishesExactlyWhatWasUploaded)
{
    auto server = start(false);
    ASSERT_TRUE(server);
    // 0 cancels before anything is uploaded, 4 in the middle of eight items.
    for (int k : {0, 4}) {
        SCOPED_TRACE(k);
        Album album;
        album.package(items(8), QStringLiteral("trip"));
        // The server is shared by both rounds, so a list from an earlier round must go; otherwise
        // its entries would count as already uploaded and the run would skip them.
        QFile::remove(server->album() + QStringLiteral("/album.plist"));
        const SyncRun run = sync(*server, album, false, k);
        EXPECT_EQ(run.outcome.kind, WebSyncFtpJob::Outcome::Kind::Cancelled);
        // The beep is expected only when the cancelled run uploaded nothing.
        EXPECT_EQ(run.outcome.beep, k == 0);
        EXPECT_EQ(run.outcome.uploaded, k);
        // Pictures are made ahead of the uploads, so more than k items may have been made; fewer
        // would mean an item was uploaded without its pictures.
        EXPECT_GE(run.transferred.size(), k);
        const QMap<QString, QString> listed =
            serverList(server->album() + QStringLiteral("/album.plist"));
        // With nothing uploaded no list may appear at all, not even an empty one. After four
        // uploads the list holds the first four items in package order.
        if (k == 0)
            EXPECT_FALSE(QFileInfo::exists(server->album() + QStringLiteral("/album.plist")));
        else
            EXPECT_EQ(listed.keys(), QStringList({"p01.jpg", "p02.jpg", "p03.jpg", "p04.jpg"}));
    }
}

TEST(WebSyncFtpJob, RefusedUploadIsRetriedNextRunAndNeverListedWithoutItsFiles)
{
    // A new item stays off the server's list; one the server held keeps its entry, marked so
    // that the next run sends it again.
    const struct
    {
        const char *name;
        bool serverHadIt;
        QString listed;
    } cases[] = {{"new item", false, QString()},
                 {"item the server had", true, QString(WebSyncFtpJob::kNeverModified)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The server refuses to store p02.jpg on each run, so the second run below fails on it in
        // the same way.
        auto server = start(false, {QStringLiteral("refuse-stor:p02.jpg")});
        ASSERT_TRUE(server);
        Album album;
        if (c.serverHadIt) {
            // Only the list is put on the server, with an older date for p02. To the job this
            // looks like an item sent earlier and changed since. The package is then written anew
            // with all three items.
            album.package({{QStringLiteral("p02.jpg"), QStringLiteral("2025-01-01")}});
            ASSERT_TRUE(QDir().mkpath(server->album()));
            ASSERT_TRUE(QFile::copy(album.path() + QStringLiteral("/album.data/album.plist"),
                                    server->album() + QStringLiteral("/album.plist")));
        }
        album.package(items(3));
        SyncRun run = sync(*server, album);
        EXPECT_EQ(run.outcome.kind, WebSyncFtpJob::Outcome::Kind::Done);
        EXPECT_EQ(run.outcome.failedItems, QStringList{"p02.jpg"});
        EXPECT_EQ(run.outcome.causes.keys(), QStringList{"p02.jpg"});
        EXPECT_FALSE(run.outcome.causes.value("p02.jpg").isEmpty()) << "the server's refusal";
        // A refused item does not stop the run: p01 and p03 still go up and the outcome stays
        // Done.
        EXPECT_EQ(run.outcome.uploaded, 2);
        const QString list = server->album() + QStringLiteral("/album.plist");
        const QMap<QString, QString> listed = serverList(list);
        EXPECT_EQ(listed.value("p01.jpg"), QStringLiteral("2026-01-01"));
        // contains() is checked as well as the value, because value() gives an empty string for a
        // missing key and could not tell an absent entry from one without a date.
        EXPECT_EQ(listed.contains("p02.jpg"), c.serverHadIt);
        EXPECT_EQ(listed.value("p02.jpg"), c.listed);

        album.package(items(3));
        run = sync(*server, album);
        // p01 and p03 are on the list with their present dates and are left alone. p02 is either
        // absent or carries kNeverModified, which differs from the package's date, so it is tried
        // again.
        EXPECT_EQ(run.transferred, QStringList{"p02.jpg"});
        EXPECT_EQ(run.outcome.failedItems, QStringList{"p02.jpg"});
    }
}

TEST(WebSyncFtpJob, ServerListIsReplacedWholeOrNotAtAll)
{
    // The last list stalls on its way up: the old one on the server stays byte for byte.
    auto server = start(false, {QStringLiteral("stall-list")});
    ASSERT_TRUE(server);
    Album album;
    album.package(items(40, QStringLiteral("2025-01-01")));
    const QString list = server->album() + QStringLiteral("/album.plist");
    // No run has been made on this server yet, so the album's folder must be created before the
    // old list is copied into it.
    ASSERT_TRUE(QDir().mkpath(server->album()));
    ASSERT_TRUE(QFile::copy(album.path() + QStringLiteral("/album.data/album.plist"), list));
    const QByteArray old = TestSupport::readFile(list);
    ASSERT_GT(old.size(), 4000);
    // All 40 items now have a newer date than the old list, so each is uploaded. Their pictures
    // are only a few bytes, too small to pay for a list on the way, which leaves the final list as
    // the one that stalls.
    album.package(items(40));
    // Every reply of the 40 uploads must beat this deadline on a busy machine; only the
    // stalled list is meant to miss it.
    const SyncRun run = sync(*server, album, false, -1, {}, 0, 5000);
    EXPECT_EQ(run.outcome.kind, WebSyncFtpJob::Outcome::Kind::Failed);
    // All pictures were up before the failure, so it was the list alone that did not get through.
    EXPECT_EQ(run.outcome.uploaded, 40);
    EXPECT_EQ(TestSupport::readFile(list), old);
}

TEST(WebSyncFtpJob, ServersThatRenameOverNoFileAlwaysKeepAList)
{
    // The name under which the old list is set aside while the new one takes its place, for
    // servers that do not rename over an existing file.
    const QString former = QStringLiteral("/~album-former.plist");
    struct Case
    {
        const char *name;
        QString fault;
        bool oldListAside; // a run was cut short between the two renames
        WebSyncFtpJob::Outcome::Kind kind;
        QStringList transferred;
        QString modified; // of every item in the server's list after the run
    };
    // Two faults, each met with the old list in place and with it left aside. Where the server
    // only refuses to replace a file, the run succeeds by moving the old list away first; where
    // the new list is refused its name, the run fails and the old list must survive.
    const Case cases[] = {
        {"renames over no file",
         "rnto-no-replace",
         false,
         WebSyncFtpJob::Outcome::Kind::Done,
         {"p02.jpg"},
         "2026-02-02"},
        {"refuses the new list its name",
         "refuse-rename:~album.plist",
         false,
         WebSyncFtpJob::Outcome::Kind::Failed,
         {"p02.jpg"},
         "2026-01-01"},
        {"old list left aside",
         "rnto-no-replace",
         true,
         WebSyncFtpJob::Outcome::Kind::Done,
         {"p02.jpg"},
         "2026-02-02"},
        {"old list left aside, the new one refused its name",
         "refuse-rename:~album.plist",
         true,
         WebSyncFtpJob::Outcome::Kind::Failed,
         {"p02.jpg"},
         "2026-01-01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto server = start(false, {c.fault});
        ASSERT_TRUE(server);
        Album album;
        album.package(items(3));
        const QString list = server->album() + QStringLiteral("/album.plist");
        const QString aside = server->album() + former;
        // A list left aside is the only one on the server, as after a run that stopped between the
        // two renames.
        const QString before = c.oldListAside ? aside : list;
        ASSERT_TRUE(QDir().mkpath(server->album()));
        ASSERT_TRUE(QFile::copy(album.path() + QStringLiteral("/album.data/album.plist"), before));
        const QByteArray old = TestSupport::readFile(before);

        auto changed = items(3);
        changed[1].second = QStringLiteral("2026-02-02");
        album.package(changed);
        const SyncRun run = sync(*server, album);
        EXPECT_EQ(run.outcome.kind, c.kind) << run.outcome.error.toStdString();
        // Only p02 is sent in all four cases. With the list left aside this shows that it was read
        // as the server's list; otherwise all three items would have gone up as new.
        EXPECT_EQ(run.transferred, c.transferred);
        // A failed run leaves the list where it was, byte for byte; and only there.
        const bool failed = c.kind == WebSyncFtpJob::Outcome::Kind::Failed;
        const QString after = failed ? before : list;
        const QMap<QString, QString> listed = serverList(after);
        EXPECT_EQ(listed.keys(), QStringList({"p01.jpg", "p02.jpg", "p03.jpg"}));
        // The date of p02 tells the two lists apart: 2026-01-01 is the old one, 2026-02-02 the
        // new.
        EXPECT_EQ(listed.value(QStringLiteral("p02.jpg")), c.modified);
        if (failed) {
            EXPECT_EQ(TestSupport::readFile(after), old);
        }
        // Exactly one of the two names may remain, so the one not expected to hold the list must
        // be gone.
        EXPECT_FALSE(QFileInfo::exists(after == list ? aside : list));
    }
}

TEST(WebSyncFtpJob, ListThatCannotBeWrittenHereIsNamedAsTheReason)
{
    auto server = start(false);
    ASSERT_TRUE(server);
    Album album;
    album.package(items(3));
    // A normal first run leaves a complete list on the server, the one that must survive the
    // failing run below.
    ASSERT_EQ(sync(*server, album).outcome.kind, WebSyncFtpJob::Outcome::Kind::Done);
    const QString list = server->album() + QStringLiteral("/album.plist");
    const QByteArray old = TestSupport::readFile(list);

    // Once the server's list is read, the place where the new one is written turns into
    // something no file can replace.
    auto changed = items(3);
    // One changed item is needed: without it no pictures would be made and the hook that blocks
    // the list would not be called.
    changed[1].second = QStringLiteral("2026-02-02");
    album.package(changed);
    const QString working = album.path() + QStringLiteral("/~album.plist");
    // The hook runs while pictures are made, after the server's list was compared. The inner
    // folder "held" matters: an empty folder could be removed with a plain rmdir, a filled one can
    // be neither removed that way nor replaced by a file.
    const SyncRun run = sync(*server, album, false, -1, {}, 0, 20000, [&working] {
        QFile::remove(working);
        QDir().mkpath(working + QStringLiteral("/held"));
    });
    EXPECT_EQ(run.outcome.kind, WebSyncFtpJob::Outcome::Kind::Failed);
    // The error must be the path alone, so the comparison is exact and not a search within a
    // longer text.
    EXPECT_EQ(run.outcome.error, working) << "not an earlier command's failure";
    EXPECT_EQ(TestSupport::readFile(list), old);
}

TEST(WebSyncFtpJob, UnreadableServerListIsReportedAndReplacedWhenForced)
{
    struct Case
    {
        const char *name;
        // The broken content put on the server before the run.
        QByteArray list; // empty: a sparse gigabyte
        QString reason;
    };
    const Case cases[] = {
        {"cut short", "<?xml version=\"1.0\"?><plist><dict><key>Head</key><dict>", {}},
        {"a gigabyte", {}, QStringLiteral("is larger than 64 MB. Synchronizing")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto server = start(false);
        ASSERT_TRUE(server);
        const QString list = server->album() + QStringLiteral("/album.plist");
        ASSERT_TRUE(QDir().mkpath(server->album()));
        if (c.list.isEmpty()) {
            QFile file(list);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // 1 << 30 is 1073741824 bytes. resize only sets the length, so on file systems with
            // sparse files it takes hardly any disk space or time.
            ASSERT_TRUE(file.resize(qint64(1) << 30));
        } else {
            ASSERT_TRUE(TestSupport::writeFile(list, c.list));
        }
        Album album;
        album.package(items(3));
        SyncRun run = sync(*server, album);
        EXPECT_EQ(run.outcome.kind, WebSyncFtpJob::Outcome::Kind::Failed);
        EXPECT_TRUE(run.outcome.error.contains(QStringLiteral("cannot be read")))
            << run.outcome.error.toStdString();
        EXPECT_TRUE(run.outcome.error.contains(c.reason)) << run.outcome.error.toStdString();
        // The run must stop before it makes pictures: without a readable list it cannot know which
        // items changed. The server's file keeps its size, so the failure did not touch it.
        EXPECT_TRUE(run.transferred.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(album.path() + QStringLiteral("/~album.plist")));
        EXPECT_EQ(QFileInfo(list).size(), c.list.isEmpty() ? qint64(1) << 30 : c.list.size());

        // The forced run uses the same package without a new call of package(), so the failed run
        // must have left album.data in place. Force sends all items and so does not depend on the
        // old list.
        run = sync(*server, album, true);
        EXPECT_EQ(run.outcome.kind, WebSyncFtpJob::Outcome::Kind::Done)
            << run.outcome.error.toStdString();
        EXPECT_EQ(serverList(list).size(), 3);
    }
    // Neither the gigabyte nor its parse was held in memory.
    EXPECT_LT(TestSupport::peakResidentMiB(), 300);
}

TEST(WebSyncFtpJob, RefusedRunsSendNothingOrReportTheClientsText)
{
    // One server serves all cases, which works because none of them may leave anything on it.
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
    // The identification becomes part of a folder name on the server, so "../up" and ".." could
    // lead out of the data folder and are refused. The wrong password is the only case that has to
    // reach the server to fail.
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
        // A working list left by an earlier run; each refused run must clear it away too, however
        // early it ends.
        TestSupport::writeFile(album.path() + QStringLiteral("/~album.plist"), "leftover");
        const SyncRun run = sync(*server, album, false, -1, c.password);
        EXPECT_EQ(run.outcome.kind, c.kind);
        EXPECT_TRUE(run.transferred.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(album.path() + QStringLiteral("/~album.plist")));
        // Not even the album's folder may be made on the server by a refused run.
        EXPECT_FALSE(QFileInfo::exists(server->album()));
        if (c.kind == WebSyncFtpJob::Outcome::Kind::Failed) {
            EXPECT_TRUE(run.outcome.error.contains(QStringLiteral("Invalid user or password")))
                << run.outcome.error.toStdString();
            // After a failed login the package stays, so it can be sent again without a new
            // export; a finished run removes it.
            EXPECT_TRUE(QFileInfo::exists(album.path() + QStringLiteral("/album.data")));
        }
    }
}

} // namespace
