// bench_swf [SLIDES]: builds a Flash slide show of 24-megapixel JPEGs with the ovswf program, in
// rounds taken in turns with copying the same JPEG bytes into one file with cat (its time) and
// with ovswf building a movie of a tenth as many slides (its peak memory).
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

namespace {

// Prepares slides and two property lists in a temporary folder, then measures external programs
// working on them. main draws a few large pictures, copies them out to the wanted number of slides
// and has writePlist describe the whole set and a tenth of it. The ovswf program must lie beside
// this executable, as its path is built from the application's folder. Everything made here goes
// with the QTemporaryDir when main returns.
QString writePlist(const QString &dir, const QStringList &photos, const QString &output)
{
    QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                       "<dict><key>photoFilesArray</key><array>");
    // Escaping keeps a path with & or < from breaking the XML.
    for (const QString &photo : photos)
        xml += QStringLiteral("<string>%1</string>").arg(photo.toHtmlEscaped());
    // The arg call binds to this literal alone, not to the text gathered so far, so a %1 within a
    // photo's path stays untouched.
    xml += QStringLiteral("</array><key>width</key><integer>640</integer><key>height</key>"
                          "<integer>480</integer><key>frameRate</key><integer>20</integer>"
                          "<key>interval</key><integer>10</integer><key>duration</key>"
                          "<integer>50</integer><key>outputFile</key><string>%1</string>"
                          "</dict></plist>\n")
               .arg(output.toHtmlEscaped());
    // The photo count keeps the two lists apart: 100 slides give flash-100.plist and their tenth
    // flash-10.plist.
    const QString path = QDir(dir).filePath(QStringLiteral("flash-%1.plist").arg(photos.size()));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(xml.toUtf8());
    return path;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int slides = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100;
    const QString ovswf = QCoreApplication::applicationDirPath() + QStringLiteral("/ovswf");
    QTemporaryDir dir;

    out << "making " << slides << " 24-megapixel JPEGs...\n";
    out.flush();
    constexpr int kDistinct = 4;
    QStringList distinct;
    for (int i = 0; i < kDistinct; ++i) {
        QImage image(6000, 4000, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 6000, 4000);
        // Hues start at 0, 80, 160 and 240 and end 40 further on, so the highest is 280, within
        // the 0 to 359 that fromHsv accepts.
        gradient.setColorAt(0, QColor::fromHsv(i * 80, 200, 250));
        gradient.setColorAt(1, QColor::fromHsv(i * 80 + 40, 120, 60));
        painter.fillRect(image.rect(), gradient);
        for (int y = 0; y < 4000; y += 97)
            painter.drawLine(0, y, 6000, 4000 - y);
        // Painting has to be finished before the writer reads the image.
        painter.end();
        const QString path = dir.filePath(QStringLiteral("source%1.jpg").arg(i));
        QImageWriter writer(path, "jpeg");
        writer.setQuality(90);
        writer.write(image);
        distinct << path;
    }
    QStringList photos;
    for (int i = 0; i < slides; ++i) {
        const QString path =
            dir.filePath(QStringLiteral("slide%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        // Slides take the sources in turn, so slide 5 is a copy of source1.jpg. Only the few
        // sources need the slow drawing and encoding, yet each slide is a file of its own.
        QFile::copy(distinct[i % kDistinct], path);
        photos << path;
    }

    // Warm the page cache so both sides read from memory.
    Bench::run(QStringList{QStringLiteral("cat")} + photos);

    const QString movie = dir.filePath(QStringLiteral("flash.swf"));
    qint64 totalBytes = 0;
    for (const QString &photo : photos)
        totalBytes += QFileInfo(photo).size();
    out << "input: " << totalBytes / 1048576 << " MB\n";
    out.flush();
    const QString plist = writePlist(dir.path(), photos, movie);
    // 100 slides give 10 here; fewer than 10 would divide to 0, so at least one is asked for.
    const QStringList tenth = photos.mid(0, std::max(1, slides / 10));
    // Both lists name the same output file, so the large and the small movie are built at one
    // path.
    const QString tenthPlist = writePlist(dir.path(), tenth, movie);
    const Bench::Rounds rounds = Bench::alternate(
        [&] {
            return Bench::run({ovswf, plist});
        },
        {[&] {
             // This reads and writes the same photo bytes without building a movie from them.
             return Bench::run(QStringList{QStringLiteral("cat")} + photos,
                               dir.filePath(QStringLiteral("copy.bin")));
         },
         [&] {
             return Bench::run({ovswf, tenthPlist});
         }});
    Bench::printFigure(QStringLiteral("swf_build_%1_slides").arg(slides), rounds, 1.5,
                       {.note = QStringLiteral("peer: cat of the same JPEG bytes")});
    // Peer 1 is the second entry of the list above, the smaller movie. Peaks close to each other
    // mean that memory does not grow with the number of slides.
    Bench::printFigure(QStringLiteral("swf_peak_memory_kb"), rounds, 1.1,
                       {.note = QStringLiteral("peer: a movie of %1 slides").arg(tenth.size()),
                        .quantity = Bench::Quantity::PeakKilobytes,
                        .peer = 1});
    return Bench::exitStatus();
}
