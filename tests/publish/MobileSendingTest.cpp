// Sending phone pictures: the MMS exchange against a loopback site and a real FTP drop box,
// the WAP form byte for byte (read back by Python's email parser) and posted by the web view,
// and the Bluetooth adapter as BlueZ reports it on a private system bus.
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "FtpTestServer.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "UserDefaultsReset.h"
#include "platform/BluetoothAdapter.h"
#include "platform/UserDefaults.h"
#include "publish/mobile/MMSExchange.h"
#include "publish/mobile/SendMMSWindow.h"
#include "publish/mobile/SendWAPWindow.h"
#include "publish/mobile/WapPost.h"
#include "store/WebRequests.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Builds the property list the loopback site answers with: the given pairs under Head and an empty
// Items array. QMap iterates by key, so the order in which a test lists its pairs has no effect.
// Values are HTML-escaped so that an ampersand in one can't break the XML; keys go in as they are,
// so tests must use plain names.
QByteArray replyList(const QMap<QString, QString> &head)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                     "<key>Head</key><dict>";
    for (auto it = head.cbegin(); it != head.cend(); ++it)
        xml += "<key>" + it.key().toUtf8() + "</key><string>" +
               it.value().toHtmlEscaped().toUtf8() + "</string>";
    return xml + "</dict><key>Items</key><array/></dict></plist>\n";
}

// The query as a form decoder reads it ("+" is a space).
QUrlQuery queryOf(const QByteArray &target)
{
    // Without a question mark indexOf gives -1, and mid(0) then treats the whole target as the
    // query.
    const int mark = target.indexOf('?');
    // QUrlQuery leaves "+" alone, so it is turned into an encoded space first. A phone number sent
    // raw as "+49" would therefore read back as " 49" and fail the comparison, while "%2B49" still
    // decodes to "+49".
    return QUrlQuery(
        QString::fromLatin1(target.mid(mark + 1)).replace(QLatin1Char('+'), QStringLiteral("%20")));
}

// Gives each exchange test a picture on disk and a request whose fields are full of characters
// that are reserved in a URL.
class MMSTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        // The base fixture runs first, then the defaults are reset, so that no server or password
        // key from an earlier test reaches this one.
        AppHomeFixture::SetUp();
        ResetUserDefaults();
        // The space and the ampersand in the name matter: the name has to survive both the upload
        // and the query of the send request.
        picture = folder.filePath(QStringLiteral("Tom & Ann.jpg"));
        // 70,004 bytes, more than 64 KiB, with a distinct tail so that a cut-off upload can't
        // compare equal.
        ASSERT_TRUE(TestSupport::writeFile(picture, QByteArray(70000, 'p') + "jpeg"));
    }

    MMSRequest request(const QString &server) const
    {
        // The values are positional and must follow the field order of MMSRequest: server, user
        // name, password, phone number, picture path, language.
        return {server,
                QStringLiteral("ann & tom"),
                QStringLiteral("p=w d"),
                QStringLiteral("+49 170"),
                picture,
                QStringLiteral("en")};
    }

    QTemporaryDir folder;
    QString picture;
};

} // namespace

TEST_F(MMSTest, TheSitesAnswersEndTheExchangeAsTheySay)
{
    // Each row is one answer to the first request and the way the exchange must end because of it.
    struct Case
    {
        const char *name;
        int status;
        QByteArray body;
        MMSOutcome::Kind kind;
        // An empty string means the outcome must carry no text; null means it must carry some
        // text, whose wording is not pinned.
        const char *message;
    } cases[] = {
        {"no reply", 404, "", MMSOutcome::Kind::LoginFailed, ""},
        {"not a list", 200, "<html>down</html>", MMSOutcome::Kind::LoginFailed, ""},
        {"refused, no message", 200, replyList({{"Result", "NG"}}), MMSOutcome::Kind::LoginFailed,
         ""},
        {"refused with message", 200, replyList({{"Result", "NG"}, {"Message", "No credit"}}),
         MMSOutcome::Kind::SiteRefused, "No credit"},
        {"drop box unreachable", 200,
         replyList({{"Result", "OK"},
                    {"FTPHost", "127.0.0.1"},
                    {"FTPPort", "1"},
                    {"FTPLogin", "u"},
                    {"FTPPassword", "p"},
                    {"FTPDirectory", ""}}),
         MMSOutcome::Kind::UploadFailed, nullptr},
    };
    for (const Case &c : cases) {
        // A fresh site for each row starts the request count at zero. The handler captures the row
        // by reference, which holds because the site dies at the end of the iteration.
        LoopbackHttpServer site([&](const LoopbackHttpServer::Request &) {
            return LoopbackHttpServer::Reply{c.status, c.body, "text/xml"};
        });
        UserDefaults::standard().setString(QString::fromLatin1(kSharedServerKey), site.baseUrl());
        const MMSOutcome outcome = MMSExchange::run(request(site.baseUrl()));
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        if (c.message)
            EXPECT_EQ(outcome.message, QString::fromUtf8(c.message)) << c.name;
        else
            EXPECT_FALSE(outcome.message.isEmpty()) << c.name;
        // Even the unreachable drop box row makes one request only: the login succeeds, the upload
        // fails, and the site must not be told to send a picture it never got.
        EXPECT_EQ(site.requests().size(), 1) << c.name << ": nothing sent after a failure";
    }
    // With the shared key gone and an empty server in the request, there is no site to ask, and
    // this must end as a failed login too.
    UserDefaults::standard().removeObjectForKey(QString::fromLatin1(kSharedServerKey));
    EXPECT_EQ(MMSExchange::run(request(QString())).kind, MMSOutcome::Kind::LoginFailed);
}

TEST_F(MMSTest, ThePictureReachesTheDropBoxAndTheSiteIsToldToSendIt)
{
    QString reason;
    auto ftp = FtpTestServer::startPyftpdlib({}, &reason);
    ASSERT_TRUE(ftp) << reason.toStdString();
    // Pairs the directory named by the site with the folder where the picture must land: "mms" is
    // appended with exactly one slash, whether or not the directory ends in one, and an empty
    // directory means the root of the drop box.
    struct Case
    {
        const char *directory;
        const char *folder;
    } cases[] = {{"a", "a/mms"}, {"a/", "a/mms"}, {"", "mms"}};
    for (const Case &c : cases) {
        // The target folder is made on the server's disk before the exchange starts.
        QDir(ftp->rootPath()).mkpath(QString::fromLatin1(c.folder));
        LoopbackHttpServer site([&](const LoopbackHttpServer::Request &r) {
            // The first step of the exchange gets the drop box's real port and credentials; any
            // other target gets a bare OK, which is enough for the send step.
            if (r.target.startsWith("/mms/getftp/"))
                return LoopbackHttpServer::Reply{
                    200,
                    replyList({{"Result", "OK"},
                               {"FTPHost", "127.0.0.1"},
                               {"FTPPort", QString::number(ftp->port())},
                               {"FTPLogin", ftp->user()},
                               {"FTPPassword", ftp->password()},
                               {"FTPDirectory", QString::fromLatin1(c.directory)}}),
                    "text/xml"};
            return LoopbackHttpServer::Reply{200, replyList({{"Result", "OK"}}), "text/xml"};
        });
        UserDefaults::standard().setString(QString::fromLatin1(kSharedServerKey), site.baseUrl());
        const MMSOutcome outcome = MMSExchange::run(request(site.baseUrl()));
        // Stops the test on failure, as the checks below rely on a finished exchange.
        ASSERT_EQ(outcome.kind, MMSOutcome::Kind::Sent)
            << c.directory << outcome.message.toStdString();
        const QString uploaded = ftp->rootPath() + QLatin1Char('/') + QLatin1String(c.folder) +
                                 QStringLiteral("/Tom & Ann.jpg");
        EXPECT_EQ(TestSupport::readFile(uploaded), TestSupport::readFile(picture)) << c.directory;
        // The first two rows both upload to a/mms, so a file left by the first would let the
        // second pass without uploading anything.
        QFile::remove(uploaded);

        const auto requests = site.requests();
        // Must stop the test on a mismatch, since requests[1] is read below. The upload itself
        // goes over FTP and so isn't counted here.
        ASSERT_EQ(requests.size(), 2);
        EXPECT_TRUE(requests[1].target.startsWith("/mms/send/"));
        // Both the login and the send request must carry the credentials.
        for (const auto &r : requests) {
            // Reserved characters travel encoded, so every field arrives whole.
            EXPECT_FALSE(r.target.contains(' ')) << r.target.constData();
            const QUrlQuery query = queryOf(r.target);
            EXPECT_EQ(query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded),
                      QStringLiteral("ann & tom"));
            EXPECT_EQ(query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded),
                      QStringLiteral("p=w d"));
        }
        // The site is given the bare file name, not the local path of the picture.
        EXPECT_EQ(
            queryOf(requests[1].target).queryItemValue(QStringLiteral("image"), QUrl::FullyDecoded),
            QStringLiteral("Tom & Ann.jpg"));
        EXPECT_EQ(queryOf(requests[1].target)
                      .queryItemValue(QStringLiteral("number"), QUrl::FullyDecoded),
                  QStringLiteral("+49 170"));
        // The result page comes back as a URL in the outcome; the exchange doesn't fetch it, or
        // the site would have counted a third request.
        EXPECT_EQ(outcome.resultPage.path(), QStringLiteral("/mms/showmms/"));
        EXPECT_EQ(queryOf(outcome.resultPage.toEncoded())
                      .queryItemValue(QStringLiteral("image"), QUrl::FullyDecoded),
                  QStringLiteral("Tom & Ann.jpg"));
    }
}

TEST_F(MMSTest, TheSheetStaysResponsiveWhileTheSiteIsSilentAndKeepsThePasswordInTheKeychain)
{
    // The site accepts the request but never answers, which holds the exchange in its waiting
    // state for the checks below.
    LoopbackHttpServer site([](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Reply silent;
        silent.silent = true;
        return silent;
    });
    UserDefaults::standard().setString(QString::fromLatin1(kSharedServerKey), site.baseUrl());
    // A password under the old defaults key must still fill the field when the window is set up,
    // so it has to be stored before initWindow.
    UserDefaults::standard().setString(QString::fromLatin1(SendMMSWindow::kLegacyPasswordKey),
                                       QStringLiteral("old"));
    // Declared before the sheet so that it is destroyed after it: a Qt parent deletes its
    // children, and the sheet lives on the stack.
    QWidget parent;
    SendMMSWindow sheet(&parent);
    sheet.initWindow();
    EXPECT_EQ(sheet.passwordField()->text(), QStringLiteral("old"));
    sheet.loginField()->setText(QStringLiteral("ann"));
    sheet.passwordField()->setText(QStringLiteral("new secret"));
    sheet.setMsgPictureFilePath(picture);
    sheet.beginSheet(&parent);
    sheet.actionSendMMS();
    // Reaching this line at all shows that actionSendMMS returned without a reply; the event loop
    // then has to run for the request to arrive.
    EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return site.requests().size() == 1; }));
    EXPECT_TRUE(sheet.isSending());
    QCoreApplication::processEvents(); // the event loop runs while the exchange waits
    // The password typed in is stored under its login name as soon as sending starts, without
    // waiting for the site to accept it, and the old key is removed from the defaults.
    EXPECT_EQ(SendMMSWindow::storedPassword(QStringLiteral("ann")), QStringLiteral("new secret"));
    EXPECT_FALSE(UserDefaults::standard().containsKey(
        QString::fromLatin1(SendMMSWindow::kLegacyPasswordKey)));
    // Cancelling must close the sheet at once although the request is still unanswered.
    sheet.actionCancelSendMMS();
    EXPECT_FALSE(sheet.isSheetOpen());
}

TEST(WapPost, TheFormHoldsTheThreeFieldsInOrderByteForByte)
{
    QTemporaryDir dir;
    const QByteArray picture = QByteArray("\xFF\xD8 picture \r\n bytes \xFF\xD9", 24);
    const auto body = WapPost::body(picture, QStringLiteral("en"));
    ASSERT_TRUE(body);
    // In a multipart body each delimiter line is two dashes followed by the boundary; the closing
    // one, at the end of the expected bytes, has two more dashes after it.
    const QByteArray delimiter = "-----------------------------*************\r\n";
    const QByteArray expected =
        delimiter + "Content-Disposition: form-data; name=\"file\"; filename=\"file.jpg\"\r\n" +
        "Content-Type: image/pjpeg\r\n\r\n" + picture + "\r\n" + delimiter +
        "Content-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n" + delimiter +
        "Content-Disposition: form-data; name=\"pro\"\r\n\r\n1\r\n" +
        "-----------------------------*************--\r\n";
    // Comparing whole bodies also pins the CRLF line ends, the order of the fields and the absence
    // of anything after the closing delimiter.
    EXPECT_EQ(*body, expected);

    // Python's email parser, as an independent reader of the form.
    const QString bodyFile = dir.filePath(QStringLiteral("body"));
    ASSERT_TRUE(TestSupport::writeFile(bodyFile, *body));
    QProcess python;
    // The body carries no header of its own, so the script puts the content type in front of it;
    // the parser finds the parts only if the boundary named there matches the one in the body. It
    // prints each field's name and decoded length, such as 2 for "en".
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import sys,email; b=open(sys.argv[1],'rb').read();"
             "m=email.message_from_bytes(b'Content-Type: '+sys.argv[2].encode()+b'\\r\\n\\r\\n'+b);"
             "print([(p.get_param('name',header='content-disposition'),len(p.get_payload(decode="
             "True)))"
             " for p in m.get_payload()])"),
         bodyFile, QString::fromLatin1(WapPost::contentType())});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.readAllStandardOutput().trimmed(),
              QByteArray("[('file', 24), ('language', 2), ('pro', 1)]"));

    // The size limit is inclusive: exactly kMaxPictureBytes gives a form, one byte more gives
    // none. An empty picture is refused, and so is one containing the delimiter, because a reader
    // would end the file part in the middle of the picture.
    struct Case
    {
        const char *name;
        QByteArray picture;
        bool posted;
    } cases[] = {
        {"largest", QByteArray(WapPost::kMaxPictureBytes, 'x'), true},
        {"one byte more", QByteArray(WapPost::kMaxPictureBytes + 1, 'x'), false},
        {"empty", QByteArray(), false},
        {"holds the delimiter", "ab-----------------------------*************cd", false},
    };
    for (const Case &c : cases) {
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        TestSupport::writeFile(file, c.picture);
        EXPECT_EQ(WapPost::bodyForFile(file, QStringLiteral("en")).has_value(), c.posted) << c.name;
    }
    // A file that can't be read yields an empty optional, the same result as a refused picture.
    EXPECT_FALSE(
        WapPost::bodyForFile(dir.filePath(QStringLiteral("missing")), QStringLiteral("en")));
}

TEST(WapPost, TheSheetPostsTheFormAndShowsTheReply)
{
    // Chromium's sandbox cannot start as root; only tests ever turn it off.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    // This test has no fixture, so it sets up the home itself before it touches the defaults.
    AppTestEnvironment::home();
    LoopbackHttpServer site([](const LoopbackHttpServer::Request &) {
        return LoopbackHttpServer::Reply{200, "<html><body>kept for you</body></html>",
                                         "text/html"};
    });
    // The sheet takes its host from this key, so it must point at the loopback site before the
    // sheet is set up.
    UserDefaults::standard().setString(QStringLiteral("Hosts.WebSite"), site.baseUrl());
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.jpg"));
    TestSupport::writeFile(picture, QByteArray(1000, 'j'));
    QWidget parent;
    SendWAPWindow sheet(&parent);
    sheet.initWindow();
    // The picture is handed over before the sheet opens, and the return value tells whether it was
    // accepted.
    ASSERT_TRUE(sheet.sendPhotoToWAP(picture));
    sheet.beginSheet(&parent);
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return sheet.isShowingReply(); }));
    const auto requests = site.requests();
    ASSERT_FALSE(requests.isEmpty());
    // Only the first request is judged, as a web view may ask for more, such as a page icon.
    const auto &post = requests.first();
    EXPECT_EQ(post.method, QByteArray("POST"));
    EXPECT_EQ(post.target, QByteArray("/wap/post/"));
    // The form depends only on the picture and the language, so building it again gives the exact
    // bytes the web view should have posted.
    EXPECT_EQ(post.body, *WapPost::bodyForFile(picture, QStringLiteral("en")));
    for (const auto &header : post.headers) {
        // Header names are case-insensitive in HTTP, hence the lower-casing.
        if (header.first.toLower() == "content-length") {
            EXPECT_EQ(header.second.toLongLong(), post.body.size());
        }
    }
    sheet.actionDoOK();
    UserDefaults::standard().removeObjectForKey(QStringLiteral("Hosts.WebSite"));
}

namespace {

// A private D-Bus daemon standing in for the system bus, with python3-dbusmock's BlueZ.
struct FakeSystemBus
{
    QProcess daemon;
    QProcess bluez;
    // Filled in by start; call and waitForName need it to reach the private bus.
    QString address;

    // Starts the daemon and, if asked, the BlueZ mock, returning only once both can be used. False
    // means that a process didn't start or didn't become ready in time.
    bool start(bool withBluez)
    {
        AppTestEnvironment::home();
        // With --nofork the daemon stays the direct child of this QProcess, so the destructor's
        // kill reaches it. The session configuration lets an ordinary process own the name
        // org.bluez.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address")});
        if (!daemon.waitForStarted(30000))
            return false;
        // The address is usable only as a complete line, and waitForReadyRead may return after
        // part of one, so this loops until a line end has arrived.
        while (!daemon.canReadLine())
            if (!daemon.waitForReadyRead(30000))
                return false;
        address = QString::fromUtf8(daemon.readLine().trimmed());
        // Points this process, and so the adapter code under test, at the private bus instead of
        // the machine's own.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
        if (!withBluez)
            return true;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
        // Has to come before start, because a running process keeps the environment it was started
        // with.
        bluez.setProcessEnvironment(env);
        bluez.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                     QStringLiteral("--template"), QStringLiteral("bluez5")});
        // A started Python process hasn't claimed its bus name yet, so the name is polled until it
        // answers.
        return bluez.waitForStarted(30000) && waitForName(QStringLiteral("org.bluez"));
    }

    // Makes one method call through dbus-send. --print-reply makes it wait for the answer, so true
    // means the method was carried out, not merely that the message left; an error reply gives a
    // non-zero exit code.
    bool call(const QStringList &arguments)
    {
        QProcess send;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
        send.setProcessEnvironment(env);
        send.start(QStringLiteral("dbus-send"),
                   QStringList{QStringLiteral("--system"), QStringLiteral("--print-reply")} +
                       arguments);
        return send.waitForFinished(30000) && send.exitCode() == 0;
    }

    bool waitForName(const QString &name)
    {
        // Each poll runs a new dbus-send; Ping belongs to the standard Peer interface, so it needs
        // nothing specific to BlueZ.
        return AppTestEnvironment::pumpUntil([&] {
            return call({QStringLiteral("--dest=") + name, QStringLiteral("/"),
                         QStringLiteral("org.freedesktop.DBus.Peer.Ping")});
        });
    }

    // The mock goes first, while its bus is still there. Each kill is followed by a wait because a
    // QProcess must not be destroyed while its program runs; for a mock that was never started
    // both calls do nothing.
    ~FakeSystemBus()
    {
        bluez.kill();
        bluez.waitForFinished(10000);
        daemon.kill();
        daemon.waitForFinished(10000);
    }
};

bool haveDbusmock()
{
    QProcess probe;
    // Asks the same interpreter that start uses, by full path: a python3 found elsewhere on the
    // PATH could have different modules installed.
    probe.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
    return probe.waitForFinished(30000) && probe.exitCode() == 0 &&
           TestSupport::haveProgram(QStringLiteral("dbus-daemon"));
}

} // namespace

TEST(BluetoothAdapter, NoBlueZMeansNoAdapter)
{
    if (!TestSupport::haveProgram(QStringLiteral("dbus-daemon")))
        GTEST_SKIP() << "dbus-daemon is not installed";
    FakeSystemBus bus;
    // Only the bare bus is started, so nobody owns org.bluez and the query has to come back as
    // None.
    ASSERT_TRUE(bus.start(false));
    EXPECT_EQ(BluetoothAdapter::state(), BluetoothAdapter::State::None);
}

TEST(BluetoothAdapter, AnAdaptersPowerIsRead)
{
    if (!haveDbusmock())
        GTEST_SKIP() << "python3-dbusmock is not installed";
    FakeSystemBus bus;
    ASSERT_TRUE(bus.start(true));
    // A running BlueZ without an adapter must look the same to callers as no BlueZ at all.
    EXPECT_EQ(BluetoothAdapter::state(), BluetoothAdapter::State::None) << "BlueZ, no adapter";
    // The mock's own control method creates the adapter object at /org/bluez/hci0, the path used
    // below; its power is on from the start.
    ASSERT_TRUE(bus.call({QStringLiteral("--dest=org.bluez"), QStringLiteral("/org/bluez"),
                          QStringLiteral("org.bluez.Mock.AddAdapter"),
                          QStringLiteral("string:hci0"), QStringLiteral("string:orvo")}));
    EXPECT_EQ(BluetoothAdapter::state(), BluetoothAdapter::State::On);
    // Switches the power off through the standard Properties interface. The state must change from
    // On to Off with no restart in between, so an answer remembered from the earlier query would
    // fail here.
    ASSERT_TRUE(
        bus.call({QStringLiteral("--dest=org.bluez"), QStringLiteral("/org/bluez/hci0"),
                  QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                  QStringLiteral("string:org.bluez.Adapter1"), QStringLiteral("string:Powered"),
                  QStringLiteral("variant:boolean:false")}));
    EXPECT_EQ(BluetoothAdapter::state(), BluetoothAdapter::State::Off);
}
