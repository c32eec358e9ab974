/*
 * Runs the text helpers over tables of input and expected output: URL, HTML and XML escaping,
 * replacing, splitting into lines and cutting out the text between two markers. A row's name is
 * printed when it fails, and the rows after it still run. The escapers differ in how they treat a
 * blank, a tilde or an apostrophe, and the rows pin those differences down. HTMLEncode and
 * HTMLDecode are also checked as a pair.
 */
#include "store/StringHelpers.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

struct Case
{
    const char *name;
    QString input;
    QString expected;
};

TEST(StringHelpers, URLEncodeKeepsOnlyUnreservedBytes)
{
    // The text is escaped byte by byte in UTF-8, so U+00E9 becomes the two escapes %C3%A9 and
    // U+1F600 four. A blank turns into +, so a real + must become %2B to stay distinct.
    const Case cases[] = {
        {"query pair", QStringLiteral("a b&c=d"), QStringLiteral("a+b%26c%3Dd")},
        {"kept punctuation", QStringLiteral("-._"), QStringLiteral("-._")},
        {"tilde and star encoded", QStringLiteral("~*"), QStringLiteral("%7E%2A")},
        {"two-byte letter", QStringLiteral("\u00e9"), QStringLiteral("%C3%A9")},
        {"four-byte symbol", QStringLiteral("\U0001F600"), QStringLiteral("%F0%9F%98%80")},
        {"slash, plus, percent", QStringLiteral("/+%"), QStringLiteral("%2F%2B%25")},
        {"apostrophe and quote", QStringLiteral("'\""), QStringLiteral("%27%22")},
        {"line break", QStringLiteral("a\r\nb"), QStringLiteral("a%0D%0Ab")},
        {"empty", QString(), QString()},
        {"alphanumerics", QStringLiteral("AZaz09"), QStringLiteral("AZaz09")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(URLEncode(c.input), c.expected) << c.name;
}

TEST(StringHelpers, URLPathEncodeEncodesEachSegment)
{
    // Unlike URLEncode, this keeps / and ~ and writes a blank as %20. A % is escaped even if the
    // text was encoded before, so a second pass would turn %20 into %2520.
    const Case cases[] = {
        {"blank and ampersand", QStringLiteral("size_1/Tom & Ann.jpg"),
         QStringLiteral("size_1/Tom%20%26%20Ann.jpg")},
        {"hash and question mark", QStringLiteral("Trip #2?.swf"),
         QStringLiteral("Trip%20%232%3F.swf")},
        {"quote, apostrophe, angle", QStringLiteral("a\"'<b"), QStringLiteral("a%22%27%3Cb")},
        {"percent", QStringLiteral("100%.jpg"), QStringLiteral("100%25.jpg")},
        {"letters beyond ASCII", QStringLiteral("caf\u00e9.jpg"), QStringLiteral("caf%C3%A9.jpg")},
        {"unreserved kept", QStringLiteral("a-b_c.d~e"), QStringLiteral("a-b_c.d~e")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(URLPathEncode(c.input), c.expected) << c.name;
}

TEST(StringHelpers, UrlEncodeBufferHoldsWorstCaseAndReportsLength)
{
    // There is no closing zero and a zero in the middle, so the length argument decides how far to
    // read. The four bytes give 3 + 3 + 1 + 1 = 8 characters. 0xff is negative where char is
    // signed and must still come out as two hex digits.
    const char input[] = {'\xff', '\0', ' ', 'a'};
    std::size_t length = 99;
    const auto encoded = url_encode(input, sizeof input, &length);
    ASSERT_TRUE(encoded);
    EXPECT_STREQ(encoded.get(), "%FF%00+a");
    EXPECT_EQ(length, std::strlen("%FF%00+a"));

    // A null length pointer is accepted, and empty input still gives a buffer with its closing
    // zero.
    const auto empty = url_encode("", 0, nullptr);
    ASSERT_TRUE(empty);
    EXPECT_STREQ(empty.get(), "");
}

TEST(StringHelpers, HTMLEncodeAndDecode)
{
    // The ampersand has to be replaced before the others or in the same pass: done last, it would
    // turn < into &amp;lt;.
    const Case encodeCases[] = {
        {"all four", QStringLiteral("<a href=\"x\">&</a>"),
         QStringLiteral("&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;")},
        {"ampersand first", QStringLiteral("&lt;"), QStringLiteral("&amp;lt;")},
        {"apostrophe kept", QStringLiteral("it's"), QStringLiteral("it's")},
    };
    for (const Case &c : encodeCases)
        EXPECT_EQ(HTMLEncode(c.input), c.expected) << c.name;

    // Decoding goes one level deep. If &amp; were decoded first, &amp;lt; would run on to <.
    // &apos; is understood though HTMLEncode does not write it, while the numeric &#39; stays, so
    // HTMLDecode does not undo the apostrophes of HTMLEncodeWithApostrophe.
    const Case decodeCases[] = {
        {"encoded entity stays one level", QStringLiteral("&amp;lt;"), QStringLiteral("&lt;")},
        {"five entities", QStringLiteral("&lt;&gt;&quot;&apos;&amp;"), QStringLiteral("<>\"'&")},
        {"unknown entity untouched", QStringLiteral("&eacute; &#39;"),
         QStringLiteral("&eacute; &#39;")},
    };
    for (const Case &c : decodeCases)
        EXPECT_EQ(HTMLDecode(c.input), c.expected) << c.name;

    // Text that already looks like an entity must come back unchanged, which holds because
    // HTMLEncode escapes its ampersand.
    const QString roundTrips[] = {
        QStringLiteral("&lt;"),  QStringLiteral("&apos;&amp;&quot;"), QStringLiteral("a<b>&c\"d'e"),
        QStringLiteral("&&&;;"), QStringLiteral("\u00e9 & \u4e2d"),   QString(),
    };
    for (const QString &text : roundTrips)
        EXPECT_EQ(HTMLDecode(HTMLEncode(text)), text) << text.toStdString();

    EXPECT_EQ(HTMLEncodeWithApostrophe(QStringLiteral("a'<")), QStringLiteral("a&#39;&lt;"));
}

TEST(StringHelpers, XMLEncodeDropsWhatXMLCannotHoldAndEscapesTheRest)
{
    // XML 1.0 allows no control characters below U+0020 except tab, line feed and carriage return,
    // and neither U+FFFE nor U+FFFF. A numeric escape could not carry them either, so they are
    // dropped.
    const Case cases[] = {
        {"plain text as it is", QStringLiteral("IMG_0001 \u00e9\u4e2d"),
         QStringLiteral("IMG_0001 \u00e9\u4e2d")},
        {"empty", QString(), QString()},
        {"all five", QStringLiteral("<a b=\"c\">it's & more</a>"),
         QStringLiteral("&lt;a b=&quot;c&quot;&gt;it&#39;s &amp; more&lt;/a&gt;")},
        {"an entity is escaped again", QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
        {"controls dropped, tab and line ends kept", QStringLiteral("a\u0001b\tc\nd\re\u001f"),
         QStringLiteral("ab\tc\nd\re")},
        {"non-characters dropped", QStringLiteral("x\ufffey\uffff&"), QStringLiteral("xy&amp;")},
        {"a special last", QStringLiteral("photo>"), QStringLiteral("photo&gt;")},
        {"a control first", QStringLiteral("\u0002<"), QStringLiteral("&lt;")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(XMLEncode(c.input), c.expected) << c.name;
}

TEST(StringHelpers, FindReplaceIsLeftToRightWithoutOverlaps)
{
    struct ReplaceCase
    {
        const char *name;
        QString text, find, replace, expected;
    };
    // The search goes on behind the match and does not look into the inserted text: "aaa" matches
    // at 0, leaving one a, and $A$ replaced by $A$$A$ ends after one step. An empty pattern, which
    // would match everywhere, leaves the text as it is.
    const ReplaceCase cases[] = {
        {"overlap", QStringLiteral("aaa"), QStringLiteral("aa"), QStringLiteral("b"),
         QStringLiteral("ba")},
        {"all occurrences", QStringLiteral("x'y'z"), QStringLiteral("'"), QStringLiteral("%27"),
         QStringLiteral("x%27y%27z")},
        {"replacement holds the pattern", QStringLiteral("$A$"), QStringLiteral("$A$"),
         QStringLiteral("$A$$A$"), QStringLiteral("$A$$A$")},
        {"absent", QStringLiteral("abc"), QStringLiteral("x"), QStringLiteral("y"),
         QStringLiteral("abc")},
        {"empty pattern", QStringLiteral("abc"), QString(), QStringLiteral("y"),
         QStringLiteral("abc")},
        {"case matters", QStringLiteral("Aa"), QStringLiteral("a"), QStringLiteral("b"),
         QStringLiteral("Ab")},
    };
    for (const ReplaceCase &c : cases)
        EXPECT_EQ(findReplace(c.text, c.find, c.replace), c.expected) << c.name;
}

TEST(StringHelpers, LinesFromString)
{
    struct LinesCase
    {
        const char *name;
        QString text;
        QStringList expected;
    };
    // Breaks separate lines rather than end them, so n breaks give n + 1 entries: a closing break
    // adds an empty entry, and empty text gives one empty entry, not an empty list.
    const LinesCase cases[] = {
        {"mixed breaks", QStringLiteral("a\r\nb\rc"), {"a", "b", "c"}},
        {"closing break", QStringLiteral("a\r\nb\rc\n"), {"a", "b", "c", ""}},
        {"CR LF is one break", QStringLiteral("a\r\n\r\nb"), {"a", "", "b"}},
        {"LF CR is two", QStringLiteral("a\n\rb"), {"a", "", "b"}},
        {"no break", QStringLiteral("abc"), {"abc"}},
        {"empty", QString(), {""}},
    };
    for (const LinesCase &c : cases)
        EXPECT_EQ(linesFromString(c.text), c.expected) << c.name;
}

TEST(StringHelpers, SubstringWithinBounds)
{
    struct BoundsCase
    {
        const char *name;
        QString text, left, right;
        std::optional<QString> expected;
    };
    const QString open = QStringLiteral("<t>"), close = QStringLiteral("</t>");
    // The right marker is looked for behind the end of the left one, so "<t" and "t>" cannot share
    // the t of "<t>". No match gives nullopt, which differs from the empty string that blanks
    // alone give. Spaces and tabs are trimmed at both ends, a newline is not.
    const BoundsCase cases[] = {
        {"spaces trimmed", QStringLiteral("x<t>  hi  </t>y"), open, close, QStringLiteral("hi")},
        {"tabs trimmed, inner space kept", QStringLiteral("<t>\t a b\t</t>"), open, close,
         QStringLiteral("a b")},
        {"newline not trimmed", QStringLiteral("<t>\nhi</t>"), open, close, QStringLiteral("\nhi")},
        {"right only before left", QStringLiteral("</t>x<t>hi"), open, close, std::nullopt},
        {"left missing", QStringLiteral("hi</t>"), open, close, std::nullopt},
        {"first occurrences", QStringLiteral("<t>a</t><t>b</t>"), open, close, QStringLiteral("a")},
        {"empty between", QStringLiteral("<t>   </t>"), open, close, QStringLiteral("")},
        {"markers overlap", QStringLiteral("<t>"), QStringLiteral("<t"), QStringLiteral("t>"),
         std::nullopt},
    };
    for (const BoundsCase &c : cases)
        EXPECT_EQ(substringWithinBoundsLeftRight(c.text, c.left, c.right), c.expected) << c.name;
}

} // namespace
