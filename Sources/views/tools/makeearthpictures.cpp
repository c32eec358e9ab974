// Build step: makes the world map's pictures in OUTPUT_FOLDER/images from an equirectangular
// picture of the whole earth (xplanet's earth.jpg): Earth1800x900.jpg, the pin
// small_red_pin.png and the icon FSIconImage-Default.png shown for albums without a cover.
//     makeearthpictures EARTH_JPG OUTPUT_FOLDER
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

QImage pin()
{
    // 12 x 18: a red head on a dark needle whose point is the lower-left corner's x + 6.
    QImage image(12, 18, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 1.5));
    painter.drawLine(QPointF(6, 10), QPointF(6, 18));
    painter.setPen(QPen(QColor(120, 0, 0), 1));
    painter.setBrush(QColor(220, 20, 20));
    painter.drawEllipse(QRectF(1, 0.5, 10, 10));
    return image;
}

QImage folderIcon()
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(70, 110, 160), 2));
    painter.setBrush(QColor(120, 170, 220));
    QPainterPath tab;
    tab.addRoundedRect(QRectF(6, 10, 24, 12), 3, 3);
    painter.drawPath(tab);
    painter.drawRoundedRect(QRectF(4, 16, 56, 40), 4, 4);
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: makeearthpictures EARTH_JPG OUTPUT_FOLDER\n");
        return 2;
    }
    const QImage earth(QString::fromLocal8Bit(argv[1]));
    if (earth.isNull()) {
        std::fprintf(stderr, "makeearthpictures: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/images");
    if (!QDir().mkpath(folder))
        return 1;
    const QImage scaled = earth.convertToFormat(QImage::Format_RGB32)
                              .scaled(1800, 900, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const bool ok = scaled.save(folder + QStringLiteral("/Earth1800x900.jpg"), "JPEG", 88) &&
                    pin().save(folder + QStringLiteral("/small_red_pin.png"), "PNG") &&
                    folderIcon().save(folder + QStringLiteral("/FSIconImage-Default.png"), "PNG");
    if (!ok)
        std::fprintf(stderr, "makeearthpictures: cannot write into %s\n", qPrintable(folder));
    return ok ? 0 : 1;
}
