/*
 * Draws album pictures over shadowed black rectangles in a grid. Setting the list copies its items
 * and works out the grid's size; drawing then takes them in order, opens each one's preview or
 * thumbnail inside the package, decodes a batch side by side and paints the results. An item's ID,
 * not its place in the list, picks the cell. The URL has to be set before drawing, since no file
 * is opened without it.
 */
#include "OVContentView.h"

#include "platform/PackageImageReader.h"
#include "platform/SideBySide.h"
#include "store/FileKinds.h"
#include "store/FileNames.h"

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kMostPictures = 12;
constexpr int kColumns = 4;
constexpr double kShadowBlur = 5;
constexpr QPointF kShadowOffset(3.5, -3.5);
constexpr int kImageAllocationLimitMB = 64;

// One box pass along a line of alpha values, with a running sum.
void boxBlurLine(const int *in, int *out, int length, int radius)
{
    // Radius 2 gives a window of 5, so a lone 255 becomes 51 in five neighbouring places.
    // Positions outside the line count as 0, so the blur fades out at the ends.
    const int width = 2 * radius + 1;
    int sum = 0;
    for (int k = -radius; k <= radius; ++k)
        sum += (k >= 0 && k < length) ? in[k] : 0;
    for (int i = 0; i < length; ++i) {
        out[i] = sum / width;
        const int leaving = i - radius;
        const int entering = i + radius + 1;
        sum += (entering < length ? in[entering] : 0) - (leaving >= 0 ? in[leaving] : 0);
    }
}

// Three box passes each way come close to a Gaussian of the shadow's blur radius.
QImage blurredAlpha(const QImage &mask, int radius)
{
    const int w = mask.width();
    const int h = mask.height();
    std::vector<int> alpha(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * w + x] = qAlpha(row[x]);
    }
    std::vector<int> in(std::max(w, h)), out(std::max(w, h));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            std::copy_n(&alpha[size_t(y) * w], w, in.begin());
            boxBlurLine(in.data(), out.data(), w, radius);
            std::copy_n(out.begin(), w, &alpha[size_t(y) * w]);
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                in[y] = alpha[size_t(y) * w + x];
            boxBlurLine(in.data(), out.data(), h, radius);
            for (int y = 0; y < h; ++y)
                alpha[size_t(y) * w + x] = out[y];
        }
    }
    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgba(0, 0, 0, alpha[size_t(y) * w + x]);
    }
    return result;
}

// A picture larger than a cell is shown at half its size: a JPEG is decoded at that scale.
QImage loadPicture(const std::shared_ptr<PackageFile> &file, const QSizeF &cell)
{
    PackageImageReader picture(file);
    QImageReader &reader = picture.reader();
    // A picture that would need more memory than this fails to decode and comes back null.
    reader.setAllocationLimit(kImageAllocationLimitMB);
    const QSize size = picture.size();
    // One side being too long is enough: for a 128 x 128 cell, 600 x 400 becomes 300 x 200, still
    // larger than the cell, and 130 x 100 becomes 65 x 50.
    const bool halve = size.width() > cell.width() || size.height() > cell.height();
    if (halve && size.isValid())
        reader.setScaledSize(QSize(size.width() / 2, size.height() / 2));
    QImage image = picture.read();
    // Only a picture that came back at full size is halved here; one the reader has already scaled
    // would be halved twice.
    if (halve && !image.isNull() && image.size() == size)
        image = image.scaled(size.width() / 2, size.height() / 2, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    return image;
}

} // namespace

void OVContentView::setDataPList(const PlistDict *dict)
{
    if (!dict)
        return;
    // Only the pointer is kept, so the dictionary has to outlive its use here. The items are
    // copied first because the rows are counted from them.
    _dictDataPList = dict;
    sortItems();
    sizeToCells();
}

void OVContentView::setURL(const QString &packagePath)
{
    if (!packagePath.isEmpty())
        _url = packagePath;
}

void OVContentView::sortItems()
{
    _arraySortedItems.clear();
    if (!_dictDataPList)
        return;
    const PlistValue *items = _dictDataPList->find(u"Items");
    if (items && items->array())
        _arraySortedItems = *items->array();
}

// A name from the package's list is only ever a name inside its folders.
std::shared_ptr<PackageFile> OVContentView::openPreviewImage(const QString &fileName,
                                                             QString *why) const
{
    if (_url.isEmpty() || !IsSinglePathComponent(fileName))
        return nullptr;
    const QString name = JpegFileName(fileName);
    std::shared_ptr<PackageFile> preview =
        PackageFile::openShared({_url, _url + QStringLiteral("/studio.data/size_preview/") + name});
    if (preview->isOpen())
        return preview;
    // why can be filled although the thumbnail opens, when the preview was refused; it counts only
    // if the returned file is not open. With both refused, the thumbnail's reason is given.
    std::shared_ptr<PackageFile> thumbnail = PackageFile::openShared(
        {_url, _url + QStringLiteral("/studio.data/size_thumbnail/") + name});
    // Files that are merely missing leave the cell empty; a refused one is named.
    for (const PackageFile *file : {thumbnail.get(), preview.get()})
        if (!file->isOpen() && file->refusal() != PackageFile::Refusal::Missing) {
            *why = file->why();
            break;
        }
    return thumbnail;
}

void OVContentView::sizeToCells()
{
    sizeToCells(frame().size());
}

void OVContentView::sizeToCells(const QSizeF &size)
{
    const int width = int(size.width());
    const int cellWidth = int(_cellSize.width());
    // (640 - 16) / (128 + 16) gives 4 columns; the minimum of 1 keeps the row count from dividing
    // by 0.
    _numCols = std::max(1, (width - 16) / (cellWidth + 16));
    const int shown = std::min(int(_arraySortedItems.size()), kMostPictures);
    // Rounds up: 5 pictures in 4 columns take (5 + 3) / 4 = 2 rows.
    _numRows = (shown + _numCols - 1) / _numCols;
}

QRectF OVContentView::cellFrameAtRowColumn(int row, int column)
{
    const double width = frame().width();
    // (640 - 4 * 128) / 5 = 25.6 is cut to 25, so column 1 starts at 25 + 153 = 178.
    const int spacing = int((width - _numCols * _cellSize.width()) / (_numCols + 1));
    _xspacing = spacing;
    const double x = spacing + (_cellSize.width() + spacing) * column;
    // Row 0 is the top one although y grows upwards: it lies at 424 - 138 = 286, row 2 at 10.
    const double y = frame().height() - (_cellSize.height() + _yspacing) * (row + 1);
    return QRectF(x, y, _cellSize.width(), _cellSize.height());
}

QRectF OVContentView::imageFrame(const QRectF &cellFrame, const QImage &image) const
{
    // Rounding up puts the picture on whole pixels. One wider than its cell sticks out on both
    // sides: 300 wide in the cell at 25 starts at -61.
    const double x = std::ceil((cellFrame.width() - image.width()) * 0.5 + cellFrame.x());
    const double y = std::ceil(0.5 * (cellFrame.height() - image.height()) + cellFrame.y());
    return QRectF(x, y, image.width(), image.height());
}

// The black rectangle under a picture, with the soft shadow it casts down and to the right.
void OVContentView::drawShadowedFrame(QPainter &painter, const QRectF &frameRect)
{
    const QRectF target = flipped(frameRect);
    // Three passes of radius 2 spread the edge by 6 pixels, within this margin of 7.
    const int pad = int(std::ceil(kShadowBlur)) + 2;
    const QSize maskSize(int(target.width()) + 2 * pad, int(target.height()) + 2 * pad);
    QImage &shadow = _shadows[maskSize];
    if (shadow.isNull()) {
        QImage mask(maskSize, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter maskPainter(&mask);
        maskPainter.fillRect(QRectF(pad, pad, target.width(), target.height()), Qt::black);
        maskPainter.end();
        shadow = blurredAlpha(mask, 2);
    }
    // Keeps the opacity from reaching the rectangle and the picture drawn next.
    painter.save();
    painter.setOpacity(1.0 / 3.0); // the platform's default shadow colour: black at a third
    // The offset is given with y up, so subtracting -3.5 moves the shadow down.
    painter.drawImage(
        QPointF(target.x() + kShadowOffset.x() - pad, target.y() - kShadowOffset.y() - pad),
        shadow);
    painter.restore();
    painter.fillRect(target, Qt::black);
}

void OVContentView::drawRect(QPainter &painter, const QRectF &)
{
    struct Picture
    {
        int index; // the item's ID - 1
        std::shared_ptr<PackageFile> file;
        QImage image;
    };
    int drawn = 0;
    _leftOut.clear();
    auto item = _arraySortedItems.cbegin();
    // Taken in the list's order, as many at a time as could still be shown, and decoded side
    // by side; one that cannot be read makes room for the next.
    while (drawn < kMostPictures && item != _arraySortedItems.cend()) {
        std::vector<Picture> batch;
        // If 2 of the first 12 fail to decode, the next round takes up to 2 more. The iterator
        // lives outside the loop, so no item is tried twice.
        for (; item != _arraySortedItems.cend() && int(batch.size()) < kMostPictures - drawn;
             ++item) {
            const PlistDict *dict = item->dict();
            const PlistValue *idValue = dict ? dict->find(u"ID") : nullptr;
            if (!idValue)
                continue;
            bool ok = false;
            const qint64 id = idValue->toInteger(&ok);
            // ID 6 is index 5, which is row 1, column 1. Two items with one ID share a cell, the
            // later drawn over the earlier, and both count towards the twelve.
            if (!ok || id < 1 || id > kMostPictures)
                continue;
            const QString file = dict->string(u"File");
            QString why;
            std::shared_ptr<PackageFile> picture = openPreviewImage(file, &why);
            if (!picture)
                continue;
            if (!picture->isOpen()) {
                if (!why.isEmpty())
                    _leftOut.append(QStringLiteral("%1 (%2)").arg(file, why));
                continue;
            }
            batch.push_back({int(id - 1), std::move(picture), {}});
        }
        // Each call writes only its own entry, and the batch does not grow meanwhile. The painter
        // is left to the loop below, on the calling thread.
        runSideBySide(qsizetype(batch.size()), [&batch, this](qsizetype i) {
            batch[size_t(i)].image = loadPicture(batch[size_t(i)].file, _cellSize);
        });
        for (const Picture &picture : batch) {
            if (picture.image.isNull())
                continue;
            const QRectF cell =
                cellFrameAtRowColumn(picture.index / kColumns, picture.index % kColumns);
            const QRectF frame = imageFrame(cell, picture.image);
            drawShadowedFrame(painter, frame);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawImage(flipped(frame), picture.image);
            ++drawn;
        }
    }
}
