// The synchronisation over service pages against a loopback album server kept in memory: it
// reads our multipart posts, records every call and keeps the list it was sent.
#include "export/WebSyncHttpJob.h"

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "store/DataListHandle.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Returns the value of one part of a multipart body: it finds the part's name, skips the blank
// line that ends the headers (the 4 is the length of its \r\n\r\n) and takes what stands before
// the next boundary. A missing part gives an empty array just as an empty one does, so callers
// test isEmpty().
QByteArray field(const QByteArray &body, const QByteArray &name)
{
    const QByteArray start = "name=\"" + name + "\"";
    qsizetype at = body.indexOf(start);
    if (at < 0)
        return {};
    at = body.indexOf("\r\n\r\n", at) + 4;
    return body.mid(at, body.indexOf("\r\n--", at) - at);
}

// The code is written as a string under ErrorCode, 0 meaning success, and Items stays empty
// whatever the service.
QByteArray serviceReply(int code)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
           "version=\"1.0\"><dict><key>Head</key>"
           "<dict><key>Format</key><string>com.velnortech.orvo.online.websync.datalist</string>"
           "<key>ErrorCode</key><string>" +
           QByteArray::number(code) + "</string></dict><key>Items</key><array/></dict></plist>\n";
}

// The request handler and the test share this state. http is declared last because its handler
// uses the members above it: they exist before a request can arrive and are destroyed after the
// server.
struct AlbumServer
{
    QMutex lock;
    QStringList calls; // "service filename size"
    QByteArray list;   // the last album list sent
    int verifyCode = 0;
    QString refuse; // a filename whose picture is refused
    QByteArray password;
    LoopbackHttpServer http{[this](const LoopbackHttpServer::Request &request) {
        const QMutexLocker locked(&lock);
        const QString service = QFileInfo(QString::fromUtf8(request.target)).completeBaseName();
        const QString file = QString::fromUtf8(field(request.body, "filename"));
        // Trimming drops the blanks that absent fields leave: a call without file and size is kept
        // as "verify", a picture as "put_item_file a.jpg 2".
        calls << (service + ' ' + file + ' ' + QString::fromUtf8(field(request.body, "size")))
                     .trimmed();
        // Overwritten by every request, so a test that reads it afterwards sees what the last call
        // carried.
        password = field(request.body, "password");
        LoopbackHttpServer::Reply reply;
        reply.contentType = "text/xml";
        int code = 0;
        if (service == "verify")
            code = verifyCode;
        // Until a list has been sent, this service gives the plain reply without items, and a
        // first run then uploads everything. Later the stored bytes go back unchanged.
        if (service == "get_album_datalist" && !list.isEmpty()) {
            reply.body = list;
            return reply;
        }
        // Refuses picture posts only. The post without a size would still be accepted, so its
        // absence from the calls shows that the job held it back.
        if (service == "put_item_file" && file == refuse && !field(request.body, "size").isEmpty())
            code = 9;
        if (service == "put_album_datalist")
            list = field(request.body, "file");
        reply.body = serviceReply(code);
        return reply;
    }};
    // Empties the record as it hands it over, so the next comparison covers just the calls made
    // since.
    QStringList take()
    {
        const QMutexLocker locked(&lock);
        return std::exchange(calls, {});
    }
};

struct Album
{
    QTemporaryDir dir;
    QString path() const { return dir.path() + "/trip.album"; }
    // Writes album.data with one item per pair. A run that ends as Done removes that folder, so a
    // test calls this again before the next sync(). A failed ASSERT leaves just this function, not
    // the test.
    void package(const QList<std::pair<QString, QString>> &items)
    {
        const QString data = path() + "/album.data";
        QDir().mkpath(data + "/size_2");
        DataListHandle list;
        list.setHeadToValue("Format", "com.velnortech.orvo.album.datalist");
        list.setHeadToValue("Identification", "trip");
        for (const auto &[file, modified] : items) {
            list.addItem();
            const int index = list.getItemCount() - 1;
            list.setItemToValueByIndex("File", file, index);
            list.setItemToValueByIndex("Modified", modified, index);
            if (file.startsWith("pano"))
                list.setItemToValueByIndex("DataType", "Panorama", index);
        }
        ASSERT_TRUE(list.saveToFile(data + "/album.plist"));
    }
};

// One whole run with a new job. The transfer hook writes small files into size_2 in place of real
// pictures, and a second one with the _panorama_ prefix for a panorama. It captures the local job
// by reference, so it must not be used after run() returns.
WebSyncHttpJob::Outcome sync(AlbumServer &server, Album &album, const QString &password = "pw")
{
    AlbumExportArguments arguments;
    arguments.strHTTPServerAddress = server.http.baseUrl(); // has a scheme: kept as it is
    arguments.strHTTPLoginName = "admin";
    arguments.strHTTPPassword = password;
    arguments.bNeedExportStandard = true;
    WebSyncHttpJob job(album.path(), arguments);
    WebSyncFtpJob::Hooks hooks;
    hooks.transfer = [&](const QString &file, bool panorama) {
        bool ok = TestSupport::writeFile(job.packagePath() + "/size_2/" + file, "picture");
        if (panorama)
            ok = ok && TestSupport::writeFile(job.packagePath() + "/size_2/_panorama_" + file, "p");
        return ok;
    };
    return job.run(hooks);
}

TEST(WebSyncHttpJob, CallsPerItemAndRunsAfterRuns)
{
    AlbumServer server;
    Album album;
    album.package({{"a.jpg", "2026-01-01"}, {"pano.jpg", "2026-01-01"}});
    WebSyncHttpJob::Outcome outcome = sync(server, album);
    EXPECT_EQ(outcome.kind, WebSyncHttpJob::Outcome::Kind::Done);
    // The order matters: an item's pictures come first, then its post without a size, and the list
    // follows when all items are through.
    EXPECT_EQ(server.take(), QStringList({"verify", "get_album_datalist", "put_item_file a.jpg 2",
                                          "put_item_file a.jpg", "put_item_file pano.jpg 2",
                                          "put_item_file _panorama_pano.jpg 2",
                                          "put_item_file pano.jpg", "put_album_datalist"}));
    EXPECT_EQ(server.password, "8f455db12bc0344f63fdd22900915534"); // md5("pw")
    EXPECT_FALSE(QFileInfo::exists(album.path() + "/album.data"));
    EXPECT_TRUE(outcome.adminPage.endsWith("/web/admin/"));
    EXPECT_FALSE(outcome.adminPage.startsWith("http://http"));

    // a.jpg keeps the date that the server's list holds and is skipped; pano.jpg has a newer one,
    // so both its pictures go up again.
    album.package({{"a.jpg", "2026-01-01"}, {"pano.jpg", "2026-02-02"}});
    outcome = sync(server, album);
    EXPECT_EQ(outcome.kind, WebSyncHttpJob::Outcome::Kind::Done);
    EXPECT_EQ(server.take(),
              QStringList({"verify", "get_album_datalist", "put_item_file pano.jpg 2",
                           "put_item_file _panorama_pano.jpg 2", "put_item_file pano.jpg",
                           "put_album_datalist"}));
}

TEST(WebSyncHttpJob, FailedPictureIsNotConfirmedAndRetriedNextRun)
{
    AlbumServer server;
    server.refuse = "b.jpg";
    Album album;
    album.package({{"a.jpg", "2026-01-01"}, {"b.jpg", "2026-01-01"}});
    WebSyncHttpJob::Outcome outcome = sync(server, album);
    ASSERT_EQ(outcome.kind, WebSyncHttpJob::Outcome::Kind::UploadErrors);
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.failedItems, QStringList{"b.jpg"});
    QStringList calls = server.take();
    EXPECT_FALSE(calls.contains("put_item_file b.jpg")); // no time for it
    EXPECT_FALSE(calls.contains("put_album_datalist"));
    // IgnoreError: the list goes up, b.jpg with the oldest time.
    AlbumExportArguments arguments;
    arguments.strHTTPServerAddress = server.http.baseUrl();
    // The package is still there after UploadErrors, so a new job can send the list from it. The
    // earlier outcome is passed in because it names the failed items.
    outcome = WebSyncHttpJob(album.path(), arguments).sendList(outcome);
    EXPECT_EQ(outcome.kind, WebSyncHttpJob::Outcome::Kind::Done);
    DataListHandle sent;
    ASSERT_TRUE(sent.openFromData(server.list));
    // Index 1 is b.jpg, in the order given to package(). Its stored time differs from its real
    // date, which makes the next run send it again.
    EXPECT_EQ(sent.getItemByIndex("Modified", 1), WebSyncFtpJob::kNeverModified);
    EXPECT_EQ(sent.getItemByIndex("Modified", 0), "2026-01-01");
    server.take();

    server.refuse.clear();
    album.package({{"a.jpg", "2026-01-01"}, {"b.jpg", "2026-01-01"}});
    outcome = sync(server, album);
    EXPECT_EQ(outcome.kind, WebSyncHttpJob::Outcome::Kind::Done);
    calls = server.take();
    EXPECT_TRUE(calls.contains("put_item_file b.jpg 2"));
    EXPECT_FALSE(calls.contains("put_item_file a.jpg 2"));
}

TEST(WebSyncHttpJob, VerifyCodesEndTheRun)
{
    // A new server and album for each code keep the rounds apart. The run has to stop after
    // verify, pass the server's code on and leave the package in place.
    for (int code : {1, 2, 7}) {
        SCOPED_TRACE(code);
        AlbumServer server;
        server.verifyCode = code;
        Album album;
        album.package({{"a.jpg", "2026-01-01"}});
        const WebSyncHttpJob::Outcome outcome = sync(server, album);
        EXPECT_EQ(outcome.kind, WebSyncHttpJob::Outcome::Kind::VerifyFailed);
        EXPECT_EQ(outcome.code, code);
        EXPECT_EQ(server.take(), QStringList{"verify"});
        EXPECT_TRUE(QFileInfo::exists(album.path() + "/album.data"));
    }
}

} // namespace
