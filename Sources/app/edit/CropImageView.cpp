/*
 * Shows one picture twice in a fixed-size widget: the adjusted image over the whole preview, then
 * the backup clipped to the selection box, so the box stands out from dimmed surroundings. Loading
 * sets the preview and a fresh box. Mouse events are turned into points with y upwards; hovering
 * asks CropGeometry for the handle and dragging asks it for the changed box. A drag uses the
 * handle found by the last hover, so mouse tracking has to stay on.
 */
#include "app/edit/CropImageView.h"

#include "app/edit/SheetPreview.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

CropImageView::CropImageView(QWidget *parent)
    : QWidget(parent), _imageProcess(std::make_unique<ImageProcess>()), _tb(makeColorTable())
{
    setObjectName(QStringLiteral("viewImage"));
    setFixedSize(kViewSize);
    setMouseTracking(true);
}

std::array<uint8_t, 256> CropImageView::makeColorTable()
{
    std::array<uint8_t, 256> table{};
    // The cast cuts towards zero: 0 gives -64 + 128 = 64, 127 gives 0 + 128 = 128 and 255 gives 63
    // + 128 = 191.
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = uint8_t(std::clamp(int(float(i - 128) * 0.5f) + 128, 0, 255));
    return table;
}

bool CropImageView::loadImageFromFile(const QString &path)
{
    // After a failed load the flag stays false while _box and _preview keep their earlier values,
    // so isImageLoaded has to be asked before the box is used.
    if (_bImageLoaded) {
        _imageProcess = std::make_unique<ImageProcess>();
        _bImageLoaded = false;
    }
    QSize actual;
    if (SheetPreview::load(*_imageProcess, path, kPreviewBox, false, &actual)) {
        const QImage &image = _imageProcess->GetImage();
        _lActualWidth = actual.width();
        _lActualHeight = actual.height();
        _preview = CropGeometry::centredBox(size(), image.width(), image.height());
        // Whole-number division: a preview of 640 x 480 starts with a box of 426 x 320.
        _box = CropGeometry::centredBox(size(), image.width() * 2 / 3, image.height() * 2 / 3);
        _bImageLoaded =
            _imageProcess->AdjustImage(_tb.data(), _tb.data(), _tb.data()) == ImageProcess::noErr;
    }
    update();
    emit loadedChanged(_bImageLoaded);
    return _bImageLoaded;
}

void CropImageView::resetSelectionBox(int mode)
{
    _aspectRatioMode = mode;
    _box = CropGeometry::ratioBox(_box, _preview, size(), mode);
    update();
}

void CropImageView::changeSelectionBox(int code, int dx, int dy)
{
    // Does not repaint; the drag handler calls update() after it.
    _box = CropGeometry::changedBox(_box, _preview, code, dx, dy, _aspectRatioMode);
}

int CropImageView::getMousePosition(int x, int y) const
{
    return CropGeometry::handleCode(_box, x, y);
}

void CropImageView::changeMousePointer(int code)
{
    if (code == _mousePosition)
        return;
    static constexpr Qt::CursorShape kPointers[] = {
        Qt::ArrowCursor,     Qt::SizeAllCursor,   Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
        Qt::SizeBDiagCursor, Qt::SizeFDiagCursor, Qt::SizeHorCursor,   Qt::SizeHorCursor,
        Qt::SizeVerCursor,   Qt::SizeVerCursor};
    // The table ends at code 9, so this test must come before the indexing. Code 0 drops the
    // view's own cursor instead of setting an arrow.
    if (code <= CropGeometry::Nowhere || code > 9)
        unsetCursor();
    else
        setCursor(kPointers[code]);
    _mousePosition = code;
}

QRectF CropImageView::rectSelection() const
{
    return CropGeometry::rectSelection(_box, _preview, actualSize());
}

QPoint CropImageView::viewPoint(const QPointF &qtPosition) const
{
    // In the 500 high view a Qt y of 20 becomes 480.
    return {int(qtPosition.x()), int(double(height()) - qtPosition.y())};
}

QRect CropImageView::qtRect(const CropGeometry::Box &box) const
{
    // Qt wants the upper edge: a box with bottom 10 and height 480 has its top at 490, which is Qt
    // y 10.
    return {box.left, height() - box.top(), box.width, box.height};
}

void CropImageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    SheetPreview::fillBackground(painter, event->rect());
    if (!_bImageLoaded)
        return;
    const QRect preview = qtRect(_preview);
    painter.drawImage(preview, _imageProcess->GetImage());
    painter.save();
    painter.setClipRect(qtRect(_box));
    painter.drawImage(preview, _imageProcess->GetBackup());
    painter.restore();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    // A pen one pixel wide draws the right and bottom lines just outside the rectangle, so it is
    // shrunk by one to keep the frame within the box.
    painter.drawRect(qtRect(_box).adjusted(0, 0, -1, -1));
}

void CropImageView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = viewPoint(event->position());
    if (!_bMouseDragged) {
        changeMousePointer(getMousePosition(at.x(), at.y()));
        return;
    }
    // The step counts from the previous event, not from the press, so the stored point moves on
    // below even when the box stays unchanged.
    changeSelectionBox(_mousePosition, at.x() - _lMouseX, at.y() - _lMouseY);
    _lMouseX = at.x();
    _lMouseY = at.y();
    update();
}

void CropImageView::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = viewPoint(event->position());
    _bMouseDragged = true;
    _lMouseX = at.x();
    _lMouseY = at.y();
}

void CropImageView::mouseReleaseEvent(QMouseEvent *)
{
    _bMouseDragged = false;
}
