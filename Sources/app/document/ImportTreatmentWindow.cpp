/*
 * Builds a modal dialog with three radio buttons whose texts come from a table, and turns its
 * outcome into one number. The button group's IDs are the tags 1 to 3, so the checked ID is the
 * answer itself, and Cancel gives 4, which no choice uses.
 */
#include "app/document/ImportTreatmentWindow.h"

#include "platform/Resources.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

struct TreatmentTexts
{
    const char *title;
    const char *message;
    const char *choices[3];
};

// The constructor picks a row by position: RAW first, video second. Within a row the choices stand
// in tag order, so moving one changes what its tag means to the caller.
constexpr TreatmentTexts kTexts[] = {
    {"ImportRawTitle",
     "MessageImportRaw",
     {"ImportRawJpegOnly", "ImportRawCopyOriginal", "ImportRawMoveOriginal"}},
    {"ImportVideoTitle",
     "MessageImportVideo",
     {"ImportVideoNone", "ImportVideoCopy", "ImportVideoMove"}},
};

} // namespace

ImportTreatmentWindow::ImportTreatmentWindow(Kind kind, QWidget *parent)
    : QDialog(parent), matrixTreatment(new QButtonGroup(this))
{
    const TreatmentTexts &texts = kTexts[kind == RawFiles ? 0 : 1];
    setWindowTitle(LocalizedString(QLatin1String(texts.title)));
    setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    auto *message = new QLabel(LocalizedString(QLatin1String(texts.message)), this);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    layout->addWidget(message);
    for (int tag = 1; tag <= 3; ++tag) {
        // Created without a parent; adding it to the layout gives it to the dialog, which then
        // deletes it.
        auto *choice = new QRadioButton(LocalizedString(QLatin1String(texts.choices[tag - 1])));
        matrixTreatment->addButton(choice, tag);
        layout->addWidget(choice);
    }
    // One button is checked from the start, and the exclusive group keeps it so, hence selectedTag
    // never finds an empty selection.
    matrixTreatment->button(1)->setChecked(true);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(LocalizedString(QStringLiteral("OK")), QDialogButtonBox::AcceptRole)
        ->setDefault(true);
    buttons->addButton(LocalizedString(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &ImportTreatmentWindow::actionOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &ImportTreatmentWindow::actionCancel);
    layout->addWidget(buttons);
}

void ImportTreatmentWindow::setDefault(int tag)
{
    // An unknown tag has no button, and the current selection then stays.
    if (QAbstractButton *choice = matrixTreatment->button(tag))
        choice->setChecked(true);
}

int ImportTreatmentWindow::selectedTag() const
{
    return matrixTreatment->checkedId();
}

int ImportTreatmentWindow::showWindow()
{
    // Closing the dialog with Escape also rejects it and so returns 4, whatever button is checked.
    return exec() == QDialog::Accepted ? selectedTag() : kCancelled;
}

void ImportTreatmentWindow::actionOK()
{
    accept();
}

void ImportTreatmentWindow::actionCancel()
{
    reject();
}
