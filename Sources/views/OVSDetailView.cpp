/*
 * Shows one picture scaled to fit, with a loupe while the left button is held, and lets the photo
 * be dragged out or replaced by a drop. A large JPEG is first decoded at a reduced size for a
 * quick display while the whole picture is decoded on the thread pool; other pictures are read
 * whole at once. imageSize holds the natural size and drives the layout whichever decode is at
 * hand, and fitted is the scaled copy that paint draws. Each new picture raises generation, so
 * late results of an earlier one are dropped.
 */
#include "views/OVSDetailView.h"

#include "app/document/AlbumPanes.h"
#include "app/document/ImportPipeline.h"
#include "app/document/OVSDocument.h"
#include "platform/ImageCodec.h"
#include "platform/PackageFile.h"
#include "platform/PackageImageReader.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "store/ImageFileOperations.h"
#include "views/DetailGeometry.h"
#include "views/TBDragDrop.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace {

constexpr int kDragImageOffset = 64;

// A magnifying glass drawn once: the ring's centre is the hot spot.
QCursor magnifierCursor()
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // The same shape is drawn twice: white 4 wide, then black 2 wide on top, which leaves a white
    // edge of 1 on both sides so that the glass shows on dark and light pictures.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 4));
    painter.drawEllipse(QPointF(14, 14), 9, 9);
    painter.drawLine(QPointF(21, 21), QPointF(29, 29));
    painter.setPen(QPen(Qt::black, 2));
    painter.drawEllipse(QPointF(14, 14), 9, 9);
    painter.drawLine(QPointF(21, 21), QPointF(29, 29));
    painter.end();
    return QCursor(picture, 14, 14);
}

// Both sides must be large enough: 800 by 600 covers 800 by 500 but not 700 by 601. A null picture
// covers nothing.
bool covers(const QImage &picture, QSize size)
{
    return !picture.isNull() && picture.width() >= size.width() &&
           picture.height() >= size.height();
}

QImage readOtherPicture(const FileSource &file)
{
    return PackageImageReader(file).read();
}

} // namespace

OVSDetailView::OVSDetailView(OVSDocument &document, AlbumPanes &panes, QWidget *parent)
    : QWidget(parent), document(document), panes(panes)
{
    // Qt does not clear the background for an opaque widget, so paint must fill the whole dirty
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setAcceptDrops(true);
    setCursor(magnifierCursor());
}

OVSDetailView::~OVSDetailView()
{
    // The override cursor belongs to the application, not to this widget, and would stay blank
    // after it.
    endLoupe();
}

QScrollArea *OVSDetailView::makeScrollArea(OVSDocument &document, AlbumPanes &panes,
                                           OVSDetailView **view)
{
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setBackgroundRole(QPalette::Dark);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::Dark, Qt::black);
    area->setPalette(palette);
    area->setAutoFillBackground(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    auto *detail = new OVSDetailView(document, panes);
    area->setWidget(detail);
    detail->_scrollView = area;
    // The detail view watches the area's resizes, since a panorama page is not resized along with
    // the area.
    area->installEventFilter(detail);
    if (view)
        *view = detail;
    return area;
}

void OVSDetailView::showPicture(const QString &file)
{
    *latest = ++generation;
    // Deleting the watcher drops its finished signal but does not stop the job; a job not yet
    // started sees the new value in latest and gives up.
    delete fullDecode;
    fullDecode = nullptr;
    // One open beneath the album: a link, pipe or device shows nothing.
    const std::shared_ptr<PackageFile> opened =
        file.isEmpty() ? nullptr : PackageFile::openShared({document.fileName(), file});
    QByteArray bytes;
    if (opened)
        opened->readAll(&bytes, 2 * ImageCodec::kMaxImageBytes);
    QSize natural;
    // Anything but a readable JPEG takes the whole-picture path; no bytes at all, as for an empty
    // file name, clears the view.
    if (!ImageCodec::looksLikeJpeg(bytes) || !ImageCodec::readJpegSize(bytes, &natural)) {
        setImage(bytes.isEmpty() ? QImage() : readOtherPicture(opened));
        return;
    }
    // The size the picture will have on its page decides how far the decode can be reduced. The
    // page is worked out from natural because imageSize still describes the previous picture.
    const QSize wanted = DetailGeometry::suitableSize(natural, pageSizeFor(natural)).toSize();
    const int denominator = ImageCodec::scaleDenominatorFor(natural, wanted);
    // No reduction is possible, so one whole decode serves for everything and no background job is
    // needed.
    if (denominator == 1) {
        setImage(ImageCodec::decodeJpeg(bytes));
        return;
    }
    imageSize = natural;
    // The last whole picture's memory takes the next one: claiming 100 MB anew costs more
    // than the decode's own work.
    QImage recycled = std::exchange(full, QImage());
    reduced = fitted = QImage();
    reduced = ImageCodec::decodeJpeg(bytes, denominator);
    // A JPEG whose header reads but whose data does not decode ends as an empty view, with
    // imageSize reset too.
    if (reduced.isNull()) {
        setImage(QImage());
        return;
    }
    // Only now: a decode of the whole picture beside it would slow the first one down.
    startFullDecode(bytes, std::move(recycled));
    // The layout comes first because rescale works from the widget's size. rescale is called
    // outright since a layout that leaves the size unchanged brings no resize event.
    layOutScrollView();
    rescale();
    update();
}

void OVSDetailView::startFullDecode(const QByteArray &bytes, QImage recycled)
{
    fullDecode = new QFutureWatcher<QImage>(this);
    const quint64 shown = generation;
    connect(fullDecode, &QFutureWatcher<QImage>::finished, this, [this, shown] {
        // The result counts only if no other picture has been shown since the job was set up.
        if (shown != generation || !fullDecode)
            return;
        const QImage picture = fullDecode->result();
        // A skipped or failed decode gives a null image, whose size differs from imageSize, so the
        // reduced picture stays in use.
        if (picture.size() != imageSize)
            return;
        full = picture;
        emit fullPictureReady();
        // When the reduced picture already covers the fitted size, the page would look the same,
        // so only the loupe gains from the whole picture.
        if (fitted.isNull() || !covers(reduced, fitted.size())) {
            rescale();
            update();
        }
    });
    // A picture stepped past before its turn on the pool is not decoded at all.
    fullDecode->setFuture(QtConcurrent::run(
        [bytes, shown, latest = latest, recycled = std::move(recycled)]() mutable {
            // Runs on a pool thread and so works on its captured values, not on the view's own
            // fields. The lambda is mutable because recycled is moved out of it.
            if (shown != latest->load())
                return QImage();
            return ImageCodec::decodeJpeg(bytes, 1, std::move(recycled));
        }));
}

void OVSDetailView::setImage(const QImage &image)
{
    *latest = ++generation;
    // A decode still under way belongs to the previous picture and must not overwrite this one.
    delete fullDecode;
    fullDecode = nullptr;
    full = image;
    // Both names share the same pixels, as QImage copies only on write, so rescale and the loupe
    // work as they do after a reduced decode.
    reduced = image;
    imageSize = image.size();
    if (!image.isNull())
        emit fullPictureReady();
    layOutScrollView();
    rescale();
    update();
}

QImage OVSDetailView::image() const
{
    // Blocks until the background decode is done, so the caller gets the whole picture and not the
    // reduced one. If that decode fails, the null full is returned.
    if (full.isNull() && fullDecode && !imageSize.isEmpty()) {
        QImage picture = fullDecode->future().result();
        if (picture.size() == imageSize)
            return picture;
    }
    return full;
}

void OVSDetailView::setPageHidden(bool hidden)
{
    // The area is hidden as a whole; hiding just this widget would leave the area's black page
    // standing.
    if (_scrollView)
        _scrollView->setHidden(hidden);
    else
        setHidden(hidden);
}

double OVSDetailView::magnification() const
{
    return DetailGeometry::loupeFactor(imageSize, size());
}

std::optional<QSizeF> OVSDetailView::panoramaPage(QSize natural) const
{
    if (!_scrollView)
        return std::nullopt;
    // The bar's size hint is used, not its present height, because the bar may still be switched
    // off at this point.
    return DetailGeometry::panoramaPageSize(
        natural, _scrollView->size(), _scrollView->horizontalScrollBar()->sizeHint().height());
}

QSizeF OVSDetailView::pageSizeFor(QSize natural) const
{
    if (const std::optional<QSizeF> page = panoramaPage(natural))
        return *page;
    // The area's size is taken before the widget's own, which may still be that of the last
    // panorama page.
    return _scrollView ? QSizeF(_scrollView->size()) : QSizeF(size());
}

void OVSDetailView::layOutScrollView()
{
    if (!_scrollView)
        return;
    const std::optional<QSizeF> page = panoramaPage(imageSize);
    if (page) {
        _scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // With a resizable widget the area would stretch the page back to its viewport and undo
        // the resize below.
        _scrollView->setWidgetResizable(false);
        resize(page->toSize());
    } else {
        _scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _scrollView->setWidgetResizable(true);
        // Read after the bar is switched off, since the bar takes height from the viewport.
        resize(_scrollView->viewport()->size());
    }
}

bool OVSDetailView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _scrollView && event->type() == QEvent::Resize)
        layOutScrollView();
    return QWidget::eventFilter(watched, event);
}

QRectF OVSDetailView::photoRect() const
{
    const QSizeF bounds = size();
    const QSizeF fit = DetailGeometry::suitableSize(imageSize, bounds);
    const QPointF origin = DetailGeometry::centredOrigin(fit, bounds);
    // DetailGeometry works with y counted upwards; toQt turns the rectangle over within the
    // widget's height.
    return DetailGeometry::toQt(QRectF(origin, fit), bounds.height());
}

void OVSDetailView::rescale()
{
    const QSize target = photoRect().size().toSize();
    // The reduced picture scales faster and looks the same wherever it covers the target.
    const QImage &source = covers(reduced, target) ? reduced : bestSource();
    if (source.isNull() || target.isEmpty()) {
        fitted = QImage();
        return;
    }
    // The target already has the picture's proportions up to rounding. Keeping the aspect ratio
    // here could come out a pixel short, and paint, which compares the sizes, would then scale
    // again on each call.
    fitted = source.size() == target
                 ? source
                 : source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void OVSDetailView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rescale();
}

void OVSDetailView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    paint(painter, event->rect());
}

void OVSDetailView::paint(QPainter &painter, const QRect &dirty)
{
    painter.setClipRect(dirty);
    painter.fillRect(dirty, Qt::black);
    if (imageSize.isEmpty())
        return;
    const QRectF target = photoRect();
    // Catches a size change that has not gone through rescale yet.
    if (fitted.size() != target.size().toSize())
        rescale();
    // Source mode copies pixels without blending. It is switched back before the loupe's frame and
    // label, whose smooth edges need blending.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(target.topLeft(), fitted);
    if (!_isShowMagnifier)
        return;
    const QRectF square = DetailGeometry::loupeSquare(_point);
    painter.fillRect(square, Qt::black);
    // The source square in the picture's own pixels, y counted from the top as Qt does.
    const QPointF yUpPoint(_point.x(), height() - _point.y());
    const QRectF source = DetailGeometry::toQt(
        DetailGeometry::loupeSource(imageSize, size(), yUpPoint), imageSize.height());
    const QImage &picture = bestSource();
    // The source square is in natural pixels, but the picture may still be the reduced one. With a
    // natural width of 6000 and a picture 1500 wide the scale is 0.25, so a square at x 2000 and
    // 400 wide is read at x 500, 100 wide.
    const double scale = double(picture.width()) / imageSize.width();
    painter.drawImage(square, picture, QRectF(source.topLeft() * scale, source.size() * scale));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(QRectF(square.x(), square.y(), 159, 159));
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(11);
    painter.setFont(font);
    painter.drawText(QPointF(square.x() + 5.5, square.bottom() - 5.5),
                     QStringLiteral(" x %1").arg(magnification(), 0, 'f', 1));
}

void OVSDetailView::mousePressEvent(QMouseEvent *event)
{
    dragStarted = false;
    // Control with the left button is kept for dragging the photo out, so it does not open the
    // loupe.
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ControlModifier) ||
        !hasImage())
        return;
    startLoupe(event->position());
}

void OVSDetailView::mouseMoveEvent(QMouseEvent *event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    // Pressing Control while the loupe is open only closes it; the drag starts with the next move.
    if (_isShowMagnifier) {
        if (control)
            endLoupe();
        else
            updateMagnifier(event->position());
        return;
    }
    if (control && (event->buttons() & Qt::LeftButton) && !dragStarted) {
        // Set before the drag, which runs its own event loop, so that one press starts at most one
        // drag.
        dragStarted = true;
        startDragOut();
    }
}

void OVSDetailView::mouseReleaseEvent(QMouseEvent *)
{
    dragStarted = false;
    endLoupe();
}

void OVSDetailView::hideEvent(QHideEvent *event)
{
    // A hidden widget may get no release event, so the cursor is given back here.
    endLoupe();
    QWidget::hideEvent(event);
}

bool OVSDetailView::event(QEvent *event)
{
    // A release that goes to another window never comes here: the cursor must not stay hidden.
    if (event->type() == QEvent::WindowDeactivate)
        endLoupe();
    return QWidget::event(event);
}

void OVSDetailView::startLoupe(QPointF position)
{
    // Override cursors stack up in Qt; the flag keeps one push matched by one restore.
    if (!cursorHidden) {
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        cursorHidden = true;
    }
    _isShowMagnifier = true;
    updateMagnifier(position);
}

void OVSDetailView::updateMagnifier(QPointF position)
{
    _point = position;
    const QRectF square = DetailGeometry::loupeSquare(position);
    // Repaints the old and the new square together, so the loupe leaves no trail; the extra pixel
    // on each side takes in the frame line.
    update(square.united(_lastRedrawRect).toAlignedRect().adjusted(-1, -1, 1, 1));
    _lastRedrawRect = square;
}

void OVSDetailView::endLoupe()
{
    if (cursorHidden) {
        QGuiApplication::restoreOverrideCursor();
        cursorHidden = false;
    }
    if (!_isShowMagnifier)
        return;
    // Cleared before the repaint is asked for, so that the last square is drawn again without the
    // loupe. Calling endLoupe with no loupe open does nothing, which lets several events call it
    // freely.
    _isShowMagnifier = false;
    updateMagnifier(_point);
}

// Gives null unless there is a current item with both its photo and its thumbnail on disk. The
// caller owns the result; startDragOut passes it on to the QDrag.
QMimeData *OVSDetailView::makeDragMimeData() const
{
    const QString photo = document.getCurrentFilePath();
    if (document.currentItemIndex() < 0 || photo.isEmpty())
        return nullptr;
    const AlbumFolders folders = AlbumFolders::forPackage(document.fileName());
    const QString thumbnail = folders.thumbnailOf(QFileInfo(photo).fileName());
    if (!QFileInfo(photo).isFile() || !QFileInfo(thumbnail).isFile())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(photo)});
    return data;
}

void OVSDetailView::startDragOut()
{
    QMimeData *data = makeDragMimeData();
    if (!data)
        return;
    const AlbumFolders folders = AlbumFolders::forPackage(document.fileName());
    const QImage thumbnail(
        folders.thumbnailOf(QFileInfo(data->urls().first().toLocalFile()).fileName()));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QImage faded = TBDragDrop::dragPicture(thumbnail, 1);
    if (!faded.isNull()) {
        drag->setPixmap(QPixmap::fromImage(faded));
        // The hot spot lies 64 from the left and 64 from the bottom: for a picture 100 high, y is
        // 36.
        drag->setHotSpot(QPoint(kDragImageOffset, faded.height() - kDragImageOffset));
    }
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool OVSDetailView::acceptsDrag(const QDropEvent *event) const
{
    // A drag that began in this view is refused, so a photo cannot be dropped on itself.
    return event->source() != this && event->mimeData()->hasUrls() &&
           (event->possibleActions() & Qt::CopyAction);
}

void OVSDetailView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptsDrag(event))
        return event->ignore();
    // Copy is set outright, whatever the source proposes: accepting a move could lead the source
    // to remove its file.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void OVSDetailView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!acceptsDrag(event))
        return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

bool OVSDetailView::isOwnFileOfCurrentItem(const QString &path) const
{
    // The re-import clears these before it reads the dropped file: it would lose its source.
    const QString photo = document.getCurrentFilePath();
    if (photo.isEmpty())
        return false;
    const AlbumFolders folders = AlbumFolders::forPackage(document.fileName());
    const QString name = QFileInfo(photo).fileName();
    const QString dropped = QFileInfo(path).canonicalFilePath();
    for (const QString &own : {photo, folders.previewOf(name), folders.thumbnailOf(name)}) {
        // Canonical paths see through links and relative parts. A missing file gives an empty
        // path, which must not match a dropped file that is missing too.
        const QString canonical = QFileInfo(own).canonicalFilePath();
        if (!canonical.isEmpty() && canonical == dropped)
            return true;
    }
    return false;
}

void OVSDetailView::dropEvent(QDropEvent *event)
{
    // The drop is accepted as a copy before the checks, so the source sees a copy even when
    // nothing is replaced.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (event->source() == this)
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    const QString path = urls.first().toLocalFile();
    // Only a photo item can be replaced, and only by a JPEG; of several dropped files just the
    // first is looked at.
    if (!hasImage() || panes.getDataTypeOfCurrentItem() != ItemDataTypePhoto || !IsJpegFile(path) ||
        isOwnFileOfCurrentItem(path))
        return;
    replaceCurrentPhoto(path);
}

void OVSDetailView::replaceCurrentPhoto(const QString &path)
{
    Alerts::Spec spec;
    spec.title = LocalizedString(QStringLiteral("ReplaceCurrentPhoto"));
    spec.message = LocalizedString(QStringLiteral("MessageReplaceCurrentPhoto"));
    spec.buttons = {LocalizedString(QStringLiteral("Yes")), LocalizedString(QStringLiteral("No"))};
    // The sheet's answer comes after this call has returned, so the album is held by a guarded
    // pointer and the path by value; the view itself is not needed then.
    QPointer<OVSDocument> album = &document;
    Alerts::beginSheet(spec, window(), [album, path](int returnCode) {
        if (returnCode == 0 && album)
            album->importPipeline().reimportCurrentFile(path);
    });
}
