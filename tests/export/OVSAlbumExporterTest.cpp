// Exports of an open album, end to end: the package job behind the progress sheet, the
// question when an export is already on the Desktop (Replace sends the old one to the Trash,
// Keep Both counts on), the closing alert and its buttons, a gallery whose clips fail, and
// every way a run can end without a result: busy, cancelled, a locked package folder, a
// missing watermark, a Desktop that cannot be written, a mode not built yet.
#include "export/OVSAlbumExporter.h"

#include "AppTestEnvironment.h"
#include "DesktopExportFixture.h"
#include "ExportTestAlbum.h"
#include "FtpTestServer.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "export/AlbumExportServices.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/ExportSettingsStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

class OVSAlbumExporterTest : public DesktopExportFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        AlbumExportServices::install();
        recordWorkspaceAndEmptyDesktop();
        QDir(AppTestEnvironment::home() + "/.local/share/Trash").removeRecursively();
        QDir(AppTestEnvironment::home() + "/.local").removeRecursively();
        startController();
    }

    void TearDown() override
    {
        closeAlerts();
        OVSAlbumExporter::setClipwrightProgram({});
        OVSAlbumExporter::setWebSyncPort(21);
        AppFixture::TearDown();
    }

    OVSDocument *open(const QString &videoExport = QString())
    {
        const QString package =
            ExportTestAlbum::write(AppTestEnvironment::newFolder("albums"), videoExport);
        EXPECT_FALSE(package.isEmpty());
        OVSDocument *document = controller->openDocumentWithContentsOfFile(package, true);
        EXPECT_NE(document, nullptr);
        AlbumExportArguments arguments;
        ResetAlbumExportArguments(arguments);
        arguments.exportMode = kExportModeAlbumPackage;
        document->setAlbumExportArguments(arguments);
        return document;
    }

    bool runEnds(OVSDocument *document)
    {
        return AppTestEnvironment::pumpUntil([&] { return !document->threadWorker(); });
    }
};

TEST_F(OVSAlbumExporterTest, AlbumPackageReachesTheDesktopWithItsPreview)
{
    OVSDocument *document = open();
    document->exporter().createAlbumPackage();
    ASSERT_TRUE(document->threadWorker());
    // A second export while the first runs starts nothing.
    const auto second = OVSAlbumExporter::init();
    second->setDocument(document);
    EXPECT_FALSE(second->startExport(kExportModeAlbumPackage));

    QMessageBox *done = alertAfterRun(document);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text(), text("AlbumExport"));
    EXPECT_TRUE(done->informativeText().contains("\"Trip.data\""))
        << qPrintable(done->informativeText());
    const QString result = desktop + "/Trip.data";
    for (const char *file : {"album.plist", "album.html", "size_0/photo.jpg", "size_2/pano.jpg"})
        EXPECT_TRUE(QFile::exists(result + "/" + file)) << file;
    EXPECT_FALSE(QFile::exists(document->fileName() + "/album.data"));

    ASSERT_TRUE(Alerts::pressButton(done, 1)); // PreviewInWeb
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), "http");
    EXPECT_EQ(opened[0].host(), "127.0.0.1");
    EXPECT_TRUE(opened[0].path().endsWith("/album.html"));

    // Kept: the next export counts on.
    document->exporter().createAlbumPackage();
    QMessageBox *exists = alertAfterRun(document);
    ASSERT_NE(exists, nullptr);
    EXPECT_TRUE(exists->informativeText().contains("Trip"));
    ASSERT_TRUE(Alerts::pressButton(exists, 1)); // Keep Both
    QMessageBox *doneAgain = alertAfterRun(document);
    ASSERT_NE(doneAgain, nullptr);
    EXPECT_TRUE(doneAgain->informativeText().contains("\"Trip (1).data\""));
    ASSERT_TRUE(Alerts::pressButton(doneAgain, 0)); // OK reveals the page
    EXPECT_EQ(revealed, QStringList{desktop + "/Trip (1).data/album.html"});

    // Replaced: the old export goes to the Trash.
    ASSERT_TRUE(TestSupport::writeFile(result + "/marker", "old"));
    document->exporter().createAlbumPackage();
    QMessageBox *replace = alertAfterRun(document);
    ASSERT_NE(replace, nullptr);
    ASSERT_TRUE(Alerts::pressButton(replace, 0));
    QMessageBox *replaced = alertAfterRun(document);
    ASSERT_NE(replaced, nullptr);
    EXPECT_TRUE(replaced->informativeText().contains("\"Trip.data\""));
    EXPECT_TRUE(QFile::exists(result + "/album.html"));
    EXPECT_FALSE(QFile::exists(result + "/marker"));
    EXPECT_EQ(TestSupport::readFile(AppTestEnvironment::home() +
                                    "/.local/share/Trash/files/Trip.data/marker"),
              "old");
}

TEST_F(OVSAlbumExporterTest, RevealThatNoFileManagerAnswersIsSaid)
{
    fileManagerAnswers = false;
    OVSDocument *document = open();
    document->exporter().createAlbumPackage();
    QMessageBox *done = alertAfterRun(document);
    ASSERT_NE(done, nullptr);
    ASSERT_EQ(done->text(), text("AlbumExport"));
    ASSERT_TRUE(Alerts::pressButton(done, 0)); // OK reveals the page
    EXPECT_EQ(revealed, QStringList{desktop + "/Trip.data/album.html"});
    const QString expected = text("MessageRevealFailed").replace("%@", desktop + "/Trip.data");
    const QMessageBox *said = nullptr;
    EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] {
        for (const QMessageBox *alert : Alerts::openAlerts())
            if (alert->informativeText() == expected)
                said = alert;
        return said != nullptr;
    }));
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text(), text("AlbumExport"));
}

TEST_F(OVSAlbumExporterTest, SynchronisesWithAnFtpAlbumServer)
{
    QString reason;
    auto server = FtpTestServer::startPyftpdlib({}, &reason);
    ASSERT_TRUE(server) << qPrintable(reason);
    ASSERT_TRUE(QDir().mkpath(server->localPath("data")));
    OVSAlbumExporter::setWebSyncPort(server->port(), 20000);
    OVSDocument *document = open();
    const auto syncWith = [&](const QString &password) {
        AlbumExportArguments arguments = document->albumExportArguments();
        arguments.exportMode = kExportModeWebSync;
        arguments.lServerMode = kServerModeFTP;
        arguments.strFTPServerAddress = "127.0.0.1";
        arguments.strFTPLoginName = server->user();
        arguments.strFTPPassword = password;
        arguments.strFTPDirectory = "/";
        arguments.bNeedExportThumbnail = true;
        arguments.bNeedExportStandard = true;
        document->setAlbumExportArguments(arguments);
        document->exporter().webSync();
        return alertAfterRun(document);
    };

    QMessageBox *done = syncWith(server->password());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text(), text("WebSync"));
    EXPECT_TRUE(done->informativeText().startsWith(text("MessageWebSyncDone").section('%', 0, 0)))
        << qPrintable(done->informativeText());
    const QString album = server->localPath("data/Trip.data");
    for (const char *file : {"album.plist", "size_0/photo.jpg", "size_2/photo.jpg",
                             "size_2/pano.jpg", "size_2/_panorama_pano.jpg"})
        EXPECT_TRUE(QFile::exists(album + "/" + file)) << file;
    EXPECT_FALSE(QFile::exists(document->fileName() + "/album.data"));
    EXPECT_FALSE(QFile::exists(document->fileName() + "/~album.plist"));
    ASSERT_TRUE(Alerts::pressButton(done, 1)); // LaunchWebsiteManager
    // No website manager is installed here, so the user is told it is not available.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([] { return !Alerts::openAlerts().isEmpty(); }));
    EXPECT_EQ(Alerts::openAlerts().last()->text(), text("NotAvailable"));
    ASSERT_TRUE(AppTestEnvironment::dismissAlerts());

    QMessageBox *failed = syncWith("wrong");
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->informativeText().contains("Invalid user or password"))
        << qPrintable(failed->informativeText());
    ASSERT_TRUE(AppTestEnvironment::dismissAlerts());

    // An item whose pictures cannot be made: the album is not said to be in step, and the
    // item is named with its cause.
    ASSERT_TRUE(QFile::remove(document->getPhotoFilesPath() + "/photo.jpg"));
    AlbumExportArguments forced = document->albumExportArguments();
    forced.bForceUpdateAll = true;
    document->setAlbumExportArguments(forced);
    QMessageBox *partly = syncWith(server->password());
    ASSERT_NE(partly, nullptr);
    EXPECT_TRUE(partly->informativeText().startsWith(
        text("MessageWebSyncPartly")
            .arg("Trip", "1", "photo.jpg: " + text("CausePicturesNotMade"))))
        << qPrintable(partly->informativeText());
}

TEST_F(OVSAlbumExporterTest, HttpSyncAsksBeforeSendingTheListAfterFailedPictures)
{
    QMutex lock;
    QStringList services;
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request &request) {
        const QMutexLocker locked(&lock);
        const QString service = QFileInfo(QString::fromUtf8(request.target)).completeBaseName();
        services << service;
        const bool refused = service == "put_item_file" &&
                             request.body.contains("filename=\"pano.jpg\"") &&
                             request.body.contains("name=\"size\"");
        LoopbackHttpServer::Reply reply;
        reply.body = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Head</key><dict>"
                     "<key>Format</key><string>com.velnortech.orvo.online.websync.datalist"
                     "</string><key>ErrorCode</key><string>" +
                     QByteArray(refused ? "5" : "0") +
                     "</string></dict><key>Items</key><array/></dict></plist>";
        return reply;
    });
    OVSDocument *document = open();
    AlbumExportArguments arguments = document->albumExportArguments();
    arguments.exportMode = kExportModeWebSync;
    arguments.lServerMode = kServerModeHTTP;
    arguments.strHTTPServerAddress = server.baseUrl();
    arguments.strHTTPLoginName = "admin";
    arguments.strHTTPPassword = "pw";
    arguments.bNeedExportStandard = true;
    document->setAlbumExportArguments(arguments);
    document->exporter().webSync();
    QMessageBox *ask = alertAfterRun(document);
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(ask->informativeText().startsWith(
        text("MessageWebSyncHTTPFPhotoUploadFail").section('%', 0, 0)))
        << qPrintable(ask->informativeText());
    {
        const QMutexLocker locked(&lock);
        EXPECT_FALSE(services.contains("put_album_datalist"));
    }
    ASSERT_TRUE(Alerts::pressButton(ask, 1)); // IgnoreError
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] {
        const QList<QMessageBox *> alerts = Alerts::openAlerts();
        return !document->threadWorker() && !alerts.isEmpty() && alerts.last() != ask;
    }));
    QMessageBox *done = Alerts::openAlerts().last();
    EXPECT_TRUE(done->informativeText().contains("/web/admin/"))
        << qPrintable(done->informativeText());
    const QMutexLocker locked(&lock);
    EXPECT_EQ(services.count("put_album_datalist"), 1);
    EXPECT_FALSE(QFile::exists(document->fileName() + "/album.data"));
}

TEST_F(OVSAlbumExporterTest, RunsThatEndWithoutAResult)
{
    const struct
    {
        const char *name;
        std::function<void(OVSDocument *)> before;
        const char *messageKey; // nullptr: no alert at all
        std::function<void(OVSDocument *)> after;
    } cases[] = {
        {"cancelled at once", [](OVSDocument *) {}, nullptr, {}},
        {"missing watermark",
         [](OVSDocument *document) {
             AlbumExportArguments arguments = document->albumExportArguments();
             arguments.bNeedAddWatermark = true;
             document->setAlbumExportArguments(arguments);
         },
         "MessageWatermarkUnreadable",
         {}},
        {"locked package folder",
         [](OVSDocument *document) {
             TestSupport::writeFile(document->fileName() + "/album.data/old", "old");
             QProcess::execute("chattr", {"+i", document->fileName() + "/album.data"});
         },
         "MessageExportFolderFailed",
         [](OVSDocument *document) {
             QProcess::execute("chattr", {"-i", document->fileName() + "/album.data"});
         }},
        {"Desktop not writable",
         [this](OVSDocument *) {
             QDir().mkpath(desktop);
             QProcess::execute("chattr", {"+i", desktop});
         },
         "MessageExportMoveFailed",
         [this](OVSDocument *) {
             QProcess::execute("chattr", {"-i", desktop});
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OVSDocument *document = open();
        c.before(document);
        document->exporter().createAlbumPackage();
        if (!c.messageKey) {
            document->actionCanelProcess();
            EXPECT_TRUE(runEnds(document));
            QCoreApplication::processEvents();
            EXPECT_TRUE(Alerts::openAlerts().isEmpty());
        } else {
            QMessageBox *alert = alertAfterRun(document);
            ASSERT_NE(alert, nullptr);
            const QString message = text(c.messageKey).section('%', 0, 0);
            EXPECT_TRUE(alert->informativeText().startsWith(message.left(12)))
                << qPrintable(alert->informativeText());
            alert->done(0);
        }
        if (c.after)
            c.after(document);
        EXPECT_FALSE(QFile::exists(desktop + "/Trip.data"));
        if (QByteArray(c.name) != "locked package folder") {
            EXPECT_FALSE(QFile::exists(document->fileName() + "/album.data/album.plist"));
        }
        document->canCloseDocument([](bool) {});
        EXPECT_TRUE(AppTestEnvironment::pumpUntil([&] { return document->isClosed(); }));
    }
}

TEST_F(OVSAlbumExporterTest, GalleryWithFailedClipsIsDeliveredAndReported)
{
    // A gallery of our own standing in for one built later: a page and the clips.
    ExportModeHandler gallery;
    gallery.labelKey = "Generating";
    gallery.keepsPackageList = false;
    gallery.generate = [](ExportRun &run) {
        return TestSupport::writeFile(run.packagePath() + "/index.html", "<p>gallery</p>");
    };
    gallery.finish = [](OVSAlbumExporter &exporter, ExportRun &run) {
        DeliveredResult result;
        result.kind = DesktopDelivery::Kind::FlashGallery;
        result.page = "index.html";
        result.icon = "folder_flash.png";
        result.titleKey = "AlbumExport";
        result.messageKey = "MessageAlbumExportDone";
        exporter.finishDeliveredResult(run, result);
    };
    AlbumExportServices::registerMode(kExportModeFlashGallery, gallery);
    const QString tools = AppTestEnvironment::newFolder("tools");
    const QString fake = tools + "/clipwright-fails";
    TestSupport::writeFile(fake, "#!/bin/sh\nprintf '..'\nexit 254\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    OVSAlbumExporter::setClipwrightProgram(fake);
    QDir().mkpath(desktop + "/Trip (Flash)");
    QDir().mkpath(desktop + "/Trip 1 (Flash)");

    OVSDocument *document = open();
    document->exporter().flashDeluxe();
    QMessageBox *failed = alertAfterRun(document);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text(), text("VideoEncodingFailed"));
    EXPECT_TRUE(failed->informativeText().contains("trip.m4v, trip-2.m4v"))
        << qPrintable(failed->informativeText());
    ASSERT_TRUE(Alerts::pressButton(failed, 0));
    QMessageBox *done = alertAfterRun(document);
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->informativeText().contains("\"Trip 2 (Flash)\""));
    const QString result = desktop + "/Trip 2 (Flash)";
    EXPECT_TRUE(QFile::exists(result + "/index.html"));
    EXPECT_FALSE(QFile::exists(result + "/album.plist"));
    EXPECT_FALSE(QFile::exists(result + "/video/video_encoder.plist"));
    EXPECT_FALSE(QFile::exists(document->fileName() + "/album.data"));

    ASSERT_TRUE(Alerts::pressButton(done, 0));

    // A mode nobody built says so and starts nothing.
    const auto unknown = OVSAlbumExporter::init();
    unknown->setDocument(document);
    EXPECT_FALSE(unknown->startExport(99));
    ASSERT_FALSE(document->threadWorker());
    const QList<QMessageBox *> alerts = Alerts::openAlerts();
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_EQ(alerts.last()->text(), text("NotAvailable"));
}

} // namespace
