#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "app/AlbumServices.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {

class ServicesTest : public AppHomeFixture
{
protected:
    // The registered factory captures locals of the test body, which are gone by now, so it is
    // dropped before the base class does its own teardown.
    void TearDown() override
    {
        AlbumServices::registerPublishing({});
        AppHomeFixture::TearDown();
    }

    // Starts the controller itself rather than in SetUp, so that a test can register its factory
    // first. The result may be null, which callers assert on.
    OVSDocument *openAlbum()
    {
        startController();
        return controller->newDocumentAtPath(AppTestEnvironment::newFolder(QStringLiteral("s")) +
                                             QStringLiteral("/Services"));
    }
};

TEST_F(ServicesTest, StandInsSayWhatIsNotThereAndAnswerAsFailed)
{
    OVSDocument *document = openAlbum();
    ASSERT_NE(document, nullptr);
    struct Case
    {
        const char *name;
        std::function<void()> call;
        bool alerts;
    };
    // Starts at -1, so the value 1 below proves that the callback ran, and did so before
    // runSheet() returned.
    int sheetCode = -1;
    const Case cases[] = {
        {"Flickr upload", [&] { EXPECT_FALSE(document->publishing().flickrRunUploader()); }, true},
        {"export sheet",
         [&] {
             document->exporter().runSheet(ExportServices::Sheet::Lightbox,
                                           [&](int code) { sheetCode = code; });
             EXPECT_EQ(sheetCode, 1) << "a sheet that never ran ends as cancelled";
         },
         true},
        {"album package export", [&] { document->exporter().createAlbumPackage(); }, true},
        {"map locator", [&] { document->maps().mapLocatorRun(); }, true},
        {"web map refresh", [&] { document->maps().webMapRefresh(); }, false},
        {"GPS lists at save", [&] { EXPECT_TRUE(document->maps().gpsSavePlistFiles()); }, false},
        {"GPX export",
         [&] {
             EXPECT_EQ(document->maps().gpsExportTracksToGPXFile(
                           AppTestEnvironment::newFolder(QStringLiteral("gpx")) + "/x.gpx"),
                       1);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        // No events are processed between the call and this look, so an expected alert must be
        // open when the call returns.
        const auto alerts = Alerts::openAlerts(document->docWindow());
        ASSERT_EQ(alerts.size(), c.alerts ? 1 : 0);
        if (c.alerts) {
            EXPECT_EQ(alerts.first()->text(), LocalizedString(QStringLiteral("NotAvailable")));
            // Each alert is closed and its events are run before the next case, which counts the
            // window's alerts from zero.
            alerts.first()->done(0);
            QCoreApplication::processEvents();
        }
    }
}

// Writes its calls to a list owned by the test, which must outlive every instance the factory
// makes.
class RecordingPublishing : public PublishingServices
{
public:
    explicit RecordingPublishing(QStringList *calls) : calls(calls) {}
    bool flickrRunUploader() override
    {
        calls->append(QStringLiteral("flickr"));
        return true;
    }
    bool webSync2RunUploader() override { return true; }
    void mobilePictureRun(const QString &path) override { calls->append(path); }
    void siteManagerShow(bool) override {}

private:
    QStringList *calls;
};

TEST_F(ServicesTest, ARegisteredSubsystemServesEveryAlbumOpenedAfterwards)
{
    QStringList calls;
    QList<OVSDocument *> madeFor;
    AlbumServices::registerPublishing([&](OVSDocument *document) {
        madeFor.append(document);
        return std::make_unique<RecordingPublishing>(&calls);
    });
    OVSDocument *document = openAlbum();
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(madeFor.contains(document));
    EXPECT_TRUE(madeFor.contains(nullptr)) << "the controller's own instance";
    EXPECT_TRUE(document->publishing().flickrRunUploader());
    // All instances share one list, so a single entry also shows that the controller's own
    // instance was not called.
    EXPECT_EQ(calls, QStringList{QStringLiteral("flickr")});
    EXPECT_TRUE(Alerts::openAlerts(document->docWindow()).isEmpty());
}

} // namespace
