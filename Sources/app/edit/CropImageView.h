// The crop sheet's preview: the photo fitted into 640 x 480 (small photos enlarged), dimmed
// but for the selection box, which the mouse moves and resizes by its handles, optionally in
// an aspect ratio. Positions are kept from the lower left (CropGeometry) and flipped here once.
// A child of its CropImageWindow. Main thread only.
#pragma once

#include "app/edit/CropGeometry.h"
#include "store/ImageProcess.h"

#include <QRectF>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

class CropImageView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize kViewSize{660, 500};
    static constexpr QSize kPreviewBox{640, 480};

    explicit CropImageView(QWidget *parent = nullptr);

    // Loads the photo; the box starts at 2/3 of the preview, centred. False (nothing shown but
    // the dark ground) when it cannot be read or scaled.
    bool loadImageFromFile(const QString &path);
    bool isImageLoaded() const { return _bImageLoaded; }
    // Sets the ratio mode; the box takes that ratio unless it is free.
    void resetSelectionBox(int mode);
    int aspectRatioMode() const { return _aspectRatioMode; }
    void changeSelectionBox(int code, int dx, int dy);
    int getMousePosition(int x, int y) const;
    void changeMousePointer(int code);
    // The box in the photo's pixels, origin lower left.
    QRectF rectSelection() const;

    CropGeometry::Box box() const { return _box; }
    CropGeometry::Box preview() const { return _preview; }
    QSize actualSize() const { return {_lActualWidth, _lActualHeight}; }
    int mousePosition() const { return _mousePosition; }
    // The view's own dimming table: (i - 128) x 0.5 + 128.
    static std::array<uint8_t, 256> makeColorTable();

signals:
    void loadedChanged(bool loaded);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPoint viewPoint(const QPointF &qtPosition) const; // y up
    QRect qtRect(const CropGeometry::Box &box) const;

    bool _bImageLoaded = false;
    std::unique_ptr<ImageProcess> _imageProcess;
    int _lActualWidth = 0;
    int _lActualHeight = 0;
    CropGeometry::Box _preview; // _lImageLeft, _lImageTop (its lower edge), width, height
    CropGeometry::Box _box;     // _lBoxLeft, _lBoxTop (its lower edge), width, height
    int _mousePosition = CropGeometry::Nowhere;
    int _lMouseX = 0;
    int _lMouseY = 0;
    bool _bMouseDragged = false;
    int _aspectRatioMode = 0;
    std::array<uint8_t, 256> _tb;
};
