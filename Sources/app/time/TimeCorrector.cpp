/*
 * Runs the sheet that shifts the capture dates of the selected items. Each of the four amounts has
 * a text field and a spin box kept equal through setNumber, whichever of them the user changes;
 * the text fields are what is read in the end. A second sheet works out the amounts from a GPS
 * time and a camera time and only fills in the first sheet. Nothing reaches the album until
 * actionDoProcess hands the direction and amounts to CaptureTimeShift.
 */
#include "app/time/TimeCorrector.h"

#include "app/document/OVSDocument.h"
#include "app/time/CaptureTimeShift.h"
#include "app/widgets/ToolWindowParts.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"
#include "store/ui/BackgroundView.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// The field's number as the text begins with it (0 when it does not).
double decimalValue(const QLineEdit *field)
{
    // The whole trimmed text has to be a number, so an empty field counts as 0. The C locale keeps
    // the reading independent of the user's language settings.
    bool ok = false;
    const double value = QLocale::c().toDouble(field->text().trimmed(), &ok);
    return ok ? value : 0;
}

int integerValue(const QLineEdit *field)
{
    return int(decimalValue(field));
}

} // namespace

TimeCorrector::TimeCorrector(OVSDocument *document, QWidget *window)
    : Sheet(window), document(document)
{
    setObjectName(QStringLiteral("TimeCorrector"));
    setWindowTitle(text("TimeCorrectorTitle"));
    auto *layout = new QVBoxLayout(this);
    optionPlus = new QRadioButton(text("AddTime"), this);
    optionPlus->setObjectName(QStringLiteral("optionPlus"));
    optionSub = new QRadioButton(text("SubtractTime"), this);
    optionSub->setObjectName(QStringLiteral("optionSub"));
    // Each toggles the other itself, as two separate buttons of the layout do.
    optionPlus->setAutoExclusive(false);
    optionSub->setAutoExclusive(false);
    optionPlus->setChecked(true);
    auto *direction = new QHBoxLayout;
    direction->addWidget(optionPlus);
    direction->addWidget(optionSub);
    layout->addLayout(direction);

    auto *grid = new QGridLayout;
    // The addresses of the member pointers stand in the table, so the loop below can create each
    // pair of widgets and store it in its members.
    struct Row
    {
        const char *label, *field, *stepper;
        QLineEdit **fieldOut;
        QSpinBox **stepperOut;
    };
    const Row rows[] = {
        {"Days", "textFieldDays", "stepDays", &textFieldDays, &stepDays},
        {"UnitHours", "textFieldHours", "stepHours", &textFieldHours, &stepHours},
        {"Minutes", "textFieldMins", "stepMins", &textFieldMins, &stepMins},
        {"Seconds", "textFieldSecs", "stepSesc", &textFieldSecs, &stepSesc},
    };
    // Numbers the rows from 0 in table order, both as the grid row and as the tag that
    // controlTextShouldEndEditing switches on; reordering the table means changing those cases
    // too.
    int tag = 0;
    for (const Row &row : rows) {
        auto *field = new QLineEdit(QStringLiteral("0"), this);
        field->setObjectName(QLatin1String(row.field));
        // The same range as the stepper's, so a typed number is not clamped when it is copied
        // there. An empty field does not satisfy the validator and so sends no editingFinished,
        // but it still reads as 0.
        field->setValidator(new QIntValidator(0, 99999, field));
        auto *stepper = new QSpinBox(this);
        stepper->setObjectName(QLatin1String(row.stepper));
        stepper->setRange(0, 99999);
        stepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        auto *label = new QLabel(text(row.label), this);
        label->setBuddy(field);
        grid->addWidget(label, tag, 0);
        grid->addWidget(field, tag, 1);
        grid->addWidget(stepper, tag, 2);
        *row.fieldOut = field;
        *row.stepperOut = stepper;
        // The tag is captured by value: each connection keeps its own row number after the loop
        // has moved on.
        connect(field, &QLineEdit::editingFinished, this,
                [this, tag] { controlTextShouldEndEditing(tag); });
        ++tag;
    }
    layout->addLayout(grid);
    buttonCalculate = ToolWindowParts::button(this, "buttonCalculate", "CalculateFromGPSTime");
    layout->addWidget(buttonCalculate);
    layout->addLayout(ToolWindowParts::buttonRow(this, &buttonCancel, &buttonProcess,
                                                 "buttonProcess", "Continue"));

    // Filled in through their addresses by calculationSheet. The function passed to it makes a
    // QLineEdit for each row, which is what allows the static casts further down.
    QWidget *gps = nullptr;
    QWidget *camera = nullptr;
    const ToolWindowParts::CalculationSheet calculation = ToolWindowParts::calculationSheet(
        this, {{"GPSTime", &gps}, {"CameraTime", &camera}}, [](QWidget *parent, int row) {
            auto *field = new QLineEdit(parent);
            field->setObjectName(row == 0 ? QStringLiteral("textFieldGPSTime")
                                          : QStringLiteral("textFieldCameraTime"));
            field->setPlaceholderText(QStringLiteral("yyyy-mm-dd hh:mm:ss"));
            return field;
        });
    sheet = calculation.sheet;
    buttonDoCalculate = calculation.calculate;
    textFieldGPSTime = static_cast<QLineEdit *>(gps);
    textFieldCameraTime = static_cast<QLineEdit *>(camera);
    // Needed only for the connection below, so it is not kept as a member.
    QPushButton *sheetCancel = calculation.cancel;

    connect(stepDays, &QSpinBox::valueChanged, this, [this] { actionChangeDays(); });
    connect(stepHours, &QSpinBox::valueChanged, this, [this] { actionChangeHours(); });
    connect(stepMins, &QSpinBox::valueChanged, this, [this] { actionChangeMins(); });
    connect(stepSesc, &QSpinBox::valueChanged, this, [this] { actionChangeSecs(); });
    // The clicked signal comes from the user's click and not from setChecked, so the two handlers
    // can set both buttons without calling each other.
    connect(optionPlus, &QRadioButton::clicked, this, &TimeCorrector::actionDoSelectedPlus);
    connect(optionSub, &QRadioButton::clicked, this, &TimeCorrector::actionDoSelectedSub);
    connect(buttonProcess, &QPushButton::clicked, this, &TimeCorrector::actionDoProcess);
    connect(buttonCancel, &QPushButton::clicked, this, &TimeCorrector::actionDoCancel);
    connect(buttonCalculate, &QPushButton::clicked, this, &TimeCorrector::actionShowCalculateSheet);
    connect(buttonDoCalculate, &QPushButton::clicked, this,
            &TimeCorrector::actionDoCalculateTimeOffset);
    connect(sheetCancel, &QPushButton::clicked, this, &TimeCorrector::actionDoCalculateCancel);
    SetSheetBackground(this);
}

void TimeCorrector::setNumber(QLineEdit *field, QSpinBox *stepper, int value)
{
    field->setText(QString::number(value));
    // Without the blocker, setValue would send valueChanged and come back here through the
    // actionChange methods.
    const QSignalBlocker blocker(stepper);
    stepper->setValue(value);
}

void TimeCorrector::setDaysNumber(int value)
{
    setNumber(textFieldDays, stepDays, value);
}
void TimeCorrector::setHoursNumber(int value)
{
    setNumber(textFieldHours, stepHours, value);
}
void TimeCorrector::setMinsNumber(int value)
{
    setNumber(textFieldMins, stepMins, value);
}
void TimeCorrector::setSescNumber(int value)
{
    setNumber(textFieldSecs, stepSesc, value);
}

void TimeCorrector::actionChangeDays()
{
    // The stepper already has this value, so in effect only the text field changes.
    setDaysNumber(stepDays->value());
}
void TimeCorrector::actionChangeHours()
{
    setHoursNumber(stepHours->value());
}
void TimeCorrector::actionChangeMins()
{
    setMinsNumber(stepMins->value());
}
void TimeCorrector::actionChangeSecs()
{
    setSescNumber(stepSesc->value());
}

// Rewrites the finished text as a plain whole number and brings the stepper along: "007" becomes
// "7" in both. The result is always true, and the connections made in the constructor ignore it.
bool TimeCorrector::controlTextShouldEndEditing(int tag)
{
    switch (tag) {
    case 0:
        setDaysNumber(integerValue(textFieldDays));
        break;
    case 1:
        setHoursNumber(integerValue(textFieldHours));
        break;
    case 2:
        setMinsNumber(integerValue(textFieldMins));
        break;
    case 3:
        setSescNumber(integerValue(textFieldSecs));
        break;
    default:
        break;
    }
    return true;
}

void TimeCorrector::actionDoSelectedPlus()
{
    // A click on a button that is already checked unchecks it, as auto-exclusion is off. Setting
    // both states here checks it again and leaves exactly one direction chosen.
    optionPlus->setChecked(true);
    optionSub->setChecked(false);
}

void TimeCorrector::actionDoSelectedSub()
{
    optionPlus->setChecked(false);
    optionSub->setChecked(true);
}

void TimeCorrector::actionDoProcess()
{
    const int sign = optionPlus->isChecked() ? 1 : -1;
    // The amount in days, where 12 hours count as 0.5. It serves only to tell whether there is
    // anything to shift; the shift itself uses the whole numbers below, so no rounding of these
    // fractions reaches a date.
    const double total =
        sign * (decimalValue(textFieldDays) + decimalValue(textFieldHours) / 24 +
                decimalValue(textFieldMins) / 1440 + decimalValue(textFieldSecs) / 86400);
    if (total != 0 && document && document->dataListHandle()) {
        CaptureTimeShift::Shift shift;
        shift.sign = sign;
        // Amounts are passed on as typed, without carrying: 90 minutes stay 90, and the shift
        // turns them into seconds.
        shift.days = integerValue(textFieldDays);
        shift.hours = integerValue(textFieldHours);
        shift.minutes = integerValue(textFieldMins);
        shift.seconds = integerValue(textFieldSecs);
        CaptureTimeShift::shiftItems(*document->dataListHandle(), document->selectedItems(), shift);
    }
    // The sheet closes with OK even if nothing was shifted, be it for zero amounts or a missing
    // document.
    endSheet(Sheet::OK);
}

void TimeCorrector::actionDoCancel()
{
    endSheet(Sheet::Cancel);
}

void TimeCorrector::actionShowCalculateSheet()
{
    // Starts from the current item's own capture date, so usually just the GPS time has to be
    // typed. That field is not reset and keeps its earlier text.
    textFieldCameraTime->setText(document ? document->getCurrentItem(QStringLiteral("CaptureDate"))
                                          : QString());
    sheet->beginSheet(this);
}

void TimeCorrector::actionDoCalculateCancel()
{
    // Ends the inner sheet alone; the direction and amounts of the corrector stay as they were.
    sheet->endSheet(Sheet::Cancel);
}

void TimeCorrector::actionDoCalculateTimeOffset()
{
    const std::optional<CaptureTimeShift::Shift> offset =
        CaptureTimeShift::offsetBetween(textFieldGPSTime->text(), textFieldCameraTime->text());
    // A time that cannot be read leaves the sheet open with both texts in place, so that they can
    // be corrected.
    if (!offset) {
        QApplication::beep();
        return;
    }
    // The sign goes to the buttons and the amounts to the fields. GPS 2024-05-02 10:00:00 against
    // camera 2024-05-01 08:30:00 selects adding, with 1 day, 1 hour and 30 minutes.
    if (offset->sign > 0)
        actionDoSelectedPlus();
    else
        actionDoSelectedSub();
    setDaysNumber(offset->days);
    setHoursNumber(offset->hours);
    setMinsNumber(offset->minutes);
    setSescNumber(offset->seconds);
    // The dates are still unchanged at this point; the user can adjust the numbers before
    // continuing.
    sheet->endSheet(Sheet::OK);
}
