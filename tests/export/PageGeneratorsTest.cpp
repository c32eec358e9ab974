// The lightbox, cover-flow, web video and map page generators and the KMZ archive, on
// package lists written in the test: the markup and lists item by item, the page layouts and
// switches, hostile names and notes (quotes, "&", "#", "%", "]]>", <script>, non-ASCII) that
// must stay inside their attribute, string or section, and what each generator leaves in the
// package. xmllint, unzip and ogrinfo read the results as a second opinion.
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/ServiceSettings.h"
#include "app/earth/EarthKML.h"
#include "app/earth/EarthPins.h"
#include "export/pages/CoverFlowPage.h"
#include "export/pages/KMZFile.h"
#include "export/pages/LightboxPage.h"
#include "export/pages/MapPage.h"
#include "export/pages/PageText.h"
#include "export/pages/WebVideoPage.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"
#include "store/DataListHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using Values = QMap<QString, QString>;

// Head values go in first, then one new item per map, in the order given. The generators take
// one-based ids, so the first map in a test's literal is id 1 in calls such as
// getLightboxItemHTML(1, ...).
void fill(DataListHandle &list, const QList<Values> &items, const Values &head = {})
{
    for (auto it = head.cbegin(); it != head.cend(); ++it)
        list.setHeadToValue(it.key(), it.value());
    for (const Values &item : items) {
        list.addItem();
        // The index used for setting values is zero-based and points at the item just added, so
        // this also works on a list that already holds items.
        const int index = list.getItemCount() - 1;
        for (auto it = item.cbegin(); it != item.cend(); ++it)
            list.setItemToValueByIndex(it.key(), it.value(), index);
    }
}

// Checks syntax only, not a schema. "why" is overwritten on success too, with whatever xmllint
// wrote to its error output, so go by the return value.
bool xmlWellFormed(const QString &path, QString *why)
{
    // --noout keeps xmllint from printing the parsed document, which leaves its messages as the
    // useful output.
    const Task::Result result =
        Task::run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}, 60000);
    *why = QString::fromLocal8Bit(result.standardError);
    return result.ok();
}

// The list a list script defines, as node reads it; null without node.
QByteArray listFromScript(const QString &script, const QString &listName)
{
    // Callers ask haveProgram themselves before comparing, since a null result here would
    // otherwise look like an empty list.
    if (!TestSupport::haveProgram("node"))
        return {};
    // The script runs in a context that has just an empty "window", so it has to create OrvoLists
    // itself. With -e there is no script file in argv, which makes argv[1] the path and argv[2]
    // the list name. process.stdout.write adds no newline, so callers can compare the result byte
    // for byte.
    const Task::Result read =
        Task::run("node",
                  {"-e",
                   "const vm = require('vm'), fs = require('fs'); const page = { window: {} };"
                   " vm.runInNewContext(fs.readFileSync(process.argv[1], 'utf8'), page);"
                   " process.stdout.write(page.window.OrvoLists[process.argv[2]]);",
                   script, listName},
                  60000);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a failed
    // read the caller still gets whatever was printed.
    EXPECT_TRUE(read.ok()) << read.standardError.constData();
    return read.standardOutput;
}

// A package folder with album.plist and the size folders a generator expects.
QString makePackage(const QList<Values> &items, const Values &head = {})
{
    const QString package =
        AppTestEnvironment::newFolder(QStringLiteral("pkg")) + QStringLiteral("/album.data");
    // mkpath also creates album.data itself, so this has to come before the plist is saved.
    // "video" stays empty: no clip files are written, even for items with a VideoFile.
    for (const char *folder : {"size_0", "size_1", "size_2", "video"})
        QDir().mkpath(package + QLatin1Char('/') + QLatin1String(folder));
    DataListHandle list;
    fill(list, items, head);
    EXPECT_TRUE(list.saveToFile(package + QStringLiteral("/album.plist")));
    // The content is not a real picture; the page tests look at names and places, not pixels.
    // Names are used raw on disk, so "a&b #1.jpg" exists under exactly that name and any escaping
    // seen later comes from the generators. Each item needs a File, or the path would end at the
    // folder.
    for (const Values &item : items)
        for (const char *folder : {"size_0", "size_1", "size_2"})
            TestSupport::writeFile(package + QLatin1Char('/') + QLatin1String(folder) +
                                       QLatin1Char('/') + item.value(QStringLiteral("File")),
                                   "jpeg");
    return package;
}

// Adds nothing to AppHomeFixture; it gives these tests their group name.
class PageGeneratorsTest : public AppHomeFixture
{
protected:
};

// One helper per kind of place: markup for text and attributes, urlPath for links, script for
// JavaScript strings, cdata for the inside of a section. The page tests further down expect the
// same escapes in finished output.
TEST_F(PageGeneratorsTest, PageTextKeepsValuesInTheirPlace)
{
    struct Case
    {
        const char *name;
        QString got;
        QString expected;
    };
    // The control character literal is split because a hex escape swallows following hex digits:
    // "\x01b" would be the single character 0x1b. Tab survives while 0x01 goes. urlPath keeps "/"
    // and encodes UTF-8 bytes, so "ä" becomes %C3%A4. script writes "</" as "<\/" so a string
    // cannot close its script element. cdata ends the section after "]]" and opens another that
    // begins with ">", so the terminator is never in one piece.
    const Case cases[] = {
        {"markup with apostrophe", PageText::markup("Tom's \"<b>\" & co"),
         "Tom&#39;s &quot;&lt;b&gt;&quot; &amp; co"},
        {"markup drops control characters",
         PageText::markup(QStringLiteral("a\x01"
                                         "b\tc")),
         "ab\tc"},
        {"url path", PageText::urlPath("size_2/a&b #1.jpg"), "size_2/a%26b%20%231.jpg"},
        {"url percent and umlaut", PageText::urlPath(QStringLiteral("50%/\u00e4.jpg")),
         "50%25/%C3%A4.jpg"},
        {"script string", PageText::script("Tom's </script> \"x\"\n"),
         "\"Tom's <\\/script> \\\"x\\\"\\n\""},
        {"cdata split", PageText::cdata("a]]>b"), "a]]]]><![CDATA[>b"},
        {"number", PageText::number(8.25, 6), "8.250000"},
        {"colour", PageText::colour(0x7fffff), "#7fffff"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;

    // Web addresses in any letter case and relative paths pass; script and data schemes, an empty
    // link and "//host" do not. Browsers drop tabs and leading control characters and read
    // backslashes as slashes, so those spellings must be refused as well. Plain spaces around a
    // relative path do no harm.
    const struct
    {
        const char *url;
        bool followable;
    } links[] = {{"http://example.org/a", true},   {"HTTPS://example.org", true},
                 {"info/page.html", true},         {"javascript:alert(1)", false},
                 {" JavaScript:alert(1)", false},  {"data:text/html,x", false},
                 {"//evil.example/x", false},      {"", false},
                 {"java\tscript:alert(1)", false}, {"\x01javascript:alert(1)", false},
                 {"\\\\evil.example/x", false},    {" info/page.html ", true}};
    for (const auto &link : links)
        EXPECT_EQ(PageText::isFollowableURL(QLatin1String(link.url)), link.followable) << link.url;
}

// Compares whole strings, tabs and line ends included, so a change of attribute order or spacing
// in getLightboxItemHTML shows up here.
TEST_F(PageGeneratorsTest, LightboxItemMarkup)
{
    DataListHandle package;
    // Items are addressed by position below: id 1 is located, id 2 sits at 0,0, which counts as no
    // location, id 3 is a panorama, id 4 has the hostile name and note, and id 5 is a clip.
    fill(package, {
                      {{"File", "IMG_0001.JPG"}, {"Longitude", "8.5"}, {"Latitude", "47.25"}},
                      {{"File", "zero.jpg"}, {"Longitude", "0"}, {"Latitude", "0"}},
                      {{"File", "pano.jpg"}, {"DataType", "Panorama"}},
                      {{"File", "a&b #1.jpg"},
                       {"Description", "x < y \"q\" it's"},
                       {"InfoURL", "javascript:alert(1)"}},
                      {{"File", "clip.jpg"},
                       {"DataType", "Video"},
                       {"VideoFile", "Tom's party.mov"},
                       {"InfoURL", "http://example.org/?a=1&b=2"}},
                  });
    // The standard size names the folder of the large pictures: 640 and 480 give links to
    // "640x480/". Thumbnails are expected in "128x128/" whatever the size.
    AlbumExportArguments a;
    a.lStandardWidth = 640;
    a.lStandardHeight = 480;
    // Caption modes as the cases show them: 0 is no caption, 1 the file name without its
    // extension, 2 the item's number, 3 its description.
    struct Case
    {
        const char *name;
        int id;
        int captionMode;
        bool mapLinks;
        QString expected;
    };
    // The "thumbnail_text" class and the second paragraph appear as soon as a caption or map links
    // are switched on, so item 2 with map links gets an empty paragraph, yet the plain class
    // without them. openMapWindow takes longitude before latitude. A panorama links to the
    // "_panorama_" file but keeps its normal thumbnail. A clip still links to its picture and
    // names the film in a separate attribute, while a refused InfoURL leaves out the infourl
    // attribute altogether.
    const Case cases[] = {
        {"located photo, file caption and map link", 1, 1, true,
         "\t<div class=\"thumbnail_text\"><p><a rel=\"lightbox[orvo]\" "
         "href=\"640x480/IMG_0001.JPG\" "
         "title=\"\"><img src=\"128x128/IMG_0001.JPG\" /></a></p><p><a "
         "href=\"javascript:openMapWindow('8.500000','47.250000');\">Map</a> | "
         "IMG_0001</p></div>\n"},
        {"no map link at 0,0 but an empty paragraph", 2, 0, true,
         "\t<div class=\"thumbnail_text\"><p><a rel=\"lightbox[orvo]\" href=\"640x480/zero.jpg\" "
         "title=\"\"><img src=\"128x128/zero.jpg\" /></a></p><p></p></div>\n"},
        {"plain thumbnail", 2, 0, false,
         "\t<div class=\"thumbnail\"><p><a rel=\"lightbox[orvo]\" href=\"640x480/zero.jpg\" "
         "title=\"\"><img src=\"128x128/zero.jpg\" /></a></p></div>\n"},
        {"panorama", 3, 2, false,
         "\t<div class=\"thumbnail_text\"><p><a rel=\"lightbox[orvo]\" "
         "href=\"640x480/_panorama_pano.jpg\" panorama=\"1\" title=\"\"><img "
         "src=\"128x128/pano.jpg\" /></a></p><p>3</p></div>\n"},
        {"hostile name and note, script link dropped", 4, 3, false,
         "\t<div class=\"thumbnail_text\"><p><a rel=\"lightbox[orvo]\" "
         "href=\"640x480/a%26b%20%231.jpg\" title=\"x &lt; y &quot;q&quot; it&#39;s\"><img "
         "src=\"128x128/a%26b%20%231.jpg\" /></a></p><p>x &lt; y &quot;q&quot; "
         "it&#39;s</p></div>\n"},
        {"clip with web link", 5, 0, false,
         "\t<div class=\"thumbnail\"><p><a rel=\"lightbox[orvo]\" href=\"640x480/clip.jpg\" "
         "video=\"video/Tom%27s%20party.mov\" infourl=\"http://example.org/?a=1&amp;b=2\" "
         "title=\"\"><img src=\"128x128/clip.jpg\" /></a></p></div>\n"},
    };
    // The arguments are shared by all cases, so both switches are set on each pass and nothing
    // carries over from the case before.
    for (const Case &c : cases) {
        a.lThumbnailTextMode = c.captionMode;
        a.bShowMapLinker = c.mapLinks;
        EXPECT_EQ(LightboxPage::getLightboxItemHTML(c.id, package, a), c.expected) << c.name;
    }
}

// Runs the four combinations of the two album switches through LightboxPage::body, which returns
// the markup without touching a folder.
TEST_F(PageGeneratorsTest, LightboxLayoutByTitleAndDescription)
{
    DataListHandle package;
    // The album's and the item's descriptions differ, so finding one cannot be mistaken for
    // finding the other.
    fill(package, {{{"File", "a.jpg"}, {"Description", "item <note>"}}},
         {{"Title", "Trip"}, {"Description", "Sea < sky"}});
    AlbumExportArguments a;
    a.lThumbnailTextMode = 3;
    struct Case
    {
        bool title, description;
        const char *bar;
        const char *content;
    };
    // The description decides the layout: with it there is a sidebar and the narrow content, with
    // or without a title. A title alone gets the top bar and wide content, and with neither there
    // is no bar.
    const Case cases[] = {{true, true, "sidebar", "content"},
                          {true, false, "topbar", "content_wide"},
                          {false, true, "sidebar", "content"},
                          {false, false, nullptr, "content_wide"}};
    for (const Case &c : cases) {
        a.bShowAlbumTitle = c.title;
        a.bShowAlbumDescription = c.description;
        const QString body = LightboxPage::body(package, a);
        const QString name =
            QStringLiteral("title %1 description %2").arg(c.title).arg(c.description);
        // Both bars are looked for each time, so the wrong one showing up fails as well as the
        // right one missing. A null c.bar ends the condition before it is compared as text.
        for (const char *bar : {"sidebar", "topbar"})
            EXPECT_EQ(body.contains(QStringLiteral("<div id=\"%1\">").arg(QLatin1String(bar))),
                      c.bar && QLatin1String(bar) == QLatin1String(c.bar))
                << qPrintable(name) << " " << bar;
        // The closing quote in the pattern matters: without it "content" would also match
        // "content_wide".
        EXPECT_TRUE(
            body.contains(QStringLiteral("<div id=\"%1\">\n").arg(QLatin1String(c.content))))
            << qPrintable(name);
        EXPECT_EQ(body.contains("<div id=\"album_title\">Trip</div>"), c.title) << qPrintable(name);
        EXPECT_EQ(body.contains("<div id=\"album_description\"><br/>Sea &lt; sky<br/></div>"),
                  c.description)
            << qPrintable(name);
        // The album switches must not affect item notes, so this holds in all four combinations.
        EXPECT_TRUE(body.contains("title=\"item &lt;note&gt;\"")) << "the item's own note";
    }
}

// generateLightbox works inside the package folder: afterwards the pictures are found under names
// made from their pixel sizes, here 800x600, and size_0 is gone.
TEST_F(PageGeneratorsTest, LightboxPackageIsArranged)
{
    const QString package = makePackage(
        {{{"File", "a.jpg"}}, {{"File", "c.jpg"}, {"DataType", "Video"}, {"VideoFile", "c.mov"}}},
        {{"Title", "T & T"}});
    AlbumExportArguments a;
    a.lStandardWidth = 800;
    a.lStandardHeight = 600;
    // Colours are given as 0xRRGGBB numbers and reach the style sheet as "#rrggbb", here white for
    // the page.
    a.lPageColor = 0xffffff;
    a.lTitleColor = 0x000000;
    QString error;
    ASSERT_TRUE(LightboxPage::generateLightbox(package, a, &error)) << qPrintable(error);
    for (const char *path : {"index.html", "128x128/a.jpg", "800x600/a.jpg", "css",
                             "js/lightbox.js", "images", "ovplayer.js"})
        EXPECT_TRUE(QFileInfo::exists(package + "/" + path)) << path;
    EXPECT_FALSE(QFileInfo::exists(package + "/size_0"));
    const QString page = QString::fromUtf8(TestSupport::readFile(package + "/index.html"));
    EXPECT_TRUE(page.contains("<title>T &amp; T</title>"));
    EXPECT_TRUE(page.contains("background: #ffffff")) << "the light scheme's colours";
    // This test works as long as no value put into the page contains a dollar sign itself.
    EXPECT_FALSE(page.contains('$')) << "every placeholder filled";
}

// First the XML of single items, then the generated folder with the list in both its forms.
TEST_F(PageGeneratorsTest, CoverFlowListAndPage)
{
    QList<Values> items;
    // Twelve items make the total in "3 / 12" distinct from the position. Indexes 0, 1 and 3 are
    // then replaced and become ids 1, 2 and 4, while id 3 stays plain for the exact comparison.
    for (int i = 1; i <= 12; ++i)
        items.append({{"File", QStringLiteral("p%1.jpg").arg(i)}});
    items[0] = {{"File", "a&b #1.jpg"},
                {"Description", "<script>x</script>"},
                {"InfoURL", "http://x/?a=1&b=2"}};
    items[1] = {{"File", "c&d.jpg"}, {"DataType", "Video"}, {"VideoFile", "Tom & Ann.mov"}};
    items[3] = {{"File", "wide&tall.jpg"}, {"DataType", "Panorama"}};
    const QString package =
        makePackage(items, {{"Title", "Trip"}, {"Description", "Sun ]]> & sea"}});
    DataListHandle list;
    // The list is read back from the saved plist, so the direct calls work on values that have
    // been through a save and a load.
    ASSERT_TRUE(list.openFromFile(package + "/album.plist"));
    AlbumExportArguments a;
    // Mode 1 of the first line gives the name without extension, "p3"; mode 0 of the second gives
    // position and total, "3 / 12".
    a.lInfo1Mode = 1;
    a.lInfo2Mode = 0;
    EXPECT_EQ(CoverFlowPage::getCoverflowItemXML(3, list, a),
              "\t<Image>\n\t\t<icon>size_1/p3.jpg</icon>\n\t\t<link>size_2/p3.jpg</link>\n"
              "\t\t<target>_lightbox</target>\n\t\t<info1>p3</info1>\n\t\t<info2>3 / 12</info2>\n"
              "\t\t<url></url>\n\t</Image>\n");
    // File names in this list are XML text, not encoded URLs: "&" becomes "&amp;" but the space
    // and "#" stay, unlike in the lightbox links.
    const QString first = CoverFlowPage::getCoverflowItemXML(1, list, a);
    EXPECT_TRUE(first.contains("<icon>size_1/a&amp;b #1.jpg</icon>")) << qPrintable(first);
    EXPECT_TRUE(first.contains("<link>size_2/a&amp;b #1.jpg</link>"));
    EXPECT_TRUE(first.contains("<url>http://x/?a=1&amp;b=2</url>"));
    EXPECT_TRUE(CoverFlowPage::getCoverflowItemXML(2, list, a)
                    .contains("\t\t<video>video/Tom &amp; Ann.mov</video>\n"));
    // The prefix belongs to the file name, so it goes after the folder: "size_2/_panorama_...",
    // not before it.
    EXPECT_TRUE(CoverFlowPage::getCoverflowItemXML(4, list, a)
                    .contains("\t\t<panorama>size_2/_panorama_wide&amp;tall.jpg</panorama>\n"));

    QString error;
    ASSERT_TRUE(CoverFlowPage::generateCoverflow(package, a, &error)) << qPrintable(error);
    QString why;
    // A single raw "&" from one of the item names would make the whole list unreadable.
    EXPECT_TRUE(xmlWellFormed(package + "/imagelist.xml", &why)) << qPrintable(why);
    // The same list for a page opened as a file.
    if (TestSupport::haveProgram("node")) {
        // Comparing bytes proves that quoting the XML as a script string loses nothing. The list
        // is stored under the name of the XML file it stands in for.
        EXPECT_EQ(listFromScript(package + "/imagelist.js", "imagelist.xml"),
                  TestSupport::readFile(package + "/imagelist.xml"));
    }
    for (const char *path :
         {"index.html", "CoverflowView.js", "ovplayer.js", "css", "js", "images"})
        EXPECT_TRUE(QFileInfo::exists(package + "/" + path)) << path;
    const QString page = QString::fromUtf8(TestSupport::readFile(package + "/index.html"));
    EXPECT_TRUE(page.contains("Sun ]]&gt; &amp; sea"));
}

// Each clip gets a setVideoPlayer call in the page's script, so its names must survive both URL
// encoding and JavaScript quoting.
TEST_F(PageGeneratorsTest, WebVideoPlayersTakeTheirNamesAsJson)
{
    // The apostrophe would end a single-quoted string, the "%" must itself be encoded, and the
    // third name is made of characters that all need encoding in a URL.
    const QString package = makePackage(
        {{{"File", "Tom's party.jpg"}, {"VideoFile", "Tom's party.mov"}, {"Description", "<b>"}},
         {{"File", "b.jpg"}, {"VideoFile", "50%.mov"}},
         {{"File", "<i>;=?@[].jpg"}, {"VideoFile", "<i>;=?@[].mov"}}},
        {{"Title", "Films"}});
    DataListHandle list;
    ASSERT_TRUE(list.openFromFile(package + "/album.plist"));
    AlbumExportArguments a;
    a.lStandardWidth = 640;
    a.lStandardHeight = 360;
    const QString block = WebVideoPage::playerBlock(list, a);
    // "." does not match a line end, so the greedy group stays within one call even though the
    // block holds several.
    const QRegularExpression call(QStringLiteral("setVideoPlayer\\((.*)\\);\n"));
    QList<QJsonArray> calls;
    for (auto match = call.globalMatch(block); match.hasNext();) {
        // Square brackets turn the argument list into a JSON array, so the parser judges the
        // quoting and the test sees the decoded values.
        const QByteArray arguments = "[" + match.next().captured(1).toUtf8() + "]";
        QJsonParseError parsed;
        calls.append(QJsonDocument::fromJson(arguments, &parsed).array());
        EXPECT_EQ(parsed.error, QJsonParseError::NoError) << arguments.constData();
    }
    // ASSERT, because the checks below index into the calls and would run past the end of a
    // shorter list.
    ASSERT_EQ(calls.size(), 3);
    // The arguments are the element's id, picture, film, width and height. The sizes have to be
    // JSON numbers; quoted ones would not compare equal.
    EXPECT_EQ(calls[0], (QJsonArray{"ovplayer_1", "images/Tom%27s%20party.jpg",
                                    "video/Tom%27s%20party.mov", 640, 360}));
    EXPECT_EQ(calls[1][2], "video/50%25.mov");
    // Percent-encodings that look like placeholders ("%3C", "%40") stay as they are.
    EXPECT_EQ(calls[2], (QJsonArray{"ovplayer_3", "images/%3Ci%3E%3B%3D%3F%40%5B%5D.jpg",
                                    "video/%3Ci%3E%3B%3D%3F%40%5B%5D.mov", 640, 360}));
    EXPECT_TRUE(block.contains("<div class=\"ovplayer_desc\">&lt;b&gt;</div>"));

    // Merging puts all three clips into one player, so there is one call and the element with
    // number 1 serves them all.
    a.bMergeAll = true;
    const QString merged = WebVideoPage::playerBlock(list, a);
    EXPECT_EQ(merged.count("setVideoPlayer("), 1);
    EXPECT_TRUE(merged.contains("<div id=\"ovplayer_1\" class=\"ovplayer\"></div>"));

    // Back to separate players for the page on disk.
    a.bMergeAll = false;
    QString error;
    ASSERT_TRUE(WebVideoPage::generateWebVideo(package, a, &error)) << qPrintable(error);
    // On disk the picture keeps its raw name, "<i>;=?@[].jpg", though the script refers to it as
    // "%3Ci%3E...". A browser decodes the address before it looks for the file.
    for (const char *path : {"index.html", "images/b.jpg", "images/<i>;=?@[].jpg", "ovplayer.js"})
        EXPECT_TRUE(QFileInfo::exists(package + "/" + path)) << path;
    EXPECT_FALSE(QFileInfo::exists(package + "/size_2"));
}

// A description is handled in one of two ways, escaped as text or kept as HTML in a CDATA section,
// and the list must be well-formed XML in both.
TEST_F(PageGeneratorsTest, MapListEscapesEveryValue)
{
    // The first item combines the characters that could break out of their element, the second is
    // at 0,0 and so off the map, and the third is a clip with negative coordinates.
    const QList<Values> items = {
        {{"File", "a&b #1.jpg"},
         {"Longitude", "8.5"},
         {"Latitude", "47.25"},
         {"Elevation", "412.34"},
         {"CaptureDate", "2008-01-02 03:04:05"},
         {"Description", "<script>alert(1)</script> ]]> end"},
         {"InfoURL", "http://x/?a=1&b=2"},
         {"Heading", "90.0"}},
        {{"File", "z.jpg"}, {"Longitude", "0"}, {"Latitude", "0"}},
        {{"File", "c.jpg"},
         {"DataType", "Video"},
         {"VideoFile", "Tom & Ann.mov"},
         {"Longitude", "-1.5"},
         {"Latitude", "-2.5"}},
    };
    const QString package = makePackage(items);
    DataListHandle list;
    ASSERT_TRUE(list.openFromFile(package + "/album.plist"));
    AlbumExportArguments a;
    // With bAcceptHTML not set, the note is escaped as text. Coordinates are longitude, latitude,
    // height, with six decimals for the position and one for the height, so 412.34 comes out as
    // 412.3.
    const QString plain = MapPage::getGMapItemKML(1, list, a);
    EXPECT_TRUE(plain.contains("<coordinates>8.500000,47.250000,412.3</coordinates>"))
        << qPrintable(plain);
    EXPECT_TRUE(plain.contains("&lt;script&gt;alert(1)&lt;/script&gt; ]]&gt; end"));
    // The same file name appears in two encodings: percent-encoded where it is the address of an
    // image, and merely XML-escaped where an element holds it as plain text.
    EXPECT_TRUE(plain.contains("<img src='size_1/a%26b%20%231.jpg' />"));
    EXPECT_TRUE(plain.contains("<gmap_image0>size_0/a&amp;b #1.jpg</gmap_image0>"));
    EXPECT_TRUE(plain.contains("<gmap_info_url>http://x/?a=1&amp;b=2</gmap_info_url>"));
    // Qt treats a null and an empty string as equal, so either result passes.
    EXPECT_EQ(MapPage::getGMapItemKML(2, list, a), QString()) << "not located";
    EXPECT_TRUE(MapPage::getGMapItemKML(3, list, a)
                    .contains("<gmap_video>video/Tom &amp; Ann.mov</gmap_video>"));

    // The note now goes in unescaped, so its own "]]>" has to be split over two sections. The text
    // reads the same after parsing, as " ]]> end".
    a.bAcceptHTML = true;
    const QString markup = MapPage::getGMapItemKML(1, list, a);
    EXPECT_TRUE(markup.contains(
        "<gmap_description><![CDATA[<script>alert(1)</script> ]]]]><![CDATA[> end]]>"))
        << qPrintable(markup);

    // arg() writes the bool as a number, so the two modes go to gmap0.xml and gmap1.xml.
    for (bool html : {false, true}) {
        a.bAcceptHTML = html;
        const QString path = package + QStringLiteral("/gmap%1.xml").arg(html);
        TestSupport::writeFile(path, MapPage::gmapXML(list, a).toUtf8());
        QString why;
        EXPECT_TRUE(xmlWellFormed(path, &why)) << "html " << html << qPrintable(why);
    }
}

// pageHTML gets a small template written here, so each marker and its replacement can be seen side
// by side without a folder.
TEST_F(PageGeneratorsTest, MapPageSwitches)
{
    // A switch line such as "// $ShowOverviewMap$ // o();" is a comment as it stands. Switching it
    // on removes the part up to the second "//" and leaves " o();" as live code; switching it off
    // leaves the line alone.
    const QString page = QStringLiteral(
        "<script src=\"js/PolylineEncoder.js\" type=\"text/javascript\"></script>\n"
        "<div id=\"map\"></div><div id=\"div_bottom\"></div>\n"
        "x = document.getElementById(\"map\");\n"
        "// $ShowOverviewMap$ // o();\n// $ShowSelectList$ // s();\n"
        "// $ShowAllMarkers$ // f();\n// $HideFilmstrip$ // h();\n"
        "// $StartWithGlobalMap$ // g();\n/* gmap_loadtracks.js */\n"
        "info=$ShowInfoTab$ key=$GoogleMapsAPIKey$ type=$MapType$ zoom=$MapZoomLevel$ "
        "pin=$MarkerStyle$ <title>$AlbumTitle$</title>");
    // The track_style comment stands where the extra arguments go: colour, width with one decimal
    // and opacity with two, giving "#7fffff", 2.0, 0.80.
    const QString tracks = QStringLiteral("load(\"tracks.xml\"/* track_style */);");
    AlbumExportArguments a;
    a.lTracksColor = 0x7fffff;
    a.dTracksWidth = 2.0;
    a.dTracksOpacity = 0.8;
    // The key holds both a quote and a placeholder. Filling placeholders one after another over
    // the whole page would turn its $MapType$ into 2; the title below sets the same trap.
    a.strAPIKey = QStringLiteral("k\"$MapType$");
    a.lMapType = 2;
    a.lMapZoomLevel = 14;
    a.lMapPin = 1;
    a.bShowOverview = true;
    a.bHideFilmstrip = true;
    // Hiding the filmstrip renames the elements to "map1" and "div_bottom1". The getElementById
    // call has to change with them, or the script would find no map element.
    const QString hidden =
        MapPage::pageHTML(page, tracks, true, QStringLiteral("$MapType$ & co"), a);
    EXPECT_TRUE(hidden.contains("load(\"tracks.xml\", \"#7fffff\", 2.0, 0.80);"))
        << qPrintable(hidden);
    EXPECT_TRUE(hidden.contains("PolylineEncoder.js"));
    EXPECT_TRUE(hidden.contains("\n o();"));
    EXPECT_TRUE(hidden.contains("// $ShowSelectList$ // s();"));
    EXPECT_TRUE(hidden.contains("\n h();"));
    EXPECT_TRUE(hidden.contains("// $StartWithGlobalMap$ // g();"));
    EXPECT_TRUE(hidden.contains("<div id=\"map1\"></div><div id=\"div_bottom1\">"));
    EXPECT_TRUE(hidden.contains("document.getElementById(\"map1\")"));
    EXPECT_TRUE(hidden.contains("info=false key=\"k\\\"$MapType$\" type=2 zoom=14 pin=1"))
        << "the key is one JSON string and never expanded again";
    EXPECT_TRUE(hidden.contains("<title>$MapType$ &amp; co</title>"));

    a.bHideFilmstrip = false;
    a.bShowInfoTab = true;
    // The same arguments are used again with two changes, and the page is now built without
    // tracks.
    const QString noTracks = MapPage::pageHTML(page, tracks, false, QStringLiteral("T"), a);
    EXPECT_FALSE(noTracks.contains("PolylineEncoder.js"));
    // Without tracks the encoder script, the placeholder comment and the load call all have to go,
    // not just the call.
    EXPECT_FALSE(noTracks.contains("gmap_loadtracks"));
    EXPECT_FALSE(noTracks.contains("load("));
    // The test sets no argument for this switch: the line stays a comment in the run with tracks
    // and becomes live in this one.
    EXPECT_TRUE(noTracks.contains("\n g();"));
    EXPECT_TRUE(noTracks.contains("// $HideFilmstrip$ // h();"));
    EXPECT_TRUE(noTracks.contains("<div id=\"map\">"));
    EXPECT_TRUE(noTracks.contains("info=true"));
}

// Two packages with the same photo, the first with tracks switched off and the second with them
// on.
TEST_F(PageGeneratorsTest, MapPageFolder)
{
    const QString package =
        makePackage({{{"File", "a.jpg"}, {"Longitude", "8.5"}, {"Latitude", "47.25"}}});
    // A track list already lies in the folder, so its absence afterwards shows that the generator
    // removes it when tracks are off.
    TestSupport::writeFile(package + "/tracks.xml", "<gpx/>");
    AlbumExportArguments a;
    a.strAPIVersion = QStringLiteral("2");
    a.bShowTracks = false;
    QString error;
    ASSERT_TRUE(MapPage::generateGMap(package, a, true, &error)) << qPrintable(error);
    for (const char *path : {"index.html", "gmap.xml", "js/leaflet.js", "css/leaflet.css",
                             "css/images/marker-icon.png", "js/gmap.js", "js/PolylineEncoder.js"})
        EXPECT_TRUE(QFileInfo::exists(package + "/" + path)) << path;
    EXPECT_FALSE(QFileInfo::exists(package + "/tracks.xml")) << "tracks off: no track list";
    EXPECT_FALSE(QFileInfo::exists(package + "/trackslist.js"));
    if (TestSupport::haveProgram("node")) {
        EXPECT_EQ(listFromScript(package + "/gmaplist.js", "gmap.xml"),
                  TestSupport::readFile(package + "/gmap.xml"));
    }
    EXPECT_FALSE(QFileInfo::exists(package + "/ovplayer.js")) << "no clips";
    QString page = QString::fromUtf8(TestSupport::readFile(package + "/index.html"));
    // Switches left off keep their dollar signs on purpose. With those cut out, a dollar sign that
    // remains is a placeholder nobody filled.
    page.remove(QRegularExpression(QStringLiteral("// \\$\\w+\\$ //"))); // switches left off
    EXPECT_FALSE(page.contains("$")) << qPrintable(page);
    EXPECT_TRUE(page.contains(QLatin1String(ServiceSettings::kDefaultTileServer)));

    // With tracks their list comes as a script too, "</script>" and all.
    const QString tracked =
        makePackage({{{"File", "a.jpg"}, {"Longitude", "8.5"}, {"Latitude", "47.25"}}});
    // "&amp;" must not be decoded on the way, and U+2028 used to count as a line end inside
    // JavaScript strings, where it broke the script.
    const QByteArray tracks = "<gpx><trk><name>A</script> &amp; \u2028 B</name></trk></gpx>\n";
    TestSupport::writeFile(tracked + "/tracks.xml", tracks);
    a.bShowTracks = true;
    ASSERT_TRUE(MapPage::generateGMap(tracked, a, true, &error)) << qPrintable(error);
    // The track list itself is left byte for byte as it was; the script is an addition to it.
    EXPECT_EQ(TestSupport::readFile(tracked + "/tracks.xml"), tracks);
    // Together with the check below this pins the escaping from both ends: the script's source may
    // not contain the closing tag, yet the string it defines must.
    EXPECT_FALSE(TestSupport::readFile(tracked + "/trackslist.js").contains("</script>"));
    if (TestSupport::haveProgram("node")) {
        EXPECT_EQ(listFromScript(tracked + "/trackslist.js", "tracks.xml"), tracks);
    }
}

// The KML is written by hand, so this test covers the packing alone. Its image address is
// percent-encoded, while the archive entry must have the plain name "files/a&b #1.jpg".
TEST_F(PageGeneratorsTest, KMZHoldsTheKMLFirstAndThePictures)
{
    const QString package = makePackage({{{"File", "a&b #1.jpg"}}, {{"File", "b.jpg"}}});
    const QString kml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">"
        "<Document><Placemark><name>1</name><description><![CDATA[<img "
        "src='files/a%26b%20%231.jpg'/>]]>"
        "</description><Point><coordinates>8.500000,47.250000,0</coordinates></Point></Placemark>"
        "</Document></kml>\n");
    QString error;
    ASSERT_TRUE(KMZFile::generateKMZ(package, kml, &error)) << qPrintable(error);
    const QString archive = package + "/album.kmz";
    // -t reads every entry and checks it against its checksum, without unpacking anything to disk.
    EXPECT_TRUE(Task::run("unzip", {"-tq", archive}, 60000).ok());
    // -Z1 prints bare names, one per line in archive order, which is what lets the first line
    // stand for the first entry.
    const QStringList entries =
        QString::fromUtf8(Task::run("unzip", {"-Z1", archive}, 60000).standardOutput)
            .split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(entries.isEmpty());
    // Readers of KMZ files take the first KML they meet as the document, so its place matters as
    // well as its name.
    EXPECT_EQ(entries.first(), "doc.kml");
    EXPECT_TRUE(entries.contains("files/a&b #1.jpg")) << qPrintable(entries.join(','));
    EXPECT_TRUE(entries.contains("files/b.jpg"));
    // The /vsizip/ prefix lets ogrinfo open the KML inside the archive, so a second reader checks
    // both the zip and the coordinates.
    const Task::Result ogr =
        Task::run("ogrinfo", {"-ro", "-al", "/vsizip/" + archive + "/doc.kml"}, 60000);
    EXPECT_TRUE(ogr.ok()) << ogr.standardError.constData();
    // ogrinfo may print a point with a height with or without the Z, so both spellings are
    // accepted.
    EXPECT_TRUE(ogr.standardOutput.contains("POINT Z (8.5 47.25 0)") ||
                ogr.standardOutput.contains("POINT (8.5 47.25"))
        << ogr.standardOutput.constData();
}

// Builds the document with EarthKML as well, then follows each local picture reference in it back
// to an entry of the archive.
TEST_F(PageGeneratorsTest, KMZCarriesThePinPicturesItsKMLNames)
{
    struct Case
    {
        const char *name;
        QString setting;    // GoogleEarth.PinIconURL0, empty: unset
        const char *inside; // the pin picture in the archive, nullptr: none
    };
    const Case cases[] = {
        {"our photo pin", {}, "orvo-pin-photo.png"},
        {"the user's own pin on the web", "https://pins.example/p.png", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The setting outlasts a single case, so the unset case has to remove it to reach the
        // built-in pin.
        if (c.setting.isEmpty())
            UserDefaults::standard().removeObjectForKey(QStringLiteral("GoogleEarth.PinIconURL0"));
        else
            UserDefaults::standard().setString(QStringLiteral("GoogleEarth.PinIconURL0"),
                                               c.setting);
        const QString package = makePackage({{{"File", "a.jpg"}}});
        EarthKML::Fragments fragments;
        ASSERT_TRUE(fragments.load());
        EarthKML::Input input;
        // Asked for after the setting is in place, because the setting decides which pin this
        // returns.
        input.iconURL = EarthPins::href(EarthPins::Photo);
        // Must be the folder KMZFile packs the photos into, or the references in the document
        // would lead nowhere.
        input.pictureFolder = QStringLiteral("files");
        input.photos = {{1, {{"File", "a.jpg"}, {"Longitude", "8.5"}, {"Latitude", "47.25"}}}};
        QString error;
        ASSERT_TRUE(KMZFile::generateKMZ(package, EarthKML::document(fragments, input), &error))
            << qPrintable(error);
        const QString archive = package + "/album.kmz";
        const QStringList entries =
            QString::fromUtf8(Task::run("unzip", {"-Z1", archive}, 60000).standardOutput)
                .split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_EQ(entries.first(), "doc.kml");
        EXPECT_FALSE(entries.contains("orvo-pin-camera.png")) << "only the pin it names";
        // Every picture the document names without a network address is in the archive.
        const QString kml =
            QString::fromUtf8(Task::run("unzip", {"-p", archive, "doc.kml"}, 60000).standardOutput);
        // Picks up addresses from both places a picture can be named, an href element and a
        // single-quoted src attribute. The group stops at "<" or a quote, so it holds just the
        // address.
        static const QRegularExpression reference(
            QStringLiteral("(?:<href>|src=')([^<'\"]+)(?:</href>|')"));
        QStringList local;
        for (auto match = reference.globalMatch(kml); match.hasNext();) {
            // Addresses are encoded in the document but entries have plain names, so they are
            // decoded before the lookup. One with "://", like the user's own pin, is fetched from
            // the network and need not be packed.
            const QString target = QUrl::fromPercentEncoding(match.next().captured(1).toUtf8());
            if (!target.contains(QLatin1String("://")))
                local << target;
        }
        EXPECT_EQ(local.contains(QLatin1String(c.inside ? c.inside : "")), c.inside != nullptr)
            << qPrintable(local.join(','));
        // The photo is checked here along with the pin, since it too is named without a network
        // address.
        for (const QString &target : local)
            EXPECT_TRUE(entries.contains(target)) << qPrintable(target);
        // Decoding the entry proves it is a whole picture: missing or damaged data gives a null
        // image, whose size is not 32 by 32.
        if (c.inside) {
            const QByteArray pin =
                Task::run("unzip", {"-p", archive, c.inside}, 60000).standardOutput;
            EXPECT_EQ(QImage::fromData(pin).size(), QSize(32, 32));
        }
    }
    // Later tests should find the setting unset again, as the first case did.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("GoogleEarth.PinIconURL0"));
}

// A failure has three signs the caller can rely on: the result is false, the error has text, and
// no album.kmz is left behind.
TEST_F(PageGeneratorsTest, KMZFailuresAreReported)
{
    struct Case
    {
        const char *name;
        QString kml;
        QString archiver;
    };
    // Covers three stages: nothing to pack, an archiver that starts but exits with an error, as
    // the standard "false" program does, and one that cannot be started at all.
    const Case cases[] = {
        {"no KML", QString(), QString()},
        {"zip fails", QStringLiteral("<kml/>"), QStringLiteral("false")},
        {"no zip", QStringLiteral("<kml/>"), QStringLiteral("no-such-zip-program")},
    };
    for (const Case &c : cases) {
        const QString package = makePackage({{{"File", "a.jpg"}}});
        KMZFile::setArchiver(c.archiver);
        // Declared inside the loop, so a message from an earlier case cannot satisfy the check for
        // this one.
        QString error;
        EXPECT_FALSE(KMZFile::generateKMZ(package, c.kml, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(package + "/album.kmz")) << c.name;
    }
    // The archiver is set for the whole program, not for one call. Left at the missing program, it
    // would make later KMZ tests fail.
    KMZFile::setArchiver({});
}

} // namespace
