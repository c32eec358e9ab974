/*
 * Builds the options sheet and carries its answers to the document. initWindow presets one box
 * from the current selection; Continue gathers the controls into one argument structure, stores it
 * in the document and ends the sheet, while Cancel ends it and leaves the stored arguments alone.
 */
#include "geo/panel/ReversGeocodingWindow.h"

#include "app/document/OVSDocument.h"
#include "platform/Resources.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

ReversGeocodingWindow::ReversGeocodingWindow(OVSDocument &document, QWidget *parent)
    : Sheet(parent), document(document)
{
    setObjectName(QStringLiteral("reverseGeocodingWindow"));
    setWindowTitle(LocalizedString(QStringLiteral("ReverseGeocoding")));
    auto *layout = new QVBoxLayout(this);
    _checkOverwriteNotes =
        new QCheckBox(LocalizedString(QStringLiteral("OverwriteExistingNotes")), this);
    _checkOnlyForSelected =
        new QCheckBox(LocalizedString(QStringLiteral("OnlyForSelectedPhotos")), this);
    layout->addWidget(_checkOverwriteNotes);
    layout->addWidget(_checkOnlyForSelected);
    auto *box = new QGroupBox(LocalizedString(QStringLiteral("WriteAddressTo")), this);
    auto *boxLayout = new QVBoxLayout(box);
    _matrixWriteAddressTo = new QButtonGroup(this);
    // The tag is the button's id, the suffix of its title key and the value later sent as
    // lWriteAddressTo, so the three must be renumbered together.
    for (int tag = 0; tag < 4; ++tag) {
        auto *cell =
            new QRadioButton(LocalizedString(QStringLiteral("WriteAddressTo%1").arg(tag)), box);
        _matrixWriteAddressTo->addButton(cell, tag);
        boxLayout->addWidget(cell);
    }
    // With one button of the exclusive group checked from the start, checkedId() cannot give -1 in
    // doContinue.
    _matrixWriteAddressTo->button(0)->setChecked(true);
    layout->addWidget(box);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel);
    QPushButton *go = buttons->addButton(LocalizedString(QStringLiteral("Continue")),
                                         QDialogButtonBox::AcceptRole);
    go->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &ReversGeocodingWindow::doContinue);
    connect(buttons, &QDialogButtonBox::rejected, this, &ReversGeocodingWindow::doCancel);
    layout->addWidget(buttons);
}

// Two or more selected photos tick the box; one or none clears it, whatever was chosen last time.
void ReversGeocodingWindow::initWindow()
{
    _checkOnlyForSelected->setChecked(document.selectedItems().size() > 1);
}

void ReversGeocodingWindow::doContinue()
{
    ReverseGeocodingArguments arguments;
    arguments.bOverwriteNotes = _checkOverwriteNotes->isChecked();
    arguments.bOnlyForSelected = _checkOnlyForSelected->isChecked();
    arguments.lWriteAddressTo = _matrixWriteAddressTo->checkedId();
    // Stored before the sheet ends, so that whoever acts on Continue finds the new options.
    document.setReverseGeocodingArguments(arguments);
    endSheet(Sheet::Continue);
}

void ReversGeocodingWindow::doCancel()
{
    endSheet(Sheet::Cancel);
}
