// UserDefaults: typed values survive a round trip through the file, whatever the locale.
#include "platform/UserDefaults.h"

#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Gives each test a settings file of its own. The defaults object is shared by the whole process,
// so the fixture redirects it before and after the test body.
class UserDefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the body, so nothing is written
        // outside a valid folder.
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath("Orvo.ini");
        UserDefaults::useFile(path);
    }
    // Moves the shared object off the test's file while the folder still exists; the folder member
    // is destroyed after this.
    void TearDown() override { UserDefaults::useFile(folder.filePath("unused.ini")); }

    // A second instance on the same file proves the values were written, not only cached.
    static void reopen(const QString &file) { UserDefaults::useFile(file); }

    QTemporaryDir folder;
    QString path;
};

TEST_F(UserDefaultsTest, TypedValuesRoundTripThroughTheFile)
{
    // The reference is kept across reopen, so useFile must change what this object reads and must
    // not replace the object itself.
    UserDefaults &defaults = UserDefaults::standard();
    // Comma, quotes, equals sign, semicolon and hash have a meaning in an INI file, so the value
    // survives only if it is escaped on writing.
    defaults.setString("Options.Name", "Caf\u00e9, \"quoted\" = ok; #not a comment");
    defaults.setInteger("Options.JPEGQuality", 1023);
    defaults.setInteger("Options.Negative", -7);
    defaults.setDouble("GPS.Longitude", 139.691706);
    defaults.setDouble("GPS.Tiny", 1e-9);
    defaults.setBool("Options.ShowFileNameInThumbnail", true);
    defaults.setBool("Options.ShowFTPLogInConsole", false);
    // In much of Europe the clocks skipped from 02:00 to 03:00 on this day, so 02:30 exists in UTC
    // but not in those local times; a detour through local time would shift it. The 250 ms must
    // survive as well.
    const QDateTime when(QDate(2024, 3, 31), QTime(2, 30, 15, 250), QTimeZone::utc());
    defaults.setDate("Updater.LastCheck", when);
    // The comma inside the second path must not split it into two entries.
    defaults.setStringList("Recent.Albums", {"/a/One.album", "/b/Two, with comma.album"});
    defaults.setStringList("Recent.Single", {"only"});
    defaults.setStringList("Recent.Empty", {});
    defaults.setString("Empty.String", "");
    reopen(path);

    EXPECT_EQ(defaults.stringForKey("Options.Name"), "Caf\u00e9, \"quoted\" = ok; #not a comment");
    EXPECT_EQ(defaults.integerForKey("Options.JPEGQuality"), 1023);
    EXPECT_EQ(defaults.integerForKey("Options.Negative"), -7);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("GPS.Longitude"), 139.691706);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("GPS.Tiny"), 1e-9);
    EXPECT_TRUE(defaults.boolForKey("Options.ShowFileNameInThumbnail"));
    // The default is the opposite of the stored value, so false can only have come from the file.
    EXPECT_FALSE(defaults.boolForKey("Options.ShowFTPLogInConsole", true));
    EXPECT_EQ(defaults.dateForKey("Updater.LastCheck"), when);
    EXPECT_EQ(defaults.stringListForKey("Recent.Albums"),
              (QStringList{"/a/One.album", "/b/Two, with comma.album"}));
    EXPECT_EQ(defaults.stringListForKey("Recent.Single"), QStringList{"only"});
    // A stored empty list differs from a missing key: the default offered here must not be used.
    EXPECT_EQ(defaults.stringListForKey("Recent.Empty", {"default"}), QStringList{});
    EXPECT_TRUE(defaults.containsKey("Empty.String"));
    // The same rule for text: a stored empty string wins over the default.
    EXPECT_EQ(defaults.stringForKey("Empty.String", "default"), "");

    // Numbers are written with a point whatever LC_ALL says.
    const QByteArray text = TestSupport::readFile(path);
    EXPECT_TRUE(text.contains("139.691706")) << text.constData();
    EXPECT_FALSE(text.contains("139,691706"));
}

TEST_F(UserDefaultsTest, MissingOrMalformedValuesGiveTheDefault)
{
    // Written past the defaults object, which learns of the new content through the reopen that
    // follows.
    TestSupport::writeFile(path, "[General]\n"
                                 "Options.Count=twelve\n"
                                 "Options.Whole=3.0\n"
                                 "Options.Big=1e12\n"
                                 "Options.Comma=2,5\n"
                                 "Options.Flag=maybe\n"
                                 "Options.Yes=yes\n"
                                 "Options.One=1\n"
                                 "Options.When=yesterday\n"
                                 "Options.Local=2024-01-02T03:04:05\n");
    reopen(path);
    UserDefaults &defaults = UserDefaults::standard();
    struct Case
    {
        const char *key;
        int integer;
        double real;
        bool flag;
    };
    // The fallbacks are 5, 1.5 and true, so a row showing them stands for a value that is missing
    // or does not parse. "3.0" is whole and gives the integer 3. "1e12" is a valid real number but
    // exceeds an int, so the integer alone falls back. "2,5" is rejected instead of being read as
    // 2.
    const Case cases[] = {
        {"Options.Absent", 5, 1.5, true}, {"Options.Count", 5, 1.5, true},
        {"Options.Whole", 3, 3.0, true},  {"Options.Big", 5, 1e12, true},
        {"Options.Comma", 5, 1.5, true},  {"Options.Flag", 5, 1.5, true},
        {"Options.Yes", 5, 1.5, true},    {"Options.One", 1, 1.0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.integerForKey(c.key, 5), c.integer);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(c.key, 1.5), c.real);
        EXPECT_EQ(defaults.boolForKey(c.key, true), c.flag);
    }
    // The loop got true for the same text with a default of true, so the answer follows the
    // default and not the word "maybe".
    EXPECT_FALSE(defaults.boolForKey("Options.Flag", false));
    EXPECT_EQ(defaults.stringForKey("Options.Absent", "fallback"), "fallback");
    const QDateTime fallback(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(defaults.dateForKey("Options.When", fallback), fallback);
    // A time without a zone is taken as UTC, not as this machine's local time.
    EXPECT_EQ(defaults.dateForKey("Options.Local"),
              QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
}

TEST_F(UserDefaultsTest, RemoveContainsAndDefaultPlace)
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setInteger("ThumbnailSize", 3);
    EXPECT_TRUE(defaults.containsKey("ThumbnailSize"));
    defaults.removeObjectForKey("ThumbnailSize");
    EXPECT_FALSE(defaults.containsKey("ThumbnailSize"));
    // The stored 3 is gone, and the caller's 2 is given instead.
    EXPECT_EQ(defaults.integerForKey("ThumbnailSize", 2), 2);
    EXPECT_TRUE(defaults.synchronize());

    // With no file given, the settings live under $XDG_CONFIG_HOME/Orvo/.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Set before useFile, because the empty name makes the defaults work out their usual place
    // from this variable.
    qputenv("XDG_CONFIG_HOME", folder.filePath("config").toUtf8());
    UserDefaults::useFile({});
    defaults.setString("UIStyle", "dark");
    EXPECT_EQ(defaults.fileName(), folder.filePath("config/Orvo/Orvo.ini"));
    // Read straight from the disk with no synchronize call in between, so the value must already
    // have been written.
    EXPECT_TRUE(TestSupport::readFile(folder.filePath("config/Orvo/Orvo.ini")).contains("dark"));
    // Null means the variable was not set; it has to be removed then, not set to an empty value.
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

// A settings file past its cap, or one that is no file, is set aside unread: the defaults
// start afresh and the next value is written to a file of its own.
TEST_F(UserDefaultsTest, UnreadableFilesAreSetAsideUnread)
{
    struct Case
    {
        const char *name;
        qint64 sparseBytes; // the file's size; 0: a link to /dev/zero
    };
    // The first file is too large by its size; the second reports a size of 0 but can be read
    // without end, so a check of the size alone would miss it.
    const Case cases[] = {{"a gigabyte", qint64(1) << 30}, {"a link to /dev/zero", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = folder.filePath(QStringLiteral("Big.ini"));
        const QString aside = file + QStringLiteral(".unreadable");
        // Both cases use the same two names, so what the first one left behind has to go.
        QFile::remove(file);
        QFile::remove(aside);
        if (c.sparseBytes > 0) {
            ASSERT_TRUE(TestSupport::writeFile(file, "[General]\nThumbnailSize=4\n"));
            // Growing the file leaves a hole, which takes hardly any disk space where sparse files
            // are supported. The valid entry at its start would give 4 if the file were read after
            // all.
            ASSERT_TRUE(QFile::resize(file, c.sparseBytes));
        } else {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file));
        }
        reopen(file);
        UserDefaults &defaults = UserDefaults::standard();
        // The 2 is the caller's default; 4 would come from the oversized file.
        EXPECT_EQ(defaults.integerForKey("ThumbnailSize", 2), 2);
        defaults.setInteger("ThumbnailSize", 3);
        EXPECT_TRUE(defaults.synchronize());
        // A link that is moved aside is still a link, and an ordinary file keeps its full size, so
        // neither was emptied or rewritten.
        EXPECT_TRUE(QFileInfo(aside).isSymLink() || QFileInfo(aside).size() == c.sparseBytes);
        // The original name now belongs to a new small file holding the value just set; writing
        // through the old link would have lost it.
        EXPECT_TRUE(TestSupport::readFile(file).contains("ThumbnailSize=3"));
    }
    // The peak does not fall again during the life of the process, so one check after the loop
    // covers both cases; holding the gigabyte in memory would far exceed 200 MiB.
    EXPECT_LT(TestSupport::peakResidentMiB(), 200);
}

} // namespace
