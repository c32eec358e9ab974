// Two programs on one album: the second, of this user or another, opens it read-only, names
// the one that has it and writes nothing into it; the lock goes with a holder killed outright,
// and the per-user locks of killed runs go at the next start. The second program is a child
// of this test program (as another user where the test runs as root).
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/edit/PhotoEdits.h"
#include "app/package/AlbumPackage.h"
#include "app/package/PackageLock.h"
#include "platform/Resources.h"
#include "platform/StopPoint.h"
#include "platform/UserAccount.h"
#include "platform/ui/Alerts.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace {

using AppTestEnvironment::pumpUntil;

constexpr char kAlbum[] = "ORVO_LOCK_ALBUM";
constexpr char kExpect[] = "ORVO_LOCK_EXPECT";
constexpr char kHolderUser[] = "ORVO_LOCK_HOLDER_USER";
constexpr char kHolderPid[] = "ORVO_LOCK_HOLDER_PID";

// The other user a child runs as: nobody, where the test may switch to it.
int otherUser()
{
    const passwd *nobody = ::getpwnam("nobody");
    return ::geteuid() == 0 && nobody ? int(nobody->pw_uid) : -1;
}

class AlbumLockTest : public AppFixture
{
protected:
    // A child as uid, with a scratch folder of its own where it may write (the machine's
    // temporary folder may be closed to it).
    std::unique_ptr<TestSupport::TestChild> child(QMap<QString, QString> environment, int uid = -1)
    {
        if (uid >= 0) {
            const auto scratch = std::make_shared<QTemporaryDir>();
            EXPECT_EQ(
                ::chown(QFile::encodeName(scratch->path()).constData(), uid_t(uid), gid_t(-1)), 0);
            environment.insert(QStringLiteral("TMPDIR"), scratch->path());
            scratches.append(scratch);
        }
        return std::make_unique<TestSupport::TestChild>(QStringLiteral("AlbumLockTest.Child"),
                                                        environment, uid);
    }
    QList<std::shared_ptr<QTemporaryDir>> scratches;

    // An album with two photos in a folder every user can read.
    QString sharedAlbum()
    {
        const QString package = AppTestEnvironment::makeAlbum(
            QStringLiteral("Shared"), AppTestEnvironment::numberedItems(2), true);
        for (QString folder = QFileInfo(package).path(); folder.startsWith(QDir::tempPath());
             folder = QFileInfo(folder).path())
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther);
        return package;
    }
    // The read-only album's alert, which says who has the album.
    static QString heldAlert(OVSDocument *document)
    {
        QString said;
        pumpUntil([&] {
            for (QMessageBox *alert : Alerts::openAlerts(document->docWindow())) {
                if (alert->text() == LocalizedString(QStringLiteral("AlbumOpenedReadOnly")))
                    said = alert->informativeText();
                alert->done(0);
            }
            return !said.isEmpty();
        });
        return said;
    }
    // Checks what a second program may do with an album another has open: look, never write.
    static void expectReadOnly(OVSDocument *document, const QString &user, qint64 pid)
    {
        ASSERT_NE(document, nullptr);
        EXPECT_TRUE(document->isHeldElsewhere());
        EXPECT_TRUE(document->isReadOnly());
        const QString said = heldAlert(document);
        EXPECT_TRUE(said.contains(user)) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::number(pid))) << said.toStdString();
        EXPECT_EQ(document->dataListHandle()->getItemCount(), 2) << "the album is shown";
        const QString plist =
            AlbumPackage::pathIn(document->fileName(), AlbumPackage::kStudioPlist);
        const QByteArray before = TestSupport::readFile(plist);
        const QByteArray photo = TestSupport::readFile(
            AlbumPackage::photoFilesPath(document->fileName()) + QStringLiteral("/p1.jpg"));
        EXPECT_FALSE(PhotoEdits::rotateItems(*document, {1}, 90.0));
        EXPECT_EQ(AppTestEnvironment::takeAlert(document->docWindow()),
                  LocalizedString(QStringLiteral("MessageAlbumHeldNotChanged")));
        document->updateChangeCount();
        EXPECT_FALSE(document->saveDocument());
        EXPECT_EQ(AppTestEnvironment::takeAlert(document->docWindow()),
                  LocalizedString(QStringLiteral("MessageAlbumHeldNotSaved")));
        EXPECT_EQ(TestSupport::readFile(plist), before);
        EXPECT_EQ(TestSupport::readFile(AlbumPackage::photoFilesPath(document->fileName()) +
                                        QStringLiteral("/p1.jpg")),
                  photo);
        bool closed = false;
        document->canCloseDocument([&](bool result) { closed = result; });
        EXPECT_TRUE(closed) << "nothing to save: it closes without asking";
    }
};

// The second program, run by the tests below: it opens the album and either finds it held
// (and checks that it only looks) or holds it until it is killed.
TEST_F(AlbumLockTest, Child)
{
    const QString package = qEnvironmentVariable(kAlbum);
    if (package.isEmpty())
        GTEST_SKIP() << "runs only as the child of a two-program test";
    // A run of this user with the same home, whose per-user lock lies beside the parent's.
    if (const QString home = qEnvironmentVariable("ORVO_LOCK_HOME"); !home.isEmpty()) {
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    }
    OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
    ASSERT_NE(document, nullptr);
    if (qEnvironmentVariable(kExpect) == QLatin1String("held")) {
        expectReadOnly(document, qEnvironmentVariable(kHolderUser),
                       qEnvironmentVariable(kHolderPid).toLongLong());
        return;
    }
    ASSERT_FALSE(document->isReadOnly());
    StopPoint::reach("album-held");
}

TEST_F(AlbumLockTest, ASecondProgramOpensTheAlbumReadOnlyAndNamesItsHolder)
{
    const QString package = sharedAlbum();
    OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(document->isReadOnly());
    {
        SCOPED_TRACE("a second controller of this process");
        OVSDocumentController second;
        expectReadOnly(second.openDocumentWithContentsOfFile(package), UserAccountName(),
                       ::getpid());
    }
    const struct
    {
        const char *name;
        int uid;
    } programs[] = {{"a program of this user", -1}, {"a program of another user", otherUser()}};
    for (const auto &program : programs) {
        SCOPED_TRACE(program.name);
        if (program.name != programs[0].name && program.uid < 0)
            continue; // only root can start a program as another user
        const auto viewer = child({{kAlbum, package},
                                   {kExpect, QStringLiteral("held")},
                                   {kHolderUser, UserAccountName()},
                                   {kHolderPid, QString::number(::getpid())}},
                                  program.uid);
        EXPECT_TRUE(viewer->passed()) << viewer->said().toStdString();
    }
}

TEST_F(AlbumLockTest, TheLockGoesWithAHolderKilledOutright)
{
    const QString package = sharedAlbum();
    const int uid = otherUser();
    const auto holder = child(
        {{kAlbum, package}, {QStringLiteral("ORVO_STOP_AT"), QStringLiteral("album-held")}}, uid);
    ASSERT_TRUE(holder->waitForStop()) << holder->said().toStdString();
    const passwd *account = ::getpwuid(uid >= 0 ? uid_t(uid) : ::geteuid());
    ASSERT_NE(account, nullptr);
    OVSDocument *viewer = controller->openDocumentWithContentsOfFile(package);
    expectReadOnly(viewer, QString::fromLocal8Bit(account->pw_name), holder->pid());

    holder->kill();
    OVSDocument *document = controller->openDocumentWithContentsOfFile(package);
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(document->isReadOnly()) << "the killed program's lock went with it";
    OVSDocumentController second;
    OVSDocument *again = second.openDocumentWithContentsOfFile(package);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isHeldElsewhere()) << "and this program's lock holds";
}

// A run killed with an album open leaves its per-user lock file: the next start removes it,
// and leaves the locks of albums open now.
TEST_F(AlbumLockTest, TheStartRemovesLockFilesNoProgramHolds)
{
    const QString open = sharedAlbum();
    OVSDocument *document = controller->openDocumentWithContentsOfFile(open);
    ASSERT_NE(document, nullptr);
    const QString killedAlbum = AppTestEnvironment::makeAlbum(QStringLiteral("Killed"),
                                                              AppTestEnvironment::numberedItems(1));
    const auto killed = child({{kAlbum, killedAlbum},
                               {QStringLiteral("ORVO_STOP_AT"), QStringLiteral("album-held")},
                               {QStringLiteral("ORVO_LOCK_HOME"), AppTestEnvironment::home()}});
    ASSERT_TRUE(killed->waitForStop()) << killed->said().toStdString();
    killed->kill();
    const QString stale = PackageLock::userLockPath(killedAlbum);
    ASSERT_TRUE(QFileInfo::exists(stale)) << "the killed run left its lock";
    OVSDocumentController next;
    next.awakeFromNib();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(PackageLock::userLockPath(open)));
    EXPECT_FALSE(document->isReadOnly());
}

} // namespace
