// bench_albumpeek: renders the preview of a 12-item album with 256-pixel previews through the
// albumpeek program, in rounds taken in turns with djpeg decoding the same twelve files (the
// floor), one process each, as many at once as albumpeek decodes side by side.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>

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
    // albumpeek decodes on its own thread and a pool of at most eight.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 8) + 1;
    QList<QStringList> decodes;
    for (const QString &preview : previews)
        decodes.append({QStringLiteral("djpeg"), QStringLiteral("-outfile"),
                        QStringLiteral("/dev/null"), preview});
    const Bench::Rounds rounds = Bench::alternate(
        [&] {
            QFile::remove(output);
            const Bench::Measure m = Bench::run({albumpeek, package, output});
            return !m.ok() || QImage(output).size().isValid()
                       ? m
                       : Bench::failed(QStringLiteral("albumpeek wrote no picture"));
        },
        [&] { return Bench::runAll(decodes, threads); });
    Bench::printFigure(
        QStringLiteral("albumpeek_12_items"), rounds, 2.0,
        {.note = QStringLiteral("peer: djpeg of the same 12 previews, one process each"),
         .threads = threads});
    return Bench::exitStatus();
}
