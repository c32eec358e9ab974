// The geotag page: its article rules as tables (compass, cache names, what is kept, the list
// checked by xmllint), then the panel in a real album window against a nearby-articles
// service on 127.0.0.1 and our map page in a real web view.
#include "geo/geotag/GeoTaggedPanel.h"

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "LoopbackHttpServer.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "geo/GeoMapsServices.h"
#include "geo/geotag/GeoWikiList.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/WebPage.h"
#include "store/DataListHandle.h"
#include "views/search/MapSearchWindow.h"
#include "views/services/AlbumViews.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSplitter>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Three entries, each for a different rule. The first is complete and carries markup characters in
// its texts, the second has links that must not reach the page and a repeated title, and the third
// has a title and nothing more. It is also the server's default reply, so the panel tests look for
// "Eiffel Tower" to know that the list arrived.
const QByteArray kParis = R"(<?xml version="1.0" encoding="UTF-8"?>
<geonames>
  <entry>
    <lang>en</lang>
    <title>Eiffel Tower &lt;script&gt;alert("x")&lt;/script&gt;</title>
    <summary>Iron lattice tower on the Champ de Mars, it's 330 m &amp; tall</summary>
    <lat>48.8583</lat><lng>2.2945</lng>
    <wikipediaUrl>en.wikipedia.org/wiki/Eiffel_Tower</wikipediaUrl>
    <thumbnailImg>http://www.geonames.org/img/wikipedia/4000/thumb-3942-100.jpg</thumbnailImg>
    <distance>4.2</distance>
  </entry>
  <entry>
    <title>Louvre</title>
    <summary>Museum</summary>
    <lat>48.8606</lat><lng>2.3376</lng>
    <wikipediaUrl>javascript:alert(document.cookie)</wikipediaUrl>
    <thumbnailImg>file:///etc/passwd</thumbnailImg>
    <distance>1.15</distance>
    <title>Second title is ignored</title>
  </entry>
  <entry><title>Nothing else known</title></entry>
</geonames>
)";

// A refusal that arrives as well-formed XML with the same root element as a real list. The status
// element inside is what tells the two apart, so a check of the root name alone would take it for
// a list without articles.
const QByteArray kRefused = R"(<?xml version="1.0" encoding="UTF-8"?>
<geonames><status message="user account not enabled to use the free webservice." value="10"/></geonames>
)";

// A failure is recorded with its text but does not stop the suite, so the tests still run and the
// message explains why those that need a web view then fail.
void prepareWebEngine()
{
    QString error;
    if (!AppTestEnvironment::homeWithWebEngine(&error))
        ADD_FAILURE() << error.toStdString();
}

// Returns what xmllint wrote to its error output, one string a line, so an empty list means no
// complaints. The exit code is not looked at. The program has to be installed: if it cannot start,
// the wait returns false and the calling test fails instead of being skipped.
QStringList xmllintComplaints(const QString &html)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("list.html"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html.toUtf8());
    // Closing writes out what QFile still buffers. Without it xmllint, a separate process, could
    // read an empty or partial file.
    file.close();
    QProcess lint;
    lint.start(QStringLiteral("xmllint"),
               {QStringLiteral("--html"), QStringLiteral("--noout"), path});
    EXPECT_TRUE(lint.waitForFinished(60000));
    const QString errors = QString::fromUtf8(lint.readAllStandardError()).trimmed();
    return errors.isEmpty() ? QStringList() : errors.split(u'\n');
}

// The page's centre is within a metre or so of (lon, lat).
bool centredOn(const QString &state, double lon, double lat)
{
    // A state that cannot be parsed gives no position and so counts as not centred. That lets the
    // callers poll with an empty state before the page has reported anything.
    const std::optional<MapPosition> centre = MapSearchRules::parseLocatorState(state);
    return centre && std::fabs(centre->longitude - lon) < 1e-4 &&
           std::fabs(centre->latitude - lat) < 1e-4;
}

} // namespace

// The direction is taken from the differences in longitude and latitude, so the table measures
// from (0, 0) and its columns are the differences themselves.
TEST(GeoWikiList, CompassPoints)
{
    struct Case
    {
        double lon, lat;
        const char *direction;
    };
    // The rows close in on the borders between the points. With a longitude difference of 1, a
    // latitude difference of 0.26 is still E and 0.27 is NE, which fits a border at 15 degrees
    // (tangent about 0.268). The diagonal points therefore cover wider sectors than the four main
    // ones. Two equal positions give E.
    const Case cases[] = {
        {1, 0, "E"},     {1, 1, "NE"},    {0, 1, "N"},    {-1, 1, "NW"},
        {-1, 0, "W"},    {-1, -1, "SW"},  {0, -1, "S"},   {1, -1, "SE"},
        {0, 0, "E"},     {1, 0.27, "NE"}, {1, 0.26, "E"}, {1, -0.25, "E"},
        {1, -0.3, "SE"}, {0.25, 1, "N"},  {0.3, 1, "NE"}, {-1, -0.001, "W"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lon << "," << c.lat);
        EXPECT_EQ(GeoWikiList::directionTo(0, 0, c.lon, c.lat), QLatin1String(c.direction));
    }
    // The same longitude and one degree more latitude must give N here too, which fails if the
    // starting point is not subtracted.
    EXPECT_EQ(GeoWikiList::directionTo(10, 50, 10, 51), QStringLiteral("N")) << "from elsewhere";
}

// The position goes in as longitude, latitude, while the address template names latitude first.
// Unequal values in the two places show a swap.
TEST(GeoWikiList, RequestAndCacheNames)
{
    const QString wiki =
        QStringLiteral("http://g.example/findNearbyWikipedia?lat=[LAT]&lng=[LON]&lang=[LANG]");
    // Without an account name the address ends after the language, with no empty username
    // parameter. Both coordinates are written with nine decimals.
    const QUrl plain = GeoWikiList::requestURL(wiki, 2.3522, 48.8566, QStringLiteral("en"), {});
    EXPECT_EQ(plain.toString(),
              QStringLiteral("http://g.example/findNearbyWikipedia?lat=48.856600000"
                             "&lng=2.352200000&lang=en"));
    // The account name holds an ampersand and a space. Put in unencoded, the ampersand would end
    // the parameter and leave "a" as the name, so the test reads the value back through QUrlQuery.
    const QUrlQuery withAccount(
        GeoWikiList::requestURL(wiki, -0.5, 0, QStringLiteral("de"), QStringLiteral("a&b c")));
    EXPECT_EQ(withAccount.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded),
              QStringLiteral("a&b c"));
    EXPECT_EQ(withAccount.queryItemValue(QStringLiteral("lng")), QStringLiteral("-0.500000000"));

    struct Case
    {
        const char *language;
        double lon, lat;
        const char *name;
    };
    // The name holds each coordinate in millionths of a degree, cut towards zero: 2.3522 becomes
    // 2352200, and -0.0000019 is -1.9 millionths and becomes -1. An empty name means that there is
    // no cache file. That is the result for a language that is empty or would add path parts to
    // the name, and for a coordinate that is not a number.
    const Case cases[] = {
        {"en", 2.3522, 48.8566, "/c/wiki_en_2352200_48856600.xml"},
        {"ja", -0.0000019, -179.9999999, "/c/wiki_ja_-1_-179999999.xml"},
        {"../x", 1, 1, ""},
        {"", 1, 1, ""},
        {"en", std::nan(""), 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GeoWikiList::cacheFileName(QStringLiteral("/c"), QLatin1String(c.language), c.lon,
                                             c.lat),
                  QLatin1String(c.name));
    }
}

// What is kept answers later visits without a request, so a wrong reply stored once would go on
// being shown. Status and body both have to be right.
TEST(GeoWikiList, OnlyAcceptedArticleListsAreKept)
{
    struct Case
    {
        const char *name;
        int status;
        QByteArray body;
        bool kept;
    };
    // A list without entries is kept, because a place may have no articles nearby. The refusal
    // comes with status 200 and the server error with a good body, so neither check can replace
    // the other. The half document begins like a real list, so looking at its start is not enough.
    const Case cases[] = {
        {"list", 200, kParis, true},
        {"empty list", 200, "<geonames/>", true},
        {"status reply", 200, kRefused, false},
        {"server error", 500, kParis, false},
        {"other document", 200, "<html><body>busy</body></html>", false},
        {"cut short", 200, kParis.left(kParis.size() / 2), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GeoWikiList::isCacheable(c.status, c.body), c.kept);
    }
}

// Follows the three entries of kParis into the finished page, seen from a point in Paris, and then
// gives the function input that is no article list.
TEST(GeoWikiList, ListEscapesTextsAndKeepsOnlyWebLinks)
{
    const QString html = GeoWikiList::listHTML(kParis, 2.3522, 48.8566);
    EXPECT_TRUE(
        html.startsWith("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"));
    EXPECT_TRUE(html.endsWith("</p></body></html>\n"));
    EXPECT_TRUE(
        html.contains("<b>Eiffel Tower &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;</b><br/>"
                      "<img src=\"arrow_W.gif\" align=\"absmiddle\" width=\"16\" height=\"16\" /> "
                      "<span class=\"gray_text\">W 4.2 km</span><br/>"
                      "Iron lattice tower on the Champ de Mars, it&#39;s 330 m &amp; tall "
                      "<a href=\"https://en.wikipedia.org/wiki/Eiffel_Tower\" "
                      "target=\"_blank\">Wikipedia</a><br/>"
                      "<img "
                      "src=\"http://www.geonames.org/img/wikipedia/4000/thumb-3942-100.jpg\"/><br/"
                      ">&nbsp;<br/>\n"))
        << html.toStdString();
    // The Louvre is 0.0146 degrees west and 0.0040 north, a ratio of about 0.274 and so just
    // inside NW. Its distance of 1.15 prints as 1.1 because the nearest double lies slightly below
    // 1.15.
    EXPECT_TRUE(html.contains("<span class=\"gray_text\">NW 1.1 km</span><br/>Museum<br/>&nbsp;"))
        << "the javascript: link and the file: picture are left out";
    EXPECT_FALSE(html.contains("javascript:"));
    EXPECT_FALSE(html.contains("passwd"));
    EXPECT_FALSE(html.contains("Second title"));
    // An entry without coordinates or distance is still listed. The result is that of a position
    // of (0, 0), which lies almost due south of Paris, and a distance of 0.
    EXPECT_TRUE(html.contains("<b>Nothing else known</b><br/><img src=\"arrow_S.gif\""));
    EXPECT_TRUE(html.contains("S 0.0 km"));
    EXPECT_EQ(xmllintComplaints(html), QStringList());

    // Input without the geonames root gives an empty string and no page at all. The refusal below
    // has that root and gives a complete page with an empty list, so callers can tell the two
    // results apart.
    for (const QByteArray &other :
         {QByteArray("<html><p>hi</p></html>"), QByteArray(), QByteArray("garbage")}) {
        SCOPED_TRACE(other.toStdString());
        EXPECT_EQ(GeoWikiList::listHTML(other, 0, 0), QString());
    }
    const QString empty = GeoWikiList::listHTML(kRefused, 0, 0);
    EXPECT_TRUE(empty.endsWith("<p align=\"left\">\n</p></body></html>\n"));
    EXPECT_EQ(xmllintComplaints(empty), QStringList());
}

// Gives each test its own server and a way to open albums whose items stand at chosen positions.
// The panel finds the service through user defaults, so these are set before an album is opened. A
// test steers the server through reply and released, and reads back the requests that arrived.
class GeoTaggedPanelTest : public AppFixture
{
protected:
    // Runs once before the first test, so what is installed here is shared by the whole suite,
    // while the server and the defaults are set for each test in SetUp.
    static void SetUpTestSuite()
    {
        prepareWebEngine();
        AlbumViews::install();
        GeoMapsServices::install();
    }
    void SetUp() override
    {
        AppFixture::SetUp();
        server = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request &r) {
            // Holds back the request for latitude 10 until the test sets released, which gives the
            // test time to move to another item. The held request is then answered with kParis
            // whatever reply says at that moment, so a late answer is recognisable by its Eiffel
            // Tower.
            if (r.target.contains("lat=10.0") && !released.load()) {
                // This wait blocks the thread that runs the handler, while the test goes on
                // pumping events in its own.
                while (!released.load())
                    QThread::msleep(20);
                return LoopbackHttpServer::Reply{200, kParis};
            }
            return reply(r);
        });
        UserDefaults::standard().setString(QStringLiteral("Hosts.GeoNames"), server->baseUrl());
        UserDefaults::standard().setString(QLatin1String(GeoWikiList::kAccountKey),
                                           QStringLiteral("demo"));
    }
    void TearDown() override
    {
        // The order matters. A handler still waiting is let go first, then the documents that
        // could send requests are closed, and the server goes last. A handler left waiting would
        // never return.
        released = true;
        endController();
        server.reset();
        // User defaults outlast the fixture object, so both values are emptied again and later
        // tests do not see this server's address or the account name.
        for (const char *key : {"Hosts.GeoNames", GeoWikiList::kAccountKey})
            UserDefaults::standard().setString(QLatin1String(key), QString());
        AppFixture::TearDown();
    }
    // An album whose items stand at these positions, opened on its geotag page.
    GeoTaggedPanel *open(const QList<QPointF> &positions, const QMap<QString, QString> &head = {})
    {
        QList<AppTestEnvironment::ItemValues> items =
            AppTestEnvironment::numberedItems(positions.size());
        for (int i = 0; i < positions.size(); ++i) {
            // Six decimals are millionths of a degree, the same resolution as the cache names, so
            // the names the tests expect can be worked out from these positions.
            items[i][QStringLiteral("Longitude")] = QString::number(positions[i].x(), 'f', 6);
            items[i][QStringLiteral("Latitude")] = QString::number(positions[i].y(), 'f', 6);
        }
        package = AppTestEnvironment::makeAlbum(QStringLiteral("geo%1").arg(++albums), items);
        if (!head.isEmpty()) {
            DataListHandle list;
            const QString plist = package + QStringLiteral("/studio.data/studio.plist");
            EXPECT_TRUE(list.openFromFile(plist));
            for (auto it = head.cbegin(); it != head.cend(); ++it)
                list.setHeadToValue(it.key(), it.value());
            EXPECT_TRUE(list.saveToFile(plist));
        }
        document = controller->openDocumentWithContentsOfFile(package);
        EXPECT_NE(document, nullptr);
        if (!document)
            return nullptr;
        GeoTaggedPanel *panel = GeoTaggedPanel::of(*document);
        EXPECT_NE(panel, nullptr);
        document->docWindow()->show();
        return panel;
    }
    // Puts the path together from the package and does not ask the panel, so a file written
    // elsewhere is noticed. It refers to the album opened last.
    QString cacheFile(const char *name) const
    {
        return package + QStringLiteral("/studio.data/cache/") + QLatin1String(name);
    }
    // Replies come in through the event loop, so the text is waited for while events are pumped.
    // The result is returned as well as recorded, which lets callers stop at once, and a failure
    // prints the list that was shown instead.
    static bool showsList(GeoTaggedPanel *panel, const char *text)
    {
        const bool shown = AppTestEnvironment::pumpUntil(
            [&] { return panel->listShown().contains(QLatin1String(text)); });
        EXPECT_TRUE(shown) << panel->listShown().toStdString();
        return shown;
    }

    // The server's handler calls this member for each request that is not held back, so a newly
    // assigned function answers from the next request on. Assign it while no request is under way,
    // because unlike released it has no protection against use from two threads.
    std::function<LoopbackHttpServer::Reply(const LoopbackHttpServer::Request &)> reply =
        [](const LoopbackHttpServer::Request &) {
            return LoopbackHttpServer::Reply{200, kParis};
        };
    // Atomic because the waiting handler reads it while the test's thread sets it.
    std::atomic<bool> released{false};
    std::unique_ptr<LoopbackHttpServer> server;
    OVSDocument *document = nullptr;
    QString package;
    int albums = 0;
};

// Follows one position through the first fetch, a second look answered by the cache, a forced
// refresh and a change of language. The number of requests at each stage shows where the answer
// came from.
TEST_F(GeoTaggedPanelTest, ArticlesAreFetchedOnceThenReadFromTheCache)
{
    GeoTaggedPanel *panel = open({{2.3522, 48.8566}, {0, 0}});
    ASSERT_TRUE(panel);
    document->switchExtraTab(AlbumWindow::ExtraTabGeoTag);
    ASSERT_TRUE(showsList(panel, "Eiffel Tower"));
    // Exactly one request: the second item's position is not fetched ahead, and opening the page
    // does not ask twice.
    ASSERT_EQ(server->requests().size(), 1);
    const QUrlQuery sent(QUrl(QString::fromLatin1(server->requests().first().target)));
    EXPECT_EQ(sent.queryItemValue("lat"), QStringLiteral("48.856600000"));
    EXPECT_EQ(sent.queryItemValue("lng"), QStringLiteral("2.352200000"));
    EXPECT_EQ(sent.queryItemValue("lang"), QStringLiteral("en")) << "the default language";
    EXPECT_EQ(sent.queryItemValue("username"), QStringLiteral("demo"));
    const QString cached = cacheFile("wiki_en_2352200_48856600.xml");
    // The list can be on screen before its file is written, so the file is waited for separately.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return QFile::exists(cached); }));
    QFile file(cached);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the service's reply byte for byte, not the page made from it.
    EXPECT_EQ(file.readAll(), kParis);

    if (const QString screenshots = qEnvironmentVariable("ORVO_SCREENSHOTS");
        !screenshots.isEmpty()) {
        // Only for a person to look at: the page and the list given a moment to paint.
        document->docWindow()->openDrawerBesideWindow();
        QElapsedTimer settle;
        settle.start();
        // The condition is nothing but the elapsed time, so this pumps events for about three
        // seconds while the page paints.
        AppTestEnvironment::pumpUntil([&] { return settle.elapsed() > 3000; });
        panel->grab().save(screenshots + QStringLiteral("/geotag-panel.png"));
    }
    panel->refreshGWiki();
    // Looked at without pumping events: a cached list is shown before refreshGWiki returns.
    EXPECT_TRUE(panel->listShown().contains("Eiffel Tower"));
    EXPECT_EQ(server->requests().size(), 1) << "the cache answers";

    // Refresh asks again and replaces the file.
    reply = [](const LoopbackHttpServer::Request &) {
        return LoopbackHttpServer::Reply{
            200, "<geonames><entry><title>Renewed</title></entry></geonames>"};
    };
    panel->actionRefreshGWiki();
    ASSERT_TRUE(showsList(panel, "Renewed"));
    // The file exists from the first fetch, so its existence proves nothing here. It is opened
    // afresh on each try until the new text is in it.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
        QFile renewed(cached);
        return renewed.open(QIODevice::ReadOnly) && renewed.readAll().contains("Renewed");
    }));

    // Another language is another request, and the choice is the album's.
    panel->actionSelectGWikiLanguage(2);
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return server->requests().size() == 3; }));
    EXPECT_TRUE(server->requests().last().target.contains("lang=de"));
    EXPECT_EQ(document->dataListHandle()->getHead(QStringLiteral("_Wiki.Language")),
              QStringLiteral("de"));
    EXPECT_TRUE(AppTestEnvironment::pumpUntil(
        [&] { return QFile::exists(cacheFile("wiki_de_2352200_48856600.xml")); }));
}

// Goes through replies that must not be stored, then through a good reply that arrives after the
// user has moved on.
TEST_F(GeoTaggedPanelTest, RefusalsFailuresAndLateRepliesAreNotCached)
{
    GeoTaggedPanel *panel = open({{2.3522, 48.8566}, {5, 10}, {7, 12}});
    ASSERT_TRUE(panel);
    document->switchExtraTab(AlbumWindow::ExtraTabGeoTag);
    const QString kept = cacheFile("wiki_en_2352200_48856600.xml");
    // The good file has to be there first. Otherwise its absence after the refreshes would not
    // show that refreshing removed it.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return QFile::exists(kept); }));
    struct Case
    {
        const char *name;
        LoopbackHttpServer::Reply answer;
        const char *shown;
    };
    // The three replies look different on the page. A refusal shows a page with an empty list, a
    // failed request shows the failure text, and a body that is no article list shows nothing.
    const Case cases[] = {
        {"status reply", {200, kRefused}, "<p align=\"left\">\n</p>"},
        {"server error", {500, kParis}, "WikipediaFailed"},
        {"not a list", {200, "<html>maintenance</html>"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reply = [&c](const LoopbackHttpServer::Request &) { return c.answer; };
        const int before = server->requests().size();
        panel->actionRefreshGWiki();
        // Both conditions are needed. The request is counted when it arrives, before the panel has
        // handled the answer, so the count alone would let the checks look at the old list.
        ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
            return server->requests().size() == before + 1 && !panel->isFetchingArticles();
        }));
        // Every string contains the empty string, so the case that shows nothing has to be
        // compared for equality.
        if (*c.shown)
            EXPECT_TRUE(panel->listShown().contains(QLatin1String(c.shown)))
                << panel->listShown().toStdString();
        else
            EXPECT_EQ(panel->listShown(), QString());
        EXPECT_FALSE(QFile::exists(kept)) << "refreshing removed the old file";
    }

    // A reply for a position the user has left is dropped, and the next position's is kept.
    reply = [](const LoopbackHttpServer::Request &) {
        return LoopbackHttpServer::Reply{
            200, "<geonames><entry><title>Seven</title></entry></geonames>"};
    };
    // Items are numbered from 1, so this is the position (5, 10), whose request the server holds
    // back.
    AlbumPanes::of(*document)->switchItemTo(2);
    // The fifth request after the first fetch and three refreshes. Waiting for it makes sure that
    // the held request has reached the server before the user leaves the item.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return server->requests().size() == 5; }));
    AlbumPanes::of(*document)->switchItemTo(3);
    // Released after the move to item 3, so the answer for item 2 comes for a position that is no
    // longer current.
    released = true;
    ASSERT_TRUE(showsList(panel, "Seven"));
    EXPECT_TRUE(AppTestEnvironment::pumpUntil(
        [&] { return QFile::exists(cacheFile("wiki_en_7000000_12000000.xml")); }));
    EXPECT_FALSE(QFile::exists(cacheFile("wiki_en_5000000_10000000.xml")));
    EXPECT_FALSE(panel->listShown().contains("Eiffel"));
}

// The name is emptied before the album is opened, as SetUp has stored one. The message stands in
// the list without any events being pumped, and no request goes out.
TEST_F(GeoTaggedPanelTest, WithoutAnAccountNameThePageSaysSo)
{
    UserDefaults::standard().setString(QLatin1String(GeoWikiList::kAccountKey), QString());
    GeoTaggedPanel *panel = open({{2.3522, 48.8566}});
    ASSERT_TRUE(panel);
    document->switchExtraTab(AlbumWindow::ExtraTabGeoTag);
    EXPECT_EQ(panel->listShown(), QStringLiteral("WikipediaNeedsAccount"));
    EXPECT_TRUE(server->requests().isEmpty());
}

// The album stores zoom and type as numbers counted from 1, while the pop-ups count from 0. Both
// directions are checked, as is what happens to stored values outside the range.
TEST_F(GeoTaggedPanelTest, MapSettingsComeFromTheAlbumAndGoBackToIt)
{
    struct Case
    {
        const char *zoom, *type;
        int zoomIndex, typeIndex;
    };
    // A stored 1 is index 0 and a stored 20 is index 19. For the zoom, nothing, 0 and text that is
    // no number give index 14, -3 gives the first level and 25 gives index 18. For the type,
    // nothing and 0 give index 2, while 4 and -1 give index 1.
    const Case cases[] = {
        {"", "", 14, 2},    {"0", "0", 14, 2},  {"1", "1", 0, 0},  {"20", "3", 19, 2},
        {"25", "4", 18, 1}, {"-3", "-1", 0, 1}, {"x", "2", 14, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.zoom << " " << c.type);
        GeoTaggedPanel *panel = open({{1, 1}}, {{"_Map.ZoomLevel", c.zoom}, {"_Map.Type", c.type}});
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->popupMapZoomLevel()->currentIndex(), c.zoomIndex);
        EXPECT_EQ(panel->popupMapType()->currentIndex(), c.typeIndex);
        EXPECT_EQ(panel->popupMapZoomLevel()->count(), 20);
        EXPECT_EQ(panel->popupMapZoomLevel()->itemText(5), QStringLiteral("  5"));
    }

    GeoTaggedPanel *panel = open({{1, 1}}, {{"_Wiki.Language", "fr"}});
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->languageCode(), QStringLiteral("fr"));
    // Starts from the last of the 20 levels, where zooming in has to change nothing. One step out
    // then gives index 18, stored as 19.
    panel->popupMapZoomLevel()->setCurrentIndex(19);
    panel->actionMapZoomIn();
    EXPECT_EQ(panel->popupMapZoomLevel()->currentIndex(), 19) << "no level past the last";
    panel->actionMapZoomOut();
    EXPECT_EQ(panel->popupMapZoomLevel()->currentIndex(), 18);
    EXPECT_EQ(document->dataListHandle()->getHead(QStringLiteral("_Map.ZoomLevel")),
              QStringLiteral("19"));
    panel->actionSelectMapType(0);
    EXPECT_EQ(document->dataListHandle()->getHead(QStringLiteral("_Map.Type")),
              QStringLiteral("1"));
    EXPECT_TRUE(document->isDocumentEdited());
    double lon = 0, lat = 0;
    int zoom = 0, type = 0;
    // The controller also receives the last zoom and type, in the numbers the album stores and not
    // as pop-up indexes.
    controller->getLastPosition(&lon, &lat, &zoom, &type);
    EXPECT_EQ(zoom, 19);
    EXPECT_EQ(type, 1);

    // Each pane keeps 120 points.
    QSplitter *split = panel->splitView();
    // A height of 400 has room for two panes of the minimum height, so asking for 10 is refused
    // because of the minimum and not for lack of space.
    split->resize(split->width(), 400);
    split->setSizes({10, 390});
    EXPECT_GE(split->sizes().first(), GeoTaggedPanel::kMinimumPaneHeight);
    split->setSizes({390, 10});
    EXPECT_GE(split->sizes().last(), GeoTaggedPanel::kMinimumPaneHeight);
}

// Counts page loads to tell a map moved by script from one loaded again, then makes a load fail
// and checks that the next move brings the map back.
TEST_F(GeoTaggedPanelTest, TheLoadedMapMovesByScriptAndAFailedOneLoadsAgain)
{
    GeoTaggedPanel *panel = open({{2.3522, 48.8566}, {-3.7, 40.4}});
    ASSERT_TRUE(panel);
    int loads = 0;
    QString state;
    // Connected before the geotag tab is opened, so that the first load and the first reported
    // state are not missed.
    QObject::connect(panel->webGMap(), &WebPage::pageLoadFinished, [&] { ++loads; });
    QObject::connect(panel->webGMap(), &WebPage::pageStateChanged,
                     [&](const QString &s) { state = s; });
    document->switchExtraTab(AlbumWindow::ExtraTabGeoTag);
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return centredOn(state, 2.3522, 48.8566); }))
        << state.toStdString();
    // The address carries the level as the pop-up index, 14, but the map type in its stored form,
    // 3 for index 2. The heading is -1.0, as this album sets none.
    const QUrlQuery opened(panel->webGMap()->url());
    EXPECT_EQ(opened.queryItemValue("level"), QStringLiteral("14"));
    EXPECT_EQ(opened.queryItemValue("maptype"), QStringLiteral("3"));
    EXPECT_EQ(opened.queryItemValue("heading"), QStringLiteral("-1.0"));
    // The map can report its centre before the load counts as finished. Taking the count earlier
    // could mistake the end of the first load for a reload.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !panel->isLoadingMap(); }));
    const int loaded = loads;

    AlbumPanes::of(*document)->switchItemTo(2);
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return centredOn(state, -3.7, 40.4); }))
        << state.toStdString();
    EXPECT_EQ(loads, loaded) << "moved without a reload";

    // A map page that cannot be reached gives the failure page; the next move loads again.
    panel->setMapPage(AppTestEnvironment::newFolder(QStringLiteral("nopage")) +
                      QStringLiteral("/pointer.html"));
    panel->actionSelectMapZoomLevel(3);
    // Waits for the failure page itself to be in place. A load still running could otherwise
    // overlap with the next one.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
        return !panel->isLoadingMap() &&
               panel->webGMap()->url().fileName() == "MapServerFailed.html";
    }));
    panel->setMapPage(QString());
    // Emptied so that the wait below is met by a report made after this move.
    state.clear();
    panel->refreshGMapQuickly(10, 20, 45);
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return centredOn(state, 10, 20); }));
    const QUrlQuery reloaded(panel->webGMap()->url());
    // Level 3 was chosen while the map could not be loaded, yet the new address carries it, so the
    // choice outlives the failed load.
    EXPECT_EQ(reloaded.queryItemValue("level"), QStringLiteral("3"));
    EXPECT_EQ(reloaded.queryItemValue("heading"), QStringLiteral("45.0"));
}

// The package's cache folder is a symbolic link to a folder elsewhere. The articles must still be
// shown, but nothing may be written through the link.
TEST_F(GeoTaggedPanelTest, ACacheFolderLinkedOutOfThePackageIsNotWritten)
{
    GeoTaggedPanel *panel = open({{2.3522, 48.8566}});
    ASSERT_TRUE(panel);
    const QString outside = AppTestEnvironment::newFolder(QStringLiteral("outside"));
    // A link can be made only in a folder that exists. It is put in place before the geotag tab is
    // opened, because that is when the first reply is fetched and could be stored.
    QDir().mkpath(package + QStringLiteral("/studio.data"));
    ASSERT_TRUE(QFile::link(outside, package + QStringLiteral("/studio.data/cache")));
    document->switchExtraTab(AlbumWindow::ExtraTabGeoTag);
    ASSERT_TRUE(showsList(panel, "Eiffel Tower"));
    // The list can appear before the fetch has ended, so the test waits for the end before it
    // looks for files.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return !panel->isFetchingArticles(); }));
    EXPECT_EQ(panel->currentGWikiCacheFile(), QString());
    EXPECT_TRUE(QDir(outside).isEmpty());
}
