// Build step: makes the drawn map's pictures from an equirectangular picture of the whole
// earth (xplanet's earth.jpg) into OUTPUT_FOLDER: the 2,592 satellite cells of 5 x 5 degrees
// (NASAMap/<quadrant>/<column>_<row>.jpg, 300 x 300 each), the waypoint flag and the four
// mouse-tool cursors (images/iconFlag.png, images/cursor*.png), then the stamp file.
//     makemappictures EARTH_JPG OUTPUT_FOLDER STAMP
#include "geo/map/MapBasemaps.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// Cuts out the 5-degree cell whose south-west corner is lon, lat and scales it to 300 x 300. With
// a 3600 x 1800 earth there are 10 pixels to a degree, so the cell at 0, 0 is the 50 x 50 square
// at x = 1800, y = 850.
QImage cellOf(const QImage &earth, int lon, int lat)
{
    const double pxPerDegreeX = earth.width() / 360.0, pxPerDegreeY = earth.height() / 180.0;
    // Picture rows run from north to south, so the top edge comes from the cell's northern side,
    // lat + 5.
    const QRectF source((lon + 180) * pxPerDegreeX, (90 - (lat + 5)) * pxPerDegreeY,
                        5 * pxPerDegreeX, 5 * pxPerDegreeY);
    QImage cell(300, 300, QImage::Format_RGB32);
    QPainter painter(&cell);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, 300, 300), earth, source);
    return cell;
}

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be cleared before drawing.
    image.fill(Qt::transparent);
    return image;
}

// A flag whose pole stands at x = 6, its foot the picture's lower-left corner + (6, 0).
QImage flag()
{
    QImage image = canvas(16, 18);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1.5));
    painter.drawLine(QPointF(6, 1), QPointF(6, 18));
    QPainterPath cloth;
    cloth.moveTo(6.5, 1);
    cloth.lineTo(15.5, 4.5);
    cloth.lineTo(6.5, 8);
    cloth.closeSubpath();
    painter.setPen(QPen(QColor(120, 0, 0), 1));
    painter.setBrush(QColor(230, 30, 30));
    painter.drawPath(cloth);
    return image;
}

// Outlined shapes so the cursors read on light and dark maps.
void outlined(QPainter &painter, const QPainterPath &path)
{
    // The order matters: the black line, 1.5 wide, covers the middle of the white one, 3 wide, and
    // leaves a rim of 0.75 on each side.
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
}

QImage pointerCursor()
{
    QImage image = canvas(16, 20);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(1, 4);
    arrow.lineTo(1, 17);
    arrow.lineTo(4.5, 13.5);
    arrow.lineTo(7.5, 19);
    arrow.lineTo(9.5, 18);
    arrow.lineTo(6.8, 12.8);
    arrow.lineTo(11, 12.5);
    arrow.closeSubpath();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
    return image;
}

QImage magnifier(bool plus)
{
    QImage image = canvas(20, 20);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath glass;
    glass.addEllipse(QPointF(7, 7), 5.5, 5.5);
    // moveTo starts a separate stroke. The handle begins about 5.66 from the centre of the lens,
    // just outside its radius of 5.5.
    glass.moveTo(11, 11);
    glass.lineTo(18, 18);
    glass.moveTo(4.5, 7);
    glass.lineTo(9.5, 7);
    // The horizontal bar alone reads as a minus; the vertical one turns it into a plus.
    if (plus) {
        glass.moveTo(7, 4.5);
        glass.lineTo(7, 9.5);
    }
    outlined(painter, glass);
    return image;
}

QImage moveCursor()
{
    QImage image = canvas(16, 16);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrows;
    arrows.moveTo(7, 1);
    arrows.lineTo(7, 13);
    arrows.moveTo(1, 7);
    arrows.lineTo(13, 7);
    for (const QPointF &tip : {QPointF(7, 1), QPointF(7, 13), QPointF(1, 7), QPointF(13, 7)}) {
        // Each tip lies 6 from the centre, so this is a step of 3 towards it, and side is the same
        // length at a right angle. For the tip (7, 1) inward is (0, 3) and side is (3, 0), giving
        // barbs that end at (10, 4) and (4, 4).
        const QPointF inward = (QPointF(7, 7) - tip) / 6 * 3;
        const QPointF side(inward.y(), -inward.x());
        arrows.moveTo(tip + inward + side);
        arrows.lineTo(tip);
        arrows.lineTo(tip + inward - side);
    }
    outlined(painter, arrows);
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must be set before the application object is made, which picks its platform plugin then;
    // this lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A wrong call exits with 2, a failed read or write with 1.
    if (argc != 4) {
        std::fprintf(stderr, "usage: makemappictures EARTH_JPG OUTPUT_FOLDER STAMP\n");
        return 2;
    }
    const QImage earth =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    // Converting a null image gives a null image, so one check after the conversion is enough.
    if (earth.isNull()) {
        std::fprintf(stderr, "makemappictures: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    // The folders are made first because saving an image does not create them; a folder that could
    // not be made shows up as a failed save.
    for (int quadrant = 1; quadrant <= 4; ++quadrant)
        QDir().mkpath(QStringLiteral("%1/NASAMap/%2").arg(folder, QString::number(quadrant)));
    QDir().mkpath(folder + QStringLiteral("/images"));
    bool ok = true;
    // 72 longitudes by 36 latitudes, named by their south-west corners; the last are 175 and 85.
    // Both loops stop at the first failure.
    for (int lon = -180; lon <= 175 && ok; lon += 5)
        for (int lat = -90; lat <= 85 && ok; lat += 5) {
            // The name comes from the same function the map code uses, so the files land where
            // they are looked up. A position without a name fails the run.
            const auto name = MapBasemaps::cellAt(lon, lat);
            ok = name && cellOf(earth, lon, lat)
                             .save(folder + QLatin1Char('/') + name->relativePath(), "JPEG", 85);
        }
    const QString images = folder + QStringLiteral("/images/");
    ok = ok && flag().save(images + QStringLiteral("iconFlag.png")) &&
         pointerCursor().save(images + QStringLiteral("cursorPointer.png")) &&
         magnifier(true).save(images + QStringLiteral("cursorZoomIn.png")) &&
         magnifier(false).save(images + QStringLiteral("cursorZoomOut.png")) &&
         moveCursor().save(images + QStringLiteral("cursorMove.png"));
    // Written last, and not opened unless all pictures were saved, so a failed run does not renew
    // the stamp.
    QFile stamp(QString::fromLocal8Bit(argv[3]));
    ok = ok && stamp.open(QIODevice::WriteOnly) && stamp.write("made\n") > 0;
    if (!ok)
        std::fprintf(stderr, "makemappictures: cannot write into %s\n", qPrintable(folder));
    return ok ? 0 : 1;
}
