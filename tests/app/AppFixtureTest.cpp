/*
 * Runs the shared fixture by hand inside a plain test. Settings and a window are prepared before
 * its SetUp; then an album, a panel, an unanswered alert and changed settings are left for its
 * TearDown, and the checks compare what remains with the state before.
 */
#include "AppFixture.h"

#include "AppTestEnvironment.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A fixture driven by hand, so that one test can look at what its teardown left.
class HandDriven : public AppFixture
{
public:
    using AppFixture::controller;
    using AppFixture::SetUp;
    using AppFixture::TearDown;
    // Pure virtual in the gtest base class, so it needs a body before the fixture can be created
    // as a local object.
    void TestBody() override {}
};

// One key for each way a setting can differ: removed, changed, added, and a list with other
// entries.
const QString kKept = QStringLiteral("AppFixtureTest.Kept");
const QString kChanged = QStringLiteral("AppFixtureTest.Changed");
const QString kAdded = QStringLiteral("AppFixtureTest.Added");
const QString kList = QStringLiteral("AppFixtureTest.List");

} // namespace

TEST(AppFixture, TheTeardownLeavesNoAlbumWindowAlertOrSettingBehind)
{
    AppTestEnvironment::home();
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setString(kKept, QStringLiteral("as it was"));
    defaults.setInteger(kChanged, 7);
    // The comma inside "b, c" checks that the restored list still has two entries and not three.
    defaults.setStringList(kList, {QStringLiteral("a"), QStringLiteral("b, c")});
    // Shown before SetUp, so it counts as a window from before the test.
    QWidget earlier;
    earlier.show();

    HandDriven fixture;
    fixture.SetUp();
    ASSERT_NE(fixture.controller, nullptr) << "started unless the fixture says otherwise";
    OVSDocument *album = fixture.controller->newDocumentAtPath(
        AppTestEnvironment::newFolder(QStringLiteral("fixture")) + QStringLiteral("/Left"));
    ASSERT_NE(album, nullptr);
    // A QPointer turns null when its widget is destroyed, which is what the checks after the
    // teardown ask.
    QPointer<QWidget> albumWindow = album->docWindow();
    albumWindow->show();
    auto *panel = new QWidget;
    // Without this attribute close() would only hide the panel, and its pointer would not turn
    // null.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->show();
    QPointer<QWidget> openedPanel = panel;
    Alerts::beginSheet({Alerts::Style::Informational,
                        QStringLiteral("Left"),
                        QStringLiteral("an alert nobody answered"),
                        {}},
                       nullptr);
    defaults.setInteger(kChanged, 8);
    defaults.setString(kAdded, QStringLiteral("new"));
    defaults.setStringList(kList, {QStringLiteral("other")});
    defaults.removeObjectForKey(kKept);

    fixture.TearDown();

    EXPECT_EQ(fixture.controller, nullptr);
    EXPECT_TRUE(albumWindow.isNull()) << "the album and its window are gone";
    EXPECT_TRUE(openedPanel.isNull()) << "a window the test opened is closed";
    EXPECT_TRUE(earlier.isVisible()) << "a window from before the test is left alone";
    EXPECT_TRUE(Alerts::openAlerts().isEmpty());
    EXPECT_EQ(defaults.stringForKey(kKept), QStringLiteral("as it was"));
    EXPECT_EQ(defaults.integerForKey(kChanged), 7);
    EXPECT_FALSE(defaults.containsKey(kAdded));
    EXPECT_EQ(defaults.stringListForKey(kList), QStringList({"a", "b, c"}));
    // The defaults are shared by the whole program, so the restored keys are removed for later
    // tests; kAdded is already gone.
    for (const QString &key : {kKept, kChanged, kList})
        defaults.removeObjectForKey(key);
}
