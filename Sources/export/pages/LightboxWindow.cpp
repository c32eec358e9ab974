/*
 * Builds the lightbox option sheet and turns its controls into an export record. The constructor
 * creates the controls and then applies the defaults, initWindow adjusts the description box to
 * the open album, and fillArguments reads everything back. The button tags are the link between
 * these steps: they index the picture sizes, choose the colour scheme and are stored unchanged as
 * the caption mode.
 */
#include "export/pages/LightboxWindow.h"

#include "export/pages/PageSizes.h"
#include "export/pages/SheetControls.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QVBoxLayout>

namespace {

// Colours are 0xRRGGBB values, copied as they are into the record.
struct Scheme
{
    int page, border, title, description, thumbnail;
};
// The page colour also selects the template: LightboxPage uses its light one only for exactly
// 0xffffff, so changing this value to an off-white would switch the template too.
constexpr Scheme kLight{0xffffff, 0xd0d0d0, 0x000000, 0x303030, 0xe0e0e0};
constexpr Scheme kDark{0x1a1a1a, 0x404040, 0xffffff, 0xc0c0c0, 0x303030};

} // namespace

LightboxWindow::LightboxWindow(OVSDocument *document, QWidget *parent)
    : ExportOptionSheet(document, parent)
{
    setObjectName(QStringLiteral("LightboxWindow"));
    setWindowTitle(LocalizedString(QStringLiteral("LightboxMaker")));
    QVBoxLayout *layout = optionsLayout();
    using SheetControls::Cell;
    _matrixBGColor = SheetControls::matrix(this, layout, "matrixBGColor", "ColorScheme",
                                           {{0, "ColorSchemeLight"}, {1, "ColorSchemeDark"}});
    _matrixImageSize = SheetControls::matrix(
        this, layout, "matrixImageSize", "PictureSize",
        {{0, "Size480x480"}, {1, "Size640x480"}, {2, "Size800x600"}, {3, "Size1024x768"}});
    // These tags are the mode numbers that caption() in LightboxPage switches on, so renumbering
    // them would change which caption is written.
    _matrixThumbnailTextMode = SheetControls::matrix(
        this, layout, "matrixThumbnailTextMode", "ThumbnailCaption",
        {{0, "CaptionNone"}, {1, "CaptionFileName"}, {2, "CaptionID"}, {3, "CaptionNote"}});
    _checkShowAlbumTitle =
        SheetControls::check(this, layout, "checkShowAlbumTitle", "ShowAlbumTitle");
    _checkShowAlbumDescription =
        SheetControls::check(this, layout, "checkShowAlbumDescription", "ShowAlbumDescription");
    _checkShowMapLinker = SheetControls::check(this, layout, "checkShowMapLinker", "ShowMapLinker");
    // Must stay last, since it uses the button groups and boxes created above.
    awakeFromNib();
}

void LightboxWindow::awakeFromNib()
{
    SheetControls::selectTag(_matrixBGColor, 1);
    SheetControls::selectTag(_matrixImageSize, 1);
    SheetControls::selectTag(_matrixThumbnailTextMode, 0);
    _checkShowMapLinker->setChecked(false);
    // The description box is left out here because its state depends on the album; initWindow sets
    // it.
    _checkShowAlbumTitle->setChecked(true);
}

void LightboxWindow::initWindow()
{
    ExportOptionSheet::initWindow();
    const DataListHandle *album = document() ? document()->dataListHandle() : nullptr;
    // Ticked only when the album has a description to show; without a document it is cleared.
    _checkShowAlbumDescription->setChecked(
        album && !album->getHead(QStringLiteral("Description")).isEmpty());
}

void LightboxWindow::fillArguments(AlbumExportArguments &arguments) const
{
    // The page needs both sizes: LightboxPage renames size_0 for the thumbnails and size_2 for the
    // linked pictures, whatever is chosen on the sheet.
    arguments.bNeedExportThumbnail = true;
    arguments.bNeedExportStandard = true;
    const QSize size = PageSizes::pictureSize(_matrixImageSize->checkedId());
    arguments.lStandardWidth = size.width();
    arguments.lStandardHeight = size.height();
    arguments.lThumbnailTextMode = _matrixThumbnailTextMode->checkedId();
    arguments.bShowMapLinker = _checkShowMapLinker->isChecked();
    arguments.bShowAlbumTitle = _checkShowAlbumTitle->isChecked();
    arguments.bShowAlbumDescription = _checkShowAlbumDescription->isChecked();
    // Anything but tag 0 means dark, including the -1 that checkedId() returns when no button is
    // checked.
    const Scheme &scheme = _matrixBGColor->checkedId() == 0 ? kLight : kDark;
    arguments.lPageColor = scheme.page;
    arguments.lBorderColor = scheme.border;
    arguments.lTitleColor = scheme.title;
    arguments.lDescriptionColor = scheme.description;
    arguments.lThumbnailColor = scheme.thumbnail;
}
