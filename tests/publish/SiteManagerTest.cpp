// The website manager: the album table's rules (merge with the site's list, categories, the
// drag table, the login page address), the banner swap, and the window against a sample site
// on a real FTP server: the bar's steps, the editors filled, the proposals, Update read back
// on the server, a refused upload, broken sites, and no password of the site on local disk.
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "FtpTestServer.h"
#include "TestSupport.h"
#include "UserDefaultsReset.h"
#include "platform/Keychain.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/UserAccount.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "publish/sitemanager/SiteManWindow.h"
#include "publish/sitemanager/SiteManagerData.h"
#include "publish/sitemanager/WebsiteDataSource.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Expected messages are looked up by key, as the window does it, so the comparisons hold in
// whichever language the tests run.
QString text(const char *key)
{
    return LocalizedString(QString::fromLatin1(key));
}

// Compares only the part of the message before its first %@, because the rest is filled in at run
// time. A text without a placeholder is compared whole. One that began with %@ would give an empty
// prefix and match any message.
bool startsLike(const QString &message, const char *key)
{
    return message.startsWith(text(key).section("%@", 0, 0));
}

// Each name becomes a directory entry of size 0, readme.txt included, so the rules under test can
// tell albums from the rest only by the ending of the name.
QList<RemoteFileInfo> listing(const QStringList &names)
{
    QList<RemoteFileInfo> out;
    for (const QString &name : names)
        out.append(RemoteFileInfo(name, RemoteFileInfo::Directory, 0, QString()));
    return out;
}

// Takes a pointer to a member, so one helper can read any text field of the table in row order.
QStringList column(const QList<SiteAlbum> &table, QString SiteAlbum::*field)
{
    QStringList out;
    for (const SiteAlbum &album : table)
        out << album.*field;
    return out;
}

TEST(SiteManagerRules, AlbumTableMergesTheFoldersWithTheSiteList)
{
    SiteManagerData site;
    EXPECT_FALSE(site.setDataNameWithArray(listing({"readme.txt", "x.view"})));
    EXPECT_TRUE(site._arrayDataName.isEmpty()) << "a site without albums lists none";
    // The second call replaces the result of the first. Only names ending in .data count as
    // albums, so x.view is left out.
    ASSERT_TRUE(site.setDataNameWithArray(listing({"new.data", "b.data", "a.data", "x.view"})));
    const auto parsed = PropertyList::parse(
        "<plist version=\"1.0\"><dict><key>Items</key><array>"
        "<dict><key>ID</key><string>1</string><key>Data</key><string>b.data</string>"
        "<key>View</key><string>dark.view</string><key>Category</key><string>sea</string>"
        "<key>Hidden</key><string>1</string></dict>"
        "<dict><key>ID</key><string>2</string><key>Data</key><string>gone.data</string></dict>"
        "<dict><key>ID</key><string>3</string><key>Data</key><string>a.data</string>"
        "<key>Hidden</key><string>0</string></dict>"
        "</array></dict></plist>");
    ASSERT_TRUE(parsed && parsed->dict());
    site._dicList = *parsed->dict();
    // Folders missing from the site's list come first, then the listed ones in list order.
    // new.data is unknown to the list and leads; gone.data has no folder and vanishes. Where an
    // entry has no view, as with new.data and a.data, the argument fills it in.
    const QList<SiteAlbum> table = site.getAlbumArray("light.view");
    EXPECT_EQ(column(table, &SiteAlbum::DATA), (QStringList{"new.data", "b.data", "a.data"}));
    EXPECT_EQ(column(table, &SiteAlbum::VIEW),
              (QStringList{"light.view", "dark.view", "light.view"}));
    EXPECT_EQ(column(table, &SiteAlbum::HIDDEN), (QStringList{"0", "1", "0"}));
    EXPECT_EQ(table.at(2).ID, 3);

    // A users list without an entry gets one, so the login can be set.
    site.firstUser().insert(QStringLiteral("UserName"), QStringLiteral("ann"));
    const PlistArray &users = *site._dicUsers.find(QStringLiteral("Items"))->array();
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users.first().dict()->string(QStringLiteral("UserName")), "ann");

    WebsiteDataSource source;
    source.setAlbumTable(table);
    // b.data has ID 1 in the site's list but is now in second place, so the column reads 2. The
    // star marks a hidden album; a.data has Hidden 0 and shows a bare 3.
    EXPECT_EQ(source.data(source.index(1, 0)).toString(), "2*");
    EXPECT_EQ(source.data(source.index(2, 0)).toString(), "3");

    // Writes the table back into the site's list in table order with IDs counted from 1: new.data
    // gets 1 and b.data moves down with its category kept.
    site.resetAlbumInfo(table);
    const PlistArray &items = *site._dicList.find(QStringLiteral("Items"))->array();
    ASSERT_EQ(items.size(), 3) << "the entry of a folder that is gone is dropped";
    EXPECT_EQ(items.at(0).dict()->string(QStringLiteral("Data")), "new.data");
    EXPECT_EQ(items.at(0).dict()->string(QStringLiteral("ID")), "1");
    EXPECT_EQ(items.at(1).dict()->string(QStringLiteral("Category")), "sea");
}

TEST(SiteManagerRules, CategoriesDragsLoginAndAddresses)
{
    QList<SiteAlbum> three(3);
    three[0].CATEGORY = "b";
    three[1].CATEGORY = "a";
    three[2].CATEGORY = "b";
    // Each name is listed once, in order of first appearance and not sorted. The empty entry comes
    // last, so an album can be taken out of its category.
    EXPECT_EQ(SiteManagerRules::categoryNames(three), (QStringList{"b", "a", ""}));

    const struct
    {
        const char *name;
        // Both are row numbers, but the second means two things: with onRow it is the row dropped
        // on, otherwise the gap above that row. That gap can equal the row count, for a drop below
        // the last row.
        int from, to;
        bool onRow;
        int row;
        QStringList order;
    } drags[] = {
        {"row 5 onto row 2", 5, 2, true, 2, {"0", "1", "5", "2", "3", "4", "6"}},
        {"row 2 onto row 5", 2, 5, true, 5, {"0", "1", "3", "4", "5", "2", "6"}},
        {"row 2 between 4 and 5", 2, 5, false, 4, {"0", "1", "3", "4", "2", "5", "6"}},
        {"row 2 between 2 and 3", 2, 3, false, 0, {"0", "1", "2", "3", "4", "5", "6"}},
        {"row 2 onto itself", 2, 2, true, -1, {"0", "1", "2", "3", "4", "5", "6"}},
        {"row 1 below the last", 1, 7, false, 6, {"0", "2", "3", "4", "5", "6", "1"}},
    };
    // On a row, the album takes that very index: 5 onto 2 gives 2, and 2 onto 5 gives 5. In a gap,
    // taking the album out from above shifts the target up by one: 2 into gap 5 gives 4, and 1
    // into gap 7 gives 6.
    for (const auto &d : drags) {
        SCOPED_TRACE(d.name);
        QList<SiteAlbum> table(7);
        for (int n = 0; n < 7; ++n) {
            table[n].DATA = QString::number(n);
            // IDs start at 40 so that a renumbering cannot go unnoticed.
            table[n].ID = 40 + n;
        }
        EXPECT_EQ(SiteManagerRules::changeDragAlbumAtRow(table, d.from, d.to, d.onRow), d.row);
        EXPECT_EQ(column(table, &SiteAlbum::DATA), d.order);
        // The last row had 40 + 6 = 46 and keeps it when the drop is refused with -1. Otherwise it
        // becomes 7. The drop into the gap just below the row itself leaves the order alone but
        // still renumbers.
        EXPECT_EQ(table.at(6).ID, d.row < 0 ? 46 : 7) << "renumbered after every move";
    }

    // The comparison is sensitive to case, and an empty user name fails even when the passwords
    // agree. Two empty passwords agree and pass.
    const struct
    {
        const char *user, *password, *confirmation;
        bool passes;
    } logins[] = {
        {"ann", "pw", "pw", true},
        {"ann", "pw", "pW", false},
        {"", "pw", "pw", false},
        {"ann", "", "", true},
    };
    for (const auto &l : logins)
        EXPECT_EQ(SiteManagerRules::checkConfirmPassword(l.user, l.password, l.confirmation),
                  l.passes)
            << l.user << "/" << l.confirmation;

    const QString url = SiteManagerRules::httpLoginURL("192.0.2.4/ovs", "ad min", "p w&d");
    EXPECT_TRUE(url.startsWith("http://192.0.2.4/ovs/web/public/login.php?db=---"))
        << url.toStdString();
    const QUrlQuery query(QUrl(url).query());
    EXPECT_EQ(query.queryItemValue("db").size(), 170);
    // The success address is itself a URL inside a query. Its # has to be encoded, or it would end
    // the outer query and cut off the parameters that follow.
    EXPECT_TRUE(
        url.contains("&success=http%3A%2F%2F192.0.2.4%2Fovs%2Fweb%2Fadmin%2Findex.php%23body&"));
    // These values use form encoding: a space becomes a plus sign and an ampersand becomes %26, so
    // the password cannot start a new parameter.
    EXPECT_TRUE(url.contains("&username=ad+min&password=p+w%26d&login=1&de=---"));
    // An address that has a scheme keeps it, and its closing slash is not doubled before the path.
    EXPECT_TRUE(
        SiteManagerRules::httpLoginURL("https://h/", "a", "b").startsWith("https://h/web/"));
    EXPECT_EQ(SiteManagerRules::browserAddress("h/x"), "http://h/x");
    EXPECT_EQ(SiteManagerRules::browserAddress("https://h/x"), "https://h/x");
    EXPECT_EQ(SiteManagerRules::proposedCopyright(2026, "Jane Doe"), "Copyright(c) 2026 Jane Doe");
    EXPECT_EQ(SiteManagerRules::proposedWebURL("192.0.2.4", "jo"),
              "http://192.0.2.4/~jo/ovserver/");
    // The pages come from the server's web port, not from the FTP port in its address.
    EXPECT_EQ(SiteManagerRules::proposedWebURL("192.0.2.4:2121", "jo"),
              "http://192.0.2.4/~jo/ovserver/");
    // The scheme and the closing slash are dropped as well. The brackets have to be respected when
    // the port is cut off, because an IPv6 address is full of colons itself.
    EXPECT_EQ(SiteManagerRules::proposedWebURL("ftp://[2001:db8::4]:2121/", "jo"),
              "http://[2001:db8::4]/~jo/ovserver/");
}

// A sample album server site on a real FTP server.
struct Site
{
    // The server runs as long as this object does, so a test keeps the Site until its window has
    // finished with it.
    std::unique_ptr<FtpTestServer> ftp;
    QString directory; // as the user types it
    // Gives the place of a site file on the server's own disk. The writable folder is put in front
    // only when there is one, so that no stray slash leads the path.
    QString path(const QString &relative) const
    {
        return ftp->localPath(
            (ftp->writableFolder().isEmpty() ? QString() : ftp->writableFolder() + u'/') +
            "Sites/ovserver/" + relative);
    }
    // Writes straight to the disk without the FTP server, so a test can prepare or damage the site
    // behind the client's back.
    bool write(const QString &relative, const QByteArray &bytes) const
    {
        return TestSupport::writeFile(path(relative), bytes);
    }
};

// Kept as one constant so that later checks can compare the server's file byte for byte. The
// password in it is distinctive enough to be searched for on the local disk.
const QByteArray kUsers =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Items</key>"
    "<array><dict><key>UserName</key><string>webmaster</string><key>Password</key>"
    "<string>site-secret-41</string></dict></array></dict></plist>";

// A 1 x 1 GIF (Qt reads GIF but cannot write it).
const QByteArray kGif =
    QByteArray::fromBase64("R0lGODlhAQABAIAAAP8AAAAAACH5BAAAAAAALAAAAAABAAEAAAICRAEAOw==");

// Builds the site with up to three templates, the length of the array of names below. It returns
// null when the server cannot start, so callers assert on the result before using it.
std::unique_ptr<Site> sampleSite(const QStringList &faults = {}, int templates = 3)
{
    auto site = std::make_unique<Site>();
    QString reason;
    site->ftp = FtpTestServer::startPyftpdlib(faults, &reason);
    if (!site->ftp) {
        // A fatal assertion needs a function returning void. This one returns a pointer, so it
        // records the failure and hands back null.
        ADD_FAILURE() << reason.toStdString();
        return nullptr;
    }
    site->directory =
        (site->ftp->writableFolder().isEmpty() ? QString() : site->ftp->writableFolder() + u'/') +
        "Sites/ovserver";
    // Three album folders are made, but the site's list below knows only a.data and b.data. c.data
    // is the new album that the merge has to add.
    for (const char *album : {"a.data", "b.data", "c.data"})
        QDir().mkpath(site->path(QStringLiteral("data/") + album));
    // Made even when no template follows: an empty view folder is how a test gets a site without
    // templates.
    QDir().mkpath(site->path("view"));
    const char *views[3] = {"one.view", "two.view", "three.view"};
    for (int n = 0; n < templates; ++n) {
        const QString view = QStringLiteral("view/") + views[n];
        site->write(view + "/view-preview.gif", kGif);
        site->write(view + "/view-info.plist",
                    "<plist version=\"1.0\"><dict><key>Head</key><dict><key>Name</key><string>"
                    "Template " +
                        QByteArray::number(n + 1) + "</string></dict></dict></plist>");
    }
    QDir().mkpath(site->path("site/images"));
    site->write("site/users.plist", kUsers);
    site->write("site/site-info.plist",
                "<plist version=\"1.0\"><dict><key>Head</key><dict>"
                "<key>Title</key><string>Our pictures</string>"
                "<key>Copyright</key><string></string>"
                "<key>DefaultView</key><string>two.view</string>"
                "<key>NeedLogin</key><string>yes</string>"
                "<key>Visits</key><integer>12</integer></dict></dict></plist>");
    // The view of a.data climbs out of the site's folder. The window must not follow it when it
    // looks for a template, yet the entry itself has to come back unchanged.
    site->write("site/list.plist",
                "<plist version=\"1.0\"><dict><key>Items</key><array>"
                "<dict><key>ID</key><string>1</string><key>Data</key><string>b.data</string>"
                "<key>View</key><string>one.view</string><key>Category</key><string>sea</string>"
                "<key>Hidden</key><string>0</string></dict>"
                "<dict><key>ID</key><string>2</string><key>Data</key><string>a.data</string>"
                "<key>View</key><string>../../../etc</string><key>Category</key>"
                "<string>sea</string><key>Hidden</key><string>0</string></dict>"
                "</array></dict></plist>");
    return site;
}

// The site's mirror lives in the user's data folder, shared by every test of the program.
class MirrorCleared : public AppHomeFixture
{
protected:
    // The home fixture goes first because the mirror's path lies in the user's data folder. The
    // mirror is cleared before the test as well as after, so a run that was broken off earlier
    // leaves nothing behind.
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        QDir(SiteManagerData::mirrorPath()).removeRecursively();
    }
    void TearDown() override
    {
        QDir(SiteManagerData::mirrorPath()).removeRecursively();
        AppHomeFixture::TearDown();
    }
};

class SiteManWindowTest : public MirrorCleared
{
protected:
    void SetUp() override
    {
        MirrorCleared::SetUp();
        ResetUserDefaults();
        // Passwords go into memory for the test, so the user's real keychain is neither read nor
        // changed.
        Keychain::useInMemoryStore(true);
        // The opener holds this fixture by its address. TearDown has to clear it, because it is
        // static and would outlive the fixture.
        SiteManWindow::setURLOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override
    {
        cancelOpenAlerts();
        // The port is static as well. Put back to 21, it cannot lead a later test to a server that
        // has stopped.
        SiteManWindow::setServerPort(21);
        SiteManWindow::setURLOpener({});
        MirrorCleared::TearDown();
    }
    // Prepares a window for the given site without connecting. The port has to be set first, as it
    // is shared by the class and not typed into a field. An empty password stands for the server's
    // own, and any other is used as given, which is how a refused login is made.
    std::unique_ptr<SiteManWindow> window(const Site &site, const QString &password = {})
    {
        SiteManWindow::setServerPort(site.ftp->port(), 20000);
        auto manager = std::make_unique<SiteManWindow>();
        manager->initWindow();
        manager->ftpField(0)->setText("127.0.0.1");
        manager->ftpField(1)->setText(site.ftp->user());
        manager->ftpField(2)->setText(password.isEmpty() ? site.ftp->password() : password);
        manager->ftpField(3)->setText(site.directory);
        manager->show();
        return manager;
    }
    // Returns true once the transfer has ended, whether it went well or not, and false only when
    // the wait runs out. Callers therefore check isDownloaded as well.
    static bool connect(SiteManWindow &manager)
    {
        manager.buttonConnect()->click();
        return AppTestEnvironment::pumpUntil([&] { return !manager.isTransferring(); });
    }
    QList<QUrl> opened;
};

TEST_F(SiteManWindowTest, ConnectShowsTheSiteAndUpdateSendsTheEdits)
{
    auto site = sampleSite();
    ASSERT_TRUE(site);
    auto manager = window(*site);
    ASSERT_TRUE(connect(*manager));
    ASSERT_TRUE(manager->isDownloaded())
        << AppTestEnvironment::takeAlert(manager.get()).toStdString();

    // The three templates share the stretch from 0.3 to 0.7 equally: 0.3 + 0.4 / 3 is about 0.433,
    // then 0.567, then 0.7. The next step is fixed at 0.7 too, so the value appears twice.
    const QList<double> expected{-1,  0.2,  0.25, 0.3, 0.3 + 0.4 / 3, 0.3 + 0.8 / 3, 0.7, 0.7, 0.75,
                                 0.8, 0.85, 0.9,  1.0};
    ASSERT_EQ(manager->progressSteps().size(), expected.size());
    for (int n = 0; n < expected.size(); ++n)
        EXPECT_NEAR(manager->progressSteps().at(n), expected.at(n), 1e-9) << n;
    EXPECT_EQ(manager->tabView()->currentIndex(), 1);
    EXPECT_TRUE(manager->segment()->isVisible());
    EXPECT_EQ(manager->buttonConnect()->text(), text("Disconnect"));
    EXPECT_TRUE(manager->textFieldSiteStatus()->text().contains("3"));

    EXPECT_TRUE(manager->checkButtonSetLogin()->isChecked()) << "any text but 0 reads as on";
    EXPECT_EQ(manager->textFieldUserName()->text(), "webmaster");
    EXPECT_EQ(manager->siteField(0)->text(), "Our pictures");
    EXPECT_EQ(
        manager->siteField(3)->text(),
        QStringLiteral("Copyright(c) %1 %2").arg(QDate::currentDate().year()).arg(UserFullName()));
    // The site gives no web address, so one is proposed from the FTP address and the user name.
    // The test server's port is not part of it.
    EXPECT_EQ(manager->siteField(4)->text(),
              QStringLiteral("http://127.0.0.1/~%1/ovserver/").arg(site->ftp->user()));
    EXPECT_EQ(manager->popUpButtonDefaultViewPackage()->currentText(), "two.view");

    const QList<SiteAlbum> &table = manager->websiteDataSource()->albumTable();
    // c.data is not in the site's list, so it comes first and takes the site's default view. The
    // editors are filled from this first row without a click.
    EXPECT_EQ(column(table, &SiteAlbum::DATA), (QStringList{"c.data", "b.data", "a.data"}));
    EXPECT_EQ(table.at(0).VIEW, "two.view");
    EXPECT_EQ(manager->textFieldAlumUniqueID()->text(), "c.data");
    EXPECT_EQ(manager->textFieldTemplateName()->text(), "Template 2");
    EXPECT_FALSE(manager->imageViewTemplate()->pixmap().isNull());
    EXPECT_EQ(manager->boxCategory()->count(), 2) << "sea and the empty entry";

    // A view name that leaves the mirror shows nothing.
    manager->showAlbumInfoWithRowIndex(2);
    EXPECT_TRUE(manager->textFieldTemplateName()->text().isEmpty());
    EXPECT_TRUE(manager->imageViewTemplate()->pixmap().isNull());

    // Edits: c.data dragged below a.data, b.data hidden and given a category and template.
    EXPECT_TRUE(manager->websiteDataSource()->acceptDrop(0, 2, true));
    manager->showAlbumInfoWithRowIndex(0);
    // The three setters that follow work on the selected row. The selection has to be made after
    // the drop, or they would change a different album.
    manager->tableViewAlbum()->selectRow(0);
    manager->buttonCheckHideAlbumOnList()->click();
    manager->boxCategory()->setCurrentText("lakes");
    manager->actionSetCategoryNameWithSelectedRow();
    manager->popUpButtonViewPackage()->setCurrentIndex(
        manager->popUpButtonViewPackage()->findText("three.view"));
    manager->actionSetTemplateNameWithSelectedRow();
    EXPECT_EQ(manager->textFieldTemplateName()->text(), "Template 3");
    // The row was renumbered by the drop and hidden by the click, and the first column shows both.
    EXPECT_EQ(manager->websiteDataSource()->data(manager->websiteDataSource()->index(0, 0)), "1*");
    // The two entries differ by one final character. Update has to notice this before it starts a
    // transfer, so the server's users file must still be as it was.
    manager->textFieldUserPassword()->setText("new-secret-77");
    manager->textFieldConfirmPassword()->setText("new-secret-7");
    manager->buttonUpdate()->click();
    EXPECT_EQ(AppTestEnvironment::takeAlert(manager.get()), text("MessageWrongPassword"));
    EXPECT_FALSE(manager->isTransferring());
    EXPECT_EQ(TestSupport::readFile(site->path("site/users.plist")), kUsers) << "nothing sent";

    manager->textFieldConfirmPassword()->setText("new-secret-77");
    // The second try uses the edits made before the refused one, so a refusal must not throw them
    // away.
    manager->buttonUpdate()->click();
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !manager->isTransferring(); }));
    EXPECT_TRUE(Alerts::openAlerts(manager.get()).isEmpty())
        << AppTestEnvironment::takeAlert(manager.get()).toStdString();

    const auto list = PropertyList::readFile(site->path("site/list.plist"));
    ASSERT_TRUE(list && list->dict());
    const PlistArray &items = *list->dict()->find(QStringLiteral("Items"))->array();
    ASSERT_EQ(items.size(), 3);
    // The rows follow the order after the drop. The view of a.data goes back exactly as it came
    // although no template was shown for it, and c.data gets its first entry, with the default
    // view written out.
    const char *order[3][4] = {{"b.data", "1", "lakes", "three.view"},
                               {"a.data", "0", "sea", "../../../etc"},
                               {"c.data", "0", "", "two.view"}};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const PlistDict &entry = *items.at(n).dict();
        EXPECT_EQ(entry.string(QStringLiteral("ID")), QString::number(n + 1));
        EXPECT_EQ(entry.string(QStringLiteral("Data")), order[n][0]);
        EXPECT_EQ(entry.string(QStringLiteral("Hidden")), order[n][1]);
        EXPECT_EQ(entry.string(QStringLiteral("Category")), order[n][2]);
        EXPECT_EQ(entry.string(QStringLiteral("View")), order[n][3]);
    }
    const auto info = PropertyList::readFile(site->path("site/site-info.plist"));
    ASSERT_TRUE(info && info->dict());
    const PlistDict &head = *info->dict()->find(QStringLiteral("Head"))->dict();
    EXPECT_TRUE(head.string(QStringLiteral("Copyright")).startsWith("Copyright(c) "));
    // The word that was read as on is written back as 1.
    EXPECT_EQ(head.string(QStringLiteral("NeedLogin")), "1");
    EXPECT_EQ(head.find(QStringLiteral("Visits"))->toInteger(), 12) << "keys of others are kept";
    EXPECT_TRUE(TestSupport::readFile(site->path("site/users.plist")).contains("new-secret-77"));
    EXPECT_EQ(TestSupport::readFile(site->path("site/images/banner.jpg")),
              TestSupport::readFile(SiteManagerData::defaultBannerPath()))
        << "the default banner stands in for a site without one";

    // No password of the site or of the login on this computer's disk.
    QDirIterator files(AppTestEnvironment::home(), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QByteArray bytes = TestSupport::readFile(file);
        // The search includes hidden files and the mirror, which still exists at this point. The
        // server's copy does hold the new password, so its folder has to lie outside this home.
        EXPECT_FALSE(bytes.contains("site-secret-41") || bytes.contains("new-secret-77"))
            << file.toStdString();
    }

    // Connect again disconnects without a transfer.
    manager->buttonConnect()->click();
    EXPECT_FALSE(manager->isTransferring());
    EXPECT_FALSE(manager->isDownloaded());
    EXPECT_EQ(manager->tabView()->currentIndex(), 0);
    EXPECT_FALSE(manager->segment()->isVisible());
    // The disconnect is complete as soon as the click returns: the table is empty without a wait.
    EXPECT_EQ(manager->websiteDataSource()->rowCount(), 0);
}

TEST_F(SiteManWindowTest, BrokenSitesAndRefusedUploadsAreReported)
{
    // Only the refused login reports a server that is not ready. The other cases connect well but
    // find a site that cannot be used, which is a different message.
    const struct
    {
        const char *name;
        int templates;
        const char *breakFile;
        QString password;
        const char *key;
        bool gigabyte = false; // breakFile becomes a sparse gigabyte
    } cases[] = {
        {"wrong password", 3, nullptr, "wrong", "MessageServerIsNotReady"},
        {"no template", 0, nullptr, {}, "MessageServerIsInvalid"},
        {"site list is no property list", 3, "site/list.plist", {}, "MessageServerIsInvalid"},
        {"users is no property list", 3, "site/users.plist", {}, "MessageServerIsInvalid"},
        {"site list of a gigabyte", 3, "site/list.plist", {}, "MessageServerIsInvalid", true},
        {"site info of a gigabyte", 3, "site/site-info.plist", {}, "MessageServerIsInvalid", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto site = sampleSite({}, c.templates);
        ASSERT_TRUE(site);
        if (c.breakFile)
            site->write(c.breakFile, "<html>not a list</html>");
        if (c.gigabyte) {
            // Lengthens the file without writing the rest, so the test needs no real gigabyte of
            // disk while the client still sees one coming.
            ASSERT_TRUE(QFile::resize(site->path(c.breakFile), qint64(1) << 30));
        }
        auto manager = window(*site, c.password);
        ASSERT_TRUE(connect(*manager));
        EXPECT_FALSE(manager->isDownloaded());
        EXPECT_TRUE(startsLike(AppTestEnvironment::takeAlert(manager.get()), c.key));
        EXPECT_EQ(manager->tabView()->currentIndex(), 0);
        EXPECT_TRUE(manager->textFieldSiteStatus()->text().isEmpty());
        // The connection is stored even though these attempts fail, so the user need not type it
        // again.
        EXPECT_EQ(UserDefaults::standard().stringForKey("RecentFTP.LoginName"), site->ftp->user())
            << "every download stores the connection";
    }
    // The gigabytes were neither kept nor parsed.
    EXPECT_LT(TestSupport::peakResidentMiB(), 300);
    // 1 << 20 is one MiB, so at most a small beginning of the oversized list may be on disk.
    EXPECT_LT(QFileInfo(SiteManagerData::mirrorFile("list.plist")).size(), 1 << 20);

    auto site = sampleSite({"refuse-stor:list.plist"});
    ASSERT_TRUE(site);
    auto manager = window(*site);
    ASSERT_TRUE(connect(*manager));
    ASSERT_TRUE(manager->isDownloaded());

    // The mirror's list cannot be saved: Update stops before anything is sent.
    const QString mirrorList = SiteManagerData::mirrorFile("list.plist");
    // A folder under the file's name makes the save fail for any user, while permission bits would
    // not stop root.
    ASSERT_TRUE(QFile::remove(mirrorList) && QDir().mkpath(mirrorList));
    manager->siteField(0)->setText("Not sent");
    manager->buttonUpdate()->click();
    // No wait is needed: the failed save is found before a transfer starts, so the click itself
    // ends the attempt.
    EXPECT_FALSE(manager->isTransferring());
    EXPECT_TRUE(
        startsLike(AppTestEnvironment::takeAlert(manager.get()), "MessageSiteFileIsNotSaved"));
    EXPECT_FALSE(TestSupport::readFile(site->path("site/site-info.plist")).contains("Not sent"));
    // The folder has to go again, or the next Update would stop at the save and never reach the
    // server's refusal.
    ASSERT_TRUE(QDir(mirrorList).removeRecursively());

    manager->checkButtonSetLogin()->setChecked(false);
    manager->buttonUpdate()->click();
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !manager->isTransferring(); }));
    EXPECT_TRUE(
        startsLike(AppTestEnvironment::takeAlert(manager.get()), "MessageServerIsNotReady"));
    // A refused upload does not disconnect. The site and its edits stay open, so the user can try
    // again.
    EXPECT_TRUE(manager->isDownloaded());
    EXPECT_EQ(TestSupport::readFile(site->path("site/users.plist")), kUsers)
        << "with the login off users.plist goes up as it came";
}

TEST_F(SiteManWindowTest, EndlessBannerStopsAtItsCapAndCutRepliesAreNamed)
{
    auto site = sampleSite();
    ASSERT_TRUE(site);
    // A banner that goes on sending: a sparse gigabyte.
    ASSERT_TRUE(site->write("site/images/banner.jpg", "\xFF\xD8"));
    ASSERT_TRUE(QFile::resize(site->path("site/images/banner.jpg"), qint64(1) << 30));
    UserDefaults::standard().setInteger("Options.ShowFTPLogInConsole", 1);
    auto manager = window(*site);
    ASSERT_TRUE(connect(*manager));
    // A banner that is too large does not spoil the download. The rest of the site is still
    // usable.
    ASSERT_TRUE(manager->isDownloaded())
        << AppTestEnvironment::takeAlert(manager.get()).toStdString();
    // 221 is the server's reply to QUIT. The log may lag behind the end of the transfer, and
    // waiting for this code makes sure that the earlier lines have arrived.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil(
        [&] { return manager->ftpLogWindow()->toPlainText().contains("221"); }));
    EXPECT_TRUE(
        manager->ftpLogWindow()->toPlainText().contains("The remote file is larger than 16 MB."));
    // The default banner stands in, and nothing more than the cap reached the disk.
    EXPECT_EQ(TestSupport::readFile(SiteManagerData::mirrorFile("banner.jpg")),
              TestSupport::readFile(SiteManagerData::defaultBannerPath()));
    QDirIterator mirror(SiteManagerData::mirrorPath(), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
    while (mirror.hasNext()) {
        mirror.next();
        // 16 << 20 is 16,777,216 bytes, the cap itself, which a file may reach but not pass.
        // Hidden files are listed so that the next check can find one left behind under a leading
        // dot.
        EXPECT_LE(mirror.fileInfo().size(), 16 << 20) << mirror.filePath().toStdString();
        EXPECT_FALSE(mirror.fileName().startsWith(u'.')) << mirror.filePath().toStdString();
    }
    // This is the highest value of the whole process, so memory taken by earlier tests in the same
    // run counts too. Holding the gigabyte in memory would take it past 1000.
    EXPECT_LT(TestSupport::peakResidentMiB(), 300);

    // A greeting that never ends is named as such, not as a server that cannot be reached.
    auto hostile = sampleSite({"endless-lines"});
    ASSERT_TRUE(hostile);
    // The new window is built before the old one is destroyed. Building it also moves the shared
    // port to the second server.
    manager = window(*hostile);
    ASSERT_TRUE(connect(*manager));
    EXPECT_FALSE(manager->isDownloaded());
    const QString alert = AppTestEnvironment::takeAlert(manager.get());
    EXPECT_TRUE(startsLike(alert, "MessageServerIsNotReady")) << alert.toStdString();
    EXPECT_TRUE(alert.contains("The server's reply ran past 1000 lines.")) << alert.toStdString();
}

TEST_F(SiteManWindowTest, EachDownloadStartsAfreshAndTheLogHidesThePassword)
{
    auto site = sampleSite();
    ASSERT_TRUE(site);
    // A second site beside the first one, with a view folder but no template in it.
    QDir().mkpath(site->path("../other/view"));
    UserDefaults::standard().setInteger("Options.ShowFTPLogInConsole", 1);
    auto manager = window(*site);
    ASSERT_TRUE(connect(*manager));
    ASSERT_TRUE(manager->isDownloaded());
    ASSERT_TRUE(manager->ftpLogWindow());
    EXPECT_TRUE(manager->ftpLogWindow()->isReadOnly());
    AppTestEnvironment::pumpUntil(
        [&] { return manager->ftpLogWindow()->toPlainText().contains("221"); });
    const QString log = manager->ftpLogWindow()->toPlainText();
    // Shows that the log really holds the session. Without this, the absence of the password on
    // the next line would prove nothing.
    EXPECT_TRUE(log.contains("RETR list.plist")) << log.toStdString();
    EXPECT_FALSE(log.contains(site->ftp->password())) << log.toStdString();

    // Another site, without templates: nothing of the first one is left to show or send.
    manager->buttonConnect()->click();
    // The click above only disconnected. The next call to connect clicks the same button again,
    // which now starts a download from the other folder.
    manager->ftpField(3)->setText(site->directory + "/../other");
    ASSERT_TRUE(connect(*manager));
    EXPECT_FALSE(manager->isDownloaded());
    EXPECT_TRUE(startsLike(AppTestEnvironment::takeAlert(manager.get()), "MessageServerIsInvalid"));
    // A failed download must not fall back on the lists of the site before it, or an Update could
    // send one site's albums to another.
    EXPECT_TRUE(manager->site()._arrayDataName.isEmpty());
    EXPECT_TRUE(manager->site()._arrayViewName.isEmpty());
    EXPECT_EQ(manager->websiteDataSource()->rowCount(), 0);
}

TEST_F(SiteManWindowTest, HTTPModeOpensTheLoginPage)
{
    SiteManWindow manager;
    // Button 1 is the HTTP mode. Its index is also the number stored as the default server mode,
    // which is checked at the end.
    manager.matrixServerMode()->button(1)->click();
    manager.httpField(0)->setText("");
    manager.httpField(1)->setText("admin");
    manager.buttonConnect()->click();
    // Without an address the click does nothing at all: no page is opened and the typed login name
    // is not stored.
    EXPECT_TRUE(opened.isEmpty()) << "no address: nothing opened";
    EXPECT_FALSE(UserDefaults::standard().containsKey("RecentHTTP.LoginName"));
    manager.httpField(0)->setText("192.0.2.4/ovs");
    manager.httpField(2)->setText("a b");
    manager.buttonConnect()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().host(), "192.0.2.4");
    EXPECT_EQ(opened.first().path(), "/ovs/web/public/login.php");
    // The fallback of -1 tells a missing key from a stored mode 0.
    EXPECT_EQ(UserDefaults::standard().integerForKey("DefaultOVServerMode", -1), 1);
    EXPECT_EQ(UserDefaults::standard().stringForKey("RecentHTTP.ServerAddress"), "192.0.2.4/ovs");
}

using SiteManagerBanner = MirrorCleared;

TEST_F(SiteManagerBanner, ReplacedWholeAndNeverBySelf)
{
    // The fixture removed the mirror, so its folder has to be made before a banner can be put in
    // it.
    ASSERT_TRUE(SiteManagerData::createWebsiteDirectory());
    const QString banner = SiteManagerData::mirrorFile("banner.jpg");
    ASSERT_TRUE(TestSupport::writeFile(banner, "old banner"));
    // Source and target are the same file here. Removing the old banner before copying would
    // destroy the only copy.
    EXPECT_TRUE(SiteManagerData::saveChangedImageBannerToFile(banner));
    EXPECT_EQ(TestSupport::readFile(banner), "old banner") << "choosing the banner itself";
    // The source does not exist. The old banner may be given up only after the new one has been
    // copied completely.
    EXPECT_FALSE(SiteManagerData::saveChangedImageBannerToFile(banner + ".missing"));
    EXPECT_EQ(TestSupport::readFile(banner), "old banner") << "a failed copy keeps the old one";
    const QString chosen = AppTestEnvironment::newFolder("pictures") + "/new.jpg";
    ASSERT_TRUE(TestSupport::writeFile(chosen, "new banner"));
    EXPECT_TRUE(SiteManagerData::saveChangedImageBannerToFile(chosen));
    EXPECT_EQ(TestSupport::readFile(banner), "new banner");
    // After the swap the banner is the only visible file in the folder, so no intermediate copy or
    // backup has been left beside it.
    EXPECT_EQ(QDir(SiteManagerData::mirrorPath()).entryList(QDir::Files),
              QStringList{"banner.jpg"});
}

} // namespace
