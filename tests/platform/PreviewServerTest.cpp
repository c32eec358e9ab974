// The loopback preview server: files of a published folder are served with their types, and
// every request for something else (another token, "..", a link leading out, a folder, a
// method other than GET) is refused; curl --path-as-is sends the paths unchanged.
#include "platform/PreviewServer.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Qt allows one application object per process, so the tests share this one, built on first use.
// It must exist before a server is used, as fetch() runs its events.
QCoreApplication &application()
{
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are
    // static like the object itself.
    static int argc = 1;
    static char name[] = "preview-server-test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

struct Answer
{
    // Stays 0 when no HTTP answer came, which matches none of the expected codes.
    int status = 0;
    QByteArray type;
    QByteArray body;
};

// curl in its own process while this thread keeps serving.
Answer fetch(const QString &url, const QString &method = QStringLiteral("GET"))
{
    QProcess curl;
    curl.start("curl", {"-s", "--path-as-is", "-X", method, "-o", "-", "-w",
                        "\n%{http_code} %{content_type}", url});
    QDeadlineTimer deadline(60000);
    // Server and client share this thread's time: events are processed for the server, then curl
    // is given 10 ms. One long wait for curl would block the server it is waiting for.
    while (curl.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        curl.waitForFinished(10);
    }
    const QByteArray out = curl.readAllStandardOutput();
    // curl appends a newline, the status and the type after the body, and the body may hold
    // newlines itself, so the last one is the border. "<p>page</p>\n200 text/html" splits at 11
    // into the page, 200 and text/html.
    const qsizetype split = out.lastIndexOf('\n');
    Answer answer;
    answer.body = out.left(split);
    const QList<QByteArray> tail = out.mid(split + 1).split(' ');
    answer.status = tail.value(0).toInt();
    answer.type = tail.value(1);
    return answer;
}

TEST(PreviewServerTest, ServesInsideTheFolderOnly)
{
    application();
    QTemporaryDir root;
    const QString site = root.path() + "/site";
    ASSERT_TRUE(TestSupport::writeFile(site + "/index.html", "<p>page</p>"));
    // The space in the name tests percent-decoding, and the size tests a body much larger than the
    // small pages.
    ASSERT_TRUE(TestSupport::writeFile(site + "/size_2/a b.jpg", QByteArray(300000, 'j')));
    ASSERT_TRUE(TestSupport::writeFile(root.path() + "/secret.txt", "secret"));
    // Two links with opposite outcomes: this one leads out of the folder and is refused, the next
    // stays inside and is served.
    ASSERT_TRUE(QFile::link(root.path() + "/secret.txt", site + "/link.txt"));
    ASSERT_TRUE(QFile::link(site + "/index.html", site + "/inner.html"));

    PreviewServer server;
    const QUrl page = server.publish(site);
    ASSERT_FALSE(page.isEmpty());
    EXPECT_EQ(page.host(), "127.0.0.1");
    // Drops the 10 characters of "index.html", leaving the address of the folder with its token
    // and final slash.
    const QString base = page.toString().chopped(QStringLiteral("index.html").size());

    const Answer index = fetch(page.toString());
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.body, "<p>page</p>");
    EXPECT_TRUE(index.type.startsWith("text/html"));
    const Answer picture = fetch(base + "size_2/a%20b.jpg");
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body.size(), 300000);
    // The file holds only the letter j, so the type cannot come from its content.
    EXPECT_EQ(picture.type, "image/jpeg");
    EXPECT_EQ(fetch(base + "inner.html").status, 200);

    // For the wrong token, the path "/token/index.html" split at slashes has an empty field 0 and
    // the token as field 1, which is swapped for "nottoken".
    const struct
    {
        const char *name;
        QString url;
        const char *method;
        int status;
    } refused[] = {
        {"parent folder", base + "../secret.txt", "GET", 404},
        {"encoded parent", base + "%2e%2e/secret.txt", "GET", 404},
        {"link leading out", base + "link.txt", "GET", 404},
        {"wrong token", page.toString().replace(page.path().section('/', 1, 1), "nottoken"), "GET",
         404},
        {"a folder", base + "size_2", "GET", 404},
        {"missing file", base + "nothing.html", "GET", 404},
        {"not GET", page.toString(), "DELETE", 405},
    };
    for (const auto &r : refused) {
        const Answer answer = fetch(r.url, r.method);
        EXPECT_EQ(answer.status, r.status) << r.name;
        // A refusal must not carry the file's text either, whatever its status says.
        EXPECT_FALSE(answer.body.contains("secret")) << r.name;
    }
    EXPECT_EQ(server.publish(site), page) << "one token per folder";
}

TEST(PreviewServerTest, ServesNamedFilesAndFoldersOnly)
{
    application();
    QTemporaryDir root;
    const QString desktop = root.path() + "/Desktop";
    ASSERT_TRUE(TestSupport::writeFile(desktop + "/Trip (1).swf.html", "<p>movie</p>"));
    ASSERT_TRUE(TestSupport::writeFile(desktop + "/Trip (1).swf", "FWS"));
    ASSERT_TRUE(TestSupport::writeFile(desktop + "/other.txt", "secret"));
    ASSERT_TRUE(TestSupport::writeFile(root.path() + "/player/ruffle.js", "player"));
    ASSERT_TRUE(TestSupport::writeFile(root.path() + "/player/core/a.wasm", "wasm"));
    ASSERT_TRUE(TestSupport::writeFile(root.path() + "/secret.txt", "secret"));
    ASSERT_TRUE(QFile::link(root.path() + "/secret.txt", root.path() + "/player/out.js"));

    PreviewServer server;
    // The first list names single files and the second maps a name in the address to a folder on
    // disk. The page returned is the first file.
    const QUrl page = server.publishFiles({desktop + "/Trip (1).swf.html", desktop + "/Trip (1).swf"},
                                          {{"ruffle", root.path() + "/player"}});
    ASSERT_FALSE(page.isEmpty());
    EXPECT_TRUE(page.path().endsWith("/Trip (1).swf.html"));
    // curl needs the encoded form, with the space as %20. Cutting the last field leaves the
    // token's folder, to which the other names are added.
    const QString base = page.toString(QUrl::FullyEncoded).section('/', 0, -2) + "/";
    // The player's folder answers to "ruffle" only; its name on disk, "player", must give 404.
    const struct
    {
        const char *name;
        QString url;
        int status;
        QByteArray body;
    } cases[] = {
        {"the page", page.toString(QUrl::FullyEncoded), 200, "<p>movie</p>"},
        {"the movie", base + "Trip%20(1).swf", 200, "FWS"},
        {"the player", base + "ruffle/ruffle.js", 200, "player"},
        {"inside the player's folder", base + "ruffle/core/a.wasm", 200, "wasm"},
        {"another file beside the movie", base + "other.txt", 404, ""},
        {"a link out of the player's folder", base + "ruffle/out.js", 404, ""},
        {"out of the player's folder", base + "ruffle/../secret.txt", 404, ""},
        {"a folder not named", base + "player/ruffle.js", 404, ""},
    };
    for (const auto &c : cases) {
        const Answer answer = fetch(c.url);
        EXPECT_EQ(answer.status, c.status) << c.name;
        // The body is compared for served files only; what a 404 page says is left open, apart
        // from the check for the secret below.
        if (c.status == 200) {
            EXPECT_EQ(answer.body, c.body) << c.name;
        }
        EXPECT_FALSE(answer.body.contains("secret")) << c.name;
    }
    // A file that does not exist yields an empty address, so a caller can tell that there is
    // nothing to open.
    EXPECT_TRUE(server.publishFiles({desktop + "/missing.swf"}).isEmpty());
}

} // namespace
