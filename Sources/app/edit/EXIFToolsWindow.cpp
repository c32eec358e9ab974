/*
 * Builds a sheet of check boxes and turns their states into one EXIFToolsArguments value for the
 * album. The content boxes and the selection limit are preset by initWindowForGPS, while the
 * target boxes get their defaults once, in the constructor. Continue stores the choice in the
 * album before the sheet ends, and Cancel stores nothing.
 */
#include "app/edit/EXIFToolsWindow.h"

#include "app/document/OVSDocument.h"
#include "app/widgets/ToolWindowParts.h"
#include "platform/Resources.h"
#include "store/ui/BackgroundView.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

EXIFToolsWindow::EXIFToolsWindow(OVSDocument *document, QWidget *window)
    : Sheet(window), document(document)
{
    setObjectName(QStringLiteral("EXIFToolsWindow"));
    setWindowTitle(LocalizedString(QStringLiteral("EXIFToolsTitle")));
    auto *layout = new QVBoxLayout(this);
    // Adds the box to the layout as it makes it, so the order of the calls below is the order on
    // the sheet.
    const auto check = [this, layout](const char *name, const char *titleKey) {
        auto *box = new QCheckBox(LocalizedString(QLatin1String(titleKey)), this);
        box->setObjectName(QLatin1String(name));
        layout->addWidget(box);
        return box;
    };
    layout->addWidget(new QLabel(LocalizedString(QStringLiteral("EXIFToolsWhat")), this));
    checkWriteEXIFGPS = check("checkWriteEXIFGPS", "EXIFToolsWriteGPS");
    checkWriteIPTC = check("checkWriteIPTC", "EXIFToolsWriteIPTC");
    layout->addSpacing(8);
    layout->addWidget(new QLabel(LocalizedString(QStringLiteral("EXIFToolsWhere")), this));
    checkWriteToJPEG = check("checkWriteToJPEG", "EXIFToolsToJPEG");
    checkWriteToRAW = check("checkWriteToRAW", "EXIFToolsToRAW");
    checkWriteToXMP = check("checkWriteToXMP", "EXIFToolsToXMP");
    layout->addSpacing(8);
    checkOnlyForSelected = check("checkOnlyForSelected", "OnlyForSelectedPhotos");
    // JPEG and RAW start on and XMP off. This happens once per sheet, so later changes by the user
    // last.
    checkWriteToJPEG->setChecked(true);
    checkWriteToRAW->setChecked(true);
    layout->addLayout(ToolWindowParts::buttonRow(this, &buttonCancel, &buttonContinue,
                                                 "buttonContinue", "Continue"));
    SetSheetBackground(this);
    connect(buttonContinue, &QPushButton::clicked, this, &EXIFToolsWindow::doContinue);
    connect(buttonCancel, &QPushButton::clicked, this, &EXIFToolsWindow::doCancel);
}

void EXIFToolsWindow::initWindowForGPS(bool gps, bool iptc)
{
    checkWriteEXIFGPS->setChecked(gps);
    checkWriteIPTC->setChecked(iptc);
    // One selected item leaves the box off and two turn it on; without an album it is off.
    checkOnlyForSelected->setChecked(document && document->selectedItems().size() > 1);
}

void EXIFToolsWindow::doContinue()
{
    // The pointer turns null when the album is destroyed; the sheet still has to end then.
    if (document) {
        EXIFToolsArguments arguments;
        arguments.bWriteEXIFGPS = checkWriteEXIFGPS->isChecked();
        arguments.bWriteIPTC = checkWriteIPTC->isChecked();
        arguments.bOnlyForSelected = checkOnlyForSelected->isChecked();
        arguments.bWriteToJPEG = checkWriteToJPEG->isChecked();
        arguments.bWriteToRAW = checkWriteToRAW->isChecked();
        arguments.bWriteToXMP = checkWriteToXMP->isChecked();
        // Handed over before endSheet, so that code run by the sheet's end sees the new choice.
        document->setEXIFToolsArguments(arguments);
    }
    endSheet(Sheet::Continue);
}

void EXIFToolsWindow::doCancel()
{
    endSheet(Sheet::Cancel);
}
