/*
 * Writes a slideshow as an SWF movie. OVSWFBuild checks the settings, then runs its steps in a
 * fixed order on one OVSWFMovie: header, music, slides, last slide, finish. The movie holds what
 * the steps share: the writer, the counters for character IDs, depths and opened files, the sound
 * stream and the report. A slide is defined as a bitmap and a shape filled with it, then shown and
 * faded through setAlpha, while nextFrame ends each frame with its share of the music.
 */
#include "export/swf/OVSWFBuilder.h"

#include "export/swf/SWFJpegSource.h"
#include "platform/SoundFile.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kSwfVersion = 6;
// Colour multipliers are 8.8 fixed point, so 256 stands for 1.0.
constexpr int kAlphaOpaque = 256;

QByteArray colorTransformWithAlpha(int alpha256)
{
    SWFBitWriter bits;
    // One width serves all four multipliers, so it must fit the largest. 256 takes ten bits with
    // its sign.
    const int bitsNeeded =
        std::max(SWFBitWriter::signedBits(256), SWFBitWriter::signedBits(alpha256));
    bits.writeUnsigned(0, 1); // no add terms
    bits.writeUnsigned(1, 1); // multiply terms
    bits.writeUnsigned(uint32_t(bitsNeeded), 4);
    // Red, green and blue stay at 1.0; only the opacity changes.
    bits.writeSigned(256, bitsNeeded);
    bits.writeSigned(256, bitsNeeded);
    bits.writeSigned(256, bitsNeeded);
    bits.writeSigned(alpha256, bitsNeeded);
    return bits.bytes();
}

void writeTranslateMatrix(SWFBitWriter &bits, int x, int y)
{
    bits.writeUnsigned(0, 1); // no scale
    bits.writeUnsigned(0, 1); // no rotation
    const int translateBits = std::max(SWFBitWriter::signedBits(x), SWFBitWriter::signedBits(y));
    bits.writeUnsigned(uint32_t(translateBits), 5);
    bits.writeSigned(x, translateBits);
    bits.writeSigned(y, translateBits);
    // The colour transform that follows is appended as whole bytes, so the matrix has to end on a
    // byte boundary.
    bits.align();
}

// Twenty twips to the pixel, so the bitmap fills the shape one pixel per pixel.
void writeBitmapMatrix(SWFBitWriter &bits)
{
    // Scales are 16.16 fixed point: 20.0 is 1310720, which takes 22 bits with its sign.
    constexpr int32_t scale = 20 << 16;
    const int scaleBits = SWFBitWriter::signedBits(scale);
    bits.writeUnsigned(1, 1);
    bits.writeUnsigned(uint32_t(scaleBits), 5);
    bits.writeSigned(scale, scaleBits);
    bits.writeSigned(scale, scaleBits);
    bits.writeUnsigned(0, 1); // no rotation
    bits.writeUnsigned(0, 5); // no translation
    bits.align();
}

void writeStraightEdge(SWFBitWriter &bits, int delta, bool vertical)
{
    // The record stores the width less two, so two bits is the least it can express. A 640 pixel
    // edge is 12800 twips, which takes 15 bits and is stored as 13.
    const int numBits = std::max(SWFBitWriter::signedBits(delta), 2);
    bits.writeUnsigned(1, 1); // edge record
    bits.writeUnsigned(1, 1); // straight
    bits.writeUnsigned(uint32_t(numBits - 2), 4);
    bits.writeUnsigned(0, 1); // not a general line
    bits.writeUnsigned(vertical ? 1 : 0, 1);
    bits.writeSigned(delta, numBits);
}

QByteArray defineBitmapShape(int shapeId, int bitmapId, int width, int height)
{
    // Shape coordinates are in twips: 640 x 480 pixels become 12800 x 9600.
    const int w = width * 20;
    const int h = height * 20;
    SWFBitWriter bits;
    bits.writeU16(uint16_t(shapeId));
    const int rectBits = std::max({SWFBitWriter::signedBits(w), SWFBitWriter::signedBits(h), 1});
    bits.writeUnsigned(uint32_t(rectBits), 5);
    // The bounds are written in the order x minimum, x maximum, y minimum, y maximum, all with the
    // one width given before them.
    bits.writeSigned(0, rectBits);
    bits.writeSigned(w, rectBits);
    bits.writeSigned(0, rectBits);
    bits.writeSigned(h, rectBits);
    bits.align();
    bits.writeU8(1);    // one fill style
    bits.writeU8(0x40); // repeating bitmap
    bits.writeU16(uint16_t(bitmapId));
    writeBitmapMatrix(bits);
    bits.writeU8(0);          // no line styles
    // The style numbers below are as wide as these two counts say: one bit for a fill, none for a
    // line.
    bits.writeUnsigned(1, 4); // fill bits
    bits.writeUnsigned(0, 4); // line bits
    // Style change: move to the origin and take fill 1 on the right of the path.
    bits.writeUnsigned(0, 1);
    bits.writeUnsigned(0, 1); // new styles
    bits.writeUnsigned(0, 1); // line style
    bits.writeUnsigned(1, 1); // fill style 1
    bits.writeUnsigned(0, 1); // fill style 0
    bits.writeUnsigned(1, 1); // move to
    // The move's two coordinates take one bit each, both zero.
    bits.writeUnsigned(1, 5);
    bits.writeSigned(0, 1);
    bits.writeSigned(0, 1);
    // The number of the fill style, counted from 1; 0 would mean no fill.
    bits.writeUnsigned(1, 1);
    // Clockwise on screen, so the fill on the right is the inside.
    writeStraightEdge(bits, w, false);
    writeStraightEdge(bits, h, true);
    writeStraightEdge(bits, -w, false);
    writeStraightEdge(bits, -h, true);
    // A zero type bit and five zero flags, which the format reads as the end record rather than a
    // style change.
    bits.writeUnsigned(0, 6); // end of shape
    return bits.bytes();
}

// Defines the picture and its shape; the item is placed by its first fade frame.
std::optional<OVSWFDisplayItem> addPicture(OVSWFMovie &movie, const OVSWFClip &clip,
                                           const OVSWFMovieSettings &settings)
{
    SWFJpegSource jpeg;
    if (!jpeg.open(clip.file))
        return std::nullopt;
    const int bitmapId = movie.nextCharacterId++;
    movie.writer->beginLongTag(SWFMovieWriter::TagDefineBitsJPEG2);
    SWFBitWriter id;
    id.writeU16(uint16_t(bitmapId));
    // The bitmap's ID has to precede the picture data inside the tag; copyInto then adds the JPEG
    // behind it.
    movie.writer->writeRaw(id.bytes().constData(), id.bytes().size());
    const bool copied = jpeg.copyInto(*movie.writer);
    // Closed even after a failed copy, so that the next tag does not land inside this one.
    movie.writer->endLongTag();
    if (!copied)
        return std::nullopt;
    OVSWFDisplayItem item;
    // A slide takes two character IDs, one for the bitmap and one for the shape; only the shape is
    // placed on the stage.
    item.shapeId = movie.nextCharacterId++;
    movie.writer->writeTag(SWFMovieWriter::TagDefineShape,
                           defineBitmapShape(item.shapeId, bitmapId, jpeg.width(), jpeg.height()));
    // Depths only grow from slide to slide, so a new slide lies above the one it fades over.
    item.depth = movie.nextDepth++;
    // Centred: (stage - picture) / 2 pixels, in twips; negative when the picture is larger.
    item.x = (settings.width - jpeg.width()) * 10;
    // A picture 600 high on a stage 480 high gets -1200 twips, 60 pixels above the top edge.
    item.y = (settings.height - jpeg.height()) * 10;
    return item;
}

// The MP3 frames that belong to the frame being ended: enough to reach the samples that
// the movie's time at the end of this frame calls for.
void writeSoundBlock(OVSWFMovie &movie)
{
    if (!movie.sound)
        return;
    const qint64 frameIndex = movie.writer->frameCount();
    // The target is counted from the start of the movie, so rounding and overshoot do not add up.
    // At 44100 Hz and 12 frames a second the first target is 3675, met by four MP3 frames of 1152
    // samples (4608); the second is 7350, for which three more are enough (8064).
    const qint64 target =
        (frameIndex + 1) * movie.sound->sampleRate() / std::max(1, movie.frameRate);
    QByteArray frames;
    int blockSamples = 0;
    while (movie.soundSamplesWritten < target) {
        QByteArray frame;
        int samples = 0;
        if (!movie.sound->nextFrame(frame, samples)) {
            movie.soundEnded = true;
            break;
        }
        frames.append(frame);
        blockSamples += samples;
        movie.soundSamplesWritten += samples;
    }
    // Samples read before the stream ran out are still written. The count fits 16 bits even at one
    // frame a second: 39 MP3 frames hold 44928 samples.
    if (blockSamples > 0) {
        SWFBitWriter block;
        block.writeU16(uint16_t(blockSamples));
        block.writeU16(0); // seek samples
        block.writeBytes(frames);
        movie.writer->writeTag(SWFMovieWriter::TagSoundStreamBlock, block.bytes());
    }
    // Released only after the last block is written; later frames then return at the top.
    if (movie.soundEnded)
        movie.sound.reset();
}

} // namespace

OVSWFMovie::OVSWFMovie(const OVSWFMovieSettings &settings)
    : package(settings.package),
      writer(std::make_unique<SWFMovieWriter>(settings.outputFile, kSwfVersion)),
      frameRate(settings.frameRate)
{
}

// The sound goes first, because tags belong to the frame that the next ShowFrame ends. The frame
// count is thus still the index of the current frame when the block is measured.
void OVSWFMovie::nextFrame()
{
    writeSoundBlock(*this);
    writer->showFrame();
}

void OVSWFMovie::setAlpha(OVSWFDisplayItem &item, int alpha256)
{
    SWFBitWriter bits;
    // The first call puts the shape on the stage with its position and opacity. Later calls name
    // only the depth and the new opacity, and the player keeps the shape and matrix already there.
    if (!item.placed) {
        bits.writeU8(0x08 | 0x04 | 0x02); // colour transform, matrix, character
        bits.writeU16(uint16_t(item.depth));
        bits.writeU16(uint16_t(item.shapeId));
        writeTranslateMatrix(bits, item.x, item.y);
        item.placed = true;
    } else {
        bits.writeU8(0x08 | 0x01); // colour transform, move
        bits.writeU16(uint16_t(item.depth));
    }
    bits.writeBytes(colorTransformWithAlpha(alpha256));
    writer->writeTag(SWFMovieWriter::TagPlaceObject2, bits.bytes());
}

void OVSWFMovie::remove(OVSWFDisplayItem &item)
{
    // Makes a second removal harmless. After a removal, setAlpha would place the item anew.
    if (!item.placed)
        return;
    SWFBitWriter bits;
    bits.writeU16(uint16_t(item.depth));
    writer->writeTag(SWFMovieWriter::TagRemoveObject2, bits.bytes());
    item.placed = false;
}

std::optional<OVSWFClip> OVSWFOpenClip(OVSWFMovie &movie, const QString &path, QString *why)
{
    // Gives no reason through why, so callers that report the limit test it themselves beforehand.
    if (movie.openFileCount >= kOVSWFMaxOpenFiles)
        return std::nullopt;
    const std::shared_ptr<PackageFile> file = PackageFile::openShared(
        movie.package.isEmpty() ? FileSource(path) : FileSource(movie.package, path));
    if (!file->isOpen()) {
        if (why)
            *why = file->why();
        return std::nullopt;
    }
    // Counts successful opens, music included. Nothing in these steps lowers it, so it limits the
    // files used over the whole movie.
    ++movie.openFileCount;
    return OVSWFClip{path, file};
}

namespace {

// A slide that could not be used, with the reason when its file was refused.
QString skipped(const QString &path, const QString &why)
{
    return why.isEmpty() ? path : QStringLiteral("%1 (%2)").arg(path, why);
}

// Opens the slide and defines its picture; none (the report then names it) when either fails.
std::optional<OVSWFDisplayItem> addSlide(OVSWFMovie &movie, const QString &path,
                                         const OVSWFMovieSettings &settings)
{
    QString why;
    std::optional<OVSWFDisplayItem> item;
    if (const std::optional<OVSWFClip> clip = OVSWFOpenClip(movie, path, &why))
        item = addPicture(movie, *clip, settings);
    if (!item)
        movie.report.skippedFiles.append(skipped(path, why));
    return item;
}

} // namespace

// Fades the item in while the previous one, if given, fades out by the same amount. With n = 4 the
// item goes 64, 128, 192, 256 and the previous one 192, 128, 64, 0. With n = 0 the item is made
// opaque without ending a frame, and the previous one is left for the caller to remove.
void OVSWFFadeIn(OVSWFMovie &movie, OVSWFDisplayItem &item, OVSWFDisplayItem *previous, int n)
{
    for (int i = 0; i < n; ++i) {
        const int alpha = OVSWFFadeInAlpha(i, n);
        if (previous)
            movie.setAlpha(*previous, kAlphaOpaque - alpha);
        movie.setAlpha(item, alpha);
        movie.nextFrame();
    }
    if (n <= 0)
        movie.setAlpha(item, kAlphaOpaque);
}

void OVSWFRetain(OVSWFMovie &movie, int n)
{
    for (int i = 0; i < n; ++i)
        movie.nextFrame();
}

void OVSWFFadeOut(OVSWFMovie &movie, OVSWFDisplayItem &item, int n)
{
    for (int i = 0; i < n; ++i) {
        // With n = 4 the opacities are 192, 128, 64, 0, so the last frame shows nothing of the
        // item. It stays in the display list, only transparent.
        movie.setAlpha(item, kAlphaOpaque - OVSWFFadeInAlpha(i, n));
        movie.nextFrame();
    }
}

int OVSWFInitMovie(OVSWFMovie &movie, const OVSWFMovieSettings &settings)
{
    if (!movie.writer->isOpen())
        return -1;
    movie.writer->setHeader(settings.width, settings.height, double(settings.frameRate));
    // Three zero bytes are red, green and blue: a black stage, seen around smaller pictures and
    // through the fades.
    movie.writer->writeTag(SWFMovieWriter::TagSetBackgroundColor, QByteArray(3, '\0'));
    return 0;
}

// Sets movie.sound only at the very end, so a failure on the way leaves a silent movie and a
// reason in the report, and the slides can still be added.
int OVSWFAddMusic(OVSWFMovie &movie, const OVSWFMovieSettings &settings)
{
    if (settings.musicFile.isEmpty())
        return 0;
    if (!movie.writer->isOpen())
        return -1;
    QString refusal;
    const std::optional<OVSWFClip> clip = OVSWFOpenClip(movie, settings.musicFile, &refusal);
    if (!clip) {
        movie.report.soundLeftOut =
            settings.musicFile + QStringLiteral(" cannot be read") +
            (refusal.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(refusal));
        return -1;
    }
    auto sound = std::make_unique<SWFMp3Stream>();
    if (!sound->open(clip->file)) {
        // A movie's stream carries MP3 at 44.1, 22.05 or 11.025 kHz only: any other sound
        // comes in as MP3 at 44.1 kHz, decoded from the file that was opened.
        QString why;
        const QByteArray mp3 = SoundFile::toMp3(clip->file->descriptorPath(), 44100, &why);
        if (mp3.isEmpty() || !sound->openData(mp3)) {
            movie.report.soundLeftOut =
                settings.musicFile + QLatin1Char(' ') +
                (why.isEmpty() ? QStringLiteral("cannot be encoded as MP3") : why);
            return -1;
        }
    }
    // The format's rate codes: 3 for 44.1 kHz, 2 for 22.05 and 1 for 11.025.
    const int rateCode = sound->sampleRate() == 44100 ? 3 : sound->sampleRate() == 22050 ? 2 : 1;
    SWFBitWriter head;
    head.writeUnsigned(0, 4);
    // The playback format comes first and the stream's own after it; both are given the same rate,
    // size and channels.
    head.writeUnsigned(uint32_t(rateCode), 2);
    head.writeUnsigned(1, 1); // 16-bit
    head.writeUnsigned(sound->stereo() ? 1 : 0, 1);
    head.writeUnsigned(2, 4); // MP3
    head.writeUnsigned(uint32_t(rateCode), 2);
    head.writeUnsigned(1, 1);
    head.writeUnsigned(sound->stereo() ? 1 : 0, 1);
    // The average number of samples per movie frame: 44100 Hz at 12 frames a second gives 3675.
    head.writeU16(uint16_t(sound->sampleRate() / std::max(1, settings.frameRate)));
    head.writeU16(0); // latency seek
    // The head has to come before the first sound block. Blocks start with the first frame, which
    // is why the music is added ahead of the slides.
    movie.writer->writeTag(SWFMovieWriter::TagSoundStreamHead2, head.bytes());
    movie.sound = std::move(sound);
    return 0;
}

int OVSWFAddSlideshow(OVSWFMovie &movie, const OVSWFMovieSettings &settings)
{
    if (!movie.writer->isOpen())
        return -1;
    const int fade = std::max(0, settings.interval);
    const int hold = std::max(0, settings.duration);
    std::optional<OVSWFDisplayItem> previous;
    for (qsizetype at = 0; at < settings.photoFiles.size(); ++at) {
        const QString &path = settings.photoFiles.at(at);
        // An empty path ends the list; entries behind it are not looked at.
        if (path.isEmpty())
            break;
        // Tested before the slide is tried, so the remaining files are reported as dropped by the
        // limit and not as skipped.
        if (movie.openFileCount >= kOVSWFMaxOpenFiles) {
            movie.report.fileLimitReached = true;
            for (const QString &dropped : settings.photoFiles.sliced(at)) {
                if (dropped.isEmpty())
                    break;
                movie.report.droppedFiles.append(dropped);
            }
            return -1;
        }
        // An unreadable slide is left out; the others still make the movie.
        std::optional<OVSWFDisplayItem> item = addSlide(movie, path, settings);
        if (!item)
            continue;
        ++movie.report.slidesAdded;
        // The first usable slide has no predecessor and fades in from the bare stage.
        OVSWFFadeIn(movie, *item, previous ? &*previous : nullptr, fade);
        // Gone as soon as it is faded out, so nothing of it shows around a smaller picture.
        if (previous)
            movie.remove(*previous);
        OVSWFRetain(movie, hold);
        // Copied after the fade has marked the item as placed; without that mark the later remove
        // would do nothing.
        previous = item;
    }
    if (previous)
        OVSWFFadeOut(movie, *previous, fade);
    return 0;
}

int OVSWFAddLastSlide(OVSWFMovie &movie, const OVSWFMovieSettings &settings)
{
    if (settings.lastPhotoFile.isEmpty())
        return 0;
    if (!movie.writer->isOpen())
        return -1;
    if (movie.openFileCount >= kOVSWFMaxOpenFiles) {
        movie.report.fileLimitReached = true;
        movie.report.droppedFiles.append(settings.lastPhotoFile);
        return -1;
    }
    std::optional<OVSWFDisplayItem> item = addSlide(movie, settings.lastPhotoFile, settings);
    if (!item)
        return -1;
    const int fade = std::max(0, settings.interval);
    OVSWFFadeIn(movie, *item, nullptr, fade);
    // Held longer than the other slides by frameRate frames, which is one second: a duration of 30
    // at 12 frames a second gives 42.
    OVSWFRetain(movie, std::max(0, settings.duration) + std::max(0, settings.frameRate));
    OVSWFFadeOut(movie, *item, fade);
    return 0;
}

int OVSWFOutputMovie(OVSWFMovie &movie, const OVSWFMovieSettings &)
{
    // Taken before finish closes the movie, so the report has the count even when finishing fails.
    movie.report.frames = movie.writer->frameCount();
    return movie.writer->finish() ? 0 : -1;
}

int OVSWFBuild(const OVSWFMovieSettings &settings, OVSWFBuildReport *report)
{
    OVSWFBuildReport refused;
    // All checks come before the movie is made, since its constructor creates the writer for the
    // output file. The format stores the frame rate as 8.8 fixed point and the frame count in 16
    // bits, hence the limits of 255 and 65535.
    if (settings.width <= 0 || settings.height <= 0 || settings.width > kOVSWFMaxStageSide ||
        settings.height > kOVSWFMaxStageSide || settings.frameRate <= 0 || settings.frameRate > 255)
        refused.refusal = QStringLiteral("the stage size or frame rate is out of range");
    else if (OVSWFMaximumFrames(settings) > 0xFFFF)
        refused.refusal = QStringLiteral("the slides would need more than 65535 frames");
    if (!refused.refusal.isEmpty()) {
        if (report)
            *report = refused;
        return -1;
    }
    OVSWFMovie movie(settings);
    OVSWFInitMovie(movie, settings);
    // The results of the steps are not tested: missing music or slides are told in the report, and
    // only finish decides between success and failure.
    OVSWFAddMusic(movie, settings);
    OVSWFAddSlideshow(movie, settings);
    OVSWFAddLastSlide(movie, settings);
    const int result = OVSWFOutputMovie(movie, settings);
    if (report)
        *report = movie.report;
    return result;
}

int OVSWFFadeInAlpha(int i, int n)
{
    // The last step is exactly opaque, whatever the rounding. Counting from i + 1 makes the first
    // frame already show something: n = 3 gives 85, 171, 256.
    if (n <= 0 || i + 1 >= n)
        return kAlphaOpaque;
    return std::clamp(int(std::lround(double(kAlphaOpaque) * (i + 1) / n)), 0, kAlphaOpaque);
}

// An upper bound, as skipped slides only shorten the movie. Ten slides with a fade of 6 and a hold
// of 30 need 10 * 36 + 6 = 366 frames; a last slide at 12 frames a second adds 12 + 30 + 12 = 54.
// The sums are 64-bit so that large settings do not overflow before they are compared with the
// limit.
qint64 OVSWFMaximumFrames(const OVSWFMovieSettings &settings)
{
    const qint64 fade = std::max(0, settings.interval);
    const qint64 hold = std::max(0, settings.duration);
    const qint64 slides = std::min<qint64>(settings.photoFiles.size(), kOVSWFMaxOpenFiles);
    qint64 frames = slides > 0 ? slides * (fade + hold) + fade : 0;
    if (!settings.lastPhotoFile.isEmpty())
        frames += 2 * fade + hold + std::max(0, settings.frameRate);
    return frames;
}
