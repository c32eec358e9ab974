/*
 * Runs the common course of a gallery option sheet. The constructor lays out the shared controls
 * around an empty area for the subclass; initWindow then counts the items and sets up the label
 * and video box, and must run before OK, because the default check relies on its counts. OK goes
 * through checkBeforeGenerate and fillArguments, both open to subclasses, before the record
 * reaches the document and the sheet ends.
 */
#include "export/shared/ExportOptionSheet.h"

#include "app/document/OVSDocument.h"
#include "export/shared/VideoExportOptionsPanel.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"
#include "store/ui/BackgroundView.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ExportOptionSheet::ExportOptionSheet(OVSDocument *document, QWidget *parent)
    : Sheet(parent), _document(document), _labelSelection(new QLabel(this)),
      _checkVideoExport(new QCheckBox(this)), _options(new QVBoxLayout)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_labelSelection);
    // Empty for now: subclasses add their controls here, which keeps them between the label and
    // the video box. Their virtual answers cannot be asked for during construction, so initWindow
    // does that.
    layout->addLayout(_options);
    layout->addWidget(_checkVideoExport);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok =
        buttons->addButton(LocalizedString(QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    QPushButton *cancel =
        buttons->addButton(LocalizedString(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    SetSheetBackground(this);
    connect(ok, &QPushButton::clicked, this, &ExportOptionSheet::actionDoGenerate);
    connect(cancel, &QPushButton::clicked, this, &ExportOptionSheet::actionDoCancel);
    layout->addWidget(buttons);
}

void ExportOptionSheet::initWindow()
{
    // Reset first, so a call without an album leaves zero counts and a repeated call starts
    // afresh.
    photos = clips = 0;
    multiSelected = false;
    _checkVideoExport->setVisible(hasVideoCheckbox());
    if (!_document || !_document->dataListHandle())
        return;
    const QList<int> selected = _document->selectedItems();
    // One selected item is the current item, not a choice: the whole album is exported.
    multiSelected = selected.size() > 1;
    int total = 0;
    if (multiSelected) {
        total = int(selected.size());
        clips = int(_document->selectedItemsOfDataType(ItemDataTypeVideo).size());
    } else {
        const DataListHandle &album = *_document->dataListHandle();
        total = album.getItemCount();
        clips = album.getItemCountOfDataType(ItemDataTypeVideo);
    }
    // Whatever is not a clip counts as a photo, panoramas included: 10 items with 3 clips give 7.
    photos = total - clips;
    const QString format = selectionFormatKey();
    _labelSelection->setVisible(!format.isEmpty());
    if (!format.isEmpty())
        _labelSelection->setText(
            LocalizedString(format).replace(QLatin1String("%d"), QString::number(photos)));
    if (hasVideoCheckbox()) {
        // Whether the box is enabled depends on the clips of the whole album, while the number in
        // its text follows the selection.
        setVideoExportOptionsCheckbox(*_document, _checkVideoExport);
        _checkVideoExport->setText(LocalizedString(clips == 1 ? QStringLiteral("ExportVideoClip")
                                                              : QStringLiteral("ExportVideoClips"))
                                       .replace(QLatin1String("%d"), QString::number(clips)));
    }
}

bool ExportOptionSheet::checkBeforeGenerate()
{
    // Clips count only when the sheet offers the video box and it is on, so an album of clips
    // alone is refused while the box is off.
    const bool videoOn = hasVideoCheckbox() && _checkVideoExport->isChecked();
    if (photos > 0 || videoOn)
        return true;
    Alerts::Spec spec;
    spec.style = Alerts::Style::Warning;
    spec.title = LocalizedString(QStringLiteral("NoSelectionToBeExported"));
    spec.message = LocalizedString(QStringLiteral("MessageNoSelectionToBeExported"));
    spec.buttons = {LocalizedString(QStringLiteral("OK"))};
    Alerts::beginSheet(spec, this);
    return false;
}

void ExportOptionSheet::actionDoGenerate()
{
    if (!_document || !checkBeforeGenerate())
        return;
    AlbumExportArguments arguments;
    arguments.exportMode = exportMode();
    arguments.bOnlyExportSelected = multiSelected;
    arguments.bNeedAddWatermark = false;
    // Called after the common fields are set, so a subclass can override them as well as add its
    // own.
    fillArguments(arguments);
    _document->setAlbumExportArguments(arguments);
    // The document already has the record at this point; an override that delays the end of the
    // sheet does not delay the handover.
    recordHandedOver();
}

void ExportOptionSheet::recordHandedOver()
{
    endSheet(Sheet::OK);
}

void ExportOptionSheet::actionDoCancel()
{
    endSheet(Sheet::Cancel);
}
