// bench_swf [SLIDES]: builds a Flash slide show of 24-megapixel JPEGs with the ovswf program
// and compares its time with copying the same JPEG bytes into one file with cat, and its
// peak memory with that of a movie of a tenth as many slides.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Measure
{
    double seconds = 0;
    long peakKilobytes = 0;
    int status = -1;
};

// Runs a program (argument list, no shell), optionally with stdout to a file.
Measure runMeasured(const QStringList &command, const QString &stdoutPath = {})
{
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!stdoutPath.isEmpty()) {
            if (!std::freopen(QFile::encodeName(stdoutPath).constData(), "w", stdout))
                _exit(127);
        }
        std::vector<QByteArray> storage;
        std::vector<char *> argv;
        for (const QString &part : command)
            storage.push_back(QFile::encodeName(part));
        for (QByteArray &part : storage)
            argv.push_back(part.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    Measure measure;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    measure.seconds = timer.nsecsElapsed() / 1e9;
    measure.peakKilobytes = usage.ru_maxrss;
    measure.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return measure;
}

QString writePlist(const QString &dir, const QStringList &photos, const QString &output)
{
    QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                       "<dict><key>photoFilesArray</key><array>");
    for (const QString &photo : photos)
        xml += QStringLiteral("<string>%1</string>").arg(photo.toHtmlEscaped());
    xml += QStringLiteral("</array><key>width</key><integer>640</integer><key>height</key>"
                          "<integer>480</integer><key>frameRate</key><integer>20</integer>"
                          "<key>interval</key><integer>10</integer><key>duration</key>"
                          "<integer>50</integer><key>outputFile</key><string>%1</string>"
                          "</dict></plist>\n")
               .arg(output.toHtmlEscaped());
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
        gradient.setColorAt(0, QColor::fromHsv(i * 80, 200, 250));
        gradient.setColorAt(1, QColor::fromHsv(i * 80 + 40, 120, 60));
        painter.fillRect(image.rect(), gradient);
        for (int y = 0; y < 4000; y += 97)
            painter.drawLine(0, y, 6000, 4000 - y);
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
        QFile::copy(distinct[i % kDistinct], path);
        photos << path;
    }

    // Warm the page cache so both sides read from memory.
    runMeasured(QStringList{QStringLiteral("cat")} + photos, QStringLiteral("/dev/null"));

    const QString movie = dir.filePath(QStringLiteral("flash.swf"));
    qint64 totalBytes = 0;
    for (const QString &photo : photos)
        totalBytes += QFileInfo(photo).size();
    out << "input: " << totalBytes / 1048576 << " MB\n";
    out.flush();
    // The median of three runs of each, taken in turns, so that a busy moment of the
    // machine does not decide the figure.
    const QString plist = writePlist(dir.path(), photos, movie);
    std::vector<Measure> ourRuns, copyRuns;
    for (int run = 0; run < 3; ++run) {
        ourRuns.push_back(runMeasured({ovswf, plist}));
        copyRuns.push_back(runMeasured(QStringList{QStringLiteral("cat")} + photos,
                                       dir.filePath(QStringLiteral("copy.bin"))));
    }
    const auto median = [](std::vector<Measure> runs) {
        std::sort(runs.begin(), runs.end(),
                  [](const Measure &a, const Measure &b) { return a.seconds < b.seconds; });
        return runs[runs.size() / 2];
    };
    const Measure ours = median(ourRuns);
    const Measure copy = median(copyRuns);
    const QStringList tenth = photos.mid(0, std::max(1, slides / 10));
    const Measure small = runMeasured({ovswf, writePlist(dir.path(), tenth, movie)});

    if (ours.status != 0 || small.status != 0) {
        out << "ovswf failed with status " << ours.status << "\n";
        return 1;
    }
    out << QStringLiteral("figure swf_build_%1_slides ours=%2 peer=%3 ratio=%4 target=1.5\n")
               .arg(slides)
               .arg(ours.seconds, 0, 'f', 3)
               .arg(copy.seconds, 0, 'f', 3)
               .arg(ours.seconds / copy.seconds, 0, 'f', 2);
    out << QStringLiteral("figure swf_peak_memory_kb ours=%1 peer=%2 ratio=%3 target=1.1 "
                          "(peer: a movie of %4 slides)\n")
               .arg(ours.peakKilobytes)
               .arg(small.peakKilobytes)
               .arg(double(ours.peakKilobytes) / small.peakKilobytes, 0, 'f', 2)
               .arg(tenth.size());
    return 0;
}
