/*
 * Lets the user pick the album's video export type and keeps a check box in step with it. The
 * choice is stored as a number in the album's head; 0 means no video export and leaves the box
 * unchecked. A click on the box opens the panel instead of simply switching it, and the panel's
 * answer sets the box.
 */
#include "VideoExportOptionsPanel.h"

#include "AlbumWindow.h"
#include "DataListHandle.h"
#include "OVSDocument.h"
#include "Resources.h"
#include "VideoTaskFile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString kVideoExportKey = QStringLiteral("_Exporter.VideoExport");

// The tag is both the button's ID in the group and the number stored in the album, so renumbering
// would change what saved albums select.
struct Choice
{
    int tag;
    const char *labelKey;
};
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

// Returns the type in force afterwards: the new choice, the earlier one if cancelled, or 0 without
// an album.
int VideoExportOptionsPanel::showPanel()
{
    DataListHandle *album = document ? document->dataListHandle() : nullptr;
    if (!album)
        return 0;
    const QString stored = album->getHead(kVideoExportKey);
    // An album with no stored type starts at 3, the last choice.
    const int preset = stored.isEmpty() ? 3 : DataListHandle::leadingInteger(stored);
    if (QAbstractButton *button = matrix->button(preset))
        button->setChecked(true);
    if (exec() != 0)
        return preset;
    // A stored number without a button, such as 7, checks nothing; checkedId() is then -1 and the
    // 7 is kept.
    const int tag = matrix->checkedId() < 0 ? preset : matrix->checkedId();
    album->setHeadToValue(kVideoExportKey, QString::number(tag));
    document->updateChangeCount();
    return tag;
}

// showPanel stores the choice only on 0; QDialog's accept() would end with 1 and lose it.
void VideoExportOptionsPanel::actionOK()
{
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
    // Removes every clicked connection of the box, so repeated calls do not stack up and open the
    // panel several times per click.
    QObject::disconnect(box, &QCheckBox::clicked, nullptr, nullptr);
    if (!album || album->getItemCountOfDataType(ItemDataTypeVideo) <= 0) {
        box->setChecked(false);
        box->setEnabled(false);
        return false;
    }
    box->setEnabled(true);
    box->setChecked(getVideoExportType(*album) != 0);
    // The box may outlive the document; the guarded pointer then makes a click do nothing.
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
    // The click has already switched the box, so this puts it back while the panel is open.
    // Setting it in code does not emit clicked, so the panel is not opened again.
    box->setChecked(!box->isChecked());
    box->setChecked(document.exporter().videoExportOptionsShowPanel() != 0);
}
