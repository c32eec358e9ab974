/*
 * Drives a property-list-backed item list through its handle and through the lower wrapper, which
 * reports 0 or -1 instead of true or false. Most cases turn on two orders: the array order,
 * addressed by index from 0, and the album order, addressed by ID from 1, with an index table
 * leading from an ID to an array index. Tests build a list item by item or from literal plist
 * bytes, change it, then read both orders back, since an operation may change one and must leave
 * the other alone. Saved files go to temporary folders and are read again by the list itself or by
 * plistlib, so that the writer is not judged by its own parser alone.
 */
#include "store/DataListHandle.h"

#include "PlistPeer.h"
#include "TestSupport.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>

namespace {

// Each item stores its own ID as decimal text under this key; the list rewrites that text when it
// renumbers.
const QString kID = u"ID"_qs;
const QString kFile = u"File"_qs;

// A list of n items whose `File` names them by their original ID ("f1".."fn").
void fill(DataListHandle &list, int n)
{
    // The new item's ID equals i only if the list was empty at the start, so pass a fresh list.
    // ASSERT_TRUE returns from this helper alone: after a failure the calling test goes on with a
    // shorter list.
    for (int i = 1; i <= n; ++i) {
        ASSERT_TRUE(list.addItem());
        ASSERT_TRUE(list.setItemToValueByID(kFile, u"f%1"_qs.arg(i), i));
    }
}

// The album order: the `File` of the items with ID 1..n.
QStringList albumOrder(const DataListHandle &list)
{
    // A gap in the IDs is not skipped: it reads as an empty string, so the result has one entry
    // per item and the gap shows up in the comparison.
    QStringList files;
    for (int id = 1; id <= list.getItemCount(); ++id)
        files.append(list.getItemByID(kFile, id));
    return files;
}

// The `File` values by array index, the order in which items are stored. It equals albumOrder
// until a move gives the items IDs that no longer follow their positions.
QStringList arrayOrder(const DataListHandle &list)
{
    QStringList files;
    for (int i = 0; i < list.getItemCount(); ++i)
        files.append(list.getItemByIndex(kFile, i));
    return files;
}

// The ID text of each item in array order. Moving ID 4 to the front of four items leaves f1 f2 f3
// f4 in the array, but their IDs then read 2, 3, 4, 1.
QStringList ids(const DataListHandle &list)
{
    QStringList result;
    for (int i = 0; i < list.getItemCount(); ++i)
        result.append(list.getItemByIndex(kID, i));
    return result;
}

// Counts the items that carry the temporary selection key, whatever its value. The item pointer is
// used unchecked, so call it only on lists whose elements are all dictionaries; for other elements
// getItemByIndex gives nullptr.
int flaggedCount(const DataListHandle &list)
{
    int count = 0;
    for (int i = 0; i < list.getItemCount(); ++i)
        count += list.getItemByIndex(i)->contains(u"__ovs.item.selected");
    return count;
}

// Wraps ready-made item markup in a complete document whose head holds the title "T". The text
// goes in unescaped, so callers must pass well-formed XML.
QByteArray itemsPlist(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>Head</key><dict><key>Title</key><string>T</string></dict>"
           "<key>Items</key><array>" +
           items + "</array></dict></plist>";
}

// The ID is passed as text, not as a number, so that a test can also write IDs such as "abc" or "
// 5x".
QByteArray item(const char *id, const char *file)
{
    return QByteArray("<dict><key>ID</key><string>") + id + "</string><key>File</key><string>" +
           file + "</string></dict>";
}

TEST(DataListHandle, NewListSavesEmptyHeadAndItems)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"studio.plist"_qs);
    DataListHandle list;
    EXPECT_EQ(list.getItemCount(), 0);
    ASSERT_TRUE(list.saveToFile(path));
    // plistlib reads the file and hands the content over as JSON. With no items and no head
    // values, both keys must still be there as empty containers.
    const std::optional<QJsonValue> theirs =
        PlistPeer::readWithPlistlib(path, dir.filePath(u"out.json"_qs));
    ASSERT_TRUE(theirs);
    EXPECT_EQ(*theirs,
              QJsonValue(QJsonObject{{u"Head"_qs, QJsonObject()}, {u"Items"_qs, QJsonArray()}}));
}

TEST(DataListHandle, AddGivesTheNextIDAndIndex)
{
    DataListHandle list;
    fill(list, 3);
    ASSERT_TRUE(list.addItem());
    // Index and ID differ by one here: the fourth item sits at index 3 and has ID 4.
    EXPECT_EQ(list.getItemByIndex(kID, 3), u"4"_qs);
    EXPECT_EQ(list.getItemIndexByID(4), 3);
    EXPECT_EQ(list.getItemByIndex(3)->keys(), QStringList{kID}) << "a new item has only its ID";
    // Slot ID - 1 of the table holds the array index, so an untouched list gives 0, 1, 2, 3.
    EXPECT_EQ(list.indexTable(), (QList<int>{0, 1, 2, 3}));

    // A live item stays valid while the list grows and is reordered.
    PlistDict *first = list.getItemByID(1);
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(list.addItem());
    // The list now has 504 items. In descending order the item with ID "1" comes last, and the
    // sort renumbers, so the same item ends up with ID 504.
    ASSERT_TRUE(list.sortItemsByKeyAscending(kID, false));
    first->setString(u"Star"_qs, u"5"_qs);
    // The item count doubles as the highest ID, which looks up the last item of the album.
    const int index = list.getItemsIndexByID({list.getItemCount()}).constFirst();
    // Compares addresses, not contents: the pointer taken before 500 additions and a sort must
    // still be the list's own item.
    EXPECT_EQ(list.getItemByIndex(index), first);
    EXPECT_EQ(list.getItemByIndex(u"Star"_qs, index), u"5"_qs);
}

TEST(DataListHandle, DeleteRenumbersTheFollowingItems)
{
    struct Case
    {
        const char *name;
        int deleteID;
        bool ok;
        QStringList album;
    };
    // Deleting ID 2 of four turns f3 into ID 2 and f4 into ID 3. IDs 0 and 5 lie just outside the
    // valid range 1 to 4 and must change nothing.
    const Case cases[] = {
        {"middle", 2, true, {u"f1"_qs, u"f3"_qs, u"f4"_qs}},
        {"first", 1, true, {u"f2"_qs, u"f3"_qs, u"f4"_qs}},
        {"last", 4, true, {u"f1"_qs, u"f2"_qs, u"f3"_qs}},
        {"ID 0", 0, false, {u"f1"_qs, u"f2"_qs, u"f3"_qs, u"f4"_qs}},
        {"ID past the end", 5, false, {u"f1"_qs, u"f2"_qs, u"f3"_qs, u"f4"_qs}},
    };
    for (const Case &c : cases) {
        DataListHandle list;
        fill(list, 4);
        EXPECT_EQ(list.deleteItemByID(c.deleteID), c.ok) << c.name;
        EXPECT_EQ(albumOrder(list), c.album) << c.name;
        // Without a move, array and album order agree, so the IDs in the array must run from 1 to
        // the remaining count with no gap. For a refused delete that is still 1 to 4.
        QStringList expectedIDs;
        for (int i = 1; i <= c.album.size(); ++i)
            expectedIDs.append(QString::number(i));
        EXPECT_EQ(ids(list), expectedIDs) << c.name;
    }
    DataListHandle list;
    fill(list, 2);
    // For two items the valid indexes are 0 and 1; both neighbours of that range are refused.
    EXPECT_FALSE(list.deleteItemByIndex(-1));
    EXPECT_FALSE(list.deleteItemByIndex(2));
    EXPECT_EQ(list.getItemCount(), 2);
}

TEST(DataListHandle, DeleteAfterMoveFollowsTheAlbumOrder)
{
    DataListHandle list;
    fill(list, 4);
    // The array stays f1 f2 f3 f4 while the index table becomes 3, 0, 1, 2. Deleting ID 2 then
    // takes out array index 0, so the later array positions move down as well as the later IDs:
    // the table ends as 2, 0, 1.
    ASSERT_TRUE(list.moveItemsByIDTo({4}, 0)); // album order f4 f1 f2 f3
    ASSERT_TRUE(list.deleteItemByID(2));       // removes f1
    EXPECT_EQ(albumOrder(list), (QStringList{u"f4"_qs, u"f2"_qs, u"f3"_qs}));
    EXPECT_EQ(arrayOrder(list), (QStringList{u"f2"_qs, u"f3"_qs, u"f4"_qs}));
}

TEST(DataListHandle, MoveReordersTheAlbumButNotTheArray)
{
    struct Case
    {
        const char *name;
        QList<int> moved;
        int target;
        bool ok;
        QStringList album;
    };
    // Serves twice: as the album order after a refused or empty move, and as the array order
    // expected after every case.
    const QStringList unchanged{u"f1"_qs, u"f2"_qs, u"f3"_qs, u"f4"_qs, u"f5"_qs};
    // The target is an ID, and the moved items land behind it in the order listed: {4, 2} behind 1
    // gives f1 f4 f2 f3 f5. Target 0 means the front and 5, the item count, the end. One bad ID
    // refuses the whole call, so {4, 7} does not move 4 either. When the target is itself moved,
    // as with {2, 3} behind 3, the group stays between f1 and f4.
    const Case cases[] = {
        {"behind 1", {4, 2}, 1, true, {u"f1"_qs, u"f4"_qs, u"f2"_qs, u"f3"_qs, u"f5"_qs}},
        {"to the front", {4, 2}, 0, true, {u"f4"_qs, u"f2"_qs, u"f1"_qs, u"f3"_qs, u"f5"_qs}},
        {"to the end", {4, 2}, 5, true, {u"f1"_qs, u"f3"_qs, u"f5"_qs, u"f4"_qs, u"f2"_qs}},
        {"target is a moved item",
         {2, 3},
         3,
         true,
         {u"f1"_qs, u"f2"_qs, u"f3"_qs, u"f4"_qs, u"f5"_qs}},
        {"behind the target, not in front",
         {1},
         3,
         true,
         {u"f2"_qs, u"f3"_qs, u"f1"_qs, u"f4"_qs, u"f5"_qs}},
        {"nothing listed", {}, 2, true, unchanged},
        {"repeated ID counts once",
         {2, 2},
         0,
         true,
         {u"f2"_qs, u"f1"_qs, u"f3"_qs, u"f4"_qs, u"f5"_qs}},
        {"target past the end", {4, 2}, 6, false, unchanged},
        {"negative target", {4, 2}, -1, false, unchanged},
        {"ID past the end", {4, 7}, 1, false, unchanged},
        {"ID 0", {0}, 1, false, unchanged},
    };
    for (const Case &c : cases) {
        DataListHandle list;
        fill(list, 5);
        EXPECT_EQ(list.moveItemsByIDTo(c.moved, c.target), c.ok) << c.name;
        EXPECT_EQ(albumOrder(list), c.album) << c.name;
        EXPECT_EQ(arrayOrder(list), unchanged) << c.name;
        // No selection key may stay behind in the items, neither after a move nor after a refusal.
        EXPECT_EQ(flaggedCount(list), 0) << c.name;
        // Sorted, the IDs must be exactly 1 to 5, which rules out duplicates and gaps. Sorting
        // them as text is enough because they have one digit each.
        QStringList sortedIDs = ids(list);
        std::sort(sortedIDs.begin(), sortedIDs.end());
        EXPECT_EQ(sortedIDs, (QStringList{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs})) << c.name;
    }
}

// A selection flag left in a file (a crash during a move) must not make an item vanish.
TEST(DataListHandle, MoveIgnoresStaleSelectionFlags)
{
    DataListHandle list;
    fill(list, 5);
    // Plants the key on f3, which is not in the list to move. The move must shift only f5, keep f3
    // between f2 and f4, and clear the planted key too.
    list.setItemToValueByID(u"__ovs.item.selected"_qs, u"1"_qs, 3);
    ASSERT_TRUE(list.moveItemsByIDTo({5}, 0));
    EXPECT_EQ(albumOrder(list), (QStringList{u"f5"_qs, u"f1"_qs, u"f2"_qs, u"f3"_qs, u"f4"_qs}));
    EXPECT_EQ(flaggedCount(list), 0);
}

TEST(DataListHandle, MovedOrderSurvivesSaveAndOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"studio.plist"_qs);
    DataListHandle list;
    fill(list, 5);
    // The album order becomes f1 f4 f2 f3 f5, so the array f1 to f5 carries the IDs 1, 3, 4, 2, 5.
    // The file keeps the array order, and the album order survives only through those ID texts.
    ASSERT_TRUE(list.moveItemsByIDTo({4, 2}, 1));
    ASSERT_TRUE(list.saveToFile(path));
    DataListHandle again;
    ASSERT_TRUE(again.openFromFile(path));
    EXPECT_EQ(albumOrder(again), albumOrder(list));
    EXPECT_EQ(arrayOrder(again), arrayOrder(list));
}

TEST(DataListHandle, IndexTableFollowsFileIDs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"studio.plist"_qs);
    // In array order the IDs are 3, 1, 2, 0, abc, 99 and " 5x": some usable, some outside the
    // range 1 to 7 and one without a number.
    ASSERT_TRUE(TestSupport::writeFile(
        path, itemsPlist(item("3", "a") + item("1", "b") + item("2", "c") + item("0", "d") +
                         item("abc", "e") + item("99", "f") + item(" 5x", "g"))));
    DataListHandle list;
    ASSERT_TRUE(list.openFromFile(path));
    EXPECT_EQ(list.getItemCount(), 7);
    // Seven items give seven slots. ID 1 is at index 1, ID 2 at index 2, ID 3 at index 0 and ID 5
    // at index 6; IDs 4, 6 and 7 belong to no item and hold -1. The items with "0", "abc" and "99"
    // get no slot.
    EXPECT_EQ(list.indexTable(), (QList<int>{1, 2, 0, -1, 6, -1, -1}));
    EXPECT_EQ(list.getItemByID(kFile, 1), u"b"_qs);
    EXPECT_EQ(list.getItemByIndex(kFile, 1), u"b"_qs);
    EXPECT_EQ(list.getItemByID(kFile, 3), u"a"_qs);
    EXPECT_EQ(list.getItemByID(kFile, 5), u"g"_qs) << "leading integer of \" 5x\"";
    EXPECT_EQ(list.getItemByID(kFile, 4), QString()) << "a gap reads empty";
    EXPECT_EQ(list.getItemByID(4), nullptr);
    // A write to a gap is refused; it does not create an item for the free ID.
    EXPECT_FALSE(list.setItemToValueByID(kFile, u"x"_qs, 4));
    EXPECT_FALSE(list.deleteItemByID(99));
    EXPECT_EQ(list.getItemByIndex(kFile, 5), u"f"_qs) << "ID 99 is reachable by index";
    // An ID without an item gives -1, whether it is a gap like 4 or beyond the count like 8.
    EXPECT_EQ(list.getItemsIndexByID({3, 1, 4, 8}), (QList<int>{0, 1, -1, -1}));
    // The reverse lookup tells two failures apart: 0 for an item whose ID text yields no positive
    // number (indexes 3 and 4), and -1 for an index with no item (7).
    EXPECT_EQ(list.getItemsIDByIndex({0, 3, 4, 6, 7}), (QList<int>{3, 0, 0, 5, -1}));
}

TEST(DataListHandle, GettersReturnCopiesWithoutNul)
{
    DataListHandle list;
    fill(list, 1);
    // The explicit length is needed: without it the text would end at the first NUL. It holds four
    // characters: a, NUL, b, NUL.
    const QString withNul = QString::fromUtf16(u"a\0b\0", 4);
    ASSERT_TRUE(list.setItemToValueByIndex(u"Description"_qs, withNul, 0));
    ASSERT_TRUE(list.setHeadToValue(u"Title"_qs, withNul));
    EXPECT_EQ(list.getItemByIndex(u"Description"_qs, 0), u"ab"_qs);
    EXPECT_EQ(list.getItemByID(u"Description"_qs, 1), u"ab"_qs);
    EXPECT_EQ(list.getHead(u"Title"_qs), u"ab"_qs);
    QString stored;
    // The wrapper hands out the stored text as it is, whereas the handle's getters strip NULs from
    // what they return.
    ASSERT_EQ(list.dataList()->GetItemValue(0, u"Description"_qs, &stored), 0);
    EXPECT_EQ(stored, withNul) << "the stored value is unchanged";
    // The live item is the list's own: writing into it changes the list.
    list.getItemByID(1)->setString(u"Star"_qs, u"3"_qs);
    EXPECT_EQ(list.getItemByIndex(u"Star"_qs, 0), u"3"_qs);
}

TEST(DataListHandle, MissingValuesReadEmptyAndNilRemoves)
{
    DataListHandle list;
    struct Case
    {
        const char *name;
        QString value;
    };
    // Two items: one with an empty `File` element, one an empty dictionary. Index 1 therefore
    // exists, and index 2 is the first one past the end.
    ASSERT_TRUE(list.openFromData(itemsPlist("<dict><key>ID</key><string>1</string>"
                                             "<key>File</key><string/></dict><dict/>")));
    const Case reads[] = {
        {"missing head key", list.getHead(u"Nothing"_qs)},
        {"empty value in the file", list.getItemByIndex(kFile, 0)},
        {"index -1", list.getItemByIndex(kFile, -1)},
        {"index past the end", list.getItemByIndex(kFile, 2)},
        {"missing item key", list.getItemByIndex(u"Nothing"_qs, 0)},
        {"ID 0", list.getItemByID(kFile, 0)},
        {"ID past the end", list.getItemByID(kFile, 3)},
    };
    for (const Case &c : reads) {
        EXPECT_TRUE(c.value.isEmpty()) << c.name;
        // QString treats null and "" as equal in comparisons, so only isNull can show the
        // difference.
        EXPECT_FALSE(c.value.isNull()) << c.name << " reads \"\", never nil";
    }
    EXPECT_EQ(list.getItemByIndex(-1), nullptr);
    EXPECT_EQ(list.getItemByIndex(2), nullptr);
    EXPECT_FALSE(list.setItemToValueByIndex(kFile, u"x"_qs, -1));
    EXPECT_FALSE(list.setItemToValueByIndex(kFile, u"x"_qs, 2));

    // std::nullopt takes the key out of the item. Since `File` was already empty, reading it
    // cannot show the change; the `contains` check below does.
    ASSERT_TRUE(list.setItemToValueByIndex(kFile, std::nullopt, 0));
    EXPECT_FALSE(list.getItemByIndex(0)->contains(kFile));
    EXPECT_EQ(list.getItemByIndex(kFile, 0), QString());
    ASSERT_TRUE(list.setHeadToValue(u"Title"_qs, u"T"_qs));
    ASSERT_TRUE(list.setHeadToValue(u"Title"_qs, std::nullopt));
    QString out;
    // The handle reads a removed key and an empty value alike, so the removal is confirmed through
    // the wrapper, which answers -1 for a missing key.
    EXPECT_EQ(list.dataList()->GetHead(u"Title"_qs, &out), -1);
}

// The getters remember where they last found a key; items whose keys differ in number,
// order or presence must still read their own value, whichever key was read before.
TEST(DataListHandle, ReadsStayRightAcrossItemsWithOtherKeys)
{
    DataListHandle list;
    // `File` is the third key of the first item, the first of the second, the second of the third,
    // absent in the fourth and third again in the fifth. A position remembered from one item is
    // thus often wrong for the next.
    ASSERT_TRUE(list.openFromData(
        itemsPlist("<dict><key>A</key><string>a1</string><key>B</key><string>b1</string>"
                   "<key>File</key><string>f1</string></dict>"
                   "<dict><key>File</key><string>f2</string></dict>"
                   "<dict><key>A</key><string>a3</string><key>File</key><string>f3</string>"
                   "<key>Z</key><string>z3</string></dict>"
                   "<dict><key>A</key><string>a4</string><key>B</key><string>b4</string>"
                   "<key>C</key><string>c4</string></dict>"
                   "<dict><key>B</key><string>b5</string><key>C</key><string>c5</string>"
                   "<key>File</key><string>f5</string></dict>")));
    struct Read
    {
        const char *key;
        int index;
        const char *value;
    };
    // The order of the rows matters, as each read follows the state left by the one before. After
    // Z is found as the third key of item 2, reading Z from item 0 must give an empty string,
    // although the third key there is `File` with "f1".
    const Read reads[] = {
        {"File", 0, "f1"}, {"File", 1, "f2"}, {"File", 2, "f3"}, {"File", 3, ""},
        {"File", 4, "f5"}, {"File", 0, "f1"}, {"A", 2, "a3"},    {"File", 2, "f3"},
        {"B", 4, "b5"},    {"B", 0, "b1"},    {"C", 3, "c4"},    {"C", 4, "c5"},
        {"A", 4, ""},      {"A", 3, "a4"},    {"Z", 2, "z3"},    {"Z", 0, ""},
    };
    for (const Read &read : reads) {
        const QString key = QString::fromLatin1(read.key);
        EXPECT_EQ(list.getItemByIndex(key, read.index), QString::fromLatin1(read.value))
            << read.key << " of item " << read.index;
    }
}

TEST(DataListWrapper, StatusCodes)
{
    DataListWrapper list;
    QString out;
    ASSERT_EQ(list.AddItem(), 0);
    ASSERT_EQ(list.SetItemValue(0, u"File"_qs, u"a"_qs), 0);
    ASSERT_EQ(list.SetHead(u"Title"_qs, u"T"_qs), 0);
    struct Case
    {
        const char *name;
        int status;
        int expected;
    };
    // The calls run top to bottom while the table is being built, before any result is checked.
    // They share one list with a single item, so the refused DelItem calls must leave it in place.
    const Case cases[] = {
        {"GetHead", list.GetHead(u"Title"_qs, &out), 0},
        {"GetHead missing key", list.GetHead(u"Nothing"_qs, &out), -1},
        {"GetHead no key", list.GetHead(QString(), &out), -1},
        {"GetHead no out", list.GetHead(u"Title"_qs, nullptr), -1},
        {"SetHead no key", list.SetHead(QString(), u"x"_qs), -1},
        {"GetItemValue", list.GetItemValue(0, u"File"_qs, &out), 0},
        {"GetItemValue missing key", list.GetItemValue(0, u"Nothing"_qs, &out), -1},
        {"GetItemValue index -1", list.GetItemValue(-1, u"File"_qs, &out), -1},
        {"GetItemValue index 1", list.GetItemValue(1, u"File"_qs, &out), -1},
        {"GetItemValue no out", list.GetItemValue(0, u"File"_qs, nullptr), -1},
        {"SetItemValue index 1", list.SetItemValue(1, u"File"_qs, u"x"_qs), -1},
        {"SetItemValue no key", list.SetItemValue(0, QString(), u"x"_qs), -1},
        {"DelItem index 1", list.DelItem(1), -1},
        {"DelItem index -1", list.DelItem(-1), -1},
        {"OpenFromFile no path", list.OpenFromFile(QString()), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.status, c.expected) << c.name;
    EXPECT_EQ(list.GetItem(1), nullptr);
    // Still one item: none of the refused calls added or removed anything.
    EXPECT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(list.DelItem(0), 0);
    EXPECT_EQ(list.GetItemCount(), 0);

    // Reset drops the head values but leaves an item array in place. release goes further: there
    // is no array, the count reads 0, and adding an item or setting a head value fails.
    ASSERT_EQ(list.Reset(), 0);
    EXPECT_EQ(list.GetHead(u"Title"_qs, &out), -1);
    EXPECT_NE(list.GetItems(), nullptr);
    list.release();
    EXPECT_EQ(list.GetItems(), nullptr);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.AddItem(), -1);
    EXPECT_EQ(list.SetHead(u"Title"_qs, u"T"_qs), -1);
    // Handing in an array makes the items readable again after release.
    list.SetItems(PlistArray{PlistValue(PlistDict())});
    EXPECT_EQ(list.GetItemCount(), 1);
}

TEST(DataListHandle, ValuesOfOtherKindsNeverPassForStrings)
{
    DataListHandle list;
    // Scalars read as their text: 7, 2.5 and true. A dictionary, data or an array reads as an
    // empty string. The ID is an integer element here and still enters the index table, as the
    // lookups by ID 1 below show.
    ASSERT_TRUE(
        list.openFromData("<plist><dict><key>Head</key><dict><key>N</key><integer>7</integer>"
                          "<key>D</key><dict/><key>B</key><data>AAE=</data></dict>"
                          "<key>Items</key><array><dict><key>ID</key><integer>1</integer>"
                          "<key>Star</key><real>2.5</real><key>Flag</key><true/>"
                          "<key>Keywords</key><array><string>x</string></array></dict>"
                          "<string>not an item</string></array></dict></plist>"));
    EXPECT_EQ(list.getHead(u"N"_qs), u"7"_qs);
    EXPECT_EQ(list.getHead(u"D"_qs), QString());
    EXPECT_EQ(list.getHead(u"B"_qs), QString());
    EXPECT_EQ(list.getItemByID(u"Star"_qs, 1), u"2.5"_qs);
    EXPECT_EQ(list.getItemByID(u"Flag"_qs, 1), u"true"_qs);
    EXPECT_EQ(list.getItemByID(u"Keywords"_qs, 1), QString());
    // The stray string counts as an element, although no item can be fetched for it. Code that
    // loops up to the count must therefore expect nullptr.
    EXPECT_EQ(list.getItemCount(), 2);
    EXPECT_EQ(list.getItemByIndex(1), nullptr) << "an element that is not a dictionary";
    EXPECT_EQ(list.getItemByIndex(kFile, 1), QString());
    EXPECT_FALSE(list.setItemToValueByIndex(kFile, u"x"_qs, 1));
}

TEST(DataListHandle, SortIsCaseInsensitiveTextAndRenumbers)
{
    struct Case
    {
        const char *name;
        QString key;
        bool ascending;
        QStringList files; // array order after the sort
    };
    const QStringList input{u"b9"_qs, u"B10"_qs, u"a"_qs, u"c"_qs, u"A"_qs};
    // Comparison is by character without regard to case, so "B10" comes before "b9" because 1 is
    // less than 9. "a" and "A" are equal and keep their input order in both directions: descending
    // is a stable sort of its own, not the ascending result reversed.
    const Case cases[] = {
        {"ascending", kFile, true, {u"a"_qs, u"A"_qs, u"B10"_qs, u"b9"_qs, u"c"_qs}},
        {"descending", kFile, false, {u"c"_qs, u"b9"_qs, u"B10"_qs, u"a"_qs, u"A"_qs}},
        {"missing key keeps the order", u"Nothing"_qs, true, input},
    };
    for (const Case &c : cases) {
        DataListHandle list;
        for (const QString &file : input) {
            ASSERT_TRUE(list.addItem());
            // A new item goes to the end of the array, so count - 1 is its index.
            list.setItemToValueByIndex(kFile, file, list.getItemCount() - 1);
        }
        // The album order is now B10 a c A b9, while the array is unchanged. The sort starts from
        // the array: even with a key no item has, the IDs are renumbered along the array and the
        // earlier move is lost.
        ASSERT_TRUE(list.moveItemsByIDTo({1}, 5)); // IDs no longer follow the array
        EXPECT_TRUE(list.sortItemsByKeyAscending(c.key, c.ascending));
        EXPECT_EQ(arrayOrder(list), c.files) << c.name;
        EXPECT_EQ(albumOrder(list), c.files) << c.name;
        EXPECT_EQ(ids(list), (QStringList{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs})) << c.name;
    }

    DataListHandle dates;
    // Sorting these as plain text gives time order, because the fields run from year to second
    // with leading zeros. The second entry comes first, then 09:00, then 10:00.
    const QString captured[] = {u"2010-01-02 10:00:00"_qs, u"2009-12-31 23:59:59"_qs,
                                u"2010-01-02 09:00:00"_qs};
    for (const QString &date : captured) {
        dates.addItem();
        dates.setItemToValueByIndex(u"CaptureDate"_qs, date, dates.getItemCount() - 1);
    }
    dates.sortItemsByKeyAscending(u"CaptureDate"_qs, true);
    EXPECT_EQ(dates.getItemByID(u"CaptureDate"_qs, 1), captured[1]);
    EXPECT_EQ(dates.getItemByID(u"CaptureDate"_qs, 3), captured[0]);
}

TEST(DataListHandle, SortByDataTypeRewritesEffectiveTypes)
{
    struct Case
    {
        const char *name;
        std::optional<QString> dataType;
        QString rawFile;
        QString after;
    };
    // `after` is the text expected once the sort has rewritten the type. An empty type with a
    // `RawFile` becomes "Raw", but "Stereo" is kept despite one. Names match with exact case, so
    // "raw" and "Movie" fall back to the empty photo type.
    const Case cases[] = {
        {"video", u"Video"_qs, QString(), u"Video"_qs},
        {"photo with RAW file", u""_qs, u"x.cr2"_qs, u"Raw"_qs},
        {"lower-case raw", u"raw"_qs, QString(), u""_qs},
        {"unknown", u"Movie"_qs, QString(), u""_qs},
        {"missing", std::nullopt, QString(), u""_qs},
        {"stereo", u"Stereo"_qs, u"x.cr2"_qs, u"Stereo"_qs},
    };
    DataListHandle list;
    for (const Case &c : cases) {
        list.addItem();
        const int index = list.getItemCount() - 1;
        // The case name is stored as `File` so that the item can be matched to its case after the
        // sort has moved it.
        list.setItemToValueByIndex(kFile, QString::fromLatin1(c.name), index);
        list.setItemToValueByIndex(u"DataType"_qs, c.dataType, index);
        if (!c.rawFile.isEmpty())
            list.setItemToValueByIndex(u"RawFile"_qs, c.rawFile, index);
    }
    // Counted before the sort, so the types are worked out without being written yet. Photos are
    // the "raw", "Movie" and missing cases; the item with an empty type and a `RawFile` counts as
    // Raw.
    EXPECT_EQ(list.getItemCountOfDataType(ItemDataTypePhoto), 3);
    EXPECT_EQ(list.getItemCountOfDataType(ItemDataTypeRaw), 1);
    ASSERT_TRUE(list.sortItemsByKeyAscending(u"DataType"_qs, true));
    for (int i = 0; i < list.getItemCount(); ++i) {
        const QString name = list.getItemByIndex(kFile, i);
        const auto c = std::find_if(std::begin(cases), std::end(cases),
                                    [&](const Case &k) { return name == QLatin1String(k.name); });
        ASSERT_NE(c, std::end(cases));
        // Needed beside the value check: a missing key would also read as empty, but the sort has
        // to store the key even for a photo.
        EXPECT_TRUE(list.getItemByIndex(i)->contains(u"DataType")) << c->name;
        EXPECT_EQ(list.getItemByIndex(u"DataType"_qs, i), c->after) << c->name;
    }
    EXPECT_EQ(list.getItemByID(u"DataType"_qs, 1), QString()) << "empty sorts first";
    // The sorted types are three empty ones, then Raw, Stereo and Video, which puts Video at ID 6.
    EXPECT_EQ(list.getItemByID(u"DataType"_qs, 6), u"Video"_qs);
}

TEST(DataListHandle, DataTypeNamesAndNumbers)
{
    struct Case
    {
        int type;
        const char *name;
    };
    // Types 2 to 5 have names. Type 1 and numbers outside the range give an empty string.
    const Case strings[] = {{0, ""},         {1, ""},       {2, "Raw"}, {3, "Video"},
                            {4, "Panorama"}, {5, "Stereo"}, {6, ""},    {-1, ""}};
    for (const Case &c : strings)
        EXPECT_EQ(GetDataTypeString(c.type), QLatin1String(c.name)) << c.type;
    // The match is exact: a different case or a trailing space gives 1, the same number as for an
    // empty name. An unknown name therefore cannot be told from a photo.
    const Case ids[] = {{1, ""},    {2, "Raw"},  {3, "Video"}, {4, "Panorama"}, {5, "Stereo"},
                        {1, "raw"}, {1, "RAW "}, {1, "Photo"}, {1, "video"}};
    for (const Case &c : ids)
        EXPECT_EQ(GetDataTypeID(QString::fromLatin1(c.name)), c.type) << c.name;

    DataListHandle list;
    fill(list, 1);
    EXPECT_TRUE(list.setDataTypeForItemAtIndex(ItemDataTypePanorama, 0));
    EXPECT_EQ(list.getDataTypeOfItemAtIndex(0), ItemDataTypePanorama);
    EXPECT_FALSE(list.setDataTypeForItemAtIndex(ItemDataTypeVideo, 1));
    // Reading the type past the end falls back to photo, while setting one there is refused.
    EXPECT_EQ(list.getDataTypeOfItemAtIndex(5), ItemDataTypePhoto);
}

TEST(DataListHandle, CaptureDatesParseStrictly)
{
    struct Case
    {
        const char *text;
        QDateTime expected;
    };
    // One-digit fields are accepted, but other separators, trailing text, a missing time, 30
    // February and hour 24 are not. 02:30 on 29 March 2009 was skipped by the clock change in
    // Central Europe, so it stays valid only if the text is read as UTC.
    const Case cases[] = {
        {"2010-03-04 05:06:07", QDateTime(QDate(2010, 3, 4), QTime(5, 6, 7), Qt::UTC)},
        {"1999-12-31 23:59:59", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC)},
        {"2010-3-4 5:6:7", QDateTime(QDate(2010, 3, 4), QTime(5, 6, 7), Qt::UTC)},
        {"2009-03-29 02:30:00", QDateTime(QDate(2009, 3, 29), QTime(2, 30), Qt::UTC)},
        {"", QDateTime()},
        {"2010-02-30 00:00:00", QDateTime()},
        {"2010-01-01 24:00:00", QDateTime()},
        {"2010:01:01 00:00:00", QDateTime()},
        {"2010-01-01T00:00:00", QDateTime()},
        {"2010-01-01 00:00:00 junk", QDateTime()},
        {"2010-01-01", QDateTime()},
    };
    DataListHandle list;
    for (const Case &c : cases) {
        list.addItem();
        list.setItemToValueByIndex(u"CaptureDate"_qs, QString::fromLatin1(c.text),
                                   list.getItemCount() - 1);
    }
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Nothing was moved, so case i has ID i + 1.
        const QDateTime parsed = list.getCaptureDateByID(i + 1);
        EXPECT_EQ(parsed, cases[i].expected) << cases[i].text;
        EXPECT_EQ(parsed.isValid(), cases[i].expected.isValid()) << cases[i].text;
        if (parsed.isValid()) {
            // QDateTime compares moments in time, so a value in another time specification could
            // still count as equal; the specification needs its own check.
            EXPECT_EQ(parsed.timeSpec(), Qt::UTC) << cases[i].text;
        }
        // The calendars' reading, straight from the item, agrees.
        const auto capture = DataListHandle::captureTimeOf(list.getItemByID(i + 1));
        // Both readings must accept and reject the same texts. This has to be an ASSERT on
        // has_value before the optional is used below.
        ASSERT_EQ(capture.has_value(), parsed.isValid()) << cases[i].text;
        if (capture) {
            EXPECT_EQ(QDateTime(capture->date, capture->time, Qt::UTC), parsed) << cases[i].text;
        }
    }
    EXPECT_FALSE(list.getCaptureDateByID(99).isValid());
    EXPECT_FALSE(DataListHandle::captureTimeOf(nullptr));

    // A stray NUL is dropped before either reading.
    list.addItem();
    const int last = list.getItemCount() - 1;
    // The NUL sits between the date and the space. Left in, it would break the strict format.
    list.setItemToValueByIndex(u"CaptureDate"_qs, u"2010-03-04"_qs + QChar(u'\0') + u" 05:06:07"_qs,
                               last);
    const QDateTime expected(QDate(2010, 3, 4), QTime(5, 6, 7), Qt::UTC);
    EXPECT_EQ(list.getCaptureDateByIndex(last), expected);
    const auto capture = DataListHandle::captureTimeOf(list.getItemByIndex(last));
    ASSERT_TRUE(capture);
    EXPECT_EQ(QDateTime(capture->date, capture->time, Qt::UTC), expected);
}

TEST(DataListHandle, FailedOpenLeavesAnEmptyList)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(u"good.plist"_qs);
    ASSERT_TRUE(TestSupport::writeFile(good, itemsPlist(item("1", "a") + item("2", "b"))));
    struct Case
    {
        const char *name;
        QByteArray bytes; // empty: no file at all
    };
    // 80 bytes end inside the closing tag of the first key, so neither Head nor Items is complete.
    // The array root is well-formed but is not the dictionary the list needs.
    const Case cases[] = {
        {"not a property list", "JFIF this is a photo"},
        {"missing file", QByteArray()},
        {"array root", "<plist><array/></plist>"},
        {"truncated", itemsPlist(item("1", "a")).left(80)},
    };
    for (const Case &c : cases) {
        DataListHandle list;
        // Opening a good file first gives the list two items, a title and a location, so anything
        // that survives the failed open shows up below.
        ASSERT_TRUE(list.openFromFile(good));
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // With empty bytes no file is written, which makes the path point to nothing.
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(TestSupport::writeFile(path, c.bytes));
        }
        EXPECT_FALSE(list.openFromFile(path)) << c.name;
        EXPECT_EQ(list.getItemCount(), 0) << c.name;
        EXPECT_TRUE(list.indexTable().isEmpty()) << c.name;
        EXPECT_EQ(list.getHead(u"Title"_qs), QString()) << c.name;
        // The location matters because the wrapper's SaveToFile without a path writes to the
        // remembered one; a failed open must not leave the earlier file there.
        EXPECT_TRUE(list.dataList()->fileLocation().isEmpty()) << c.name;
        // Still usable: the empty list takes new items.
        EXPECT_TRUE(list.addItem()) << c.name;
        EXPECT_TRUE(list.setHeadToValue(u"Title"_qs, u"x"_qs)) << c.name;
    }
}

TEST(DataListHandle, RootWithoutHeadOrItems)
{
    // A root without `Head` opens, but the missing part is not created on demand: head writes fail
    // while items work as usual. The second half shows the same with the roles exchanged.
    DataListHandle noHead;
    ASSERT_TRUE(noHead.openFromData("<plist><dict><key>Items</key><array/></dict></plist>"));
    EXPECT_EQ(noHead.getHead(u"Title"_qs), QString());
    EXPECT_FALSE(noHead.setHeadToValue(u"Title"_qs, u"x"_qs));
    EXPECT_TRUE(noHead.addItem());

    DataListHandle noItems;
    ASSERT_TRUE(noItems.openFromData("<plist><dict><key>Head</key><dict/></dict></plist>"));
    EXPECT_EQ(noItems.getItemCount(), 0);
    EXPECT_FALSE(noItems.addItem());
    EXPECT_FALSE(noItems.setItemToValueByIndex(kFile, u"x"_qs, 0));
    EXPECT_EQ(noItems.getItemByIndex(kFile, 0), QString());
    EXPECT_TRUE(noItems.setHeadToValue(u"Title"_qs, u"x"_qs));
}

TEST(DataListHandle, FailedSaveIsReportedAndKeepsThePreviousFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"studio.plist"_qs);
    DataListHandle list;
    fill(list, 2);
    ASSERT_TRUE(list.saveToFile(path));
    const QByteArray before = TestSupport::readFile(path);

    // Three ways to fail: a parent folder that does not exist, an empty path, and a folder where
    // the file should go.
    EXPECT_FALSE(list.saveToFile(dir.filePath(u"no/such/folder/studio.plist"_qs)));
    EXPECT_FALSE(list.saveToFile(QString()));
    EXPECT_FALSE(list.saveToFile(dir.path())) << "a folder in the way";
    EXPECT_EQ(TestSupport::readFile(path), before);
    // The listing must hold only the saved file, so a visible partial or temporary file left by a
    // failed save would be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"studio.plist"_qs});

    // The wrapper remembers the location of the last save.
    ASSERT_TRUE(list.saveToFile(path));
    ASSERT_TRUE(list.addItem());
    // No path is given, so the target comes from the last save. Finding three items on reopening,
    // two filled in and one added, proves that the write reached that file.
    EXPECT_EQ(list.dataList()->SaveToFile(), 0);
    DataListHandle again;
    ASSERT_TRUE(again.openFromFile(path));
    EXPECT_EQ(again.getItemCount(), 3);
    DataListWrapper fresh;
    EXPECT_EQ(fresh.SaveToFile(), -1) << "no location yet";
}

TEST(DataListHandle, AwkwardTextRoundTripsThroughPlistlib)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"studio.plist"_qs);
    // The samples cover markup that would close the string element early, quotes and a CDATA end
    // mark, characters outside ASCII and outside the 16-bit range, control characters, and both
    // kinds of line end.
    const QString texts[] = {
        u"</string><key>Star</key><string>5"_qs,
        u"a & b \"c\" 'd' ]]>"_qs,
        QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xD0\x9A\xD0\xB8\xD0\xB5\xD0\xB2 "
                          "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8C\x8D"),
        QString::fromUtf16(u"nul\0inside\x01", 12),
        u"line\r\nbreaks\n"_qs,
    };
    DataListHandle list;
    list.setHeadToValue(u"Format"_qs, u"com.velnortech.orvo.studio.datalist"_qs);
    for (const QString &text : texts) {
        list.addItem();
        const int index = list.getItemCount() - 1;
        list.setItemToValueByIndex(u"Description"_qs, text, index);
        // Uses the start of the text as a key as well, for example "</s", so that keys have to be
        // escaped just like values.
        list.setItemToValueByIndex(text.left(3).remove(QChar(u'\0')), u"k"_qs, index);
    }
    ASSERT_TRUE(list.saveToFile(path));

    const std::optional<QJsonValue> theirs =
        PlistPeer::readWithPlistlib(path, dir.filePath(u"out.json"_qs));
    ASSERT_TRUE(theirs) << "plistlib must accept the file";
    const QJsonArray items = theirs->toObject().value(u"Items"_qs).toArray();
    ASSERT_EQ(items.size(), int(std::size(texts)));
    for (int i = 0; i < items.size(); ++i) {
        QString expected = texts[i];
        // XML 1.0 cannot hold NUL or U+0001, so the file comes back without them. The CR LF is
        // still expected: an XML parser turns a raw CR LF into LF, so the CR has to be written in
        // escaped form.
        expected.remove(QChar(u'\0')).remove(QChar(u'\x01'));
        EXPECT_EQ(items.at(i).toObject().value(u"Description"_qs).toString(), expected) << i;
        EXPECT_EQ(items.at(i).toObject().value(u"ID"_qs).toString(), QString::number(i + 1));
    }

    // plistlib's own rewrite of the file reads back the same (it writes line ends as LF).
    const QString rewritten = dir.filePath(u"rewritten.plist"_qs);
    ASSERT_TRUE(PlistPeer::writeWithPlistlib(*theirs, dir.filePath(u"in.json"_qs), rewritten));
    DataListHandle again;
    ASSERT_TRUE(again.openFromFile(rewritten));
    for (int id = 1; id <= again.getItemCount(); ++id) {
        // The list in memory still holds U+0001, as its getters strip only NUL. It is removed
        // here, and CR LF is reduced to LF, to match what went through the file and plistlib.
        EXPECT_EQ(again.getItemByID(u"Description"_qs, id), list.getItemByID(u"Description"_qs, id)
                                                                .remove(QChar(u'\x01'))
                                                                .replace(u"\r\n"_qs, u"\n"_qs))
            << id;
    }
}

// IDs and every number the list writes stay plain digits under a decimal-comma, grouping locale.
TEST(DataListHandle, IDsIgnoreTheUserLocale)
{
    std::setlocale(LC_ALL, "");
    // German formatting would write 1234 as "1.234". The list needs more than 999 items for a
    // group separator to appear at all.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    DataListHandle list;
    fill(list, 1234);
    EXPECT_EQ(list.getItemByIndex(kID, 1233), u"1234"_qs);
    EXPECT_EQ(list.getItemIndexByID(1234), 1233);
    // Forces the remaining IDs to be written anew under this locale: 1234 becomes 1233 and moves
    // to index 1232.
    ASSERT_TRUE(list.deleteItemByID(1));
    EXPECT_EQ(list.getItemByIndex(kID, 1232), u"1233"_qs);
    // Looks at the serialized bytes too, so that the digits are checked outside the getters.
    EXPECT_TRUE(list.dataList()->ToData().contains("<string>1233</string>"));
    // The default locale applies to the whole process, so it is set back for the tests that run
    // later.
    QLocale::setDefault(QLocale::c());
}

} // namespace

// Passes read ahead of the item they are on: through a reordered index table, past the end,
// and over items that lack the key or hold it elsewhere, each read still gives its own value.
TEST(DataListHandle, PassesByIDAndIndexReadEachItemsOwnValue)
{
    constexpr int count = 70;
    QByteArray items;
    for (int i = 0; i < count; ++i) {
        items += "<dict>";
        // Puts another key in front of ID and `File` in the items 3, 10, 17 and so on, which moves
        // `File` from second to third place.
        if (i % 7 == 3)
            items += "<key>Aperture</key><string>a</string>";
        items += "<key>ID</key><string>" + QByteArray::number(i + 1) + "</string>";
        // Items 5, 16, 27, 38, 49 and 60 have no `File`. For the rest, 37 and 70 share no factor,
        // so the numbers are distinct and out of order: item 1 gets F37.jpg, item 2 gets F4.jpg.
        // Item 38 has the extra key but no `File`.
        if (i % 11 != 5)
            items +=
                "<key>File</key><string>F" + QByteArray::number((i * 37) % count) + ".jpg</string>";
        items += "</dict>";
    }
    DataListHandle list;
    ASSERT_TRUE(list.openFromData(itemsPlist(items)));
    ASSERT_TRUE(list.sortItemsByKeyAscending(QStringLiteral("File"), false));
    // After the sort, ID and index run in step, with ID 5 at index 4. The move takes ID 5 away, so
    // the item that was ID 6 takes that number while staying at index 5. The check below makes
    // sure that the table really is out of step before the passes start.
    ASSERT_TRUE(list.moveItemsByIDTo({5, 40, 41, 12, 66}, 60));
    ASSERT_NE(list.getItemIndexByID(5), 4);
    const QString file = QStringLiteral("File");
    // The second round starts after both passes have run past the end, so it also covers whatever
    // the earlier reads left remembered.
    for (int round = 0; round < 2; ++round) {
        // Goes one beyond the last ID, where the item is nullptr and the read must be empty. The
        // expected text comes straight from the item, not through the getter under test.
        for (int id = 1; id <= count + 1; ++id) {
            const PlistDict *item = list.getItemByID(id);
            EXPECT_EQ(list.getItemByID(file, id), item ? item->string(file) : QString())
                << "ID " << id;
        }
        // Runs up to index 70, one past the last item, with the same comparison by array position.
        for (int index = 0; index <= count; ++index) {
            const PlistDict *item = list.getItemByIndex(index);
            EXPECT_EQ(list.getItemByIndex(file, index), item ? item->string(file) : QString())
                << "index " << index;
        }
    }
}
