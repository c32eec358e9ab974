/*
 * Pins down the results of the free helper functions for paths, colours, compass points,
 * durations, sizes, file references, identifiers and names. Most tests walk a table of inputs and
 * expected results, with the edge cases as rows beside the ordinary ones. Tests that change
 * process-wide state, namely the default locale, the environment or the application name, put it
 * back, by hand or through ScopedEnv, so later tests are not affected. Tests that touch files work
 * inside a temporary directory.
 */
#include "store/CommonFunctions.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

struct PathCase
{
    const char *name;
    QString path;
    QString expected;
};

TEST(CommonFunctions, AlbumPackageAndParentPaths)
{
    // A component ending in .album counts as a package only when a slash follows it. So
    // /a/Trip.album/ gives the package itself, while /a/Trip.album is treated as an ordinary file
    // and gives its parent, /a. Without any package in the path, the containing folder is the
    // result.
    const PathCase packages[] = {
        {"inside one package", QStringLiteral("/Users/a/Trip.album/studio.data/size_full/x.jpg"),
         QStringLiteral("/Users/a/Trip.album")},
        {"outside any package", QStringLiteral("/Users/a/photos/x.jpg"),
         QStringLiteral("/Users/a/photos")},
        {"nested packages give the innermost", QStringLiteral("/a/Out.album/b/In.album/c.jpg"),
         QStringLiteral("/a/Out.album/b/In.album")},
        {"package folder with slash", QStringLiteral("/a/Trip.album/"),
         QStringLiteral("/a/Trip.album")},
        {"package name without slash is a plain path", QStringLiteral("/a/Trip.album"),
         QStringLiteral("/a")},
    };
    for (const PathCase &c : packages)
        EXPECT_EQ(GetAlbumPackagePath(c.path), c.expected) << c.name;

    // Extra slashes do not count as components: /a/b/ gives /a, and /a//b gives /a without a slash
    // left at its end. A top-level entry keeps the root, and a lone relative name has an empty
    // parent.
    const PathCase parents[] = {
        {"three components", QStringLiteral("/a/b/c"), QStringLiteral("/a/b")},
        {"trailing slash", QStringLiteral("/a/b/"), QStringLiteral("/a")},
        {"top level", QStringLiteral("/a"), QStringLiteral("/")},
        {"relative single", QStringLiteral("a"), QStringLiteral("")},
        {"doubled slashes", QStringLiteral("/a//b"), QStringLiteral("/a")},
    };
    for (const PathCase &c : parents)
        EXPECT_EQ(GetParentPath(c.path), c.expected) << c.name;
    // Checked with isNull because QString treats null and empty as equal, so a comparison could
    // not tell them apart.
    EXPECT_TRUE(GetParentPath(QString()).isNull());
}

TEST(CommonFunctions, ColourFormatting)
{
    struct ColourCase
    {
        const char *name;
        int colour;
        const char *rgb;
        int gray;
    };
    // Only the low 24 bits count, so 0x1FF0000 reads as ff0000 and -1 as ffffff. The grey value is
    // the plain mean of the three channels: green gives 255 / 3 = 85, and 0x010203 gives (1 + 2 +
    // 3) / 3 = 2.
    const ColourCase cases[] = {
        {"green", 0x00FF00, "00ff00", 85},
        {"overflowing bits dropped", 0x1FF0000, "ff0000", 85},
        {"black", 0, "000000", 0},
        {"negative int", -1, "ffffff", 255},
        {"grey mix truncates", 0x010203, "010203", 2},
    };
    for (const ColourCase &c : cases) {
        EXPECT_EQ(GetRGBString(c.colour), QString::fromLatin1(c.rgb)) << c.name;
        EXPECT_EQ(GetAveGray(c.colour), c.gray) << c.name;
    }
    // The result has eight digits, padded with zeros on the left. The second value needs all 32
    // bits, hence the unsigned literal.
    EXPECT_EQ(GetRGBAString(0x12ab), QStringLiteral("000012ab"));
    EXPECT_EQ(GetRGBAString(0xffffffffu), QStringLiteral("ffffffff"));

    struct BrightnessCase
    {
        int colour;
        std::int16_t amount;
        int expected;
    };
    // Each channel is shifted and clamped to 0..255 on its own, with no carry into its neighbour.
    // For 0x10F080 plus 16, 10 becomes 20, F0 would reach 256 and stops at FF, and 80 becomes 90.
    // The amount -32768 is the lowest an int16 can hold and must still clamp to black.
    const BrightnessCase brightness[] = {
        {0xF0F0F0, 20, 0xFFFFFF}, {0x101010, -20, 0x000000},    {0x10F080, 16, 0x20FF90},
        {0x123456, 0, 0x123456},  {0x808080, -32768, 0x000000},
    };
    for (const BrightnessCase &c : brightness)
        EXPECT_EQ(ChangeBrightness(c.colour, c.amount), c.expected)
            << std::hex << c.colour << " by " << std::dec << c.amount;
}

TEST(CommonFunctions, CompassDirections)
{
    struct DirectionCase
    {
        double degrees;
        const char *expected;
    };
    // Sixteen sectors of 22.5 degrees are centred on their directions, so north runs from 348.75
    // through 0 up to 11.25. A boundary belongs to the sector that starts there: 11.25 is already
    // NNE and 348.75 is N again. Both 0 and 360 are accepted; values beyond them, NaN and infinity
    // give an empty string.
    const DirectionCase cases[] = {
        {0, "N"},
        {11.24, "N"},
        {11.25, "NNE"},
        {33.75, "NE"},
        {90, "E"},
        {135, "SE"},
        {180, "S"},
        {191.25, "SSW"},
        {270, "W"},
        {326.25, "NNW"},
        {348.74, "NNW"},
        {348.75, "N"},
        {360, "N"},
        {-1, ""},
        {360.5, ""},
        {-0.0, "N"},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
    };
    for (const DirectionCase &c : cases)
        EXPECT_EQ(GetDirectionByHeadingDegree(c.degrees), QString::fromLatin1(c.expected))
            << c.degrees;
}

TEST(CommonFunctions, DurationsAndSizes)
{
    struct DurationCase
    {
        int seconds;
        const char *full;
        const char *shortForm;
    };
    // The short form keeps counting minutes instead of moving to hours: 86399 seconds are 1439 *
    // 60 + 59, hence 1439:59. In the full form the hours may grow past two digits, as 360000 /
    // 3600 = 100 shows.
    const DurationCase durations[] = {
        {61, "00:01:01", "01:01"}, {3600, "01:00:00", "60:00"},    {0, "00:00:00", "00:00"},
        {12, "00:00:12", "00:12"}, {86399, "23:59:59", "1439:59"}, {360000, "100:00:00", "6000:00"},
    };
    for (const DurationCase &c : durations) {
        EXPECT_EQ(GetDurationString(c.seconds), QString::fromLatin1(c.full)) << c.seconds;
        EXPECT_EQ(GetDurationShortString(c.seconds), QString::fromLatin1(c.shortForm)) << c.seconds;
    }

    // Whatever LC_ALL says, these carry a decimal point.
    struct MBytesCase
    {
        int bytes;
        const char *expected;
    };
    // Megabytes start just above 1048576 bytes. Exactly that many still print as 1024.0K, and one
    // byte more gives 1.0M.
    const MBytesCase sizes[] = {
        {1048576, "1024.0K"},           {1048577, "1.0M"}, {1536, "1.5K"}, {0, "0.0K"},
        {5 * 1048576 + 524288, "5.5M"},
    };
    for (const MBytesCase &c : sizes)
        EXPECT_EQ(GetStringWithMBytes(c.bytes), QString::fromLatin1(c.expected)) << c.bytes;
}

TEST(CommonFunctions, BytesUseTheLocaleGrouping)
{
    // A default-constructed QLocale copies the current default, which is put back after the loop.
    const QLocale saved;
    struct BytesCase
    {
        QLocale locale;
        long long value;
        const char *expected;
    };
    // Zero and negative counts give an empty string, not "0". The C locale does no grouping of its
    // own in Qt, yet commas are expected there too.
    const BytesCase cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 1234567, "1,234,567"},
        {QLocale(QLocale::German, QLocale::Germany), 1234567, "1.234.567"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 999, "999"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 0, ""},
        {QLocale(QLocale::English, QLocale::UnitedStates), -5, ""},
        {QLocale::c(), 1234567, "1,234,567"},
    };
    for (const BytesCase &c : cases) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(GetStringWithBytes(c.value), QString::fromLatin1(c.expected))
            << c.locale.name().toStdString() << ' ' << c.value;
    }
    QLocale::setDefault(saved);
}

// Sets or unsets an environment variable for the life of a scope and then restores it. The name is
// kept as a bare pointer, so it must outlive the object, as a string literal does.
class ScopedEnv
{
public:
    // The initialisers run before the body, so the old value is read before it is replaced. A null
    // value unsets the variable, while an empty but non-null one sets it to an empty string.
    ScopedEnv(const char *name, const QByteArray &value)
        : name(name), had(qEnvironmentVariableIsSet(name)), old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // qgetenv returns an empty result for an unset variable too, so had decides between
        // restoring and unsetting.
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }

private:
    const char *name;
    bool had;
    QByteArray old;
};

TEST(CommonFunctions, UserDataFolderFollowsTheDocumentsFolder)
{
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    // Locals are destroyed in reverse order, so both variables are restored before the temporary
    // home is deleted. XDG_CONFIG_HOME must be redirected as well, or the real user's
    // configuration could decide the result.
    ScopedEnv homeEnv("HOME", home.path().toUtf8());
    ScopedEnv configEnv("XDG_CONFIG_HOME", config.toUtf8());

    // Without user-dirs.dirs the Documents folder is ~/Documents.
    EXPECT_EQ(GetUserDataPath(), home.path() + QStringLiteral("/Documents/Orvo User Data"));

    // The path was already asked for once, so the new answer also shows that it is worked out
    // afresh on each call. $HOME in the file has to expand to the temporary home.
    ASSERT_TRUE(TestSupport::writeFile(config + QStringLiteral("/user-dirs.dirs"),
                                       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"));
    const QString expected = home.path() + QStringLiteral("/Dokumente/Orvo User Data");
    EXPECT_EQ(GetUserDataPath(), expected);
    EXPECT_EQ(GetTemporaryFilesPath(), expected + QStringLiteral("/Temporary Files"));
    EXPECT_FALSE(QFileInfo::exists(expected)) << "asking for the path must not create it";

    ASSERT_TRUE(CreateUserDataFolders());
    // Temporary Files lies inside the user data folder, so this one check covers the parent as
    // well.
    EXPECT_TRUE(QFileInfo(expected + QStringLiteral("/Temporary Files")).isDir());
}

TEST(CommonFunctions, FileReferencesNeverCreateFiles)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("x.jpg"));
    ASSERT_TRUE(TestSupport::writeFile(existing, "data"));
    struct SpecCase
    {
        const char *name;
        QString path;
        bool expected;
    };
    // A reference needs an existing folder, not an existing file: new.jpg is accepted, no/new.jpg
    // is not.
    const SpecCase cases[] = {
        {"existing file", existing, true},
        {"new file in an existing folder", dir.filePath(QStringLiteral("new.jpg")), true},
        {"file in a missing folder", dir.filePath(QStringLiteral("no/new.jpg")), false},
        {"empty path", QString(), false},
    };
    for (const SpecCase &c : cases) {
        FSSpec spec;
        EXPECT_EQ(MakeFSSpec(spec, c.path), c.expected) << c.name;
        if (c.expected) {
            EXPECT_EQ(spec.path, QFileInfo(c.path).absoluteFilePath()) << c.name;
        }
    }
    // The loop accepted new.jpg as a valid reference, so this is where a file created as a side
    // effect would show. The next check does the same for an existing file being truncated.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("new.jpg"))));
    EXPECT_EQ(TestSupport::readFile(existing), QByteArray("data"));
}

TEST(CommonFunctions, UUIDsAndVersions)
{
    // The hexadecimal digits must be upper case, grouped 8-4-4-4-12 and without braces, which
    // QUuid::toString adds by default.
    static const QRegularExpression shape(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString first = GetUUID();
    EXPECT_TRUE(shape.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, GetUUID());
    // Start-up refuses systems older than 10.5; icons need 10.5 or later.
    EXPECT_GT(GetMacOSVersion(), 0x104F);
    EXPECT_GE(GetQuickTimeVersion(), 0x07000000);
}

TEST(CommonFunctions, ProductNameIsReplacedByTheDisplayName)
{
    const QString saved = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("Orvo Pro"));
    // Two occurrences, one followed by a comma and one by an exclamation mark, show that every
    // match is replaced and the text around it is kept.
    EXPECT_EQ(FixProductName(QStringLiteral("About Orvo Studio, Orvo Studio!")),
              QStringLiteral("About Orvo Pro, Orvo Pro!"));
    EXPECT_EQ(FixProductName(QStringLiteral("no name")), QStringLiteral("no name"));
    QCoreApplication::setApplicationName(saved);
}

} // namespace
