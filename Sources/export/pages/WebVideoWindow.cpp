/*
 * Adds the web video page's controls to the base sheet's options area and turns them into export
 * arguments. The base class drives it: initWindow shows the album's stored export type, and OK
 * runs checkBeforeGenerate, which may refuse a merge and otherwise stores the type, then
 * fillArguments, which adds the player size and the merge flag. Only the export type is read back
 * from the album; the size and the merge box are not stored by this class.
 */
#include "export/pages/WebVideoWindow.h"

#include "export/pages/SheetControls.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QVBoxLayout>

WebVideoWindow::WebVideoWindow(OVSDocument *document, QWidget *parent)
    : ExportOptionSheet(document, parent)
{
    setObjectName(QStringLiteral("WebVideoWindow"));
    setWindowTitle(LocalizedString(QStringLiteral("WebVideoMaker")));
    QVBoxLayout *layout = optionsLayout();
    _matrixVideoDimension =
        SheetControls::matrix(this, layout, "matrixVideoDimension", "PlayerSize",
                              {{0, "PlayerSizeAuto"},
                               {1, "Size480x320"},
                               {2, "Size640x480"},
                               {3, "Size480x270"},
                               {4, "Size640x360"},
                               {5, "Size960x540"}});
    // The tags are the values stored in the album's Head. Unlike the options panel, this matrix
    // has no tag 0, so "no clips" cannot be picked here.
    _matrixVideoExport = SheetControls::matrix(
        this, layout, "matrixVideoExport", "VideoExportType",
        {{1, "VideoExportM4VH"}, {2, "VideoExportM4V"}, {3, "VideoExportM4VP"}});
    _checkMergeAll = SheetControls::check(this, layout, "checkMergeAll", "MergeAllVideoClips");
    // Must come last, as it selects tags in the two matrices made above.
    awakeFromNib();
}

void WebVideoWindow::awakeFromNib()
{
    SheetControls::selectTag(_matrixVideoDimension, 0);
    SheetControls::selectTag(_matrixVideoExport, 3);
}

void WebVideoWindow::initWindow()
{
    ExportOptionSheet::initWindow();
    const DataListHandle *album = document() ? document()->dataListHandle() : nullptr;
    const int stored = album ? album->getHead(QStringLiteral("_Exporter.VideoExport")).toInt() : 0;
    // A missing, non-numeric or out-of-range value shows as 3. So does a stored 0, and OK then
    // writes 3 in its place.
    SheetControls::selectTag(_matrixVideoExport, stored >= 1 && stored <= 3 ? stored : 3);
}

QSize WebVideoWindow::playerSize(int tag, int itemWidth, int itemHeight)
{
    constexpr int kSizes[][2] = {{480, 320}, {640, 480}, {480, 270}, {640, 360}, {960, 540}};
    // Tags 1 to 5 index the table from 0. A tag outside 0 to 5, such as the -1 of a group with
    // nothing checked, gives 0 x 0.
    if (tag >= 1 && tag <= 5)
        return QSize(kSizes[tag - 1][0], kSizes[tag - 1][1]);
    if (tag != 0)
        return QSize(0, 0);
    // Only two widths are used, and the height keeps the item's proportions, multiplying before
    // the integer division. An item of 1920 x 1080 gives 640 x 360, one of 400 x 300 gives 480 x
    // 360. Without both measures the result is 640 x 480 or 480 x 320.
    const int width = itemWidth > 480 ? 640 : 480;
    if (itemWidth > 0 && itemHeight > 0)
        return QSize(width, width * itemHeight / itemWidth);
    return QSize(width, width == 640 ? 480 : 320);
}

bool WebVideoWindow::checkDimensionToMergeAll()
{
    if (!_checkMergeAll->isChecked() || !document())
        return true;
    const DataListHandle *album = document()->dataListHandle();
    QSize first(0, 0);
    for (int id : document()->selectedItems()) {
        const int index = album->getItemIndexByID(id);
        // Photos and IDs the album no longer knows have no say in the merge.
        if (index < 0 || album->getDataTypeOfItemAtIndex(index) != ItemDataTypeVideo)
            continue;
        const QSize size(album->getItemByID(QStringLiteral("VideoWidth"), id).toInt(),
                         album->getItemByID(QStringLiteral("VideoHeight"), id).toInt());
        // The first clip's size is the one the later clips are compared with; 0 x 0 means none has
        // been taken yet.
        if (first == QSize(0, 0)) {
            first = size;
            continue;
        }
        if (size != first) {
            Alerts::Spec spec;
            spec.style = Alerts::Style::Critical;
            spec.title = LocalizedString(QStringLiteral("MergeAllVideoClips"));
            spec.message = LocalizedString(QStringLiteral("MessageMergeAllVideoClips"));
            spec.buttons = {LocalizedString(QStringLiteral("OK"))};
            Alerts::beginSheet(spec, this);
            return false;
        }
    }
    return true;
}

// Replaces the base check, so nothing has to be counted here. The merge check runs first, so a
// refused OK leaves the album unchanged. The document was tested by actionDoGenerate before this
// call.
bool WebVideoWindow::checkBeforeGenerate()
{
    if (!checkDimensionToMergeAll())
        return false;
    if (DataListHandle *album = document()->dataListHandle()) {
        album->setHeadToValue(QStringLiteral("_Exporter.VideoExport"),
                              QString::number(_matrixVideoExport->checkedId()));
        document()->updateChangeCount();
    }
    return true;
}

void WebVideoWindow::fillArguments(AlbumExportArguments &arguments) const
{
    // Overrides the multi-selection flag the base has just set: even a single selected item is
    // exported as a selection.
    arguments.bOnlyExportSelected = true;
    arguments.bNeedExportStandard = true;
    const QSize size = playerSize(_matrixVideoDimension->checkedId(),
                                  document()->getCurrentItem(QStringLiteral("Width")).toInt(),
                                  document()->getCurrentItem(QStringLiteral("Height")).toInt());
    arguments.lStandardWidth = size.width();
    arguments.lStandardHeight = size.height();
    arguments.bMergeAll = _checkMergeAll->isChecked();
}
