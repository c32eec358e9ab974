// Flickr uploads against a stand-in over HTTPS that checks every OAuth signature with
// oauthlib: the signing itself, the reply readers, the client's calls, the option rules and a
// whole run through the window's panels.
#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "HttpsStandIn.h"
#include "TestSupport.h"
#include "UserDefaultsReset.h"
#include "app/ServiceSettings.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/widgets/ProgressSheet.h"
#include "platform/HttpRequest.h"
#include "platform/Resources.h"
#include "platform/RunHold.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "publish/ServiceReplies.h"
#include "publish/UploadRunFolder.h"
#include "publish/flickr/FlickrUploadInfo.h"
#include "publish/flickr/OAuthSigner.h"
#include "publish/flickr/OVSFlickr.h"
#include "publish/flickr/OVSFlickrKit.h"
#include "publish/services/AlbumPublishingServices.h"
#include "store/CommonFunctions.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QString kKey = QStringLiteral("9a0554259914a86fb9e7eb014e4e5d52");
const QString kSecret = QStringLiteral("00ac43868c7b1c87");

// Returns what the script prints, without the newline that print adds. If Python does not start
// the result is empty, which fails the caller's comparison; the error stream is not read.
QByteArray python(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), arguments);
    p.waitForFinished(60000);
    return p.readAllStandardOutput().trimmed();
}

// The Flickr stand-in, with the client's settings pointed at it.
class FlickrStandIn : public HttpsStandIn
{
public:
    explicit FlickrStandIn(const QStringList &options = {})
        : HttpsStandIn(QStringLiteral("web/flickr_standin.py"),
                       QStringList{QStringLiteral("--consumer-key"), kKey,
                                   QStringLiteral("--consumer-secret"), kSecret} +
                           options)
    {
        OVSFlickrKit::setCaFile(certificate());
        UserDefaults &defaults = UserDefaults::standard();
        defaults.setString(QString::fromLatin1(OVSFlickrKit::kAPIKeyKey), kKey);
        defaults.setString(QString::fromLatin1(OVSFlickrKit::kAPISecretKey), kSecret);
        defaults.setString(QString::fromLatin1(OVSFlickrKit::kBaseURLKey), base());
        defaults.setString(QString::fromLatin1(OVSFlickrKit::kUploadURLKey),
                           base() + QStringLiteral("/services/upload/"));
        defaults.setString(QString::fromLatin1(OVSFlickrKit::kWebURLKey), base());
        // A key an earlier test kept for the session would win over the settings.
        ServiceSettings::keepFlickrApplicationForSession({kKey, kSecret});
    }
};

// The browser of the tests: fetches the authorise page and keeps the code it shows.
struct ConsentingBrowser
{
    QString verifier;
    QList<QUrl> opened;
    QString caFile;
    explicit ConsentingBrowser(const FlickrStandIn &standIn) : caFile(standIn.certificate())
    {
        // The opener is one for the whole process and captures this, so the object must live as
        // long as links may be opened; the destructor takes the opener out again. Links other than
        // the authorise page are only recorded, which lets a test check the edit page that a run
        // opens at its end.
        OVSFlickrKit::setURLOpener([this](const QUrl &url) {
            opened.append(url);
            if (url.path() == QLatin1String("/services/oauth/authorize")) {
                HttpRequest request(url);
                request.setCaFile(caFile);
                const auto page = request.get();
                const auto match = QRegularExpression(QStringLiteral("id=\"verifier\">([^<]+)<"))
                                       .match(QString::fromUtf8(page.body));
                // captured(1) is empty when the page shows no code, and signIn() checks for that.
                verifier = match.captured(1);
            }
            return true;
        });
    }
    ~ConsentingBrowser() { OVSFlickrKit::setURLOpener({}); }
};

// The order is fixed: connect() comes before the link, opening the link makes the browser fetch
// the code, and getToken() trades that code for the token. The browser must already be installed
// as the opener. A failed ASSERT returns from this helper only, which is why it returns void; the
// calling test goes on.
void signIn(OVSFlickrKit &kit, ConsentingBrowser &browser)
{
    ASSERT_TRUE(kit.isReady());
    ASSERT_TRUE(kit.connect());
    kit.openAuthLink();
    ASSERT_FALSE(browser.verifier.isEmpty());
    ASSERT_TRUE(kit.getToken(browser.verifier));
}

class FlickrTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        ResetUserDefaults();
    }
    void TearDown() override
    {
        cancelOpenAlerts();
        OVSFlickrKit::setCaFile({});
        AppHomeFixture::TearDown();
    }
};

} // namespace

TEST(OAuthSigner, SignaturesMatchOauthlibsForReservedAndNonAsciiValues)
{
    // The values cover what can go wrong in the base string: reserved characters, non-ASCII text,
    // an empty value, and a name given twice with its values out of order, since equal names have
    // to be sorted by value.
    const OAuthSigner::Parameters params{
        {QStringLiteral("title"), QStringLiteral("Été à Köln & co = 100% \"fun\"")},
        {QStringLiteral("description"), QString()},
        {QStringLiteral("a"), QStringLiteral("2")},
        {QStringLiteral("a"), QStringLiteral("1")},
        {QStringLiteral("tags"), QStringLiteral("\"x y\" geo:lon=1.5")},
    };
    // Nonce and timestamp are fixed, so both libraries sign the same set of parameters. The slash
    // in the token needs encoding as well.
    OAuthSigner::Parameters all =
        params + OAuthSigner::protocolParameters(kKey, QStringLiteral("tok/en"),
                                                 QStringLiteral("n0nce"), 1700000000);
    // The base string takes the host in lower case and leaves out the default port, so capitals
    // and :443 must not change the signature.
    const QString url = QStringLiteral("https://API.Flickr.example:443/services/rest/");
    const QByteArray base = OAuthSigner::signatureBaseString("POST", url, all);
    const QString ours = OAuthSigner::hmacSha1Signature(base, kSecret, QStringLiteral("s&cret é"));
    QStringList pairs;
    // Each pair travels as one JSON argument, which carries quotes, spaces and empty values
    // through the command line unchanged.
    for (const auto &p : all)
        pairs << QString::fromUtf8(
            QJsonDocument(QJsonArray{p.first, p.second}).toJson(QJsonDocument::Compact));
    // With -c the URL is sys.argv[1] and the pairs follow from index 2. The token secret is
    // written out in the script and must stay equal to the one passed to hmacSha1Signature()
    // above.
    const QString script =
        QStringLiteral("import json,sys\nfrom oauthlib.oauth1.rfc5849 import signature as s\n"
                       "p=[tuple(json.loads(x)) for x in sys.argv[2:]]\n"
                       "b=s.signature_base_string('POST', s.base_string_uri(sys.argv[1]), "
                       "s.normalize_parameters(p))\n"
                       "print(s.sign_hmac_sha1(b, '%1', 's&cret é'))\n")
            .arg(kSecret);
    EXPECT_EQ(QString::fromUtf8(python(QStringList{QStringLiteral("-c"), script, url} + pairs)),
              ours);
    // The unreserved ~ - . _ stay as they are, a space becomes %20 and not a plus sign, the
    // asterisk is encoded, and é gives its two UTF-8 bytes in upper-case hex.
    EXPECT_EQ(OAuthSigner::percentEncode(QStringLiteral("a b~-._*é")),
              QByteArray("a%20b~-._%2A%C3%A9"));
}

TEST(ServiceReplies, ReadersMatchWholeNamesAndLookForTheCloseAfterTheOpen)
{
    // The body is full of near misses: a closing tag ahead of the opening one, maxbytes in front
    // of maxkb, and a photosetx whose name begins with photoset.
    const QString body = QStringLiteral(
        "</token><rsp STAT=\"ok\"><token>abc</token><bandwidth maxbytes=\"10\" maxkb=\"7\" "
        "usedkb=\"3\"/><photoset id=\"55\" url=\"x\"/><photosetx id=\"1\"/></rsp>");
    EXPECT_EQ(ServiceReplies::elementText(body, QStringLiteral("token")), QStringLiteral("abc"));
    // A close that comes only before the open gives no value at all, which callers can tell from
    // an empty element.
    EXPECT_FALSE(ServiceReplies::elementText(QStringLiteral("</a><a>"), QStringLiteral("a")));
    // "max" begins both maxbytes and maxkb but is the name of neither, so nothing is found.
    EXPECT_FALSE(
        ServiceReplies::attributeValue(body, QStringLiteral("bandwidth"), QStringLiteral("max")));
    EXPECT_EQ(
        ServiceReplies::attributeValue(body, QStringLiteral("bandwidth"), QStringLiteral("maxkb")),
        QStringLiteral("7"));
    // Element names match whatever their case, and the answer is 55 from photoset, not 1 from
    // photosetx.
    EXPECT_EQ(
        ServiceReplies::attributeValue(body, QStringLiteral("PHOTOSET"), QStringLiteral("id")),
        QStringLiteral("55"));
    // The reply says STAT and the marker says stat; the comparison ignores case.
    EXPECT_TRUE(ServiceReplies::containsMarker(body, QStringLiteral("<rsp stat=\"ok\">")));
}

TEST(FlickrUploadInfo, TheOptionRulesAsTables)
{
    // Typed sizes are held between 100 and 5000. Both ends are tried, with 99 raised to 100 and
    // 100 left alone.
    struct Size
    {
        int typed, sent;
    } sizes[] = {{50, 100}, {99, 100}, {100, 100}, {640, 640}, {5000, 5000}, {6000, 5000}};
    for (const Size &s : sizes)
        EXPECT_EQ(FlickrUploadInfo::clampSize(s.typed), s.sent) << s.typed;

    // One selected photo enables the choice but still proposes the whole album; with two the
    // selection is proposed; with none it cannot be chosen.
    struct ScopeCase
    {
        int selected;
        bool whole, enabled;
    } scopes[] = {{0, true, false}, {1, true, true}, {2, false, true}};
    for (const ScopeCase &s : scopes) {
        const auto scope = FlickrUploadInfo::proposedScope(s.selected);
        EXPECT_EQ(scope.wholeAlbum, s.whole) << s.selected;
        EXPECT_EQ(scope.selectionEnabled, s.enabled) << s.selected;
    }

    // 79 is green and 81 red, while exactly 80 and anything tried above 100 give no colour, so a
    // caller has to cope with an empty result.
    EXPECT_EQ(FlickrUploadInfo::usageColour(79), QColor::fromRgbF(0, 0.502f, 0.251f, 1));
    EXPECT_FALSE(FlickrUploadInfo::usageColour(80));
    EXPECT_EQ(FlickrUploadInfo::usageColour(81), QColor(Qt::red));
    EXPECT_FALSE(FlickrUploadInfo::usageColour(101));
    // The maximum comes first: 76800 of 307200 is a quarter.
    EXPECT_EQ(FlickrUploadInfo::usagePercent(QStringLiteral("307200"), QStringLiteral("76800")),
              25);
    // A maximum of zero would mean dividing by zero, and a missing one is no number; both give no
    // figure.
    EXPECT_FALSE(FlickrUploadInfo::usagePercent(QStringLiteral("0"), QStringLiteral("0")));
    EXPECT_FALSE(FlickrUploadInfo::usagePercent(QString(), QStringLiteral("5")));

    // Separators alone yield no tags, not a pair of empty quotes.
    EXPECT_EQ(FlickrUploadInfo::tagsFor(QStringLiteral(";;"), {}, {}, true), QString());
    // Each quoted tag is followed by a space and the geo part starts with one of its own, hence
    // the two spaces before geotagged.
    EXPECT_EQ(FlickrUploadInfo::tagsFor(QStringLiteral("sea;old town"), QStringLiteral("13.4"),
                                        QStringLiteral("52.5"), true),
              QStringLiteral("\"sea\" \"old town\"  geotagged geo:lon=13.4 geo:lat=52.5"));
    // The geo tags need both coordinates; with the latitude empty only the keyword is left, with
    // its trailing space.
    EXPECT_EQ(
        FlickrUploadInfo::tagsFor(QStringLiteral("sea"), QStringLiteral("13.4"), QString(), true),
        QStringLiteral("\"sea\" "));
    // Each id is followed by a comma, the last one included.
    EXPECT_EQ(FlickrUploadInfo::editPageURL(
                  QStringLiteral("https://w.example"),
                  {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")})
                  .toString(),
              QStringLiteral("https://w.example/tools/uploader_edit.gne?ids=1,2,3,"));
    EXPECT_EQ(FlickrUploadInfo::reportText(0), QStringLiteral("No photo has been uploaded."));
    EXPECT_EQ(FlickrUploadInfo::reportText(1), QStringLiteral("One photo has been uploaded."));
    EXPECT_EQ(FlickrUploadInfo::reportText(3), QStringLiteral("3 photos have been uploaded."));
}

// The settings file is synced to the disk on each store, which a busy disk makes slow: a
// client that got no new token stores nothing.
TEST_F(FlickrTest, AClientWithTheTokenItReadLeavesTheSettingsFileAlone)
{
    FlickrStandIn standIn;
    ASSERT_NE(standIn.port(), 0);
    ConsentingBrowser browser(standIn);
    {
        // This client is gone before the file is first looked at, so anything it stores, up to its
        // destruction, is already counted.
        OVSFlickrKit kit;
        signIn(kit, browser);
    }
    const QByteArray settings = QFile::encodeName(UserDefaults::standard().fileName());
    struct stat before = {};
    ASSERT_EQ(::stat(settings.constData(), &before), 0);
    {
        OVSFlickrKit kit;
        EXPECT_TRUE(kit.authCheckToken());
    }
    struct stat after = {};
    ASSERT_EQ(::stat(settings.constData(), &after), 0);
    // A save that puts a new file in place of the old one shows as another inode number. Equal
    // numbers mean that no such replacement took place while the second client checked its token.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the settings file was written again";
    // A third client still finds a valid token, so the second one left the stored copy intact.
    OVSFlickrKit again;
    EXPECT_TRUE(again.authCheckToken());
}

TEST_F(FlickrTest, TheClientSignsInChecksReadsUsageUploadsAndMakesASet)
{
    FlickrStandIn standIn;
    ASSERT_NE(standIn.port(), 0);
    ConsentingBrowser browser(standIn);
    // Plants a token under the legacy key, so that its removal can be seen after the sign-in.
    UserDefaults::standard().setString(QString::fromLatin1(OVSFlickrKit::kLegacyTokenKey),
                                       QStringLiteral("old-frob-token"));
    {
        OVSFlickrKit kit;
        signIn(kit, browser);
        EXPECT_EQ(kit.getUserName(), QStringLiteral("ann smith"));
        EXPECT_TRUE(kit.authCheckToken());
        QString max, used;
        ASSERT_TRUE(kit.peopleGetUploadStatus(&max, &used));
        EXPECT_EQ(max, QStringLiteral("307200")); // not "tes=" from maxbytes
        EXPECT_EQ(used, QStringLiteral("76800"));

        const QString photo = QDir::temp().filePath(QStringLiteral("flickr-test.jpg"));
        QImage(40, 30, QImage::Format_RGB32).save(photo, "JPEG");
        QString first, second, set;
        // Only the second of the three flags is set here, which the log must show as is_friend 1
        // and is_public 0. Description and tags are left empty on purpose.
        ASSERT_TRUE(kit.uploadURLRequest(photo, false, true, false, QString(), QString(), &first))
            << TestSupport::readFile(standIn.logPath()).right(600).constData()
            << kit.lastReply().constData();
        ASSERT_TRUE(kit.uploadURLRequest(photo, true, false, true, QStringLiteral("Bärbel's note"),
                                         QStringLiteral("\"a b\""), &second));
        EXPECT_NE(first, second);
        // The first photo goes in with the creation of the set, so only the second has to be added
        // afterwards.
        ASSERT_TRUE(
            kit.photosetsCreate(QStringLiteral("Trip & co"), QStringLiteral("Été"), first, &set));
        EXPECT_EQ(set, QStringLiteral("72157"));
        EXPECT_TRUE(kit.photosetsAddPhoto(set, second));
    }
    // The token is in the keychain, never in the defaults; the old one is gone.
    EXPECT_FALSE(
        UserDefaults::standard().containsKey(QString::fromLatin1(OVSFlickrKit::kLegacyTokenKey)));
    // All stored strings are searched and not just one key, so a token saved under an unexpected
    // name would be noticed too.
    for (const QString &key : UserDefaults::standard().allKeys()) {
        EXPECT_FALSE(UserDefaults::standard().stringForKey(key).contains(
            QRegularExpression(QStringLiteral("\\bat1\\b|ats/1"))))
            << key.toStdString();
    }
    // This client does not sign in; its check can pass only with the token the earlier client
    // stored.
    OVSFlickrKit again;
    EXPECT_TRUE(again.authCheckToken());

    for (const QJsonObject &entry : standIn.log()) {
        // Only entries that carry the field are judged; requests logged without it are passed
        // over.
        if (entry.contains(QStringLiteral("signed"))) {
            EXPECT_TRUE(entry.value(QStringLiteral("signed")).toBool())
                << QJsonDocument(entry).toJson().constData();
        }
    }
    const auto uploads = standIn.log(QStringLiteral("/services/upload/"));
    // Stops here on another count, since both entries are indexed below.
    ASSERT_EQ(uploads.size(), 2);
    const QJsonObject firstFields = uploads[0].value(QStringLiteral("params")).toObject();
    EXPECT_EQ(firstFields.value(QStringLiteral("description")).toString(), QString());
    EXPECT_EQ(firstFields.value(QStringLiteral("tags")).toString(), QString());
    // Needed beside the two checks above: value() on a missing key also reads as an empty string,
    // so they would pass if the field had been left out. The signature covers the empty field, and
    // dropping it from the request would break the match.
    EXPECT_TRUE(firstFields.contains(QStringLiteral("tags"))) << "sent empty, as signed";
    EXPECT_EQ(firstFields.value(QStringLiteral("is_friend")).toString(), QStringLiteral("1"));
    EXPECT_EQ(firstFields.value(QStringLiteral("is_public")).toString(), QStringLiteral("0"));
    const QJsonObject secondFields = uploads[1].value(QStringLiteral("params")).toObject();
    EXPECT_EQ(secondFields.value(QStringLiteral("description")).toString(),
              QStringLiteral("Bärbel's note"));
    const auto create = standIn.log(QStringLiteral("/services/rest/"));
    // The checks sit inside a condition, so without this flag the test would pass even if the set
    // had never been created.
    bool sawCreate = false;
    for (const QJsonObject &entry : create) {
        const QJsonObject p = entry.value(QStringLiteral("params")).toObject();
        if (p.value(QStringLiteral("method")).toString() ==
            QLatin1String("flickr.photosets.create")) {
            sawCreate = true;
            EXPECT_EQ(p.value(QStringLiteral("title")).toString(), QStringLiteral("Trip & co"));
            EXPECT_EQ(p.value(QStringLiteral("description")).toString(), QStringLiteral("Été"));
        }
    }
    EXPECT_TRUE(sawCreate);
}

TEST_F(FlickrTest, OldUsageRepliesCapitalMarkersAndAnUnreachableService)
{
    {
        FlickrStandIn standIn(
            {QStringLiteral("--usage"), QStringLiteral("old"), QStringLiteral("--stat-upper")});
        ConsentingBrowser browser(standIn);
        OVSFlickrKit kit;
        signIn(kit, browser);
        QString max, used;
        ASSERT_TRUE(kit.peopleGetUploadStatus(&max, &used)) << "STAT=\"OK\" counts as success";
        // The old form of the reply must still give two numbers that usagePercent() can work with.
        EXPECT_EQ(FlickrUploadInfo::usagePercent(max, used), 80);
    }
    {
        FlickrStandIn standIn({QStringLiteral("--usage"), QStringLiteral("zero")});
        ConsentingBrowser browser(standIn);
        OVSFlickrKit kit;
        signIn(kit, browser);
        QString max, used;
        ASSERT_TRUE(kit.peopleGetUploadStatus(&max, &used));
        // The call itself succeeds and hands over the zero; it is the percentage that has no
        // value.
        EXPECT_FALSE(FlickrUploadInfo::usagePercent(max, used)) << "no figure for a maximum of 0";
    }
    // Nothing listens: the client is not ready, its calls send nothing.
    UserDefaults::standard().setString(QString::fromLatin1(OVSFlickrKit::kBaseURLKey),
                                       QStringLiteral("https://127.0.0.1:1"));
    OVSFlickrKit down;
    // Each call made on this client has to come back with false, including those that would need a
    // token, so a caller can rely on the result without asking isReady() first.
    EXPECT_FALSE(down.isReady());
    EXPECT_FALSE(down.connect());
    EXPECT_FALSE(down.getToken(QStringLiteral("x")));
    QString max, used, set;
    EXPECT_FALSE(down.peopleGetUploadStatus(&max, &used));
    EXPECT_FALSE(down.photosetsCreate(QStringLiteral("t"), QString(), QStringLiteral("1"), &set));
}

namespace {

// Keywords and descriptions carry the item's number, so an upload in the log can be traced to its
// item: the first has "sea;k1" and "note 1". Both coordinates are filled in because the geo tags
// need the pair.
QList<AlbumFixture::Values> fiveItems()
{
    QList<AlbumFixture::Values> items;
    for (int i = 1; i <= 5; ++i)
        items.append({{"File", QStringLiteral("p%1.jpg").arg(i)},
                      {"Keywords", QStringLiteral("sea;k%1").arg(i)},
                      {"Description", QStringLiteral("note %1").arg(i)},
                      {"Longitude", QStringLiteral("13.4")},
                      {"Latitude", QStringLiteral("52.5")}});
    return items;
}

// One JPEG of 1200 x 800 serves under five names; the keys are paths inside the album package.
// Changing the proportions changes the resized height the whole run expects.
QMap<QString, QByteArray> fivePhotos()
{
    QMap<QString, QByteArray> files;
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    for (int i = 1; i <= 5; ++i)
        files.insert(QStringLiteral("studio.data/size_full/p%1.jpg").arg(i), jpeg);
    return files;
}

} // namespace

// Without the user's own application key a run says so and asks nothing of Flickr.
TEST_F(FlickrTest, PhotosSentAsTheyAreGoFromTheirOpenFileUnderTheirOwnName)
{
    FlickrStandIn standIn;
    ConsentingBrowser browser(standIn);
    {
        // Leaves a stored token behind for the job, which is run directly and without the panels
        // that would ask for one.
        OVSFlickrKit kit;
        signIn(kit, browser);
    }
    const QString album = AppTestEnvironment::newFolder(QStringLiteral("Sent.album"));
    ASSERT_TRUE(
        QImage(40, 30, QImage::Format_RGB32).save(album + QStringLiteral("/a.jpg"), "JPEG"));
    OVSFlickr::Plan plan;
    plan.albumPath = album;
    plan.photosPath = album;
    plan.photos = {{QStringLiteral("a.jpg"), QString(), QString()}};
    // Without resizing, the photo is expected to go out byte for byte.
    plan.info.bResize = false;
    EXPECT_EQ(OVSFlickr::runUploadJob(plan, {}, {}).uploaded, 1);
    const auto uploads = standIn.log(QStringLiteral("/services/upload/"));
    // last() on an empty list is not allowed, so this has to stop the test.
    ASSERT_FALSE(uploads.isEmpty());
    EXPECT_EQ(uploads.last().value(QStringLiteral("file")).toString(), QStringLiteral("a.jpg"));
    // Equal bytes show that the picture was not encoded again on its way, which a comparison of
    // dimensions could not.
    EXPECT_EQ(TestSupport::readFile(uploads.last().value(QStringLiteral("saved")).toString()),
              TestSupport::readFile(album + QStringLiteral("/a.jpg")));
}

TEST_F(FlickrTest, ARunWithoutTheApplicationKeyAsksNothingOfFlickr)
{
    FlickrStandIn standIn;
    UserDefaults::standard().removeObjectForKey(QString::fromLatin1(OVSFlickrKit::kAPISecretKey));
    ServiceSettings::keepFlickrApplicationForSession({});
    OVSDocumentController controller;
    controller.awakeFromNib();
    const QString package =
        AlbumFixture::write(AppTestEnvironment::newFolder(QStringLiteral("albums")),
                            QStringLiteral("Keyless"), fiveItems(), fivePhotos());
    OVSDocument *document = controller.openDocumentWithContentsOfFile(package);
    ASSERT_NE(document, nullptr);
    AlbumPublishingServices services(document);
    // The start is still accepted; the refusal arrives as an alert, so the event loop has to run
    // before it can be seen.
    ASSERT_TRUE(services.flickrRunUploader());
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([] { return !Alerts::openAlerts().isEmpty(); }));
    EXPECT_EQ(Alerts::openAlerts().last()->informativeText(),
              LocalizedString(QStringLiteral("MessageFlickrNeedsKey")));
    EXPECT_TRUE(standIn.log().isEmpty());
}

TEST_F(FlickrTest, AWholeRunThroughThePanelsCancelledInTheThirdOfFivePhotos)
{
    // The server holds its answer to the third upload until release(), which gives the test a
    // fixed moment to press Cancel.
    FlickrStandIn standIn({QStringLiteral("--hold-upload"), QStringLiteral("3")});
    ConsentingBrowser browser(standIn);
    OVSDocumentController controller;
    controller.awakeFromNib();
    const QString package =
        AlbumFixture::write(AppTestEnvironment::newFolder(QStringLiteral("albums")),
                            QStringLiteral("Trip"), fiveItems(), fivePhotos());
    OVSDocument *document = controller.openDocumentWithContentsOfFile(package);
    ASSERT_NE(document, nullptr);
    AlbumPublishingServices services(document);
    ASSERT_TRUE(services.flickrRunUploader());
    OVSFlickr *flickr = services.flickrWindow();
    ASSERT_NE(flickr, nullptr);
    bool ended = false;
    // The lambda refers to a local variable, so it has to be connected before the run goes on and
    // must not be called after the test returns.
    QObject::connect(flickr, &OVSFlickr::runEnded, [&] { ended = true; });

    // No token yet: the authorisation panel, the browser, the code, the options.
    ASSERT_TRUE(
        AppTestEnvironment::pumpUntil([&] { return flickr->panelAuthorization()->isSheetOpen(); }));
    // Closing a panel with 0 goes on to the next step: here the browser is opened, and the panel
    // for the code follows. The steps pass through the event loop, so each one is waited for.
    flickr->panelAuthorization()->endSheet(0);
    ASSERT_TRUE(
        AppTestEnvironment::pumpUntil([&] { return flickr->panelContinue()->isSheetOpen(); }));
    // The browser has its code by now, because the link was opened before this panel appeared.
    flickr->verifierField()->setText(browser.verifier);
    flickr->panelContinue()->endSheet(0);
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return flickr->isSheetOpen(); }));
    EXPECT_EQ(flickr->usageFigure()->text(), QStringLiteral("25%"));
    EXPECT_TRUE(flickr->uploadAllButton()->isChecked());
    // Nothing is selected in the album window, the case in which only the whole album is offered.
    EXPECT_FALSE(flickr->uploadSelectedButton()->isEnabled());
    // The two limits make a box of 100 x 5000. The width decides: 1200 shrinks by 12 to 100, and
    // 800 by the same factor to 66.67, of which 66 remains.
    flickr->widthField()->setText(QStringLiteral("50"));    // sent as 100
    flickr->heightField()->setText(QStringLiteral("6000")); // sent as 5000
    flickr->setBox()->setChecked(true);
    flickr->actionDoUploadPhoto();
    // What is stored is the size as corrected and not the 50 that was typed.
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("Flickr.NewWidth")),
              QStringLiteral("100"));

    // The third upload is held by the stand-in while Cancel is pressed.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil(
        [&] { return standIn.log(QStringLiteral("/services/upload/")).size() == 3; }));
    // Cancel has to come before the release. The other way round the third upload could finish and
    // the fourth begin before the button is pressed.
    document->docWindow()->panelProcess()->buttonCancel()->click();
    standIn.release();
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return flickr->panelDone()->isSheetOpen(); }));
    // The photo in flight was still accepted, so it counts: three and not two.
    EXPECT_EQ(flickr->reportStatus()->text(), QStringLiteral("3 photos have been uploaded."));
    const auto uploads = standIn.log(QStringLiteral("/services/upload/"));
    // No fourth request was made after Cancel.
    ASSERT_EQ(uploads.size(), 3);
    const QJsonObject fields = uploads[0].value(QStringLiteral("params")).toObject();
    EXPECT_EQ(fields.value(QStringLiteral("tags")).toString(),
              QStringLiteral("\"sea\" \"k1\"  geotagged geo:lon=13.4 geo:lat=52.5"));
    EXPECT_EQ(fields.value(QStringLiteral("description")).toString(), QStringLiteral("note 1"));
    // Fitted into 100 x 5000.
    EXPECT_EQ(QImageReader(uploads[0].value(QStringLiteral("saved")).toString()).size(),
              QSize(100, 66));
    // The photo that creates the set is not added again, so three accepted photos take two calls.
    // The one under way at Cancel is among them, or the set would be short of a photo the report
    // counts.
    int addPhotos = 0;
    for (const QJsonObject &entry : standIn.log(QStringLiteral("/services/rest/"))) {
        if (entry.value(QStringLiteral("params"))
                .toObject()
                .value(QStringLiteral("method"))
                .toString() == QLatin1String("flickr.photosets.addPhoto"))
            ++addPhotos;
    }
    EXPECT_EQ(addPhotos, 2) << "the set holds the three accepted photos";

    // Closing the report opens the edit page for the photos just sent.
    flickr->panelDone()->endSheet(0);
    ASSERT_FALSE(browser.opened.isEmpty());
    EXPECT_EQ(browser.opened.last().path(), QStringLiteral("/tools/uploader_edit.gne"));
    // The ids of the three accepted photos, in the order of upload.
    EXPECT_EQ(browser.opened.last().query(), QStringLiteral("ids=1001,1002,1003,"));
    EXPECT_TRUE(ended);
    // No copy is left behind.
    EXPECT_TRUE(
        QDir(GetTemporaryFilesPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    // With the change mark cleared there is nothing to ask about saving, so the close does not
    // wait for an answer.
    document->updateChangeCount(OVSDocument::ChangeCleared);
    document->canCloseDocument([](bool) {});
}

// The resized copies of a killed upload go at the next upload, and only they: the folder of a
// run under way, a lock of an open album and the user data around them stay.
TEST(UploadRunFolder, FoldersOfKilledRunsGoAtTheNextRun)
{
    // This test has no fixture, so the test home is asked for first, before any path is derived.
    AppTestEnvironment::home();
    const QString temporary = GetTemporaryFilesPath();
    ASSERT_TRUE(QDir().mkpath(temporary));
    // Same form of name as the folder of the running upload below. What sets the two apart is that
    // no RunHold stands behind this one.
    const QString killed = temporary + "/~260101120000-aB3xYz";
    ASSERT_TRUE(TestSupport::writeFile(killed + "/IMG_1.jpg", QByteArray(5000, 'k')));
    // Stays in scope to the end of the test, so its folder counts as in use during both clean-ups.
    RunHold underWay;
    const QString running = temporary + "/~260101120000-Held00";
    ASSERT_TRUE(underWay.makeFolder(running));
    const QString lock = temporary + "/album-0123.lock";
    ASSERT_TRUE(TestSupport::writeFile(lock, "1"));

    {
        RunHold hold;
        // Making the folder also clears the leftovers: the killed run's folder goes, although it
        // still has a file in it.
        const QString folder = MakeUploadRunFolder(hold);
        ASSERT_FALSE(folder.isEmpty());
        // The new folder's name is not known beforehand, so it is read back, and both lists are
        // sorted before they are compared.
        QStringList expected{QFileInfo(folder).fileName(), "~260101120000-Held00",
                             "album-0123.lock"};
        expected.sort();
        QStringList there = QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        there.sort();
        EXPECT_EQ(there, expected);
    }
    // Without its run the new folder is a leftover too.
    RemoveUploadRunLeftovers();
    // The hold ended with the block above while its folder stayed on the disk, the state a killed
    // run leaves. The clean-up must take that folder and spare the one still held.
    QStringList left = QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    // In sorted order the lock comes first, since the letter a precedes the tilde.
    EXPECT_EQ(left, (QStringList{"album-0123.lock", "~260101120000-Held00"}));
    // The clean-up spares these two by design, so the test removes them itself; another test
    // expects to find no folder here after its run.
    QDir(running).removeRecursively();
    QFile::remove(lock);
}
