// bench_exif FILE|FOLDER...: reads the tags an import needs from every JPEG given, 100 times
// over, in rounds taken in turns with one `exiv2 -pa` given the same files as many times over
// (the same reads, in one process as ours).
#include "BenchSupport.h"
#include "store/JpegWrapper.h"
#include "store/PhotoItemTags.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList files = jpegFiles(app.arguments().mid(1));
    if (files.isEmpty()) {
        std::fputs("usage: bench_exif FILE|FOLDER...\n", stderr);
        return 2;
    }

    qsizetype keys = 0;
    QStringList many;
    for (int round = 0; round < Rounds; ++round)
        many += files;
    const Bench::Rounds tags = Bench::alternate(
        [&] {
            keys = 0;
            return Bench::timed([&] {
                for (int round = 0; round < Rounds; ++round)
                    for (const QString &file : files)
                        keys += ReadPhotoItemTags(file).size() + GetEXIFRotation(file);
            });
        },
        [&] {
            return Bench::run(QStringList{QStringLiteral("exiv2"), QStringLiteral("-pa")} + many);
        });
    Bench::printFigure(QStringLiteral("exif_import_tags"), tags, 0.3,
                       {.note = QStringLiteral("files %1 times %2 values %3; peer: exiv2 -pa")
                                    .arg(files.size())
                                    .arg(Rounds)
                                    .arg(keys)});

    // Bytes, not seconds: what the reader took from disk against the sections before the scan,
    // the same every run.
    Bench::Measure read, header;
    for (const QString &file : files) {
        JpegWrapper reader;
        if (reader.OpenFile(file) == 0)
            read.amount += double(reader.bytesRead());
        header.amount += double(headerBytes(file));
    }
    Bench::printFigure(QStringLiteral("exif_bytes_read"),
                       Bench::once([&] { return read; }, {[&] { return header; }}), 1.0,
                       {.note = QStringLiteral("peer: the bytes before the scan"),
                        .quantity = Bench::Quantity::Amount});
    return Bench::exitStatus();
}
