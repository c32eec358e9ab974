/*
 * Printing happens in two stages: printImage prepares the album's printer and opens the dialog
 * without waiting, and the accepted handler later builds a view and paints the page. All layout is
 * done in points from the paper's top left corner, and the painter's scale turns it into device
 * pixels at the end.
 */
#include "views/OVSPrintingView.h"

#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "views/DetailGeometry.h"

#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <memory>

namespace {

constexpr double kMargin = 0.05;

// Holds an album's printer for as long as the album is open.
class DocumentPrinter : public QObject
{
public:
    // The document as parent owns this holder and destroys it, printer included.
    explicit DocumentPrinter(QObject *parent) : QObject(parent)
    {
        setObjectName(QStringLiteral("documentPrinter"));
    }
    QPrinter printer{QPrinter::HighResolution};
};

} // namespace

OVSPrintingView::OVSPrintingView(const QRectF &frame) : frame(frame) {}

QSizeF OVSPrintingView::suitableSize(QSizeF image, QSizeF box)
{
    return DetailGeometry::suitableSize(image, box);
}

QRectF OVSPrintingView::frameForPaper(QSizeF paper)
{
    // Paper of 595 x 842 points gives a frame at (29.75, 42.1) measuring 535.5 x 757.8.
    return {kMargin * paper.width(), kMargin * paper.height(), (1 - 2 * kMargin) * paper.width(),
            (1 - 2 * kMargin) * paper.height()};
}

QRectF OVSPrintingView::imageRect() const
{
    // Image pixels are compared with points one to one, so in that frame a 400 x 300 photo keeps
    // its size and lands at (97.5, 271).
    const QSizeF fitted = suitableSize(_imagePrinting.size(), frame.size());
    // Centred on the frame, not rounded; the same both ways, so y-up and y-down agree.
    return {frame.x() + (frame.width() - fitted.width()) * 0.5,
            frame.y() + (frame.height() - fitted.height()) * 0.5, fitted.width(), fitted.height()};
}

void OVSPrintingView::draw(QPainter &painter, const QRectF &dirty) const
{
    if (_imagePrinting.isNull())
        return;
    painter.save();
    // The clip limits what is painted but does not move or resize the photo; restore puts the
    // caller's clip, mode and hints back.
    painter.setClipRect(dirty);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), _imagePrinting);
    painter.restore();
}

QPrinter *OVSPrintingView::printerOf(OVSDocument &document)
{
    // DocumentPrinter declares no Q_OBJECT, so the lookup can check only for a QObject and the
    // name does the selecting. No other direct child of the document may use that name.
    auto *holder = document.findChild<DocumentPrinter *>(QStringLiteral("documentPrinter"),
                                                         Qt::FindDirectChildrenOnly);
    if (!holder)
        holder = new DocumentPrinter(&document);
    return &holder->printer;
}

void OVSPrintingView::printImage(OVSDocument &document, const QImage &image)
{
    QPrinter *printer = printerOf(document);
    const QSizeF paper = printer->pageLayout().fullRect(QPageLayout::Point).size();
    // Worked out anew for each print, because the kept printer may hold a different paper size
    // from last time.
    printer->setPageMargins(QMarginsF(kMargin * paper.width(), kMargin * paper.height(),
                                      kMargin * paper.width(), kMargin * paper.height()),
                            QPageLayout::Point);
    // The margins above are whole points once stored; the page is painted from the paper's
    // own edge with the exact frame instead.
    printer->setFullPage(true);
    auto *dialog = new QPrintDialog(printer, document.docWindow());
    dialog->setObjectName(QStringLiteral("printDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<AlbumWindow> window = document.docWindow();
    // The image is captured by value, so the page shows this photo even if the pane moves on. The
    // window is held weakly and reads as null once destroyed.
    QObject::connect(dialog, &QDialog::accepted, dialog, [printer, image, window] {
        // The paper is read again because the user may have changed it in the dialog.
        const QSizeF page = printer->pageLayout().fullRect(QPageLayout::Point).size();
        OVSPrintingView view(frameForPaper(page));
        view.setPrinting(image);
        QPainter painter;
        if (!painter.begin(printer)) {
            Alerts::Spec spec;
            spec.style = Alerts::Style::Warning;
            spec.title = LocalizedString(QStringLiteral("Print"));
            spec.message = LocalizedString(QStringLiteral("MessageFailToPrint"));
            Alerts::beginSheet(spec, window);
            return;
        }
        // A point is 1/72 inch: at 600 dots per inch the scale is about 8.33, making 595 points
        // about 4958 device pixels.
        const double scale = printer->resolution() / 72.0;
        painter.scale(scale, scale);
        view.draw(painter, QRectF(QPointF(0, 0), page));
        painter.end();
    });
    dialog->open();
}
