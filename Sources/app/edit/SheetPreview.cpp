/*
 * Fits a photo into a box inside an image engine and keeps that result as the engine's backup.
 */
#include "app/edit/SheetPreview.h"

#include "store/ImageProcess.h"

#include <QPainter>

namespace SheetPreview {

bool load(ImageProcess &engine, const QString &path, QSize box, bool reduceOnly, QSize *natural)
{
    // The closure is used twice, as the decoder's target and as the exact final size, so both
    // follow the same reduceOnly rule: with it set, a 300 x 200 photo in an 800 x 600 box stays
    // 300 x 200.
    QSize actual;
    const auto fitted = [box, reduceOnly](QSize size) {
        if (reduceOnly && size.width() <= box.width() && size.height() <= box.height())
            return size;
        return ImageProcess::FitSize(size, box.width(), box.height());
    };
    if (engine.ReadImageFile(path, fitted, &actual) != ImageProcess::noErr || actual.isEmpty())
        return false;
    if (natural)
        *natural = actual;
    // The decoder's scale only covers the size: the preview is fitted from the photo's own.
    const QSize size = fitted(actual);
    ImageRect bounds;
    if (engine.GetImageBounds(bounds) != ImageProcess::noErr)
        return false;
    // The second rectangle lists top, left, bottom, right, so height comes before width.
    if (QSize(bounds.width(), bounds.height()) != size &&
        engine.CropImage(bounds, {0, 0, size.height(), size.width()}) != ImageProcess::noErr)
        return false;
    return engine.BackupImage() == ImageProcess::noErr;
}

void fillBackground(QPainter &painter, const QRect &area)
{
    painter.fillRect(area, QColor(64, 64, 64));
}

} // namespace SheetPreview
