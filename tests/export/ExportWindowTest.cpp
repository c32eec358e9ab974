// The export and synchronisation settings sheet driven through its controls: the two forms,
// the album's own or the recent server values, the package address, the size check, what OK
// stores (album, user defaults, keychain, watermark picture), and both connection tests with
// each of their outcomes against a real FTP server and a loopback album server.
#include "export/ExportWindow.h"

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "ExportTestAlbum.h"
#include "FtpTestServer.h"
#include "LoopbackHttpServer.h"
#include "UserDefaultsReset.h"
#include "app/annotate/AlbumAnnotation.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "export/AlbumExportServices.h"
#include "export/OVSAlbumExporter.h"
#include "platform/Keychain.h"
#include "platform/Resources.h"
#include "platform/UserAccount.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "publish/RecentServerSettings.h"
#include "store/DataListHandle.h"
#include "store/ImageFileOperations.h"
#include "store/MD5.h"
#include "views/services/AlbumViews.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// Expected wording goes through the same lookup as the sheet's texts are meant to, so the checks
// hold in whatever language the run uses. Keys are read as Latin-1.
QString text(const char *key)
{
    return LocalizedString(QString::fromLatin1(key));
}

// Fixture for driving the settings sheet of one opened album at a time. Tests open a document,
// take its sheet with ExportWindow::of, set the controls and read back what reached the document,
// the user defaults, the keychain or a local server. Defaults, the keychain store and the sync
// port outlive a single test, so SetUp and TearDown bring them to a known state.
class ExportWindowTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        // Recent server values left by an earlier test would show up in the fields, and the checks
        // that a key is absent would fail.
        ResetUserDefaults();
        // Passwords stored by OK stay in memory and leave the keychain of the account running the
        // tests alone.
        Keychain::useInMemoryStore(true);
        AlbumExportServices::install();
        ExportWindow::install();
        // Comes last, so the services and the sheet are installed before a document can be opened.
        startController();
    }
    void TearDown() override
    {
        endController();
        // Two tests point the exporter at the port of their own server or set it explicitly. The
        // setter is static, so the value would otherwise carry over into the next test.
        OVSAlbumExporter::setWebSyncPort(21);
        AppHomeFixture::TearDown();
    }
    // Writes a fresh album, replaces its Head and opens it. Failures are recorded with EXPECT,
    // which does not stop the test, so the result can be null and callers assert it before use.
    OVSDocument *open(const AlbumFixture::Values &extraHead = {}, const QList<int> &selection = {})
    {
        // The counter gives each album of a test its own name: Trip1, Trip2 and so on. The null
        // QString leaves the video export key out of the Head.
        const QString package =
            ExportTestAlbum::write(AppTestEnvironment::newFolder("albums"), QString(),
                                   QStringLiteral("Trip%1").arg(++opened));
        AlbumFixture::Values head = ExportTestAlbum::head(QString());
        // Replaces the standard "Trip". The package address, the album folder on the FTP server
        // and the body of the HTTP request are later checked against ABC.
        head.insert("Identification", "ABC");
        // Inserted last, so a value given by the test wins over a standard one with the same key.
        for (auto it = extraHead.begin(); it != extraHead.end(); ++it)
            head.insert(it.key(), it.value());
        EXPECT_TRUE(ExportTestAlbum::writeHead(package, head, ExportTestAlbum::items()));
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
        EXPECT_NE(document, nullptr);
        // The selection is captured by value because the document calls the provider after this
        // method has returned.
        if (document)
            document->setSelectionProvider([selection] { return selection; });
        return document;
    }
    // Reads the FTP form in field order: 0 address, 1 login name, 2 password, 3 folder. The
    // expected lists in the tests use the same order.
    static QStringList ftpFields(const ExportWindow &sheet)
    {
        QStringList out;
        for (int n = 0; n < 4; ++n)
            out << sheet.fieldFTP(n)->text();
        return out;
    }
    int opened = 0;
};

TEST_F(ExportWindowTest, ServerFieldsComeFromTheAlbumOrTheRecentServer)
{
    const struct
    {
        const char *name;
        AlbumFixture::Values head;
        bool recent;
        QStringList expected;
    } cases[] = {
        {"fresh installation", {}, false, {"127.0.0.1", UserAccountName(), "", "Sites/ovserver"}},
        {"recent server", {}, true, {"192.0.2.5", "jo", "recent secret", "/srv/www"}},
        {"the album's own server",
         {{"_Exporter.FTPServerAddress", "192.0.2.6"},
          {"_Exporter.FTPLoginName", "al"},
          {"_Exporter.FTPDirectory", "albums"}},
         true,
         {"192.0.2.6", "al", "", "albums"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one test, so SetUp does not run between them; without this a row could
        // see the recent server saved for the row before.
        ResetUserDefaults();
        if (c.recent)
            RecentServerSettings::saveFTP({"192.0.2.5", "jo", "recent secret", "/srv/www"});
        OVSDocument *document = open(c.head);
        ASSERT_NE(document, nullptr);
        ExportWindow *sheet = ExportWindow::of(*document);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(ftpFields(*sheet), c.expected);
        // Page 0 is the FTP form; choosing HTTP turns to page 1.
        EXPECT_EQ(sheet->tabServer()->currentIndex(), 0);
    }
}

TEST_F(ExportWindowTest, ClearPasswordOfAnOlderVersionMovesToTheKeychain)
{
    // Both values must be planted before the album is opened, since the fields are read from its
    // sheet straight afterwards.
    UserDefaults::standard().setString("RecentFTP.Password", "old secret");
    UserDefaults::standard().setString("RecentHTTP.Password", "old web secret");
    OVSDocument *document = open();
    ASSERT_NE(document, nullptr);
    ExportWindow *sheet = ExportWindow::of(*document);
    EXPECT_EQ(sheet->fieldFTP(2)->text(), "old secret");
    EXPECT_EQ(sheet->fieldHTTP(2)->text(), "old web secret");
    const QString service = QString::fromLatin1(RecentServerSettings::kKeychainService);
    // Both passwords lie under one service name and are told apart by the account, "FTP" or
    // "HTTP".
    EXPECT_EQ(Keychain::findPassword(service, "FTP").password, "old secret");
    EXPECT_EQ(Keychain::findPassword(service, "HTTP").password, "old web secret");
    // Checks for the key itself, since an emptied value would still leave an entry behind.
    EXPECT_FALSE(UserDefaults::standard().containsKey("RecentFTP.Password"));
    EXPECT_FALSE(UserDefaults::standard().containsKey("RecentHTTP.Password"));
}

TEST_F(ExportWindowTest, EachFormHasItsWordingTabsAndSizes)
{
    // Items 1 and 2 are selected so that the two forms differ: the export form ticks "selected
    // only" on its own, the synchronisation form does not.
    OVSDocument *document = open({}, {1, 2});
    ASSERT_NE(document, nullptr);
    ExportWindow *sheet = ExportWindow::of(*document);
    // Taken before any switch of form, while the page is at index 2, to compare the widget itself
    // later.
    QWidget *serverPage = sheet->tab()->widget(2);
    // The second round starts from the synchronisation form. It shows that switching back undoes
    // the change, for example from four tabs to three, and that nothing piles up when the forms
    // alternate.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        sheet->initWindowForWebSync(false);
        EXPECT_EQ(sheet->tab()->count(), 3);
        EXPECT_EQ(sheet->tab()->currentIndex(), 0);
        EXPECT_EQ(sheet->windowTitle(), text("AlbumExport"));
        EXPECT_EQ(sheet->buttonOK()->text(), text("Export!"));
        EXPECT_EQ(sheet->checkSize(3)->text(), text("KeepOriginalForAlbumExport"));
        // isHidden() is used because the sheet is not shown here: isVisible() would be false for
        // any control in it, while isHidden() tells whether this one was hidden itself.
        EXPECT_TRUE(sheet->checkForceUpdateAll()->isHidden());
        EXPECT_TRUE(sheet->checkExportSelected()->isChecked()) << "two items are selected";

        // These three changes give the next switch something to act on: box 1 must come back
        // ticked, box 3 must stay ticked, and the width must go from 1000 back to 640.
        sheet->checkSize(1)->setChecked(false);
        sheet->checkSize(3)->setChecked(true);
        sheet->fieldWidth()->setText("1000");
        sheet->initWindowForWebSync(true);
        EXPECT_EQ(sheet->tab()->count(), 4);
        // Compares pointers, so the server page has to be the same widget as before and not a
        // rebuilt one.
        EXPECT_EQ(sheet->tab()->widget(2), serverPage);
        EXPECT_EQ(sheet->tab()->currentIndex(), 2);
        EXPECT_EQ(sheet->windowTitle(), text("WebSync"));
        EXPECT_EQ(sheet->buttonOK()->text(), text("Synchronize!"));
        EXPECT_EQ(sheet->labelButtonTip()->text(), text("TipSynchronize!"));
        EXPECT_EQ(sheet->labelResizeNote()->text(), text("ResizeNoteForWebSync"));
        EXPECT_FALSE(sheet->checkForceUpdateAll()->isHidden());
        EXPECT_FALSE(sheet->checkExportSelected()->isChecked());
        EXPECT_TRUE(sheet->checkExportSelected()->isEnabled());
        for (int n = 0; n < 3; ++n)
            EXPECT_TRUE(sheet->checkSize(n)->isChecked()) << n;
        EXPECT_TRUE(sheet->checkSize(3)->isChecked()) << "the full size keeps its state";
        EXPECT_EQ(sheet->fieldWidth()->text(), "640");
        EXPECT_EQ(sheet->fieldHeight()->text(), "640");
    }
}

TEST_F(ExportWindowTest, PackageAddressFollowsTheFields)
{
    OVSDocument *document = open();
    ASSERT_NE(document, nullptr);
    ExportWindow *sheet = ExportWindow::of(*document);
    // One folder has no outer slashes, the other has both. In each case exactly one slash must
    // stand between the host, the folder and "data", and the last part comes from the album's
    // Identification, ABC.
    const struct
    {
        const char *folder, *expected;
    } cases[] = {
        {"Sites/ovserver", "ftp://127.0.0.1/Sites/ovserver/data/ABC.data"},
        {"/srv/ovserver/", "ftp://127.0.0.1/srv/ovserver/data/ABC.data"},
    };
    sheet->fieldFTP(0)->setText("127.0.0.1");
    for (const auto &c : cases) {
        // The label is read right after setText, with no turn of the event loop, so it has to
        // follow the change of text at once.
        sheet->fieldFTP(3)->setText(c.folder);
        EXPECT_EQ(sheet->labelPackagePath()->text(), c.expected);
    }
}

TEST_F(ExportWindowTest, ConfirmingChecksTheBoxAndStoresTheSettings)
{
    OVSDocument *document = open({{"_Exporter.FTPServerAddress", "192.0.2.6"},
                                  {"_Exporter.FTPLoginName", "al"},
                                  {"_Exporter.FTPDirectory", "albums"}});
    ASSERT_NE(document, nullptr);
    ExportWindow *sheet = ExportWindow::of(*document);
    // No outcome yet. The callback overwrites it, so -1 after a click on OK means that the sheet
    // did not end.
    int code = -1;
    AlbumExportServices services(document);
    services.runSheet(ExportServices::Sheet::WebSync, [&](int returnCode) { code = returnCode; });
    ASSERT_TRUE(sheet->isSheetOpen());

    // Width 127 with the standard box ticked is refused, and the sheet stays.
    sheet->fieldWidth()->setText("127");
    sheet->actionDoContinue();
    EXPECT_EQ(AppTestEnvironment::takeAlert(sheet), text("MessageSizeIsInvalid"));
    EXPECT_TRUE(sheet->isSheetOpen());
    // A refused size must not run the callback, or the caller would take the sheet as finished.
    EXPECT_EQ(code, -1);

    // Off, any width passes and is stored; HTTP chosen leaves the album's FTP values alone.
    sheet->checkSize(2)->setChecked(false);
    // click() acts as a user's click does and emits clicked; setChecked() would change the button
    // without that signal.
    sheet->matrixServerMode()->button(1)->click();
    EXPECT_EQ(sheet->tabServer()->currentIndex(), 1);
    sheet->fieldHTTP(0)->setText("http://192.0.2.8/site/");
    sheet->fieldHTTP(1)->setText("webadmin");
    sheet->fieldHTTP(2)->setText("web secret");
    sheet->fieldFTP(0)->setText("typed but not chosen");
    QImage mark(40, 20, QImage::Format_ARGB32);
    // Half transparent on purpose: the alpha of 128 is looked for again in the stored picture.
    mark.fill(QColor(200, 10, 10, 128));
    sheet->setMaskImage(mark);
    // Place 4 is the centre, as the handed arguments confirm.
    sheet->checkPlace(4)->setChecked(true);
    sheet->matrixExportOptions()->button(0)->click();
    sheet->checkForceUpdateAll()->setChecked(true);
    sheet->actionDoContinue();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(sheet->isSheetOpen());

    // Read after the sheet has closed, so these are the values the document keeps for the export
    // and not the state of the controls.
    const AlbumExportArguments handed = document->albumExportArguments();
    EXPECT_EQ(handed.lStandardWidth, 127);
    EXPECT_FALSE(handed.bNeedExportStandard);
    EXPECT_EQ(handed.lServerMode, 1);
    EXPECT_TRUE(handed.bForceUpdateAll);
    EXPECT_TRUE(handed.bPlaceWatermarkAtCenter);
    EXPECT_TRUE(handed.bNeedAddWatermark);
    EXPECT_EQ(handed.strFTPServerAddress, "192.0.2.6");
    EXPECT_EQ(handed.strHTTPLoginName, "webadmin");
    EXPECT_EQ(handed.strHTTPPassword, "web secret");
    const DataListHandle &list = *document->dataListHandle();
    EXPECT_EQ(list.getHead("_Exporter.FTPServerAddress"), "192.0.2.6");
    EXPECT_EQ(list.getHead("_Exporter.HTTPServerAddress"), "http://192.0.2.8/site/");

    const UserDefaults &defaults = UserDefaults::standard();
    // The default of -1 makes a missing key fail the check instead of passing for a stored mode.
    EXPECT_EQ(defaults.integerForKey("DefaultOVServerMode", -1), 1);
    EXPECT_EQ(defaults.stringForKey("RecentHTTP.LoginName"), "webadmin");
    EXPECT_FALSE(defaults.containsKey("RecentFTP.ServerAddress"));
    const QString service = QString::fromLatin1(RecentServerSettings::kKeychainService);
    EXPECT_EQ(Keychain::findPassword(service, "HTTP").password, "web secret");
    // Searches the raw settings file, so the password is found under whatever key it might have
    // been written.
    QFile ini(defaults.fileName());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("web secret"));

    // The path is derived from the album's file name, and the picture must be a TIFF there with
    // its size and alpha unchanged.
    QImageReader reader(ExportWindow::watermarkPath(document->fileName()));
    EXPECT_EQ(reader.format(), "tiff");
    const QImage read = reader.read();
    EXPECT_EQ(read.size(), QSize(40, 20));
    EXPECT_EQ(qAlpha(read.pixel(3, 3)), 128);

    // An empty well clears the flag; a refused picture keeps the sheet open.
    sheet->initWindowForWebSync(true);
    sheet->beginSheet(document->docWindow(), [&](int returnCode) { code = returnCode; });
    sheet->actionDoRemoveMaskImage();
    sheet->actionDoContinue();
    EXPECT_FALSE(document->albumExportArguments().bNeedAddWatermark);
}

TEST_F(ExportWindowTest, DroppedPaletteWatermarkKeepsItsTransparency)
{
    // A logo as a palette PNG: a transparent field around an opaque white square.
    QImage logo(64, 64, QImage::Format_Indexed8);
    // Index 0 is fully transparent and index 1 opaque white, so the transparency lives in the
    // colour table and not in the pixels.
    logo.setColorTable({qRgba(0, 0, 0, 0), qRgba(255, 255, 255, 255)});
    logo.fill(0);
    // A square of 16 x 16 pixels, 24 to 39 in both directions, with transparent field on all four
    // sides.
    for (int y = 24; y < 40; ++y)
        for (int x = 24; x < 40; ++x)
            logo.setPixel(x, y, 1);
    const QString png = AppTestEnvironment::newFolder("logos") + QStringLiteral("/logo.png");
    ASSERT_TRUE(logo.save(png, "PNG"));
    // Makes sure the file really loads as a palette image; with a 32-bit one the test would pass
    // without touching the case it is for.
    ASSERT_EQ(QImage(png).format(), QImage::Format_Indexed8);

    OVSDocument *document = open();
    ASSERT_NE(document, nullptr);
    ExportWindow *sheet = ExportWindow::of(*document);
    AlbumExportServices services(document);
    services.runSheet(ExportServices::Sheet::AlbumExport, [](int) {});
    ASSERT_TRUE(sheet->isSheetOpen());
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(png)});
    // A drop follows a drag enter, as in a real drag. sendEvent delivers at once, so the events
    // and the mime data may live on the stack.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(sheet, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(sheet, &drop);
    ASSERT_FALSE(sheet->maskImage().isNull());
    sheet->checkPlace(4)->setChecked(true);
    // Confirming stores the dropped picture at the watermark path, from which the resize below
    // reads it.
    sheet->actionDoContinue();
    ASSERT_FALSE(sheet->isSheetOpen());

    // A grey photo marked at its centre: away from the square, every pixel is the photo's.
    const QString folder = AppTestEnvironment::newFolder("marked");
    QImage grey(400, 400, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    const QString photo = folder + QStringLiteral("/grey.jpg");
    ASSERT_TRUE(grey.save(photo, "JPEG", 95));
    const QString marked = folder + QStringLiteral("/marked.jpg");
    // The box of 400 x 400 equals the photo's size, so nothing is scaled and the mark's position
    // can be worked out in the photo's own pixels.
    ASSERT_EQ(
        IPResizeImageAndAddWatermark(
            photo, marked, 400, 400,
            FileSource(document->fileName(), ExportWindow::watermarkPath(document->fileName())),
            1.0f, false, false, false, false, true),
        kIPDone);
    const QImage out(marked);
    // Must hold before pixels are read, as the coordinates below are valid for this size only.
    ASSERT_EQ(out.size(), QSize(400, 400));
    // The mark is drawn in a 64 x 64 box around the centre; its field spans 168..232.
    for (const QPoint at :
         {QPoint(172, 172), QPoint(228, 172), QPoint(172, 228), QPoint(200, 172)}) {
        // The points lie inside the mark's box but outside the white square. 172 is 4 pixels in
        // from the edge at 168, and 228 is 4 from 232. For the last point x = 200 crosses the
        // square, but y = 172 is above it. A field that lost its transparency would darken or
        // lighten them.
        const QRgb pixel = out.pixel(at);
        // The tolerance of 6 leaves room for what JPEG compression does to a flat grey.
        EXPECT_NEAR(qGray(pixel), 128, 6) << at.x() << "," << at.y();
    }
    // The square lands at 168 + 24 = 192 up to 207, so the centre shows the white of the mark.
    // This proves that the mark was drawn at all.
    EXPECT_GT(qGray(out.pixel(200, 200)), 240);
}

TEST_F(ExportWindowTest, RefusedPasswordIsReportedOnceAfterTheExportStarts)
{
    OVSDocument *document = open();
    ASSERT_NE(document, nullptr);
    ExportWindow *sheet = ExportWindow::of(*document);
    sheet->initWindowForWebSync(true);
    // Starts as true, so the check below also fails if the callback is never run.
    bool busyAtEnd = true;
    int code = -1;
    sheet->beginSheet(document->docWindow(), [&](int returnCode) {
        code = returnCode;
        busyAtEnd = document->isBusyNow();
    });
    sheet->fieldFTP(2)->setText("typed secret");
    // Leaves the memory store and points the session bus at a socket that does not exist, so
    // storing the password has to fail while OK is handled.
    Keychain::useInMemoryStore(false);
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    sheet->actionDoContinue();
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    // Put back before the first ASSERT, which would leave the test early and keep the later ones
    // on the real store.
    Keychain::useInMemoryStore(true);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(busyAtEnd) << "an alert on the album window would hold the export back";
    EXPECT_EQ(document->albumExportArguments().strFTPPassword, "typed secret")
        << "this run still has the password";
    // The alert is not expected at the moment the sheet ends, so the event loop runs until it
    // appears.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil(
        [&] { return !Alerts::openAlerts(document->docWindow()).isEmpty(); }));
    const QList<QMessageBox *> alerts = Alerts::openAlerts(document->docWindow());
    ASSERT_EQ(alerts.size(), 1);
    // The message has a placeholder. section() keeps the part before the first "%@", so "A %@ B"
    // is compared as "A ", whatever was filled in.
    EXPECT_TRUE(alerts.first()->informativeText().startsWith(
        text("MessagePasswordIsNotStored").section("%@", 0, 0)));
    // A refused password must not fall back to clear text in the settings file.
    QFile ini(UserDefaults::standard().fileName());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("typed secret"));
}

TEST_F(ExportWindowTest, StarredRangeSelectsTheStarredPhotos)
{
    // Unlike in open(), no selection provider is set by hand, so the selection checked below has
    // to come from the application's own parts, installed before the album opens.
    AlbumViews::install();
    AlbumAnnotation::install();
    const QString package = ExportTestAlbum::write(AppTestEnvironment::newFolder("albums"));
    QList<AlbumFixture::Values> items = ExportTestAlbum::items();
    // The list counts from 0 and the document from 1: entries 1 and 4 are items 2 and 5.
    items[1].insert("Star", "1");
    items[4].insert("Star", "1");
    ASSERT_TRUE(ExportTestAlbum::writeHead(package, ExportTestAlbum::head(QString()), items));
    OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
    ASSERT_NE(document, nullptr);
    ExportWindow *sheet = ExportWindow::of(*document);
    sheet->initWindowForWebSync(false);
    sheet->beginSheet(document->docWindow());
    sheet->matrixExportOptions()->button(1)->click();
    sheet->actionDoContinue();
    EXPECT_FALSE(sheet->isSheetOpen());
    QList<int> selected = document->selectedItems();
    // The order in which items were selected does not matter here, so it is levelled out before
    // comparing.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (QList<int>{2, 5}));
    // The starred range is handed over as an export of the selection: the starred items get
    // selected, and the flag limits the export to them.
    EXPECT_EQ(document->albumExportArguments().lExportRange, 1);
    EXPECT_TRUE(document->albumExportArguments().bOnlyExportSelected);
}

TEST_F(ExportWindowTest, FTPTestReportsEachOutcome)
{
    QString reason;
    auto server = FtpTestServer::startPyftpdlib({}, &reason);
    ASSERT_TRUE(server) << reason.toStdString();
    // Paths are built below the folder the server lets the user write to. "up" becomes "up/",
    // while an empty one stays empty so that no leading slash is added.
    const QString prefix =
        server->writableFolder().isEmpty() ? QString() : server->writableFolder() + u'/';
    // Three folders, one for each state: "ready" has its data folder, "nodata" lacks it, and
    // "there" already holds a package named after the album's Identification.
    QDir().mkpath(server->localPath(prefix + "ready/data"));
    QDir().mkpath(server->localPath(prefix + "nodata"));
    QDir().mkpath(server->localPath(prefix + "there/data/ABC.data"));
    ASSERT_TRUE(TestSupport::writeFile(
        server->localPath(prefix + "there/data/ABC.data/album.plist"), "<plist/>"));
    OVSAlbumExporter::setWebSyncPort(server->port(), 20000);

    OVSDocument *document = open();
    ASSERT_NE(document, nullptr);
    ExportWindow *sheet = ExportWindow::of(*document);
    sheet->initWindowForWebSync(true);
    sheet->beginSheet(document->docWindow());
    // A refused login and a missing folder give the same message. A folder that exists but has no
    // "data" in it gives a different one.
    const struct
    {
        const char *name;
        QString password, folder;
        const char *key;
    } cases[] = {
        {"wrong password", "wrong", "ready", "MessageServerIsNotReady"},
        {"missing folder", server->password(), "absent", "MessageServerIsNotReady"},
        {"folder without data", server->password(), "nodata", "MessageServerIsInvalid"},
        {"ready", server->password(), "ready", "MessageServerIsReady"},
        {"album on the server", server->password(), "there", "MessageAlbumExistsOnServer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sheet->fieldFTP(0)->setText("127.0.0.1");
        sheet->fieldFTP(1)->setText(server->user());
        sheet->fieldFTP(2)->setText(c.password);
        sheet->fieldFTP(3)->setText(prefix + c.folder);
        sheet->buttonTest()->click();
        // Read before takeAlert, while the test has been started but its outcome has not been
        // taken.
        EXPECT_FALSE(sheet->buttonOK()->isEnabled()) << "no confirming while the test runs";
        const QString message = AppTestEnvironment::takeAlert(sheet);
        EXPECT_TRUE(message.startsWith(text(c.key).section("%@", 0, 0))) << message.toStdString();
        // OK must come back after failed tests too, or the sheet could no longer be confirmed.
        EXPECT_TRUE(sheet->buttonOK()->isEnabled());
    }
    EXPECT_FALSE(UserDefaults::standard().containsKey("RecentFTP.ServerAddress"))
        << "a test stores nothing";
}

// The address field takes the server's own port, "host:port" or "ftp://host:port/", for the
// test and the synchronisation alike; the FTP and HTTP fields both take "host:port".
TEST_F(ExportWindowTest, ServerFieldsCarryTheirPort)
{
    QString reason;
    auto server = FtpTestServer::startPyftpdlib({}, &reason);
    ASSERT_TRUE(server) << reason.toStdString();
    const QString prefix =
        server->writableFolder().isEmpty() ? QString() : server->writableFolder() + u'/';
    QDir().mkpath(server->localPath(prefix + "ready/data"));
    // Deliberately not the server's port: a successful test can then be due only to the port in
    // the address field.
    OVSAlbumExporter::setWebSyncPort(21, 20000);

    OVSDocument *document = open();
    ASSERT_NE(document, nullptr);
    ExportWindow *sheet = ExportWindow::of(*document);
    sheet->initWindowForWebSync(true);
    sheet->beginSheet(document->docWindow());
    const QString port = QString::number(server->port());
    // The third row adds a leading blank and a user name. The last three must fail: port 0, a port
    // with four zeros appended (2121 would become 21210000, far above 65535), and a scheme that is
    // not FTP.
    const struct
    {
        QString address;
        const char *key;
    } cases[] = {
        {"127.0.0.1:" + port, "MessageServerIsReady"},
        {"ftp://127.0.0.1:" + port + "/", "MessageServerIsReady"},
        {" ftp://" + server->user() + "@127.0.0.1:" + port, "MessageServerIsReady"},
        {"127.0.0.1:0", "MessageServerIsNotReady"},
        {"127.0.0.1:" + port + "0000", "MessageServerIsNotReady"},
        {"http://127.0.0.1:" + port, "MessageServerIsNotReady"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        sheet->fieldFTP(0)->setText(c.address);
        sheet->fieldFTP(1)->setText(server->user());
        sheet->fieldFTP(2)->setText(server->password());
        sheet->fieldFTP(3)->setText(prefix + "ready");
        sheet->buttonTest()->click();
        const QString message = AppTestEnvironment::takeAlert(sheet);
        EXPECT_TRUE(message.startsWith(text(c.key).section("%@", 0, 0))) << message.toStdString();
    }

    // Answers any request with error code 0, so the outcome depends on whether the address leads
    // to this server.
    LoopbackHttpServer http([](const LoopbackHttpServer::Request &) {
        return LoopbackHttpServer::Reply{
            200, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Head</key><dict>"
                 "<key>ErrorCode</key><string>0</string></dict></dict></plist>"};
    });
    sheet->matrixServerMode()->button(1)->click();
    // Has a port but no scheme, and a folder that must reappear at the front of the requested
    // path.
    sheet->fieldHTTP(0)->setText(QStringLiteral("127.0.0.1:%1/site").arg(http.port()));
    sheet->fieldHTTP(1)->setText("admin");
    sheet->fieldHTTP(2)->setText("secret");
    sheet->buttonTest()->click();
    EXPECT_EQ(AppTestEnvironment::takeAlert(sheet), text("MessageProServerIsReady"));
    ASSERT_FALSE(http.requests().isEmpty());
    EXPECT_EQ(http.requests().first().target, "/site/system/websync/verify.php");
}

TEST_F(ExportWindowTest, HTTPTestReportsEachOutcome)
{
    // The server's handler and the test share answer, silent and seen, so each access takes this
    // lock. The four are declared before the server and therefore outlive it, as its handler
    // refers to them.
    QMutex lock;
    QByteArray answer;
    bool silent = false;
    QList<LoopbackHttpServer::Request> seen;
    LoopbackHttpServer http([&](const LoopbackHttpServer::Request &request) {
        const QMutexLocker locked(&lock);
        seen << request;
        LoopbackHttpServer::Reply reply;
        reply.body = answer;
        reply.silent = silent;
        return reply;
    });
    // Limits the wait in the silent case, where no reply comes and the test can end only by the
    // timeout.
    HTTPEngine::setTimeoutMilliseconds(3000);
    OVSDocument *document = open();
    ASSERT_NE(document, nullptr);
    ExportWindow *sheet = ExportWindow::of(*document);
    sheet->initWindowForWebSync(true);
    sheet->beginSheet(document->docWindow());
    sheet->matrixServerMode()->button(1)->click();
    sheet->fieldHTTP(0)->setText(http.baseUrl() + "/site");
    sheet->fieldHTTP(1)->setText("admin");
    // The "ä" is two bytes in UTF-8, so the digest checked at the end also depends on the encoding
    // used for hashing.
    sheet->fieldHTTP(2)->setText("pässword");

    // Builds the smallest data list that carries an error code: a Head with ErrorCode and nothing
    // else.
    auto list = [](const char *code) {
        return QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Head</key>"
                          "<dict><key>ErrorCode</key><string>") +
               code + "</string></dict></dict></plist>";
    };
    // Codes 0, 1 and 2 have messages of their own, and 7 stands for the remaining ones. A reply
    // that is no data list and a missing reply both count as not ready.
    const struct
    {
        const char *name;
        QByteArray reply;
        bool silent;
        const char *key;
    } cases[] = {
        {"ready", list("0"), false, "MessageProServerIsReady"},
        {"login refused", list("1"), false, "MessageInvaildUserNameOrPassword"},
        {"no permission", list("2"), false, "MessageNoPermissionToEditThisAlbum"},
        {"another code", list("7"), false, "MessageProServerIsInvalid"},
        {"no data list", "<html>not here</html>", false, "MessageProServerIsNotReady"},
        {"silent server", "", true, "MessageProServerIsNotReady"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The block ends before the click. If the lock were still held, the handler would wait
            // for it and the request would get no answer.
            const QMutexLocker locked(&lock);
            answer = c.reply;
            silent = c.silent;
        }
        sheet->buttonTest()->click();
        EXPECT_EQ(AppTestEnvironment::takeAlert(sheet), text(c.key));
    }
    HTTPEngine::setTimeoutMilliseconds(0);
    const QMutexLocker locked(&lock);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first().target, "/site/system/websync/verify.php");
    // 32 hexadecimal digits of the MD5 and the closing zero.
    char digest[33] = {};
    GetMD5Ex("pässword", digest);
    // The login travels as a digest: the body must contain it and the album's Identification, but
    // not the password in clear.
    EXPECT_TRUE(seen.first().body.contains(digest));
    EXPECT_TRUE(seen.first().body.contains("ABC"));
    EXPECT_FALSE(seen.first().body.contains("pässword"));
}

} // namespace
