// Resources: the strings-table reader, LocalizedString and resource lookup by name.
#include "platform/Resources.h"

#include "TestSupport.h"

#include <QDir>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One input text and the table it must give; expected is a list only because that is easy to write
// in braces, and its order carries no meaning.
struct ParseCase
{
    const char *name;
    QString text;
    QList<QPair<QString, QString>> expected;
};

TEST(ResourcesStrings, ParsesEntriesCommentsAndEscapes)
{
    // Raw literals hand the backslashes to the parser, ordinary ones let the compiler resolve them
    // first. In "escapes" the parser therefore sees a backslash followed by n, while the expected
    // value holds a real line feed. The damaged entries stand beside a good one, so the parser
    // must drop the bad entry and still deliver "B".
    const ParseCase cases[] = {
        {"one entry", R"("OK" = "OK";)", {{"OK", "OK"}}},
        {"spacing and lines",
         "  \"A\"=\"1\";\n\n\t\"B\"   =\n  \"2\" ;\r\n",
         {{"A", "1"}, {"B", "2"}}},
        {"comments",
         "/* head\n \"X\" = \"no\"; */\n// \"Y\" = \"no\";\n\"Z\" = \"yes\"; // tail",
         {{"Z", "yes"}}},
        {"escapes", R"("Q" = "say \"hi\"\\ \n\tend";)", {{"Q", "say \"hi\"\\ \n\tend"}}},
        {"unicode escape",
         R"("U" = "\U00e9\u20AC";)",
         {{"U", QString::fromUtf8("\xC3\xA9\xE2\x82\xAC")}}},
        {"separators inside quotes", R"("K;=" = "a = b; c";)", {{"K;=", "a = b; c"}}},
        {"format text kept",
         R"("MessageFmt" = "%@ to open album package '%@'.";)",
         {{"MessageFmt", "%@ to open album package '%@'."}}},
        {"bare key", "Title = \"T\";", {{"Title", "T"}}},
        {"later wins", "\"A\" = \"1\";\n\"A\" = \"2\";", {{"A", "2"}}},
        {"empty value", R"("E" = "";)", {{"E", ""}}},
        {"missing semicolon skipped", "\"A\" = \"1\"\n\"B\" = \"2\";", {{"B", "2"}}},
        {"missing equals skipped", "\"A\" \"1\";\n\"B\" = \"2\";", {{"B", "2"}}},
        {"unterminated string", "\"B\" = \"2\";\n\"A\" = \"open", {{"B", "2"}}},
        {"unterminated comment", "\"B\" = \"2\"; /* never closed", {{"B", "2"}}},
        {"bad escape", R"("A" = "\U00zz"; "B" = "2";)", {{"B", "2"}}},
        {"empty", "", {}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QHash<QString, QString> table = Resources::parseStrings(c.text);
        // Rebuilt as a hash because file order is lost in parsing; a repeated key has one
        // survivor, which is why "later wins" lists just the value 2.
        QHash<QString, QString> expected;
        for (const auto &[key, value] : c.expected)
            expected.insert(key, value);
        // Comparing whole tables also catches an entry that should have been dropped.
        EXPECT_EQ(table, expected);
    }
}

TEST(ResourcesStrings, LocalizedStringReadsTheTableOrGivesTheKey)
{
    QTemporaryDir folder;
    const QString utf8 = folder.filePath("utf8.strings");
    // The text starts with a UTF-8 byte order mark, which must not become part of the first key.
    // The literal is broken before the "e" because a hex escape takes in as many hex digits as
    // follow, so \x9F and e would merge into one escape.
    TestSupport::writeFile(utf8, "\xEF\xBB\xBF\"Hello\" = \"Gr\xC3\xBC\xC3\x9F"
                                 "e\";\n");
    Resources::useStringsFile(utf8);
    EXPECT_EQ(LocalizedString("Hello"), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                          "e"));
    // A key the table lacks comes back unchanged, so a missing translation still shows some text.
    EXPECT_EQ(LocalizedString("MessageNoCamera"), "MessageNoCamera");
    EXPECT_EQ(LocalizedString(""), "");

    // Tables saved by other tools are often UTF-16.
    const QString utf16 = folder.filePath("utf16.strings");
    // The byte order mark is what lets the reader tell this encoding from UTF-8.
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    TestSupport::writeFile(utf16, encoder(QString::fromUtf8("\"Map\" = \"Karte \xE2\x86\x92\";")));
    Resources::useStringsFile(utf16);
    EXPECT_EQ(LocalizedString("Map"), QString::fromUtf8("Karte \xE2\x86\x92"));
    // "Hello" was in the previous file; getting the bare key back shows that a new file replaces
    // the old table and is not merged into it.
    EXPECT_EQ(LocalizedString("Hello"), "Hello");

    Resources::useStringsFile(folder.filePath("missing.strings"));
    EXPECT_EQ(LocalizedString("OK"), "OK");

    // The project's own table parses and holds the button text.
    Resources::useStringsFile({});
    // The empty file name given just before ends the override, so the temporary path does not
    // carry over into later lookups.
    const QString table = Resources::path("Localizable.strings");
    ASSERT_FALSE(table.isEmpty());
    const QHash<QString, QString> entries =
        Resources::parseStrings(QString::fromUtf8(TestSupport::readFile(table)));
    EXPECT_EQ(entries.value("OK"), "OK");
    EXPECT_EQ(LocalizedString("OK"), "OK");
}

TEST(ResourcesPaths, FindsNamedFilesAndRefusesNamesThatLeaveTheFolder)
{
    QTemporaryDir root;
    const QString resources = root.filePath("res");
    TestSupport::writeFile(resources + "/templates/map.html", "<html/>");
    TestSupport::writeFile(resources + "/only-here.txt", "x");
    // This file really exists beside the resource folder, so an empty answer for "../secret.txt"
    // comes from refusing the name and not from a file that is absent.
    TestSupport::writeFile(root.filePath("secret.txt"), "outside");
    // Kept so that the variable can be put back; other tests in the process look up resources too.
    const QByteArray saved = qgetenv("ORVO_RESOURCES");
    qputenv("ORVO_RESOURCES", resources.toUtf8());

    EXPECT_EQ(Resources::directory(), QDir(resources).absolutePath());
    struct Case
    {
        const char *name;
        QString expected;
    };
    // An empty expected path means refused or not found. "templates/../../secret.txt" goes one
    // level down and two up, so checking the start of the name would not be enough.
    // "templates//map.html" would open an existing file on disk, yet the empty part in the middle
    // makes the name invalid.
    const Case cases[] = {
        {"templates/map.html", resources + "/templates/map.html"},
        {"only-here.txt", resources + "/only-here.txt"},
        {"absent.txt", ""},
        {"../secret.txt", ""},
        {"templates/../../secret.txt", ""},
        {"/etc/passwd", ""},
        {"", ""},
        {"templates//map.html", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Resources::path(c.name), c.expected);
    }
    // A name the first folder lacks is still found in the source tree's folder.
    EXPECT_FALSE(Resources::path("Localizable.strings").isEmpty());

    // A null array means the variable was not set at all; writing it back would leave it set to an
    // empty value, which is a different state.
    if (saved.isNull())
        qunsetenv("ORVO_RESOURCES");
    else
        qputenv("ORVO_RESOURCES", saved);
}

} // namespace
