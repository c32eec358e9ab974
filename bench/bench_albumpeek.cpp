// bench_albumpeek: renders the preview of a 12-item album with 256-pixel previews through the
// albumpeek program, beside djpeg decoding the same twelve files (the floor).
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString albumpeek = QCoreApplication::applicationDirPath() + QStringLiteral("/albumpeek");
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("Bench.album"));
    QDir().mkpath(package + QStringLiteral("/studio.data/size_preview"));
    QString items;
    QStringList previews;
    for (int id = 1; id <= 12; ++id) {
        QImage image(256, 192, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(id * 30, 200, 230));
        QPainter painter(&image);
        for (int x = 0; x < 256; x += 9)
            painter.drawLine(x, 0, 255 - x, 191);
        painter.end();
        const QString name = QStringLiteral("IMG_%1.jpg").arg(id, 4, 10, QLatin1Char('0'));
        const QString path = package + QStringLiteral("/studio.data/size_preview/") + name;
        image.save(path, "JPEG", 85);
        previews << path;
        items += QStringLiteral("<dict><key>ID</key><string>%1</string><key>File</key><string>%2"
                                "</string></dict>")
                     .arg(id)
                     .arg(name);
    }
    QFile list(package + QStringLiteral("/studio.data/studio.plist"));
    if (!list.open(QIODevice::WriteOnly))
        return 1;
    list.write(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                       "<key>Head</key><dict><key>Title</key><string>Bench</string></dict>"
                       "<key>Items</key><array>%1</array></dict></plist>")
            .arg(items)
            .toUtf8());
    list.close();

    const QString output = dir.filePath(QStringLiteral("preview.png"));
    const Bench::Measure ours = Bench::median(7, [&] {
        return Bench::run({albumpeek, package, output});
    });
    if (ours.status != 0) {
        Bench::fail(QStringLiteral("albumpeek failed"));
        return Bench::exitStatus();
    }
    const Bench::Measure floor = Bench::median(7, [&] {
        Bench::Measure total;
        for (const QString &preview : previews) {
            const Bench::Measure one = Bench::run({QStringLiteral("djpeg"), preview});
            total.seconds += one.seconds;
            total.status = total.status != 0 ? total.status : one.status;
        }
        return total;
    });
    Bench::printFigure(QStringLiteral("albumpeek_12_items"), ours, floor, 2.0,
                       QStringLiteral("peer: djpeg of the same 12 previews, one process each"));
    return Bench::exitStatus();
}
