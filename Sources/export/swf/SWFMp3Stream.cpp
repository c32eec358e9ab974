/*
 * Turns an MP3 source into a run of whole layer III frames. Both ways of opening end in start,
 * which moves the device to the first frame it believes and keeps that header in _first. nextFrame
 * then compares each following header with _first before it reads the frame, so an open must have
 * succeeded before frames are asked for. The public getters describe that first frame.
 */
#include "export/swf/SWFMp3Stream.h"

namespace {

// Kilobits a second by bit-rate index, layer III.
constexpr int kBitRatesMpeg1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                    112, 128, 160, 192, 224, 256, 320, -1};
constexpr int kBitRatesMpeg2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                    64, 80, 96, 112, 128, 144, 160, -1};
constexpr qint64 kMaxJunkBeforeFirstFrame = 64 * 1024;

} // namespace

// out is written only on success, so a caller's header survives a refusal. The bytes FF FB 90 00
// give version bits 3 (MPEG-1), layer bits 1 (layer III), bit-rate index 9 (128 kbit/s), rate
// index 0 (44100 Hz) and no padding.
bool ParseMp3FrameHeader(const uint8_t h[4], SWFMp3FrameHeader &out)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int bitRateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;
    if (versionBits == 1 || layerBits != 1)
        return false;
    // Only the first rate of each version is one a SWF sound header can name.
    if (rateIndex != 0)
        return false;
    if (bitRateIndex == 0 || bitRateIndex == 15)
        return false; // free format has no computable frame length
    SWFMp3FrameHeader header;
    header.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    header.sampleRate = header.version == 1 ? 44100 : header.version == 2 ? 22050 : 11025;
    const int kbps =
        header.version == 1 ? kBitRatesMpeg1[bitRateIndex] : kBitRatesMpeg2[bitRateIndex];
    header.bitRate = kbps * 1000;
    header.samples = header.version == 1 ? 1152 : 576;
    const int coefficient = header.version == 1 ? 144 : 72;
    // Integer division drops the fraction and the padding bit adds one byte: 144 * 128000 / 44100
    // gives 417, or 418 with padding.
    header.frameBytes = coefficient * header.bitRate / header.sampleRate + padding;
    header.stereo = (h[3] >> 6) != 3;
    out = header;
    return true;
}

bool SWFMp3Stream::open(const FileSource &path)
{
    return PackageFile::open(path).openDevice(_file) && start(_file);
}

bool SWFMp3Stream::openData(const QByteArray &mp3)
{
    // QBuffer ignores setData while it is open, so a second openData has to close it first.
    _buffer.close();
    _buffer.setData(mp3);
    return start(_buffer);
}

bool SWFMp3Stream::start(QIODevice &in)
{
    _in = &in;
    if (!in.isOpen() && !in.open(QIODevice::ReadOnly))
        return false;
    if (!findFirstFrame()) {
        in.close();
        return false;
    }
    return true;
}

bool SWFMp3Stream::findFirstFrame()
{
    // Peeking leaves the position alone, so input without a tag is scanned from where it stood.
    const QByteArray id3 = _in->peek(10);
    if (id3.size() == 10 && id3.startsWith("ID3")) {
        const auto *b = reinterpret_cast<const uint8_t *>(id3.constData());
        // The tag size has seven bits in each byte and leaves out the ten-byte tag header: 00 00
        // 02 01 is 257, so the seek goes to 267.
        qint64 size = (qint64(b[6] & 0x7F) << 21) | (qint64(b[7] & 0x7F) << 14) |
                      (qint64(b[8] & 0x7F) << 7) | qint64(b[9] & 0x7F);
        size += 10;
        if (b[5] & 0x10)
            size += 10; // footer
        if (!_in->seek(size))
            return false;
    }
    const qint64 start = _in->pos();
    const QByteArray window = _in->read(kMaxJunkBeforeFirstFrame + 4);
    const auto *bytes = reinterpret_cast<const uint8_t *>(window.constData());
    for (qsizetype i = 0; i + 4 <= window.size(); ++i) {
        SWFMp3FrameHeader header;
        if (!ParseMp3FrameHeader(bytes + i, header))
            continue;
        // A sync pattern inside junk is believed only when the next frame follows it.
        const qsizetype next = i + header.frameBytes;
        SWFMp3FrameHeader following;
        // When the next header does not fit in the window, the frame itself must still be whole: a
        // lone 417-byte frame passes, one cut to 400 bytes does not.
        const bool confirmed = next + 4 > window.size()
                                   ? next <= window.size()
                                   : ParseMp3FrameHeader(bytes + next, following) &&
                                         following.sampleRate == header.sampleRate;
        if (!confirmed)
            continue;
        _first = header;
        return _in->seek(start + i);
    }
    return false;
}

bool SWFMp3Stream::nextFrame(QByteArray &frame, int &samples)
{
    // Bit rate and channel mode may change between frames; a change of sample rate or version ends
    // the stream.
    const QByteArray head = _in->peek(4);
    if (head.size() < 4)
        return false;
    SWFMp3FrameHeader header;
    if (!ParseMp3FrameHeader(reinterpret_cast<const uint8_t *>(head.constData()), header) ||
        header.sampleRate != _first.sampleRate || header.version != _first.version)
        return false; // an ID3v1 "TAG" or anything else ends the stream
    frame = _in->read(header.frameBytes);
    if (frame.size() != header.frameBytes)
        return false;
    samples = header.samples;
    return true;
}
