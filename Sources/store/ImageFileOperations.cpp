/*
 * Turns a source picture into JPEG files by decoding, changing, encoding and writing it, and
 * answers with a status number. The single edits go through singleEdit, which lends the engine to
 * a lambda; the resize calls without a watermark lead into IPResizeImage2_Options, which makes up
 * to two outputs from one decode. RAW and PSD sources first pass through an outside program, while
 * a stereo split copies bytes without decoding them. Calls share only the JPEG quality, held in an
 * atomic, and the two converter settings, each behind its own mutex.
 */
#include "store/ImageFileOperations.h"

#include "platform/ImageCodec.h"
#include "platform/Task.h"
#include "platform/WholeFile.h"
#include "store/CommonFunctions.h"
#include "store/ExifWriting.h"
#include "store/ImageProcess.h"
#include "store/JpegSegments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>

namespace {

// Atomic because one thread may save while another sets it; the value is loaded afresh for each
// encode, so a change affects later ones only.
std::atomic<unsigned> preferredQuality{ImageProcess::kDefaultJPEGQuality};

// The program and its time-out belong together, so both are written and read under one mutex.
// task() builds the Task under the lock and hands it back, so run() happens with the mutex free
// and a long conversion does not hold up set() or other conversions.
struct ConverterSetting
{
    QMutex mutex;
    QString program;
    int timeoutMsecs = 120000;

    void set(const QString &name, int msecs)
    {
        QMutexLocker lock(&mutex);
        program = name;
        timeoutMsecs = msecs;
    }
    // A task for the program, with its time-out and the cancel predicate.
    Task task(const QStringList &arguments, const IPCancelPredicate &cancel)
    {
        QMutexLocker lock(&mutex);
        Task made(program, arguments);
        made.setTimeout(timeoutMsecs);
        // Calling an empty std::function throws, so the predicate is passed on only when the
        // caller gave one.
        if (cancel)
            made.setCancelPredicate(cancel);
        return made;
    }
};

// The setting is a function-local static: it is built once, on first use, even when several
// threads arrive together.
ConverterSetting &rawConverter()
{
    static ConverterSetting setting{{}, QStringLiteral("dcraw")};
    return setting;
}

ConverterSetting &psdConverter()
{
    static ConverterSetting setting{{}, QStringLiteral("convert")};
    return setting;
}

// A source must name a file in an existing folder; making the reference never creates it.
bool sourceReference(const FileSource &source)
{
    FSSpec spec;
    // A source that is already open passes without a look at its path.
    return source.opened || MakeFSSpec(spec, source.path);
}

// A destination must lie in an existing folder (and not be a folder itself).
bool destinationReference(const QString &path)
{
    if (path.isEmpty())
        return false;
    // isDir first: its one look at the path also answers exists.
    const QFileInfo info(path);
    // An existing file may be replaced; a new name needs an existing parent. With /a present and
    // /a/b absent, /a/x.jpg passes and /a/b/x.jpg fails.
    return !info.isDir() && (info.exists() || QFileInfo(info.absolutePath()).isDir());
}

// Looks at the parent folder alone, which is enough to decide before the read whether an output
// should influence the decode size. That the destination is not itself a folder is tested later,
// in saveDerived.
bool folderExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(QFileInfo(path).absolutePath()).isDir();
}

// Pictures that can be made again from the photo (previews, thumbnails, export copies) are
// not forced to disk before they replace their file; everything else is.
enum class Output { UserFile, Derived };

int save(ImageProcess &engine, const QString &destination, Output kind = Output::UserFile)
{
    if (!destinationReference(destination))
        return kIPDestinationRefFailed;
    engine.SetJPEGQuality(IPGetPreferredCodecJPEGQuality());
    const int status = kind == Output::Derived ? engine.SaveDerivedImageFile(destination)
                                               : engine.SaveImageFile(destination);
    return status == ImageProcess::noErr ? kIPDone : kIPWriteFailed;
}

// A derived picture whose bytes stay in *encoded; bytes it holds already (the same picture
// saved once more) are written as they are rather than encoded again.
int saveDerived(ImageProcess &engine, const QString &destination, QByteArray *encoded)
{
    if (!destinationReference(destination))
        return kIPDestinationRefFailed;
    // Empty means that the picture as it stands has not been encoded yet. The caller has to clear
    // the array whenever it changes the engine's pixels, or the old bytes would be written again.
    // A failed encode leaves it empty and ends as kIPWriteFailed.
    if (encoded->isEmpty()) {
        engine.SetJPEGQuality(IPGetPreferredCodecJPEGQuality());
        *encoded = engine.EncodeImage();
    }
    return !encoded->isEmpty() &&
                   WholeFile::writeFile(destination, *encoded, nullptr, WholeFile::NoSync)
               ? kIPDone
               : kIPWriteFailed;
}

// Runs one edit on the whole decoded picture. The callable takes the engine and returns its
// status. The destination is touched only after the read and the edit have succeeded, so a failure
// of either leaves an earlier file there as it was.
template <typename Edit>
int singleEdit(const FileSource &source, const QString &destination, Edit edit)
{
    if (!sourceReference(source))
        return kIPSourceRefFailed;
    ImageProcess engine;
    if (engine.ReadImageFile(source) != ImageProcess::noErr)
        return kIPReadFailed;
    if (edit(engine) != ImageProcess::noErr)
        return kIPEditFailed;
    return save(engine, destination);
}

// Writes bytes whole or not at all.
int writeOutput(const QString &path, const QByteArray &bytes)
{
    if (!destinationReference(path))
        return kIPDestinationRefFailed;
    return WholeFile::writeFile(path, bytes) ? kIPDone : kIPWriteFailed;
}

// The adjustment of a JPEG source as singleEdit makes it, with the same result, but decoded,
// adjusted and encoded a band of rows at a time: the whole picture is never held, so its
// memory is neither claimed nor passed over three times. Nothing (the engine's way) for a
// source that our decoder does not take.
std::optional<int> adjustJpegInBands(const FileSource &source, const QString &destination,
                                     const uint8_t red[256], const uint8_t green[256],
                                     const uint8_t blue[256])
{
    if (!sourceReference(source))
        return kIPSourceRefFailed;
    QByteArray data;
    if (ImageProcess::ReadFileData(source, &data) != ImageProcess::noErr)
        return kIPReadFailed;
    ImageCodec::DecodeFailure failure = ImageCodec::DecodeFailure::None;
    const int quality = ImageProcess::EncoderQuality(IPGetPreferredCodecJPEGQuality());
    const QByteArray adjusted = ImageCodec::recodeJpeg(
        data, quality,
        [&](uchar *row, int width) { ImageProcess::AdjustRow(row, width, red, green, blue); },
        &failure);
    // The two decode failures part ways here: a picture that is too large is final and reported as
    // a read failure, while Unreadable gives nullopt, which sends IPAdjustImage on to the engine.
    if (failure == ImageCodec::DecodeFailure::TooLarge)
        return kIPReadFailed;
    if (failure == ImageCodec::DecodeFailure::Unreadable)
        return std::nullopt;
    if (adjusted.isEmpty())
        return kIPWriteFailed;
    // The metadata is taken from the source bytes and put into the recoded JPEG before the single
    // write, so data has to live until here.
    return writeOutput(destination,
                       JpegSegments::splice(adjusted, JpegSegments::carriedMetadata(data)));
}

// Pictures whose EXIF, IPTC or XMP our decoders do not hand over.
constexpr std::string_view kForeignMetadataSuffixes[] = {"tif", "tiff", "png", "psd"};

bool carriesForeignMetadata(const FileSource &source)
{
    return HasFileSuffix(source.path, kForeignMetadataSuffixes);
}

// --- Stereo split -------------------------------------------------------------------------

constexpr qsizetype kMinSplit = 10;

// Matches a JPEG start marker followed at once by an APP1 segment, the usual home of EXIF. Asking
// for all four bytes keeps embedded thumbnails that begin with another segment from counting as
// pictures.
bool startsPicture(const QByteArray &data, qsizetype at)
{
    return at + 4 <= data.size() && uchar(data[at]) == 0xFF && uchar(data[at + 1]) == 0xD8 &&
           uchar(data[at + 2]) == 0xFF && uchar(data[at + 3]) == 0xE1;
}

// Answers 0 for not found, so from must be above 0 for the answer to be clear. The stereo split
// starts at least kMinSplit bytes in, which also skips the first picture's own marker.
qsizetype scanForPicture(const QByteArray &data, qsizetype from)
{
    for (qsizetype at = from; at + 4 <= data.size(); ++at) {
        if (startsPicture(data, at))
            return at;
    }
    return 0;
}

struct PictureSpan
{
    qsizetype offset = 0;
    qsizetype size = 0;
};

// The second picture as the multi-picture index of the first one names it.
std::optional<PictureSpan> secondPictureFromIndex(const QByteArray &data)
{
    for (const JpegSegments::Segment &segment : JpegSegments::headerSegments(data)) {
        if (JpegSegments::kindOf(data, segment) != JpegSegments::Kind::Mpf)
            continue;
        // Four identifying bytes come before the TIFF structure, and the picture offsets count
        // from that structure. Its place in the file is therefore 8 bytes into the segment: 2 of
        // marker, 2 of length and the 4 identifying ones.
        const QByteArray tiff = JpegSegments::payload(data, segment).mid(4);
        const qsizetype base = segment.offset + 8;
        if (tiff.size() < 8)
            return std::nullopt;
        const bool little = tiff.startsWith("II*");
        if (!little && !tiff.startsWith("MM\0*"))
            return std::nullopt;
        // A read outside the payload gives 0 instead of failing, so a cut-off index finds no
        // matching tag or fails one of the tests below.
        auto u16 = [&](qsizetype at) -> quint32 {
            if (at < 0 || at + 2 > tiff.size())
                return 0;
            const auto *p = reinterpret_cast<const uchar *>(tiff.constData() + at);
            return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
        };
        auto u32 = [&](qsizetype at) -> quint32 {
            if (at < 0 || at + 4 > tiff.size())
                return 0;
            const auto *p = reinterpret_cast<const uchar *>(tiff.constData() + at);
            return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
        };
        const qsizetype ifd = u32(4);
        const quint32 count = u16(ifd);
        for (quint32 n = 0; n < count; ++n) {
            // Directory entries take 12 bytes each and follow a 2-byte count: with ifd at 8, the
            // third one (n = 2) starts at 8 + 2 + 24 = 34.
            const qsizetype entry = ifd + 2 + qsizetype(n) * 12;
            if (u16(entry) != 0xB002)
                continue;
            const qsizetype entries = u32(entry + 8);
            // Each picture has a 16-byte record, so a list shorter than 32 bytes names no second
            // picture.
            if (u32(entry + 4) < 32)
                return std::nullopt;
            // The second record starts 16 bytes into the list, with the size at +4 and the offset
            // at +8. With base 5000 and a stored offset of 2995000, the picture starts at byte
            // 3000000 of the file.
            const PictureSpan second{base + qsizetype(u32(entries + 16 + 8)),
                                     qsizetype(u32(entries + 16 + 4))};
            // The index is believed only when the range lies after base, ends within the data and
            // begins with a JPEG start marker. Otherwise the caller falls back to scanning for the
            // picture.
            if (second.offset <= base || second.size <= 0 ||
                second.offset + second.size > data.size() || uchar(data[second.offset]) != 0xFF ||
                uchar(data[second.offset + 1]) != 0xD8)
                return std::nullopt;
            return second;
        }
    }
    return std::nullopt;
}

// --- The two-output fit -------------------------------------------------------------------

struct PanoramaCut
{
    int left = 0;
    int width = 0;
};

// Keeps the full height and centres the cut. A 6000 x 1000 picture has a ratio of 6, so the cut is
// 1000 * 16 / 9 = 1777 wide and starts at (6000 - 1777) / 2 = 2111. An empty result means that the
// whole picture is kept.
std::optional<PanoramaCut> panoramaCut(QSize natural, bool autoCrop)
{
    if (!autoCrop || !IsPanorama(natural.width(), natural.height()))
        return std::nullopt;
    const int cutWidth = int(qint64(natural.height()) * 16 / 9);
    return PanoramaCut{(natural.width() - cutWidth) / 2, cutWidth};
}

// With reduceOnly, a picture no larger than its fitted size keeps its own: 800 x 600 in a box of
// 1600 x 1200 stays 800 x 600. Without it the fitted size holds even where that enlarges.
QSize outputSize(QSize picture, int maxWidth, int maxHeight, bool reduceOnly)
{
    const QSize fitted = ImageProcess::FitSize(picture, maxWidth, maxHeight);
    if (reduceOnly && picture.width() <= fitted.width() && picture.height() <= fitted.height())
        return picture;
    return fitted;
}

// The picture size to decode so that the part kept (the panorama cut or the whole) still
// covers the first output to be made.
QSize wantedDecodeSize(QSize natural, QSize kept, QSize output)
{
    // Scales the output by whole / part and rounds up, so that the kept part does not come out a
    // pixel short. An output 800 wide from a cut 1777 wide in a picture 6000 wide needs (800 *
    // 6000 + 1776) / 1777 = 2702. part must be above 0.
    const auto cover = [](int out, int whole, int part) {
        return int((qint64(out) * whole + part - 1) / part);
    };
    return QSize(cover(output.width(), natural.width(), kept.width()),
                 cover(output.height(), natural.height(), kept.height()));
}

// Scales the whole picture to exactly size. Equal dimensions return early and so avoid a
// resampling; an empty size, such as a QSize that was never set, fails.
bool fitTo(ImageProcess &engine, QSize size)
{
    ImageRect bounds;
    if (engine.GetImageBounds(bounds) != ImageProcess::noErr || size.isEmpty())
        return false;
    if (bounds.width() == size.width() && bounds.height() == size.height())
        return true;
    return engine.CropImage(bounds, {0, 0, size.height(), size.width()}) == ImageProcess::noErr;
}

} // namespace

unsigned IPGetPreferredCodecJPEGQuality()
{
    return preferredQuality.load();
}

void IPSetPreferredCodecJPEGQuality(unsigned quality)
{
    // Values above the engine's maximum are lowered to it, without telling the caller.
    preferredQuality.store(std::min(quality, ImageProcess::kMaxJPEGQuality));
}

void IPSetRawConverter(const QString &program, int timeoutMsecs)
{
    rawConverter().set(program, timeoutMsecs);
}

void IPSetPsdConverter(const QString &program, int timeoutMsecs)
{
    psdConverter().set(program, timeoutMsecs);
}

// This edit and the three after it give singleEdit one engine call each and pass its status
// through; the order of checks, read and write is decided there.
int IPRotateImage(const FileSource &source, const QString &destination, double degrees)
{
    return singleEdit(source, destination, [&](ImageProcess &e) { return e.RotateImage(degrees); });
}

int IPSepiaEffect(const FileSource &source, const QString &destination)
{
    return singleEdit(source, destination, [](ImageProcess &e) { return e.SepiaEffect(); });
}

int IPBWEffect(const FileSource &source, const QString &destination)
{
    return singleEdit(source, destination, [](ImageProcess &e) { return e.BWEffect(); });
}

int IPAutoContrast(const FileSource &source, const QString &destination)
{
    return singleEdit(source, destination, [](ImageProcess &e) { return e.AutoContrast(); });
}

int IPAdjustImage(const FileSource &source, const QString &destination, const uint8_t red[256],
                  const uint8_t green[256], const uint8_t blue[256])
{
    // The banded way needs all three tables. Any status it returns is final, failures included;
    // only nullopt falls through to the engine, which then reads the source again from the start.
    if (red && green && blue)
        if (const std::optional<int> status =
                adjustJpegInBands(source, destination, red, green, blue))
            return *status;
    return singleEdit(source, destination,
                      [&](ImageProcess &e) { return e.AdjustImage(red, green, blue); });
}

int IPCropImage(const FileSource &source, const QString &destination, const QRectF &rect)
{
    return singleEdit(source, destination, [&](ImageProcess &e) {
        ImageRect bounds;
        if (e.GetImageBounds(bounds) != ImageProcess::noErr)
            return int(ImageProcess::paramErr);
        // The conversion to int drops fractions: x = 10.9 becomes 10.
        const int x = int(rect.x()), y = int(rect.y());
        const int width = int(rect.width()), height = int(rect.height());
        const int h = bounds.bottom;
        // The rect measures y upward from the bottom and ImageRect downward from the top. In a
        // picture 1000 high, y = 100 and height = 300 give top 1000 - 100 - 300 = 600 and bottom
        // 1000 - 100 = 900. Source and target rectangles are equal, so nothing is scaled.
        const ImageRect cut{h - y - height, x, h - y, x + width};
        return e.CropImage(cut, cut);
    });
}

QString IPConvertRawToTempTiff(const FileSource &rawPath, const IPCancelPredicate &cancel)
{
    // Has to stay open until run() returns, because the converter is given the path of this
    // descriptor.
    const PackageFile raw = PackageFile::open(rawPath);
    if (!raw.isOpen())
        return {};
    const QString folder = GetTemporaryFilesPath();
    if (!QDir().mkpath(folder))
        return {};
    const QString tiffPath = folder + QLatin1Char('/') + GetUUID() + QStringLiteral(".tiff");
    // The converter reads the checked file through this process's descriptor, never the name;
    // an absolute path never reads as an option.
    Task task = rawConverter().task(
        {QStringLiteral("-c"), QStringLiteral("-T"), QStringLiteral("-w"), raw.descriptorPath()},
        cancel);
    const Task::Result result = task.run();
    // A program that ends well but prints nothing counts as failed too. The TIFF file is created
    // only after this test, so a failed or cancelled run leaves none to remove.
    if (!result.ok() || result.standardOutput.isEmpty())
        return {};
    return writeOutput(tiffPath, result.standardOutput) == kIPDone ? tiffPath : QString();
}

QByteArray IPConvertPsdToTiffData(const FileSource &psdPath, const IPCancelPredicate &cancel)
{
    PackageFile file = PackageFile::open(psdPath);
    QByteArray psd;
    // A file that cannot be read ends in the same empty array as a failed converter, so
    // IPConvertToJpegImage reports both as kIPRawConversionFailed.
    if (!file.readAll(&psd, 2 * ImageCodec::kMaxImageBytes))
        return {};
    // The bytes come on standard input under a named decoder: ImageMagick then neither reads
    // the file name for coders, frames or sequences nor guesses the format from the content.
    // Frame 0 is the composite picture; the JPEG takes 8 bits a channel anyway.
    Task task = psdConverter().task({QStringLiteral("psd:-[0]"), QStringLiteral("-depth"),
                                     QStringLiteral("8"), QStringLiteral("tiff:-")},
                                    cancel);
    task.setStandardInput(psd);
    const Task::Result result = task.run();
    if (!result.ok() || result.standardOutput.isEmpty())
        return {};
    return result.standardOutput;
}

int IPConvertToJpegImage(const FileSource &source, const QString &destination,
                         const IPCancelPredicate &cancel)
{
    if (!sourceReference(source))
        return kIPSourceRefFailed;
    // Opened once and handed to the converter, the decoder and the metadata copy, so that they all
    // work from the same file even if the path is given another one meanwhile.
    const std::shared_ptr<PackageFile> file = PackageFile::openShared(source);
    ImageProcess engine;
    if (IsPsdFile(source.path)) {
        const QByteArray tiff = IPConvertPsdToTiffData(file, cancel);
        if (tiff.isEmpty())
            return kIPRawConversionFailed;
        if (engine.ReadImageData(tiff) != ImageProcess::noErr)
            return kIPReadFailed;
    } else if (IsRawFile(source.path) && !IsTiffFile(source.path)) {
        // A name that IsTiffFile accepts does not come here even when IsRawFile accepts it as
        // well; the engine reads it directly.
        const QString temporaryTiff = IPConvertRawToTempTiff(file, cancel);
        if (temporaryTiff.isEmpty())
            return kIPRawConversionFailed;
        const int read = engine.ReadImageFile(temporaryTiff);
        // Removed before the read status is looked at, so that the temporary file goes on failure
        // as well as on success.
        QFile::remove(temporaryTiff);
        if (read != ImageProcess::noErr)
            return kIPReadFailed;
    } else if (engine.ReadImageFile(file) != ImageProcess::noErr) {
        return kIPReadFailed;
    }
    if (!carriesForeignMetadata(source))
        return save(engine, destination);
    // Our decoders hand over the pixels and the colour profile only: exiftool brings the rest
    // of the source's metadata into the copy, which keeps the picture when it cannot.
    if (!destinationReference(destination))
        return kIPDestinationRefFailed;
    engine.SetJPEGQuality(IPGetPreferredCodecJPEGQuality());
    // Encoded into memory rather than saved at once, so that the destination is written a single
    // time, with the metadata already in place.
    const QByteArray plain = engine.EncodeImage();
    if (plain.isEmpty())
        return kIPWriteFailed;
    const QByteArray tagged = CopyMetadataIntoJpeg(plain, file);
    return writeOutput(destination, tagged.isEmpty() ? plain : tagged);
}

int IPResizeImageAndAddWatermark(const FileSource &source, const QString &destination, int maxWidth,
                                 int maxHeight, const FileSource &watermark, float opacity,
                                 bool leftTop, bool leftBottom, bool rightTop, bool rightBottom,
                                 bool center, const QString &text)
{
    // A picture that cannot be read is refused before anything is written.
    if (!sourceReference(source) || !sourceReference(watermark))
        return kIPSourceRefFailed;
    const std::shared_ptr<PackageFile> picture = PackageFile::openShared(source);
    const std::shared_ptr<PackageFile> mark = PackageFile::openShared(watermark);
    if (!picture->isOpen() || !mark->isOpen())
        return kIPSourceRefFailed;
    if (maxWidth <= 0 || maxHeight <= 0)
        return kIPEditFailed;
    ImageProcess engine;
    QSize natural, output;
    // ReadImageFile calls this with the natural size and gets back the size wanted from the
    // decoder; output is kept for the fit below. Were it never called, output would stay invalid
    // and fitTo would refuse it.
    const auto wanted = [&](QSize size) {
        output = outputSize(size, maxWidth, maxHeight, true);
        return output;
    };
    if (engine.ReadImageFile(picture, wanted, &natural) != ImageProcess::noErr)
        return kIPReadFailed;
    if (!fitTo(engine, output))
        return kIPEditFailed;
    // From here on a watermark failure no longer stops the work: the code is remembered and the
    // picture is saved all the same.
    int result = kIPDone;
    if (engine.SetWaterMark(mark) != ImageProcess::noErr) {
        result = kIPWatermarkReadFailed;
    } else {
        // The places are combined as bits, so several flags draw the mark at several places in one
        // call.
        const unsigned bits =
            (leftTop ? ImageProcess::kLeftTop : 0) | (leftBottom ? ImageProcess::kLeftBottom : 0) |
            (rightTop ? ImageProcess::kRightTop : 0) |
            (rightBottom ? ImageProcess::kRightBottom : 0) | (center ? ImageProcess::kCenter : 0);
        if (engine.DrawWaterMark(bits, opacity) != ImageProcess::noErr)
            result = kIPWatermarkDrawFailed;
    }
    if (!text.isEmpty())
        engine.DrawTextMark(text);
    const int saved = save(engine, destination, Output::Derived);
    // A failed save outranks a watermark failure, since then there is no new picture at all.
    return saved != kIPDone ? saved : result;
}

// Reads once, cuts a panorama if asked, then makes the first output and from it the second. The
// outputs fail separately: a missing folder or an unusable size for one does not keep the other
// from being tried.
int IPResizeImage2_Options(const FileSource &source, const QString &firstDestination,
                           const QString &secondDestination, int firstWidth, int firstHeight,
                           int secondWidth, int secondHeight, const QString &firstText,
                           const QString &secondText, bool reduceOnly, bool autoCrop,
                           const QImage &eighth)
{
    if (!sourceReference(source))
        return kIPSourceRefFailed;
    const bool firstWanted = !firstDestination.isEmpty();
    const bool secondWanted = !secondDestination.isEmpty();
    const bool firstPossible = firstWanted && folderExists(firstDestination);
    const bool secondPossible = secondWanted && folderExists(secondDestination);

    // The cut and the output sizes follow from the natural size alone, so the decoder only
    // has to deliver enough pixels for the first output it makes.
    std::optional<PanoramaCut> cut;
    QSize kept;
    // Runs inside ReadImageFile and also fills cut and kept, which are valid only after the read.
    // The first output that can be made sets the decode size, the second one when the first cannot
    // be made, and the whole kept part when neither can.
    const auto wanted = [&](QSize natural) {
        cut = panoramaCut(natural, autoCrop);
        kept = cut ? QSize(cut->width, natural.height()) : natural;
        QSize first = kept;
        if (firstPossible && firstWidth > 0 && firstHeight > 0)
            first = outputSize(kept, firstWidth, firstHeight, reduceOnly);
        else if (secondPossible && secondWidth > 0 && secondHeight > 0)
            first = outputSize(kept, secondWidth, secondHeight, reduceOnly);
        return wantedDecodeSize(natural, kept, first);
    };
    ImageProcess engine;
    // Has to come before the read, which is where the offered picture can be of use.
    engine.OfferEighthScale(eighth);
    QSize natural;
    if (engine.ReadImageFile(source, wanted, &natural) != ImageProcess::noErr)
        return kIPReadFailed;

    if (cut) {
        // Map the cut onto the decoded pixels, which may be a reduced scale of the picture.
        ImageRect bounds;
        engine.GetImageBounds(bounds);
        // For a 6000 wide picture decoded 3000 wide the scale is 0.5: a cut from 2111 to 3888
        // becomes 1056 to 1944. The right edge is held to the decoded width, as rounding could
        // pass it.
        const double scale = double(bounds.width()) / natural.width();
        const int left = int(std::lround(cut->left * scale));
        const int right =
            std::min(bounds.width(), int(std::lround((cut->left + cut->width) * scale)));
        engine.CropImage({0, left, bounds.height(), right}, {0, 0, bounds.height(), right - left});
    }

    // Kept apart from the decoded size, which may be smaller. Measuring the decoded pixels instead
    // would make reduceOnly take a reduced decode for a small photo.
    QSize picture = kept; // the size of the picture as it stands, at full scale
    QByteArray encoded;   // the picture as it stands, once it has been saved
    int result = kIPDone;
    if (firstWanted) {
        if (!firstPossible) {
            result = kIPDestinationRefFailed;
        } else {
            const QSize size = outputSize(picture, firstWidth, firstHeight, reduceOnly);
            if (firstWidth <= 0 || firstHeight <= 0 || !fitTo(engine, size)) {
                result = kIPEditFailed;
            } else {
                // Set as soon as the pixels are scaled, even if the save then fails, because the
                // second output starts from these pixels. A first text drawn here is part of them
                // and shows in the second output too.
                picture = size;
                if (!firstText.isEmpty())
                    engine.DrawTextMark(firstText);
                result = saveDerived(engine, firstDestination, &encoded);
            }
        }
    }
    if (secondWanted) {
        int second = kIPDone;
        if (!secondPossible) {
            second = kIPDestinationRefFailed;
        } else {
            const QSize size = outputSize(picture, secondWidth, secondHeight, reduceOnly);
            if (secondWidth <= 0 || secondHeight <= 0 || !fitTo(engine, size)) {
                second = kIPEditFailed;
            } else {
                // A photo within both boxes makes the same picture twice: encoded once.
                if (size != picture || !secondText.isEmpty())
                    encoded.clear();
                if (!secondText.isEmpty())
                    engine.DrawTextMark(secondText);
                second = saveDerived(engine, secondDestination, &encoded);
            }
        }
        // When both outputs fail, the second one's code is returned; a first failure survives a
        // second success.
        if (second != kIPDone)
            result = second;
    }
    return result;
}

// Passes reduceOnly and autoCrop as true and no texts, so a photo that fits both boxes is encoded
// once for both files.
int IPResizeImage2_Auto(const FileSource &source, const QString &firstDestination,
                        const QString &secondDestination, int firstWidth, int firstHeight,
                        int secondWidth, int secondHeight, const QImage &eighth)
{
    return IPResizeImage2_Options(source, firstDestination, secondDestination, firstWidth,
                                  firstHeight, secondWidth, secondHeight, {}, {}, true, true,
                                  eighth);
}

// One output only: the empty second destination means that the zeros given for its size are not
// used. Both switches are off, so a small picture is enlarged to the box and a panorama stays
// whole.
int IPResizeImage(const FileSource &source, const QString &destination, int width, int height)
{
    return IPResizeImage2_Options(source, destination, {}, width, height, 0, 0, {}, {}, false,
                                  false);
}

int IPResizeImage_Auto(const FileSource &source, const QString &destination, int width, int height)
{
    return IPResizeImage2_Options(source, destination, {}, width, height, 0, 0, {}, {}, true, true);
}

int IPResizeImage_ReduceOnly(const FileSource &source, const QString &destination, int width,
                             int height)
{
    // Unlike IPResizeImage_Auto, this keeps the full width of a panorama.
    return IPResizeImage2_Options(source, destination, {}, width, height, 0, 0, {}, {}, true,
                                  false);
}

int IPResizeImage_Options(const FileSource &source, const QString &destination, int width,
                          int height, const QString &text, bool reduceOnly, bool autoCrop)
{
    return IPResizeImage2_Options(source, destination, {}, width, height, 0, 0, text, {},
                                  reduceOnly, autoCrop);
}

int IPMakeJpegForStereoImage(const FileSource &stereoPath, const QString &leftPath,
                             const QString &rightPath)
{
    if (!sourceReference(stereoPath))
        return kIPSourceRefFailed;
    QByteArray data;
    if (PackageFile file = PackageFile::open(stereoPath);
        !file.readAll(&data, 2 * ImageCodec::kMaxImageBytes))
        return kIPReadFailed;
    // Tested after the read, so a call without outputs still reports an unreadable file, though
    // not a missing second picture.
    if (leftPath.isEmpty() && rightPath.isEmpty())
        return kIPDone;
    qsizetype split = 0, end = data.size();
    if (const std::optional<PictureSpan> second = secondPictureFromIndex(data)) {
        split = second->offset;
        end = second->offset + second->size;
    } else {
        // Without a usable index the second picture is found by its marker, and a third one, if
        // present, ends it. With markers at 0, 3000000 and 6000000, split is 3000000 and end
        // 6000000; with no third marker the second picture runs to the end of the data.
        split = scanForPicture(data, kMinSplit);
        const qsizetype next = split ? scanForPicture(data, split + kMinSplit) : 0;
        if (next)
            end = next;
    }
    if (split == 0)
        return kIPReadFailed; // no second picture
    if (!leftPath.isEmpty()) {
        // The first file gets everything before the split, byte for byte. If writing it fails the
        // second is not attempted; if the second fails, the first stays on disk.
        const int result = writeOutput(leftPath, data.left(split));
        if (result != kIPDone)
            return result;
    }
    if (!rightPath.isEmpty())
        return writeOutput(rightPath, data.mid(split, end - split));
    return kIPDone;
}

bool IsPanorama(int width, int height)
{
    // The height test comes first and so also rules out a division by zero. The ratio has to
    // exceed 4.5: 4500 x 1000 is no panorama, 4501 x 1000 is one.
    return height >= 221 && double(width) / height > 4.5;
}
