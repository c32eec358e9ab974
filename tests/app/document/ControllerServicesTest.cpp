/*
 * Exercises the update check, the Preferences window, the web links, the map addresses and the
 * tile and Flickr settings, then compares windows, stored defaults and keychain with what is
 * expected. Update checks run against a LoopbackHttpServer whose address is written to the update
 * host key, and the tests pump events until checkEnded arrives. Preferences follow one path:
 * actionPreference() fills the fields, the test edits them, and OK stores the edits while Cancel
 * drops them. Defaults, keychain and environment are shared by the whole process, so the fixture
 * resets the defaults before each of its tests, and tests that take the keyring away put it back
 * before judging results.
 */
#include "app/document/ControllerServices.h"

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "UserDefaultsReset.h"
#include "app/MapURLTemplates.h"
#include "app/ServiceSettings.h"
#include "app/document/AlbumPanes.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/update/UpdateChecker.h"
#include "app/update/UpdatePage.h"
#include "platform/HttpRequest.h"
#include "platform/Keychain.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "views/OVSTBView.h"
#include "views/services/AlbumViews.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QUrlQuery>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using AppTestEnvironment::newFolder;
using AppTestEnvironment::pumpUntil;

// Holds the local time of the last answered check as yyyy-MM-dd HH:mm:ss. The tests read an absent
// value as a check that got no usable answer.
const QString kLastCheck = QStringLiteral("Updater.LastCheck");

// Clears the defaults after the base fixture has set up, because the tests write hosts and options
// into the one shared UserDefaults::standard() and would otherwise see each other's values.
class ControllerServicesTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        ResetUserDefaults();
    }
};

TEST_F(ControllerServicesTest, UpdateRequestCarriesEncodedValues)
{
    // The stored host ends in a slash. The request path must still come out as /updater/ and not
    // with a doubled slash in front.
    UserDefaults::standard().setString(QLatin1String(UpdateChecker::kUpdateHostKey),
                                       QStringLiteral("https://updates.test/"));
    UserDefaults::standard().setInteger(QStringLiteral("OpenedAlbumsNumber"), 42);
    const QUrl url = UpdateChecker::requestURL();
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral("updates.test"));
    EXPECT_EQ(url.path(), QStringLiteral("/updater/"));
    const QUrlQuery query(url);
    const QStringList names = {"software", "language",  "version",   "albums",
                               "timezone", "osversion", "qtversion", "product"};
    QStringList sent;
    for (const auto &[name, value] : query.queryItems())
        sent.append(name);
    // Comparing whole lists fixes the order of the names and rules out missing, extra or repeated
    // ones.
    EXPECT_EQ(sent, names);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("software")), QStringLiteral("OVStudio-Mac-V2"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("albums")), QStringLiteral("42"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("osversion")), QStringLiteral("MacOS-1068"));
    // The name product is sent although its value is empty, which is why it also stands in the
    // list above. An absent name would give the same empty string here, so it takes both checks to
    // tell the two apart.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("product")), QString());
}

TEST_F(ControllerServicesTest, UpdateCheckShowsOnlyTheServicesTitledPage)
{
    // status, body, silent and delayMsecs shape the server's answer. shown says whether the result
    // window opens, and stored whether the time of the check is kept; the two differ for a page
    // without a title, which counts as an answer but has nothing to show.
    struct Case
    {
        const char *name;
        int status;
        QByteArray body;
        bool silent;
        int delayMsecs;
        bool shown;
        bool stored;
        QString title;
    };
    const Case cases[] = {
        {"a page with a title", 200,
         "<html><head><title>Orvo Studio 2.1 &amp; more</title></head><body>New</body></html>",
         false, 0, true, true, QStringLiteral("Orvo Studio 2.1 & more")},
        {"a page without a title", 200, "<html><body>Nothing new</body></html>", false, 0, false,
         true, QString()},
        {"an empty title", 200, "<html><head><title>  </title></head></html>", false, 0, false,
         true, QString()},
        {"an error page with a title", 404, "<html><head><title>Not Found</title></head></html>",
         false, 0, false, false, QString()},
        {"a late page with a title", 200, "<title>Update</title>", false, 400, true, true,
         QStringLiteral("Update")},
        {"no answer", 200, QByteArray(), true, 0, false, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server([&c](const LoopbackHttpServer::Request &) {
            if (c.delayMsecs)
                QThread::msleep(c.delayMsecs);
            LoopbackHttpServer::Reply reply;
            reply.status = c.status;
            reply.body = c.body;
            reply.contentType = "text/html; charset=utf-8";
            reply.silent = c.silent;
            return reply;
        });
        UserDefaults::standard().setString(QLatin1String(UpdateChecker::kUpdateHostKey),
                                           server.baseUrl());
        // Drops the time an earlier case stored, which would otherwise make a failed check look as
        // if it had been recorded.
        UserDefaults::standard().removeObjectForKey(kLastCheck);

        UpdateChecker checker;
        // Must stay well below the late page's 400 ms. With 100 ms the checking window closes
        // about 300 ms before the answer, which leaves time to see that the check is still
        // running.
        checker.setCheckingWindowMsecs(100);
        // Only the silent server may reach the time-out, however late the others answer.
        checker.setRequestTimeoutMsecs(c.silent ? 1500 : int(TestSupport::kFailureCap.count()));
        bool ended = false;
        bool shown = false;
        // Connected before the check starts, so that even an immediate end is caught. The signal's
        // argument says whether a page was shown.
        QObject::connect(&checker, &UpdateChecker::checkEnded, [&](bool result) {
            ended = true;
            shown = result;
        });
        checker.actionUpdater();
        ASSERT_NE(checker.checkingWindow(), nullptr);
        EXPECT_TRUE(checker.checkingWindow()->isVisible());
        EXPECT_EQ(checker.state(), UpdateChecker::State::Checking);
        checker.actionUpdater(); // ignored while checking
        if (c.delayMsecs) {
            ASSERT_TRUE(pumpUntil([&] { return !checker.checkingWindow()->isVisible(); }));
            EXPECT_FALSE(ended) << "the checking window closes before the page arrives";
        }
        ASSERT_TRUE(pumpUntil([&] { return ended; }));
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(checker.checkingWindow()->isVisible());
        EXPECT_EQ(checker.resultWindow()->isVisible(), c.shown);
        // A shown result keeps the checker in the Shown state, where a new check is refused, until
        // actionUpdaterClose() returns it to Idle.
        if (c.shown) {
            EXPECT_EQ(checker.resultWindow()->windowTitle(), c.title);
            EXPECT_EQ(checker.state(), UpdateChecker::State::Shown);
            checker.actionUpdater(); // ignored while the result shows
            EXPECT_FALSE(checker.checkingWindow()->isVisible());
            checker.actionUpdaterClose();
            EXPECT_EQ(checker.state(), UpdateChecker::State::Idle);
        }
        const QString stored = UserDefaults::standard().stringForKey(kLastCheck);
        // Storing depends on the answer and not on the title: both untitled pages with status 200
        // leave a time, while the 404 and the time-out leave none.
        EXPECT_EQ(!stored.isEmpty(), c.stored);
        if (c.stored) {
            const QDateTime at =
                QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // The text carries no time zone and is parsed as local time, like currentDateTime().
            // The 60 seconds leave room for a slow run.
            EXPECT_LE(qAbs(at.secsTo(QDateTime::currentDateTime())), 60);
        }
        // The repeated actionUpdater() calls, made while checking and while the result shows,
        // would appear here as further requests.
        EXPECT_EQ(server.requests().size(), 1) << "one request per check";
    }
    // Nobody listening: the check fails quietly.
    UserDefaults::standard().setString(QLatin1String(UpdateChecker::kUpdateHostKey),
                                       QStringLiteral("http://127.0.0.1:1"));
    // The loop's last case removed the stored time and wrote no new one, so the empty value
    // expected at the end speaks for this check as well.
    UpdateChecker checker;
    bool ended = false;
    QObject::connect(&checker, &UpdateChecker::checkEnded, [&](bool) { ended = true; });
    checker.actionUpdater();
    ASSERT_TRUE(pumpUntil([&] { return ended; }));
    EXPECT_FALSE(checker.resultWindow()->isVisible());
    EXPECT_TRUE(UserDefaults::standard().stringForKey(kLastCheck).isEmpty());
}

TEST_F(ControllerServicesTest, UpdatePageOfAnyShapeShowsOnlyItsTextAndWebLinks)
{
    // Opens the given number of tables and closes none of them. nested(2), for example, puts
    // "<table><tr><td>" twice in front of the text, so the text sits two tables deep.
    const auto nested = [](int depth) {
        QByteArray page = "<html><head><title>Orvo Studio 2.2</title></head><body>";
        for (int n = 0; n < depth; ++n)
            page += "<table><tr><td>";
        return page + "Version 2.2 is out</body></html>";
    };
    struct Case
    {
        const char *name;
        QByteArray page;
        QStringList shown;   // in the window's text
        QStringList links;   // among its links
        QStringList missing; // anywhere in what the window holds
    };
    const Case cases[] = {
        // Laid out as HTML these froze the program for minutes, or crashed it.
        {"30 nested unclosed tables", nested(30), {"Version 2.2 is out"}, {}, {}},
        {"3,300 nested unclosed tables", nested(3300), {"Version 2.2 is out"}, {}, {}},
        {"scripts, styles and links",
         "<title>Update &amp; notes</title><style>p{color:red}</style>"
         "<script>alert('hi')</script><p>Get it <a href=\"https://example.test/dl?a=1&amp;b=2\">"
         "here</a> or read the <a href='/notes'>notes</a>.<p>Not <a href=\"javascript:alert(1)\">"
         "this</a> &#x263A;</p>",
         {"Get it here or read the notes.", "Not this \u263a"},
         {"https://example.test/dl?a=1&b=2", "/notes"},
         {"alert", "color:red", "javascript"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server([&c](const LoopbackHttpServer::Request &) {
            LoopbackHttpServer::Reply reply;
            reply.body = c.page;
            reply.contentType = "text/html; charset=utf-8";
            return reply;
        });
        UserDefaults::standard().setString(QLatin1String(UpdateChecker::kUpdateHostKey),
                                           server.baseUrl());
        UpdateChecker checker;
        checker.setCheckingWindowMsecs(100);
        bool ended = false;
        QObject::connect(&checker, &UpdateChecker::checkEnded, [&](bool) { ended = true; });
        checker.actionUpdater();
        ASSERT_TRUE(pumpUntil([&] { return ended; }));
        ASSERT_TRUE(checker.resultWindow()->isVisible());
        // The view is looked up by its object name, so renaming that widget makes the lookup
        // return null and stops the test here.
        auto *view = checker.resultWindow()->findChild<QTextBrowser *>("viewUpdater");
        ASSERT_NE(view, nullptr);
        const QString text = view->toPlainText();
        for (const QString &line : c.shown)
            EXPECT_TRUE(text.contains(line)) << text.toStdString();
        // Links are collected from the laid-out document and not from the page source, since what
        // counts is what a user could click. A block is split into fragments wherever the format
        // changes, so each anchor has a fragment of its own to read the address from.
        QStringList links;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor())
                    links << it.fragment().charFormat().anchorHref();
        for (const QString &link : c.links)
            EXPECT_TRUE(std::any_of(links.cbegin(), links.cend(), [&](const QString &href) {
                // Only the end is compared, because a relative link may come back with the
                // server's address in front. "/notes" matches both as it stands and after being
                // resolved.
                return href.endsWith(link);
            })) << links.join(u' ').toStdString();
        // Both places are searched: a script's words could surface in the text, while a
        // javascript: address would hide in a link whose visible word, "this", is allowed to stay.
        for (const QString &word : c.missing) {
            EXPECT_FALSE(text.contains(word));
            EXPECT_FALSE(links.join(u' ').contains(word));
        }
        checker.actionUpdaterClose();
    }
}

// Feeds UpdatePage::read() directly, without a server or window, with pages that reach the size
// limit for a response body. Title and HTML have to stay bounded however the page is filled.
TEST(UpdatePage, PagesAsLargeAsTheServiceMaySendComeBackSmall)
{
    // Repeats the piece until the page reaches the limit. The one-byte "&" lands exactly on it,
    // while a longer piece may overshoot by up to its own length less one byte.
    const auto filled = [](QByteArray page, const QByteArray &piece) {
        while (page.size() < HttpRequest::kDefaultMaxBodyBytes)
            page += piece;
        return page;
    };
    struct Case
    {
        const char *name;
        QByteArray page;
    };
    // Each filling strains a different bound. An ampersand, for one, grows from one character to
    // the five of "&amp;" when escaped, which still fits the factor of eight allowed below.
    const Case cases[] = {
        {"nothing but links", filled("<title>Update</title>", "<a href=\"http://x.test/\">")},
        {"links between words", filled("<title>Update</title>", "<a href=\"http://x.test/\">a ")},
        {"ampersands", filled("<title>Update</title>", "&")},
        {"a title that never closes", filled("<title>", "Update ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UpdatePage page = UpdatePage::read(c.page);
        // The unclosed title has to be cut and not thrown away: it must come back with some text,
        // but with no more than 1024 characters of it.
        EXPECT_FALSE(page.title.isEmpty());
        EXPECT_LE(page.title.size(), 1024);
        // Escaped text, its line breaks and its links: a few times the allowance at most.
        EXPECT_LE(page.html.size(), 8 * UpdatePage::kShownTextLimit);
    }
}

// Follows options from the Preferences window to three places: the stored defaults, the browser of
// an album that is already open, and the quality the controller hands to the codec.
TEST_F(ControllerServicesTest, PreferencesReachOpenAlbumsAndTheCodec)
{
    AlbumViews::install();
    OVSDocumentController controller;
    controller.awakeFromNib();
    OVSDocument *document =
        controller.openDocumentWithContentsOfFile(newFolder(QStringLiteral("Prefs.album")));
    ASSERT_NE(document, nullptr);
    AlbumPanes *panes = AlbumPanes::of(*document);
    ASSERT_NE(panes, nullptr);
    auto *browser = dynamic_cast<OVSTBView *>(panes->browser());
    ASSERT_NE(browser, nullptr);

    // storedQuality is what the window finds on opening and slider what it must show for it;
    // setSlider is what the test then chooses, and codec what that choice must yield. In the last
    // case a stored 9 shows as 2, the slider moves to 3, and OK stores 3 and gives 896.
    struct Case
    {
        const char *name;
        int storedQuality; // Options.JPEGQuality before opening; 0: unset
        int slider;        // shown value
        bool showFileName;
        int setSlider;
        uint32_t codec;
    };
    const Case cases[] = {
        {"unset quality shows as 2", 0, 2, true, 4, 1023},
        {"stored 4", 4, 4, false, 1, 640},
        {"out of range shows as 2", 9, 2, true, 3, 896},
    };
    UserDefaults &defaults = UserDefaults::standard();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A 0 removes the key and is not stored, so that the case covers an absent setting and not
        // a stored zero.
        if (c.storedQuality)
            defaults.setInteger(QStringLiteral("Options.JPEGQuality"), c.storedQuality);
        else
            defaults.removeObjectForKey(QStringLiteral("Options.JPEGQuality"));
        ControllerServices &services = controller.services();
        services.actionPreference();
        ASSERT_NE(services.preferenceWindow(), nullptr);
        EXPECT_TRUE(services.preferenceWindow()->isVisible());
        EXPECT_EQ(services.jpegQualitySlider()->value(), c.slider);
        services.showFileNameCheck()->setChecked(c.showFileName);
        // The two boxes get opposite states in each case, so storing one under the other's key
        // would be noticed.
        services.showFTPLogCheck()->setChecked(!c.showFileName);
        services.jpegQualitySlider()->setValue(c.setSlider);
        services.actionPreferenceOK();
        EXPECT_FALSE(services.preferenceWindow()->isVisible());
        EXPECT_EQ(browser->isNeedDrawFileName(), c.showFileName);
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("Options.ShowFileNameInThumbnail")),
                  c.showFileName ? 1 : 0);
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("Options.ShowFTPLogInConsole")),
                  c.showFileName ? 0 : 1);
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("Options.JPEGQuality")), c.setSlider);
        EXPECT_EQ(controller.getPreferredCodecJPEGQuality(), c.codec);
    }
    // Cancel stores nothing.
    ControllerServices &services = controller.services();
    services.actionPreference();
    services.showFileNameCheck()->setChecked(false);
    services.jpegQualitySlider()->setValue(1);
    services.actionPreferenceCancel();
    // The loop's last case left the file names on and the quality at 3. The edits just cancelled
    // were off and 1, so finding 1 and 3 here shows that neither was written.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Options.ShowFileNameInThumbnail")), 1);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Options.JPEGQuality")), 3);
    EXPECT_TRUE(browser->isNeedDrawFileName());

    document->canCloseDocument([](bool) {});
    // Closing is not taken to be finished when canCloseDocument() returns. The test waits for the
    // document list to empty before the controller goes out of scope.
    ASSERT_TRUE(pumpUntil([&] { return controller.documents().isEmpty(); }));
}

TEST_F(ControllerServicesTest, LinksOpenTheirPagesAndTheGuideFallsBackToTheWeb)
{
    OVSDocumentController controller;
    UserDefaults::standard().setString(QLatin1String(ControllerServices::kWebSiteKey),
                                       QStringLiteral("https://maker.test/"));
    QList<QUrl> opened;
    ControllerServices &services = controller.services();
    // Replaces the opener with one that records the address, so no browser starts while the tests
    // run and each action's result can be compared.
    services.setURLOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    // Reports that no file could be opened. This is what drives actionUserManual() to the manual's
    // web page instead of a local copy.
    services.setFileOpener([](const QString &) { return false; });
    struct Case
    {
        std::function<void()> action;
        QString url;
    };
    // The first four addresses continue the stored site, whose trailing slash must not be doubled.
    // The album site's guide has a host of its own and does not start with that site.
    const Case cases[] = {
        {[&] { services.actionWebsite(); }, QStringLiteral("https://maker.test/")},
        {[&] { services.actionOrvoServerInfo(); },
         QStringLiteral("https://maker.test/web/index.php?s=product_server")},
        {[&] { services.actionOrvoServerLicense(); },
         QStringLiteral("https://maker.test/web/index.php?s=license_ovserver")},
        {[&] { services.actionUserManual(); },
         QStringLiteral("https://maker.test/web/manual_ovstudio_mac/")},
        {[&] { services.actionOrvoSiteGuide(); },
         QStringLiteral("https://albums.orvostudio.example/guide.php")},
    };
    for (const Case &c : cases) {
        // Emptied before each action, so that a size of 1 means this action opened exactly one
        // page.
        opened.clear();
        c.action();
        ASSERT_EQ(opened.size(), 1) << c.url.toStdString();
        EXPECT_EQ(opened[0].toString(), c.url);
    }
}

// Covers both halves of building a map address: the templates, which combine a server with
// bracketed placeholders, and the filling, which replaces those placeholders with percent-encoded
// values.
TEST(MapURLs, TemplatesAndFillingWithAwkwardValues)
{
    AppTestEnvironment::home();
    UserDefaults::standard().setString(QLatin1String(MapURLTemplates::kMapServerKey),
                                       QStringLiteral("https://map.test"));
    // Without a stored value the GeoNames template falls back to its built-in host, which the
    // second comparison expects. A value left by another test would change it.
    UserDefaults::standard().removeObjectForKey(QLatin1String(MapURLTemplates::kGeoNamesKey));
    EXPECT_EQ(MapURLTemplates::getGMAP_LOCATOR_HEADING_URL(),
              QStringLiteral("https://map.test/gmap/map_locator1_v3/?lon=[LON]&lat=[LAT]"
                             "&width=[WIDTH]&height=[HEIGHT]&level=[LEVEL]&maptype=[MAPTYPE]"
                             "&mapserver=1&mapzoomcontrol=1&maptypebuttons=1"
                             "&language=[LANGUAGE]"));
    EXPECT_EQ(MapURLTemplates::getGWIKI_URL(),
              QStringLiteral("https://secure.geonames.org/findNearbyWikipedia?lat=[LAT]"
                             "&lng=[LON]&lang=[LANG]"));

    struct Case
    {
        const char *name;
        QString urlTemplate;
        MapURLTemplates::Values values;
        QString expected;
    };
    // Values are encoded as they go in, so "&", "=" and "#" cannot start a new parameter or cut
    // the address short. Inserted text is not searched again: with [LAT] set to "[LON]", a becomes
    // %5BLON%5D and only the template's own [LON] turns into 5. Placeholders without a value, and
    // a bracket that never closes, stay as they are.
    const Case cases[] = {
        {"numbers",
         QStringLiteral("/p?lon=[LON]&lat=[LAT]"),
         {{QStringLiteral("[LON]"), QStringLiteral("-122.419400")},
          {QStringLiteral("[LAT]"), QStringLiteral("37.774900")}},
         QStringLiteral("/p?lon=-122.419400&lat=37.774900")},
        {"query marks inside a value",
         QStringLiteral("/p?language=[LANGUAGE]&x=1"),
         {{QStringLiteral("[LANGUAGE]"), QStringLiteral("de&maptype=9#frag")}},
         QStringLiteral("/p?language=de%26maptype%3D9%23frag&x=1")},
        {"a value that looks like a placeholder",
         QStringLiteral("/p?a=[LAT]&b=[LON]"),
         {{QStringLiteral("[LAT]"), QStringLiteral("[LON]")},
          {QStringLiteral("[LON]"), QStringLiteral("5")}},
         QStringLiteral("/p?a=%5BLON%5D&b=5")},
        {"non-ASCII and spaces",
         QStringLiteral("?q=[LANG]"),
         {{QStringLiteral("[LANG]"), QStringLiteral("Zürich Hbf")}},
         QStringLiteral("?q=Z%C3%BCrich%20Hbf")},
        {"unknown placeholder kept",
         QStringLiteral("?h=[HEADING]&l=[LEVEL]"),
         {{QStringLiteral("[LEVEL]"), QStringLiteral("3")}},
         QStringLiteral("?h=[HEADING]&l=3")},
        {"unclosed bracket",
         QStringLiteral("?a=[LON"),
         {{QStringLiteral("[LON]"), QStringLiteral("1")}},
         QStringLiteral("?a=[LON")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MapURLTemplates::fillTemplate(c.urlTemplate, c.values), c.expected) << c.name;

    // The address is encoded as a single query value, so even the slash in "7/9" becomes %2F. The
    // "É" takes two UTF-8 bytes and therefore two escapes, %C3%89.
    EXPECT_EQ(MapURLTemplates::geocoderRequestURL(QStringLiteral("Rue de l'Été 5 & 7/9")),
              QStringLiteral("https://map.test/gmap/map_search/?address="
                             "Rue%20de%20l%27%C3%89t%C3%A9%205%20%26%207%2F9"));
}

} // namespace

namespace {

// The four texts of the services page, compared as a whole by the defaulted operator. The tests
// fill it by position, so the order of the members matters.
struct ServiceFields
{
    QString tiles, geoNames, flickrKey, flickrSecret;
    friend bool operator==(const ServiceFields &, const ServiceFields &) = default;
};

// Reads the widgets and not the settings, so the page has to be opened with actionPreference()
// first.
ServiceFields shownFields(ControllerServices &services)
{
    return {services.tileServerField()->text(), services.geoNamesUserField()->text(),
            services.flickrKeyField()->text(), services.flickrSecretField()->text()};
}

// Changes only the fields of the open page; the settings follow when actionPreferenceOK() is
// called. An empty member clears its field, so passing {} empties the whole page.
void enterFields(ControllerServices &services, const ServiceFields &fields)
{
    services.tileServerField()->setText(fields.tiles);
    services.geoNamesUserField()->setText(fields.geoNames);
    services.flickrKeyField()->setText(fields.flickrKey);
    services.flickrSecretField()->setText(fields.flickrSecret);
}

// Writes pending settings out first, then returns the raw bytes of the file. Searching those finds
// a value left in clear under whatever key it was stored.
QByteArray defaultsFile()
{
    UserDefaults::standard().synchronize();
    return TestSupport::readFile(UserDefaults::standard().fileName());
}

} // namespace

TEST_F(ControllerServicesTest, ServicesPageRoundTripsEachValueAndKeepsFlickrOutOfTheDefaults)
{
    OVSDocumentController controller;
    ControllerServices &services = controller.services();
    services.actionPreference();
    EXPECT_EQ(shownFields(services), ServiceFields{}) << "nothing set on a fresh installation";
    // The default server appears only as a placeholder while the field's text stays empty. An
    // empty field can therefore mean "use the default" when OK is pressed.
    EXPECT_EQ(services.tileServerField()->placeholderText(),
              QLatin1String(ServiceSettings::kDefaultTileServer));
    EXPECT_EQ(ServiceSettings::tileServer(), QLatin1String(ServiceSettings::kDefaultTileServer))
        << "maps take OpenStreetMap's tiles until the user names a server";

    // Distinctive words, so that a search of the raw settings file cannot hit them by chance. The
    // account name is expected to be found there, the key and secret are not.
    const ServiceFields entered{QStringLiteral("http://127.0.0.1:8123/{z}/{x}/{y}.png"),
                                QStringLiteral("walker"), QStringLiteral("k3y0fmyapp"),
                                QStringLiteral("s3cr3tofmyapp")};
    enterFields(services, entered);
    services.actionPreferenceOK();
    EXPECT_FALSE(services.preferenceWindow()->isVisible());
    EXPECT_EQ(ServiceSettings::tileServer(), entered.tiles);
    EXPECT_EQ(ServiceSettings::geoNamesUser(), entered.geoNames);
    EXPECT_EQ(ServiceSettings::flickrApplication().key, entered.flickrKey);
    EXPECT_EQ(ServiceSettings::flickrApplication().secret, entered.flickrSecret);
    const QByteArray file = defaultsFile();
    EXPECT_TRUE(file.contains("walker")) << "the account name is a plain setting";
    EXPECT_FALSE(file.contains("s3cr3tofmyapp")) << "the secret lives in the keychain";
    EXPECT_FALSE(file.contains("k3y0fmyapp"));

    // A new run's page shows what was stored.
    {
        OVSDocumentController again;
        again.services().actionPreference();
        EXPECT_EQ(shownFields(again.services()), entered);
        again.services().actionPreferenceCancel();
    }

    // Values that older settings files hold are read, and move to the keychain on OK.
    Keychain::useInMemoryStore(true);
    UserDefaults::standard().setString(QStringLiteral("Flickr.APIKey"), QStringLiteral("oldkey"));
    UserDefaults::standard().setString(QStringLiteral("Flickr.APISecret"),
                                       QStringLiteral("oldsecret"));
    services.actionPreference();
    EXPECT_EQ(services.flickrKeyField()->text(), QStringLiteral("oldkey"));
    EXPECT_EQ(services.flickrSecretField()->text(), QStringLiteral("oldsecret"));
    // Only the secret is edited, so OK has to carry the untouched key along. The pair ends as
    // oldkey and newsecret, and both old values are gone from the file.
    services.flickrSecretField()->setText(QStringLiteral("newsecret"));
    services.actionPreferenceOK();
    EXPECT_FALSE(defaultsFile().contains("oldsecret"));
    EXPECT_FALSE(defaultsFile().contains("oldkey"));
    EXPECT_EQ(ServiceSettings::flickrApplication().key, QStringLiteral("oldkey"));
    EXPECT_EQ(ServiceSettings::flickrApplication().secret, QStringLiteral("newsecret"));

    // Emptied fields: the default tiles again, no account.
    services.actionPreference();
    enterFields(services, {});
    services.actionPreferenceOK();
    EXPECT_EQ(ServiceSettings::tileServer(), QLatin1String(ServiceSettings::kDefaultTileServer));
    // An emptied field removes its key instead of storing an empty text, and with the key gone
    // tileServer() returns the default again.
    EXPECT_FALSE(UserDefaults::standard().containsKey(QStringLiteral("Hosts.TileServer")));
    EXPECT_EQ(ServiceSettings::geoNamesUser(), QString());
    EXPECT_EQ(ServiceSettings::flickrApplication().secret, QString());

    // Older values left as they stand leave the defaults file on OK too.
    UserDefaults::standard().setString(QStringLiteral("Flickr.APIKey"), QStringLiteral("oldkey"));
    UserDefaults::standard().setString(QStringLiteral("Flickr.APISecret"),
                                       QStringLiteral("oldsecret"));
    services.actionPreference();
    ASSERT_EQ(services.flickrSecretField()->text(), QStringLiteral("oldsecret"));
    services.actionPreferenceOK();
    EXPECT_FALSE(defaultsFile().contains("oldsecret")) << "OK with nothing changed";
    EXPECT_FALSE(defaultsFile().contains("oldkey"));
    EXPECT_EQ(ServiceSettings::flickrApplication().secret, QStringLiteral("oldsecret"));
}

// What an older version left in clear serves at once, and leaves the settings file for the
// keychain on the first read that a keychain can take; without one it stays, still read.
TEST_F(ControllerServicesTest, OlderSettingsFilesFlickrValuesMoveToTheKeychainWhenRead)
{
    const QString service = QLatin1String(ServiceSettings::kFlickrKeychainService);
    for (const bool keyring : {true, false}) {
        SCOPED_TRACE(keyring ? "keyring" : "no keyring");
        // Remembered because the second round removes the variable to leave no session bus on
        // which a keyring could be reached. It is put back only if it held something, so that no
        // empty variable is created.
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (!keyring)
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        Keychain::useInMemoryStore(keyring);
        UserDefaults &defaults = UserDefaults::standard();
        defaults.setString(QLatin1String(ServiceSettings::kLegacyFlickrKeyKey), "oldkey");
        defaults.setString(QLatin1String(ServiceSettings::kLegacyFlickrSecretKey), "oldsecret");
        ASSERT_TRUE(defaultsFile().contains("oldsecret"));

        // This read is the step under test: it returns the old values and, where a keychain
        // accepts them, moves them. File and keychain are therefore looked at only afterwards, and
        // before the in-memory store is switched on again.
        const ServiceSettings::FlickrApplication read = ServiceSettings::flickrApplication();
        const QByteArray file = defaultsFile();
        const Keychain::Result key = Keychain::findPassword(service, "api-key");
        const Keychain::Result secret = Keychain::findPassword(service, "api-secret");
        Keychain::useInMemoryStore(true);
        if (!bus.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus);

        EXPECT_EQ(read.key, QStringLiteral("oldkey"));
        EXPECT_EQ(read.secret, QStringLiteral("oldsecret"));
        // With a keyring the file has lost the values and the keychain holds them. Without one the
        // file still has them and the keychain lookup gives an empty password.
        EXPECT_EQ(file.contains("oldkey"), !keyring);
        EXPECT_EQ(file.contains("oldsecret"), !keyring);
        EXPECT_EQ(key.password, keyring ? QStringLiteral("oldkey") : QString());
        EXPECT_EQ(secret.password, keyring ? QStringLiteral("oldsecret") : QString());
        // Removes what this round left in the defaults; without a keyring the old key and secret
        // are still in there.
        ResetUserDefaults();
    }
}

// With no keyring on the bus, OK still closes Preferences: the tiles are saved, the Flickr key
// and secret serve this run without being written anywhere, and the user is told.
TEST_F(ControllerServicesTest, WithoutAKeyringPreferencesKeepFlickrForTheRunAndClose)
{
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    Keychain::useInMemoryStore(false);
    OVSDocumentController controller;
    ControllerServices &services = controller.services();
    services.actionPreference();
    const ServiceFields entered{QStringLiteral("http://127.0.0.1:8124/{z}/{x}/{y}.png"),
                                {},
                                QStringLiteral("sessionkey"),
                                QStringLiteral("sessionsecret")};
    enterFields(services, entered);
    services.actionPreferenceOK();
    // Collected while the keyring is still away. OK returns with the alert still open, so it can
    // be found in this list and its texts read afterwards.
    const QList<QMessageBox *> told = Alerts::openAlerts();
    Keychain::useInMemoryStore(true);
    if (!bus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);

    EXPECT_FALSE(services.preferenceWindow()->isVisible()) << "OK closes the window";
    ASSERT_EQ(told.size(), 1) << "the user is told";
    // Only the beginning is compared, which leaves room for further details after the message.
    EXPECT_TRUE(told.first()->informativeText().startsWith(
        LocalizedString(QStringLiteral("MessageServiceNotStored"))));
    EXPECT_FALSE(told.first()->text().trimmed().isEmpty()) << "the alert has a heading";
    EXPECT_EQ(ServiceSettings::tileServer(), entered.tiles);
    // The in-memory store is on again by now, but nothing has been stored in it since, so the
    // values kept for this run still have to be the ones returned.
    EXPECT_EQ(ServiceSettings::flickrApplication().key, entered.flickrKey);
    EXPECT_EQ(ServiceSettings::flickrApplication().secret, entered.flickrSecret);
    EXPECT_FALSE(defaultsFile().contains("sessionsecret")) << "never written in clear";
    services.actionPreference();
    EXPECT_EQ(services.flickrSecretField()->text(), entered.flickrSecret)
        << "the page shows what serves this run";
    services.actionPreferenceCancel();

    // Stored in a keyring later, the stored values take over from the run's.
    ASSERT_TRUE(ServiceSettings::setFlickrApplication({}));
    EXPECT_EQ(ServiceSettings::flickrApplication().secret, QString());
}

TEST_F(ControllerServicesTest, TileCreditNamesTheTilesOwnSource)
{
    struct Case
    {
        const char *tiles;
        QString credit;
    };
    const QString osm = LocalizedString(QStringLiteral("TileCreditOpenStreetMap"));
    // A text with a place for the host name, which arg() fills in for servers other than
    // OpenStreetMap's.
    const QString host = LocalizedString(QStringLiteral("TileCreditHost"));
    // The credit goes by the end of the host name: a.tile.openstreetmap.org is a subdomain and
    // counts as OpenStreetMap. tile.openstreetmap.org.example.net merely begins with that name and
    // belongs to example.net, so it is credited by its full host. An empty template gives no
    // credit.
    const Case cases[] = {
        {ServiceSettings::kDefaultTileServer, osm},
        {"https://a.tile.openstreetmap.org/{z}/{x}/{y}.png", osm},
        {"https://tiles.example.net/{type}/{z}/{x}/{y}.png?key={key}",
         host.arg(QStringLiteral("tiles.example.net"))},
        {"https://tile.openstreetmap.org.example.net/{z}/{x}/{y}.png",
         host.arg(QStringLiteral("tile.openstreetmap.org.example.net"))},
        {"", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ServiceSettings::tileCredit(QLatin1String(c.tiles)), c.credit) << c.tiles;
}
