/*
 * Builds small records in memory with SWFBitWriter and appends them to a temporary file through
 * SWFMovieWriter. The first tag writes the header, so setHeader() has to come before it. Sizes
 * unknown at that time are written as zeros and their offsets remembered, then filled in by
 * seeking back. A failed write sets a flag that stays set, so callers may go on writing and learn
 * the outcome from finish(), which renames the file only if nothing failed.
 */
#include "export/swf/SWFMovieWriter.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <cstdio>

// Bits gather in _pending and move to _bytes as soon as eight are there, so at most seven wait
// between calls.
void SWFBitWriter::writeUnsigned(uint32_t value, int bits)
{
    for (int bit = bits - 1; bit >= 0; --bit) {
        _pending = (_pending << 1) | ((value >> bit) & 1u);
        if (++_pendingBits == 8) {
            _bytes.append(char(_pending & 0xFF));
            _pending = 0;
            _pendingBits = 0;
        }
    }
}

void SWFBitWriter::writeSigned(int32_t value, int bits)
{
    // Masking keeps the low bits of the two's complement form: -3 in 3 bits becomes 101. A width
    // of 32 is handled apart because shifting a 32-bit value by 32 is undefined.
    writeUnsigned(uint32_t(value) & (bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u)), bits);
}

void SWFBitWriter::align()
{
    if (_pendingBits > 0)
        writeUnsigned(0, 8 - _pendingBits);
}

void SWFBitWriter::writeU8(uint8_t value)
{
    align();
    _bytes.append(char(value));
}

void SWFBitWriter::writeU16(uint16_t value)
{
    writeU8(value & 0xFF);
    writeU8(value >> 8);
}

void SWFBitWriter::writeU32(uint32_t value)
{
    writeU16(value & 0xFFFF);
    writeU16(value >> 16);
}

void SWFBitWriter::writeBytes(const QByteArray &bytes)
{
    align();
    _bytes.append(bytes);
}

// Pads the last partial byte with zero bits, so call it only when the record's bit fields are
// complete.
const QByteArray &SWFBitWriter::bytes()
{
    align();
    return _bytes;
}

int SWFBitWriter::signedBits(int32_t value)
{
    // Complementing a negative value gives the bits it needs besides the sign: -4 becomes 3, two
    // bits, so three in all, the same as for 3.
    const uint32_t magnitude = value < 0 ? uint32_t(~value) : uint32_t(value);
    return unsignedBits(magnitude) + 1;
}

int SWFBitWriter::unsignedBits(uint32_t value)
{
    int bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

SWFMovieWriter::SWFMovieWriter(const QString &path, int version) : _path(path), _version(version)
{
    // The temporary file sits in the target's own folder because rename(2) cannot cross file
    // systems. If it cannot be opened, _file stays null and the write methods do nothing.
    auto file = std::make_unique<QTemporaryFile>(QFileInfo(path).absolutePath() +
                                                 QStringLiteral("/.swf-XXXXXX"));
    if (file->open())
        _file = std::move(file);
}

SWFMovieWriter::~SWFMovieWriter() = default;

void SWFMovieWriter::setHeader(int width, int height, double frameRate)
{
    _width = width;
    _height = height;
    _frameRate = frameRate;
}

void SWFMovieWriter::writeHeaderPlaceholder()
{
    SWFBitWriter header;
    header.writeBytes(QByteArrayLiteral("FWS"));
    header.writeU8(uint8_t(_version));
    header.writeU32(0); // file length, patched in finish()
    const int32_t xmax = _width * 20;
    const int32_t ymax = _height * 20;
    // All four stage bounds share one width, itself stored in 5 bits and so at most 31. For 640 x
    // 480 the larger bound is 12800 twips, which takes 15 bits.
    const int bits = std::max({SWFBitWriter::signedBits(xmax), SWFBitWriter::signedBits(ymax), 1});
    header.writeUnsigned(uint32_t(bits), 5);
    header.writeSigned(0, bits);
    header.writeSigned(xmax, bits);
    header.writeSigned(0, bits);
    header.writeSigned(ymax, bits);
    // Frame rate is 8.8 fixed point: 20 becomes 5120, or 0x1400.
    header.writeU16(uint16_t(std::lround(std::clamp(_frameRate, 0.0, 255.0) * 256.0)));
    const QByteArray &bytes = header.bytes();
    // The stage record varies in length, so the count's offset must be noted; it equals the file
    // offset because the header is written first.
    _frameCountAt = bytes.size();
    QByteArray withCount = bytes;
    withCount.append(2, '\0'); // frame count, patched in finish()
    writeRaw(withCount.constData(), withCount.size());
    _headerWritten = true;
}

void SWFMovieWriter::writeTag(uint16_t code, const QByteArray &body)
{
    if (!_file)
        return;
    if (!_headerWritten)
        writeHeaderPlaceholder();
    SWFBitWriter tag;
    // Short tags keep their length in the low six bits; 63 there announces a separate 32-bit
    // length, so 62 is the longest short body.
    if (body.size() < 63) {
        tag.writeU16(uint16_t((code << 6) | body.size()));
    } else {
        tag.writeU16(uint16_t((code << 6) | 0x3F));
        tag.writeU32(uint32_t(body.size()));
    }
    tag.writeBytes(body);
    writeRaw(tag.bytes().constData(), tag.bytes().size());
}

void SWFMovieWriter::beginLongTag(uint16_t code)
{
    if (!_file)
        return;
    if (!_headerWritten)
        writeHeaderPlaceholder();
    SWFBitWriter tag;
    tag.writeU16(uint16_t((code << 6) | 0x3F));
    // The length field follows the two-byte tag code. The position is taken after the header is
    // out and before the tag itself is written.
    _longTagLengthAt = _file->pos() + 2;
    tag.writeU32(0);
    writeRaw(tag.bytes().constData(), tag.bytes().size());
}

void SWFMovieWriter::writeRaw(const char *data, qint64 size)
{
    if (_file && _file->write(data, size) != size)
        _failed = true;
}

void SWFMovieWriter::endLongTag()
{
    if (!_file || _longTagLengthAt < 0)
        return;
    const qint64 end = _file->pos();
    // Everything written since beginLongTag() counts as body, so no other tag may come between.
    // With the length field at 102 the body starts at 106, and an end at 1106 gives 1000.
    const qint64 length = end - _longTagLengthAt - 4;
    SWFBitWriter patch;
    patch.writeU32(uint32_t(length));
    // The last seek returns to the end; without it the next tag would overwrite the body.
    if (!_file->seek(_longTagLengthAt) || _file->write(patch.bytes()) != 4 || !_file->seek(end))
        _failed = true;
    _longTagLengthAt = -1;
}

void SWFMovieWriter::showFrame()
{
    writeTag(TagShowFrame, {});
    ++_frames;
}

bool SWFMovieWriter::finish()
{
    if (!_file)
        return false;
    writeTag(TagEnd, {});
    const qint64 length = _file->pos();
    SWFBitWriter lengthField;
    lengthField.writeU32(uint32_t(length));
    SWFBitWriter countField;
    countField.writeU16(uint16_t(_frames));
    // The count field has 16 bits, so 65536 frames would wrap to 0; such a movie fails instead.
    // Offset 4 is the file length, after the signature and version.
    if (_frames > 0xFFFF || !_file->seek(4) || _file->write(lengthField.bytes()) != 4 ||
        !_file->seek(_frameCountAt) || _file->write(countField.bytes()) != 2)
        _failed = true;
    if (!_file->flush())
        _failed = true;
    auto *temporary = static_cast<QTemporaryFile *>(_file.get());
    bool placed = false;
    if (!_failed) {
        // QTemporaryFile creates its file for the owner alone, so the finished movie is opened up
        // to other readers.
        temporary->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ReadOther);
        temporary->close();
        // rename(2) replaces an older movie in one step.
        placed = ::rename(QFile::encodeName(temporary->fileName()).constData(),
                          QFile::encodeName(_path).constData()) == 0;
        // Auto-removal stays on until the rename succeeds, so a failed movie's temporary file is
        // deleted by the reset below.
        if (placed)
            temporary->setAutoRemove(false);
    }
    _file.reset();
    return placed;
}
