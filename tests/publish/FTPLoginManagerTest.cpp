// The favourite FTP servers: the URL naming a favourite, the menu's layout, add and replace by
// URL with the password in the keychain only, choosing and clearing, a clear password left by
// an older version moved to the keychain, an unreadable file kept aside, and failures of the
// file and of the keychain reported instead of "saved".
#include "publish/FTPLoginManager.h"

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "PlistPeer.h"
#include "TestSupport.h"
#include "platform/InputLimits.h"
#include "platform/Keychain.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/UserAccount.h"
#include "platform/ui/Alerts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Taken from the manager's own constant, so the tests look up passwords under the service name the
// manager declares. The second key of a lookup is the favourite's URL.
const QString kService = QString::fromLatin1(FTPLoginManager::kKeychainService);

// Plays the window that hosts a manager. The four edits are handed over in the order address,
// login, password, folder, which fill() and fields() repeat. The manager is the last member and so
// is destroyed first, while the widgets it was given still exist.
struct Owner
{
    QWidget window;
    QLineEdit address, login, password, folder;
    int urlUpdates = 0;
    std::unique_ptr<FTPLoginManager> manager;

    // With false the manager gets an empty std::function, so choosing a server must work without a
    // callback. The callback captures this, which stays valid because the QWidget members make an
    // Owner neither copyable nor movable.
    explicit Owner(bool withUpdate = true)
    {
        manager = std::make_unique<FTPLoginManager>(
            &window, QList<QLineEdit *>{&address, &login, &password, &folder},
            withUpdate ? std::function<void()>([this] { ++urlUpdates; }) : std::function<void()>());
        // The unique_ptr is to be the only owner. A QObject parent deletes its children too, and
        // the outcome would then hang on which of the two goes first.
        manager->setParent(nullptr);
    }
    void fill(const QString &a, const QString &l, const QString &p, const QString &f)
    {
        address.setText(a);
        login.setText(l);
        password.setText(p);
        folder.setText(f);
    }
    QStringList fields() const
    {
        return {address.text(), login.text(), password.text(), folder.text()};
    }
};

// Asked for on each call, since a namespace constant would be set before the fixture's SetUp has
// run.
QString path()
{
    return FTPLoginManager::favoriteServersPath();
}

class FTPLoginManagerTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        QDir().mkpath(AppTestEnvironment::userDataPath());
        QFile::remove(path());
        QFile::remove(path() + QStringLiteral(".unreadable"));
        // Keeps the passwords of the tests out of the real keychain of the account running them.
        Keychain::useInMemoryStore(true);
    }
};

TEST_F(FTPLoginManagerTest, URLNamesLoginAddressAndFolder)
{
    const struct
    {
        const char *login, *address, *folder, *url;
    } cases[] = {
        {"admin", "192.0.2.7", "Sites/ovserver", "ftp://admin@192.0.2.7/Sites/ovserver/"},
        {"admin", "192.0.2.7", "/srv/", "ftp://admin@192.0.2.7/srv/"},
        // Without the encoding these two would share one name and one stored password.
        {"a@b", "c", "d", "ftp://a%40b@c/d/"},
        {"a", "b@c", "d", "ftp://a@b@c/d/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FTPLoginManager::favoriteURL(c.login, c.address, c.folder), c.url) << c.url;
}

TEST_F(FTPLoginManagerTest, AddsReplacesChoosesAndClears)
{
    Owner owner;
    owner.manager->refreshFavoriteServerList();
    const QString title = LocalizedString("FavoriteServers");
    const QString local = LocalizedString("LocalServer");
    const QString clear = LocalizedString("ClearMenu");
    EXPECT_EQ(owner.manager->menuTitles(), (QStringList{title, local, "-", clear}));

    owner.fill("192.0.2.7", "admin", "first", "Sites/ovserver");
    owner.manager->actionAddToFavoriteName();
    EXPECT_EQ(AppTestEnvironment::takeAlert(&owner.window),
              LocalizedString("MessageFavoriteServerIsSaved"));
    // Address, login and folder are unchanged, so the URL is too and this add replaces the first
    // record. Three adds therefore leave two favourites.
    owner.password.setText("second");
    owner.manager->actionAddToFavoriteName();
    AppTestEnvironment::takeAlert(&owner.window);
    owner.fill("192.0.2.8", "bo", "", "/srv/");
    owner.manager->actionAddToFavoriteName();
    AppTestEnvironment::takeAlert(&owner.window);

    const QString url = "ftp://admin@192.0.2.7/Sites/ovserver/";
    EXPECT_EQ(owner.manager->menuTitles(),
              (QStringList{title, local, "-", url, "ftp://bo@192.0.2.8/srv/", "-", clear}));
    EXPECT_EQ(Keychain::findPassword(kService, url).password, "second");
    // Another reader of the file: two records, no password in it.
    const auto written =
        PlistPeer::readWithPlistlib(path(), AppTestEnvironment::newFolder("peer") + "/out.json");
    ASSERT_TRUE(written.has_value());
    const QJsonArray records = written->toArray();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(0).toObject().value("URL").toString(), url);
    EXPECT_EQ(records.at(1).toObject().value("DIRECTORY").toString(), "/srv/");
    for (const QJsonValue &record : records)
        EXPECT_FALSE(record.toObject().contains("PASSWORD"));

    // Another window sees the list once it is prepared again.
    Owner other;
    other.manager->refreshFavoriteServerList();
    // The index counts the menu's rows from 0, separators included: 0 title, 1 local server, 2
    // separator, 3 the first favourite. The password can only come from the keychain, as the file
    // holds none.
    other.manager->actionSelectFavoriteServer(3);
    EXPECT_EQ(other.fields(), (QStringList{"192.0.2.7", "admin", "second", "Sites/ovserver"}));
    EXPECT_EQ(other.urlUpdates, 1);
    other.manager->actionSelectFavoriteServer(4);
    // This server was saved with an empty password, so the field must be emptied; otherwise
    // "second" would stay there from the choice before.
    EXPECT_EQ(other.fields(), (QStringList{"192.0.2.8", "bo", "", "/srv/"}));

    Owner manager(false);
    manager.manager->refreshFavoriteServerList();
    manager.manager->actionSelectLocalServer();
    EXPECT_EQ(manager.fields(),
              (QStringList{"127.0.0.1", UserAccountName(), "", "Sites/ovserver"}));

    // Clearing writes an empty array rather than removing the file, and the menu loses the second
    // separator along with the favourites.
    owner.manager->actionClearAllFavoriteServers();
    EXPECT_EQ(owner.manager->menuTitles(), (QStringList{title, local, "-", clear}));
    const auto cleared = PropertyList::readFile(path());
    ASSERT_TRUE(cleared && cleared->isArray());
    EXPECT_TRUE(cleared->array()->isEmpty());
}

TEST_F(FTPLoginManagerTest, ClearPasswordOfAnOlderVersionMovesToTheKeychain)
{
    const QString url = "ftp://old@192.0.2.9/site/";
    ASSERT_TRUE(TestSupport::writeFile(
        path(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><dict>"
                "<key>URL</key><string>ftp://old@192.0.2.9/site/</string>"
                "<key>ADDRESS</key><string>192.0.2.9</string><key>LOGIN</key><string>old</string>"
                "<key>PASSWORD</key><string>in clear</string>"
                "<key>DIRECTORY</key><string>site</string><key>Note</key><integer>7</integer>"
                "</dict></array></plist>\n"));
    Owner owner;
    // Preparing the list is enough to move the password; no add or save comes first.
    owner.manager->refreshFavoriteServerList();
    EXPECT_EQ(Keychain::findPassword(kService, url).password, "in clear");
    // The raw bytes are searched, so the password would be found under whatever key it had been
    // kept.
    const QByteArray file = TestSupport::readFile(path());
    EXPECT_FALSE(file.contains("in clear")) << file.toStdString();
    EXPECT_TRUE(file.contains("<integer>7</integer>")) << "keys of others are kept";
    owner.manager->actionSelectFavoriteServer(3);
    EXPECT_EQ(owner.fields(), (QStringList{"192.0.2.9", "old", "in clear", "site"}));
}

TEST_F(FTPLoginManagerTest, UnreadableFileIsKeptAsideAndFailuresAreReported)
{
    // Each unreadable list is set aside, and the user is told why and where it went.
    const struct
    {
        // A row's write function makes the bad file; an empty why means that no particular reason
        // is looked for in the alert.
        const char *name;
        std::function<bool()> write;
        QString why;
    } unreadable[] = {
        {"cut short",
         [] { return TestSupport::writeFile(path(), "<plist><array><dict>cut short"); }, QString()},
        {"past the cap",
         [] {
             // The resize stretches the short file to one byte over the cap, so it is refused for
             // its size.
             return TestSupport::writeFile(path(), "<plist>") &&
                    QFile::resize(path(), InputLimits::kSettings + 1);
         },
         "the file is " + InputLimits::largerThan(InputLimits::kSettings)},
    };
    Owner owner;
    for (const auto &c : unreadable) {
        SCOPED_TRACE(c.name);
        // Without this the copy from the previous round could be mistaken for the one of this
        // round.
        QFile::remove(path() + ".unreadable");
        ASSERT_TRUE(c.write());
        // Measured before the refresh, which moves the file away.
        const qint64 size = QFileInfo(path()).size();
        owner.manager->refreshFavoriteServerList();
        EXPECT_TRUE(owner.manager->favorites().isEmpty());
        EXPECT_EQ(QFileInfo(path() + ".unreadable").size(), size);
        const QString said = AppTestEnvironment::takeAlert(&owner.window);
        EXPECT_TRUE(said.startsWith(
            LocalizedString("MessageFavoriteServersSetAside").section("%2", 0, 0).arg(path())))
            << said.toStdString();
        EXPECT_TRUE(said.contains(path() + ".unreadable")) << said.toStdString();
        EXPECT_TRUE(c.why.isEmpty() || said.contains(c.why)) << said.toStdString();
    }
    // The last round's file began with these seven bytes, so the copy holds the original content
    // and not just a file of equal size.
    EXPECT_EQ(TestSupport::readFile(path() + ".unreadable").left(7), "<plist>");

    // The file cannot be written: a folder stands in its place.
    ASSERT_TRUE(QDir().mkpath(path()));
    owner.fill("192.0.2.7", "admin", "pw", "x");
    owner.manager->actionAddToFavoriteName();
    const QString failed = AppTestEnvironment::takeAlert(&owner.window);
    // Only the text before the placeholder is compared, because the reason put there comes from
    // the system.
    EXPECT_TRUE(
        failed.startsWith(LocalizedString("MessageFavoriteServerIsNotSaved").section("%@", 0, 0)))
        << failed.toStdString();
    // The folder has to go before the next part, or the add would fail on the file and not on the
    // keychain.
    ASSERT_TRUE(QDir(path()).removeRecursively());

    // The keychain refuses: no Secret Service on the session bus.
    Keychain::useInMemoryStore(false);
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // A socket path that does not exist gives the same refusal on machines with and without a
    // Secret Service.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    owner.manager->actionAddToFavoriteName();
    const QString refused = AppTestEnvironment::takeAlert(&owner.window);
    // The environment and the store's mode belong to the whole process, so both are put back for
    // the tests that follow.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    Keychain::useInMemoryStore(true);
    EXPECT_TRUE(
        refused.startsWith(LocalizedString("MessagePasswordIsNotStored").section("%@", 0, 0)))
        << refused.toStdString();
    // A refused password must not fall back to the file.
    EXPECT_FALSE(TestSupport::readFile(path()).contains("pw"));
}

} // namespace
