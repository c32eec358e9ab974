// The thumbnail browser of an album window: one OVSTBCell per item in item order, laid out
// and hit-tested by TBGeometry in its own y-up coordinates, with click, modifier and
// rubber-band selection, dragging items out and reordering them, dropped files imported and
// a context menu (TBContextMenu, TBDragDrop). A QWidget inside a QScrollArea (makeScrollArea),
// owned by the album window; it reports to its TBBrowserDelegate (the document's panes). Main
// thread only.
#pragma once

#include "app/TBBrowser.h"
#include "views/TBGeometry.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class DataListHandle;
class OVSOpenWithMenu;
class OVSTBCell;
class TBContextMenu;
class QMenu;
class QMimeData;
class QScrollArea;
class ThumbnailCache;

class OVSTBView : public QWidget, public TBBrowser
{
    Q_OBJECT
public:
    explicit OVSTBView(QWidget *parent = nullptr);
    ~OVSTBView() override;

    // A scroll area holding a new browser; the browser follows the area's size.
    static QScrollArea *makeScrollArea(QWidget *parent, OVSTBView **view);

    // The album: its data list (read, never written) and where its package is now, asked
    // afresh by every thumbnail, drag and menu, so a package moved by Save As is followed.
    using PackagePath = std::function<QString()>;
    void setAlbum(const DataListHandle *list, PackagePath packagePath);
    QString packagePath() const;
    void setDelegate(TBBrowserDelegate *delegate) { _delegate = delegate; }
    void setThumbnailCache(ThumbnailCache *cache);

    // TBBrowser.
    void refresh() override;
    void refreshItems(const QList<int> &itemIDs) override;
    void redraw() override;
    int style() const override { return _style; }
    void setStyle(int style) override { _style = style; }
    int thumbnailSize() const override { return _thumbnailSize; }
    void setThumbnailSize(int size) override;
    void needDrawFileName(bool draw) override { _isNeedDrawName = draw; }
    bool isNeedDrawFileName() const { return _isNeedDrawName; }
    void setItemStar(bool star, int itemID) override;
    void setItemGMark(bool mark, int itemID) override;
    void setItemLightless(bool lightless, int itemID) override;
    bool isItemLightlessbyID(int itemID) const override;
    void setAllItemsLightless(bool lightless) override;
    void showItemByID(int itemID) override;
    void gotoTop() override;
    void gotoBottom() override;
    QList<int> getSelectedItems() const override;
    int getLastSelectedItem() const override;
    bool isMultiSelected() const override { return _selectedCellsArray.size() > 1; }
    void selectCellByID(int itemID, Qt::KeyboardModifiers modifiers) override;
    void setCellSelected(bool selected, int itemID) override;
    void deselectAllItems() override;

    void redrawInRect(const QRectF &viewRect);
    void selectCell(OVSTBCell *cell, Qt::KeyboardModifiers modifiers, bool redraw);
    QSizeF cellSize() const { return {_grid.cellW, _grid.cellH}; }
    void setCellSize(const QSizeF &size);
    QString thumbnailFilesPath() const;

    int cellCount() const { return int(_cells.size()); }
    OVSTBCell *cellAtIndex(int index) const;
    OVSTBCell *cellByID(int itemID) const { return cellAtIndex(itemID - 1); }
    OVSTBCell *cellAtRowColumn(int row, int col) const;
    bool getRowColumnByID(int *row, int *col, int itemID) const;
    QRectF cellFrameAtRowColumn(int row, int col);
    QRectF cellFrameByID(int itemID);
    bool getRowColumnForPoint(int *row, int *col, const QPointF &viewPoint) const;
    // The cell whose image lies under a point of the view's own coordinates, if any.
    OVSTBCell *cellWithImageAt(const QPointF &viewPoint);
    void sizeToCells();
    void sizeToCells(const QSizeF &size);
    const TBGeometry::Grid &grid() const { return _grid; }
    // The visible rectangle in the view's own coordinates.
    QRectF visibleViewRect() const;

    // The drop of a drag onto the browser. fromSelf: the drag is this browser's own.
    bool handleDrop(const QMimeData *data, const QPointF &viewPoint, Qt::DropActions allowed,
                    bool fromSelf);
    // The end of this browser's own drag: the reorder happens only when it took the drop.
    void finishOwnDrag();
    // The lists and picture a drag of the selection carries (Shift takes the photo files).
    QMimeData *dragData(bool preferPhoto) const;
    QImage dragPicture() const;
    int insertRow() const { return _grid.insertRow; }
    int insertCol() const { return _grid.insertCol; }
    void setInsertPosition(int row, int col);

    // The context menu as last shown (built on the first right click on an item; TBContextMenu).
    QMenu *contextMenu() const;
    OVSOpenWithMenu *openWithMenu() const;
    // Updates the menu for the current item and returns whether it would pop up.
    bool prepareContextMenu(const QPointF &viewPoint);

    // Mouse handling in the view's own coordinates; the Qt event handlers call these.
    void mouseDownAt(const QPointF &viewPoint, Qt::KeyboardModifiers modifiers, int clickCount,
                     bool rightButton);
    void mouseDraggedTo(const QPointF &viewPoint, Qt::KeyboardModifiers modifiers);
    void mouseUpAt(const QPointF &viewPoint);
    bool isSelecting() const { return _isSelecting; }
    QRectF selectedRect() const { return _selectedRect; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillCell(OVSTBCell &cell, int itemID, const QString &folder) const;
    QScrollArea *scrollArea() const;
    QSizeF superviewSize() const;
    void applyFrameSize(const QSizeF &size);
    void startRubberBand(const QPointF &p);
    void examineBlock(const QRectF &strip, bool toggle);
    void startDrag(Qt::KeyboardModifiers modifiers);
    void updateInsertPosition(const QPointF &viewPoint);
    void stopDragTracking();
    QPointF toView(const QPointF &qtPoint) const;

    const DataListHandle *_dataList = nullptr;
    PackagePath _packagePath;
    TBBrowserDelegate *_delegate = nullptr;
    ThumbnailCache *_cache;

    std::vector<std::unique_ptr<OVSTBCell>> _cells;
    QList<int> _selectedCellsArray;
    QList<int> _dragSelectedCellsArray;
    int _style = 1;
    int _thumbnailSize = 128;
    TBGeometry::Grid _grid;
    bool _isSelecting = false;
    QRectF _selectedRect;
    QRectF _selectedRect_old;
    QPointF _mousePoint;
    QPointF _lastLocation;
    std::optional<TBGeometry::Quadrant> _bandQuadrant;
    int _lastSelectedCellId = -1;
    bool _isDragging = false;
    bool _dropReceived = false;
    int _dropIndex = -1;
    bool _mousePressed = false;
    QPointF _pressQtPoint;
    TBContextMenu *_menu; // a Qt child
    bool _isNeedDrawName = false;
};
