/*
 * Checks the keyword panel's operations on three kinds of data: the keyword text stored in each
 * item, a fixed-length list of keyword slots, and named groups kept in a property list array.
 * Items hold their keywords as one string with a semicolon after each, which is why a keyword
 * containing a semicolon is refused. Slot lists keep their length through every move, drop, merge
 * and import, with empty strings for free slots. The last test writes the slots to a text file,
 * reads them back and tries files that must be refused.
 */
#include "app/annotate/KeywordOperations.h"

#include "TestSupport.h"
#include "app/document/KeywordSlots.h"
#include "platform/PropertyList.h"
#include "store/DataListHandle.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace KeywordOperations;

namespace {

const QString kKeywords = QStringLiteral("Keywords");

// Items whose `Keywords` are the given values, IDs from 1.
void fill(DataListHandle &list, const QStringList &values)
{
    for (const QString &value : values) {
        // A fatal assertion needs a function returning void, and a failure here leaves this helper
        // only, not the test that called it.
        ASSERT_TRUE(list.addItem());
        list.setItemToValueByID(kKeywords, value, list.getItemCount());
    }
}

// The values come in ID order, so position 0 belongs to item 1.
QStringList values(const DataListHandle &list)
{
    QStringList all;
    for (int id = 1; id <= list.getItemCount(); ++id)
        all.append(list.getItemByID(kKeywords, id));
    return all;
}

// Fills the rest with empty strings up to the full slot count; the given list must not be longer
// than that.
QStringList slotsOf(const QStringList &used)
{
    QStringList slotList(KeywordSlots::kCount);
    for (int i = 0; i < used.size(); ++i)
        slotList[i] = used.at(i);
    return slotList;
}

} // namespace

TEST(KeywordOperations, TickingAndRenamingRewriteOnlyTheItemsThatChange)
{
    struct Case
    {
        const char *name;
        QStringList before;
        // The operation under test, run once on a list freshly filled from the values before it.
        std::function<void(DataListHandle &)> act;
        QStringList after;
    };
    // State 1 and the mixed state -1 both add the keyword where it is missing, and 0 removes one
    // occurrence. An item that needs no change keeps its text as it is, even a;;b; with its empty
    // part, while adding c to it gives a;b;c;. Keywords are compared whole, so sea does not match
    // seaside.
    const Case cases[] = {
        {"tick on appends to the item that lacks it",
         {"a;", "sea;"},
         [](DataListHandle &l) {
             setKeyword(l, "sea", 1, {1, 2});
         },
         {"a;sea;", "sea;"}},
        {"mixed state adds like on",
         {"", "sea;"},
         [](DataListHandle &l) {
             setKeyword(l, "sea", -1, {1, 2});
         },
         {"sea;", "sea;"}},
        {"tick off removes the first occurrence only",
         {"x;x;"},
         [](DataListHandle &l) { setKeyword(l, "x", 0, {1}); },
         {"x;"}},
        {"an item lacking the keyword is not rewritten",
         {"a;;b;", "x;"},
         [](DataListHandle &l) {
             setKeyword(l, "x", 0, {1, 2});
         },
         {"a;;b;", ""}},
        {"a changed item drops empty parts",
         {"a;;b;"},
         [](DataListHandle &l) { setKeyword(l, "c", 1, {1}); },
         {"a;b;c;"}},
        {"a keyword with ; is refused",
         {"a;"},
         [](DataListHandle &l) { setKeyword(l, "b;c", 1, {1}); },
         {"a;"}},
        {"rename in every item",
         {"sea;sun;", "sun;", "sea;"},
         [](DataListHandle &l) { updateKeyword(l, "sea", "ocean"); },
         {"ocean;sun;", "sun;", "ocean;"}},
        {"rename to empty removes",
         {"sea;sun;", "sea;"},
         [](DataListHandle &l) { updateKeyword(l, "sea", ""); },
         {"sun;", ""}},
        {"rename does not touch a longer keyword",
         {"seaside;"},
         [](DataListHandle &l) { updateKeyword(l, "sea", "ocean"); },
         {"seaside;"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataListHandle list;
        fill(list, c.before);
        c.act(list);
        EXPECT_EQ(values(list), c.after);
    }
}

TEST(KeywordOperations, CheckStatesMatchTheSingleCheck)
{
    DataListHandle list;
    fill(list, {"a;b;", "a;", "a;a;c;", ""});
    const QStringList slotList = slotsOf({"a", "b", "", "c", "d"});
    struct Case
    {
        QList<int> items;
        QList<int> expected; // first five slotList
    };
    // A state is 1 when all chosen items have the keyword, -1 when some do and 0 when none do.
    // With items 1 to 3, a is in all three, b only in item 1 and c only in item 3, giving 1, -1
    // and -1. An empty slot gives 0, and so does an empty choice of items.
    const Case cases[] = {
        {{1, 2, 3}, {1, -1, 0, -1, 0}},
        {{3}, {1, 0, 0, 1, 0}},
        {{4}, {0, 0, 0, 0, 0}},
        {{}, {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const QList<int> states = checkStates(list, slotList, c.items);
        // Stops the test on a wrong size, since the loop below indexes into the result.
        ASSERT_EQ(states.size(), KeywordSlots::kCount);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(states[i], c.expected[i]);
            EXPECT_EQ(checkKeyword(list, slotList[i], c.items), c.expected[i]);
        }
    }
}

TEST(KeywordOperations, SlotMovesAndDrops)
{
    QStringList base;
    for (int i = 0; i < KeywordSlots::kCount; ++i)
        base.append(QStringLiteral("k%1").arg(i));
    struct Case
    {
        const char *name;
        int from, target;
        bool onRow;
        std::optional<int> result;
        QStringList head; // the first eight slotList after
    };
    // Dropping onto a row puts the keyword at that row's index. Dropping above a row puts it
    // before that row, and taking out an earlier slot first shifts the row up by one: 3 above 7
    // ends at 6, while 7 above 2 stays at 2. A drop that would change nothing returns no index.
    const Case cases[] = {
        {"3 onto 7", 3, 7, true, 7, {"k0", "k1", "k2", "k4", "k5", "k6", "k7", "k3"}},
        {"7 above 2", 7, 2, false, 2, {"k0", "k1", "k7", "k2", "k3", "k4", "k5", "k6"}},
        {"3 above 7", 3, 7, false, 6, {"k0", "k1", "k2", "k4", "k5", "k6", "k3", "k7"}},
        {"onto itself", 3, 3, true, std::nullopt, base.mid(0, 8)},
        {"above its own next row", 3, 4, false, std::nullopt, base.mid(0, 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList slotList = base;
        EXPECT_EQ(moveSlot(slotList, c.from, c.target, c.onRow), c.result);
        EXPECT_EQ(slotList.mid(0, 8), c.head);
        EXPECT_EQ(slotList.size(), KeywordSlots::kCount);
    }

    QStringList full = base;
    // Inserting at 2 moves k2 and all after it down by one, so k49 falls off the end of the 50
    // slots.
    EXPECT_EQ(dropText(full, "new", 2), 2);
    EXPECT_EQ(full.mid(0, 4), QStringList({"k0", "k1", "new", "k2"}));
    EXPECT_EQ(full.last(), "k48") << "the last keyword is pushed out";
    QStringList sparse = slotsOf({"a"});
    // Row 50 is one past the last index, so the drop is brought back to 49.
    EXPECT_EQ(dropText(sparse, "z", 50), 49) << "below the last row fills the last slot";
    EXPECT_EQ(sparse.last(), "z");
    EXPECT_EQ(sparse.size(), KeywordSlots::kCount);
}

TEST(KeywordOperations, GroupsSaveMergeReplaceAndDelete)
{
    PlistArray groups;
    // Empty slots and repeats are left out when saving, so sea, empty, sun, sea is stored as sea,
    // sun.
    EXPECT_EQ(saveGroup(groups, "beach", slotsOf({"sea", "", "sun", "sea"})), SaveResult::Appended);
    EXPECT_EQ(groupKeywords(groups, "beach"), QStringList({"sea", "sun"}));
    // A group needs at least one keyword and a name; without either nothing is added to the array.
    EXPECT_EQ(saveGroup(groups, "empty", slotsOf({})), SaveResult::Refused);
    EXPECT_EQ(saveGroup(groups, "", slotsOf({"a"})), SaveResult::Refused);
    EXPECT_EQ(saveGroup(groups, "city", slotsOf({"road"})), SaveResult::Appended);
    EXPECT_EQ(saveGroup(groups, "beach", slotsOf({"sand"})), SaveResult::Replaced);
    EXPECT_EQ(groupNames(groups), QStringList({"beach", "city"})) << "replaced in place";
    EXPECT_EQ(groupKeywords(groups, "beach"), QStringList({"sand"}));
    EXPECT_FALSE(deleteGroup(groups, "nosuch"));
    EXPECT_EQ(groups.size(), 2);
    EXPECT_TRUE(deleteGroup(groups, "beach"));
    EXPECT_EQ(groupNames(groups), QStringList({"city"}));

    // Merge into full slotList changes nothing.
    QStringList full;
    for (int i = 0; i < KeywordSlots::kCount; ++i)
        full.append(QStringLiteral("k%1").arg(i));
    const QStringList fullBefore = full;
    // With no free slot the merge returns false and does not push out any keyword.
    EXPECT_FALSE(mergeKeywords(full, {"sea", "sun"}));
    EXPECT_EQ(full, fullBefore);
    QStringList some = slotsOf({"sun", "", "dog"});
    // sun is already there, so only sea is added, and it takes the free slot between sun and dog.
    EXPECT_TRUE(mergeKeywords(some, {"sea", "sun"}));
    EXPECT_EQ(some.mid(0, 3), QStringList({"sun", "sea", "dog"}));

    // Replace: item 3 has sea;dog; and item 5 has sun;.
    DataListHandle list;
    fill(list, {"", "", "sea;dog;", "", "sun;"});
    const QStringList group = {"sea", "sun"};
    const QList<int> losing = itemsLosingKeywords(list, group);
    // The result holds positions from 0, not IDs: item 3 is position 2. It is listed because dog
    // is not in the group, and the same positions are passed on to the replace.
    EXPECT_EQ(losing, QList<int>({2}));
    QStringList slotList = slotsOf({"dog", "cat", "sea"});
    replaceWithKeywords(slotList, list, group, losing);
    EXPECT_EQ(slotList, slotsOf({"sea", "sun"}));
    // Item 3 loses dog but does not gain sun: replacing removes keywords outside the group and
    // adds none to items.
    EXPECT_EQ(values(list), QStringList({"", "", "sea;", "", "sun;"}));
}

TEST(KeywordOperations, KeywordFileMatchesAHandWrittenOneAndReadsBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString written = dir.filePath("export.txt");
    QFile out(written);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(keywordFileText(slotsOf({"a", "b", "c"})));
    // Closing writes out buffered data, which has to be on disk before another process compares
    // the file.
    out.close();
    // 50 lines by hand: a, b, c and 47 empty lines, CR LF between, none at the end.
    QByteArray hand = "a\r\nb\r\nc";
    // Two separators are there already, and 47 more make 49, the number between 50 lines.
    for (int i = 0; i < 47; ++i)
        hand += "\r\n";
    const QString handPath = dir.filePath("hand.txt");
    ASSERT_TRUE(TestSupport::writeFile(handPath, hand));
    // cmp exits with 0 only when both files are the same byte for byte, so line ends count too.
    EXPECT_EQ(QProcess::execute("cmp", {written, handPath}), 0);

    const std::optional<QStringList> lines = readKeywordFile(written);
    ASSERT_TRUE(lines);
    QStringList slotList = slotsOf({});
    EXPECT_TRUE(importKeywords(slotList, *lines));
    EXPECT_EQ(slotList, slotsOf({"a", "b", "c"}));

    struct Bad
    {
        const char *name;
        QByteArray bytes; // empty: a link to /dev/zero
        const char *reason;
    };
    // The large file is one byte over the limit. The device has no end, so it has to be refused by
    // its kind and not by reading it.
    const Bad bad[] = {
        {"not UTF-8", "ok\n\xff\xfe\n", "the file is not UTF-8 text"},
        {"over 1 MB", QByteArray(kMaxKeywordFileSize + 1, 'a'), "the file is larger than 1 MB"},
        {"endless device", {}, "not a regular file"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        const QString path = dir.filePath("bad.txt");
        // The cases share one path, and making a link fails while a file of that name exists.
        QFile::remove(path);
        if (b.bytes.isEmpty())
            ASSERT_TRUE(QFile::link("/dev/zero", path));
        else
            ASSERT_TRUE(TestSupport::writeFile(path, b.bytes));
        QString reason;
        EXPECT_FALSE(readKeywordFile(path, &reason));
        EXPECT_EQ(reason, QString::fromLatin1(b.reason));
    }
    QStringList mixed = slotsOf({"a"});
    // A refused entry is skipped without ending the import, so the later keywords move up and
    // leave no gap.
    EXPECT_TRUE(importKeywords(mixed, {"a", "x;y", QString("n") + QChar(0) + "ul", "cr"}));
    EXPECT_EQ(mixed.mid(0, 4), QStringList({"a", "nul", "cr", ""})) << "; refused, NUL removed";
    const QString crOnly = dir.filePath("cr.txt");
    // A lone CR ends a line just as LF does, and the blank line before three is dropped.
    ASSERT_TRUE(TestSupport::writeFile(crOnly, "one\rtwo\n\nthree"));
    EXPECT_EQ(readKeywordFile(crOnly), QStringList({"one", "two", "three"}));
}
