// What the crop and adjust sheets' previews share: the photo read into an image engine at the
// size of a box (a JPEG decoded at the smallest scale that covers it), its backup, and the
// drawing of a picture on the dark grey ground. Main thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class ImageProcess;
class QPainter;

namespace SheetPreview {

// Reads path into engine fitted into box (a photo that fits already stays as it is when
// reduceOnly) and backs the result up; false when a step failed. natural: the photo's size.
bool load(ImageProcess &engine, const QString &path, QSize box, bool reduceOnly, QSize *natural);

// Fills the area with the previews' dark grey.
void fillBackground(QPainter &painter, const QRect &area);

} // namespace SheetPreview
