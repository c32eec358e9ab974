/*
 * Checks the geocoding and shared-server requests against HTTP servers on the loopback interface,
 * comparing both the value returned and the request the server recorded. A test starts a server
 * whose handler supplies the reply, stores its base URL in the user defaults, calls the function
 * under test and then reads server.requests(). The defaults are the link between the two sides, so
 * the URL has to be stored before the call. Refused input and unusable replies both give an empty
 * optional; the number of requests tells them apart.
 */
#include "store/WebRequests.h"

#include "LoopbackHttpServer.h"
#include "platform/UserDefaults.h"

#include <QLocale>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>

namespace {

using Reply = LoopbackHttpServer::Reply;

// Both arguments go into the XML unescaped. Callers rely on this to pass entities, nested markup
// or bytes that are not UTF-8.
QByteArray geocodeReply(const QByteArray &status, const QByteArray &address)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GeocodeResponse>\n <status>" + status +
           "</status>\n <result>\n  <type>street_address</type>\n  <formatted_address>" + address +
           "</formatted_address>\n </result>\n</GeocodeResponse>\n";
}

// GoogleTest builds a new fixture object for each test, so each one has its own folder and
// defaults file, and a server URL or key stored by one test is not seen by the next.
class WebRequests : public ::testing::Test
{
protected:
    void SetUp() override { UserDefaults::useFile(dir.filePath(QStringLiteral("defaults.ini"))); }
    // Runs before dir is destroyed, so the defaults are pointed elsewhere while the folder still
    // exists.
    void TearDown() override { UserDefaults::useFile(QString()); }

    // Has to be repeated for each new server, as the stored URL names one server only.
    void pointGeocoderAt(const LoopbackHttpServer &server)
    {
        UserDefaults::standard().setString(QString::fromLatin1(kReverseGeocodingServerKey),
                                           server.baseUrl());
    }

    QTemporaryDir dir;
};

// A decimal-comma locale in effect both for C and for Qt must not reach the URL.
TEST_F(WebRequests, GeocoderURLIsBuiltFromNumbersUnderAnyLocale)
{
    // setlocale returns a pointer into storage that a later setlocale call may overwrite, so the
    // name is copied into a std::string before the locale is switched.
    const char *savedC = std::setlocale(LC_ALL, nullptr);
    const std::string saved = savedC ? savedC : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    // A default-constructed QLocale copies the current default, so this has to stand before
    // setDefault for the restore at the end to work.
    const QLocale savedQt;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    LoopbackHttpServer server([](const LoopbackHttpServer::Request &) {
        return Reply{200, geocodeReply("OK", "Rue de l&apos;\xc3\x89glise &amp; Co, Paris")};
    });
    pointGeocoderAt(server);
    // Longitude is the first argument, but latitude comes first in latlng. Both are expected with
    // a decimal point and six decimals, so 48.85837 becomes 48.858370.
    const auto address =
        ReverseGeocodingToAddressString(QStringLiteral("2.294481"), QStringLiteral("48.85837"));
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(*address, QStringLiteral("Rue de l'\u00c9glise & Co, Paris"));
    // ASSERT rather than EXPECT, because first() must not be called on an empty list.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().method, "GET");
    EXPECT_EQ(server.requests().first().target,
              "/maps/api/geocode/xml?latlng=48.858370,2.294481&sensor=false");

    QLocale::setDefault(savedQt);
    std::setlocale(LC_ALL, saved.c_str());
}

// The texts must be read as numbers and written anew: " 2,5 " arrives as 2.500000 and 1e1 as
// 10.000000. Text with anything after the number, "nan", an empty text and values out of range
// (latitude 90.5, longitude 180.01) must not lead to a request.
TEST_F(WebRequests, CoordinateTextsNeverEnterTheQueryRaw)
{
    struct Case
    {
        const char *name;
        QString longitude, latitude;
        QByteArray expectedQuery; // empty: no request at all
    };
    const Case cases[] = {
        {"comma decimals and spaces", QStringLiteral(" 2,5 "), QStringLiteral("-33,8688"),
         "latlng=-33.868800,2.500000&sensor=false"},
        {"exponent form", QStringLiteral("1e1"), QStringLiteral("0"),
         "latlng=0.000000,10.000000&sensor=false"},
        {"extra parameter smuggled in", QStringLiteral("2.1&key=theirs"), QStringLiteral("48.1"),
         ""},
        {"query cut short", QStringLiteral("2.1#"), QStringLiteral("48.1"), ""},
        {"latitude beyond the pole", QStringLiteral("2"), QStringLiteral("90.5"), ""},
        {"longitude beyond the date line", QStringLiteral("180.01"), QStringLiteral("0"), ""},
        {"not a number", QStringLiteral("nan"), QStringLiteral("1"), ""},
        {"empty", QString(), QStringLiteral("1"), ""},
    };
    for (const Case &c : cases) {
        // A new server per case starts with an empty request list, so the counts below belong to
        // this case alone.
        LoopbackHttpServer server([](const LoopbackHttpServer::Request &) {
            return Reply{200, geocodeReply("OK", "Somewhere")};
        });
        pointGeocoderAt(server);
        const auto address = ReverseGeocodingToAddressString(c.longitude, c.latitude);
        const auto requests = server.requests();
        // The server would answer with a good address, so an empty result together with no request
        // shows that the input was refused before sending.
        if (c.expectedQuery.isEmpty()) {
            EXPECT_FALSE(address.has_value()) << c.name;
            EXPECT_TRUE(requests.isEmpty()) << c.name;
        } else {
            // Comparing an optional with a plain QString also fails when the optional is empty, so
            // has_value() needs no check of its own.
            EXPECT_EQ(address, QStringLiteral("Somewhere")) << c.name;
            ASSERT_EQ(requests.size(), 1) << c.name;
            EXPECT_EQ(requests.first().target, "/maps/api/geocode/xml?" + c.expectedQuery)
                << c.name;
        }
    }
}

// Only the first reply yields an address, with the outer spaces trimmed. The others show that one
// good sign is not enough: ZERO_RESULTS and status 500 come with a filled formatted_address, and
// the HTML page has that element under another root.
TEST_F(WebRequests, GeocoderRepliesAreCheckedForShape)
{
    struct Case
    {
        const char *name;
        Reply reply;
        std::optional<QString> expected;
    };
    // In the case that is not UTF-8, the byte E9 opens a multi-byte sequence, and the < that
    // follows cannot continue it.
    const Case cases[] = {
        {"good", {200, geocodeReply("OK", "  1 Main St  ")}, QStringLiteral("1 Main St")},
        {"no results", {200, geocodeReply("ZERO_RESULTS", "Old")}, std::nullopt},
        {"server error with a body", {500, geocodeReply("OK", "Cached")}, std::nullopt},
        {"not found", {404, "nothing"}, std::nullopt},
        {"no address element",
         {200, "<GeocodeResponse><status>OK</status></GeocodeResponse>"},
         std::nullopt},
        {"an HTML page",
         {200, "<html><formatted_address>x</formatted_address></html>"},
         std::nullopt},
        {"markup inside the element", {200, geocodeReply("OK", "<b>x</b>")}, std::nullopt},
        {"empty address", {200, geocodeReply("OK", "   ")}, std::nullopt},
        {"not UTF-8", {200, geocodeReply("OK", "Caf\xe9")}, std::nullopt},
        {"unclosed element",
         {200, "<GeocodeResponse><formatted_address>x</GeocodeResponse>"},
         std::nullopt},
    };
    for (const Case &c : cases) {
        // The init capture gives the handler its own copy of the reply, independent of the table.
        LoopbackHttpServer server(
            [reply = c.reply](const LoopbackHttpServer::Request &) { return reply; });
        pointGeocoderAt(server);
        EXPECT_EQ(ReverseGeocodingToAddressString(QStringLiteral("1"), QStringLiteral("2")),
                  c.expected)
            << c.name;
    }
}

// The key "a b&c" must arrive as a+b%26c, since a raw & would end the key and begin another
// parameter. The second half expects an empty result when the reply is marked silent.
TEST_F(WebRequests, GeocoderKeyIsEncodedAndASilentServerTimesOut)
{
    {
        LoopbackHttpServer server([](const LoopbackHttpServer::Request &) {
            return Reply{200, geocodeReply("OK", "Here")};
        });
        pointGeocoderAt(server);
        UserDefaults::standard().setString(QString::fromLatin1(kReverseGeocodingKeyKey),
                                           QStringLiteral("a b&c"));
        EXPECT_EQ(ReverseGeocodingToAddressString(QStringLiteral("1"), QStringLiteral("2")),
                  QStringLiteral("Here"));
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_TRUE(server.requests().first().target.endsWith("&sensor=false&key=a+b%26c"));
    }
    LoopbackHttpServer silent([](const LoopbackHttpServer::Request &) {
        Reply reply;
        reply.silent = true;
        return reply;
    });
    pointGeocoderAt(silent);
    EXPECT_FALSE(ReverseGeocodingToAddressString(QStringLiteral("1"), QStringLiteral("2")));
}

// Element names become the map keys, and entities are decoded. This request keeps "key=" at its
// end with no key stored, while the address string request leaves the parameter out.
TEST_F(WebRequests, AddressDictionaryCollectsTheParts)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request &) {
        return Reply{200, "<kml><address>1 Rue &amp; Co</address><CountryName>France</CountryName>"
                          "<PostalCodeNumber>75007</PostalCodeNumber></kml>"};
    });
    pointGeocoderAt(server);
    const auto parts =
        ReverseGeocodingToAddressDictionary(QStringLiteral("2.5"), QStringLiteral("48.5"));
    ASSERT_TRUE(parts.has_value());
    const QMap<QString, QString> expected{
        {QStringLiteral("address"), QStringLiteral("1 Rue & Co")},
        {QStringLiteral("CountryName"), QStringLiteral("France")},
        {QStringLiteral("PostalCodeNumber"), QStringLiteral("75007")}};
    EXPECT_EQ(*parts, expected);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target,
              "/maps/geo?q=48.500000,2.500000&output=xml&oe=utf8&sensor=false&key=");
}

// The result must start at the XML declaration, which cuts off the notice before it. The
// declaration and a closing plist tag after it are both required. The path is compared as sent, so
// %20 has to arrive unchanged and not be encoded again.
TEST_F(WebRequests, SharedServerTalk)
{
    const QByteArray plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>";
    struct Case
    {
        const char *name;
        QString path;
        Reply reply;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"notice before the list is dropped",
         QStringLiteral("/sync/list.php?album=a%20b"),
         {200, "Server notice\n" + plist},
         QString::fromUtf8(plist)},
        {"no closing plist",
         QStringLiteral("/x"),
         {200, "<?xml version=\"1.0\"?><plist>"},
         std::nullopt},
        {"no xml declaration", QStringLiteral("/x"), {200, "<plist></plist>"}, std::nullopt},
        {"closing tag only before the declaration",
         QStringLiteral("/x"),
         {200, "</plist><?xml version=\"1.0\"?>"},
         std::nullopt},
        {"error status", QStringLiteral("/x"), {500, plist}, std::nullopt},
    };
    for (const Case &c : cases) {
        LoopbackHttpServer server(
            [reply = c.reply](const LoopbackHttpServer::Request &) { return reply; });
        UserDefaults::standard().setString(QString::fromLatin1(kSharedServerKey), server.baseUrl());
        EXPECT_EQ(HTTPTalkWithSharedServer(c.path), c.expected) << c.name;
        // The failing cases count one request too: here it is the reply that is turned down, not
        // the path.
        ASSERT_EQ(server.requests().size(), 1) << c.name;
        EXPECT_EQ(server.requests().first().target, c.path.toUtf8()) << c.name;
    }

    LoopbackHttpServer server([plist](const LoopbackHttpServer::Request &) {
        return Reply{200, plist};
    });
    // Two calls that must fail before sending: one with no server configured, one with a server
    // but a path lacking its slash. The single check of the request list at the end covers both.
    UserDefaults::standard().setString(QString::fromLatin1(kSharedServerKey), QString());
    EXPECT_FALSE(HTTPTalkWithSharedServer(QStringLiteral("/x")));
    UserDefaults::standard().setString(QString::fromLatin1(kSharedServerKey), server.baseUrl());
    EXPECT_FALSE(HTTPTalkWithSharedServer(QStringLiteral("x"))) << "a path must begin with /";
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(WebRequestSettings, BaseURLFromSetting)
{
    struct Case
    {
        const char *name;
        QString value, prefix, expected;
    };
    const Case cases[] = {
        {"bare domain of the shared server", QStringLiteral("example.com"), QStringLiteral("www."),
         QStringLiteral("https://www.example.com")},
        {"bare host", QStringLiteral("maps.example.org"), QString(),
         QStringLiteral("https://maps.example.org")},
        {"full URL kept, slash dropped", QStringLiteral("http://127.0.0.1:8080/"),
         QStringLiteral("www."), QStringLiteral("http://127.0.0.1:8080")},
        {"other scheme refused", QStringLiteral("ftp://example.com"), QString(), QString()},
        {"query refused", QStringLiteral("https://example.com/?a=b"), QString(), QString()},
        {"space refused", QStringLiteral("exa mple.com"), QString(), QString()},
        {"empty", QStringLiteral("  "), QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BaseURLFromSetting(c.value, c.prefix), c.expected) << c.name;
}

} // namespace
