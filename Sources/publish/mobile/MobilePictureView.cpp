/*
 * Shows a photo zoomed inside a scroll area, lets the user drag a selection over it and cuts the
 * phone picture from it. The photo may be held decoded at a reduced scale: image size, zoom and
 * crop count full-size pixels, decodedRect translates them to the pixels held, and decodeFinerFor
 * decodes the kept file bytes again when more detail is needed. Zooming and rotating resize the
 * widget, scroll, place the selection and end in changed, which repaints and signals. The
 * selection has y up, the widget y down, so points and rectangles are flipped in between.
 */
#include "publish/mobile/MobilePictureView.h"

#include "platform/ImageCodec.h"
#include "publish/mobile/MobileGeometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <vector>

using namespace MobileGeometry;

namespace {

// Above this many pixels the zoomed image is not kept whole; paints scale the exposed part.
constexpr qint64 kMaxCachedPixels = qint64(4096) * 4096;

// The coarsest DCT scale (1/8 to 1) at which no decoded pixel is drawn larger than a point at
// the zoom (none asked when it is 0) and the source's pixels still give every pixel of the
// picture (none asked when either is empty).
int denominatorFor(double zoom, QSizeF source, QSize picture)
{
    // Tries the coarsest first. At zoom 0.2, 8 fails (1.6) and 4 passes (0.8); but a 320 x 480
    // picture from a 1000 x 1500 source would need 1280 columns at 4, so 2 is returned.
    for (int denominator : {8, 4, 2}) {
        if (zoom * denominator > 1.0)
            continue;
        if (!source.isEmpty() && !picture.isEmpty() &&
            (source.width() < double(picture.width()) * denominator ||
             source.height() < double(picture.height()) * denominator))
            continue;
        return denominator;
    }
    return 1;
}

// What each of count pixels of an axis takes from the source pixels below limit: pixel i
// averages the stretch [start + i * step, start + (i + 1) * step), partial pixels by the part
// they cover.
struct Taps
{
    int first = 0;
    std::vector<float> weights;
};

std::vector<Taps> areaTaps(double start, double step, int count, int limit)
{
    std::vector<Taps> taps(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        // Clamped to the image, so a stretch that reaches over an edge averages only the pixels
        // that exist. With start 0.5 and step 1.5, pixel 0 covers 0.5 to 2.0 and takes half of
        // source pixel 0 and all of pixel 1, which become the weights 1/3 and 2/3.
        const double from = std::clamp(start + i * step, 0.0, double(limit));
        const double to = std::clamp(start + (i + 1) * step, from, double(limit));
        Taps &tap = taps[size_t(i)];
        // A stretch at or past the end still gets the last pixel, so a tap has at least one weight
        // and does not index beyond the axis. This needs a limit of at least 1.
        tap.first = std::min(int(std::floor(from)), limit - 1);
        const int end = std::max(tap.first + 1, std::min(int(std::ceil(to)), limit));
        double total = 0;
        for (int s = tap.first; s < end; ++s) {
            const double part = std::min(to, s + 1.0) - std::max(from, double(s));
            tap.weights.push_back(float(std::max(part, 0.0)));
            total += std::max(part, 0.0);
        }
        // The weights add up to 1, which keeps the brightness. A stretch clamped to nothing has a
        // total of 0 and takes its edge pixel with weight 1 instead of dividing by zero.
        for (float &w : tap.weights)
            w = total > 0 ? float(w / total) : 1.0f / float(tap.weights.size());
    }
    return taps;
}

// The area of a 32-bit image averaged into a picture of size: a reduced decode's pixels do
// not fall on the selection's edges, so the edges are taken to the fraction of a pixel.
QImage averagedArea(const QImage &image, const QRectF &area, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    // An empty size also gives a null picture, so this keeps the divisions by its sides below from
    // meeting zero, and areaTaps from getting a limit of 0.
    if (picture.isNull() || image.isNull())
        return QImage();
    // A source pixel's share is its column weight times its row weight, so each axis needs its
    // weights worked out only once.
    const std::vector<Taps> columns =
        areaTaps(area.x(), area.width() / size.width(), size.width(), image.width());
    const std::vector<Taps> rows =
        areaTaps(area.y(), area.height() / size.height(), size.height(), image.height());
    const size_t width = size_t(size.width());
    std::vector<float> row(width * 3), sums(width * 3);
    for (int y = 0; y < size.height(); ++y) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        const Taps &vertical = rows[size_t(y)];
        // Each source line is first averaged across into row, then added to sums with its vertical
        // weight. Lines are read as QRgb, so the image has to be in a 32-bit format.
        for (size_t k = 0; k < vertical.weights.size(); ++k) {
            const auto *line =
                reinterpret_cast<const QRgb *>(image.constScanLine(vertical.first + int(k)));
            for (size_t x = 0; x < width; ++x) {
                const Taps &horizontal = columns[x];
                float r = 0, g = 0, b = 0;
                for (size_t j = 0; j < horizontal.weights.size(); ++j) {
                    const QRgb p = line[horizontal.first + int(j)];
                    const float w = horizontal.weights[j];
                    r += w * float(qRed(p));
                    g += w * float(qGreen(p));
                    b += w * float(qBlue(p));
                }
                row[3 * x] = r;
                row[3 * x + 1] = g;
                row[3 * x + 2] = b;
            }
            const float w = vertical.weights[k];
            for (size_t i = 0; i < sums.size(); ++i)
                sums[i] += w * row[i];
        }
        auto *out = reinterpret_cast<QRgb *>(picture.scanLine(y));
        // Clamped because float sums can stray slightly, and qRgb keeps only the low 8 bits: 256
        // would come out as 0.
        for (size_t x = 0; x < width; ++x)
            out[x] = qRgb(std::clamp(int(std::lround(sums[3 * x])), 0, 255),
                          std::clamp(int(std::lround(sums[3 * x + 1])), 0, 255),
                          std::clamp(int(std::lround(sums[3 * x + 2])), 0, 255));
    }
    return picture;
}

} // namespace

MobilePictureView::MobilePictureView(QScrollArea *scrollArea) : scrollArea(scrollArea)
{
    // Promises Qt that paintEvent covers the whole exposed area, which it does by filling it with
    // black first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    scrollArea->setWidgetResizable(false);
    scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The scroll area becomes this view's parent and deletes it. Its size must stay with
    // setFrameSize, hence no automatic resizing above.
    scrollArea->setWidget(this);
    resize(scrollArea->viewport()->size());
}

QRectF MobilePictureView::frameRect() const
{
    return QRectF(0, 0, width(), height());
}

QSizeF MobilePictureView::contentSize() const
{
    return QSizeF(scrollArea->viewport()->size());
}

QRectF MobilePictureView::visibleRect() const
{
    const QSizeF content = contentSize();
    const double w = std::min(content.width(), double(width()));
    const double h = std::min(content.height(), double(height()));
    const double top = scrollArea->verticalScrollBar()->value();
    // Turns the scroll bar's distance from the top into a lower edge with y up: height 1000,
    // scrolled by 100 with 400 visible, gives y 500.
    return QRectF(scrollArea->horizontalScrollBar()->value(), height() - top - h, w, h);
}

void MobilePictureView::setSelectionRect(const QRectF &selection)
{
    // Neither repaints nor signals. loadImageFromFile uses the size to choose the decoding detail
    // and then centres the selection.
    rectSelection = selection;
}

double MobilePictureView::getFitZoomRate()
{
    // Also stores the limit that actionZoomOut tests, so the image's width and height must be set
    // before the call.
    fZoomRateMin = FitZoomRate(contentSize(), QSize(lImageWidth, lImageHeight));
    return fZoomRateMin;
}

int MobilePictureView::getMousePosition(QPointF point) const
{
    return HitTest(rectSelection, point);
}

QRectF MobilePictureView::decodedRect(const QRectF &r) const
{
    const int d = decodedDenominator;
    // The decoder's last column and row take what is left of the photo: a turn that brings
    // them to the start moves everything after them by the part they lack.
    const QSize decoded = ImageCodec::scaledSize(storedSize, d);
    // If 1001 pixels at denominator 4 decode to 251 columns, the last column stands for one pixel
    // only and lacks 0.75 of its width.
    const double shortX = double(decoded.width() * d - storedSize.width()) / d;
    const double shortY = double(decoded.height() * d - storedSize.height()) / d;
    double dx = 0, dy = 0;
    // Turns are counted to the left. After one, the stored right edge is on top and shifts y;
    // after two, both edges lead; after three, the stored bottom edge is on the left and shifts x.
    // Unturned, the short pixels come last and shift nothing.
    switch (quarterTurns) {
    case 1:
        dy = shortX;
        break;
    case 2:
        dx = shortX;
        dy = shortY;
        break;
    case 3:
        dx = shortY;
        break;
    }
    return QRectF(r.x() / d + dx, r.y() / d + dy, r.width() / d, r.height() / d);
}

bool MobilePictureView::decode(const QByteArray &data,
                               const std::function<int(QSize stored)> &denominator)
{
    // Works on a local engine that is moved into place at the end, so a failure leaves the present
    // image and its denominator in use.
    ImageProcess engine;
    int chosen = 1;
    const auto wanted = [&](QSize stored) {
        chosen = denominator(stored);
        return ImageCodec::scaledSize(stored, chosen);
    };
    QSize stored;
    // Once a photo is loaded, decoding it again must give the same stored size, or the zoom and
    // selection would refer to other pixels. An invalid storedSize, as loadImageFromFile sets it,
    // accepts any size.
    if (engine.ReadImageData(data, wanted, &stored) != ImageProcess::noErr || stored.isEmpty() ||
        (storedSize.isValid() && stored != storedSize))
        return false;
    // The file's bytes hold the photo unturned, so the user's turns so far have to be applied
    // again.
    if (quarterTurns != 0 && engine.RotateImage(90.0 * quarterTurns) != ImageProcess::noErr)
        return false;
    // Formats without reduced decoding come whole, and so do JPEGs only Qt's reader takes.
    decodedDenominator = engine.GetImage().size() == stored ? 1 : chosen;
    storedSize = stored;
    imageProcess = std::move(engine);
    return true;
}

void MobilePictureView::decodeFinerFor(double zoom, QSizeF source, QSize picture)
{
    const int denominator = denominatorFor(zoom, source, picture);
    // Only ever goes finer. The bytes are kept only while a reduced image is in use, so without
    // them there is nothing better to decode.
    if (denominator >= decodedDenominator || photoData.isEmpty())
        return;
    // Should it fail, the coarser image serves on.
    if (decode(photoData, [denominator](QSize) { return denominator; }) && decodedDenominator == 1)
        photoData.clear();
}

bool MobilePictureView::loadImageFromFile(const QString &path)
{
    if (bImageLoaded) {
        imageProcess = ImageProcess();
        bImageLoaded = false;
    }
    // Reset before decoding: a storedSize left over would reject a photo of another size, and
    // turns left over would rotate the new one.
    photoData.clear();
    storedSize = QSize();
    decodedDenominator = 1;
    quarterTurns = 0;
    // Decoded once in the detail that both the view at its fitting zoom and the picture of a
    // selection of the present size need.
    const auto denominator = [this](QSize stored) {
        const double zoom = FitZoomRate(contentSize(), stored);
        // An empty viewport gives zoom 0, which must not reach the division that turns the
        // selection into photo pixels.
        if (zoom <= 0)
            return 1;
        return denominatorFor(zoom, rectSelection.size() / zoom, pictureSize);
    };
    QByteArray data;
    if (ImageProcess::ReadFileData(path, &data) == ImageProcess::noErr &&
        decode(data, denominator)) {
        if (decodedDenominator > 1)
            photoData = std::move(data);
        // The order matters: getFitZoomRate reads the image size, setFrameSize needs the zoom, and
        // the centring reads the widget's new size.
        lImageWidth = storedSize.width();
        lImageHeight = storedSize.height();
        fZoomRate = getFitZoomRate();
        setFrameSize(QSizeF(lImageWidth * fZoomRate, lImageHeight * fZoomRate));
        const QSizeF content = contentSize();
        scrollToPoint(
            QPointF(0.5 * (width() - content.width()), 0.5 * (height() - content.height())));
        bImageLoaded = true;
    } else {
        imageProcess = ImageProcess();
        storedSize = QSize();
        lImageWidth = lImageHeight = 0;
        scaledPixmap = QPixmap();
    }
    // Runs after a failure too; the selection is then centred in the frame as it stands.
    rectSelection.moveTo(0.5 * (width() - rectSelection.width()),
                         0.5 * (height() - rectSelection.height()));
    changed();
    return bImageLoaded;
}

std::optional<QImage> MobilePictureView::makePhonePicture(QSize screen)
{
    if (!bImageLoaded || screen.isEmpty())
        return std::nullopt;
    const QRect source = CropSourceRect(rectSelection, fZoomRate, lImageHeight);
    // A selection that reaches past the photo is refused, not filled up or clipped.
    if (source.isEmpty() || !QRect(0, 0, lImageWidth, lImageHeight).contains(source))
        return std::nullopt;
    // Zoom 0 asks nothing for the display, so only the number of pixels the picture needs decides.
    // It comes before GetImage because it may replace the image.
    decodeFinerFor(0, source.size(), screen);
    const QImage &work = imageProcess.GetImage();
    // Decoded whole, the photo's pixels are the selection's; reduced, only ever to no fewer
    // pixels than the picture has.
    QImage picture =
        decodedDenominator == 1
            ? work.copy(source).scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            : averagedArea(work, decodedRect(source), screen);
    // A null image from a failed scaling or averaging has another size and ends here as well.
    if (picture.size() != screen)
        return std::nullopt;
    return picture;
}

void MobilePictureView::actionZoomIn()
{
    if (!bImageLoaded || fZoomRate >= kZoomMax)
        return;
    const QSizeF before = frameRect().size();
    const QRectF visible = visibleRect();
    // Kept relative to the visible corner, so the selection stays in its place on the screen while
    // the photo grows beneath it.
    const QPointF offset = rectSelection.topLeft() - visible.topLeft();
    fZoomRate = ZoomIn(fZoomRate);
    // Has to come before setFrameSize, which builds the cached pixmap from the decoded image. The
    // empty sizes leave the zoom as the only demand.
    decodeFinerFor(fZoomRate, {}, {});
    const QSizeF after(lImageWidth * fZoomRate, lImageHeight * fZoomRate);
    const QPointF origin = ZoomKeepingCentre(before, after, visible);
    setFrameSize(after);
    scrollToPoint(origin);
    rectSelection.moveTopLeft(origin + offset);
    changed();
}

void MobilePictureView::actionZoomOut()
{
    if (!bImageLoaded || fZoomRate <= fZoomRateMin)
        return;
    const QSizeF before = frameRect().size();
    const QRectF visible = visibleRect();
    const QPointF offset = rectSelection.topLeft() - visible.topLeft();
    // No finer decoding is needed, as a smaller zoom is served by the pixels already held.
    fZoomRate = ZoomOut(fZoomRate, fZoomRateMin);
    const QSizeF after(lImageWidth * fZoomRate, lImageHeight * fZoomRate);
    const QPointF origin = ZoomKeepingCentre(before, after, visible);
    setFrameSize(after);
    scrollToPoint(origin);
    rectSelection.moveTopLeft(origin + offset);
    changed();
}

void MobilePictureView::actionRotateRight()
{
    rotate(270.0);
}

void MobilePictureView::actionRotateLeft()
{
    rotate(90.0);
}

void MobilePictureView::rotate(double degrees)
{
    if (!bImageLoaded)
        return;
    const QPointF offset = rectSelection.topLeft() - visibleRect().topLeft();
    // Done before any other state changes, so a failed turn leaves the view as it was.
    if (imageProcess.RotateImage(degrees) != ImageProcess::noErr)
        return;
    // A right turn counts as three left ones: one left and one right give (1 + 3) % 4 = 0. decode
    // and decodedRect both rely on this count.
    quarterTurns = (quarterTurns + int(degrees / 90.0)) % 4;
    std::swap(lImageWidth, lImageHeight);
    setFrameSize(QSizeF(lImageWidth * fZoomRate, lImageHeight * fZoomRate));
    scrollToPoint(QPointF(0, 0));
    // visibleRect is read again here, because the resize and the scroll to the lower left corner
    // have changed it.
    rectSelection.moveTopLeft(visibleRect().topLeft() + offset);
    changed();
}

void MobilePictureView::setFrameSize(QSizeF size)
{
    const QSize whole(std::max(1, int(std::lround(size.width()))),
                      std::max(1, int(std::lround(size.height()))));
    resize(whole);
    // Dropped first, because above the limit no new one is made and paintEvent would go on drawing
    // the old zoom. A 6000 x 4000 frame is not cached, one of 4096 x 4096 still is; the product is
    // taken in 64 bits to avoid overflow.
    scaledPixmap = QPixmap();
    const QImage &work = imageProcess.GetImage();
    if (!work.isNull() && qint64(whole.width()) * whole.height() <= kMaxCachedPixels)
        scaledPixmap =
            QPixmap::fromImage(work.scaled(whole, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void MobilePictureView::scrollToPoint(QPointF origin)
{
    // The origin is the visible rectangle's lower left corner; Qt scrolls by the top edge.
    const double top = height() - (origin.y() + contentSize().height());
    // The bars clamp the values to their range, so an origin outside the frame ends at the nearest
    // edge.
    scrollArea->horizontalScrollBar()->setValue(int(std::lround(origin.x())));
    scrollArea->verticalScrollBar()->setValue(int(std::lround(top)));
}

QPointF MobilePictureView::toViewPoint(QPointF widgetPoint) const
{
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

QRectF MobilePictureView::toWidgetRect(const QRectF &r) const
{
    // The lower left corner becomes the upper left one, so the height is taken off too: in a view
    // 500 high, y 20 with height 40 becomes 440.
    return QRectF(r.x(), height() - r.y() - r.height(), r.width(), r.height());
}

void MobilePictureView::changed()
{
    // For changes the handset preview must follow. Press and release call update alone, as they
    // leave the selection as it is.
    update();
    emit pictureChanged();
}

void MobilePictureView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    if (!bImageLoaded)
        return;
    if (!scaledPixmap.isNull()) {
        // The pixmap has the size of the whole frame, so the exposed rectangle serves as both
        // target and source.
        painter.drawPixmap(event->rect(), scaledPixmap, event->rect());
    } else {
        const QRectF exposed = event->rect();
        // Dividing by the zoom gives full-size photo pixels, which decodedRect then converts to
        // the pixels held.
        const QRectF source(exposed.x() / fZoomRate, exposed.y() / fZoomRate,
                            exposed.width() / fZoomRate, exposed.height() / fZoomRate);
        painter.drawImage(exposed, imageProcess.GetImage(), decodedRect(source));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRectF s = rectSelection;
    // During a drag only a dashed outline is drawn, without the frame and handles.
    if (bMouseDragged) {
        QPen pen(Qt::white, 2);
        pen.setCapStyle(Qt::FlatCap);   // square caps would close the gaps
        pen.setDashPattern({1.5, 1.0}); // 3 on, 2 off in units of the 2-point line
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(toWidgetRect(QRectF(std::trunc(s.x()), std::trunc(s.y()),
                                             std::trunc(s.width()), std::trunc(s.height()))));
        return;
    }
    // Set in by 3 points, the frame runs through the middle of the 6-point handles, which are
    // painted after it and cover it at the corners.
    draw3DLineInRect(painter, QRectF(s.x() + 3, s.y() + 3, s.width() - 6, s.height() - 6));
    draw3DBoxInRect(painter, QRectF(s.x(), s.y(), kHandleSide, kHandleSide));
    draw3DBoxInRect(
        painter, QRectF(s.x() + s.width() - 6, s.y() + s.height() - 6, kHandleSide, kHandleSide));
    draw3DBoxInRect(painter, QRectF(s.x(), s.y() + s.height() - 6, kHandleSide, kHandleSide));
    draw3DBoxInRect(painter, QRectF(s.x() + s.width() - 6, s.y(), kHandleSide, kHandleSide));
}

void MobilePictureView::draw3DLineInRect(QPainter &painter, const QRectF &rect) const
{
    const double x0 = std::trunc(rect.x()) - 1.5, y0 = std::trunc(rect.y()) + 1.5;
    const double w = std::trunc(rect.width()), h = std::trunc(rect.height());
    const QColor colours[] = {Qt::white, Qt::gray, Qt::black};
    painter.setBrush(Qt::NoBrush);
    // White, grey and black outlines, each one point further right and down, give the line its
    // relief; y goes down by subtracting, as y points up here.
    for (int i = 0; i < 3; ++i) {
        painter.setPen(QPen(colours[i], 1));
        painter.drawRect(toWidgetRect(QRectF(x0 + i, y0 - i, w, h)));
    }
}

void MobilePictureView::draw3DBoxInRect(QPainter &painter, const QRectF &rect) const
{
    const double x0 = std::trunc(rect.x()) - 1.5, y0 = std::trunc(rect.y()) + 1.5;
    const double w = std::trunc(rect.width()), h = std::trunc(rect.height());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(toWidgetRect(QRectF(x0, y0, w, h)));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(toWidgetRect(QRectF(x0 + 2, y0 - 2, w, h)));
    // Painted last, the fill hides the inner parts of both outlines and leaves white at the left
    // and top, black at the right and bottom.
    painter.fillRect(toWidgetRect(QRectF(x0 + 1, y0 - 1, w, h)), Qt::gray);
}

void MobilePictureView::mousePressEvent(QMouseEvent *event)
{
    // Stays in widget coordinates because ApplyDrag expects dy to grow downwards; only the hit
    // test needs the flipped point.
    lastMousePoint = event->position();
    lMousePosition = getMousePosition(toViewPoint(event->position()));
    bMouseDragged = lMousePosition != 0;
    update();
}

void MobilePictureView::mouseMoveEvent(QMouseEvent *event)
{
    if (lMousePosition == 0)
        return;
    // The delta counts from the previous event, not from the press. The position found at the
    // press holds until release, so a resize goes on when the pointer leaves the handle.
    const QPointF delta = event->position() - lastMousePoint;
    lastMousePoint = event->position();
    rectSelection = ApplyDrag(rectSelection, lMousePosition, delta.x(), delta.y());
    changed();
}

void MobilePictureView::mouseReleaseEvent(QMouseEvent *)
{
    lMousePosition = 0;
    bMouseDragged = false;
    update();
}
