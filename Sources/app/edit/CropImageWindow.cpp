/*
 * Builds the crop sheet around its view and wires the controls to it. A ratio button reshapes the
 * view's box, the view's loadedChanged signal switches OK on or off, and OK stores the box in
 * photo pixels before it ends the sheet. Whoever handles the end reads that stored rectangle, so
 * it counts only after an OK.
 */
#include "app/edit/CropImageWindow.h"

#include "app/edit/CropImageView.h"
#include "app/widgets/ToolWindowParts.h"
#include "platform/Resources.h"
#include "store/ui/BackgroundView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CropImageWindow::CropImageWindow(QWidget *window) : Sheet(window)
{
    setObjectName(QStringLiteral("CropImageWindow"));
    setWindowTitle(LocalizedString(QStringLiteral("CropImageTitle")));
    auto *layout = new QVBoxLayout(this);
    viewImage = new CropImageView(this);
    layout->addWidget(viewImage, 0, Qt::AlignHCenter);

    auto *ratios = new QHBoxLayout;
    matrixAspectRatio = new QButtonGroup(this);
    matrixAspectRatio->setObjectName(QStringLiteral("matrixAspectRatio"));
    // A title's position is its button id and the mode handed to CropGeometry, so the order must
    // follow the ratio modes, with free at 0.
    const QString titles[] = {LocalizedString(QStringLiteral("AspectRatioFree")),
                              QStringLiteral("1:1"),
                              QStringLiteral("4:3"),
                              QStringLiteral("16:9"),
                              QStringLiteral("5:3.5"),
                              QStringLiteral("6:4"),
                              QStringLiteral("7:5"),
                              QStringLiteral("3.5:5"),
                              QStringLiteral("4:6"),
                              QStringLiteral("5:7")};
    for (int mode = 0; mode < int(std::size(titles)); ++mode) {
        auto *cell = new QRadioButton(titles[mode], this);
        matrixAspectRatio->addButton(cell, mode);
        ratios->addWidget(cell);
    }
    // Checking a button in code emits no idClicked; the view already starts in mode 0, so both
    // agree.
    matrixAspectRatio->button(0)->setChecked(true);
    ratios->addStretch();
    layout->addLayout(ratios);
    layout->addLayout(ToolWindowParts::buttonRow(this, &buttonCancel, &buttonOK, "buttonOK", "OK"));
    // The sheet takes the size its contents ask for and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    SetSheetBackground(this);

    connect(matrixAspectRatio, &QButtonGroup::idClicked, this,
            &CropImageWindow::actionSelectAspectRatio);
    connect(viewImage, &CropImageView::loadedChanged, buttonOK, &QPushButton::setEnabled);
    connect(buttonOK, &QPushButton::clicked, this, &CropImageWindow::actionDoOK);
    connect(buttonCancel, &QPushButton::clicked, this, &CropImageWindow::actionDoCancel);
    // Off until a load reports success through loadedChanged.
    buttonOK->setEnabled(false);
}

void CropImageWindow::initWithImageFile(const QString &path)
{
    // The result is not needed here, since loadedChanged has already set the OK button.
    viewImage->loadImageFromFile(path);
}

void CropImageWindow::actionSelectAspectRatio()
{
    viewImage->resetSelectionBox(matrixAspectRatio->checkedId());
    redrawPreviewImage();
}

void CropImageWindow::actionDoOK()
{
    // A stale box of an earlier photo must never be cut out of this one.
    if (!viewImage->isImageLoaded())
        return;
    // Stored before endSheet, so that the end handler finds the new rectangle.
    _rectSelection = viewImage->rectSelection();
    endSheet(Sheet::OK);
}

void CropImageWindow::actionDoCancel()
{
    // _rectSelection keeps the value of the last OK, so the return code has to be checked before
    // it is read.
    endSheet(Sheet::Cancel);
}

void CropImageWindow::redrawPreviewImage()
{
    viewImage->update();
}
