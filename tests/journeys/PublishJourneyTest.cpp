#include "AlbumJourney.h"
#include "AppTestEnvironment.h"
#include "FtpTestServer.h"
#include "app/AlbumWindow.h"
#include "app/OVSDocument.h"
#include "app/OVSIDField.h"
#include "export/ExportWindow.h"
#include "export/OVSAlbumExporter.h"
#include "platform/Keychain.h"
#include "platform/Resources.h"

#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using PublishJourneyTest = JourneyTest;

// The keyring refuses the password (there is none on this machine's bus): its alert stands on
// the album window while the package is made, and the transfer waits for it instead of being
// dropped.
TEST_F(PublishJourneyTest, SyncGoesOnAfterTheKeyringAlert)
{
    QString reason;
    auto server = FtpTestServer::startPyftpdlib({}, &reason);
    ASSERT_TRUE(server) << reason.toStdString();
    const QString prefix =
        server->writableFolder().isEmpty() ? QString() : server->writableFolder() + u'/';
    ASSERT_TRUE(QDir().mkpath(server->localPath(prefix + QStringLiteral("albums/data"))));
    OVSAlbumExporter::setWebSyncPort(server->port(), 20000);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    Keychain::useInMemoryStore(false);

    const QString package = AppTestEnvironment::makeAlbum(
        QStringLiteral("Trip"), AppTestEnvironment::numberedItems(2), true, true);
    AlbumJourney journey(package);
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    QLineEdit *identification = journey.window()->fieldIdentification();
    identification->setFocus();
    QTest::keyClicks(identification, QStringLiteral("Trip"));
    ASSERT_TRUE(journey.trigger(LocalizedString(QStringLiteral("MenuExport")) + QLatin1Char('/') +
                                LocalizedString(QStringLiteral("MenuWebSync"))))
        << journey.failure().toStdString();
    auto *sheet = AlbumJourney::waitForWindow<ExportWindow>();
    ASSERT_NE(sheet, nullptr);
    const QStringList fields = {QStringLiteral("127.0.0.1"), server->user(), server->password(),
                                prefix + QStringLiteral("albums")};
    for (int i = 0; i < fields.size(); ++i)
        sheet->fieldFTP(i)->setText(fields.at(i));
    sheet->buttonOK()->click();

    QMessageBox *keyring = AlbumJourney::waitForMessageBox();
    ASSERT_NE(keyring, nullptr) << "the keyring's refusal is told";
    // The package is made behind the alert; the user reads the alert only after that.
    ASSERT_TRUE(journey.waitUntil(
        [&] { return !journey.document()->threadWorker() && keyring->isVisible(); }));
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
    Keychain::useInMemoryStore(true);
}

} // namespace
