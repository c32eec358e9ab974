// The search folder list: the Desktop default, the file read back by python3's plistlib,
// entries that cannot be searched, the move table and drops.
#include "views/search/DataSourceListDomain.h"

#include "AppTestEnvironment.h"
#include "PlistPeer.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using Op = DataSourceListDomain::DropOperation;

struct Scratch
{
    Scratch()
    {
        home = AppTestEnvironment::home();
        folder = AppTestEnvironment::newFolder(QStringLiteral("list-domain"));
        file = folder + QStringLiteral("/GlobalSearch.plist");
        desktop = home + QStringLiteral("/Desktop");
        // mkpath also succeeds when the folder is already there, so several tests can share one
        // home.
        QDir().mkpath(desktop);
    }
    QString home, folder, file, desktop;
};

QJsonValue plistlib(const QString &file, const QString &folder)
{
    // A failed read turns into a string value, which can never equal the arrays the tests expect.
    // The failure then shows up as an ordinary mismatch, with no optional to unpack.
    return PlistPeer::readWithPlistlib(file, folder + QStringLiteral("/read.json"))
        .value_or(QJsonValue(QStringLiteral("unreadable")));
}

QList<SearchFolderEntry> entriesNamed(const QStringList &names)
{
    QList<SearchFolderEntry> list;
    for (const QString &name : names)
        list.append({true, QStringLiteral("/f/") + name});
    return list;
}

QStringList namesOf(DataSourceListDomain &list)
{
    QStringList names;
    // mid(3) drops the "/f/" that entriesNamed put in front, so "/f/a" comes back as "a".
    for (const SearchFolderEntry &e : list.entries())
        names.append(e.path.mid(3));
    return names;
}

} // namespace

TEST(DataSourceListDomain, DesktopDefaultIsWrittenOnlyOnChange)
{
    Scratch s;
    DataSourceListDomain list(nullptr, s.file);
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.data(list.index(0, DataSourceListDomain::NAME), Qt::DisplayRole).toString(),
              QStringLiteral("Desktop"));
    EXPECT_EQ(list.getListDomain(), QStringList{s.desktop});
    // Building the list and reading from it must not create the file. The setData call below is
    // the first change, and it writes the default entry out with its new check state.
    EXPECT_FALSE(QFile::exists(s.file));
    ASSERT_TRUE(list.setData(list.index(0, DataSourceListDomain::CHECK), Qt::Unchecked,
                             Qt::CheckStateRole));
    EXPECT_EQ(plistlib(s.file, s.folder),
              QJsonValue(QJsonArray{QJsonObject{{"CHECK", false}, {"PATH", s.desktop}}}));
    // getListDomain returns the paths of checked entries only, so the unchecked Desktop is gone
    // from it although its row remains.
    EXPECT_TRUE(list.getListDomain().isEmpty());
}

TEST(DataSourceListDomain, FilesThatGiveNoListGiveTheDefault)
{
    Scratch s;
    struct Case
    {
        const char *name;
        QByteArray content;
        // What loadGlobalSearchPlist returns: whether the file could be read as a property list.
        // An empty array counts as read, even though the entries handed back are still the
        // default.
        bool read;
    };
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    const Case cases[] = {
        {"empty array", head + "<array/></plist>", true},
        {"not a property list", "garbage", false},
        {"entries without an absolute string PATH",
         head + "<array><dict><key>CHECK</key><true/><key>PATH</key><string>rel/x</string></dict>"
                "<dict><key>CHECK</key><true/><key>PATH</key><integer>3</integer></dict>"
                "<string>/x</string><dict><key>CHECK</key><true/></dict></array></plist>",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(s.file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        // Closing flushes the content to disk, so the list built next reads the whole file.
        file.close();
        DataSourceListDomain list(nullptr, s.file);
        QList<SearchFolderEntry> loaded;
        EXPECT_EQ(list.loadGlobalSearchPlist(&loaded, s.file), c.read);
        EXPECT_EQ(loaded, (QList<SearchFolderEntry>{{true, s.desktop}}));
    }
}

TEST(DataSourceListDomain, ReadsWhatPlistlibWrites)
{
    Scratch s;
    const QJsonArray written{QJsonObject{{"CHECK", true}, {"PATH", "/srv/photos"}},
                             QJsonObject{{"CHECK", false}, {"PATH", "/home/u/Bilder"}},
                             QJsonObject{{"CHECK", true}, {"PATH", "/mnt/caf\u00e9"}}};
    ASSERT_TRUE(PlistPeer::writeWithPlistlib(written, s.folder + "/w.json", s.file));
    DataSourceListDomain list(nullptr, s.file);
    EXPECT_EQ(list.getListDomain(),
              (QStringList{QStringLiteral("/srv/photos"), QStringLiteral("/mnt/caf\u00e9")}));
    // A path already listed is not added again, and the new one goes to the end. Row -1 removes
    // nothing. Row 1 is the unchecked /home/u/Bilder: rows count unchecked entries too, although
    // getListDomain leaves them out.
    list.addToListWithDomain({true, QStringLiteral("/srv/photos")});
    list.addToListWithDomain({true, QStringLiteral("/srv/more")});
    list.removeDomainFromListWithSelectedRow(-1);
    list.removeDomainFromListWithSelectedRow(1);
    QJsonArray expected = written;
    expected.removeAt(1);
    expected.append(QJsonObject{{"CHECK", true}, {"PATH", "/srv/more"}});
    // The file is compared as a whole, so it proves that the last removal was saved and that the
    // check states and the order survived.
    EXPECT_EQ(plistlib(s.file, s.folder), QJsonValue(expected));
}

TEST(DataSourceListDomain, MoveTable)
{
    Scratch s;
    struct Case
    {
        const char *name;
        int from, to;
        Op operation;
        QStringList order;
        // The row where the moved entry lies afterwards, which is also the return value of
        // changeDomainListAtRow.
        int selected;
    };
    const Case cases[] = {
        {"up", 3, 1, Op::Above, {"a", "d", "b", "c", "e"}, 1},
        {"same row", 2, 2, Op::On, {"a", "b", "c", "d", "e"}, 2},
        {"down onto a row", 0, 2, Op::On, {"b", "c", "a", "d", "e"}, 2},
        {"down above a row", 0, 3, Op::Above, {"b", "c", "a", "d", "e"}, 2},
        {"no-op above the next row keeps the row selected",
         3,
         4,
         Op::Above,
         {"a", "b", "c", "d", "e"},
         3},
        {"row 0 above row 1", 0, 1, Op::Above, {"a", "b", "c", "d", "e"}, 0},
    };
    // A move down first takes the entry out, so the rows after it shift up by one. Row 0 above row
    // 3 therefore ends at 3 - 1 = 2, and row 3 above row 4 stays at 3. A drop on row 2 ends at 2.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataSourceListDomain list(nullptr, s.file);
        list.setListDomain(entriesNamed({"a", "b", "c", "d", "e"}));
        EXPECT_EQ(list.changeDomainListAtRow(c.from, c.to, c.operation), c.selected);
        EXPECT_EQ(namesOf(list), c.order);
    }
}

TEST(DataSourceListDomain, Drops)
{
    Scratch s;
    const QString folderA = AppTestEnvironment::newFolder(QStringLiteral("dropA"));
    const QString folderB = AppTestEnvironment::newFolder(QStringLiteral("dropB"));
    const QString plainFile = s.folder + QStringLiteral("/not-a-folder.txt");
    // Opening for writing creates the empty file, and the temporary QFile closes it at once.
    QFile(plainFile).open(QIODevice::WriteOnly);

    DataSourceListDomain list(nullptr, s.file);
    list.setListDomain({{true, folderA}});
    // The unique_ptr lives until the end of the full expression it is made in, so get() stays
    // valid for the acceptDrop call.
    const auto files = [](const QStringList &paths) {
        auto *data = new QMimeData;
        QList<QUrl> urls;
        for (const QString &p : paths)
            urls.append(QUrl::fromLocalFile(p));
        data->setUrls(urls);
        return std::unique_ptr<QMimeData>(data);
    };
    EXPECT_EQ(list.acceptDrop(files({folderA}).get(), 0, Op::On), std::nullopt)
        << "a folder already listed is refused";
    EXPECT_EQ(list.acceptDrop(files({plainFile}).get(), 0, Op::On), std::optional<int>(-1))
        << "a file is no folder: taken, nothing added";
    // Row 5 is past the end of a list with one entry, so the folder is appended and its row, 1, is
    // returned.
    EXPECT_EQ(list.acceptDrop(files({folderB, s.desktop}).get(), 5, Op::Above),
              std::optional<int>(1))
        << "several folders: only the first";
    EXPECT_EQ(list.getListDomain(), (QStringList{folderA, folderB}));

    // A row dragged within the list, through the model interface the table uses.
    list.addToListWithDomain({true, s.desktop});
    std::unique_ptr<QMimeData> rows(list.mimeData({list.index(0, 0)}));
    // -5 is no row the list could report, so a signal that never arrives fails the check below.
    int selected = -5;
    QObject::connect(&list, &DataSourceListDomain::rowSelectionRequested,
                     [&](int row) { selected = row; });
    // Row and column -1 with a valid parent is how Qt passes a drop right on an item, here row 2.
    // The first of the three folders moves there and the other two shift up.
    EXPECT_TRUE(list.dropMimeData(rows.get(), Qt::MoveAction, -1, -1, list.index(2, 0)));
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(list.getListDomain(), (QStringList{folderB, s.desktop, folderA}));
    const std::optional<PlistValue> saved = PropertyList::readFile(s.file);
    ASSERT_TRUE(saved && saved->array());
    EXPECT_EQ(saved->array()->size(), 3);
}
