// The single-item pane's picture page: the current item's photo alone on black, fitted
// without enlarging, a panorama filling the height and scrolling sideways; a loupe of
// 160 x 160 photo pixels while the button is held; a Ctrl-drag takes the photo file out, and a
// JPEG dropped on a photo replaces it after a question. Shown at once from a reduced decode,
// the full picture follows from a worker thread for the loupe and printing. Lives inside the
// black scroll area that makeScrollArea makes; a Qt child of it. Main thread only.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>

class AlbumPanes;
class OVSDocument;
class QMimeData;
class QScrollArea;

class OVSDetailView : public QWidget
{
    Q_OBJECT
public:
    OVSDetailView(OVSDocument &document, AlbumPanes &panes, QWidget *parent = nullptr);
    ~OVSDetailView() override;
    // A black scroll area without frame holding a new view.
    static QScrollArea *makeScrollArea(OVSDocument &document, AlbumPanes &panes,
                                       OVSDetailView **view);

    // Shows the picture file ("" or an unreadable file shows black only): decoded at once at
    // the smallest scale that still covers the fitted size, then smoothly scaled; the full
    // picture is decoded on a worker thread.
    void showPicture(const QString &file);
    // Shows a whole picture at once (no reduced step).
    void setImage(const QImage &image);
    // The full picture shown (null for none); waits for the worker's decode when it is still
    // running.
    QImage image() const;
    bool hasImage() const { return !imageSize.isEmpty(); }
    bool isFullPictureReady() const { return !full.isNull(); }
    // The picture's own size in pixels: one image unit is one pixel.
    QSize naturalSize() const { return imageSize; }
    // Hides or shows the enclosing scroll area (the view itself without one).
    void setPageHidden(bool hidden);
    // The loupe's magnification for the bounds, and whether it shows.
    double magnification() const;
    bool isShowingLoupe() const { return _isShowMagnifier; }
    // The drag-out data: the photo file as a text/uri-list; null when there is no current
    // item or its photo or thumbnail file is missing.
    QMimeData *makeDragMimeData() const;
    // Paints the view (black, the photo, the loupe) into dirty.
    void paint(QPainter &painter, const QRect &dirty);

signals:
    // The full picture has arrived from the worker.
    void fullPictureReady();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<QSizeF> panoramaPage(QSize natural) const;
    QSizeF pageSizeFor(QSize natural) const;
    void startFullDecode(const QByteArray &bytes, QImage recycled);
    void layOutScrollView();
    void rescale();
    // The best picture there is: the full one, else the reduced one.
    const QImage &bestSource() const { return full.isNull() ? reduced : full; }
    QRectF photoRect() const; // Qt coordinates
    void startLoupe(QPointF position);
    void updateMagnifier(QPointF position);
    void endLoupe();
    void startDragOut();
    bool acceptsDrag(const QDropEvent *event) const;
    bool isOwnFileOfCurrentItem(const QString &path) const;
    void replaceCurrentPhoto(const QString &path);

    OVSDocument &document;
    AlbumPanes &panes;
    QPointer<QScrollArea> _scrollView;
    QSize imageSize;
    QImage reduced; // the picture decoded at a reduced scale (or the full one when small)
    QImage full;    // null until the worker has decoded it
    QImage fitted;  // the picture at its fitted size, as drawn
    QFutureWatcher<QImage> *fullDecode = nullptr;
    quint64 generation = 0;
    // The generation shown now, for the decodes waiting on the pool.
    std::shared_ptr<std::atomic<quint64>> latest = std::make_shared<std::atomic<quint64>>(0);
    QPointF _point; // the loupe's mouse position, Qt coordinates
    bool _isShowMagnifier = false;
    bool cursorHidden = false;
    bool dragStarted = false;
    QRectF _lastRedrawRect;
};
