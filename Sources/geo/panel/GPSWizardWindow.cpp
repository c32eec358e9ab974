/*
 * Builds the wizard's window once, a column of checkable step cells beside a stack of pages, and
 * then just moves between the steps. The checked cell in the button group is the record of the
 * current step. The cells, Previous and Next all end in gotoStep, which brings the cell, page,
 * buttons and pop-ups into line with each other. The work itself goes to the panel: imports are
 * triggered through its own menu actions, the time zone is passed by index, and Next on the last
 * step starts the matching.
 */
#include "geo/panel/GPSWizardWindow.h"

#include "geo/gps/LogsTimeZone.h"
#include "geo/panel/GPSPanel.h"
#include "platform/Resources.h"
#include "platform/ui/WindowPlacement.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Steps count from 1 to 4 while the stacked pages count from 0 to 3; the constructor must add one
// page for each step.
constexpr int kSteps = 4;

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

} // namespace

GPSWizardWindow::GPSWizardWindow(GPSPanel &panel, QWidget *parent)
    : QWidget(parent, Qt::Window), panelGPSLogs(panel)
{
    setObjectName(QStringLiteral("gpsWizardWindow"));
    setWindowTitle(text("GPSWizard"));
    auto *layout = new QHBoxLayout(this);

    auto *stepColumn = new QVBoxLayout;
    // The group's ids are the step numbers, so checkedId() answers which step is shown.
    matrixSteps = new QButtonGroup(this);
    matrixSteps->setExclusive(true);
    for (int step = 1; step <= kSteps; ++step) {
        auto *cell = new QToolButton(this);
        cell->setText(LocalizedString(QStringLiteral("GPSWizardStep%1").arg(step)));
        cell->setCheckable(true);
        cell->setToolButtonStyle(Qt::ToolButtonTextOnly);
        cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        matrixSteps->addButton(cell, step);
        stepColumn->addWidget(cell);
    }
    stepColumn->addStretch();
    // idClicked comes from a click and not from setChecked(), so gotoStep can check a cell without
    // calling itself again.
    connect(matrixSteps, &QButtonGroup::idClicked, this,
            [this](int step) { actionSelectStep(step); });
    layout->addLayout(stepColumn);

    auto *right = new QVBoxLayout;
    _tabViewSteps = new QStackedWidget(this);
    _tabViewSteps->addWidget(makeStep("GPSWizardText1", nullptr));
    _popupImportGPSFiles = new QComboBox;
    _popupImportGPSFiles->setObjectName(QStringLiteral("popupImportGPSFiles"));
    // The first row is a title without an action; gotoStep takes a count of 1 to mean that the
    // imports are not listed yet.
    _popupImportGPSFiles->addItem(text("ImportGPSFiles"));
    connect(_popupImportGPSFiles, &QComboBox::activated, this, [this](int index) {
        const auto action = _popupImportGPSFiles->itemData(index).value<QAction *>();
        // Puts the title back, so the pop-up works like a menu. activated is sent for the user's
        // choices alone, so this does not re-enter the handler.
        _popupImportGPSFiles->setCurrentIndex(0);
        if (!action)
            return;
        // The panel holds this window as its import window for the length of the trigger and is
        // then reset, so imports begun elsewhere do not refer to the wizard.
        panelGPSLogs.setImportWindow(this);
        action->trigger();
        panelGPSLogs.setImportWindow(nullptr);
    });
    _tabViewSteps->addWidget(makeStep("GPSWizardText2", _popupImportGPSFiles));
    _popupTimeZone = new QComboBox;
    _popupTimeZone->setObjectName(QStringLiteral("popupTimeZone"));
    _popupTimeZone->addItems(LogsTimeZone::titles());
    // A starting value; gotoStep replaces it with the panel's own choice on reaching step 3.
    _popupTimeZone->setCurrentIndex(LogsTimeZone::kDefaultChoice);
    connect(_popupTimeZone, &QComboBox::activated, this, [this] { actionSelectTimeZone(); });
    _tabViewSteps->addWidget(makeStep("GPSWizardText3", _popupTimeZone));
    _tabViewSteps->addWidget(makeStep("GPSWizardText4", nullptr));
    right->addWidget(_tabViewSteps, 1);

    auto *buttons = new QHBoxLayout;
    auto *logManager = new QPushButton(text("ShowLogManager"), this);
    connect(logManager, &QPushButton::clicked, this, [this] { actionShowLogManager(); });
    buttons->addWidget(logManager);
    buttons->addStretch();
    _buttonPrevious = new QPushButton(text("Previous"), this);
    _buttonPrevious->setObjectName(QStringLiteral("buttonPrevious"));
    connect(_buttonPrevious, &QPushButton::clicked, this, [this] { actionPreviousStep(); });
    _buttonNext = new QPushButton(text("Next"), this);
    _buttonNext->setObjectName(QStringLiteral("buttonNext"));
    _buttonNext->setDefault(true);
    connect(_buttonNext, &QPushButton::clicked, this, [this] { actionNextStep(); });
    buttons->addWidget(_buttonPrevious);
    buttons->addWidget(_buttonNext);
    right->addLayout(buttons);
    layout->addLayout(right, 1);
    resize(620, 360);
    // Comes last because it uses the cells, pages, pop-ups and both buttons made above.
    gotoStep(1);
}

// Makes a page with the wrapped text on top and the optional control below it. The page has no
// parent until the stack takes it, and the control then belongs to the page.
QWidget *GPSWizardWindow::makeStep(const char *textKey, QWidget *control)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(text(textKey), page);
    label->setWordWrap(true);
    layout->addWidget(label);
    if (control) {
        control->setParent(page);
        layout->addWidget(control);
    }
    layout->addStretch();
    return page;
}

int GPSWizardWindow::currentStep() const
{
    return matrixSteps->checkedId();
}

// A step outside 1 to 4 changes nothing. Step 4, for example, checks cell 4, shows page 3, enables
// Previous and titles the Next button "GoAhead".
void GPSWizardWindow::gotoStep(int step)
{
    if (step < 1 || step > kSteps)
        return;
    matrixSteps->button(step)->setChecked(true);
    _tabViewSteps->setCurrentIndex(step - 1);
    _buttonPrevious->setEnabled(step != 1);
    _buttonNext->setText(text(step == kSteps ? "GoAhead" : "Next"));
    // Lists the imports on the first visit; later visits find more than the title row and leave
    // the list alone.
    if (step == 2 && _popupImportGPSFiles->count() <= 1)
        cloneMenuToImportGPSFiles();
    // Read again on each visit, since the zone may have been changed in the panel meanwhile.
    if (step == 3)
        _popupTimeZone->setCurrentIndex(panelGPSLogs.indexOfSelectedTimeZone());
}

void GPSWizardWindow::actionPreviousStep()
{
    if (currentStep() > 1)
        gotoStep(currentStep() - 1);
}

void GPSWizardWindow::actionNextStep()
{
    if (currentStep() < kSteps) {
        gotoStep(currentStep() + 1);
        return;
    }
    // Reached on the last step alone: the wizard is closed before the matching starts.
    close();
    panelGPSLogs.actionMatchAllPhotosWithAllTRKPTs();
}

void GPSWizardWindow::actionSelectStep(int step)
{
    gotoStep(step);
}

// The row number is handed over as it is, so this pop-up and the panel's list must keep the same
// order. The choice is set first, then the times are shown with it.
void GPSWizardWindow::actionSelectTimeZone()
{
    panelGPSLogs.selectTimeZoneAtIndex(_popupTimeZone->currentIndex());
    panelGPSLogs.actionShowTimeWithSelectedTimeZone();
}

void GPSWizardWindow::actionShowLogManager()
{
    panelGPSLogs.showCentred();
}

// Appends without clearing, so a second call would list the imports twice; gotoStep's count check
// prevents that. The rows hold pointers to the panel's actions, not copies.
void GPSWizardWindow::cloneMenuToImportGPSFiles()
{
    // The panel's own actions are listed, so that choosing one runs that import on the panel.
    for (QAction *action : panelGPSLogs.menuImportGPSFiles()->actions())
        if (!action->isSeparator())
            _popupImportGPSFiles->addItem(action->text(), QVariant::fromValue(action));
}

// Placed by the panel when that is visible, otherwise by the parent window.
void GPSWizardWindow::showCentred()
{
    WindowPlacement::showInFront(this, panelGPSLogs.isVisible() ? &panelGPSLogs : parentWidget());
}
