#include "AlbumJourney.h"
#include "AppTestEnvironment.h"
#include "FtpTestServer.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/widgets/OVSIDField.h"
#include "export/ExportWindow.h"
#include "export/OVSAlbumExporter.h"
#include "platform/Keychain.h"
#include "platform/Resources.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The keyring refuses the password (there is none on this machine's bus): its alert stands on
// the album window while the package is made.
class PublishJourneyTest : public JourneyTest
{
protected:
    void SetUp() override
    {
        JourneyTest::SetUp();
        if (IsSkipped())
            return;
        QString reason;
        server = FtpTestServer::startPyftpdlib({}, &reason);
        ASSERT_TRUE(server) << reason.toStdString();
        prefix = server->writableFolder().isEmpty() ? QString() : server->writableFolder() + u'/';
        ASSERT_TRUE(QDir().mkpath(server->localPath(prefix + QStringLiteral("albums/data"))));
        OVSAlbumExporter::setWebSyncPort(server->port(), 20000);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        Keychain::useInMemoryStore(false);
    }
    void TearDown() override
    {
        Keychain::useInMemoryStore(true);
        JourneyTest::TearDown();
    }

    // Starts a sync of the album to the server; returns the keyring's alert once the package
    // has been made behind it, still unanswered.
    QMessageBox *syncUpToTheKeyringAlert(AlbumJourney &journey)
    {
        QDialog *info = journey.showAlbumInfo();
        EXPECT_NE(info, nullptr) << journey.failure().toStdString();
        if (!info)
            return nullptr;
        QLineEdit *identification = journey.window()->fieldIdentification();
        identification->setFocus();
        QTest::keyClicks(identification, QStringLiteral("Trip"));
        info->reject();
        EXPECT_TRUE(journey.waitUntilIdle());
        EXPECT_TRUE(journey.triggerKeys({"MenuExport", "MenuWebSync"}))
            << journey.failure().toStdString();
        auto *sheet = AlbumJourney::waitForWindow<ExportWindow>();
        if (!sheet)
            return nullptr;
        const QStringList fields = {QStringLiteral("127.0.0.1"), server->user(), server->password(),
                                    prefix + QStringLiteral("albums")};
        for (int i = 0; i < fields.size(); ++i)
            sheet->fieldFTP(i)->setText(fields.at(i));
        sheet->buttonOK()->click();

        QMessageBox *keyring = AlbumJourney::waitForMessageBox();
        EXPECT_NE(keyring, nullptr) << "the keyring's refusal is told";
        if (!keyring)
            return nullptr;
        // The package is made behind the alert; the user reads the alert only after that.
        EXPECT_TRUE(journey.waitUntil(
            [&] { return !journey.document()->threadWorker() && keyring->isVisible(); }));
        return keyring;
    }

    // The files the server holds below the album folder.
    QStringList uploaded() const
    {
        QStringList files;
        QDirIterator walk(server->localPath(prefix + QStringLiteral("albums")), QDir::Files,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
            files.append(walk.next());
        return files;
    }

    std::unique_ptr<FtpTestServer> server;
    QString prefix;
};

// The transfer waits for the alert instead of being dropped.
TEST_F(PublishJourneyTest, SyncGoesOnAfterTheKeyringAlert)
{
    const QString package = AppTestEnvironment::makeAlbum(
        QStringLiteral("Trip"), AppTestEnvironment::numberedItems(2), true, true);
    AlbumJourney journey(package);
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    QMessageBox *keyring = syncUpToTheKeyringAlert(journey);
    ASSERT_NE(keyring, nullptr);
    ASSERT_TRUE(AlbumJourney::pressButton(keyring, LocalizedString(QStringLiteral("OK"))));

    QMessageBox *done = nullptr;
    EXPECT_TRUE(journey.waitUntil([&] {
        done = AlbumJourney::messageBox();
        return done && done->text() == LocalizedString(QStringLiteral("WebSync"));
    })) << "no word after the alert";
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->informativeText().startsWith(
        LocalizedString(QStringLiteral("MessageWebSyncDone")).section(u'%', 0, 0)))
        << done->informativeText().toStdString();
    done->done(0);
}

// Records the text of every message box that is shown, however briefly.
class ShownAlerts : public QObject
{
public:
    ShownAlerts() { qApp->installEventFilter(this); }
    ~ShownAlerts() override { qApp->removeEventFilter(this); }
    ShownAlerts(const ShownAlerts &) = delete;
    ShownAlerts &operator=(const ShownAlerts &) = delete;

    QStringList texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                texts.append(AlbumJourney::textOf(box));
        return QObject::eventFilter(watched, event);
    }
};

// Closed while the alert stands (the program quits from another window), the album takes its
// sync along: nothing is sent afterwards, and no alert says that a gone album is busy.
TEST_F(PublishJourneyTest, AlbumClosedDuringTheKeyringAlertDropsTheSyncQuietly)
{
    const QString package = AppTestEnvironment::makeAlbum(
        QStringLiteral("Trip"), AppTestEnvironment::numberedItems(2), true, true);
    auto journey = std::make_unique<AlbumJourney>(package);
    ASSERT_TRUE(journey->isOpen()) << journey->failure().toStdString();
    ASSERT_NE(syncUpToTheKeyringAlert(*journey), nullptr);
    const QStringList before = uploaded();

    ShownAlerts shown;
    const QPointer<OVSDocument> document(journey->document());
    document->updateChangeCount(OVSDocument::ChangeCleared);
    bool closed = false;
    document->canCloseDocument([&closed](bool yes) { closed = yes; });
    ASSERT_TRUE(closed);
    // What the close set going runs before a mark posted after it; the album is freed only
    // once the event loop takes its deferred deletions, and what that sets going runs too.
    const auto settle = [] {
        bool reached = false;
        QMetaObject::invokeMethod(
            qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
        return AlbumJourney::waitUntil([&reached] { return reached; });
    };
    ASSERT_TRUE(settle());
    ASSERT_TRUE(AlbumJourney::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !document;
    }));
    ASSERT_TRUE(settle());
    journey.reset();

    for (const QString &text : shown.texts)
        EXPECT_FALSE(text.contains(LocalizedString(QStringLiteral("MessageAlbumBusy"))))
            << text.toStdString();
    EXPECT_EQ(uploaded(), before);
}

} // namespace
