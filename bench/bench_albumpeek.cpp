// bench_albumpeek: renders the preview of a 12-item album with 256-pixel previews through the
// albumpeek program, in rounds taken in turns with ImageMagick's montage doing the same work:
// the same twelve files decoded, laid out in a grid under the album's title, written as one
// PNG, on as many threads as albumpeek decodes on.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>

namespace {

// The file of the font the desktop would draw sans-serif text in, for montage's title (it
// cannot find one by family name on every system).
QString fontFile()
{
    QProcess match;
    match.start(QStringLiteral("fc-match"),
                {QStringLiteral("-f"), QStringLiteral("%{file}"), QStringLiteral("sans")});
    if (!match.waitForFinished() || match.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(match.readAllStandardOutput()).trimmed();
}

} // namespace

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
        image.fill(QColor::fromHsv(id * 30 % 360, 200, 230));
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
    const QString font = fontFile();
    if (font.isEmpty()) {
        Bench::fail(QStringLiteral("fc-match found no sans-serif font for the title"));
        return Bench::exitStatus();
    }
    QStringList montage{QStringLiteral("montage"), QStringLiteral("-limit"),
                        QStringLiteral("thread"),  QString::number(threads),
                        QStringLiteral("-font"),   font,
                        QStringLiteral("-title"),  QStringLiteral("Bench")};
    montage << previews << QStringList{QStringLiteral("-tile"),     QStringLiteral("4x3"),
                                       QStringLiteral("-geometry"), QStringLiteral("150x112+5+5"),
                                       QStringLiteral("-depth"),    QStringLiteral("8")};
    const QString montageOutput = dir.filePath(QStringLiteral("montage.png"));
    montage << montageOutput;
    // Each side's picture is removed before its run and must be there after it.
    auto wrote = [](const Bench::Measure &m, const QString &path, const QString &who) {
        return !m.ok() || QImage(path).size().isValid()
                   ? m
                   : Bench::failed(who + QStringLiteral(" wrote no picture"));
    };
    const Bench::Rounds rounds = Bench::alternate(
        [&] {
            QFile::remove(output);
            return wrote(Bench::run({albumpeek, package, output}), output,
                         QStringLiteral("albumpeek"));
        },
        [&] {
            QFile::remove(montageOutput);
            return wrote(Bench::run(montage), montageOutput, QStringLiteral("montage"));
        });
    Bench::printFigure(QStringLiteral("albumpeek_12_items"), rounds, 2.0,
                       {.note = QStringLiteral("peer: montage of the same 12 previews under the "
                                               "title, one PNG"),
                        .threads = threads});
    return Bench::exitStatus();
}
