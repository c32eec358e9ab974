/*
 * Checks the moving of capture dates in two layers: first the functions that shift a date text,
 * describe an offset and derive one from a GPS time, then the two windows that apply them to an
 * album. The rule throughout is that a shift moves the wall-clock fields and ignores summer time,
 * so tests that depend on a zone set TZ for their own scope. The window tests share a fixture that
 * opens a four-item album, waits until it is idle and clears its edited mark before the widgets
 * are driven.
 */
#include "AlbumFixture.h"
#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/import/AlbumToolCommands.h"
#include "app/time/CaptureTimeShift.h"
#include "app/time/TimeCorrector.h"
#include "app/time/TimeDifferenceWindow.h"
#include "platform/Resources.h"
#include "platform/Task.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>

namespace {

using AppTestEnvironment::newFolder;

// Builds the expected text from its pieces, so "-", "5:45" and "Hours" give "-5:45 " and the
// localized unit. Looking the unit up by key keeps the tests independent of the language in use.
QString hoursText(const char *sign, const char *clock, const char *unitKey)
{
    return QLatin1String(sign) + QLatin1String(clock) + QLatin1Char(' ') +
           LocalizedString(QLatin1String(unitKey));
}

// The computer's zone for one test; the next test gets the one it had.
class ZoneForTest
{
public:
    // The old value is read in the initializers, before the body overwrites it. tzset() then makes
    // the C library take up the new TZ.
    explicit ZoneForTest(const char *zone)
        : saved(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneForTest()
    {
        // An unset TZ and an empty one both read back as an empty array, so the separate flag
        // decides between restoring and removing it.
        if (had)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        // Without this second call the C library could go on using the test's zone after the
        // variable is back.
        tzset();
    }

private:
    QByteArray saved;
    bool had;
};

// GNU date as the second opinion: the wall-clock fields moved as UTC.
QString dateShifted(const QString &time, const QString &by)
{
    // With -u and the "UTC" suffix, date both reads and prints in a zone without summer time, so
    // "2008-03-30 01:30:00" and "+2 hours" give 03:30:00 whatever TZ says.
    const Task::Result result =
        Task::run(QStringLiteral("date"),
                  {QStringLiteral("-u"), QStringLiteral("-d"), time + QStringLiteral(" UTC ") + by,
                   QStringLiteral("+%F %T")},
                  30000);
    return QString::fromUtf8(result.standardOutput).trimmed();
}

TEST(CaptureTimeShift, OffsetTextsAndShiftsAcrossSummerTime)
{
    // The fraction becomes minutes: 0.5 is 30 and 0.75 is 45. The singular unit belongs to one
    // hour in either direction, and zero has its own word without sign or clock.
    EXPECT_EQ(CaptureTimeShift::offsetText(9.5), hoursText("+", "9:30", "Hours"));
    EXPECT_EQ(CaptureTimeShift::offsetText(-1), hoursText("-", "1:00", "Hour"));
    EXPECT_EQ(CaptureTimeShift::offsetText(1), hoursText("+", "1:00", "Hour"));
    EXPECT_EQ(CaptureTimeShift::offsetText(-5.75), hoursText("-", "5:45", "Hours"));
    EXPECT_EQ(CaptureTimeShift::offsetText(0), LocalizedString(QStringLiteral("NoChange")));

    // Berlin moved its clocks from 02:00 to 03:00 on 2008-03-30 and back on 2008-10-26.
    const ZoneForTest berlin("Europe/Berlin");
    struct Case
    {
        const char *what;
        const char *from;
        // The order is sign, days, hours, minutes, seconds. The sign covers all four amounts,
        // which stay positive: {-1, 1, 1, 1, 5} goes back by 1 day, 1 hour, 1 minute and 5
        // seconds.
        CaptureTimeShift::Shift shift;
        const char *by; // for date(1)
    };
    // Some rows start from or land on 02:30 or 02:15 on 2008-03-30, times Berlin's clocks skipped.
    // They must still be shifted as plain fields: 02:30 plus one hour is 03:30, and 04:15 less two
    // hours is 02:15.
    const Case cases[] = {
        {"+9.5 hours", "2008-05-01 20:15:00", {1, 0, 9, 30, 0}, "+9 hours 30 minutes"},
        {"-1 hour", "2008-05-01 20:15:00", {-1, 0, 1, 0, 0}, "-1 hour"},
        {"across spring forward", "2008-03-30 01:30:00", {1, 0, 2, 0, 0}, "+2 hours"},
        {"out of the skipped hour", "2008-03-30 02:30:00", {1, 0, 1, 0, 0}, "+1 hour"},
        {"back into the skipped hour", "2008-03-30 04:15:00", {-1, 0, 2, 0, 0}, "-2 hours"},
        {"across fall back", "2008-10-26 01:30:00", {1, 0, 3, 0, 0}, "+3 hours"},
        {"days across the change", "2008-03-29 12:00:00", {1, 2, 0, 0, 0}, "+2 days"},
        {"into the new year", "2008-12-31 23:30:00", {1, 0, 1, 0, 0}, "+1 hour"},
        {"back to a leap day", "2008-03-01 00:10:00", {-1, 0, 0, 20, 0}, "-20 minutes"},
        {"1 d 1 h 1 min 5 s back",
         "2008-05-02 13:01:05",
         {-1, 1, 1, 1, 5},
         "-1 day -1 hour -1 minute -5 seconds"},
    };
    for (const Case &c : cases) {
        const std::optional<QString> shifted =
            CaptureTimeShift::shiftedCaptureDate(QLatin1String(c.from), c.shift);
        ASSERT_TRUE(shifted.has_value()) << c.what;
        EXPECT_EQ(*shifted, dateShifted(QLatin1String(c.from), QLatin1String(c.by))) << c.what;
    }
    // A literal answer that does not depend on the date program. Counting elapsed time in Berlin
    // would give 04:30 here, because one of the hours was skipped.
    EXPECT_EQ(*CaptureTimeShift::shiftedCaptureDate(QStringLiteral("2008-03-30 01:30:00"),
                                                    {1, 0, 2, 0, 0}),
              QStringLiteral("2008-03-30 03:30:00"));
    // Nearly every text breaks the "yyyy-MM-dd hh:mm:ss" form or a field's range in one place,
    // such as February 30, hour 24, a "T" separator or a leading space. Such input must give no
    // value, not a corrected date.
    for (const char *unreadable :
         {"", "2008-05-01", "2008-13-01 10:00:00", "2008-05-01T10:00:00", "2008-02-30 10:00:00",
          "2008-05-01 24:00:00", "2008-05-01 10:60:00", "2008-05-01 10:00:61",
          "2008/05/01 10:00:00", "+008-05-01 10:00:00", "2008-05-01 10:00:0x",
          " 2008-05-01 10:00:00"})
        EXPECT_FALSE(
            CaptureTimeShift::shiftedCaptureDate(QLatin1String(unreadable), {1, 0, 1, 0, 0}))
            << unreadable;
}

TEST(CaptureTimeShift, OffsetFromAGpsTime)
{
    struct Case
    {
        const char *gps, *camera;
        int sign, days, hours, minutes, seconds;
    };
    // The offset is GPS time minus camera time, so a camera that runs ahead gets sign -1. Equal
    // times give sign 1 with zero amounts. The last row spans the spring change and counts two
    // hours on the clock, though only one passed.
    const Case cases[] = {
        {"2008-05-01 12:00:00", "2008-05-02 13:01:05", -1, 1, 1, 1, 5},
        {"2008-05-02 13:01:05", "2008-05-01 12:00:00", 1, 1, 1, 1, 5},
        {"2008-05-01 12:00:00", "2008-05-01 12:00:00", 1, 0, 0, 0, 0},
        {"2008-03-30 03:30:00", "2008-03-30 01:30:00", 1, 0, 2, 0, 0},
    };
    const ZoneForTest berlin("Europe/Berlin");
    for (const Case &c : cases) {
        const auto offset =
            CaptureTimeShift::offsetBetween(QLatin1String(c.gps), QLatin1String(c.camera));
        ASSERT_TRUE(offset.has_value()) << c.gps;
        EXPECT_EQ(offset->sign, c.sign) << c.gps;
        EXPECT_EQ(offset->days, c.days) << c.gps;
        EXPECT_EQ(offset->hours, c.hours) << c.gps;
        EXPECT_EQ(offset->minutes, c.minutes) << c.gps;
        EXPECT_EQ(offset->seconds, c.seconds) << c.gps;
    }
    EXPECT_FALSE(CaptureTimeShift::offsetBetween(QStringLiteral("noon"),
                                                 QStringLiteral("2008-05-01 12:00:00")));
}

// Opens an album whose item ids run from 1 to 4. Item 3 has no capture date and item 4 is outside
// the default selection, so a command can be seen to leave both alone.
class TimeShiftWindowTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        AlbumToolCommands::install(*controller);
        const QList<AlbumFixture::Values> items = {
            {{"File", "a.jpg"}, {"CaptureDate", "2008-05-01 20:15:00"}},
            {{"File", "b.jpg"}, {"CaptureDate", "2008-03-30 01:30:00"}},
            {{"File", "c.jpg"}},
            {{"File", "d.jpg"}, {"CaptureDate", "2008-05-02 13:01:05"}},
        };
        const QString package = AlbumFixture::write(newFolder(QStringLiteral("albums")),
                                                    QStringLiteral("Shift"), items);
        document = controller->openDocumentWithContentsOfFile(package);
        ASSERT_NE(document, nullptr);
        AppTestEnvironment::runPendingTimers();
        // Whatever the opening started (a job, its sheet) ends before the commands are used.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !document->isBusyNow(); }));
        // The lambda reads the selection at each call, so a test can assign a new one after set-up
        // and the commands will see it.
        document->setSelectionProvider([this] { return selection; });
        // Clears the mark last, so that a later isDocumentEdited() reports the command under test
        // and not the opening.
        document->updateChangeCount(OVSDocument::ChangeCleared);
    }

    // Item ids start at 1, hence the inclusive upper bound. An item without a date adds an empty
    // string, so list position i belongs to id i + 1.
    QStringList dates() const
    {
        QStringList list;
        for (int id = 1; id <= document->dataListHandle()->getItemCount(); ++id)
            list.append(document->dataListHandle()->getItemByID(QStringLiteral("CaptureDate"), id));
        return list;
    }

    OVSDocument *document = nullptr;
    QList<int> selection{1, 2, 3};
};

TEST_F(TimeShiftWindowTest, TimeDifferenceShiftsTheSelectedItems)
{
    const ZoneForTest berlin("Europe/Berlin");
    AlbumToolCommands &commands = AlbumToolCommands::of(*document);
    commands.actionDoTimeDifferenceRetrieve();
    TimeDifferenceWindow *window = commands.timeDifferenceWindow();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(document->isBusyNow());
    EXPECT_EQ(window->fieldTimeRetrieve->text(), LocalizedString(QStringLiteral("NoChange")));

    // The zones: camera at GMT+1 standard, photos at GMT+9: +8.
    window->buttonCalculate->click();
    ASSERT_TRUE(window->sheet->isVisible());
    // Each zone has two entries, standard time and then daylight time, so zone n counted from 1
    // has its standard entry at 2 * (n - 1): 32 for zone 17 and 62 for zone 32.
    window->selectorHomeTZone->setCurrentIndex(2 * (17 - 1));
    window->selectorDestTZone->setCurrentIndex(2 * (32 - 1));
    window->buttonDoCalculate->click();
    EXPECT_FALSE(window->sheet->isVisible());
    EXPECT_EQ(window->stepperTimeRetrieve->value(), 8);
    EXPECT_EQ(window->fieldTimeRetrieve->text(), hoursText("+", "8:00", "Hours"));

    // Setting the stepper by hand replaces the calculated 8, and the text beside it must follow.
    window->stepperTimeRetrieve->setValue(9.5);
    EXPECT_EQ(window->fieldTimeRetrieve->text(), hoursText("+", "9:30", "Hours"));
    window->buttonContinue->click();
    EXPECT_FALSE(window->isVisible());
    // 20:15 plus 9:30 is 05:45 on the next day, and 01:30 becomes 11:00 straight across the spring
    // change. The undated item stays empty and the unselected fourth keeps its date.
    EXPECT_EQ(dates(), (QStringList{"2008-05-02 05:45:00", "2008-03-30 11:00:00", "",
                                    "2008-05-02 13:01:05"}));
    EXPECT_TRUE(document->isDocumentEdited());

    // The window keeps its offset; Cancel changes nothing.
    document->updateChangeCount(OVSDocument::ChangeCleared);
    commands.actionDoTimeDifferenceRetrieve();
    // The kept 9.5 makes the Cancel check count: had it been applied again, the first date would
    // read 15:15.
    EXPECT_EQ(window->timeRetrieve(), 9.5);
    window->buttonCancel->click();
    EXPECT_EQ(dates().first(), QStringLiteral("2008-05-02 05:45:00"));
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST_F(TimeShiftWindowTest, ZoneDefaultFollowsTheComputersZone)
{
    struct Case
    {
        const char *zone;
        QDateTime now;
        int index;
    };
    // Daylight entries have odd indexes, so Berlin expects 35 in July and 34 in January. Kolkata,
    // at five and a half hours, expects 48.
    const Case cases[] = {
        {"Asia/Kolkata", QDateTime(QDate(2008, 5, 1), QTime(12, 0)), 2 * (25 - 1)},
        {"UTC", QDateTime(QDate(2008, 5, 1), QTime(12, 0)), 2 * (16 - 1)},
        // Summer in Berlin: 2 hours, daylight: the daylight entry of a GMT+1 zone; the last
        // of the two GMT+1 zones wins.
        {"Europe/Berlin", QDateTime(QDate(2008, 7, 1), QTime(12, 0)), 2 * (18 - 1) + 1},
        {"Europe/Berlin", QDateTime(QDate(2008, 1, 1), QTime(12, 0)), 2 * (18 - 1)},
    };
    TimeDifferenceWindow *window = AlbumToolCommands::of(*document).timeDifferenceWindow();
    for (const Case &c : cases) {
        const ZoneForTest zone(c.zone);
        // The time is rebuilt from its fields as local time while the case's zone is in force,
        // because the table was filled before that zone was set.
        window->awakeFromNib(QDateTime(c.now.date(), c.now.time(), Qt::LocalTime));
        EXPECT_EQ(window->selectorHomeTZone->currentIndex(), c.index) << c.zone;
        EXPECT_EQ(window->selectorDestTZone->currentIndex(), c.index) << c.zone;
        // The same window is set up again for every case, so a steady 82 also shows that the lists
        // are not appended to a second time.
        EXPECT_EQ(window->selectorHomeTZone->count(), 82);
    }
}

TEST_F(TimeShiftWindowTest, CorrectorTakesItsOffsetFromAGpsTime)
{
    // Item 4 is made both selected and current; its date is the camera time that the sheet must
    // show.
    selection = {4};
    document->setCurrentItem(4);
    AlbumToolCommands &commands = AlbumToolCommands::of(*document);
    commands.actionDoTimeCorrector();
    TimeCorrector *window = commands.timeCorrector();
    ASSERT_TRUE(window->isVisible());
    window->buttonCalculate->click();
    EXPECT_EQ(window->textFieldCameraTime->text(), QStringLiteral("2008-05-02 13:01:05"));

    window->textFieldGPSTime->setText(QStringLiteral("twelve o'clock"));
    window->buttonDoCalculate->click();
    EXPECT_TRUE(window->sheet->isVisible()); // a beep, and the sheet stays
    window->textFieldGPSTime->setText(QStringLiteral("2008-05-01 12:00:00"));
    window->buttonDoCalculate->click();
    EXPECT_FALSE(window->sheet->isVisible());
    EXPECT_TRUE(window->optionSub->isChecked());
    EXPECT_FALSE(window->optionPlus->isChecked());
    // Pairs each text field with its stepper, in the order of the expected numbers below.
    const QList<std::pair<QLineEdit *, QSpinBox *>> numbers = {
        {window->textFieldDays, window->stepDays},
        {window->textFieldHours, window->stepHours},
        {window->textFieldMins, window->stepMins},
        {window->textFieldSecs, window->stepSesc}};
    // The units read alike: Days, Hours, Minutes, Seconds.
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    for (const auto &[field, stepper] : numbers) {
        // Labels are found through their buddy, not their position. The init capture is there
        // because a lambda cannot portably capture a structured binding by name.
        const auto label = std::find_if(labels.begin(), labels.end(),
                                        [field = field](QLabel *l) { return l->buddy() == field; });
        ASSERT_NE(label, labels.end()) << field->objectName().toStdString();
        EXPECT_TRUE((*label)->text().front().isUpper()) << (*label)->text().toStdString();
    }
    const int expected[] = {1, 1, 1, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(numbers[i].first->text(), QString::number(expected[i])) << i;
        EXPECT_EQ(numbers[i].second->value(), expected[i]) << i;
    }
    window->buttonProcess->click();
    EXPECT_FALSE(window->isVisible());
    // 2008-05-02 13:01:05 less 1 day, 1 hour, 1 minute and 5 seconds is exactly the GPS time typed
    // above.
    EXPECT_EQ(dates().last(), QStringLiteral("2008-05-01 12:00:00"));
    EXPECT_TRUE(document->isDocumentEdited());

    // A stepper and a typed field each keep their partner; all zero changes nothing but
    // still marks the album changed.
    document->updateChangeCount(OVSDocument::ChangeCleared);
    commands.actionDoTimeCorrector();
    window->stepHours->setValue(3);
    EXPECT_EQ(window->textFieldHours->text(), QStringLiteral("3"));
    window->textFieldHours->setText(QStringLiteral("0"));
    // setText() does not emit editingFinished, so the end of editing is called directly to carry
    // the typed 0 over to the stepper.
    window->controlTextShouldEndEditing(1);
    EXPECT_EQ(window->stepHours->value(), 0);
    for (QLineEdit *field : {window->textFieldDays, window->textFieldMins, window->textFieldSecs})
        field->setText(QStringLiteral("0"));
    window->buttonProcess->click();
    EXPECT_EQ(dates().last(), QStringLiteral("2008-05-01 12:00:00"));
    EXPECT_TRUE(document->isDocumentEdited());
}

} // namespace
