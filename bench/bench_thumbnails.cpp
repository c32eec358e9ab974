// Makes the 256-pixel preview and the 128-pixel thumbnail of every photo in a folder, as the
// import does, one photo after the other on one thread, and sets beside it in rounds taken in
// turns the same work done by vipsthumbnail (one run per size for all the photos) and
// ImageMagick's convert (one run for all), each on one thread as ours, and the floor of
// libjpeg-turbo (djpeg's decoder) decoding each from memory, in tjbench, at the scale ours decodes.
//
//   bench_thumbnails [PHOTO_FOLDER...] [--generated N]
//
// Without folders it uses the shared fixture photos; it also times N (default 50) generated
// 24-megapixel JPEGs, kept in the temporary folder between runs.
#include "BenchSupport.h"
#include "platform/ImageCodec.h"
#include "store/ImageFileOperations.h"
#include "store/ImageProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kPreview = 256, kThumbnail = 128;

QStringList jpegsIn(const QString &folder)
{
    QStringList files;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        if (IsJpegFile(name) && name != QLatin1String("corrupted.jpg"))
            files << dir.filePath(name);
    }
    return files;
}

// A photo-like 6000 x 4000 picture: smooth light with fine grain, so it compresses like one.
QImage generatedPhoto(int seed)
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    quint32 state = 2463534242u + quint32(seed) * 7919u;
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int grain = int(state & 15) - 8;
            const int r = std::clamp((x + seed * 97) % 256 + grain, 0, 255);
            const int g = std::clamp((y / 16 + x / 24) % 256 + grain, 0, 255);
            const int b = std::clamp(255 - (y % 256) + grain, 0, 255);
            row[x] = qRgb(r, g, b);
        }
    }
    return image;
}

QStringList generatedPhotos(int count)
{
    const QString folder = QDir::temp().filePath(QStringLiteral("orvo-bench-thumbnails-24mp"));
    QDir().mkpath(folder);
    QStringList files;
    for (int n = 0; n < count; ++n) {
        const QString file = folder + QStringLiteral("/photo-%1.jpg").arg(n, 3, 10, QChar('0'));
        if (!QFileInfo::exists(file)) {
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) ||
                out.write(ImageCodec::encodeJpeg(generatedPhoto(n), 88)) <= 0)
                return {};
        }
        files << file;
    }
    return files;
}

// Into empty folders, as an import makes them (and as the peers write theirs): a picture
// renamed over one of an earlier round would make the file system flush it first.
Bench::Measure timeOurs(const QStringList &files, const QString &out)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out + QStringLiteral("/size_preview"));
    QDir().mkpath(out + QStringLiteral("/size_thumbnail"));
    int made = kIPDone;
    const Bench::Measure m = Bench::timed([&] {
        for (const QString &file : files) {
            const QString name = JpegFileName(QFileInfo(file).fileName());
            const int result =
                IPResizeImage2_Auto(file, out + QStringLiteral("/size_preview/") + name,
                                    out + QStringLiteral("/size_thumbnail/") + name, kPreview,
                                    kPreview, kThumbnail, kThumbnail);
            made = made == kIPDone ? result : made;
        }
    });
    return made == kIPDone ? m
                           : Bench::failed(QStringLiteral("a picture was not made (%1)").arg(made));
}

// The sizes, checked after the clock stopped: the fit rule on the stored size (never
// enlarged; panoramas cut to 16:9 first).
QString wrongSizes(const QStringList &files, const QString &out)
{
    for (const QString &file : files) {
        const QString name = JpegFileName(QFileInfo(file).fileName());
        QImageReader source(file);
        source.setAutoTransform(false);
        QSize kept = source.size();
        if (IsPanorama(kept.width(), kept.height()))
            kept.setWidth(int(qint64(kept.height()) * 16 / 9));
        QSize expected = kept;
        for (auto [folder, box] :
             {std::pair{"size_preview", kPreview}, std::pair{"size_thumbnail", kThumbnail}}) {
            const QSize fitted = ImageProcess::FitSize(expected, box, box);
            if (expected.width() > fitted.width() || expected.height() > fitted.height())
                expected = fitted;
            QImageReader made(out + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') +
                              name);
            if (made.size() != expected)
                return QStringLiteral("size mismatch %1 in %2: %3x%4, expected %5x%6")
                    .arg(name, QLatin1String(folder))
                    .arg(made.size().width())
                    .arg(made.size().height())
                    .arg(expected.width())
                    .arg(expected.height());
        }
    }
    return {};
}

QList<QStringList> vipsCommands(const QStringList &files, const QString &out)
{
    QList<QStringList> commands;
    for (int size : {kPreview, kThumbnail})
        commands.append(QStringList{QStringLiteral("vipsthumbnail"), QStringLiteral("--size"),
                                    QString::number(size), QStringLiteral("-o"),
                                    out + QStringLiteral("/%s_") + QString::number(size) +
                                        QStringLiteral(".jpg")} +
                        files);
    return commands;
}

// One convert for every photo and both sizes, each photo read once and its two pictures made
// from it, as ours does.
QStringList convertCommand(const QStringList &files, const QString &out)
{
    QStringList command{QStringLiteral("/usr/bin/convert"), QStringLiteral("-limit"),
                        QStringLiteral("thread"), QStringLiteral("1")};
    for (int n = 0; n < files.size(); ++n) {
        command << QStringLiteral("(") << files.at(n);
        for (int size : {kPreview, kThumbnail}) {
            const QString box = QString::number(size) + QLatin1Char('x') + QString::number(size);
            command << QStringLiteral("(") << QStringLiteral("+clone")
                    << QStringLiteral("-thumbnail") << box << QStringLiteral("-write")
                    << out + QStringLiteral("/im-%1-%2.jpg").arg(n).arg(size)
                    << QStringLiteral("+delete") << QStringLiteral(")");
        }
        command << QStringLiteral(")");
        // The photo itself goes too, but for the last, which the command's output takes.
        if (n + 1 < files.size())
            command << QStringLiteral("+delete");
    }
    command << QStringLiteral("null:");
    return command;
}

// libjpeg-turbo, djpeg's decoder, decoding each photo from memory (tjbench) at the scale ours
// decodes it (the smallest that still covers the preview): the decode floor, without a process
// start-up per photo.
Bench::Measure decodeFloor(const QStringList &files)
{
    Bench::Measure floor;
    for (const QString &file : files) {
        QFile in(file);
        QSize natural;
        if (!in.open(QIODevice::ReadOnly) || !ImageCodec::readJpegSize(in.readAll(), &natural))
            return Bench::failed(QStringLiteral("no JPEG size in %1").arg(file));
        const QSize preview = ImageProcess::FitSize(natural, kPreview, kPreview).boundedTo(natural);
        const int denominator = ImageCodec::scaleDenominatorFor(natural, preview);
        const Bench::Measure one = Bench::tjbench(file, QStringLiteral("1/%1").arg(denominator));
        if (!one.ok())
            return one;
        floor.seconds += one.seconds;
    }
    return floor;
}

// A peer's run that must leave count pictures in folder.
Bench::Side leaving(const std::function<Bench::Measure()> &run, const QString &folder, int count)
{
    return [=] {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const Bench::Measure m = run();
        const qsizetype made = QDir(folder).entryList(QDir::Files).size();
        return !m.ok() || made == count
                   ? m
                   : Bench::failed(QStringLiteral("%1 of %2 pictures made").arg(made).arg(count));
    };
}

void measure(const QString &set, const QStringList &files)
{
    if (files.isEmpty())
        return;
    QTemporaryDir out;
    const QString ours = out.filePath(QStringLiteral("ours"));
    const QString vips = out.filePath(QStringLiteral("vips"));
    const QString magick = out.filePath(QStringLiteral("magick"));
    const int count = int(files.size()) * 2;
    const QList<QStringList> vipsRuns = vipsCommands(files, vips);
    const QStringList convert = convertCommand(files, magick);
    Bench::Rounds rounds =
        Bench::alternate([&] { return timeOurs(files, ours); },
                         {[&] { return decodeFloor(files); },
                          leaving([&] { return Bench::runAll(vipsRuns, 1); }, vips, count),
                          leaving([&] { return Bench::run(convert); }, magick, count)});
    const QString wrong = wrongSizes(files, ours);
    rounds.check(wrong.isEmpty(), wrong);
    std::printf("# %s: %lld files\n", qPrintable(set), static_cast<long long>(files.size()));
    std::fflush(stdout);
    Bench::printFigure(
        QStringLiteral("thumbnails_%1_vs_djpeg_floor").arg(set), rounds, 1.2,
        {.note = QStringLiteral("peer: tjbench, djpeg's decoder at our scale from memory")});
    Bench::printFigure(
        QStringLiteral("thumbnails_%1_vs_vipsthumbnail").arg(set), rounds, 0.6,
        {.note = QStringLiteral("peer: vipsthumbnail, one run a size, one thread"), .peer = 1});
    Bench::printFigure(
        QStringLiteral("thumbnails_%1_vs_imagemagick").arg(set), rounds, 0.2,
        {.note = QStringLiteral("peer: one convert -thumbnail, one thread"), .peer = 2});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The peers on one thread, as ours.
    qputenv("VIPS_CONCURRENCY", "1");
    QStringList folders;
    int generated = 50;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--generated") && i + 1 < arguments.size())
            generated = arguments[++i].toInt();
        else
            folders << arguments[i];
    }
    if (folders.isEmpty())
        folders << qEnvironmentVariable("ORVO_FIXTURES", QStringLiteral(ORVO_BENCH_FIXTURES)) +
                       QStringLiteral("/photos");
    QStringList photos;
    for (const QString &folder : folders)
        photos << jpegsIn(folder);
    measure(QStringLiteral("photos"), photos);
    if (generated > 0)
        measure(QStringLiteral("24mp"), generatedPhotos(generated));
    return Bench::exitStatus();
}
