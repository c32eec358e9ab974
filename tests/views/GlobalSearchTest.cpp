// The global search's matcher, walk and job: a table of matching rules, distances against
// GeographicLib's GeodSolve on the same sphere, and searches of a temporary tree compared with
// an independent python3 plistlib search of the same tree.
#include "AlbumFixture.h"
#include "TestSupport.h"
#include "app/package/AlbumSummary.h"
#include "store/DataListHandle.h"
#include "store/GPSDistance.h"
#include "views/search/AlbumFolderWalk.h"
#include "views/search/GlobalSearchJob.h"
#include "views/search/GlobalSearchMatcher.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Item = AlbumSnapshot::Item;

// Takes the file first, as most rows need only that and the keywords, and puts the values into the
// order of the Item aggregate, where keywords and note come before the file. Coordinates stay
// text, so a row can hold unreadable ones.
Item item(QString file, QString keywords = {}, QString note = {}, QString date = {},
          QString lon = {}, QString lat = {})
{
    return Item{keywords, note, file, date, lon, lat};
}

// Derives the count and the first file from the items, so a test can't build a snapshot that
// contradicts itself. No items give a count of 0 and no first file. The matcher reports items by
// position, counted from 1.
AlbumSnapshot album(QString title, QList<Item> items, QString description = {})
{
    AlbumSnapshot a;
    a.title = title;
    a.description = description;
    a.itemCount = int(items.size());
    a.items = items;
    a.firstItemFile = items.isEmpty() ? QString() : items.first().file;
    return a;
}

// Each box is a pointer to one of the query's bool members, and writing through it ticks that box.
// Boxes not listed keep the query's defaults.
GlobalSearchQuery textQuery(QString text, std::initializer_list<bool GlobalSearchQuery::*> boxes)
{
    GlobalSearchQuery q;
    q.text = text;
    for (auto box : boxes)
        q.*box = true;
    return q;
}

// Longitude comes before latitude, as in item() and in the location keys. The radius is in
// kilometres.
GlobalSearchQuery locationQuery(double lon, double lat, double radius)
{
    GlobalSearchQuery q;
    q.locationFilter = true;
    q.longitude = lon;
    q.latitude = lat;
    q.radius = radius;
    return q;
}

// Both days belong to the range; the same day twice asks for that one day.
GlobalSearchQuery dateQuery(QString begin, QString end)
{
    GlobalSearchQuery q;
    q.dateFilter = true;
    q.beginDay = begin;
    q.endDay = end;
    return q;
}

using Q = GlobalSearchQuery;

} // namespace

TEST(GlobalSearchMatcher, RulesTable)
{
    // The word is in the title, in the keywords of item 1 and in the note of item 3, so each box
    // has its own answer.
    const AlbumSnapshot paris = album(QStringLiteral("Trip to PARIS"),
                                      {item("a.jpg", "louvre, paris"), item("b.jpg", "eiffel"),
                                       item("c.jpg", {}, "Paris by night")});
    // The opposite case: the items match but the title doesn't, which shows whether the title
    // keeps the items from being looked at.
    const AlbumSnapshot rome = album(QStringLiteral("Rome"), {item("paris.jpg", "paris")});
    const AlbumSnapshot empty = album(QStringLiteral("Paris, empty"), {});
    // Items 1 to 4 stand on both sides of two midnights, one second apart. Item 5 has no day and
    // item 6 no date, and neither may pass a date filter.
    const AlbumSnapshot day = album(
        QStringLiteral("Day"),
        {item("1.jpg", {}, {}, "2008-04-30 23:59:59"), item("2.jpg", {}, {}, "2008-05-01 00:00:00"),
         item("3.jpg", {}, {}, "2008-05-01 23:59:59"), item("4.jpg", {}, {}, "2008-05-02 00:00:00"),
         item("5.jpg", {}, {}, "2008-05"), item("6.jpg", {}, {}, "")});
    // The same word in two forms: one code point for the accented letter, or a plain e followed by
    // a combining accent. They look alike but differ as strings, so a match needs both sides
    // brought to one form.
    const QString cafeNfc = QStringLiteral("Caf\u00e9 du Monde");
    const QString cafeNfd = QStringLiteral("Cafe\u0301 du Monde");
    const AlbumSnapshot cafe = album(cafeNfc, {item(cafeNfd + ".jpg")});
    // Item 1 lies at 0,0, which counts as having no place; item 2 has only a zero longitude and
    // does count. Items 3 and 4 have no coordinates and unreadable ones.
    const AlbumSnapshot places = album(
        QStringLiteral("Places"),
        {item("zero.jpg", {}, {}, {}, "0", "0"), item("greenwich.jpg", {}, {}, {}, "0", "51.5"),
         item("none.jpg"), item("bad.jpg", {}, {}, {}, "east", "north"),
         item("paris.jpg", {}, {}, {}, "2.3522", "48.8566")});

    // One rule for each row. An absent result and an empty list are different answers: the first
    // means that the album isn't found, the second that it is found as a whole by its title or
    // description, with no single items named.
    struct Case
    {
        const char *name;
        AlbumSnapshot album;
        GlobalSearchQuery query;
        std::optional<QList<int>> matched; // nullopt: no result
        // How many matched items share each rounded place. Paris at 2.3522, 48.8566 is counted
        // under "2.4,48.9".
        LocationCounts locations;
    };
    // The title and description boxes act as a gate: if either is ticked, one of the ticked ones
    // has to match before items count. The item boxes then pick items, and any one of them is
    // enough. The radius of 20011 km is just under half the circumference of a 6370 km sphere, pi
    // x 6370 = 20011.9, so from 0,0 it takes in nearly everything and leaves out only items
    // without a usable place.
    const QList<Case> cases = {
        {"title box alone: whole album, any case",
         paris,
         textQuery("paris", {&Q::albumTitle}),
         QList<int>{},
         {}},
        {"title box: other title is no result",
         rome,
         textQuery("paris", {&Q::albumTitle}),
         std::nullopt,
         {}},
        {"title and keyword boxes need both",
         paris,
         textQuery("paris", {&Q::albumTitle, &Q::keywords}),
         QList<int>{1},
         {}},
        {"title fails: items not examined",
         rome,
         textQuery("paris", {&Q::albumTitle, &Q::keywords}),
         std::nullopt,
         {}},
        {"title or description passes the gate",
         album("x", {item("a")}, "In Paris"),
         textQuery("paris", {&Q::albumTitle, &Q::albumDescription}),
         QList<int>{},
         {}},
        {"keywords or notes",
         paris,
         textQuery("PARIS", {&Q::keywords, &Q::notes}),
         QList<int>{1, 3},
         {}},
        {"file names", rome, textQuery("paris", {&Q::fileName}), QList<int>{1}, {}},
        {"an album without items never matches",
         empty,
         textQuery("paris", {&Q::albumTitle}),
         std::nullopt,
         {}},
        {"a space is text", paris, textQuery(" ", {&Q::notes}), QList<int>{3}, {}},
        {"list all: a dot in file names",
         paris,
         textQuery(".", {&Q::fileName}),
         QList<int>{1, 2, 3},
         {}},
        {"empty text: the item boxes still count, every item passes",
         paris,
         textQuery("", {&Q::keywords, &Q::albumTitle}),
         QList<int>{1, 2, 3},
         {}},
        {"one day from any time of it; short and empty dates fail",
         day,
         dateQuery("2008-05-01", "2008-05-01"),
         QList<int>{2, 3},
         {}},
        {"day range across a month",
         day,
         dateQuery("2008-04-30", "2008-05-02"),
         QList<int>{1, 2, 3, 4},
         {}},
        {"decomposed title found by composed text",
         cafe,
         textQuery(QStringLiteral("caf\u00e9"), {&Q::albumTitle}),
         QList<int>{},
         {}},
        {"composed file name found by decomposed text",
         album(cafeNfc, {item(cafeNfc)}),
         textQuery(QStringLiteral("CAFE\u0301"), {&Q::fileName}),
         QList<int>{1},
         {}},
        {"NFD file name, NFC text",
         cafe,
         textQuery(QStringLiteral("\u00e9 du"), {&Q::fileName}),
         QList<int>{1},
         {}},
        {"keys: 0,0 never, prime meridian yes",
         places,
         textQuery(".", {&Q::fileName}),
         QList<int>{1, 2, 3, 4, 5},
         {{QStringLiteral("0.0,51.5"), 1}, {QStringLiteral("2.4,48.9"), 1}}},
        {"distance: 0,0 and unreadable never pass",
         places,
         locationQuery(0, 0, 20011),
         QList<int>{2, 5},
         {{QStringLiteral("0.0,51.5"), 1}, {QStringLiteral("2.4,48.9"), 1}}},
        {"distance: 1e-6 degrees from the centre",
         places,
         locationQuery(2.352201, 48.856601, 1),
         QList<int>{5},
         {{QStringLiteral("2.4,48.9"), 1}}},
        {"distance: London to Greenwich within 50 km",
         places,
         locationQuery(-0.1276, 51.5072, 50),
         QList<int>{2},
         {{QStringLiteral("0.0,51.5"), 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<GlobalSearchMatch> found = GlobalSearchMatcher(c.query).match(c.album);
        // Compares presence first and stops on a difference; the lines below dereference both
        // sides.
        ASSERT_EQ(found.has_value(), c.matched.has_value());
        if (!found)
            continue;
        EXPECT_EQ(found->matched, *c.matched);
        EXPECT_EQ(found->locations, c.locations);
    }
}

TEST(GlobalSearchMatcher, RadiusIsStrict)
{
    const AlbumSnapshot a = album("r", {item("a", {}, {}, {}, "13.4", "52.5")});
    // Worked out from floats and with the item as the first point, so that the matcher can come to
    // the very same number. At exactly this radius the item must fail, and 1e-9 km more, a
    // thousandth of a millimetre, must let it in.
    const double exact = GetDistanceFromGPSPointAToGPSPointB({13.4f, 52.5f}, {13.0f, 52.3f});
    EXPECT_FALSE(GlobalSearchMatcher(locationQuery(13.0, 52.3, exact)).match(a));
    EXPECT_TRUE(GlobalSearchMatcher(locationQuery(13.0, 52.3, exact + 1e-9)).match(a));
}

TEST(GlobalSearchMatcher, DaysAndKeys)
{
    struct DayCase
    {
        const char *text;
        std::optional<CaptureDay> day;
    };
    // Three parts between dashes are needed. Text after the digits of the day is ignored, a part
    // without digits reads as 0, and fewer than three parts give no day at all. So "x-y-z" is a
    // day of zeros while "2008-05" is none.
    const DayCase days[] = {
        {"2008-05-12 10:11:12", CaptureDay{2008, 5, 12}},
        {"2008-5-2", CaptureDay{2008, 5, 2}},
        {"2008-05", std::nullopt},
        {"", std::nullopt},
        {"x-y-z", CaptureDay{0, 0, 0}},
        {"2009-01-01-extra", CaptureDay{2009, 1, 1}},
    };
    for (const DayCase &c : days) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CaptureDayOf(QString::fromUtf8(c.text)), c.day);
    }
    // Rounded to one decimal, longitude first: -45.66 becomes -45.7. Whole numbers keep their
    // ".0", so a place has one spelling as a key.
    EXPECT_EQ(LocationKey(12.34, -45.66), QStringLiteral("12.3,-45.7"));
    EXPECT_EQ(LocationKey(-180, -90), QStringLiteral("-180.0,-90.0"));
    // Blanks around the number are allowed. Whatever can't be read as a finite number gives 0, a
    // decimal comma included, and an item with 0 for both coordinates then counts as having no
    // place.
    EXPECT_EQ(CoordinateValue(QStringLiteral(" 7.25 ")), 7.25);
    EXPECT_EQ(CoordinateValue(QStringLiteral("nan")), 0);
    EXPECT_EQ(CoordinateValue(QStringLiteral("1,5")), 0);
}

// A package's values are matched as the UTF-8 bytes of the list; they must read as the
// decoded text does, the long way and the quick ways alike.
TEST(GlobalSearchMatcher, BytesReadAsTheirText)
{
    // Forms on which a quick byte reader and the decoded text could part: a Kelvin sign, which
    // folds to a plain k but takes three bytes, combining accents, signs, exponents, hexadecimal,
    // a bare dot, a no-break space, full-width digits, more digits than a double holds, and bytes
    // that aren't valid UTF-8.
    const char *const texts[] = {"Kilimanjaro",
                                 "KILIMANJARO;sea",
                                 "\u212Ailimanjaro",
                                 "cafe\u0301 au lait",
                                 "caf\u00e9",
                                 "",
                                 " 52.5 ",
                                 "-0.000",
                                 "007.5",
                                 "1e3",
                                 "0x10",
                                 "1.",
                                 ".5",
                                 "+3",
                                 "-",
                                 "\u00a052.5",
                                 "12345678901234567890.12345678901234567890",
                                 "2008-05-12 10:11:12",
                                 "\uff12\uff10\uff10\uff18-05-12",
                                 " -12-+3-4x",
                                 "\xff\xfe-1-2"};
    // Each needle is tried on every text. The Kelvin sign also stands on this side, so folding is
    // checked in both directions.
    const char *const needles[] = {"kili", "Kilimanjaro;S", "\u212Aili", "caf\u00e9",
                                   "e",    "\u00e9"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const QByteArrayView bytes(text);
        const QString decoded = QString::fromUtf8(bytes);
        // The same functions called with bytes and with a QString; the decoded text sets the
        // standard.
        EXPECT_EQ(CaptureDayOf(bytes), CaptureDayOf(decoded));
        const double quick = CoordinateValue(bytes), slow = CoordinateValue(decoded);
        EXPECT_EQ(quick, slow);
        // Needed beside the comparison above, because 0.0 and -0.0 are equal there. For "-0.000"
        // only the sign bit would show a difference.
        EXPECT_EQ(std::signbit(quick), std::signbit(slow));
        for (const char *needle : needles) {
            SCOPED_TRACE(needle);
            const GlobalSearchMatcher matcher(textQuery(QString::fromUtf8(needle), {&Q::keywords}));
            // Both overloads on one matcher, so the needle is prepared once and only the reading
            // of the text differs.
            EXPECT_EQ(matcher.contains(bytes), matcher.contains(decoded));
        }
    }
}

TEST(GlobalSearchMatcher, DistancesAgreeWithGeodSolve)
{
    // The program is an optional tool, so a machine without it skips the test instead of failing.
    if (!TestSupport::haveProgram(QStringLiteral("GeodSolve")))
        GTEST_SKIP() << "GeodSolve (geographiclib-tools) is not installed";
    struct Pair
    {
        float lon1, lat1, lon2, lat2;
    };
    // Ordinary distances and the awkward ones: opposite points (about 20012 km), a quarter of the
    // way round, a few hundred metres, a pair across the date line, and two points half a degree
    // from the pole on opposite meridians, one degree or about 111 km apart over the top.
    const Pair pairs[] = {{2.3522f, 48.8566f, -0.1276f, 51.5072f},
                          {0, 0, 180, 0},
                          {0, 0, 90, 0},
                          {139.69f, 35.68f, -74.0f, 40.71f},
                          {10, 50, 10.01f, 50},
                          {-70.6f, -33.4f, 151.2f, -33.9f},
                          {0, 89.5f, 180, 89.5f}};
    QString input;
    // GeodSolve reads latitude before longitude, the reverse of our order. Nine significant digits
    // are enough to bring every float back exactly, so both sides work on the same points.
    for (const Pair &p : pairs)
        input += QStringLiteral("%1 %2 %3 %4\n")
                     .arg(double(p.lat1), 0, 'g', 9)
                     .arg(double(p.lon1), 0, 'g', 9)
                     .arg(double(p.lat2), 0, 'g', 9)
                     .arg(double(p.lon2), 0, 'g', 9);
    QProcess geod;
    // Asks for the inverse problem, from two points to their distance, on an ellipsoid of 6370000
    // metres with a flattening of 0, which is a sphere.
    geod.start(QStringLiteral("GeodSolve"),
               {QStringLiteral("-i"), QStringLiteral("-e"), QStringLiteral("6370000"),
                QStringLiteral("0"), QStringLiteral("-p"), QStringLiteral("6")});
    ASSERT_TRUE(geod.waitForStarted(30000));
    geod.write(input.toUtf8());
    // The program reads until its input ends, so without closing the channel the wait below would
    // run out.
    geod.closeWriteChannel();
    ASSERT_TRUE(geod.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(geod.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(std::size(pairs)));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        // An output line holds two azimuths and then the distance in metres, so the third field is
        // the one wanted.
        const double metres =
            lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts).value(2).toDouble();
        const Pair &p = pairs[i];
        // Our distance is in kilometres, so the tolerance of 0.001 is one metre.
        EXPECT_NEAR(GetDistanceFromGPSPointAToGPSPointB({p.lon1, p.lat1}, {p.lon2, p.lat2}),
                    metres / 1000, 0.001);
    }
}

namespace {

// A tree of packages, decoys and links under one temporary folder.
class SearchTree
{
public:
    // Lays out one case for each rule of the walk. The links and the change of permissions come
    // last, when the albums they concern have been written.
    SearchTree()
    {
        // The canonical path, because the temporary folder may itself be reached through a link.
        // Tests cut this prefix off found paths and compare whole locations with it.
        root = QDir(dir.path()).canonicalPath() + QStringLiteral("/Pictures");
        // Odd items carry the word and even ones "other", so a keyword search picks 1, 3 and so
        // on. Days and places move on with the number: item 2 is dated 2008-05-02 and lies at 2.5,
        // 48.9, the centre of the distance query below.
        const auto items = [](int count, const QString &word) {
            QList<AlbumFixture::Values> list;
            for (int i = 1; i <= count; ++i)
                list.append(
                    {{"File", QStringLiteral("img_%1.jpg").arg(i)},
                     {"Keywords", i % 2 ? word : QStringLiteral("other")},
                     {"CaptureDate",
                      QStringLiteral("2008-05-%1 10:00:00").arg(i, 2, 10, QLatin1Char('0'))},
                     {"Longitude", QString::number(2.3 + i * 0.1)},
                     {"Latitude", QString::number(48.8 + i * 0.05)}});
            return list;
        };
        album(root, "Paris", "Trip to Paris", items(4, "louvre"));
        // Differs from the next folder only in the case of its ending. With a capital A it is a
        // plain folder and is searched inside.
        album(root + "/Trip.Album", "Inside", "Inside a plain folder", items(2, "louvre"));
        // With the lower-case ending and a studio.data folder inside, this one is not entered, so
        // the album put into it must never turn up.
        mkdir(root + "/Trip.album/studio.data");
        album(root + "/Trip.album", "Hidden in Trip", "Never reached", items(2, "louvre"));
        // A dot folder and, below it, an application bundle: both are hidden from the user and
        // passed over with all they hold.
        album(root + "/.cache", "Dot", "Hidden", items(2, "louvre"));
        album(root + "/Tool.app", "Bundle", "Bundle", items(2, "louvre"));
        album(root + "/Nested", "Nested", "Nested ticked", items(3, "louvre"));
        album(root + "/Elsewhere/deep/er", "Deep", "Paris again", items(5, "eiffel"));
        album(root + "/Locked", "Locked", "Locked away", items(1, "louvre"));
        // Its title matches, yet without items it may not appear in any result.
        album(root, "Empty", "Paris empty", {});
        // Cut off in the middle of the list. The walk still reports it, since it goes by the
        // folder and doesn't parse the file.
        TestSupport::writeFile(root + "/Broken.album/studio.data/studio.plist", "<plist><dict>");
        // Leads back to the top, so a walk that followed links without remembering where it had
        // been would never end. The next link offers an album by a second path, which must not be
        // reported twice.
        QFile::link(root, root + "/Elsewhere/loop");
        QFile::link(root + "/Elsewhere/deep", root + "/Again");
        ::chmod(QFile::encodeName(root + "/Locked").constData(), 0);
    }
    // Gives the folder its permissions back. This body runs before the temporary folder member is
    // destroyed, which then has to be able to delete everything inside.
    ~SearchTree() { ::chmod(QFile::encodeName(root + "/Locked").constData(), 0755); }

    // The second root lies inside the first and ends with a slash. Its album has to be found once,
    // although two roots lead to it.
    QStringList roots() const { return {root, root + "/Nested/"}; }
    // Public because tests build expected locations from it.
    QString root;

private:
    static void mkdir(const QString &path) { QDir().mkpath(path); }
    // Inside the class this hides the free function album(), which builds a snapshot in memory;
    // this one writes a package to disk. The description repeats the title after "about ", so a
    // word of the title is found through either box.
    static void album(const QString &folder, const char *name, const char *title,
                      const QList<AlbumFixture::Values> &items)
    {
        mkdir(folder);
        const AlbumFixture::Values head{{"Title", QString::fromUtf8(title)},
                                        {"Description", QStringLiteral("about ") + title}};
        TestSupport::writeFile(folder + "/" + name + ".album/studio.data/studio.plist",
                               AlbumFixture::plistXml(head, items));
    }
    // Owns the tree on disk and removes it at the end.
    QTemporaryDir dir;
};

// The keys are the contract with the Python script, which receives this object as its first
// argument. A new field of the query has to be added here too, or the reference search won't know
// of it.
QJsonObject queryJson(const GlobalSearchQuery &q)
{
    return {{"text", q.text},
            {"albumTitle", q.albumTitle},
            {"albumDescription", q.albumDescription},
            {"keywords", q.keywords},
            {"notes", q.notes},
            {"fileName", q.fileName},
            {"dateFilter", q.dateFilter},
            {"locationFilter", q.locationFilter},
            {"beginDay", q.beginDay},
            {"endDay", q.endDay},
            {"longitude", q.longitude},
            {"latitude", q.latitude},
            {"radius", q.radius}};
}

// Both searches as one comparable JSON text.
QByteArray referenceSearch(const GlobalSearchQuery &q, const QStringList &roots)
{
    // Passes the query as JSON and the roots after it. A timeout returns plain words, and output
    // that isn't JSON becomes an empty text; neither begins with '[', which is how the caller
    // notices.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(ORVO_TEST_SUPPORT_DIR "/global_search_reference.py"),
                             QString::fromUtf8(QJsonDocument(queryJson(q)).toJson())} +
                     roots);
    if (!python.waitForFinished(60000))
        return "python3 did not finish";
    // Parsed and written again, so spacing and the order of keys match what ourSearch produces and
    // the two can be compared as bytes.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).toJson(QJsonDocument::Compact);
}

// Runs the real search without open albums and without cancelling. Records are kept in the order
// in which they arrive, so the comparison covers the order of results as well.
QByteArray ourSearch(const GlobalSearchQuery &q, const QStringList &roots, int parallel)
{
    QJsonArray results;
    // The callback appends without a lock and so relies on getting records one at a time, however
    // many packages are read in parallel.
    GlobalSearchJob::searchFolders(
        roots, {}, GlobalSearchMatcher(q), parallel, [] { return false; },
        [&](GlobalSearchRecord r) {
            QJsonArray matched;
            for (int id : r.matched)
                matched.append(id);
            QJsonObject geotagged;
            for (auto it = r.geotagged.cbegin(); it != r.geotagged.cend(); ++it)
                geotagged.insert(it.key(), it.value());
            results.append(QJsonObject{{"location", r.location},
                                       {"title", r.title},
                                       {"photo", r.photo},
                                       {"matched", matched},
                                       {"geotagged", geotagged}});
        });
    return QJsonDocument(results).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(GlobalSearchWalk, FindsEachPackageOnceInNameOrder)
{
    SearchTree tree;
    QStringList found;
    // Cuts the root off, which leaves paths such as "/Paris.album" that don't depend on the
    // temporary folder's name.
    WalkAlbumFolders(
        tree.roots(), [] { return false; },
        [&](const QString &package) { found.append(package.mid(tree.root.size())); });
    // Depth first, the last subfolder pushed read first: Trip.Album, then Locked, then
    // Elsewhere; the nested ticked folder after the first root; the link to Elsewhere/deep
    // leads to a package already found.
    const QStringList expected = {"/Broken.album",        "/Empty.album",
                                  "/Paris.album",         "/Trip.Album/Inside.album",
                                  "/Locked/Locked.album", "/Elsewhere/deep/er/Deep.album",
                                  "/Nested/Nested.album"};
    // Compares the whole list, so a package too many, one missing or one out of order all fail
    // here. The hidden folders and the inside of Trip.album show by their absence.
    EXPECT_EQ(found, expected);
}

TEST(GlobalSearchWalk, CancelStopsBeforeTheNextEntry)
{
    SearchTree tree;
    QStringList found;
    // The cancel function turns true as soon as one package is reported. Exactly one in the list
    // means that it is asked again before the next is handed over, not only between folders.
    WalkAlbumFolders(
        tree.roots(), [&] { return !found.isEmpty(); },
        [&](const QString &package) { found.append(package); });
    EXPECT_EQ(found.size(), 1);
}

TEST(GlobalSearchWalk, VisibleToUser)
{
    struct Case
    {
        QString path;
        bool visible;
    };
    // Rows come in near pairs. "/usr" is hidden but "/usr/share" isn't, so a path is judged by
    // itself and not by its parent. "/lib64" is hidden while "/libraries/x" shows that a common
    // beginning isn't enough, and "Tool.apps" that the bundle ending has to fit exactly.
    const Case cases[] = {{"/proc", false},
                          {"/sys", false},
                          {"/lib64", false},
                          {"/usr", false},
                          {"/home", true},
                          {"/home/u/.cache", false},
                          {"/srv/Tool.app", false},
                          {"/srv/Tool.apps", true},
                          {"/usr/share", true},
                          {"/libraries/x", true},
                          {QDir::homePath() + "/Library", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(IsVisibleToUser(c.path), c.visible);
    }
}

TEST(GlobalSearchJob, AgreesWithPlistlibReference)
{
    SearchTree tree;
    GlobalSearchQuery text = textQuery("LOUVRE", {&Q::keywords});
    GlobalSearchQuery title = textQuery("paris", {&Q::albumTitle, &Q::albumDescription});
    GlobalSearchQuery gate = textQuery("paris", {&Q::albumTitle, &Q::keywords});
    // Replaces the text but keeps the boxes. "Trip to Paris" has an o and so has each of its
    // keywords, so all four items match; "Nested ticked" and "Paris again" have none in the title
    // and fail at the gate whatever their keywords are.
    gate.text = "o";
    GlobalSearchQuery dates = dateQuery("2008-05-02", "2008-05-03");
    // Items 1 and 3 lie about 9 km from the centre, item 2 on it, and item 4 about 18 km away, so
    // the radius cuts through an album.
    GlobalSearchQuery near = locationQuery(2.5, 48.9, 12);
    GlobalSearchQuery all = locationQuery(0, 0, 20011);
    struct Case
    {
        const char *name;
        GlobalSearchQuery query;
    };
    const Case cases[] = {{"keywords", text}, {"head only", title}, {"gate and items", gate},
                          {"dates", dates},   {"distance", near},   {"map all", all}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray expected = referenceSearch(c.query, tree.roots());
        ASSERT_TRUE(expected.startsWith('[')) << expected.constData();
        // Guards the comparison: two empty results would agree without proving anything.
        EXPECT_NE(expected, "[]");
        // Run with four workers and with one. Both must give the reference's exact order, so
        // parallel reading may not reorder records.
        EXPECT_EQ(ourSearch(c.query, tree.roots(), 4), expected);
        EXPECT_EQ(ourSearch(c.query, tree.roots(), 1), expected);
    }
}

TEST(GlobalSearchJob, OpenAlbumCopyStandsForItsPackage)
{
    SearchTree tree;
    OpenAlbumCopy open;
    // The tree's root is canonical already, so both paths are the same here. The copy is meant to
    // take the place of the package on disk.
    open.location = tree.root + "/Paris.album";
    open.canonicalPath = open.location;
    open.album = album("Paris, edited", {item("new.jpg", "louvre")});
    QList<GlobalSearchRecord> records;
    GlobalSearchJob::searchFolders(
        {tree.root}, {open}, GlobalSearchMatcher(textQuery("louvre", {&Q::keywords})), 3,
        [] { return false; }, [&](GlobalSearchRecord r) { records.append(r); });
    ASSERT_FALSE(records.isEmpty());
    const auto paris =
        std::find_if(records.cbegin(), records.cend(),
                     [&](const GlobalSearchRecord &r) { return r.location == open.location; });
    ASSERT_NE(paris, records.cend());
    EXPECT_EQ(paris->title, QStringLiteral("Paris, edited"));
    // The file on disk has the word in items 1 and 3 of four. Getting item 1 alone, with the new
    // title and cover, shows that the copy in memory was searched instead.
    EXPECT_EQ(paris->matched, QList<int>{1});
    EXPECT_EQ(paris->cover, QStringLiteral("new.jpg"));
}

TEST(GlobalSearchJob, StreamingReadMatchesTheDataList)
{
    QTemporaryDir dir;
    const QString package = dir.path() + QStringLiteral("/Odd.album");
    // A list with everything the plain form avoids: character references and CDATA, IDs out of
    // order, one ID used twice, an item without an ID, an entry that isn't a dictionary, and
    // integers where text is usual. The test doesn't say what each should mean, only that both
    // readers make the same of it.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
        "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">"
        "<dict><key>Head</key><dict><key>Title</key><string>Caf&#xE9; &amp; co</string>"
        "<key>CoverFile</key><string></string></dict><key>Items</key><array>"
        "<dict><key>ID</key><string>2</string><key>File</key><string>b.jpg</string>"
        "<key>Keywords</key><string><![CDATA[sea & <sun>]]></string>"
        "</dict><dict><key>ID</key><integer>1</integer><key>File</key><string>a.jpg</string>"
        "<key>Keywords</key><integer>7</integer>"
        "<key>Description</key><string><![CDATA[sun & <moon>]]></string>"
        "<key>CaptureDate</key><string>2008-05-01 10:00:00</string></dict>"
        "<string>not an item</string>"
        "<dict><key>ID</key><string>2</string><key>File</key><string>c.jpg</string>"
        "<key>Keywords</key><string>sun;sea</string>"
        "<key>Longitude</key><string>2.5</string><key>Latitude</key><string>48.1</string></dict>"
        "<dict><key>File</key><string>d.jpg</string><key>Keywords</key><string>sun</string></dict>"
        "</array></dict></plist>\n";
    ASSERT_TRUE(TestSupport::writeFile(package + "/studio.data/studio.plist", xml));
    // The other way in: the whole list is loaded and turned into a snapshot, which serves as the
    // standard for the streaming reader.
    DataListHandle dataList;
    ASSERT_TRUE(dataList.openFromFile(package + "/studio.data/studio.plist"));
    struct Case
    {
        const char *name;
        GlobalSearchQuery query;
    };
    const Case cases[] = {{"keywords", textQuery("SUN", {&Q::keywords, &Q::notes})},
                          {"entities and CDATA", textQuery("& <moon>", {&Q::notes})},
                          {"title", textQuery("caf\u00e9 &", {&Q::albumTitle})},
                          {"files", textQuery(".jpg", {&Q::fileName})},
                          {"dates", dateQuery("2008-05-01", "2008-05-01")},
                          {"distance", locationQuery(2.5, 48.1, 10)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GlobalSearchMatcher matcher(c.query);
        // Reads the package's file itself, while the next call applies the same matcher to the
        // loaded list.
        const auto streamed = GlobalSearchJob::searchPackage(package, matcher);
        const auto loaded =
            GlobalSearchJob::recordOf(AlbumSnapshot::fromDataList(dataList), package, matcher);
        ASSERT_EQ(streamed.has_value(), loaded.has_value());
        // Every query here has to find something, otherwise two absent results would pass as
        // agreement.
        ASSERT_TRUE(streamed.has_value());
        EXPECT_EQ(streamed->matched, loaded->matched);
        EXPECT_EQ(streamed->geotagged, loaded->geotagged);
        EXPECT_EQ(streamed->title, loaded->title);
        EXPECT_EQ(streamed->photo, loaded->photo);
        EXPECT_EQ(streamed->cover, loaded->cover);
    }
}

// Items in forms near the plain one, each read by one reader after the others (its buffers
// reused), must give what the data list gives.
TEST(GlobalSearchJob, ReusedReaderReadsEveryFormAsTheDataList)
{
    struct Case
    {
        const char *name;
        const char *item; // the second item, after a plain one
    };
    // Each row is the inside of one dictionary, put into the same surrounding list. What varies is
    // the writing: spaces in end tags, comments, empty elements, references inside a key, values
    // that aren't strings, and a key given twice.
    const Case cases[] = {
        {"plain", "<key>ID</key><string>2</string><key>Keywords</key><string>sun</string>"},
        {"spaced end tag", "<key>ID</key ><string>2</string><key>Keywords</key><string>sun"
                           "</string ><key>File</key><string>b.jpg</string>"},
        {"comment before the value",
         "<key>ID</key><!-- c --><string>2</string><key>Keywords</key>\n<!--x--><string>sun"
         "</string>"},
        {"empty strings", "<key>ID</key><string>2</string><key>Keywords</key><string/>"
                          "<key>File</key><string/>"},
        {"entity in a key", "<key>ID</key><string>2</string><key>Key&#119;ords</key>"
                            "<string>sun &amp; sea</string>"},
        {"entity and CDATA in values",
         "<key>ID</key><string>2</string><key>Keywords</key><string>s&#117;n</string>"
         "<key>Description</key><string><![CDATA[sun]]></string>"},
        {"not strings", "<key>ID</key><integer>2</integer><key>Keywords</key><real>1</real>"
                        "<key>Longitude</key><real>2.5</real><key>Latitude</key><string>48.1"
                        "</string>"},
        {"spaces between", "\r\n <key>ID</key> \t<string>2</string>\n\t<key>Keywords</key>"
                           "<string>sun</string>\n"},
        {"key twice", "<key>ID</key><string>2</string><key>Keywords</key><string>sun</string>"
                      "<key>Keywords</key><string>moon</string>"},
    };
    QTemporaryDir dir;
    // One reader for all rows, on purpose: what it keeps from one file or item must not show up in
    // the next.
    AlbumSummaryReader reader;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = dir.path() + QStringLiteral("/%1.album").arg(QLatin1String(c.name));
        // The first item is complete and matches all four queries, and the second lacks some of
        // its keys. If a value of the first stayed in a reused buffer, the date query, for
        // instance, would also return item 2, which has no date, and differ from the data list.
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                         "<dict><key>Head</key><dict><key>Title</key><string>T</string></dict>"
                         "<key>Items</key><array><dict><key>ID</key><string>1</string>"
                         "<key>File</key><string>a.jpg</string><key>Keywords</key>"
                         "<string>moon;sun</string><key>CaptureDate</key>"
                         "<string>2008-05-01 10:00:00</string><key>Longitude</key>"
                         "<string>2.5</string><key>Latitude</key><string>48.1</string></dict>"
                         "<dict>";
        xml += QByteArray(c.item) + "</dict></array></dict></plist>\n";
        ASSERT_TRUE(TestSupport::writeFile(package + "/studio.data/studio.plist", xml));
        DataListHandle dataList;
        ASSERT_TRUE(dataList.openFromFile(package + "/studio.data/studio.plist"));
        for (const GlobalSearchQuery &query :
             {textQuery("SUN", {&Q::keywords, &Q::notes}), textQuery("moon", {&Q::keywords}),
              dateQuery("2008-05-01", "2008-05-01"), locationQuery(2.5, 48.1, 10)}) {
            const GlobalSearchMatcher matcher(query);
            // This overload takes the reader from the caller, so its buffers carry on from query
            // to query and from file to file.
            const auto streamed = GlobalSearchJob::searchPackage(reader, package, matcher);
            const auto loaded =
                GlobalSearchJob::recordOf(AlbumSnapshot::fromDataList(dataList), package, matcher);
            ASSERT_EQ(streamed.has_value(), loaded.has_value()) << query.text.toStdString();
            // When neither way gives a record they agree already, and there is nothing to
            // dereference below.
            if (!streamed)
                continue;
            EXPECT_EQ(streamed->matched, loaded->matched) << query.text.toStdString();
            EXPECT_EQ(streamed->geotagged, loaded->geotagged);
            EXPECT_EQ(streamed->cover, loaded->cover);
        }
    }
}
