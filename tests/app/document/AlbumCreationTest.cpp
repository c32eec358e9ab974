/*
 * Checks how albums come into being: as a new empty package, as the target of a camera import, or
 * by renaming a folder of photos in place. The fixture replaces the panels and alerts with
 * callbacks that answer at once, so each operation runs to its end inside the call and the test
 * can then look at the recorded requests and alerts. Tests without the fixture cover the rules
 * beneath: the package name, the places that may not be converted, and what a folder may contain.
 * Files are made in new test folders, and expected messages are looked up by the same keys the
 * application uses.
 */
#include "app/document/AlbumCreation.h"

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "app/package/FolderConversion.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using AppTestEnvironment::newFolder;
using AppTestEnvironment::pumpUntil;

// One alert as the controller asked for it, kept so that a test can check its text and severity
// without a window.
struct Alert
{
    QString title;
    QString message;
    bool critical = false;
};

// A controller whose panels answer from a script and whose alerts are recorded.
class AlbumCreationTest : public AppFixture
{
protected:
    void SetUp() override
    {
        // The base class has to run first, as the controller used below is ready only after it.
        AppFixture::SetUp();
        AlbumCreation &creation = controller->albumCreation();
        // The answer is read when a panel is asked for, not when the runner is set, so a test can
        // change it between operations.
        creation.setPanelRunner(
            [this](const AlbumCreation::PanelRequest &request,
                   std::function<void(const AlbumCreation::PanelAnswer &)> done) {
                requests.append(request);
                done(answer);
            });
        creation.setAlertRunner([this](const QString &title, const QString &message, bool critical,
                                       std::function<void()> done) {
            alerts.append({title, message, critical});
            // The callback may be empty. When there is one, calling it stands for the user closing
            // the alert and lets the operation go on.
            if (done)
                done();
        });
    }

    // Asks every open document to close, then runs the event loop until the controller has none
    // left. The base class must not tear down before that, while documents are still open.
    void TearDown() override
    {
        for (OVSDocument *document : controller->documents())
            document->canCloseDocument([](bool) {});
        pumpUntil([this] { return controller->documents().isEmpty(); });
        AppFixture::TearDown();
    }

    // Sets the answer for the panels that follow. It stays in force until it is changed, and
    // leaving out the second argument turns the erase choice off again.
    void choose(const QString &path, bool erase = false)
    {
        answer.ok = true;
        answer.path = path;
        answer.eraseCameraContents = erase;
    }

    AlbumCreation::PanelAnswer answer;
    // Grows over the whole test and is not cleared between cases, so a loop looks at the last
    // entry.
    QList<AlbumCreation::PanelRequest> requests;
    QList<Alert> alerts;
};

// Expected texts go through the same lookup as the shown ones, so the tests hold in whatever
// language is loaded.
QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// Makes a folder with the named entries. A name ending in a slash becomes a subfolder, any other a
// one-byte file, which is enough where only names and kinds are checked.
QString folderWith(const QString &name, const QStringList &files)
{
    const QString folder = newFolder(name);
    for (const QString &file : files) {
        if (file.endsWith(QLatin1Char('/')))
            QDir().mkpath(folder + QLatin1Char('/') + file);
        else
            TestSupport::writeFile(folder + QLatin1Char('/') + file, "x");
    }
    return folder;
}

TEST(AlbumPackageName, AddsTheExtensionOnce)
{
    struct Case
    {
        const char *chosen;
        const char *expected;
    };
    // The extension counts in any letter case but only as a whole: Trip.ALBUM stays as it is,
    // while Trip.albums and My.Trip get .album added after their own dots.
    const Case cases[] = {
        {"/p/Trip", "/p/Trip.album"},       {"/p/Trip.album", "/p/Trip.album"},
        {"/p/Trip.ALBUM", "/p/Trip.ALBUM"}, {"/p/Trip.albums", "/p/Trip.albums.album"},
        {"/p/My.Trip", "/p/My.Trip.album"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AlbumPackagePathForName(QLatin1String(c.chosen)), QLatin1String(c.expected))
            << c.chosen;
}

TEST_F(AlbumCreationTest, NewAlbumIsCreatedOnceAndOpens)
{
    const QString place = newFolder(QStringLiteral("albums"));
    struct Case
    {
        const char *name;
        const char *chosen;
        const char *package; // empty: refused
    };
    // The order matters: the first case makes Trip.album, and the third chooses Trip again and has
    // to be refused because of it.
    const Case cases[] = {
        {"plain name", "Trip", "Trip.album"},
        {"name with the extension", "Coast.album", "Coast.album"},
        {"an existing album", "Trip", ""},
        {"a missing parent folder", "missing/Trip", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        choose(place + QLatin1Char('/') + QLatin1String(c.chosen));
        OVSDocument *made = nullptr;
        // Tells a callback that came with no document apart from one that did not come at all.
        bool ended = false;
        controller->albumCreation().newDocument([&](OVSDocument *document) {
            made = document;
            ended = true;
        });
        ASSERT_TRUE(ended);
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_EQ(requests.last().kind, AlbumCreation::PanelRequest::Kind::SaveAlbum);
        EXPECT_FALSE(requests.last().cameraAccessory);
        if (QLatin1String(c.package).isEmpty()) {
            EXPECT_EQ(made, nullptr);
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_TRUE(alerts[0].critical);
            EXPECT_EQ(alerts[0].message, text("MessageFailToCreateAlbum"));
            // A refusal must not leave a newly made parent folder behind.
            EXPECT_FALSE(QFileInfo::exists(place + QStringLiteral("/missing")));
            continue;
        }
        const QString package = place + QLatin1Char('/') + QLatin1String(c.package);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(alerts.isEmpty());
        // Canonical paths resolve links, so the comparison holds even if the test folder is
        // reached through one.
        EXPECT_EQ(QFileInfo(made->fileName()).canonicalFilePath(),
                  QFileInfo(package).canonicalFilePath());
        EXPECT_TRUE(QFileInfo(package + QStringLiteral("/studio.data/studio.plist")).isFile());
        // Catches an extension added twice, such as Coast.album.album.
        EXPECT_FALSE(QFileInfo::exists(package + QStringLiteral(".album")));
    }

    // Cancel makes nothing.
    answer.ok = false;
    bool ended = false;
    controller->albumCreation().newDocument([&](OVSDocument *document) {
        EXPECT_EQ(document, nullptr);
        ended = true;
    });
    EXPECT_TRUE(ended);
}

TEST_F(AlbumCreationTest, CameraImportWithoutCameraSaysSoBeforeAnyPanel)
{
    // No camera hooks are set yet, so this run takes the path without a camera and has to stop
    // before a panel is asked for.
    controller->albumCreation().actionCameraImportToAlbum();
    EXPECT_TRUE(requests.isEmpty());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, text("NoCamera"));
    EXPECT_EQ(alerts[0].message, text("MessageNoCamera"));

    // With a camera the panel is the camera variant and the erase choice reaches the import.
    OVSDocument *imported = nullptr;
    bool erase = false;
    // The first hook reports one camera. The second takes the place of the import and keeps what
    // it is given, so no camera is needed and nothing is erased.
    controller->albumCreation().setCameraHooks([] { return 1; },
                                               [&](OVSDocument *document, bool eraseAfter) {
                                                   imported = document;
                                                   erase = eraseAfter;
                                               });
    choose(newFolder(QStringLiteral("camera")) + QStringLiteral("/Shots"), true);
    controller->albumCreation().actionCameraImportToAlbum();
    // One request in total, as the earlier run without a camera added none.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].cameraAccessory);
    EXPECT_EQ(requests[0].title, text("ImportFromCamera"));
    ASSERT_NE(imported, nullptr);
    EXPECT_TRUE(erase);
    // The chosen name was Shots, so the camera path adds the extension just as a plain new album
    // does.
    EXPECT_TRUE(imported->fileName().endsWith(QStringLiteral("Shots.album")));
}

TEST(FolderConversionRules, RefusesSystemAndHomePlacesByWholeComponents)
{
    // A made-up home keeps the rules apart from the real one and allows hidden and ordinary
    // folders to be placed in it at will.
    const QString home = newFolder(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/Desktop"));
    QDir().mkpath(home + QStringLiteral("/Documents"));
    QDir().mkpath(home + QStringLiteral("/.config/photos"));
    QDir().mkpath(home + QStringLiteral("/Pictures/Trip"));
    QDir().mkpath(home + QStringLiteral("/Desktop/Trip"));
    QDir().mkpath(home + QStringLiteral("/usrstuff"));
    const QString links = newFolder(QStringLiteral("links"));
    // The link's own path looks harmless; it can be refused only by following it to the system
    // folder it points to.
    QFile::link(QStringLiteral("/usr/share"), links + QStringLiteral("/share"));
    QFile::link(QStringLiteral("/etc"), links + QStringLiteral("/etc"));
    QFile::link(home, links + QStringLiteral("/myhome"));
    QFile::link(home + QStringLiteral("/Desktop"), links + QStringLiteral("/desk"));
    ConversionPlaces places{home, home + QStringLiteral("/Desktop"),
                            home + QStringLiteral("/Documents")};

    struct Case
    {
        QString path;
        bool refused;
    };
    // System folders are refused with all that lies below them, and so are hidden folders in the
    // home. The home, Desktop and Documents are refused only themselves, so Desktop/Trip may be
    // converted. A slash at the end makes no difference, and a link is judged by its target.
    const Case cases[] = {
        {QStringLiteral("/"), true},
        {QStringLiteral("/usr"), true},
        {QStringLiteral("/usr/share/doc"), true},
        {QStringLiteral("/etc/"), true},
        {QStringLiteral("/var/tmp"), true},
        {QStringLiteral("/proc/self"), true},
        {QStringLiteral("/home"), true},
        {QStringLiteral("/media"), true},
        {QStringLiteral("/mnt"), true},
        {home, true},
        {home + QStringLiteral("/"), true},
        {home + QStringLiteral("/Desktop"), true},
        {home + QStringLiteral("/Documents"), true},
        {home + QStringLiteral("/.config"), true},
        {home + QStringLiteral("/.config/photos"), true},
        {links + QStringLiteral("/share"), true},
        {links + QStringLiteral("/etc"), true},
        {links + QStringLiteral("/myhome"), true},
        {links + QStringLiteral("/desk"), true},
        {home + QStringLiteral("/Pictures"), false},
        {home + QStringLiteral("/Pictures/Trip"), false},
        {home + QStringLiteral("/Desktop/Trip"), false},
        {home + QStringLiteral("/usrstuff"), false},
        // Names that merely begin like a system folder.
        {QStringLiteral("/usrlocal-orvo-test"), false},
        {QStringLiteral("/etcetera-orvo-test/Trip"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsRefusedConversionFolder(c.path, places), c.refused) << c.path.toStdString();
}

TEST(FolderConversionRules, OnlyJpegFilesBesideHiddenOnes)
{
    // The home lies elsewhere and the other two places are empty, so in this test the contents of
    // the folder decide.
    const ConversionPlaces places{newFolder(QStringLiteral("elsewhere")), QString(), QString()};
    struct Case
    {
        const char *name;
        QStringList entries;
        FolderCheck expected;
    };
    // Hidden entries are passed over, whether files or folders, and the JPEG extension counts in
    // any letter case. A visible subfolder is refused even when it is called x.jpg, so the kind of
    // entry is checked and not just its name. An empty folder is allowed.
    const Case cases[] = {
        {"jpegs and hidden files",
         {QStringLiteral("a.jpg"), QStringLiteral("B.JPEG"), QStringLiteral(".directory"),
          QStringLiteral(".thumbs/")},
         FolderCheck::Allowed},
        {"empty", {}, FolderCheck::Allowed},
        {"a png",
         {QStringLiteral("a.jpg"), QStringLiteral("b.png")},
         FolderCheck::NonPhotoContained},
        {"a subfolder",
         {QStringLiteral("a.jpg"), QStringLiteral("more/")},
         FolderCheck::NonPhotoContained},
        {"a folder named like a photo", {QStringLiteral("x.jpg/")}, FolderCheck::NonPhotoContained},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = folderWith(QStringLiteral("Trip"), c.entries);
        EXPECT_EQ(CheckFolderForConversion(folder, places), c.expected);
    }
    const QString file = newFolder(QStringLiteral("f")) + QStringLiteral("/photo.jpg");
    TestSupport::writeFile(file, "x");
    EXPECT_EQ(CheckFolderForConversion(file, places), FolderCheck::NotFolder);
    EXPECT_EQ(CheckFolderForConversion(file + QStringLiteral("-gone"), places),
              FolderCheck::Missing);
    // The link itself exists but its target does not, and that counts as missing rather than as
    // something that is not a folder.
    const QString dangling = newFolder(QStringLiteral("d")) + QStringLiteral("/link");
    QFile::link(dangling + QStringLiteral("-target"), dangling);
    EXPECT_EQ(CheckFolderForConversion(dangling, places), FolderCheck::Missing);
}

TEST_F(AlbumCreationTest, ConversionRenamesInPlaceAndOpensOrSaysWhy)
{
    const QString home = QDir::homePath();
    // The same home is used below as a folder to convert, so that case is sure to meet the rule
    // for the home folder.
    controller->albumCreation().setConversionPlaces(
        {home, home + QStringLiteral("/Desktop"), home + QStringLiteral("/Documents")});
    // The notice comes once, before the first panel only.
    answer.ok = false;
    // Starts as true, so the false below proves that the callback ran after the cancelled panel.
    bool converted = true;
    controller->albumCreation().convertFolderToAlbum([&](bool result) { converted = result; });
    EXPECT_FALSE(converted);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, text("MessageConvertFolderToAlbum"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].kind, AlbumCreation::PanelRequest::Kind::ChooseFolder);

    struct Case
    {
        const char *name;
        QString folder;
        const char *message; // empty: converted
    };
    const QString photos = folderWith(QStringLiteral("Summer"), {});
    // Needs a real photo, as this folder is opened as an album after the conversion, unlike the
    // others, which are refused.
    ASSERT_TRUE(AppTestEnvironment::copyFixturePhoto(QStringLiteral("Canon_40D.jpg"),
                                                     photos + QStringLiteral("/a.jpg")));
    // A hidden file beside the photo must not block the conversion.
    TestSupport::writeFile(photos + QStringLiteral("/.directory"), "[Desktop Entry]\n");
    const QString mixed =
        folderWith(QStringLiteral("Mixed"), {QStringLiteral("a.jpg"), QStringLiteral("b.png")});
    const QString taken = folderWith(QStringLiteral("Taken"), {QStringLiteral("a.jpg")});
    // Takes the name the conversion would need. The file inside shows at the end whether that
    // album was left as it was.
    QDir().mkpath(taken + QStringLiteral(".album"));
    TestSupport::writeFile(taken + QStringLiteral(".album/keep.txt"), "x");
    const QString file = newFolder(QStringLiteral("file")) + QStringLiteral("/photo.jpg");
    TestSupport::writeFile(file, "x");
    const Case cases[] = {
        {"a folder of photos", photos, ""},
        {"the home folder", home, "MessageCanNotSelectSystemFolder"},
        {"a system folder", QStringLiteral("/usr/share"), "MessageCanNotSelectSystemFolder"},
        {"not a folder", file, "MessageNeedSelectFolder"},
        {"a png inside", mixed, "MessageNon-photoContained"},
        {"an album of that name exists", taken, "MessageFailToConvertFolder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The opening notice has been shown by now, so an alert recorded from here on belongs to
        // the case itself.
        alerts.clear();
        choose(c.folder);
        // Reset for every case, or the success of the first would carry over to the refused ones.
        converted = false;
        controller->albumCreation().convertFolderToAlbum([&](bool result) { converted = result; });
        if (QLatin1String(c.message).isEmpty()) {
            EXPECT_TRUE(converted);
            EXPECT_TRUE(alerts.isEmpty());
            // The old path is gone because the folder itself was renamed and not copied.
            EXPECT_FALSE(QFileInfo::exists(c.folder));
            const QString package = c.folder + QStringLiteral(".album");
            EXPECT_TRUE(QFileInfo(package).isDir());
            // Finding a document under the new name shows that the album was also opened, not just
            // renamed.
            ASSERT_NE(controller->documentForFileName(package), nullptr);
            continue;
        }
        EXPECT_FALSE(converted);
        ASSERT_EQ(alerts.size(), 1);
        QString expected = text(c.message);
        // The message has a %@ placeholder where the folder's path goes. Texts without one are not
        // changed by this.
        expected.replace(QLatin1String("%@"), c.folder);
        // Compares only the beginning, so a message may go on with further detail after the known
        // text.
        EXPECT_TRUE(alerts[0].message.startsWith(expected)) << alerts[0].message.toStdString();
        EXPECT_TRUE(QFileInfo::exists(c.folder)) << "the folder keeps its name";
    }
    // Checked after all cases: the existing album still has its file although a conversion aimed
    // at its name.
    EXPECT_TRUE(QFileInfo::exists(taken + QStringLiteral(".album/keep.txt")))
        << "a failed rename never replaces what is there";
}

} // namespace
