/*
 * Shows the choice of video export type and ties it to the video box of a sheet. A click on the
 * box puts its mark back and asks the document's exporter for the panel; the type reported when
 * the panel closes sets the mark. Every way of closing ends in QDialog's finished signal, where
 * showPanel's handler stores the type if OK was used, schedules the panel's deletion and calls
 * back.
 */
#include "export/shared/VideoExportOptionsPanel.h"

#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "export/shared/VideoTaskFile.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"
#include "store/ui/BackgroundView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString kVideoExportKey = QStringLiteral("_Exporter.VideoExport");

struct Choice
{
    int tag;
    const char *labelKey;
};
// The tags serve both as button IDs and as the numbers saved in albums, so renumbering them would
// change what existing albums mean.
constexpr Choice kChoices[] = {
    {0, "VideoExportNone"},
    {1, "VideoExportM4VH"},
    {2, "VideoExportM4V"},
    {3, "VideoExportM4VP"},
};

} // namespace

VideoExportOptionsPanel::VideoExportOptionsPanel(OVSDocument *document)
    : QDialog(document ? document->docWindow() : nullptr), document(document),
      matrix(new QButtonGroup(this))
{
    SetSheetBackground(this);
    setWindowTitle(LocalizedString(QStringLiteral("VideoExportOptions")));
    setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    for (const Choice &choice : kChoices) {
        auto *button = new QRadioButton(LocalizedString(QLatin1String(choice.labelKey)), this);
        matrix->addButton(button, choice.tag);
        layout->addWidget(button);
    }
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok =
        buttons->addButton(LocalizedString(QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    QPushButton *cancel =
        buttons->addButton(LocalizedString(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &VideoExportOptionsPanel::actionOK);
    connect(cancel, &QPushButton::clicked, this, &VideoExportOptionsPanel::actionCancel);
    layout->addWidget(buttons);
}

void VideoExportOptionsPanel::showPanel(std::function<void(int)> done)
{
    DataListHandle *album = document ? document->dataListHandle() : nullptr;
    if (!album) {
        // The panel owns its own end on this path too: it is deleted later and the callback gets
        // 0, without the panel ever showing.
        deleteLater();
        if (done)
            done(0);
        return;
    }
    const QString stored = album->getHead(kVideoExportKey);
    // An empty entry means 3, the same default getVideoExportType uses. A number without a button
    // leaves nothing checked, and OK then keeps that number.
    const int preset = stored.isEmpty() ? 3 : DataListHandle::leadingInteger(stored);
    if (QAbstractButton *button = matrix->button(preset))
        button->setChecked(true);
    connect(this, &QDialog::finished, this, [this, preset, done](int code) {
        int tag = preset;
        // Looked up again, because the document may have gone while the panel was open.
        DataListHandle *list = document ? document->dataListHandle() : nullptr;
        // Code 0 is OK here and 1 is Cancel, the reverse of QDialog's Accepted and Rejected.
        if (code == 0 && list) {
            tag = matrix->checkedId() < 0 ? preset : matrix->checkedId();
            list->setHeadToValue(kVideoExportKey, QString::number(tag));
            document->updateChangeCount();
        }
        // Deferred, because this handler runs inside a signal of the panel itself.
        deleteLater();
        if (done)
            done(tag);
    });
    setWindowModality(Qt::ApplicationModal);
    show();
}

void VideoExportOptionsPanel::actionOK()
{
    // This is QDialog::done, not the callback of showPanel: it hides the panel and emits finished
    // with the code.
    done(0);
}

void VideoExportOptionsPanel::actionCancel()
{
    done(1);
}

bool setVideoExportOptionsCheckbox(OVSDocument &document, QCheckBox *box)
{
    if (!box)
        return false;
    const DataListHandle *album = document.dataListHandle();
    // Sheets may set up the same box repeatedly; without this, one click would open several
    // panels. It drops every receiver of the box's clicked signal, not just the one made below.
    QObject::disconnect(box, &QCheckBox::clicked, nullptr, nullptr);
    if (!album || album->getItemCountOfDataType(ItemDataTypeVideo) <= 0) {
        box->setChecked(false);
        box->setEnabled(false);
        return false;
    }
    box->setEnabled(true);
    // setChecked does not emit clicked, so setting the mark from code opens no panel.
    box->setChecked(getVideoExportType(*album) != 0);
    QPointer<OVSDocument> target = &document;
    QObject::connect(box, &QCheckBox::clicked, box, [target, box] {
        if (target)
            actionShowVideoExportOptions(*target, box);
    });
    return true;
}

void actionShowVideoExportOptions(OVSDocument &document, QCheckBox *box)
{
    if (!box)
        return;
    // The click has already toggled the box. Undoing that keeps the old mark until the panel
    // reports, so a cancelled panel leaves no false mark behind.
    box->setChecked(!box->isChecked());
    QPointer<QCheckBox> target = box;
    document.exporter().videoExportOptionsShowPanel([target](int type) {
        // The sheet and its box may be gone by the time the panel closes.
        if (target)
            target->setChecked(type != 0);
    });
}
