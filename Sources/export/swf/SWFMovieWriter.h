// Writes an uncompressed SWF movie tag by tag straight into a file, so that pictures never
// have to be held in memory. The header's file length and frame count are patched when the
// movie is finished. Owned by one build; not thread-safe.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <memory>

// Bit fields of SWF records: most significant bit first, bytes little-endian.
class SWFBitWriter
{
public:
    void writeUnsigned(uint32_t value, int bits);
    void writeSigned(int32_t value, int bits);
    void align();
    void writeU8(uint8_t value);
    void writeU16(uint16_t value);
    void writeU32(uint32_t value);
    void writeBytes(const QByteArray &bytes);
    const QByteArray &bytes();

    // Bits needed to hold a value as a signed or unsigned field.
    static int signedBits(int32_t value);
    static int unsignedBits(uint32_t value);

private:
    QByteArray _bytes;
    uint32_t _pending = 0;
    int _pendingBits = 0;
};

class SWFMovieWriter
{
public:
    enum TagCode : uint16_t {
        TagEnd = 0,
        TagShowFrame = 1,
        TagDefineShape = 2,
        TagSetBackgroundColor = 9,
        TagSoundStreamBlock = 19,
        TagDefineBitsJPEG2 = 21,
        TagPlaceObject2 = 26,
        TagRemoveObject2 = 28,
        TagSoundStreamHead2 = 45,
    };

    // Creates the file at path (through a temporary file beside it); isOpen() says whether
    // that worked. Nothing appears at path until finish() succeeds.
    SWFMovieWriter(const QString &path, int version);
    ~SWFMovieWriter();

    bool isOpen() const { return _file != nullptr; }
    bool failed() const { return _failed; }

    // Stage size in pixels and frames a second; written into the header.
    void setHeader(int width, int height, double frameRate);

    void writeTag(uint16_t code, const QByteArray &body);
    // For bodies too large to build in memory: the caller streams the body with
    // writeRaw() and ends it with endLongTag(), which patches the length.
    void beginLongTag(uint16_t code);
    void writeRaw(const char *data, qint64 size);
    void endLongTag();

    void showFrame();
    int frameCount() const { return _frames; }

    // Writes the End tag, patches the header and moves the file into place.
    bool finish();

private:
    void writeHeaderPlaceholder();

    std::unique_ptr<QFile> _file;
    QString _path;
    int _version = 6;
    int _width = 0;
    int _height = 0;
    double _frameRate = 12;
    int _frames = 0;
    qint64 _longTagLengthAt = -1;
    qint64 _frameCountAt = -1;
    bool _headerWritten = false;
    bool _failed = false;
};
