// The Map menu's commands as a user gives them in the shown album window: the locator placing
// a photo at a typed position with the heading set on its page, and Show on Earth and Look Up
// Addresses saying why they cannot run.
#include "AlbumJourney.h"
#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "geo/web/MapLocator.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/WebPage.h"
#include "store/DataListHandle.h"
#include "store/WebRequests.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {

// Looks up the text for a key as the program shows it, so buttons and messages are matched in
// whatever language the strings are loaded.
QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// Answers the message box that comes with OK, after checking that it says what is expected.
void expectMessage(const QString &expected)
{
    QMessageBox *box = AlbumJourney::waitForMessageBox();
    // This leaves only the helper when no box comes. The test is marked as failed, but its body
    // goes on with the next line.
    ASSERT_NE(box, nullptr) << "no message came";
    EXPECT_TRUE(AlbumJourney::textOf(box).contains(expected))
        << AlbumJourney::textOf(box).toStdString();
    EXPECT_TRUE(AlbumJourney::pressButton(box, text("OK")));
}

// Two items of which only the first has a position. Its index here is 0, while the item numbers
// used with the album start at 1.
QList<AppTestEnvironment::ItemValues> locatedItems()
{
    QList<AppTestEnvironment::ItemValues> items = AppTestEnvironment::numberedItems(2);
    items[0].insert(QStringLiteral("Longitude"), QStringLiteral("8.5"));
    items[0].insert(QStringLiteral("Latitude"), QStringLiteral("47.25"));
    return items;
}

// Unlike a fixture with a ready album, this one leaves opening it to the tests, because they need
// different items and one of them has to register an application beforehand.
class MapJourneyTest : public JourneyTest
{
protected:
    void SetUp() override
    {
        JourneyTest::SetUp();
        // No place search and no address service set up.
        for (const char *key :
             {"Hosts.MapServer", kReverseGeocodingServerKey, kReverseGeocodingKeyKey})
            UserDefaults::standard().removeObjectForKey(QLatin1String(key));
    }
};

TEST_F(MapJourneyTest, LocatorPlacesThePhotoAtTheTypedPositionWithTheHeadingSet)
{
    // The items start without a position, so the coordinates read at the end can only have come
    // from the locator.
    AlbumJourney journey(AppTestEnvironment::makeAlbum(QStringLiteral("Locate"),
                                                       AppTestEnvironment::numberedItems(2)));
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    // Another map window left its position.
    AlbumJourney::controller().setLastPosition(5, 5, 10, 3);
    ASSERT_TRUE(journey.clickItem(2));
    ASSERT_TRUE(journey.triggerKeys({"MenuMap", "MapLocator"})) << journey.failure().toStdString();
    auto *locator = AlbumJourney::waitForWindow<MapLocator>();
    ASSERT_NE(locator, nullptr);
    WebPage *page = locator->webBrowserGMap();
    // Not loading is not enough by itself: the page must also have reported a state, since the
    // later steps read that state and run a script in the page.
    ASSERT_TRUE(AlbumJourney::waitUntil(
        [&] { return !locator->isLoadingMap() && !page->pageState().isEmpty(); }));

    // A place name needs a search service, and SetUp has removed its setting, so the locator has
    // to answer with a message.
    locator->comboMapSearch()->setEditText(QStringLiteral("Rome"));
    ASSERT_TRUE(AlbumJourney::pressButtonIn(locator, text("Go")));
    expectMessage(text("MessageNoGeocoder"));

    // Coordinates are taken without any search, longitude first, and the spaces around them do not
    // matter. The page then reports the same pair with nine decimals.
    locator->comboMapSearch()->setEditText(QStringLiteral(" 12.5, 41.9"));
    ASSERT_TRUE(AlbumJourney::pressButtonIn(locator, text("Go")));
    ASSERT_TRUE(AlbumJourney::waitUntil([&] {
        return page->pageState().contains(QLatin1String("12.500000000,41.900000000"));
    })) << page->pageState().toStdString();
    // The heading typed into the page's own box.
    page->runScript(QStringLiteral("var box = document.getElementById('headingInput'); box.focus();"
                                   "box.value = '135'; box.dispatchEvent(new Event('input'));"));
    // Assigning a value from a script raises no event, so the script sends "input" itself. Waiting
    // for 135 in the page's header makes sure the page has taken the heading before the photo is
    // placed.
    ASSERT_TRUE(AlbumJourney::waitUntil([&] {
        return page->pageElement(QStringLiteral("header")).contains(QLatin1String("135"));
    })) << "the page has no heading box";

    ASSERT_TRUE(AlbumJourney::pressButtonIn(locator, text("LocatePhoto!")));
    expectMessage(QStringLiteral("12.500000"));
    const DataListHandle &list = *journey.document()->dataListHandle();
    // Values are stored as text and compared as such: positions carry six decimals, so 12.5
    // becomes "12.500000", and the heading carries one, so 135 becomes "135.0".
    EXPECT_EQ(list.getItemByID(QStringLiteral("Longitude"), 2), QStringLiteral("12.500000"));
    EXPECT_EQ(list.getItemByID(QStringLiteral("Latitude"), 2), QStringLiteral("41.900000"));
    EXPECT_EQ(list.getItemByID(QStringLiteral("Heading"), 2), QStringLiteral("135.0"));
    EXPECT_TRUE(AlbumJourney::pressButtonIn(locator, text("Close")));
}

// A desktop whose only application for KML files is the one for any XML file (here a stand-in
// that records what it is given, as a browser would take it).
TEST_F(MapJourneyTest, ShowOnEarthWithoutAKmlViewerSaysSo)
{
    const QString home = AppTestEnvironment::home();
    const QString record = home + QStringLiteral("/xml-opened");
    const QString script = home + QStringLiteral("/bin/xml-viewer");
    // The script appends its first argument to the record file, so the mere existence of that file
    // shows that the viewer was started.
    TestSupport::writeFile(script, "#!/bin/sh\necho \"$1\" >> \"" + record.toUtf8() + "\"\n");
    // The script must be executable. Otherwise it could not start, and the missing record would
    // prove nothing.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The entry names only the general XML types. KML is a kind of XML, so a lookup that falls
    // back to the parent type would end at this viewer. %f passes the file's path, which the
    // script receives as $1.
    TestSupport::writeFile(home + QStringLiteral("/.local/share/applications/orvo-xml.desktop"),
                           "[Desktop Entry]\nType=Application\nName=XML Viewer\nExec=" +
                               script.toUtf8() + " %f\nMimeType=application/xml;text/xml;\n");
    TestSupport::writeFile(home + QStringLiteral("/.config/mimeapps.list"),
                           "[Default Applications]\napplication/xml=orvo-xml.desktop\n"
                           "text/xml=orvo-xml.desktop\n");

    AlbumJourney journey(AppTestEnvironment::makeAlbum(QStringLiteral("Earth"), locatedItems()));
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    ASSERT_TRUE(journey.triggerKeys({"MenuMap", "ShowOnEarth"})) << journey.failure().toStdString();
    QDialog *sheet = nullptr;
    ASSERT_TRUE(AlbumJourney::waitUntil([&] {
        // The sheet may not exist at the first poll, so each poll looks for it by object name and
        // keeps the pointer for the button press below.
        sheet = journey.window()->findChild<QDialog *>(QStringLiteral("panelGoToEarth"));
        return sheet && sheet->isVisible();
    }));
    ASSERT_TRUE(AlbumJourney::pressButtonIn(sheet, text("ShowOnEarth")));
    expectMessage(text("MessageNoGoogleEarthFound"));
    EXPECT_FALSE(QFileInfo::exists(record)) << "the KML went to the XML viewer";
}

TEST_F(MapJourneyTest, LookUpAddressesWithoutAnAddressServiceSaysSo)
{
    // One item has a position, so there is something to look up and the missing service is what
    // stops the command.
    AlbumJourney journey(
        AppTestEnvironment::makeAlbum(QStringLiteral("Addresses"), locatedItems()));
    ASSERT_TRUE(journey.isOpen()) << journey.failure().toStdString();
    ASSERT_TRUE(journey.triggerKeys({"MenuGPS", "ReverseGeocodingCommand"}))
        << journey.failure().toStdString();
    expectMessage(text("MessageNoAddressService"));
    // The description is read only after the album has become idle, so that a late write would
    // still be seen.
    EXPECT_TRUE(journey.waitUntilIdle());
    EXPECT_EQ(journey.document()->dataListHandle()->getItemByID(QStringLiteral("Description"), 1),
              QString());
}

} // namespace
