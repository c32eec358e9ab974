// The album server's service client against a loopback server: the multipart body byte for
// byte, the answer codes a reply gives, replies that are no data list, and a silent server.
#include "publish/HTTPEngine.h"

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "store/DataListHandle.h"

#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Builds the smallest reply the client can read: a Head with the format and, if given, the error
// code, then an empty Items list.
QByteArray replyList(const QByteArray &format, const QByteArray &errorCode)
{
    QByteArray head = "<key>Format</key><string>" + format + "</string>";
    // A null array leaves the ErrorCode key out altogether, while an empty one would write the key
    // with an empty string.
    if (!errorCode.isNull())
        head += "<key>ErrorCode</key><string>" + errorCode + "</string>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>Head</key><dict>" +
           head + "</dict><key>Items</key><array/></dict></plist>\n";
}

TEST(HTTPEngine, FormDataHoldsTextAndFilePartsInOrder)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/photo 1.jpg";
    // The length is given because the content holds a zero byte: 4 + 2 + 5 + 1 + 1 = 13 bytes.
    // Without it the text would end at the zero, and the test could not show that file bytes pass
    // through unchanged.
    ASSERT_TRUE(TestSupport::writeFile(file, QByteArray("JPEG\r\nbytes\0x", 13)));
    // The value's type decides the form of its part: text and numbers are written as text, a local
    // file URL as the file's bytes. The last field puts a quote and a line break into a name.
    const QByteArray body =
        HTTPEngine::generateFormData({{"user", "admin"},
                                      {"file", QUrl::fromLocalFile(file)},
                                      {"count", 42},
                                      {"web", QUrl("http://example.com/x")},
                                      {"missing", QUrl::fromLocalFile(dir.path() + "/none.jpg")},
                                      {"a\"b\r\nX-Injected: 1", "v"}},
                                     "BOUNDARY");
    // The web URL yields a part without headers or content, and the missing file a part with its
    // headers and an empty body. In the last name the quote becomes %22 and the line break %0D%0A,
    // so it stays inside its header line.
    const QByteArray expected =
        QByteArray("--BOUNDARY\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nadmin\r\n"
                   "--BOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; "
                   "filename=\"photo 1.jpg\"\r\nContent-Type: application/octet-stream\r\n\r\n") +
        QByteArray("JPEG\r\nbytes\0x", 13) +
        "\r\n--BOUNDARY\r\nContent-Disposition: form-data; name=\"count\"\r\n\r\n42\r\n"
        "--BOUNDARY\r\n\r\n"
        "--BOUNDARY\r\nContent-Disposition: form-data; name=\"missing\"; "
        "filename=\"none.jpg\"\r\nContent-Type: application/octet-stream\r\n\r\n\r\n"
        "--BOUNDARY\r\nContent-Disposition: form-data; name=\"a%22b%0D%0AX-Injected: 1\"\r\n\r\n"
        "v\r\n--BOUNDARY--\r\n";
    EXPECT_EQ(body, expected);
}

// The code comes from the reply's ErrorCode, and a reply of the right format without one counts as
// 0. A data list of another format gives -2, and a body that can't be read as a data list gives
// -1.
TEST(HTTPEngine, AnswerCodesFromTheReply)
{
    const struct
    {
        const char *name;
        // The status the loopback server sends. It has no influence on the result: 500 with
        // ErrorCode 1 still gives 1.
        int status;
        QByteArray body;
        int code;
    } cases[] = {
        {"success", 200, replyList(HTTPEngine::kReplyFormat, "0"), 0},
        {"wrong login", 200, replyList(HTTPEngine::kReplyFormat, "1"), 1},
        {"not allowed", 200, replyList(HTTPEngine::kReplyFormat, "2"), 2},
        {"no ErrorCode", 200, replyList(HTTPEngine::kReplyFormat, QByteArray()), 0},
        {"status not examined", 500, replyList(HTTPEngine::kReplyFormat, "1"), 1},
        {"other format", 200, replyList("com.velnortech.orvo.album.datalist", "0"), -2},
        {"HTML error page", 404, "<html><body>Not Found</body></html>", -1},
        {"broken plist", 200, "<plist><dict><key>Head</key></plist>", -1},
        {"empty", 200, "", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server, so the request list examined below holds this case's
        // request and no other. The handler refers to c, which outlives the server.
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request &) {
            LoopbackHttpServer::Reply reply;
            reply.status = c.status;
            reply.body = c.body;
            reply.contentType = "text/xml";
            return reply;
        });
        EXPECT_EQ(HTTPEngine::executeWebService(server.baseUrl() + "/system/websync/login.php",
                                                {{"user", "admin"}, {"password", "pw"}}),
                  c.code);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].method, "POST");
        QByteArray type;
        // HTTP header names are case-insensitive, so they are compared in lower case.
        for (const auto &[name, value] : requests[0].headers)
            if (name.toLower() == "content-type")
                type = value;
        ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=")) << type.constData();
        // The boundary is read back from the header rather than assumed, and the body must close
        // with that same text between two pairs of dashes.
        const QByteArray boundary = type.mid(type.indexOf('=') + 1);
        EXPECT_TRUE(requests[0].body.endsWith("--" + boundary + "--\r\n"));
        EXPECT_TRUE(requests[0].body.contains("name=\"password\"\r\n\r\npw\r\n"));
    }
}

// Two threads post at the same time, and the server picks the code by the album name in the body.
// A reply that reached the other thread's call would bring 2 where 1 is expected, or the reverse.
TEST(HTTPEngine, RepliesOnSeveralThreadsStayApart)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request &request) {
        LoopbackHttpServer::Reply reply;
        const QByteArray code = request.body.contains("album-a") ? "1" : "2";
        reply.body = replyList(HTTPEngine::kReplyFormat, code);
        return reply;
    });
    // Both threads add to this counter, hence the atomic; it is read once both have ended.
    std::atomic<int> wrong{0};
    const auto worker = [&](const char *album, int expected) {
        for (int n = 0; n < 20; ++n)
            if (HTTPEngine::executeWebService(server.baseUrl() + "/s.php", {{"album", album}}) !=
                expected)
                ++wrong;
    };
    std::unique_ptr<QThread> a(QThread::create(worker, "album-a", 1));
    std::unique_ptr<QThread> b(QThread::create(worker, "album-b", 2));
    a->start();
    b->start();
    // Both waits must come before the end of the test: the workers use the server and the counter
    // by reference, and a QThread may not be destroyed while it runs.
    a->wait();
    b->wait();
    EXPECT_EQ(wrong, 0);
}

TEST(HTTPEngine, SilentServerGivesNoReply)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Reply reply;
        reply.silent = true;
        return reply;
    });
    // A short limit, so that a server that accepts the request and says nothing costs the test
    // seconds at most.
    HTTPEngine::setTimeoutMilliseconds(1500);
    EXPECT_FALSE(HTTPEngine::post(server.baseUrl() + "/s.php", {{"user", "x"}}).has_value());
    // To the caller of executeWebService, no reply at all looks the same as an unreadable one: -1.
    EXPECT_EQ(HTTPEngine::executeWebService(server.baseUrl() + "/s.php", {}), -1);
    // The limit belongs to no object, so 1500 ms would otherwise stay in force for later tests in
    // the same process.
    HTTPEngine::setTimeoutMilliseconds(0);
}

} // namespace
