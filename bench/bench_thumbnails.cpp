// Makes the 256-pixel preview and the 128-pixel thumbnail of every photo in a folder, as the
// import does, and times the same work done by vipsthumbnail, ImageMagick's convert and the
// djpeg decode floor, one file at a time each.
//
//   bench_thumbnails [PHOTO_FOLDER...] [--generated N]
//
// Without folders it uses the shared fixture photos; it also times N (default 50) generated
// 24-megapixel JPEGs, kept in the temporary folder between runs.
#include "BenchSupport.h"
#include "platform/ImageCodec.h"
#include "platform/Task.h"
#include "store/ImageFileOperations.h"
#include "store/ImageProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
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

bool run(const QString &program, const QStringList &arguments)
{
    const Task::Result result = Task::run(program, arguments, 120000);
    if (!result.ok())
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     result.standardError.constData());
    return result.ok();
}

double timeOurs(const QStringList &files, const QString &out, bool *sizesOk)
{
    QDir().mkpath(out + QStringLiteral("/size_preview"));
    QDir().mkpath(out + QStringLiteral("/size_thumbnail"));
    // One call before the clock starts: the libraries' one-time set-up belongs to the start of
    // the application, not to each photo of an import.
    IPResizeImage2_Auto(files.first(), out + QStringLiteral("/warm-up.jpg"), {}, kPreview, kPreview,
                        0, 0);
    QElapsedTimer timer;
    timer.start();
    for (const QString &file : files) {
        const QString name = JpegFileName(QFileInfo(file).fileName());
        IPResizeImage2_Auto(file, out + QStringLiteral("/size_preview/") + name,
                            out + QStringLiteral("/size_thumbnail/") + name, kPreview, kPreview,
                            kThumbnail, kThumbnail);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The sizes are checked after the clock stopped: the fit rule on the stored size (never
    // enlarged; panoramas cut to 16:9 first).
    *sizesOk = true;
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
            if (made.size() != expected) {
                Bench::fail(QStringLiteral("size mismatch %1 in %2: %3x%4, expected %5x%6")
                                .arg(name, QLatin1String(folder))
                                .arg(made.size().width())
                                .arg(made.size().height())
                                .arg(expected.width())
                                .arg(expected.height()));
                *sizesOk = false;
            }
        }
    }
    return seconds;
}

double timeVips(const QStringList &files, const QString &out)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString &file : files) {
        for (int size : {kPreview, kThumbnail}) {
            run(QStringLiteral("vipsthumbnail"),
                {file, QStringLiteral("--size"), QString::number(size), QStringLiteral("-o"),
                 out + QStringLiteral("/%s_") + QString::number(size) + QStringLiteral(".jpg")});
        }
    }
    return timer.nsecsElapsed() / 1e9;
}

double timeImageMagick(const QStringList &files, const QString &out)
{
    const QString convert = QFileInfo::exists(QStringLiteral("/usr/bin/convert"))
                                ? QStringLiteral("/usr/bin/convert")
                                : QStringLiteral("convert");
    QElapsedTimer timer;
    timer.start();
    int n = 0;
    for (const QString &file : files) {
        for (int size : {kPreview, kThumbnail}) {
            const QString box = QString::number(size) + QLatin1Char('x') + QString::number(size);
            run(convert, {file, QStringLiteral("-thumbnail"), box,
                          out + QStringLiteral("/im-%1-%2.jpg").arg(n).arg(size)});
        }
        ++n;
    }
    return timer.nsecsElapsed() / 1e9;
}

double timeDecodeFloor(const QStringList &files)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString &file : files)
        run(QStringLiteral("djpeg"),
            {QStringLiteral("-scale"), QStringLiteral("1/8"), QStringLiteral("-outfile"),
             QStringLiteral("/dev/null"), file});
    return timer.nsecsElapsed() / 1e9;
}

void figure(const QString &name, double ours, double peer, double target)
{
    std::fflush(stdout);
    Bench::printFigure(name, ours, peer, target);
}

void measure(const QString &set, const QStringList &files)
{
    if (files.isEmpty())
        return;
    QTemporaryDir out;
    bool sizesOk = false;
    const double ours = timeOurs(files, out.path(), &sizesOk);
    std::printf("# %s: %lld files, output sizes %s\n", qPrintable(set),
                static_cast<long long>(files.size()), sizesOk ? "match the fit rule" : "WRONG");
    const double floor = timeDecodeFloor(files);
    figure(QStringLiteral("thumbnails_%1_vs_djpeg_floor").arg(set), ours, floor, 1.2);
    if (!Task::findProgram(QStringLiteral("vipsthumbnail")).isEmpty())
        figure(QStringLiteral("thumbnails_%1_vs_vipsthumbnail").arg(set), ours,
               timeVips(files, out.path()), 0.6);
    figure(QStringLiteral("thumbnails_%1_vs_imagemagick").arg(set), ours,
           timeImageMagick(files, out.path()), 0.2);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
