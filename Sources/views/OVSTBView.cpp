/*
 * Lays out a browser of thumbnails as a grid of cells, paints it and turns mouse and drag input
 * into selection, reordering and import. Items come from a data list: refresh() makes one
 * OVSTBCell per item ID, the layout in _grid gives each cell its frame, and painting takes the
 * pictures from a ThumbnailCache. Geometry is kept in y-up view coordinates, so Qt's points and
 * rectangles are flipped by _grid.height on the way in and out. Mouse presses change the selection
 * before the delegate hears of them, and a press on blank ground starts a rubber band. A drag of
 * the view's own items records its drop place during the drag and reports it once the drag has
 * ended.
 */
#include "views/OVSTBView.h"

#include "app/document/PhotoInfoPasteboard.h"
#include "app/package/AlbumPackage.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"
#include "store/ImageFileOperations.h"
#include "views/OVSTBCell.h"
#include "views/PixelsUnder.h"
#include "views/TBContextMenu.h"
#include "views/TBDragDrop.h"
#include "views/ThumbnailCache.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <atomic>
#include <cmath>
#include <optional>
#include <utility>

namespace {

using TBGeometry::Quadrant;

// Text that does not parse as a number counts as zero, so an empty or malformed value gives false
// and "-0.5" gives true.
bool numberIsNonZero(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && value != 0.0;
}

} // namespace

OVSTBView::OVSTBView(QWidget *parent)
    : QWidget(parent), _cache(&ThumbnailCache::shared()), _menu(new TBContextMenu(this))
{
    // Qt then erases nothing before a paint event, so paintEvent has to cover every dirty pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
}

OVSTBView::~OVSTBView() = default;

QScrollArea *OVSTBView::makeScrollArea(QWidget *parent, OVSTBView **view)
{
    auto *area = new QScrollArea(parent);
    // The view sets its own size in applyFrameSize(); a resizable widget would be stretched to the
    // viewport instead.
    area->setWidgetResizable(false);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar permanently there, the viewport's width does not change when rows are added, so
    // the number of columns cannot flip back and forth with the bar.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setFrameShape(QFrame::NoFrame);
    auto *browser = new OVSTBView;
    // The scroll area takes ownership of the browser here. The filter goes on the viewport
    // afterwards, so the first size is applied by hand.
    area->setWidget(browser);
    area->viewport()->installEventFilter(browser);
    browser->applyFrameSize(area->viewport()->size());
    if (view)
        *view = browser;
    return area;
}

// Keeps the pointer without owning the list, which must therefore outlive its use here. The cells
// stay as they are until refresh(); the package path is asked for anew at each packagePath() call.
void OVSTBView::setAlbum(const DataListHandle *list, PackagePath packagePath)
{
    _dataList = list;
    _packagePath = std::move(packagePath);
}

QString OVSTBView::packagePath() const
{
    return _packagePath ? _packagePath() : QString();
}

void OVSTBView::setThumbnailCache(ThumbnailCache *cache)
{
    _cache = cache ? cache : &ThumbnailCache::shared();
}

// The nearest scroll area among the ancestors: the view's direct parent is the viewport, not the
// area itself. Null when the view stands alone, which the callers allow for.
QScrollArea *OVSTBView::scrollArea() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w))
            return area;
    return nullptr;
}

QSizeF OVSTBView::superviewSize() const
{
    if (QScrollArea *area = scrollArea())
        return area->viewport()->size();
    return size();
}

bool OVSTBView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        // The width of the viewport decides the columns, so a resize lays the grid out again. The
        // event is still passed on, and the viewport handles it as usual.
        if (QScrollArea *area = scrollArea(); area && watched == area->viewport())
            applyFrameSize(area->viewport()->size());
    }
    return QWidget::eventFilter(watched, event);
}

QSize OVSTBView::sizeHint() const
{
    return QSize(int(_grid.width), int(_grid.height));
}

void OVSTBView::applyFrameSize(const QSizeF &size)
{
    TBGeometry::layout(_grid, cellCount(), std::max(0.0, size.width()),
                       std::max(0.0, superviewSize().height()));
    resize(int(_grid.width), int(std::ceil(_grid.height)));
}

void OVSTBView::sizeToCells()
{
    sizeToCells(QSizeF(width(), height()));
}

// Lays the columns out again but puts the old height back: the widget is not resized here, and
// each flip between view and widget coordinates depends on _grid.height.
void OVSTBView::sizeToCells(const QSizeF &size)
{
    const double height = _grid.height;
    TBGeometry::layout(_grid, cellCount(), size.width(), superviewSize().height());
    _grid.height = height;
}

// Changes the cell size alone. Columns and height follow at the next layout, and the pictures of
// the other folder at the next refresh, as the cells hold full paths.
void OVSTBView::setThumbnailSize(int size)
{
    _thumbnailSize = size;
    setCellSize(QSizeF(size + TBGeometry::kCellMargin, size + TBGeometry::kCellMargin));
}

void OVSTBView::setCellSize(const QSizeF &size)
{
    _grid.cellW = size.width();
    _grid.cellH = size.height();
}

QString OVSTBView::thumbnailFilesPath() const
{
    return AlbumPackage::pathIn(packagePath(), _thumbnailSize == 256
                                                   ? AlbumPackage::kSizePreview
                                                   : AlbumPackage::kSizeThumbnail);
}

// Builds all cells anew, so pointers to earlier cells become invalid and flags such as lightless
// are lost. IDs start at 1 and the cells are stored in ID order, which puts item 1 at index 0;
// getRowColumnByID() relies on this. Without a list the old cells are kept.
void OVSTBView::refresh()
{
    if (!_dataList)
        return;
    const int n = _dataList->getItemCount();
    _cells.clear();
    _cells.reserve(n);
    const QString folder = thumbnailFilesPath();
    for (int itemID = 1; itemID <= n; ++itemID) {
        auto cell = std::make_unique<OVSTBCell>();
        fillCell(*cell, itemID, folder);
        _cells.push_back(std::move(cell));
    }
    applyFrameSize(QSizeF(width(), height()));
    redraw();
}

// Refills the named cells in place, which keeps their selected and lightless flags, as fillCell()
// leaves those alone. When the number of items has changed, IDs and cells no longer match and
// everything is rebuilt.
void OVSTBView::refreshItems(const QList<int> &itemIDs)
{
    if (!_dataList)
        return;
    if (_dataList->getItemCount() != cellCount()) {
        refresh();
        return;
    }
    const QString folder = thumbnailFilesPath();
    for (int itemID : itemIDs)
        if (OVSTBCell *cell = cellByID(itemID))
            fillCell(*cell, itemID, folder);
    redraw();
}

void OVSTBView::fillCell(OVSTBCell &cell, int itemID, const QString &folder) const
{
    const PlistDict *item = _dataList->getItemByID(itemID);
    const QString file = DataListHandle::itemText(item, QStringLiteral("File"));
    // A file name that is not a single path component leaves the path empty; the cell then has a
    // null image and nothing is drawn for it.
    const QString thumbnail = IsSinglePathComponent(file)
                                  ? JoinSinglePathComponent(folder, JpegFileName(file))
                                  : QString();
    cell.setImagePath(thumbnail, packagePath());
    cell.setID(itemID);
    // Just the last extension is dropped: "a.b.jpg" becomes "a.b".
    cell.setName(QFileInfo(JpegFileName(file)).completeBaseName());
    cell.setNeedDrawName(_isNeedDrawName);
    cell.setStar(DataListHandle::leadingInteger(
                     DataListHandle::itemText(item, QStringLiteral("Star"))) == 1);
    // Both coordinates must be non-zero: a longitude of 0 with a latitude of 51.5 gives no mark.
    cell.setGMark(numberIsNonZero(DataListHandle::itemText(item, QStringLiteral("Longitude"))) &&
                  numberIsNonZero(DataListHandle::itemText(item, QStringLiteral("Latitude"))));
    cell.setDataType(DataListHandle::dataTypeOfItem(item));
}

void OVSTBView::redraw()
{
    update();
}

void OVSTBView::redrawInRect(const QRectF &viewRect)
{
    // Rounded outwards, so pixels that the rectangle touches in part are drawn again too.
    update(TBGeometry::fromView(viewRect, _grid.height).toAlignedRect());
}

OVSTBCell *OVSTBView::cellAtIndex(int index) const
{
    if (index < 0 || index >= cellCount())
        return nullptr;
    return _cells[size_t(index)].get();
}

OVSTBCell *OVSTBView::cellAtRowColumn(int row, int col) const
{
    // The column has to be checked here, because it would otherwise run on into the next row: with
    // 4 columns, row 0 column 4 would give index 4, the first cell of row 1. A row past the end is
    // caught by cellAtIndex().
    if (col < 0 || col >= _grid.cols || row < 0)
        return nullptr;
    return cellAtIndex(row * _grid.cols + col);
}

// Pure arithmetic on the ID, with no check that the item exists: with 4 columns, item 6 gives 5 /
// 4 = row 1 and 5 % 4 = column 1. The ID should be at least 1; 0 would give column -1.
bool OVSTBView::getRowColumnByID(int *row, int *col, int itemID) const
{
    // Before the first layout there are no columns; the grid then counts as one column.
    const int cols = std::max(1, _grid.cols);
    if (row)
        *row = (itemID - 1) / cols;
    if (col)
        *col = (itemID - 1) % cols;
    return true;
}

QRectF OVSTBView::cellFrameAtRowColumn(int row, int col)
{
    // The gap is worked out again at each call, so it fits the present width, columns and cell
    // width even when setCellSize() ran after the last layout. This is why the method is not
    // const.
    _grid.gap = TBGeometry::gapFor(_grid.width, _grid.cols, _grid.cellW);
    return TBGeometry::cellFrame(_grid, row, col);
}

QRectF OVSTBView::cellFrameByID(int itemID)
{
    int row = 0, col = 0;
    getRowColumnByID(&row, &col, itemID);
    return cellFrameAtRowColumn(row, col);
}

bool OVSTBView::getRowColumnForPoint(int *row, int *col, const QPointF &viewPoint) const
{
    return TBGeometry::hitTest(_grid, visibleViewRect().height(), viewPoint, row, col);
}

// The part of the view on show, in y-up coordinates. In a scroll area it is the viewport's
// rectangle cut to the widget: scrolled down by 300 in a 600 high viewport, rows of pixels 300 to
// 900 show, which in a grid 1000 high is y 100 to 700. Without a scroll area the visible region
// serves, or the whole widget while that is empty.
QRectF OVSTBView::visibleViewRect() const
{
    QRect visible = visibleRegion().boundingRect();
    if (QScrollArea *area = scrollArea()) {
        const QPoint origin = mapFrom(area->viewport(), QPoint(0, 0));
        visible = QRect(origin, area->viewport()->size()).intersected(rect());
    } else if (visible.isEmpty()) {
        visible = rect();
    }
    return TBGeometry::toView(QRectF(visible), _grid.height);
}

// A point hits a cell only within its fitted picture. The margin around the picture counts as
// blank ground, so a press there starts a rubber band. The cache is asked for the picture's size,
// not for the picture.
OVSTBCell *OVSTBView::cellWithImageAt(const QPointF &viewPoint)
{
    int row = 0, col = 0;
    if (!getRowColumnForPoint(&row, &col, viewPoint))
        return nullptr;
    OVSTBCell *cell = cellAtRowColumn(row, col);
    if (!cell)
        return nullptr;
    const QRectF frame =
        TBGeometry::imageFrame(cellFrameAtRowColumn(row, col),
                               QSizeF(_cache->imageSize(cell->imagePath(), cell->packagePath())));
    return frame.contains(viewPoint) ? cell : nullptr;
}

// Like the other setters of item flags below, this changes the cell without scheduling a repaint;
// the caller has to ask for one. An ID without a cell is ignored.
void OVSTBView::setItemStar(bool star, int itemID)
{
    if (OVSTBCell *cell = cellByID(itemID))
        cell->setStar(star);
}

void OVSTBView::setItemGMark(bool mark, int itemID)
{
    if (OVSTBCell *cell = cellByID(itemID))
        cell->setGMark(mark);
}

void OVSTBView::setItemLightless(bool lightless, int itemID)
{
    if (OVSTBCell *cell = cellByID(itemID))
        cell->setLightless(lightless);
}

bool OVSTBView::isItemLightlessbyID(int itemID) const
{
    const OVSTBCell *cell = cellByID(itemID);
    return cell && cell->isLightless();
}

void OVSTBView::setAllItemsLightless(bool lightless)
{
    for (auto &cell : _cells)
        cell->setLightless(lightless);
}

void OVSTBView::showItemByID(int itemID)
{
    QScrollArea *area = scrollArea();
    if (!area || itemID < 1)
        return;
    const QRectF frame = cellFrameByID(itemID).adjusted(-18, -18, 18, 18);
    const QRectF qt = TBGeometry::fromView(frame, _grid.height);
    // ensureVisible() takes a point and margins around it, so the frame is passed as its centre
    // and half its size, plus one for the truncation: a cell 164 wide grows to 200 with the 18 on
    // each side and gets a margin of 101.
    area->ensureVisible(int(qt.center().x()), int(qt.center().y()), int(qt.width() / 2) + 1,
                        int(qt.height() / 2) + 1);
}

void OVSTBView::gotoTop()
{
    if (QScrollArea *area = scrollArea())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->minimum());
}

void OVSTBView::gotoBottom()
{
    if (QScrollArea *area = scrollArea())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
}

// Selection.

QList<int> OVSTBView::getSelectedItems() const
{
    QList<int> selected;
    for (const auto &cell : _cells)
        if (cell->isSelected())
            selected.append(cell->ID());
    return selected;
}

// 0 means that nothing is selected, which no item can be mistaken for as IDs start at 1.
int OVSTBView::getLastSelectedItem() const
{
    return _selectedCellsArray.isEmpty() ? 0 : _selectedCellsArray.last();
}

void OVSTBView::setCellSelected(bool selected, int itemID)
{
    OVSTBCell *cell = cellByID(itemID);
    if (!cell)
        return;
    cell->setSelected(selected);
    // The ID is taken out before it is appended, so the array has no duplicates and the latest
    // selected item is its last: with 2, 5, 7 selected, selecting 5 again gives 2, 7, 5.
    _selectedCellsArray.removeAll(itemID);
    if (selected)
        _selectedCellsArray.append(itemID);
}

void OVSTBView::deselectAllItems()
{
    // The flags are cleared directly, since setCellSelected() would remove entries from the array
    // during this loop.
    for (int itemID : std::as_const(_selectedCellsArray))
        if (OVSTBCell *cell = cellByID(itemID))
            cell->setSelected(false);
    _selectedCellsArray.clear();
}

void OVSTBView::selectCellByID(int itemID, Qt::KeyboardModifiers modifiers)
{
    if (OVSTBCell *cell = cellByID(itemID))
        selectCell(cell, modifiers, false);
}

// Applies a click to the selection. Control toggles the one cell and wins over Shift; Shift adds
// the range from the last clicked item without deselecting others; a plain click selects the one
// cell.
void OVSTBView::selectCell(OVSTBCell *cell, Qt::KeyboardModifiers modifiers, bool redrawNow)
{
    const int k = cell->ID();
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool toggle = modifiers & Qt::ControlModifier;
    // A plain click on a cell that is already selected leaves the others selected, so that a group
    // can be dragged by any of its members.
    if (!shift && !toggle && !cell->isSelected())
        deselectAllItems();
    if (toggle) {
        setCellSelected(!cell->isSelected(), k);
    } else if (shift && _lastSelectedCellId != 0) {
        // Before any click the last clicked ID is -1: the range then starts at the first item.
        const int from = std::max(1, std::min(_lastSelectedCellId, k));
        // With 7 clicked last and 4 now, the range is 4 to 7: items 5, 6 and 7 are selected in the
        // loop and 4 after it, so the clicked item ends up last in the array. The cellCount()
        // bound covers a last clicked ID beyond the present items.
        const int to = std::max(_lastSelectedCellId, k);
        for (int itemID = from; itemID <= to && itemID <= cellCount(); ++itemID)
            if (itemID != k)
                setCellSelected(true, itemID);
        setCellSelected(true, k);
    } else {
        setCellSelected(true, k);
    }
    // Remembered even when the click has deselected the cell: it is the anchor of the next Shift
    // range and the item that mouseDownAt() reports.
    _lastSelectedCellId = k;
    if (redrawNow)
        redraw();
}

// Mouse.

QPointF OVSTBView::toView(const QPointF &qtPoint) const
{
    return TBGeometry::toView(qtPoint, _grid.height);
}

// The common path of left presses, double clicks and context menu presses. The selection is
// settled first, so the delegate already finds it when told of the click. A press on blank ground
// is reported as item 0.
void OVSTBView::mouseDownAt(const QPointF &p, Qt::KeyboardModifiers modifiers, int clickCount,
                            bool rightButton)
{
    _lastLocation = p;
    if (OVSTBCell *cell = cellWithImageAt(p)) {
        selectCell(cell, modifiers, true);
    } else {
        // With Control held, the earlier selection stays and the rubber band then toggles cells
        // within it.
        if (!(modifiers & Qt::ControlModifier))
            deselectAllItems();
        _lastSelectedCellId = 0;
        startRubberBand(p);
        redraw();
    }
    if (!_delegate)
        return;
    // The right button is reported as a single click whatever the click count.
    if (clickCount == 1 || rightButton)
        _delegate->singleClickItem(std::max(0, _lastSelectedCellId), *this);
    else
        _delegate->doubleClickItem(std::max(0, _lastSelectedCellId), *this);
}

void OVSTBView::startRubberBand(const QPointF &p)
{
    _isSelecting = true;
    _selectedRect = QRectF(p, QSizeF(0, 0));
    // Old and new rectangles both start empty at the anchor, so the first movement has the whole
    // band to examine.
    _selectedRect_old = _selectedRect;
    _mousePoint = p;
    _bandQuadrant.reset();
    _dragSelectedCellsArray.clear();
}

void OVSTBView::mouseDraggedTo(const QPointF &p, Qt::KeyboardModifiers modifiers)
{
    if (!_isSelecting)
        return;
    const bool toggle = modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
    _mousePoint = p;
    // The band runs from the press to the pointer. _selectedRect has to be set before
    // examineBlock(), which tests the cells against it; _selectedRect_old still holds the previous
    // band, from which the strips are worked out, and is replaced after that.
    const QRectF n = TBGeometry::spanned(_lastLocation, p);
    _selectedRect = n;
    const Quadrant quadrant = TBGeometry::direction(_lastLocation, p);
    if (_bandQuadrant && *_bandQuadrant != quadrant) {
        // The pointer crossed the anchor: the strips of one quadrant miss cells of the old
        // rectangle, so the whole block of both rectangles is looked at once.
        examineBlock(n.united(_selectedRect_old), toggle);
    } else {
        const auto [s1, s2] = TBGeometry::strips(quadrant, n, _selectedRect_old);
        if (!s1.isEmpty())
            examineBlock(s1, toggle);
        if (!s2.isEmpty())
            examineBlock(s2, toggle);
    }
    _bandQuadrant = quadrant;
    _selectedRect_old = n;
    redraw();
    if (QScrollArea *area = scrollArea()) {
        const QPointF qt = TBGeometry::fromView(p, _grid.height);
        // Scrolls the pointer's place into view, so a drag past the edge of the viewport carries
        // the band on.
        area->ensureVisible(int(qt.x()), int(qt.y()), 0, 0);
    }
}

// Brings the selection of the cells in the strip up to date. The strip just says which cells to
// look at; whether a cell is inside is decided against the whole band, so a cell partly in the
// strip is judged correctly. A picture frame without width counts as outside.
void OVSTBView::examineBlock(const QRectF &strip, bool toggle)
{
    int firstRow = 0, lastRow = 0, firstCol = 0, lastCol = 0;
    if (!TBGeometry::block(_grid, visibleViewRect().height(), strip, &firstRow, &lastRow, &firstCol,
                           &lastCol))
        return;
    const QRectF n = _selectedRect;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = firstCol; col <= lastCol; ++col) {
            OVSTBCell *cell = cellAtRowColumn(row, col);
            if (!cell)
                continue;
            const QRectF frame = TBGeometry::imageFrame(
                cellFrameAtRowColumn(row, col),
                QSizeF(_cache->imageSize(cell->imagePath(), cell->packagePath())));
            const bool inside = frame.width() > 0 && frame.intersects(n);
            const int itemID = cell->ID();
            // Without a modifier the selection simply follows the band. With one, a cell is
            // flipped once on entering the band and flipped back on leaving it, and
            // _dragSelectedCellsArray holds those flipped so far; without that list each movement
            // would flip them again. A selected cell is thus deselected while the band touches it
            // and selected again when the band withdraws.
            if (!toggle) {
                if (inside != cell->isSelected())
                    setCellSelected(inside, itemID);
            } else if (inside && !_dragSelectedCellsArray.contains(itemID)) {
                _dragSelectedCellsArray.append(itemID);
                setCellSelected(!cell->isSelected(), itemID);
            } else if (!inside && _dragSelectedCellsArray.contains(itemID)) {
                _dragSelectedCellsArray.removeAll(itemID);
                setCellSelected(!cell->isSelected(), itemID);
            }
        }
    }
}

void OVSTBView::mouseUpAt(const QPointF &p)
{
    Q_UNUSED(p)
    if (!_isSelecting)
        return;
    // Cleared before the redraw, so the band vanishes. The delegate is told after any band, even
    // one of a mere click on blank ground, but not after a click on a picture.
    _isSelecting = false;
    _dragSelectedCellsArray.clear();
    _selectedRect_old = _selectedRect;
    redraw();
    if (_delegate)
        _delegate->didSelectItemsInTBView(*this);
}

void OVSTBView::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = toView(event->position());
    _pressQtPoint = event->position();
    // Just a left press can become a drag of the selected items; mouseMoveEvent() decides when.
    _mousePressed = event->button() == Qt::LeftButton;
    if (event->button() == Qt::RightButton) {
        if (prepareContextMenu(p))
            _menu->menu()->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton)
        mouseDownAt(p, event->modifiers(), 1, false);
}

void OVSTBView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt has already delivered the first click as a press of its own, so the delegate gets a
    // single click before the double one. _mousePressed stays false, so the second press starts no
    // item drag.
    if (event->button() == Qt::LeftButton)
        mouseDownAt(toView(event->position()), event->modifiers(), 2, false);
}

void OVSTBView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (_isSelecting) {
        mouseDraggedTo(toView(event->position()), event->modifiers());
        return;
    }
    // A drag needs a last clicked item and a movement of at least the platform's distance,
    // measured across plus down: with a distance of 10, moving 6 and 5 makes 11 and starts it. The
    // flag is cleared first, so one press starts one drag.
    if (_mousePressed && _lastSelectedCellId > 0 &&
        (event->position() - _pressQtPoint).manhattanLength() >=
            QApplication::startDragDistance()) {
        _mousePressed = false;
        startDrag(event->modifiers());
    }
}

void OVSTBView::mouseReleaseEvent(QMouseEvent *event)
{
    _mousePressed = false;
    if (event->button() == Qt::LeftButton)
        mouseUpAt(toView(event->position()));
}

// Dragging.

QMimeData *OVSTBView::dragData(bool preferPhoto) const
{
    if (!_dataList)
        return nullptr;
    return TBDragDrop::dragData(*_dataList, getSelectedItems(), packagePath(), preferPhoto);
}

QImage OVSTBView::dragPicture() const
{
    const OVSTBCell *cell = cellByID(_lastSelectedCellId);
    if (!cell)
        return QImage();
    return TBDragDrop::dragPicture(cell->image(*_cache), int(_selectedCellsArray.size()));
}

// Runs a whole drag of the selected items; Shift asks for the photo form of the data. Nothing
// starts without both a picture and data. The QDrag takes over the data and Qt deletes the drag
// object when it is done.
void OVSTBView::startDrag(Qt::KeyboardModifiers modifiers)
{
    const QImage picture = dragPicture();
    if (picture.isNull())
        return;
    QMimeData *data = dragData(modifiers & Qt::ShiftModifier);
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(picture));
    drag->setHotSpot(QPoint(0, 0));
    // Has to be reset before exec(), which returns only when the drag is over: a drop on this view
    // sets it meanwhile through handleDrop(), and finishOwnDrag() reads it afterwards.
    _dropReceived = false;
    _isDragging = true;
    setInsertPosition(-1, -1);
    // Only copies leave the album: a file manager taking a move would pull the files out of
    // the package behind the album's back.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    finishOwnDrag();
}

void OVSTBView::finishOwnDrag()
{
    const bool received = _dropReceived;
    const int index = _dropIndex;
    _dropReceived = false;
    stopDragTracking();
    // The delegate is called last, with the drag state cleared, so whatever it does to the view
    // finds no drag under way. A drag that ended elsewhere reports nothing.
    if (received && _delegate)
        _delegate->dropSelectedItemsTo(index, *this);
}

void OVSTBView::setInsertPosition(int row, int col)
{
    if (row == _grid.insertRow && col == _grid.insertCol)
        return;
    // The two row bands, the old insert row's and the new one's, are drawn again.
    const QRectF visible = visibleViewRect();
    for (int bandRow : {_grid.insertRow, row}) {
        if (bandRow < 0)
            continue;
        const QRectF frame = cellFrameAtRowColumn(bandRow, 0);
        // Four units more above and below the row. update() merely schedules the painting, which
        // therefore sees the position stored below. A row of -1 means no mark and has no band.
        redrawInRect(QRectF(0, frame.y() - 4, visible.width(), frame.height() + 8));
    }
    _grid.insertRow = row;
    _grid.insertCol = col;
}

void OVSTBView::updateInsertPosition(const QPointF &viewPoint)
{
    const auto [row, col] =
        TBGeometry::insertPosition(_grid, visibleViewRect(), viewPoint, [this](int r, int c) {
            return cellAtRowColumn(r, c) != nullptr;
        });
    setInsertPosition(row, col);
}

void OVSTBView::stopDragTracking()
{
    _isDragging = false;
    _grid.insertRow = -1;
    _grid.insertCol = -1;
    redraw();
}

void OVSTBView::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering is judged by the same rules as moving, in dragMoveEvent().
    _isDragging = true;
    dragMoveEvent(event);
}

void OVSTBView::dragMoveEvent(QDragMoveEvent *event)
{
    const bool fromSelf = event->source() == this;
    if (fromSelf) {
        // Our own drag: the insert mark follows the pointer; the reorder happens at its end.
        updateInsertPosition(toView(event->position()));
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    // From outside, just data with file names is accepted, and a copy is preferred where the
    // source allows both copy and move.
    if (!PhotoInfoPasteboard::hasFileNames(event->mimeData())) {
        event->ignore();
        return;
    }
    const Qt::DropActions allowed = event->possibleActions();
    if (allowed & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
    else if (allowed & Qt::MoveAction)
        event->setDropAction(Qt::MoveAction);
    else {
        event->ignore();
        return;
    }
    event->accept();
}

void OVSTBView::dragLeaveEvent(QDragLeaveEvent *event)
{
    Q_UNUSED(event)
    stopDragTracking();
}

void OVSTBView::dropEvent(QDropEvent *event)
{
    const bool fromSelf = event->source() == this;
    if (handleDrop(event->mimeData(), toView(event->position()), event->possibleActions(),
                   fromSelf)) {
        event->setDropAction(fromSelf ? Qt::CopyAction : event->proposedAction());
        event->accept();
    }
}

bool OVSTBView::handleDrop(const QMimeData *data, const QPointF &viewPoint, Qt::DropActions allowed,
                           bool fromSelf)
{
    // A drop of the view's own items is merely recorded here; finishOwnDrag() passes it on after
    // the drag. Without an insert position there is nothing to report. The index counts places
    // from 0: row 2, column 1 with 4 columns is 9.
    if (fromSelf) {
        updateInsertPosition(viewPoint);
        _dropReceived = _grid.insertRow != -1 || _grid.insertCol != -1;
        _dropIndex = _grid.insertRow * std::max(1, _grid.cols) + _grid.insertCol;
        return true;
    }
    stopDragTracking();
    const PhotoInfoPasteboard::Read read = PhotoInfoPasteboard::read(data);
    // Data without files is taken as handled with nothing to do, unlike refused data or a view
    // without a delegate, which give false and leave the drop unaccepted.
    if (!read.hasFiles)
        return true;
    if (read.refused || !_delegate)
        return false;
    // 1 stands for copy and 2 for move; copy wins when both are allowed and also serves when
    // neither is.
    const int operation = (allowed & Qt::CopyAction) ? 1 : (allowed & Qt::MoveAction) ? 2 : 1;
    // The info list is passed as a pointer into a local object, valid for this call alone, and is
    // null when the data carries no info.
    _delegate->importFiles(read.lists.files, read.hasInfo ? &read.lists.infoList : nullptr,
                           operation);
    return true;
}

// Painting.

void OVSTBView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const double h = _grid.height;
    const QRectF dirtyQt = QRectF(event->rect());
    const QRectF d = TBGeometry::toView(dirtyQt, h);
    const double grey = (_style == 0 && cellCount() > 0) ? 0.35 : 0.9;
    bool grounded = false;
    // Fills the ground at most once. fillBetween() shares the flag, so the call after the cells
    // does work only when no ground has been laid yet, as when no row is hit.
    const auto fillGround = [&] {
        if (!std::exchange(grounded, true))
            painter.fillRect(dirtyQt, QColor::fromRgbF(float(grey), float(grey), float(grey)));
    };
    int firstRow = 0, lastRow = 0;
    const double visibleHeight = visibleViewRect().height();
    // In y-up coordinates the top edge of the dirty area is its larger y, so that corner gives the
    // first row and the lower one the last.
    if (TBGeometry::hitTest(_grid, visibleHeight, QPointF(d.x(), d.y() + d.height()), &firstRow,
                            nullptr) &&
        TBGeometry::hitTest(_grid, visibleHeight, QPointF(d.x(), d.y()), &lastRow, nullptr)) {
        QStringList shown;
        // Kept index for index with shown: forEachImage() reports a picture by its index, which
        // then finds the cell and frame.
        QList<std::pair<const OVSTBCell *, QRectF>> frames;
        for (int row = firstRow; row <= lastRow; ++row)
            for (int col = 0; col < _grid.cols; ++col)
                if (const OVSTBCell *cell = cellAtRowColumn(row, col)) {
                    shown.append(cell->imagePath());
                    frames.append({cell, cellFrameAtRowColumn(row, col)});
                }
        // Each cell is drawn as soon as its picture and those before it are there, while the
        // worker threads decode the rest. The ground between the cells is filled while they
        // read the first, that of a cell just before it is drawn, around its picture: an opaque
        // picture on whole pixels hides the ground under it, a third of a megabyte a screen
        // that is no use writing. A cell that may draw over a cell after it has the ground of
        // those filled first. The cells' places are worked out while the first files are read.
        const QColor colour = QColor::fromRgbF(float(grey), float(grey), float(grey));
        const QRegion dirtyPixels(dirtyQt.toRect());
        QList<QRectF> cellRects;
        QRegion cellsPixels;
        // True while the ground is filled cell by cell. It needs the dirty area and all cells on
        // whole pixels; a cell starting at 10.5, for example, would share a pixel column with the
        // ground beside it, and the ground is then filled in one piece.
        bool byCell = QRectF(dirtyQt.toRect()) == dirtyQt;
        const auto placeCells = [&] {
            cellRects.reserve(frames.size());
            for (const auto &frame : frames) {
                cellRects.append(TBGeometry::fromView(frame.second, h));
                byCell &= QRectF(cellRects.last().toRect()) == cellRects.last();
                cellsPixels += cellRects.last().toRect();
            }
        };
        const auto fillRegion = [&](const QRegion &region) {
            for (const QRect &rect : region)
                painter.fillRect(rect, colour);
        };
        const auto fillBetween = [&] {
            if (!byCell)
                fillGround();
            else if (!std::exchange(grounded, true))
                fillRegion(dirtyPixels.subtracted(cellsPixels));
        };
        // Where no cell can draw in another's place, each picture read is copied in by the thread
        // that read it, beside the others, rather than by this one after it: a picture just
        // written by another core costs this one more to copy than it cost that one. Those
        // threads wait until the places are known.
        const auto apart = [&] {
            QList<QRect> reaches(frames.size()), places(frames.size());
            for (qsizetype i = 0; i < frames.size(); ++i) {
                QRectF reach;
                if (!frames[i].first->reach(frames[i].second, h, &reach))
                    return false;
                reaches[i] = reach.toAlignedRect();
                places[i] = cellRects[i].toRect();
            }
            for (qsizetype i = 0; i < reaches.size(); ++i)
                for (qsizetype j = 0; j < places.size(); ++j)
                    if (j != i && reaches[i].intersects(places[j]))
                        return false;
            return true;
        };
        bool cellsApart = false;
        std::optional<PixelsUnder> pixels;
        enum Copying { Unknown, ByReaders, Here };
        std::atomic<Copying> copying{Unknown};
        QList<char> copied(frames.size(), 0);
        // The address is taken once here, as QList's own element access may check for a shared
        // copy. Each reader thread writes the byte of its own picture, so no two write the same
        // place.
        char *const copiedAt = copied.data();
        const auto copyIn = [&](qsizetype i, const QImage &picture) {
            // A reader thread blocks here until first has decided. The acquire pairs with the
            // release in first, which makes pixels and the places visible to this thread.
            copying.wait(Unknown, std::memory_order_acquire);
            if (copying.load(std::memory_order_acquire) == ByReaders)
                copiedAt[i] = frames[i].first->copyPicture(*pixels, frames[i].second, h, picture);
        };
        const auto first = [&] {
            placeCells();
            cellsApart = byCell && apart();
            if (cellsApart)
                pixels = PixelsUnder::of(painter);
            // Both outcomes must be stored and notified, or the readers would wait for ever.
            // pixels has to be set before this. Filling the ground afterwards cannot collide with
            // the readers: it leaves out the cells' rectangles, and copyPicture() writes inside
            // them.
            copying.store(pixels ? ByReaders : Here, std::memory_order_release);
            copying.notify_all();
            fillBetween();
        };
        // Whether cell i may draw over a cell after it, whose ground is yet to be filled.
        const auto reachesLater = [&](qsizetype i, bool known, const QRectF &drawn) {
            if (cellsApart)
                return false;
            // An unknown reach is treated as one that touches later cells. Earlier cells do not
            // matter, since their ground is already laid and drawing over them follows the cell
            // order.
            if (!known)
                return true;
            for (qsizetype j = i + 1; j < cellRects.size() && !drawn.isEmpty(); ++j)
                if (drawn.intersects(cellRects[j]))
                    return true;
            return false;
        };
        // Whether an area around cell i holds nothing but the ground: no other cell's place,
        // nothing an earlier cell drew. Such a cell is copied with its shadow already on the
        // ground, not blended over it.
        QList<QRect> drawnBefore;
        const auto onlyGroundUnder = [&](qsizetype i, const QRect &area) {
            for (qsizetype j = 0; j < cellRects.size() && !cellsApart; ++j)
                if (j != i && area.intersects(cellRects[j].toRect()))
                    return false;
            for (const QRect &earlier : std::as_const(drawnBefore))
                if (area.intersects(earlier))
                    return false;
            return true;
        };
        _cache->forEachImage(
            shown, packagePath(),
            [&](qsizetype i, const QImage &picture) {
                const auto &[cell, frame] = frames[i];
                QRectF drawn;
                QRect covered;
                // drawn is passed by reference, so reachesLater() sees what drawnArea() wrote
                // whichever argument is evaluated first.
                if (byCell &&
                    reachesLater(i, cell->drawnArea(frame, h, picture, &drawn, &covered), drawn)) {
                    byCell = false;
                    QRegion after;
                    // Starts at i, as this cell's own ground is not filled yet either. From here
                    // on byCell is false and the remaining cells are simply drawn over the
                    // finished ground.
                    for (qsizetype j = i; j < frames.size(); ++j)
                        after += cellRects[j].toRect();
                    fillRegion(dirtyPixels & after);
                }
                if (byCell) {
                    const QRect area = cellRects[i].toRect() | drawn.toAlignedRect();
                    const bool onGround = !covered.isEmpty() && onlyGroundUnder(i, area);
                    drawnBefore.append(area);
                    // On success the cell is complete, ground included. On failure nothing has
                    // been drawn, so the ground around the picture is filled and the cell drawn
                    // the ordinary way. A null picture has an empty covered, and its whole cell
                    // gets the ground.
                    if (onGround && cell->drawOnGround(painter, area, colour, frame, h, picture,
                                                       pixels ? &*pixels : nullptr, copiedAt[i]))
                        return;
                    fillRegion((dirtyPixels & cellRects[i].toRect()).subtracted(covered));
                }
                cell->drawWithFrame(painter, frame, h, picture);
            },
            first, copyIn);
    }
    fillGround();
    if (_isSelecting) {
        // Painted last, half transparent, so that the band lies over pictures and ground alike.
        const QRectF band = TBGeometry::fromView(_selectedRect, h);
        painter.fillRect(band, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f));
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(band);
    }
}

// Context menu.

bool OVSTBView::prepareContextMenu(const QPointF &p)
{
    // Passed without modifiers, so a right click on an unselected picture selects it alone and one
    // on a selected picture keeps the group. The cell is looked up again afterwards, because the
    // delegate has been called in between.
    mouseDownAt(p, Qt::NoModifier, 1, true);
    if (!cellWithImageAt(p) || !_delegate)
        return false;
    _menu->prepare(*_delegate, packagePath());
    return true;
}

QMenu *OVSTBView::contextMenu() const
{
    return _menu->menu();
}

OVSOpenWithMenu *OVSTBView::openWithMenu() const
{
    return _menu->openWithMenu();
}
