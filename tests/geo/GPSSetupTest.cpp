// The logger setup window: its value rules (thresholds, rows, memory, range checks) and, with
// a simulated SkyTraq logger on a pseudo-terminal, reading, changing and erasing a logger.
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "SkytraqSimulator.h"
#include "geo/panel/GPSSetupValues.h"
#include "geo/panel/GPSSetupWindow.h"
#include "platform/ui/Alerts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {

using namespace GPSSetupValues;

// Feeds one logger reply through skytraqControls and hands the resulting controls to
// skytraqArguments, so the two conversions are checked as inverses before the limits are tried.
TEST(GPSSetupValues, SkytraqThresholdsRowsAndMemory)
{
    // 65535 in both limits of a pair turns that pair off, so speed and distance come out unchecked
    // and speed shows "0". Time stays on because MinTime holds 5, and a value found in the minimum
    // selects row 1. Memory is total minus left: 1000 - 250 = 750 sectors, or 75.0%.
    QMap<QString, qint64> info{
        {"MinSpeed", 65535},    {"MaxSpeed", 65535},    {"MinTime", 5},
        {"MaxTime", 65535},     {"MinDistance", 65535}, {"MaxDistance", 65535},
        {"TotalSectors", 1000}, {"LeftSectors", 250},   {"DatalogEnable", 1}};
    SkytraqControls c = skytraqControls(info);
    EXPECT_FALSE(c.speedOn);
    EXPECT_FALSE(c.distanceOn);
    EXPECT_TRUE(c.timeOn);
    EXPECT_EQ(c.row, 1);
    EXPECT_EQ(c.time, "5");
    EXPECT_EQ(c.speed, "0");
    EXPECT_EQ(c.memoryText, "75.0%");
    EXPECT_EQ(c.memoryMaximum, 1000);
    EXPECT_EQ(c.memoryValue, 750);
    EXPECT_TRUE(c.logging);

    // Fields not set here keep their defaults, and the whole structure is compared. Limits that
    // are switched off must therefore come back as exactly those defaults.
    SkytraqArguments unchanged;
    unchanged.minTime = 5;
    unchanged.datalogEnable = 1;
    EXPECT_EQ(skytraqArguments(c), unchanged);
    // The row decides which limit the typed number goes to. With row 0 the same "5" becomes
    // maxTime and minTime returns to its default.
    c.row = 0;
    SkytraqArguments maximum;
    maximum.maxTime = 5;
    maximum.datalogEnable = 1;
    EXPECT_EQ(skytraqArguments(c), maximum);

    struct Case
    {
        qint64 total, left;
        const char *text;
    };
    // A zero total, more sectors left than exist, or a negative count gives "?" and not a
    // nonsensical percentage. The valid extremes are all sectors left (0.0% used) and none left
    // (100.0% used).
    for (const Case &m : {Case{0, 0, "?"}, Case{100, 150, "?"}, Case{100, -1, "?"},
                          Case{100, 100, "0.0%"}, Case{3, 0, "100.0%"}}) {
        info["TotalSectors"] = m.total;
        info["LeftSectors"] = m.left;
        EXPECT_EQ(skytraqControls(info).memoryText, m.text) << m.total << "/" << m.left;
    }

    QString bad;
    // 65535 is the number that marks a limit as off, so it cannot also be typed as a time. The
    // refusal puts the field's name in the second argument, which may be omitted, as the "-1"
    // check does.
    c.time = "65535";
    EXPECT_FALSE(skytraqArguments(c, &bad));
    EXPECT_EQ(bad, "Time");
    c.time = "-1";
    EXPECT_FALSE(skytraqArguments(c));
}

TEST(GPSSetupValues, PhotoTrackrFields)
{
    const QMap<QString, QString> info{{"RecordingIntervalTime", ""},
                                      {"RecordingIntervalDistance", "50"},
                                      {"VibrationMode", "Off"},
                                      {"AutoWakeUpMode", "On"},
                                      {"TaggingFunction", "Off"},
                                      {"TaggingMode", "User"},
                                      {"IdleTime", "15"},
                                      {"Sleep", "5"},
                                      {"WakeUp", "1"},
                                      {"MinimumLoggingSpeed", "0"},
                                      {"FirmwareVersion", "1.2"}};
    PhotoTrackrControls c = photoTrackrControls(info);
    // The tags are not plain booleans: "Off" gives tag 1 and "On" gives tag 0, and the arguments
    // below turn them back into false and true.
    EXPECT_EQ(c.intervalTag, 1) << "an empty time interval shows the distance interval";
    EXPECT_EQ(c.vibrationTag, 1);
    EXPECT_EQ(c.autoWakeUpTag, 0);
    EXPECT_EQ(c.taggingFunctionTag, 1);
    EXPECT_EQ(c.taggingModeTag, 1);
    EXPECT_EQ(c.labels.value("FirmwareVersion"), "1.2");
    const auto sent = photoTrackrArguments(c);
    ASSERT_TRUE(sent);
    // The interval kind that was not chosen is sent with all 32 bits set, while the chosen
    // distance goes out as 50.
    EXPECT_EQ(sent->timeInterval, 0xFFFFFFFFu);
    EXPECT_EQ(sent->distanceInterval, 50u);
    EXPECT_FALSE(sent->vibration);
    EXPECT_TRUE(sent->autoWakeUp);
    EXPECT_EQ(sent->idleTime, 15);
    EXPECT_EQ(sent->sleep, 5);
    EXPECT_EQ(sent->taggingMode, 1);

    struct Case
    {
        // A pointer to member lets a case name the one field it breaks. The loop works on a fresh
        // copy of the valid controls, so the reported name can come from that field alone.
        QString PhotoTrackrControls::*field;
        const char *value;
        const char *bad;
    };
    const Case cases[] = {
        {&PhotoTrackrControls::sleep, "300", "Sleep"},
        {&PhotoTrackrControls::idleTime, "256", "IdleTime"},
        {&PhotoTrackrControls::wakeUp, "-1", "WakeUp"},
        {&PhotoTrackrControls::minimumLoggingSpeed, "fast", "MinimumLoggingSpeed"},
        {&PhotoTrackrControls::intervalDistance, "0", "RecordingIntervalDistance"},
    };
    for (const Case &k : cases) {
        PhotoTrackrControls wrong = c;
        wrong.*k.field = k.value;
        QString bad;
        EXPECT_FALSE(photoTrackrArguments(wrong, &bad)) << k.bad;
        EXPECT_EQ(bad, k.bad);
    }
    // 255 is the largest value accepted for this field; the table above shows 300 refused for it,
    // and 256 refused for IdleTime.
    c.sleep = "255";
    EXPECT_EQ(photoTrackrArguments(c)->sleep, 255);
}

class GPSSetupTest : public AppHomeFixture
{
protected:
    // Runs an action that talks to the logger and pumps events until the window reports the end of
    // the exchange. The result tells whether that end came, not whether the exchange succeeded.
    static bool talkAndWait(GPSSetupWindow &window, const std::function<void()> &action)
    {
        bool ended = false;
        // Connected before the action runs, so an exchange that ends inside the call is noticed
        // too. The single-shot connection keeps one wait from reacting to a later exchange.
        QObject::connect(
            &window, &GPSSetupWindow::exchangeEnded, &window, [&] { ended = true; },
            Qt::SingleShotConnection);
        action();
        return AppTestEnvironment::pumpUntil([&] { return ended; });
    }
};

TEST_F(GPSSetupTest, SkytraqReadRoundTripAndErase)
{
    SkytraqSimulator logger;
    ASSERT_TRUE(logger.start());
    GPSSetupWindow window;
    window.listGPSReceiverType();
    // Index 2 is the receiver type under which the window talks to the simulated SkyTraq logger.
    window.popupGPSReceiverType()->setCurrentIndex(2);
    window.listSerialPorts({logger.devicePath()});
    EXPECT_EQ(window.popupGPSSerialPort()->currentText(), "USB") << "no ttyUSB port: USB chosen";
    // The preselected "USB" entry would not reach the simulator, so its pseudo-terminal, listed
    // first, is chosen by hand.
    window.popupGPSSerialPort()->setCurrentIndex(0);
    ASSERT_EQ(window.getDeviceFileName(), logger.devicePath());

    ASSERT_TRUE(talkAndWait(window, [&] { window.actionSetupDevice(); }));
    ASSERT_NE(window.settingsWindow(), nullptr) << "the settings were read";
    SkytraqControls shown = window.skytraqShown();
    // Row 0 means the logger's values came from the maximum limits, by the row rule checked in the
    // first test.
    EXPECT_EQ(shown.row, 0);
    EXPECT_EQ(shown.time, "3600");
    EXPECT_EQ(shown.speed, "200");
    EXPECT_EQ(shown.distance, "1000");
    EXPECT_TRUE(shown.logging);

    shown.time = "600";
    window.setSkytraqShown(shown);
    ASSERT_TRUE(talkAndWait(window, [&] { window.actionSetupDeviceOK(); }));
    EXPECT_TRUE(Alerts::openAlerts().isEmpty());
    EXPECT_EQ(window.settingsWindow(), nullptr) << "written and closed";
    EXPECT_FALSE(logger.lastConfigWrite().isEmpty());

    // The settings window was closed by the write, so this is a new exchange, and "600" must come
    // from the logger and not from controls left on screen.
    ASSERT_TRUE(talkAndWait(window, [&] { window.actionSetupDevice(); }));
    ASSERT_NE(window.settingsWindow(), nullptr);
    EXPECT_EQ(window.skytraqShown().time, "600") << "read back from the logger";
    // A value the logger cannot hold is refused before anything is sent.
    shown = window.skytraqShown();
    // 70000 does not fit in the 16-bit range that ends at 65535.
    shown.speed = "70000";
    window.setSkytraqShown(shown);
    const QByteArray before = logger.lastConfigWrite();
    // Called without talkAndWait, since a refused value starts no exchange whose end could be
    // awaited. One alert and an unchanged last write show the refusal.
    window.actionSetupDeviceOK();
    EXPECT_EQ(Alerts::openAlerts().size(), 1);
    EXPECT_EQ(logger.lastConfigWrite(), before);
    window.actionSetupDeviceCancel();

    ASSERT_TRUE(talkAndWait(window, [&] { window.clearDeviceConfirmed(); }));
    EXPECT_TRUE(logger.erased());
}

TEST_F(GPSSetupTest, SilentLoggerSaysWhy)
{
    SkytraqSimulator logger;
    logger.setSilent(true);
    ASSERT_TRUE(logger.start());
    GPSSetupWindow window;
    window.listGPSReceiverType();
    window.popupGPSReceiverType()->setCurrentIndex(2);
    window.listSerialPorts({logger.devicePath()});
    window.popupGPSSerialPort()->setCurrentIndex(0);
    // The end of the exchange must be signalled even when no answer arrives, or this wait would
    // fail.
    ASSERT_TRUE(talkAndWait(window, [&] { window.actionSetupDevice(); }));
    EXPECT_EQ(window.settingsWindow(), nullptr);
    const QList<QMessageBox *> alerts = Alerts::openAlerts();
    // Stops the test on a wrong count, because the next line indexes the list.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_FALSE(alerts[0]->informativeText().isEmpty());
}

} // namespace
