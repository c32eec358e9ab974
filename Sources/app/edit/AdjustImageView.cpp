/*
 * Shows one scaled photo centred in a fixed-size widget and recolours it on request. Loading sets
 * the picture and its margins, which previewRect() turns into the rectangle that painting uses.
 */
#include "app/edit/AdjustImageView.h"

#include "app/edit/SheetPreview.h"

#include <QPaintEvent>
#include <QPainter>

AdjustImageView::AdjustImageView(QWidget *parent)
    : QWidget(parent), _imageProcess(std::make_unique<ImageProcess>())
{
    setObjectName(QStringLiteral("viewImage"));
    setFixedSize(kViewSize);
}

bool AdjustImageView::loadImageFromFile(const QString &path)
{
    // A fresh ImageProcess drops the earlier photo, so a failed load leaves the view empty instead
    // of showing the old one.
    if (_bImageLoaded) {
        _imageProcess = std::make_unique<ImageProcess>();
        _bImageLoaded = false;
    }
    if (SheetPreview::load(*_imageProcess, path, kPreviewBox, true, nullptr)) {
        _lImageWidth = _imageProcess->GetImage().width();
        _lImageHeight = _imageProcess->GetImage().height();
        _lImageLeft = (width() - _lImageWidth) / 2;
        _lImageTop = (height() - _lImageHeight) / 2;
        _bImageLoaded = true;
    }
    update();
    return _bImageLoaded;
}

void AdjustImageView::adjustImageWithRGBTable(const uint8_t *red, const uint8_t *green,
                                              const uint8_t *blue)
{
    if (!_bImageLoaded || !red || !green || !blue)
        return;
    // Restoring first keeps successive adjustments from piling up. No repaint is asked for here;
    // the caller does that.
    _imageProcess->RestoreImage();
    _imageProcess->AdjustImage(red, green, blue);
}

QRect AdjustImageView::previewRect() const
{
    // Turns the bottom margin into a top one: a height of 383 in 528 has 72 below and 73 above.
    return {_lImageLeft, height() - _lImageTop - _lImageHeight, _lImageWidth, _lImageHeight};
}

void AdjustImageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    SheetPreview::fillBackground(painter, event->rect());
    if (_bImageLoaded)
        painter.drawImage(previewRect(), _imageProcess->GetImage());
}
