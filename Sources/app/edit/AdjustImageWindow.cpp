/*
 * Turns four slider positions into three 256-entry lookup tables and shows their effect on a
 * preview. Every change ends in redrawPreviewImage(), which first rebuilds the tables through
 * makeColorTable() and then has the view apply them. The tables are therefore up to date whenever
 * the sheet closes, and OK only has to end it. Code that moves the sliders itself blocks their
 * signals and redraws once afterwards.
 */
#include "app/edit/AdjustImageWindow.h"

#include "app/document/OVSDocumentController.h"
#include "app/edit/AdjustImageView.h"
#include "app/widgets/ToolWindowParts.h"
#include "platform/Resources.h"
#include "store/ui/BackgroundView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QSlider *slider(QWidget *parent, const char *name, int maximum)
{
    auto *made = new QSlider(Qt::Horizontal, parent);
    made->setObjectName(QLatin1String(name));
    // The maximum passed in is twice the neutral value, which puts neutral in the middle of the
    // track.
    made->setRange(0, maximum);
    made->setMinimumWidth(260);
    return made;
}

} // namespace

AdjustImageWindow::AdjustImageWindow(QWidget *window, OVSDocumentController *controller)
    : Sheet(window)
{
    setObjectName(QStringLiteral("AdjustImageWindow"));
    setWindowTitle(LocalizedString(QStringLiteral("AdjustImageTitle")));
    auto *layout = new QHBoxLayout(this);
    viewImage = new AdjustImageView(this);
    layout->addWidget(viewImage);
    auto *side = new QVBoxLayout;
    auto *form = new QFormLayout;
    sliderRed = slider(this, "sliderRed", 2 * kNeutralColour);
    sliderGreen = slider(this, "sliderGreen", 2 * kNeutralColour);
    sliderBlue = slider(this, "sliderBlue", 2 * kNeutralColour);
    sliderContrast = slider(this, "sliderContrast", 2 * kNeutralContrast);
    form->addRow(LocalizedString(QStringLiteral("AdjustRed")), sliderRed);
    form->addRow(LocalizedString(QStringLiteral("AdjustGreen")), sliderGreen);
    form->addRow(LocalizedString(QStringLiteral("AdjustBlue")), sliderBlue);
    checkKeepColorBalance =
        new QCheckBox(LocalizedString(QStringLiteral("KeepColorBalance")), this);
    checkKeepColorBalance->setObjectName(QStringLiteral("checkKeepColorBalance"));
    form->addRow(QString(), checkKeepColorBalance);
    form->addRow(LocalizedString(QStringLiteral("AdjustContrast")), sliderContrast);
    side->addLayout(form);
    buttonRevert = ToolWindowParts::button(this, "buttonRevert", "Revert");
    side->addWidget(buttonRevert, 0, Qt::AlignLeft);
    side->addStretch();
    side->addLayout(ToolWindowParts::buttonRow(this, &buttonCancel, &buttonOK, "buttonOK", "OK"));
    layout->addLayout(side);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    SetSheetBackground(this);

    for (QSlider *s : {sliderRed, sliderGreen, sliderBlue, sliderContrast})
        connect(s, &QSlider::valueChanged, this, &AdjustImageWindow::actionAdjustSlider);
    // clicked comes from the user's action and not from setChecked(), so ticking the box in code
    // does not level the sliders.
    connect(checkKeepColorBalance, &QCheckBox::clicked, this,
            &AdjustImageWindow::actionKeepColorBalance);
    connect(buttonRevert, &QPushButton::clicked, this, &AdjustImageWindow::actionDoRevert);
    connect(buttonOK, &QPushButton::clicked, this, &AdjustImageWindow::actionDoOK);
    connect(buttonCancel, &QPushButton::clicked, this, &AdjustImageWindow::actionDoCancel);
    // The controller must be set before the revert below, because that already makes tables and
    // copies them to it. The revert also moves the new sliders from 0 to neutral.
    awakeFromNib(controller ? controller : OVSDocumentController::sharedDocumentController());
    actionDoRevert();
}

void AdjustImageWindow::awakeFromNib(OVSDocumentController *documentController)
{
    controller = documentController;
}

// Each photo starts from neutral sliders. The redraw after loading is needed because the revert's
// own redraw ran before the new picture was there.
void AdjustImageWindow::initWithImageFile(const QString &path)
{
    actionDoRevert();
    viewImage->loadImageFromFile(path);
    redrawPreviewImage();
}

AdjustImageWindow::Table AdjustImageWindow::colourTable(int shift, float contrast)
{
    Table table{};
    for (int i = 0; i < 256; ++i) {
        // 278 is the neutral 150 plus the middle level 128, so at neutral with contrast 1 each
        // level maps to itself. With shift 170, level 100 gives -8 and then 120; with shift 150
        // and contrast 2 it gives -56 and then 72. Results beyond 0 to 255 are clamped.
        const float level = float(shift - 278 + i) * contrast;
        table[size_t(i)] = uint8_t(std::clamp(int(level) + 128, 0, 255));
    }
    return table;
}

void AdjustImageWindow::makeColorTable()
{
    // The slider counts percent: 100 gives 1.0, 150 gives 1.5, and 0 gives 0, which turns every
    // level into 128.
    const auto contrast = float((double(sliderContrast->value()) - 100.0) * 0.01 + 1.0);
    _tbR = colourTable(sliderRed->value(), contrast);
    _tbG = colourTable(sliderGreen->value(), contrast);
    _tbB = colourTable(sliderBlue->value(), contrast);
    // The pointer is a QPointer and becomes null if the controller is destroyed, so it is tested
    // at each use.
    if (controller) {
        controller->tbR() = _tbR;
        controller->tbG() = _tbG;
        controller->tbB() = _tbB;
    }
}

void AdjustImageWindow::redrawPreviewImage()
{
    makeColorTable();
    viewImage->adjustImageWithRGBTable(_tbR.data(), _tbG.data(), _tbB.data());
    viewImage->update();
}

void AdjustImageWindow::actionDoRevert()
{
    // With signals blocked, four sliders cause one redraw at the end and not one each. It also
    // keeps a ticked balance box from averaging colours that are only partly reset.
    for (QSlider *s : {sliderRed, sliderGreen, sliderBlue}) {
        const QSignalBlocker blocker(s);
        s->setValue(kNeutralColour);
    }
    {
        const QSignalBlocker blocker(sliderContrast);
        sliderContrast->setValue(kNeutralContrast);
    }
    redrawPreviewImage();
}

void AdjustImageWindow::balanceColours()
{
    // The mean is taken before any slider moves, and whole-number division drops the remainder:
    // 150, 150 and 181 all become 160. Without the blockers each setValue() could call
    // actionAdjustSlider() and come back here.
    const int mean = (sliderRed->value() + sliderGreen->value() + sliderBlue->value()) / 3;
    for (QSlider *s : {sliderRed, sliderGreen, sliderBlue}) {
        const QSignalBlocker blocker(s);
        s->setValue(mean);
    }
}

void AdjustImageWindow::actionAdjustSlider()
{
    if (checkKeepColorBalance->isChecked())
        balanceColours();
    redrawPreviewImage();
}

// Ticking the box levels the colours at once; unticking it leaves the sliders where they are.
void AdjustImageWindow::actionKeepColorBalance()
{
    if (!checkKeepColorBalance->isChecked())
        return;
    balanceColours();
    redrawPreviewImage();
}

void AdjustImageWindow::actionDoOK()
{
    endSheet(Sheet::OK);
}

void AdjustImageWindow::actionDoCancel()
{
    endSheet(Sheet::Cancel);
}
