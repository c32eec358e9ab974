// HttpRequest against a small HTTP server on 127.0.0.1 that the test starts and stops; the
// server reads multipart bodies with Python's own parser as a second opinion.
#include "platform/HttpRequest.h"

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The server asks for port 0, so the system picks a free one, and prints it as its first output
// line; startServer() waits for that line. Two extra arguments, certificate and key, turn on TLS.
// Each connection is counted as soon as it is accepted, before a request arrives, which lets tests
// see connections that stay silent. "/seen" reports this record without adding its own path to it,
// and only GET paths are recorded. Each reply states its length, as HTTP/1.1 connections stay open
// and the client could not tell the end otherwise.
constexpr char serverScript[] = R"PY(
import base64, email.parser, email.policy, http.server, json, sys, time

SEEN = {"connections": 0, "paths": []}

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        SEEN["connections"] += 1

    def log_message(self, *args):
        pass

    def reply(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

    def echo(self, payload):
        result = {"method": self.command, "path": self.path,
                  "contentType": self.headers.get("Content-Type", ""),
                  "userAgent": self.headers.get("User-Agent", ""),
                  "authorization": self.headers.get("Authorization", ""),
                  "custom": self.headers.get("X-Orvo", ""),
                  "resumed": getattr(self.connection, "session_reused", False),
                  "body": payload.decode("latin-1")}
        ctype = self.headers.get("Content-Type", "")
        if ctype.startswith("multipart/form-data"):
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + payload)
            parts = []
            for part in message.iter_parts():
                parts.append({"name": part.get_param("name", header="content-disposition"),
                              "filename": part.get_filename() or "",
                              "type": part.get_content_type() if part.get_filename() else "",
                              "data": base64.b64encode(part.get_payload(decode=True)).decode()})
            result["parts"] = parts
        self.reply(200, json.dumps(result).encode(), [("Content-Type", "application/json")])

    def do_GET(self):
        if self.path == "/seen":
            return self.reply(200, json.dumps(SEEN).encode())
        SEEN["paths"].append(self.path)
        if self.path.startswith("/echo"):
            self.echo(b"")
        elif self.path == "/redirect":
            self.reply(302, b"", [("Location", "/echo?from=redirect")])
        elif self.path == "/missing":
            self.reply(404, b"no such page")
        elif self.path == "/slow":
            time.sleep(5)
            self.reply(200, b"late")
        elif self.path == "/big":
            self.reply(200, bytes(range(256)) * 4096, [("X-Kind", "big")])
        else:
            self.reply(400, b"?")

    def do_POST(self):
        self.echo(self.body())

    def do_PUT(self):
        self.echo(self.body())

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) == 3:
    import ssl
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// One server process serves all tests of this fixture, so its record of connections and paths
// grows from test to test. A test must compare with a count it took itself, and use paths of its
// own.
class HttpRequestTest : public ::testing::Test
{
protected:
    // Runs once before the first test. The proxy variables go first, because a client that honours
    // them would send requests for the loopback address to a proxy.
    static void SetUpTestSuite()
    {
        for (const char *name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
        folder = new QTemporaryDir;
        QFile file(folder->filePath("server.py"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(serverScript);
        file.close();
        server = new QProcess;
        // An empty argument list means plain HTTP.
        port = startServer(*server, {});
        ASSERT_GT(port, 0);
    }

    // Starts the server script with extra arguments; returns its port, 0 on failure.
    static int startServer(QProcess &process, const QStringList &arguments)
    {
        // Errors of the script appear directly in the test output, while standard output stays
        // readable for the port line.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start("/usr/bin/python3", QStringList{folder->filePath("server.py")} + arguments);
        if (!process.waitForStarted(10000))
            return 0;
        // Output can arrive in pieces, so the loop waits for a complete line. The ten seconds
        // apply to each wait; if the script ends early the wait fails and the result is 0.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000))
                return 0;
        }
        // A line that is no number also converts to 0, so callers need to check for one failure
        // value only.
        return process.readLine().trimmed().toInt();
    }

    // Also runs when the setup failed halfway, hence the check for a null server. The script
    // serves without end and has to be killed. The folder with the script goes last.
    static void TearDownTestSuite()
    {
        if (server) {
            server->kill();
            server->waitForFinished(5000);
        }
        delete server;
        server = nullptr;
        delete folder;
        folder = nullptr;
    }

    // The path must begin with a slash, since it directly follows the port number.
    static QUrl url(const QString &path)
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
    }

    // A body that is not JSON gives an empty object whose fields read as "" or 0, so a failed
    // request shows up as a wrong value in the comparison.
    static QJsonObject json(const HttpRequest::Response &response)
    {
        return QJsonDocument::fromJson(response.body).object();
    }

    // Makes a request of its own each time, and the connection of that request is part of the
    // count it returns.
    static QJsonObject seen() { return json(HttpRequest(url("/seen")).get()); }

    // The connections the server has had, this request's own among them.
    static int connectionsSoFar() { return seen()["connections"].toInt(); }

    // The paths of the server's requests once it has had `connections` connections besides
    // those of its asking here.
    static QStringList pathsOnceConnected(int connections)
    {
        // Kept outside the loop because the paths are taken from the last answer after it ends.
        QJsonObject now;
        QElapsedTimer waited;
        waited.start();
        // Polls, since the server may accept a connection somewhat later than the client opens it.
        // The limit of 20 seconds turns a connection that does not come into a failed test.
        for (int asked = 1; waited.elapsed() < 20000; ++asked) {
            now = seen();
            // Each round adds a connection of its own, so the target rises with every question.
            // Asked to wait for 7, the first round needs a count of 8 and the second 9.
            if (now["connections"].toInt() >= connections + asked)
                break;
        }
        EXPECT_LT(waited.elapsed(), 20000) << "the connections opened ahead never came";
        QStringList paths;
        for (const QJsonValue &path : now["paths"].toArray())
            paths << path.toString();
        return paths;
    }

    static inline QTemporaryDir *folder = nullptr;
    // Static, because the suite functions run without a fixture object. Null means that no server
    // was started.
    static inline QProcess *server = nullptr;
    static inline int port = 0;
};

TEST_F(HttpRequestTest, GetStatusHeadersAndRedirects)
{
    // One row per request. The status and ok() are separate columns because an answer can arrive
    // properly and still not be a success.
    struct Case
    {
        const char *name;
        QString path;
        bool follow;
        int status;
        bool ok;
        QString echoedPath; // empty when the reply is not an echo
    };
    // 404 and an unfollowed 302 are complete answers: ok() is false for them, but the error text
    // must stay empty, as nothing went wrong on the way.
    const Case cases[] = {
        {"plain get", "/echo?a=1", false, 200, true, "/echo?a=1"},
        {"not found", "/missing", false, 404, false, ""},
        {"redirect kept", "/redirect", false, 302, false, ""},
        {"redirect followed", "/redirect", true, 200, true, "/echo?from=redirect"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request(url(c.path));
        request.setFollowRedirects(c.follow);
        request.addHeader("X-Orvo", "yes");
        const HttpRequest::Response response = request.get();
        EXPECT_TRUE(response.error.isEmpty()) << response.error.toStdString();
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.ok(), c.ok);
        // The error and redirect replies carry no JSON, so only echoes are taken apart.
        if (!c.echoedPath.isEmpty()) {
            const QJsonObject echo = json(response);
            EXPECT_EQ(echo["path"].toString(), c.echoedPath);
            EXPECT_EQ(echo["method"].toString(), "GET");
            EXPECT_EQ(echo["custom"].toString(), "yes");
            // The server sends "Content-Type" and the test asks in lower case, so header lookup
            // must ignore case.
            EXPECT_EQ(response.header("content-type"), "application/json");
            // After a followed redirect this is the address of the target and not the one the
            // request was made with.
            EXPECT_EQ(response.effectiveUrl, url(c.echoedPath));
        }
    }
    // Nothing is said about redirects here, which shows that not following them is the default and
    // that the Location header stays readable.
    HttpRequest redirect(url("/redirect"));
    EXPECT_EQ(redirect.get().header("Location"), "/echo?from=redirect");
}

TEST_F(HttpRequestTest, PostBodiesArriveAsSent)
{
    HttpRequest form(url("/echo"));
    // The values hold the characters that have a meaning in a form body. An unescaped & would
    // split the name in two, and a plus sign would be read as a space.
    const HttpRequest::Response formReply = form.postForm(
        {{"name", "Anna & Bo"}, {"city", QString::fromUtf8("Z\xC3\xBCrich")}, {"sum", "1+1=2"}});
    ASSERT_TRUE(formReply.ok()) << formReply.error.toStdString();
    // The caller gives no content type for a form, so postForm() has to set it.
    EXPECT_EQ(json(formReply)["contentType"].toString(), "application/x-www-form-urlencoded");
    EXPECT_EQ(json(formReply)["body"].toString(),
              "name=Anna%20%26%20Bo&city=Z%C3%BCrich&sum=1%2B1%3D2");

    HttpRequest raw(url("/echo"));
    const QByteArray xml = "<?xml version=\"1.0\"?><a>1</a>";
    // The body and its type go out as given, with no form encoding of the angle brackets, quotes
    // and equals sign.
    const QJsonObject rawEcho = json(raw.postRaw(xml, "text/xml"));
    EXPECT_EQ(rawEcho["contentType"].toString(), "text/xml");
    // The server decodes bodies as Latin-1, one character per byte, so the expected text is built
    // in the same way.
    EXPECT_EQ(rawEcho["body"].toString(), QString::fromLatin1(xml));

    HttpRequest put(url("/echo"));
    // send() takes the method as a word, so a PUT can carry a body as a POST does.
    const QJsonObject putEcho = json(put.send("PUT", "data", "application/octet-stream"));
    EXPECT_EQ(putEcho["method"].toString(), "PUT");
    EXPECT_EQ(putEcho["body"].toString(), "data");
}

TEST_F(HttpRequestTest, MultipartCarriesFieldsAndFiles)
{
    // Several times the piece a body is sent in, so its pieces must join up.
    QByteArray photo;
    // As 7 and 256 have no common factor, every byte value occurs, among them zero, carriage
    // return and line feed. Code that treats the body as text would damage it.
    for (int i = 0; i < 700000; ++i)
        photo += char(i * 7);
    const QString photoPath = folder->filePath("IMG_0001.JPG");
    QFile file(photoPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(photo);
    file.close();

    HttpRequest request(url("/upload"));
    qint64 lastDone = 0;
    // The handler may report values that do not rise, so the largest is kept. The second number,
    // the total, is not used.
    request.setProgressHandler([&](qint64 done, qint64) { lastDone = std::max(lastDone, done); });
    // The first file part names a file on disk and leaves data and file name empty, so the name
    // has to come from the path. The second has no path and gives its content and name directly.
    const HttpRequest::Response response =
        request.postMultipart({{"title", QString::fromUtf8("Caf\xC3\xA9")}, {"tags", "a b"}},
                              {{"photo", photoPath, {}, {}, "image/jpeg"},
                               {"note", {}, "in memory", "note.txt", "text/plain"}});
    ASSERT_TRUE(response.ok()) << response.error.toStdString();
    const QJsonArray parts = json(response)["parts"].toArray();
    // Two fields and two files. The loop below indexes by position and needs all four.
    ASSERT_EQ(parts.size(), 4);
    // For plain fields the server reports an empty file name and type, which is how they differ
    // from file parts.
    struct Expected
    {
        const char *name;
        const char *filename;
        const char *type;
        QByteArray data;
    };
    const Expected expected[] = {
        {"title", "", "", "Caf\xC3\xA9"},
        {"tags", "", "", "a b"},
        {"photo", "IMG_0001.JPG", "image/jpeg", photo},
        {"note", "note.txt", "text/plain", "in memory"},
    };
    // Position matters: fields come first, then files, each group in the order it was given.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].name);
        const QJsonObject part = parts[i].toObject();
        EXPECT_EQ(part["name"].toString(), expected[i].name);
        EXPECT_EQ(part["filename"].toString(), expected[i].filename);
        EXPECT_EQ(part["type"].toString(), expected[i].type);
        // JSON cannot carry arbitrary bytes, so the server sends each part as Base64.
        EXPECT_EQ(QByteArray::fromBase64(part["data"].toString().toLatin1()), expected[i].data);
    }
    // The part headers and boundaries count as well, so the reported amount may exceed the 700000
    // bytes of the photo.
    EXPECT_GE(lastDone, photo.size());

    // The file does not exist, so the request must fail before it reaches the server. A status of
    // 0 stands for no reply at all.
    HttpRequest missing(url("/upload"));
    const HttpRequest::Response refused =
        missing.postMultipart({}, {{"photo", folder->filePath("none.jpg")}});
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_EQ(refused.statusCode, 0) << "nothing is sent when a file is missing";
}

TEST_F(HttpRequestTest, BasicAuthAndUserAgentAreSent)
{
    HttpRequest request(url("/echo"));
    // The password contains a colon on purpose. User names cannot, so a server splits at the first
    // colon and gets "p:w" back whole.
    request.setBasicAuth("anna", "p:w");
    request.setUserAgent("OrvoTest/2");
    const QJsonObject echo = json(request.get());
    // Basic authentication is the Base64 form of user, colon and password, here of "anna:p:w".
    EXPECT_EQ(echo["authorization"].toString(), "Basic " + QByteArray("anna:p:w").toBase64());
    EXPECT_EQ(echo["userAgent"].toString(), "OrvoTest/2");
}

TEST_F(HttpRequestTest, TimeOutCancelAndRefusedConnectionAreFailures)
{
    HttpRequest slow(url("/slow"));
    // 300 milliseconds against a page that takes five seconds.
    slow.setTimeout(300);
    const HttpRequest::Response timedOut = slow.get();
    EXPECT_FALSE(timedOut.ok());
    EXPECT_FALSE(timedOut.error.isEmpty());
    // A time-out and a cancellation both end a request early, and the response must tell them
    // apart.
    EXPECT_FALSE(timedOut.cancelled);

    HttpRequest cancelled(url("/slow"));
    int polls = 0;
    // Answers no twice and yes from the third call on, so the test passes only if the predicate is
    // asked repeatedly while the server stays silent.
    cancelled.setCancelPredicate([&] { return ++polls > 2; });
    const HttpRequest::Response stopped = cancelled.get();
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_FALSE(stopped.ok());

    // The discard port: nothing listens there on a test machine.
    HttpRequest refused(QUrl("http://127.0.0.1:9/"));
    refused.setConnectTimeout(2000);
    const HttpRequest::Response noReply = refused.get();
    // A status of 0 means that no HTTP answer came. The reason has to be in the error text.
    EXPECT_EQ(noReply.statusCode, 0);
    EXPECT_FALSE(noReply.ok());
    EXPECT_FALSE(noReply.error.isEmpty());

    // Two addresses of schemes that are not HTTP and one that is no address. Each must give an
    // error and not a local file or an FTP transfer.
    for (const char *bad : {"file:///etc/passwd", "ftp://127.0.0.1/", "not a url"}) {
        SCOPED_TRACE(bad);
        HttpRequest other((QUrl(QString::fromLatin1(bad))));
        EXPECT_FALSE(other.get().error.isEmpty());
    }
}

TEST_F(HttpRequestTest, RequestMadeDuringAnotherAndAfterItWork)
{
    // The thread's own handle is busy with the outer request while its handler runs.
    HttpRequest outer(url("/echo?outer"));
    QString inner;
    // Makes a second request from inside a callback of the first. The check for an empty result
    // stops the handler from repeating it once an answer is there.
    outer.setProgressHandler([&](qint64, qint64) {
        if (inner.isEmpty()) {
            HttpRequest nested(url("/echo?inner"));
            inner = json(nested.get())["path"].toString();
        }
    });
    const HttpRequest::Response response = outer.get();
    ASSERT_TRUE(response.ok()) << response.error.toStdString();
    // The outer request must get its own answer, unmixed with that of the inner one.
    EXPECT_EQ(json(response)["path"].toString(), "/echo?outer");
    EXPECT_EQ(inner, "/echo?inner");

    // Nothing of the earlier requests (a handler, a body, headers) reaches the next ones.
    HttpRequest posted(url("/echo?posted"));
    posted.addHeader("X-Orvo", "once");
    ASSERT_TRUE(posted.postForm({{"a", "1"}}).ok());
    // A plain GET on the same thread right after a POST with an extra header. Its echo shows
    // whether the method, header or body was carried over.
    HttpRequest plain(url("/echo?plain"));
    const QJsonObject echo = json(plain.get());
    EXPECT_EQ(echo["method"].toString(), "GET");
    EXPECT_EQ(echo["custom"].toString(), "");
    EXPECT_EQ(echo["body"].toString(), "");
}

// openAhead() makes the connection but holds the request back until send(). The server's two
// records, connections and paths, allow both halves to be checked.
TEST_F(HttpRequestTest, RequestOpenedAheadGoesOnlyWhenSent)
{
    // Taken before anything is opened ahead. The server outlives the single test, so only the
    // increase counts.
    int connections = connectionsSoFar();
    // The HttpRequest is a temporary and gone after this line, so what openAhead() returns must
    // work without it. The optional lets the test drop it unsent at a chosen moment.
    std::optional<HttpRequest::Ahead> dropped = HttpRequest(url("/echo?dropped")).openAhead();
    HttpRequest request(url("/echo?ahead"));
    int sent = 0;
    request.setSentHandler([&] { ++sent; });
    HttpRequest::Ahead ahead = request.openAhead();
    // Waits for both held connections to arrive. Without that, the paths could be absent just
    // because the client had not connected yet.
    const QStringList whileHeld = pathsOnceConnected(connections + 2);
    EXPECT_FALSE(whileHeld.contains("/echo?ahead"));
    EXPECT_FALSE(whileHeld.contains("/echo?dropped"));

    // Dropping one unsent must not send its request, which the last check on the paths confirms.
    dropped.reset();
    const HttpRequest::Response response = ahead.send();
    ASSERT_TRUE(response.ok()) << response.error.toStdString();
    EXPECT_EQ(json(response)["path"].toString(), "/echo?ahead");
    EXPECT_EQ(sent, 0) << "a GET has no body to have sent";
    // A second send() has to return an error and must not repeat the request.
    EXPECT_FALSE(ahead.send().error.isEmpty()) << "sent once only";
    // With 0 the first answer is enough: send() has returned, so the server has already noted the
    // path.
    const QStringList after = pathsOnceConnected(0);
    EXPECT_TRUE(after.contains("/echo?ahead"));
    EXPECT_FALSE(after.contains("/echo?dropped"));

    // Its time-out runs from its send, not from its connect.
    HttpRequest patient(url("/echo?patient"));
    // The limit is 3 seconds and the pause below is 3.5. If the clock started at the connect, this
    // request would already have expired when it is sent.
    patient.setTimeout(3000);
    connections = connectionsSoFar();
    HttpRequest::Ahead held = patient.openAhead();
    // Makes sure the connection stands before the pause begins. Otherwise the test could pass
    // without having held one that long.
    pathsOnceConnected(connections + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const HttpRequest::Response late = held.send();
    EXPECT_TRUE(late.ok()) << late.error.toStdString();
    HttpRequest slow(url("/slow"));
    slow.setTimeout(300);
    // The opposite case: a limit must still apply to a request opened ahead, counted from its
    // send.
    const HttpRequest::Response timedOut = slow.openAhead().send();
    EXPECT_FALSE(timedOut.ok());
    EXPECT_TRUE(timedOut.error.contains("timed out")) << timedOut.error.toStdString();
}

TEST_F(HttpRequestTest, SentHandlerRunsOnceWhenTheBodyHasGone)
{
    HttpRequest request(url("/echo"));
    int sent = 0;
    qint64 sentAt = -1;
    qint64 uploaded = 0;
    // Notes how much had been reported as uploaded at the moment the handler ran. A call that
    // comes too early would record a smaller number.
    request.setSentHandler([&] {
        ++sent;
        sentAt = uploaded;
    });
    request.setProgressHandler([&](qint64 done, qint64) {
        // Stops following the progress once the handler has run, so the value remains what was
        // known until then.
        if (sent == 0)
            uploaded = done;
    });
    HttpRequest::FilePart part;
    // Set by name and without a path, so the content comes from memory.
    part.field = "f";
    part.data = QByteArray(3 * 1024 * 1024, 'x');
    const HttpRequest::Response response = request.postMultipart({{"a", "1"}}, {part});
    ASSERT_TRUE(response.ok()) << response.error.toStdString();
    EXPECT_EQ(sent, 1);
    // The body is 3145728 bytes of data plus part headers, so the number must be at least the size
    // of the data.
    EXPECT_GE(sentAt, part.data.size()) << "the handler ran before the body had gone";
}

TEST_F(HttpRequestTest, DownloadWritesWholeFileOnlyOnSuccess)
{
    const QString target = folder->filePath("big.bin");
    HttpRequest request(url("/big"));
    const HttpRequest::Response response = request.download(target);
    ASSERT_TRUE(response.ok()) << response.error.toStdString();
    // The content goes to the file, so the body in the response stays empty, while the headers
    // remain available.
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_EQ(response.header("X-Kind"), "big");
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Rebuilds what the server sends for this page: the 256 byte values in order, 4096 times, one
    // MiB in all.
    QByteArray block;
    for (int i = 0; i < 256; ++i)
        block += char(i);
    EXPECT_EQ(file.readAll(), block.repeated(4096));
    file.close();

    // A failed download leaves an existing file as it was.
    const QString kept = folder->filePath("kept.bin");
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Known content under the target name, so that a replaced or emptied file can be told from an
    // untouched one.
    old.write("old");
    old.close();
    HttpRequest missing(url("/missing"));
    // The server answers 404 with a short text. That text must not end up in the file.
    EXPECT_FALSE(missing.download(kept).ok());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
    // The wildcard also matches longer names that begin with the target's name, so a partial
    // download left beside it would raise the count above one.
    EXPECT_EQ(QDir(folder->path()).entryList({"kept.bin*"}, QDir::Files).size(), 1);
}

TEST_F(HttpRequestTest, HttpsVerifiesTheServer)
{
    if (!TestSupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl is not installed";
    const QString cert = folder->filePath("cert.pem");
    const QString key = folder->filePath("key.pem");
    // The certificate signs itself, so the same file can serve as the list of trusted issuers
    // later. "-nodes" leaves the key without a passphrase, which the server could not supply. The
    // alternative name is needed because the client connects by address and not by host name.
    const QStringList request = {"req",
                                 "-x509",
                                 "-newkey",
                                 "ec",
                                 "-pkeyopt",
                                 "ec_paramgen_curve:prime256v1",
                                 "-nodes",
                                 "-keyout",
                                 key,
                                 "-out",
                                 cert,
                                 "-days",
                                 "2",
                                 "-subj",
                                 "/CN=127.0.0.1",
                                 "-addext",
                                 "subjectAltName=IP:127.0.0.1"};
    QProcess openssl;
    openssl.start("openssl", request);
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();

    // A server of its own beside the shared one. If an ASSERT leaves the test early, the
    // destructor of QProcess ends it.
    QProcess tlsServer;
    const int tlsPort = startServer(tlsServer, {cert, key});
    ASSERT_GT(tlsPort, 0);
    const QUrl secure(QStringLiteral("https://127.0.0.1:%1/echo").arg(tlsPort));

    // In turn: a session the trusting requests left behind is resumed by the next trusting
    // one, never by a request that does not trust the certificate.
    const struct
    {
        const char *what;
        bool trusting;
        bool ahead;
        // Whether the server saw a resumed TLS session, as Python's ssl module reports it for the
        // connection.
        bool resumed;
    } cases[] = {
        {"a certificate nobody vouches for is refused", false, false, false},
        {"so it is by a request opened ahead", false, true, false},
        {"a trusted one is taken", true, false, false},
        {"a session of a trusted request does not let an untrusting one in", false, false, false},
        {"the next trusted request resumes the session", true, false, true},
        {"so does one opened ahead", true, true, true},
    };
    // Every round makes a new HttpRequest, so a resumed session must come from state that outlives
    // the single object. The order of the rows is part of the test.
    for (const auto &c : cases) {
        HttpRequest request(secure);
        // The only difference between the two kinds of request. Without it the self-signed
        // certificate has no known issuer.
        if (c.trusting)
            request.setCaFile(cert);
        // Both ways of sending are tried. The one opened ahead is a GET with no body, the other a
        // form POST, so the expected echo is "" or "a=1".
        const HttpRequest::Response response =
            c.ahead ? request.openAhead().send() : request.postForm({{"a", "1"}});
        // A refused connection has no body to compare, so the round ends after checking that there
        // is an error.
        if (!c.trusting) {
            EXPECT_FALSE(response.ok()) << c.what;
            EXPECT_FALSE(response.error.isEmpty()) << c.what;
            continue;
        }
        EXPECT_TRUE(response.ok()) << c.what << ": " << response.error.toStdString();
        EXPECT_EQ(json(response)["body"].toString(), c.ahead ? "" : "a=1") << c.what;
        // The first trusting request expects false, so the refused ones before it must not have
        // left a session to resume.
        EXPECT_EQ(json(response)["resumed"].toBool(), c.resumed) << c.what;
    }

    tlsServer.kill();
    tlsServer.waitForFinished(5000);
}

// A server that closes the first connection unanswered, as one does that an idle connection
// has outlived, and answers on the second.
TEST(HttpRequestAhead, AConnectionClosedWhileHeldIsMadeAgain)
{
    // A plain socket and not the Python server, because the test must decide itself when a
    // connection is closed.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero from the initialisation, so the system picks a free one, which
    // getsockname() then writes into the same structure.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Listening starts before the client does, so its connection waits in the queue even if the
    // thread is not yet running.
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // Waits at most 20 seconds and returns -1 if nobody connects. Without this limit the join()
    // below could wait forever.
    const auto acceptOne = [listener] {
        pollfd ready{listener, POLLIN, 0};
        return ::poll(&ready, 1, 20000) == 1 ? ::accept(listener, nullptr, nullptr) : -1;
    };
    // Written by the server thread and read by the test while both run, hence atomic. The plain
    // counter below is read only after join(), which makes that access ordered.
    std::atomic<bool> firstClosed = false;
    int answered = 0;
    std::thread server([&] {
        const int first = acceptOne();
        if (first >= 0)
            ::close(first);
        // Set even if no connection came, so the waiting loop in the test does not run to its
        // limit for nothing.
        firstClosed = true;
        const int second = acceptOne();
        if (second < 0)
            return;
        QByteArray request;
        char buffer[4096];
        ssize_t got = 0;
        // Reads until the blank line that ends the headers, which may take several reads. A GET
        // has no body, so nothing follows. End of stream or an error also ends the loop.
        while (!request.contains("\r\n\r\n") && (got = ::read(second, buffer, sizeof buffer)) > 0)
            request.append(buffer, got);
        const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        // Counts only a complete repeat of the request on the second connection, and only if the
        // reply could be written.
        if (request.startsWith("GET /again ") &&
            ::write(second, reply.constData(), reply.size()) > 0)
            ++answered;
        ::close(second);
    });
    HttpRequest::Ahead ahead =
        HttpRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/again").arg(ntohs(address.sin_port))))
            .openAhead();
    QElapsedTimer waited;
    waited.start();
    // The first connection has to be closed before the request is sent, or the test would not meet
    // the case it is about.
    while (!firstClosed && waited.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The caller sees an ordinary answer: the broken connection is replaced inside send() and does
    // not surface as an error.
    const HttpRequest::Response response = ahead.send();
    // Joined before the counter is read and before the listening socket is closed, as the thread
    // uses both.
    server.join();
    ::close(listener);
    EXPECT_TRUE(response.ok()) << response.error.toStdString();
    EXPECT_EQ(response.body, "ok");
    EXPECT_EQ(answered, 1);
}

// Tests the encoding alone, without a server, so a fault in it can be told from one in sending.
TEST(HttpRequestForm, EncodesNamesAndValues)
{
    struct Case
    {
        HttpRequest::Fields fields;
        QByteArray expected;
    };
    // No fields give an empty body, and an empty value keeps its equals sign. Names are escaped
    // like values. The euro sign is three bytes in UTF-8 and so becomes %E2%82%AC, while letters,
    // digits and - _ . ~ pass unchanged.
    const Case cases[] = {
        {{}, ""},
        {{{"a", "1"}}, "a=1"},
        {{{"a b", "c&d"}, {"e", ""}}, "a%20b=c%26d&e="},
        {{{"k", "=?/#%"}}, "k=%3D%3F%2F%23%25"},
        {{{"u", QString::fromUtf8("\xE2\x82\xAC")}}, "u=%E2%82%AC"},
        {{{"safe", "A-z_0.9~"}}, "safe=A-z_0.9~"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.constData());
        EXPECT_EQ(HttpRequest::encodeForm(c.fields), c.expected);
    }
}

} // namespace
