// One printed page of an album: the photo the single-item pane shows, fitted into the page's
// frame (90 % of the paper, 5 % margins on every side) without enlarging and centred. Made
// for one print job. printImage runs the album's print sheet: a printer kept per album
// document, its dialog opened on the album window, the page painted when the user presses
// Print. Main thread only.
#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>

class OVSDocument;
class QPainter;
class QPrinter;

class OVSPrintingView
{
public:
    // frame: the page's frame in points, in the page's coordinates (origin top left).
    explicit OVSPrintingView(const QRectF &frame);
    void setPrinting(const QImage &image) { _imagePrinting = image; }
    static QSizeF suitableSize(QSizeF image, QSizeF box);
    // The frame of a paper of that size: the paper less 5 % on every side.
    static QRectF frameForPaper(QSizeF paper);
    // Where the photo goes, in the page's coordinates: fitted into the whole frame, whatever
    // part of the page is being drawn.
    QRectF imageRect() const;
    // Draws what of the page falls into dirty (page coordinates, in points).
    void draw(QPainter &painter, const QRectF &dirty) const;

    // The album's print command after it has found the photo: opens the print dialog on the
    // album window and prints one page on OK.
    static void printImage(OVSDocument &document, const QImage &image);
    // The album's printer, made on first use and kept with the document.
    static QPrinter *printerOf(OVSDocument &document);

private:
    QRectF frame;
    QImage _imagePrinting;
};
