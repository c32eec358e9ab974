// The online album upload against a stand-in site over HTTPS that answers in GB 18030: the
// client's calls and refusals, the upload list, the job's steps as tables, the watermark sheet
// and a run through the window.
#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "HttpsStandIn.h"
#include "PlistPeer.h"
#include "TestSupport.h"
#include "UserDefaultsReset.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "publish/mobile/SendMMSWindow.h"
#include "publish/services/AlbumPublishingServices.h"
#include "publish/websync/OVSWebSync2.h"
#include "publish/websync/OVSWebSyncKit.h"
#include "publish/websync/OVSWebSyncWatermark.h"
#include "store/CommonFunctions.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Constructing one redirects the client: the kit's CA file and the Hosts.AlbumSite default are
// both global, so a kit or run started afterwards talks to this server. Create it before the kit
// or the run under test. Its destructor undoes neither setting; the fixture clears the CA file in
// TearDown and resets the defaults in the next SetUp.
class SiteStandIn : public HttpsStandIn
{
public:
    explicit SiteStandIn(const QStringList &options = {})
        : HttpsStandIn(QStringLiteral("web/album_site_standin.py"), options)
    {
        OVSWebSyncKit::setCaFile(certificate());
        UserDefaults::standard().setString(QStringLiteral("Hosts.AlbumSite"), base());
    }
};

// Encodes a flat picture in memory. The single colour survives the lossy JPEG coding almost
// unchanged, so a test can recognise a photo later by its grey value alone.
QByteArray jpeg(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// Three photos on disk and the plan of a run over them.
struct ThreePhotos
{
    // The photos live only as long as this member, and the plan holds nothing but paths into it.
    // Keep the struct alive until the run has returned.
    QTemporaryDir dir;
    OVSWebSync2::Plan plan;
    ThreePhotos()
    {
        plan.albumPath = dir.path();
        plan.photosPath = dir.path();
        plan.album = QStringLiteral("ALBUM-1");
        // The ampersand has to be escaped in the property list and the Chinese text has to keep
        // its encoding. The upload test compares this title after reading the list back.
        plan.head = {{QStringLiteral("Title"), QStringLiteral("海边 & sea")},
                     {QStringLiteral("Identification"), QStringLiteral("ALBUM-1")}};
        for (int i = 1; i <= 3; ++i) {
            const QString file = QStringLiteral("p%1.jpg").arg(i);
            // 1600 x 1200 is larger than the 640 x 640 box set below, so each photo has to be
            // scaled before it goes up, and its 4:3 shape shows whether the proportions were kept.
            TestSupport::writeFile(dir.filePath(file), jpeg(QSize(1600, 1200), Qt::darkGreen));
            // File is relative to photosPath. Heading is set on purpose although the uploaded list
            // must not carry it: the upload test checks that it has been dropped.
            plan.candidates.append(
                {{QStringLiteral("File"), file},
                 {QStringLiteral("Description"), QStringLiteral("note %1").arg(i)},
                 {QStringLiteral("Heading"), QStringLiteral("90")}});
        }
        // The space, ampersand and equals sign in these two values have a meaning in a form body.
        // Sent without encoding, the name would break in two at the ampersand.
        plan.info.loginName = QStringLiteral("ann & co");
        plan.info.password = QStringLiteral("p w=1");
        plan.info.width = 640;
        plan.info.height = 640;
    }
};

class OnlineAlbumTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        ResetUserDefaults();
    }
    void TearDown() override
    {
        // Alerts go first, while the application home still exists. The CA file and the URL opener
        // are static, and an opener may hold references to a test's local variables, so leaving it
        // set would let a later test call into a dead stack frame.
        cancelOpenAlerts();
        OVSWebSyncKit::setCaFile({});
        OVSWebSync2::setURLOpener({});
        AppHomeFixture::TearDown();
    }
};

} // namespace

TEST_F(OnlineAlbumTest, RepliesAreReadAsGb18030AndTheirTagsInAnyCase)
{
    const QByteArray upper = "<RSP RESULT=\"0\"><token>x</token></RSP>";
    EXPECT_TRUE(OVSWebSyncKit::checkResponse(upper));
    // The result has to be compared as a whole value. 100 contains zeros, so a search for the
    // digit 0 would take this refusal for a success.
    EXPECT_FALSE(OVSWebSyncKit::checkResponse("<rsp result=\"100\">"));
    const QByteArray chinese = QStringLiteral("<rsp result=\"0\"><prompt>账户</prompt>").toUtf8();
    // Whether Qt knows this encoding by name depends on how Qt was built. The assertion below
    // stops the test there, since an invalid encoder would make the comparisons meaningless.
    QStringEncoder encoder("GB18030");
    ASSERT_TRUE(encoder.isValid()) << "Qt reads GB 18030 here";
    const QByteArray gb = encoder.encode(QStringLiteral("<prompt>账户</prompt>"));
    EXPECT_EQ(OVSWebSyncKit::decodeReply(gb), QStringLiteral("<prompt>账户</prompt>"));
    EXPECT_NE(gb, chinese.mid(17));
}

TEST_F(OnlineAlbumTest, LoginRefusalsKeepTheirCodeAndTheSitesMessage)
{
    struct Case
    {
        const char *mode;
        bool ok;
        // The site's own code, which is 0 as well when a refusal comes without one. In the noport
        // and badhost cases login returns false with code 0, so a caller must go by the return
        // value and use the code only to pick a message.
        int code;
        const char *prompt;
    } cases[] = {{"ok", true, 0, ""},
                 {"wrong", false, 100, ""},
                 {"prompt", false, 109, "账户已过期 (account expired)"},
                 {"noport", false, 0, ""},
                 {"badhost", false, 0, ""}};
    for (const Case &c : cases) {
        // A new server for each case starts with an empty log, which is what lets the count of
        // logins below be exactly one.
        SiteStandIn site({QStringLiteral("--login"), QString::fromLatin1(c.mode)});
        OVSWebSyncKit kit;
        ASSERT_TRUE(kit.isReady()) << c.mode;
        EXPECT_EQ(kit.loginWithNameAndPassword(QStringLiteral("ann & co"), QStringLiteral("p w=1")),
                  c.ok)
            << c.mode;
        EXPECT_EQ(kit.getLoginError(), c.code) << c.mode;
        EXPECT_EQ(kit.getLoginErrorPrmpt(), QString::fromUtf8(c.prompt)) << c.mode;
        const auto logins = site.log(QStringLiteral("/websync2/login/"));
        // A refused login is not retried, so even the failing modes show a single request. The
        // assertion also guards the index on the next line.
        ASSERT_EQ(logins.size(), 1);
        const QJsonObject params = logins[0].value(QStringLiteral("params")).toObject();
        EXPECT_EQ(params.value(QStringLiteral("username")).toString(), QStringLiteral("ann & co"));
        EXPECT_EQ(params.value(QStringLiteral("password")).toString(), QStringLiteral("p w=1"));
    }
    // Without a login before it, logout reports false rather than success.
    OVSWebSyncKit notLoggedIn;
    EXPECT_FALSE(notLoggedIn.logout());
}

TEST_F(OnlineAlbumTest, TheJobUploadsWhatTheSiteAsksForResizedAndConfirmed)
{
    // The site answers with 1-based positions in the list it was sent. From 3,,1,9 the blank entry
    // is skipped and 9 lies past the three photos, which leaves 3 and 1 in the site's order.
    // Neither skipped entry counts as a failure.
    SiteStandIn site({QStringLiteral("--uploadlist"), QStringLiteral("3,,1,9")});
    ThreePhotos photos;
    QList<double> bar;
    QStringList stages;
    // The callbacks are, in order, the question whether to cancel, the progress with its text, and
    // the key of each stage as it begins.
    const auto result = OVSWebSync2::runUpload(
        photos.plan, [] { return false; },
        [&](double percent, const QString &) { bar.append(percent); },
        [&](const QString &key) { stages.append(key); });
    EXPECT_TRUE(result.messageKey.isEmpty()) << result.messageKey.toStdString();
    EXPECT_EQ(result.uploadedPositions, (QList<int>{3, 1}));
    EXPECT_EQ(result.failedCount, 0);
    // A stage is announced once, not once per photo: two photos go up under the single Uploading
    // entry.
    EXPECT_EQ(stages,
              (QStringList{QStringLiteral("CreatingDataList"), QStringLiteral("ComaringDataList"),
                           QStringLiteral("Uploading")}));
    const auto uploads = site.log(QStringLiteral("/service/uploadphoto.php"));
    ASSERT_EQ(uploads.size(), 2);
    // Position 3 came first in the site's answer, so the third candidate is sent first. Reading
    // the positions as 0-based would miss it.
    EXPECT_EQ(uploads[0]
                  .value(QStringLiteral("params"))
                  .toObject()
                  .value(QStringLiteral("filename"))
                  .toString(),
              QStringLiteral("p3.jpg"));
    EXPECT_EQ(uploads[0]
                  .value(QStringLiteral("params"))
                  .toObject()
                  .value(QStringLiteral("isfullsize"))
                  .toString(),
              QStringLiteral("0"));
    const QString saved = uploads[0]
                              .value(QStringLiteral("file"))
                              .toObject()
                              .value(QStringLiteral("saved"))
                              .toString();
    // The reader takes the size from the saved file itself. The factor is 640 / 1600 = 0.4, and
    // 1200 * 0.4 = 480, so the width fills the box and the height follows.
    EXPECT_EQ(QImageReader(saved).size(), QSize(640, 480));
    const auto confirms = site.log(QStringLiteral("/websync2/updatephoto/"));
    ASSERT_EQ(confirms.size(), 2);
    // The confirmation names the photo by the same position the site asked for, not by its place
    // in the upload order, which would be 1 here.
    EXPECT_EQ(confirms[0]
                  .value(QStringLiteral("params"))
                  .toObject()
                  .value(QStringLiteral("photoid"))
                  .toString(),
              QStringLiteral("3"));
    // The album is rebuilt once for the whole run, not after each photo, and the session is closed
    // once.
    EXPECT_EQ(site.log(QStringLiteral("/websync2/updatealbum/")).size(), 1);
    EXPECT_EQ(site.log(QStringLiteral("/websync2/logout/")).size(), 1);
    // The page holds the credentials the site asks for, each encoded.
    const QUrlQuery page(result.albumPage.query().replace(QLatin1Char('+'), QStringLiteral("%20")));
    // QUrlQuery leaves a plus sign as it is, so the pluses were turned into %20 above. A real plus
    // in a value would have been sent as %2B and is not touched by that.
    EXPECT_EQ(page.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded),
              QStringLiteral("ann & co"));
    EXPECT_EQ(result.albumPage.path(), QStringLiteral("/websync2/showalbum/"));
    // The list went up with only the keys it carries.
    const auto lists = site.log(QStringLiteral("/service/uploadplist.php"));
    ASSERT_EQ(lists.size(), 1);
    const QString listFile =
        lists[0].value(QStringLiteral("file")).toObject().value(QStringLiteral("saved")).toString();
    QTemporaryDir scratch;
    // The list is read by plistlib, not by the program's own parser, so a mistake shared by the
    // program's writer and reader cannot hide here.
    const auto read =
        PlistPeer::readWithPlistlib(listFile, scratch.filePath(QStringLiteral("l.json")));
    ASSERT_TRUE(read);
    const QJsonObject head = read->toObject().value(QStringLiteral("Head")).toObject();
    const QJsonArray list = read->toObject().value(QStringLiteral("Items")).toArray();
    EXPECT_EQ(head.value(QStringLiteral("Format")).toString(),
              QStringLiteral("com.velnortech.orvo.album.datalist"));
    // The plan's numeric width becomes a string in the list.
    EXPECT_EQ(head.value(QStringLiteral("CanvasWidth2")).toString(), QStringLiteral("640"));
    // The count covers the three candidates offered, although the site asks for only two of them.
    // The list has to go up before that answer can exist.
    EXPECT_EQ(head.value(QStringLiteral("ItemCount")).toString(), QStringLiteral("3"));
    EXPECT_EQ(head.value(QStringLiteral("Title")).toString(), QStringLiteral("海边 & sea"));
    EXPECT_FALSE(head.contains(QStringLiteral("CoverFile")));
    ASSERT_EQ(list.size(), 3);
    const QJsonObject first = list.at(0).toObject();
    // IDs are numbered from 1 in candidate order. They are the numbers the site's answer refers
    // to, so a change in the numbering would send the wrong photos.
    EXPECT_EQ(first.value(QStringLiteral("ID")).toString(), QStringLiteral("1"));
    EXPECT_EQ(first.value(QStringLiteral("File")).toString(), QStringLiteral("p1.jpg"));
    EXPECT_FALSE(first.contains(QStringLiteral("Heading")));
    // The run makes its resized copies and its list in temporary folders, and none of those
    // folders may remain once runUpload has returned.
    EXPECT_TRUE(
        QDir(GetTemporaryFilesPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(OnlineAlbumTest, APhotoThatIsALinkOutOfTheAlbumIsNotSent)
{
    SiteStandIn site({QStringLiteral("--uploadlist"), QStringLiteral("1,2,3")});
    ThreePhotos photos;
    QTemporaryDir outside;
    const QString elsewhere = outside.filePath(QStringLiteral("private.jpg"));
    ASSERT_TRUE(TestSupport::writeFile(elsewhere, jpeg(QSize(1600, 1200), Qt::red)));
    const QString linked = photos.dir.filePath(QStringLiteral("p2.jpg"));
    // symlink fails when the name already exists, so the real photo has to go first.
    QFile::remove(linked);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(linked).constData()),
        0);
    const auto result = OVSWebSync2::runUpload(
        photos.plan, [] { return false; }, [](double, const QString &) {}, [](const QString &) {});
    // The link is refused, counted as one failure, and the loop goes on to the third photo. The
    // other positions do not shift.
    EXPECT_EQ(result.uploadedPositions, (QList<int>{1, 3}));
    EXPECT_EQ(result.failedCount, 1);
    QStringList sent;
    for (const QJsonObject &upload : site.log(QStringLiteral("/service/uploadphoto.php")))
        sent << upload.value(QStringLiteral("params"))
                    .toObject()
                    .value(QStringLiteral("filename"))
                    .toString();
    EXPECT_EQ(sent, (QStringList{QStringLiteral("p1.jpg"), QStringLiteral("p3.jpg")}));
}

TEST_F(OnlineAlbumTest, FailuresEndTheRunWithTheirMessageAndUnchangedPhotosGoAsFullSize)
{
    // The two login cases end the run before a photo is sent, but with different messages: a wrong
    // name or password has its own, while the other code is reported as a failed connection. One
    // refused photo only raises the count and leaves the message empty.
    struct Case
    {
        QStringList options;
        const char *messageKey;
        int failed;
        QStringList confirmed; // the photos the site was told of, in order
    } cases[] = {
        {{QStringLiteral("--login"), QStringLiteral("wrong")},
         "MessageIncorrectLoginNameOrPassword",
         0,
         {}},
        {{QStringLiteral("--login"), QStringLiteral("code7")},
         "MessageConnectToAlbumServerFailed",
         0,
         {}},
        // The refused photo's confirmation, opened while it went up, is never sent.
        {{QStringLiteral("--fail-photo"), QStringLiteral("2")},
         "",
         1,
         {QStringLiteral("1"), QStringLiteral("3")}},
        {{QStringLiteral("--uploadlist"), QString()}, "", 0, {}},
        {{}, "", 0, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}},
    };
    for (const Case &c : cases) {
        SiteStandIn site(c.options);
        ThreePhotos photos;
        // Empty callbacks are allowed, and the stage callback may be left out. Without a cancel
        // question the run goes to its end.
        const auto result = OVSWebSync2::runUpload(photos.plan, {}, {});
        EXPECT_EQ(result.messageKey, QString::fromLatin1(c.messageKey))
            << c.options.join(' ').toStdString();
        EXPECT_EQ(result.failedCount, c.failed) << c.options.join(' ').toStdString();
        QStringList confirmed;
        for (const QJsonObject &update : site.log(QStringLiteral("/websync2/updatephoto/")))
            confirmed << update.value(QStringLiteral("params"))
                             .toObject()
                             .value(QStringLiteral("photoid"))
                             .toString();
        EXPECT_EQ(confirmed, c.confirmed) << c.options.join(' ').toStdString();
    }
    // A photo that cannot be read as a picture is sent as it is, marked full size.
    SiteStandIn site;
    ThreePhotos photos;
    TestSupport::writeFile(photos.dir.filePath(QStringLiteral("p2.jpg")), "not a picture");
    // The watermark is switched on for the whole run, so the unreadable photo meets the stamping
    // step too. It must pass through unstamped instead of failing.
    photos.plan.info.watermark = true;
    photos.plan.info.watermarkPath = photos.dir.filePath(QStringLiteral("mark.png"));
    QImage mark(40, 40, QImage::Format_ARGB32);
    mark.fill(Qt::white);
    mark.save(photos.plan.info.watermarkPath);
    const auto result = OVSWebSync2::runUpload(photos.plan, {}, {});
    // A file that is no picture still counts as uploaded, not as failed.
    EXPECT_EQ(result.uploadedCount, 3);
    const auto uploads = site.log(QStringLiteral("/service/uploadphoto.php"));
    ASSERT_EQ(uploads.size(), 3);
    EXPECT_EQ(uploads[1]
                  .value(QStringLiteral("params"))
                  .toObject()
                  .value(QStringLiteral("isfullsize"))
                  .toString(),
              QStringLiteral("1"));
    // Sent from its open file, under its own name, byte for byte.
    const QJsonObject unchanged = uploads[1].value(QStringLiteral("file")).toObject();
    EXPECT_EQ(unchanged.value(QStringLiteral("name")).toString(), QStringLiteral("p2.jpg"));
    QFile saved(unchanged.value(QStringLiteral("saved")).toString());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("not a picture"));
    // The stamped copy is white in its left top corner, the photo green elsewhere.
    const QImage stamped(uploads[0]
                             .value(QStringLiteral("file"))
                             .toObject()
                             .value(QStringLiteral("saved"))
                             .toString());
    ASSERT_FALSE(stamped.isNull());
    EXPECT_GT(qGray(stamped.pixel(stamped.width() - 5, stamped.height() - 5)), 0);
    // Dark green is (0, 128, 0), and qGray gives (11 * 0 + 16 * 128 + 5 * 0) / 32 = 64, while
    // white gives 255. A mark stretched over the whole photo would push the centre above 200.
    EXPECT_LT(qGray(stamped.pixel(stamped.width() / 2, stamped.height() / 2)), 200);
}

TEST_F(OnlineAlbumTest, CancelDuringThePhotosStillRebuildsAndLogsOut)
{
    SiteStandIn site;
    ThreePhotos photos;
    // Cancelled once the site has the first photo: the loop ends after that one.
    const auto result = OVSWebSync2::runUpload(
        photos.plan,
        [&] { return !site.log(QStringLiteral("/service/uploadphoto.php")).isEmpty(); }, {});
    // The cancel question looks at the site's own log, so it answers no until the first photo has
    // arrived. It is put between photos and does not break off a transfer under way.
    EXPECT_EQ(result.uploadedCount, 1) << "the photo in hand finishes, then the loop ends";
    // Photos sent before the cancel are on the site already, so the album is still rebuilt to show
    // them, the session is closed and the page address is returned.
    EXPECT_EQ(site.log(QStringLiteral("/websync2/updatealbum/")).size(), 1);
    EXPECT_EQ(site.log(QStringLiteral("/websync2/logout/")).size(), 1);
    EXPECT_TRUE(result.albumPage.isValid());
}

TEST_F(OnlineAlbumTest, WatermarkSheetCommitsOnOkAndRevertsOnCancel)
{
    QWidget owner;
    OVSWebSyncWatermark sheet(&owner);
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.png"));
    const QString second = dir.filePath(QStringLiteral("second.png"));
    QImage(10, 10, QImage::Format_RGB32).save(first);
    QImage(10, 10, QImage::Format_RGB32).save(second);
    int saves = 0;
    sheet.setSaveHandler([&] { ++saves; });

    sheet.setWatermarkImagePath(first);
    sheet.beginSheet(&owner);
    // The choice is held apart from the committed path until OK. Cancel therefore has to restore
    // both the path and the file name on display, and must not call the save handler.
    sheet.choosePendingWatermark(second);
    sheet.actionDoCancelWatermark();
    EXPECT_EQ(sheet.getWatermarkImagePath(), first);
    EXPECT_EQ(sheet.shownFileName(), QStringLiteral("first.png"));
    EXPECT_EQ(saves, 0);

    sheet.beginSheet(&owner);
    sheet.choosePendingWatermark(second);
    // Entry 5 of the menu stands for position 31, which is 1 + 2 + 4 + 8 + 16, the five single
    // positions together.
    sheet.positionPopUp()->setCurrentIndex(5);
    sheet.actionDoOKWatermark();
    EXPECT_EQ(sheet.getWatermarkImagePath(), second);
    EXPECT_EQ(sheet.getWatermarkPosition(), 31);
    EXPECT_EQ(saves, 1);

    sheet.beginSheet(&owner);
    sheet.actionDoClearWatermark();
    sheet.actionDoCancelWatermark(); // Remove drops the committed picture at once
    EXPECT_TRUE(sheet.getWatermarkImagePath().isEmpty());
    EXPECT_EQ(sheet.shownFileName(), QStringLiteral("None"));

    QFile::remove(first);
    // The file was removed just before. A path to a missing picture leaves the button offering to
    // browse.
    sheet.setWatermarkImagePath(first);
    EXPECT_TRUE(sheet.isBrowseRole());
    // Positions are bits, tags are menu entries, and their orders differ: 4 comes before 2. A
    // combination that has no entry, such as 7, falls back to tag 0.
    struct Tag
    {
        int bits, tag;
    } tags[] = {{1, 0}, {4, 1}, {2, 2}, {8, 3}, {16, 4}, {31, 5}, {7, 0}};
    for (const Tag &t : tags)
        EXPECT_EQ(OVSWebSyncWatermark::tagForPosition(t.bits), t.tag) << t.bits;
    // The way back is guarded too: tag 9 lies outside 0 to 5 and gives position 1, the one
    // belonging to tag 0.
    EXPECT_EQ(OVSWebSyncWatermark::positionForTag(9), 1);
}

TEST_F(OnlineAlbumTest, TheWindowOffersOnlyAvailableChoicesAndRunsTheUpload)
{
    SiteStandIn site;
    OVSDocumentController controller;
    controller.awakeFromNib();
    QList<AlbumFixture::Values> items;
    QMap<QString, QByteArray> files;
    for (int i = 1; i <= 3; ++i) {
        items.append({{"File", QStringLiteral("p%1.jpg").arg(i)}, {"Identification", QString()}});
        files.insert(QStringLiteral("studio.data/size_full/p%1.jpg").arg(i),
                     jpeg(QSize(800, 600), Qt::blue));
    }
    // Only the second photo is starred, so a run over the starred ones has to send p2.jpg and
    // nothing else.
    items[1].insert(QStringLiteral("Star"), QStringLiteral("1"));
    const QString package =
        AlbumFixture::write(AppTestEnvironment::newFolder(QStringLiteral("albums")),
                            QStringLiteral("Sea"), items, files);
    OVSDocument *document = controller.openDocumentWithContentsOfFile(package);
    ASSERT_NE(document, nullptr);
    // The saved choice has to be in the defaults before the window opens, because the opening
    // window decides there whether that choice can still be offered.
    UserDefaults::standard().setString(QStringLiteral("WebSync2.Selection"), QStringLiteral("2"));
    // The login name is kept under a key of SendMMSWindow, and the password is looked up through
    // that class further down, so the two windows share one account.
    UserDefaults::standard().setString(QString::fromLatin1(SendMMSWindow::kLoginNameKey),
                                       QStringLiteral("ann"));
    QList<QUrl> opened;
    // Takes the place of the browser. It records the address and returns true, which reports the
    // page as opened.
    OVSWebSync2::setURLOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    AlbumPublishingServices services(document);
    ASSERT_TRUE(services.webSync2RunUploader());
    OVSWebSync2 *window = services.webSync2Window();
    ASSERT_TRUE(window->isSheetOpen());
    // No notes: the saved choice of noted photos falls back to all; starred is offered.
    EXPECT_TRUE(window->choiceButton(0)->isChecked());
    EXPECT_FALSE(window->choiceButton(2)->isEnabled());
    EXPECT_TRUE(window->choiceButton(3)->isEnabled());
    EXPECT_FALSE(window->choiceButton(1)->isEnabled());
    window->passwordField()->setText(QStringLiteral("secret"));
    window->choiceButton(3)->setChecked(true);
    // Original size switches the scaling off. That is why the upload is marked as full size, and
    // why the stored Resize and NewWidth are both 0 afterwards.
    window->originButton()->setChecked(true);
    bool ended = false;
    // Connected before the run starts, so that the end cannot slip by unseen and leave the wait
    // below to time out.
    QObject::connect(window, &OVSWebSync2::runEnded, [&] { ended = true; });
    window->actionSync();
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return ended; }));
    const auto uploads = site.log(QStringLiteral("/service/uploadphoto.php"));
    ASSERT_EQ(uploads.size(), 1) << "only the starred photo";
    EXPECT_EQ(uploads[0]
                  .value(QStringLiteral("params"))
                  .toObject()
                  .value(QStringLiteral("filename"))
                  .toString(),
              QStringLiteral("p2.jpg"));
    EXPECT_EQ(uploads[0]
                  .value(QStringLiteral("params"))
                  .toObject()
                  .value(QStringLiteral("isfullsize"))
                  .toString(),
              QStringLiteral("1"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/websync2/showalbum/"));
    UserDefaults &defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("WebSync2.Resize")), QStringLiteral("0"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("WebSync2.NewWidth")), QStringLiteral("0"));
    // The stored selection is the index of the choice button, so reordering the buttons would
    // change what a saved value means.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("WebSync2.Selection")), QStringLiteral("3"));
    // The password is kept, but not in the defaults. The loop below goes through the stored keys
    // to show that its text is under none of them.
    EXPECT_EQ(SendMMSWindow::storedPassword(QStringLiteral("ann")), QStringLiteral("secret"));
    for (const QString &key : defaults.allKeys()) {
        EXPECT_NE(defaults.stringForKey(key), QStringLiteral("secret")) << key.toStdString();
    }
    // Clearing the change count first leaves nothing unsaved for the close to ask about.
    document->updateChangeCount(OVSDocument::ChangeCleared);
    document->canCloseDocument([](bool) {});
}
