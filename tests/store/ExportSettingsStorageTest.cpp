/*
 * Checks how export settings travel between an AlbumExportArguments record and the Head dictionary
 * of a data list, while passwords go to the keychain. The tests fill a record, save it to a list,
 * and then look at the Head directly or load it into another record. The fixture tests run on an
 * in-memory keychain; the last test turns that off and points the session bus at a socket that
 * does not exist. An old clear-text password depends on order: loading takes it from the Head, and
 * a later successful save moves it to the keychain.
 */
#include "store/ExportSettingsStorage.h"

#include "platform/Keychain.h"
#include "store/DataListHandle.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Flags and sizes are held as text as well, because the Head is compared as strings: true is "1"
// and a width is "640".
struct KeyValue
{
    const char *key;
    const char *value;
};

// What a reset record looks like in the Head, in the order of the storage table.
constexpr KeyValue kResetHead[] = {
    {"_Exporter.NeedExportThumbnail", "1"},
    {"_Exporter.NeedExportPreview", "1"},
    {"_Exporter.NeedExportStandard", "1"},
    {"_Exporter.NeedExportFull", "0"},
    {"_Exporter.StandardWidth", "640"},
    {"_Exporter.StandardHeight", "640"},
    {"_Exporter.NeedAddWatermark", "0"},
    {"_Exporter.PlaceWatermarkAtLeftTop", "0"},
    {"_Exporter.PlaceWatermarkAtLeftBottom", "0"},
    {"_Exporter.PlaceWatermarkAtRightTop", "1"},
    {"_Exporter.PlaceWatermarkAtRightBottom", "0"},
    {"_Exporter.PlaceWatermarkAtCenter", "0"},
    {"_Exporter.ServerMode", "FTP"},
    {"_Exporter.FTPServerAddress", ""},
    {"_Exporter.FTPLoginName", ""},
    {"_Exporter.FTPDirectory", ""},
    {"_Exporter.HTTPServerAddress", ""},
    {"_Exporter.HTTPLoginName", ""},
    {"_Exporter.Range", "ALL"},
};

// The pointer leads into the list's own data, so it must not outlive the list. It is null when
// there is no Head; the tests use it directly and so call it after something was written.
const PlistDict *headOf(const DataListHandle &list)
{
    const PlistValue *head = list.dataList()->root().find(u"Head");
    return head ? head->dict() : nullptr;
}

class ExportSettingsStorageTest : public ::testing::Test
{
protected:
    // Chosen before each fixture test so that none of them reads or changes the keyring of the
    // user who runs it. It also undoes the switch made by the last test, should that one run
    // first.
    void SetUp() override { Keychain::useInMemoryStore(true); }
    void TearDown() override { Keychain::useInMemoryStore(true); }
};

TEST_F(ExportSettingsStorageTest, ResetThenSaveWritesTheDefaults)
{
    AlbumExportArguments arguments;
    // These two fields have no key in the table. They get values of their own so that a reset
    // which cleared the whole record would be noticed.
    arguments.exportMode = kExportModeMapPage;
    arguments.lFrameWidth = 77;
    ResetAlbumExportArguments(arguments);
    EXPECT_EQ(arguments.exportMode, kExportModeMapPage) << "fields outside the table stay";
    EXPECT_EQ(arguments.lFrameWidth, 77);

    DataListHandle list;
    EXPECT_TRUE(SaveAlbumExportArgumentsToDataList(arguments, list));
    for (const KeyValue &expected : kResetHead) {
        SCOPED_TRACE(expected.key);
        const PlistValue *value = headOf(list)->find(QString::fromLatin1(expected.key));
        ASSERT_NE(value, nullptr) << "the key is written even when empty";
        EXPECT_EQ(value->toString(), QString::fromLatin1(expected.value));
    }
    // The loop finds missing or wrong keys, and the count finds surplus ones: with 19 expected
    // entries, a stored password or keychain id would make it 20.
    EXPECT_EQ(headOf(list)->size(), qsizetype(std::size(kResetHead)))
        << "no password, no keychain id";
}

TEST_F(ExportSettingsStorageTest, LoadReadsValuesByTheStoredRules)
{
    // Server mode and range are matched with case, and other text falls back to FTP and ALL.
    // Numbers take the leading integer: "800px" is 800, " 2x" is 2 and so a set flag, while "yes"
    // is 0 and an unset one. Negative sizes are not clamped, and strings keep their blanks.
    struct Case
    {
        const char *name;
        const char *key;
        const char *value;
        std::function<bool(const AlbumExportArguments &)> check;
    };
    const Case cases[] = {
        {"lower-case http is FTP", "_Exporter.ServerMode", "http",
         [](const auto &a) { return a.lServerMode == kServerModeFTP; }},
        {"HTTP", "_Exporter.ServerMode", "HTTP",
         [](const auto &a) { return a.lServerMode == kServerModeHTTP; }},
        {"STAR", "_Exporter.Range", "STAR",
         [](const auto &a) { return a.lExportRange == kExportRangeStarred; }},
        {"star", "_Exporter.Range", "star",
         [](const auto &a) { return a.lExportRange == kExportRangeAll; }},
        {"flag with leading integer", "_Exporter.NeedExportFull", " 2x",
         [](const auto &a) { return a.bNeedExportFull; }},
        {"flag 0", "_Exporter.NeedExportThumbnail", "0",
         [](const auto &a) { return !a.bNeedExportThumbnail; }},
        {"flag text", "_Exporter.NeedAddWatermark", "yes",
         [](const auto &a) { return !a.bNeedAddWatermark; }},
        {"width with unit", "_Exporter.StandardWidth", "800px",
         [](const auto &a) { return a.lStandardWidth == 800; }},
        {"height negative", "_Exporter.StandardHeight", "-5",
         [](const auto &a) { return a.lStandardHeight == -5; }},
        {"string as read", "_Exporter.FTPDirectory", " /www/ ",
         [](const auto &a) { return a.strFTPDirectory == QLatin1String(" /www/ "); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list with a single key per case keeps one value from influencing the next check.
        DataListHandle list;
        list.setHeadToValue(QString::fromLatin1(c.key), QString::fromLatin1(c.value));
        AlbumExportArguments arguments;
        LoadAlbumExportArgumentsFromDataList(arguments, list);
        EXPECT_TRUE(c.check(arguments));
    }
}

TEST_F(ExportSettingsStorageTest, MissingKeysLoadAsZeroNotAsReset)
{
    DataListHandle list;
    AlbumExportArguments arguments;
    // Starts from values that differ from zero, such as the width of 640, and adds a password.
    // Loading from an empty list has to overwrite all of it, leaving a record equal to a newly
    // constructed one.
    ResetAlbumExportArguments(arguments);
    arguments.strFTPPassword = QStringLiteral("x");
    LoadAlbumExportArgumentsFromDataList(arguments, list);
    EXPECT_EQ(arguments, AlbumExportArguments());
}

TEST_F(ExportSettingsStorageTest, SaveLoadRoundTripAndChosenRange)
{
    AlbumExportArguments saved;
    ResetAlbumExportArguments(saved);
    saved.lServerMode = kServerModeHTTP;
    // A chosen range is not kept: it is written as "ALL". That is why the record expected below
    // differs from the saved one in this field alone.
    saved.lExportRange = kExportRangeChosen;
    saved.lStandardWidth = 1024;
    saved.bPlaceWatermarkAtCenter = true;
    saved.strFTPServerAddress = QStringLiteral("ftp.example.org");
    saved.strHTTPLoginName = QStringLiteral("anna");
    saved.strFTPPassword = QStringLiteral("ftp-secret");
    saved.strHTTPPassword = QStringLiteral("http-secret");

    DataListHandle list;
    ASSERT_TRUE(SaveAlbumExportArgumentsToDataList(saved, list));
    EXPECT_EQ(list.getHead(QStringLiteral("_Exporter.Range")), QLatin1String("ALL"));
    EXPECT_FALSE(headOf(list)->contains(u"_Exporter.FTPPassword"));
    EXPECT_FALSE(headOf(list)->contains(u"_Exporter.HTTPPassword"));
    // The Head holds an id in place of the passwords. Loading needs it to find them again in the
    // keychain.
    EXPECT_FALSE(list.getHead(QString::fromLatin1(kExporterKeychainIDKey)).isEmpty());

    AlbumExportArguments loaded;
    LoadAlbumExportArgumentsFromDataList(loaded, list);
    AlbumExportArguments expected = saved;
    expected.lExportRange = kExportRangeAll;
    EXPECT_EQ(loaded, expected);
}

TEST_F(ExportSettingsStorageTest, OldClearTextPasswordMovesToTheKeychain)
{
    DataListHandle list;
    // Plants a password in the Head by hand, as readable text under its old key. Loading has to
    // accept it although the Head has no keychain id yet.
    list.setHeadToValue(QStringLiteral("_Exporter.FTPPassword"), QStringLiteral("old-ftp"));
    AlbumExportArguments arguments;
    LoadAlbumExportArgumentsFromDataList(arguments, list);
    EXPECT_EQ(arguments.strFTPPassword, QLatin1String("old-ftp"));

    ASSERT_TRUE(SaveAlbumExportArgumentsToDataList(arguments, list));
    EXPECT_FALSE(headOf(list)->contains(u"_Exporter.FTPPassword"));
    // The keychain account is this id followed by "/FTP". The entry is looked up directly, which
    // shows that the password really was stored and not just dropped from the Head.
    const QString id = list.getHead(QString::fromLatin1(kExporterKeychainIDKey));
    const Keychain::Result stored = Keychain::findPassword(
        QString::fromLatin1(kExporterKeychainService), id + QLatin1String("/FTP"));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.password, QLatin1String("old-ftp"));

    // Clearing the password removes the entry.
    arguments.strFTPPassword.clear();
    // The same id is used for the lookup afterwards, so NotFound means that the entry itself is
    // gone, not that the album received a new id.
    ASSERT_TRUE(SaveAlbumExportArgumentsToDataList(arguments, list));
    EXPECT_EQ(Keychain::findPassword(QString::fromLatin1(kExporterKeychainService),
                                     id + QLatin1String("/FTP"))
                  .status,
              Keychain::Status::NotFound);
}

TEST_F(ExportSettingsStorageTest, PasswordsBelongToTheAlbumNotToItsPath)
{
    AlbumExportArguments first;
    first.strHTTPPassword = QStringLiteral("first");
    DataListHandle firstList;
    ASSERT_TRUE(SaveAlbumExportArgumentsToDataList(first, firstList));

    // A new album (a fresh Head, wherever it lies) finds no password of the first one.
    DataListHandle secondList;
    AlbumExportArguments second;
    LoadAlbumExportArgumentsFromDataList(second, secondList);
    EXPECT_TRUE(second.strHTTPPassword.isEmpty());

    // Storing a second password must not overwrite the first. Reading the first list again
    // afterwards shows that the two albums use separate entries.
    second.strHTTPPassword = QStringLiteral("second");
    ASSERT_TRUE(SaveAlbumExportArgumentsToDataList(second, secondList));
    AlbumExportArguments reread;
    LoadAlbumExportArgumentsFromDataList(reread, firstList);
    EXPECT_EQ(reread.strHTTPPassword, QLatin1String("first"));
}

// Without any Secret Service: an album with empty passwords saves without asking it; a password
// that cannot be stored is reported and an older clear-text value is not thrown away.
TEST(ExportSettingsStorageNoKeyring, FailureIsReportedAndNothingIsLost)
{
    // Set before the real store is turned on, so that the first attempt to reach a service already
    // goes to the missing socket.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvo-test-bus");
    Keychain::useInMemoryStore(false);
    Keychain::setTimeout(1000);

    AlbumExportArguments arguments;
    ResetAlbumExportArguments(arguments);
    DataListHandle list;
    // The reset record has no passwords, so saving must succeed even though no service can be
    // reached.
    EXPECT_TRUE(SaveAlbumExportArgumentsToDataList(arguments, list));

    list.setHeadToValue(QStringLiteral("_Exporter.HTTPPassword"), QStringLiteral("legacy"));
    LoadAlbumExportArgumentsFromDataList(arguments, list);
    EXPECT_EQ(arguments.strHTTPPassword, QLatin1String("legacy"));
    // The legacy password cannot be moved, so the save must return false. The clear-text value
    // must still be in the Head afterwards, because it is the one stored copy.
    EXPECT_FALSE(SaveAlbumExportArgumentsToDataList(arguments, list));
    EXPECT_EQ(list.getHead(QStringLiteral("_Exporter.HTTPPassword")), QLatin1String("legacy"));
}

} // namespace
