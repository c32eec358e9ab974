// Makes the 256-pixel preview and the 128-pixel thumbnail of every photo in a folder, as the
// import does, one photo after the other on one thread, and sets beside it in rounds taken in
// turns the same work done by vipsthumbnail (one run per size for all the photos) and
// ImageMagick's convert (one run for all), each on one thread as ours, and the floor: the same
// reads, decodes, scalings, encodes and file writes done plainly over TurboJPEG and POSIX calls,
// its pictures checked byte for byte against ours.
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
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <span>
#include <string_view>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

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

// The same work as ours done plainly, over TurboJPEG and POSIX calls and sharing none of our
// code: each photo read whole, decoded at the scale ours decodes it (the smallest that still
// covers the preview, with the fast DCT when reduced, as ours), its preview scaled from the
// decoded picture and its thumbnail from the preview (Qt's smooth scaling, as ours), each
// encoded at our default quality with the photo's metadata segments carried over, written to a
// temporary file in its folder and renamed into place. Nothing is synced: ours forces no
// derived picture to disk. One photo after the other on one thread, as ours.
namespace plain {

// IPGetPreferredCodecJPEGQuality's default (768 of 1023) on libjpeg's scale, chroma halved.
constexpr int kQuality = 75;
constexpr int kSubsampling = TJSAMP_420;

struct Handles
{
    tjhandle decompressor = tjInitDecompress();
    tjhandle compressor = tjInitCompress();
    ~Handles()
    {
        tjDestroy(decompressor);
        tjDestroy(compressor);
    }
};

bool writeWhole(const QString &folder, const QString &name, const unsigned char *bytes, size_t size)
{
    static unsigned counter = 0;
    const QByteArray target = QFile::encodeName(folder + QLatin1Char('/') + name);
    const QByteArray temporary =
        QFile::encodeName(folder + QStringLiteral("/.floor-%1-%2").arg(::getpid()).arg(++counter));
    const int fd =
        ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < size;) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        ok = put > 0;
        done += ok ? size_t(put) : 0;
    }
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.constData(), target.constData()) == 0)
        return true;
    ::unlink(temporary.constData());
    return false;
}

// The photo's EXIF, XMP, ICC and IPTC segments, in order, and whether EXIF is among them (a
// picture with EXIF drops its JFIF header).
struct Metadata
{
    std::vector<unsigned char> segments;
    bool exif = false;
};

Metadata metadataOf(std::span<const unsigned char> jpeg)
{
    const auto has = [&](size_t at, std::string_view id) {
        return at + id.size() <= jpeg.size() &&
               std::equal(id.begin(), id.end(), jpeg.begin() + std::ptrdiff_t(at));
    };
    Metadata metadata;
    size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const unsigned char marker = jpeg[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (length < 2 || i + 2 + length > jpeg.size())
            break;
        using namespace std::string_view_literals;
        const bool exif = marker == 0xE1 && has(i + 4, "Exif\0\0"sv);
        if (exif || marker == 0xED ||
            (marker == 0xE1 && (has(i + 4, "http://ns.adobe.com/xap/1.0/\0"sv) ||
                                has(i + 4, "http://ns.adobe.com/xmp/extension/\0"sv))) ||
            (marker == 0xE2 && has(i + 4, "ICC_PROFILE\0"sv)))
            metadata.segments.insert(metadata.segments.end(), jpeg.begin() + std::ptrdiff_t(i),
                                     jpeg.begin() + std::ptrdiff_t(i + 2 + length));
        metadata.exif = metadata.exif || exif;
        i += 2 + length;
    }
    return metadata;
}

bool encodeAndWrite(Handles &handles, const QImage &picture, const Metadata &metadata,
                    const QString &folder, const QString &name)
{
    unsigned char *encoded = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handles.compressor, picture.constBits(), picture.width(),
                    int(picture.bytesPerLine()), picture.height(), TJPF_BGRX, &encoded, &size,
                    kSubsampling, kQuality, 0) != 0) {
        tjFree(encoded);
        return false;
    }
    // The metadata after the start of image, in place of the encoder's JFIF header when it
    // carries EXIF, after it when not.
    const size_t jfifEnd =
        size >= 6 && encoded[3] == 0xE0 ? 4 + (size_t(encoded[4]) << 8 | encoded[5]) : 2;
    std::vector<unsigned char> bytes(encoded, encoded + 2);
    if (!metadata.exif)
        bytes.insert(bytes.end(), encoded + 2, encoded + jfifEnd);
    bytes.insert(bytes.end(), metadata.segments.begin(), metadata.segments.end());
    bytes.insert(bytes.end(), encoded + jfifEnd, encoded + size);
    tjFree(encoded);
    return writeWhole(folder, name, bytes.data(), bytes.size());
}

QImage scaledTo(const QImage &picture, QSize size)
{
    return picture.size() == size
               ? picture
               : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString makeThumbnails(Handles &handles, const QString &file, const QString &out)
{
    Bench::FileBytes photo;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (!Bench::readWhole(file, &photo) ||
        tjDecompressHeader3(handles.decompressor, photo.data.get(), photo.size, &width, &height,
                            &subsampling, &colourspace) != 0)
        return QStringLiteral("cannot read %1").arg(file);
    const QSize natural(width, height);
    const bool panorama = IsPanorama(width, height);
    const QSize kept = panorama ? QSize(int(qint64(height) * 16 / 9), height) : natural;
    // Never enlarged: a picture within the box keeps its size.
    const auto fit = [](QSize size, int box) {
        const QSize fitted = ImageProcess::FitSize(size, box, box);
        return size.width() > fitted.width() || size.height() > fitted.height() ? fitted : size;
    };
    const QSize preview = fit(kept, kPreview), thumbnail = fit(preview, kThumbnail);
    // The decoded picture must still cover the preview in the part kept.
    const qint64 wantedWidth = (qint64(preview.width()) * width + kept.width() - 1) / kept.width();
    int denominator = 8;
    while (denominator > 1 && ((width + denominator - 1) / denominator < wantedWidth ||
                               (height + denominator - 1) / denominator < preview.height()))
        denominator /= 2;
    const tjscalingfactor scale{1, denominator};
    const int decodedWidth = TJSCALED(width, scale), decodedHeight = TJSCALED(height, scale);
    QImage decoded(decodedWidth, decodedHeight, QImage::Format_RGB32);
    if (decoded.isNull() ||
        tjDecompress2(handles.decompressor, photo.data.get(), photo.size, decoded.bits(),
                      decodedWidth, int(decoded.bytesPerLine()), decodedHeight, TJPF_BGRX,
                      denominator > 1 ? TJFLAG_FASTDCT : 0) != 0)
        return QStringLiteral("cannot decode %1").arg(file);
    if (panorama) {
        const double factor = double(decodedWidth) / width;
        const int cutLeft = (width - kept.width()) / 2; // whole columns of the stored picture
        const int left = int(std::lround(cutLeft * factor));
        const int right =
            std::min(decodedWidth, int(std::lround((cutLeft + kept.width()) * factor)));
        decoded = decoded.copy(left, 0, right - left, decodedHeight);
    }
    const Metadata metadata = metadataOf({photo.data.get(), photo.size});
    const QString name = JpegFileName(QFileInfo(file).fileName());
    const QImage previewPicture = scaledTo(decoded, preview);
    if (!encodeAndWrite(handles, previewPicture, metadata, out + QStringLiteral("/size_preview"),
                        name) ||
        !encodeAndWrite(handles, scaledTo(previewPicture, thumbnail), metadata,
                        out + QStringLiteral("/size_thumbnail"), name))
        return QStringLiteral("cannot write the pictures of %1").arg(file);
    return {};
}

Bench::Measure run(const QStringList &files, const QString &out)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out + QStringLiteral("/size_preview"));
    QDir().mkpath(out + QStringLiteral("/size_thumbnail"));
    Handles handles;
    QString failure;
    const Bench::Measure m = Bench::timed([&] {
        for (const QString &file : files) {
            failure = makeThumbnails(handles, file, out);
            if (!failure.isEmpty())
                return;
        }
    });
    return failure.isEmpty() ? m : Bench::failed(failure);
}

} // namespace plain

// The first picture of ours that the floor did not make byte for byte alike.
QString unlikeOurs(const QStringList &files, const QString &ours, const QString &floor)
{
    for (const QString &file : files) {
        const QString name = JpegFileName(QFileInfo(file).fileName());
        for (const char *folder : {"/size_preview/", "/size_thumbnail/"}) {
            QFile a(ours + QLatin1String(folder) + name), b(floor + QLatin1String(folder) + name);
            if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) ||
                a.readAll() != b.readAll())
                return QStringLiteral("the floor's %1%2 differs from ours")
                    .arg(QLatin1String(folder + 1), name);
        }
    }
    return {};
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
    const QString floor = out.filePath(QStringLiteral("floor"));
    const int count = int(files.size()) * 2;
    const QList<QStringList> vipsRuns = vipsCommands(files, vips);
    const QStringList convert = convertCommand(files, magick);
    Bench::Rounds rounds =
        Bench::alternate([&] { return timeOurs(files, ours); },
                         {[&] { return plain::run(files, floor); },
                          leaving([&] { return Bench::runAll(vipsRuns, 1); }, vips, count),
                          leaving([&] { return Bench::run(convert); }, magick, count)});
    const QString wrong = wrongSizes(files, ours);
    rounds.check(wrong.isEmpty(), wrong);
    const QString unlike = unlikeOurs(files, ours, floor);
    rounds.check(unlike.isEmpty(), unlike);
    std::printf("# %s: %lld files\n", qPrintable(set), static_cast<long long>(files.size()));
    std::fflush(stdout);
    Bench::printFigure(
        QStringLiteral("thumbnails_%1_vs_djpeg_floor").arg(set), rounds, 1.2,
        {.note = QStringLiteral("peer: the same decodes, scalings, encodes and file writes "
                                "over TurboJPEG and POSIX calls, one thread, same bytes")});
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
