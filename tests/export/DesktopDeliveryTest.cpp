// Results reaching the Desktop: the names of each export with their counters, a name taken
// just before the move gets the next counter, a Desktop that cannot be written fails without
// leaving anything, a package on another file system arrives whole with its source gone, and a
// folder shared by the results beside it is used again or copied whole beside what is there;
// what a killed delivery left goes at the next one.
#include "export/DesktopDelivery.h"

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "platform/RunHold.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using DesktopDelivery::Kind;

// Takes a snapshot of a folder as relative path to content, so two folders compare equal wherever
// they lie and in whatever order they are listed. Hidden files count; empty folders leave no
// entry, and links to folders below the root are not followed. A root that is missing or is a
// plain file gives an empty map.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), TestSupport::readFile(path));
    }
    return files;
}

// Gives each test an empty Desktop folder of its own and a way to make a small package to deliver.
class DesktopDeliveryTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        desktop = AppTestEnvironment::newFolder("Desktop");
    }

    // Makes album.data in the given folder with a file at the top, one in a subfolder and a hidden
    // one, so that comparing trees shows a copy that missed any of these. It uses EXPECT because
    // the ASSERT macros return without a value, which a function returning a QString cannot do.
    QString package(const QString &folder)
    {
        const QString path = folder + "/album.data";
        EXPECT_TRUE(TestSupport::writeFile(path + "/album.plist", "list"));
        EXPECT_TRUE(TestSupport::writeFile(path + "/size_2/a.jpg", QByteArray(70000, 'x')));
        EXPECT_TRUE(TestSupport::writeFile(path + "/.hidden", "h"));
        return path;
    }

    QString desktop;
};

TEST_F(DesktopDeliveryTest, ResultNames)
{
    // A counter of 0 is left out of the name. Otherwise its place depends on the kind: packages
    // and movies take " (2)" before the extension, a KMZ takes "(1)" without the blank, and the
    // folder results put a bare number before their suffix, as in "Trip 2 (Flash)".
    const struct
    {
        Kind kind;
        int n;
        const char *expected;
    } cases[] = {
        {Kind::AlbumPackage, 0, "Trip.data"},
        {Kind::AlbumPackage, 2, "Trip (2).data"},
        {Kind::FlashGallery, 0, "Trip (Flash)"},
        {Kind::FlashGallery, 2, "Trip 2 (Flash)"},
        {Kind::Lightbox, 1, "Trip 1 (Lightbox)"},
        {Kind::CoverFlow, 0, "Trip (Coverflow)"},
        {Kind::GMap, 3, "Trip 3 (GMap)"},
        {Kind::WebVideo, 0, "Trip (Video)"},
        {Kind::FlashMovie, 1, "Trip (1).swf"},
        {Kind::KMZ, 1, "Trip(1).kmz"},
        {Kind::KMZ, 0, "Trip.kmz"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopDelivery::resultName(c.kind, "Trip", c.n), c.expected) << c.expected;
}

// The delivery counts up from firstCounter until a name is free. For the gallery, 0 gives "Trip
// (Flash)" and 1 gives "Trip 1 (Flash)", both taken, so 2 is used. The kept package starts at 1,
// finds "Trip (1).data" taken and ends at 2 as well.
TEST_F(DesktopDeliveryTest, TakenNamesGetTheNextCounter)
{
    const struct
    {
        const char *name;
        Kind kind;
        QStringList taken;
        int firstCounter;
        const char *expected;
    } cases[] = {
        {"gallery", Kind::FlashGallery, {"Trip (Flash)", "Trip 1 (Flash)"}, 0, "Trip 2 (Flash)"},
        {"kept package", Kind::AlbumPackage, {"Trip.data", "Trip (1).data"}, 1, "Trip (2).data"},
        {"taken just before the move", Kind::AlbumPackage, {"Trip.data"}, 0, "Trip (1).data"},
        {"KMZ file", Kind::KMZ, {"Trip.kmz"}, 0, "Trip(1).kmz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = AppTestEnvironment::newFolder("Desktop");
        // Every taken name is a folder with "old" inside, even for the KMZ, whose result is a
        // file. A rename can replace an empty folder without an error; with content inside it
        // cannot, and the check at the end of the loop would notice a loss.
        for (const QString &name : c.taken)
            ASSERT_TRUE(QDir().mkpath(target + "/" + name + "/old"));
        const QString album = AppTestEnvironment::newFolder("Trip.album");
        // A KMZ is delivered as one file out of the package folder, the other kinds as the whole
        // folder.
        const QString source =
            c.kind == Kind::KMZ ? album + "/album.data/Trip.kmz" : package(album);
        if (c.kind == Kind::KMZ) {
            ASSERT_TRUE(TestSupport::writeFile(source, "zip"));
        }
        const DesktopDelivery::Outcome outcome =
            DesktopDelivery::deliver(source, target, c.kind, "Trip", c.firstCounter);
        ASSERT_TRUE(outcome.ok) << qPrintable(outcome.reason);
        EXPECT_EQ(outcome.path, target + "/" + c.expected);
        // Delivery is a move: after success nothing is left at the source.
        EXPECT_FALSE(QFile::exists(source));
        for (const QString &name : c.taken)
            EXPECT_TRUE(QFile::exists(target + "/" + name + "/old")) << qPrintable(name);
    }
}

// A failed delivery must give a reason, keep the source and leave the Desktop empty. execute()
// returns a negative value when chattr cannot be started, so a machine without it skips the test
// too.
TEST_F(DesktopDeliveryTest, ReadOnlyDesktopFailsAndKeepsTheSource)
{
    const QString source = package(AppTestEnvironment::newFolder("Trip.album"));
    // Immutable rather than mode 0555: the tests may run as root, who ignores the mode.
    if (QProcess::execute("chattr", {"+i", desktop}) != 0)
        GTEST_SKIP() << "this file system keeps no immutable flag";
    const DesktopDelivery::Outcome outcome =
        DesktopDelivery::deliver(source, desktop, Kind::AlbumPackage, "Trip");
    // The flag comes off before any check, so that a failing check cannot leave behind a folder
    // that nobody can delete or write to.
    QProcess::execute("chattr", {"-i", desktop});
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.reason.isEmpty());
    // Hidden entries are counted, since a delivery copies under a hidden name first.
    EXPECT_TRUE(QDir(desktop).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFile::exists(source + "/album.plist"));
}

TEST_F(DesktopDeliveryTest, PackageOnAnotherFileSystemArrivesWhole)
{
    // /dev/shm is a file system in memory, so a plain rename to a Desktop on disk fails and the
    // package has to be copied, then removed. The test reaches that path only while the Desktop
    // lies on another file system.
    QTemporaryDir shm(QStringLiteral("/dev/shm/orvo-export-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    const QString source = package(shm.path());
    // Taken before the delivery, because the source is gone afterwards.
    const QMap<QString, QByteArray> before = tree(source);
    const DesktopDelivery::Outcome outcome =
        DesktopDelivery::deliver(source, desktop, Kind::AlbumPackage, "Trip");
    ASSERT_TRUE(outcome.ok) << qPrintable(outcome.reason);
    EXPECT_EQ(outcome.path, desktop + "/Trip.data");
    EXPECT_EQ(tree(outcome.path), before);
    EXPECT_FALSE(QFile::exists(source));
    // Nothing of the copy's own is left beside it.
    EXPECT_EQ(QDir(desktop).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Trip.data"});
}

// Each case puts something different under the name "player" and checks three things: the name
// that shareFolder returns, the content under that name, and that what was there before is
// unchanged.
TEST_F(DesktopDeliveryTest, SharedFolderIsUsedAgainOrCopiedWholeBesideWhatIsThere)
{
    const QString player = AppTestEnvironment::newFolder("installed") + "/player";
    ASSERT_TRUE(TestSupport::writeFile(player + "/player.js", "player"));
    ASSERT_TRUE(TestSupport::writeFile(player + "/core/core.wasm", QByteArray(70000, 'w')));
    // Must be taken before the source maps are written below, since it stands for what a fresh
    // copy should hold: everything except the maps.
    const QMap<QString, QByteArray> installed = tree(player);
    // Source maps beside the player are never copied, nor looked for in a copy.
    ASSERT_TRUE(TestSupport::writeFile(player + "/player.js.map", "{}"));
    ASSERT_TRUE(TestSupport::writeFile(player + "/core/core.js.map", "{\"a\": 1}"));
    // The pattern applies at every depth: it leaves out player.js.map at the top and
    // core/core.js.map in the subfolder.
    const QStringList leftOut{"*.js.map"};
    enum class There { Nothing, File, SameFiles, SameFilesAndMaps, OtherFiles, Link };
    const struct
    {
        const char *name;
        There there;
        const char *expected;
    } cases[] = {
        {"free name", There::Nothing, "player"},
        {"a file of that name", There::File, "player-2"},
        {"a copy from before", There::SameFiles, "player"},
        {"a copy from before that has the maps", There::SameFilesAndMaps, "player"},
        {"a folder of the user's own", There::OtherFiles, "player-2"},
        {"a link of that name", There::Link, "player-2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = AppTestEnvironment::newFolder("Desktop");
        const QString taken = folder + "/player";
        switch (c.there) {
        case There::Nothing:
            break;
        case There::File:
            ASSERT_TRUE(TestSupport::writeFile(taken, "mine"));
            break;
        // Adds one map and falls through to write the same files as a copy from before. The extra
        // map must not make the folder count as different.
        case There::SameFilesAndMaps:
            ASSERT_TRUE(TestSupport::writeFile(taken + "/player.js.map", "{}"));
            [[fallthrough]];
        case There::SameFiles:
            ASSERT_TRUE(TestSupport::writeFile(taken + "/player.js", "player"));
            ASSERT_TRUE(TestSupport::writeFile(taken + "/core/core.wasm", QByteArray(70000, 'w')));
            break;
        // The file has the right name but other content, and core is missing, so the folder cannot
        // serve as the player.
        case There::OtherFiles:
            ASSERT_TRUE(TestSupport::writeFile(taken + "/player.js", "mine"));
            break;
        // Seen through the link the content matches the player exactly, yet the link is not used
        // again: the result is a real copy named "player-2".
        case There::Link:
            ASSERT_TRUE(QFile::link(player, taken));
            break;
        }
        // With nothing there this is an empty map, which is why the comparison with it below
        // leaves that case out.
        const QMap<QString, QByteArray> before = tree(taken);
        QString reason;
        const QString used =
            DesktopDelivery::shareFolder(player, folder, "player", &reason, leftOut);
        EXPECT_EQ(used, QLatin1String(c.expected)) << qPrintable(reason);
        // A folder used again keeps the map it already had, so it is compared with its own earlier
        // state; "installed" has no maps and would not match.
        if (c.there == There::SameFilesAndMaps) {
            EXPECT_EQ(tree(folder + "/" + used), before);
        } else {
            EXPECT_EQ(tree(folder + "/" + used), installed);
        }
        if (c.there != There::Nothing) {
            EXPECT_EQ(tree(taken), before) << "what was there is left alone";
        }
        // No hidden copy stays behind, whether it was claimed or not needed.
        EXPECT_EQ(QDir(folder).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
                  c.there == There::Nothing || c.there == There::SameFiles ||
                          c.there == There::SameFilesAndMaps
                      ? QStringList{"player"}
                      : (QStringList{"player", "player-2"}));
    }

    // A player that cannot be copied whole leaves nothing of itself.
    ASSERT_TRUE(QFile::link(player + "/player.js", player + "/alias.js"));
    QString reason;
    // A link inside the source folder makes the whole copy fail: the returned name is empty and
    // the reason is filled in. The cases above worked in folders of their own, so the fixture's
    // Desktop was empty until now and must still be.
    EXPECT_TRUE(DesktopDelivery::shareFolder(player, desktop, "player", &reason).isEmpty());
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(QDir(desktop).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Runs only as the child of the test below: delivers a package from another file system until
// it is killed half way through the copy.
TEST(DesktopDeliveryKillChild, DeliversUntilKilled)
{
    // The parent test passes the source and the Desktop through the environment. In an ordinary
    // run the variable is not set and the test skips.
    const QString source = qEnvironmentVariable("ORVO_DELIVERY_SOURCE");
    if (source.isEmpty())
        GTEST_SKIP() << "runs only as the child of a kill test";
    // The outcome is dropped because the process is meant to be killed before the call returns.
    DesktopDelivery::deliver(source, qEnvironmentVariable("ORVO_DELIVERY_DESKTOP"),
                             Kind::AlbumPackage, "Trip");
}

// A delivery killed while it copied leaves its hidden copy; the next delivery removes it, and
// only it: a copy another run is still making, a name of the user's own and a link stay.
TEST_F(DesktopDeliveryTest, CopyOfAKilledDeliveryGoesAtTheNextOne)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/orvo-export-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    const QString killed = package(shm.path() + "/killed");
    // With the three files from package() the source holds eleven, which leaves plenty still to
    // copy when the child is killed after the first few.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(TestSupport::writeFile(killed + QStringLiteral("/size_1/%1.jpg").arg(i),
                                           QByteArray(300000, 'k')));
    ASSERT_TRUE(TestSupport::runChildAndKill(
        "DesktopDeliveryKillChild.*",
        {{"ORVO_DELIVERY_SOURCE", killed}, {"ORVO_DELIVERY_DESKTOP", desktop}},
        "delivery-copying#4"));
    // System adds entries such as broken links and special files, so the listings below miss
    // nothing that a delivery could leave.
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QStringList left = QDir(desktop).entryList(all);
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    // An unfinished copy is named with a dot, the result name, ".delivery-" and a unique ending.
    // The entries made below imitate this form to show which of them the next delivery removes.
    EXPECT_TRUE(left.first().startsWith(".Trip.data.delivery-")) << left.first().toStdString();
    EXPECT_TRUE(QFileInfo::exists(killed)) << "the source stays until its copy is claimed";

    const QString uuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    const QString live = ".Other.data.delivery-" + uuid;
    // Holds the folder as a run still at work would. The object has to live until after the
    // deliver call below; without the hold the folder would look like one left by a killed run.
    RunHold underWay;
    ASSERT_TRUE(underWay.makeFolder(desktop + "/" + live));
    ASSERT_TRUE(TestSupport::writeFile(desktop + "/" + live + "/size_2/a.jpg", "half"));
    // A single file left by a KMZ delivery, which nobody holds. It must go although the next
    // delivery is of another kind and has another result name.
    const QString leftFile = ".Trip.kmz.delivery-" + uuid;
    ASSERT_TRUE(TestSupport::writeFile(desktop + "/" + leftFile, "half a kmz"));
    // Contains ".delivery-" but no UUID after it, so it does not count as a copy of a delivery and
    // stays.
    const QString mine = ".notes.delivery-of-mine";
    ASSERT_TRUE(TestSupport::writeFile(desktop + "/" + mine, "mine"));
    const QString elsewhere = AppTestEnvironment::newFolder("elsewhere");
    ASSERT_TRUE(TestSupport::writeFile(elsewhere + "/keep.jpg", "keep"));
    // The name has the full form, but the entry is a link. Neither it nor the folder it points to
    // may be touched.
    const QString link = ".Link.data.delivery-" + uuid;
    ASSERT_TRUE(QFile::link(elsewhere, desktop + "/" + link));

    const QString next = package(shm.path() + "/next");
    const DesktopDelivery::Outcome outcome =
        DesktopDelivery::deliver(next, desktop, Kind::AlbumPackage, "Trip");
    ASSERT_TRUE(outcome.ok) << qPrintable(outcome.reason);
    // The copy of the killed run and the half KMZ are missing from this list, so both must be
    // gone. It is sorted because entryList returns its names in order.
    QStringList expected{"Trip.data", live, mine, link};
    expected.sort();
    EXPECT_EQ(QDir(desktop).entryList(all, QDir::Name), expected);
    // Shows that the cleaning did not go through the link and delete what lies behind it.
    EXPECT_EQ(TestSupport::readFile(elsewhere + "/keep.jpg"), "keep");
}

// The folder named in user-dirs.dirs is not made by the test, so finding it at the end proves that
// desktopFolder() made it. "$HOME" in the entry must come out as the test home.
TEST_F(DesktopDeliveryTest, DesktopFolderFollowsUserDirsAndIsMade)
{
    const QString home = AppTestEnvironment::home();
    ASSERT_TRUE(TestSupport::writeFile(home + "/.config/user-dirs.dirs",
                                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"));
    const QString folder = DesktopDelivery::desktopFolder();
    // Removed before the checks, so that the setting does not outlast the call it was written for,
    // whatever the checks find.
    QFile::remove(home + "/.config/user-dirs.dirs");
    EXPECT_EQ(folder, home + "/Schreibtisch");
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

} // namespace
