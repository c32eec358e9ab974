/*
 * Checks the property list reader and writer with small documents built in memory, with files in
 * temporary folders, and against other programs that handle the same format. Tables of cases fix
 * what text is accepted, what is refused and what the writer emits, while loops with a fixed
 * random seed damage valid files and test what must hold for whatever comes out. Trees are built,
 * written to XML, parsed again and compared, so reader and writer are often tested through each
 * other; the literal bytes in the layout and escaping tests and the peer programs keep them from
 * merely agreeing in error. The tests share only constants and helper functions, so they can run
 * in any order.
 */
#include "platform/PropertyList.h"

#include "PlistPeer.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The same bytes serve two ends: they open the inputs made by plist(), and the layout test expects
// the writer to produce them exactly. A change made here for the sake of an input also changes
// what toXml() has to write.
const QByteArray kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// The body goes in unescaped and unchecked, so a case can pass broken markup and the damage stays
// where the case put it, inside an otherwise complete document.
QByteArray plist(const QByteArray &body)
{
    return kHeader + "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

QString stringAt(const PlistValue &root, const char *key)
{
    return root.dict() ? root.dict()->string(QString::fromLatin1(key)) : QStringLiteral("<none>");
}

struct ReadCase
{
    // Streamed into each failure message, since a loop over a table would otherwise not show which
    // row failed.
    const char *name;
    QByteArray input;
    QString expected; // the text under key "v"
};

TEST(PropertyListRead, TextIsDecodedAndControlCharactersAreTolerated)
{
    // Where a case holds a NUL, its length has to survive: the raw NUL row builds the document
    // with an @ and replaces it afterwards, as a NUL in the literal would end the conversion to
    // QByteArray. That replaces every @ in the document, so neither the header nor that row may
    // use one for anything else. Expected texts with a NUL pass their length, 3 for a, NUL, b.
    const ReadCase cases[] = {
        {"plain", plist("<dict><key>v</key><string>abc</string></dict>"), u"abc"_qs},
        {"empty element", plist("<dict><key>v</key><string/></dict>"), QString()},
        {"empty pair", plist("<dict><key>v</key><string></string></dict>"), QString()},
        {"whitespace kept", plist("<dict><key>v</key><string> a\n b </string></dict>"),
         u" a\n b "_qs},
        {"predefined entities",
         plist("<dict><key>v</key><string>&lt;b&gt; &amp; &quot;q&quot; &apos;</string></dict>"),
         u"<b> & \"q\" '"_qs},
        {"character references",
         plist("<dict><key>v</key><string>&#65;&#x42;&#xe9;</string></dict>"),
         QString::fromUtf8("AB\xC3\xA9")},
        {"astral reference", plist("<dict><key>v</key><string>&#x1F600;</string></dict>"),
         QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"NUL reference", plist("<dict><key>v</key><string>a&#0;b</string></dict>"),
         QString::fromUtf16(u"a\0b", 3)},
        {"raw NUL byte", plist("<dict><key>v</key><string>a@b</string></dict>").replace('@', '\0'),
         QString::fromUtf16(u"a\0b", 3)},
        {"raw control bytes", plist("<dict><key>v</key><string>a\x01\x1F\x7F</string></dict>"),
         QString::fromUtf8("a\x01\x1F\x7F")},
        {"CDATA", plist("<dict><key>v</key><string>x<![CDATA[<&>]]>y</string></dict>"),
         u"x<&>y"_qs},
        {"non-Latin UTF-8", plist("<dict><key>v</key><string>\xE6\x97\xA5\xD0\xB6</string></dict>"),
         QString::fromUtf8("\xE6\x97\xA5\xD0\xB6")},
        {"invalid UTF-8 replaced", plist("<dict><key>v</key><string>a\xFF</string></dict>"),
         QString::fromUtf8("a\xEF\xBF\xBD")},
        {"comments between elements",
         plist("<!-- c --><dict><!-- c --><key>v</key><!-- c --><string>x</string></dict>"),
         u"x"_qs},
        {"no DOCTYPE",
         "<?xml version=\"1.0\"?><plist><dict><key>v</key><string>x</string></dict>"
         "</plist>",
         u"x"_qs},
        {"no plist wrapper", "<dict><key>v</key><string>x</string></dict>", u"x"_qs},
        {"UTF-8 BOM", "\xEF\xBB\xBF" + plist("<dict><key>v</key><string>x</string></dict>"),
         u"x"_qs},
        {"internal subset without entities",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [ <!ELEMENT plist ANY> ]><plist><dict>"
         "<key>v</key><string>x</string></dict></plist>",
         u"x"_qs},
        {"later duplicate key wins",
         plist("<dict><key>v</key><string>1</string><key>v</key><string>2</string></dict>"),
         u"2"_qs},
        {"entity in key", plist("<dict><key>&#118;</key><string>x</string></dict>"), u"x"_qs},
    };
    for (const ReadCase &c : cases) {
        QString error;
        const std::optional<PlistValue> root = PropertyList::parse(c.input, &error);
        // This has to be an ASSERT, as the next line dereferences the optional. It ends the whole
        // test at the first refused row, while a wrong text below only marks the row and goes on.
        ASSERT_TRUE(root.has_value()) << c.name << ": " << error.toStdString();
        EXPECT_EQ(stringAt(*root, "v"), c.expected) << c.name;
    }
}

// The text still carries encoding="UTF-8" in its XML declaration although the bytes are UTF-16, so
// the byte order mark has to win over the declaration.
TEST(PropertyListRead, Utf16WithByteOrderMark)
{
    const QString text =
        QString::fromUtf8(plist("<dict><key>v</key><string>\xC3\xA9</string></dict>"));
    // FF FE is the little-endian mark. The units after it are copied as they lie in memory, so
    // mark and content agree on a little-endian host.
    QByteArray bytes("\xFF\xFE");
    // The size is counted in 16-bit units and append() wants bytes, hence the factor of two.
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    const std::optional<PlistValue> root = PropertyList::parse(bytes);
    ASSERT_TRUE(root);
    EXPECT_EQ(stringAt(*root, "v"), QString::fromUtf8("\xC3\xA9"));
}

// Reads one value of each kind from a single dictionary and checks the type where the value alone
// could mislead: a false could also be what a failed conversion gives.
TEST(PropertyListRead, OtherKindsAreRead)
{
    // The spaces around -42 and the line breaks and tabs inside the data must be ignored. The data
    // decodes in two groups: AAEC gives 00 01 02 and /w== gives the single byte FF.
    const QByteArray input = plist("<dict>"
                                   "<key>i</key><integer> -42 </integer>"
                                   "<key>r</key><real>2.5</real>"
                                   "<key>t</key><true/>"
                                   "<key>f</key><false/>"
                                   "<key>d</key><date>2010-03-04T05:06:07Z</date>"
                                   "<key>b</key><data>\n\tAAEC\n\t/w==\n</data>"
                                   "<key>a</key><array><string>x</string><array/><dict/></array>"
                                   "</dict>");
    const std::optional<PlistValue> root = PropertyList::parse(input);
    ASSERT_TRUE(root);
    const PlistDict &d = *root->dict();
    EXPECT_EQ(d.find(u"i")->type(), PlistValue::Type::Integer);
    EXPECT_EQ(d.find(u"i")->toInteger(), -42);
    EXPECT_EQ(d.find(u"r")->toReal(), 2.5);
    EXPECT_TRUE(d.find(u"t")->toBool());
    EXPECT_EQ(d.find(u"f")->type(), PlistValue::Type::Boolean);
    EXPECT_FALSE(d.find(u"f")->toBool());
    EXPECT_EQ(d.find(u"d")->toDate(), QDateTime(QDate(2010, 3, 4), QTime(5, 6, 7), Qt::UTC));
    // The length is given because the first byte is a NUL, which would otherwise make the expected
    // array empty.
    EXPECT_EQ(d.find(u"b")->toData(), QByteArray("\x00\x01\x02\xFF", 4));
    const PlistArray *a = d.find(u"a")->array();
    ASSERT_TRUE(a);
    // The elements are fetched by index below, so a wrong count has to stop the test here.
    ASSERT_EQ(a->size(), 3);
    EXPECT_EQ(a->at(0).toString(), u"x"_qs);
    EXPECT_TRUE(a->at(1).isArray());
    EXPECT_TRUE(a->at(2).isDict());
    // Scalars never pass for strings.
    EXPECT_EQ(d.string(u"i"), QString());
}

struct RefuseCase
{
    const char *name;
    QByteArray input;
};

// Each row must give no tree and also a reason. The wording of the reason is not compared, so
// messages can change freely as long as none is empty.
TEST(PropertyListRead, MalformedAndHostileInputIsRefused)
{
    // Several rows have an accepted twin in the reading table, which shows what exactly is
    // refused: a DOCTYPE with an internal subset passes there, but one declaring an entity fails
    // here. The truncated row keeps 60 bytes; the XML declaration and its newline take 39, so the
    // cut falls inside the DOCTYPE, before any element.
    const RefuseCase cases[] = {
        {"empty", ""},
        {"not XML", "hello world"},
        {"binary signature", "bplist00\x01\x02"},
        {"entity declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"x\">]><plist><string>&a;</string>"
         "</plist>"},
        {"entity expansion bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
         "\"&lol;&lol;&lol;&lol;\">]><plist><string>&lol2;</string></plist>"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<plist><string>&x;</string></plist>"},
        {"undeclared entity", plist("<string>&nbsp;</string>")},
        {"bare ampersand", plist("<string>a & b</string>")},
        {"bad character reference", plist("<string>&#xZZ;</string>")},
        {"unclosed string", plist("<dict><key>v</key><string>abc</dict>")},
        {"mismatched close", plist("<array></dict>")},
        {"key without value", plist("<dict><key>v</key></dict>")},
        {"value without key", plist("<dict><string>x</string></dict>")},
        {"element inside string", plist("<string>a<b>c</b></string>")},
        {"unknown element", plist("<dict><key>v</key><thing/></dict>")},
        {"text between elements", plist("<array>junk<string>x</string></array>")},
        {"truncated", plist("<dict><key>v</key><string>x</string></dict>").left(60)},
        {"two roots", plist("<string>a</string><string>b</string>")},
        {"content after the root", plist("<string>a</string>") + "<string>b</string>"},
        {"empty plist", "<plist></plist>"},
        {"unterminated comment", plist("<!-- <string>a</string>")},
        {"unterminated CDATA", plist("<string><![CDATA[abc</string>")},
    };
    for (const RefuseCase &c : cases) {
        QString error;
        EXPECT_FALSE(PropertyList::parse(c.input, &error).has_value()) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

// Both limits are inclusive, and each is tested on its two sides: 64 nested arrays pass with a
// depth of 64 and 65 fail, so the plist element around them does not count as a level. A document
// of exactly maxBytes passes and fails once the limit is one byte lower.
TEST(PropertyListRead, LimitsOnDepthAndSize)
{
    auto nested = [](int depth) {
        return plist(QByteArray("<array>").repeated(depth) +
                     QByteArray("</array>").repeated(depth));
    };
    PlistLimits limits;
    limits.maxDepth = 64;
    EXPECT_TRUE(PropertyList::parse(nested(64), nullptr, limits).has_value());
    EXPECT_FALSE(PropertyList::parse(nested(65), nullptr, limits).has_value());
    // The default bound stops a file made to exhaust the stack.
    EXPECT_FALSE(PropertyList::parse(nested(100000)).has_value());

    // Back to the defaults, so that the size checks do not run with the depth limit set above.
    limits = PlistLimits();
    const QByteArray small = plist("<string>x</string>");
    // The size is that of the whole input, header and wrapper included, not only of the string
    // element.
    limits.maxBytes = small.size();
    EXPECT_TRUE(PropertyList::parse(small, nullptr, limits).has_value());
    limits.maxBytes = small.size() - 1;
    QString error;
    EXPECT_FALSE(PropertyList::parse(small, &error, limits).has_value());
    EXPECT_FALSE(error.isEmpty());
}

// Keys may come in any order and repeat: the tree is sorted and the last of equal keys holds,
// as inserting them one by one would give.
TEST(PropertyListRead, KeysInAnyOrderAndRepeatedKeys)
{
    struct KeysCase
    {
        const char *name;
        QByteArray body;
        QStringList keys;
        QString v;
    };
    // Equal keys appear both side by side and with others between them. In the third row the file
    // order is v, b, v, a and the result must be a, b, v with v holding "last", so whichever v
    // came later must still be known once the keys are sorted.
    const KeysCase cases[] = {
        {"in order",
         "<key>a</key><string>1</string><key>v</key><string>2</string>",
         {"a", "v"},
         "2"},
        {"reversed",
         "<key>v</key><string>2</string><key>a</key><string>1</string>",
         {"a", "v"},
         "2"},
        {"repeated, last holds",
         "<key>v</key><string>first</string><key>b</key><string>x</string>"
         "<key>v</key><string>last</string><key>a</key><string>y</string>",
         {"a", "b", "v"},
         "last"},
        {"repeated in a row",
         "<key>v</key><string>1</string><key>v</key><string>2</string>",
         {"v"},
         "2"},
    };
    for (const KeysCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PlistValue> root =
            PropertyList::parse(plist("<dict>" + c.body + "</dict>"));
        ASSERT_TRUE(root.has_value());
        // Comparing the full list also shows that a repeated key is stored once, which looking up
        // "v" alone would not.
        EXPECT_EQ(root->dict()->keys(), c.keys);
        EXPECT_EQ(stringAt(*root, "v"), c.v);
    }
}

// Short values are shared between the places they repeat at: each still reads back as written,
// however many distinct ones there are and however their bytes collide.
TEST(PropertyListRead, RepeatedShortValuesReadBackAsWritten)
{
    PlistArray items;
    // The four strings repeat at different rates. Kind has 2 values and Long has 5, N comes round
    // every 997 items, and Tag keeps the last two base-36 digits, so items 407, 1703 and 2999 all
    // carry "bb". Many distinct short values and many repeats thus occur in one file.
    for (int i = 0; i < 3000; ++i) {
        PlistDict item;
        item.setString(u"Kind"_qs, i % 3 ? u"Image"_qs : u"Movie"_qs);
        item.setString(u"N"_qs, QString::number(i % 997));
        item.setString(u"Tag"_qs, QString::number(i, 36).right(2));
        item.setString(u"Long"_qs, u"a longer value "_qs + QString::number(i % 5));
        items.append(PlistValue(item));
    }
    const PlistValue root(items);
    const std::optional<PlistValue> read = PropertyList::parse(PropertyList::toXml(root));
    ASSERT_TRUE(read.has_value());
    // Compares the whole trees, so one value mixed up with another anywhere among the 3000 items
    // fails the test.
    EXPECT_TRUE(*read == root);
}

// A filter leaves values out of the tree, never out of the checks: a file is accepted or
// refused as it is read whole, for the same reason, and the tree is the whole one without the
// entries the filter left out. The root's entries are told as they are built, as the tree
// holds them.
TEST(PropertyListRead, FilteredReadChecksEverythingAndKeepsWhatIsAsked)
{
    // Scopes here count the dictionaries around an entry, from 1 for the root's.
    const auto kept = [](int nesting, const QString &key) {
        // Skip is dropped at every level, but File only one dictionary below the root. A filter
        // that looked at the key and ignored the level would therefore give a different tree.
        return key != u"Skip" && !(nesting == 1 && key == u"File");
    };
    // The result is both the answer and the scope for what lies beneath: 0 leaves the entry out,
    // anything else is passed in for the keys inside it. Items is asked at scope 1 and returns 2,
    // so File in an item is judged as kept(1, File) and dropped, while the root's own File is
    // judged as kept(0, File) and stays.
    const PropertyList::KeyFilter keep = [&](int scope, QByteArrayView key) {
        return kept(scope - 1, QString::fromUtf8(key)) ? scope + 1 : 0;
    };
    // The model the filter is compared with: it takes the tree that was read whole and removes
    // entries afterwards by the same rule. It is a std::function because it calls itself by name,
    // which a lambda held in an auto variable cannot do.
    const std::function<PlistValue(const PlistValue &, int)> pruned = [&](const PlistValue &value,
                                                                          int nesting) {
        // An array passes its nesting on unchanged, as only dictionaries count; the entries of a
        // dictionary hand on one more.
        if (const PlistArray *array = value.array()) {
            PlistArray items;
            for (const PlistValue &item : *array)
                items.append(pruned(item, nesting));
            return PlistValue(items);
        }
        if (const PlistDict *dict = value.dict()) {
            PlistDict entries;
            for (const PlistDict::Entry &entry : *dict)
                if (kept(nesting, entry.key))
                    entries.insert(entry.key, pruned(entry.value, nesting + 1));
            return PlistValue(entries);
        }
        return value;
    };

    // This goes under Skip in both items and in the root, so that random damage can also land in
    // dates, data and escaped text that the filtered read leaves out but still has to check.
    PlistDict hidden;
    hidden.setString(u"Note"_qs, u"a <b> & c"_qs);
    hidden.insert(u"When"_qs,
                  PlistValue::fromDate(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC)));
    hidden.insert(u"Bytes"_qs, PlistValue::fromData("xyz"));
    hidden.insert(u"Flags"_qs, PlistValue(PlistArray{PlistValue::fromBool(true),
                                                     PlistValue::fromReal(1.5), PlistValue()}));
    PlistDict item;
    item.setString(u"File"_qs, u"x&y.jpg"_qs);
    item.setString(u"ID"_qs, u"7"_qs);
    item.insert(u"Skip"_qs, PlistValue(hidden));
    PlistDict root;
    root.insert(u"Items"_qs, PlistValue(PlistArray{PlistValue(item), PlistValue(item)}));
    root.insert(u"Skip"_qs, PlistValue(PlistArray{PlistValue(hidden)}));
    root.setString(u"File"_qs, u"kept at the top"_qs);
    const QByteArray full = PropertyList::toXml(root);

    // After the intact file come documents whose oddity sits entirely under Skip, where a reader
    // that jumped over unwanted values would miss it. For the 300 nested arrays the test does not
    // say whether the default depth limit allows them, only that both reads decide alike.
    QList<QByteArray> inputs = {
        full,
        plist("<dict><key>Skip</key><string>&nbsp;</string></dict>"),
        plist("<dict><key>Skip</key><dict><key>v</key></dict></dict>"),
        plist("<dict><key>Skip</key><dict><string>x</string></dict></dict>"),
        plist("<dict><key>Skip</key><array><thing/></array></dict>"),
        plist("<dict><key>Skip</key><string><![CDATA[abc</string></dict>"),
        plist("<dict><key>Skip</key><array></dict></dict>"),
        plist("<dict><key>Skip</key>" + QByteArray("<array>").repeated(300) +
              QByteArray("</array>").repeated(300) + "</dict>"),
    };
    // Mostly characters that mean something in markup, so that a single change is likely to alter
    // the structure. The array has no terminator of its own, so sizeof gives exactly the 12
    // choices, the NUL among them.
    const char replacements[] = {'<', '>', '/', '&', ';', '#', '[', ']', '"', '\0', 'x', '!'};
    // A fixed seed makes every run damage the same bytes, so an input number in a failure message
    // leads back to the same input.
    quint32 seed = 54321;
    auto next = [&seed] {
        // A linear congruential step that relies on unsigned wraparound. The lowest bits of such a
        // generator repeat after very few steps, so the shift throws eight of them away before the
        // caller takes a remainder.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = full;
        // Each change draws two numbers, first the character and then the position, as C++17
        // evaluates the right side of an assignment first. Both changes may hit the same byte, or
        // put back the character that was there.
        for (int k = 0; k < 2; ++k)
            bytes[next() % bytes.size()] = replacements[next() % sizeof(replacements)];
        inputs.append(bytes);
    }
    int trees = 0;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        QString wholeError, filteredError;
        // Gathers what the callback reports for this input only. It is looked at only when the
        // read succeeds, as entries may have been told before the damage was reached.
        QList<PlistDict::Entry> told;
        const auto whole = PropertyList::parse(inputs[i], &wholeError);
        const auto filtered =
            PropertyList::parse(inputs[i], &filteredError, PlistLimits(), keep,
                                [&told](const QString &key, const PlistValue &value) {
                                    told.append({key, value});
                                });
        // Both reads must agree before anything is dereferenced: below, only the whole result is
        // tested, and the filtered one is then taken to exist.
        ASSERT_EQ(filtered.has_value(), whole.has_value()) << "input " << i;
        EXPECT_EQ(filteredError, wholeError) << "input " << i;
        if (whole) {
            ++trees;
            // Nesting starts at 0 here to match the filter, which subtracts one from the root's
            // scope of 1.
            EXPECT_TRUE(*filtered == pruned(*whole, 0)) << "input " << i;
            // Entries are told for a root dictionary only. Building a dictionary from them must
            // give the filtered root again, so none may be missing, extra or different.
            if (filtered->isDict()) {
                EXPECT_TRUE(PlistDict::fromEntries(told) == *filtered->dict()) << "input " << i;
            }
        }
    }
    // The intact file accounts for one tree, so at least one more input has to parse; otherwise
    // the comparisons above would hardly have been tried.
    EXPECT_GT(trees, 1);
}

// Only regular files are read: a device or a pipe is refused at once, never read without end
// or waited on.
TEST(PropertyListRead, OnlyRegularFilesAreRead)
{
    QTemporaryDir dir;
    // Nothing ever opens the pipe for writing. A plain blocking open for reading would wait for a
    // writer, so a reader that does not look at the kind of file first would hang the test here.
    const QString fifo = dir.filePath(QStringLiteral("pipe.plist"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // The three paths fail in different ways if read blindly: the device never ends, the pipe
    // waits and the folder has no bytes to give.
    for (const QString &path : {QStringLiteral("/dev/zero"), fifo, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        QString error;
        EXPECT_FALSE(PropertyList::readFile(path, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
    const QString file = dir.filePath(QStringLiteral("list.plist"));
    const QByteArray small = plist("<string>x</string>");
    ASSERT_TRUE(TestSupport::writeFile(file, small));
    PlistLimits limits;
    // The size limit has to hold for files as it does for bytes in memory, with the same inclusive
    // edge.
    limits.maxBytes = small.size();
    EXPECT_TRUE(PropertyList::readFile(file, nullptr, limits).has_value());
    limits.maxBytes = small.size() - 1;
    EXPECT_FALSE(PropertyList::readFile(file, nullptr, limits).has_value());
}

// Every prefix of a valid file is either refused cleanly or (at full length) read.
TEST(PropertyListRead, TruncatedFilesNeverCrash)
{
    PlistDict item;
    item.setString(u"File"_qs, u"a&b <c>.jpg"_qs);
    item.insert(u"N"_qs, PlistValue::fromInteger(3));
    item.insert(u"D"_qs, PlistValue::fromData("xyz"));
    PlistDict root;
    root.insert(u"Items"_qs, PlistValue(PlistArray{PlistValue(item), PlistValue(item)}));
    const QByteArray full = PropertyList::toXml(root);
    // Starts with the empty prefix. The closing </plist> and its newline are 9 bytes, and the loop
    // stops before them, so the longest prefix tried ends with the root's </dict> and is refused
    // only because the plist element is still open.
    for (qsizetype n = 0; n < full.size() - 1; ++n) {
        // The last bytes are a newline after the root; the document is complete before them.
        if (n >= full.size() - 9)
            break;
        EXPECT_FALSE(PropertyList::parse(full.left(n)).has_value()) << "prefix " << n;
    }
    EXPECT_TRUE(PropertyList::parse(full).has_value());
}

// Bytes placed so that they end exactly where a page that cannot be read begins: a parser
// that reads one byte past its input dies on the spot, sanitizer or not.
class GuardedBytes
{
public:
    // Maps twice kPages pages in one piece and takes all access away from the upper half, so that
    // the guard directly follows the writable half.
    GuardedBytes()
    {
        m_page = size_t(sysconf(_SC_PAGESIZE));
        m_base = static_cast<char *>(mmap(nullptr, 2 * kPages * m_page, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // mmap reports failure with MAP_FAILED, which is not null. Turning it into null leaves one
        // value for ready() and the destructor to test.
        if (m_base == MAP_FAILED)
            m_base = nullptr;
        else
            mprotect(m_base + kPages * m_page, kPages * m_page, PROT_NONE);
    }
    ~GuardedBytes()
    {
        if (m_base)
            munmap(m_base, 2 * kPages * m_page);
    }
    // The object owns its mapping, and a copy would unmap the same pages a second time.
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;

    // Has to be checked before place(), which does its arithmetic on the base without testing it.
    bool ready() const { return m_base != nullptr; }
    // Copies the bytes up against the guard: with 4096-byte pages, 100 bytes start at offset 16284
    // and end at 16384, where the guard begins. The input must fit into kPages pages. The view
    // points into the mapping, so it holds only until the next place() or the end of this object.
    QByteArrayView place(const QByteArray &bytes)
    {
        char *start = m_base + kPages * m_page - size_t(bytes.size());
        std::memcpy(start, bytes.constData(), size_t(bytes.size()));
        return QByteArrayView(start, bytes.size());
    }

private:
    static constexpr size_t kPages = 4;
    size_t m_page = 0;
    char *m_base = nullptr;
};

// Damaged bytes anywhere give a tree that writes and reads back alike, or a refusal that says
// why, and never a read outside the input.
TEST(PropertyListRead, MutatedFilesGiveATreeOrAReason)
{
    PlistDict item;
    item.setString(u"File"_qs, u"x&y.jpg"_qs);
    item.insert(u"Flag"_qs, PlistValue::fromBool(true));
    item.insert(u"When"_qs,
                PlistValue::fromDate(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC)));
    PlistDict root;
    root.insert(u"Items"_qs, PlistValue(PlistArray{PlistValue(item)}));
    // The front part adds an empty internal subset and a comment, so that damage can also strike
    // brackets and comment marks ahead of the written file.
    const QByteArray full = "<!DOCTYPE plist [ ]><!-- c -->" + PropertyList::toXml(root);
    const char replacements[] = {'<', '>', '/', '&', ';', '#', '[', ']', '"', '\0', 'x', '!'};
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    GuardedBytes guarded;
    // Without the mapping the rounds below would copy to an invalid address, so the test ends
    // here.
    ASSERT_TRUE(guarded.ready());
    int trees = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes = full;
        for (int k = 0; k < 3; ++k)
            bytes[next() % bytes.size()] = replacements[next() % sizeof(replacements)];
        QString error;
        // The parser is given the guarded copy and not the QByteArray, whose terminating NUL would
        // let a read one byte too far go unnoticed.
        const auto tree = PropertyList::parse(guarded.place(bytes), &error);
        if (!tree) {
            EXPECT_FALSE(error.isEmpty()) << "round " << round;
            continue;
        }
        ++trees;
        // Writing drops what XML cannot hold (a NUL, say), so the first copy may differ from
        // the tree; from then on a tree and its written form must agree.
        const auto copy = PropertyList::parse(PropertyList::toXml(*tree));
        ASSERT_TRUE(copy) << "round " << round;
        const auto again = PropertyList::parse(PropertyList::toXml(*copy));
        ASSERT_TRUE(again) << "round " << round;
        EXPECT_TRUE(*again == *copy) << "round " << round;
    }
    EXPECT_GT(trees, 0) << "some damage (inside a string, say) still leaves a tree";
}

// Uses a real binary file from another program, as the short signature in the refusal table shows
// only that made-up bytes are turned away. It is skipped where the tool is not installed.
TEST(PropertyListRead, BinaryFromPlistutilIsRefusedCleanly)
{
    if (!TestSupport::haveProgram(u"plistutil"_qs))
        GTEST_SKIP() << "plistutil missing";
    QTemporaryDir dir;
    const QString xml = dir.filePath(u"in.plist"_qs);
    const QString bin = dir.filePath(u"out.plist"_qs);
    ASSERT_TRUE(TestSupport::writeFile(
        xml, plist("<dict><key>Head</key><dict/><key>Items</key><array/></dict>")));
    ASSERT_EQ(
        QProcess::execute(u"plistutil"_qs, {u"-i"_qs, xml, u"-o"_qs, bin, u"-f"_qs, u"bin"_qs}), 0);
    // Makes sure the tool really wrote the binary form; otherwise the refusal below could have
    // some other cause.
    ASSERT_TRUE(PropertyList::isBinary(TestSupport::readFile(bin)));
    QString error;
    EXPECT_FALSE(PropertyList::readFile(bin, &error).has_value());
    // The reason must name the format, so that a user is not told merely that the XML is
    // malformed.
    EXPECT_TRUE(error.contains(u"binary"_qs)) << error.toStdString();
}

// Each value is checked twice, as raw bytes in the file and as read back. The first catches a
// wrong escape that our own reader would undo, the second a correct-looking file that reads
// differently.
TEST(PropertyListWrite, EscapesTextAndDropsWhatXmlCannotHold)
{
    struct WriteCase
    {
        const char *name;
        QString value;
        QByteArray written; // the <string> element's content in the file
        QString readBack;
    };
    // The markup row would add a Star key if its text were written raw. The CR goes out as a
    // reference because XML readers turn a literal CR LF into a single LF, which would lose it.
    // Quotes stay as they are, since they have no special meaning in element content.
    const WriteCase cases[] = {
        {"markup", u"</string><key>Star</key><string>5"_qs,
         "&lt;/string&gt;&lt;key&gt;Star&lt;/key&gt;&lt;string&gt;5",
         u"</string><key>Star</key><string>5"_qs},
        {"ampersand and quotes", u"a&b \"c\" 'd'"_qs, "a&amp;b \"c\" 'd'", u"a&b \"c\" 'd'"_qs},
        {"NUL dropped", QString::fromUtf16(u"a\0b", 3), "ab", u"ab"_qs},
        {"C0 dropped, TAB LF kept", QString::fromUtf16(u"\x01\t\n\x1B\x1F", 5), "\t\n", u"\t\n"_qs},
        {"CR as reference", u"a\r\nb"_qs, "a&#13;\nb", u"a\r\nb"_qs},
        {"non-characters dropped", QString::fromUtf16(u"a\xFFFE\xFFFF", 3), "a", u"a"_qs},
        {"non-Latin", QString::fromUtf8("\xE6\x97\xA5\xF0\x9F\x98\x80"),
         "\xE6\x97\xA5\xF0\x9F\x98\x80", QString::fromUtf8("\xE6\x97\xA5\xF0\x9F\x98\x80")},
    };
    for (const WriteCase &c : cases) {
        PlistDict root;
        root.setString(u"v"_qs, c.value);
        const QByteArray xml = PropertyList::toXml(root);
        // Matching the tags on both sides of the content makes any additional or missing character
        // fail.
        EXPECT_TRUE(xml.contains("<string>" + c.written + "</string>"))
            << c.name << ": " << xml.toStdString();
        const std::optional<PlistValue> back = PropertyList::parse(xml);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(stringAt(*back, "v"), c.readBack) << c.name;
    }
}

// Keys are inserted as Title before Format and Items before Head, the reverse of what the file
// must show. The comparison is byte for byte, so the header, the tabs, the short form of an empty
// array and the final newline are all part of what is fixed here.
TEST(PropertyListWrite, LayoutIsDeterministicWithSortedKeys)
{
    PlistDict head;
    head.setString(u"Title"_qs, u"T"_qs);
    head.setString(u"Format"_qs, u"F"_qs);
    PlistDict root;
    root.insert(u"Items"_qs, PlistValue(PlistArray()));
    root.insert(u"Head"_qs, PlistValue(head));
    const QByteArray expected = kHeader + "<plist version=\"1.0\">\n"
                                          "<dict>\n"
                                          "\t<key>Head</key>\n"
                                          "\t<dict>\n"
                                          "\t\t<key>Format</key>\n"
                                          "\t\t<string>F</string>\n"
                                          "\t\t<key>Title</key>\n"
                                          "\t\t<string>T</string>\n"
                                          "\t</dict>\n"
                                          "\t<key>Items</key>\n"
                                          "\t<array/>\n"
                                          "</dict>\n"
                                          "</plist>\n";
    EXPECT_EQ(PropertyList::toXml(root), expected);
}

TEST(PropertyListWrite, WriteFileIsWholeOrNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.plist"_qs);
    PlistDict root;
    root.setString(u"k"_qs, u"first"_qs);
    ASSERT_TRUE(PropertyList::writeFile(path, root));
    // A folder in the way: the write fails and says so.
    QString error;
    EXPECT_FALSE(PropertyList::writeFile(dir.filePath(u"missing/a.plist"_qs), root, &error));
    EXPECT_FALSE(error.isEmpty());
    // The second obstacle is a folder at the target path itself. It is given a subfolder because a
    // folder with content cannot be replaced by renaming a file over it.
    const QString blocked = dir.filePath(u"blocked"_qs);
    ASSERT_TRUE(QDir().mkpath(blocked + u"/inside"_qs));
    EXPECT_FALSE(PropertyList::writeFile(blocked, root));
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"a.plist"_qs})
        << "no temporary file left behind";
    // The failed writes went to other paths, and the file written first must still read back as it
    // was.
    const std::optional<PlistValue> back = PropertyList::readFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(stringAt(*back, "k"), u"first"_qs);
}

// A tree with awkward text and every kind, as python's plistlib sees it.
PlistValue awkwardTree()
{
    // Texts that tempt a writer or reader to go wrong: endings of CDATA and comments, characters
    // beyond 16 bits, outer spaces, an empty string, and a literal &amp; that must be escaped once
    // more to come back unchanged.
    const QString awkward[] = {
        u"<tag> & \"quoted\" 'single' ]]> -->"_qs,
        QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0"
                          "\xB0 \xCE\xB1\xCE\xB2 \xF0\x9F\x93\xB7"),
        u"  leading and trailing  "_qs,
        u"tab\tnewline\nend"_qs,
        QString(),
        u"&amp; literally"_qs,
    };
    PlistArray items;
    for (int i = 0; i < 40; ++i) {
        PlistDict item;
        item.setString(u"ID"_qs, QString::number(i + 1));
        // The number keeps each File distinct and not empty. The next key takes a text without a
        // number, so the empty string does occur, first at i = 3, and that key itself holds markup
        // and a non-ASCII letter.
        item.setString(u"File"_qs, awkward[i % 6] + QString::number(i));
        item.setString(QString::fromUtf8("Schl\xC3\xBCssel <&>"), awkward[(i + 1) % 6]);
        items.append(PlistValue(item));
    }
    PlistDict other;
    // Too large for 32 bits, and below, 0.1 has no exact binary form, so both show a loss of range
    // or digits.
    other.insert(u"int"_qs, PlistValue::fromInteger(-1234567890123LL));
    other.insert(u"real"_qs, PlistValue::fromReal(0.1));
    other.insert(u"yes"_qs, PlistValue::fromBool(true));
    other.insert(u"no"_qs, PlistValue::fromBool(false));
    other.insert(u"when"_qs,
                 PlistValue::fromDate(QDateTime(QDate(2009, 12, 31), QTime(23, 59, 58), Qt::UTC)));
    // The length of 10 covers the leading NUL. The space after \x10 also ends the escape, which
    // would otherwise take in the b of the word.
    other.insert(u"bytes"_qs, PlistValue::fromData(QByteArray("\x00\xFF\x10 binary", 10)));
    PlistDict root;
    root.insert(u"Items"_qs, PlistValue(items));
    root.insert(u"Other"_qs, PlistValue(other));
    PlistDict head;
    head.setString(u"Title"_qs, awkward[1]);
    root.insert(u"Head"_qs, PlistValue(head));
    return PlistValue(root);
}

// Both sides are turned into JSON values for the comparison, one by plistlib from the file and one
// from the tree in memory, so our own parser has no part in it.
TEST(PropertyListPeer, PlistlibReadsWhatWeWrite)
{
    QTemporaryDir dir;
    const PlistValue tree = awkwardTree();
    const QString path = dir.filePath(u"ours.plist"_qs);
    ASSERT_TRUE(PropertyList::writeFile(path, tree));
    QString error;
    const std::optional<QJsonValue> theirs =
        PlistPeer::readWithPlistlib(path, dir.filePath(u"ours.json"_qs), &error);
    ASSERT_TRUE(theirs) << error.toStdString();
    EXPECT_EQ(*theirs, PlistPeer::toJson(tree));
    // A second opinion on the file being well-formed XML, taken only where xmllint is installed.
    if (TestSupport::haveProgram(u"xmllint"_qs)) {
        EXPECT_EQ(QProcess::execute(u"xmllint"_qs, {u"--noout"_qs, path}), 0);
    }
}

// The opposite direction: plistlib writes the tree from JSON and our reader must arrive at the
// same JSON. The flag after the path selects the form, false for XML here and true for binary
// below.
TEST(PropertyListPeer, WeReadWhatPlistlibWrites)
{
    QTemporaryDir dir;
    const PlistValue tree = awkwardTree();
    const QString path = dir.filePath(u"theirs.plist"_qs);
    QString error;
    ASSERT_TRUE(PlistPeer::writeWithPlistlib(PlistPeer::toJson(tree), dir.filePath(u"in.json"_qs),
                                             path, false, &error))
        << error.toStdString();
    const std::optional<PlistValue> ours = PropertyList::readFile(path, &error);
    ASSERT_TRUE(ours) << error.toStdString();
    EXPECT_EQ(PlistPeer::toJson(*ours), PlistPeer::toJson(tree));

    // The same content in plistlib's binary form is refused, not misread.
    const QString binary = dir.filePath(u"theirs.bplist"_qs);
    ASSERT_TRUE(PlistPeer::writeWithPlistlib(PlistPeer::toJson(tree), dir.filePath(u"in.json"_qs),
                                             binary, true));
    EXPECT_FALSE(PropertyList::readFile(binary).has_value());
}

} // namespace
