/*
 * Lets the user choose a signed offset in hours and shifts the capture times of the document's
 * selected items by it. The offset comes either from the spin box or from the calculation sheet,
 * which subtracts two entries of the zone table; both ways end in showOffset, which keeps the
 * displayed text and _dTimeRetrieve in step. The items stay untouched until actionDoContinue. The
 * constructor creates the widgets first and runs awakeFromNib last, because that fills the
 * selectors and resets the offset.
 */
#include "app/time/TimeDifferenceWindow.h"

#include "app/document/OVSDocument.h"
#include "app/time/CaptureTimeShift.h"
#include "app/widgets/ToolWindowParts.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"
#include "store/ZoneTable.h"
#include "store/ui/BackgroundView.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

} // namespace

TimeDifferenceWindow::TimeDifferenceWindow(OVSDocument *document, QWidget *window)
    : Sheet(window), document(document)
{
    setObjectName(QStringLiteral("TimeDifferenceWindow"));
    setWindowTitle(text("TimeDifferenceTitle"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text("MessageTimeDifference"), this));
    auto *row = new QHBoxLayout;
    fieldTimeRetrieve = new QLineEdit(this);
    fieldTimeRetrieve->setObjectName(QStringLiteral("fieldTimeRetrieve"));
    fieldTimeRetrieve->setReadOnly(true);
    stepperTimeRetrieve = new QDoubleSpinBox(this);
    stepperTimeRetrieve->setObjectName(QStringLiteral("stepperTimeRetrieve"));
    stepperTimeRetrieve->setRange(-48, 48);
    // Quarter hours reach zones such as +5:45, which is 5.75 here; with fewer than two decimals
    // the spin box would round such values.
    stepperTimeRetrieve->setSingleStep(0.25);
    stepperTimeRetrieve->setDecimals(2);
    row->addWidget(fieldTimeRetrieve, 1);
    row->addWidget(stepperTimeRetrieve);
    layout->addLayout(row);
    buttonCalculate = ToolWindowParts::button(this, "buttonCalculate", "CalculateFromZones");
    layout->addWidget(buttonCalculate);
    layout->addLayout(ToolWindowParts::buttonRow(this, &buttonCancel, &buttonContinue,
                                                 "buttonContinue", "Continue"));

    // calculationSheet hands the row widgets back through these two pointers. The casts below hold
    // because the factory makes a QComboBox for both rows; a row of another widget type would need
    // its own cast.
    QWidget *home = nullptr;
    QWidget *destination = nullptr;
    const ToolWindowParts::CalculationSheet calculation = ToolWindowParts::calculationSheet(
        this, {{"CameraTimeZone", &home}, {"PhotoTimeZone", &destination}},
        [](QWidget *parent, int row) {
            auto *selector = new QComboBox(parent);
            selector->setObjectName(row == 0 ? QStringLiteral("selectorHomeTZone")
                                             : QStringLiteral("selectorDestTZone"));
            return selector;
        });
    sheet = calculation.sheet;
    buttonDoCalculate = calculation.calculate;
    selectorHomeTZone = static_cast<QComboBox *>(home);
    selectorDestTZone = static_cast<QComboBox *>(destination);
    QPushButton *sheetCancel = calculation.cancel;

    connect(stepperTimeRetrieve, &QDoubleSpinBox::valueChanged, this,
            [this] { actionStepTimeRetrieve(); });
    connect(buttonCalculate, &QPushButton::clicked, this,
            &TimeDifferenceWindow::actionShowCalculateSheet);
    connect(buttonDoCalculate, &QPushButton::clicked, this,
            &TimeDifferenceWindow::actionDoCalculate);
    connect(sheetCancel, &QPushButton::clicked, sheet, [this] { sheet->endSheet(Sheet::Cancel); });
    connect(buttonContinue, &QPushButton::clicked, this, &TimeDifferenceWindow::actionDoContinue);
    connect(buttonCancel, &QPushButton::clicked, this, &TimeDifferenceWindow::actionDoCancel);
    awakeFromNib();
}

void TimeDifferenceWindow::awakeFromNib(const QDateTime &now)
{
    SetSheetBackground(this);
    _dTimeRetrieve = 0;
    {
        // Without the blocker, a reset from another value would run actionStepTimeRetrieve.
        const QSignalBlocker blocker(stepperTimeRetrieve);
        stepperTimeRetrieve->setValue(0);
    }
    fieldTimeRetrieve->setText(text("NoChange"));
    // This list and the selector entries share one index: entry k of either selector has its
    // offset at _dHoursFromGMT[k]. Both must be filled from the same table in the same order.
    _dHoursFromGMT.clear();
    for (int choice = 0; choice < ZoneTable::kChoiceCount; ++choice)
        _dHoursFromGMT.append(ZoneTable::offsetHoursOfChoice(choice));
    const QStringList titles = ZoneTable::titles();
    for (QComboBox *selector : {selectorHomeTZone, selectorDestTZone}) {
        selector->clear();
        selector->addItems(titles);
        // Stays selected when no zone in the loop below matches the computer's offset.
        selector->setCurrentIndex(30);
    }
    const int offset = now.offsetFromUtc();
    const bool daylight = now.isDaylightTime();
    // Only odd choices are tried in daylight time and only even ones otherwise, so an equal offset
    // of the other kind is not picked. The comparison is in seconds: 5.5 hours gives 19800, as
    // offsetFromUtc does. There is no break, so the last match wins.
    for (int k = daylight ? 1 : 0; k < ZoneTable::kChoiceCount; k += 2)
        if (_dHoursFromGMT[k] * 60 * 60 == double(offset)) {
            selectorHomeTZone->setCurrentIndex(k);
            selectorDestTZone->setCurrentIndex(k);
        }
}

// Sets text and value together but leaves the spin box alone, so callers that did not start from
// the spin box must set it themselves.
void TimeDifferenceWindow::showOffset(double hours)
{
    fieldTimeRetrieve->setText(CaptureTimeShift::offsetText(hours));
    _dTimeRetrieve = hours;
}

void TimeDifferenceWindow::actionStepTimeRetrieve()
{
    // A value stepped by hand is no longer a calculated one, so the highlight set by
    // actionDoCalculate goes.
    fieldTimeRetrieve->setBackgroundRole(QPalette::Base);
    fieldTimeRetrieve->setStyleSheet(QString());
    showOffset(stepperTimeRetrieve->value());
}

void TimeDifferenceWindow::actionShowCalculateSheet()
{
    sheet->beginSheet(this);
}

void TimeDifferenceWindow::actionDoCalculate()
{
    // Destination minus home: a camera set to +1 with photos taken at +9 gives +8, and the times
    // move forward. With no entry selected the index is -1, and value() then counts that zone as
    // 0.
    const double offset = _dHoursFromGMT.value(selectorDestTZone->currentIndex()) -
                          _dHoursFromGMT.value(selectorHomeTZone->currentIndex());
    {
        // The spin box only follows here; its signal would send the result through
        // actionStepTimeRetrieve as if stepped by hand.
        const QSignalBlocker blocker(stepperTimeRetrieve);
        stepperTimeRetrieve->setValue(offset);
    }
    showOffset(offset);
    sheet->endSheet(Sheet::OK);
    // Marked as calculated: the selection colour behind the text.
    fieldTimeRetrieve->setStyleSheet(
        QStringLiteral("background-color: palette(highlight); color: palette(highlighted-text);"));
}

void TimeDifferenceWindow::actionDoContinue()
{
    // The document is a QPointer and may have gone while the window was open. With no offset,
    // document or data list nothing is shifted, yet the sheet still ends with OK.
    if (_dTimeRetrieve != 0 && document && document->dataListHandle()) {
        CaptureTimeShift::Shift shift;
        // The direction travels apart from the hours and minutes, so an offset under one hour such
        // as -0.5 keeps its minus sign.
        shift.sign = _dTimeRetrieve > 0 ? 1 : -1;
        CaptureTimeShift::splitHours(_dTimeRetrieve, &shift.hours, &shift.minutes);
        CaptureTimeShift::shiftItems(*document->dataListHandle(), document->selectedItems(), shift);
    }
    endSheet(Sheet::OK);
}

void TimeDifferenceWindow::actionDoCancel()
{
    endSheet(Sheet::Cancel);
}
