/*
 * Lays out the cover-flow page's option sheet and copies its choices into the export arguments.
 * SheetControls builds the size buttons and the two popups, awakeFromNib sets their starting
 * values, and fillArguments reads them back. Popup positions travel as plain numbers, so their
 * order is a contract with the code that writes the list.
 */
#include "export/pages/CoverFlowWindow.h"

#include "export/pages/PageSizes.h"
#include "export/pages/SheetControls.h"
#include "export/shared/ExportWorkspace.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

CoverFlowWindow::CoverFlowWindow(OVSDocument *document, QWidget *parent)
    : ExportOptionSheet(document, parent)
{
    setObjectName(QStringLiteral("CoverFlowWindow"));
    setWindowTitle(LocalizedString(QStringLiteral("CoverflowMaker")));
    QVBoxLayout *layout = optionsLayout();
    _matrixImageSize = SheetControls::matrix(
        this, layout, "matrixImageSize", "PictureSize",
        {{0, "Size480x480"}, {1, "Size640x480"}, {2, "Size800x600"}, {3, "Size1024x768"}});
    // These positions become lInfo1Mode, where CoverFlowPage reads 0 as note, 1 as file name and
    // anything else as nothing.
    _popupInfo1 = SheetControls::popup(this, layout, "popupInfo1", "CoverflowInfo1",
                                       {"InfoNote", "InfoFileName", "InfoNothing"});
    // The positions become lInfo2Mode: 0 number, 1 capture date, 2 note, 3 file name. An entry put
    // in the middle would shift the meaning of those after it.
    _popupInfo2 =
        SheetControls::popup(this, layout, "popupInfo2", "CoverflowInfo2",
                             {"InfoNumber", "InfoCaptureDate", "InfoNote", "InfoFileName"});
    auto *help = new QPushButton(LocalizedString(QStringLiteral("Help")), this);
    help->setObjectName(QStringLiteral("buttonHelp"));
    layout->addWidget(help);
    connect(help, &QPushButton::clicked, this, &CoverFlowWindow::actionDoHelp);
    awakeFromNib();
}

void CoverFlowWindow::awakeFromNib()
{
    _popupInfo1->setCurrentIndex(0);
    _popupInfo2->setCurrentIndex(0);
    // The tag is the one given to the button in the constructor, so 1 is 640 x 480 whatever its
    // place in the row.
    SheetControls::selectTag(_matrixImageSize, 1);
}

void CoverFlowWindow::actionDoHelp()
{
    Alerts::Spec spec;
    spec.title = LocalizedString(QStringLiteral("PreviewCoverflowLocally"));
    spec.message = LocalizedString(QStringLiteral("MessagePreviewCoverflowLocally"));
    spec.buttons = {LocalizedString(QStringLiteral("OK")),
                    LocalizedString(QStringLiteral("FlashGlobalSecuritySettings"))};
    // The callback uses nothing of the window, so it needs no guard against the window's end. Only
    // the second button opens the address, which comes from the translation table and can differ
    // by language.
    Alerts::beginSheet(spec, this, [](int button) {
        if (button == 1)
            ExportWorkspace::actions().openURL(
                QUrl(LocalizedString(QStringLiteral("URLFlashGlobalSecuritySettings"))));
    });
}

void CoverFlowWindow::fillArguments(AlbumExportArguments &arguments) const
{
    // Both sizes are asked for because each cover takes its icon from one folder and its linked
    // picture from another.
    arguments.bNeedExportPreview = true;
    arguments.bNeedExportStandard = true;
    const QSize size = PageSizes::pictureSize(_matrixImageSize->checkedId());
    arguments.lStandardWidth = size.width();
    arguments.lStandardHeight = size.height();
    arguments.lInfo1Mode = _popupInfo1->currentIndex();
    arguments.lInfo2Mode = _popupInfo2->currentIndex();
    // Mode 0 makes every cover's link target "_lightbox".
    arguments.lViewerMode = 0;
}
