// bench_exif FILE|FOLDER...: reads the tags an import needs from every JPEG given, 100 times
// over, and runs `exiv2 -pa` on the same files as many times in the same run.
#include "BenchSupport.h"
#include "store/JpegWrapper.h"
#include "store/PhotoItemTags.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

namespace {

constexpr int Rounds = 100;

QStringList jpegFiles(const QStringList &arguments)
{
    QStringList files;
    for (const QString &argument : arguments) {
        if (QFileInfo(argument).isDir()) {
            QDirIterator it(argument, {"*.jpg", "*.jpeg", "*.JPG", "*.JPEG"}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                files.append(it.next());
        } else {
            files.append(argument);
        }
    }
    files.sort();
    return files;
}

// Where the scan starts: the bytes an ideal reader of the header sections must take.
qint64 headerBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray data = file.readAll();
    qint64 pos = 2;
    while (pos + 4 <= data.size()) {
        while (pos < data.size() && uchar(data[pos]) == 0xFF)
            ++pos;
        if (pos >= data.size())
            break;
        const uchar marker = uchar(data[pos]);
        if (marker == 0xDA || marker == 0xD9)
            return pos + 1;
        const qint64 length = uchar(data[pos + 1]) << 8 | uchar(data[pos + 2]);
        pos += 1 + length;
    }
    return data.size();
}

void figure(const char *name, double ours, double peer, double target)
{
    std::fflush(stdout);
    Bench::printFigure(QLatin1String(name), ours, peer, target);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList files = jpegFiles(app.arguments().mid(1));
    if (files.isEmpty()) {
        std::fputs("usage: bench_exif FILE|FOLDER...\n", stderr);
        return 2;
    }

    qint64 readBytes = 0, header = 0;
    for (const QString &file : files) {
        JpegWrapper reader;
        if (reader.OpenFile(file) == 0)
            readBytes += reader.bytesRead();
        header += headerBytes(file);
    }

    QElapsedTimer clock;
    clock.start();
    qsizetype keys = 0;
    for (int round = 0; round < Rounds; ++round)
        for (const QString &file : files)
            keys += ReadPhotoItemTags(file).size() + GetEXIFRotation(file);
    const double ours = double(clock.nsecsElapsed()) / 1e9;

    double peer = 0;
    QElapsedTimer peerClock;
    peerClock.start();
    for (int round = 0; round < Rounds; ++round) {
        QProcess exiv2;
        exiv2.setStandardOutputFile(QProcess::nullDevice());
        exiv2.setStandardErrorFile(QProcess::nullDevice());
        exiv2.start(QStringLiteral("exiv2"), QStringList{"-pa"} + files);
        if (!exiv2.waitForFinished(600000)) {
            std::fputs("exiv2 did not run\n", stderr);
            peer = 0;
            break;
        }
        peer = double(peerClock.nsecsElapsed()) / 1e9;
    }

    const QString summary =
        QStringLiteral("files %1 rounds %2 values %3\n").arg(files.size()).arg(Rounds).arg(keys);
    std::fputs(summary.toUtf8().constData(), stdout);
    figure("exif_import_tags", ours, peer, 0.3);
    // Bytes, not seconds: what the reader took from disk against the sections before the scan.
    figure("exif_bytes_read", double(readBytes), double(header), 1.0);
    return 0;
}
