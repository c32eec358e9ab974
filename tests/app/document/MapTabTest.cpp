/*
 * Drives the map tab of an opened album and checks its widgets together with the map service calls
 * it makes. The fixture installs the tab and registers a recording fake before the controller
 * starts, so albums opened later use both. Tests choose maps and press buttons, then compare the
 * popup, the buttons and the inner tab with the recorded calls. The call list is shared by the
 * fakes of a test and is emptied when an album has been opened.
 */
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "app/AlbumServices.h"
#include "app/document/AlbumMapTab.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "store/DataListHandle.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Overrides the calls these tests look at and leaves the rest to NullMapsServices. The list
// belongs to the fixture and must outlive the fake.
class RecordingMaps : public NullMapsServices
{
public:
    RecordingMaps(OVSDocument *document, QStringList *calls)
        : NullMapsServices(document), calls(calls)
    {
    }
    void webMapReset() override { calls->append(QStringLiteral("webMapReset")); }
    // Logs the request even when it returns false, so a refused click still leaves "dragZoom 1" in
    // the list. The return value tells the tab whether the page took the mode.
    bool webMapSetDragZoomMode(bool on) override
    {
        calls->append(QStringLiteral("dragZoom %1").arg(on));
        return pageLoaded;
    }
    void mapSelectNormal() override { calls->append(QStringLiteral("selectNormal")); }
    void mapSelectNASA() override { calls->append(QStringLiteral("selectNASA")); }
    void mapSetupNormal() override { calls->append(QStringLiteral("setupNormal")); }
    void gpsShowLogs() override { calls->append(QStringLiteral("gpsLogs")); }
    void gpsShowWizard() override { calls->append(QStringLiteral("gpsWizard")); }
    void mapLocatorRun() override { calls->append(QStringLiteral("locator")); }
    // Static because a factory creates the fake, out of the test's reach. TearDown sets it back to
    // true, since it would otherwise carry over to the next test.
    static inline bool pageLoaded = true;

private:
    QStringList *calls;
};

// Writes a package whose list names p1.jpg, p2.jpg and so on without creating those pictures. With
// 0 items it still saves a list, so the album opens empty.
QString makeAlbum(const QString &name, int items)
{
    const QString package =
        AppTestEnvironment::newFolder(name) + QLatin1Char('/') + name + QStringLiteral(".album");
    QDir().mkpath(AlbumPackage::pathIn(package, AlbumPackage::kSizeFull));
    DataListHandle list;
    for (int i = 0; i < items; ++i) {
        list.addItem();
        list.setItemToValueByIndex(QStringLiteral("File"), QStringLiteral("p%1.jpg").arg(i + 1), i);
    }
    EXPECT_TRUE(list.saveToFile(AlbumPackage::pathIn(package, AlbumPackage::kStudioPlist)));
    return package;
}

class MapTabTest : public AppHomeFixture
{
protected:
    void SetUp() override
    {
        AppHomeFixture::SetUp();
        AlbumMapTab::install();
        AlbumServices::registerMaps([this](OVSDocument *document) {
            return std::make_unique<RecordingMaps>(document, &calls);
        });
        startController();
    }
    // Ends the controller while the call list still exists, then drops the factory that captured
    // this.
    void TearDown() override
    {
        endController();
        AlbumServices::registerMaps({});
        RecordingMaps::pageLoaded = true;
        AppHomeFixture::TearDown();
    }
    // Each album gets its own name through the static counter. The list is cleared after opening,
    // so calls made during setup do not count.
    OVSDocument *open(int items)
    {
        static int count = 0;
        OVSDocument *document = controller->openDocumentWithContentsOfFile(
            makeAlbum(QStringLiteral("M%1").arg(++count), items));
        EXPECT_NE(document, nullptr);
        calls.clear();
        return document;
    }
    QStringList calls;
};

TEST_F(MapTabTest, MapChoiceSetsPopupButtonsTabAndMap)
{
    OVSDocument *document = open(2);
    ASSERT_NE(document, nullptr);
    AlbumMapTab *tab = AlbumMapTab::of(*document);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(document->docWindow()->mainPane(AlbumWindow::MainTabMap), tab);
    struct Case
    {
        const char *name;
        int popupIndex;
        bool settingShown;
        bool dragZoomShown;
        int tab;
        const char *call;
    };
    // Two numberings meet here: popup index 2 is the web map on page 1, while indexes 1 and 0,
    // satellite and drawn map, share page 0. Drag zoom belongs to the web map and the settings
    // button to the drawn map; the satellite map has neither.
    const Case cases[] = {
        {"web map", 2, false, true, 1, "webMapReset"},
        {"satellite", 1, false, false, 0, "selectNASA"},
        {"drawn map", 0, true, false, 0, "selectNormal"},
    };
    for (const Case &c : cases) {
        calls.clear();
        // Emits the signal of a user's choice directly. That alone does not move the combo box, so
        // the next check proves that the tab sets the index itself.
        tab->popupMap()->activated(c.popupIndex);
        EXPECT_EQ(tab->popupMap()->currentIndex(), c.popupIndex) << c.name;
        EXPECT_EQ(document->panes()->indexOfSelectedMap(), c.popupIndex) << c.name;
        // isHidden reports what was set on the button itself. isVisible would be false for any
        // button while the window is not on screen.
        EXPECT_EQ(!tab->buttonMapSetting()->isHidden(), c.settingShown) << c.name;
        EXPECT_EQ(!tab->buttonDragZoom()->isHidden(), c.dragZoomShown) << c.name;
        EXPECT_EQ(tab->tabMap()->currentIndex(), c.tab) << c.name;
        EXPECT_EQ(calls, QStringList{QLatin1String(c.call)}) << c.name;
    }
}

TEST_F(MapTabTest, SettingsOnlyForTheDrawnMapAndLocatorOnlyWithItems)
{
    OVSDocument *document = open(1);
    ASSERT_NE(document, nullptr);
    AlbumMapTab *tab = AlbumMapTab::of(*document);
    // The setup action runs three times, once for each kind of map, but the expected list has a
    // single "setupNormal", right after "selectNormal".
    tab->actionSetupMap(); // the web map, as the album opens
    tab->actionSelectMapNormal();
    tab->actionSetupMap();
    tab->actionSelectMapNASA();
    tab->actionSetupMap();
    tab->actionDoMapLocator();
    tab->actionShowGPS();
    tab->actionShowGPSWizard();
    EXPECT_EQ(calls, (QStringList{"selectNormal", "setupNormal", "selectNASA", "locator", "gpsLogs",
                                  "gpsWizard"}));

    OVSDocument *empty = open(0);
    ASSERT_NE(empty, nullptr);
    AlbumMapTab::of(*empty)->actionDoMapLocator();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MapTabTest, DragZoomFollowsTheWebMapAndShortensIt)
{
    OVSDocument *document = open(1);
    ASSERT_NE(document, nullptr);
    AlbumMapTab *tab = AlbumMapTab::of(*document);
    auto *web = new QWidget;
    tab->setWebMapView(web);
    EXPECT_EQ(document->webGMap(), web);
    auto *drawn = new QWidget;
    tab->setDrawnMapView(drawn);
    EXPECT_EQ(document->viewMap(), drawn);
    tab->actionSelectMapGoogle();
    // The heights compared below need a real layout, so the tab gets a size, the window is shown
    // and the map tab is brought to the front.
    tab->resize(600, 400);
    document->docWindow()->show();
    document->switchMainTab(AlbumWindow::MainTabMap);

    // The click checks the button first; when the service then returns false, the tab has to
    // uncheck it and keep the label hidden.
    RecordingMaps::pageLoaded = false;
    tab->buttonDragZoom()->click();
    EXPECT_FALSE(tab->buttonDragZoom()->isChecked()) << "a page not loaded turns it back";
    EXPECT_TRUE(tab->labelDragZoom()->isHidden());

    RecordingMaps::pageLoaded = true;
    // Measured while the label is still hidden, as the full height that view and label must share
    // afterwards.
    const int fullHeight = web->height();
    tab->buttonDragZoom()->click();
    EXPECT_TRUE(tab->buttonDragZoom()->isChecked());
    EXPECT_FALSE(tab->labelDragZoom()->isHidden());
    // The new layout arrives through the event loop, so the test waits until the view has shrunk.
    // The label takes its room from the view alone: with a label 20 high, a view of 380 becomes
    // 360.
    ASSERT_TRUE(AppTestEnvironment::pumpUntil([&] { return web->height() < fullHeight; }));
    EXPECT_EQ(web->height() + tab->labelDragZoom()->height(), fullHeight);
    EXPECT_EQ(web->width(), tab->tabMap()->currentWidget()->width());
    tab->buttonDragZoom()->click();
    EXPECT_TRUE(tab->labelDragZoom()->isHidden());
    // Looks at the last three calls, leaving out those made while the map was chosen and shown.
    // The first "dragZoom 1" is the refused click.
    EXPECT_EQ(calls.mid(calls.size() - 3), (QStringList{"dragZoom 1", "dragZoom 1", "dragZoom 0"}));
    document->docWindow()->hide();
}

} // namespace
